#pragma once
// The moving average, FFT band filter and IIR run of the A/D filter as they were before the
// moving average ran inline, the FFT plans were kept and the IIR state moved into registers:
// through ALGLIB's filtersma, fftc1d and fftc1dinv, and the section loop with its state in
// memory. Kept to compare the new code with, bit for bit.

#include "ephys/data/AdFilter.h"
#include "core/iirFilter.h"
#include "core/saturatingCast.h"
#include "tests/core/formerIirFilter.h"

#include <libalglib/dataanalysis.h>
#include <libalglib/fasttransforms.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace formerAdFilter {

inline void store(double v, int16_t* out) { *out = saturatingTrunc<int16_t>(v); }
inline void store(double v, float* out) { *out = float(v); }

template <class In, class Out>
void copyThrough(const In* in, Out* out, int64_t n) {
  if constexpr (std::is_same_v<In, Out>) {
    if (n > 0 && in != out) std::memmove(out, in, size_t(n) * sizeof(Out));
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = Out(in[i]);
  }
}

template <class Out>
void storeAll(const double* v, Out* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) store(v[i], out + i);
}

// Kind 1 (the caller has refused a window below 1 and n < 1).
template <class In, class Out>
statusT movingAverage(int32_t k, const In* in, Out* out, int64_t n) {
  try {
    alglib::real_1d_array x;
    x.setlength(alglib::ae_int_t(n));
    for (int64_t i = 0; i < n; ++i) x[alglib::ae_int_t(i)] = in[i];
    alglib::filtersma(x, alglib::ae_int_t(n), k);
    storeAll(x.getcontent(), out, n);
  } catch (const alglib::ap_error&) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  return 0;
}

// The band edges as the filter now places them (the first bin at or above a frequency), so
// that the comparison is of the transforms.
inline int64_t binOf(double f, int64_t n, double rateHz) {
  if (!(rateHz > 0) || !(f > 0)) return 0;
  const double b = std::ceil(f * double(n) / rateHz - 1e-9);
  return b >= double(n) ? n : int64_t(b);
}

template <class In, class Out>
statusT fftFilter(const FilterRecord* f, const In* in, Out* out, int64_t n, double rateHz) {
  if (f->k < 0 || f->k > 2) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  if (n < 1) return 0;
  try {
    alglib::complex_1d_array a;
    a.setlength(alglib::ae_int_t(n));
    for (int64_t i = 0; i < n; ++i) a[alglib::ae_int_t(i)] = alglib::complex(double(in[i]), 0);
    alglib::fftc1d(a, alglib::ae_int_t(n));
    int64_t lo = 0, hi = n;
    if (f->k == 0) {
      hi = binOf(f->param[1], n, rateHz);
    } else if (f->k == 1) {
      lo = binOf(f->param[1], n, rateHz);
    } else {
      lo = binOf(f->param[1] - f->param[2] / 2, n, rateHz);
      hi = binOf(f->param[1] + f->param[2] / 2, n, rateHz);
    }
    for (int64_t j = 0; j < n; ++j) {
      const int64_t m = std::min(j, n - j);
      if (m < lo || m >= hi) a[alglib::ae_int_t(j)] = alglib::complex(0, 0);
    }
    alglib::fftc1dinv(a, alglib::ae_int_t(n));
    for (int64_t i = 0; i < n; ++i) store(a[alglib::ae_int_t(i)].x, out + i);
  } catch (const alglib::ap_error&) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  return 0;
}

// iir::Filter::process from rest.
inline void process(const std::vector<iir::Biquad>& sections, float* x, int64_t n) {
  FormerIirFilter(sections).process(x, n);
}

// The IIR kinds once the design has succeeded.
template <class In, class Out>
void iirRun(const std::vector<iir::Biquad>& sections, const In* in, Out* out, int64_t n) {
  if constexpr (std::is_same_v<Out, float>) {
    copyThrough(in, out, n);
    process(sections, out, n);
  } else {
    std::vector<float> x(size_t(std::max<int64_t>(n, 0)));
    for (int64_t i = 0; i < n; ++i) x[size_t(i)] = float(in[i]);
    process(sections, x.data(), n);
    for (int64_t i = 0; i < n; ++i) store(double(x[size_t(i)]), out + i);
  }
}

}  // namespace formerAdFilter
