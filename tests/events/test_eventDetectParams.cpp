// Measures of detected events: the dictionaries, labels, tables and text files, checked against
// values worked out by hand on small traces.
#include <gtest/gtest.h>

#include "events/eventDetectParams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// A trace of given values, `dt` ms apart.
class VectorTrace : public EventDetectTrace {
public:
    VectorTrace(std::vector<double> v, double dt) : v_(std::move(v)), dt_(dt) {}
    bool isDataReady() const override { return true; }
    int64_t dataLength() const override { return int64_t(v_.size()); }
    double valueAt(int64_t i) const override { return v_[size_t(i)]; }
    double intervalMs() const override { return dt_; }

private:
    std::vector<double> v_;
    double dt_;
};

EventDetectUnit unitAt(int32_t start, int32_t peak, int32_t end, float amp)
{
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = start;
    u.peakPos = peak;
    u.endPos = end;
    u.peakAmp = amp;
    return u;
}

void addUnit(EventDetectSet& s, const EventDetectUnit& u)
{
    const int64_t n = s.events.count();
    ASSERT_EQ(0, s.events.resize(n + 1));
    *s.events.elementAt(n) = u;
}

// A fixed baseline of 1.0 under every set.
struct ParamsTest : ::testing::Test {
    void SetUp() override
    {
        d.baseline.baselineMethod = 3;
        d.baseline.fixedBaselineVal = 1.0;
        for (auto& s : d.sets)
            s.owner = &d;
    }
    EventDetect d;
};

} // namespace

// A positive event: peak 5 above the baseline at point 4, samples 3 and 5 inside the half band,
// 2 and 6 outside: w = 4. Slope over 2 points of 0.5 ms each from the start at 2. Area of
// value - baseline over 2..6.
TEST_F(ParamsTest, DictionaryOfAPositiveEvent)
{
    const VectorTrace t({1, 1, 2, 4, 6, 4.5, 2, 1}, 0.5);
    EventDetectSet& s = d.sets[0];
    s.slopeDetectWidthPts = 2;
    s.slopeDetectWidthMsec = 1.0f;
    addUnit(s, unitAt(2, 4, 6, 5.0f));
    const std::vector<QVariantMap> m = eventParamDicts(s, t);
    ASSERT_EQ(1u, m.size());
    const QVariantMap& e = m[0];
    EXPECT_EQ(11, e.size());
    EXPECT_EQ(4, e.value("lapseFrame").toLongLong());
    EXPECT_DOUBLE_EQ(0.002, e.value("lapseSec").toDouble());
    EXPECT_FLOAT_EQ(5.0f, e.value("peakVal").toFloat());
    EXPECT_FLOAT_EQ(1.0f, e.value("baseVal").toFloat());
    EXPECT_EQ(2, e.value("startFrame").toLongLong());
    EXPECT_DOUBLE_EQ(0.003, e.value("endSec").toDouble());
    EXPECT_FLOAT_EQ(4.0f, e.value("slopePerMs").toFloat());   // (6 - 2) / 1 ms
    EXPECT_DOUBLE_EQ(4 * 0.5 / 1000.0, e.value("halfWidthSec").toDouble());
    EXPECT_DOUBLE_EQ((1 + 3 + 5 + 3.5 + 1) * 0.5 / 1000.0, e.value("areaUnderCurve").toDouble());
}

