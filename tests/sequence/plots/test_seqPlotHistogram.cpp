// The histogram of a plot's values: the binning rules (truncation toward zero, dropped and
// out-of-range values, normalised and cumulative forms, single-precision bin counts), NaN
// values, equal values, the collected values and colours, and numpy's histogram as a peer.

#include "sequence/plots/SeqPlotHistogram.h"

#include "core/pref.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class HistoPlot : public SeqPlotBase {
public:
    int64_t units = 0, points = 0;
    std::vector<float> data;
    std::vector<uint8_t> ignored;
    int64_t pointCount() const override { return points; }
    int64_t unitCount() const override { return units; }
    double timeOfPoint(int64_t i) const override { return double(i); }
    float value(int32_t k, int64_t i, int) const override { return data[size_t(k * points + i)]; }
    std::vector<uint8_t> ignoredPoints() const override { return ignored; }
    std::pair<double, double> yDataExtent() override { return {0, 1}; }
};

}  // namespace

TEST(SeqPlotHistogram, BinningTable)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        float w, start;
        int32_t count;
        bool normalize, cumulative, withPair;
        std::vector<float> bins;
        float below, above;
    };
    const std::vector<float> five = {-0.5f, 0, 1.2f, 2.9f, 3.0f};
    const Case cases[] = {
        {"plain: -0.5 truncates into bin 0, 3.0 dropped", five, 1, 0, 3, false, false, false, {2, 1, 1}, 0, 0},
        {"cumulative counts outside", five, 1, 0, 3, false, true, true, {2, 3, 4}, 0, 1},
        {"-1.5 dropped", {-1.5f, 0.5f}, 1, 0, 2, false, false, true, {1, 0}, 1, 0},
        {"-1.5 below, added to bin 0 when cumulative", {-1.5f, 0.5f}, 1, 0, 2, false, true, false, {2, 2}, 0, 0},
        {"normalised: dropped values still divide", {0, 0, 5}, 1, 0, 2, true, false, true, {2.0f / 3, 0},
         0, 1.0f / 3},
        {"normalised and cumulative", {0, 1, 1, 9}, 1, 0, 2, true, true, true, {0.25f, 0.75f}, 0, 0.25f},
        {"single-precision count: 13 bins of 0.1 make 14", {0.05f, 1.35f}, 0.1f, 0, 13, false, false, false,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0},
        {"a width lost in the start: bin 0 holds all", {1e8f, 3e8f}, 1, 1e8f, 16, false, false, false,
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"an end lost in the start: no bin", {1e10f, 2e10f}, 1, 1e10f, 1, false, false, false, {}, 0, 0},
        {"no values", {}, 1, 0, 2, true, true, true, {0, 0}, 0, 0},
        {"infinities fall outside", {-INFINITY, INFINITY, 0.5f}, 1, 0, 1, false, false, true, {1}, 1, 1},
    };
    for (const Case& c : cases) {
        HistogramOutOfRange pair{-7, -7};
        std::vector<float> out;
        ASSERT_EQ(histogramOfValues(c.values.data(), int64_t(c.values.size()), &out, c.normalize, c.cumulative,
                                    c.withPair ? &pair : nullptr, c.w, c.start, float(c.count) * c.w + c.start),
                  0)
            << c.name;
        ASSERT_EQ(out.size(), c.bins.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.bins[i], 1e-6) << c.name << " bin " << i;
        if (c.withPair) {
            EXPECT_NEAR(pair.below, c.below, 1e-6) << c.name;
            EXPECT_NEAR(pair.above, c.above, 1e-6) << c.name;
        }
    }
}

TEST(SeqPlotHistogram, BadWidthsLeaveTheOutputAlone)
{
    const float v[2] = {1, 2};
    std::vector<float> out = {42};
    for (float w : {0.0f, -1.0f, kNaN}) {
        EXPECT_EQ(histogramOfValues(v, 2, &out, false, false, nullptr, w, 0, 10), 270) << w;
        EXPECT_EQ(out, std::vector<float>{42});
    }
    // A width so small that the bins could not be held.
    EXPECT_EQ(histogramOfValues(v, 2, &out, false, false, nullptr, 1e-16f, 0, 1e6f), 270);
    EXPECT_EQ(histogramOfValues(v, 2, &out, false, false, nullptr, 1, 0, kNaN), 270);
}

