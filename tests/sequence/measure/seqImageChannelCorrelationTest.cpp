// Channel correlation inside ROIs: the pairs kept, Pearson's and Spearman's coefficients and
// their p-values against scipy.stats, the Log lines, the Igor hand-over and the particle-pattern
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/measure/SeqImageChannelCorrelation.h"
#include "sequence/measure/SeqImageParticles.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/scipyCorrelation.h"

namespace {

constexpr int kCorrW = 20, kCorrH = 12;

// A two-channel image of one frame: channel 1 seeded random values from 0 to `spread`, channel 2
// half of channel 1 plus noise (so the channels go together, with many equal values).
void makeCorrelationImage(SeqImageOffline& img, int pixelType, int spread, unsigned seed)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), pixelType, kCorrW, kCorrH, 2, 1, 1,
                                [=](SeqImageOnDisk* im) -> statusT {
                                    std::mt19937 rng(seed);
                                    std::uniform_int_distribution<int> d(0, spread), noise(0, spread / 4 + 1);
                                    auto* a = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    auto* b = static_cast<uint8_t*>(im->rawDataPtr(0, 1, 0));
                                    for (int i = 0; i < kCorrW * kCorrH; ++i) {
                                        const int va = d(rng), vb = va / 2 + noise(rng);
                                        if (pixelType == 6) {
                                            // distinct values: no ties at all
                                            const float fa = float(va) * 0.01f + float(i) * 1e-5f;
                                            const float fb = float(vb) * 0.01f + float(i) * 2e-5f;
                                            std::memcpy(a + 4 * i, &fa, 4);
                                            std::memcpy(b + 4 * i, &fb, 4);
                                        } else {
                                            a[i] = uint8_t(va);
                                            b[i] = uint8_t(vb);
                                        }
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    std::strcpy(img.dataID, "cells0042x");
}

struct CorrelationHooks {
    CorrelationHooks() { installTimeCourseComputation(); }
    ~CorrelationHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

} // namespace

TEST(ChannelCorrelation, CoefficientsAndPValuesMatchScipyWithAndWithoutTies)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    CorrelationHooks hooks;
    for (const int type : {1, 6}) {
        SCOPED_TRACE(type);
        SeqImageOffline img(1);
        makeCorrelationImage(img, type, 20, 11);
        img.roiList.add(Roi(rectT<double>(1, 1, 8, 6)));
        img.roiList.add(Roi(rectT<double>(10, 2, 9, 9)));
        const double thresholds[2] = {2.0 * (type == 6 ? 0.01 : 1.0), 0};
        std::vector<ChannelCorrelationRoi> results;
        QString log;
        ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, thresholds, &log, &results), 0);
        ASSERT_EQ(results.size(), 2u);
        for (const ChannelCorrelationRoi& r : results) {
            SCOPED_TRACE(r.name.toStdString());
            ASSERT_GT(r.n, 10);
            const ScipyCorrelation ref = scipyCorrelation(r.a, r.b);
            EXPECT_NEAR(r.pearson, ref.pearson, 1e-12);
            EXPECT_NEAR(r.spearman, ref.spearman, 1e-12);
            EXPECT_NEAR(r.pearsonP, ref.pearsonP, 1e-9 + 1e-7 * ref.pearsonP);
            EXPECT_NEAR(r.spearmanP, ref.spearmanP, 1e-9 + 1e-7 * ref.spearmanP);
            for (size_t i = 0; i < r.a.size(); ++i)
                EXPECT_GE(r.a[i], thresholds[0]);
        }
        EXPECT_EQ(results[0].name, QStringLiteral("cells0042x_1_2_roi1"));
        EXPECT_TRUE(log.startsWith(QStringLiteral("cells0042x_1_2_roi1: Pearson's correlation coefficient ")));
        EXPECT_TRUE(log.contains(QStringLiteral("cells0042x_1_2_roi2: Spearman's correlation coefficient (by ranks) ")));
    }
}

