#include <gtest/gtest.h>

#include "ephys/data/AdPeak.h"
#include "core/qvStatus.h"

#include <cmath>
#include <vector>

namespace {

// A record of one or two channels sampled every 1 ms (board 0: 0.02 ms x 50 units), scale 0.5
// and zero level 0 unless a test changes them.
struct Sweep {
    AdPeak rec;
    explicit Sweep(const std::vector<std::vector<short>>& chans)
    {
        rec.interval_unit = 50;
        rec.channel_num = int32_t(chans.size());
        rec.sampling_num = int32_t(chans[0].size());
        rec.samples.setShape(rec.sampling_num, rec.channel_num, false);
        for (size_t c = 0; c < chans.size(); ++c)
            for (size_t i = 0; i < chans[c].size(); ++i)
                *rec.samples.at(int64_t(i), int64_t(c)) = chans[c][i];
        for (auto& ch : rec.channels) {
            ch.scale = 0.5;
            ch.scale0 = 0;
        }
        rec.setDataLoaded(true);
        rec.exp_time = 12345;
    }
    AdPeak::Peak& m(int i = 0) { return *rec.peak(i); }
    // Measure 0 on channel 0 in `mode` with the windows in ms and the widths in 0.1 ms.
    AdPeak::Peak& setup(int mode, double searchFrom, double searchWidth, double baseFrom = 0, double baseWidth = 10,
                        uint16_t pre = 0, uint16_t post = 0)
    {
        AdPeak::Peak& p = m();
        p.peakchan = 0;
        p.peak_mode = mode;
        p.peak_search_from_ms = searchFrom;
        p.peak_search_width_ms = searchWidth;
        p.baseline_from_ms = baseFrom;
        p.baseline_width_ms = baseWidth;
        p.peak_width_pre_100us = pre;
        p.peak_width_post_100us = post;
        return p;
    }
};


std::vector<short> peakRamp(int n, int slope, int offset = 0)
{
    std::vector<short> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = short(offset + slope * i);
    return v;
}

} // namespace

TEST(AdPeakRecord, aNewRecordHasFourClearedMeasuresWithTheirColourEntries)
{
    AdPeak rec;
    ASSERT_EQ(4, rec.peaks.count());
    EXPECT_TRUE(rec.smoothenForSlope);
    for (int i = 0; i < 4; ++i) {
        const AdPeak::Peak& p = *rec.peak(i);
        EXPECT_EQ(&rec, p.owner);
        EXPECT_EQ(-1, p.peakchan);
        EXPECT_EQ(8, p.peak_mode);
        EXPECT_EQ(20, p.peak_width_pre_100us);
        EXPECT_EQ(20, p.peak_width_post_100us);
        EXPECT_DOUBLE_EQ(50, p.peak_search_width_ms);
        EXPECT_DOUBLE_EQ(10, p.baseline_width_ms);
        EXPECT_DOUBLE_EQ(3, p.ratio_max);
        EXPECT_TRUE(p.resultValid);
        EXPECT_EQ(&adPeakGlobals().peakColor[i], p.peakColor);
        EXPECT_EQ(&adPeakGlobals().baseColor[i], p.baseColor);
    }
    EXPECT_EQ(nullptr, rec.peak(4));
    EXPECT_EQ(nullptr, rec.peak(-1));
}

TEST(AdPeakRecord, clearRestoresTheDefaultsButKeepsTheIgnoreSwitch)
{
    AdPeak rec;
    rec.smoothenForSlope = false;
    rec.markedInPlot = true;
    rec.exp_time_of_peak_calc = 7;
    AdPeak::Peak& p = *rec.peak(2);
    p.peakchan = 1;
    p.peak_mode = 3;
    p.ignore_me = true;
    p.resultValid = false;
    p.eventPositions.resize(3);
    rec.clear();
    EXPECT_TRUE(rec.smoothenForSlope);
    EXPECT_FALSE(rec.markedInPlot);
    EXPECT_EQ(0, rec.exp_time_of_peak_calc);
    EXPECT_EQ(-1, p.peakchan);
    EXPECT_EQ(8, p.peak_mode);
    EXPECT_TRUE(p.ignore_me);
    EXPECT_TRUE(p.resultValid);
    EXPECT_EQ(0, p.eventPositions.count());
}

