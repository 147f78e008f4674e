// Truth table, event detection: synaptic-current-like events (rise 0.5 ms, decay 5 ms, peak
// amplitudes 3 to 8) planted at known times in white noise (sd 0.1) at 10 kHz, detected with a
// new detector's settings (set 1, threshold 1, at least 2 ms, slope over 2 ms, the fixed
// baseline 0) and with each threshold kind and baseline method it offers. Each row checks every
// measure of the event table against the planted event's analytic values: the count, the peak
// time and value, the base line, the start and end times (where the event crosses the threshold),
// the slope over the slope width from the start, the half width and the area under the curve.
#include "events/eventDetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace eventTruth {

constexpr double kDt = 0.1;                   // ms a point
constexpr double kRise = 0.5, kDecay = 5.0;   // ms
constexpr double kNoise = 0.1;

// The shape, peak 1 at tPeak.
double tPeak() { return kRise * kDecay / (kDecay - kRise) * std::log(kDecay / kRise); }
double shape(double t)
{
    if (t <= 0)
        return 0;
    static const double norm = std::exp(-tPeak() / kDecay) - std::exp(-tPeak() / kRise);
    return (std::exp(-t / kDecay) - std::exp(-t / kRise)) / norm;
}

// The time in [a, b] where amplitude·shape crosses `level` (the shape monotone there).
double crossing(double amplitude, double level, double a, double b)
{
    const bool rising = amplitude * shape(a) < level;
    for (int i = 0; i < 100; ++i) {
        const double m = 0.5 * (a + b);
        if ((amplitude * shape(m) < level) == rising)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// ∫ amplitude·shape over [a, b].
double areaOf(double amplitude, double a, double b)
{
    static const double norm = std::exp(-tPeak() / kDecay) - std::exp(-tPeak() / kRise);
    auto prim = [](double t) { return -kDecay * std::exp(-t / kDecay) + kRise * std::exp(-t / kRise); };
    return amplitude * (prim(b) - prim(a)) / norm;
}

struct Planted {
    double t0, amplitude; // ms, data units
};

std::vector<Planted> planted()
{
    std::vector<Planted> p;
    const double amps[] = {3, 5, 8, 4, 6, 7, 3.5, 5.5, 4.5, 6.5, 7.5, 5};
    for (int k = 0; k < 12; ++k)
        p.push_back({180.0 + 150.0 * k + 7.3 * (k % 3), amps[k]});
    return p;
}

// A trace of floats, one point every 0.1 ms, as a data source of the detector.
class TraceDetector : public EventDetect {
public:
    std::vector<float> v;
    float valueAt(int64_t i) const override { return v[size_t(i)]; }
    int64_t pointCount() const override { return int64_t(v.size()); }
    bool hasData() const override { return !v.empty(); }
    double msOfPoint(int64_t i) const override { return double(i) * kDt; }
    int64_t pointsForMs(double ms) const override { return int64_t(ms / kDt); }
    double recordingDuration() const override { return double(v.size()) * kDt / 1000; }
};

// The trace: 2 s of the planted events on `drift` (ms -> value) with the noise.
std::vector<float> makeTrace(const std::function<double(double)>& drift, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, kNoise);
    std::vector<float> v(20000);
    const std::vector<Planted> ev = planted();
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) * kDt;
        double s = drift(t) + noise(rng);
        for (const Planted& e : ev)
            s += e.amplitude * shape(t - e.t0);
        v[i] = float(s);
    }
    return v;
}

// The slope of amplitude·shape at t (per ms), numerically.
double slopeAt(double amplitude, double t) { return amplitude * (shape(t + 1e-4) - shape(t - 1e-4)) / 2e-4; }

