// The digital filter without its dialog: frames chosen by the settings, kinds dispatched to their
// kernels, result geometry, names and display range, the temporal window read through corrected
// frame access, and the 8-bit and float copies.
#include "sequence/core/BioImageFilter.h"
#include "image/core/ImageBase.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "image/filters/filterKernels.h"
#include "core/pref.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A w × h image of `channels` channels and `frames` frames whose filteredPixel (x, y) of channel c of
// frame f is value(f, c, x, y), stored as unsigned 16-bit (or the type given).
std::unique_ptr<SeqImageOffline> makeImage(int w, int h, int channels, int frames,
                                           const std::function<double(int, int, int, int)>& value, int type = 2,
                                           int zSlices = 1)
{
    auto img = std::make_unique<SeqImageOffline>();
    auto fill = [&](SeqImageOnDisk* im) -> statusT {
        for (int f = 0; f < frames; ++f)
            for (int z = 0; z < zSlices; ++z)
                for (int c = 0; c < channels; ++c) {
                    void* plane = im->rawDataPtr(f, c, z);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const double v = value(f, c + 10 * z, x, y);
                            const int i = y * w + x;
                            switch (type) {
                            case 6: static_cast<float*>(plane)[i] = float(v); break;
                            case 1: static_cast<uint8_t*>(plane)[i] = uint8_t(v); break;
                            case 7: static_cast<int8_t*>(plane)[i] = int8_t(v); break;
                            default: static_cast<uint16_t*>(plane)[i] = uint16_t(v); break;
                            }
                        }
                }
        return 0;
    };
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, w, h, channels, frames, zSlices, fill, nullptr, 0), 0);
    std::memcpy(img->dataID, "src", 4);
    img->timeStamps.resize(size_t(frames));
    for (int f = 0; f < frames; ++f)
        img->timeStamps[size_t(f)] = uint32_t(1000 + f);
    return img;
}

template <typename T>
T filteredPixel(SeqImageOnDisk* im, int64_t f, int64_t c, int x, int y)
{
    const int w = std::abs(im->subregionRect(0).s.x);
    return static_cast<const T*>(im->rawDataPtr(f, c, 0))[y * w + x];
}

// The edge pixels of a 16 × 12 Canny result that marks a vertical step between columns 7 and 8:
// every pixel is 0 or 255, and the count of 255s in those two columns is returned.
template <typename T>
int edgePixels(SeqImageOnDisk* im)
{
    int edges = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const T v = filteredPixel<T>(im, 0, 0, x, y);
            EXPECT_TRUE(v == T(0) || v == T(255)) << double(v);
            edges += v == T(255) && (x == 7 || x == 8);
        }
    return edges;
}

struct FilterOutcome {
    int64_t status = 0;
    std::unique_ptr<SeqImageOnDisk> result;
};

FilterOutcome filter(SeqImageOnDisk* src, const BioImageFilterParam& p)
{
    FilterOutcome r;
    SeqImageOnDisk* out = nullptr;
    r.status = runFilterOnFrames(src, p, &out, nullptr);
    r.result.reset(out);
    return r;
}

BioImageFilterParam kind(int k)
{
    BioImageFilterParam p;
    p.kind = k;
    return p;
}

TEST(FilterRunner, FramesChosenByTheFrameMode)
{
    struct Case { int mode, count; int64_t current, frames, expected; };
    for (const Case c : {Case{1, 10, 7, 12, 5}, Case{1, 3, 2, 12, 3}, Case{1, 10, 0, 1, 1}, Case{0, 10, 4, 12, 1},
                         Case{2, 1, 5, 7, 7}, Case{1, 0, 3, 12, 1}}) {
        auto src = makeImage(4, 3, 1, int(c.frames), [](int f, int, int x, int) { return 10 * f + x; });
        src->setFrame(c.current, false);
        BioImageFilterParam p = kind(8);
        p.frameMode = c.mode;
        p.frameCount = c.count;
        FilterOutcome r = filter(src.get(), p);
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.result);
        EXPECT_EQ(r.result->frameCount, c.expected) << "mode " << c.mode << " from " << c.current;
        EXPECT_EQ(src->currentFrame, c.current); // all frames: the image shows its frame again
        const int64_t start = c.mode == 2 ? 0 : c.current;
        // The median of a horizontal ramp keeps it; the time stamps follow the frames.
        EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 1, 1), 10 * start + 1);
        EXPECT_EQ(r.result->timeStamps[0], uint32_t(1000 + start));
    }
}

