// The cluster analysis samples: pixel bins with and without the image mask, the range
// histogram's bins, and the ROI means per channel.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "sequence/measure/SeqImageClusterSamples.h"
#include "sequence/core/SeqImageOffline.h"

namespace {

TEST(ClusterSamples, binsOfThreeIgnoreTheLastColumnAndRow)
{
    // A 10 x 7 block of 16-bit values x + 10 y.
    std::vector<uint16_t> px(70);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            px[size_t(y * 10 + x)] = uint16_t(x + 10 * y);
    const rectT<int> r(0, 0, 10, 7);
    const std::vector<float> s = binFramePixels(px.data(), 2, 3, r, nullptr);
    ASSERT_EQ(s.size(), 6u);
    // Bin (bx, by) is the mean of columns 3bx..3bx+2, rows 3by..3by+2: 3bx + 1 + 10 (3by + 1).
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 3; ++bx)
            EXPECT_FLOAT_EQ(s[size_t(by * 3 + bx)], float(3 * bx + 1 + 10 * (3 * by + 1)));
    EXPECT_EQ(binFramePixels(px.data(), 2, 1, r, nullptr).size(), 70u);
    EXPECT_TRUE(binFramePixels(px.data(), 2, 0, r, nullptr).empty());

    // One masked pixel (x 4, y 1) drops bin (1, 0); the others move up.
    std::vector<uint8_t> mask(9, 0);
    mask[14 / 8] |= uint8_t(1u << (14 % 8));
    const std::vector<float> m = binFramePixels(px.data(), 2, 3, r, mask.data());
    ASSERT_EQ(m.size(), 5u);
    EXPECT_FLOAT_EQ(m[0], s[0]);
    EXPECT_FLOAT_EQ(m[1], s[2]);
    EXPECT_EQ(binFramePixels(px.data(), 2, 1, r, mask.data()).size(), 69u);
}

TEST(ClusterSamples, rangeHistogramBins)
{
    const float v[] = {5, 79.9f, 80, -5, -10};
    const std::vector<long> h = rangeHistogram(v, 5, vec2<double>(0, 80), 10);
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h[1], 1);   // 5
    EXPECT_EQ(h[8], 1);
    EXPECT_EQ(h[9], 1);
    EXPECT_EQ(h[0], 2);   // -5 and -10 lie below the range
    const std::vector<long> flat = rangeHistogram(v, 5, vec2<double>(3, 3), 10);
    EXPECT_EQ(flat[1], 5);
    EXPECT_EQ(rangeHistogram(v, 5, vec2<double>(3, 3), 1), std::vector<long>{5});
}

// Regression: indexes truncated toward zero, so values up to one bin width below the start
// counted in the first bin; and values that are not finite were binned.
TEST(ClusterSamples, RegressionValuesJustBelowTheStartAreUnderTheRange)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float v[] = {-0.001f, 0.0f, 9.999f, 10.0f, inf, -inf, nan};
    const std::vector<long> h = rangeHistogram(v, 7, vec2<double>(0, 80), 10);
    EXPECT_EQ(h, (std::vector<long>{1, 2, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rangeHistogram(v, 7, vec2<double>(3, 3), 10)[1], 4);
}

TEST(ClusterSamples, roiMeansPerChannel)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 48; ++i)
                                            p[i] = uint16_t((c + 1) * (i % 8));
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));   // x 0, 1
    img.roiList.add(Roi(rectT<double>(4, 2, 4, 2)));   // x 4 .. 7
    const auto s = clusterRoiSamples(&img, 1.0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FLOAT_EQ(s[0][0], 0.5f);
    EXPECT_FLOAT_EQ(s[0][1], 5.5f);
    EXPECT_FLOAT_EQ(s[1][0], 1.0f);
    EXPECT_FLOAT_EQ(s[1][1], 11.0f);
    EXPECT_EQ(clusterRoiSamples(&img, 3.0), s) << "the factor does not widen the pixel list";
}

// The sample of the bin under a pixel, checked against the samples themselves: on random values
// and a random mask, the sample binSampleIndex names for a pixel is the mean of the b x b block
// holding it (summed here independently), for every pixel of a kept bin; the pixels of dropped
// bins and of the unused last columns and rows name none.
TEST(ClusterSamples, sampleOfAPixelIsTheMeanOfItsBin)
{
    constexpr int W = 11, H = 7;
    std::mt19937 rng(5);
    std::vector<uint16_t> px(W * H);
    for (uint16_t& v : px)
        v = uint16_t(rng() % 1000);
    for (const bool masked : {false, true}) {
        std::vector<uint8_t> bits((W * H + 63) / 64 * 8, 0);
        if (masked)
            for (int i : {3, 30, 31, 60})
                bits[size_t(i / 8)] = uint8_t(bits[size_t(i / 8)] | (1u << (i % 8)));
        const uint8_t* exclude = masked ? bits.data() : nullptr;
        for (int b : {1, 2, 3}) {
            const rectT<int> rect(0, 0, W, H);
            const std::vector<float> samples = binFramePixels(px.data(), 2, b, rect, exclude);
            int named = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int64_t k = binSampleIndex(vec2<int>(x, y), b, rect, exclude);
                    const int x0 = x / b * b, y0 = y / b * b;
                    bool inBin = x0 + b <= W && y0 + b <= H, dropped = false;
                    double sum = 0;
                    for (int yy = y0; inBin && yy < y0 + b; ++yy)
                        for (int xx = x0; xx < x0 + b; ++xx) {
                            sum += px[size_t(yy * W + xx)];
                            const int i = yy * W + xx;
                            dropped = dropped || (exclude && (exclude[i / 8] >> (i % 8) & 1));
                        }
                    if (!inBin || dropped) {
                        EXPECT_EQ(k, -1) << "b " << b << " at " << x << ", " << y;
                        continue;
                    }
                    ASSERT_GE(k, 0) << "b " << b << " at " << x << ", " << y;
                    ASSERT_LT(k, int64_t(samples.size()));
                    EXPECT_NEAR(samples[size_t(k)], sum / (b * b), 1e-3) << "b " << b << " at " << x << ", " << y;
                    ++named;
                }
            EXPECT_GT(named, 0);
        }
    }
    EXPECT_EQ(binSampleIndex(vec2<int>(1, 1), 0, rectT<int>(0, 0, W, H), nullptr), -1);
    EXPECT_EQ(binSampleIndex(vec2<int>(W, 0), 1, rectT<int>(0, 0, W, H), nullptr), -1);
}

} // namespace
