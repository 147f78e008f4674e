#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/data/AdFilter.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/filterRecords.h"
#include "core/iirFilter.h"

#include <cmath>
#include <vector>

namespace {

std::vector<int16_t> sine(int64_t n, double amplitude, double cyclesPerSample, double offset = 0)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(std::lround(offset + amplitude * std::sin(2 * M_PI * cyclesPerSample * double(i))));
    return v;
}

double rms(const std::vector<int16_t>& v, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(v.size() - from));
}

} // namespace

TEST(AdFilter, modesOutsideTheTableAreNotSupported)
{
    const std::vector<int16_t> in = {1, 2, 3};
    for (uint32_t mode : {0u, 8u, 255u}) {
        std::vector<int16_t> out = {9, 9, 9};
        FilterRecord f = filterOf(mode, 3);
        EXPECT_EQ(filterAdChannel(&f, in.data(), out.data(), 3, 1000), 270);
        EXPECT_EQ(out, (std::vector<int16_t>{9, 9, 9})) << "untouched";
    }
}

TEST(AdFilter, runningMedianRemovesASingleSpike)
{
    const std::vector<int16_t> in = {0, 0, 100, 0, 0, 0};
    std::vector<int16_t> out(6, 7);
    FilterRecord f = filterOf(7, 5);
    ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 6, 1000), 0);
    EXPECT_EQ(out, (std::vector<int16_t>(6, 0)));
    const std::vector<int16_t> tail = {5, 1, 9, -4};
    out.assign(4, 0);
    ASSERT_EQ(filterAdChannel(&f, tail.data(), out.data(), 4, 1000), 0);
    EXPECT_EQ(out[3], -4) << "the last sample is copied";
    EXPECT_EQ(out[2], 2) << "median of 9, -4 is 2.5, truncated";
}

// The histogram median against the window-by-window definition, on narrow and on sparse
// values (which make the cursor jump over empty stretches), odd and even windows.
TEST(AdFilter, runningMedianEqualsTheMedianOfEveryWindow)
{
    codecBlocks::Rng rng(5);
    for (int spread : {7, 400, 65536})
        for (int32_t k : {1, 2, 4, 5, 31, 64, 2000}) {
            std::vector<int16_t> in(700);
            for (auto& v : in)
                v = int16_t(int(rng.next() % unsigned(spread)) - spread / 2);
            std::vector<int16_t> out(in.size());
            FilterRecord f = filterOf(7, k);
            ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), int64_t(in.size()), 1000), 0);
            const int64_t n = int64_t(in.size());
            for (int64_t i = 0; i + 1 < n; ++i) {
                const double med = windowMedian(in.data() + i, std::min<int64_t>(k, n - i));
                ASSERT_EQ(out[size_t(i)], int16_t(std::trunc(med))) << spread << " k " << k << " at " << i;
            }
            ASSERT_EQ(out.back(), in.back());
        }
}

// A stored window of 0 made the numerical library throw: it is refused and the trace shown raw.
TEST(AdFilter, aWindowOfZeroIsRefusedWithTheRawTrace)
{
    const std::vector<int16_t> in = {4, 8, 15, 16, 23, 42};
    for (uint32_t mode : {1u, 2u, 7u}) {
        std::vector<int16_t> out(in.size(), 0);
        FilterRecord f = filterOf(mode, 0);
        EXPECT_EQ(filterAdChannel(&f, in.data(), out.data(), 6, 1000), 256) << mode;
        EXPECT_EQ(out, in) << mode;
    }
}

TEST(AdFilter, movingAveragesOfKnownTraces)
{
    const std::vector<int16_t> in = {0, 3, 6, 9, 12};
    std::vector<int16_t> out(5);
    FilterRecord sma = filterOf(1, 2);
    ASSERT_EQ(filterAdChannel(&sma, in.data(), out.data(), 5, 1000), 0);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 1, 4, 7, 10})) << "means of each sample and the one before, truncated";
    FilterRecord lrma = filterOf(2, 3);
    ASSERT_EQ(filterAdChannel(&lrma, in.data(), out.data(), 5, 1000), 0);
    EXPECT_EQ(out, in) << "a straight line is its own regression";
}