// Flat 100 stays 100 inside under every convolution kind; sharpening a single 200 in 100 gives
// (12 × 200 − 8 × 100) / 4 = 400 and 9 × 200 − 8 × 100 = 1000.
TEST(FilterRunner, ConvolutionKindsUseTheirWeights)
{
    auto flat = makeImage(5, 5, 1, 1, [](int, int, int, int) { return 100; });
    for (int k : {0, 2, 3, 4, 5, 6, 7}) {
        FilterOutcome r = filter(flat.get(), kind(k));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 2, 2), 100) << "kind " << k;
    }
    auto spot = makeImage(5, 5, 1, 1, [](int, int, int x, int y) { return x == 2 && y == 2 ? 200 : 100; });
    EXPECT_EQ(filteredPixel<uint16_t>(filter(spot.get(), kind(3)).result.get(), 0, 0, 2, 2), 400);
    EXPECT_EQ(filteredPixel<uint16_t>(filter(spot.get(), kind(4)).result.get(), 0, 0, 2, 2), 1000);
}


// A flat image cannot tell a shadow from the east from one from the west: one neighbour of the
// centre at a time is made 50 brighter, so the centre becomes 100 + 50 × that neighbour's weight
// (the kinds whose divisor is 1). Weights row by row from the row above, each from the left.
TEST(FilterRunner, ConvolutionWeightsFaceTheirDirection)
{
    struct Case {
        int kind;
        int weights[9];
    };
    const Case cases[] = {{4, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
                          {5, {1, 0, -1, 2, 1, -2, 1, 0, -1}},
                          {6, {2, 1, 0, 1, 1, -1, 0, -1, -2}},
                          {7, {1, 2, 1, 0, 1, 0, -1, -2, -1}}};
    for (int i = 0; i < 9; ++i) {
        const int bx = 1 + i % 3, by = 1 + i / 3;
        auto src = makeImage(5, 5, 1, 1, [bx, by](int, int, int x, int y) { return x == bx && y == by ? 150 : 100; });
        for (const Case& c : cases) {
            FilterOutcome r = filter(src.get(), kind(c.kind));
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 2, 2), 100 + 50 * c.weights[i])
                << "kind " << c.kind << ", brighter neighbour " << i;
        }
    }
}
TEST(FilterRunner, NamesCommentAndDisplayOfTheResult)
{
    auto src = makeImage(9, 4, 2, 3, [](int f, int c, int x, int y) { return 7 * x + 3 * y + f + 50 * c; });
    src->magnification = 150;
    BioImageFilterParam p = kind(12);
    p.sizeX = 5;
    p.sizeY = 1;
    p.averageFrames = 2;
    FilterOutcome r = filter(src.get(), p);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->windowTitle, QString("src filter smooth5x1"));
    EXPECT_EQ(r.result->commentText(), QString("smooth 5x1 filtered; temporal average 2 frames"));
    EXPECT_EQ(r.result->chanN, 2);
    EXPECT_EQ(r.result->pixelType, 2);
    EXPECT_EQ(r.result->magnification, 150);
    EXPECT_EQ(QString::fromUtf8(r.result->dataID), QString("src"));
    EXPECT_TRUE(r.result->windowOpen);
    // Channel 1 against the kernel on the two frames of the window.
    std::vector<uint16_t> two(2 * 36), expected(36);
    for (int f = 0; f < 2; ++f)
        std::memcpy(two.data() + f * 36, src->rawDataPtr(f, 1, 0), 72);
    boxMean<uint16_t>(two.data(), 2, 72, expected.data(), {9, 4}, 9, {5, 1});
    EXPECT_EQ(std::memcmp(expected.data(), r.result->rawDataPtr(0, 1, 0), 72), 0);
}

// Kind 1 with sizeX 4 on 1024 sensor pixels shown at binning 2: binning 8, 128 pixels per row.
TEST(FilterRunner, BinningMultipliesTheBinning)
{
    auto src = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(src->setupNewImage(vec2<int>(2, 1), 2, 512, 2, 1, 1, 1,
                                 [](SeqImageOnDisk* im) {
                                     auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                     for (int i = 0; i < 1024; ++i)
                                         p[i] = 1;
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    BioImageFilterParam p = kind(1);
    p.sizeX = 4;
    p.sizeY = 1;
    FilterOutcome r = filter(src.get(), p);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->binning.x, 8);
    EXPECT_EQ(r.result->subregionRect(0).s.x, 128);
    EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 5, 1), 4);
}

// A new result that nobody asked to be handed back belongs to the window it was opened in; the
// runner deleted it on success, leaving the window with a freed document.
TEST(FilterRunner, NewResultWithoutResultSlotStaysWithItsWindow)
{
    ImageWindowSpy spy;
    auto src = makeImage(8, 6, 1, 2, [](int, int, int x, int y) { return x + y; });
    ASSERT_EQ(runFilterOnFrames(src.get(), kind(0), nullptr, nullptr), 0);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(spy.deleted, 0);
    delete dynamic_cast<SeqImageOnDisk*>(spy.opened[0]);
    EXPECT_EQ(spy.deleted, 1);
}

