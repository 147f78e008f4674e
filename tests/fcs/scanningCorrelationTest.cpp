// Line binning of scanning FCS and the bleach correction in front of the estimators.
#include "fcs/CorrelationScanningFCS.h"
#include "fcs/correlationEstimators.h"
#include "fcs/runningMeanFit.h"
#include "core/pref.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A correlation fed by records of a fixed length, as the A/D adapter is.
class RecordScan : public qv::CorrelationScanningFCS {
public:
    int64_t perRecord = 100000;
    int64_t samplesPerRecord() const override { return perRecord; }
};

// lineN 1000, 100,000 samples per record at 0.01 ms: 100 samples per line, line period 1 ms.
void scanSetUp(RecordScan& c, int64_t points = 1, int32_t channels = 1, double maxLagMs = 20.0)
{
    c.scanningOn = true;
    c.lineN = 1000;
    c.lineOffsetMs = 0.5;
    c.windowWidth = 3;
    c.setUpCorrelationUnits(points, channels, nullptr, 0, nullptr, false, 0.01, maxLagMs);
}

std::vector<int16_t> rampSamples(int64_t n)
{
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[size_t(i)] = int16_t(i % 977);
    return x;
}

} // namespace

TEST(ScanningFcs, LinesAreCapturedFromTheOffsetAndSummedAroundTheirMiddle)
{
    RecordScan c;
    scanSetUp(c);
    const auto geo = c.lineGeometry();
    EXPECT_EQ(geo.samplesPerLine, 100);
    EXPECT_DOUBLE_EQ(geo.periodMs, 1.0);
    EXPECT_EQ(geo.offset, 50);
    EXPECT_DOUBLE_EQ(c.points[0]->units[0]->tau[0], 1.0);   // one trace step per line
    const std::vector<int16_t> x = rampSamples(1000);
    ASSERT_EQ(c.binLineScan(x.data(), 1000, 1, 0, 0, false), 0);
    // Line m starts at the sample counted m*100 + 50 (from 1), zero-based index m*100 + 49; its
    // window holds positions 49 to 51.
    ASSERT_EQ(c.linesBinned, 9);
    double total = 0;
    for (int64_t m = 0; m < 9; ++m) {
        const int64_t at = m * 100 + 49 + 49;
        total += x[size_t(at)] + x[size_t(at + 1)] + x[size_t(at + 2)];
    }
    EXPECT_DOUBLE_EQ(c.countValue(0, 0), total);
    EXPECT_EQ(c.linePosition, 51);   // counts 950 to 1000 of line 9
    EXPECT_EQ(c.countValue(1, 0), -1.0);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 9);
}

TEST(ScanningFcs, ABlockEndingInsideALineIsCompletedByTheNext)
{
    const std::vector<int16_t> x = rampSamples(5000);
    RecordScan one, two;
    scanSetUp(one);
    scanSetUp(two);
    ASSERT_EQ(one.binLineScan(x.data(), 5000, 1, 0, 0, false), 0);
    ASSERT_EQ(two.binLineScan(x.data(), 1234, 1, 0, 0, false), 0);
    EXPECT_GT(two.linePosition, 0);
    ASSERT_EQ(two.binLineScan(x.data() + 1234, 5000 - 1234, 1, 0, 0, false), 0);
    EXPECT_EQ(one.linesBinned, two.linesBinned);
    EXPECT_DOUBLE_EQ(one.countValue(0, 0), two.countValue(0, 0));
    EXPECT_EQ(one.points[0]->units[0]->g, two.points[0]->units[0]->g);
}

// Window sums were 16-bit and wrapped: three samples of 30000 summed to a negative number.
TEST(ScanningFcs, WindowSumsDoNotWrapAtSixteenBits)
{
    RecordScan c;
    scanSetUp(c);
    std::vector<int16_t> x(1000, 30000);
    ASSERT_EQ(c.binLineScan(x.data(), 1000, 1, 0, 0, false), 0);
    EXPECT_DOUBLE_EQ(c.countValue(0, 0), 9 * 90000.0);
}

// The binned trace held one record's lines, and a stream longer than a record wrote past it.
TEST(ScanningFcs, AStreamOfSeveralRecordsCorrelatesEveryLine)
{
    RecordScan c;
    c.perRecord = 2000;   // 2 samples per line at lineN 1000: a record is 1000 lines
    c.scanningOn = true;
    c.lineN = 1000;
    c.lineOffsetMs = 0;
    c.windowWidth = 1;
    c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 0.01, 0.5);   // lags of up to 24 lines
    std::mt19937 rng(9);
    std::vector<int16_t> x(7000);
    for (auto& v : x)
        v = int16_t(rng() % 100);
    for (int64_t k = 0; k < 7; ++k)
        ASSERT_EQ(c.binLineScan(x.data() + k * 1000, 1000, 1, 0, 0, false), 0);
    EXPECT_EQ(c.linesBinned, 3500);
    EXPECT_LE(c.binnedTrace.size(), 100u);   // only the history the lags read is kept
    // The same trace binned by hand: line m's window is sample 2m + 1 (offset 0, middle 1).
    std::vector<int32_t> trace(3500);
    for (int64_t m = 0; m < 3500; ++m)
        trace[size_t(m)] = x[size_t(2 * m + 1)];
    const auto& u = *c.points[0]->units[0];
    for (size_t r = 0; r < u.intervals.size(); ++r) {
        qv::corr::FcsIntervalRec rec;
        rec.lag = u.intervals[r].lag;
        double g = 0;
        std::vector<float> f(trace.begin(), trace.end());
        qv::corr::autoCorrelateRecord(rec, f.data(), 3500, 1, &g);
        EXPECT_NEAR(u.g[r], g, 1e-12) << r;
    }
}

