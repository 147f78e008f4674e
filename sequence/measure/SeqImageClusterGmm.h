#pragma once
// Gaussian-mixture clustering of samples (one row per dimension, one column per sample), shared
// by the cluster analysis of a sequence frame and the event-ensemble clustering, and the log
// texts of a classified sample set.

#include <armadillo>

#include <QString>

#include <cstdint>
#include <vector>

// One training's result. Both model kinds persist between trainings so that the seed
// "keep existing" starts from the last model of the same kind.
struct GmmClusterRec {
    bool valid = false;
    int32_t clusterN = 2;
    // Per sample its cluster, renumbered so that 0 is the most populated one.
    std::vector<uint8_t> label;
    // Per cluster its sample count, in decreasing order.
    std::vector<unsigned> count;
    arma::gmm_full gmmFull; // gmm_full<double>
    arma::gmm_diag gmmDiag; // gmm_diag<double>
};

// Cluster numbers are one byte.
inline constexpr int kGmmMaxClusters = 256;

// Trains the model of the chosen covariance kind on `data` with max(clusterN, 1) Gaussians (at
// most 256) and, when that succeeds, assigns every sample. seedIndex 0 .. 4 picks random subset,
// keep existing, static subset, static spread, random spread; any other index trains nothing.
// After a training `clusterN` is the model's number of Gaussians (with keep existing, the last
// model's, whatever number was asked for).
// A failed training leaves `valid` false and `label` / `count` as they were. With `outText` the
// model's printed output during the training is handed back there.
void gmmLearnAndAssign(GmmClusterRec& rec, const arma::mat& data, int clusterN, bool isDiag, bool learnEuclidean,
                       bool assignEuclidean, int seedIndex, int kmIter, int emIter, QString* outText,
                       double varFloor);

// Per channel, per cluster: the channel's values of that cluster's samples, in sample order.
// Every channel of `mean` is split, targets of the model or not.
std::vector<std::vector<std::vector<float>>> gmmClassify(const std::vector<std::vector<float>>& mean,
                                                         const GmmClusterRec& rec);

// "cluster analysis (diag|full)" and the column titles.
QString gmmLogHeader(bool isDiag);
// One line for channel c, cluster k: count, mean, population standard deviation and the total
// amount less count x background.
QString gmmLogOfChanCluster(const std::vector<float>& values, int c, int k, unsigned count, float backval);
