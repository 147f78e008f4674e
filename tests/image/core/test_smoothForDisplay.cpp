// The smoothed reference frame of the ratio display: box or lowest-values means per sub-region,
// the cache keyed by frame, window, lowestN and record time, and its use from several threads.
#include <gtest/gtest.h>

#include "image/filters/filterKernels.h"
#include "tests/image/core/planeImage.h"
#include "platform/dispatch/qvDispatch.h"

#include <cstdint>
#include <vector>

namespace {

using namespace planetest;

std::vector<float> values(const heapT<float>& h) { return std::vector<float>(h.data(), h.data() + h.count()); }

// A 15 × 15 window on a 10 × 4 sub-region smooths with 10 × 4, while the key keeps 15 × 15; an
// integer mean keeps its fraction in the float plane, the lowest-values mean as the plain one.
TEST(SmoothForDisplay, WindowClampedToTheSubRegionAndFloatMean)
{
    PlaneImage im(BioImage::kPixelU16, {box(10, 4)});
    std::vector<std::uint16_t> v(40);
    for (int i = 0; i < 40; ++i)
        v[size_t(i)] = std::uint16_t(i);
    im.fill<std::uint16_t>(0, 0, 0, v);
    heapT<float> out;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {15, 15}, 0), 0);
    std::vector<float> clamped(40, -1.0f);
    boxMeanToFloat<std::uint16_t>(v.data(), 1, 0, clamped.data(), {10, 4}, 10, {10, 4});
    EXPECT_EQ(values(out), clamped);
    EXPECT_EQ(out.data()[0], 7.0f); // columns 0-4 of rows 0-1: 70 / 10
    EXPECT_EQ(out.data()[1], 7.5f); // columns 0-5 of rows 0-1: 90 / 12
    EXPECT_EQ(im.smoothCache.window[0], 15);
    EXPECT_EQ(im.smoothCache.window[1], 15);

    PlaneImage pair(BioImage::kPixelU8, {box(2, 1)});
    pair.fill<std::uint8_t>(0, 0, 0, {1, 2});
    ASSERT_EQ(pair.smoothForDisplay(0, 0, out, {3, 1}, 0), 0);
    EXPECT_EQ(values(out), (std::vector<float>{1.0f, 1.5f})); // the window clamps to 2
    ASSERT_EQ(pair.smoothForDisplay(0, 0, out, {2, 1}, 5), 0); // lowest 5 of the values 1, 2
    EXPECT_EQ(values(out), (std::vector<float>{1.0f, 1.5f}));
}

// Tiles are smoothed each on its own: no window reaches over a tile boundary.
TEST(SmoothForDisplay, SubRegionsAreSmoothedSeparately)
{
    PlaneImage im(BioImage::kPixelFloat, {box(2, 1), box(2, 1)});
    im.fill<float>(0, 0, 0, {0.0f, 0.0f, 100.0f, 100.0f});
    heapT<float> out;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {3, 3}, 0), 0);
    EXPECT_EQ(values(out), (std::vector<float>{0.0f, 0.0f, 100.0f, 100.0f}));
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {3, 3}, 1), 0); // the minimum
    EXPECT_EQ(values(out), (std::vector<float>{0.0f, 0.0f, 100.0f, 100.0f}));
}

// The cache: a repeated call reads no pixel; channel 1 after channel 0 computes only channel 1
// and keeps channel 0; lowestN 0 and -1 share the plain mean; a changed lowestN, frame or record
// time recomputes.
TEST(SmoothForDisplay, CacheServesRepeatsAndKeepsOtherChannels)
{
    PlaneImage im(BioImage::kPixelU16, {box(4, 1)}, 2, 2);
    im.fill<std::uint16_t>(0, 0, 0, {5, 9, 1, 7});
    im.fill<std::uint16_t>(0, 1, 0, {2, 2, 2, 2});
    im.fill<std::uint16_t>(1, 0, 0, {8, 8, 8, 8});
    heapT<float> out;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 2), 0);
    // The window clamps to 4 (two pixels left, one right): {5, 9}, {5, 9, 1}, {5, 9, 1, 7}, {9, 1, 7}.
    const std::vector<float> lowest2{7.0f, 3.0f, 3.0f, 4.0f}; // (1 + 5) / 2 where 1 and 5 are in reach
    EXPECT_EQ(values(out), lowest2);
    const int reads = im.rawReads;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 2), 0);
    EXPECT_EQ(im.rawReads, reads);
    EXPECT_EQ(values(out), lowest2);

    ASSERT_EQ(im.smoothForDisplay(0, 1, out, {8, 1}, 2), 0);
    EXPECT_EQ(values(out), std::vector<float>(4, 2.0f));
    EXPECT_EQ(im.smoothCache.channelMask, 3u);
    const int reads2 = im.rawReads;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 2), 0);
    EXPECT_EQ(im.rawReads, reads2);

    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 3), 0); // lowestN changed
    EXPECT_EQ(values(out), (std::vector<float>{7.0f, 5.0f, float(13.0 / 3.0), float(17.0 / 3.0)}));
    EXPECT_EQ(im.smoothCache.channelMask, 1u);

    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 0), 0);
    const int reads3 = im.rawReads;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, -1), 0); // the same plain mean
    EXPECT_EQ(im.rawReads, reads3);
    EXPECT_EQ(values(out), (std::vector<float>{7.0f, 5.0f, 5.5f, float(17.0 / 3.0)}));

    im.recordTimeSec += 1; // a new acquisition into the image
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {8, 1}, 0), 0);
    EXPECT_GT(im.rawReads, reads3);
    ASSERT_EQ(im.smoothForDisplay(1, 0, out, {8, 1}, 0), 0);
    EXPECT_EQ(values(out), std::vector<float>(4, 8.0f));

    im.smoothCache.empty();
    const int reads4 = im.rawReads;
    ASSERT_EQ(im.smoothForDisplay(1, 0, out, {8, 1}, 0), 0);
    EXPECT_GT(im.rawReads, reads4);
}

