// The Gaussian-mixture training of the cluster analysis against scikit-learn's GaussianMixture:
// three overlapping, correlated clusters, both models started from the same means and trained to
// convergence, must end at the same mixture (means, weights, covariances) and classify the
// samples alike.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <vector>

#include "sequence/measure/SeqImageClusterGmm.h"
#include "tests/support/pythonPeer.h"

namespace {

// 600 samples of three correlated 2-D Gaussians that overlap at their edges (seeded).
arma::mat overlappingClusters()
{
    struct G {
        double mx, my, sx, sy, rho;
        int n;
    };
    const G gs[3] = {{0, 0, 2.0, 1.0, 0.6, 300}, {6, 1, 1.5, 2.0, -0.4, 200}, {2, 7, 1.0, 1.0, 0.0, 100}};
    std::mt19937 rng(2024);
    std::normal_distribution<double> z(0, 1);
    arma::mat d(2, 600);
    arma::uword j = 0;
    for (const G& g : gs)
        for (int i = 0; i < g.n; ++i, ++j) {
            const double a = z(rng), b = z(rng);
            d(0, j) = g.mx + g.sx * a;
            d(1, j) = g.my + g.sy * (g.rho * a + std::sqrt(1 - g.rho * g.rho) * b);
        }
    return d;
}

// The common start: means near (not at) the generating ones.
const double kStartMeans[3][2] = {{1, -1}, {5, 2}, {3, 6}};

struct SklearnMixture {
    arma::mat means;        // 2 x 3
    arma::rowvec weights;
    std::vector<arma::mat> covs;
    std::vector<int> labels;
};

SklearnMixture sklearnFrom(const arma::mat& d, bool diag)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("samples.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    for (arma::uword j = 0; j < d.n_cols; ++j)
        f.write(QByteArray::number(d(0, j), 'g', 17) + ' ' + QByteArray::number(d(1, j), 'g', 17) + '\n');
    f.close();
    QString start;
    for (const auto& m : kStartMeans)
        start += QStringLiteral("[%1,%2],").arg(m[0]).arg(m[1]);
    const QString out = pypeer::run(
        QStringLiteral("import sys, numpy\n"
                       "from sklearn.mixture import GaussianMixture\n"
                       "x = numpy.loadtxt(sys.argv[1])\n"
                       "g = GaussianMixture(3, covariance_type=sys.argv[2], means_init=numpy.array([%1]),\n"
                       "                    tol=1e-12, max_iter=20000, reg_covar=1e-9).fit(x)\n"
                       "assert g.converged_\n"
                       "c = g.covariances_ if sys.argv[2] == 'full' else numpy.array([numpy.diag(v) for v in g.covariances_])\n"
                       "print(' '.join(repr(float(v)) for v in g.means_.ravel()))\n"
                       "print(' '.join(repr(float(v)) for v in g.weights_))\n"
                       "print(' '.join(repr(float(v)) for v in c.ravel()))\n"
                       "print(' '.join(str(int(v)) for v in g.predict(x)))\n")
            .arg(start),
        {path, diag ? QStringLiteral("diag") : QStringLiteral("full")});
    SklearnMixture r;
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(4, lines.size()) << out.toStdString();
    if (lines.size() != 4)
        return r;
    auto numbers = [](const QString& line) {
        std::vector<double> v;
        for (const QString& s : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            v.push_back(s.toDouble());
        return v;
    };
    const std::vector<double> m = numbers(lines[0]), w = numbers(lines[1]), c = numbers(lines[2]),
                              l = numbers(lines[3]);
    EXPECT_EQ(6u, m.size());
    EXPECT_EQ(12u, c.size());
    if (m.size() != 6 || c.size() != 12 || w.size() != 3)
        return r;
    r.means.set_size(2, 3);
    r.weights.set_size(3);
    for (int k = 0; k < 3; ++k) {
        r.means(0, arma::uword(k)) = m[size_t(2 * k)];
        r.means(1, arma::uword(k)) = m[size_t(2 * k + 1)];
        r.weights(arma::uword(k)) = w[size_t(k)];
        arma::mat cov(2, 2);
        for (int i = 0; i < 4; ++i)
            cov(arma::uword(i / 2), arma::uword(i % 2)) = c[size_t(4 * k + i)];
        r.covs.push_back(cov);
    }
    for (double v : l)
        r.labels.push_back(int(v));
    return r;
}

} // namespace

TEST(ClusterGmmAgainstSklearn, SameStartSameMixtureAndLabels)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, sklearn");
    const arma::mat d = overlappingClusters();
    for (const bool diag : {false, true}) {
        SCOPED_TRACE(diag ? "diagonal" : "full");
        const SklearnMixture ref = sklearnFrom(d, diag);
        ASSERT_EQ(600u, ref.labels.size());

        // Our model starts from the same means (keep existing), then learns to convergence and
        // assigns by probability.
        GmmClusterRec rec;
        arma::mat start(2, 3);
        for (int k = 0; k < 3; ++k) {
            start(0, arma::uword(k)) = kStartMeans[k][0];
            start(1, arma::uword(k)) = kStartMeans[k][1];
        }
        const arma::rowvec equal(3, arma::fill::value(1.0 / 3.0));
        if (diag) {
            rec.gmmDiag.set_params(start, arma::mat(2, 3, arma::fill::ones), equal);
        } else {
            arma::cube covs(2, 2, 3);
            for (arma::uword k = 0; k < 3; ++k)
                covs.slice(k) = arma::eye(2, 2);
            rec.gmmFull.set_params(start, covs, equal);
        }
        gmmLearnAndAssign(rec, d, 3, diag, true, false, 1, 1, 5000, nullptr, 1e-9);
        ASSERT_TRUE(rec.valid);
        const arma::mat means = diag ? arma::mat(rec.gmmDiag.means) : arma::mat(rec.gmmFull.means);
        const arma::rowvec hefts = diag ? arma::rowvec(rec.gmmDiag.hefts) : arma::rowvec(rec.gmmFull.hefts);

        // Each of sklearn's components is one of ours.
        std::vector<arma::uword> ours(3);
        for (arma::uword k = 0; k < 3; ++k) {
            arma::uword best = 0;
            double bestD = 1e300;
            for (arma::uword g = 0; g < 3; ++g) {
                const double dd = arma::norm(means.col(g) - ref.means.col(k));
                if (dd < bestD) {
                    bestD = dd;
                    best = g;
                }
            }
            ours[k] = best;
            EXPECT_LT(bestD, 1e-3) << "component " << k;
            EXPECT_NEAR(ref.weights(k), hefts(best), 1e-4) << "component " << k;
            const arma::mat cov = diag ? arma::mat(arma::diagmat(rec.gmmDiag.dcovs.col(best)))
                                       : arma::mat(rec.gmmFull.fcovs.slice(best));
            EXPECT_LT(arma::abs(cov - ref.covs[size_t(k)]).max(), 1e-3) << "component " << k;
        }
        ASSERT_NE(ours[0], ours[1]);
        ASSERT_NE(ours[1], ours[2]);
        ASSERT_NE(ours[0], ours[2]);

        // The labels: ours are renumbered by size; sklearn's component k is our raw Gaussian
        // ours[k], whose number after renumbering is its rank by sample count.
        std::vector<unsigned> sklearnCounts(3, 0);
        for (int l : ref.labels)
            ++sklearnCounts[size_t(l)];
        std::vector<int> rankOf(3);
        for (int k = 0; k < 3; ++k) {
            int rank = 0;
            for (int o = 0; o < 3; ++o)
                rank += sklearnCounts[size_t(o)] > sklearnCounts[size_t(k)] ||
                        (sklearnCounts[size_t(o)] == sklearnCounts[size_t(k)] && o < k);
            rankOf[size_t(k)] = rank;
        }
        int agree = 0;
        for (size_t j = 0; j < 600; ++j)
            agree += int(rec.label[j]) == rankOf[size_t(ref.labels[j])];
        EXPECT_GE(agree, 598) << "of 600 samples";
        std::vector<unsigned> sorted = sklearnCounts;
        std::sort(sorted.rbegin(), sorted.rend());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(double(sorted[size_t(k)]), double(rec.count[size_t(k)]), 2.0) << "cluster " << k;
    }
}
