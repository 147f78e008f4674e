// The plot grid of an ensemble without a display: bins against numpy's histogram, and the
// columns, rows, captions and data sets of small ensembles.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsemblePlotData.h"
#include "core/pref.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

std::shared_ptr<EventEnsembleExp> gridExp(const std::vector<std::pair<double, double>>& timesAndPeaks)
{
    auto set = std::make_shared<EventEnsembleDetectSet>();
    for (const auto& [t, peak] : timesAndPeaks)
        set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", t}, {"peakVal", peak}}));
    return oneSetExp(set, 10, {5.0});
}

} // namespace

TEST(EventEnsemblePlotData, HistogramMatchesNumpy)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> d(2.0f, 1.5f);
    std::vector<float> v(500);
    for (float& x : v)
        x = d(rng);
    v.push_back(std::numeric_limits<float>::quiet_NaN());   // dropped before binning
    std::string in;
    for (float x : v)
        if (std::isfinite(x))
            in += std::to_string(x) + "\n";
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys, numpy as np\n"
                          "x = np.loadtxt(sys.stdin)\n"
                          "h, _ = np.histogram(x, bins=np.linspace(-1.0, 5.0, 13))\n"
                          "print(' '.join(map(str, h)), int((x < -1).sum()), int((x >= 5).sum()))\"",
                          in, &out));
    std::istringstream peer(out);
    EventEnsembleHistogramOutside outside;
    const std::vector<double> bins = eventEnsembleHistogram(v, false, false, 0.5, -1.0, 5.0, &outside);
    ASSERT_EQ(bins.size(), 12u);
    for (double b : bins) {
        double expect = -1;
        peer >> expect;
        EXPECT_EQ(b, expect);
    }
    double below = -1, above = -1;
    peer >> below >> above;
    EXPECT_EQ(outside.below, below);
    EXPECT_EQ(outside.above, above);

    // Normalised and cumulative: the last bin is the fraction below the end.
    const std::vector<double> cum = eventEnsembleHistogram(v, true, true, 0.5, -1.0, 5.0);
    EXPECT_NEAR(cum.back(), 1.0 - above / 500.0, 1e-12);
}