// ---- the kernels --------------------------------------------------------------------------------

TEST(AdPeakKernels, averagedExtremumSearch)
{
    //                     0  1  2   3   4   5  6  7  8  9
    const short x[10] = {0, 0, 0, 30, 90, 60, 0, 0, -9, 0};
    struct Case {
        bool findMax;
        int64_t from, to;
        int pre, post;
        statusT status;
        int16_t value;
        int64_t at;
    } cases[] = {
        {true, 0, 9, 1, 1, 0, 60, 4},    // (30 + 90 + 60) / 3 centred on 4
        {true, 0, 9, 0, 0, 0, 90, 4},    // single samples
        {false, 0, 9, 0, 0, 0, -9, 8},
        {false, 0, 9, 1, 1, 0, -3, 7},   // -9 / 3 over 6..8 and 7..9: the earlier wins
        {true, 5, 9, 0, 0, 0, 60, 5},    // the first window is the best: its centre is reported
        {true, 0, 2, 0, 0, 0, 0, 0},     // three equal values: the first wins
        {true, 0, 9, -1, -1, 256, 0, -1},  // no sample in a window
        {true, 12, 20, 1, 1, 256, 0, -1},  // the whole search lies beyond the samples
        {true, 8, 20, 1, 1, 0, -3, 8},     // the window reaches the last sample and no further
    };
    for (const Case& c : cases) {
        int16_t v = 0;
        int64_t at = -1;
        const statusT st = searchAveragedExtremum(x, c.findMax, 0, 9, c.from, c.to, c.pre, c.post, &v, &at);
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " pre " << c.pre << " max " << c.findMax);
        EXPECT_EQ(c.status, st);
        if (st == 0) {
            EXPECT_EQ(c.value, v);
            EXPECT_EQ(c.at, at);
        }
    }
}

TEST(AdPeakKernels, averagedSearchNearTheEndCountsOnlyTheSamplesPresent)
{
    // The first centre is lo + pre = 2; its window 0 .. 4 reaches past the last sample (3), so
    // the average is taken over the four samples present: 100 / 4.
    const short x[4] = {100, 0, 0, 0};
    int16_t v = 0;
    int64_t at = -1;
    ASSERT_EQ(0, searchAveragedExtremum(x, true, 0, 3, 0, 3, 2, 2, &v, &at));
    EXPECT_EQ(25, v);
    EXPECT_EQ(2, at);
}

TEST(AdPeakKernels, maxSlopeOverLag)
{
    const short x[6] = {0, 3, 6, 6, 2, 0};
    int64_t at = -1;
    EXPECT_EQ(6, maxSlopeOverLag(x, 6, 2, true, &at));
    EXPECT_EQ(0, at);
    EXPECT_EQ(6, maxSlopeOverLag(x, 6, 2, false, &at));  // 6 - 0 at i = 3
    EXPECT_EQ(3, at);
    at = 77;
    EXPECT_EQ(0, maxSlopeOverLag(x, 6, 6, true, &at));
    EXPECT_EQ(77, at);
    EXPECT_EQ(0, maxSlopeOverLag(x, 6, -1, true, &at));
    EXPECT_EQ(77, at);
}

// ---- evaluation on sweeps -------------------------------------------------------------------