TEST(ScanningFcs, SecondWindowPastTheLineAddsNothingAndNegativeOffsetsWrapIntoTheLine)
{
    const std::vector<int16_t> x = rampSamples(1000);
    RecordScan a, b;
    scanSetUp(a);
    scanSetUp(b);
    b.secondWindowOffsetMs = 0.8;   // 80 samples: past the 100-sample line from its middle
    ASSERT_EQ(a.binLineScan(x.data(), 1000, 1, 0, 0, false), 0);
    ASSERT_EQ(b.binLineScan(x.data(), 1000, 1, 0, 0, false), 0);
    EXPECT_DOUBLE_EQ(a.countValue(0, 0), b.countValue(0, 0));
    RecordScan n;
    scanSetUp(n);
    n.lineOffsetMs = -0.3;   // once read 30 samples before the data
    EXPECT_EQ(n.lineGeometry().offset, 70);
}

// A line period that is no whole number of samples: an offset in the period's last fraction lies
// past the line's whole samples and was pulled back by one, so each line was captured a sample
// early (and no longer where the scanning image draws it).
TEST(ScanningFcs, AnOffsetInTheLastFractionOfTheLineIsKept)
{
    struct Case {
        double lineOffsetMs;
        int64_t offset;
    };
    // 100,500 samples per record at 0.25 ms, 1000 lines: 100 samples a line, period 25.125 ms
    // (100.5 samples).
    for (const Case k : {Case{25.05, 100}, Case{24.9, 99}, Case{0.3, 1}}) {
        RecordScan c;
        c.perRecord = 100500;
        c.scanningOn = true;
        c.lineN = 1000;
        c.lineOffsetMs = k.lineOffsetMs;
        c.windowWidth = 3;
        c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 0.25, 500.0);
        EXPECT_EQ(c.lineGeometry().samplesPerLine, 100);
        EXPECT_EQ(c.lineGeometry().offset, k.offset) << k.lineOffsetMs;
        const int64_t n = 20000;
        const std::vector<int16_t> x = rampSamples(n);
        ASSERT_EQ(c.binLineScan(x.data(), n, 1, 0, 0, false), 0);
        // Line m starts at the sample counted m * 100.5 + offset (from 1); its window holds
        // positions 49 to 51.
        double total = 0;
        int64_t lines = 0;
        for (int64_t m = 0;; ++m) {
            const int64_t start = int64_t(double(m) * 100.5 + double(k.offset));
            if (start - 1 + 100 > n)
                break;
            const int64_t at = start - 1 + 49;
            total += x[size_t(at)] + x[size_t(at + 1)] + x[size_t(at + 2)];
            ++lines;
        }
        EXPECT_EQ(c.linesBinned, lines) << k.lineOffsetMs;
        EXPECT_DOUBLE_EQ(c.countValue(0, 0), total) << k.lineOffsetMs;
    }
}

// Line m starts m·N/lineN samples after the offset. Taken through the rounded line period, the
// start of a line that falls on a whole sample came out just below it and the line was captured
// one sample early (line 195 of 300 lines over 100,000 samples from the sample counted 65,049
// instead of 65,050).
TEST(ScanningFcs, LinesStartOnTheirExactSample)
{
    struct Case {
        double lineN;
        double dtMs;
        int64_t offset;   // samples: 0.5 ms into the line period
    };
    const int64_t n = 100000;
    for (const Case k : {Case{300, 0.01, 50}, Case{600, 0.01, 50}, Case{300, 0.003, 166}}) {
        RecordScan c;
        c.perRecord = n;
        c.scanningOn = true;
        c.lineN = k.lineN;
        c.lineOffsetMs = 0.5;
        c.windowWidth = 1;
        c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, k.dtMs, 20 * k.dtMs * double(n) / k.lineN);
        const int64_t lines = int64_t(k.lineN);
        const int64_t spl = n / lines;
        ASSERT_EQ(c.lineGeometry().offset, k.offset) << k.lineN;
        // Two records, each sample its own value.
        std::vector<int16_t> x(size_t(2 * n));
        for (int64_t j = 0; j < 2 * n; ++j)
            x[size_t(j)] = int16_t(j % 30011);
        ASSERT_EQ(c.binLineScan(x.data(), 2 * n, 1, 0, 0, false), 0);
        // The capture of line m begins at the sample counted m * n / lineN + offset (from 1),
        // in whole numbers; its one-sample window is the line's middle.
        std::vector<int32_t> expected;
        for (int64_t m = 0;; ++m) {
            const int64_t first = m * n / lines + k.offset - 1;
            if (first + spl > 2 * n)
                break;
            expected.push_back(x[size_t(first + spl / 2)]);
        }
        ASSERT_EQ(c.firstChannelTrace.size(), expected.size()) << k.lineN;
        int64_t wrong = 0, firstWrong = -1;
        for (size_t m = 0; m < expected.size(); ++m)
            if (c.firstChannelTrace[m] != expected[m] && wrong++ == 0)
                firstWrong = int64_t(m);
        EXPECT_EQ(wrong, 0) << k.lineN << " lines, " << k.dtMs << " ms: first at line " << firstWrong;
    }
}

// A count window wider than the line would start before the captured line: it sums the line
// whole instead, from its first sample.
TEST(ScanningFcs, AWindowWiderThanTheLineSumsTheWholeLine)
{
    for (const int64_t width : {101, 250}) {
        RecordScan c;
        scanSetUp(c);
        c.windowWidth = width;
        const std::vector<int16_t> x = rampSamples(1000);
        ASSERT_EQ(c.binLineScan(x.data(), 1000, 1, 0, 0, false), 0);
        ASSERT_EQ(c.linesBinned, 9);
        double total = 0;
        for (int64_t m = 0; m < 9; ++m)
            for (int64_t j = 0; j < 100; ++j)
                total += x[size_t(m * 100 + 49 + j)];
        EXPECT_DOUBLE_EQ(c.countValue(0, 0), total) << width;
    }
}

TEST(ScanningFcs, ScanningOffCorrelatesTheSamplesDirectly)
{
    RecordScan c;
    c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    const std::vector<int16_t> x = rampSamples(3000);
    ASSERT_EQ(c.binLineScan(x.data(), 3000, 1, 0, 0, false), 0);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 3000);
    EXPECT_EQ(c.sampleCounter, 0);
    EXPECT_EQ(c.samplesProcessed(), 3000);
}

