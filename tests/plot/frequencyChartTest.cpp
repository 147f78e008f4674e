#include "plot/frequencyChartPlot.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "plot/plotXY.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/structureProfileModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;
using plottest::FakeHost;

namespace {

void setChartAxis(Axis* a, double start, double length, double pixelStart, double pixelLength)
{
    a->start = start;
    a->length = length;
    a->pixelStart = pixelStart;
    a->pixelLength = pixelLength;
}

class FrequencyChart : public ::testing::Test {
protected:
    FakeHost host;
    Graph g{&host};
    FrequencyChartPlot* p = nullptr;

    void SetUp() override
    {
        g.deleteAllPlots();
        p = new FrequencyChartPlot(&g);
        g.appendPlot(p);
        // 10 columns of one second each over 10 pixels; 0 to 100 Hz over 100 pixels.
        setChartAxis(p->xAxis, 0, 10, 0, 10);
        setChartAxis(p->yAxis, 0, 100, 0, 100);
        p->sampleInterval = 0.01; // frequencies 100 Hz (bin 0) down to 10 Hz (bin 9)
        p->binCount = 10;
    }

    // Column j holds value(j, k) at bin k.
    template <class F>
    void fill(int columns, int bins, F value)
    {
        p->clearData();
        for (int j = 0; j < columns; ++j) {
            heapT<float>* c = p->columns.addNew();
            c->resize(bins);
            for (int k = 0; k < bins; ++k)
                c->data()[k] = float(value(j, k));
        }
        p->columnCount = columns;
        p->needsData = false;
        p->needsRender = true;
    }

    unsigned at(int x, int row) const { return p->bitmap.data()[row * p->bitmapWidth + x]; }
};

} // namespace

TEST_F(FrequencyChart, ConstantDataFillsTheDataRectangle)
{
    fill(10, 10, [](int, int) { return 50000.0; });
    p->render();
    EXPECT_FALSE(p->needsRender);
    EXPECT_EQ(p->bitmapWidth, 11);
    EXPECT_EQ(p->bitmapHeight, 101);
    EXPECT_EQ(at(0, 10), 127u);
    EXPECT_EQ(at(9, 100), 127u);
    EXPECT_EQ(at(0, 9), 0u);   // below the lowest frequency
    EXPECT_EQ(at(10, 50), 0u); // right of the last column
}

TEST_F(FrequencyChart, DisplayRangeMapsAndClamps)
{
    fill(10, 10, [](int j, int) { return j < 3 ? -5.0 : j < 6 ? 100000.0 : 250000.0; });
    p->render();
    EXPECT_EQ(at(1, 50), 0u);
    EXPECT_EQ(at(4, 50), 255u);
    EXPECT_EQ(at(8, 50), 255u);
    p->displayRange[0] = p->displayRange[1] = 7;
    p->needsRender = true;
    p->render();
    EXPECT_EQ(at(4, 50), 0u);
}

TEST_F(FrequencyChart, FrequenciesOutsideTheShownRangeLeaveItBlankAndRenderAgain)
{
    fill(10, 10, [](int, int) { return 50000.0; });
    setChartAxis(p->yAxis, 200, 100, 0, 100);
    p->render();
    EXPECT_TRUE(p->needsRender);
    for (int64_t i = 0; i < p->bitmap.count(); ++i)
        ASSERT_EQ(p->bitmap.data()[i], 0u);
    // An axis change always asks for a new rendering.
    p->needsRender = false;
    p->yAxis->setRange(0, 100);
    EXPECT_TRUE(p->needsRender);
    EXPECT_TRUE(p->isEmpty() == p->needsData);
}