// A NaN value used to become an integer bin (bin 0 or a count below) and was counted in the
// normalising divisor.
TEST(SeqPlotHistogram, NaNValuesAreNeitherBinnedNorCounted)
{
    const float v[5] = {kNaN, 0.5f, kNaN, 1.5f, kNaN};
    std::vector<float> out;
    HistogramOutOfRange pair;
    ASSERT_EQ(histogramOfValues(v, 5, &out, true, true, &pair, 1, 0, 2), 0);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(pair.below, 0);
    EXPECT_EQ(pair.above, 0);
}

// All values equal gave a zero width and a NaN start, so nothing could be drawn.
TEST(SeqPlotHistogram, OptimiseOverAZeroSpan)
{
    SeqPlotHistogramData d;
    d.dat = {{3.7f, 3.7f, 3.7f}};
    d.minmax[0] = d.minmax[1] = 3.7f;
    SeqPlotHistogramSettings s;
    s.binN = 10;
    d.optimize(&s);
    EXPECT_EQ(s.binW, 1.0f);
    EXPECT_EQ(s.binStart, 3.0f);
    const auto h = d.histograms(s);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0][0], 3.0f);

    // Count 0 or 1: one bin as wide as the range, from below the minimum; a second bin holds
    // what lies past the first one's end (up to the maximum, 6).
    d.minmax[0] = -2;
    d.minmax[1] = 6;
    for (int32_t n : {0, 1}) {
        s.binN = n;
        d.optimize(&s);
        EXPECT_EQ(s.binN, 2);
        EXPECT_EQ(s.binW, 8.0f);
        EXPECT_EQ(s.binStart, -8.0f);  // floor(-2 / 8) x 8
    }
    s.binN = 4;
    d.optimize(&s);
    EXPECT_EQ(s.binW, 2.0f);
    EXPECT_EQ(s.binStart, -2.0f);
    EXPECT_EQ(s.binN, 5);  // the maximum lies on the fourth bin's end
}

