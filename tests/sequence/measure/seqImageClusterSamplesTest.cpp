// The cluster analysis samples: pixel bins with and without the image mask, the range
// histogram's bins, and the ROI means per channel.
#include <gtest/gtest.h>

#include <vector>

#include "SeqImageClusterSamples.h"
#include "SeqImageOffline.h"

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
    EXPECT_EQ(h[1], 2);   // 5 and -5
    EXPECT_EQ(h[8], 1);
    EXPECT_EQ(h[9], 1);
    EXPECT_EQ(h[0], 1);
    const std::vector<long> flat = rangeHistogram(v, 5, vec2<double>(3, 3), 10);
    EXPECT_EQ(flat[1], 5);
    EXPECT_EQ(rangeHistogram(v, 5, vec2<double>(3, 3), 1), std::vector<long>{5});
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

} // namespace
