// The correlation object family and the correlation window object without a window: the empty
// state, the lists answered once segments exist, the scanning counts, the on/off test of the
// dialog side, the set-up from the window's binning control and the full recomputation.
#include "fcs/CorrelationUI.h"
#include "fcs/ExtractedCorrelation.h"
#include "fcs/correlationEstimators.h"
#include "fcs/correlationFitText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// A window object whose dialog side is a map of control values, fed from a held trace.
class TableWindowObject : public qv::CorrelationUI {
public:
    bool open = false;
    std::map<int64_t, int32_t> controls;
    std::vector<int16_t> trace;
    int64_t perRecord = 0;
    std::vector<std::string> calls;

    bool dialogIsOpen() const override { return open; }
    int32_t dialogControlValue(int64_t tag) const override
    {
        const auto it = controls.find(tag);
        return it == controls.end() ? 0 : it->second;
    }
    void refreshBrowser() override { calls.push_back("browser"); }
    bool isComplete() const override
    {
        return !points.empty() && !points.front()->units.empty() &&
               int64_t(points.front()->units.front()->sampleCount) == int64_t(trace.size());
    }
    bool isDataLoaded() const override { return !trace.empty(); }
    double recordIntervalMs() const override { return 0.1; }
    double maxLagMs() const override { return double(trace.size()) * 0.1 / 10.0; }
    int64_t samplesPerRecord() const override { return perRecord; }
    statusT setUp() override
    {
        calls.push_back("setUp");
        CorrelationUI::setUp();
        EXPECT_TRUE(busy);
        setUpCorrelation(1, 1, nullptr, nullptr, false, recordIntervalMs(), maxLagMs());
        return 0;
    }
    void feed(int lookup) override
    {
        calls.push_back("feed" + std::to_string(lookup));
        takeSamples(trace.data(), int64_t(trace.size()), 1, 0, 1);
    }
    void beginCompute() override { calls.push_back(recomputing ? "begin(recomputing)" : "begin"); }
    void endCompute() override { calls.push_back("end"); }
    void rebuildCorrelationPlots() override { calls.push_back("plots"); }
};

std::vector<int16_t> noisyTrace(int64_t n, uint32_t seed)
{
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = int16_t(500 + int((seed >> 16) % 101));
    }
    return x;
}

} // namespace

TEST(CorrelationObject, AFreshObjectIsEmptyAndItsOwnOnlySegment)
{
    TableWindowObject c;
    EXPECT_EQ(&c.pointList(), &c.points);
    EXPECT_EQ(&c.unitList(), &c.crossUnits);
    EXPECT_TRUE(c.pointList().empty());
    EXPECT_EQ(c.samplesProcessed(), 0);
    EXPECT_EQ(c.countValue(0, 0), -1.0);
    EXPECT_EQ(c.pointValue(0, 0), -1.0);
    ASSERT_EQ(c.segmentList.size(), 1u);
    EXPECT_EQ(c.segmentList[0], &c);
    EXPECT_TRUE(c.isRecomputable());
    EXPECT_EQ(c.dataName(), QString());
    EXPECT_FALSE(c.busy);
    EXPECT_FALSE(c.recomputing);
    EXPECT_TRUE(c.multiList.empty());
    // The window object's defaults.
    EXPECT_DOUBLE_EQ(c.CorrelationUI::recordIntervalMs(), 0.001);
    EXPECT_DOUBLE_EQ(c.CorrelationUI::maxLagMs(), 100000.0);
    EXPECT_EQ(c.exportPrediction(), kErrNotSupported);
    EXPECT_FALSE(c.hasLinkedWindow());
    EXPECT_EQ(c.eventCount(0, 0), 0);
    EXPECT_EQ(c.browserLabel(0, 0), QString());
    EXPECT_EQ(c.rowEventQuery(0), 0);
    EXPECT_EQ(c.browserMenuItems({1, 2}, nullptr), 0);
    EXPECT_EQ(c.browserMenuCommand(1, {1}), 0);
    EXPECT_EQ(c.plotFrame().s.x, 0.0);
}

// Segments of 100 steps: the object's lists become the mean's from the first new segment on.
TEST(CorrelationObject, OnceASegmentIsAppendedTheListsAreTheMeans)
{
    TableWindowObject c;
    c.open = true;
    c.controls[qv::CorrelationUI::kTagCorrelationPopup] = 2;
    c.trace = noisyTrace(1000, 7);
    c.setUp();
    c.segmentLength = 100 * 0.1 / 1000.0;   // s
    ASSERT_EQ(c.takeSamples(c.trace.data(), 60, 1, 0, 1), 0);
    EXPECT_TRUE(c.segments.empty());
    EXPECT_EQ(&c.pointList(), &c.points);
    ASSERT_EQ(c.takeSamples(c.trace.data() + 60, 60, 1, 0, 1), 0);
    ASSERT_EQ(c.segments.size(), 1u);
    EXPECT_EQ(&c.pointList(), &c.mean.points);
    EXPECT_EQ(&c.unitList(), &c.mean.crossUnits);
    ASSERT_EQ(c.segmentList.size(), 2u);
    EXPECT_EQ(c.segmentList[0], &c);
    EXPECT_EQ(c.segmentList[1], c.segments[0].get());
    EXPECT_EQ(c.samplesProcessed(), 120);
    // Clearing leaves the object as its only segment again.
    c.clearCorrelationData();
    EXPECT_TRUE(c.segments.empty());
    EXPECT_TRUE(c.points.empty());
    EXPECT_EQ(c.samplesProcessed(), 0);
    ASSERT_EQ(c.segmentList.size(), 1u);
    EXPECT_EQ(c.segmentList[0], &c);
}

