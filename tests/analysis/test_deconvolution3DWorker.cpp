// The deconvolution run in the background: the same result as the run in the calling thread,
// progress on the main queue, and stopping it (by a closed source or result) leaves the source
// as it was, writes nothing more into the result and leaves no worker behind. The sanitizer run
// checks that nothing touches a closed image.
#include "analysis/Deconvolution3D.h"
#include "analysis/Deconvolution3DWorker.h"
#include "image/core/ImageBase.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWorkW = 12, kWorkH = 10, kWorkChannels = 2, kWorkFrames = 2, kWorkZ = 3;

std::unique_ptr<SeqImageOffline> workerSource(int pixelType)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), pixelType, kWorkW, kWorkH, kWorkChannels, kWorkFrames, kWorkZ,
                                 [pixelType](SeqImageOnDisk* s) {
                                     std::mt19937 rng(5);
                                     for (int f = 0; f < kWorkFrames; ++f)
                                         for (int c = 0; c < kWorkChannels; ++c)
                                             for (int z = 0; z < kWorkZ; ++z) {
                                                 void* p = s->rawDataPtr(f, c, z);
                                                 for (int i = 0; i < kWorkW * kWorkH; ++i) {
                                                     const unsigned v = 20 + rng() % 3000;
                                                     if (pixelType == BioImage::kPixelFloat)
                                                         static_cast<float*>(p)[i] = float(v) * 0.5f;
                                                     else
                                                         static_cast<uint16_t*>(p)[i] = uint16_t(v);
                                                 }
                                             }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    return img;
}

std::vector<uint8_t> workerAllPlanes(SeqImageOnDisk& img)
{
    std::vector<uint8_t> out;
    const size_t n = img.planeBytes();
    for (int f = 0; f < kWorkFrames; ++f)
        for (int c = 0; c < kWorkChannels; ++c)
            for (int z = 0; z < kWorkZ; ++z) {
                const auto* p = static_cast<const uint8_t*>(img.rawDataPtr(f, c, z));
                out.insert(out.end(), p, p + n);
            }
    return out;
}

std::vector<uint8_t> workerVolumePlanes(SeqImageOnDisk& img, int f, int c)
{
    std::vector<uint8_t> out;
    const size_t n = img.planeBytes();
    for (int z = 0; z < kWorkZ; ++z) {
        const auto* p = static_cast<const uint8_t*>(img.rawDataPtr(f, c, z));
        out.insert(out.end(), p, p + n);
    }
    return out;
}

bool workerAllZero(const std::vector<uint8_t>& v)
{
    for (uint8_t b : v)
        if (b)
            return false;
    return true;
}

bool workerRunsEnd()
{
    return qvRunMainQueueUntil([] { return deconvolutionRunsActive() == 0; },
                               dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC));
}

// Records the progress shown, and installs the window layer's close handling as the program
// does (a document going stops its runs); both are put back afterwards.
// `onShown` (when set) hears each value after it was recorded, on the main thread.
struct WorkerWindowLayer {
    std::vector<int> shown;
    std::function<void(int percent)> onShown;
    ImageWindowHooks saved = ImageBase::windowHooks();
    explicit WorkerWindowLayer(bool closeStopsRuns)
    {
        deconvolutionProgressShown() = [this](SeqImageOnDisk*, int percent) {
            shown.push_back(percent);
            if (onShown)
                onShown(percent);
        };
        ImageWindowHooks h;
        if (closeStopsRuns)
            h.documentDeleted = [](ImageBase* b) { deconvolutionCancelFor(b); };
        ImageBase::setWindowHooks(h);
    }
    ~WorkerWindowLayer()
    {
        deconvolutionProgressShown() = nullptr;
        ImageBase::setWindowHooks(saved);
    }
    WorkerWindowLayer(const WorkerWindowLayer&) = delete;
    WorkerWindowLayer& operator=(const WorkerWindowLayer&) = delete;
};

} // namespace

// For 16-bit and float output, every plane the worker delivers is the one the calling-thread
// run writes (that run is checked against numpy elsewhere); the progress goes 0, each frame and
// channel, then hides; the source is not changed.
TEST(Deconvolution3DWorker, ResultEqualsTheForegroundRun)
{
    for (const int type : {BioImage::kPixelU16, BioImage::kPixelFloat}) {
        WorkerWindowLayer layer(true);
        auto src = workerSource(type);
        const std::vector<uint8_t> before = workerAllPlanes(*src);
        SeqImageOffline foreground(1), background(1);
        ASSERT_EQ(deconvolutionResultLike(*src, type == BioImage::kPixelFloat, foreground), 0);
        ASSERT_EQ(deconvolutionResultLike(*src, type == BioImage::kPixelFloat, background), 0);
        ASSERT_EQ(deconvolution3DclarityRun(*src, 1.2, 0.9, 4, foreground), 0);
        ASSERT_EQ(deconvolutionStartWorker(*src, 1.2, 0.9, 4, background), 0);
        EXPECT_EQ(deconvolutionRunsActive(), 1u);
        ASSERT_TRUE(workerRunsEnd());
        const std::vector<uint8_t> a = workerAllPlanes(foreground), b = workerAllPlanes(background);
        EXPECT_FALSE(workerAllZero(a));
        EXPECT_EQ(a, b) << "type " << type;
        EXPECT_EQ(layer.shown, (std::vector<int>{0, 25, 50, 75, 100, -1}));
        EXPECT_EQ(workerAllPlanes(*src), before);
    }
}