TEST(AdPeakMeasure, peakOfAKnownPulseAgainstItsBaseline)
{
    std::vector<short> x(100, 20);
    x[40] = 50;
    x[41] = 110;
    x[42] = 80;  // averaged over 3: 80 at 41
    Sweep s({x});
    AdPeak::Peak& p = s.setup(AdPeak::kPeakMax, 20, 60, 0, 10, 10, 10);
    p.is_peak_manual = true;
    ASSERT_EQ(0, p.measure());
    EXPECT_TRUE(p.resultValid);
    EXPECT_EQ(20, p.base);
    EXPECT_EQ(80, p.peakval);
    EXPECT_EQ(41, p.peak_time_u);
    EXPECT_DOUBLE_EQ((80 - 20) * 0.5, p.measuredValue());
    EXPECT_FALSE(p.is_peak_manual);
    EXPECT_EQ(12345, s.rec.exp_time_of_peak_calc);
}

TEST(AdPeakMeasure, negativePeakAndBothDirections)
{
    std::vector<short> x(100, 0);
    x[30] = -40;
    x[60] = 25;
    struct Case {
        int mode;
        int16_t peakval;
        int64_t at;
        double value;
    } cases[] = {
        {AdPeak::kPeakMin, -40, 30, 20.0},  // (base - peak) x scale
        {AdPeak::kPeakMax, 25, 60, 12.5},
        {AdPeak::kPeakBoth, -40, 30, -20.0},  // the larger deflection, (peak - base) x scale
    };
    for (const Case& c : cases) {
        Sweep s({x});
        AdPeak::Peak& p = s.setup(c.mode, 10, 80);
        ASSERT_EQ(0, p.measure());
        EXPECT_EQ(c.peakval, p.peakval) << c.mode;
        EXPECT_EQ(c.at, p.peak_time_u) << c.mode;
        EXPECT_DOUBLE_EQ(c.value, p.measuredValue()) << c.mode;
    }
}

TEST(AdPeakMeasure, equalDeflectionsBothWaysTakeTheMinimum)
{
    std::vector<short> x(100, 0);
    x[30] = 40;
    x[60] = -40;
    Sweep s({x});
    AdPeak::Peak& p = s.setup(AdPeak::kPeakBoth, 10, 80);
    ASSERT_EQ(0, p.measure());
    EXPECT_EQ(-40, p.peakval);
    EXPECT_EQ(60, p.peak_time_u);
}

TEST(AdPeakMeasure, baselineIsTheTruncatedMeanOfItsWindow)
{
    std::vector<short> x(100, 0);
    x[0] = -1;
    x[1] = -2;  // (-1 - 2) / 2 truncates toward zero: -1
    x[2] = 99;  // the window's end sample is not part of it
    Sweep s({x});
    AdPeak::Peak& p = s.setup(AdPeak::kPeakMax, 10, 20, 0, 2);
    ASSERT_EQ(0, p.measure());
    EXPECT_EQ(-1, p.base);
    EXPECT_DOUBLE_EQ(-0.5, p.baseValue());
}

TEST(AdPeakMeasure, emptyBaselineWindowGivesZeroAndStillSearches)
{
    std::vector<short> x(100, 7);
    x[50] = 9;
    Sweep s({x});
    AdPeak::Peak& p = s.setup(AdPeak::kPeakMax, 10, 80, 150, 10);  // baseline beyond the sweep
    ASSERT_EQ(0, p.measure());
    EXPECT_EQ(0, p.base);
    EXPECT_EQ(9, p.peakval);
}

TEST(AdPeakMeasure, meanOfTheSearchWindowLeavesOutItsEndSample)
{
    Sweep s({peakRamp(100, 1)});
    s.rec.channels[0].scale0 = 1;
    AdPeak::Peak& p = s.setup(AdPeak::kMean, 10, 4);
    p.peak_time_u = 3;
    ASSERT_EQ(0, p.measure());
    EXPECT_EQ(11, p.peakval);  // (10 + 11 + 12 + 13) / 4 = 11.5
    EXPECT_EQ(3, p.peak_time_u);
    EXPECT_DOUBLE_EQ((11 - 1) * 0.5, p.measuredValue());
}

