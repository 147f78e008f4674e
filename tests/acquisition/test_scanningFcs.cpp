// Scanning FCS between the frames and the correlator: the skipped start, segments, the bleach
// correction and the line binning into the count carpet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fcs/scanningFcs.h"
#include "tests/support/pythonPeer.h"

using namespace qv::scanfcs;

namespace {

const std::vector<int32_t> kLags{1, 2, 4, 9};

// P points of C channels, mode-0 units with kLags (the first lag replaced).
void layOut(LagCorrelation& c, int P, int C, int32_t firstLag = 1)
{
    std::vector<int32_t> lags = kLags;
    lags[0] = firstLag;
    c.points.assign(size_t(P), LagPoint{});
    for (LagPoint& p : c.points) {
        p.channelUnits.resize(size_t(C));
        for (LagUnit& u : p.channelUnits)
            u.setup(0, lags);
        if (C >= 2)
            p.crossUnit.setup(0, lags);
    }
}

std::vector<uint16_t> ramp(int n)
{
    std::vector<uint16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = uint16_t(50 + (i * 37) % 101);
    return v;
}

// Values of a single-point, single-channel unit fed directly with n samples from `from`.
std::vector<double> directValues(const uint16_t* from, int64_t n)
{
    LagUnit u;
    u.setup(0, kLags);
    correlateUnit<uint16_t>(u, from, nullptr, n, 1);
    return u.corrValues;
}

// A stream of P points of C channels correlated in segments of `sec` seconds, one open.
ScanningFcsStream segmentedStream(int P, int C, double sec)
{
    ScanningFcsStream st;
    layOut(st.corr, P, C);
    st.segmentSec = sec;
    st.openFirstSegment();
    return st;
}

}  // namespace

// With a skip of 25 samples, a batch that ends inside it adds nothing and the next one starts at
// sample 25 of the stream.
TEST(ScanningFcs, SkippedStartIsNeverCorrelated)
{
    const std::vector<uint16_t> s = ramp(40);
    ScanningFcsStream st;
    layOut(st.corr, 1, 1);
    st.skipSec = 0.025;   // first lag 1 ms: 25 samples
    scanningFcsAddCurve<uint16_t>(st, s.data(), 10, 1, 40, 40);
    EXPECT_EQ(st.corr.points[0].channelUnits[0].sampleCount, 0);
    scanningFcsAddCurve<uint16_t>(st, s.data() + 10, 30, 1, 40, 40);
    EXPECT_EQ(st.skippedSamples, 40);
    EXPECT_EQ(st.corr.points[0].channelUnits[0].sampleCount, 15);
    EXPECT_EQ(st.corr.points[0].channelUnits[0].corrValues, directValues(s.data() + 25, 15));
}

// Segments of 100 samples: a batch longer than the open segment's room fills it, opens the next
// and continues there.
TEST(ScanningFcs, SegmentsFillOneAfterAnother)
{
    const std::vector<uint16_t> s = ramp(250);
    ScanningFcsStream st = segmentedStream(1, 1, 0.1);
    scanningFcsAddCurve<uint16_t>(st, s.data(), 70, 1, 250, 250);
    scanningFcsAddCurve<uint16_t>(st, s.data() + 70, 180, 1, 250, 250);
    ASSERT_EQ(st.segments.size(), 3u);
    const int64_t starts[] = {0, 100, 200}, lengths[] = {100, 100, 50};
    for (size_t k = 0; k < 3; ++k) {
        const LagUnit& u = st.segments[k]->points[0].channelUnits[0];
        EXPECT_EQ(u.sampleCount, lengths[k]) << k;
        EXPECT_EQ(u.corrValues, directValues(s.data() + starts[k], lengths[k])) << k;
    }
    // The correlation itself shows the mean curve of the segments, over all their samples.
    const LagUnit& own = st.corr.points[0].channelUnits[0];
    EXPECT_EQ(own.sampleCount, 250);
    for (size_t i = 0; i < kLags.size(); ++i) {
        double mean = 0;
        for (size_t k = 0; k < 3; ++k)
            mean += directValues(s.data() + starts[k], lengths[k])[i] / 3.0;
        EXPECT_NEAR(own.corrValues[i], mean, 1e-12) << i;
    }
    // Without an open segment the batch is dropped.
    ScanningFcsStream none;
    layOut(none.corr, 1, 1);
    none.segmentSec = 0.1;
    scanningFcsAddCurve<uint16_t>(none, s.data(), 50, 1, 250, 250);
    EXPECT_TRUE(none.segments.empty());
}

// A first lag time of 0 used to divide the skip, the segment length and the decay start values by
// zero; lengths are then counted in milliseconds as without a unit.
TEST(ScanningFcs, FirstLagOfZeroDividesNothingByZero)
{
    const std::vector<uint16_t> s = ramp(200);
    ScanningFcsStream st;
    layOut(st.corr, 1, 1, 0);
    st.skipSec = 0.010;
    EXPECT_EQ(st.firstLagMs(), 0.0);
    scanningFcsAddCurve<uint16_t>(st, s.data(), 30, 1, 200, 200);
    EXPECT_EQ(st.corr.points[0].channelUnits[0].sampleCount, 20);
    ScanningFcsStream b;
    layOut(b.corr, 1, 1, 0);
    addScanningFcsData<uint16_t>(b, s.data(), 200, 1, 200, 200, true);
    for (double v : b.corr.points[0].channelUnits[0].corrValues)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(b.corr.points[0].channelUnits[0].sampleCount, 200);
}

