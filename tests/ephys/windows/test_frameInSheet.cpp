#include <gtest/gtest.h>

#include "AdConv.h"
#include "FrameInSheet.h"

#include <cstdint>
#include <cstring>
#include <vector>

TEST(FrameInSheet, GridCountsBelowOneReachedTheFramePlacement)
{
    struct Case {
        int16_t columns, rows;
        int16_t wantColumns, wantRows;
    };
    const Case cases[] = {{2, 3, 2, 3}, {0, 3, 1, 3}, {2, 0, 2, 1}, {-2, -3, 1, 1}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        MacAdPrintDialog d;
        std::vector<uint8_t> record = d.fillPageSettings();
        ASSERT_EQ(size_t(MacAdPrintDialog::kPageSettingsSize), record.size());
        std::memcpy(record.data() + 12, &c.columns, 2);
        std::memcpy(record.data() + 14, &c.rows, 2);
        ASSERT_EQ(0, d.takePageSettings(record));
        EXPECT_EQ(c.wantColumns, d.gridCounts[0]) << c.columns << " x " << c.rows;
        EXPECT_EQ(c.wantRows, d.gridCounts[1]) << c.columns << " x " << c.rows;
        EXPECT_EQ(int(c.wantColumns) * c.wantRows, d.framesPerSheet());
    }
}

// The far corner of the next frame: the cell of the frame counter in the grid (a margin of 0.05
// of the 1152 x 1440 sheet, the cells filling 0.9 of it), less the frame spacings.
TEST(FrameInSheet, FramesArePlacedInTheirCellLessTheSpacing)
{
    struct Case {
        const char* what;
        int16_t columns, rows;
        int32_t counter;
        double spacing;   // of layouts; frames keep half of it free
        double x, y;
    };
    const Case cases[] = {
        {"2 x 3, fourth frame", 2, 3, 3, 20, 0.95 * 1152 - 10, 0.65 * 1440 - 10},
        {"2 x 3, first frame", 2, 3, 0, 20, 0.5 * 1152 - 10, 0.35 * 1440 - 10},
        {"one frame a sheet", 1, 1, 0, 0, 0.95 * 1152, 0.95 * 1440},
        {"no columns or rows: one cell", 0, 0, 0, 0, 0.95 * 1152, 0.95 * 1440},
        {"negative counts: one cell", -2, -3, 5, 0, 0.95 * 1152, 5 * 0.9 * 1440 + 0.95 * 1440},
    };
    for (const Case& c : cases) {
        MacAdPrintDialog d;
        d.gridCounts[0] = c.columns;
        d.gridCounts[1] = c.rows;
        d.frameCounter = c.counter;
        d.layoutSpacing[0] = d.layoutSpacing[1] = c.spacing;
        const rectT<double>& f = d.placeFrame();
        EXPECT_EQ(0, f.o.x) << c.what;
        EXPECT_EQ(0, f.o.y) << c.what;
        EXPECT_NEAR(c.x, f.s.x, 1e-9) << c.what;
        EXPECT_NEAR(c.y, f.s.y, 1e-9) << c.what;
    }
    // Without a grid: the frame fractions; a corner left of the origin stays normalised.
    MacAdPrintDialog d;
    d.frameGrid = false;
    d.frameFractions[0] = 0.5;
    d.frameFractions[1] = 0.25;
    d.layoutSpacing[0] = d.layoutSpacing[1] = 0;
    EXPECT_NEAR(576, d.placeFrame().s.x, 1e-9);
    EXPECT_NEAR(360, d.frame.s.y, 1e-9);
    d.frameFractions[0] = 0;
    d.layoutSpacing[0] = 40;
    d.placeFrame();
    EXPECT_EQ(-20, d.frame.o.x);
    EXPECT_EQ(20, d.frame.s.x);
}

namespace {
// Counts the frames drawn and the pages ended.
struct CountingSheet : FrameInSheet {
    int drawn = 0, ended = 0;
    void drawFrame() override { ++drawn; }
    void endPage() override { ++ended; }
};
} // namespace

