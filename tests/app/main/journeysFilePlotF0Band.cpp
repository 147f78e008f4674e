// The F0 band on the file plot of a native file of two packets a minute apart: F0 is the image's
// first frame (0 to 0.5 s of the image's own times), so the band is a sliver at the start of the
// packets' minute; it used to cover the plot from the first packet to the second, as if F0
// were averaged over packets.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace journey;

JOURNEY(file_plot_band_marks_the_images_own_f0_frames)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Two packets of three frames 500 ms apart, recorded 60 s apart, the second brighter.
    const QString path = folder() + QStringLiteral("/series.dts");
    const statusT written = onMain([&] {
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 1, 3, 1, nullptr, nullptr, 0))
                return s;
            seq.timeStamps = {0, 500, 1000};
            seq.stored.intervalUnit = 500;
            seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
            for (int64_t f = 0; f < 3; ++f)
                if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                    std::memset(px, 40 + 60 * k, 64 * 48);
            seq.setDataID(k == 0 ? "ser0000001" : "ser0000002", false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    QString title;
    waitFor(QStringLiteral("the image's window"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("ser0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return true;
            }
        return false;
    });
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    // F/F0 in the ratio settings, F0 the frames they offer: the first frame alone.
    journeySteps::chooseFOverF0OfTheFirstFrame(title);

    // The side panel's "File plot" button.
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel offers the file plot"), [title] { return button(title, QStringLiteral("File plot")) != nullptr; });
    click(title, QStringLiteral("File plot"));
    const QString plot = QStringLiteral("re:filePlot$");
    waitWindow(plot);
    journeySteps::F0BandColumns c;
    waitFor(QStringLiteral("the file plot draws its curve from the first packet to the second"), [plot, &c] {
        c = journeySteps::f0BandColumns(grab(plot));
        return c.curveRight - c.curveLeft > 100;
    });
    // The first frame's half second of the packets' 60 s.
    const double expected = double(c.curveRight - c.curveLeft) * 0.5 / 60.0;
    step(QStringLiteral("file plot: curve over x %1-%2, band from x %3 over %4 columns (a half second is %5)")
             .arg(c.curveLeft).arg(c.curveRight).arg(c.bandLeft).arg(c.bandColumns).arg(expected));
    check(c.bandColumns >= 1 && c.bandColumns <= int(expected) + 3,
          QStringLiteral("the band is the half second of the image's first frame, not the packets' minute"));
    check(std::abs(c.bandLeft - c.curveLeft) <= 2, QStringLiteral("the band starts at the first packet"));
    quit();
}