TEST(AdPeakMeasure, slopeOfARamp)
{
    struct Case {
        int mode;
        bool smooth;
        uint16_t lag100us;
        int16_t peakval;
        int64_t at;
    } cases[] = {
        {AdPeak::kSlopeRise, false, 20, 6, 10},   // 3 counts per ms over 2 ms
        {AdPeak::kSlopeRise, true, 20, 6, 10},    // smoothing keeps a ramp's slope
        {AdPeak::kSlopeFall, false, 20, -6, 10},  // a fall on a rising trace: least negative
        {AdPeak::kSlopeRise, false, 500, 0, 10},  // a lag longer than the window
    };
    for (const Case& c : cases) {
        Sweep s({peakRamp(100, 3)});
        s.rec.smoothenForSlope = c.smooth;
        AdPeak::Peak& p = s.setup(c.mode, 10, 20, 0, 10, c.lag100us, 0);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " smooth " << c.smooth << " lag " << c.lag100us);
        ASSERT_EQ(0, p.measure());
        EXPECT_TRUE(p.resultValid);
        EXPECT_EQ(c.peakval, p.peakval);
        EXPECT_EQ(c.at, p.peak_time_u);
        EXPECT_DOUBLE_EQ(c.peakval * 0.5 / (c.lag100us * 0.1), p.measuredValue());
    }
}

TEST(AdPeakMeasure, slopeFindsTheSteepestPartOfATrace)
{
    std::vector<short> x(100, 0);
    for (int i = 50; i < 100; ++i)
        x[size_t(i)] = short(i < 55 ? (i - 50) * 20 : 100);  // rises 20 per ms from 50 to 55
    Sweep s({x});
    s.rec.smoothenForSlope = false;
    AdPeak::Peak& p = s.setup(AdPeak::kSlopeRise, 30, 40, 0, 10, 10, 0);
    ASSERT_EQ(0, p.measure());
    EXPECT_EQ(20, p.peakval);
    EXPECT_EQ(50, p.peak_time_u);
    EXPECT_DOUBLE_EQ(20 * 0.5 / 1.0, p.measuredValue());
}

// A ramp's slope is known: counts per sample x scale / dt. The lag of the slope measure is a
// whole number of samples, so a width that is not a whole number of sampling intervals must not
// stand for the time the difference was taken over.
TEST(AdPeakMeasure, slopeOfARampIsTheRampsSlopeWhateverTheLagWidth)
{
    struct Case {
        int32_t intervalUnits;  // of the board's 0.02 ms
        uint16_t lag100us;
        int countsPerSample;
        bool smooth;
        int mode;
    } cases[] = {
        {50, 25, 3, false, AdPeak::kSlopeRise},   // 1 ms sampling, 2.5 ms typed: 2 samples
        {2, 5, 1, false, AdPeak::kSlopeRise},     // 25 kHz, 0.5 ms typed: 12 samples, 0.48 ms
        {15, 20, 2, true, AdPeak::kSlopeRise},    // 0.3 ms sampling, 2 ms typed: 6 samples
        {2, 5, -2, false, AdPeak::kSlopeFall},    // a falling ramp measured as a fall
        {50, 20, 3, false, AdPeak::kSlopeRise},   // a whole number of samples: as before
    };
    for (const Case& c : cases) {
        Sweep s({peakRamp(200, c.countsPerSample, 1000)});
        s.rec.interval_unit = c.intervalUnits;
        s.rec.smoothenForSlope = c.smooth;
        const double dt = s.rec.intervalMs();
        AdPeak::Peak& p = s.setup(c.mode, 0, 150 * dt, 0, 10, c.lag100us, 0);
        SCOPED_TRACE(testing::Message() << "dt " << dt << " lag " << c.lag100us);
        ASSERT_EQ(0, p.measure());
        ASSERT_TRUE(p.resultValid);
        const double truth = std::abs(c.countsPerSample) * 0.5 / dt;  // units per ms
        EXPECT_NEAR(truth, p.measuredValue(), 1e-9 * truth);
    }
}