// A trace that decays as a double exponential is fitted with its two decay times, and the
// correlated samples are the trace divided by the fit, normalised to its start.
TEST(ScanningFcs, BleachCorrectionDividesByTheFittedDecay)
{
    // Either term may carry the larger amplitude. With the fast one larger the fitter's steps
    // from the fixed start values used to end where the offset and a growing term cancel, and
    // that fit was taken; it is now made again with both rates kept to decays.
    struct Case {
        double fastAmplitude, slowAmplitude;
    };
    for (const Case c : {Case{600, 300}, Case{300, 600}}) {
        SCOPED_TRACE(c.fastAmplitude);
        constexpr int n = 4000;
        std::vector<float> s(n);
        for (int k = 0; k < n; ++k)
            s[size_t(k)] = float(100.0 + c.fastAmplitude * std::exp(-k / 300.0) + c.slowAmplitude * std::exp(-k / 3000.0));
        ScanningFcsStream st;
        layOut(st.corr, 1, 1);
        addScanningFcsData<float>(st, s.data(), n, 1, n, n, true);
        ASSERT_EQ(st.bleachFits.size(), 1u);
        const BleachFit& f = st.bleachFits[0][0];
        ASSERT_TRUE(f.valid);
        const double fast = std::min(f.tau1, f.tau2), slow = std::max(f.tau1, f.tau2);
        EXPECT_NEAR(fast, 0.3, 0.03);
        EXPECT_NEAR(slow, 3.0, 0.3);
        // The corrected trace is flat: its correlation stays near 0 at every lag.
        for (double v : st.corr.points[0].channelUnits[0].corrValues)
            EXPECT_NEAR(v, 0.0, 1e-3);
        // Uncorrected, the decay itself correlates.
        ScanningFcsStream raw;
        layOut(raw.corr, 1, 1);
        addScanningFcsData<float>(raw, s.data(), n, 1, n, n, false);
        EXPECT_GT(raw.corr.points[0].channelUnits[0].corrValues[0], 1e-2);
    }
}