TEST(BleachCorrection, ADecayingTraceIsFlattenedAndItsFitStored)
{
    qv::CorrelationBleachCorrection c;
    c.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    const int64_t n = 200000;
    std::mt19937 rng(4);
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double level = 200 + 600 * std::exp(-double(i) / 50000.0);
        std::poisson_distribution<int> p(level);
        x[size_t(i)] = int16_t(p(rng));
    }
    ASSERT_EQ(c.correlateSamples(x.data(), n, 1, 0, 0, true), 0);
    const auto& u = *c.points[0]->units[0];
    ASSERT_EQ(u.fit.bleachFitted, 1);
    const double total = u.fit.bleach[0] + u.fit.bleach[1] + u.fit.bleach[3];
    EXPECT_NEAR(total, 800, 30);
    // Uncorrected, the decay adds a large slow correlation; corrected, G at short lags is the
    // shot noise 1/mean of the flattened trace (about 1/800).
    qv::CorrelationBleachCorrection plain;
    plain.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    ASSERT_EQ(plain.correlateSamples(x.data(), n, 1, 0, 0, false), 0);
    const auto& v = *plain.points[0]->units[0];
    EXPECT_GT(v.g[5], 0.1);
    EXPECT_LT(std::fabs(u.g[5]), 0.002);
}

// With a first lag of 10 ms or more the running mean spanned the whole trace, and nothing was
// correlated, silently.
TEST(BleachCorrection, LongFirstLagsStillCorrelate)
{
    EXPECT_EQ(qv::CorrelationBleachCorrection::smoothingWidth(1000000, 0.01), 1000);
    EXPECT_EQ(qv::CorrelationBleachCorrection::smoothingWidth(1000, 10.0), 100);
    EXPECT_EQ(qv::CorrelationBleachCorrection::smoothingWidth(1000, 50.0), 100);
    qv::CorrelationBleachCorrection c;
    c.setup(1, 1, nullptr, 0, nullptr, false, 10.0, 200.0);
    std::vector<int16_t> x(2000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(100 + 50 * std::exp(-double(i) / 800.0) + (i % 7));
    ASSERT_EQ(c.correlateSamples(x.data(), int64_t(x.size()), 1, 0, 0, true), 0);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 2000);
}

// A trace shorter than ten running-mean spans (under 1,000 samples at 0.01 ms) has no smoothed
// copy to fit: it was dropped and nothing was correlated; it is correlated as it is, as after a
// failed fit, and its bleach fields stay as they were.
TEST(BleachCorrection, ATraceTooShortToSmoothIsCorrelatedUncorrected)
{
    struct Case {
        int64_t n;
        double lagMs, maxLagMs;
    };
    const Case cases[] = {{500, 0.01, 1.0}, {999, 0.01, 1.0}, {9, 1.0, 5.0}};
    for (const Case& k : cases) {
        ASSERT_EQ(qv::CorrelationBleachCorrection::smoothingWidth(k.n, k.lagMs), 0) << k.n;
        std::vector<int16_t> x(static_cast<size_t>(k.n));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = int16_t(300 + 40 * ((i * 7919) % 13));
        qv::CorrelationBleachCorrection bleach, plain;
        bleach.setup(1, 1, nullptr, 0, nullptr, false, k.lagMs, k.maxLagMs);
        plain.setup(1, 1, nullptr, 0, nullptr, false, k.lagMs, k.maxLagMs);
        ASSERT_EQ(bleach.correlateSamples(x.data(), k.n, 1, 0, 0, true), 0) << k.n;
        ASSERT_EQ(plain.correlateSamples(x.data(), k.n, 1, 0, 0, false), 0) << k.n;
        const auto& u = *bleach.points[0]->units[0];
        const auto& v = *plain.points[0]->units[0];
        EXPECT_EQ(u.intervals[0].seen, k.n);
        EXPECT_EQ(u.fit.bleachFitted, 0);
        ASSERT_EQ(u.g.size(), v.g.size());
        for (size_t i = 0; i < u.g.size(); ++i)
            EXPECT_NEAR(u.g[i], v.g[i], 1e-6) << k.n << " lag " << i;
    }
}

// A trace that does not fade is left as it is: its correlation is that of the plain path.
TEST(BleachCorrection, ATraceWithoutDecayKeepsItsCorrelation)
{
    const int64_t n = 200000;
    std::mt19937 rng(9);
    std::poisson_distribution<int> p(400);
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int16_t& v : x)
        v = int16_t(p(rng));
    qv::CorrelationBleachCorrection bleach, plain;
    bleach.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    plain.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    ASSERT_EQ(bleach.correlateSamples(x.data(), n, 1, 0, 0, true), 0);
    ASSERT_EQ(plain.correlateSamples(x.data(), n, 1, 0, 0, false), 0);
    const auto& u = *bleach.points[0]->units[0];
    const auto& v = *plain.points[0]->units[0];
    ASSERT_EQ(u.g.size(), v.g.size());
    // The shot noise of a mean of 400 is 1/400; a correction that bent the trace would add a
    // slow correlation of its own.
    for (size_t i = 0; i < u.g.size(); ++i)
        EXPECT_NEAR(u.g[i], v.g[i], 2e-4) << "lag " << i;
}

TEST(ScanningFcsImage, GeometryAndPeakDetection)
{
    RecordScan c;
    c.lineN = 1000;
    c.lineOffsetMs = 0.5;
    // 100 samples per line at 0.01 ms; the signal is brightest at line position 70, counted from
    // the captured start (offset 50), so 20 into the raw line.
    std::vector<int16_t> x(100000, 1);
    for (int64_t m = 0; m < 1000; ++m)
        x[size_t(m * 100 + 20)] = 50;
    const auto img = c.makeScanningFcsImage(x.data(), 100000, 1, true, 0.01);
    EXPECT_EQ(img.linesPerColumn, 2);
    EXPECT_EQ(img.width, 500);
    EXPECT_EQ(img.height, 100);
    EXPECT_NEAR(c.lineOffsetMs, std::fmod(0.7 + 0.5 - 0.5, 1.0), 1e-12);
    // After the move the peak sits in the middle of the captured line.
    EXPECT_EQ(img.pixels[size_t(50) * 500 + 0], 100);   // two lines of 50
}

