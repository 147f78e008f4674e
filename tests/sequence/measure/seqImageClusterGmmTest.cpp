// The cluster analysis's Gaussian-mixture training and classification, checked on synthetic
// well-separated clusters against their generating means, weights and sizes, and its log and
// histogram texts against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sequence/measure/SeqImageClusterAnalysis.h"
#include "sequence/measure/SeqImageClusterGmm.h"
#include "core/pref.h"
#include "tests/platform/gui/qtPrinters.h"

namespace {

struct Blob {
    double x, y, sd;
    int n;
};

// Samples of 2-D Gaussian blobs, blob after blob; the generator is seeded so the data repeat.
arma::mat blobData(const std::vector<Blob>& blobs, std::vector<int>* truth)
{
    std::mt19937 rng(12345);
    std::normal_distribution<double> g(0, 1);
    int n = 0;
    for (const Blob& b : blobs)
        n += b.n;
    arma::mat d(2, arma::uword(n));
    int j = 0;
    for (size_t k = 0; k < blobs.size(); ++k)
        for (int i = 0; i < blobs[k].n; ++i, ++j) {
            d(0, arma::uword(j)) = blobs[k].x + blobs[k].sd * g(rng);
            d(1, arma::uword(j)) = blobs[k].y + blobs[k].sd * g(rng);
            truth->push_back(int(k));
        }
    return d;
}

struct GmmCase {
    const char* name;
    std::vector<Blob> blobs; // in decreasing size, so blob k must come back as cluster k
    bool diag;
    bool assignEuclidean;
    int seedIndex;
};

TEST(ClusterGmm, wellSeparatedBlobsComeBackWithTheirMeansWeightsAndSizes)
{
    const std::vector<Blob> two{{10, 10, 1, 70}, {40, 25, 1.5, 30}};
    const std::vector<Blob> three{{0, 0, 1, 150}, {30, 0, 2, 90}, {15, 40, 1, 60}};
    const std::vector<GmmCase> cases{
        {"two full eucl static spread", two, false, true, 3},
        {"two diag prob static subset", two, true, false, 2},
        {"three full prob static spread", three, false, false, 3},
        {"three diag eucl static spread", three, true, true, 3},
        {"three full eucl random subset", three, false, true, 0},
        {"three diag prob random spread", three, true, false, 4},
    };
    for (const GmmCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        arma::arma_rng::set_seed(7);
        std::vector<int> truth;
        const arma::mat d = blobData(tc.blobs, &truth);
        GmmClusterRec rec;
        gmmLearnAndAssign(rec, d, int(tc.blobs.size()), tc.diag, true, tc.assignEuclidean, tc.seedIndex, 10, 20,
                          nullptr, 0);
        ASSERT_TRUE(rec.valid);
        ASSERT_EQ(rec.clusterN, int(tc.blobs.size()));
        ASSERT_EQ(rec.label.size(), truth.size());
        ASSERT_EQ(rec.count.size(), tc.blobs.size());
        for (size_t k = 0; k < tc.blobs.size(); ++k)
            EXPECT_EQ(rec.count[k], unsigned(tc.blobs[k].n));
        for (size_t j = 0; j < truth.size(); ++j)
            ASSERT_EQ(int(rec.label[j]), truth[j]) << "sample " << j;
        // The model's Gaussians against the generating ones: each blob's mean within a few
        // standard errors, its weight its share of the samples.
        const arma::mat means = tc.diag ? arma::mat(rec.gmmDiag.means) : arma::mat(rec.gmmFull.means);
        const arma::rowvec hefts = tc.diag ? arma::rowvec(rec.gmmDiag.hefts) : arma::rowvec(rec.gmmFull.hefts);
        const double total = double(truth.size());
        for (const Blob& b : tc.blobs) {
            arma::uword best = 0;
            double bestD = 1e300;
            for (arma::uword g = 0; g < means.n_cols; ++g) {
                const double dd = std::hypot(means(0, g) - b.x, means(1, g) - b.y);
                if (dd < bestD) {
                    bestD = dd;
                    best = g;
                }
            }
            EXPECT_LT(bestD, 4 * b.sd / std::sqrt(double(b.n)));
            EXPECT_NEAR(hefts[best], b.n / total, 0.01);
        }
    }
}

// The cluster sizes are the model's own histogram of the data, in decreasing order, and the
// labels its assignments renumbered by that order, for both kinds, both assignment distances
// and overlapping clusters.
// The record's counts are the model's histogram in descending order and each label the rank of
// the sample's Gaussian in it, as the model itself assigns the samples.
void expectLabelsAreTheModels(const GmmClusterRec& rec, const arma::mat& d, bool diag, bool eucl)
{
    const auto dist = eucl ? arma::gmm_dist_mode(arma::eucl_dist) : arma::gmm_dist_mode(arma::prob_dist);
    const arma::urowvec raw = diag ? rec.gmmDiag.assign(d, dist) : rec.gmmFull.assign(d, dist);
    const arma::urowvec hist = diag ? rec.gmmDiag.raw_hist(d, dist) : rec.gmmFull.raw_hist(d, dist);
    const arma::uvec order = arma::sort_index(hist, "descend");
    std::vector<unsigned> want(order.n_elem);
    std::vector<uint8_t> rank(order.n_elem);
    for (arma::uword k = 0; k < order.n_elem; ++k)
        want[k] = unsigned(hist[order[k]]), rank[order[k]] = uint8_t(k);
    EXPECT_EQ(rec.count, want) << diag << eucl;
    ASSERT_EQ(rec.label.size(), size_t(raw.n_elem));
    for (arma::uword j = 0; j < raw.n_elem; ++j)
        ASSERT_EQ(rec.label[j], rank[raw[j]]) << diag << eucl << " sample " << j;
}

TEST(ClusterGmm, countsAndLabelsAreTheModelsHistogramAndAssignments)
{
    std::vector<int> truth;
    const arma::mat d = blobData({{0, 0, 3, 300}, {4, 1, 2, 500}, {9, 9, 2, 200}, {2, 8, 4, 120}}, &truth);
    for (const bool diag : {true, false})
        for (const bool eucl : {true, false}) {
            GmmClusterRec rec;
            gmmLearnAndAssign(rec, d, 4, diag, true, eucl, 3, 10, 20, nullptr, 0);
            ASSERT_TRUE(rec.valid) << diag << eucl;
            expectLabelsAreTheModels(rec, d, diag, eucl);
        }
}

// The nearest-mean labels in every count of dimensions (one to three have a road of their own)
// and of Gaussians, of overlapping clusters where many samples lie near two means.
TEST(ClusterGmm, euclideanLabelsAreTheModelsOwnInOneToFourDimensions)
{
    for (int dims = 1; dims <= 4; ++dims)
        for (int clusters = 1; clusters <= 5; ++clusters) {
            std::mt19937 rng(uint32_t(dims * 10 + clusters));
            std::normal_distribution<double> g(0, 1);
            const int n = 700;
            arma::mat d(static_cast<arma::uword>(dims), static_cast<arma::uword>(n));
            for (int j = 0; j < n; ++j)
                for (int r = 0; r < dims; ++r)
                    d(arma::uword(r), arma::uword(j)) = 1.5 * double((j + r) % clusters) + g(rng);
            for (const bool diag : {true, false}) {
                GmmClusterRec rec;
                gmmLearnAndAssign(rec, d, clusters, diag, true, true, 3, 10, 5, nullptr, 0);
                ASSERT_TRUE(rec.valid) << dims << clusters << diag;
                SCOPED_TRACE(testing::Message() << dims << " dimensions, " << clusters << " Gaussians");
                expectLabelsAreTheModels(rec, d, diag, true);
            }
        }
}

// The training gives the model library's own training of the same data, seed and passes: the
// same means, covariances and weights to rounding and the same labels, in one to four
// dimensions, overlapping clusters that take every EM pass, both kinds and a variance floor.
TEST(ClusterGmm, trainingEqualsTheLibrarysOwnTraining)
{
    const struct {
        int dims, clusters, emIter;
        double floor;
        uint32_t seed;
        int n = 1500;
        double spread = 2.5;
    } cases[] = {{1, 2, 20, 0, 1}, {2, 3, 20, 0, 2}, {2, 4, 7, 0.5, 3}, {3, 3, 20, 0, 4}, {4, 2, 15, 1e-3, 5},
                 // every count of dimensions and Gaussians the expectation step has a road of its own for
                 // (one to three dimensions, two to four Gaussians), and five Gaussians beside them
                 {1, 3, 20, 0, 6}, {1, 4, 20, 0, 7}, {2, 2, 20, 0, 8}, {3, 2, 20, 0, 9}, {3, 4, 12, 0, 10},
                 {2, 5, 20, 0, 11},
                 // the expectation step takes the samples in blocks of 32: whole blocks only, one
                 // short block alone, and whole blocks with a short one after them; and four
                 // Gaussians on one population, whose shifted sums would overflow in one product
                 {2, 3, 20, 0, 12, 96}, {3, 2, 20, 0, 13, 31}, {1, 4, 20, 0, 14, 1003}, {2, 4, 8, 0, 15, 20000, 0}};
    for (const auto& c : cases) {
        std::mt19937 rng(c.seed);
        std::normal_distribution<double> g(0, 1);
        const int n = c.n;
        arma::mat d(arma::uword(c.dims), arma::uword(n));
        for (int j = 0; j < n; ++j)
            for (int r = 0; r < c.dims; ++r)  // blobs 2.5 apart: they overlap
                d(arma::uword(r), arma::uword(j)) =
                    c.spread * double((j % c.clusters + r) % c.clusters) + g(rng) * (1 + 0.3 * r);
        for (const bool diag : {true, false}) {
            GmmClusterRec rec;
            gmmLearnAndAssign(rec, d, c.clusters, diag, true, false, 3, 10, c.emIter, nullptr, c.floor);
            ASSERT_TRUE(rec.valid) << c.dims << diag;
            arma::urowvec ref, ours;
            arma::mat refMeans, oursMeans, refCov, oursCov;
            arma::rowvec refHefts, oursHefts;
            if (diag) {
                arma::gmm_diag m;
                ASSERT_TRUE(m.learn(d, arma::uword(c.clusters), arma::eucl_dist, arma::static_spread, 10,
                                    arma::uword(c.emIter), c.floor, false));
                ref = m.assign(d, arma::prob_dist), ours = rec.gmmDiag.assign(d, arma::prob_dist);
                refMeans = m.means, oursMeans = rec.gmmDiag.means, refCov = m.dcovs, oursCov = rec.gmmDiag.dcovs;
                refHefts = m.hefts, oursHefts = rec.gmmDiag.hefts;
            } else {
                arma::gmm_full m;
                ASSERT_TRUE(m.learn(d, arma::uword(c.clusters), arma::eucl_dist, arma::static_spread, 10,
                                    arma::uword(c.emIter), c.floor, false));
                ref = m.assign(d, arma::prob_dist), ours = rec.gmmFull.assign(d, arma::prob_dist);
                refMeans = m.means, oursMeans = rec.gmmFull.means;
                refCov = arma::vectorise(m.fcovs), oursCov = arma::vectorise(rec.gmmFull.fcovs);
                refHefts = m.hefts, oursHefts = rec.gmmFull.hefts;
            }
            const auto near = [](const arma::mat& a, const arma::mat& b) {
                return a.n_elem == b.n_elem && arma::approx_equal(a, b, "reldiff", 1e-8);
            };
            EXPECT_TRUE(near(oursMeans, refMeans)) << c.dims << diag << "\n" << oursMeans << refMeans;
            EXPECT_TRUE(near(oursCov, refCov)) << c.dims << diag << "\n" << oursCov << refCov;
            EXPECT_TRUE(near(oursHefts, refHefts)) << c.dims << diag << "\n" << oursHefts << refHefts;
            EXPECT_EQ(arma::accu(ours != ref), 0u) << c.dims << diag;
        }
    }
}

TEST(ClusterGmm, oneDimensionalHandCheck)
{
    // Two groups on a line: {-0.5, 0, 0.5} and {9.5, 10, 10, 10.5}; the larger is cluster 1.
    const std::vector<double> v{0, 10, -0.5, 10.5, 0.5, 9.5, 10};
    arma::mat d(1, v.size());
    for (size_t j = 0; j < v.size(); ++j)
        d(0, j) = v[j];
    GmmClusterRec rec;
    gmmLearnAndAssign(rec, d, 2, false, true, true, 3, 10, 5, nullptr, 0);
    ASSERT_TRUE(rec.valid);
    EXPECT_EQ(rec.count, (std::vector<unsigned>{4, 3}));
    EXPECT_EQ(rec.label, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 0}));
    const auto cl = gmmClassify({{0, 10, -0.5f, 10.5f, 0.5f, 9.5f, 10}}, rec);
    ASSERT_EQ(cl.size(), 1u);
    EXPECT_EQ(cl[0][0], (std::vector<float>{10, 10.5f, 9.5f, 10}));
    // mean 10, population stdev sqrt(0.5 / 4), total 40 less 4 x background 5.
    EXPECT_EQ(gmmLogOfChanCluster(cl[0][0], 0, 0, 4, 5), QStringLiteral("1\t1\t4\t10\t0.353553\t20\n"));
    EXPECT_EQ(gmmLogOfChanCluster({}, 2, 1, 0, 5), QStringLiteral("3\t2\t0\t0\t0\t0\n"));
}