TEST(AdPeakMeasure, windowsPartlyOrWhollyOutsideTheSweepReadNothingPastIt)
{
    struct Case {
        int mode;
        double from, width;
        statusT status;
        bool valid;
        int16_t peakval;
    } cases[] = {
        {AdPeak::kPeakMax, 90, 50, 0, true, 99},     // clipped to the last sample
        {AdPeak::kPeakMax, -20, 30, 0, true, 10},    // start raised to 0; end 10
        {AdPeak::kPeakMax, 200, 50, 0, false, 0},    // nothing to search
        {AdPeak::kPeakMin, 200, 50, 0, false, 0},
        {AdPeak::kPeakBoth, 200, 50, 0, false, 0},
        {AdPeak::kMean, 95, 50, 0, true, 96},        // 95 .. 98
        {AdPeak::kMean, 200, 50, 0, false, 0},       // no sample stands for the window
        {AdPeak::kSlopeRise, 200, 50, 256, false, 0},
        {AdPeak::kSlopeRise, 99, 50, 256, false, 0}, // n = 0
    };
    for (const Case& c : cases) {
        Sweep s({peakRamp(100, 1)});
        AdPeak::Peak& p = s.setup(c.mode, c.from, c.width);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.from);
        EXPECT_EQ(c.status, p.measure());
        EXPECT_EQ(c.valid, p.resultValid);
        if (c.valid) {
            EXPECT_EQ(c.peakval, p.peakval);
        }
    }
}

TEST(AdPeakMeasure, refusalsAndSwitchedOffMeasures)
{
    Sweep s({peakRamp(100, 1)});
    AdPeak::Peak& p = s.setup(AdPeak::kPeakMax, 10, 20);
    p.peakval = 5;
    p.ignore_me = true;
    EXPECT_EQ(0, p.measure());
    EXPECT_EQ(5, p.peakval);
    p.ignore_me = false;

    p.peakchan = 1;  // the record has one channel
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(256, p.measure());
    p.peakchan = 0;
    p.peak_mode = 11;
    EXPECT_FALSE(p.isValid());
    p.peak_mode = AdPeak::kPeakMax;
    p.peak_search_width_ms = -5;
    EXPECT_FALSE(p.isValid());
    p.peak_search_width_ms = 20;
    p.baseline_width_ms = -5;
    EXPECT_FALSE(p.isValid());
    p.peak_mode = AdPeak::kSlopeRise;  // no baseline used
    EXPECT_TRUE(p.isValid());
    p.peak_mode = AdPeak::kLevel;
    p.peak_search_width_ms = -5;
    EXPECT_TRUE(p.isValid());

    s.rec.setDataLoaded(false);
    p.peak_mode = AdPeak::kPeakMax;
    p.peak_search_width_ms = 20;
    p.baseline_width_ms = 10;
    EXPECT_EQ(256, p.measure());
}

TEST(AdPeakMeasure, eventCountIsNotSupportedByThePlainRecord)
{
    Sweep s({peakRamp(100, 1)});
    AdPeak::Peak& p = s.setup(AdPeak::kCount, 10, 20);
    EXPECT_EQ(270, p.measure());
    EXPECT_FALSE(p.resultValid);
}

TEST(AdPeakMeasure, measureAllEvaluatesTheValidOnesAndMarksTheRest)
{
    Sweep s({peakRamp(100, 1)});
    EXPECT_EQ(256, s.rec.measureAll());  // no measure has a channel
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(s.m(i).resultValid);
    s.setup(AdPeak::kMean, 10, 4);
    EXPECT_EQ(0, s.rec.measureAll());
    EXPECT_TRUE(s.m(0).resultValid);
    EXPECT_EQ(11, s.m(0).peakval);
    EXPECT_FALSE(s.m(1).resultValid);
}

// ---- values -------------------------------------------------------------------------------------