TEST(EventEnsemblePlotData, HistogramEdges)
{
    // A value at the end is outside; one just below the start is below, not in bin 0.
    EventEnsembleHistogramOutside o;
    EXPECT_EQ(eventEnsembleHistogram({3.0f, -0.1f, 0.0f}, false, false, 1.0, 0.0, 3.0, &o),
              (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(o.below, 1);
    EXPECT_EQ(o.above, 1);
    EXPECT_TRUE(eventEnsembleHistogram({1.0f}, false, false, 0.0, 0.0, 3.0).empty());
    EXPECT_TRUE(eventEnsembleHistogram({1.0f}, false, false, -1.0, 0.0, 3.0).empty());
    EXPECT_TRUE(eventEnsembleHistogram({1.0f}, false, false, std::nan(""), 0.0, 3.0).empty());
    // Bins keep their width far from 0, where single precision would merge them.
    EXPECT_EQ(eventEnsembleHistogram({1e8f, 1e8f + 8.0f}, false, false, 4.0, 1e8, 1e8 + 12.0),
              (std::vector<double>{1, 0, 1}));
}

TEST(EventEnsemblePlotData, regressionValuesOnBinEdgesFillTheBinsTheyStart)
{
    // Bins of 0.1 from 0, as the window passes them (in single precision): values exactly on a
    // lower edge fill the bin that starts there, and n bins span n bins. The width rounded to
    // single precision is a little above 0.1, so the exact quotient fell just short of 5, 10
    // and 15, and 3 bins of it ended just past their third edge.
    Pref("EventEnsembleHistoBinN").setValue(QVariant());
    Pref("EventEnsembleHistoBinW").setValue(QVariant());
    const struct {
        double value;
        size_t bin;
    } edges[] = {{0.5, 5}, {1.0, 10}, {1.5, 15}, {2.0, 20}, {0.25, 2}, {0.0, 0}};
    std::vector<std::pair<double, double>> events;
    for (const auto& e : edges)
        events.push_back({1.0, e.value});   // all in period 0
    EventEnsemble ens;
    ens.addExp(gridExp(events));
    EventEnsemblePlot& p = *ens.plot1;
    p.plotType = "peakVal";
    p.binStart = 0;
    p.binW = 0.1;
    const EventEnsemblePlotColors colors{{0xFF0000, 0x0000FF}, 0x000000};
    for (int64_t binN : {3, 7, 30}) {
        p.binN = binN;
        EventEnsemblePlotGrid g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
        ASSERT_EQ(g.at(0, 0).sets.size(), 1u) << binN;
        const std::vector<double>& y = g.at(0, 0).sets[0].y;
        ASSERT_EQ(y.size(), size_t(binN)) << "bins drawn for " << binN;
        std::vector<double> expect(size_t(binN), 0.0);
        for (const auto& e : edges)
            if (e.bin < expect.size())
                expect[e.bin] += 1;
        EXPECT_EQ(y, expect) << binN << " bins";
    }
}

TEST(EventEnsemblePlotData, GridOfPeriodsAndClusters)
{
    Pref("EventEnsembleHistoBinN").setValue(QVariant());
    Pref("EventEnsembleHistoBinW").setValue(QVariant());
    EventEnsemble ens;
    ens.addExp(gridExp({{1, 0.5}, {2, 1.5}, {6, 1.5}, {7, 2.5}, {8, 2.5}}));
    EventEnsemblePlot& p = *ens.plot1;
    p.plotType = "peakVal";
    p.binN = 4;
    p.binW = 1;
    const EventEnsemblePlotColors colors{{0xFF0000, 0x0000FF}, 0x000000};
    EventEnsemblePlotGrid g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
    EXPECT_EQ(g.colN, 1);
    EXPECT_EQ(g.rowN, 1);
    EXPECT_TRUE(g.captions.isEmpty());
    ASSERT_EQ(g.at(0, 0).sets.size(), 2u);   // one histogram per period
    EXPECT_EQ(g.at(0, 0).style, 2);
    EXPECT_EQ(g.at(0, 0).sets[0].y, (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(g.at(0, 0).sets[1].y, (std::vector<double>{0, 1, 2, 0}));
    EXPECT_EQ(g.at(0, 0).sets[1].rgb, 0x0000FFu);
    EXPECT_EQ(g.xLabel, "Peak value (peak - base) [a.u.]");
    EXPECT_EQ(p.minmax, vec2<double>(0.5, 2.5));

    // Clustered by parameters into 2: three columns, each caption with one count per period.
    for (size_t i = 0; i < 5; ++i)
        ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[i]->eventParamClusterID = i < 2 ? 0 : 1;
    p.isEventParamCluster = true;
    ens.clusterAnalysis->clusterN = 2;
    p.isHistoNormalize = true;
    p.isHistoCumulative = true;
    g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
    EXPECT_EQ(g.colN, 3);
    EXPECT_EQ(g.captions, (QStringList{"total (2, 3)", "cluster 1 (2, 0)", "cluster 2 (0, 3)"}));
    EXPECT_EQ(g.yLabels[0], "Proportions");
    EXPECT_EQ(g.at(0, 0).style, 0);
    ASSERT_EQ(g.at(2, 0).sets.size(), 1u);   // cluster 2 has no event in period 1
    EXPECT_NEAR(g.at(2, 0).sets[0].y.back(), 1.0, 1e-12);

    // A dot plot of peak against peak time with waveform rows: two rows plus the extra channel.
    p.isEventParamCluster = false;
    p.comparedParam->plotType = "lapseSec";
    p.showsWaveform = true;
    g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
    EXPECT_EQ(g.rowN, 2);
    EXPECT_EQ(g.yLabels, (QStringList{"Peak time [s]", "ad"}));
    ASSERT_EQ(g.at(0, 0).sets.size(), 2u);
    EXPECT_EQ(g.at(0, 0).style, 1);
    EXPECT_EQ(g.at(0, 0).sets[1].x, (std::vector<double>{1.5, 2.5, 2.5}));
    EXPECT_EQ(g.at(0, 0).sets[1].y, (std::vector<double>{6, 7, 8}));
    EXPECT_EQ(g.at(0, 0).sets[1].xName, "period 2");

    // A descriptor naming no set leaves the plots empty.
    p.detectSetIndex = 5;
    g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
    EXPECT_TRUE(g.at(0, 0).sets.empty());
}

TEST(EventEnsemblePlotData, ParameterMenusAndJitterTags)
{
    EventEnsemble ens;
    auto x = gridExp({{1, 1}});
    x->cells[0]->channels["ad"]->detectSets.push_back(std::make_shared<EventEnsembleDetectSet>());
    ens.addExp(x);
    ens.setEventSetName("A", 0);
    ens.setEventSetName("B", 1);
    ens.setPeriodName("baseline", 0);
    const auto compared = eventEnsembleParamList(ens, *ens.plot1->comparedParam, false);
    const auto main = eventEnsembleParamList(ens, *ens.plot1, true);
    EXPECT_EQ(compared.front().title, "(histogram)");
    EXPECT_TRUE(compared.front().selected);
    EXPECT_EQ(main.front().identifier, "eventFreq");
    EXPECT_TRUE(main.front().selected);
    EXPECT_EQ(main[1].toolTip, "event freq subtracted by event freq of baseline(baseline) in each cell");
    std::vector<int64_t> tags;
    for (const auto& it : main)
        if (it.identifier == "smallestJitter")
            tags.push_back(it.tag);
    const int64_t b8 = 256, b16 = 65536, b24 = 16777216;
    EXPECT_EQ(tags, (std::vector<int64_t>{b24, b8, b24 + b16, b16 + b8, b24 + 1, b8 + 1, b24 + b16 + 1, b16 + b8 + 1}));
    EXPECT_EQ(main[12].title, "smallest jitter [peak time (A)] vs [peak time (B)]");
    // The descriptor reads a jitter item back and the list then marks it.
    ens.plot1->readIdentifier("smallestJitter", b16 + b8 + 1);
    int selected = 0;
    for (const auto& it : eventEnsembleParamList(ens, *ens.plot1, true))
        if (it.selected) {
            ++selected;
            EXPECT_EQ(it.tag, b16 + b8 + 1);
        }
    EXPECT_EQ(selected, 1);
    // A single set offers no jitter; an empty base name ends "baseline in each cell".
    EventEnsemble one;
    one.addExp(gridExp({{1, 1}}));
    one.setPeriodName("", 0);
    const auto list = eventEnsembleParamList(one, *one.plot1, true);
    EXPECT_EQ(list.back().identifier, "distanceUm");
}

// With one period shown and a clustering switched on, the total's column collects the clusters'
// columns in their colours; where the clustering shown gives no columns of its own (waveform
// clusters with the waveforms hidden) the total fills its column itself, rather than staying empty.
TEST(EventEnsemblePlotData, regressionOnePeriodWithoutClusterColumnsStillDrawsItsDots)
{
    EventEnsemble ens;
    ens.addExp(oneSetExp(
        [] {
            auto set = std::make_shared<EventEnsembleDetectSet>();
            for (const auto& [t, peak] : std::vector<std::pair<double, double>>{{1, 0.5}, {2, 1.5}, {6, 2.5}})
                set->events.push_back(
                    std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", t}, {"peakVal", peak}}));
            return set;
        }(),
        10, {}));
    EventEnsemblePlot& p = *ens.plot1;
    p.plotType = "peakVal";
    p.comparedParam->plotType = "lapseSec";
    const EventEnsemblePlotColors colors{{0x0000FF}, 0x000000};
    const struct {
        const char* what;
        bool showsWaveform, waveformCluster, paramCluster;
        int colN;
        size_t totalSets;
    } cases[] = {
        {"no clustering", false, false, false, 1, 1},
        {"waveform clusters, waveforms hidden", false, true, false, 1, 1},
        {"waveform clusters shown", true, true, false, 4, 1},
        {"parameter clusters", false, false, true, 4, 1},
    };
    for (const auto& c : cases) {
        p.showsWaveform = c.showsWaveform;
        p.isWaveformCluster = c.waveformCluster;
        p.isEventParamCluster = c.paramCluster;
        // Every event in the first cluster of both kinds.
        for (const auto& e : ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events)
            e->eventParamClusterID = e->waveformClusterID = 0;
        EventEnsemblePlotGrid g = eventEnsemblePlotGrid(ens, ens.exps, colors, false, {-1, 1});
        EXPECT_EQ(g.colN, c.colN) << c.what;
        ASSERT_EQ(g.at(0, 0).sets.size(), c.totalSets) << c.what;
        EXPECT_EQ(g.at(0, 0).sets[0].x, (std::vector<double>{0.5, 1.5, 2.5})) << c.what;
        EXPECT_EQ(g.at(0, 0).sets[0].y, (std::vector<double>{1, 2, 6})) << c.what;
        // In the first cluster's red where there are cluster columns, else in the period's blue.
        EXPECT_EQ(g.at(0, 0).sets[0].rgb, c.colN > 1 ? 0xFF0000u : 0x0000FFu) << c.what;
    }
}
