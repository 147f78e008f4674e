// The fitter against scipy.optimize on the same synthetic curves: curve_fit for the plain
// Levenberg-Marquardt path, least_squares with bounds for the bounded library path.
#include "fitting/curveFit.h"
#include "fitting/curveFitInitialGuess.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <random>
#include <vector>

namespace {

const char* const kScipyFit = R"(
import sys, json, numpy as np
from scipy.optimize import curve_fit, least_squares
job = json.loads(sys.argv[1])
x = np.array(job['x']); y = np.array(job['y']); p0 = np.array(job['p0'])
def g(x, a, w, c): return a * np.exp(-0.5 * ((x - c) / w) ** 2)
models = {
  1: lambda x, a, b: a * np.exp(b * x),
  2: lambda x, a, b, c: a + b * np.exp(c * x),
  3: lambda x, a, b, c, d, e: a + b * np.exp(c * x) + d * np.exp(e * x),
  4: lambda x, a, b, c, d: a * np.exp(b * x) + c * np.exp(d * x),
  5: lambda x, a, b, c: a + b * x + c * x * x,
  6: lambda x, a, w, c: g(x, a, w, c),
  7: lambda x, a, w, c, a2, w2, c2: g(x, a, w, c) + g(x, a2, w2, c2),
}
f = models[job['model']]
if 'lower' in job:
    r = least_squares(lambda p: f(x, *p) - y, p0, bounds=(job['lower'], job['upper']), method='trf',
                      xtol=1e-15, ftol=1e-15, gtol=1e-15)
    p = r.x
else:
    p, _ = curve_fit(f, x, y, p0=p0, method='lm', xtol=1e-15, ftol=1e-15, maxfev=100000)
print(json.dumps({'p': list(p), 'chi2': float(np.sum((f(x, *p) - y) ** 2))}))
)";

struct PeerAnswer {
    std::vector<double> p;
    double chi2 = -1;
    QString error;
};

PeerAnswer scipyFit(int model, const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& p0, const double* lower = nullptr, const double* upper = nullptr)
{
    QJsonObject job;
    job["model"] = model;
    auto arr = [](const double* v, size_t n) {
        QJsonArray a;
        for (size_t i = 0; i < n; ++i)
            a.append(v[i]);
        return a;
    };
    job["x"] = arr(x.data(), x.size());
    job["y"] = arr(y.data(), y.size());
    job["p0"] = arr(p0.data(), p0.size());
    if (lower) {
        job["lower"] = arr(lower, p0.size());
        job["upper"] = arr(upper, p0.size());
    }
    const QString out = pypeer::run(QString::fromUtf8(kScipyFit),
                                    {QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact))});
    PeerAnswer a;
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    if (o.isEmpty()) {
        a.error = out;
        return a;
    }
    for (const QJsonValue& v : o["p"].toArray())
        a.p.push_back(v.toDouble());
    a.chi2 = o["chi2"].toDouble();
    return a;
}

double chiSquare(int model, const std::vector<double>& x, const std::vector<double>& y, const double* p)
{
    double s = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = y[i] - curveFitModelValue(model, p, x[i]);
        s += d * d;
    }
    return s;
}

struct PeerCase {
    int model;
    std::vector<double> truth;
    std::vector<double> start; // empty: the fitter's own guess
    double x0, x1, noise;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << "model " << c.model; }

class CurveFitAgainstScipy : public ::testing::TestWithParam<PeerCase> {};

// From the same start values both fitters reach the same least-squares minimum. The fitter
// closes when a step lowers χ² by less than 0.1 or a thousandth, so its χ² may lie above the
// peer's by that much, and its parameters agree to the curve's precision.
TEST_P(CurveFitAgainstScipy, CurveFitReachesTheSameMinimum)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const PeerCase& c = GetParam();
    const int k = curveFitParamCount(c.model);
    std::mt19937 rng(2024 + unsigned(c.model));
    std::normal_distribution<double> e(0.0, c.noise);
    const int n = 250;
    std::vector<double> x(n), y(n);
    std::vector<float> xf(n), yf(n);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = c.x0 + (c.x1 - c.x0) * i / (n - 1);
        y[size_t(i)] = curveFitModelValue(c.model, c.truth.data(), x[size_t(i)]) + e(rng);
    }
    std::vector<double> start(8, 0.0);
    if (c.start.empty())
        curveFitInitialGuess(c.model, arrayT<double>(x.data(), n), arrayT<double>(y.data(), n), start.data());
    else
        std::copy(c.start.begin(), c.start.end(), start.begin());
    start.resize(size_t(k));
    std::vector<double> p = start;
    p.resize(8, 0.0);
    double rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), n, p.data(), c.model, 0, &rms), 0);
    const PeerAnswer peer = scipyFit(c.model, x, y, start);
    ASSERT_EQ(peer.p.size(), size_t(k)) << peer.error.toStdString();
    const double chi = chiSquare(c.model, x, y, p.data());
    EXPECT_NEAR(rms, std::sqrt(chi / n), 1e-6 * rms + 1e-12);
    EXPECT_LE(chi, peer.chi2 * 1.001 + 0.1);
    EXPECT_GE(chi, peer.chi2 * (1 - 1e-9)) << "nothing fits better than the peer's minimum";
    // Parameters agree to a small fraction of their spread over the fit (the noise sets it).
    for (int j = 0; j < k; ++j)
        EXPECT_NEAR(p[size_t(j)], peer.p[size_t(j)], 2e-2 * std::max(0.1, std::fabs(peer.p[size_t(j)])))
            << "parameter " << j;
}

