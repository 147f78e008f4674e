#pragma once
// Magnitude spectra of sweeps and the columns of a sweep's time-frequency chart (no display:
// the spectrum window and the chart window show what these compute).

#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"
#include "core/refsT.h"

#include <cstdint>

class AdConv;

// A real forward FFT of N = 2^log2n samples in single precision. Plans are made and destroyed
// under one program-wide lock (the planner is not thread-safe); transforms run freely, one
// object per thread.
class QV_VDSP {
 public:
  explicit QV_VDSP(int log2n);
  virtual ~QV_VDSP();
  QV_VDSP(const QV_VDSP&) = delete;
  QV_VDSP& operator=(const QV_VDSP&) = delete;

  bool isValid() const { return plan_ != nullptr; }
  int64_t length() const { return n_; }
  // The N samples to transform.
  float* input() { return in_; }
  // Runs the transform: result() then holds bins 0 .. N/2 as (re, im) pairs.
  void forward();
  const float* result() const { return out_; }

 private:
  int64_t n_ = 0;
  float* in_ = nullptr;
  float* out_ = nullptr;
  void* plan_ = nullptr;
};

// The magnitude spectrum of n samples: N = the largest power of two not above n; the first N
// samples under a Hann window w[k] = 0.5 (1 - cos(2 pi k / N)); out[k] = 2 |X[k]| for
// k = 0 .. N/2 - 1 (X the N-point DFT). Bin k is the frequency k x rate / N. `out` is resized
// (empty for n < 2). 0, or -108 when memory runs out.
statusT magnitudeSpectrum(const int16_t* samples, int64_t n, heapT<float>* out);

// One spectrum per channel of the record (its filtered samples where a filter is on), the
// channels in parallel. 274 (nothing done) when the data are not loaded or a channel has fewer
// than 10 samples; else 0 or -108.
statusT channelSpectra(AdConv* ad, refsT<heapT<float>>* magnitude);

// Number of chart columns of `windowSec` in a sweep of `durationSec`: every full window.
int64_t frequencyChartColumnCount(double durationSec, double windowSec);

// The chart's columns: the sweep `data` (`samples` long, `intervalSec` apart, `durationSec`
// long) cut into consecutive windows of `windowSec`; column i is the magnitude spectrum of
// window i, its time the whole seconds of i x windowSec. Columns run in parallel. 0 or -108.
statusT frequencyChartColumns(const int16_t* data, int64_t samples, double intervalSec, double durationSec,
                              double windowSec, refsT<heapT<float>>* columns, heapT<int32_t>* times);

// The chart's optimised colour range: over the columns 0, s, 2s, ... (s = max(1, C / 5)), from
// 0 to 5 x the largest 98th percentile of a column's values. (0, 0) without columns.
vec2<double> frequencyChartColourRange(const refsT<heapT<float>>& columns);

// A magnitude spectrum of M bins (bin j at j / (2 M dt)) laid out as the chart's plot reads a
// column: element k stands for the frequency 1 / ((k + 1) dt), i.e. bin 2M / (k + 1), and holds
// the largest of the bins j with 2M / (k + 2) - 1/2 < j <= 2M / (k + 1) + 1/2 (its band, from
// the next element's frequency up to its own, widened by half a bin); elements above the last
// bin are 0. 2M elements, so the lowest element is bin 1. 0 or -108.
statusT frequencyChartPeriodColumn(const heapT<float>& spectrum, heapT<float>* out);