// Fewer than 500 lines gave no lines per column and divided by zero; a negative offset read
// before the samples.
TEST(ScanningFcsImage, FewLinesAndNegativeOffsetsStayInsideTheRecord)
{
    RecordScan c;
    c.lineN = 100;
    c.lineOffsetMs = -0.25;
    std::vector<int16_t> x(10000, 2);
    const auto img = c.makeScanningFcsImage(x.data(), 10000, 1, false, 0.01);
    EXPECT_EQ(img.linesPerColumn, 1);
    EXPECT_EQ(img.width, 100);
    EXPECT_EQ(img.height, 100);
    for (const int16_t v : img.pixels)
        ASSERT_TRUE(v == 2 || v == 0);
}

// More lines than samples leave no whole sample per line: no image, and nothing to move the
// windows by.
TEST(ScanningFcsImage, NoSamplePerLineGivesNoImageAndKeepsTheOffsets)
{
    RecordScan c;
    c.lineN = 2000;
    c.lineOffsetMs = 0.3;
    c.secondWindowOffsetMs = 0.2;
    std::vector<int16_t> x(1000, 5);
    const auto img = c.makeScanningFcsImage(x.data(), 1000, 1, true, 0.01);
    EXPECT_EQ(img.height, 0);
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_DOUBLE_EQ(c.lineOffsetMs, 0.3);
    EXPECT_DOUBLE_EQ(c.secondWindowOffsetMs, 0.2);
}

