// The grey levels a camera image window shows of a plane.
#include <gtest/gtest.h>

#include "acquisition/BioImageOnline.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

template <class T>
void putRow(BioImageOnline& image, int type, const std::vector<T>& values)
{
    ASSERT_EQ(image.setGeometry(int32_t(values.size()), 1, type, 1, 1, 1), 0);
    ASSERT_EQ(image.clearData(), 0);
    std::memcpy(image.planeBytesAt(0, 0, 0), values.data(), values.size() * sizeof(T));
}

TEST(LiveDisplay, GreyLevelsBetweenTheRangeOrThePlanesOwn)
{
    BioImageOnline image;
    std::vector<uint8_t> g;
    EXPECT_FALSE(image.grayPlane(0, 0, 0, 0, &g));   // nothing held
    EXPECT_TRUE(g.empty());

    putRow<uint16_t>(image, BioImage::kPixelU16, {100, 200, 300, 400});
    ASSERT_TRUE(image.grayPlane(0, 0, 0, 0, &g));
    EXPECT_EQ(g, (std::vector<uint8_t>{0, 85, 170, 255}));
    ASSERT_TRUE(image.grayPlane(0, 0, 150, 350, &g));
    EXPECT_EQ(g, (std::vector<uint8_t>{0, 63, 191, 255}));
    EXPECT_FALSE(image.grayPlane(1, 0, 0, 0, &g));   // past the frames

    const float nan = std::numeric_limits<float>::quiet_NaN();
    putRow<float>(image, 6, {-1.0f, nan, 1.0f, 0.0f});
    ASSERT_TRUE(image.grayPlane(0, 0, 0, 0, &g));
    EXPECT_EQ(g, (std::vector<uint8_t>{0, 0, 255, 127}));

    putRow<int8_t>(image, 7, {-128, 127});
    ASSERT_TRUE(image.grayPlane(0, 0, 0, 0, &g));
    EXPECT_EQ(g, (std::vector<uint8_t>{0, 255}));

    putRow<uint8_t>(image, 1, {9, 9, 9});   // a flat plane is black
    ASSERT_TRUE(image.grayPlane(0, 0, 0, 0, &g));
    EXPECT_EQ(g, (std::vector<uint8_t>{0, 0, 0}));
}

} // namespace
