// Cluster analyses of an ensemble: events with three well-separated groups of parameters or
// waveform shapes, checked against scikit-learn's Gaussian mixture on the same numbers.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "core/pref.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace {

struct ClusterFixture {
    EventEnsemble ens;
    std::vector<std::pair<double, double>> points;   // (peak, half width) of every event

    // Groups of 25, 13 and 7 events around three centres, then one event without a half width.
    ClusterFixture()
    {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.3);
        auto set = std::make_shared<EventEnsembleDetectSet>();
        const struct {
            int n;
            double peak, width;
        } groups[] = {{25, 1, 1}, {13, 8, 2}, {7, 3, 9}};
        double t = 0.5;
        for (const auto& g : groups) {
            for (int i = 0; i < g.n; ++i) {
                const double p = g.peak + noise(rng), w = g.width + noise(rng);
                points.emplace_back(p, w);
                set->events.push_back(std::make_shared<EventEnsembleEvent>(
                    QVariantMap{{"lapseSec", t}, {"peakVal", p}, {"halfWidthSec", w}}));
                t += 1;
            }
        }
        set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", t}, {"peakVal", 1.0}}));
        ens.addExp(oneSetExp(set, 100, {}));
        auto& a = *ens.clusterAnalysis;
        a.clusterParameters.clear();
        for (const char* kind : {"peakVal", "halfWidthSec"}) {
            auto p = std::make_shared<EventEnsemblePlotSingle>(&ens);
            p->plotType = kind;
            a.clusterParameters.push_back(p);
        }
        a.clusterN = 3;
        a.kmIter = 10;
        a.emIter = 10;
        a.sheedModeIndex = 3;   // static spread: no random start
    }
    const EventEnsembleEventList& events() const
    {
        return ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events;
    }
};

class EventEnsembleCluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref("EventEnsembleClusterAnalysisPrefs").setValue(QVariant());
        Pref("EventEnsembleClusterAnalysisWaveformPrefs").setValue(QVariant());
    }
};

} // namespace

TEST_F(EventEnsembleCluster, ParameterClustersMatchScikitLearn)
{
    ClusterFixture f;
    auto& a = *f.ens.clusterAnalysis;
    a.calc(f.ens.exps);
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.clusterHistogram, (std::vector<int>{1, 25, 13, 7}));
    EXPECT_EQ(f.events().back()->eventParamClusterID, -1);   // no half width: left out
    // Labels follow cluster size: the big group is label 0.
    EXPECT_EQ(f.events()[0]->eventParamClusterID, 0);
    EXPECT_EQ(f.events()[30]->eventParamClusterID, 1);
    EXPECT_EQ(f.events()[40]->eventParamClusterID, 2);
    const std::vector<EventEnsembleClusterTextRun> info{
        {"1 25, ", 0}, {"2 13, ", 1}, {"3 7, ", 2}, {"not included: 1", -1}};
    EXPECT_EQ(a.infoText(), info);

    // scikit-learn's mixture on the same points gives the same partition.
    std::string in;
    for (const auto& [p, w] : f.points)
        in += std::to_string(p) + " " + std::to_string(w) + "\n";
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys, numpy as np\n"
                          "from sklearn.mixture import GaussianMixture\n"
                          "x = np.loadtxt(sys.stdin)\n"
                          "print(' '.join(map(str, GaussianMixture(3, random_state=0).fit_predict(x))))\"",
                          in, &out));
    std::istringstream labels(out);
    std::map<int, int> mapping;   // scikit-learn's label -> ours
    for (size_t i = 0; i < f.points.size(); ++i) {
        int peer = -9;
        labels >> peer;
        const int ours = f.events()[i]->eventParamClusterID;
        const auto [it, fresh] = mapping.emplace(peer, ours);
        EXPECT_EQ(it->second, ours) << "event " << i;
        (void)fresh;
    }
    EXPECT_EQ(mapping.size(), 3u);
}