TEST_F(FrequencyChart, BandAveragesTheBinsThatExist)
{
    p->displayRange[0] = 0;
    p->displayRange[1] = 10;
    fill(10, 10, [](int, int k) { return double(k); });
    p->render();
    // Row 10 Hz with a 3 Hz band: bins 6 to 9, mean 7.5.
    EXPECT_EQ(at(0, 10), unsigned(7.5 * 25.5));
    // Columns of 8 bins: bins 6 and 7 only.
    fill(10, 8, [](int, int k) { return double(k); });
    p->render();
    EXPECT_EQ(at(0, 10), unsigned(6.5 * 25.5));
}

TEST_F(FrequencyChart, PixelColumnsTakeOrAverageDataColumns)
{
    p->displayRange[0] = 0;
    p->displayRange[1] = 255;
    fill(10, 10, [](int j, int) { return double(j); });
    setChartAxis(p->xAxis, 0, 10, 0, 5); // two seconds per pixel: columns 0..2 for pixel 0
    p->render();
    EXPECT_EQ(at(0, 50), 1u);
    setChartAxis(p->xAxis, 0, 10, 0, 20); // half a second per pixel: one column each
    p->needsRender = true;
    p->render();
    EXPECT_EQ(at(0, 50), 0u);
    EXPECT_EQ(at(3, 50), 1u);
    EXPECT_EQ(at(4, 50), 2u);
}

// A column stands for the time from its start to the next one's: the last column is drawn over
// its whole span, and a chart of one column is drawn where the axis shows less than that column
// (it was an empty image: the data ended at the last column's start).
TEST_F(FrequencyChart, TheLastColumnIsDrawnOverItsWholeSpan)
{
    struct Case {
        int columns;
        double axisLength;   // seconds from 0
        double pixels;       // pixels of the axis
        int lastLit;         // last pixel holding data; the next one (when in the image) is blank
    };
    const Case cases[] = {
        {1, 0.5, 10, 10},   // one 1-s column on an axis of 0.5 s: the whole image
        {1, 2.0, 10, 4},    // one 1-s column on an axis of 2 s: pixels 0 to 4 (0 to 1 s)
        {10, 10.0, 20, 19}, // ten columns at two pixels each: the last one's pixels 18 and 19
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, axis of " << c.axisLength << " s");
        setChartAxis(p->xAxis, 0, c.axisLength, 0, c.pixels);
        fill(c.columns, 10, [](int, int) { return 50000.0; });
        p->render();
        ASSERT_EQ(p->bitmapWidth, int64_t(c.pixels) + 1);
        for (int x = 0; x <= c.lastLit; ++x)
            EXPECT_EQ(at(x, 50), 127u) << "pixel " << x;
        if (c.lastLit + 1 < p->bitmapWidth) {
            EXPECT_EQ(at(c.lastLit + 1, 50), 0u);
        }
    }
}

TEST_F(FrequencyChart, DrawPaintsTheBitmapFlippedOverThePlotArea)
{
    host.table.assign(256, 0x123456);
    fill(10, 10, [](int, int) { return 50000.0; });
    plottest::RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    p->draw();
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].kind, plottest::RecordingCanvas::Op::Bitmap);
    EXPECT_TRUE(canvas.lastFlip);
    EXPECT_EQ(canvas.ops[0].rect.s.x, 10);
    EXPECT_EQ(canvas.ops[0].rect.s.y, 100);
    EXPECT_EQ(canvas.lastBitmap.size(), size_t(11 * 101));
    p->clearData();
    EXPECT_EQ(p->columns.count(), 0);
}

