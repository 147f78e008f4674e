// The correlation model: lag grids, layouts, and averaging.
#include "fcs/Correlation.h"
#include "fcs/ExtractedCorrelation.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CorrelationLayout, LagGridFromOneWithoutDuplicatesBelowTheLongestLag)
{
    const std::vector<int32_t> lags = qv::Correlation::lagGrid(0.01, 1.0);
    ASSERT_GE(lags.size(), 10u);
    EXPECT_EQ(lags[0], 1);
    EXPECT_EQ(lags[1], 2);
    EXPECT_EQ(lags[2], 3);
    for (size_t i = 1; i < lags.size(); ++i)
        EXPECT_GT(lags[i], lags[i - 1]);
    EXPECT_LT(lags.back(), 100);
    EXPECT_GE(lags.back(), 95);   // 100 candidates per decade reach close to the end
}

TEST(CorrelationLayout, DegenerateRangesGiveNoLags)
{
    EXPECT_TRUE(qv::Correlation::lagGrid(1.0, 1.0).empty());
    EXPECT_TRUE(qv::Correlation::lagGrid(1.0, 0.5).empty());
    EXPECT_TRUE(qv::Correlation::lagGrid(0.0, 10.0).empty());
    EXPECT_TRUE(qv::Correlation::lagGrid(0.01, std::nan("")).empty());
    EXPECT_TRUE(qv::Correlation::lagGrid(0.01, INFINITY).empty());
    qv::Correlation c;
    c.setup(2, 1, nullptr, 1, nullptr, false, 1.0, 1.0);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_TRUE(c.points[0]->units[0]->g.empty());
}

TEST(CorrelationLayout, UnitsGetLagsIntervalsAndCounters)
{
    qv::Correlation c;
    c.setup(1, 1, nullptr, 4, nullptr, false, 0.5, 100.0);
    const qv::corr::FcsUnit& u = *c.points[0]->units[0];
    ASSERT_FALSE(u.tau.empty());
    ASSERT_EQ(u.intervals.size(), u.tau.size());
    EXPECT_EQ(u.g.size(), u.tau.size());
    for (size_t i = 0; i < u.tau.size(); ++i) {
        EXPECT_DOUBLE_EQ(u.tau[i], u.intervals[i].lag * 0.5);
        EXPECT_EQ(u.intervals[i].mode, 4);
    }
}

TEST(CorrelationLayout, CrossUnitsPerPairAndSegment)
{
    qv::Correlation c;
    const std::vector<RGBColor> colors = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
    c.setup(3, 2, nullptr, 1, &colors, true, 0.01, 1.0);
    ASSERT_EQ(c.crossUnits.size(), 12u);
    EXPECT_EQ(c.crossUnits[0]->color, colors[3]);   // nPoints + 0
    EXPECT_EQ(c.crossUnits[1]->color, colors[4]);
    EXPECT_EQ(c.crossUnits[2]->color, colors[0]);   // (3 + 2) mod 5
    EXPECT_EQ(c.points[1]->units[0]->color, colors[1]);
}

TEST(CorrelationLayout, OnePointWithCorrelationOnKeepsTheDefaultRed)
{
    qv::Correlation c;
    const std::vector<RGBColor> colors = {{1, 2, 3}};
    c.setup(1, 1, nullptr, 1, &colors, false, 0.01, 1.0);
    EXPECT_EQ(c.points[0]->units[0]->color, (RGBColor{61440, 0, 0}));
}

TEST(CorrelationLayout, DefaultPalette)
{
    qv::Correlation c;
    EXPECT_EQ(c.defaultColor(0), (RGBColor{61440, 0, 0}));
    EXPECT_EQ(c.defaultColor(21), (RGBColor{3171, 22199, 30340}));
    EXPECT_EQ(c.defaultColor(19), (RGBColor{24576, 24576, 24576}));
}

namespace {

std::unique_ptr<qv::CorrelationDivMean> curve(const std::vector<double>& tau, const std::vector<double>& g,
                                              const QString& name = "c")
{
    auto c = std::make_unique<qv::CorrelationDivMean>();
    c->name = name;
    c->setup(1, 1, &tau, 0, nullptr, false, tau.front(), tau.back());
    c->points[0]->units[0]->g = g;
    c->points[0]->units[0]->updatePeak();
    return c;
}

std::vector<double> ramp(size_t n, double step)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = step * double(i + 1);
    return v;
}

} // namespace