TEST(ClusterGmm, clusterCountsOutOfRange)
{
    std::vector<int> truth;
    const arma::mat d = blobData({{0, 0, 1, 40}, {20, 20, 1, 20}}, &truth);
    GmmClusterRec rec;
    gmmLearnAndAssign(rec, d, 0, false, true, true, 3, 10, 5, nullptr, 0);
    ASSERT_TRUE(rec.valid);
    EXPECT_EQ(rec.clusterN, 1);
    EXPECT_EQ(rec.count, (std::vector<unsigned>{60}));
    EXPECT_EQ(rec.label, std::vector<uint8_t>(60, 0));
}

// Cluster numbers are one byte: more than 256 Gaussians would wrap labels onto other clusters.
TEST(ClusterGmm, regressionClusterCountAbove256IsCappedSoLabelsDoNotWrap)
{
    arma::mat d(1, 600);
    for (arma::uword j = 0; j < d.n_cols; ++j)
        d(0, j) = double(j / 2) * 10; // 300 well-separated pairs
    GmmClusterRec rec;
    gmmLearnAndAssign(rec, d, 300, true, true, true, 3, 2, 1, nullptr, 0);
    EXPECT_EQ(rec.clusterN, 256);
    if (rec.valid) {
        EXPECT_EQ(rec.count.size(), 256u);
        for (uint8_t l : rec.label)
            EXPECT_LT(int(l), 256);
    }
}