TEST(ChannelCorrelation, SmallCountsAndPerfectOrder)
{
    const double x[] = {1, 2, 2, 3, 5};
    const double up[] = {11, 12, 12, 13, 15}, down[] = {9, 8, 8, 7, 5};
    EXPECT_DOUBLE_EQ(spearman_correlation_coefficient(5, x, up), 1.0);
    EXPECT_DOUBLE_EQ(spearman_correlation_coefficient(5, x, down), -1.0);
    EXPECT_EQ(averageRanks(5, x), (std::vector<double>{1, 2.5, 2.5, 4, 5}));
    EXPECT_EQ(correlationPValue(0.3, 2), 1.0);
    EXPECT_TRUE(std::isnan(correlationPValue(0.3, 1)));
    EXPECT_EQ(correlationPValue(0.5, 17), correlationPValue(-0.5, 17));
    EXPECT_EQ(correlationPValue(1.0, 9), 0.0);
    for (int n = 3; n < 40; ++n)
        EXPECT_LE(correlationPValue(0.01, n), 1.0);
}

// Average ranks of long runs with many ties (signed zeros among them), whole numbers over a
// narrow and a wide span and quarters, large enough for the sort's every stage, against scipy's
// rankdata.
TEST(ChannelCorrelation, AverageRanksMatchScipysRankdata)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    struct Case {
        int64_t n;
        int spread;
        double step;
    };
    for (const Case c : {Case{17, 3, 1}, Case{1000, 7, 0.25}, Case{70000, 4000, 1}, Case{70000, 4000, 0.25},
                         Case{5000, 1000000, 1}, Case{1, 5, 1}}) {
        SCOPED_TRACE(c.n);
        std::mt19937 rng(unsigned(c.n));
        std::uniform_int_distribution<int> d(-c.spread, c.spread);
        std::vector<double> v(size_t(c.n));
        for (double& x : v)
            x = d(rng) == 0 ? -0.0 : double(d(rng)) * c.step;
        std::ostringstream in;
        in.precision(17);
        for (double x : v)
            in << x << '\n';
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, numpy as np, scipy.stats as s\n"
                              "r = s.rankdata(np.loadtxt(sys.stdin))\n"
                              "sys.stdout.write(\" \".join(repr(float(x)) for x in r))'",
                              in.str(), &out))
            << out;
        std::istringstream read(out);
        const std::vector<double> ours = averageRanks(c.n, v.data());
        for (int64_t i = 0; i < c.n; ++i) {
            double ref = 0;
            read >> ref;
            ASSERT_EQ(ours[size_t(i)], ref) << "at " << i;
        }
    }
}

// A value that is not a number leaves every rank among 1 .. n, without reading outside.
TEST(ChannelCorrelation, AverageRanksWithANotANumberStayInRange)
{
    std::vector<double> v(200);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (i % 7 == 3) ? std::nan("") : double(i % 11);
    const std::vector<double> r = averageRanks(int64_t(v.size()), v.data());
    for (double x : r) {
        EXPECT_GE(x, 1.0);
        EXPECT_LE(x, double(v.size()));
    }
}

// Regression: a threshold kept only the low 8 bits of the pixel type, so 256 on an 8-bit image
// became 0 and every pixel counted.
TEST(ChannelCorrelation, RegressionThresholdsSaturateToThePixelType)
{
    CorrelationHooks hooks;
    SeqImageOffline img(1);
    makeCorrelationImage(img, 1, 200, 3);
    img.roiList.add(Roi(rectT<double>(0, 0, kCorrW, kCorrH)));
    std::vector<ChannelCorrelationRoi> results;
    QString log;
    const double high[2] = {256, 0};
    ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, high, &log, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].n, 0);
    EXPECT_EQ(log, QStringLiteral("cells0042x_1_2_roi1: No data points.\n"));
    // a negative threshold keeps every pixel below the largest value
    results.clear();
    const double low[2] = {-300, -1};
    ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, low, nullptr, &results), 0);
    EXPECT_EQ(results[0].n, kCorrW * kCorrH);
}