INSTANTIATE_TEST_SUITE_P(
    Models, CurveFitAgainstScipy,
    ::testing::Values(PeerCase{1, {3.0, -0.5}, {}, 0, 10, 0.02}, PeerCase{2, {1.0, 10.0, -0.5}, {}, 0, 9, 0.05},
                      PeerCase{3, {1.0, 3.0, -1.0, 2.0, -0.1}, {0.8, 2.5, -0.7, 1.5, -0.15}, 0, 40, 0.01},
                      PeerCase{4, {3.0, -1.0, 2.0, -0.1}, {2.5, -0.7, 1.5, -0.15}, 0, 40, 0.01},
                      PeerCase{5, {1.0, -2.0, 0.5}, {}, -3, 5, 0.1}, PeerCase{6, {2.0, 1.5, 4.0}, {}, 0, 10, 0.02},
                      PeerCase{7, {3.0, 0.8, 3.0, 1.5, 0.8, 8.0}, {2.5, 1.0, 3.2, 1.0, 1.0, 7.5}, 0, 12, 0.02}));

// The bounded path against least_squares with the same bounds: where a bound holds a parameter,
// both put it on the bound and fit the others alike.
TEST(CurveFitAgainstScipyBounded, BoundsHoldLikeLeastSquares)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    struct Case {
        int model;
        std::vector<double> truth, start, lower, upper;
        double x1;
    } cases[] = {
        // The centre of a gaussian held at or above 6 while the data peak at 5.
        {6, {2.0, 1.0, 5.0}, {1.5, 2.0, 6.5}, {0, 0.01, 6.0}, {100, 100, 100}, 10},
        // A decay with an offset whose rate may not be faster than -0.3.
        {2, {1.0, 5.0, -0.6}, {0.5, 4.0, -0.2}, {-10, 0, -0.3}, {10, 20, 0}, 10},
        // A single exponential with the amplitude capped below the data's.
        {1, {4.0, -0.4}, {2.0, -0.2}, {0, -5}, {3, 0}, 8},
    };
    for (const Case& c : cases) {
        const int n = 120;
        std::mt19937 rng(5);
        std::normal_distribution<double> e(0.0, 0.01);
        std::vector<double> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            x[size_t(i)] = c.x1 * i / (n - 1);
            y[size_t(i)] = curveFitModelValue(c.model, c.truth.data(), x[size_t(i)]) + e(rng);
        }
        std::vector<double> p = c.start;
        double rms = -1;
        ASSERT_EQ(curveFit(x.data(), y.data(), n, p.data(), c.model, 0, &rms, c.lower.data(), c.upper.data()), 0)
            << "model " << c.model;
        const PeerAnswer peer = scipyFit(c.model, x, y, c.start, c.lower.data(), c.upper.data());
        ASSERT_EQ(peer.p.size(), c.start.size()) << peer.error.toStdString();
        for (size_t j = 0; j < p.size(); ++j) {
            EXPECT_GE(p[j], c.lower[j]);
            EXPECT_LE(p[j], c.upper[j]);
            EXPECT_NEAR(p[j], peer.p[j], 2e-3 * std::max(1.0, std::fabs(peer.p[j]))) << c.model << " " << j;
        }
        EXPECT_NEAR(rms * rms * n, peer.chi2, 1e-3 * peer.chi2 + 1e-9) << c.model;
    }
}

// Float points through curveFitFloat against curve_fit on the same (widened) values.
TEST(CurveFitAgainstScipyFloat, FloatPointsReachTheSameMinimum)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const int n = 400;
    std::mt19937 rng(9);
    std::normal_distribution<double> e(0.0, 0.5);
    std::vector<float> xf(n), yf(n);
    std::vector<double> x(n), y(n);
    const double truth[3] = {100, 400, -0.02};
    for (int i = 0; i < n; ++i) {
        xf[size_t(i)] = float(i);
        yf[size_t(i)] = float(curveFitModelValue(2, truth, i) + e(rng));
        x[size_t(i)] = xf[size_t(i)];
        y[size_t(i)] = yf[size_t(i)];
    }
    double p[3] = {0, 0, 0}, rms = -1;
    ASSERT_EQ(curveFitFloat(xf.data(), yf.data(), n, p, 2, 1, &rms), 0);
    double start[3] = {0, 0, 0};
    curveFitInitialGuessFloat(2, arrayT<float>(xf.data(), n), arrayT<float>(yf.data(), n), start);
    const PeerAnswer peer = scipyFit(2, x, y, {start[0], start[1], start[2]});
    ASSERT_EQ(peer.p.size(), 3u) << peer.error.toStdString();
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(p[j], peer.p[size_t(j)], 1e-2 * std::fabs(peer.p[size_t(j)])) << j;
    EXPECT_LE(rms * rms * n, peer.chi2 * 1.001 + 0.1);
}

} // namespace
