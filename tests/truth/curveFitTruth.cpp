// Truth table, curve fitter: every one of curveFit's seven models fitted from its own start guess
// (guess on) to a noisy curve of known parameters, against scipy.optimize.curve_fit on the same
// points started at the truth. Each row checks what the fitter reports: every parameter (within
// its own standard error of scipy's, and scipy's within five of the truth) and the rms residual
// (√(χ²/n), at scipy's minimum). Each curve is fitted at two scales of the ordinate, as a lab's
// data come in volts or in millivolts: where the fit stops has nothing to do with the unit.
#include "fitting/curveFit.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace curveFitTruth {

const char* const kScipyCurveFit = R"(
import sys, json, numpy as np
from scipy.optimize import curve_fit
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
p, cov = curve_fit(f, x, y, p0=p0, method='lm', xtol=1e-14, ftol=1e-14, maxfev=100000)
print(json.dumps({'p': list(p), 'se': list(np.sqrt(np.diag(cov))),
                  'chi2': float(np.sum((f(x, *p) - y) ** 2))}))
)";

struct Peer {
    std::vector<double> p, se;
    double chi2 = -1;
    QString error;
};

Peer scipyCurveFit(int model, const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& p0)
{
    auto arr = [](const std::vector<double>& v) {
        QJsonArray a;
        for (double d : v)
            a.append(d);
        return a;
    };
    QJsonObject job;
    job["model"] = model;
    job["x"] = arr(x);
    job["y"] = arr(y);
    job["p0"] = arr(p0);
    const QString out = pypeer::run(QString::fromUtf8(kScipyCurveFit),
                                    {QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact))});
    Peer r;
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    if (o.isEmpty()) {
        r.error = out;
        return r;
    }
    for (const QJsonValue& v : o["p"].toArray())
        r.p.push_back(v.toDouble());
    for (const QJsonValue& v : o["se"].toArray())
        r.se.push_back(v.toDouble());
    r.chi2 = o["chi2"].toDouble();
    return r;
}

// The two components of models 3, 4 and 7 may come out in either order: the faster decay (the
// lower centre) first, as the reports sort them.
void componentsInOrder(int model, std::vector<double>& p)
{
    auto swapBlocks = [&](size_t a, size_t b, size_t len) {
        for (size_t i = 0; i < len; ++i)
            std::swap(p[a + i], p[b + i]);
    };
    if (model == 3 && p[2] > p[4])
        swapBlocks(1, 3, 2);
    if (model == 4 && p[1] > p[3])
        swapBlocks(0, 2, 2);
    if (model == 7 && p[2] > p[5])
        swapBlocks(0, 3, 3);
    if (model >= 6)
        for (size_t w = 1; w < p.size(); w += 3)
            p[w] = std::fabs(p[w]); // a gaussian's width enters squared
}

struct FitRow {
    const char* name;
    int model;
    std::vector<double> truth;
    double x0, x1, noise; // noise as a fraction of the curve's largest magnitude
};

void PrintTo(const FitRow& r, std::ostream* os) { *os << r.name; }

class CurveFitTruth : public ::testing::TestWithParam<FitRow> {};

