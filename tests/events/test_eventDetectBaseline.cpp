// Estimated baselines of event detection: hand-worked windows, every method against numpy and
// scipy on one noisy drifting trace (the smoother's sparse systems solved there with scipy's
// own solver), the smoother's failures, the segments excluded after abrupt level changes, and
// detection runs on a drifting trace that only an estimated baseline gets right.
#include <gtest/gtest.h>

#include "events/eventBaselineSmooth.h"
#include "events/eventDetectBaseline.h"
#include "tests/events/eventVectorTrace.h"
#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using BaselineTrace = EventVectorTrace;

// A detector with one absolute upward set (set 0, threshold thr) and the given method; the run
// is prepared for the trace as the on-line window prepares it.
void baselineSetUp(EventDetect& d, const BaselineTrace& t, int method, double windowMs, uint32_t iter, float thr)
{
    for (EventDetectSet& s : d.sets)
        s.usesw = false;
    d.sets[0].usesw = true;
    d.sets[0].detectThresReal = thr;
    d.sets[0].trigHysteresis = d.sets[0].trigNoise = false;
    d.sets[0].permissibleGapMsec = 0;
    d.sets[0].leastNecessaryMsec = 0;
    d.baseline.baselineMethod = method;
    d.baseline.baselineLimitMsec = windowMs;
    d.baseline.baselineIter = iter;
    d.baseline.detectAbruptChange = false;
    eventDetectPrepareRun(d, t.interval, t.pointCount());
    for (EventDetectSet& s : d.sets)
        eventDetectSetPrepare(s, t.interval);
}

std::vector<float> baselineValues(const EventDetect& d)
{
    const heapT<float>& b = d.baseline.sharedBaseline;
    return std::vector<float>(b.data(), b.data() + b.count());
}

std::vector<float> smoothed(std::vector<float> v, int mode, int iterations, int negate, double lambda, double p)
{
    heapT<float> h(int64_t(v.size()));
    std::copy(v.begin(), v.end(), h.data());
    baselineSmooth(mode, h, iterations, negate, lambda, p);
    return std::vector<float>(h.data(), h.data() + h.count());
}

TEST(EventDetectBaseline, HandWorkedWindowsAndMethods)
{
    const struct {
        int method;
        double windowMs;
        uint32_t iter;
        std::vector<double> in;
        std::vector<float> out;
    } cases[] = {
        {1, 3, 0, {1, 2, 3, 4}, {1, 1.5f, 2, 3}},        // running mean, then the window of 3
        {0, 2, 0, {0, 1, 2, 3}, {0, 2, 3, 4}},           // the fitted line one point ahead
        {2, 0, 0, {3, -1, 4, 1, 5}, {3, -1, 4, 1, 5}},   // no pass: shifted by a median of 0
        {7, 2, 3, {1, 2, 3}, {0, 0, 0}},                 // an unknown method computes nothing
        {1, 0, 0, {1, 2, 3}, {0, 0, 0}},                 // a window under one point: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        BaselineTrace t;
        t.v = c.in;
        EventDetect d;
        baselineSetUp(d, t, c.method, c.windowMs, c.iter, 1);
        int64_t end = 1000;
        ASSERT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 0);
        EXPECT_EQ(end, int64_t(c.in.size()) - 1);   // the end clipped in place
        EXPECT_EQ(baselineValues(d), c.out);
    }
}

TEST(EventDetectBaseline, RefusesWithoutDataOrStorage)
{
    BaselineTrace t;
    EventDetect d;
    d.baseline.baselineMethod = 1;
    int64_t end = 3;
    EXPECT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 256);   // no data
    t.v = {1, 2, 3};
    EXPECT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 256);   // no baseline storage
    d.baseline.baselineMethod = 3;
    EXPECT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 0);     // the fixed value needs none
}