TEST(AdPeakValue, valueRulesOfTheModes)
{
    AdPeak rec;
    rec.channel_num = 2;
    rec.channels[1].scale = 2.0;
    rec.channels[1].scale0 = 10;
    AdPeak::Peak& p = *rec.peak(0);
    p.peakchan = 1;
    p.base = 4;
    p.peakval = 30;
    p.peak_width_pre_100us = 5;
    struct Case {
        int mode;
        double value;
    } cases[] = {
        {0, (4 - 30) * 2.0}, {1, (30 - 4) * 2.0}, {2, (30 - 10) * 2.0}, {3, (30 - 10) * 2.0}, {4, 0},
        {6, 30 * 2.0 / 0.5}, {7, 30 * 2.0 / 0.5}, {8, (30 - 4) * 2.0}, {9, 0}, {10, 30}, {11, 0},
    };
    for (const Case& c : cases) {
        p.peak_mode = c.mode;
        EXPECT_DOUBLE_EQ(c.value, p.measuredValue()) << "mode " << c.mode;
    }
    p.peak_mode = 6;
    p.peak_width_pre_100us = 0;
    EXPECT_EQ(0, p.measuredValue());
    p.peak_mode = 5;
    p.k[2] = 0.25;
    p.k[4] = 0.5;
    EXPECT_DOUBLE_EQ(4, p.measuredValue());
    p.fitType = 1;
    EXPECT_DOUBLE_EQ(2, p.measuredValue());
    p.k[4] = 0;
    EXPECT_EQ(0, p.measuredValue());
}

TEST(AdPeakValue, ratioOfMeasureZeroToMeasureOne)
{
    AdPeak rec;
    rec.channels[0].scale = 1;
    rec.channels[0].scale0 = 0;
    for (int i : {0, 1, 2, 3}) {
        rec.peak(i)->peakchan = 0;
        rec.peak(i)->peak_mode = i < 2 ? AdPeak::kLevel : AdPeak::kRatio;
    }
    rec.peak(0)->peakval = 30;
    rec.peak(1)->peakval = 12;
    EXPECT_DOUBLE_EQ(2.5, rec.peak(2)->measuredValue());
    EXPECT_DOUBLE_EQ(2.5, rec.peak(3)->measuredValue());
    rec.peak(1)->peak_mode = AdPeak::kRatio;  // at index 1 a ratio is 0, so is the quotient
    EXPECT_EQ(0, rec.peak(1)->measuredValue());
    EXPECT_EQ(0, rec.peak(2)->measuredValue());
}

TEST(AdPeakValue, averagingWidthsInSamples)
{
    AdPeak rec;
    rec.interval_unit = 50;  // 1 ms
    AdPeak::Peak& p = *rec.peak(0);
    p.peak_width_pre_100us = 20;
    p.peak_width_post_100us = 35;  // 3.5 samples: the integer part
    int16_t pre = 0, post = 0;
    p.averagingWidths(&pre, &post);
    EXPECT_EQ(2, pre);
    EXPECT_EQ(3, post);
    rec.interval_unit = 0;
    p.averagingWidths(&pre, &post);
    EXPECT_EQ(1, pre);
    EXPECT_EQ(1, post);
}

// ---- fits ---------------------------------------------------------------------------------------

TEST(AdPeakFit, straightLineThroughARamp)
{
    Sweep s({peakRamp(100, 3, 10)});
    s.rec.channels[0].scale0 = 10;
    AdPeak::Peak& p = s.setup(AdPeak::kTau, 20, 30);
    p.fitType = 2;
    ASSERT_EQ(0, p.measure());
    EXPECT_TRUE(p.resultValid);
    EXPECT_NEAR(1.5, p.k[1], 1e-9);  // 3 counts per ms x 0.5
    EXPECT_NEAR(0.0, p.k[0], 1e-9);
    EXPECT_EQ(12345, s.rec.exp_time_of_peak_calc);
}