TEST_F(EventEnsembleCluster, FailedRunsAndNothingToCluster)
{
    ClusterFixture f;
    auto& a = *f.ens.clusterAnalysis;
    // Nothing to cluster: no change at all.
    f.events()[0]->eventParamClusterID = 5;
    a.clusterN = 1;
    a.calc(f.ens.exps);
    EXPECT_FALSE(a.valid);
    EXPECT_EQ(f.events()[0]->eventParamClusterID, 5);
    // Keep-existing seeding starts from no model: the run fails, every event gets -1 and the
    // summary is empty.
    a.clusterN = 3;
    a.sheedModeIndex = 1;
    a.calc(f.ens.exps);
    EXPECT_FALSE(a.valid);
    EXPECT_EQ(a.clusterIndexListIfValid(), nullptr);
    EXPECT_TRUE(a.clusterHistogram.empty());
    EXPECT_TRUE(a.infoText().empty());
    EXPECT_EQ(f.events()[0]->eventParamClusterID, -1);
    // More clusters than included events fails the same way.
    a.sheedModeIndex = 3;
    a.clusterN = 50;
    a.calc(f.ens.exps);
    EXPECT_FALSE(a.valid);
    EXPECT_EQ(EventEnsembleClusterAnalysis::clusterColorRgb(9, 0x111111), 0x808080u);
    EXPECT_EQ(EventEnsembleClusterAnalysis::clusterColorRgb(-1, 0x111111), 0x111111u);
    EXPECT_EQ(EventEnsembleClusterAnalysis::clusterColorRgb(0, 0x111111), 0xFF0000u);
}

TEST_F(EventEnsembleCluster, regressionAnInfiniteParameterLeavesItsEventOutAsAMissingOneDoes)
{
    // The first event's peak infinite, then not a number: either way that event is left out
    // and the others cluster as before.
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        ClusterFixture f;
        f.events()[0]->dict["peakVal"] = bad;
        auto& a = *f.ens.clusterAnalysis;
        a.calc(f.ens.exps);
        ASSERT_TRUE(a.valid) << bad;
        EXPECT_EQ(a.clusterHistogram, (std::vector<int>{2, 24, 13, 7})) << bad;
        EXPECT_EQ(f.events()[0]->eventParamClusterID, -1) << bad;
        EXPECT_EQ(f.events()[1]->eventParamClusterID, 0) << bad;
    }
}

namespace {

// Events every 20 s on a one-second grid: rising ramps, falling ramps and flat pieces; the last
// event's window holds only 7 points. `gapAt` (a sample index, or -1) holds no number.
struct RampEnsemble {
    EventEnsemble ens;
    std::shared_ptr<EventEnsembleDetectSet> set = std::make_shared<EventEnsembleDetectSet>();

