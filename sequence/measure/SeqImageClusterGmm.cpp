#include "sequence/measure/SeqImageClusterGmm.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Captures what the model prints on the C++ standard output while it lives. Only the stream's
// buffer is swapped: no file in a shared temporary folder and no process-wide descriptor change.
class GmmCoutCapture {
public:
    GmmCoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~GmmCoutCapture() { std::cout.rdbuf(old_); }
    GmmCoutCapture(const GmmCoutCapture&) = delete;
    GmmCoutCapture& operator=(const GmmCoutCapture&) = delete;
    QString text() const { return QString::fromStdString(buf_.str()); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

template <typename Model, typename Seed, typename Dist>
bool gmmLearn(Model& m, const arma::mat& data, int n, Dist dist, Seed seed, int km, int em, double floor)
{
    return m.learn(data, arma::uword(n), dist, seed, arma::uword(km), arma::uword(em), floor, false);
}

template <typename Model, typename Dist>
bool gmmLearnSeeded(Model& m, const arma::mat& data, int n, Dist dist, int seedIndex, int km, int em, double floor)
{
    switch (seedIndex) {
    case 0: return gmmLearn(m, data, n, dist, arma::random_subset, km, em, floor);
    case 1: return gmmLearn(m, data, n, dist, arma::keep_existing, km, em, floor);
    case 2: return gmmLearn(m, data, n, dist, arma::static_subset, km, em, floor);
    case 3: return gmmLearn(m, data, n, dist, arma::static_spread, km, em, floor);
    case 4: return gmmLearn(m, data, n, dist, arma::random_spread, km, em, floor);
    default: return false;
    }
}

template <typename Model>
bool gmmLearnModel(Model& m, const arma::mat& data, int n, bool learnEuclidean, int seedIndex, int km, int em,
                   double floor)
{
    if (learnEuclidean)
        return gmmLearnSeeded(m, data, n, arma::eucl_dist, seedIndex, km, em, floor);
    return gmmLearnSeeded(m, data, n, arma::maha_dist, seedIndex, km, em, floor);
}

template <typename Model>
void gmmAssign(GmmClusterRec& rec, const Model& m, const arma::mat& data, bool assignEuclidean)
{
    arma::urowvec raw, hist;
    if (assignEuclidean) {
        raw = m.assign(data, arma::eucl_dist);
        hist = m.raw_hist(data, arma::eucl_dist);
    } else {
        raw = m.assign(data, arma::prob_dist);
        hist = m.raw_hist(data, arma::prob_dist);
    }
    const arma::uvec order = arma::sort_index(hist, "descend");
    std::vector<uint8_t> renumber(hist.n_elem, 0);
    for (arma::uword k = 0; k < order.n_elem; ++k)
        renumber[order[k]] = uint8_t(k);
    rec.label.resize(raw.n_elem);
    for (arma::uword j = 0; j < raw.n_elem; ++j)
        rec.label[j] = raw[j] < renumber.size() ? renumber[raw[j]] : 0;
    const arma::urowvec sorted = arma::sort(hist, "descend");
    rec.count.assign(sorted.begin(), sorted.end());
}

} // namespace

void gmmLearnAndAssign(GmmClusterRec& rec, const arma::mat& data, int clusterN, bool isDiag, bool learnEuclidean,
                       bool assignEuclidean, int seedIndex, int kmIter, int emIter, QString* outText,
                       double varFloor)
{
    std::unique_ptr<GmmCoutCapture> capture;
    if (outText)
        capture = std::make_unique<GmmCoutCapture>();
    rec.clusterN = std::clamp(clusterN, 1, kGmmMaxClusters);
    const int km = std::max(kmIter, 1), em = std::max(emIter, 1);
    // The model refuses a negative or non-finite floor with an exception; a failed training is
    // the answer the caller knows.
    rec.valid = false;
    try {
        if (std::isfinite(varFloor) && varFloor >= 0 && data.is_finite()) {
            rec.valid = isDiag ? gmmLearnModel(rec.gmmDiag, data, rec.clusterN, learnEuclidean, seedIndex, km, em, varFloor)
                               : gmmLearnModel(rec.gmmFull, data, rec.clusterN, learnEuclidean, seedIndex, km, em, varFloor);
        }
        if (rec.valid) {
            if (isDiag)
                gmmAssign(rec, rec.gmmDiag, data, assignEuclidean);
            else
                gmmAssign(rec, rec.gmmFull, data, assignEuclidean);
        }
    } catch (const std::exception&) {
        rec.valid = false;
    }
    if (outText)
        *outText = capture->text();
}

std::vector<std::vector<std::vector<float>>> gmmClassify(const std::vector<std::vector<float>>& mean,
                                                         const GmmClusterRec& rec)
{
    std::vector<std::vector<std::vector<float>>> out(mean.size());
    for (size_t c = 0; c < mean.size(); ++c) {
        out[c].resize(size_t(std::max(rec.clusterN, 0)));
        const size_t n = std::min(mean[c].size(), rec.label.size());
        for (size_t j = 0; j < n; ++j)
            if (rec.label[j] < out[c].size())
                out[c][rec.label[j]].push_back(mean[c][j]);
    }
    return out;
}

QString gmmLogHeader(bool isDiag)
{
    return QStringLiteral("cluster analysis (%1)\nchan#\tcluster#\tn\tmean\tstdev\ttotal amount(-back)\n")
        .arg(isDiag ? QStringLiteral("diag") : QStringLiteral("full"));
}

QString gmmLogOfChanCluster(const std::vector<float>& values, int c, int k, unsigned count, float backval)
{
    double sum = 0, sum2 = 0;
    for (float v : values) {
        sum += v;
        sum2 += double(v) * v;
    }
    const double m = double(values.size());
    const double mean = m > 0 ? sum / m : 0;
    const double sd = m > 0 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / m) / m)) : 0;
    const double total = sum - double(float(count) * backval);
    return QString::asprintf("%d\t%d\t%u\t%g\t%g\t%g\n", c + 1, k + 1, count, mean, sd, total);
}
