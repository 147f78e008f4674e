#include <gtest/gtest.h>

#include "ephys/data/AdPeakGlobals.h"

#include <cstring>
#include <vector>

TEST(AdPeakGlobalsTest, defaultsAndRecordLayout)
{
    AdPeakGlobals g;
    EXPECT_EQ(g.peakColor[0].red, 0x7FFF);
    EXPECT_EQ(g.peakColor[1].blue, 0x7684);
    EXPECT_EQ(g.baseColor[3].green, 0x4000);
    g.igorPeakPlotSettings[0] = 0xAB;
    g.igorPeakPlotSettings[291] = 0xCD;
    g.peakPlotFrame = rectT<double>(100.7, 50.2, -30.9, 20.5);  // a negative width extends left
    std::vector<uint8_t> record(428, 0xEE);
    ASSERT_EQ(saveGlobalSettings(record.data(), g), 0);
    uint16_t c[3];
    std::memcpy(c, record.data() + 6, 6);
    EXPECT_EQ(c[0], 0x0C63);
    EXPECT_EQ(record[48], 0xAB);
    EXPECT_EQ(record[48 + 291], 0xCD);
    int16_t rect[4];
    std::memcpy(rect, record.data() + 340, 8);
    EXPECT_EQ(rect[0], 50);   // top = y + min(h, 0)
    EXPECT_EQ(rect[1], 69);   // left = x + min(w, 0), integer part of 69.8
    EXPECT_EQ(rect[2], 70);   // bottom = y + max(h, 0), integer part of 70.7
    EXPECT_EQ(rect[3], 100);  // right
    for (size_t i = 348; i < 428; ++i)
        ASSERT_EQ(record[i], 0) << i;
}

TEST(AdPeakGlobalsTest, loadingNormalisesTheFrameAndRunsItsHooks)
{
    std::vector<uint8_t> record(428, 0);
    const uint16_t red[3] = {1, 2, 3};
    std::memcpy(record.data() + 24 + 18, red, 6);  // base colour of measure 3
    const int16_t rect[4] = {80, 300, 20, 100};    // top below bottom, left right of right
    std::memcpy(record.data() + 340, rect, 8);
    record[48 + 10] = 0x5A;

    AdPeakGlobals g;
    int changes = 0, ends = 0;
    g.peakPlotFrame.onChanged = [&] { ++changes; };
    g.peakPlotFrame.onChangeEnded = [&] { ++ends; };
    ASSERT_EQ(loadGlobalSettings(record.data(), g), 0);
    EXPECT_EQ(g.baseColor[3].blue, 3);
    EXPECT_EQ(g.igorPeakPlotSettings[10], 0x5A);
    EXPECT_DOUBLE_EQ(g.peakPlotFrame.o.x, 100);
    EXPECT_DOUBLE_EQ(g.peakPlotFrame.o.y, 20);
    EXPECT_DOUBLE_EQ(g.peakPlotFrame.s.x, 200);
    EXPECT_DOUBLE_EQ(g.peakPlotFrame.s.y, 60);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ends, 1);

    std::vector<uint8_t> again(428, 0);
    ASSERT_EQ(saveGlobalSettings(again.data(), g), 0);
    const int16_t normal[4] = {20, 100, 80, 300};
    EXPECT_EQ(std::memcmp(again.data() + 340, normal, 8), 0);
}

// Regression: the Igor peak-plot block of a preference record written before any was read held
// zeros (every export step off, a mean window of 0 s, no axis labels) instead of the export's
// defaults.
TEST(AdPeakGlobalsTest, aFreshRecordCarriesTheIgorExportDefaults)
{
    AdPeakGlobals g;
    std::vector<uint8_t> record(428, 0xEE);
    ASSERT_EQ(saveGlobalSettings(record.data(), g), 0);
    std::vector<uint8_t> expected(292, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(expected.data() + at, &v, 2); };
    for (size_t at = 0; at < 12; at += 2)
        put16(at, 1);
    put16(38, 300);
    const char* labels[] = {"peak1", "peak2", "peak3", "peak4", "base1", "base2", "base3", "base4"};
    for (size_t i = 0; i < 8; ++i)
        std::memcpy(expected.data() + 56 + 20 * i, labels[i], 5);
    for (size_t i = 0; i < 292; ++i)
        ASSERT_EQ(record[48 + i], expected[i]) << "byte " << i << " of the Igor block";

    // Whatever a stored record holds there replaces the defaults and is written back as it was.
    std::vector<uint8_t> stored(428, 0);
    for (size_t i = 0; i < 292; ++i)
        stored[48 + i] = uint8_t(i * 7 + 3);
    ASSERT_EQ(loadGlobalSettings(stored.data(), g), 0);
    ASSERT_EQ(saveGlobalSettings(record.data(), g), 0);
    EXPECT_EQ(std::memcmp(record.data() + 48, stored.data() + 48, 292), 0);
}