    explicit RampEnsemble(int gapAt = -1)
    {
        const int n = 400;
        std::vector<float> data(n, 0.0f), times(n);
        for (int i = 0; i < n; ++i)
            times[size_t(i)] = float(i);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int k = 0; k < 18; ++k) {
            const int peak = 10 + 20 * k;
            for (int j = -5; j <= 5; ++j) {
                const float shape = k % 3 == 0 ? float(j) : k % 3 == 1 ? float(-j) : 0.0f;
                data[size_t(peak + j)] = shape + noise(rng);
            }
            set->events.push_back(std::make_shared<EventEnsembleEvent>(
                QVariantMap{{"lapseSec", double(peak)}, {"lapseFrame", peak}, {"peakVal", 1.0}}));
        }
        set->events.push_back(std::make_shared<EventEnsembleEvent>(
            QVariantMap{{"lapseSec", 398.0}, {"lapseFrame", 398}, {"peakVal", 1.0}}));
        if (gapAt >= 0)
            data[size_t(gapAt)] = std::numeric_limits<float>::quiet_NaN();
        set->dict = {{"waveformF32_baseline", eventEnsembleFloatBlock(n, [](int64_t) { return 0.0f; })}};
        set->hasDict = true;
        auto ch = std::make_shared<EventEnsembleChan>();
        ch->dict = {{"dataTypeID", "ad"},
                    {"waveformF32", eventEnsembleFloatBlock(n, [&](int64_t i) { return data[size_t(i)]; })}};
        ch->hasDict = true;
        ch->detectSets.push_back(set);
        auto cell = std::make_shared<EventEnsembleCell>();
        cell->channels.insert("ad", ch);
        auto x = std::make_shared<EventEnsembleExp>();
        x->totalDurationSec = n;
        x->dict = {{"lapseArrayF32", eventEnsembleFloatBlock(n, [&](int64_t i) { return times[size_t(i)]; })}};
        x->hasDict = true;
        x->cells.push_back(cell);
        ens.addExp(x);
        auto& a = *ens.clusterAnalysisWaveform;
        a.clusterN = 3;
        a.waveformDataPointN = 21;
        a.kmIter = 10;
        a.emIter = 10;
        a.sheedModeIndex = 3;
        a.isMethodDiag = 1;
    }
};

} // namespace

TEST_F(EventEnsembleCluster, WaveformShapesClusterAndShortOnesAreLeftOut)
{
    RampEnsemble f;
    EventEnsemble& ens = f.ens;
    const auto& set = f.set;
    auto& a = *ens.clusterAnalysisWaveform;
    a.calc(ens.exps, {-5.5, 5.5});
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.clusterHistogram, (std::vector<int>{1, 6, 6, 6}));
    EXPECT_EQ(set->events.back()->waveformClusterID, -1);
    for (int k = 3; k < 18; ++k)
        EXPECT_EQ(set->events[size_t(k)]->waveformClusterID, set->events[size_t(k % 3)]->waveformClusterID) << k;
    EXPECT_NE(set->events[0]->waveformClusterID, set->events[1]->waveformClusterID);
    EXPECT_NE(set->events[1]->waveformClusterID, set->events[2]->waveformClusterID);
    // Eight points are enough.
    set->events.back()->dict["lapseSec"] = 397.0;
    set->events.back()->dict["lapseFrame"] = 397;
    a.calc(ens.exps, {-5.5, 5.5});
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.clusterHistogram[0], 0);
    EXPECT_GE(set->events.back()->waveformClusterID, 0);
    // No resampling points: nothing is clustered.
    a.waveformDataPointN = 0;
    set->events[0]->waveformClusterID = 4;
    a.calc(ens.exps, {-5.5, 5.5});
    EXPECT_FALSE(a.valid);
    EXPECT_EQ(set->events[0]->waveformClusterID, 4);
}

TEST_F(EventEnsembleCluster, regressionAWaveformWithAGapIsLeftOutAndTheOthersStillCluster)
{
    // Sample 52 lies in the window of the first flat piece (event 2 at 50 s): that one waveform
    // holds no number there; it is left out and the others cluster as without it.
    RampEnsemble f(52);
    auto& a = *f.ens.clusterAnalysisWaveform;
    a.calc(f.ens.exps, {-5.5, 5.5});
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.clusterHistogram, (std::vector<int>{2, 6, 6, 5}));
    EXPECT_EQ(f.set->events[2]->waveformClusterID, -1);
    EXPECT_EQ(f.set->events.back()->waveformClusterID, -1);
    for (int k = 3; k < 18; ++k)
        EXPECT_EQ(f.set->events[size_t(k)]->waveformClusterID, f.set->events[size_t(k % 3 == 2 ? 5 : k % 3)]->waveformClusterID)
            << k;
    EXPECT_NE(f.set->events[0]->waveformClusterID, f.set->events[1]->waveformClusterID);
    EXPECT_NE(f.set->events[1]->waveformClusterID, f.set->events[5]->waveformClusterID);
}
