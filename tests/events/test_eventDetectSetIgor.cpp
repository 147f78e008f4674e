// A detection set's measures as they go to Igor Pro: the eight waves (names, values, units)
// and the histogram, graph and title commands, worked out by hand for v = i² (one point a
// millisecond) and three events whose peaks, starts and ends differ.

#include "events/eventDetectExport.h"
#include "events/eventDetectRec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SquaresIgorDetector : public EventDetect {
public:
    float valueAt(int64_t i) const override { return float(i * i); }
    int64_t pointCount() const override { return 30; }
    bool hasData() const override { return true; }
    QString dataName() const override { return QStringLiteral("cell 1"); }
    QString valueUnit() const override { return QStringLiteral("pA"); }
};

struct PlantedEvent {
    int32_t start, peak, end;
    float amp;
};

// Peaks 5, 12, 20; starts 4, 11, 19; ends 6, 14, 21; amplitudes 1, 2, 4. Set 1 is drawn in
// (100, 200, 300), the baseline is the fixed value 10, the slope is taken over 2 ms.
void plantSquaresEvents(SquaresIgorDetector& d)
{
    d.sets[0].usesw = true;
    d.sets[0].col = RGBColor{100, 200, 300};
    d.sets[0].slopeDetectWidthMsec = 2;
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = 10;
    for (const PlantedEvent& e : {PlantedEvent{4, 5, 6, 1}, PlantedEvent{11, 12, 14, 2}, PlantedEvent{19, 20, 21, 4}}) {
        const int64_t n = d.sets[0].events.count();
        ASSERT_EQ(0, d.sets[0].events.resize(n + 1));
        EventDetectUnit u;
        u.isDetected = 1;
        u.startPos = e.start;
        u.peakPos = e.peak;
        u.endPos = e.end;
        u.peakAmp = e.amp;
        *d.sets[0].events.elementAt(n) = u;
    }
}

EventDetectIgorSettings everyMeasureOn()
{
    EventDetectIgorSettings s = initialEventDetectIgorSettings();
    s.peakOn = s.baseOn = s.openTimeOn = s.closeTimeOn = s.slopeOn = s.maxAmpOn = s.pulseCountOn = 1;
    return s;
}

std::vector<double> waveValues(const IgorTextWave& w)
{
    std::vector<double> v;
    const float* f = reinterpret_cast<const float*>(w.data.data());
    for (int64_t k = 0; k < w.pointCount(); ++k)
        v.push_back(double(f[k]));
    return v;
}

struct ExpectedWave {
    const char* name;
    std::vector<double> values;
    const char* unit;
};

} // namespace

// Every measure of the Part's table in milliseconds: the closed time counts from point 0 for the
// first event, the pulse counts are the peak times, the maximum amplitude the peak value, and the
// slope unit is the data unit with "_ms" (cut to three characters as every unit is).
TEST(EventDetectSetIgor, WavesHoldEachMeasureInOrder)
{
    SquaresIgorDetector d;
    plantSquaresEvents(d);
    EventDetectIgorSettings s = everyMeasureOn();
    s.histogramOn = 0;
    s.timeUnitCode = -1;
    const EventIgorSetExport e = eventDetectSetIgorExport(d, 0, s);
    const ExpectedWave expected[] = {
        {"cell_1_1_lapse", {5, 12, 20}, "ms"},
        {"cell_1_1_peak", {1, 2, 4}, "pA"},
        {"cell_1_1_base", {10, 10, 10}, "pA"},
        {"cell_1_1_opentm", {2, 3, 2}, "ms"},
        {"cell_1_1_closetm", {4, 5, 5}, "ms"},   // 4 - 0, 11 - 6, 19 - 14
        // (v(s + 2) - v(s)) / 2 ms: (36 - 16) / 2, (169 - 121) / 2, (441 - 361) / 2
        {"cell_1_1_slope", {10, 24, 40}, "pA_"},
        {"cell_1_1_pulsecount", {5, 12, 20}, "ms"},
        {"cell_1_1_maxamp", {1, 2, 4}, "pA"},
    };
    ASSERT_EQ(e.steps.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const EventIgorSetExport::Step& step = e.steps[k];
        ASSERT_TRUE(step.isWave) << k;
        EXPECT_EQ(step.wave.name.toStdString(), expected[k].name);
        EXPECT_EQ(step.wave.dataUnits.toStdString(), expected[k].unit) << expected[k].name;
        EXPECT_EQ(waveValues(step.wave), expected[k].values) << expected[k].name;
    }
}

