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
// closes when a step lowers χ² by less than its absolute threshold or a millionth, so its χ²
// may lie a little above the peer's, and its parameters agree to the curve's precision.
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


// Two decays with an offset, from the fitter's own start values, against the truth and against
// the best curve_fit finds from a spread of starts (time constants from a fiftieth of the window
// to the whole window, none of them the fitter's). The peer also gives each time constant's
// standard error at its minimum, which sets how near the truth a fit can be asked to come.
const char* const kScipyTwoDecays = R"(
import sys, json, itertools, numpy as np
from scipy.optimize import curve_fit
job = json.loads(sys.argv[1])
x = np.array(job['x']); y = np.array(job['y'])
def f(x, a, b, c, d, e): return a + b * np.exp(c * x) + d * np.exp(e * x)
w = x[-1] - x[0]
best = None
for t1, t2 in itertools.combinations([w / 50, w / 15, w / 5, w / 2, w], 2):
    r1, r2 = -1 / t1, -1 / t2
    h = (y[0] - y[-1]) / 2
    p0 = [y[-1], h / np.exp(r1 * x[0]), r1, h / np.exp(r2 * x[0]), r2]
    try:
        p, cov = curve_fit(f, x, y, p0=p0, method='lm', xtol=1e-15, ftol=1e-15, maxfev=20000)
    except Exception:
        continue
    chi2 = float(np.sum((f(x, *p) - y) ** 2))
    if np.all(np.isfinite(p)) and (best is None or chi2 < best[0]):
        best = (chi2, p, cov)
chi2, p, cov = best
taus = [(-1 / p[2], np.sqrt(cov[2, 2]) / p[2] ** 2), (-1 / p[4], np.sqrt(cov[4, 4]) / p[4] ** 2)]
taus.sort()
print(json.dumps({'chi2': chi2, 'fast': taus[0][0], 'fastSe': taus[0][1], 'slow': taus[1][0],
                  'slowSe': taus[1][1]}))
)";

struct TwoDecays {
    double offset, fastAmp, fastTau, slowAmp, slowTau; // ms
    double from, to, noise;                            // window in ms
};

void PrintTo(const TwoDecays& c, std::ostream* os)
{
    *os << c.fastAmp << "·e^(−t/" << c.fastTau << ") + " << c.slowAmp << "·e^(−t/" << c.slowTau << ") over "
        << c.from << "–" << c.to << " ms, noise " << c.noise;
}

class CurveFitTwoDecays : public ::testing::TestWithParam<TwoDecays> {};

TEST_P(CurveFitTwoDecays, OwnStartReachesTheTruthAndTheBestMinimum)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const TwoDecays& c = GetParam();
    const double dt = 0.1;
    const int n = int(std::lround((c.to - c.from) / dt)) + 1;
    std::mt19937 rng(77);
    std::normal_distribution<double> e(0.0, c.noise);
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = c.from + dt * i;
        x[size_t(i)] = t;
        y[size_t(i)] = c.offset + c.fastAmp * std::exp(-t / c.fastTau) + c.slowAmp * std::exp(-t / c.slowTau) + e(rng);
    }
    double p[5] = {0, 0, 0, 0, 0}, rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), n, p, 3, 1, &rms), 0);

    QJsonObject job;
    QJsonArray jx, jy;
    for (int i = 0; i < n; ++i) {
        jx.append(x[size_t(i)]);
        jy.append(y[size_t(i)]);
    }
    job["x"] = jx;
    job["y"] = jy;
    const QString out = pypeer::run(QString::fromUtf8(kScipyTwoDecays),
                                    {QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact))});
    const QJsonObject peer = QJsonDocument::fromJson(out.toUtf8()).object();
    ASSERT_TRUE(peer.contains("chi2")) << out.toStdString();

    double fast = -1 / p[2], slow = -1 / p[4];
    if (fast > slow)
        std::swap(fast, slow);
    const double chi = rms * rms * n;
    // Within four standard errors of the truth, plus half a percent for the bias a finite noisy
    // window leaves.
    EXPECT_NEAR(fast, c.fastTau, 4 * peer["fastSe"].toDouble() + 5e-3 * c.fastTau)
        << "peer " << peer["fast"].toDouble();
    EXPECT_NEAR(slow, c.slowTau, 4 * peer["slowSe"].toDouble() + 5e-3 * c.slowTau)
        << "peer " << peer["slow"].toDouble();
    EXPECT_LE(chi, peer["chi2"].toDouble() * 1.001) << "rms " << rms;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurveFitTwoDecays,
    ::testing::Values(
        // The fast part has decayed to a fiftieth of its size when the window opens.
        TwoDecays{0, 800, 5, 400, 60, 20, 170, 1.0},
        // Ratios 3, 10 and 30 from the peak on.
        TwoDecays{10, 300, 10, 300, 30, 0, 200, 1.0}, TwoDecays{-5, 500, 4, 200, 40, 2, 250, 2.0},
        TwoDecays{0, 600, 2, 150, 60, 1, 300, 0.5},
        // Partly decayed fast part, small noise.
        TwoDecays{3, 200, 8, 100, 50, 10, 250, 0.2},
        // Currents below the baseline (negative amplitudes), ratio 8.
        TwoDecays{-2, -400, 3, -200, 25, 2, 120, 1.0}, TwoDecays{0, -100, 6, -300, 30, 4, 150, 0.3}));

} // namespace