// A trace that rises is fitted by growing terms, and that fit corrects it as a decaying one
// corrects a fading trace. Only decaying fits were kept once, so a rising trace went uncorrected
// and its rise correlated.
TEST(ScanningFcs, BleachCorrectionDividesARiseOut)
{
    constexpr int n = 4000;
    struct Case {
        const char* what;
        double (*trace)(int);
    };
    const Case cases[] = {
        {"exponential rise", [](int k) { return 100.0 + 50.0 * std::exp(k / 2000.0); }},
        {"linear rise", [](int k) { return 100.0 + 0.05 * k; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> s(n);
        for (int k = 0; k < n; ++k)
            s[size_t(k)] = float(c.trace(k));
        ScanningFcsStream st;
        layOut(st.corr, 1, 1);
        addScanningFcsData<float>(st, s.data(), n, 1, n, n, true);
        ASSERT_EQ(st.bleachFits.size(), 1u);
        const BleachFit& f = st.bleachFits[0][0];
        ASSERT_TRUE(f.valid);
        // The fit follows the trace.
        for (const int k : {n / 4, n / 2, 3 * n / 4}) {
            const double fit = f.a + f.b * std::exp(f.c * k) + f.d * std::exp(f.e * k);
            EXPECT_NEAR(fit, c.trace(k), 0.05 * c.trace(k)) << k;
        }
        ScanningFcsStream raw;
        layOut(raw.corr, 1, 1);
        addScanningFcsData<float>(raw, s.data(), n, 1, n, n, false);
        const std::vector<double>& corrected = st.corr.points[0].channelUnits[0].corrValues;
        const std::vector<double>& uncorrected = raw.corr.points[0].channelUnits[0].corrValues;
        ASSERT_EQ(corrected.size(), uncorrected.size());
        for (size_t i = 0; i < corrected.size(); ++i) {
            EXPECT_GT(uncorrected[i], 0.05) << i;
            EXPECT_LT(std::abs(corrected[i]), 0.1 * uncorrected[i]) << i;
        }
    }
}

// A first lag of 10 ms or more (a scanning line's period) once made the running mean span the
// whole batch: nothing was left to fit and the corrected batch was not correlated at all.
TEST(ScanningFcs, BleachCorrectionOfLongFirstLagsStillCorrelates)
{
    constexpr int n = 4000;
    std::vector<float> s(n);
    for (int k = 0; k < n; ++k)
        s[size_t(k)] = float(100.0 + 600.0 * std::exp(-k / 300.0) + 300.0 * std::exp(-k / 3000.0));
    for (const int32_t firstLag : {10, 25}) {
        SCOPED_TRACE(firstLag);
        ScanningFcsStream st;
        layOut(st.corr, 1, 1, firstLag);
        addScanningFcsData<float>(st, s.data(), n, 1, n, n, true);
        const LagUnit& u = st.corr.points[0].channelUnits[0];
        EXPECT_EQ(u.sampleCount, n);
        ASSERT_EQ(st.bleachFits.size(), 1u);
        const BleachFit& f = st.bleachFits[0][0];
        ASSERT_TRUE(f.valid);
        // Decay times in seconds: samples times the first lag.
        const double fast = std::min(f.tau1, f.tau2), slow = std::max(f.tau1, f.tau2);
        EXPECT_NEAR(fast, 300 * firstLag * 1e-3, 0.1 * 300 * firstLag * 1e-3);
        EXPECT_NEAR(slow, 3000 * firstLag * 1e-3, 0.1 * 3000 * firstLag * 1e-3);
        for (double v : u.corrValues)
            EXPECT_NEAR(v, 0.0, 1e-3);
    }
}

// A second corrected batch goes to units that already hold samples: their lags read back before
// the batch. The corrected buffer used to hold the batch alone, so these reads fell before it
// (the address sanitizer of the headless tests catches such reads); they now read the recording's
// earlier samples, corrected by the same fit.
TEST(ScanningFcs, SecondCorrectedBatchReadsNothingBeforeItsBuffer)
{
    constexpr int n = 3000;
    std::vector<uint16_t> s(n);
    for (int k = 0; k < n; ++k)
        s[size_t(k)] = uint16_t(200.0 + 500.0 * std::exp(-k / 800.0) + (k * 13) % 7);
    ScanningFcsStream st;
    layOut(st.corr, 2, 2);
    st.corr.pairUnits.assign(4, st.corr.points[0].crossUnit);
    // Channels in blocks, points inside a frame: sample stride 2, channel stride 2 x n.
    std::vector<uint16_t> rec(size_t(4 * n));
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 2; ++c)
            for (int p = 0; p < 2; ++p)
                rec[size_t(c * 2 * n + k * 2 + p)] = uint16_t(s[size_t(k)] + c + p);
    addScanningFcsData<uint16_t>(st, rec.data(), 1500, 2, 2 * n, 1, true);
    addScanningFcsData<uint16_t>(st, rec.data() + 2 * 1500, 1500, 2, 2 * n, 1, true);
    for (const LagPoint& p : st.corr.points)
        for (const LagUnit& u : p.channelUnits) {
            EXPECT_EQ(u.sampleCount, 3000);
            for (double v : u.corrValues)
                EXPECT_TRUE(std::isfinite(v));
        }
    EXPECT_EQ(st.corr.pairUnits[3].sampleCount, 3000);
}

namespace {

// The carpet by hand: lines of L frames, a window of w samples centred in the line, summed whole.
std::vector<float> carpetByHand(const std::vector<uint8_t>& frames, int P, int L, int lines, int w)
{
    std::vector<float> out(size_t(lines * P));
    const int start = L / 2 - w / 2;
    for (int k = 0; k < lines; ++k)
        for (int p = 0; p < P; ++p) {
            unsigned sum = 0;
            for (int i = std::max(0, start); i < std::min(L, start + w); ++i)
                sum += frames[size_t((k * L + i) * P + p)];
            out[size_t(k * P + p)] = float(sum);
        }
    return out;
}

// P points of one channel, N frames binned into 10 lines with a count window of 3.
void setupTenLines(ScanningFcsStream& st, int P, int N, double frameIntervalMs)
{
    layOut(st.corr, P, 1);
    st.scanningOn = true;
    st.dataLength = N;
    st.lineCount = 10;
    st.lineOffsetMs = 0;
    st.countWindow = 3;
    st.frameIntervalMs = frameIntervalMs;
}

}  // namespace

// Frames binned into lines of 4 give the same carpet fed at once or in batches that split lines.
TEST(ScanningFcs, LineBinningFillsTheCarpetTheSameInOneBatchOrMany)
{
    constexpr int P = 2, N = 40;
    std::vector<uint8_t> frames(size_t(N * P));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = uint8_t(i % 3 == 0 ? 200 : 17 * (i % 11));
    const std::vector<float> want = carpetByHand(frames, P, 4, 10, 3);
    ScanningFcsStream one, many;
    setupTenLines(one, P, N, 1.0);
    setupTenLines(many, P, N, 1.0);
    binScanningFcsLines<uint8_t>(one, frames.data(), N, P, 1, 1, false);
    int at = 0;
    for (int size : {6, 17, 17}) {
        binScanningFcsLines<uint8_t>(many, frames.data() + at * P, size, P, 1, 1, false);
        at += size;
    }
    for (ScanningFcsStream* st : {&one, &many}) {
        ASSERT_EQ(st->linesBinned, 10);
        EXPECT_EQ(std::vector<float>(st->countCarpet.begin(), st->countCarpet.begin() + 20), want);
        EXPECT_EQ(st->corr.points[0].channelUnits[0].sampleCount, 10);
    }
    EXPECT_EQ(one.corr.points[1].channelUnits[0].corrValues, many.corr.points[1].channelUnits[0].corrValues);
    double total = 0;
    for (int k = 0; k < 10; ++k)
        total += want[size_t(k * P)];
    EXPECT_EQ(one.countTotals[0], total);
}

// A line's count is the whole sum of its window: kept in the pixels' own type, the counts of
// bright 8-bit pixels wrapped past 255 (and 16-bit ones past 65,535), so the carpet and its
// correlation showed dim lines where the brightest were.
TEST(ScanningFcs, BrightLineCountsDoNotWrapInThePixelType)
{
    constexpr int N = 40;
    std::vector<uint8_t> bytes(N);
    std::vector<uint16_t> words(N);
    for (int i = 0; i < N; ++i) {
        bytes[size_t(i)] = uint8_t(i < 20 ? 250 : 90);
        words[size_t(i)] = uint16_t(i < 20 ? 65000 : 30000);
    }
    ScanningFcsStream b, w;
    setupTenLines(b, 1, N, 1.0);
    setupTenLines(w, 1, N, 1.0);
    binScanningFcsLines<uint8_t>(b, bytes.data(), N, 1, 1, 1, false);
    binScanningFcsLines<uint16_t>(w, words.data(), N, 1, 1, 1, false);
    ASSERT_EQ(b.linesBinned, 10);
    ASSERT_EQ(w.linesBinned, 10);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(b.countCarpet[size_t(k)], k < 5 ? 750.0f : 270.0f) << k;
        EXPECT_EQ(w.countCarpet[size_t(k)], k < 5 ? 195000.0f : 90000.0f) << k;
    }
    EXPECT_EQ(b.countTotals[0], 5 * 750.0 + 5 * 270.0);
    EXPECT_EQ(w.countTotals[0], 5 * 195000.0 + 5 * 90000.0);
    EXPECT_EQ(b.corr.points[0].channelUnits[0].sampleCount, 10);
}

