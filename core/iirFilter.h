#pragma once
// Butterworth and Bessel IIR filters of order 1-6 (low-, high- and band-pass) for traces: an
// analogue prototype, moved to the asked pass and frequencies (pre-warped), then the bilinear
// transform, as cascaded second-order sections. The Bessel prototype is scaled so that its
// cut-off is the -3 dB point, like the Butterworth one. Band-pass edges are centre -+ width / 2.
//
// Every part of the program that filters traces uses this one design.

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

namespace iir {

enum class Family { Butterworth, Bessel };
enum class Pass { LowPass = 0, HighPass = 1, BandPass = 2 };

// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]; the overall gain is folded into the
// first section.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The sections of a design. `rateHz` the sampling rate; `freqHz` the cut-off (low/high-pass)
// or the centre (band-pass); `widthHz` the band width (band-pass only). 0, or 256 when the
// settings do not make a filter: order outside 1-6, rate or frequency not above 0, a band
// width not above 0, or a cut-off / band edge not strictly between 0 and half the rate.
statusT design(Family family, Pass pass, int order, double rateHz, double freqHz, double widthHz,
               std::vector<Biquad>* sections);

// Runs a design over samples in place, from rest, in direct form II (state kept in double).
class Filter {
 public:
  explicit Filter(std::vector<Biquad> sections);
  void reset();
  void process(float* x, int64_t n);
  // The complex response at `freqHz` (for tests and plots): magnitude and phase in radians.
  static void response(const std::vector<Biquad>& sections, double freqHz, double rateHz, double* magnitude,
                       double* phase);

 private:
  std::vector<Biquad> sections_;
  std::vector<double> w1_, w2_;
};

}  // namespace iir