TEST_P(CurveFitTruth, ownStartGuessReachesScipysMinimumAtEveryScale)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const FitRow& r = GetParam();
    const int k = curveFitParamCount(r.model);
    ASSERT_EQ(size_t(k), r.truth.size());
    const int n = 300;
    std::vector<double> x(n), clean(n);
    double peak = 0;
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = r.x0 + (r.x1 - r.x0) * i / (n - 1);
        clean[size_t(i)] = curveFitModelValue(r.model, r.truth.data(), x[size_t(i)]);
        peak = std::max(peak, std::fabs(clean[size_t(i)]));
    }
    std::mt19937 rng(77u + unsigned(r.model));
    std::normal_distribution<double> e(0.0, r.noise * peak);
    std::vector<double> noise(n);
    for (double& v : noise)
        v = e(rng);

    for (double scale : {1.0, 1e-3}) {
        SCOPED_TRACE(testing::Message() << r.name << " at ordinate scale " << scale);
        // The amplitudes and offsets scale with the ordinate; rates, widths and centres do not.
        std::vector<double> truth = r.truth;
        const std::vector<int> amplitude = r.model == 1   ? std::vector<int>{0}
                                           : r.model == 2 ? std::vector<int>{0, 1}
                                           : r.model == 3 ? std::vector<int>{0, 1, 3}
                                           : r.model == 4 ? std::vector<int>{0, 2}
                                           : r.model == 5 ? std::vector<int>{0, 1, 2}
                                           : r.model == 6 ? std::vector<int>{0}
                                                          : std::vector<int>{0, 3};
        for (int j : amplitude)
            truth[size_t(j)] *= scale;
        std::vector<double> y(n);
        for (int i = 0; i < n; ++i)
            y[size_t(i)] = scale * (clean[size_t(i)] + noise[size_t(i)]);

        std::vector<double> p(8, 0.0);
        double rms = -1;
        ASSERT_EQ(curveFit(x.data(), y.data(), n, p.data(), r.model, 1, &rms), 0);
        Peer peer = scipyCurveFit(r.model, x, y, truth);
        ASSERT_EQ(peer.p.size(), size_t(k)) << peer.error.toStdString();

        double chi2 = 0;
        for (int i = 0; i < n; ++i) {
            const double d = y[size_t(i)] - curveFitModelValue(r.model, p.data(), x[size_t(i)]);
            chi2 += d * d;
        }
        const double peerRms = std::sqrt(peer.chi2 / n);
        p.resize(size_t(k));
        componentsInOrder(r.model, p);
        componentsInOrder(r.model, peer.p);
        std::printf("truth row curveFit %s scale %g: rms %.6g (scipy %.6g)", r.name, scale, rms, peerRms);
        for (int j = 0; j < k; ++j)
            std::printf(" p%d %.6g (scipy %.6g +- %.2g, truth %.6g)", j, p[size_t(j)], peer.p[size_t(j)],
                        peer.se[size_t(j)], truth[size_t(j)]);
        std::printf("\n");
        // The reported rms is that of the reported parameters, and no more than a tenth of a
        // percent above the least-squares minimum.
        EXPECT_NEAR(rms, std::sqrt(chi2 / n), 1e-9 * rms);
        EXPECT_LE(rms, peerRms * 1.001);
        // The noise is 1 % of the curve: the rms is that noise.
        EXPECT_NEAR(rms, r.noise * peak * scale, 0.15 * r.noise * peak * scale);
        for (int j = 0; j < k; ++j) {
            // Every parameter within a third of its standard error of the minimum's, and the
            // minimum within five standard errors of the truth.
            EXPECT_NEAR(p[size_t(j)], peer.p[size_t(j)], 0.3 * peer.se[size_t(j)]) << "parameter " << j;
            EXPECT_NEAR(peer.p[size_t(j)], truth[size_t(j)], 5 * peer.se[size_t(j)]) << "parameter " << j;
        }
    }
}

// Rates and widths in the units of the abscissa (ms, s); the second decay of each pair is ten
// times slower, so the two are well apart as a lab's fast and slow components are.
INSTANTIATE_TEST_SUITE_P(
    Models, CurveFitTruth,
    ::testing::Values(FitRow{"exponential", 1, {3.0, -0.5}, 0, 10, 0.01},
                      FitRow{"exponential with offset", 2, {1.0, 10.0, -0.5}, 0, 9, 0.01},
                      FitRow{"two exponentials with offset", 3, {1.0, 3.0, -1.0, 2.0, -0.1}, 0, 40, 0.01},
                      FitRow{"two exponentials", 4, {3.0, -1.0, 2.0, -0.1}, 0, 40, 0.01},
                      FitRow{"quadratic", 5, {1.0, -2.0, 0.5}, -3, 5, 0.01},
                      FitRow{"gaussian", 6, {2.0, 1.5, 4.0}, 0, 10, 0.01},
                      FitRow{"two gaussians", 7, {3.0, 0.8, 3.0, 1.5, 0.8, 8.0}, 0, 12, 0.01}),
    [](const testing::TestParamInfo<FitRow>& i) { return "model" + std::to_string(i.param.model); });

} // namespace curveFitTruth