// A recording longer than its stated length used to write its later lines past the carpet sized
// at the first call; the carpet now grows with the lines.
TEST(ScanningFcs, LinesBeyondTheStatedLengthGrowTheCarpet)
{
    constexpr int P = 1, frames = 80;
    std::vector<uint16_t> data(frames);
    for (int i = 0; i < frames; ++i)
        data[size_t(i)] = uint16_t(i);
    ScanningFcsStream st;
    layOut(st.corr, P, 1);
    st.scanningOn = true;
    st.dataLength = 40;
    st.lineCount = 10;   // lines of 4 frames; 10 lines planned
    st.lineOffsetMs = 0;
    st.countWindow = 2;
    binScanningFcsLines<uint16_t>(st, data.data(), frames, 1, 1, 1, false);
    EXPECT_EQ(st.linesBinned, 20);
    ASSERT_GE(st.countCarpet.size(), 20u);
    const float* carpet = st.countCarpet.data();
    for (int k = 0; k < 20; ++k)   // samples 1 and 2 of each line
        EXPECT_EQ(carpet[k], float(4 * k + 1 + 4 * k + 2)) << k;
}

// Where the windows of a line fall, worked out by hand for frame f holding the value f: 40
// frames, 10 lines of 4 frames (4 ms at 1 ms per frame), window centre at position 2.
// - offset +2 ms: line k starts at frame 4k + 1 (the frame counter counts from 1), frames 0 and
//   40 - 3 on are outside every line: 9 lines; one-frame windows at 2 and, 1 ms later, at 3 give
//   (4k + 3) + (4k + 4);
// - offset -1 ms: line 1 starts at counter 3 while line 0 ends at 4, so frame 3 is in both; from
//   line 2 on line k is frames 4k - 1 .. 4k + 2: 10 lines of f[2], f[5], then f[4k + 1];
// - a negative window runs from the centre to the end of the line: (4k + 2) + (4k + 3);
// - a window of 0 counts nothing.
TEST(ScanningFcs, LineOffsetsAndWindowsPlaceTheCountsInTheLine)
{
    std::vector<uint16_t> frames(40);
    for (int i = 0; i < 40; ++i)
        frames[size_t(i)] = uint16_t(i);
    struct Case {
        const char* name;
        double offsetMs, secondMs;
        int64_t window;
        std::vector<uint16_t> counts;
    };
    std::vector<uint16_t> plusTwo, minusOne{2, 5}, open, none(10, 0);
    for (int k = 0; k < 9; ++k)
        plusTwo.push_back(uint16_t(8 * k + 7));
    for (int k = 2; k < 10; ++k)
        minusOne.push_back(uint16_t(4 * k + 1));
    for (int k = 0; k < 10; ++k)
        open.push_back(uint16_t(8 * k + 5));
    const Case cases[] = {
        {"offset +2, second window", 2.0, 1.0, 1, plusTwo},
        {"offset -1, overlapping line", -1.0, 0.0, 1, minusOne},
        {"open window", 0.0, 0.0, -1, open},
        {"empty window", 0.0, 0.0, 0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanningFcsStream st;
        layOut(st.corr, 1, 1);
        st.scanningOn = true;
        st.dataLength = 40;
        st.lineCount = 10;
        st.frameIntervalMs = 1.0;
        st.lineOffsetMs = c.offsetMs;
        st.secondWindowOfsMs = c.secondMs;
        st.countWindow = c.window;
        binScanningFcsLines<uint16_t>(st, frames.data(), 40, 1, 1, 1, false);
        ASSERT_EQ(st.linesBinned, int64_t(c.counts.size()));
        const float* carpet = st.countCarpet.data();
        EXPECT_EQ(std::vector<float>(carpet, carpet + c.counts.size()), std::vector<float>(c.counts.begin(), c.counts.end()));
        double total = 0;
        for (uint16_t v : c.counts)
            total += v;
        EXPECT_EQ(st.countTotals[0], total);
        EXPECT_EQ(st.corr.points[0].channelUnits[0].sampleCount, int32_t(c.counts.size()));
    }
}

// A negative line offset with a line period that is not a whole number of frames can start the
// next line a whole line back (3.9 frames per line of 3, offset -3: line 1 starts at frame 0,
// before line 0 has even ended). Its overlap is held to the line: moving a whole line of samples
// to the front left the next sample written past the end of the line buffer.
TEST(ScanningFcs, NextLineStartingAWholeLineBackStaysInItsBuffer)
{
    std::vector<uint16_t> frames(39);
    for (int i = 0; i < 39; ++i)
        frames[size_t(i)] = uint16_t(i);
    ScanningFcsStream st;
    layOut(st.corr, 1, 1);
    st.scanningOn = true;
    st.dataLength = 39;
    st.lineCount = 10;
    st.frameIntervalMs = 1.0;
    st.lineOffsetMs = -3.0;
    st.countWindow = 3;
    binScanningFcsLines<uint16_t>(st, frames.data(), 39, 1, 1, 1, false);
    // Line 0 is frames 0-2; line 1 keeps the last two of them and takes frame 3; from line 2 on the
    // lines follow their starts (frames 4, 8, 11, 15, ... at 3.9 frames a line).
    const std::vector<float> want{3, 6, 15, 24, 36, 48, 60, 72, 84, 96, 108};
    ASSERT_EQ(st.linesBinned, int64_t(want.size()));
    EXPECT_EQ(std::vector<float>(st.countCarpet.begin(), st.countCarpet.begin() + std::ptrdiff_t(want.size())), want);
    EXPECT_EQ(st.frameCounter, 39);
}

// Line k of a record starts at frame k x N / lines: with 100,000 frames over 300 lines of 333
// (a period of 333.33 frames), lines 9, 15 and 18 start on a whole frame (3,000, 5,000, 6,000).
// Each frame holds its own index and the one-frame window sits at position 166 of the line, so
// the count is the index of the frame there. Worked out through the rounded line period, those
// starts fell just below their frame and the lines were taken a frame early, one frame out of step
// with their neighbours.
TEST(ScanningFcs, RegressionLinesStartOnTheirExactFrame)
{
    constexpr int N = 100000;
    std::vector<float> frames(N);
    for (int i = 0; i < N; ++i)
        frames[size_t(i)] = float(i);
    ScanningFcsStream st;
    layOut(st.corr, 1, 1);
    st.scanningOn = true;
    st.dataLength = N;
    st.lineCount = 300;
    st.frameIntervalMs = 0.01;
    st.lineOffsetMs = 0;
    st.countWindow = 1;
    binScanningFcsLines<float>(st, frames.data(), N, 1, 1, 1, false);
    ASSERT_EQ(st.linesBinned, 300);
    const float* carpet = st.countCarpet.data();
    // Lines 0-2 follow on without a gap; from line 3 on (a start a frame beyond the last line's
    // end) a line takes the frame its start counter names, so its window is at start + 165.
    EXPECT_EQ(carpet[1], 333.0f + 166.0f);
    EXPECT_EQ(carpet[8], 2666.0f + 165.0f);
    for (int k : {9, 15, 18, 27, 30})
        EXPECT_EQ(carpet[k], float(k / 3 * 1000 + 165)) << "line " << k;
    EXPECT_EQ(carpet[299], 99666.0f + 165.0f);
}

TEST(ScanningFcs, LineCountThatLeavesNoFrameDoesNothing)
{
    std::vector<uint8_t> data(10, 1);
    for (double lines : {0.0, -3.0, 11.0}) {
        ScanningFcsStream st;
        layOut(st.corr, 1, 1);
        st.scanningOn = true;
        st.dataLength = 10;
        st.lineCount = lines;
        binScanningFcsLines<uint8_t>(st, data.data(), 10, 1, 1, 1, false);
        EXPECT_EQ(st.frameCounter, 0) << lines;
        EXPECT_EQ(st.linesBinned, 0) << lines;
    }
}

// A block reaches the analysis only when there is something to correlate into: each case leaves
// the stream untouched and answers false.
TEST(ScanningFcs, BlockWithoutCorrelationTargetsIsNotAnalysed)
{
    const std::vector<uint16_t> s = ramp(20);
    struct Case {
        const char* name;
        int P, C;
        bool noLags, inactive;
        int64_t n;
    };
    const Case cases[] = {
        {"no point", 0, 1, false, false, 20},  {"no unit", 1, 0, false, false, 20},
        {"no lag channel", 1, 1, true, false, 20}, {"inactive", 1, 1, false, true, 20},
        {"no frame", 1, 1, false, false, 0},
    };
    for (const Case& c : cases) {
        ScanningFcsStream st;
        layOut(st.corr, c.P, c.C);
        if (c.noLags)
            st.corr.points[0].channelUnits[0].setup(0, {});
        st.isActive = !c.inactive;
        ScanningFcsGraph g;
        g.timeSpanSec = -1;
        EXPECT_FALSE(calcScanningFcs<uint16_t>(st, s.data(), c.n, 1, 20, 20, true, &g)) << c.name;
        EXPECT_EQ(st.skippedSamples, 0) << c.name;
        EXPECT_EQ(st.frameCounter, 0) << c.name;
        EXPECT_EQ(g.timeSpanSec, -1) << c.name;
    }
}

// With line binning on, the graph spans the frames seen (frame counter x interval) with one line
// every span / line count, and its count range is that of channel 0 of point 0 over the lines.
TEST(ScanningFcs, GraphSpansTheFramesAndTheirCountRange)
{
    constexpr int P = 2, N = 40;
    std::vector<uint8_t> frames(size_t(N * P));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = uint8_t(i % 3 == 0 ? 60 : 7 * (i % 11));
    const std::vector<float> carpet = carpetByHand(frames, P, 4, 10, 3);
    ScanningFcsStream st;
    setupTenLines(st, P, N, 0.5);
    ScanningFcsGraph g;
    ASSERT_TRUE(calcScanningFcs<uint8_t>(st, frames.data(), N, P, 1, 1, true, &g));
    EXPECT_TRUE(g.shown);
    EXPECT_DOUBLE_EQ(g.timeSpanSec, N * 0.5 * 0.001);
    EXPECT_DOUBLE_EQ(g.linePeriodSec, N * 0.5 * 0.001 / 10);
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 10; ++k) {
        lo = std::min(lo, double(carpet[size_t(k * P)]));
        hi = std::max(hi, double(carpet[size_t(k * P)]));
    }
    EXPECT_EQ(g.minCount, lo);
    EXPECT_EQ(g.maxCount, hi);

    // Line binning off: the graph is hidden and the frames are the samples.
    ScanningFcsStream direct;
    layOut(direct.corr, P, 1);
    ASSERT_TRUE(calcScanningFcs<uint8_t>(direct, frames.data(), N, P, 1, 1, true, &g));
    EXPECT_FALSE(g.shown);
    EXPECT_EQ(direct.corr.points[0].channelUnits[0].sampleCount, N);
}