// Regression: the result window went 60 points up instead of down. The window layer's rectangles
// run top-down, so the result's content lies 60 right of and 60 below the source's, same size.
TEST(FilterRunner, NewResultOpensSixtyPointsRightAndDownOfTheSource)
{
    auto src = makeImage(8, 6, 1, 2, [](int, int, int x, int y) { return x + y; });
    src->windowRect = rectT<double>(200, 150, 320, 240);
    FilterOutcome r = filter(src.get(), kind(0));
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.result->askedWindowPlace.has_value());
    const rectT<double> place = *r.result->askedWindowPlace;
    EXPECT_EQ(place.o.x, 260);
    EXPECT_EQ(place.o.y, 210);
    EXPECT_EQ(place.s.x, 320);
    EXPECT_EQ(place.s.y, 240);
}

// Regression: a preview filled again took the source's magnification without its window
// hearing of it, so a source zoomed while the dialog was open left the preview's window at its
// old zoom. The window is told the new magnification.
TEST(FilterRunner, APreviewFilledAgainZoomsWithTheSource)
{
    auto src = makeImage(8, 6, 1, 2, [](int, int, int x, int y) { return x + y; });
    src->magnification = 100;
    FilterOutcome first = filter(src.get(), kind(0));
    ASSERT_EQ(first.status, 0);
    std::vector<int> told;
    SeqImageOnDisk::DisplayHooks saved = SeqImageOnDisk::displayHooks();
    SeqImageOnDisk::displayHooks().magnificationChanged = [&](SeqImageOnDisk* im, int percent) {
        if (im == first.result.get())
            told.push_back(percent);
    };
    src->magnification = 200;
    SeqImageOnDisk* out = nullptr;
    const int64_t st = runFilterOnFrames(src.get(), kind(2), &out, first.result.get());
    SeqImageOnDisk::displayHooks() = saved;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(out, first.result.get());
    EXPECT_EQ(told, (std::vector<int>{200}));
    EXPECT_EQ(first.result->magnification, 200);
}

TEST(FilterRunner, NewResultWithRoisOpensItsPlotWindows)
{
    auto src = makeImage(8, 6, 1, 2, [](int, int, int x, int) { return x; });
    const rectT<double> box(1, 1, 3, 2);
    ASSERT_EQ(roiSetAddRect(src.get(), &box, -1), 0);
    SeqImage::Hooks saved = SeqImage::hooks();
    std::vector<std::pair<SeqImage*, bool>> shown;
    std::vector<int64_t> codes;
    SeqImage::hooks().showPlotWindows = [&](SeqImage* s, bool on) { shown.emplace_back(s, on); };
    SeqImage::hooks().sendToChildWindows = [&](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
        codes.push_back(code);
    };
    FilterOutcome r = filter(src.get(), kind(0));
    SeqImage::hooks() = saved;
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->roiList.count(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, static_cast<SeqImage*>(r.result.get()));
    EXPECT_TRUE(shown[0].second);
    // Showing the new window brings its time courses up to date.
    EXPECT_FALSE(r.result->timeCoursesStale);
    EXPECT_NE(std::find(codes.begin(), codes.end(), SeqImage::kFrameDataChangedCommand), codes.end());
}

TEST(FilterRunner, NewResultMeasuresItsRoisAsOvalsWhenTheSourceDoes)
{
    for (const bool oval : {true, false}) {
        auto src = makeImage(8, 6, 1, 1, [](int, int, int x, int) { return x; });
        src->ovalRois = oval;
        FilterOutcome r = filter(src.get(), kind(0));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.result->ovalRois, oval);
    }
}

TEST(FilterRunner, LineScanModeIsCarriedOver)
{
    for (const bool lineScan : {true, false}) {
        auto src = makeImage(8, 6, 1, 1, [](int, int, int x, int) { return x; });
        src->ratio.f0mode = lineScan ? 2 : 3;
        FilterOutcome r = filter(src.get(), kind(0));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.result->isLineScanImage(), lineScan);
        EXPECT_EQ(r.result->ratio.f0mode, lineScan ? 2 : 0);
    }
}

// A formula that does not parse: its parse status, no result, no name.
TEST(FilterRunner, FunctionFilterFormulaThatDoesNotParse)
{
    auto src = makeImage(3, 2, 1, 2, [](int, int, int x, int) { return x; });
    BioImageFilterParam p = kind(11);
    std::strcpy(p.formula, "v +");
    SeqImageOnDisk* out = nullptr;
    EXPECT_NE(runFilterOnFrames(src.get(), p, &out, nullptr), 0);
    EXPECT_EQ(out, nullptr);
    std::strcpy(p.formula, "v * 2 + x");
    FilterOutcome r = filter(src.get(), p);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 2, 1), 6);
    EXPECT_EQ(r.result->commentText(), QString("functin filter [v * 2 + x]"));
}