// Regression: N bins of width range / N from floor(minimum / width) x width ended at or before
// the maximum, and the histogram dropped the largest values (for a count of 1 over -2 .. 6,
// everything above 0). Width and start stay as derived; every value is counted.
TEST(SeqPlotHistogram, OptimisedBinsCountEveryValue)
{
    struct Case {
        const char* what;
        std::vector<float> values;
        int32_t binN;
        float width, start;
        int32_t bins;
    } const cases[] = {
        {"count 1 over -2 .. 6", {-2, 0, 0.5f, 3, 6}, 1, 8, -8, 2},
        {"maximum on the last edge", {-2, -1, 0, 2, 6}, 4, 2, -2, 5},
        {"whole numbers 0 .. 10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 1, 0, 11},
        {"start a fraction below the minimum", {1, 2, 3, 4}, 2, 1.5f, 0, 3},
        {"negative values only", {-5, -4, -1}, 2, 2, -6, 3},
        {"tenths", {0.1f, 0.2f, 0.3f}, 3, 0, 0, 0},  // width and start computed below
        {"count above the range", {-3.25f, 7.5f, 100}, 50, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqPlotHistogramData d;
        d.dat = {c.values};
        d.minmax[0] = *std::min_element(c.values.begin(), c.values.end());
        d.minmax[1] = *std::max_element(c.values.begin(), c.values.end());
        SeqPlotHistogramSettings s;
        s.binN = c.binN;
        d.optimize(&s);
        // The derived width and start are the range's N-th and the floored start.
        const int32_t n = std::max(c.binN, 1);
        const float w = std::fabs(d.minmax[0] - d.minmax[1]) / float(n);
        EXPECT_EQ(s.binW, w);
        EXPECT_EQ(s.binStart, std::floor(d.minmax[0] / w) * w);
        if (c.bins > 0) {
            EXPECT_EQ(s.binW, c.width);
            EXPECT_EQ(s.binStart, c.start);
            EXPECT_EQ(s.binN, c.bins);
        }
        EXPECT_GE(s.binN, n);
        EXPECT_LE(s.binN, n + 1);
        const auto h = d.histograms(s);
        ASSERT_EQ(h.size(), 1u);
        ASSERT_EQ(h[0].size(), size_t(s.binN));
        EXPECT_EQ(std::accumulate(h[0].begin(), h[0].end(), 0.0f), float(c.values.size()));
    }
}

TEST(SeqPlotHistogram, CollectsShownValuesAndColours)
{
    HistoPlot p;
    p.units = 3;
    p.points = 4;
    p.data = {1, 2, 3, 4, 10, kNaN, -5, 7, 0, 0, 0, 0};
    p.ignored = {0, 0, 1};
    SeqPlotHistogramData d;
    d.collect(p, {RGBColor{1, 2, 3}});
    ASSERT_EQ(d.dat.size(), 3u);
    EXPECT_EQ(d.dat[0], (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(d.dat[1].size(), 3u);  // NaN kept as a value of the unit, but not in the range
    EXPECT_EQ(d.minmax[0], 0.0f);
    EXPECT_EQ(d.minmax[1], 10.0f);
    EXPECT_EQ(d.colors[0], (RGBColor{1, 2, 3}));
    EXPECT_EQ(d.colors[2], (RGBColor{61440, 0, 0}));

    SeqPlotHistogramSettings s;
    EXPECT_TRUE(SeqPlotHistogramData::yLabel(s).isEmpty());
    s.normalize = true;
    EXPECT_EQ(SeqPlotHistogramData::yLabel(s), QStringLiteral("Frequency"));
    s.cumulative = true;
    EXPECT_EQ(SeqPlotHistogramData::yLabel(s), QStringLiteral("Proportions"));

    HistoPlot empty;
    d.collect(empty, {});
    EXPECT_TRUE(d.dat.empty());
    EXPECT_EQ(d.minmax[1], 0.0f);
}

// numpy's histogram over the same bins agrees away from the edges numpy treats differently
// (its last bin is closed, and a value less than a width below the start falls into our bin 0;
// the values here avoid both).
TEST(SeqPlotHistogram, AgreesWithNumpy)
{
    std::vector<float> v;
    uint32_t r = 99;
    for (int i = 0; i < 2000; ++i) {
        r = r * 1664525u + 1013904223u;
        v.push_back(float(int((r >> 8) % 40000)) / 1000.0f + 0.0005f);
    }
    std::vector<float> out;
    ASSERT_EQ(histogramOfValues(v.data(), int64_t(v.size()), &out, false, false, nullptr, 2.5f, 0, 25), 0);
    QString list;
    for (float x : v)
        list += QString::number(double(x), 'g', 9) + ",";
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c", "import sys, numpy as np; v=np.array([float(x) for x in sys.argv[1].split(',') if x], "
                    "dtype=np.float32); h,_=np.histogram(v, bins=10, range=(0,25)); print(' '.join(map(str,h)))",
              list});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList counts = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(counts.size(), 10);
    ASSERT_EQ(out.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[size_t(i)], counts[i].toFloat()) << "bin " << i;
}

TEST(SeqPlotHistogram, SettingsComeBackFromThePreferences)
{
    const char* keys[] = {"SeqPlotHistogramBinN", "SeqPlotHistogramBinW", "SeqPlotHistogramBinStart",
                          "SeqPlotHistogramNormalize", "SeqPlotHistogramCumulative"};
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    SeqPlotHistogramSettings s = loadSeqPlotHistogramSettings();
    EXPECT_EQ(s.binN, 50);
    EXPECT_EQ(s.binW, 1.0f);
    EXPECT_FALSE(s.cumulative);
    for (const char* k : keys)
        EXPECT_TRUE(Pref(QString::fromLatin1(k)).value().isValid()) << k;  // defaults written
    s.binN = 7;
    s.binW = 0.25f;
    s.binStart = -3;
    s.normalize = true;
    s.cumulative = true;
    storeSeqPlotHistogramSettings(s);
    const SeqPlotHistogramSettings back = loadSeqPlotHistogramSettings();
    EXPECT_EQ(back.binN, 7);
    EXPECT_EQ(back.binW, 0.25f);
    EXPECT_EQ(back.binStart, -3.0f);
    EXPECT_TRUE(back.normalize);
    EXPECT_TRUE(back.cumulative);
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}
