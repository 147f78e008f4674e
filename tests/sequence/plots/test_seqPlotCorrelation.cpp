// Correlation with a kernel: reading kernel text, resampling it at the curve's step with
// extrapolation at the ends, the coefficient against numpy's corrcoef, and windows without
// variation.

#include "sequence/plots/SeqPlotCorrelation.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>

TEST(SeqPlotCorrelation, KernelText)
{
    struct Case {
        const char* text;
        statusT status;
        size_t pairs;
    };
    for (const Case c : {Case{"0 1\n1 2\n2 5\n", 0, 3}, {"0,1, 1,2 ,2,5,7", 0, 3}, {"time value\n0 1\n1 2\n2 3", 256, 0},
                         {"0 1 1 2", 256, 2}, {"0 1 1 2 2 3 x 3 4", 0, 3}, {"", 256, 0}}) {
        std::vector<CorrelationKernelUnit> u;
        EXPECT_EQ(readCorrelationKernelText(QString::fromUtf8(c.text), &u), c.status) << c.text;
        EXPECT_EQ(u.size(), c.pairs) << c.text;
    }
    std::vector<CorrelationKernelUnit> u;
    ASSERT_EQ(readCorrelationKernelText(QStringLiteral("-2.5 1e1 0 -3 4 0.25"), &u), 0);
    EXPECT_EQ(u[0].time, -2.5f);
    EXPECT_EQ(u[0].value, 10.0f);
    EXPECT_EQ(u[2].value, 0.25f);
}

TEST(SeqPlotCorrelation, ResamplingInterpolatesAndExtrapolates)
{
    // Units at 0, 2, 4 ms with values 0, 4, 0; samples every 1 ms from -2 to 6 ms.
    const std::vector<CorrelationKernelUnit> units = {{0, 0}, {2, 4}, {4, 0}};
    int64_t a = 0, b = 0;
    const std::vector<double> s = correlationKernelSamples(units, 1.0, 2.0, 6.5, &a, &b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 6);
    ASSERT_EQ(s.size(), 9u);
    const double raw[9] = {-4, -2, 0, 2, 4, 2, 0, -2, -4};  // before centring
    double mean = 0;
    for (double v : raw)
        mean += v / 9;
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(s[i], raw[i] - mean, 1e-12) << i;
    // Too few units or no step: no kernel.
    EXPECT_TRUE(correlationKernelSamples({{0, 0}, {1, 1}}, 1.0, 1, 1, &a, &b).empty());
    EXPECT_TRUE(correlationKernelSamples(units, 0.0, 1, 1, &a, &b).empty());
    // A segment of zero duration gives its first value.
    // Samples at -1, 0 and 1 ms: the first two on the segment (0, 1), the last on (1, 2).
    const std::vector<double> z = correlationKernelSamples({{0, 1}, {0, 5}, {1, 5}}, 1.0, 1, 1, &a, &b);
    ASSERT_EQ(z.size(), 3u);
    EXPECT_NEAR(z[1] - z[0], 0.0, 1e-12);
    EXPECT_NEAR(z[2] - z[0], 4.0, 1e-12);
}

TEST(SeqPlotCorrelation, CoefficientsAgreeWithNumpy)
{
    const int64_t n = 300;
    std::vector<float> x(n);
    uint32_t r = 5;
    for (int64_t i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        x[size_t(i)] = float(std::sin(double(i) * 0.2) * 3 + double((r >> 16) % 100) / 100.0);
    }
    const std::vector<CorrelationKernelUnit> units = {{-20, 0}, {0, 1}, {10, 3}, {30, 0}};
    int64_t a = 0, b = 0;
    const std::vector<double> k = correlationKernelSamples(units, 10.0, 25, 30, &a, &b);
    ASSERT_EQ(a, -2);
    ASSERT_EQ(b, 3);
    std::vector<float> out(n);
    correlationCoefficientTrace(x.data(), n, k, a, b, out.data());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[size_t(n - 3)], 0.0f);

    QString xs, ks;
    for (float v : x)
        xs += QString::number(double(v), 'g', 9) + ",";
    for (double v : k)
        ks += QString::number(v, 'g', 17) + ",";
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, numpy as np\n"
              "x=np.array([float(v) for v in sys.argv[1].split(',') if v],dtype=np.float32).astype(float)\n"
              "k=np.array([float(v) for v in sys.argv[2].split(',') if v])\n"
              "print(' '.join(repr(np.corrcoef(x[p-2:p+4],k)[0,1]) for p in range(2,len(x)-3)))\n",
              xs, ks});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList rs = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(rs.size(), n - 5);
    for (int64_t p = 2; p < n - 3; ++p)
        ASSERT_NEAR(out[size_t(p)], rs[int(p - 2)].toDouble(), 1e-5) << "point " << p;
}

// A stretch of constant values stored NaN (0 / 0) instead of 0.
TEST(SeqPlotCorrelation, ConstantWindowsStoreZero)
{
    std::vector<float> x = {1, 2, 3, 7, 7, 7, 7, 7, 7, 1, 0, 5};
    const std::vector<double> k = {-1, 0, 1};
    std::vector<float> out(x.size());
    correlationCoefficientTrace(x.data(), int64_t(x.size()), k, -1, 1, out.data());
    for (size_t p = 0; p < x.size(); ++p)
        EXPECT_TRUE(std::isfinite(out[p])) << p;
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_EQ(out[6], 0.0f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6);
    // A kernel without variation correlates with nothing either.
    const std::vector<double> flat = {0, 0, 0};
    correlationCoefficientTrace(x.data(), int64_t(x.size()), flat, -1, 1, out.data());
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}
