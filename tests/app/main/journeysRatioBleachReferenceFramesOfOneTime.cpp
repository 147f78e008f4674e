// A ratio record whose head and tail reference frames all carry one time stamp (0.7 s), the frames
// between them other times, given "Average, Bleach, Autofluorescence..." 1stLast linear with the
// ranges it offers: no line runs through points of one time, so every pixel's fit fails and the
// computed frames hold the stored values. Rounding noise taken for a slope (±256 per second on
// half the pixels) moved the frames between by about a hundred.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "ratio/HighImage.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysRatioBleachReferenceFramesOfOneTime {

namespace ratioOneTimeJourney {

constexpr int kW = 8, kH = 6, kFrames = 10;

// Pixel i of frame f as stored: bleaching by 7 a frame.
uint8_t storedValue(int64_t f, int i) { return uint8_t(200 - 7 * f + i); }

HighImage* ratioImage() { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()); }

} // namespace ratioOneTimeJourney

JOURNEY(ratio_bleach_correction_through_reference_frames_of_one_time_leaves_the_frames)
{
    namespace j = ratioOneTimeJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Head frames 1-3 and tail frames 8-10 (counted from 1) as the record keeps them, all stamped
    // at 700 ms; frames 4-7 at 300-600 ms. No correction is stored: the frames open as stored.
    const QString path = folder() + QStringLiteral("/onetime.dts");
    const statusT written = onMain([&] {
        HighImage made;
        if (const statusT s = made.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, j::kW, j::kH, 1, j::kFrames, 1,
                                                 nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < j::kFrames; ++f) {
            made.timeStamps.push_back(f >= 3 && f <= 6 ? uint32_t(100 * f) : 700u);
            auto* px = static_cast<uint8_t*>(made.rawDataPtr(f, 0, 0));
            for (int i = 0; i < j::kW * j::kH; ++i)
                px[i] = j::storedValue(f, i);
        }
        made.setDataID("onetime001", false);
        made.settings.base1stLastSqFr0 = 3;
        made.settings.base1stLastSqFr1 = 6;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&made, file);
    });
    check(written == 0, QStringLiteral("the record written (%1)").arg(written));

    step(QStringLiteral("open onetime.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the ratio image of ten frames"), [] {
        return onMain([] {
            HighImage* hi = j::ratioImage();
            return hi && hi->frameCount == j::kFrames && hi->dataLoaded;
        });
    });
    const QString title = QStringLiteral("onetime.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("1stLast linear with the offered ranges, OK"));
    const QString dialog = journeySteps::chooseFirstLastLinearBleach();
    click(dialog, 1);
    waitWindowGone(dialog);

    step(QStringLiteral("every computed frame holds its stored values"));
    waitFor(QStringLiteral("the frames computed in floating point"), [] {
        return programIdle() && onMain([] {
                   HighImage* hi = j::ratioImage();
                   return hi && hi->pixelType == BioImage::kPixelFloat && hi->dataLoaded;
               });
    });
    const QString differs = onMain([] {
        HighImage* hi = j::ratioImage();
        if (!hi)
            return QStringLiteral("no ratio image");
        if (hi->settings.baselineMode != 1)
            return QStringLiteral("baseline mode %1").arg(hi->settings.baselineMode);
        for (int64_t f = 0; f < j::kFrames; ++f) {
            const auto* px = static_cast<const float*>(hi->rawDataPtr(f, 0, 0));
            if (!px)
                return QStringLiteral("no frame %1").arg(f + 1);
            for (int i = 0; i < j::kW * j::kH; ++i)
                if (px[i] != float(j::storedValue(f, i)))
                    return QStringLiteral("frame %1 pixel %2: %3, stored %4").arg(f + 1).arg(i).arg(px[i]).arg(j::storedValue(f, i));
        }
        return QString();
    });
    check(differs.isEmpty(), QStringLiteral("the frames as stored: ") + differs);
    quit();
}

} // namespace qvj_journeysRatioBleachReferenceFramesOfOneTime