// On-line blocks are never bleach-corrected; the plot's own recalculation is, with the check box.
TEST(ScanningFcs, OnlyOffLineBlocksAreBleachCorrected)
{
    constexpr int n = 4000;
    std::vector<float> decay(n);
    for (int k = 0; k < n; ++k)
        decay[size_t(k)] = float(100.0 + 600.0 * std::exp(-k / 300.0) + 300.0 * std::exp(-k / 3000.0));
    auto run = [&](bool online) {
        ScanningFcsStream st;
        layOut(st.corr, 1, 1);
        st.bleachBoxOn = true;
        calcScanningFcs<float>(st, decay.data(), n, 1, n, n, online, nullptr);
        return st.corr.points[0].channelUnits[0].corrValues;
    };
    LagUnit u;
    u.setup(0, kLags);
    correlateUnit<float>(u, decay.data(), nullptr, n, 1);
    EXPECT_EQ(run(true), u.corrValues);
    EXPECT_NE(run(false), u.corrValues);
}

// A new run starts from zeroed sums, an empty carpet and one open segment.
TEST(ScanningFcs, NewRunStartsFromNothing)
{
    // Channel 1 lies 60 samples after channel 0.
    const std::vector<uint16_t> s = ramp(120);
    ScanningFcsStream st = segmentedStream(1, 2, 0.02);
    scanningFcsAddCurve<uint16_t>(st, s.data(), 30, 1, 60, 120);
    st.resetForRun();
    EXPECT_EQ(st.skippedSamples, 0);
    EXPECT_EQ(st.segments.size(), 1u);
    scanningFcsAddCurve<uint16_t>(st, s.data() + 30, 20, 1, 60, 120);
    // The same as a stream that only ever saw the second batch.
    ScanningFcsStream fresh = segmentedStream(1, 2, 0.02);
    scanningFcsAddCurve<uint16_t>(fresh, s.data() + 30, 20, 1, 60, 120);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(st.segments[0]->points[0].channelUnits[size_t(c)].corrValues,
                  fresh.segments[0]->points[0].channelUnits[size_t(c)].corrValues);
    EXPECT_EQ(st.corr.points[0].crossUnit.sampleCount, fresh.corr.points[0].crossUnit.sampleCount);
}

