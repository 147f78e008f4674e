// The histogram plot: bin edges and limits, integer bins, the bin-count field, normalised and
// cumulative data, the statistics, shown ranges without length, and agreement with numpy.
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "plot/graphHistogram.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace graph;

namespace {

std::vector<long> countsOf(const Histogram& h, int64_t set)
{
    const heapT<long>* c = h.counts.elementAt(set);
    return std::vector<long>(c->data(), c->data() + c->count());
}

std::vector<double> yOf(const Histogram& h, int64_t set)
{
    const heapT<double>* y = h.yData.elementAt(set);
    return std::vector<double>(y->data(), y->data() + y->count());
}

} // namespace

TEST(HistogramPlot, BinEdgesAndValuesOutside)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 100);
    h.binWidth = 10;
    h.reset(1, false);
    ASSERT_EQ(h.binCount, 10);
    struct Case {
        double v;
        int64_t bin;  // -1: not counted
    };
    // As numpy.histogram on the edges 0, 10, ..., 100: below the start is outside, the end
    // belongs to the last bin, beyond it is outside.
    const Case cases[] = {{100, 9}, {99.9, 9}, {100.5, -1}, {-5, -1}, {-1e-9, -1}, {-10, -1},
                          {0, 0}, {10, 1}, {55.5, 5}};
    for (const Case& c : cases) {
        h.reset(1, false);
        h.addValue(0, c.v);
        const std::vector<long> n = countsOf(h, 0);
        for (int64_t k = 0; k < 10; ++k)
            EXPECT_EQ(n[size_t(k)], k == c.bin ? 1 : 0) << c.v << " bin " << k;
        EXPECT_EQ(h.stats[0].n, 1) << c.v;  // counted or not, the value enters the statistics
    }
}

TEST(HistogramPlot, WidthLimitsAndIntegerBins)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 255);
    struct Case {
        double width;
        bool integer;
        double keptWidth;
        int64_t count;
    };
    const Case cases[] = {{2.3, true, 3, 85},   {2.3, false, 2.3, 110}, {1e-9, false, 0.0255, 10000},
                          {500, false, 127.5, 2}, {0.001, true, 1, 255}};
    for (const Case& c : cases) {
        h.binWidth = c.width;
        h.reset(2, c.integer);
        EXPECT_DOUBLE_EQ(h.binWidth, c.keptWidth) << c.width;
        EXPECT_EQ(h.binCount, c.count) << c.width;
        EXPECT_EQ(h.fieldValue, c.count);
        EXPECT_EQ(h.counts.elementAt(1)->count(), c.count);
    }
}

TEST(HistogramPlot, EnteredBinCountsEndAtTwoOrMore)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 100);
    int reloads = 0;
    h.reloadData = [&] {
        ++reloads;
        h.reset(1, false);
    };
    for (int64_t entered : {0, 1, 2}) {
        h.binCountEntered(entered);
        EXPECT_EQ(h.binCount, 2) << entered;
    }
    h.binCountEntered(20);
    EXPECT_EQ(h.binCount, 20);
    EXPECT_DOUBLE_EQ(h.binWidth, 5);
    h.binCountEntered(50000);
    EXPECT_EQ(h.binCount, 10000);
    EXPECT_EQ(reloads, 5);
}