TEST(AdPeakFit, singleExponentialGivesItsTimeConstant)
{
    std::vector<short> x(200);
    for (int i = 0; i < 200; ++i)
        x[size_t(i)] = short(i < 20 ? 9000 : std::lround(1000 + 8000 * std::exp(-(i - 20) / 12.5)));
    Sweep s({x});
    s.rec.channels[0].scale = 1;
    AdPeak::Peak& p = s.setup(AdPeak::kTau, 20, 150);
    p.fitType = 0;
    ASSERT_EQ(0, p.measure());
    EXPECT_NEAR(12.5, p.measuredValue(), 0.1);
    EXPECT_NEAR(1000, p.k[0], 5);
}

// Two decays: the measure's time constant (1/k4) is the slower one and 1/k2 the faster on every
// trace. The fitter's path left the fast one in the second term on some traces, where the
// measure showed it instead.
TEST(AdPeakFit, doubleExponentialReportsTheSlowDecayAsItsTimeConstant)
{
    struct Case {
        double fastAmp, fastTau, slowAmp, slowTau;
    } cases[] = {{6000, 4, 2000, 40}, {3000, 10, 3000, 30}, {-5000, 3, -1500, 45}, {1500, 8, 5000, 60}};
    for (const Case& c : cases) {
        std::vector<short> x(400);
        for (int i = 0; i < 400; ++i) {
            const double t = i < 20 ? 0 : i - 20;
            x[size_t(i)] = short(std::lround(1000 + c.fastAmp * std::exp(-t / c.fastTau) +
                                             c.slowAmp * std::exp(-t / c.slowTau)));
        }
        Sweep s({x});
        s.rec.channels[0].scale = 1;
        AdPeak::Peak& p = s.setup(AdPeak::kTau, 20, 370);
        p.fitType = 1;
        ASSERT_EQ(0, p.measure()) << c.fastTau;
        EXPECT_NEAR(c.slowTau, p.measuredValue(), 0.02 * c.slowTau) << c.fastTau;
        EXPECT_NEAR(c.fastTau, 1 / p.k[2], 0.02 * c.fastTau) << c.fastTau;
        EXPECT_NEAR(c.slowAmp, p.k[3] * std::exp(-p.k[4] * 20), 0.02 * std::fabs(c.slowAmp)) << c.fastTau;
    }
}

TEST(AdPeakFit, emptyFitWindowAndWrongModeAreRefused)
{
    Sweep s({peakRamp(100, 3)});
    AdPeak::Peak& p = s.setup(AdPeak::kTau, 20, 0.5);  // one sample: n = 0
    p.fitType = 2;
    EXPECT_EQ(256, p.fitCurve());
    EXPECT_FALSE(p.resultValid);
    p.peak_search_width_ms = 10;
    p.peak_mode = AdPeak::kPeakMax;
    EXPECT_EQ(256, p.fitCurve());
}

// A fit type the peak dialog does not offer (a damaged or foreign header) names no model: the
// fit is refused and the parameters stay, rather than passing off the old ones, or a fit with
// some other model, as this sweep's time constant.
TEST(AdPeakFit, anUnknownFitTypeIsRefusedAndKeepsTheParameters)
{
    std::vector<short> x(200);
    for (int i = 0; i < 200; ++i)
        x[size_t(i)] = short(std::lround(1000 + 8000 * std::exp(-i / 12.5)));
    for (int type : {3, 7, -1}) {
        Sweep s({x});
        s.rec.channels[0].scale = 1;
        AdPeak::Peak& p = s.setup(AdPeak::kTau, 0, 150);
        p.fitType = type;
        for (int j = 0; j < 5; ++j)
            p.k[j] = 0.25 * (j + 1);
        EXPECT_EQ(256, p.measure()) << type;
        EXPECT_FALSE(p.resultValid) << type;
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(0.25 * (j + 1), p.k[j]) << type << " k" << j;
        EXPECT_EQ(0, s.rec.exp_time_of_peak_calc) << type;
    }
}
