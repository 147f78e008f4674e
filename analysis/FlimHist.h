#pragma once
// FlimHist: a photon-arrival histogram of lifetime (FLIM) data, 4096 bins where bin b stands for
// b bin widths after the start of the decay, with the result of its lifetime fit; the three short
// texts the side panel shows of it; and the accumulation of one run of pixels' photons into it.
//
// Fit methods (the process-wide flimFitMethod): 0 none, 1 single exponential
// (Levenberg-Marquardt), 2 single exponential with bounds, 3 the 1/e time of the decay from
// sliding 100-bin sums, 4 double exponential. Anything else behaves as 0.

#include "core/qvStatus.h"
#include "core/textFormat.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace qvkernel {
struct PhotonData;
}

constexpr int32_t kFlimBins = 4096;
// 50 ns over 4096 bins: the bin width of every acquisition that does not give its own.
constexpr double kFlimDefaultBinWidthNs = 50.0 / 4096.0;

class FlimHist {
public:
    FlimHist() : bins(kFlimBins, 0u) {}
    virtual ~FlimHist();

    std::vector<uint32_t> bins;
    double offset = 0;                    // always 0: the models have no constant term
    // The components' photons per bin at the decay's start (the peak bin) and lifetimes (ns).
    double amplitude1 = 0, tau1 = 0;      // the larger component
    double amplitude2 = 0, tau2 = 0;      // 0 and 0 for a single component
    int32_t fitFirstBin = 0, fitLastBin = 0;
    int32_t peakBin = 0;                  // where the decay starts: the fitted curve's time 0
    double binWidthNs = kFlimDefaultBinWidthNs;
    bool fitValid = false;

    // Fits the decay: finds the peak (first bin of the 9-bin window with the largest sum, the
    // last of equal windows; stored as peakBin), fits from max(first, peak + offset option) to
    // min(last, peak + range option) by the current method, and stores the result; never fails
    // loudly (no result leaves fitValid false and every result value 0).
    void fitLifetime(int32_t rangeFirst, int32_t rangeLast, double binWidth);

    uint64_t photonCount() const;
    uint32_t peakCount() const;
    void clear();
};

// Process-wide lifetime settings of the side panel: the fit method (1 at start, from
// "FlimFitMethod" when that is 1 or more) and the frame-block length (1 ... 20 frames pooled
// into one histogram).
int32_t& flimFitMethod();
int32_t& flimFrameBlockLength();
// The fit's window relative to the peak, in ns: "FlimOptionOffsetFromPeakNs" (1.0 when
// missing) and "FlimOptionFitRangeFromPeakNs" (10.0 when missing), defaults written back.
double flimOptionOffsetFromPeakNs();
double flimOptionFitRangeFromPeakNs();

// "fit error" without a result; "%.3g / %.3g(%ld%%) ns " for two components (the percentage
// that of the second amplitude to the first); else, and for two components of equal amplitude
// and lifetime (within 1 %), "%.4g ns ".
QString flimLifetimeText(const FlimHist& h);
// "<photons> photons" and "<largest bin> ", numbers with thousands separators.
QString flimPhotonCountText(const FlimHist& h);
QString flimPeakCountText(const FlimHist& h);

// Adds the photons of the n stored pixels firstPixel, firstPixel + stride, ... (their photon
// counts in `counts`, indexed by stored pixel) into `hist`: each photon of time channel c from 1
// to 4095 counts in bin c (channel 0 is never counted). 256, leaving the bins of earlier pixels
// of the run counted, for a negative first pixel, a run past the photon tables, data without
// blocks or a pixel whose first photon lies outside its block; 0 otherwise.
template <class T>
statusT flimAccumulate(const qvkernel::PhotonData& photons, const T* counts, int64_t firstPixel, int64_t n,
                       int64_t stride, FlimHist& hist);