// A regression window of one point used to divide 0 by 0 and fill the baseline with NaN.
TEST(EventDetectBaseline, RegressionWindowOfOnePointGivesNoNaN)
{
    BaselineTrace t;
    t.v = {2, 4, 3, 5, 1};
    EventDetect d;
    baselineSetUp(d, t, 0, 1, 0, 1);
    int64_t end = 4;
    ASSERT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 0);
    for (float b : baselineValues(d))
        EXPECT_TRUE(std::isfinite(b));
    EXPECT_EQ(baselineValues(d)[0], 2.0f);   // a flat line through the one point
}

// One noisy, drifting trace with upward events; every method's baseline over it, here and by an
// independent computation in numpy and scipy.
TEST(EventDetectBaseline, EveryMethodAgreesWithNumpyAndScipy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy,scipy");
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    BaselineTrace t;
    for (int i = 0; i < 400; ++i)
        t.v.push_back(std::sin(i / 40.0) + 0.002 * i + noise(rng) + ((i % 80) > 60 && (i % 80) < 66 ? 0.8 : 0.0));

    struct Run {
        int method;
        double windowMs;
        uint32_t iter;
        double weight, smooth;
    };
    const Run runs[] = {{0, 12, 0, 0, 1}, {1, 12, 0, 0, 1}, {2, 0, 25, 0, 1}, {4, 0, 10, 0.01, 1e4}, {5, 0, 30, 0.05, 1e4}};
    std::ostringstream in;
    in.precision(17);
    for (double x : t.v)
        in << x << " ";
    in << "\n";
    std::vector<std::vector<float>> ours;
    for (const Run& r : runs) {
        EventDetect d;
        baselineSetUp(d, t, r.method, r.windowMs, r.iter, 1);
        d.baseline.baselineWeight = r.weight;
        d.baseline.baselineSmooth = r.smooth;
        int64_t end = 399;
        ASSERT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 0);
        ours.push_back(baselineValues(d));
        in << r.method << " " << r.windowMs << " " << r.iter << " " << r.weight << " " << r.smooth << "\n";
    }

    char path[] = "/tmp/qvBaselineRefXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << R"PY(
import sys
import numpy as np
from scipy import sparse
from scipy.sparse.linalg import spsolve
lines = sys.stdin.read().split("\n")
y = np.array([float(v) for v in lines[0].split()])
n = len(y)
D = sparse.diags([1.0, -2.0, 1.0], [0, 1, 2], shape=(n - 2, n), format="csc")
def als(lam, p, it):
    H = lam * (D.T @ D); w = np.ones(n)
    for _ in range(it):
        z = spsolve(sparse.diags(w, 0, format="csc") + H, w * y)
        w = np.where(z < y, p, 1 - p)
    return z
def arpls(lam, ratio, it):
    H = lam * (D.T @ D); w = np.ones(n)
    for _ in range(it):
        z = spsolve(sparse.diags(w, 0, format="csc") + H, w * y)
        d = y - z; dn = d[d < 0]; m = dn.mean(); s = dn.std()
        wt = 1.0 / (1.0 + np.exp(2.0 * (d - (2 * s - m)) / s))
        if np.linalg.norm(w - wt) / np.linalg.norm(w) < ratio:
            break
        w = wt
    return z
for line in lines[1:]:
    if not line.strip():
        continue
    method, W, it, weight, lam = line.split()
    method = int(method); W = int(float(W)); it = int(it); weight = float(weight); lam = float(lam)
    b = np.zeros(n)
    if method == 0:
        for i in range(n):
            if i < W - 1:
                b[i] = y[i]
            else:
                xs = np.arange(i - W + 1, i + 1)
                k, c = np.polyfit(xs, y[xs], 1)
                b[i] = k * (i + 1) + c
    elif method == 1:
        for i in range(n):
            b[i] = y[max(0, i - W + 1):i + 1].mean()
    elif method == 2:
        f = y.astype(np.float32); w = f.copy()
        for _ in range(it):
            for k in range(1, n - 1):
                mid = np.float32((w[k - 1] + w[k + 1]) / np.float32(2))
                w[k] = min(w[k], mid)
        b = w + np.median(f - w)
    elif method == 4:
        b = als(lam, weight, it)
    else:
        b = arpls(lam, weight, it)
    print(" ".join(repr(float(v)) for v in b))
)PY";
    std::string out;
    const bool ran = runPython(std::string("'") + path + "'", in.str(), &out);
    std::remove(path);
    ASSERT_TRUE(ran) << out;
    std::istringstream lines(out);
    for (const std::vector<float>& mine : ours) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream vals(line);
        std::vector<double> ref{std::istream_iterator<double>(vals), std::istream_iterator<double>()};
        ASSERT_EQ(ref.size(), mine.size());
        double worst = 0;
        for (size_t i = 0; i < ref.size(); ++i)
            worst = std::max(worst, std::fabs(ref[i] - mine[i]));
        EXPECT_LT(worst, 2e-4) << "method " << (&mine - ours.data());
    }
}

