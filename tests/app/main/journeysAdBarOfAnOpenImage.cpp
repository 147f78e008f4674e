// An image and an A/D record of the same moment open side by side: the A/D window draws the
// green bar of the image's recording over its sweep, from the image's record time for one frame
// interval.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "ephys/windows/view/AdGraphView.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdBarOfAnOpenImage {

namespace {

// One sweep of 50000 samples 0.02 ms apart (1 s), recorded at 1700000000 s (the header's time),
// all 0; data ID "bar0000001".
constexpr const char* kOneSecondSweep = R"PY(
import sys, struct, pathlib
n = 50000
pathlib.Path(sys.argv[1]).write_bytes(header(n, b'bar0000001') + bytes(2 * n) + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The drawn sweep of the A/D window `title` and its width, once it shows: the graph view's
// picture (main thread).
bool greenAt(const QImage& picture, int x, int y)
{
    const QColor c = picture.pixelColor(x, y);
    return c.green() > 150 && c.red() < 100 && c.blue() < 100;
}

} // namespace

JOURNEY(ad_window_draws_the_green_bar_of_an_open_image)
{
    const QString sweep = folder() + QStringLiteral("/sweep.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kOneSecondSweep), {sweep});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // The image was recorded from 0.25 s into the sweep, its frames 500 ms apart: its bar covers
    // the second quarter of the sweep.
    const QString imagePath = folder() + QStringLiteral("/cells.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 3, 1, nullptr, nullptr, 0))
            return s;
        seq.timeStamps = {0, 500, 1000};
        seq.stored.intervalUnit = 500;
        seq.recordTimeSec = 1700000000u;
        seq.recordTimeFraction = 16384;   // 0.25 s
        seq.setDataID("img0000001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    waitFor(QStringLiteral("the image's window"), [] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("img0000001"))
                return doc->windowOpen && !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle();
        return false;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({sweep});
    waitWindow(QStringLiteral("sweep"));

    // 0.25 s to 0.75 s of the 1 s sweep shown, 5 pixels below the graph's top.
    waitFor(QStringLiteral("the green bar over the second and third quarters of the sweep"), [] {
        const QImage picture = journeySteps::adSweepPicture(QStringLiteral("sweep"));
        if (picture.isNull())
            return false;
        const double w = picture.width();
        const int y = 5;
        for (double at : {0.27, 0.5, 0.73})
            if (!greenAt(picture, int(std::lround(at * w)), y))
                return false;
        for (double at : {0.1, 0.22, 0.78, 0.9})
            if (greenAt(picture, int(std::lround(at * w)), y))
                return false;
        return true;
    });
    quit();
}

} // namespace qvj_journeysAdBarOfAnOpenImage