// One segment is no average: the correlation's own curves stay as they are until a second opens.
TEST(ScanningFcs, OneSegmentLeavesTheOwnCurvesAlone)
{
    const std::vector<uint16_t> s = ramp(300);
    ScanningFcsStream st = segmentedStream(1, 2, 0.1);
    scanningFcsAddCurve<uint16_t>(st, s.data(), 60, 1, 150, 150);
    ASSERT_EQ(st.segments.size(), 1u);
    EXPECT_EQ(st.corr.points[0].channelUnits[0].sampleCount, 0);
    EXPECT_EQ(st.corr.points[0].crossUnit.sampleCount, 0);
    // A second segment opens: the cross unit is averaged as well.
    scanningFcsAddCurve<uint16_t>(st, s.data() + 60, 90, 1, 150, 150);
    ASSERT_EQ(st.segments.size(), 2u);
    EXPECT_EQ(st.corr.points[0].crossUnit.sampleCount, 150);
}

// A stream laid out for pixels and channels: a point per pixel, a unit per channel (at most two,
// with their cross unit), every unit on the lags given; it knows whether it is laid out so.
TEST(ScanningFcs, LayOutGivesEachPixelItsUnitsOnTheLags)
{
    ScanningFcsStream s;
    EXPECT_FALSE(isLaidOutFor(s, 3, 1));
    const std::vector<int32_t> lags{1, 2, 4, 8};
    struct Case {
        int64_t pixels, channels, units;
        bool cross;
    } cases[] = {{3, 1, 1, false}, {2, 2, 2, true}, {4, 5, 2, true}, {1, 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " " << c.channels);
        s.corr.points.resize(7);   // left from before
        layOutStream(s, c.pixels, c.channels, lags, 2.5);
        ASSERT_EQ(s.pointCount(), c.pixels);
        EXPECT_EQ(s.channelCount(), c.units);
        EXPECT_DOUBLE_EQ(s.sampleIntervalMs, 2.5);
        EXPECT_DOUBLE_EQ(s.frameIntervalMs, 2.5);
        for (const LagPoint& p : s.corr.points) {
            for (const LagUnit& u : p.channelUnits) {
                ASSERT_EQ(u.lagChannels.size(), lags.size());
                EXPECT_EQ(u.sampleCount, 0);
            }
            EXPECT_EQ(p.crossUnit.lagChannels.size(), c.cross ? lags.size() : 0u);
        }
        EXPECT_TRUE(isLaidOutFor(s, c.pixels, c.channels));
        EXPECT_FALSE(isLaidOutFor(s, c.pixels + 1, c.channels));
    }
    // A unit without lag channels is not laid out.
    layOutStream(s, 2, 1, lags, 1);
    s.corr.points[1].channelUnits[0].lagChannels.clear();
    EXPECT_FALSE(isLaidOutFor(s, 2, 1));
}