TEST(ChannelCorrelation, RefusalsAndTheWholeFrameWithoutRois)
{
    CorrelationHooks hooks;
    SeqImageOffline img(1);
    makeCorrelationImage(img, 1, 20, 5);
    const double t[2] = {0, 0};
    EXPECT_EQ(seqImageChannelCorrelation(&img, 0, 0, 2, t, nullptr, nullptr), 256);
    EXPECT_EQ(seqImageChannelCorrelation(&img, 1, 0, 1, t, nullptr, nullptr), 256);
    img.ovalRois = true;
    EXPECT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, t, nullptr, nullptr), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Oval ROI is not supported by this function."));
    img.ovalRois = false;
    std::vector<ChannelCorrelationRoi> results;
    ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, t, nullptr, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, QStringLiteral("cells0042x_1_2"));
    EXPECT_EQ(results[0].n, kCorrW * kCorrH);   // no pixel reaches 255
    EXPECT_EQ(img.roiList.count(), 0);
}

TEST(ChannelCorrelation, PairsGoToIgorAsOneHandOver)
{
    CorrelationHooks hooks;
    HandOverFolders folders;
    SeqImageOffline img(1);
    makeCorrelationImage(img, 1, 20, 9);
    img.roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
    const double t[2] = {0, 0};
    QString log;
    std::vector<ChannelCorrelationRoi> results;
    ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, t, &log, &results), 0);
    ASSERT_EQ(channelCorrelationToIgor(&img, results), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* a = f.wave("cells0042x_1_2_roi1_1");
    const ItxWave* b = f.wave("cells0042x_1_2_roi1_2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->values.size(), 12u);
    const auto* p0 = static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 0));
    EXPECT_EQ(a->values[0], double(p0[1 * kCorrW + 1]));
    bool display = false;
    for (const std::string& c : f.commands)
        display = display || c == "Display cells0042x_1_2_roi1_1 vs cells0042x_1_2_roi1_2; ModifyGraph mode=2";
    EXPECT_TRUE(display);
    EXPECT_TRUE(log.contains(QStringLiteral("Pearson's")));
}

TEST(ChannelCorrelation, ParticlePatternReportCountsTheCommonPart)
{
    SeqImageOffline img(1);
    makeCorrelationImage(img, 1, 20, 1);
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
    auto map = [](vec2<int> origin, int w, int h, std::vector<uint8_t> bytes) {
        SeqAnalysisResults::ParticleMap m;
        m.origin = origin;
        m.width = w;
        m.height = h;
        m.bytes = std::move(bytes);
        return m;
    };
    SeqAnalysisResults& r = img.analysisResults;
    // ROI 1: maps of the same place; ROI 2: the second map is smaller and shifted.
    r.particleMaps[0] = {map({0, 0}, 2, 2, {0, 0, 64, 0}), map({5, 5}, 3, 1, {0, 0, 0})};
    r.particleMaps[1] = {map({0, 0}, 2, 2, {0, 64, 64, 0}), map({6, 5}, 1, 1, {0})};
    QString log;
    ASSERT_EQ(seqImageParticlePatternCorrelation(&img, &log), 0);
    EXPECT_EQ(log, QStringLiteral("cells0042x Correlation of particle patterns between ch1 and ch2\n"
                                  "ROI\t1\t2\n"
                                  "pixel N (ch1)\t3\t3\n"
                                  "pixel N (ch2)\t2\t1\n"
                                  "pixel N (overlap)\t2\t1\n"));
    r.particleMaps[1][1].width = 0;
    log.clear();
    EXPECT_EQ(seqImageParticlePatternCorrelation(&img, &log), 256);
    EXPECT_TRUE(log.isEmpty());
}