TEST(HistogramPlot, NormalisedCumulativeEndsAtOneAndEmptySetsStayZero)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 10);
    h.binWidth = 1;
    h.reset(2, false);
    for (double v : {0.5, 1.5, 1.7, 9.2, 50.0, -20.0})
        h.addValue(0, v);
    h.addValue(1, 99);  // nothing in range
    h.normalize = true;
    h.cumulative = true;
    h.updatePlot();
    EXPECT_EQ(h.style, 0);
    ASSERT_EQ(h.yData.count(), 2);
    const std::vector<double> y = yOf(h, 0);
    EXPECT_DOUBLE_EQ(y.back(), 1.0);
    EXPECT_DOUBLE_EQ(y[1], 0.75);
    for (double v : yOf(h, 1))
        EXPECT_EQ(v, 0.0);
    h.cumulative = false;
    h.normalize = false;
    h.updatePlot();
    EXPECT_EQ(h.style, 2);
    EXPECT_EQ(yOf(h, 0), (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(h.xAxis->valueOrigin, 0.0);
    EXPECT_EQ(h.xAxis->valueSpan, 1.0);
    // The x values are the bins' left edges.
    const heapT<double>* x = h.xData.elementAt(0);
    EXPECT_EQ(x->data()[3], 3.0);
}

TEST(HistogramPlot, StandardDeviationAndValueRange)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 2);
    h.reset(1, false);
    for (double v : {1.0, 2.0, 3.0})
        h.addValue(0, v);
    EXPECT_NEAR(h.standardDeviation(), std::sqrt(2.0 / 3.0), 1e-15);
    h.optimizeAxis(h.xAxis);
    EXPECT_EQ(h.xAxis->start, 1.0);
    EXPECT_EQ(h.xAxis->length, 2.0);
    h.reset(1, false);
    EXPECT_EQ(h.standardDeviation(), 0.0);
}

// A shown range of no length once divided by zero, and a value that is not a number made a bin
// index of its own: no bins then, and such values are left out.
TEST(HistogramPlot, RegressionZeroSpanAndNotANumber)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(5, 5);
    h.reset(1, true);
    EXPECT_EQ(h.binCount, 0);
    h.addValue(0, 5);
    h.updatePlot();
    EXPECT_EQ(h.yData.count(), 0);
    h.xAxis->setRange(0, 10);
    h.binWidth = 1;
    h.reset(1, false);
    h.addValue(0, std::numeric_limits<double>::quiet_NaN());
    h.addValue(0, std::numeric_limits<double>::infinity());
    h.addValue(0, 1e300);
    h.addValue(0, 4);
    EXPECT_EQ(countsOf(h, 0), (std::vector<long>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.stats[0].n, 2);
    EXPECT_TRUE(std::isfinite(h.standardDeviation()));
}

TEST(HistogramPlot, FitMenuKeepsTheGaussiansAndAddsTheOptions)
{
    Graph g(nullptr);
    Histogram h(&g);
    MenuSpec menu(2), sub;
    menu[0].title = QStringLiteral("fit");
    menu[0].submenu.resize(1);
    h.cumulative = true;
    h.fitMenu(&menu, &sub);
    std::vector<long> tags;
    for (const auto& i : sub)
        tags.push_back(i.tag);
    EXPECT_EQ(tags, (std::vector<long>{0, 5, 6}));
    EXPECT_FALSE(sub[1].enabled);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[1].tag, 200);
    EXPECT_EQ(menu[2].tag, 201);
    EXPECT_TRUE(menu[2].checked);
}

// The graph's context menu over a histogram: the two switches follow the "fit" item itself, whose
// submenu holds the histogram's fits.
TEST(HistogramPlot, RegressionSwitchesFollowTheFitItemInTheGraphMenu)
{
    Graph g(nullptr);
    g.deleteAllPlots();
    auto* h = new Histogram(&g);
    g.appendPlot(h);
    h->normalize = true;
    const MenuSpec m = buildPlotMenu(g, 0, {});
    QStringList titles;
    for (const auto& it : m)
        titles << (it.separator ? QStringLiteral("-") : it.title);
    const qsizetype fit = titles.indexOf(QStringLiteral("fit"));
    ASSERT_GE(fit, 0) << titles.join(QLatin1Char('|')).toStdString();
    ASSERT_LT(fit + 2, titles.size());
    EXPECT_EQ(titles.mid(fit, 3), QStringList({"fit", "normalize", "cumulative"}))
        << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(titles.count(QStringLiteral("normalize")), 1);
    std::vector<long> tags;
    for (const auto& i : m[size_t(fit)].submenu)
        tags.push_back(i.tag);
    EXPECT_EQ(tags, (std::vector<long>{0, 5, 6}));
    EXPECT_TRUE(m[size_t(fit + 1)].checked);
    EXPECT_EQ(m[size_t(fit + 1)].tag, 200);
    EXPECT_FALSE(m[size_t(fit + 2)].checked);
    EXPECT_EQ(m[size_t(fit + 2)].tag, 201);
}