TEST(AdFilter, iirSettingsThatMakeNoFilterGiveTheRawTrace)
{
    const std::vector<int16_t> in = sine(200, 1000, 0.01);
    struct Bad {
        uint32_t mode;
        int32_t k;
        double order, freq, width, rate;
    } bad[] = {
        {3, 0, 8, 100, 0, 1000},  // order 8
        {5, 0, 0, 100, 0, 1000},  {3, 3, 2, 100, 0, 1000}, {3, 2, 2, 100, 0, 1000},
        {5, 1, 2, 100, 0, 0},     {3, 0, 2, -5, 0, 1000},
    };
    for (const Bad& b : bad) {
        std::vector<int16_t> out(in.size(), 0);
        FilterRecord f = filterOf(b.mode, b.k, b.order, b.freq, b.width);
        EXPECT_EQ(filterAdChannel(&f, in.data(), out.data(), int64_t(in.size()), b.rate), 256) << b.order;
        EXPECT_EQ(out, in);
    }
}

// Steady sines come through with the design's gain at their frequency.
TEST(AdFilter, iirPassesAndStopsSines)
{
    const double rate = 10000;
    struct Case {
        int32_t k;
        double order, f, w, sineHz;
    } cases[] = {{0, 4, 500, 0, 50}, {0, 4, 500, 0, 2000}, {1, 2, 500, 0, 100}, {2, 3, 2000, 600, 2000}};
    for (uint32_t mode : {3u, 5u})
        for (const Case& c : cases) {
            const auto in = sine(4000, 8000, c.sineHz / rate);
            std::vector<int16_t> out(in.size());
            FilterRecord f = filterOf(mode, c.k, c.order, c.f, c.w);
            ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 4000, rate), 0);
            std::vector<iir::Biquad> s;
            ASSERT_EQ(iir::design(mode == 3 ? iir::Family::Butterworth : iir::Family::Bessel, iir::Pass(c.k),
                                  int(c.order), rate, c.f, c.w, &s),
                      0);
            double gain = 0;
            iir::Filter::response(s, c.sineHz, rate, &gain, nullptr);
            EXPECT_NEAR(rms(out, 1000) / rms(in, 1000), gain, 0.002 + 0.01 * gain) << mode << " " << c.sineHz;
        }
}

// A full-scale step overshoots in a sharp low-pass: the overshoot stays at the top of the
// 16-bit range instead of wrapping to negative values.
TEST(AdFilter, iirOvershootSaturatesInsteadOfWrapping)
{
    std::vector<int16_t> in(400, -32768);
    std::fill(in.begin() + 100, in.end(), int16_t(32767));
    std::vector<int16_t> out(in.size());
    FilterRecord f = filterOf(3, 0, 6, 1000);
    ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 400, 10000), 0);
    int16_t lowest = 32767;
    bool reachedTop = false;
    for (size_t i = 110; i < 400; ++i) {
        lowest = std::min(lowest, out[i]);
        reachedTop = reachedTop || out[i] == 32767;
    }
    EXPECT_TRUE(reachedTop);
    EXPECT_GT(lowest, 0) << "no wrapped sample after the step";
}

// The FFT filter kept half of the spectrum and doubled the result: at a cut-off at or above
// Nyquist the trace came out twice as large. Now a bin and its mirror are kept together.
TEST(AdFilter, fftLowPassAtNyquistGivesTheTraceBack)
{
    const auto in = sine(1000, 3000, 0.05, 200);
    for (double cutoff : {500.0, 800.0, 1000.0}) {
        std::vector<int16_t> out(in.size());
        FilterRecord f = filterOf(4, 0, 0, cutoff);
        ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 1000, 1000), 0);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i], 1) << cutoff << " at " << i;
    }
}