TEST(ClusterGmm, failedTrainingsKeepThePreviousLabels)
{
    std::vector<int> truth;
    const arma::mat d = blobData({{0, 0, 1, 30}, {20, 20, 1, 10}}, &truth);
    GmmClusterRec rec;
    gmmLearnAndAssign(rec, d, 2, false, true, true, 3, 10, 5, nullptr, 0);
    ASSERT_TRUE(rec.valid);
    const std::vector<uint8_t> label = rec.label;
    const std::vector<unsigned> count = rec.count;

    arma::mat bad = d;
    bad(1, 3) = std::nan("");
    arma::mat none(2, 0);
    struct Fail {
        const char* name;
        const arma::mat* data;
        int seed;
        double floor;
    } fails[] = {{"seed index 5", &d, 5, 0},   {"seed index -1", &d, -1, 0}, {"no samples", &none, 3, 0},
                 {"NaN sample", &bad, 3, 0},   {"negative floor", &d, 3, -1}, {"NaN floor", &d, 3, std::nan("")}};
    for (const Fail& f : fails) {
        SCOPED_TRACE(f.name);
        GmmClusterRec r = rec;
        gmmLearnAndAssign(r, *f.data, 2, false, true, true, f.seed, 10, 5, nullptr, f.floor);
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.label, label);
        EXPECT_EQ(r.count, count);
    }
}