// The counts agree with numpy.histogram on the same edges (values away from the bin edges).
TEST(HistogramPlot, AgreesWithNumpy)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(-3, 5);
    h.binWidth = 0.25;
    h.reset(1, false);
    ASSERT_EQ(h.binCount, 32);
    std::vector<double> v;
    uint32_t r = 5;
    QString list;
    for (int i = 0; i < 3000; ++i) {
        r = r * 1664525u + 1013904223u;
        const double x = -3.0 + double((r >> 8) % 1000000) / 100000.0 + 1.234567e-6;
        v.push_back(x);
        h.addValue(0, x);
        list += QString::number(x, 'g', 17) + ",";
    }
    QProcess py;
    py.start("/usr/bin/python3", {"-c",
                                  "import sys, numpy as np; v=np.array([float(x) for x in sys.argv[1].split(',') if x]);"
                                  "h,_=np.histogram(v, bins=32, range=(-3,5)); print(' '.join(map(str,h)))",
                                  list});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList counts = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(counts.size(), 32);
    const std::vector<long> ours = countsOf(h, 0);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(ours[size_t(k)], counts[k].toLong()) << "bin " << k;
}

// The view hands every item of the plot's menu to menuCommand: the two switches of a histogram
// flip (they were taken for fit types and ignored), a fit item sets the fit.
TEST(HistogramPlot, MenuItemsReachTheSwitchesThroughTheViewsCommand)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 10);
    h.binWidth = 1;
    h.reset(1, false);
    for (double v : {0.5, 1.5, 1.7})
        h.addValue(0, v);
    Plot& asPlot = h;
    asPlot.menuCommand(200);
    EXPECT_TRUE(h.normalize);
    asPlot.menuCommand(201);
    EXPECT_TRUE(h.cumulative);
    asPlot.menuCommand(200);
    EXPECT_FALSE(h.normalize);
    EXPECT_DOUBLE_EQ(yOf(h, 0).back(), 3.0) << "recounted: cumulative counts";
    asPlot.menuCommand(5);
    EXPECT_EQ(h.fitType, 5);
}

// Regression: values less than a bin width below the start of the shown range went into bin 0
// and a value at its end was left out, so the pixels just under a display range swelled the
// first bin and saturated pixels at its top vanished. Whole-number values on integer bins over
// and around 0 .. 255, against numpy.histogram on the same edges, edges and ends included.
TEST(HistogramPlot, RegressionValuesAroundTheRangeCountAsNumpyDoes)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 255);
    h.binWidth = 2.3;
    h.reset(1, true);
    ASSERT_EQ(h.binWidth, 3.0);
    ASSERT_EQ(h.binCount, 85);
    QString list;
    for (int v = -4; v <= 259; ++v)
        for (int rep = 0; rep < 1 + (v & 3); ++rep) {
            h.addValue(0, double(v));
            list += QString::number(v) + ",";
        }
    QProcess py;
    py.start("/usr/bin/python3", {"-c",
                                  "import sys, numpy as np; v=np.array([int(x) for x in sys.argv[1].split(',') if x]);"
                                  "h,_=np.histogram(v, bins=np.arange(86)*3); print(' '.join(map(str,h)))",
                                  list});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList counts = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(counts.size(), 85);
    const std::vector<long> ours = countsOf(h, 0);
    for (int k = 0; k < 85; ++k)
        EXPECT_EQ(ours[size_t(k)], counts[k].toLong()) << "bin " << k;
}