// Checks every measure of every event against the planted truth, with events crossing `level`
// above the truth's baseline `drift`. The tolerances are those the noise allows: a crossing
// moves by the noise over the slope there (three times that, and a point), the peak by where
// the curve lies within two noise levels of its top, the peak value by up to three noise levels
// (the largest of the noisy points near the top); `baseSpread` is what the baseline estimate
// may miss the drift by.
void checkEvents(const char* row, TraceDetector& d, double level, const std::function<double(double)>& drift,
                 double baseSpread = 0.0, int count = 12, bool checkEnd = true)
{
    std::vector<Planted> ev = planted();
    ev.resize(size_t(count));
    const auto rows = d.eventParamDicts(0);
    std::printf("truth row events %s: %zu events (planted %zu)\n", row, rows.size(), ev.size());
    ASSERT_EQ(rows.size(), ev.size()) << row;
    const double sigma = std::hypot(kNoise, baseSpread);
    for (size_t k = 0; k < ev.size(); ++k) {
        SCOPED_TRACE(testing::Message() << row << ", event " << k + 1);
        const Planted& e = ev[k];
        const double A = e.amplitude;
        std::map<std::string, double> m = rows[k];
        const double peak = e.t0 + tPeak();
        const double rise = crossing(A, level, 0, tPeak()), fall = crossing(A, level, tPeak(), tPeak() + 100);
        // The first point at or above the level and the last one before it falls below it.
        const double start = e.t0 + std::ceil(rise / kDt) * kDt, end = e.t0 + std::floor(fall / kDt) * kDt;
        const double h1 = crossing(A, 0.5 * A, 0, tPeak()), h2 = crossing(A, 0.5 * A, tPeak(), tPeak() + 100);
        const double slope = A * (shape(start + 2 - e.t0) - shape(start - e.t0)) / 2;
        const double area = areaOf(A, start - e.t0, end - e.t0 + kDt) / 1000; // unit x s
        const double jStart = sigma / slopeAt(A, rise), jEnd = sigma / std::fabs(slopeAt(A, fall));
        const double jH1 = sigma / slopeAt(A, h1), jH2 = sigma / std::fabs(slopeAt(A, h2));
        const double curvature = std::fabs(A * (shape(tPeak() + 0.05) + shape(tPeak() - 0.05) - 2 * shape(tPeak())) /
                                           (0.05 * 0.05));
        const double tolPeakTime = std::sqrt(4 * sigma / curvature) + kDt;
        if (k == 0 || k == 2)
            std::printf("truth row events %s event %zu: peak %.2f ms (truth %.2f +- %.2f), value %.3f (%.3f), base "
                        "%.3f (%.3f), start %.2f (%.2f +- %.2f), end %.2f (%.2f +- %.2f), slope %.3f/ms (%.3f), "
                        "half width %.2f ms (%.2f +- %.2f), area %.4g (%.4g)\n",
                        row, k + 1, m["lapseSec"], peak, tolPeakTime, m["peakVal"], A, m["baseVal"], drift(peak),
                        m["startSec"], start, 3 * jStart + kDt, m["endSec"], end, 3 * jEnd + kDt, m["slopePerMs"],
                        slope, m["halfWidthSec"], h2 - h1, 3 * std::hypot(jH1, jH2) + 2 * kDt,
                        m["areaUnderCurve"] / 1000, area);
        // Times in the display unit, ms; the area in value x ms.
        EXPECT_NEAR(m["lapseSec"], peak, tolPeakTime);
        EXPECT_GE(m["peakVal"], A - 2 * sigma);
        EXPECT_LE(m["peakVal"], A + 4 * sigma);
        EXPECT_NEAR(m["baseVal"], drift(peak), 3 * baseSpread + 1e-6);
        EXPECT_NEAR(m["startSec"], start, 3 * jStart + kDt);
        // The slope from the start point over 2 ms: the noise of two points and the start's.
        EXPECT_NEAR(m["slopePerMs"], slope, (3 * std::sqrt(2.0) * sigma + (3 * jStart + kDt) * slopeAt(A, rise)) / 2);
        EXPECT_NEAR(m["halfWidthSec"], h2 - h1, 3 * std::hypot(jH1, jH2) + 2 * kDt);
        if (checkEnd) {
            EXPECT_NEAR(m["endSec"], end, 3 * jEnd + kDt);
            EXPECT_NEAR(m["areaUnderCurve"] / 1000, area,
                        (level * (3 * jEnd + kDt) + 3 * sigma * std::sqrt((end - start) * kDt) +
                         3 * baseSpread * (end - start)) /
                            1000);
        }
        EXPECT_EQ(m["lapseFrame"], std::floor(m["lapseSec"] / kDt + 0.5));
        EXPECT_EQ(m["startFrame"], std::floor(m["startSec"] / kDt + 0.5));
        EXPECT_EQ(m["endFrame"], std::floor(m["endSec"] / kDt + 0.5));
    }
}

double flat(double) { return 0; }

// A new detector's settings as they are: the plain threshold 1 over the fixed baseline 0.
TEST(EventTruth, defaultSettingsFindEveryPlantedEvent)
{
    TraceDetector d;
    ASSERT_EQ(d.baseline.baselineMethod, 3);
    ASSERT_TRUE(d.sets[0].usesw);
    ASSERT_FALSE(d.sets[1].usesw);
    ASSERT_EQ(d.sets[0].detectThresReal, 1.0f);
    d.v = makeTrace(flat, 1);
    ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
    checkEvents("default (threshold 1, fixed baseline 0)", d, 1.0, flat);
}