TEST(CorrelationMean, MeanAndSampleDeviationPerLag)
{
    const std::vector<double> tau = ramp(12, 0.01);
    auto a = curve(tau, std::vector<double>(12, 1.0), "a");
    auto b = curve(tau, std::vector<double>(12, 3.0), "b");
    qv::CorrelationMean m;
    m.append(std::move(a));
    m.append(std::move(b));
    m.update(false);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.mean.name, "meana");
    const qv::corr::FcsUnit& u = *m.mean.points.at(0)->units.at(0);
    ASSERT_EQ(u.g.size(), 12u);
    EXPECT_DOUBLE_EQ(u.g[5], 2.0);
    EXPECT_NEAR(u.sd[5], std::sqrt(2.0), 1e-12);   // (1-2)^2 + (3-2)^2 over n - 1
    EXPECT_DOUBLE_EQ(u.peak, 2.0);
    m.update(true);   // each curve divided by its own peak first
    EXPECT_DOUBLE_EQ(m.mean.points[0]->units[0]->g[0], 1.0);
}

// The spread of a mean at a lag where its curves agree is 0: the sum of squares, rounded, can
// come out a hair below the square of the sum over the count, and its root would be no number,
// leaving a gap in the band and in the exported std wave. Where they differ it is the sample
// deviation (n - 1), and a single curve has none.
TEST(CorrelationMean, CurvesThatAgreeHaveNoSpread)
{
    const std::vector<double> tau = ramp(12, 0.01);
    const struct {
        std::vector<double> values;   // one flat curve each
        double sd;
    } cases[] = {
        {{0.1, 0.1, 0.1}, 0.0},
        {{0.3, 0.3, 0.3, 0.3, 0.3}, 0.0},
        {{0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7}, 0.0},
        {{0.5}, 0.0},
        {{1.0, 2.0, 6.0}, std::sqrt(7.0)},   // mean 3: (4 + 1 + 9) / 2
    };
    for (const auto& k : cases) {
        qv::CorrelationMean m;
        for (double v : k.values)
            m.append(curve(tau, std::vector<double>(12, v)));
        m.update(false);
        ASSERT_TRUE(m.valid) << k.values.size();
        const qv::corr::FcsUnit& u = *m.mean.points.at(0)->units.at(0);
        ASSERT_EQ(u.sd.size(), 12u);
        for (size_t i = 0; i < u.sd.size(); ++i)
            EXPECT_NEAR(u.sd[i], k.sd, 1e-12) << k.values.front() << " x" << k.values.size() << " lag " << i;
    }
}

// Command 9 leaves the address of the settings of the last curve it reaches: the last curve of
// the last point, never a point's cross curve; with segments, the last curve of their mean.
TEST(CorrelationCommands, SettingsAddressIsThatOfTheLastCurveReached)
{
    const std::vector<double> tau = ramp(12, 0.01);
    qv::CorrelationDivMean c;
    c.setup(2, 2, &tau, 0, nullptr, false, tau.front(), tau.back());
    ASSERT_TRUE(c.points[1]->hasFccsData());
    CorrelationParam* settings = nullptr;
    c.doCommand(qv::corr::kCmdSettingsAddress, &settings);
    EXPECT_EQ(settings, &c.points[1]->units[1]->fit.settings);

    c.segments.push_back(std::make_unique<qv::Correlation>());
    c.segments.back()->setup(2, 2, &tau, 0, nullptr, false, tau.front(), tau.back());
    c.segmentList.push_back(c.segments.back().get());
    c.mean.setup(1, 3, &tau, 0, nullptr, false, tau.front(), tau.back());
    settings = nullptr;
    c.doCommand(qv::corr::kCmdSettingsAddress, &settings);
    EXPECT_EQ(settings, &c.mean.points[0]->units[2]->fit.settings);
}