// The particle patterns are compared only while an Analyze run's results are on the image: a
// data change since the run, automatic ROIs by particle analysis among them, takes them off (and
// the automatic ROIs keep no maps of the second channel), so the command asks for the thresholds
// again. The report's regression lines are not drawn then either.
TEST(ChannelCorrelation, ParticlePatternsOnlyWhileTheReportIsOnTheImage)
{
    CorrelationHooks hooks;
    SeqImageOffline img(1);
    makeCorrelationImage(img, 1, 20, 3);
    img.roiList.add(Roi(rectT<double>(1, 1, 6, 5)));
    img.roiList.add(Roi(rectT<double>(10, 4, 5, 5)));
    SeqImageAnalyzeParam& global = seqImageAnalyzeParam();
    struct Restore {
        SeqImageAnalyzeParam kept = seqImageAnalyzeParam();
        ~Restore() { seqImageAnalyzeParam() = kept; }
    } restore;
    global.useF1 = global.useF2 = true;
    global.analyzeParticles = true;
    global.showLineRegress = true;
    const auto analyze = [&] {
        SeqImageAnalyzeResult res;
        return seqImageAnalyzeRois(&img, global, &res);
    };
    ASSERT_EQ(analyze(), 0);
    EXPECT_TRUE(channelCorrelationComparesParticles(&img));

    img.dataChanged();
    EXPECT_FALSE(channelCorrelationComparesParticles(&img));

    ASSERT_EQ(analyze(), 0);
    ASSERT_TRUE(channelCorrelationComparesParticles(&img));
    SeqParticleSettings s;
    s.method = 1;
    s.thresFixval = 15;
    s.minPix = 1;
    ASSERT_EQ(seqImageAutoRoisByParticles(&img, s), 0);
    EXPECT_FALSE(img.showParticleResults);
    EXPECT_FALSE(channelCorrelationComparesParticles(&img));

    // The overlay switch off hides them as well.
    ASSERT_EQ(analyze(), 0);
    ASSERT_TRUE(channelCorrelationComparesParticles(&img));
    img.showAnalysisResults = false;
    EXPECT_FALSE(channelCorrelationComparesParticles(&img));
}

namespace {

// The p-value's series summed to its last term, as the formula reads.
double fullSeriesPValue(double r, int64_t n)
{
    const int64_t nu = n - 2;
    const double dnu = double(nu);
    const double rr = std::min(r * r, 1.0);
    const double T = rr >= 1.0 ? std::numeric_limits<double>::infinity() : std::fabs(r) * std::sqrt(dnu / (1 - rr));
    const double c = std::isinf(T) ? 0.0 : dnu / (T * T + dnu);
    const double s = std::sqrt(1 - c);
    double A = 0, term = s;
    const bool even = nu % 2 == 0;
    const int64_t terms = even ? nu / 2 : (nu - 1) / 2;
    for (int64_t m = 0; m < terms; ++m) {
        A += term;
        const double k = even ? double(2 * m + 1) : double(2 * m + 2);
        term *= k * c / (k + 1);
    }
    const double angle = std::isinf(T) ? M_PI / 2 : std::atan(T / std::sqrt(dnu));
    const double P = even ? (1 + A) / 2 : 0.5 + (angle + A * std::sqrt(c)) / M_PI;
    return std::clamp(2 * (1 - P), 0.0, 1.0);
}

} // namespace