// User settings, the left walk's stop at index 1, a lone spike, a negative event and a slope
// window that leaves the data.
TEST_F(ParamsTest, EdgeCasesOfTheMeasures)
{
    const VectorTrace t({4, 4, 4, 1, 1, 8, 1, -3, 1, 1}, 1.0);
    EventDetectSet& s = d.sets[1];
    s.slopeDetectWidthPts = 3;
    s.slopeDetectWidthMsec = 3.0f;
    const struct {
        const char* what;
        EventDetectUnit u;
        int64_t peak;
        float value;
        int64_t width;
        bool slope;
    } cases[] = {
        // Peak 3 above baseline at 1; neighbours 0 and 2 inside the band, but 0 is never looked at.
        {"left walk stops at 1", unitAt(0, 1, 2, 3.0f), 1, 3.0f, 3, true},
        {"lone spike", unitAt(4, 5, 6, 7.0f), 5, 7.0f, 2, true},
        {"negative event, slope window past the end", unitAt(7, 7, 8, -4.0f), 7, -4.0f, 2, false},
        {"user peak and amplitude", [] {
             EventDetectUnit u = unitAt(4, 2, 6, 1.0f);
             u.userPeakPos = 5;
             u.useUserAmp = 1;
             u.legacyUserAmpInt = 7;
             return u;
         }(), 5, 7.0f, 2, true},
        {"user peak -1 falls back", [] {
             EventDetectUnit u = unitAt(4, 5, 6, 0.0f);
             u.userPeakPos = -1;
             u.legacyAmpInt = 7;
             return u;
         }(), 5, 7.0f, 2, true},
    };
    for (const auto& c : cases) {
        s.events.resize(0);
        addUnit(s, c.u);
        const QVariantMap e = eventParamDicts(s, t).at(0);
        EXPECT_EQ(c.peak, e.value("lapseFrame").toLongLong()) << c.what;
        EXPECT_FLOAT_EQ(c.value, e.value("peakVal").toFloat()) << c.what;
        EXPECT_DOUBLE_EQ(double(c.width) / 1000.0, e.value("halfWidthSec").toDouble()) << c.what;
        EXPECT_EQ(c.slope, e.contains("slopePerMs")) << c.what;
    }
}

// The table: the labels in display order with the unit, then one line per event; with no events
// the header line alone. The text files: one per set, "<name>.<k>.txt", replacing old ones.
TEST_F(ParamsTest, TablesAndTextFiles)
{
    QMap<QString, QString> labels;
    const QStringList keys = eventParamLabels(QStringLiteral("mV"), &labels);
    EXPECT_EQ((QStringList{"lapseSec", "peakVal", "baseVal", "startSec", "endSec", "slopePerMs", "halfWidthSec",
                           "areaUnderCurve", "lapseFrame", "startFrame", "endFrame"}),
              keys);
    EXPECT_EQ(QStringLiteral("area under curve [mVxs]"), labels.value("areaUnderCurve"));
    EXPECT_EQ(QStringLiteral("slope [mV/ms]"), labels.value("slopePerMs"));

    const VectorTrace t({1, 1, 2, 4, 6, 4.5, 2, 1}, 0.5);
    d.sets[2].slopeDetectWidthPts = 2;
    d.sets[2].slopeDetectWidthMsec = 1.0f;
    addUnit(d.sets[2], unitAt(2, 4, 6, 5.0f));
    const QString header = "peak time [s]\tpeak value [mV]\tbase line [mV]\tstart time [s]\tend time [s]\t"
                           "slope [mV/ms]\thalf width [s]\tarea under curve [mVxs]\tpeak frame\tstart frame\t"
                           "end frame\t\n";
    EXPECT_EQ(header, eventTableText(d.sets[0], t, QStringLiteral("mV")));
    EXPECT_EQ(header + "0.002\t5\t1\t0.001\t0.003\t4\t0.002\t0.00675\t4\t2\t6\t\n",
              eventTableText(d.sets[2], t, QStringLiteral("mV")));

    QTemporaryDir dir;
    const QString base = dir.filePath("cell");
    QFile old(base + ".3.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer file than the table that replaces it ..........................");
    old.close();
    EXPECT_EQ(0, eventDetectWriteTextFiles(d, t, QStringLiteral("mV"), base));
    EXPECT_EQ((QStringList{"cell.1.txt", "cell.2.txt", "cell.3.txt", "cell.4.txt"}),
              QDir(dir.path()).entryList(QDir::Files, QDir::Name));
    QFile three(base + ".3.txt");
    ASSERT_TRUE(three.open(QIODevice::ReadOnly));
    EXPECT_EQ(eventTableText(d.sets[2], t, QStringLiteral("mV")), QString::fromUtf8(three.readAll()));
    // A folder that does not exist: 1.
    EXPECT_EQ(1, eventDetectWriteTextFiles(d, t, QStringLiteral("mV"), dir.filePath("missing/cell")));
}

namespace {

// Points whose times are not evenly spaced: t(i) = i^2 ms.
class UnevenTrace : public VectorTrace {
public:
    using VectorTrace::VectorTrace;
    double msOfPoint(int64_t i) const override { return double(i * i); }
};

class ShiftedTrace : public VectorTrace {
public:
    using VectorTrace::VectorTrace;
    double msOfPoint(int64_t i) const override { return 1000.0 + double(i); }
};

} // namespace