// A pass of the iterative envelope moves it by about one point: its offered 100 passes shaved
// events of some tens of points at slow sampling but left a 10-ms event (a hundred points at
// 10 kHz) almost whole in the baseline, so detection missed most of them. The passes now reach
// the same milliseconds at every rate: the baseline under the event's peak stays at the level,
// the same at 10 and 20 kHz.
TEST(EventDetectBaseline, IterativeEnvelopeLeftTenMillisecondEventsInTheBaselineAtTenKilohertz)
{
    const double rise = 0.5, decay = 5.0, amplitude = 8.0, level = 2.0, onset = 60.0; // ms
    const double tp = rise * decay / (decay - rise) * std::log(decay / rise);
    const double norm = std::exp(-tp / decay) - std::exp(-tp / rise);
    std::vector<float> underPeak;
    for (const double interval : {0.1, 0.05}) {
        SCOPED_TRACE(interval);
        BaselineTrace t;
        t.interval = interval;
        for (int i = 0; i < int(200 / interval); ++i) {
            const double s = i * interval - onset;
            t.v.push_back(level + (s > 0 ? amplitude * (std::exp(-s / decay) - std::exp(-s / rise)) / norm : 0.0));
        }
        EventDetect d;
        baselineSetUp(d, t, 2, 0, 100, 1);
        int64_t end = t.dataLength() - 1;
        ASSERT_EQ(eventDetectEstimateBaseline(d, t, 0, end), 0);
        const std::vector<float> b = baselineValues(d);
        const size_t peak = size_t(std::lround((onset + tp) / interval));
        underPeak.push_back(b[peak] - float(level));
        EXPECT_LT(std::fabs(b[peak] - level), 0.05 * amplitude) << b[peak];
        // Before and long after the event the baseline is the level itself.
        EXPECT_NEAR(b[size_t(20 / interval)], level, 0.01);
        EXPECT_NEAR(b[size_t(190 / interval)], level, 0.01);
    }
    EXPECT_NEAR(underPeak[0], underPeak[1], 0.02 * amplitude);
}