TEST(ScanningFcsImage, SecondPeakSetsTheSecondWindowOffset)
{
    RecordScan c;
    c.lineN = 1000;
    c.lineOffsetMs = 0;
    c.secondWindowOffsetMs = 0.1;
    std::vector<int16_t> x(100000, 1);
    for (int64_t m = 0; m < 1000; ++m) {
        x[size_t(m * 100 + 30)] = 60;   // main peak
        x[size_t(m * 100 + 78)] = 10;   // second one after a rise of three steps
        x[size_t(m * 100 + 77)] = 5;
        x[size_t(m * 100 + 76)] = 3;
    }
    c.windowWidth = 5;
    const auto img = c.makeScanningFcsImage(x.data(), 100000, 1, true, 0.01);
    EXPECT_NEAR(c.secondWindowOffsetMs, (78 - 30) * 0.01, 1e-12);
    // The image carries what its window outlines: the window width, the offset found and the
    // time of one row.
    EXPECT_EQ(img.analysedLines, 5);
    EXPECT_NEAR(img.secondWindowOffsetMs, (78 - 30) * 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(img.lineMs, 0.01);
}

// Each column sums lines of its own, lineN / 500 of them, so that the columns together show the
// whole record; samples past the record's end add nothing.
TEST(ScanningFcsImage, EachColumnSumsItsOwnLines)
{
    // 1500 lines of 20 samples at 0.01 ms (period 0.2 ms): 3 lines per column, 500 columns.
    RecordScan c;
    c.lineN = 1500;
    c.lineOffsetMs = 0.05; // the capture starts 5 samples into the line
    std::vector<int16_t> x(30000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(i / 20 % 1000); // every sample holds its line's number
    const auto img = c.makeScanningFcsImage(x.data(), 30000, 1, false, 0.01);
    ASSERT_EQ(img.linesPerColumn, 3);
    ASSERT_EQ(img.width, 500);
    ASSERT_EQ(img.height, 20);
    const auto at = [&](int r, int col) { return int(img.pixels[size_t(r) * 500 + size_t(col)]); };
    const auto line = [](int64_t k) { return k < 1500 ? int(k % 1000) : 0; };
    for (int col : {0, 1, 250, 333, 499})
        for (int r : {0, 14, 15, 19}) {
            // Rows 15 and on read the start of the next line.
            const int64_t first = int64_t(col) * 3 + (r >= 15 ? 1 : 0);
            EXPECT_EQ(at(r, col), line(first) + line(first + 1) + line(first + 2)) << col << " row " << r;
        }
}

// Regression: the image took line m from m times the rounded line period in samples, so with
// 30 samples a line at 0.01 ms (period 0.3 ms) line 3 began at sample 89 instead of 90, and about
// half of the columns showed their rows one sample down from the lines the correlation captures.
TEST(ScanningFcsImage, ColumnsStartEachLineOnTheSampleItIsCapturedFrom)
{
    struct Case {
        double lineN;
        int64_t n;
        double offsetMs;
    } cases[] = {{1000, 30000, 0}, {1000, 30000, 0.05}, {1500, 30000, 0.05}, {700, 70000, 0.3}};
    for (const Case& k : cases) {
        RecordScan c;
        c.lineN = k.lineN;
        c.lineOffsetMs = k.offsetMs;
        const int64_t spl = int64_t(double(k.n) / k.lineN + 1e-9);
        std::vector<int16_t> x(size_t(k.n));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = int16_t(int64_t(i) % spl); // every sample holds its place in its line
        const auto img = c.makeScanningFcsImage(x.data(), k.n, 1, false, 0.01);
        ASSERT_EQ(img.height, spl) << k.lineN;
        const int64_t shift = int64_t(k.offsetMs / 0.01 + 1e-9);
        const int b = img.linesPerColumn;
        int wrong = 0;
        for (int col = 0; col < img.width; ++col)
            for (int r = 0; r < img.height; ++r) {
                // Rows past the line's end read the next line's first samples; the last line's
                // samples past the record read 0.
                int want = 0;
                for (int j = 0; j < b; ++j) {
                    const int64_t line = int64_t(col) * b + j;
                    const int64_t at = line * spl + shift + r;
                    if (at < k.n)
                        want += int((shift + r) % spl);
                }
                wrong += int(img.pixels[size_t(r) * size_t(img.width) + size_t(col)]) != want;
            }
        EXPECT_EQ(wrong, 0) << k.lineN << " lines of " << spl << " samples, offset " << k.offsetMs;
    }
}

// The second window goes to the brightest row that ends a run of at least three non-falling
// steps away from the main peak; without one the stored offset stays.
TEST(ScanningFcsImage, SecondPeakNeedsThreeNonFallingSteps)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int16_t>> rows; // raised rows of every line
        double expectMs;
    } cases[] = {
        {"two rises only", {{30, 60}, {76, 5}, {77, 10}}, 0.25},
        {"three rises after the peak", {{30, 60}, {76, 3}, {77, 5}, {78, 10}}, 0.48},
        {"equal steps count as rises", {{30, 60}, {76, 10}, {77, 10}, {78, 10}}, 0.48},
        {"before the peak: negative", {{60, 60}, {20, 3}, {19, 5}, {18, 10}}, -0.42},
        {"the brighter of two", {{50, 60}, {20, 3}, {19, 5}, {18, 10}, {76, 3}, {77, 5}, {78, 12}}, 0.28},
    };
    for (const Case& k : cases) {
        RecordScan c;
        c.lineN = 1000;
        c.lineOffsetMs = 0;
        c.secondWindowOffsetMs = 0.25;
        // A background that falls every second row, so that no run of it qualifies.
        std::vector<int16_t> x(100000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = int16_t(i % 2 == 0 ? 1 : 0);
        for (int64_t m = 0; m < 1000; ++m)
            for (const auto& [row, v] : k.rows)
                x[size_t(m * 100 + row)] = v;
        c.makeScanningFcsImage(x.data(), 100000, 1, true, 0.01);
        EXPECT_NEAR(c.secondWindowOffsetMs, k.expectMs, 1e-12) << k.what;
    }
}

// The trace display read n x stride values with n taken from the units' count, past the end of
// the binned trace.
TEST(ScanningFcs, TraceDisplayReadsOnlyWhatTheTraceHolds)
{
    RecordScan c;
    scanSetUp(c, 2, 1, 2.0);   // two points; lags up to 2 lines
    std::vector<int16_t> x(20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(i % 13);
    ASSERT_EQ(c.binLineScan(x.data(), 10000, 2, 0, 1, false), 0);
    ASSERT_EQ(c.linesBinned, 99);
    const std::vector<double> shown = c.displayedTrace(c.points[0]->units[0]->sampleCountOf() + 1000);
    EXPECT_LE(shown.size(), c.binnedTrace.size() / 2);
    EXPECT_FALSE(shown.empty());
    for (double v : shown) {
        EXPECT_GE(v, c.traceMin);
        EXPECT_LE(v, c.traceMax);
    }
    EXPECT_LT(c.traceMin, c.traceMax);
}

namespace {

// What a window sees of the scanning feed: its calls in order, its controls by tag.
class RecordingHost : public qv::ScanningFcsHost {
public:
    std::map<int64_t, int64_t> controls;
    std::vector<std::string> calls;
    bool loaded = true;
    TraceAxes axes;
    std::optional<int64_t> controlValue(int64_t tag) override
    {
        const auto it = controls.find(tag);
        return it == controls.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }
    void setControlText(int64_t, const QString&) override { calls.push_back("text"); }
    void startProgress() override { calls.push_back("start"); }
    void stopProgress() override { calls.push_back("stop"); }
    void clearBusy() override { calls.push_back("busy"); }
    bool isDataLoaded() override { return loaded; }
    void recalcSelected() override { calls.push_back("recalc"); }
    void showTrace(const TraceAxes& a) override
    {
        axes = a;
        calls.push_back("trace");
    }
    void hideTrace() override { calls.push_back("hide"); }
};

// A decaying trace of 20 s at 1 ms (scanning off): the bleach fit runs only when it is asked for.
std::vector<int16_t> bleachingSamples()
{
    std::mt19937 rng(4);
    std::poisson_distribution<int> counts(1.0);
    std::vector<int16_t> x(20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(std::lround(2000.0 * std::exp(-double(i) / 8000.0)) + counts(rng));
    return x;
}

} // namespace

// The feed runs the binning between the window's progress calls, refits the chosen curves and
// shows the trace; the bleach box counts only when the caller allows it.
TEST(ScanningFcsFeed, BleachBoxCountsUnlessTheCallerSaysNoBleach)
{
    const std::vector<int16_t> x = bleachingSamples();
    struct Case {
        bool noBleach;
        std::optional<int64_t> box;
        bool fitted;
    };
    for (const Case& k : {Case{false, 1, true}, Case{false, 0, false}, Case{false, std::nullopt, false},
                          Case{true, 1, false}, Case{true, 0, false}}) {
        RecordScan c;
        c.perRecord = int64_t(x.size());
        c.setUpCorrelationUnits(1, 1, nullptr, 0, nullptr, false, 1.0, 2000.0);
        RecordingHost host;
        if (k.box)
            host.controls[qv::CorrelationScanningFCS::kTagBleachCorrection] = *k.box;
        c.host = &host;
        EXPECT_EQ(c.isBleachCorrectionOn(), k.box.value_or(0) != 0);
        ASSERT_EQ(c.calcScanningFcs(x.data(), int64_t(x.size()), 1, 0, 0, k.noBleach), 0);
        EXPECT_EQ(c.points[0]->units[0]->fit.bleachFitted != 0, k.fitted) << k.noBleach << " " << k.box.value_or(-1);
        EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "busy", "recalc", "hide", "stop"}));
    }
}

