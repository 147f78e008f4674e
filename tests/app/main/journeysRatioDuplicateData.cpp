// File › Duplicate Data on a ratio image: the same record opens again in a second window whose
// top-left corner is 20 points right of and 20 points below the first window's, showing the frames
// the file holds. On a screen wide enough for both: the image window is nearly 800 points wide.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "platform/gui/WindowNS.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

#include <vector>

using namespace journey;

namespace qvj_journeysRatioDuplicateData {

namespace ratioDuplicateJourney {

constexpr int kFrames = 4, kWidth = 8, kHeight = 6;

// The value written at pixel p of frame f.
uint8_t writtenPixel(int f, int p) { return uint8_t(30 + 11 * f + p); }

std::vector<HighImage*> ratioImages()
{
    std::vector<HighImage*> found;
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (auto* hi = dynamic_cast<HighImage*>(doc.get()))
            found.push_back(hi);
    return found;
}

// The window of `image` as the screen has it (top-left origin), or an empty rectangle.
QRect screenFrameOf(HighImage* image)
{
    BioImageWindow* w = BioImageWindow::windowFor(static_cast<SeqImageOnDisk*>(image));
    WindowNS* win = w ? w->window() : nullptr;
    return win && win->isVisible() ? win->frameGeometry() : QRect();
}

// Why the frames of `image` are not those written, or "".
QString framesDiffer(HighImage* image)
{
    if (!image || !image->dataLoaded || image->frameCount != kFrames || image->chanN != 1)
        return QStringLiteral("not a loaded record of %1 frames").arg(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const auto* px = static_cast<const uint8_t*>(image->rawDataPtr(f, 0, 0));
        if (!px)
            return QStringLiteral("frame %1 holds no data").arg(f);
        for (int p = 0; p < kWidth * kHeight; ++p)
            if (px[p] != writtenPixel(f, p))
                return QStringLiteral("frame %1 pixel %2: %3, written %4").arg(f).arg(p).arg(px[p]).arg(writtenPixel(f, p));
    }
    return QString();
}

} // namespace ratioDuplicateJourney

// needs: xvfb
JOURNEY(ratio_duplicate_data_opens_the_record_again_beside_its_window)
{
    using namespace ratioDuplicateJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/twice.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, kWidth, kHeight, 1, kFrames, 1, nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < kFrames; ++f) {
            auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0));
            for (int p = 0; p < kWidth * kHeight; ++p)
                px[p] = writtenPixel(f, p);
        }
        seq.setDataID("twice00001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));

    step(QStringLiteral("open twice.dts: a ratio image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the ratio image in its window"), [] {
        return onMain([] {
            const std::vector<HighImage*> images = ratioImages();
            return images.size() == 1 && !screenFrameOf(images[0]).isEmpty() && programIdle();
        });
    });
    const QString title = QStringLiteral("twice.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);
    const QRect first = onMain([] { return screenFrameOf(ratioImages()[0]); });
    step(QStringLiteral("the first window at %1,%2").arg(first.x()).arg(first.y()));

    step(QStringLiteral("File › Duplicate Data"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Duplicate Data")});
    waitFor(QStringLiteral("a second ratio image in its window"), [] {
        return onMain([] {
            const std::vector<HighImage*> images = ratioImages();
            return images.size() == 2 && !screenFrameOf(images[1]).isEmpty() && programIdle();
        });
    });
    const QString result = onMain([first] {
        const std::vector<HighImage*> images = ratioImages();
        if (images.size() != 2)
            return QStringLiteral("%1 ratio images").arg(images.size());
        HighImage* copy = images[1];
        if (copy->dataIDString() != QStringLiteral("twice00001"))
            return QStringLiteral("the copy shows record %1").arg(copy->dataIDString());
        const QString frames = framesDiffer(copy);
        if (!frames.isEmpty())
            return QStringLiteral("the copy's frames: ") + frames;
        const QRect second = screenFrameOf(copy);
        if (second.topLeft() != first.topLeft() + QPoint(20, 20))
            return QStringLiteral("the copy's window at %1,%2, the first at %3,%4")
                .arg(second.x()).arg(second.y()).arg(first.x()).arg(first.y());
        return QString();
    });
    check(result.isEmpty(), QStringLiteral("the record again, 20 points right and below: ") + result);
    quit();
}

} // namespace qvj_journeysRatioDuplicateData