TEST(EventDetectBaseline, SmootherRunsUnderOneSidedEventsAndFailsSafely)
{
    // A straight line with one upward spike: the baseline follows the line under the spike.
    std::vector<float> line(200);
    for (int i = 0; i < 200; ++i)
        line[size_t(i)] = 0.01f * i + (i == 100 ? 5.0f : 0.0f);
    const std::vector<float> als = smoothed(line, 0, 10, 0, 1e5, 0.01);
    EXPECT_NEAR(als[100], 1.0, 0.05);
    EXPECT_NEAR(als[10], 0.1, 0.05);
    // Mirrored: a downward spike with the negate flag gives the mirrored baseline.
    std::vector<float> mirrored(line);
    for (float& v : mirrored)
        v = -v;
    const std::vector<float> neg = smoothed(mirrored, 0, 10, 1, 1e5, 0.01);
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(neg[i], -als[i], 1e-4);

    const struct {
        const char* what;
        int mode;
        std::vector<float> in;
        int iterations;
    } unchanged[] = {
        {"too short for arPLS", 1, {1, 2}, 5},
        {"NaN in ALS", 0, {1, 2, std::numeric_limits<float>::quiet_NaN(), 3, 4}, 5},
        {"NaN in arPLS", 1, {1, 2, std::numeric_limits<float>::quiet_NaN(), 3, 4}, 5},
        {"no iteration", 0, {1, 5, 2, 7}, 0},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.what);
        const std::vector<float> out = smoothed(c.in, c.mode, c.iterations, 0, 100, 0.1);
        ASSERT_EQ(out.size(), c.in.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(out[i] == c.in[i] || (std::isnan(out[i]) && std::isnan(c.in[i])));
    }
    // Too short for a penalty: ALS gives the samples back as they are.
    EXPECT_EQ(smoothed({3, 8}, 0, 5, 0, 1e5, 0.01), (std::vector<float>{3, 8}));
}

