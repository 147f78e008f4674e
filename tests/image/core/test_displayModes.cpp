// Display modes: channels, planes and display records of each mode, and what a mode needs.
#include <gtest/gtest.h>

#include "image/core/BioImageRatio.h"
#include "image/core/displayModes.h"

using namespace dispModes;

namespace {

BioImageRatio ratioSettings(int ratioMode, int calcF3F4, bool f3 = false, bool f4 = false)
{
    BioImageRatio r(nullptr);
    r.ratioMode = ratioMode;
    r.calcF3F4 = calcF3F4;
    r.calcF3ratio = f3;
    r.calcF4ratio = f4;
    return r;
}

} // namespace

TEST(DisplayModes, ChannelsNeeded)
{
    // Code: channels a mode needs to be offered (RGB only counts when the channel count changes).
    const int needed[19] = {0, 0, 2, 0, 0, 2, 2, 3, 0, 4, 3, 4, 4, 0, 2, 4, 3, 4, 5};
    for (int mode = 0; mode <= 18; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(channelsNeeded(mode, false), needed[mode]);
        EXPECT_EQ(channelsNeeded(mode, true), mode == kRGB ? 3 : needed[mode]);
        for (int64_t ch = 1; ch <= 5; ++ch)
            EXPECT_EQ(isAvailable(mode, ch), ch >= needed[mode]);
    }
    EXPECT_FALSE(isAvailable(kF2, 1));
    for (int mode : {kRatio, kMask, kRGB, kRatioIntensity})
        EXPECT_TRUE(isAvailable(mode, 1));
    EXPECT_TRUE(isAvailable(19, 1));
    EXPECT_TRUE(isAvailable(-1, 1));
}

TEST(DisplayModes, RatioKinds)
{
    for (int mode = 0; mode <= 19; ++mode) {
        const bool plain = mode == 3 || mode == 6 || mode == 9 || mode == 10 || mode == 11;
        const bool withIntensity = mode >= 13 && mode <= 17;
        EXPECT_EQ(isRatio(mode, false), plain) << mode;
        EXPECT_EQ(isRatio(mode, true), plain || withIntensity) << mode;
        EXPECT_EQ(isRatioIntensity(mode), withIntensity) << mode;
    }
}

TEST(DisplayModes, ChannelModes)
{
    const BioImageRatio r = ratioSettings(0, 0);
    struct Case {
        int mode, plane;
        std::pair<int, int> pair;
        int record;
    } cases[] = {
        {kRaw, 2, {2, -1}, 2}, {kMerge, 1, {1, -1}, 1}, {kRGB, 2, {2, -1}, 2}, {kF1, 0, {0, -1}, 0},
        {kF2, 0, {1, -1}, 1},  {kF3, 0, {2, -1}, 2},    {kF4, 0, {3, -1}, 3},  {kF5, 0, {4, -1}, 4},
        {kMask, 0, {-1, -1}, -1}, {19, 0, {-1, -1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(channels(c.mode, c.plane, 5, r), c.pair);
        EXPECT_EQ(recordIndex(c.plane, c.mode, 5, r), c.record);
    }
    EXPECT_EQ(planeCount(kRaw, 3, r), 3);
    EXPECT_EQ(planeCount(kMerge, 3, r), 3);
    EXPECT_EQ(planeCount(kRGB, 3, r), 1);
    EXPECT_EQ(planeCount(kRaw, 1, r), 1);
}

TEST(DisplayModes, RatioModes)
{
    // Two-channel ratio on four channels with F4/F3: two planes.
    BioImageRatio r = ratioSettings(0, 2);
    EXPECT_EQ(planeCount(kRatio, 4, r), 2);
    EXPECT_EQ(channels(kRatio, 0, 4, r), std::make_pair(1, 0));
    EXPECT_EQ(channels(kRatio, 1, 4, r), std::make_pair(3, 2));
    EXPECT_EQ(recordIndex(1, kRatio, 4, r), kRatioRecord + 2);
    EXPECT_EQ(recordIndex(0, kRatio, 4, r), kRatioRecord);
    EXPECT_EQ(channels(kRatioF3F4, 0, 4, r), std::make_pair(3, 2));
    r.ratioMode = 4;
    EXPECT_EQ(channels(kRatio, 0, 4, r), std::make_pair(0, 1));
    // F3/F4 on three channels is not possible: F3 alone, one plane unless F3 ratios are on.
    r = ratioSettings(0, 1);
    EXPECT_EQ(channels(kRatio, 1, 3, r), std::make_pair(2, -1));
    EXPECT_EQ(planeCount(kRatio, 3, r), 1);
    r.calcF3ratio = true;
    EXPECT_EQ(planeCount(kRatio, 3, r), 2);
    EXPECT_EQ(recordIndex(1, kRatio, 3, r), kRatioRecord + 2);
    EXPECT_EQ(channels(kRatio, 2, 5, r), std::make_pair(3, -1));
    EXPECT_EQ(planeCount(kRatio, 2, r), 1);

    // Each channel against its own F0.
    r = ratioSettings(2, 0);
    EXPECT_EQ(planeCount(kRatio, 3, r), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(channels(kRatio, c, 3, r), std::make_pair(c, -1));
        EXPECT_EQ(recordIndex(c, kRatio, 3, r), kRatioRecord + c);
        EXPECT_EQ(recordIndex(c, kRatioIntensity, 3, r), kRatioRecord + c);
    }
    // A one-channel image: one plane, (0, -1), ratio record 0 in either kind.
    for (int mode : {0, 2}) {
        r = ratioSettings(mode, 1, true);
        EXPECT_EQ(planeCount(kRatio, 1, r), 1);
        EXPECT_EQ(channels(kRatio, 0, 1, r), std::make_pair(0, -1));
        EXPECT_EQ(recordIndex(0, kRatio, 1, r), kRatioRecord);
    }
    r = ratioSettings(0, 0);
    EXPECT_EQ(recordIndex(0, kRatioF2, 2, r), kRatioRecord + 1);
    EXPECT_EQ(recordIndex(0, kRatioIntensityF4, 4, r), kRatioRecord + 3);
    EXPECT_EQ(channels(kRatioIntensityF3, 0, 4, r), std::make_pair(2, -1));
}

TEST(DisplayModes, MenuTitles)
{
    const BioImageRatio f3f4 = ratioSettings(0, 1), f4f3 = ratioSettings(0, 2);
    EXPECT_EQ(menuTitle(kRatioF3F4, f3f4), QStringLiteral("Ratio F3/F4"));
    EXPECT_EQ(menuTitle(kRatioF3F4, f4f3), QStringLiteral("Ratio F4/F3"));
    EXPECT_EQ(menuTitle(kRatioIntensityF3F4, f4f3), QStringLiteral("Ratio-Intensity F4/F3"));
    EXPECT_EQ(menuTitle(kF3, f3f4), QStringLiteral("F3 (ext1)"));
    EXPECT_EQ(menuTitle(kF4, f3f4), QStringLiteral("F4 (ext2)"));
    EXPECT_TRUE(menuTitle(19, f3f4).isEmpty());
}