// "copy as CSV" gives the chart's values (it gave an empty text): the bins' frequencies
// 1 / ((k + 1) × sample interval) after an empty field, then a line per column with its time
// from the x axis's index grid and its values.
TEST_F(FrequencyChart, CsvHoldsTheFrequenciesAndEachColumnAtItsTime)
{
    EXPECT_EQ(p->csvText(), QString()); // no columns yet
    p->binCount = 3;
    p->sampleInterval = 0.01;
    fill(2, 3, [](int j, int k) { return 10.0 * j + k + 0.5; });
    // Columns 0.25 s apart, starting at 1 s.
    p->xAxis->indexOrigin = 0;
    p->xAxis->indexCount = 1;
    p->xAxis->valueOrigin = 1.0;
    p->xAxis->valueSpan = 0.25;
    EXPECT_EQ(p->csvText(), QStringLiteral(",100.000000,50.000000,33.333333\n"
                                           "1.000000,0.500000,1.500000,2.500000\n"
                                           "1.250000,10.500000,11.500000,12.500000\n"));
    // Every line keeps the first line's fields, a short column leaving its missing values empty.
    p->columns.elementAt(1)->resize(1);
    const QStringList lines = p->csvText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines)
        EXPECT_EQ(l.count(QLatin1Char(',')), 3) << l.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("1.250000,10.500000,,"));
}

// The chart has no Igor or R form: a graph of charts only offers those items disabled, saying
// why; beside another plot they stay.
TEST_F(FrequencyChart, IgorAndRItemsAreDisabledForAGraphOfChartsOnly)
{
    auto itemOf = [](const MenuSpec& m, const QString& title) -> const MenuItemSpec* {
        for (const MenuItemSpec& it : m)
            if (it.title == title)
                return &it;
        return nullptr;
    };
    EXPECT_FALSE(graphExportsToIgorAndR(g));
    MenuSpec m = buildPlotMenu(g, 0, {});
    for (const char* title : {"export to Igor", "export to R"}) {
        const MenuItemSpec* it = itemOf(m, QString::fromLatin1(title));
        ASSERT_NE(it, nullptr) << title;
        EXPECT_FALSE(it->enabled) << title;
        EXPECT_TRUE(it->toolTip.contains(QStringLiteral("copy as CSV"))) << title;
    }
    ASSERT_NE(itemOf(m, QStringLiteral("copy as CSV")), nullptr);
    EXPECT_TRUE(itemOf(m, QStringLiteral("copy as CSV"))->enabled);
    g.appendPlot(new PlotY<double>(&g));
    EXPECT_TRUE(graphExportsToIgorAndR(g));
    m = buildPlotMenu(g, 0, {});
    EXPECT_TRUE(itemOf(m, QStringLiteral("export to Igor"))->enabled);
    EXPECT_TRUE(itemOf(m, QStringLiteral("export to R"))->enabled);
}

TEST(StructureProfile, CentreOfAZeroDiscIsNineHundred)
{
    StructureProfileSettings st;
    st.rxy = 1;
    st.s = 1;
    st.back = 0;
    EXPECT_DOUBLE_EQ(structureProfileValue(1, 0, 2, 2, st), 900);
    alglib::real_1d_array c, x;
    c.setlength(3);
    x.setlength(1);
    c[0] = 1;
    c[1] = 0;
    c[2] = 2;
    x[0] = 2;
    double f = 0;
    structureProfileModel(c, x, f, &st);
    EXPECT_DOUBLE_EQ(f, 900);
}

TEST(StructureProfile, FarFromTheCentreOnlyTheBackgroundRemains)
{
    StructureProfileSettings st;
    st.rxy = 0.5;
    st.s = 2;
    st.back = 12.5;
    EXPECT_NEAR(structureProfileValue(100, 1, 0, 20, st), 12.5, 1e-12);
    // Symmetric about the centre.
    EXPECT_NEAR(structureProfileValue(3, 1, 5, 5.3, st), structureProfileValue(3, 1, 5, 4.7, st), 1e-9);
    st.rxy = 0;
    EXPECT_TRUE(std::isnan(structureProfileValue(1, 1, 0, 0, st)));
}

TEST(StructureProfile, ChoiceFilter)
{
    EXPECT_EQ(structureProfileChoiceFilter(1), 1);
    EXPECT_EQ(structureProfileChoiceFilter(2), 2);
    EXPECT_EQ(structureProfileChoiceFilter(3), 0);
    EXPECT_EQ(structureProfileChoiceFilter(-1), 0);
}