TEST(ClusterGmm, keepExistingStartsFromTheLastModel)
{
    std::vector<int> truth;
    const arma::mat d = blobData({{0, 0, 1, 50}, {25, 5, 1, 25}}, &truth);
    GmmClusterRec rec;
    // No model yet: nothing to keep.
    gmmLearnAndAssign(rec, d, 2, false, true, true, 1, 10, 5, nullptr, 0);
    EXPECT_FALSE(rec.valid);
    gmmLearnAndAssign(rec, d, 2, false, true, true, 3, 10, 5, nullptr, 0);
    ASSERT_TRUE(rec.valid);
    gmmLearnAndAssign(rec, d, 2, false, true, true, 1, 10, 5, nullptr, 0);
    ASSERT_TRUE(rec.valid);
    EXPECT_EQ(rec.count, (std::vector<unsigned>{50, 25}));
}

TEST(ClusterGmm, printedOutputIsCapturedAndTheStreamRestored)
{
    std::vector<int> truth;
    const arma::mat d = blobData({{0, 0, 1, 20}, {25, 5, 1, 20}}, &truth);
    GmmClusterRec rec;
    QString out = QStringLiteral("stale");
    gmmLearnAndAssign(rec, d, 2, false, true, true, 3, 10, 5, &out, 0);
    EXPECT_TRUE(rec.valid);
    EXPECT_TRUE(out.isEmpty()); // progress printing is off
    std::ostringstream probe;
    std::streambuf* old = std::cout.rdbuf(probe.rdbuf());
    std::cout << "x";
    std::cout.rdbuf(old);
    EXPECT_EQ(probe.str(), "x");
}