// Regression: the half width was the trace's time of point w (the distance in points between the
// first samples outside the band), which adds the trace's first time to every width of a time
// course that does not start at 0, and on uneven times is not the time between those samples.
TEST_F(ParamsTest, RegressionHalfWidthIsTheTimeBetweenTheOutsideSamples)
{
    // The band holds samples 4..6 around the peak at 5; 3 and 7 lie outside.
    const std::vector<double> v{1, 1, 1, 2, 4, 6, 4.5, 2, 1, 1};
    const UnevenTrace uneven(v, 1.0);
    const ShiftedTrace shifted(v, 1.0);
    const struct {
        const char* what;
        const EventDetectTrace* trace;
        double ms;
    } cases[] = {
        {"uneven times: t(7) - t(3) = 49 - 9 ms, not t(4) = 16 ms", &uneven, 40.0},
        {"times from 1000 ms: t(7) - t(3) = 4 ms, not t(4) = 1004 ms", &shifted, 4.0},
    };
    EventDetectSet& s = d.sets[0];
    addUnit(s, unitAt(3, 5, 7, 5.0f));
    for (const auto& c : cases) {
        const std::vector<QVariantMap> m = eventParamDicts(s, *c.trace);
        ASSERT_EQ(m.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(m[0].value("halfWidthSec").toDouble(), c.ms / 1000.0) << c.what;
    }
}

// Regression: the slope was divided by the slope window in ms, not by the time its points span:
// 2 ms at 0.3 ms a point is 6 points, 1.8 ms, and a ramp of 1 a ms read 0.9; a window shorter
// than a point (no points) gave every event a slope of 0; uneven times were not followed.
TEST_F(ParamsTest, RegressionSlopeIsOverTheTimeItsPointsSpan)
{
    // A ramp of 1 unit a ms from point 2 on (values by the trace's own times).
    auto ramp = [](const std::function<double(int64_t)>& ms) {
        std::vector<double> v;
        for (int64_t i = 0; i < 30; ++i)
            v.push_back(1.0 + std::max(0.0, ms(i) - ms(2)));
        return v;
    };
    const VectorTrace even(ramp([](int64_t i) { return 0.3 * double(i); }), 0.3);
    const UnevenTrace uneven(ramp([](int64_t i) { return double(i * i); }), 1.0);
    const struct {
        const char* what;
        const EventDetectTrace* trace;
        float widthMs;
        bool hasSlope;
    } cases[] = {
        {"2 ms at 0.3 ms: 6 points, 1.8 ms", &even, 2.0f, true},
        {"0.2 ms at 0.3 ms: no points, no slope", &even, 0.2f, false},
        {"uneven times, 3 points", &uneven, 3.0f, true},
    };
    EventDetectSet& s = d.sets[0];
    addUnit(s, unitAt(2, 10, 20, 5.0f));
    for (const auto& c : cases) {
        s.slopeDetectWidthMsec = c.widthMs;
        s.slopeDetectWidthPts = int32_t(eventDetectMsecToPoints(c.widthMs, c.trace->intervalMs()));
        const QVariantMap e = eventParamDicts(s, *c.trace).at(0);
        ASSERT_EQ(e.contains("slopePerMs"), c.hasSlope) << c.what;
        if (c.hasSlope) {
            EXPECT_FLOAT_EQ(e.value("slopePerMs").toFloat(), 1.0f) << c.what;
        }
    }
}

// Regression: indexes read from blocks and files were walked and summed as stored, far past
// the trace (two billion points from a damaged record).
TEST_F(ParamsTest, RegressionStoredIndexesPastTheTraceAreNotWalked)
{
    const VectorTrace t({1, 2, 3, 2, 1}, 1.0);
    EventDetectSet& s = d.sets[0];
    addUnit(s, unitAt(-2000000000, 2000000000, 2000000000, 5.0f));
    addUnit(s, unitAt(1, 2, 2000000000, 2.0f));
    const std::vector<QVariantMap> m = eventParamDicts(s, t);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_DOUBLE_EQ(m[0].value("areaUnderCurve").toDouble(), (0 + 1 + 2 + 1 + 0) / 1000.0);
    EXPECT_DOUBLE_EQ(m[0].value("halfWidthSec").toDouble(), 2 / 1000.0);
    EXPECT_DOUBLE_EQ(m[1].value("areaUnderCurve").toDouble(), (1 + 2 + 1 + 0) / 1000.0);
}

TEST(EventPeakTimes, CountHistogramBins)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::vector<double> v;
        double width, lo, hi;
        std::vector<int32_t> counts;
    } cases[] = {
        {"top included", {0, 10, 20}, 10, 0, 20, {1, 1, 1}},
        {"inside bins", {0, 9.9, 10, 15, 25}, 10, 0, 25, {2, 2, 1}},
        {"below and not finite dropped", {-0.1, inf, std::nan(""), 3}, 10, 0, 5, {1}},
        {"all at zero", {0, 0}, 10, 0, 0, {2}},
        {"no width", {1, 2}, 0, 0, 5, {}},
        {"reversed range", {1, 2}, 1, 5, 0, {}},
        // A bin width far below the range would need a billion bins: none are made.
        {"more bins than the most made", {0, 1e9}, 1, 0, 1e9, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countHistogram(c.v.data(), int64_t(c.v.size()), c.width, c.lo, c.hi), c.counts) << c.what;
    EXPECT_EQ(writeCountsText({3, 0, 0, 1}), QStringLiteral("3,0,0,1,"));
}

