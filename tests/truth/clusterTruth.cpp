// Truth row of the cluster analysis: pixel samples of two channels drawn from three Gaussian
// populations of known means, spreads and sizes (seeded), clustered with the settings the window
// offers (full covariance, Euclidean learning and assignment, random-subset seeds, 10 k-means
// and 5 EM passes) and the three clusters the user asks for. Every number of the Log (each
// cluster's count, and per channel its mean, standard deviation and total amount) is checked
// against scikit-learn's GaussianMixture on the same samples and against the generating
// populations; and the same samples give the same answer on every run.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/measure/SeqImageClusterAnalysis.h"
#include "tests/support/pythonPeer.h"

namespace clusterTruth {

struct Population {
    double m1, m2, s1, s2, rho;
    int n;
};
// Largest first: the analysis numbers its clusters by size.
const Population kPopulations[3] = {{200, 300, 20, 25, 0.0, 500}, {450, 260, 30, 30, 0.5, 300}, {300, 600, 25, 40, -0.3, 200}};

std::vector<std::vector<float>> drawSamples(std::vector<int>* truth)
{
    std::mt19937 rng(777);
    std::normal_distribution<double> z(0, 1);
    std::vector<std::vector<float>> mean(2);
    for (int k = 0; k < 3; ++k) {
        const Population& p = kPopulations[k];
        for (int i = 0; i < p.n; ++i) {
            const double a = z(rng), b = z(rng);
            mean[0].push_back(float(p.m1 + p.s1 * a));
            mean[1].push_back(float(p.m2 + p.s2 * (p.rho * a + std::sqrt(1 - p.rho * p.rho) * b)));
            truth->push_back(k);
        }
    }
    return mean;
}

// scikit-learn's labels of the samples with its defaults (k-means start, full covariances).
std::vector<int> sklearnLabels(const std::vector<std::vector<float>>& mean)
{
    std::ostringstream in;
    in.precision(9);
    for (size_t j = 0; j < mean[0].size(); ++j)
        in << mean[0][j] << ' ' << mean[1][j] << '\n';
    std::string out;
    EXPECT_TRUE(runPython("-c 'import sys, numpy as np\n"
                          "from sklearn.mixture import GaussianMixture\n"
                          "x = np.loadtxt(sys.stdin)\n"
                          "g = GaussianMixture(3, random_state=0).fit(x)\n"
                          "print(\" \".join(str(int(v)) for v in g.predict(x)))'",
                          in.str(), &out))
        << out;
    std::vector<int> labels;
    std::istringstream read(out);
    int l = 0;
    while (read >> l)
        labels.push_back(l);
    return labels;
}

SeqImageClusterAnalysis offeredAnalysis(const std::vector<std::vector<float>>& mean)
{
    SeqImageClusterAnalysis a(nullptr, 2);
    a.settings = ClusterAnalysisSettings{};
    a.settings.gmm = true;
    a.settings.gmmTarget = {true, true, false};
    a.settings.gmmClusterN = 3;
    a.setMean(mean);
    return a;
}

} // namespace clusterTruth

TEST(TruthCluster, OfferedSettingsFindThePopulationsAsScikitLearnDoesOnEveryRun)
{
    using namespace clusterTruth;
    QV_REQUIRE_PYTHON_MODULES("numpy, sklearn");
    std::vector<int> truth;
    const std::vector<std::vector<float>> mean = drawSamples(&truth);
    const ClusterAnalysisSettings offered;
    EXPECT_EQ(offered.gmmMethod, 0);
    EXPECT_EQ(offered.gmmKmIter, 10);
    EXPECT_EQ(offered.gmmEmIter, 5);
    EXPECT_EQ(offered.gmmSeedMode, 0);

    const std::vector<int> peer = sklearnLabels(mean);
    ASSERT_EQ(peer.size(), truth.size());
    // scikit-learn's clusters renumbered by size, largest first, as the analysis numbers them.
    std::vector<int> peerCount(3, 0);
    for (int l : peer)
        ++peerCount[size_t(l)];
    std::vector<int> order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return peerCount[size_t(x)] > peerCount[size_t(y)]; });
    std::vector<int> rank(3);
    for (int k = 0; k < 3; ++k)
        rank[size_t(order[size_t(k)])] = k;

    QString firstLog;
    std::vector<uint8_t> firstLabels;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        SeqImageClusterAnalysis a = offeredAnalysis(mean);
        // The second and third runs: the same window trained again, and a new window.
        (void)a.calcGmm();
        if (run == 1)
            (void)a.calcGmm();
        ASSERT_TRUE(a.gmmAvail());
        const GmmClusterRec& rec = *a.gmm();
        ASSERT_EQ(rec.label.size(), truth.size());
        int agreeTruth = 0, agreePeer = 0;
        for (size_t j = 0; j < truth.size(); ++j) {
            agreeTruth += int(rec.label[j]) == truth[j];
            agreePeer += int(rec.label[j]) == rank[size_t(peer[j])];
        }
        if (run == 0)
            RecordProperty("counts", std::to_string(rec.count[0]) + " " + std::to_string(rec.count[1]) + " " +
                                         std::to_string(rec.count[2]) + ", agree with truth " + std::to_string(agreeTruth) +
                                         ", with scikit-learn " + std::to_string(agreePeer));
        EXPECT_GE(agreeTruth, 995) << "of 1000 samples";
        EXPECT_GE(agreePeer, 998) << "of 1000 samples";

        // The Log: per channel and cluster its count, mean, deviation and total, against the
        // same figures of scikit-learn's clusters and the generating populations.
        const QString log = a.log();
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2 + 6) << log.toStdString();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE("channel " + std::to_string(c + 1) + " cluster " + std::to_string(k + 1));
                const QStringList f = lines[2 + 3 * c + k].split(QLatin1Char('\t'));
                ASSERT_EQ(f.size(), 6);
                EXPECT_EQ(f[0].toInt(), c + 1);
                EXPECT_EQ(f[1].toInt(), k + 1);
                double s = 0, s2 = 0;
                int n = 0;
                for (size_t j = 0; j < truth.size(); ++j)
                    if (rank[size_t(peer[j])] == k) {
                        s += mean[size_t(c)][j];
                        s2 += double(mean[size_t(c)][j]) * mean[size_t(c)][j];
                        ++n;
                    }
                const double m = s / n, sd = std::sqrt(s2 / n - m * m);
                EXPECT_NEAR(f[2].toInt(), n, 2);
                EXPECT_NEAR(f[3].toDouble(), m, 0.01 * sd);
                EXPECT_NEAR(f[4].toDouble(), sd, 0.01 * sd);
                EXPECT_NEAR(f[5].toDouble(), s, 3 * m + 1e-5 * s);   // background 0
                const Population& p = kPopulations[k];
                EXPECT_EQ(f[2].toInt(), p.n);
                EXPECT_NEAR(f[3].toDouble(), c == 0 ? p.m1 : p.m2, 4 * (c == 0 ? p.s1 : p.s2) / std::sqrt(p.n));
                EXPECT_NEAR(f[4].toDouble(), c == 0 ? p.s1 : p.s2, 0.15 * (c == 0 ? p.s1 : p.s2));
            }
        // The same answer every time.
        if (run == 0) {
            firstLog = log;
            firstLabels = rec.label;
        } else {
            EXPECT_EQ(log, firstLog);
            EXPECT_EQ(rec.label, firstLabels);
        }
    }
}