// The analysis with samples handed in: switch and targets, log texts, classification of every
// channel, and the histogram table.
class ClusterAnalysisModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref(QStringLiteral("ClusterAnalysisGmm")).setValue(false);
        for (const char* k : {"ClusterAnalysisGmmTargetCh1", "ClusterAnalysisGmmTargetCh2", "ClusterAnalysisGmmTargetCh3"})
            Pref(QString::fromLatin1(k)).setValue(false);
        Pref(QStringLiteral("ClusterAnalysis_gmmMethod")).setValue(0);
        Pref(QStringLiteral("ClusterAnalysisHistWinN")).setValue(10);
    }
};

TEST_F(ClusterAnalysisModel, threeChannelsTwoTargetsLogAndSwitch)
{
    SeqImageClusterAnalysis a(nullptr, 4);
    ASSERT_EQ(a.actualChanN(), 3);
    EXPECT_EQ(a.scatterPlotN(), 3);
    // Channel 1 and 3 separate 30 samples from 70; channel 2 is noise-free 1.
    std::vector<std::vector<float>> m(3);
    for (int j = 0; j < 100; ++j) {
        const bool small = j % 10 < 3;
        m[0].push_back(small ? 100.0f + float(j % 3) : 10.0f + float(j % 5));
        m[1].push_back(1.0f);
        m[2].push_back(small ? 50.0f : 5.0f + float(j % 2));
    }
    a.setMean(m);
    EXPECT_EQ(a.n(), 100);
    EXPECT_EQ(a.log(), QStringLiteral("cluster analysis (full)\nchan#\tcluster#\tn\tmean\tstdev\ttotal amount(-back)\n"));
    EXPECT_TRUE(a.calcGmm().isNull()); // switch off: nothing trained
    EXPECT_EQ(a.gmm(), nullptr);

    EXPECT_FALSE(a.canKeepExisting());
    a.settings.gmm = true;
    a.settings.gmmTarget = {true, false, true};
    a.settings.gmmClusterN = 2;
    a.settings.gmmSeedMode = 3;
    a.back = {10, 0, 0};
    EXPECT_FALSE(a.calcGmm().isNull());
    ASSERT_TRUE(a.gmmAvail());
    EXPECT_EQ(a.gmm()->gmmFull.means.n_rows, 2u);
    EXPECT_TRUE(a.canKeepExisting());
    a.settings.gmmMethod = 1;
    EXPECT_FALSE(a.canKeepExisting()) << "no diagonal model trained yet";
    a.settings.gmmMethod = 0;
    ASSERT_EQ(a.classified().size(), 3u);
    EXPECT_EQ(a.classified()[1][0], std::vector<float>(70, 1.0f));
    EXPECT_EQ(a.classified()[1][1], std::vector<float>(30, 1.0f));
    // Channel 1, cluster 1: ten times 13, 14, 10, 11, 12, 13, 14 (sum 870, squares 10950):
    // mean 12.4286, stdev sqrt(1095 / 7 - (87 / 7)^2) = 1.39971, total 870 less 70 x 10.
    EXPECT_EQ(a.logOfChan(0, 0), QStringLiteral("1\t1\t70\t12.4286\t1.39971\t170\n"));
    EXPECT_EQ(a.logOfChan(1), QStringLiteral("2\t1\t70\t1\t0\t70\n2\t2\t30\t1\t0\t30\n"));
    EXPECT_TRUE(a.log().endsWith(a.logOfChan(2)));
    EXPECT_EQ(a.log().count(QLatin1Char('\n')), 2 + 6);

    // Hit test on channels 1 and 3: the small cluster (2) sits near (100, 50), the large near
    // (12, 5); a point within reach of neither finds nothing.
    EXPECT_EQ(a.testCluster({0, 2}, vec2<double>(101, 50), 0.5), 1);
    EXPECT_EQ(a.testCluster({0, 2}, vec2<double>(12.2, 5.9), 0.5), 0);
    EXPECT_EQ(a.testCluster({0, 2}, vec2<double>(60, 30), 5), -1);
    EXPECT_EQ(a.testCluster({0, 3}, vec2<double>(101, 50), 0.5), -1);

    a.settings.gmm = false;
    a.calcGmm();
    EXPECT_FALSE(a.gmmAvail());
    EXPECT_EQ(a.logOfChan(0), QStringLiteral("error"));
    EXPECT_EQ(a.log(), a.logHeader() + QStringLiteral("errorerrorerror"));
}