// With scanning on the trace display gets the record's time in seconds, a step a line, and the
// range of the lines binned; nothing at all happens without steps, lags or loaded data.
TEST(ScanningFcsFeed, TraceAxesAndTheCasesThatFeedNothing)
{
    RecordScan c;
    scanSetUp(c);
    RecordingHost host;
    c.host = &host;
    const std::vector<int16_t> x = rampSamples(100000);
    ASSERT_EQ(c.calcScanningFcs(x.data(), 100000, 1, 0, 0, true), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "busy", "recalc", "trace", "stop"}));
    EXPECT_NEAR(host.axes.spanSec, 100000 * 0.01 * 0.001, 1e-12);
    EXPECT_NEAR(host.axes.spacingSec, 1.0 / 1000, 1e-12);
    ASSERT_FALSE(c.firstChannelTrace.empty());
    EXPECT_EQ(host.axes.yMin, *std::min_element(c.firstChannelTrace.begin(), c.firstChannelTrace.end()));
    EXPECT_EQ(host.axes.yMax, *std::max_element(c.firstChannelTrace.begin(), c.firstChannelTrace.end()));
    // Every line is kept for the display, though the binned trace keeps only what the lags read.
    EXPECT_EQ(int64_t(c.firstChannelTrace.size()), c.linesBinned);
    EXPECT_LT(int64_t(c.binnedTrace.size()), c.linesBinned);

    host.calls.clear();
    EXPECT_EQ(c.calcScanningFcs(x.data(), 0, 1, 0, 0, true), 0);
    host.loaded = false;
    EXPECT_EQ(c.calcScanningFcs(x.data(), 100, 1, 0, 0, true), 0);
    RecordScan empty;
    empty.host = &host;
    EXPECT_EQ(empty.calcScanningFcs(x.data(), 100, 1, 0, 0, true), 0);
    EXPECT_TRUE(host.calls.empty());
    // Without a window the feed still correlates.
    RecordScan alone;
    scanSetUp(alone);
    ASSERT_EQ(alone.calcScanningFcs(x.data(), 100000, 1, 0, 0, false), 0);
    EXPECT_EQ(alone.points[0]->units[0]->sampleCountOf(), uint64_t(alone.linesBinned));
}

namespace {

// The program's image window as the feed sees it: what it was asked to do.
class RecordingImageWindow : public qv::ScanningFcsImageWindow {
public:
    int shows = 0, closes = 0, destroys = 0;
    bool made = false, visible = false;
    qv::CorrelationScanningFCS::ScanningImage last;
    void show(const qv::CorrelationScanningFCS::ScanningImage& image) override
    {
        ++shows;
        made = visible = true;
        last = image;
    }
    bool exists() const override { return made; }
    bool isVisible() const override { return made && visible; }
    void close() override
    {
        ++closes;
        visible = false;
    }
    void destroy() override
    {
        ++destroys;
        made = visible = false;
    }
};

// A correlation whose image is made from its own samples, as the A/D record's is.
class ImageScan : public RecordScan {
public:
    std::vector<int16_t> samples = rampSamples(100000);
    int refreshes = 0;
    void updateScanningImage(bool autoDetect) override
    {
        ++refreshes;
        showScanningImage(makeScanningFcsImage(samples.data(), int64_t(samples.size()), 1, autoDetect, 0.01));
    }
};

} // namespace

// The image belongs to the correlation that made it last and goes with that one only; the
// show-image box decides whether a refresh shows it, and detection stores the offsets.
TEST(ScanningFcsImageWindow, OwnerShowBoxAndStoredOffsets)
{
    qv::ScanningFcsImageWindow* installed = qv::ScanningFcsImageWindow::shared();
    RecordingImageWindow window;
    qv::ScanningFcsImageWindow::install(&window);
    {
        auto a = std::make_unique<ImageScan>();
        auto b = std::make_unique<ImageScan>();
        RecordingHost host;
        a->host = b->host = &host;
        a->lineN = b->lineN = 1000;
        // The box off: nothing is made.
        a->updateScanningFcsImage(true, false);
        EXPECT_EQ(window.shows, 0);
        host.controls[qv::CorrelationScanningFCS::kTagShowImage] = 1;
        a->updateScanningFcsImage(true, false);
        EXPECT_EQ(window.shows, 1);
        EXPECT_EQ(qv::ScanningFcsImageWindow::owner(), a.get());
        EXPECT_EQ(window.last.width, 500);
        EXPECT_EQ(window.last.height, 100);
        // Not forced: only while the window is visible.
        window.visible = false;
        b->updateScanningFcsImage(false, false);
        EXPECT_EQ(b->refreshes, 0);
        window.visible = true;
        b->updateScanningFcsImage(false, false);
        EXPECT_EQ(qv::ScanningFcsImageWindow::owner(), b.get());
        // The one that no longer owns it goes: the image stays.
        a.reset();
        EXPECT_EQ(window.destroys, 0);
        // Detection: the offsets into the preferences and the fields.
        b->lineOffsetMs = 0.5;
        b->updateScanningFcsImage(false, true);
        EXPECT_NEAR(Pref(QStringLiteral("correlationScanningFCSlineOffset")).doubleValue(-1), b->lineOffsetMs, 1e-12);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "text"), 2);
        // The box off closes a visible window.
        host.controls[qv::CorrelationScanningFCS::kTagShowImage] = 0;
        b->updateScanningFcsImage(false, false);
        EXPECT_EQ(window.closes, 1);
        b.reset();
        EXPECT_EQ(window.destroys, 1);
        EXPECT_EQ(qv::ScanningFcsImageWindow::owner(), nullptr);
    }
    qv::ScanningFcsImageWindow::install(installed);
    Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(QVariant());
    Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(QVariant());
}

