// Time spans as text, camera-setting names and binned regions.
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/acquisitionUtils.h"

namespace {

std::vector<uint8_t> timeFormat(const char* units, int32_t decimals)
{
    // units: a letter per unit shown: d h m s l (milliseconds) u (microseconds).
    std::vector<uint8_t> r(kTimeFormatRecordSize, 0);
    const char* order = "dhmslu";
    for (int i = 0; i < 6; ++i)
        r[size_t(i)] = std::strchr(units, order[i]) ? 1 : 0;
    std::memcpy(r.data() + 16, &decimals, 4);
    return r;
}

}  // namespace

TEST(AcquisitionUtils, TimeStampsShowTheUnitsAskedFor)
{
    struct Case {
        const char* units;
        int32_t decimals;
        double ms;
        const char* want;
    };
    const Case cases[] = {
        {"hms", 0, 3723500, "1h2'3\""},
        {"hms", 1, 3723500, "1h2'3.5\""},
        {"l", 0, 7.25, "007"},
        {"l", 2, 7.25, "007.25"},
        {"ds", 0, -90061000, "-1d3661\""},
        {"u", 0, 0.012, "[ 12]"},
        {"sl", 0, 61234.5, "61\"234"},
        {"", 3, 5, ".000"},
        {"s", 2, 1050, "1.05\""},
        {"m", 0, 59999, "0'"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> r = timeFormat(c.units, c.decimals);
        EXPECT_EQ(formatTimeStamp(r.data(), c.ms), QString::fromUtf8(c.want)) << c.units << " " << c.ms;
    }
}

TEST(AcquisitionUtils, CameraSettingNames)
{
    EXPECT_EQ(cameraControllerName(5), "PentaMax");
    EXPECT_EQ(cameraChipName(26), "EEV37");
    EXPECT_EQ(cameraAdcSpeedName(109), "5Mhz");
    for (int16_t g = 4; g <= 7; ++g)
        EXPECT_EQ(cameraGainName(g), QString::number(g - 3));
    for (int16_t other : {0, 3, 8, -1})
        EXPECT_EQ(cameraGainName(other), "");
    EXPECT_EQ(cameraControllerName(4), "");
    EXPECT_EQ(cameraChipName(0), "");
    EXPECT_EQ(cameraAdcSpeedName(110), "");
}

TEST(AcquisitionUtils, BinnedRegionIsCutToTheFrame)
{
    std::vector<rectT<int>> regions;
    ASSERT_EQ(appendBinnedRegion(regions, 2, {0, 0, 512, 512}, 2, 2, {200, 200, 100, 100}), 0);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].sameAs({200, 200, 56, 56}));
    ASSERT_EQ(appendBinnedRegion(regions, 2, {0, 0, 512, 512}, 1, 4, {-10, 5, 30, 500}), 0);
    EXPECT_TRUE(regions[1].sameAs({0, 5, 20, 123}));
    EXPECT_EQ(appendBinnedRegion(regions, 2, {0, 0, 512, 512}, 1, 1, {0, 0, 1, 1}), 256);
    EXPECT_EQ(regions.size(), 2u);
}