// Switches off leave their waves out; the peak times always go.
TEST(EventDetectSetIgor, OnlyTheSwitchedOnMeasuresGo)
{
    SquaresIgorDetector d;
    plantSquaresEvents(d);
    EventDetectIgorSettings s = initialEventDetectIgorSettings();
    s.peakOn = s.baseOn = s.openTimeOn = s.closeTimeOn = s.slopeOn = s.maxAmpOn = s.pulseCountOn = 0;
    s.closeTimeOn = 1;
    s.histogramOn = 0;
    const EventIgorSetExport e = eventDetectSetIgorExport(d, 0, s);
    ASSERT_EQ(e.steps.size(), 2u);
    EXPECT_EQ(e.steps[0].wave.name, QStringLiteral("cell_1_1_lapse"));
    EXPECT_EQ(e.steps[1].wave.name, QStringLiteral("cell_1_1_closetm"));
    // A set without events sends nothing, as does a set number outside 0 to 3.
    EXPECT_TRUE(eventDetectSetIgorExport(d, 1, everyMeasureOn()).steps.empty());
    EXPECT_TRUE(eventDetectSetIgorExport(d, 4, everyMeasureOn()).steps.empty());
}

// The commands after each wave, by bin count (milliseconds) and by bin width (seconds, where
// the widths of times are divided by 1000 and pulse counts take the detector's window): the
// histogram from the smallest value, the graph in the set's colour with or without a Gaussian
// fit (never for pulse counts), the title box; fewer than two bins, no histogram.
TEST(EventDetectSetIgor, HistogramCommandsFollowTheirWave)
{
    struct Case {
        const char* what;
        bool byWidth, fit;
        int16_t unit;
        std::vector<std::string> commands;   // in order, after the waves named in front of them
    };
    const std::string colour = "rgb(%s_hist)=(100,200,300)";
    const auto graph = [&colour](const std::string& w, bool fit) {
        std::string c = colour;
        c.replace(c.find("%s"), 2, w);
        if (!fit)
            return "Display " + w + "_hist;ModifyGraph mode(" + w + "_hist)=5," + c;
        return "Duplicate /O " + w + "_hist," + w + "_fit;CurveFit gauss " + w + "_hist /D=" + w + "_fit;Display " + w +
               "_hist," + w + "_fit;ModifyGraph mode(" + w + "_hist)=5," + c;
    };
    const auto title = [](const std::string& w) { return "TextBox/F=0/A=MT \"" + w + "\""; };
    const Case cases[] = {
        {"by count, ms, fitted",
         false,
         true,
         -1,
         {
             "cell_1_1_lapse",
             "cell_1_1_peak",
             "Make cell_1_1_peak_hist;Histogram /B={1.000000,1.500000,2} cell_1_1_peak,cell_1_1_peak_hist",
             graph("cell_1_1_peak", true),
             title("cell_1_1_peak"),
             "cell_1_1_base",   // one bin asked for: no histogram
             "cell_1_1_opentm",
             "Make cell_1_1_opentm_hist;Histogram /B={2.000000,0.333333,3} cell_1_1_opentm,cell_1_1_opentm_hist",
             graph("cell_1_1_opentm", true),
             title("cell_1_1_opentm"),
             "cell_1_1_closetm",
             "Make cell_1_1_closetm_hist;Histogram /B={4.000000,0.500000,2} cell_1_1_closetm,cell_1_1_closetm_hist",
             graph("cell_1_1_closetm", true),
             title("cell_1_1_closetm"),
             "cell_1_1_slope",
             "Make cell_1_1_slope_hist;Histogram /B={10.000000,15.000000,2} cell_1_1_slope,cell_1_1_slope_hist",
             graph("cell_1_1_slope", true),
             title("cell_1_1_slope"),
             // 4 ms windows over 15 ms of peaks whatever the switch: 3 bins, never fitted
             "cell_1_1_pulsecount",
             "Make cell_1_1_pulsecount_hist;Histogram /B={5.000000,4.000000,3} cell_1_1_pulsecount,cell_1_1_pulsecount_hist",
             graph("cell_1_1_pulsecount", false),
             title("cell_1_1_pulsecount"),
             "cell_1_1_maxamp",
             "Make cell_1_1_maxamp_hist;Histogram /B={1.000000,0.750000,4} cell_1_1_maxamp,cell_1_1_maxamp_hist",
             graph("cell_1_1_maxamp", true),
             title("cell_1_1_maxamp"),
         }},
        {"by width, s, not fitted",
         true,
         false,
         0,
         {
             "cell_1_1_lapse",
             "cell_1_1_peak",   // 3 / 1.4 = 2.1 bins of 1.4
             "Make cell_1_1_peak_hist;Histogram /B={1.000000,1.400000,2} cell_1_1_peak,cell_1_1_peak_hist",
             graph("cell_1_1_peak", false),
             title("cell_1_1_peak"),
             "cell_1_1_base",   // no spread: no bin
             "cell_1_1_opentm", // 0.001 / 0.0007: one bin only
             "cell_1_1_closetm",   // 0.001 / 0.0003 s: 3 bins
             "Make cell_1_1_closetm_hist;Histogram /B={0.004000,0.000300,3} cell_1_1_closetm,cell_1_1_closetm_hist",
             graph("cell_1_1_closetm", false),
             title("cell_1_1_closetm"),
             "cell_1_1_slope",   // width 0: none
             "cell_1_1_pulsecount",   // 0.015 s / 0.004 s
             "Make cell_1_1_pulsecount_hist;Histogram /B={0.005000,0.004000,3} cell_1_1_pulsecount,cell_1_1_pulsecount_hist",
             graph("cell_1_1_pulsecount", false),
             title("cell_1_1_pulsecount"),
             "cell_1_1_maxamp",   // 3 / 0.5 = 6 bins
             "Make cell_1_1_maxamp_hist;Histogram /B={1.000000,0.500000,6} cell_1_1_maxamp,cell_1_1_maxamp_hist",
             graph("cell_1_1_maxamp", false),
             title("cell_1_1_maxamp"),
         }},
    };
    for (const Case& c : cases) {
        SquaresIgorDetector d;
        plantSquaresEvents(d);
        d.pulseCountWindowMsec = 4;
        EventDetectIgorSettings s = everyMeasureOn();
        s.histogramOn = 1;
        s.gaussFitOn = c.fit;
        s.binByWidth = c.byWidth;
        s.timeUnitCode = c.unit;
        s.peakBinCount = s.closeTimeBinCount = s.slopeBinCount = 2;
        s.baseBinCount = 1;
        s.openTimeBinCount = 3;
        s.maxAmpBinCount = 4;
        s.peakBinWidth = 1.4f;
        s.baseBinWidth = 1;
        s.openTimeBinWidth = 0.7f;
        s.closeTimeBinWidth = 0.3f;
        s.slopeBinWidth = 0;
        s.maxAmpBinWidth = 0.5f;
        const EventIgorSetExport e = eventDetectSetIgorExport(d, 0, s);
        std::vector<std::string> got;
        for (const EventIgorSetExport::Step& step : e.steps)
            got.push_back(step.isWave ? step.wave.name.toStdString() : step.command.toStdString());
        EXPECT_EQ(got, c.commands) << c.what;
    }
}

