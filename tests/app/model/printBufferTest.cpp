#include "BufferedPrintDialog.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PrintBuffer, startsWithThreeBySixFrames)
{
    BufferedPrintDialog b;
    EXPECT_EQ(b.gridCounts[0], 3);
    EXPECT_EQ(b.gridCounts[1], 6);
    EXPECT_EQ(b.framesPerSheet(), 18);
    EXPECT_TRUE(b.title.empty());
    const auto rec = b.fillPageSettings();
    ASSERT_EQ(rec.size(), 82u);
    int16_t g[2];
    std::memcpy(g, rec.data() + 12, 4);
    EXPECT_EQ(g[0], 3);
    EXPECT_EQ(g[1], 6);
}

TEST(PrintBuffer, launchPreparationOnce)
{
    BufferedPrintDialog b;
    b.prepareAtLaunch();
    EXPECT_TRUE(b.pageSetUp);
    EXPECT_EQ(b.pageCount, 1);
    EXPECT_EQ(b.framePosition, 0);
    b.prepareAtLaunch();   // already set up: nothing more
    EXPECT_EQ(b.pageCount, 1);
    EXPECT_EQ(b.framePosition, 0);
    // the later page handling starts from that state: 18 frames fill the sheet
    for (int i = 0; i < 18; ++i)
        b.advanceFrame();
    EXPECT_EQ(b.sheetsPrinted, 1);
    EXPECT_EQ(b.pageCount, 2);
}

TEST(PrintBuffer, pageSettingsRecord)
{
    BufferedPrintDialog b;
    std::vector<uint8_t> rec(82, 0xAB);
    const int16_t g[2] = {2, 5};
    std::memcpy(rec.data() + 12, g, 4);
    b.takePrefRecord(0, 2111, rec);
    EXPECT_EQ(b.framesPerSheet(), 10);
    std::vector<uint8_t> out;
    ASSERT_TRUE(b.fillPrefRecord(0, 2111, out));
    EXPECT_EQ(out, rec);   // the bytes it does not know are kept
    b.takePrefRecord(0, 2111, std::vector<uint8_t>(10, 0));   // too short: ignored
    EXPECT_EQ(b.framesPerSheet(), 10);
}