// "keep existing" trains the last model with its own number of Gaussians: the clusters shown,
// split and logged are that model's, not the number typed since, so no sample is left out and
// no empty cluster is logged.
TEST_F(ClusterAnalysisModel, RegressionKeepExistingKeepsTheModelsClusterCount)
{
    struct KeepCase {
        const char* name;
        int first;  // clusters of the first training
        int typed;  // clusters typed before training with "keep existing"
        std::vector<unsigned> count;
    } cases[] = {{"fewer typed", 3, 2, {50, 30, 20}}, {"more typed", 2, 3, {50, 50}}};
    for (const KeepCase& kc : cases) {
        SCOPED_TRACE(kc.name);
        SeqImageClusterAnalysis a(nullptr, 2);
        // Channel 1: 50 samples near 0, 30 near 100, 20 near 200 (two clusters merge the upper
        // two, 50 and 50); channel 2 is the sample's own number.
        std::vector<std::vector<float>> m(2);
        for (int j = 0; j < 100; ++j) {
            m[0].push_back((j < 50 ? 0.0f : j < 80 ? 100.0f : 200.0f) + float(j % 3));
            m[1].push_back(float(j));
        }
        a.setMean(m);
        a.settings.gmm = true;
        a.settings.gmmTarget = {true, false, false};
        a.settings.gmmClusterN = kc.first;
        a.settings.gmmSeedMode = 3;
        a.calcGmm();
        ASSERT_TRUE(a.gmmAvail());
        ASSERT_EQ(a.gmm()->count, kc.count);

        a.settings.gmmClusterN = kc.typed;
        a.settings.gmmSeedMode = 1;
        ASSERT_TRUE(a.canKeepExisting());
        a.calcGmm();
        ASSERT_TRUE(a.gmmAvail());
        EXPECT_EQ(a.gmm()->clusterN, kc.first);
        EXPECT_EQ(a.gmm()->count, kc.count);
        ASSERT_EQ(a.classified().size(), 2u);
        ASSERT_EQ(a.classified()[1].size(), size_t(kc.first));
        size_t split = 0;
        for (size_t k = 0; k < kc.count.size(); ++k) {
            EXPECT_EQ(a.classified()[1][k].size(), size_t(kc.count[k]));
            split += a.classified()[1][k].size();
        }
        EXPECT_EQ(split, 100u);
        // One header of two lines, then one line per channel and cluster.
        EXPECT_EQ(a.log().count(QLatin1Char('\n')), 2 + 2 * kc.first);
        EXPECT_FALSE(a.logOfChan(0).contains(QStringLiteral("\t0\t0\t0\t")));
    }
}