// Whole-number pixels of every integer type, large ROIs with ties (a narrow spread far from zero
// among them, and negative values), against the plain road: the kept pairs read straight from
// the planes, Pearson's coefficient of centred sums, Spearman's as Pearson's of the average
// ranks, and the p-values' full series.
TEST(ChannelCorrelation, WholePixelsMatchThePlainRoad)
{
    CorrelationHooks hooks;
    struct Case {
        int pixelType;
        int lo, hi;   // channel 1's values; channel 2 follows it with noise
    };
    constexpr int kSide = 300;
    for (const Case c : {Case{1, 0, 255}, Case{2, 59950, 60050}, Case{2, 0, 65535}, Case{3, -30000, 30000},
                         Case{7, -128, 127}}) {
        SCOPED_TRACE(c.pixelType);
        SCOPED_TRACE(c.lo);
        SeqImageOffline img(1);
        const int bytes = c.pixelType == 1 || c.pixelType == 7 ? 1 : 2;
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), c.pixelType, kSide, kSide, 2, 1, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        std::mt19937 rng(unsigned(c.lo + 7 * c.pixelType));
                                        std::uniform_int_distribution<int> d(c.lo, c.hi), noise(-20, 20);
                                        auto* a = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                        auto* b = static_cast<uint8_t*>(im->rawDataPtr(0, 1, 0));
                                        for (int i = 0; i < kSide * kSide; ++i) {
                                            const int va = d(rng), vb = std::clamp(va / 2 + c.lo / 2 + noise(rng), c.lo, c.hi);
                                            if (bytes == 1) {
                                                a[i] = uint8_t(va);
                                                b[i] = uint8_t(vb);
                                            } else {
                                                const uint16_t ua = uint16_t(va), ub = uint16_t(vb);
                                                std::memcpy(a + 2 * i, &ua, 2);
                                                std::memcpy(b + 2 * i, &ub, 2);
                                            }
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        std::strcpy(img.dataID, "cells0042x");
        img.roiList.add(Roi(rectT<double>(0, 0, 300, 300)));
        img.roiList.add(Roi(rectT<double>(17, 40, 200, 123)));
        const double thresholds[2] = {double(c.lo) + 3, -1e9};
        std::vector<ChannelCorrelationRoi> results;
        ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, thresholds, nullptr, &results), 0);
        ASSERT_EQ(results.size(), 2u);
        const auto* pa = static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 0));
        const auto* pb = static_cast<const uint8_t*>(img.rawDataPtr(0, 1, 0));
        auto valueAt = [&](const uint8_t* p, int i) -> double {
            if (bytes == 1)
                return c.pixelType == 7 ? double(int8_t(p[i])) : double(p[i]);
            uint16_t u = 0;
            std::memcpy(&u, p + 2 * i, 2);
            return c.pixelType == 3 ? double(int16_t(u)) : double(u);
        };
        const double largest = bytes == 1 ? (c.pixelType == 7 ? 127 : 255) : (c.pixelType == 3 ? 32767 : 65535);
        const int rects[2][4] = {{0, 0, 300, 300}, {17, 40, 200, 123}};
        for (int k = 0; k < 2; ++k) {
            const ChannelCorrelationRoi& r = results[size_t(k)];
            SCOPED_TRACE(k);
            std::vector<double> a, b;
            for (int y = rects[k][1]; y < rects[k][1] + rects[k][3]; ++y)
                for (int x = rects[k][0]; x < rects[k][0] + rects[k][2]; ++x) {
                    const double va = valueAt(pa, y * kSide + x), vb = valueAt(pb, y * kSide + x);
                    if (va >= std::trunc(thresholds[0]) && va < largest && vb < largest)
                        a.push_back(va), b.push_back(vb);
                }
            ASSERT_GT(a.size(), 1000u);
            ASSERT_EQ(r.a, a);
            ASSERT_EQ(r.b, b);
            const int64_t n = int64_t(a.size());
            const double pearson = pearson_correlation_coefficient(n, a.data(), b.data());
            EXPECT_NEAR(r.pearson, pearson, 1e-13 * std::fabs(pearson));
            const std::vector<double> ra = averageRanks(n, a.data()), rb = averageRanks(n, b.data());
            EXPECT_EQ(r.spearman, pearson_correlation_coefficient(n, ra.data(), rb.data()));
            // The series leaves only rounding below about 1e-15, where the tail computed itself
            // goes on.
            EXPECT_NEAR(r.pearsonP, fullSeriesPValue(r.pearson, n), 1e-14 + 1e-9 * r.pearsonP);
            EXPECT_NEAR(r.spearmanP, fullSeriesPValue(r.spearman, n), 1e-14 + 1e-9 * r.spearmanP);
        }
    }
}