TEST(CorrelationObject, OnlyAnOpenDialogWithThePopupOnTwoCorrelates)
{
    struct Case {
        bool open;
        int32_t popup;
        bool on;
    };
    for (const Case k : {Case{false, 2, false}, Case{false, 0, false}, Case{true, 0, false}, Case{true, 1, false},
                         Case{true, 2, true}, Case{true, 3, false}}) {
        TableWindowObject c;
        c.open = k.open;
        c.controls[qv::CorrelationUI::kTagCorrelationPopup] = k.popup;
        EXPECT_EQ(c.isCorrelationOn(), k.on) << k.open << " " << k.popup;
        EXPECT_EQ(c.isCorrelationShown(), k.on);
    }
}

// The set-up takes the estimators' binning mode from the window's control 1034, empties the
// grouped means, clears the busy flag and refreshes the browser; the cross unit of a point is
// laid out only while the correlation is on.
TEST(CorrelationObject, SetUpReadsTheBinningControlAndEmptiesTheGroups)
{
    for (int32_t mode : {0, 1, 4}) {
        TableWindowObject c;
        c.open = true;
        c.controls[qv::CorrelationUI::kTagCorrelationPopup] = 2;
        c.controls[qv::CorrelationUI::kTagBinningMode] = mode;
        c.multiList.push_back(std::make_unique<qv::CorrelationMulti>());
        c.busy = true;
        c.setUpCorrelation(1, 2, nullptr, nullptr, false, 0.01, 10.0);
        EXPECT_TRUE(c.multiList.empty());
        EXPECT_FALSE(c.busy);
        EXPECT_EQ(c.calls, std::vector<std::string>{"browser"});
        ASSERT_EQ(c.points.size(), 1u);
        ASSERT_EQ(c.points[0]->units.size(), 2u);
        ASSERT_FALSE(c.points[0]->units[0]->intervals.empty());
        for (const auto& r : c.points[0]->units[0]->intervals)
            EXPECT_EQ(r.mode, mode);
        EXPECT_TRUE(c.points[0]->hasFccsData());
    }
    TableWindowObject off;
    off.setUpCorrelation(1, 2, nullptr, nullptr, false, 0.01, 10.0);
    ASSERT_EQ(off.points.size(), 1u);
    EXPECT_FALSE(off.points[0]->hasFccsData());
}

TEST(CorrelationObject, ScanningSetUpKeepsAtLeastOneLineAndCountsOnlyWithItsMatrix)
{
    TableWindowObject c;
    c.scanningOn = true;
    c.perRecord = 1000;
    c.lineN = 0.25;
    c.setUpCorrelationUnits(2, 1, nullptr, 0, nullptr, false, 0.01, 1000.0);
    EXPECT_EQ(c.lineN, 1.0);
    // One line per record: the trace's step is the record's 1000 samples.
    ASSERT_FALSE(c.points[0]->units[0]->tau.empty());
    EXPECT_DOUBLE_EQ(c.points[0]->units[0]->tau[0], 10.0);
    EXPECT_EQ(c.countValue(1, 0), 0.0);
    EXPECT_EQ(c.countValue(2, 0), -1.0);
    EXPECT_EQ(c.countValue(0, 1), -1.0);
    EXPECT_EQ(c.countValue(-1, 0), -1.0);
    c.resetScanningData();
    EXPECT_EQ(c.countValue(0, 0), -1.0);
    EXPECT_EQ(c.countValue(1, 0), -1.0);
}

// The count-rate column of a report and of the browser read the correlation's point values;
// the scanning correlation answered -1 there whatever its window sums, so a line scan's report
// never showed its counts.
TEST(CorrelationObject, ScanningCountsReachTheReportsPointValue)
{
    TableWindowObject c;
    c.scanningOn = true;
    c.perRecord = 100000;
    c.lineN = 1000;
    c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 0.01, 20.0);
    const std::vector<int16_t> x = noisyTrace(20000, 3);
    ASSERT_EQ(c.binLineScan(x.data(), int64_t(x.size()), 1, 0, 1, false), 0);
    ASSERT_GT(c.countValue(0, 0), 0.0);
    EXPECT_EQ(c.pointValue(0, 0), c.countValue(0, 0));
    const qv::Correlation& asRoot = c;
    EXPECT_EQ(asRoot.pointValue(0, 0), c.countValue(0, 0));
    EXPECT_EQ(asRoot.pointValue(0, 1), -1.0);
    c.scanningOn = false;
    EXPECT_EQ(asRoot.pointValue(0, 0), -1.0);
}