TEST_F(ClusterAnalysisModel, histogramTable)
{
    SeqImageClusterAnalysis a(nullptr, 2);
    EXPECT_EQ(a.scatterPlotN(), 1);
    EXPECT_TRUE(a.isChannelsValid({0, 1}));
    EXPECT_FALSE(a.isChannelsValid({0, 2}));
    EXPECT_FALSE(a.isChannelsValid({-1, 1}));
    a.settings.histWinN = 4;
    a.range = {vec2<double>(0, 80), vec2<double>(10, 10), vec2<double>(0, 0)};
    a.back = {3.9f, -2.5f, 0};
    // Bins of width 40: -50 and -5 under (floored), 5 in the first, 79.9 in the second, 80 over.
    a.setMean({{5, 79.9f, 80, -5, -50}, {1, 2, 3, 4, 5}});
    EXPECT_EQ(a.histogramCsv(QStringLiteral("cells.tif")),
              QStringLiteral("cells.tif\n"
                             "ch0\tback: 3\t< 0.0\t0.0\t40.0\t>80.0\n\t\t2\t1\t1\t1\n"
                             "ch1\tback: -2\t< 10.0\t10.0\t10.0\t>10.0\n\t\t0\t5\t0\t0\n"));
    a.settings.histWinN = 1;
    EXPECT_EQ(a.histogram(0), (std::vector<long>{5}));
    EXPECT_TRUE(a.histogram(2).empty());
    EXPECT_EQ(a.rangeOf(5), vec2<double>(0, 0));
}

// A fixed background typed as "nan" or out of range was truncated to a long: undefined.
TEST_F(ClusterAnalysisModel, regressionNonFiniteBackgroundInTheTableIsZero)
{
    SeqImageClusterAnalysis a(nullptr, 2);
    a.settings.histWinN = 3;
    a.range = {vec2<double>(0, 10), vec2<double>(0, 10), vec2<double>(0, 0)};
    a.back = {std::nanf(""), 1e30f, 0};
    a.setMean({{1}, {2}});
    EXPECT_EQ(a.histogramCsv(QString()), QStringLiteral("\nch0\tback: 0\t< 0.0\t0.0\t>10.0\n\t\t0\t1\t0\n"
                                                        "ch1\tback: 0\t< 0.0\t0.0\t>10.0\n\t\t0\t1\t0\n"));
}