// The band edges were placed at the bin below a cut-off's frequency, so a low-pass at 1000 Hz
// over 1001 samples at 10 kHz (bins 9.99 Hz apart) removed the 999-Hz bin and the high-pass
// kept it. A bin now belongs to the side of the cut-off its frequency lies on.
TEST(AdFilter, fftLowPassRemovedAComponentJustBelowItsCutOff)
{
    const int64_t n = 1001;
    const double rate = 10000, tone = 100 * rate / double(n); // on bin 100: 999.0 Hz
    std::vector<int16_t> in(n);
    for (int64_t i = 0; i < n; ++i)
        in[size_t(i)] = int16_t(std::lround(3000 * std::sin(2 * M_PI * tone * double(i) / rate)));
    for (const int32_t pass : {0, 1}) {
        std::vector<int16_t> out(n);
        FilterRecord f = filterOf(4, pass, 0, 1000);
        ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), n, rate), 0);
        for (int64_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[size_t(i)], pass == 0 ? in[size_t(i)] : 0, 1) << pass << " at " << i;
    }
}

TEST(AdFilter, fftPassesAndStopsBins)
{
    // 1,024 samples at 1,024 Hz: bin j is j Hz. DC 500, 10 Hz and 200 Hz sines.
    const int64_t n = 1024;
    std::vector<int16_t> in(n), lowPart(n), highPart(n);
    for (int64_t i = 0; i < n; ++i) {
        const double a = 2000 * std::sin(2 * M_PI * 10 * double(i) / n), b = 1000 * std::sin(2 * M_PI * 200 * double(i) / n);
        in[size_t(i)] = int16_t(std::lround(500 + a + b));
        lowPart[size_t(i)] = int16_t(std::lround(500 + a));
        highPart[size_t(i)] = int16_t(std::lround(b));
    }
    struct Case {
        int32_t k;
        double f, w;
        const std::vector<int16_t>* expect;
    } cases[] = {{0, 100, 0, &lowPart}, {1, 100, 0, &highPart}, {2, 200, 40, &highPart}};
    for (const Case& c : cases) {
        std::vector<int16_t> out(n);
        FilterRecord f = filterOf(4, c.k, 0, c.f, c.w);
        ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), n, 1024), 0);
        for (int64_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[size_t(i)], (*c.expect)[size_t(i)], 2) << c.k << " at " << i;
    }
}

// A Haar low-pass at 0 Hz clears every detail block: what remains is the mean of the 1,024
// transformed values, the 24 added ones being the mean of the last two samples.
TEST(AdFilter, haarLowPassAtZeroLeavesTheMeanOfThePaddedBlock)
{
    std::vector<int16_t> in(1000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = int16_t(int(i % 37) * 10);
    double sum = 0;
    for (int16_t v : in)
        sum += v;
    const double pad = (double(in[999]) + double(in[998])) / 2;
    const int16_t expect = int16_t(std::trunc((sum + 24 * pad) / 1024));
    for (double family : {2.0, 3.0}) {
        FilterRecord f = filterOf(6, 0, 0, 0);
        f.waveletFamily = family;
        std::vector<int16_t> out(in.size(), 0);
        ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 1000, 1000), 0);
        for (int16_t v : out)
            ASSERT_NEAR(v, expect, 1) << family;
    }
}

TEST(AdFilter, waveletHighPassAboveTheBandClearsTheTrace)
{
    const auto in = sine(512, 1000, 0.01);
    for (double family : {0.0, 1.0, 4.0, 5.0}) {
        FilterRecord f = filterOf(6, 0, 0, 1e9);  // low-pass above every block: all kept
        f.waveletFamily = family;
        f.waveletMember = 3;
        std::vector<int16_t> out(in.size(), 0);
        ASSERT_EQ(filterAdChannel(&f, in.data(), out.data(), 512, 1000), 0);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i], 1) << family << " at " << i;
    }
}

