#pragma once
// The state and the computations of one sequence window's cluster analysis, without a display:
// its settings (preferences), the samples of the current frame, the Gaussian-mixture model
// trained on chosen channels, the samples split by cluster, and the log and histogram texts.

#include "sequence/measure/SeqImageClusterGmm.h"
#include "core/geometry.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class SeqImageOnDisk;

inline constexpr int kClusterMaxHistBins = 100000;

// The window's settings, one preference each.
struct ClusterAnalysisSettings {
    int targetRoiOrPix = 0; // 0 binned pixels, 1 ROIs
    int pixelBin = 1;
    bool backFixed = false;
    int histWinN = 10;
    float chan2RoiExpandFactor = 1.0f;
    double histoLineWidth = 1.0;
    double dotplotLineWidth = 2.0;
    bool gmm = false;
    std::array<bool, 3> gmmTarget{};
    int gmmClusterN = 0;
    int gmmKmIter = 10;
    int gmmEmIter = 5;
    double gmmVarFloor = 0;
    int gmmMethod = 0;     // 0 full, 1 diagonal covariance
    int gmmDistLearn = 0;  // 0 Euclidean, 1 Mahalanobis
    int gmmDistAssign = 0; // 0 Euclidean, 1 probabilistic
    int gmmSeedMode = 0;

    static ClusterAnalysisSettings load();
    void store() const;
};

class SeqImageClusterAnalysis {
public:
    // At most three channels are analysed.
    SeqImageClusterAnalysis(SeqImageOnDisk* seq, int64_t channelCount);

    ClusterAnalysisSettings settings;
    // Histogram range, fixed background and second-peak value per channel (window fields, not
    // preferences). The log and the table subtract the fixed background whichever background
    // mode is chosen: the second-peak values are kept for the user only.
    std::array<vec2<double>, 3> range{};
    std::array<float, 3> back{};
    std::array<double, 3> secPeak{};

    int64_t actualChanN() const { return actualChanN_; }
    // The samples: per analysed channel one value per sample.
    const std::vector<std::vector<float>>& mean() const { return mean_; }
    void setMean(std::vector<std::vector<float>> mean);
    int64_t n() const { return mean_.empty() ? 0 : int64_t(mean_[0].size()); }

    // Recomputes the samples of the sequence's current frame.
    void calcBase();
    // Trains on the target channels and classifies; the model's printed output (empty when it
    // printed nothing) is returned for the Log, null when no training ran.
    QString calcGmm();

    const GmmClusterRec* gmm() const { return gmm_.get(); }
    bool gmmAvail() const { return gmm_ && gmm_->valid; }
    bool gmmIsDiag() const { return settings.gmmMethod == 1; }
    const std::vector<std::vector<std::vector<float>>>& classified() const { return classified_; }

    // "keep existing" has something to start from: a model of the current covariance kind.
    bool canKeepExisting() const { return canKeepExisting(gmmIsDiag()); }
    // ... or of the kind given (diagonal or full), trained before.
    bool canKeepExisting(bool diag) const;
    bool isTargetPixel() const { return settings.targetRoiOrPix == 0; }
    bool isChannelsValid(vec2<int> ch) const;
    int scatterPlotN() const { return actualChanN_ >= 3 ? 3 : actualChanN_ == 2 ? 1 : 0; }
    vec2<double> rangeOf(int c) const;
    float backval(int c) const;

    // The cluster with a sample within r (data units) of point p on the channel pair `ch`
    // (x, y), searched from the last (smallest) cluster, so the one drawn on top wins; -1 with
    // no valid model or fewer than two clusters.
    int testCluster(vec2<int> ch, vec2<double> p, double r) const;

    // The histogram of channel c's samples over its range, in histBins() bins.
    std::vector<long> histogram(int c) const;
    // The bin count entered, at most kClusterMaxHistBins.
    int histBins() const;

    QString logHeader() const;
    QString logOfChan(int c, int k) const;
    QString logOfChan(int c) const;
    QString log() const;
    // The histogram table; `fileName` names the sequence's file (empty without one).
    QString histogramCsv(const QString& fileName) const;

    bool needsCalcBase = true;
    bool gmmNeedsCalc = true;

private:
    SeqImageOnDisk* seq_;
    int64_t actualChanN_;
    std::vector<std::vector<float>> mean_;
    std::unique_ptr<GmmClusterRec> gmm_;
    std::vector<std::vector<std::vector<float>>> classified_;
};