// Regression: with a drift correction on, the frames of the temporal window were read at fixed
// distances after the corrected copy of the first frame alone. Each frame is fetched corrected.
TEST(FilterRunner, TemporalWindowReadsEveryFrameCorrected)
{
    auto src = makeImage(6, 4, 2, 4, [](int f, int c, int x, int y) { return 100 * f + 10 * x + y + c; });
    src->deformCorrect.dx = 1; // every plane moves by one whole pixel
    BioImageFilterParam p = kind(12);
    p.sizeX = p.sizeY = 1;     // a 1 × 1 mean: the window's temporal mean alone
    p.averageFrames = 3;
    p.frameMode = 2;
    FilterOutcome r = filter(src.get(), p);
    ASSERT_EQ(r.status, 0);
    BioImage::DeformCorrectT::ImgBufT entry;
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 2; ++c) {
            const int n = std::min(3, 4 - f);
            for (int i = 0; i < 24; ++i) {
                int64_t sum = 0;
                for (int k = 0; k < n; ++k)
                    sum += static_cast<const uint16_t*>(src->frameData(f + k, c, 0, 0, 0, false, &entry))[i];
                ASSERT_EQ(static_cast<const uint16_t*>(r.result->rawDataPtr(f, c, 0))[i], sum / n)
                    << "frame " << f << " channel " << c << " pixel " << i;
            }
        }
}

// Sobel on unsigned 16-bit keeps only the positive part of the derivative; the display range
// is the edge map's of frame 0 once all frames are done.
TEST(FilterRunner, SobelOnUnsignedKeepsThePositivePart)
{
    auto src = makeImage(8, 6, 1, 3, [](int f, int, int x, int) { return f == 1 ? 500 - 10 * x : 10 * x * (f + 1); });
    BioImageFilterParam p = kind(15);
    p.frameMode = 2;
    FilterOutcome r = filter(src.get(), p);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->pixelType, 2);
    EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 0, 0, 3, 3), 80);  // 1·2·1 smoothing × 2 × 10
    EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 1, 0, 3, 3), 0);   // falling ramp: clipped
    EXPECT_EQ(filteredPixel<uint16_t>(r.result.get(), 2, 0, 3, 3), 240);
    EXPECT_EQ(r.result->curDispRecord->dispMin, 0);
    EXPECT_EQ(r.result->curDispRecord->dispMax, 80);
}

// OpenCV takes no signed 8-bit image for Sobel or Laplacian: its refusal, thrown on a worker,
// ends the run with a general failure and no result window, rather than the program.
// Sobel and Laplacian reflect the image about its edge pixels, so the border pixels too are a
// derivative: the whole float result against scipy's filters with the same (mirror) border.
TEST(FilterRunner, SobelAndLaplacianBordersAgainstScipy)
{
    const int w = 7, h = 5;
    auto value = [](int, int, int x, int y) { return double((3 * x * x + 7 * y + x * y) % 17); };
    auto src = makeImage(w, h, 1, 1, value, 6);
    Pref("BioImageDigitalFilterSobelDx").setValue(QVariant(1));
    Pref("BioImageDigitalFilterSobelDy").setValue(QVariant(0));
    Pref("BioImageDigitalFilterSobelKsize").setValue(QVariant(3));
    Pref("BioImageDigitalFilterLaplacianApertureSize").setValue(QVariant(1));
    FilterOutcome sobel = filter(src.get(), kind(15));
    FilterOutcome laplacian = filter(src.get(), kind(16));
    ASSERT_EQ(sobel.status, 0);
    ASSERT_EQ(laplacian.status, 0);
    ASSERT_EQ(sobel.result->pixelType, 6);
    std::string input;
    for (SeqImageOnDisk* im : {static_cast<SeqImageOnDisk*>(src.get()), sobel.result.get(), laplacian.result.get()})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                input += std::to_string(filteredPixel<float>(im, 0, 0, x, y)) + " ";
    const char* script = R"PY(
import sys
import numpy as np
from scipy import ndimage
a, s, l = np.array(sys.stdin.read().split(), dtype=float).reshape(3, 5, 7)
print(abs(s - ndimage.sobel(a, axis=1, mode='mirror')).max(), abs(l - ndimage.laplace(a, mode='mirror')).max())
)PY";
    std::string out;
    ASSERT_TRUE(runPythonScript(script, input, "", &out)) << out;
    double sobelError = -1, laplacianError = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &sobelError, &laplacianError), 2) << out;
    EXPECT_LT(sobelError, 1e-4);
    EXPECT_LT(laplacianError, 1e-4);
}