namespace {

// A pixel of a count carpet that fades as c + a1 e^(-k/t1) + a2 e^(-k/t2) over its lines (decay
// times in lines; a2 0 for one decay), with Poisson noise from a fixed seed when it is not 0.
struct FadingPixel {
    const char* name;
    double c, a1, t1, a2, t2;
    unsigned seed;
    double level(double k) const { return c + a1 * std::exp(-k / t1) + a2 * std::exp(-k / t2); }
};

// scipy's curve_fit (Levenberg-Marquardt) of the double exponential to each pixel's raw counts,
// started at its truth: the least-squares fit of the trace itself. Input: per pixel its truth
// (c a1 t1 a2 t2) and its n counts; output: p0 to p4 of each pixel, one line each.
constexpr const char* kScipyRawFit = R"PY(
import sys, warnings, numpy as np
from scipy.optimize import curve_fit
warnings.simplefilter('ignore')
n = int(sys.argv[1])
v = np.loadtxt(sys.stdin).reshape(-1, 5 + n)
f = lambda x, a, b, c, d, e: a + b * np.exp(c * x) + d * np.exp(e * x)
k = np.arange(n, dtype=float)
for row in v:
    c, a1, t1, a2, t2 = row[:5]
    r, _ = curve_fit(f, k, row[5:], p0=[c, a1, -1 / t1, a2, -1 / t2], method='lm', maxfev=100000)
    print(*[repr(float(x)) for x in r])
)PY";

} // namespace