// The noise-scaled threshold and the hysteresis (start above the threshold times the noise
// level, end at the end level times it, 0 by default): 5 x the noise level, which the run
// measures (the noise sd, 0.1).
TEST(EventTruth, noiseScaledAndHysteresisThresholdsFindEveryPlantedEvent)
{
    for (const bool hysteresis : {false, true}) {
        TraceDetector d;
        d.sets[0].detectThresReal = 5;
        d.sets[0].trigNoise = !hysteresis;
        d.sets[0].trigHysteresis = hysteresis;
        d.v = makeTrace(flat, 2);
        ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
        std::printf("truth row events %s: noise level %.4f (truth %.4f)\n", hysteresis ? "hysteresis" : "noise-scaled",
                    d.baseline.stdev, kNoise);
        EXPECT_NEAR(d.baseline.stdev, kNoise, 0.1 * kNoise);
        const double level = 5 * d.baseline.stdev;
        if (!hysteresis) {
            checkEvents("noise-scaled threshold 5", d, level, flat);
            for (int64_t k = 0; k < d.sets[0].events.count(); ++k)
                EXPECT_EQ(d.sets[0].events.data()[k].noiseAtDetect, d.baseline.stdev);
        } else {
            // The event ends where the noise first takes it to its end level, 0: somewhere in
            // the tail, which neither its end nor its area can be checked against.
            checkEvents("hysteresis 5, end level 0", d, level, flat, 0.0, 12, false);
            for (int64_t k = 0; k < d.sets[0].events.count(); ++k)
                EXPECT_GT(d.sets[0].events.data()[k].endPos * kDt, planted()[size_t(k)].t0 + tPeak() + 5);
        }
    }
}

// Each estimated baseline on a drifting level (1 unit of slow sine over the 2 s, around 2):
// events found and measured against the drift, the base line the drift at the peak within
// `spread` (the asymmetric smoother sits under the noise by its nature, some two noise levels).
// The smoothers, which solve a system the trace's length each iteration, run on its first 0.75 s.
// The iterative envelope with its offered 100 passes (a millisecond a pass at any rate) rises
// under the largest events by up to two noise levels.
TEST(EventTruth, everyBaselineMethodFollowsADriftingLevel)
{
    const auto drift = [](double t) { return 2.0 + 0.5 * std::sin(2 * M_PI * t / 2000.0); };
    const struct {
        const char* name;
        int method;
        double spread;
        int64_t points;
    } rows[] = {
        {"moving linear regression, 100 ms", 0, 0.05, 20000},
        {"moving average, 100 ms", 1, 0.05, 20000},
        {"iterative envelope, 100 passes", 2, 0.1, 20000},
        {"penalised least squares (asymmetric)", 4, 0.1, 7500},
        {"penalised least squares (reweighted)", 5, 0.05, 7500},
    };
    for (const auto& r : rows) {
        TraceDetector d;
        d.baseline.baselineMethod = r.method;
        d.v = makeTrace(drift, 3);
        d.v.resize(size_t(r.points));
        ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0) << r.name;
        checkEvents(r.name, d, 1.0, drift, r.spread, int(r.points == 20000 ? 12 : 4));
    }
}