TEST_F(ClusterAnalysisModel, overlappingClustersReportTheHigherNumberedOne)
{
    SeqImageClusterAnalysis a(nullptr, 2);
    // 60 samples at 0 and 40 at 10 on channel 1; channel 2 puts one of each at (5, 5).
    std::vector<std::vector<float>> m(2);
    for (int j = 0; j < 100; ++j) {
        m[0].push_back(j < 60 ? 0.0f : 10.0f);
        m[1].push_back(0.0f);
    }
    a.setMean(m);
    a.settings.gmm = true;
    a.settings.gmmTarget = {true, false, false};
    a.settings.gmmClusterN = 2;
    a.settings.gmmSeedMode = 3;
    a.calcGmm();
    ASSERT_TRUE(a.gmmAvail());
    ASSERT_EQ(a.gmm()->count, (std::vector<unsigned>{60, 40}));
    // Both clusters reach (5, 0) with radius 5: the smaller, drawn on top, is reported.
    EXPECT_EQ(a.testCluster({0, 1}, vec2<double>(5, 0), 5), 1);
    EXPECT_EQ(a.testCluster({0, 1}, vec2<double>(1, 0), 2), 0);
    a.settings.gmmClusterN = 1;
    a.calcGmm();
    EXPECT_EQ(a.testCluster({0, 1}, vec2<double>(0, 0), 1), -1) << "one cluster: nothing to tell apart";
}

// A bin count typed as 2,000,000,000 allocated 16 GB of counts.
TEST_F(ClusterAnalysisModel, regressionHugeBinCountIsCapped)
{
    SeqImageClusterAnalysis a(nullptr, 2);
    a.settings.histWinN = 2000000000;
    a.range = {vec2<double>(0, 10), vec2<double>(0, 10), vec2<double>(0, 0)};
    a.setMean({{1, 2}, {3, 4}});
    EXPECT_EQ(a.histBins(), kClusterMaxHistBins);
    EXPECT_EQ(a.histogram(0).size(), size_t(kClusterMaxHistBins));
}

} // namespace

// One random subset of seeds put two of them into the largest of three populations (500, 300
// and 200 samples) and the training came back as 800, 108 and 92 samples, reporting success, and
// another run of the same samples could come back otherwise. The random seeds now start from a
// fixed state and the best of several starts goes on: the populations come back, every time.
TEST(ClusterGmm, RegressionRandomSeedsFindEveryPopulationOnEveryRun)
{
    std::mt19937 rng(777);
    std::normal_distribution<double> z(0, 1);
    const double pops[3][5] = {{200, 300, 20, 25, 500}, {450, 260, 30, 30, 300}, {300, 600, 25, 40, 200}};
    arma::mat d(2, 1000);
    std::vector<int> truth;
    arma::uword j = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < int(pops[k][4]); ++i, ++j) {
            d(0, j) = pops[k][0] + pops[k][2] * z(rng);
            d(1, j) = pops[k][1] + pops[k][3] * z(rng);
            truth.push_back(k);
        }
    for (const int seedIndex : {0, 4}) {
        SCOPED_TRACE(seedIndex);
        std::vector<uint8_t> first;
        for (int run = 0; run < 3; ++run) {
            // Whatever state the generator was left in.
            arma::arma_rng::set_seed(unsigned(run) * 1013u + 1u);
            GmmClusterRec rec;
            gmmLearnAndAssign(rec, d, 3, false, true, true, seedIndex, 10, 5, nullptr, 0);
            ASSERT_TRUE(rec.valid);
            EXPECT_EQ(rec.count, (std::vector<unsigned>{500, 300, 200})) << "run " << run;
            int agree = 0;
            for (size_t i = 0; i < truth.size(); ++i)
                agree += int(rec.label[i]) == truth[i];
            EXPECT_GE(agree, 998) << "run " << run;
            if (run == 0)
                first = rec.label;
            else
                EXPECT_EQ(rec.label, first) << "run " << run;
        }
    }
}