// Regression: "optimize" of the x axis over values that are all equal (a ROI on an even area, a
// watershed window with one particle) gave the axis a range of no length: no bins were drawn,
// the bin width was set to 0, and the axis could not be dragged back (a drag moves it by its own
// length). The axis now starts at the value and spans two bins of the width kept, the value
// counted in the first; a range of no length keeps the width for when the axis has length again.
TEST(HistogramPlot, RegressionOptimisingOverEqualValuesKeepsBins)
{
    struct Case {
        double value;
        double width;     // the bin width before
        bool integer;
        double keptWidth; // after the optimisation and a recount
    };
    const Case cases[] = {{42, 10, false, 10}, {255, 0.3, true, 1}, {-3.5, 0.25, false, 0.25}, {0, 1, true, 1}};
    for (const Case& c : cases) {
        // In the graph's plot list, as the windows hold it, so that the axis tells it its changes.
        Graph g(nullptr);
        g.deleteAllPlots();
        auto* plot = new Histogram(&g);
        g.appendPlot(plot);
        Histogram& h = *plot;
        h.xAxis->setRange(-100, 300);
        h.binWidth = c.width;
        const auto feed = [&] {
            h.reset(1, c.integer);
            for (int i = 0; i < 3; ++i)
                h.addValue(0, c.value);
        };
        h.reloadData = feed;
        feed();
        h.optimizeAxis(h.xAxis);
        h.updatePlot();
        EXPECT_EQ(h.xAxis->start, c.value) << c.value;
        EXPECT_GT(h.xAxis->length, 0) << c.value;
        EXPECT_DOUBLE_EQ(h.binWidth, c.keptWidth) << c.value;
        ASSERT_EQ(h.binCount, 2) << c.value;
        EXPECT_EQ(countsOf(h, 0), (std::vector<long>{3, 0})) << c.value;
        ASSERT_EQ(h.yData.count(), 1) << c.value;
        EXPECT_EQ(yOf(h, 0), (std::vector<double>{3, 0})) << c.value;
    }
    // A range of no length has no bins, and the width waits for the next range.
    Graph g(nullptr);
    g.deleteAllPlots();
    auto* plot = new Histogram(&g);
    g.appendPlot(plot);
    Histogram& h = *plot;
    h.xAxis->setRange(0, 100);
    h.binWidth = 10;
    h.reset(1, false);
    h.xAxis->setRange(5, 5);
    h.reset(1, false);
    EXPECT_EQ(h.binCount, 0);
    EXPECT_EQ(h.binWidth, 10);
    h.binCountEntered(4);
    h.xAxis->setRange(0, 100);
    EXPECT_EQ(h.binWidth, 10);
    EXPECT_EQ(h.binCount, 10);
}

// Regression: normalised counts were multiplied by the reciprocal of the total, so for 49 values
// (and 216 of the totals below 2000) a normalised cumulative histogram ended at 0.9999999999999999
// rather than 1, and a bin holding every value read the same; the Igor and R exports carry every
// digit. Each count is divided by the total, which gives 1 exactly where the count is the total.
TEST(HistogramPlot, RegressionNormalisedCountsReachOneExactly)
{
    Graph g(nullptr);
    Histogram h(&g);
    h.xAxis->setRange(0, 10);
    h.binWidth = 1;
    h.normalize = true;
    for (int total : {1, 3, 49, 98, 103, 107, 161, 187, 1999}) {
        for (bool cumulative : {false, true}) {
            h.cumulative = cumulative;
            h.reset(1, false);
            // Two thirds in bin 2, the rest in bin 7; all in bin 2 without the cumulative sum.
            for (int i = 0; i < total; ++i)
                h.addValue(0, cumulative && 3 * i >= 2 * total ? 7.5 : 2.5);
            h.updatePlot();
            const std::vector<double> y = yOf(h, 0);
            ASSERT_EQ(y.size(), 10u);
            EXPECT_EQ(cumulative ? y.back() : y[2], 1.0) << total << " cumulative " << cumulative;
        }
    }
}
