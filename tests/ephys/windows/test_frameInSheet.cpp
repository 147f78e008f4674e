#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"
#include "core/fileT.h"

#include <QUrl>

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

namespace {
// The grid, the cell index of the next frame and the layout spacing (frames keep half of it free).
void setGrid(MacAdPrintDialog& d, int16_t columns, int16_t rows, int32_t counter, double spacing)
{
    d.gridCounts[0] = columns;
    d.gridCounts[1] = rows;
    d.frameCounter = counter;
    d.layoutSpacing[0] = d.layoutSpacing[1] = spacing;
}
} // namespace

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
        setGrid(d, c.columns, c.rows, c.counter, c.spacing);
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

// The cell a printed frame is drawn in: from the cell's near corner to the placed frame's far
// corner; the cells of a sheet do not overlap and stay inside the margins.
TEST(FrameInSheet, TheCellOfAFrameRunsFromItsNearCornerToTheFramesFarCorner)
{
    struct Case {
        const char* what;
        int16_t columns, rows;
        int32_t counter;
        double spacing;
        double x, y, w, h;
    };
    const Case cases[] = {
        {"2 x 3, first", 2, 3, 0, 20, 0.05 * 1152, 0.05 * 1440, 0.45 * 1152 - 10, 0.3 * 1440 - 10},
        {"2 x 3, fourth", 2, 3, 3, 20, 0.5 * 1152, 0.35 * 1440, 0.45 * 1152 - 10, 0.3 * 1440 - 10},
        {"1 x 1", 1, 1, 0, 0, 0.05 * 1152, 0.05 * 1440, 0.9 * 1152, 0.9 * 1440},
        {"spacing wider than the cell", 20, 20, 0, 200, 0.05 * 1152, 0.05 * 1440, 0, 0},
    };
    for (const Case& c : cases) {
        MacAdPrintDialog d;
        setGrid(d, c.columns, c.rows, c.counter, c.spacing);
        d.placeFrame();
        const rectT<double> cell = d.cellFrame();
        EXPECT_NEAR(c.x, cell.o.x, 1e-9) << c.what;
        EXPECT_NEAR(c.y, cell.o.y, 1e-9) << c.what;
        EXPECT_NEAR(c.w, cell.s.x, 1e-9) << c.what;
        EXPECT_NEAR(c.h, cell.s.y, 1e-9) << c.what;
    }
    // Neighbouring cells of a 3 x 2 sheet never overlap.
    MacAdPrintDialog d;
    d.gridCounts[0] = 3;
    d.gridCounts[1] = 2;
    std::vector<rectT<double>> cells;
    for (int i = 0; i < 6; ++i) {
        d.frameCounter = i;
        d.placeFrame();
        cells.push_back(d.cellFrame());
    }
    for (size_t a = 0; a < cells.size(); ++a)
        for (size_t b = a + 1; b < cells.size(); ++b) {
            const bool apartX = cells[a].o.x + cells[a].s.x <= cells[b].o.x || cells[b].o.x + cells[b].s.x <= cells[a].o.x;
            const bool apartY = cells[a].o.y + cells[a].s.y <= cells[b].o.y || cells[b].o.y + cells[b].s.y <= cells[a].o.y;
            EXPECT_TRUE(apartX || apartY) << a << " " << b;
        }
    // Without a grid the cell is the frame.
    d.frameGrid = false;
    d.frameFractions[0] = 0.5;
    d.frameFractions[1] = 0.5;
    d.placeFrame();
    EXPECT_TRUE(d.cellFrame().sameAs(d.frame));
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

TEST(FrameInSheet, MillimetresFollowTheSheetResolution)
{
    CountingSheet base;
    EXPECT_NEAR(300.0, base.mm(25.4), 1e-12);
    MacAdPrintDialog d;
    EXPECT_NEAR(144.0, d.mm(25.4), 1e-12);
    EXPECT_NEAR(5 * 144.0 / 25.4, d.mm(5), 1e-12);
    d.resolution[0] = 72.0f;
    EXPECT_NEAR(72.0, d.mm(25.4), 1e-12);
    // Setting up the sheet restores 144 units per inch and the 8 x 10 inch sheet at the page's
    // printable origin.
    d.sheet = rectT<double>(5, 5, 10, 10);
    d.setupSheet(vec2<double>(36, 18));
    EXPECT_EQ(144.0f, d.resolution[0]);
    EXPECT_EQ(144.0f, d.resolution[1]);
    EXPECT_EQ(36, d.sheetRect().o.x);
    EXPECT_EQ(18, d.sheetRect().o.y);
    EXPECT_EQ(1152, d.sheetRect().s.x);
    EXPECT_EQ(1440, d.sheetRect().s.y);
    d.setupSheet();
    EXPECT_EQ(0, d.sheetRect().o.x);
    EXPECT_EQ(0, d.sheetRect().o.y);
}

// The font of a frame grows with its height (1/126 of it) and never falls below the minimum
// font size (1.5 mm = 8.504 units at 144 per inch).
TEST(FrameInSheet, AFrameStartsWithAFontSizedByItsHeight)
{
    struct Case {
        const char* what;
        double height, minimumMm, font;
    };
    const double minFont = 1.5 * 144 / 25.4;
    const Case cases[] = {
        {"tall frame", 2520, 1.5, 20.0},
        {"height given negative", -2520, 1.5, 20.0},
        {"small frame: the minimum", 926, 1.5, minFont},
        {"empty frame: the minimum", 0, 1.5, minFont},
        {"no minimum", 926, 0, 926 / 126.0},
    };
    for (const Case& c : cases) {
        MacAdPrintDialog d;
        d.minimumFontSize = c.minimumMm;
        d.frame = rectT<double>(0, 0, 500, c.height);
        d.beginFrame();
        EXPECT_NEAR(c.font, d.fontSize, 1e-9) << c.what;
        EXPECT_NEAR(0.55 * c.font, d.characterWidth, 1e-9) << c.what;
        EXPECT_NEAR(1.2 * c.font, d.lineHeight, 1e-9) << c.what;
    }
    // Printing a frame starts it: one frame a sheet is 0.95 x 1440 less the spacing high.
    MacAdPrintDialog d;
    d.gridCounts[0] = d.gridCounts[1] = 1;
    d.layoutSpacing[1] = 0;
    d.printNextFrame(1);
    EXPECT_NEAR(0.95 * 1440 / 126, d.fontSize, 1e-9);
}

namespace {
// Records what a print object draws.
struct RecordingCanvas : PrintCanvas {
    struct Text {
        QString text;
        double size, right, baseline;
    };
    std::vector<Text> texts;
    std::vector<rectT<double>> grids;
    struct Trace {
        int channel;
        rectT<double> plot;
        double r, g, b;
    };
    std::vector<Trace> traces;
    void drawRightAlignedText(const QString& text, double size, double right, double baseline) override
    {
        texts.push_back({text, size, right, baseline});
    }
    void drawPanelGrid(const rectT<double>& plot) override { grids.push_back(plot); }
    void drawChannel(AdConv&, int channel, const rectT<double>& plot, double r, double g, double b) override
    {
        traces.push_back({channel, plot, r, g, b});
    }
};
} // namespace

TEST(FrameInSheet, ThePageLabelIsTheTitleRightAlignedInsideTheSheet)
{
    struct Case {
        const char* what;
        bool pageLabel;
        bool withCanvas;
        vec2<double> origin;
        size_t labels;
    };
    const Case cases[] = {
        {"label on", true, true, vec2<double>(0, 0), 1},
        {"label on, page origin moved", true, true, vec2<double>(36, 18), 1},
        {"label off", false, true, vec2<double>(0, 0), 0},
        {"nowhere to draw", true, false, vec2<double>(0, 0), 0},
    };
    const double mm5 = 5 * 144 / 25.4, label = 6 * 144 / 25.4;
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        MacAdPrintDialog d;
        d.setupSheet(c.origin);
        d.pageLabel = c.pageLabel;
        d.canvas = c.withCanvas ? &canvas : nullptr;
        d.title = "cell 3 slice 2";
        d.drawPageLabel();
        EXPECT_EQ(1, d.pageNumber) << c.what;
        ASSERT_EQ(c.labels, canvas.texts.size()) << c.what;
        if (!c.labels)
            continue;
        EXPECT_EQ(QStringLiteral("cell 3 slice 2"), canvas.texts[0].text) << c.what;
        EXPECT_NEAR(label, canvas.texts[0].size, 1e-9) << c.what;
        EXPECT_NEAR(c.origin.x + 1152 - mm5, canvas.texts[0].right, 1e-9) << c.what;
        // At the sheet's foot: sheet units run down the page.
        EXPECT_NEAR(c.origin.y + 1440 - label, canvas.texts[0].baseline, 1e-9) << c.what;
    }
    // A full sheet draws its label once and counts the page.
    RecordingCanvas canvas;
    MacAdPrintDialog d;
    d.canvas = &canvas;
    d.pageLabel = true;
    d.gridCounts[0] = 2;
    d.gridCounts[1] = 3;
    d.frameCounter = 6;
    d.printNextFrame(1);
    EXPECT_EQ(1u, canvas.texts.size());
    EXPECT_EQ(1, d.pageNumber);
}

