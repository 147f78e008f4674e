// Fits of intensity against time over frames, of a sub-region's mean or of every pixel, against
// curves the data were made from.
#include <gtest/gtest.h>

#include "platform/files/commandPeriod.h"
#include "tests/image/core/planeImage.h"
#include "image/core/timeCourseFit.h"

#include <cmath>
#include <type_traits>
#include <vector>

using planetest::PlaneImage;

namespace {

struct TimeCourseLists {
    heapT<uint8_t> ok{0, false};
    heapT<float> a{0, false}, b{0, false}, c{0, false};
    statusT run(BioImage& img, int32_t region, int32_t channel, int64_t first, int64_t last, int32_t model,
                bool resize = true, bool progress = false, bool perPixel = false, int32_t lists = 3)
    {
        return processFramesTimed(img, region, channel, first, last, model, lists, resize, ok, a, b, c, progress,
                                  perPixel);
    }
};

// Frames at the given times (ms) of one 2 x 2 sub-region of unsigned 16-bit pixels.
PlaneImage timeCourseImage(const std::vector<uint32_t>& times, int type = 2, int64_t channels = 1)
{
    PlaneImage img(type, {rectT<int>(0, 0, 2, 2)}, int64_t(times.size()), channels);
    img.timeStamps = times;
    return img;
}

} // namespace

TEST(TimeCourseFit, LineThroughTheMeansOfTwoFrames)
{
    // Means 10 and 14 at 0 and 2000 ms: a = 10, b = 0.002 per ms.
    PlaneImage img = timeCourseImage({0, 2000});
    img.fill<uint16_t>(0, 0, 0, {8, 12, 10, 10});
    img.fill<uint16_t>(1, 0, 0, {14, 13, 15, 14});
    TimeCourseLists l;
    ASSERT_EQ(l.run(img, 0, 0, 0, 1, 1), 0);
    ASSERT_EQ(l.ok.count(), 1);
    EXPECT_EQ(l.ok.data()[0], 1);
    EXPECT_FLOAT_EQ(l.a.data()[0], 10.0f);
    EXPECT_FLOAT_EQ(l.b.data()[0], 0.002f);
}

TEST(TimeCourseFit, EveryPixelGetsItsOwnQuadraticAndExponential)
{
    // Pixel p follows y = (100 + 10p) + (p - 1.5)·0.01·t + 1e-5·t² over 6 frames 200 ms apart
    // (float pixels, so the values are the curve's), and the offset exponential
    // y = 50 + (20 + p)·e^(-0.002·t) in a second channel.
    const std::vector<uint32_t> times{0, 200, 400, 600, 800, 1000};
    PlaneImage img = timeCourseImage(times, 6, 2);
    for (size_t f = 0; f < times.size(); ++f) {
        const double t = times[f];
        std::vector<float> q, e;
        for (int p = 0; p < 4; ++p) {
            q.push_back(float(100 + 10 * p + (p - 1.5) * 0.01 * t + 1e-5 * t * t));
            e.push_back(float(50 + (20 + p) * std::exp(-0.002 * t)));
        }
        img.fill<float>(int64_t(f), 0, 0, q);
        img.fill<float>(int64_t(f), 1, 0, e);
    }
    TimeCourseLists quad;
    ASSERT_EQ(quad.run(img, 0, 0, 0, 5, 2, true, false, true), 0);
    ASSERT_EQ(quad.a.count(), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(quad.ok.data()[p], 1) << p;
        EXPECT_NEAR(quad.a.data()[p], 100 + 10 * p, 1e-2) << p;
        EXPECT_NEAR(quad.b.data()[p], (p - 1.5) * 0.01, 1e-5) << p;
        EXPECT_NEAR(quad.c.data()[p], 1e-5, 1e-8) << p;
    }
    TimeCourseLists ex;
    ASSERT_EQ(ex.run(img, 0, 1, 0, 5, 3, true, false, true), 0);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(ex.ok.data()[p], 1) << p;
        EXPECT_NEAR(ex.a.data()[p], 50, 1e-2) << p;
        EXPECT_NEAR(ex.b.data()[p], 20 + p, 1e-2) << p;
        EXPECT_NEAR(ex.c.data()[p], -0.002, 1e-6) << p;
    }
}

TEST(TimeCourseFit, RangeIsClampedToTheFrames)
{
    // Means 1, 3, 5 at 0, 1, 2 s: the range -5..99 is frames 0..2.
    PlaneImage img = timeCourseImage({0, 1000, 2000});
    for (int64_t f = 0; f < 3; ++f)
        img.fill<uint16_t>(f, 0, 0, std::vector<uint16_t>(4, uint16_t(1 + 2 * f)));
    TimeCourseLists l;
    ASSERT_EQ(l.run(img, 0, 0, -5, 99, 1), 0);
    EXPECT_FLOAT_EQ(l.a.data()[0], 1.0f);
    EXPECT_FLOAT_EQ(l.b.data()[0], 0.002f);
    // A first frame after the last gives one frame: a line through one point fails and leaves
    // its parameters (the closed form would divide 0 by 0).
    l.a.data()[0] = 7.0f;
    ASSERT_EQ(l.run(img, 0, 0, 2, 0, 1), 0);
    EXPECT_EQ(l.ok.data()[0], 0);
    EXPECT_EQ(l.a.data()[0], 7.0f);
}