// The recomputation runs only with data: set-up, the whole feed (lookup 0) and the plots, between
// beginCompute and endCompute with the recomputing flag set; the curve equals a direct feed.
TEST(CorrelationObject, RecomputeSetsUpFeedsAndRebuildsBetweenBeginAndEnd)
{
    TableWindowObject c;
    c.open = true;
    c.controls[qv::CorrelationUI::kTagCorrelationPopup] = 2;
    EXPECT_EQ(c.recompute(), 0);
    EXPECT_TRUE(c.calls.empty());

    c.trace = noisyTrace(5000, 11);
    EXPECT_EQ(c.recompute(), 0);
    const std::vector<std::string> expected{"begin(recomputing)", "setUp", "browser", "feed0", "end", "plots"};
    EXPECT_EQ(c.calls, expected);
    EXPECT_FALSE(c.recomputing);
    EXPECT_FALSE(c.busy);
    EXPECT_TRUE(c.isComplete());

    qv::CorrelationScanningFCS direct;
    direct.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 0.1, 50.0);
    ASSERT_EQ(direct.binLineScan(c.trace.data(), 5000, 1, 0, 1, false), 0);
    ASSERT_EQ(c.points[0]->units[0]->g.size(), direct.points[0]->units[0]->g.size());
    EXPECT_EQ(c.points[0]->units[0]->g, direct.points[0]->units[0]->g);
    // A second recomputation starts from the empty state: the same curve, not twice the sums.
    EXPECT_EQ(c.recompute(), 0);
    EXPECT_EQ(int64_t(c.points[0]->units[0]->sampleCount), 5000);
    EXPECT_EQ(c.points[0]->units[0]->g, direct.points[0]->units[0]->g);
}

// Curves read from a file are complete and have nothing to be computed from again: the
// recomputation keeps them and the object is no live correlation; two channels keep their cross
// curve.
TEST(CorrelationObject, AnExtractedCorrelationKeepsItsCurvesThroughARecomputation)
{
    qv::ExtractedCorrelation doc;
    doc.setCurve(QStringLiteral("c1"), {0.01, 0.1, 1.0, 10.0}, {0.5, 0.4, 0.2, 0.01});
    ASSERT_EQ(doc.points.size(), 1u);
    const std::vector<double> g = doc.points[0]->units[0]->g;
    EXPECT_TRUE(doc.isComplete());
    EXPECT_FALSE(doc.isDataLoaded());
    EXPECT_FALSE(doc.isRecomputable());
    EXPECT_EQ(doc.recompute(), 0);
    ASSERT_EQ(doc.points.size(), 1u);
    EXPECT_EQ(doc.points[0]->units[0]->g, g);
    EXPECT_FALSE(doc.busy);
    const std::vector<double> lags{0.01, 0.1, 1.0, 10.0};
    doc.setup(1, 2, &lags, 0, nullptr, false, lags.front(), lags.back());
    EXPECT_TRUE(doc.points[0]->hasFccsData());
}

// A longest lag beyond what a lag in samples can count (2^31 - 1) ends the grid there: the lags
// cast past it came out negative or wrapped, and the estimators read before their samples.
TEST(CorrelationObject, TheLagGridEndsAtTheLargestCountableLag)
{
    for (double maxLag : {1.0e6, 1.0e9, 1.0e14, 1.0e300}) {
        const std::vector<int32_t> lags = qv::Correlation::lagGrid(0.001, maxLag);
        ASSERT_FALSE(lags.empty()) << maxLag;
        EXPECT_EQ(lags.front(), 1);
        for (size_t i = 1; i < lags.size(); ++i)
            ASSERT_GT(lags[i], lags[i - 1]) << maxLag << " at " << i;
        EXPECT_LT(double(lags.back()) * 0.001, maxLag);
    }
    EXPECT_GT(qv::Correlation::lagGrid(0.001, 1.0e14).back(), 2000000000);
}

// An object whose first segment entry could not be stored (its list left empty) still segments:
// the feed makes the entry, then appends each new segment after it.
TEST(CorrelationObject, AnObjectWithoutItsFirstSegmentEntryStillSegments)
{
    TableWindowObject c;
    c.trace = noisyTrace(1000, 5);
    c.setUp();
    c.segmentLength = 100 * 0.1 / 1000.0;   // 100 steps
    c.segmentList.clear();
    ASSERT_EQ(c.takeSamples(c.trace.data(), 250, 1, 0, 1), 0);
    ASSERT_EQ(c.segmentList.size(), 3u);
    EXPECT_EQ(c.segmentList[0], &c);
    EXPECT_EQ(c.segmentList[1], c.segments[0].get());
    EXPECT_EQ(c.segmentList[2], c.segments[1].get());
    EXPECT_EQ(int64_t(c.points[0]->units[0]->sampleCount), 100);
    EXPECT_EQ(int64_t(c.segments[1]->points[0]->units[0]->sampleCount), 50);
}