TEST(CorrelationMean, LagListsMustShareTenValues)
{
    const std::vector<double> ref = ramp(12, 0.01);
    for (size_t common : {9u, 10u}) {
        std::vector<double> other = ref;
        for (size_t i = common; i < other.size(); ++i)
            other[i] += 0.001;
        qv::CorrelationMean m;
        m.append(curve(ref, std::vector<double>(12, 1.0)));
        m.append(curve(other, std::vector<double>(12, 1.0)));
        m.update(false);
        if (common == 9) {
            EXPECT_FALSE(m.valid);
            EXPECT_EQ(m.mean.name, "mean error (tau list mismatch)");
            EXPECT_TRUE(m.mean.points.empty());
        } else {
            ASSERT_TRUE(m.valid);
            EXPECT_EQ(m.mean.points[0]->units[0]->g.size(), 10u);
        }
    }
}

TEST(CorrelationMean, MismatchTexts)
{
    const std::vector<double> tau = ramp(12, 0.01);
    auto twoPoints = std::make_unique<qv::CorrelationDivMean>();
    twoPoints->setup(2, 1, &tau, 0, nullptr, false, tau.front(), tau.back());
    auto otherRes = curve(ramp(12, 0.02), std::vector<double>(12, 1.0));
    struct Case {
        std::unique_ptr<qv::CorrelationDivMean> second;
        const char* name;
    };
    Case cases[] = {
        {std::move(otherRes), "mean error (time resolution mismatch)"},
        {std::move(twoPoints), "mean error (mismatch in point number)"},
    };
    for (Case& c : cases) {
        qv::CorrelationMean m;
        m.append(curve(tau, std::vector<double>(12, 1.0)));
        m.append(std::move(c.second));
        m.update(false);
        EXPECT_EQ(m.mean.name, c.name);
    }
    qv::CorrelationMean none;
    none.update(false);
    EXPECT_EQ(none.mean.name, "mean error");
}

TEST(CorrelationMean, SegmentMeanLeavesOutAShortLastSegment)
{
    const std::vector<double> tau = ramp(4, 0.01);
    qv::CorrelationDivMean c;
    c.setup(1, 1, &tau, 0, nullptr, false, tau.front(), tau.back());
    c.mean.setup(1, 1, &tau, 0, nullptr, false, tau.front(), tau.back());
    const double values[] = {1.0, 3.0, 100.0};
    const uint32_t samples[] = {1000, 1000, 700};
    for (int s = 0; s < 3; ++s) {
        qv::Correlation* target = &c;
        if (s > 0) {
            c.segments.push_back(std::make_unique<qv::Correlation>());
            c.segments.back()->setup(1, 1, &tau, 0, nullptr, false, tau.front(), tau.back());
            c.segmentList.push_back(c.segments.back().get());
            target = c.segments.back().get();
        }
        auto& u = *target->points[0]->units[0];
        std::fill(u.g.begin(), u.g.end(), values[s]);
        u.storedSampleCount = samples[s];
    }
    c.calcMean();
    EXPECT_DOUBLE_EQ(c.mean.points[0]->units[0]->g[0], 2.0);
    EXPECT_DOUBLE_EQ(c.mean.points[0]->units[0]->peak, 2.0);
    // with segments the correlation shows the mean's curves
    EXPECT_EQ(&c.pointList(), &c.mean.points);
}

TEST(CorrelationCommands, PeaksLagRangeSettingsAndRemoval)
{
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.pasteText("0.001 1.5\r0.002 1.4\r0.004 1.3\r0.008 1.9\r"), 0);
    doc.setCurve("own", {0.5, 1, 2, 400}, {0.1, 0.2, 0.05, 0.0});
    EXPECT_NEAR(doc.largestPeak(), 0.9, 1e-12);
    double lo = 0, hi = 0;
    doc.lagRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.5);
    EXPECT_DOUBLE_EQ(hi, 400);
    EXPECT_EQ(doc.pointName(0), "own");
    EXPECT_TRUE(doc.pointName(1).isNull());

    CorrelationParam* settings = nullptr;
    doc.doCommand(qv::corr::kCmdSettingsAddress, &settings);
    EXPECT_EQ(settings, &doc.points[0]->units[0]->fit.settings);

    CorrelationParam p = correlationParam();
    p.fitTauFrom = 0.25;
    auto& u = *doc.points[0]->units[0];
    u.fit.fitted = 1;
    u.fit.refitRequested = 0;
    doc.doCommand(qv::corr::kCmdApplySettings, &p);
    EXPECT_EQ(u.fit.fitted, 0);
    EXPECT_EQ(u.fit.refitRequested, 1);
    EXPECT_DOUBLE_EQ(u.fit.settings.fitTauFrom, 0.25);

    doc.points[0]->marked = 1;
    doc.doCommand(qv::corr::kCmdFlagMarked, nullptr, nullptr);
    bool node = false;
    doc.doCommand(qv::corr::kCmdRemoveFlagged, nullptr, &node);
    EXPECT_TRUE(doc.points.empty());
    EXPECT_TRUE(node);
}