TEST(TimeCourseFit, ListsOfTheWrongSizeAreRefusedWithoutResizeAndOtherModelsWriteNothing)
{
    PlaneImage img = timeCourseImage({0, 500, 1000});
    for (int64_t f = 0; f < 3; ++f)
        img.fill<uint16_t>(f, 0, 0, {uint16_t(f), 2, 3, 4});
    TimeCourseLists l;
    ASSERT_EQ(l.ok.resize(4), 0);
    ASSERT_EQ(l.a.resize(4), 0);
    ASSERT_EQ(l.b.resize(3), 0);
    ASSERT_EQ(l.c.resize(4), 0);
    std::fill(l.ok.data(), l.ok.data() + 4, uint8_t(9));
    EXPECT_EQ(l.run(img, 0, 0, 0, 2, 1, false, false, true), 256);
    EXPECT_EQ(l.ok.data()[0], 9);
    // Right sizes: model 4 fits nothing, not even the success flags.
    ASSERT_EQ(l.b.resize(4), 0);
    std::fill(l.a.data(), l.a.data() + 4, -1.0f);
    EXPECT_EQ(l.run(img, 0, 0, 0, 2, 4, false, false, true), 0);
    EXPECT_EQ(l.ok.data()[3], 9);
    EXPECT_EQ(l.a.data()[3], -1.0f);
    // Model 1 needs only a and b: two lists and an empty c.
    TimeCourseLists two;
    EXPECT_EQ(two.run(img, 0, 0, 0, 2, 1, true, false, true, 2), 0);
    EXPECT_EQ(two.c.count(), 0);
    EXPECT_FLOAT_EQ(two.b.data()[0], 0.002f);   // pixel 0 rises by 1 per 500 ms
    // Model 2 writes c: with two lists and no c it is refused.
    EXPECT_EQ(two.run(img, 0, 0, 0, 2, 2, true, false, true, 2), 256);
}

TEST(TimeCourseFit, RefusalsTable)
{
    struct Case {
        const char* what;
        int32_t region, channel;
    };
    PlaneImage img(2, {rectT<int>(0, 0, 2, 2), rectT<int>(0, 2, 0, 3)}, 3, 2);
    img.timeStamps = {0, 1, 2};
    for (const Case& k : {Case{"negative sub-region", -1, 0}, Case{"sub-region past the list", 2, 0},
                          Case{"channel past the frame's planes", 0, 2}, Case{"negative channel", 0, -1},
                          // Regression: an empty sub-region gave a mean of 0 × (1/0).
                          Case{"empty sub-region", 1, 0}}) {
        TimeCourseLists l;
        EXPECT_EQ(l.run(img, k.region, k.channel, 0, 2, 1), 256) << k.what;
        EXPECT_EQ(l.run(img, k.region, k.channel, 0, 2, 1, true, false, true), 256) << k.what;
    }
    PlaneImage none(2, {rectT<int>(0, 0, 2, 2)}, 3);
    none.bytes.clear();
    TimeCourseLists l;
    EXPECT_EQ(l.run(none, 0, 0, 0, 2, 1), 256) << "no data";
}

TEST(TimeCourseFit, SubRegionMeansOfEveryPixelType)
{
    // Two sub-regions; the second's pixels are averaged (not the first's), per pixel type.
    struct Case {
        int type;
        double lo, hi;
    };
    for (const Case& k : {Case{1, 200, 250}, Case{7, -100, -20}, Case{2, 40000, 60000}, Case{3, -30000, -100},
                          Case{5, 100, 16000}, Case{6, -1.5, 2.25}}) {
        PlaneImage img(k.type, {rectT<int>(0, 0, 1, 1), rectT<int>(0, 1, 2, 1)}, 2);
        img.timeStamps = {0, 1000};
        // Sub-region 0 is the first pixel (7 in every frame), sub-region 1 the two after it.
        auto put = [&](int64_t f, double v) {
            qvkernel::withSampleType(k.type, [&](auto* tag) {
                using T = std::remove_pointer_t<decltype(tag)>;
                img.fill<T>(f, 0, 0, {T(7), T(v), T(v)});
            });
        };
        put(0, k.lo);
        put(1, k.hi);
        TimeCourseLists l;
        ASSERT_EQ(l.run(img, 1, 0, 0, 1, 1), 0) << k.type;
        EXPECT_NEAR(l.a.data()[0], k.lo, 1e-3 * std::abs(k.lo)) << k.type;
        EXPECT_NEAR(l.b.data()[0], (k.hi - k.lo) / 1000.0, 1e-6 * std::abs(k.hi)) << k.type;
    }
}

TEST(TimeCourseFit, CommandPeriodCancelsAPassWithProgressOnly)
{
    PlaneImage img = timeCourseImage({0, 500, 1000});
    for (int64_t f = 0; f < 3; ++f)
        img.fill<uint16_t>(f, 0, 0, {uint16_t(f), 2, 3, 4});
    std::vector<int32_t> cursors;
    timeCourseCursor() = [&](int32_t id) { cursors.push_back(id); };
    setCommandPeriodDown(true);
    TimeCourseLists l;
    EXPECT_EQ(l.run(img, 0, 0, 0, 2, 1, true, true, true), 257);
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.front(), 8011);
    EXPECT_EQ(cursors.back(), 0);
    // Without the progress flag the keys are not read and the cursor is left alone.
    cursors.clear();
    EXPECT_EQ(l.run(img, 0, 0, 0, 2, 1, true, false, true), 0);
    EXPECT_TRUE(cursors.empty());
    setCommandPeriodDown(false);
    EXPECT_EQ(l.run(img, 0, 0, 0, 2, 1, true, true, true), 0);
    EXPECT_EQ(cursors.back(), 0);
    EXPECT_FLOAT_EQ(l.b.data()[0], 0.002f);
    timeCourseCursor() = nullptr;
}