// Regression: a channel beyond the frame's planes or the 32-bit mask indexed past both.
TEST(SmoothForDisplay, ChannelOutsideThePlanesIsRefused)
{
    PlaneImage im(BioImage::kPixelU8, {box(2, 2)}, 1, 2);
    heapT<float> out;
    EXPECT_EQ(im.smoothForDisplay(0, 2, out, {3, 3}, 0), kErrGeneral);
    EXPECT_EQ(im.smoothForDisplay(0, -1, out, {3, 3}, 0), kErrGeneral);
    PlaneImage many(BioImage::kPixelU8, {box(1, 1)}, 1, 40);
    EXPECT_EQ(many.smoothForDisplay(0, 32, out, {1, 1}, 0), kErrGeneral);
    EXPECT_EQ(many.smoothForDisplay(0, 31, out, {1, 1}, 0), 0);
    EXPECT_EQ(many.smoothCache.channelMask, 0x80000000u);
}

// A z slice change never returns the smoothing of another slice; a copy starts empty.
TEST(SmoothForDisplay, OtherSliceAndCopyRecompute)
{
    PlaneImage im(BioImage::kPixelU8, {box(2, 1)}, 1, 1, 2);
    im.fill<std::uint8_t>(0, 0, 0, {10, 10});
    im.fill<std::uint8_t>(0, 0, 1, {20, 20});
    heapT<float> out;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {3, 3}, 0), 0);
    EXPECT_EQ(values(out), std::vector<float>(2, 10.0f));
    im.curZ = 1;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {3, 3}, 0), 0);
    EXPECT_EQ(values(out), std::vector<float>(2, 20.0f));
    const BioImage::SmoothCache copy(im.smoothCache);
    EXPECT_EQ(copy.planes.count(), 0);
    EXPECT_EQ(copy.channelMask, 0u);
}

// Regression: the key held no correction, so the display went on dividing by the smoothing of
// the frame as it was before a correction changed (StackReg's shifts, the mirror, a frame filter).
// Each change is smoothed anew from the corrected pixels; the same correction again is served.
TEST(SmoothForDisplay, ACorrectionChangeIsSmoothedAnew)
{
    PlaneImage im(BioImage::kPixelU16, {box(4, 2)});
    im.fill<std::uint16_t>(0, 0, 0, {1, 2, 3, 4, 50, 60, 70, 80});
    heapT<float> out;
    auto corrected = [&] {
        const auto* p = static_cast<const std::uint16_t*>(im.frameData(0, 0, 0, 0, 0, false, nullptr));
        std::vector<float> v;
        for (int i = 0; p && i < 8; ++i)
            v.push_back(float(p[i]));
        return v;
    };
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {1, 1}, 0), 0);
    const std::vector<float> stored{1, 2, 3, 4, 50, 60, 70, 80};
    EXPECT_EQ(values(out), stored);

    im.stored.mirrorImage = true;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {1, 1}, 0), 0);
    const std::vector<float> mirrored = corrected();
    ASSERT_EQ(mirrored.size(), 8u);
    EXPECT_NE(mirrored, stored);
    EXPECT_EQ(values(out), mirrored);
    const int reads = im.rawReads;
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {1, 1}, 0), 0);
    EXPECT_EQ(values(out), mirrored);
    EXPECT_EQ(im.rawReads, reads) << "the same correction is served from the cache";

    im.stored.mirrorImage = false;
    im.deformCorrect.dx = 1;   // one frame: the global shift
    ASSERT_EQ(im.smoothForDisplay(0, 0, out, {1, 1}, 0), 0);
    const std::vector<float> shifted = corrected();
    EXPECT_NE(shifted, stored);
    EXPECT_EQ(values(out), shifted);
    im.deformCorrect.dx = 0;
}

// Regression: renderers and ROI means smooth on several threads at once; the cache and the
// frame reads are theirs alone per call, and every thread gets its channel's smoothing.
TEST(SmoothForDisplay, ConcurrentCallersGetTheirOwnChannel)
{
    const int chans = 8;
    PlaneImage im(BioImage::kPixelU16, {box(64, 32)}, 1, chans);
    for (int c = 0; c < chans; ++c)
        im.fill<std::uint16_t>(0, c, 0, std::vector<std::uint16_t>(64 * 32, std::uint16_t(100 * (c + 1))));
    std::vector<int> wrong(chans * 16, 0);
    dispatch_apply(size_t(chans * 16), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        const int c = int(i % chans);
        heapT<float> out;
        const int lowest = int(i / chans) % 2 ? 3 : 0;
        if (im.smoothForDisplay(0, c, out, {5, 5}, lowest) != 0 || out.count() != 64 * 32) {
            wrong[i] = 1;
            return;
        }
        for (int64_t k = 0; k < out.count(); ++k)
            if (out.data()[k] != float(100 * (c + 1)))
                wrong[i] = 1;
    });
    EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 1), 0);
}

} // namespace
