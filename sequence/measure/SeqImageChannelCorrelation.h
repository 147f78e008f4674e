#pragma once
// How the pixel values of two channels go together inside each ROI of one frame: Pearson's and
// Spearman's coefficients of the pixel pairs above two thresholds (and below the pixel type's
// largest value) with their two-sided p-values, written as Log lines, and the pairs handed to
// Igor Pro as two waves drawn as a scatter plot. And the overlap of the particle maps of
// channels 1 and 2 that the last Analyze run left in the image.
//
// The model computes and answers its Log text; the window layer writes it to the Log.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImage;

// Pearson's coefficient of n pairs (NaN for n < 1 or no spread).
double pearson_correlation_coefficient(int64_t n, const double* x, const double* y);
// Spearman's coefficient: Pearson's of the ranks, equal values sharing the mean of their ranks.
double spearman_correlation_coefficient(int64_t n, const double* x, const double* y);
// The ranks 1 .. n of the values, ties taking the mean of the ranks they span.
std::vector<double> averageRanks(int64_t n, const double* v);
// The two-sided p-value of a coefficient r of n pairs by Student's t with n - 2 degrees of
// freedom: 1 for n = 2, NaN for n < 2 or r not a number.
double correlationPValue(double r, int64_t n);

// The thresholds of channels 1 and 2 that the dialog last accepted (0 and 0 at start).
double* channelCorrelationThresholds();

// One ROI's result.
struct ChannelCorrelationRoi {
    QString name;              // "<data ID>_<a>_<b>_roi<r>", or "<data ID>_<a>_<b>" without ROIs
    int64_t n = 0;             // pairs kept
    double pearson = 0, pearsonP = 0, spearman = 0, spearmanP = 0;
    std::vector<double> a, b;  // the kept values of channel A and channel B
};

// Measures the ROIs of `frame` (an image without ROIs is measured over its first sub-region)
// for channels a and b (0-based) with the two thresholds, appending the Log lines to `log`
// and each ROI's result to `results` (either may be null). Thresholds are truncated toward
// zero and saturated to the pixel type. 0; 270 for a sparse image; 266 with "Oval ROI is not
// supported by this function." stored; 256 for a channel or frame outside the data, a ROI that
// cannot be located or a frame without data; -108 without memory. The ROIs measured before a
// failure keep their lines.
statusT seqImageChannelCorrelation(SeqImage* seq, int64_t frame, int32_t a, int32_t b, const double thresholds[2],
                                   QString* log, std::vector<ChannelCorrelationRoi>* results);
// The pairs of every ROI that has any, handed over to Igor Pro as "<name>_1" and "<name>_2" in
// the pixel type's number type with "Display <name>_1 vs <name>_2; ModifyGraph mode=2", in one
// hand-over (after the Log lines are shown). 0 when there was nothing to hand over, else the
// hand-over's status.
statusT channelCorrelationToIgor(const SeqImage* seq, const std::vector<ChannelCorrelationRoi>& results);

// Whether the option command compares particle patterns instead: two channels or more, the
// analysis results on display (the run's results switch, which a data change clears, and the
// overlay switch) with particle maps of channels 1 and 2, and the Analyze settings use F1 and F2.
bool channelCorrelationComparesParticles(const SeqImage* seq);
// The particle-pattern report into `log`: per ROI the particle pixels of the channel-1 map, of
// the channel-2 map and of both (over the part the two maps have in common). 0; 256 when a
// ROI's map of either channel is missing or empty (nothing written).
statusT seqImageParticlePatternCorrelation(const SeqImage* seq, QString* log);