TEST(CorrelationCommands, CopiesAreDeepAndCrossTheirOwnCurves)
{
    qv::CorrelationDivMean c;
    c.name = "src";
    c.setup(1, 2, nullptr, 1, nullptr, false, 0.01, 1.0);
    const std::vector<double> tau = c.points[0]->units[0]->tau;
    c.points[0]->layout(2, true, nullptr, &tau, 0, 0.01, nullptr);
    ASSERT_TRUE(c.points[0]->hasFccsData());
    qv::CorrelationDivMean copy(c);
    EXPECT_EQ(copy.name, "src");
    EXPECT_EQ(copy.segmentList.at(0), &copy);
    EXPECT_EQ(copy.points[0]->cross.unit1, copy.points[0]->units[0].get());
    copy.points[0]->units[0]->g[0] = 42;
    EXPECT_NE(c.points[0]->units[0]->g[0], 42);
    EXPECT_EQ(c.points[0]->units[0]->color, (RGBColor{3171, 22199, 30340}));
    EXPECT_EQ(c.points[0]->cross.color, (RGBColor{2048, 2048, 65535}));
}

// A computed curve's photon count is the sum of the first record's counters truncated to an
// integer, whatever its size: a long record of bright samples sums past 32 bits and must not
// wrap round (which turned 5,000,000,000 photons into 705,032,704 and a count rate seven times
// too small). Its stored form is 32 bits, so a larger count is stored as the largest it holds,
// as the sample count is (and a sum below 0, of a signed trace, as none).
TEST(CorrelationLayout, PhotonCountIsTheTruncatedSumAtAnySize)
{
    struct Case {
        double cur, lead, lagged;
        int64_t count;
        uint32_t stored;
    };
    const Case cases[] = {
        {100.0, 150.0, 50.9, 300, 300},
        {2.0e9, 2.5e9, 0.5e9, 5000000000, UINT32_MAX},
        {4294967295.0, 0.0, 0.0, 4294967295, UINT32_MAX},
        {4294967295.0, 1.0, 0.0, 4294967296, UINT32_MAX},
        // A signed trace (an A/D record) can sum below 0: the sum as it is, stored as no count.
        {-10.0, 4.0, -0.5, -6, 0},
    };
    for (const Case& k : cases) {
        qv::Correlation c;
        c.setup(1, 1, nullptr, 1, nullptr, false, 0.01, 1.0);
        qv::corr::FcsUnit& u = *c.points[0]->units[0];
        ASSERT_FALSE(u.intervals.empty());
        u.intervals[0].cur = k.cur;
        u.intervals[0].sumLead = k.lead;
        u.intervals[0].sumDirect = 1e12;   // not one of the counted fields
        u.intervals[0].lagged = k.lagged;
        EXPECT_EQ(int64_t(u.photonCount()), k.count) << k.cur;

        qv::corr::BlockBuffer out;
        u.doCommand(qv::corr::kCmdWrite, &out);
        qv::corr::ReadState state;
        qv::corr::ReadPosition in(out.bytes.data(), out.bytes.data() + out.bytes.size(), &state);
        qv::corr::FcsUnit back;
        ASSERT_EQ(back.doCommand(qv::corr::kCmdRead, &in), 0);
        EXPECT_EQ(back.storedPhotonCount, k.stored) << k.cur;
        EXPECT_EQ(uint64_t(back.photonCount()), uint64_t(k.stored)) << "read back: no interval records";
    }
}