TEST(FilterRunner, EdgeDetectorsRefusedBySignedBytesFailTheRun)
{
    for (int k : {15, 16}) {
        ImageWindowSpy spy;
        auto src = makeImage(8, 6, 1, 1, [](int, int, int x, int) { return 10 * x - 40; }, 7);
        FilterOutcome r = filter(src.get(), kind(k));
        EXPECT_EQ(r.status, 256) << "kind " << k;
        EXPECT_FALSE(r.result) << "kind " << k;
        EXPECT_TRUE(spy.opened.empty()) << "kind " << k;
    }
}

// The Sobel orders come from the preferences when the run starts: the derivative across the
// rows of a ramp along x is 0.
TEST(FilterRunner, SobelOrdersComeFromThePreferences)
{
    auto src = makeImage(8, 6, 1, 1, [](int, int, int x, int) { return 10 * x; });
    Pref dx("BioImageDigitalFilterSobelDx"), dy("BioImageDigitalFilterSobelDy");
    dx.setValue(QVariant(0));
    dy.setValue(QVariant(1));
    FilterOutcome across = filter(src.get(), kind(15));
    dx.setValue(QVariant(1));
    dy.setValue(QVariant(0));
    FilterOutcome along = filter(src.get(), kind(15));
    ASSERT_EQ(across.status, 0);
    ASSERT_EQ(along.status, 0);
    EXPECT_EQ(filteredPixel<uint16_t>(across.result.get(), 0, 0, 3, 3), 0);
    EXPECT_EQ(filteredPixel<uint16_t>(along.result.get(), 0, 0, 3, 3), 80);
}

// Canny on an unsigned 16-bit image gives an 8-bit edge map of 0 and 255.
TEST(FilterRunner, CannyGivesAnEightBitEdgeMap)
{
    auto src = makeImage(16, 12, 1, 1, [](int, int, int x, int) { return x < 8 ? 0 : 60000; });
    src->dispLut[0].dispMin = 0;
    src->dispLut[0].dispMax = 60000;
    FilterOutcome r = filter(src.get(), kind(17));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->pixelType, 1);
    EXPECT_GE(edgePixels<uint8_t>(r.result.get()), 8);
}

// Regression: the 8-bit copy that Canny reads left out a single-channel image's trailing extra
// F2 frame, as a copy made from the menu does, so a run that reached that frame failed with a
// general error and gave no result at all. Every frame the run chooses is filtered; the F2 frame
// holds the step too.
TEST(FilterRunner, CannyFiltersATrailingF2Frame)
{
    struct Case { int mode; int64_t current; };
    for (const Case c : {Case{2, 0}, Case{0, 2}, Case{1, 1}}) {
        auto src = makeImage(16, 12, 1, 3, [](int, int, int x, int) { return x < 8 ? 0 : 60000; });
        src->stored.lastF2 = 1;
        ASSERT_TRUE(src->hasTrailingFrame());
        src->dispLut[0].dispMin = 0;
        src->dispLut[0].dispMax = 60000;
        src->setFrame(c.current, false);
        BioImageFilterParam p = kind(17);
        p.frameMode = c.mode;
        p.frameCount = 5;
        FilterOutcome r = filter(src.get(), p);
        ASSERT_EQ(r.status, 0) << "mode " << c.mode;
        ASSERT_TRUE(r.result);
        const int64_t last = r.result->frameCount - 1;
        EXPECT_EQ(last + (c.mode == 2 ? 0 : c.current), 2) << "mode " << c.mode;
        int edges = 0;
        for (int y = 0; y < 12; ++y)
            edges += filteredPixel<uint8_t>(r.result.get(), last, 0, 7, y) == 255 ||
                     filteredPixel<uint8_t>(r.result.get(), last, 0, 8, y) == 255;
        EXPECT_GE(edges, 8) << "mode " << c.mode;
        EXPECT_EQ(src->currentFrame, c.current);
    }
}

// Regression: Canny read its 8-bit copy at the copy's own first slice, so a z-stack shown at
// another slice had the edges of slice 0 detected. Slice 0 is flat (no edge), slice 1 holds the
// step; the stack is shown at slice 1.
TEST(FilterRunner, CannyFiltersTheSliceTheSourceShows)
{
    auto src = makeImage(16, 12, 1, 1, [](int, int cz, int x, int) { return cz >= 10 && x >= 8 ? 60000 : 0; }, 2, 2);
    src->dispLut[0].dispMin = 0;
    src->dispLut[0].dispMax = 60000;
    src->currentZ = 1;
    FilterOutcome r = filter(src.get(), kind(17));
    ASSERT_EQ(r.status, 0);
    EXPECT_GE(edgePixels<uint8_t>(r.result.get()), 8);
    // The flat slice itself has no edge at all.
    src->currentZ = 0;
    FilterOutcome flat = filter(src.get(), kind(17));
    ASSERT_EQ(flat.status, 0);
    EXPECT_EQ(edgePixels<uint8_t>(flat.result.get()), 0);
}