// Spearman's coefficient up to the largest count summed four at a time, without ties and with
// many, is the very value of Pearson's plain loop over the ranks; and the p-value is the full
// series' (to its rounding), for coefficients from none to almost total.
TEST(ChannelCorrelation, RankSumsAndShortenedSeriesAreExact)
{
    for (const int64_t n : {int64_t(5), int64_t(1001), int64_t(1) << 18}) {
        for (const int spread : {0, 50}) {
            SCOPED_TRACE(n);
            SCOPED_TRACE(spread);
            std::mt19937 rng(unsigned(n) + unsigned(spread));
            std::normal_distribution<double> g(0, 1);
            std::uniform_int_distribution<int> d(0, spread);
            std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                x[size_t(i)] = spread ? double(d(rng)) : g(rng);
                y[size_t(i)] = (spread ? double(d(rng)) : g(rng)) - 0.3 * x[size_t(i)];
            }
            const std::vector<double> rx = averageRanks(n, x.data()), ry = averageRanks(n, y.data());
            EXPECT_EQ(spearman_correlation_coefficient(n, x.data(), y.data()),
                      pearson_correlation_coefficient(n, rx.data(), ry.data()));
        }
    }
    for (const int64_t n : {3, 4, 50, 51, 65536, 65537})
        for (const double r : {0.0, 1e-6, 0.01, 0.3, -0.5, 0.93, 0.999999})
            // (The series' own rounding over its 32768 terms reaches a few 1e-9; scipy agrees with
            // the p-value to 1e-15 there, RegressionSmallPValuesAreNotLostToRounding.)
            EXPECT_NEAR(correlationPValue(r, n), fullSeriesPValue(r, n), 1e-14 + 1e-8 * fullSeriesPValue(r, n))
                << n << " " << r;
}

// The p-value was one less the t distribution: below about 1e-15 only rounding was left
// (1.3e-15 where scipy gives 2.9e-17 for r 0.24 of 1200 pairs, 0 or 4.4e-16 for strong
// correlations). The tail is computed itself now, to scipy's digits over the whole range.
TEST(ChannelCorrelation, RegressionSmallPValuesAreNotLostToRounding)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    struct Case {
        double r;
        int64_t n;
    };
    const Case cases[] = {{0.24, 1200}, {0.8, 1200}, {0.5, 200}, {0.95, 30}, {-0.7, 101}, {0.3, 3},
                          {0.02, 50000}, {0.6, 4},   {0.999, 12}, {1e-6, 1000}, {0.1, 1000001}};
    std::ostringstream in;
    in.precision(17);
    for (const Case& c : cases)
        in << c.r << ' ' << c.n << '\n';
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy as np, scipy.stats as s\n"
                          "for l in sys.stdin:\n"
                          "    r, n = float(l.split()[0]), int(l.split()[1])\n"
                          "    t = abs(r) * np.sqrt((n - 2) / (1 - r * r))\n"
                          "    print(repr(float(2 * s.t.sf(t, n - 2))))'",
                          in.str(), &out))
        << out;
    std::istringstream read(out);
    for (const Case& c : cases) {
        double p = -1;
        read >> p;
        ASSERT_TRUE(read) << out;
        EXPECT_NEAR(correlationPValue(c.r, c.n), p, 1e-300 + 1e-9 * p) << c.r << " " << c.n;
    }
}

// One pair has no spread: its coefficients are 0/0 (a NaN whose sign the processor sets), and
// the Log writes them and their p-values as a plain "nan".
TEST(ChannelCorrelation, OnePairPrintsNan)
{
    CorrelationHooks hooks;
    for (int type : {1, 6}) {
        SCOPED_TRACE(type);
        SeqImageOffline img(1);
        makeCorrelationImage(img, type, 20, 4);
        img.roiList.add(Roi(rectT<double>(2, 3, 1, 1)));
        const double t[2] = {0, 0};
        QString log;
        std::vector<ChannelCorrelationRoi> results;
        ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, t, &log, &results), 0);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].n, 1);
        EXPECT_EQ(log, QStringLiteral("cells0042x_1_2_roi1: Pearson's correlation coefficient nan (n=1), p = nan\n"
                                      "cells0042x_1_2_roi1: Spearman's correlation coefficient (by ranks) nan (n=1), "
                                      "p = nan\n"));
    }
}