// Regression: the open and closed times were the times of their point counts, and the slope the
// change over the window's points divided by the window in ms. On a trace of its own clock (a
// point every 0.3 ms from 5 s on) the durations carried the 5 s, and the 2-ms window (6 points,
// 1.8 ms) read its slopes a tenth low.
TEST(EventDetectSetIgor, RegressionDurationsAndSlopesFollowTheTraceTimes)
{
    struct LateDetector : SquaresIgorDetector {
        double msOfPoint(int64_t i) const override { return 5000.0 + 0.3 * double(i); }
        int64_t pointsForMs(double ms) const override { return int64_t(ms / 0.3 + 1e-6); }
    } d;
    plantSquaresEvents(d);
    EventDetectIgorSettings s = everyMeasureOn();
    s.histogramOn = 0;
    const EventIgorSetExport e = eventDetectSetIgorExport(d, 0, s);
    const struct {
        const char* wave;
        std::vector<double> values;
    } want[] = {
        {"cell_1_1_opentm", {0.3e-3 * 2, 0.3e-3 * 3, 0.3e-3 * 2}},   // in s
        {"cell_1_1_closetm", {0.3e-3 * 4, 0.3e-3 * 5, 0.3e-3 * 5}},   // 4 - 0, 11 - 6, 19 - 14
        {"cell_1_1_slope", {(100.0 - 16.0) / 1.8, (289.0 - 121.0) / 1.8, (625.0 - 361.0) / 1.8}},
    };
    for (const auto& w : want) {
        const auto step = std::find_if(e.steps.begin(), e.steps.end(),
                                       [&](const auto& st) { return st.wave.name == QLatin1String(w.wave); });
        ASSERT_NE(step, e.steps.end()) << w.wave;
        const std::vector<double> got = waveValues(step->wave);
        ASSERT_EQ(got.size(), w.values.size()) << w.wave;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], w.values[k], 1e-6 * w.values[k]) << w.wave << " " << k;   // floats
    }
}

// A slope window that runs past the data's end has no value, rather than a value read beyond
// the trace; a time unit code outside the table counts a unit as a second, without a name.
TEST(EventDetectSetIgor, ASlopeWindowPastTheEndIsNotANumber)
{
    SquaresIgorDetector d;
    plantSquaresEvents(d);
    d.sets[0].slopeDetectWidthMsec = 12;   // 19 + 12 lies past the 30 points
    EventDetectIgorSettings s = everyMeasureOn();
    s.histogramOn = 0;
    s.timeUnitCode = 9;
    const EventIgorSetExport e = eventDetectSetIgorExport(d, 0, s);
    ASSERT_EQ(e.steps.size(), 8u);
    const std::vector<double> slope = waveValues(e.steps[5].wave);
    ASSERT_EQ(slope.size(), 3u);
    EXPECT_DOUBLE_EQ(slope[0], (256.0 - 16.0) / 12.0);
    EXPECT_DOUBLE_EQ(slope[1], (529.0 - 121.0) / 12.0);
    EXPECT_TRUE(std::isnan(slope[2]));
    const std::vector<double> lapse = waveValues(e.steps[0].wave);
    ASSERT_EQ(lapse.size(), 3u);
    const double seconds[] = {0.005, 0.012, 0.020};
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(lapse[k], seconds[k], 1e-9);
    EXPECT_TRUE(e.steps[0].wave.dataUnits.isEmpty());
}