// A carpet of pixels fading as known sums of two decays and an offset, over 4,000 lines of 1 ms
// and of 10 ms. The correction fits a running mean over a tenth of the lines; the running mean of
// a decay has its rate but a larger amplitude (sinh(a)/a for a window 2a decay times long), and
// the fit's amplitudes were stored and divided out as they came: 707 for the 600 of a decay of
// 200 lines, the curve 11 % off, and 354 % off for a decay of 50 lines. The stored decay times
// and amplitudes are held to the truth, the curve the counts are divided by to the truth and to
// scipy's fit of the raw counts, and the corrected carpet's correlation to a flat one.
TEST(ScanningFcs, BleachFitOfAFadingCarpetHoldsToTheTruthAndToScipy)
{
    const FadingPixel pixels[] = {
        {"0.2 and 1.5 line spans of 4,000", 100, 600, 200, 300, 1500, 0},
        {"fast term larger", 50, 900, 100, 100, 1000, 0},
        {"decays of 50 and 600 lines", 100, 600, 50, 300, 600, 0},
        {"slow one ten batches long", 100, 400, 300, 500, 40000, 0},
        {"one decay", 200, 800, 600, 0, 600, 0},
        {"0.2 and 1.5 with noise", 100, 600, 200, 300, 1500, 7},
    };
    constexpr int64_t P = int64_t(std::size(pixels)), n = 4000;
    // The carpet as the line binning lays it out: line k, pixel p at k * P + p.
    std::vector<float> carpet(size_t(P * n));
    std::ostringstream in;
    in.precision(17);
    for (int64_t p = 0; p < P; ++p) {
        const FadingPixel& t = pixels[p];
        std::mt19937 rng(t.seed);
        in << t.c << ' ' << t.a1 << ' ' << t.t1 << ' ' << t.a2 << ' ' << t.t2;
        for (int64_t k = 0; k < n; ++k) {
            const double v = t.level(double(k));
            carpet[size_t(k * P + p)] = float(t.seed ? double(std::poisson_distribution<int>(v)(rng)) : v);
            in << ' ' << carpet[size_t(k * P + p)];
        }
        in << '\n';
    }
    std::string out;
    ASSERT_TRUE(runPythonScript(kScipyRawFit, in.str(), std::to_string(n), &out)) << out;
    std::istringstream res(out);
    std::vector<std::vector<double>> scipy(size_t(P), std::vector<double>(5, std::nan("")));
    for (auto& row : scipy)
        for (double& v : row)
            res >> v;

    for (const double lineMs : {1.0, 10.0}) {
        ScanningFcsStream st;
        layOut(st.corr, int(P), 1);
        st.sampleIntervalMs = lineMs;
        addScanningFcsData<float>(st, carpet.data(), n, P, P, 1, true);
        ASSERT_EQ(st.bleachFits.size(), size_t(P));
        for (int64_t p = 0; p < P; ++p) {
            const FadingPixel& t = pixels[p];
            SCOPED_TRACE(testing::Message() << t.name << ", lines of " << lineMs << " ms");
            ASSERT_EQ(st.bleachFits[size_t(p)].size(), 1u);
            const BleachFit& f = st.bleachFits[size_t(p)][0];
            ASSERT_TRUE(f.valid);
            const bool noisy = t.seed != 0;
            const double total = t.c + t.a1 + t.a2;
            const auto curve = [&](double k) { return f.a + f.b * std::exp(f.c * k) + f.d * std::exp(f.e * k); };
            const double* s = scipy[size_t(p)].data();
            const auto scipyCurve = [&](double k) { return s[0] + s[1] * std::exp(s[2] * k) + s[3] * std::exp(s[4] * k); };
            double offTruth = 0, offScipy = 0;
            for (int64_t k = 0; k < n; ++k) {
                offTruth = std::max(offTruth, std::abs(curve(double(k)) / t.level(double(k)) - 1));
                offScipy = std::max(offScipy, std::abs(curve(double(k)) / scipyCurve(double(k)) - 1));
            }
            // With noise the fit of the running mean strays from the truth further than the
            // least-squares fit of the counts (about 0.7 % here), most where it reaches back
            // over the first half window it has no mean for.
            EXPECT_LT(offTruth, noisy ? 2e-2 : 2e-4);
            EXPECT_LT(offScipy, noisy ? 1e-2 : 2e-4);
            if (!noisy) {
                EXPECT_NEAR(f.a, t.c, 1e-3 * total);
                // Decay times in seconds (lines times the line period); either term may hold the
                // faster one.
                const double fastTau = t.t1 * lineMs * 1e-3, slowTau = t.t2 * lineMs * 1e-3;
                if (t.a2 == 0) {
                    // One decay: any term of some size has its decay time, and together they
                    // hold its amplitude.
                    for (const auto& [amp, tau] : {std::pair{f.b, f.tau1}, std::pair{f.d, f.tau2}})
                        if (std::abs(amp) > 1e-3 * total) {
                            EXPECT_NEAR(tau, fastTau, 1e-3 * fastTau) << amp;
                        }
                    EXPECT_NEAR(f.b + f.d, t.a1, 1e-3 * total);
                } else {
                    const bool firstFast = f.tau1 <= f.tau2;
                    EXPECT_NEAR(firstFast ? f.tau1 : f.tau2, fastTau, 1e-3 * fastTau);
                    EXPECT_NEAR(firstFast ? f.tau2 : f.tau1, slowTau, 1e-3 * slowTau);
                    EXPECT_NEAR(firstFast ? f.b : f.d, t.a1, 1e-3 * total);
                    EXPECT_NEAR(firstFast ? f.d : f.b, t.a2, 1e-3 * total);
                }
            }
            // The corrected pixel is flat: no slow correlation is left beyond its shot noise.
            double gWorst = 0;
            for (const double g : st.corr.points[size_t(p)].channelUnits[0].corrValues)
                gWorst = std::max(gWorst, std::abs(g));
            EXPECT_LT(gWorst, noisy ? 3e-3 : 1e-6);
        }
    }
}