// Widths of 0 and a source without planes queue nothing.
TEST(Deconvolution3DWorker, RefusedRunsQueueNothing)
{
    WorkerWindowLayer layer(true);
    auto src = workerSource(BioImage::kPixelU16);
    SeqImageOffline result(1);
    ASSERT_EQ(deconvolutionResultLike(*src, false, result), 0);
    EXPECT_EQ(deconvolutionStartWorker(*src, 0, 1, 3, result), 266);
    SeqImageOffline empty(1);
    EXPECT_EQ(deconvolutionStartWorker(empty, 1, 1, 3, result), kErrNoMemory);
    EXPECT_EQ(deconvolutionRunsActive(), 0u);
    EXPECT_TRUE(layer.shown.empty());
}

// Stopped before the main queue ran any of its copies: the result stays empty, the source as it
// was, and no worker is left once the stop returns.
TEST(Deconvolution3DWorker, StopBeforeAnyCopyLeavesNoResult)
{
    WorkerWindowLayer layer(true);
    auto src = workerSource(BioImage::kPixelU16);
    const std::vector<uint8_t> before = workerAllPlanes(*src);
    SeqImageOffline result(1);
    ASSERT_EQ(deconvolutionResultLike(*src, false, result), 0);
    ASSERT_EQ(deconvolutionStartWorker(*src, 1.2, 0.9, 400, result), 0);
    deconvolutionCancelFor(src.get());
    EXPECT_EQ(deconvolutionRunsActive(), 0u);
    (void)qvDrainMainQueue();
    EXPECT_TRUE(workerAllZero(workerAllPlanes(result)));
    EXPECT_EQ(workerAllPlanes(*src), before);
    EXPECT_EQ(layer.shown, (std::vector<int>{0, -1}));
}

// Closing the source as soon as the first frame and channel arrived (the document destroyed,
// the window layer stopping its runs): the worker is gone when the close returns, the result
// keeps that first volume and receives nothing more, and its progress hides.
TEST(Deconvolution3DWorker, ClosingTheSourceMidRunStopsIt)
{
    auto reference = workerSource(BioImage::kPixelU16);
    SeqImageOffline expected(1);
    ASSERT_EQ(deconvolutionResultLike(*reference, false, expected), 0);
    ASSERT_EQ(deconvolution3DclarityRun(*reference, 1.2, 0.9, 60, expected), 0);

    WorkerWindowLayer layer(true);
    auto src = workerSource(BioImage::kPixelU16);
    SeqImageOffline result(1);
    ASSERT_EQ(deconvolutionResultLike(*src, false, result), 0);
    size_t activeAfterClose = 99;
    layer.onShown = [&](int percent) {
        if (percent == 25) {
            src.reset();
            activeAfterClose = deconvolutionRunsActive();
        }
    };
    ASSERT_EQ(deconvolutionStartWorker(*src, 1.2, 0.9, 60, result), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !src; }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_EQ(activeAfterClose, 0u);
    (void)qvDrainMainQueue();
    EXPECT_EQ(layer.shown, (std::vector<int>{0, 25, -1}));
    EXPECT_EQ(workerVolumePlanes(result, 0, 0), workerVolumePlanes(expected, 0, 0));
    EXPECT_TRUE(workerAllZero(workerVolumePlanes(result, 0, 1)));
    EXPECT_TRUE(workerAllZero(workerVolumePlanes(result, 1, 1)));
}

// Closing the result mid-run, with and without the window layer's close handling: with it the
// worker is gone when the close returns; without it the run notices at its next copy and ends
// by itself. Either way nothing is written into the closed result (the sanitizer run would
// report it).
TEST(Deconvolution3DWorker, ClosingTheResultMidRunIsSafe)
{
    for (const bool layerStops : {true, false}) {
        WorkerWindowLayer layer(layerStops);
        auto src = workerSource(BioImage::kPixelFloat);
        auto result = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(deconvolutionResultLike(*src, true, *result), 0);
        size_t activeAfterClose = 99;
        layer.onShown = [&](int percent) {
            if (percent == 25) {
                result.reset();
                activeAfterClose = deconvolutionRunsActive();
            }
        };
        ASSERT_EQ(deconvolutionStartWorker(*src, 1.2, 0.9, 60, *result), 0);
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return !result; }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
        EXPECT_EQ(activeAfterClose, layerStops ? 0u : 1u);
        ASSERT_TRUE(workerRunsEnd());
        (void)qvDrainMainQueue();
        // Nothing was shown for the closed result.
        EXPECT_EQ(layer.shown, (std::vector<int>{0, 25})) << layerStops;
    }
}
