// Deconvolution 3D of a native z stack of two slices whose frame holds one camera crop away from the sensor's
// corner (16 × 12 pixels at (8, 4) of a 32 × 24 frame), on the values the dialog offers: the
// "deconvolved" window's image has the source's 32 × 24 frame with the crop at (8, 4), not the
// crop alone at the corner.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/Deconvolution3DWorker.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysDeconvolutionOfACrop {

namespace deconvolutionOfACropJourney {

QString writeCrop(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            for (int z = 0; z < 2; ++z) {
                auto* v = static_cast<uint16_t*>(im->rawDataPtr(0, 0, z));
                if (!v)
                    return statusT(256);
                for (int i = 0; i < 16 * 12; ++i)
                    v[i] = uint16_t(i % 16 == 7 ? 3000 : 200);
            }
            return statusT(0);
        };
        if (const statusT s = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 12, 1, 1, 2, fill, nullptr, 0))
            return s;
        img.resetImageArea(rectT<int>(0, 0, 32, 24), rectT<int>(8, 4, 16, 12), vec2<int>(1, 1));
        img.setDataID("crop", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

struct Frame {
    int fullW = 0, fullH = 0, x = 0, y = 0, w = 0, h = 0;
    QString text() const { return QString::asprintf("frame %d × %d, sub-region %d × %d at (%d, %d)", fullW, fullH, w, h, x, y); }
};

Frame frameOf(SeqImageOnDisk* im)
{
    Frame f;
    if (!im)
        return f;
    const rectT<int> s = im->subregionRect(0);
    f.fullW = std::abs(im->fullRect.s.x);
    f.fullH = std::abs(im->fullRect.s.y);
    f.x = s.o.x;
    f.y = s.o.y;
    f.w = s.s.x;
    f.h = s.s.y;
    return f;
}

} // namespace deconvolutionOfACropJourney

JOURNEY(deconvolution_of_a_crop_keeps_the_source_frame)
{
    using namespace deconvolutionOfACropJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeCrop(QStringLiteral("crop.dtf"));
    journeySteps::openThroughPanel(path);
    waitWindow(QStringLiteral("crop.dtf"));
    const Frame source = onMain([] { return frameOf(journeySteps::lastImage()); });
    step(QStringLiteral("the source: ") + source.text());
    const int64_t slices = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? im->zCount : int64_t(0);
    });
    check(slices == 2, QStringLiteral("the stack opens with its two slices (%1)").arg(slices));
    check(source.fullW == 32 && source.fullH == 24 && source.x == 8 && source.y == 4 && source.w == 16 && source.h == 12,
          QStringLiteral("the crop opens in its 32 × 24 frame at (8, 4)"));

    const QString settings = QStringLiteral("Deconvolution 3D");
    journeySteps::bringImageWindowToFront(QStringLiteral("crop.dtf"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    waitDialogTakesInput(settings);
    click(settings, QStringLiteral("OK"));
    waitWindowGone(settings);
    waitFor(QStringLiteral("the result window"), [] {
        for (QWidget* w : windows(QStringLiteral("deconvolved")))
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && !ns->isPanel())
                return true;
        return false;
    });
    waitFor(QStringLiteral("the run finished"), [] { return deconvolutionRunsActive() == 0; }, 120000);
    const Frame result = onMain([] { return frameOf(journeySteps::lastImage()); });
    step(QStringLiteral("the result: ") + result.text());
    check(result.fullW == 32 && result.fullH == 24, QStringLiteral("the result has the source's 32 × 24 frame"));
    check(result.x == 8 && result.y == 4 && result.w == 16 && result.h == 12,
          QStringLiteral("the result's pixels lie at the crop's place (8, 4), 16 × 12"));
    const int brightest = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        const auto* v = im ? static_cast<const uint16_t*>(im->rawDataPtr(0, 0, 0)) : nullptr;
        if (!v)
            return -1;
        int best = 0;
        for (int x = 1; x < 16; ++x)
            if (v[6 * 16 + x] > v[6 * 16 + best])
                best = x;
        return best;
    });
    check(brightest == 7, QStringLiteral("the bright column stays column 7 of the crop (%1)").arg(brightest));
    quit();
}

} // namespace qvj_journeysDeconvolutionOfACrop