TEST(AdFilter, RegressionAWaveletOverOneSampleKeepsItAndSucceeds)
{
    // A transform of length 1 has no levels: the sample stays and the filter has not failed (it
    // answered 256 and the channel was named as failed).
    for (double family : {0.0, 2.0, 4.0}) {
        FilterRecord f = filterOf(6, 0, 0, 10);
        f.waveletFamily = family;
        const int16_t in[1] = {-1234};
        int16_t out[1] = {0};
        EXPECT_EQ(filterAdChannel(&f, in, out, 1, 1000), 0) << family;
        EXPECT_EQ(out[0], -1234) << family;
    }
}

TEST(AdFilter, waveletSettingsOutsideTheTablesTakeTheirNearestEntry)
{
    // A low-pass that clears all but the coarsest blocks leaves each member's own smoothing, so
    // the members can be told apart by their results.
    std::vector<int16_t> in(256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = int16_t((i % 23) * 40 + (i % 7 == 0 ? 900 : 0) - 500);
    const auto run = [&](double family, double member) {
        FilterRecord f = filterOf(6, 0, 0, 40);
        f.waveletFamily = family;
        f.waveletMember = member;
        std::vector<int16_t> out(in.size(), 0);
        EXPECT_EQ(filterAdChannel(&f, in.data(), out.data(), int64_t(in.size()), 1000), 0) << family << " " << member;
        return out;
    };
    // The members of one family differ, and the families differ.
    ASSERT_NE(run(0, 0), run(0, 1));
    ASSERT_NE(run(0, 0), run(0, 8));
    ASSERT_NE(run(4, 0), run(4, 10));
    ASSERT_NE(run(0, 0), run(1, 0));
    struct Case {
        double family, member, sameFamily, sameMember;
    };
    const Case cases[] = {
        {0, 0.7, 0, 0},      // truncated to the first member
        {0, 1.9, 0, 1},      // truncated
        {0, 9, 0, 8},        // beyond the nine Daubechies members: the last
        {0, 1e9, 0, 8},
        {0, -1, 0, 8},       // negative: the last
        {0, -0.5, 0, 0},     // truncates to 0: the first
        {4, 11, 4, 10},      // beyond the eleven B-spline members
        {5, -3, 5, 10},
        {2, 5, 2, 0},        // Haar has one member
        {3, -1, 3, 0},
        {1.9, 2, 1, 2},      // the family is truncated
        {7.5, 3, 5, 3},      // and held within 0-5
        {-2, 3, 0, 3},
        {NAN, 3, 0, 3},
        {0, NAN, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.family, c.member), run(c.sameFamily, c.sameMember)) << c.family << " " << c.member;
}

TEST(AdFilter, aRecordShowsItsFilteredChannelAndFallsBackToRawSamples)
{
    AdConv rec;
    rec.channel_num = 2;
    rec.sampling_num = 6;
    ASSERT_EQ(rec.clearData(), 0);
    const int16_t spike[6] = {0, 0, 100, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        rec.samples.at(0, 0)[i] = spike[i];
        rec.samples.at(0, 1)[i] = spike[i];
    }
    rec.filters[0].type = 7;
    rec.filters[0].k = 5;
    rec.filters[1].type = 3;  // Butterworth of order 8: refused
    rec.filters[1].k = 0;
    rec.filters[1].param[0] = 8;
    rec.filters[1].param[1] = 10;
    const short* f0 = rec.channelData(0);
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(f0[2], 0) << "filtered";
    EXPECT_EQ(rec.samples.at(0, 0)[2], 100) << "the raw samples stay";
    EXPECT_EQ(rec.channelData(0), f0) << "made once";
    EXPECT_EQ(rec.channelData(1), rec.samples.at(0, 1)) << "a refused filter shows the raw samples";
}
