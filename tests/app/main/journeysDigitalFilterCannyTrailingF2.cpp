// ImageOption(each image) › Analyze › Filter/Math... on a single-channel recording whose last
// frame is its extra F2 frame: Canny over "all frames" filters every frame, the F2 frame too,
// instead of failing the run with a general error.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/imageWindowObject.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysDigitalFilterCannyTrailingF2 {

namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 20;
constexpr int kFrames = 3;
const QString kF2FilterDialog = QStringLiteral("Digital filter");

// Writes three frames holding a vertical step between columns 11 and 12 (0 left of it, 60000
// from it on), the last one marked as the recording's extra F2 frame; its path.
QString writeStepFramesWithF2(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            auto* v = reinterpret_cast<uint16_t*>(im->data.data());
            for (int f = 0; f < kFrames; ++f)
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        v[(f * kHeight + y) * kWidth + x] = x >= 12 ? 60000 : 0;
            return 0;
        };
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kWidth, kHeight, 1, kFrames, 1,
                                                fill, nullptr, 0))
            return s;
        seq.timeStamps = {0, 500, 1000};
        seq.stored.lastF2 = 1;
        seq.dispLut[0].dispMin = 0;
        seq.dispLut[0].dispMax = 60000;
        seq.setDataID("f2steps", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

// The filter's result: the image whose title holds " filter " (main thread).
SeqImageOnDisk* f2FilterResult()
{
    for (BioImage* b : imagesWithWindowObjects())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(b); s && s->windowTitle.contains(QStringLiteral(" filter ")))
            return s;
    return nullptr;
}

struct F2Edges {
    int onStep = 0, elsewhere = 0, other = 0;
};

// The edge pixels of one frame of the result: on the step's two columns, elsewhere, and pixels
// that are neither 0 nor 255 (main thread).
F2Edges f2EdgesOfFrame(SeqImageOnDisk* result, int64_t frame)
{
    F2Edges e;
    const auto* p = result ? static_cast<const uint8_t*>(result->rawDataPtr(frame, 0, 0)) : nullptr;
    if (!p) {
        e.other = -1;
        return e;
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int v = p[y * kWidth + x];
            if (v != 0 && v != 255)
                ++e.other;
            if (v == 255 && (x == 11 || x == 12))
                ++e.onStep;
            else if (v == 255)
                ++e.elsewhere;
        }
    return e;
}

} // namespace

JOURNEY(digital_filter_canny_over_all_frames_takes_the_f2_frame_too)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeStepFramesWithF2(QStringLiteral("f2 steps.dts"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the recording open with its trailing F2 frame"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->dataIDString() == QStringLiteral("f2steps") && image->frameCount == kFrames &&
               image->hasTrailingFrame() && image->windowOpen && programIdle();
    });
    const QString title = onMain([] { return journeySteps::lastImage()->windowTitle; });
    step(QStringLiteral("the recording's window: \"%1\"").arg(title));
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    waitWindow(kF2FilterDialog);
    waitDialogTakesInput(kF2FilterDialog);
    click(kF2FilterDialog, 102);   // Canny
    waitDialogTakesInput(kF2FilterDialog);
    check(onMain([] {
              auto* all = qobject_cast<QAbstractButton*>(control(kF2FilterDialog, 33));
              return all && all->isEnabled() && !all->isChecked();
          }),
          QStringLiteral("\"all frames\" offered, not yet ticked"));
    click(kF2FilterDialog, 33);   // all frames
    waitDialogTakesInput(kF2FilterDialog);
    click(kF2FilterDialog, 1);
    waitWindowGone(kF2FilterDialog);
    waitFor(QStringLiteral("the Canny result holding the three frames"), [] {
        SeqImageOnDisk* r = f2FilterResult();
        return r && QString::fromUtf8(r->comment) == QStringLiteral("Canny edge detection") && r->frameCount == kFrames &&
               programIdle();
    });
    for (int64_t f = 0; f < kFrames; ++f) {
        const F2Edges e = onMain([f] { return f2EdgesOfFrame(f2FilterResult(), f); });
        step(QStringLiteral("frame %1: %2 edge pixels on the step, %3 elsewhere, %4 neither 0 nor 255")
                 .arg(f + 1).arg(e.onStep).arg(e.elsewhere).arg(e.other));
        check(e.other == 0, QStringLiteral("frame %1 is a map of 0 and 255").arg(f + 1));
        check(e.onStep >= 16, QStringLiteral("frame %1 has the step marked down its length").arg(f + 1));
        check(e.elsewhere == 0, QStringLiteral("frame %1 has no edge off the step").arg(f + 1));
    }
    quit();
}

} // namespace qvj_journeysDigitalFilterCannyTrailingF2