// The iterative envelope, which shaves the baseline a point's worth an iteration, on the slow
// traces it suits (a time course of 20 frames a second): events of rise 0.1 s and decay 0.5 s,
// peaks 3 to 8, every 7 s on a drifting level, with the offered 100 iterations. The count, each
// peak's time, value and base line against the planted truth.
TEST(EventTruth, iterativeEnvelopeFollowsTheLevelOfASlowTrace)
{
    constexpr double dt = 50.0; // ms
    const double rise = 100, decay = 500;
    const double tp = rise * decay / (decay - rise) * std::log(decay / rise);
    const double norm = std::exp(-tp / decay) - std::exp(-tp / rise);
    auto slow = [&](double t) { return t <= 0 ? 0.0 : (std::exp(-t / decay) - std::exp(-t / rise)) / norm; };
    const auto drift = [](double t) { return 2.0 + 0.5 * std::sin(2 * M_PI * t / 60000.0); };
    const double amps[] = {3, 5, 8, 4, 6, 7, 3.5, 5.5};
    struct SlowDetector : TraceDetector {
        double msOfPoint(int64_t i) const override { return double(i) * 50.0; }
        int64_t pointsForMs(double ms) const override { return int64_t(ms / 50.0); }
    } d;
    d.baseline.baselineMethod = 2;
    ASSERT_EQ(d.baseline.baselineIter, 100u);
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, kNoise);
    for (int i = 0; i < 1200; ++i) { // 60 s
        const double t = i * dt;
        double v = drift(t) + noise(rng);
        for (int k = 0; k < 8; ++k)
            v += amps[k] * slow(t - (3000.0 + 7000.0 * k));
        d.v.push_back(float(v));
    }
    ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
    const auto rows = d.eventParamDicts(0);
    std::printf("truth row events iterative envelope (20 frames a second): %zu events (planted 8)\n", rows.size());
    ASSERT_EQ(rows.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        std::map<std::string, double> m = rows[k];
        const double peak = 3000.0 + 7000.0 * double(k) + tp;
        if (k == 2)
            std::printf("truth row events iterative envelope event 3: peak %.0f ms (truth %.0f), value %.3f (%.3f), "
                        "base %.3f (%.3f)\n",
                        m["lapseSec"], peak, m["peakVal"], amps[k], m["baseVal"], drift(peak));
        EXPECT_NEAR(m["lapseSec"], peak, 2 * dt) << k;
        EXPECT_NEAR(m["peakVal"], amps[k], 0.1 * amps[k] + 3 * kNoise) << k;
        EXPECT_NEAR(m["baseVal"], drift(peak), 0.1 * amps[k] + 3 * kNoise) << k;
    }
}

// The planted events on a time course of its own clock: a point every 0.3 ms from 5 s on (a
// camera's time stamps), with little noise (sd 0.02), so that the slope over the offered 2 ms,
// which is 6 points (1.8 ms) here, and the half width are told apart from their faults: each
// event's peak time on the trace's clock, its half width the time between the half-amplitude
// crossings, its slope that of the planted curve over the 1.8 ms from the start found.
TEST(EventTruth, measuresFollowTheTimesOfATraceThatStartsLate)
{
    constexpr double dt = 0.3, origin = 5000.0, noiseSd = 0.02;
    struct LateDetector : TraceDetector {
        double msOfPoint(int64_t i) const override { return origin + double(i) * dt; }
        int64_t pointsForMs(double ms) const override { return int64_t(ms / dt); }
    } d;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, noiseSd);
    const std::vector<Planted> ev = planted();
    for (int i = 0; i < 6700; ++i) { // 2 s
        const double t = i * dt;
        double v = noise(rng);
        for (const Planted& e : ev)
            v += e.amplitude * shape(t - e.t0);
        d.v.push_back(float(v));
    }
    ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
    ASSERT_EQ(d.sets[0].slopeDetectWidthPts, 6);
    const auto rows = d.eventParamDicts(0);
    std::printf("truth row events late clock (0.3 ms from 5 s): %zu events (planted %zu)\n", rows.size(), ev.size());
    ASSERT_EQ(rows.size(), ev.size());
    for (size_t k = 0; k < ev.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "event " << k + 1);
        std::map<std::string, double> m = rows[k];
        const double A = ev[k].amplitude, t0 = origin + ev[k].t0;
        const double h1 = crossing(A, 0.5 * A, 0, tPeak()), h2 = crossing(A, 0.5 * A, tPeak(), tPeak() + 100);
        const double jH = noiseSd * std::hypot(1 / slopeAt(A, h1), 1 / slopeAt(A, h2));
        const double start = m["startSec"] - t0, span = 6 * dt;
        const double slope = A * (shape(start + span) - shape(start)) / span;
        if (k == 0 || k == 2)
            std::printf("truth row events late clock event %zu: peak %.2f ms (truth %.2f), half width %.3f ms (%.3f), "
                        "slope %.4f/ms (%.4f)\n",
                        k + 1, m["lapseSec"], t0 + tPeak(), m["halfWidthSec"], h2 - h1, m["slopePerMs"], slope);
        EXPECT_NEAR(m["lapseSec"], t0 + tPeak(), 2 * dt);
        EXPECT_NEAR(m["halfWidthSec"], h2 - h1, 3 * jH + 2 * dt);
        EXPECT_NEAR(m["slopePerMs"], slope, 3 * std::sqrt(2.0) * noiseSd / span + 1e-4);
    }
}

} // namespace eventTruth