// Regression: with the latest peak at T and T / width whole, the histogram ended at T and lost
// that event.
TEST_F(ParamsTest, RegressionPeakHistogramKeepsTheLatestPeak)
{
    const VectorTrace t(std::vector<double>(30, 1.0), 1.0);
    EventDetectSet& s = d.sets[0];
    for (int32_t p : {0, 10, 20})
        addUnit(s, unitAt(p, p, p, 1.0f));
    std::vector<int32_t> counts;
    QString text = QStringLiteral("old");
    eventPeakTimes(s, t, &text, &counts, nullptr, 10.0f);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(text, QStringLiteral("1,1,1,"));
    // without bins the times are appended
    std::vector<double> times{-1};
    text = QStringLiteral("x,");
    counts = {7};
    eventPeakTimes(s, t, &text, &counts, &times, 0.0f);
    EXPECT_EQ(times, (std::vector<double>{-1, 0, 10, 20}));
    EXPECT_EQ(text, QStringLiteral("x,0,10,20,"));
    EXPECT_EQ(counts, (std::vector<int32_t>{7}));
    // an empty set touches nothing
    eventPeakTimes(d.sets[1], t, &text, &counts, &times, 10.0f);
    EXPECT_EQ(counts, (std::vector<int32_t>{7}));
}

// Bins so narrow that the histogram up to the latest peak would need more than the most made:
// the counts and their text come back empty (the exports then have nothing to copy or write).
TEST_F(ParamsTest, APeakHistogramOfTooManyBinsIsEmpty)
{
    const VectorTrace t(std::vector<double>(30, 1.0), 1.0);
    EventDetectSet& s = d.sets[0];
    for (int32_t p : {2, 20})
        addUnit(s, unitAt(p, p, p, 1.0f));
    std::vector<int32_t> counts{7};
    QString text = QStringLiteral("old");
    eventPeakTimes(s, t, &text, &counts, nullptr, 1e-7f);   // 20 ms in bins of 0.1 ns
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(maxEventsPerBin(s, t, 1e-7f), 1);
}

TEST_F(ParamsTest, MostEventsInOneBin)
{
    const VectorTrace t(std::vector<double>(40, 1.0), 0.5);   // peak p at p / 2 ms
    EventDetectSet& s = d.sets[0];
    EXPECT_EQ(maxEventsPerBin(s, t, 5.0f), 0);
    for (int32_t p : {1, 3, 9, 10, 11, 12, 30})   // 0.5 1.5 4.5 | 5 5.5 6 | 15 ms
        addUnit(s, unitAt(p, p, p, 1.0f));
    EXPECT_EQ(maxEventsPerBin(s, t, 5.0f), 3);
    EXPECT_EQ(maxEventsPerBin(s, t, 100.0f), 7);
    EXPECT_EQ(maxEventsPerBin(s, t, 0.0f), 0);
    EXPECT_EQ(maxEventsPerBin(s, t, -1.0f), 0);
}
