#pragma once
// The digital filter of one A/D channel (and of time courses, below): moving averages, running median, Butterworth and
// Bessel IIR, FFT band filter and wavelet band filter, on the channel's raw 16-bit samples.
// Filtered values are truncated toward zero and kept within the 16-bit range.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>

// One channel's filter settings.
struct FilterRecord {
  uint32_t mode = 0;   // 1 moving average, 2 linear-regression average, 3 Butterworth, 4 FFT,
                       // 5 Bessel, 6 wavelet, 7 running median (0: none, not filtered)
  int32_t k = 5;       // window (1, 2, 7) or pass (3-6: 0 low, 1 high, 2 band)
  double param[3] = {0, 0, 0};  // order (3, 5); cut-off or centre Hz (3-6); band width Hz
  double waveletFamily = 0;     // 6: 0 Daubechies, 1 centred, 2 Haar, 3 centred, 4 B-spline, 5 centred
  double waveletMember = 0;     // 6: index into the family's members
};

// Filters n samples of `in` into `out` (both n long); `rateHz` = 1 / sampling interval.
// 0; 270 for a mode outside 1-7 (`out` untouched); 256 for settings that make no filter (a
// window below 1, an IIR design refused, a pass selector outside 0-2) or a failure of the
// numerical library, `out` then a copy of `in`; a wavelet transform's failure gives the
// wavelet library's own status; a wavelet over no samples makes no filter (256).
statusT filterAdChannel(const FilterRecord* f, const int16_t* in, int16_t* out, int64_t n, double rateHz);

// The same filters on real-valued samples (time courses): results rounded to float instead of
// truncated; statuses as above. The running median takes the mean of the middle two for an
// even window. `filterSamplesInPlace` filters x itself (the IIR kinds need no second buffer).
statusT filterSamples(const FilterRecord* f, const double* in, float* out, int64_t n, double rateHz);
statusT filterSamplesInPlace(const FilterRecord* f, float* x, int64_t n, double rateHz);

// The display name of a setting, such as "Butterworth (lowpass 4 100)" or "Median (5)"; "error"
// appended to the parameters when `failed`. Mode 0: "filter:none", or "" when `quiet`.
QString digitalFilterName(const FilterRecord& f, bool failed, bool quiet);

// The median of m samples (the mean of the middle two for even m); 0 for m < 1.
double windowMedian(const int16_t* x, int64_t m);