namespace {

// A trace c + a1 e^(-i/t1) + a2 e^(-i/t2) of whole counts (decay times in samples of 0.01 ms; a2
// 0 for one decay), with Poisson noise from a fixed seed when the seed is not 0.
struct BleachTruth {
    const char* name;
    int64_t n;
    double c, a1, t1, a2, t2;
    unsigned seed;
    double level(double i) const { return c + a1 * std::exp(-i / t1) + (a2 != 0 ? a2 * std::exp(-i / t2) : 0.0); }
};

std::vector<int16_t> bleachTrace(const BleachTruth& t)
{
    std::vector<int16_t> x(static_cast<size_t>(t.n));
    std::mt19937 rng(t.seed);
    for (int64_t i = 0; i < t.n; ++i) {
        const double v = t.level(double(i));
        if (t.seed) {
            std::poisson_distribution<int> p(v);
            x[size_t(i)] = int16_t(p(rng));
        } else {
            x[size_t(i)] = int16_t(std::lround(v));
        }
    }
    return x;
}

double bleachCurve(const double* p, double i) { return p[0] + p[1] * std::exp(p[2] * i) + p[3] * std::exp(p[4] * i); }

// scipy's curve_fit (Levenberg-Marquardt) of the double exponential to the running mean of the
// samples over a thousandth of the trace (as floats, at the windows' centres), from offset 0.3,
// amplitudes 0.6 and 0.4 of the first mean and decay times of 5 s and 50 s: p0 to p4.
std::vector<double> scipyBleachFit(const std::vector<int16_t>& x)
{
    std::ostringstream in;
    for (const int16_t v : x)
        in << v << "\n";
    std::string out;
    EXPECT_TRUE(runPython("-c \"import sys, warnings, numpy as np\n"
                          "from scipy.optimize import curve_fit\n"
                          "t = np.loadtxt(sys.stdin); n = len(t); w = n // 1000\n"
                          "s = np.concatenate([[0.0], np.cumsum(t)])\n"
                          "y = ((s[w:] - s[:-w]) / w)[:n - w].astype(np.float32).astype(float)\n"
                          "x = (np.arange(n - w) + 0.5 * w).astype(np.float32).astype(float)\n"
                          "f = lambda x, a, b, c, d, e: a + b * np.exp(c * x) + d * np.exp(e * x)\n"
                          "p0 = [0.3 * y[0], 0.6 * y[0], -0.01 / 5000, 0.4 * y[0], -0.01 / 50000]\n"
                          "warnings.simplefilter('ignore')\n"
                          "r, _ = curve_fit(f, x, y, p0=p0, method='lm', maxfev=100000)\n"
                          "print(*[repr(float(v)) for v in r])\n\"",
                          in.str(), &out))
        << out;
    std::istringstream res(out);
    std::vector<double> p(5, std::nan(""));
    for (double& v : p)
        res >> v;
    return p;
}

// The truth's two decays (amplitude, then decay time) with the faster first, as the fit stores
// them; one decay has a second term of amplitude 0 at its own rate.
struct DecaysInFitOrder {
    double fastAmplitude, fastTime, slowAmplitude, slowTime;
};
DecaysInFitOrder fasterDecayFirst(const BleachTruth& t)
{
    double fa = t.a1, ft = t.t1, sa = t.a2, st = t.t2;
    if (sa == 0)
        st = ft;
    else if (st < ft) {
        std::swap(fa, sa);
        std::swap(ft, st);
    }
    return {fa, ft, sa, st};
}

// The largest magnitude among the correlation's values.
template <class Values>
double largestMagnitude(const Values& g)
{
    double worst = 0;
    for (const double v : g)
        worst = std::max(worst, std::fabs(v));
    return worst;
}

} // namespace

// Bleaching decays at 0.01 ms per sample. From the fixed start values the fitter fell into a
// valley where a growing term and the offset cancel (0.275 s and -179 s on a trace of 0.2 s and
// 1.5 s), reported as a success, and the trace was divided by a curve up to 14 % off. The stored
// fit, the curve the trace is divided by and the corrected trace's correlation are held to the
// truth, and the curve to scipy's fit of the same running mean.
TEST(BleachCorrection, TheFitHoldsToTheTruthAndToScipy)
{
    const BleachTruth cases[] = {
        {"0.2 s and 1.5 s", 400000, 100, 600, 20000, 300, 150000, 0},
        {"0.05 s and 0.6 s", 300000, 50, 300, 5000, 500, 60000, 0},
        {"slow and fast of equal size", 500000, 20, 400, 300000, 400, 10000, 0},
        {"one decay of 0.4 s", 300000, 200, 700, 40000, 0, 1, 0},
        {"0.2 s and 1.5 s with noise", 400000, 100, 600, 20000, 300, 150000, 7},
    };
    for (const BleachTruth& t : cases) {
        const std::vector<int16_t> x = bleachTrace(t);
        qv::CorrelationBleachCorrection c;
        c.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
        ASSERT_EQ(c.correlateSamples(x.data(), t.n, 1, 0, 0, true), 0) << t.name;
        const auto& u = *c.points[0]->units[0];
        ASSERT_EQ(u.fit.bleachFitted, 1) << t.name;
        const double* p = u.fit.bleach;
        const bool noisy = t.seed != 0;
        const auto [fa, ft, sa, st] = fasterDecayFirst(t);
        const double total = t.c + t.a1 + t.a2;
        const double tauTol = noisy ? 0.01 : 1e-3, ampTol = (noisy ? 3e-3 : 1e-3) * total;
        EXPECT_NEAR(p[0], t.c, ampTol) << t.name;
        EXPECT_NEAR(p[1], fa, ampTol) << t.name;
        EXPECT_NEAR(p[3], sa, ampTol) << t.name;
        EXPECT_NEAR(p[5], ft * 1e-5, tauTol * ft * 1e-5) << t.name;
        EXPECT_NEAR(p[6], st * 1e-5, tauTol * st * 1e-5) << t.name;

        const std::vector<double> ref = scipyBleachFit(x);
        double offTruth = 0, offScipy = 0;
        for (int64_t i = 0; i < t.n; i += 97) {
            const double f = bleachCurve(p, double(i));
            offTruth = std::max(offTruth, std::fabs(f / t.level(double(i)) - 1));
            offScipy = std::max(offScipy, std::fabs(f / bleachCurve(ref.data(), double(i)) - 1));
        }
        EXPECT_LT(offTruth, noisy ? 2e-3 : 3e-4) << t.name;
        EXPECT_LT(offScipy, 1e-4) << t.name;

        // The corrected trace is flat: no slow correlation is left (the 14 % curve left 0.002).
        EXPECT_LT(largestMagnitude(u.g), noisy ? 3e-4 : 2e-5) << t.name;
    }
}