TEST(FrameInSheet, APanelDrawsItsChannelAndTakesTheFileNameAsTitle)
{
    PrintedRecord p;
    ASSERT_EQ(0, p.rec.datafile.setURL(QUrl::fromLocalFile(QStringLiteral("/lab/day 12/cell3.slice2.dta"))));
    AdWindowSettings saved = adWindowSettings();
    adWindowSettings().channelColors[1] = RGB16{65535, 0, 32768};
    RecordingCanvas canvas;
    MacAdPrintDialog d;
    d.record = &p.rec;
    d.canvas = &canvas;
    d.plotRect = rectT<double>(10, 20, 300, -120);
    struct Case {
        const char* what;
        bool hideFirst;
        int panel;
        bool grid;
        int channel;   // -1: nothing drawn
    };
    const Case cases[] = {
        {"first panel, no grid", false, 0, false, 0},
        {"second panel with grid", false, 1, true, 1},
        {"first channel hidden: panel 0 is channel 2", true, 0, true, 1},
        {"no such panel", true, 1, true, -1},
        {"negative panel", false, -1, true, -1},
    };
    for (const Case& c : cases) {
        canvas = RecordingCanvas();
        d.title = "before";
        p.rec.channels[0].dispsw = c.hideFirst ? 0 : 1;
        d.currentPanel = c.panel;
        d.gridInPanels = c.grid;
        d.drawPanel();
        if (c.channel < 0) {
            EXPECT_TRUE(canvas.traces.empty()) << c.what;
            EXPECT_TRUE(canvas.grids.empty()) << c.what;
            EXPECT_EQ("before", d.title) << c.what;
            continue;
        }
        ASSERT_EQ(1u, canvas.traces.size()) << c.what;
        EXPECT_EQ(c.channel, canvas.traces[0].channel) << c.what;
        EXPECT_EQ(-120, canvas.traces[0].plot.s.y) << c.what;
        EXPECT_EQ(c.grid ? 1u : 0u, canvas.grids.size()) << c.what;
        const RGB16 rgb = adWindowSettings().channelColors[size_t(c.channel)];
        EXPECT_DOUBLE_EQ(rgb.red / 65535.0, canvas.traces[0].r) << c.what;
        EXPECT_DOUBLE_EQ(rgb.green / 65535.0, canvas.traces[0].g) << c.what;
        EXPECT_DOUBLE_EQ(rgb.blue / 65535.0, canvas.traces[0].b) << c.what;
        EXPECT_EQ("cell3.slice2", d.title) << c.what;
        EXPECT_EQ(QStringLiteral("cell3.slice2"), d.pageLabelText()) << c.what;
    }
    // A record without a data file leaves an empty title; without data nothing is drawn.
    p.rec.channels[0].dispsw = 1;
    p.rec.datafile = fileT();
    d.currentPanel = 0;
    d.drawPanel();
    EXPECT_EQ("", d.title);
    p.rec.databuf_valid = false;
    p.rec.releaseData();
    canvas = RecordingCanvas();
    d.title = "kept";
    d.drawPanel();
    EXPECT_TRUE(canvas.traces.empty());
    EXPECT_EQ("kept", d.title);
    adWindowSettings() = saved;
}