TEST(FrameInSheet, TheLastCellOfASheetEndsThePage)
{
    CountingSheet s;
    s.gridCounts[0] = 2;
    s.gridCounts[1] = 3;
    for (int k = 1; k <= 5; ++k) {
        s.printNextFrame(1);
        EXPECT_EQ(k, s.frameCounter);
        EXPECT_EQ(2, s.printState);
    }
    EXPECT_EQ(0, s.ended);
    s.printNextFrame(1);   // the sixth frame
    EXPECT_EQ(6, s.drawn);
    EXPECT_EQ(1, s.ended);
    EXPECT_EQ(1, s.pageNumber);
    EXPECT_EQ(1, s.printState);
    EXPECT_EQ(0, s.frameCounter);
    s.printNextFrame(-1);   // nothing
    EXPECT_EQ(6, s.drawn);

    // The print settings leave the counter to their caller and break the page once it is full.
    MacAdPrintDialog d;
    d.gridCounts[0] = 2;
    d.gridCounts[1] = 3;
    d.printNextFrame(1);
    EXPECT_EQ(0, d.frameCounter);
    EXPECT_EQ(0, d.pageNumber);
    d.frameCounter = 6;
    d.printNextFrame(1);
    EXPECT_EQ(1, d.pageNumber);
    EXPECT_EQ(0, d.frameCounter);
}

namespace {
// A one-channel record holding 100 samples, shown.
struct PrintedRecord {
    AdConv rec;
    PrintedRecord()
    {
        rec.setChannelNum(2);
        rec.setSampleCount(100);
        rec.samples.setShape(100, 2);
        rec.databuf_valid = true;
        rec.setDataID("pr0042", false);
        rec.setDisplayRange(0.001, 0.0015);
    }
};
} // namespace

TEST(FrameInSheet, ChannelLinesRoundTheGainToThreeDigits)
{
    PrintedRecord p;
    MacAdPrintDialog d;
    d.record = &p.rec;
    struct Case {
        double scale;
        const char* line;
    } cases[] = {
        {0.30517578125, "Channel [1]  gain: 20000.000[mV] min/max: -9999.695/9999.390"},
        {0.001, "Channel [1]  gain: 65.500[mV] min/max: -32.767/32.766"},
    };
    for (const Case& c : cases) {
        p.rec.channels[0].scale = c.scale;
        p.rec.channels[0].scaleMode = 1;
        p.rec.channels[0].gain = 65534;
        p.rec.channels[0].offset = -32767;
        EXPECT_EQ(QString::fromLatin1(c.line), d.panelLine(0)) << c.scale;
    }
    // Panel 1 is the second shown channel; with it hidden there is none.
    p.rec.channels[1].setUnit("pA");
    EXPECT_TRUE(d.panelLine(1).startsWith(QStringLiteral("Channel [2]")));
    EXPECT_TRUE(d.panelLine(1).contains(QStringLiteral("[pA]")));
    p.rec.channels[1].dispsw = 0;
    EXPECT_TRUE(d.panelLine(1).isEmpty());
    EXPECT_TRUE(d.panelLine(-1).isEmpty());
}

TEST(FrameInSheet, HeaderLinesDetailedOrInOne)
{
    PrintedRecord p;
    MacAdPrintDialog d;
    d.record = &p.rec;
    const QString one = d.headerLine(0);
    EXPECT_EQ(1, d.headerLineCount());
    EXPECT_TRUE(one.startsWith(QStringLiteral("data ID: pr0042   [")));
    EXPECT_TRUE(one.contains(QStringLiteral("; time range 0.001 - 0.002 [sec]; interval: ")));
    EXPECT_TRUE(one.endsWith(QStringLiteral("; comment: ")));
    EXPECT_TRUE(d.headerLine(1).isEmpty());
    d.detailedFrame = true;
    EXPECT_EQ(3, d.headerLineCount());
    EXPECT_TRUE(d.headerLine(0).startsWith(QStringLiteral("Data ID: pr0042   [")));
    EXPECT_EQ(QStringLiteral("Time range 0.001 - 0.002 [sec]"), d.headerLine(1));
    EXPECT_EQ(QString::asprintf("interval: %.3f[msec]", p.rec.intervalSec() * 1000), d.headerLine(2));
    p.rec.setComment("bath applied");
    EXPECT_EQ(4, d.headerLineCount());
    EXPECT_EQ(QStringLiteral("Comment: bath applied"), d.headerLine(3));
    // Without data: no lines and no panels, the title still the data ID.
    p.rec.databuf_valid = false;
    p.rec.releaseData();
    EXPECT_EQ(0, d.headerLineCount());
    EXPECT_TRUE(d.headerLine(0).isEmpty());
    EXPECT_EQ(0, d.panelCount());
    EXPECT_TRUE(d.panelLine(0).isEmpty());
    EXPECT_EQ(QStringLiteral("pr0042"), d.titleText());
}