// A trace that grows has no fit of an offset and two decays: it is correlated as it is, and the
// unit's bleach fields stay as they were. The fit with a growing term was stored and divided out.
TEST(BleachCorrection, ATraceNoDecaysDescribeIsCorrelatedUncorrected)
{
    BleachTruth grows{"grows", 150000, 100, 0.05, -12000, 0, 1, 0};
    const std::vector<int16_t> x = bleachTrace(grows);
    qv::CorrelationBleachCorrection bleach, plain;
    bleach.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    plain.setup(1, 1, nullptr, 0, nullptr, false, 0.01, 1.0);
    auto& u = *bleach.points[0]->units[0];
    for (int j = 0; j < 7; ++j)
        u.fit.bleach[j] = 1.0 + j;
    ASSERT_EQ(bleach.correlateSamples(x.data(), grows.n, 1, 0, 0, true), 0);
    ASSERT_EQ(plain.correlateSamples(x.data(), grows.n, 1, 0, 0, false), 0);
    const auto& v = *plain.points[0]->units[0];
    EXPECT_EQ(u.fit.bleachFitted, 0);
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(u.fit.bleach[j], 1.0 + j) << j;
    ASSERT_EQ(u.g.size(), v.g.size());
    for (size_t i = 0; i < u.g.size(); ++i)
        EXPECT_NEAR(u.g[i], v.g[i], 1e-9 + 1e-6 * std::fabs(v.g[i])) << "lag " << i;
}

// A scanning line of 1 ms makes the first lag 1 ms, and the running mean the correction fits spans
// a tenth of the trace. The running mean of a decay has its rate but a larger amplitude (sinh(a)/a
// for a window 2a decay times long): the fit's amplitudes were stored and divided out as they
// came, 707 for the 600 of a decay of 200 samples and the curve 11 % off. The stored fit and the
// curve the trace is divided by are held to the truth (decay times here in samples of 1 ms).
TEST(BleachCorrection, TheFitOfARunningMeanOverATenthHoldsToTheTruth)
{
    const BleachTruth cases[] = {
        {"0.2 s and 1.5 s over 4 s", 4000, 100, 600, 200, 300, 1500, 0},
        {"fast term larger", 4000, 50, 900, 100, 100, 1000, 0},
        {"slow one ten traces long", 4000, 100, 400, 300, 500, 40000, 0},
        {"one decay of 0.6 s", 4000, 200, 800, 600, 0, 1, 0},
        {"0.2 s and 1.5 s with noise", 4000, 100, 600, 200, 300, 1500, 7},
    };
    for (const BleachTruth& t : cases) {
        SCOPED_TRACE(t.name);
        const std::vector<int16_t> x = bleachTrace(t);
        qv::CorrelationBleachCorrection c;
        c.setup(1, 1, nullptr, 0, nullptr, false, 1.0, 20.0);
        ASSERT_EQ(qv::CorrelationBleachCorrection::smoothingWidth(t.n, 1.0), t.n / 10);
        ASSERT_EQ(c.correlateSamples(x.data(), t.n, 1, 0, 0, true), 0);
        const auto& u = *c.points[0]->units[0];
        ASSERT_EQ(u.fit.bleachFitted, 1);
        const double* p = u.fit.bleach;
        const bool noisy = t.seed != 0;
        double offTruth = 0;
        for (int64_t i = 0; i < t.n; ++i)
            offTruth = std::max(offTruth, std::fabs(bleachCurve(p, double(i)) / t.level(double(i)) - 1));
        // With noise the fit of the running mean strays most where it reaches back over the
        // first half window it has no mean for.
        EXPECT_LT(offTruth, noisy ? 2e-2 : 3e-4);
        if (noisy)
            continue;
        const auto [fa, ft, sa, st] = fasterDecayFirst(t);
        const double total = t.c + t.a1 + t.a2;
        EXPECT_NEAR(p[1], fa, 1e-3 * total);
        EXPECT_NEAR(p[5], ft * 1e-3, 1e-3 * ft * 1e-3);
        if (st > 2 * t.n) {
            // A decay ten traces long is next to a straight line over the trace: the counts,
            // rounded to whole ones, tell its amplitude from the offset only to about 27 (scipy's
            // own standard error on these samples), and only their sum is held.
            EXPECT_NEAR(p[0] + p[3], t.c + sa, 1e-3 * total);
        } else {
            EXPECT_NEAR(p[0], t.c, 1e-3 * total);
            EXPECT_NEAR(p[3], sa, 1e-3 * total);
            EXPECT_NEAR(p[6], st * 1e-3, 1e-3 * st * 1e-3);
        }
        // The corrected trace is flat.
        EXPECT_LT(largestMagnitude(u.g), 2e-5);
    }
}

// The fitted amplitudes of a running mean go back to the trace's: the running mean over w samples
// of b e^(r k), summed here term by term, placed at k + w/2, gives an amplitude the correction
// takes back to b, for decays slow and fast against the window, a rise, and a window of one
// sample (which only moves the curve by half a sample). No rate, or no window, leaves it alone.
TEST(BleachCorrection, AmplitudesOfARunningMeanGoBackToTheTrace)
{
    struct Case {
        double b, r;
        int64_t w;
    };
    const Case cases[] = {{600, -0.005, 400}, {300, -1.0 / 1500, 400}, {900, -0.02, 400}, {50, 0.0005, 400},
                          {800, -1e-9, 400},  {5, -0.02, 1},          {700, -2.0, 7},   {40, -0.3, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b << " e^(" << c.r << " k) over " << c.w);
        long double sum = 0;
        for (int64_t j = 0; j < c.w; ++j)
            sum += static_cast<long double>(c.b) * std::exp(static_cast<long double>(c.r) * j);
        const double mean = double(sum / c.w);
        const double fitted = mean / std::exp(c.r * 0.5 * double(c.w));
        double p[5] = {7.0, fitted, c.r, 0.0, -0.001};
        qv::amplitudesUnderRunningMean(p, c.w);
        EXPECT_NEAR(p[1], c.b, 1e-12 * c.b);
        EXPECT_EQ(p[0], 7.0);
        EXPECT_EQ(p[2], c.r);
        EXPECT_EQ(p[3], 0.0);
    }
    double flat[5] = {1, 2, 0, 3, 0};
    qv::amplitudesUnderRunningMean(flat, 400);
    EXPECT_EQ(flat[1], 2.0);
    EXPECT_EQ(flat[3], 3.0);
    double none[5] = {1, 2, -0.1, 3, -0.01};
    qv::amplitudesUnderRunningMean(none, 0);
    EXPECT_EQ(none[1], 2.0);
    EXPECT_EQ(none[3], 3.0);
}