TEST(EventDetectBaseline, AbruptChangeSegments)
{
    const struct {
        const char* what;
        std::vector<double> v;
        float thr;
        double level;
        std::vector<std::pair<long, long>> segments;
    } cases[] = {
        {"constant", std::vector<double>(100, 2.0), 1, 0.8, {}},
        // The means of ten: 71 at 0, the flanks 1 .. 9 twice each, 11 at 10, in bins of 1/30.
        // The top level lies on the last bin's upper edge and in no bin, so h is 0.71 up to bin
        // 29 and climbs by 0.02 at every flank value; it first reaches 0.8 in bin 150 (value 5),
        // and the first jump examined after it, in bin 180, puts the cut at 6: from the point
        // whose mean is 6 on the way up (45) to the last one on the way down (63).
        {"step up", {}, 1, 0.8, {{45, 63}}},
        // The mirror: the level at 0 lies on the upper edge; examined from the top, the first
        // flank bin (value -1, bin 270) gives its jump to the bin below it, the cut -1 - 1/30.
        {"step down", {}, -1, 0.8, {{41, 67}}},
        {"downward, level 3", {}, -1, 3.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BaselineTrace t;
        t.v = c.v;
        if (t.v.empty()) {
            t.v.assign(100, 0.0);
            for (int i = 40; i < 60; ++i)
                t.v[size_t(i)] = c.thr < 0 ? -10.0 : 10.0;
        }
        EventDetect d;
        baselineSetUp(d, t, 1, 5, 0, c.thr);
        d.baseline.detectAbruptChange = true;
        d.baseline.abruptChangeLevel = c.level;
        eventDetectFindExcludedSegments(d, t, 0, 99);
        std::vector<std::pair<long, long>> got;
        for (int64_t k = 0; k < d.baseline.excludedSegments.count(); ++k)
            got.emplace_back(d.baseline.excludedSegments.data()[k].x, d.baseline.excludedSegments.data()[k].y);
        EXPECT_EQ(got, c.segments);
    }
}

// A segment excluded after an abrupt change that ends one point before the run's last point leaves
// that point to the estimate after it: its baseline is the trace's level there, not 0 (which made
// the point an event of its own against a baseline of nothing).
TEST(EventDetectBaseline, RegressionTheLastPointAfterAnExcludedSegmentHasItsBaseline)
{
    bool seen = false;
    for (int start = 60; start < 100 && !seen; ++start) {
        BaselineTrace t;
        t.v.assign(100, 2.0);
        for (int i = start; i < 100; ++i)
            t.v[size_t(i)] = 12.0;
        for (int i = std::max(start, 96); i < 100; ++i)
            t.v[size_t(i)] = 2.0;
        EventDetect d;
        baselineSetUp(d, t, 1, 1, 0, 1.0f);
        d.baseline.detectAbruptChange = true;
        d.baseline.abruptChangeLevel = 0.8;
        eventDetectFindExcludedSegments(d, t, 0, 99);
        const listT<vec2<long>>& segs = d.baseline.excludedSegments;
        if (segs.count() != 1 || segs.data()[0].y != 98)
            continue;
        seen = true;
        SCOPED_TRACE(start);
        ASSERT_EQ(d.detectRange(t, 0, 99), 0);
        ASSERT_EQ(d.baseline.sharedBaseline.count(), 100);
        EXPECT_NEAR(d.baseline.sharedBaseline.data()[99], 2.0f, 1e-4f) << "the last point's baseline";
    }
    EXPECT_TRUE(seen) << "no pulse gave a segment ending one point before the last";
}

// Events on a steep ramp: a fixed baseline of 0 sees one event covering the ramp's upper part;
// every estimated baseline finds the three bumps where they are, and the moving windows keep
// their first points out of events.
TEST(EventDetectBaseline, RunsOnADriftingTraceFindTheBumps)
{
    BaselineTrace t;
    for (int i = 0; i < 600; ++i) {
        const bool bump = (i >= 150 && i < 158) || (i >= 300 && i < 308) || (i >= 450 && i < 458);
        t.v.push_back(0.05 * i + (bump ? 4.0 : 0.0) + 0.1 * ((i * 7) % 5 - 2) / 2.0);
    }
    const struct {
        int method;
        double windowMs;
        uint32_t iter;
        double weight, smooth;
    } runs[] = {{0, 20, 0, 0, 1}, {1, 10, 0, 0, 1}, {2, 0, 200, 0, 1}, {4, 0, 10, 0.01, 1e5}, {5, 0, 20, 0.05, 1e5}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.method);
        EventDetect d;
        baselineSetUp(d, t, r.method, r.windowMs, r.iter, 2.0f);
        d.baseline.baselineWeight = r.weight;
        d.baseline.baselineSmooth = r.smooth;
        ASSERT_EQ(d.detectRange(t, 0, 599), 0);
        const EventDetectSet& s = d.sets[0];
        ASSERT_EQ(s.events.count(), 3);
        for (int k = 0; k < 3; ++k) {
            const EventDetectUnit& u = s.events.data()[k];
            EXPECT_GE(u.startPos, 150 * (k + 1) - 1);
            EXPECT_LE(u.startPos, 150 * (k + 1) + 1);
            // The moving windows climb into a bump and end it early; none runs past it.
            EXPECT_LE(u.endPos, 150 * (k + 1) + 8);
            EXPECT_GE(u.peakPos, u.startPos);
            EXPECT_LT(u.peakPos, 150 * (k + 1) + 8);
        }
        EXPECT_GT(d.baseline.stdev, 0.0f);
    }
    EventDetect fixed;
    baselineSetUp(fixed, t, 3, 0, 0, 2.0f);
    fixed.baseline.fixedBaselineVal = 0;
    ASSERT_EQ(fixed.detectRange(t, 0, 599), 0);
    ASSERT_GT(fixed.sets[0].events.count(), 0);   // the ramp itself counts as an event
    EXPECT_LT(fixed.sets[0].events.data()[0].startPos, 100);

    // The first points of a moving window never start an event, even when they stand high.
    BaselineTrace high;
    high.v.assign(50, 0.0);
    for (int i = 0; i < 5; ++i)
        high.v[size_t(i)] = 9.0;
    EventDetect d;
    baselineSetUp(d, high, 1, 10, 0, 2.0f);
    ASSERT_EQ(d.detectRange(high, 0, 49), 0);
    for (int64_t k = 0; k < d.sets[0].events.count(); ++k)
        EXPECT_GE(d.sets[0].events.data()[k].startPos, 10);
}

} // namespace