// Regression: Canny in a ratio run wrote its bytes into the float result. A source shown in a
// ratio mode gives a float result in Raw mode, and Canny's edges are stored as 0.0 and 255.0.
TEST(FilterRunner, RatioRunIsFloatAndKeepsCannyAsFloat)
{
    auto src = makeImage(16, 12, 2, 2, [](int, int c, int x, int) { return c == 0 ? (x < 8 ? 0 : 400) : 100; });
    src->ratio.ratioMode = 4; // F1 / F2
    ASSERT_EQ(src->setDispMode(dispModes::kRatio), 0);
    FilterOutcome smooth = filter(src.get(), kind(2));
    ASSERT_EQ(smooth.status, 0);
    EXPECT_EQ(smooth.result->pixelType, 6);
    EXPECT_EQ(smooth.result->dispMode, 0);
    EXPECT_FLOAT_EQ(filteredPixel<float>(smooth.result.get(), 0, 0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(filteredPixel<float>(smooth.result.get(), 0, 0, 12, 2), 4.0f);

    src->dispLut[0].dispMin = 0;
    src->dispLut[0].dispMax = 400;
    FilterOutcome canny = filter(src.get(), kind(17));
    ASSERT_EQ(canny.status, 0);
    EXPECT_EQ(canny.result->pixelType, 6);
    EXPECT_GE(edgePixels<float>(canny.result.get()), 8);
}

// A ratio run averages the displayed ratio of each chosen frame and of the frames after it, up
// to the last frame of the image, although those later frames are not filtered themselves.
// Frame f shows F1 / F2 = (f + 1) × 100 / 100 = f + 1; flat frames keep their value under the
// smoothing kernel, so result frame i is the mean of f + 1 over its window.
TEST(FilterRunner, RatioRunAveragesTheFramesAfterTheChosenOnes)
{
    struct Case { int64_t current; int count, average; std::vector<float> expected; };
    const Case cases[] = {
        {0, 3, 4, {2.5f, 3.5f, 4.0f}},   // frames 0-3, 1-4, 2-4
        {2, 3, 4, {4.0f, 4.5f, 5.0f}},   // frames 2-4, 3-4, 4
        {1, 2, 1, {2.0f, 3.0f}},         // no temporal window
    };
    for (const Case& c : cases) {
        auto src = makeImage(6, 5, 2, 5, [](int f, int ch, int, int) { return ch == 0 ? 100 * (f + 1) : 100; });
        src->ratio.ratioMode = 4; // F1 / F2
        ASSERT_EQ(src->setDispMode(dispModes::kRatio), 0);
        src->setFrame(c.current, false);
        BioImageFilterParam p = kind(0);
        p.frameMode = 1;
        p.frameCount = c.count;
        p.averageFrames = c.average;
        FilterOutcome r = filter(src.get(), p);
        ASSERT_EQ(r.status, 0) << "from " << c.current;
        ASSERT_EQ(r.result->frameCount, int64_t(c.expected.size())) << "from " << c.current;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(filteredPixel<float>(r.result.get(), int64_t(i), 0, 2, 2), c.expected[i])
                << "from " << c.current << ", result frame " << i;
    }
}

// The preview filled again keeps the title and place its window was first opened with: no
// window is opened for it again, however the settings or the source window changed; its
// comment follows the new settings.
TEST(FilterRunner, APreviewFilledAgainKeepsItsTitleAndPlace)
{
    ImageWindowSpy spy;
    auto src = makeImage(8, 6, 1, 2, [](int, int, int x, int y) { return x + y; });
    src->windowRect = rectT<double>(200, 150, 320, 240);
    SeqImageOnDisk* made = nullptr;
    ASSERT_EQ(runFilterOnFrames(src.get(), kind(0), &made, nullptr), 0);
    std::unique_ptr<SeqImageOnDisk> preview(made);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(preview->windowTitle, QString("src filter smooth"));

    src->windowRect = rectT<double>(500, 400, 320, 240);
    BioImageFilterParam p = kind(12);
    p.sizeX = 3;
    p.sizeY = 3;
    p.averageFrames = 2;
    SeqImageOnDisk* out = nullptr;
    ASSERT_EQ(runFilterOnFrames(src.get(), p, &out, preview.get()), 0);
    EXPECT_EQ(out, preview.get());
    EXPECT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(preview->windowTitle, QString("src filter smooth"));
    ASSERT_TRUE(preview->askedWindowPlace.has_value());
    EXPECT_EQ(preview->askedWindowPlace->o.x, 260);
    EXPECT_EQ(preview->askedWindowPlace->o.y, 210);
    EXPECT_EQ(preview->commentText(), QString("smooth 3x3 filtered; temporal average 2 frames"));
}

// A run context of one square frame for calling the dispatcher directly.
FilterRunContext contextFor(SeqImageOnDisk* src, SeqImageOnDisk* result, const BioImageFilterParam* p, int type, int side)
{
    FilterRunContext run;
    run.source = src;
    run.result = result;
    run.param = p;
    run.workingType = type;
    run.width = run.height = side;
    return run;
}

// Regression: Canny without its 8-bit copy dereferenced null; it fails with -108.
TEST(FilterDispatcher, CannyWithoutItsEightBitCopyFails)
{
    auto src = makeImage(8, 8, 1, 1, [](int, int, int x, int) { return x; });
    auto result = makeImage(8, 8, 1, 1, [](int, int, int, int) { return 0; }, 1);
    const BioImageFilterParam p = kind(17);
    FilterRunContext run = contextFor(src.get(), result.get(), &p, 1, 8);
    applyFilter(run, 0, 0);
    EXPECT_EQ(run.status, -108);
}

// A formula that does not parse: the call stores the parse status and neither filters nor names
// the result, while one that parses names it with its text.
TEST(FilterDispatcher, FormulaThatDoesNotParseLeavesTheResultUnnamed)
{
    auto src = makeImage(4, 4, 1, 1, [](int, int, int x, int) { return x + 1; });
    auto result = makeImage(4, 4, 1, 1, [](int, int, int, int) { return 0; });
    BioImageFilterParam p = kind(11);
    std::strcpy(p.formula, "v +");
    FilterRunContext run = contextFor(src.get(), result.get(), &p, 2, 4);
    run.title = QString("src filter ");
    applyFilter(run, 0, 0);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.title, QString("src filter "));
    EXPECT_TRUE(run.comment.isEmpty());
    EXPECT_EQ(filteredPixel<uint16_t>(result.get(), 0, 0, 2, 1), 0);
    std::strcpy(p.formula, "v * 3");
    run.status = 0;
    applyFilter(run, 0, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.title, QString("src filter function filter"));
    EXPECT_EQ(run.comment, QString("functin filter [v * 3]"));
    EXPECT_EQ(filteredPixel<uint16_t>(result.get(), 0, 0, 2, 1), 9);
}

// Windows of the same frames: a working type outside 1-7 leaves the result cleared but named;
// a kind above 17 does nothing.
TEST(FilterDispatcher, UnknownTypeAndKind)
{
    auto src = makeImage(4, 4, 1, 1, [](int, int, int x, int) { return x + 1; });
    auto result = makeImage(4, 4, 1, 1, [](int, int, int, int) { return 0; });
    BioImageFilterParam p = kind(8);
    FilterRunContext run = contextFor(src.get(), result.get(), &p, 9, 4);
    applyFilter(run, 0, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.title, QString("median"));
    EXPECT_EQ(filteredPixel<uint16_t>(result.get(), 0, 0, 1, 1), 0);
    p.kind = 18;
    run.title.clear();
    applyFilter(run, 0, 0);
    EXPECT_TRUE(run.title.isEmpty());
}

// The 8-bit copy scales each channel from its display range: [100, 200] maps 100 to 0, 150 to
// 127, 200 to 255 and clips outside; an empty range gives 0; every z plane is converted.
TEST(EightBitCopy, ScalesByTheDisplayRangeOfEachChannel)
{
    const double values[] = {50, 100, 150, 200, 250};
    auto src = makeImage(5, 1, 2, 2, [&](int, int c, int x, int) { return c % 10 == 1 ? 7 : values[x] + (c >= 10 ? 0 : 0); },
                         2, 2);
    src->dispLut[0].dispMin = 100;
    src->dispLut[0].dispMax = 200;
    src->dispLut[1].dispMin = src->dispLut[1].dispMax = 5;
    std::unique_ptr<SeqImageOffline> copy(make8bitImage(src.get(), 1, 1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixelType, 1);
    EXPECT_EQ(copy->frameCount, 1);
    EXPECT_EQ(copy->zCount, 2);
    EXPECT_EQ(copy->windowTitle, QString("src 8bit 2"));
    for (int z = 0; z < 2; ++z) {
        const auto* p = static_cast<const uint8_t*>(copy->rawDataPtr(0, 0, z));
        EXPECT_EQ(std::vector<int>(p, p + 5), (std::vector<int>{0, 0, 127, 255, 255})) << "z " << z;
        const auto* q = static_cast<const uint8_t*>(copy->rawDataPtr(0, 1, z));
        EXPECT_EQ(std::vector<int>(q, q + 5), (std::vector<int>(5, 0)));
    }
    EXPECT_EQ(copy->dispLut[0].dispMax, 255);
    EXPECT_EQ(copy->timeStamps[0], 1001u);
}

// Regression: the 8-bit copy of an image whose planes hold two sub-regions was laid out as the
// first sub-region alone, which cannot hold a whole plane, and every plane was left at 0 (so
// Canny found no edges in it). Each sub-region's bytes land where the source has its pixels.
TEST(EightBitCopy, ConvertsEverySubregionOfThePlane)
{
    auto src = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(src->setupNewImage(vec2<int>(1, 1), 2, 8, 2, 1, 2, 1, nullptr, nullptr, 0), 0);
    src->subRects = {rectT<int>(0, 0, 4, 2), rectT<int>(4, 0, 4, 2)};
    ASSERT_EQ(src->clearData(), 0);
    src->setDataLoaded(true);
    ASSERT_EQ(src->subregionCount(), 2);
    ASSERT_EQ(src->imageTotalPixelCount(), 16);
    for (int f = 0; f < 2; ++f) {
        auto* p = static_cast<uint16_t*>(src->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 16; ++i)
            p[i] = uint16_t(10 * i + f);
    }
    src->dispLut[0].dispMin = 0;
    src->dispLut[0].dispMax = 255;
    std::unique_ptr<SeqImageOffline> copy(make8bitImage(src.get(), 0, 1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->subregionCount(), 2);
    for (int f = 0; f < 2; ++f) {
        const auto* q = static_cast<const uint8_t*>(copy->rawDataPtr(f, 0, 0));
        ASSERT_TRUE(q);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(int(q[i]), 10 * i + f) << "frame " << f << " pixel " << i;
    }
}

// Regression: the menu command's float copy, which no caller asks back, was handed to nobody and
// outlived its window at quit; it belongs to the window it opened in.
TEST(FloatCopy, ACopyNobodyKeepsIsHandedToItsWindow)
{
    ImageWindowSpy spy;
    auto src = makeImage(3, 2, 1, 2, [](int f, int, int x, int) { return 10 * f + x; });
    ASSERT_EQ(makeFloatImage(src.get(), 0, 1), 0);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(spy.handed, spy.opened);
    delete dynamic_cast<SeqImageOnDisk*>(spy.opened[0]);
    SeqImageOffline* kept = nullptr;
    ASSERT_EQ(makeFloatImage(src.get(), 0, 1, &kept), 0);
    std::unique_ptr<SeqImageOffline> owned(kept);
    EXPECT_EQ(spy.handed.size(), 1u);
}

TEST(FloatCopy, RangeAndChannels)
{
    struct Case { int64_t first, last, current, frames, firstOut; };
    for (const Case c : {Case{-1, -1, 3, 6, 3}, Case{2, 40, 0, 6, 2}, Case{4, 1, 0, 6, 4}}) {
        auto src = makeImage(3, 2, 3, int(c.frames), [](int f, int ch, int x, int) { return 10 * f + x + 100 * ch; });
        src->setFrame(c.current, false);
        SeqImageOffline* made = nullptr;
        ASSERT_EQ(makeFloatImage(src.get(), c.first, c.last, &made), 0);
        std::unique_ptr<SeqImageOffline> copy(made);
        const int64_t expectedFrames = c.last < 0 ? 1 : std::max<int64_t>(1, std::min(c.last, c.frames - 1) - c.firstOut + 1);
        EXPECT_EQ(copy->frameCount, expectedFrames);
        EXPECT_EQ(copy->chanN, 2); // three channels in Raw: two panels at most
        EXPECT_EQ(copy->pixelType, 6);
        EXPECT_EQ(copy->windowTitle, QString("src float %1").arg(c.firstOut + 1));
        // Each channel holds what the Ratio display computes for its panel.
        heapT<float> shown;
        for (int p = 0; p < 2; ++p) {
            ASSERT_EQ(src->renderDisplayBuffer(dispModes::kRatio, c.firstOut, 0, p, shown, nullptr, nullptr), 0);
            ASSERT_EQ(shown.count(), 6);
            EXPECT_EQ(std::memcmp(shown.data(), copy->rawDataPtr(0, p, 0), 6 * sizeof(float)), 0) << "panel " << p;
        }
        EXPECT_EQ(copy->timeStamps[0], uint32_t(1000 + c.firstOut));
        EXPECT_FALSE(copy->ratio.autoMask);
    }
}

} // namespace

// Regression: the filtered image took the source's display records but kept drawing through the
// table it had before (grey).
TEST(FilterRunner, TheResultShowsThroughTheSourcesColourTable)
{
    auto src = makeImage(9, 4, 1, 2, [](int f, int, int x, int y) { return 7 * x + 3 * y + f; });
    src->dispLut[0].lutID = 8005;
    src->applyDispModeLut();
    ASSERT_EQ(src->curLutID, 8005);
    FilterOutcome r = filter(src.get(), kind(12));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result->curDispRecord->lutID, 8005);
    EXPECT_EQ(r.result->curLutID, 8005);
}
