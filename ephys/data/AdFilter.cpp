#include "ephys/data/AdFilter.h"

#include "core/iirFilter.h"
#include "core/saturatingCast.h"

#include <libalglib/alglibinternal.h>
#include <libalglib/dataanalysis.h>
#include <libalglib/statistics.h>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_wavelet.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <emmintrin.h>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// The same filters run on raw 16-bit samples (results truncated toward zero within the 16-bit
// range) and on float time courses (results rounded to float).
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

// Samples as floats (exact), eight at a time.
void codesToFloats(const int16_t* in, float* x, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_ps(x + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)));
    _mm_storeu_ps(x + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)));
  }
  for (; i < n; ++i) x[i] = float(in[i]);
}

// store() of float results, eight at a time: held within the 16-bit range first (where
// truncation then gives the same ends), NaN as 0.
void floatsToCodes(const float* x, int16_t* out, int64_t n) {
  int64_t i = 0;
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  const auto codes = [&](__m128 v) {
    const __m128 held = _mm_and_ps(_mm_min_ps(_mm_max_ps(v, lo), hi), _mm_cmpord_ps(v, v));
    return _mm_cvttps_epi32(held);
  };
  for (; i + 8 <= n; i += 8) {
    const __m128i a = codes(_mm_loadu_ps(x + i)), b = codes(_mm_loadu_ps(x + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  for (; i < n; ++i) store(double(x[i]), out + i);
}

template <class Out>
void storeAll(const double* v, Out* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) store(v[i], out + i);
}

// The trailing moving average of kind 1, as ALGLIB's filtersma computes it, operation for
// operation (so that filtered values stay what they were): a running sum over the window ending
// at each sample, walked from the last sample back, with fewer terms at the start, and reset to
// exactly 0 when every term in it is 0. Out of place: every sample is read before its own
// result is written, and later steps read only earlier samples, so in and out may be one array.
// A sample that is not finite makes no filter, as ALGLIB refuses it.
template <class In, class Out>
statusT trailingMean(int64_t k, const In* in, Out* out, int64_t n) {
  if constexpr (!std::is_integral_v<In>) {
    for (int64_t i = 0; i < n; ++i)
      if (!std::isfinite(double(in[i]))) {
        copyThrough(in, out, n);
        return kErrGeneral;
      }
  }
  if (n <= 1 || k == 1) {
    copyThrough(in, out, n);
    return 0;
  }
  const int64_t start = std::max<int64_t>(n - k, 0);
  double sum = 0;
  int64_t terms = 0;
  for (int64_t i = start; i < n; ++i) {
    sum += double(in[i]);
    ++terms;
  }
  int64_t zeros = 0;  // the run of zero samples from the window's first one on
  for (int64_t i = start; i < n && double(in[i]) == 0; ++i) ++zeros;
  // Whole windows: the sample k back enters the sum.
  int64_t i = n - 1;
  for (; i >= k; --i) {
    const double v = double(in[i]);
    const double entering = double(in[i - k]);
    store(sum / double(terms), out + i);
    sum = sum - v + entering;
    zeros = entering != 0 ? 0 : std::min(zeros + 1, k);
    if (zeros == terms) sum = 0;
  }
  // The first k samples: the window shrinks.
  for (; i >= 0; --i) {
    const double v = double(in[i]);
    store(sum / double(terms), out + i);
    sum = sum - v;
    --terms;
    zeros = std::min(zeros, i + 1);
    if (zeros == terms) sum = 0;
  }
  return 0;
}

// Kinds 1 and 2 through ALGLIB, whose errors stay here.
template <class In, class Out>
statusT movingAverage(bool regression, int32_t k, const In* in, Out* out, int64_t n) {
  if (!regression) return trailingMean(k, in, out, n);
  try {
    alglib::real_1d_array x;
    x.setlength(alglib::ae_int_t(n));
    for (int64_t i = 0; i < n; ++i) x[alglib::ae_int_t(i)] = in[i];
    if (regression) alglib::filterlrma(x, alglib::ae_int_t(n), k);
    else alglib::filtersma(x, alglib::ae_int_t(n), k);
    storeAll(x.getcontent(), out, n);
  } catch (const alglib::ap_error&) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  return 0;
}

// The running median over forward windows: a histogram of the 65,536 sample values with a
// cursor on the median, moved by whole blocks of 256 empty values where it can. A window moves
// by one sample, so the cursor usually moves only a few values.
class RankHistogram {
 public:
  RankHistogram() : h_(65536, 0), block_(256, 0) {}
  void add(int16_t v) { change(uint32_t(int32_t(v) + 32768), +1); }
  void remove(int16_t v) { change(uint32_t(int32_t(v) + 32768), -1); }
  // The sample value of rank r (0-based) among those held.
  int32_t at(int64_t r) {
    while (below_ > r) {
      if ((cur_ & 255u) == 0 && below_ - int64_t(block_[(cur_ >> 8) - 1]) > r) {
        below_ -= block_[(cur_ >> 8) - 1];
        cur_ -= 256;
      } else {
        --cur_;
        below_ -= h_[cur_];
      }
    }
    while (below_ + int64_t(h_[cur_]) <= r) {
      if ((cur_ & 255u) == 0 && below_ + int64_t(block_[cur_ >> 8]) <= r) {
        below_ += block_[cur_ >> 8];
        cur_ += 256;
      } else {
        below_ += h_[cur_];
        ++cur_;
      }
    }
    return int32_t(cur_) - 32768;
  }

 private:
  void change(uint32_t idx, int d) {
    h_[idx] = uint32_t(int64_t(h_[idx]) + d);
    block_[idx >> 8] = uint32_t(int64_t(block_[idx >> 8]) + d);
    if (idx < cur_) below_ += d;
  }
  std::vector<uint32_t> h_, block_;
  uint32_t cur_ = 32768;
  int64_t below_ = 0;  // values held below cur_
};

void runningMedian(int32_t k, const int16_t* in, int16_t* out, int64_t n) {
  if (n < 2) {
    copyThrough(in, out, n);
    return;
  }
  RankHistogram hist;
  const int64_t w = std::min<int64_t>(k, n);
  for (int64_t j = 0; j < w; ++j) hist.add(in[j]);
  int16_t last = in[n - 1];
  for (int64_t i = 0; i <= n - 2; ++i) {
    // The window is in[i .. i + m - 1], m = min(k, n - i).
    const int64_t m = std::min<int64_t>(k, n - i);
    double med;
    if (m % 2) {
      med = hist.at(m / 2);
    } else {
      const int32_t a = hist.at(m / 2 - 1);
      const int32_t b = hist.at(m / 2);
      med = (double(a) + double(b)) / 2;
    }
    const int16_t value = saturatingTrunc<int16_t>(med);
    hist.remove(in[i]);
    if (i + k < n) hist.add(in[i + k]);
    out[i] = value;  // written after in[i] was used, so in and out may be one array
  }
  out[n - 1] = last;
}

// The running median of real values: the forward window kept sorted (NaN sorts last, so the
// order stays total). In and out may be one array.
template <class In, class Out>
void runningMedianReal(int32_t k, const In* in, Out* out, int64_t n) {
  if (n < 2) {
    copyThrough(in, out, n);
    return;
  }
  const auto less = [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
  std::vector<double> win;
  const int64_t w = std::min<int64_t>(k, n);
  win.reserve(size_t(w));
  for (int64_t j = 0; j < w; ++j) win.insert(std::upper_bound(win.begin(), win.end(), double(in[j]), less), double(in[j]));
  const double last = double(in[n - 1]);
  for (int64_t i = 0; i <= n - 2; ++i) {
    const size_t m = win.size();
    const double med = m % 2 ? win[m / 2] : (win[m / 2 - 1] + win[m / 2]) / 2;
    const double gone = double(in[i]);
    auto at = std::lower_bound(win.begin(), win.end(), gone, less);
    if (at != win.end()) win.erase(at);
    if (i + k < n) {
      const double v = double(in[i + k]);
      win.insert(std::upper_bound(win.begin(), win.end(), v, less), v);
    }
    store(med, out + i);
  }
  store(last, out + n - 1);
}

// The first bin whose frequency (j x rate / n) is at or above F, within 0 .. n: a band runs
// from its lower frequency up to, not including, its upper one. (The bin below, whose
// frequency lies under F, belongs below the cut-off: a low-pass at 1000 Hz keeps a 999-Hz
// component.) A hair's tolerance keeps a frequency that falls on a bin in that bin.
int64_t binOf(double f, int64_t n, double rateHz) {
  if (!(rateHz > 0) || !(f > 0)) return 0;
  const double b = std::ceil(f * double(n) / rateHz - 1e-9);
  return b >= double(n) ? n : int64_t(b);
}

// ALGLIB's complex FFT as fftc1d runs it (its plan applied to the values interleaved as real,
// imaginary), with the plans kept between calls: making a plan (twiddle factors, buffers) costs
// more than a transform of a few hundred thousand points, and a filter cache transforms every
// unit at the same size. A plan's work buffer makes it one caller's at a time, so idle plans wait
// in a pool taken from and given back under a lock. The library reports errors by a long jump,
// caught in alglibCall (no C++ object with a destructor lives across the jump).
struct FftPlan {
  int64_t n = 0;
  alglib_impl::fasttransformplan plan;
  alglib_impl::ae_vector buf;  // 2n doubles
  bool made = false;
};

// Runs one library call with an error state whose long jump lands here: false when it failed.
template <class Call>
bool alglibCall(const Call& call) {
  alglib_impl::ae_state st;
  jmp_buf jump;
  alglib_impl::ae_state_init(&st);
  if (setjmp(jump)) {
    alglib_impl::ae_state_clear(&st);
    return false;
  }
  alglib_impl::ae_state_set_break_jump(&st, &jump);
  call(&st);
  alglib_impl::ae_state_clear(&st);
  return true;
}

bool makeFftPlan(FftPlan* p, int64_t n) {
  // The library insists on zeroed structures before it initialises them.
  std::memset(static_cast<void*>(&p->plan), 0, sizeof p->plan);
  std::memset(static_cast<void*>(&p->buf), 0, sizeof p->buf);
  const bool ok = alglibCall([&](alglib_impl::ae_state* st) {
    alglib_impl::ae_vector_init(&p->buf, alglib_impl::ae_int_t(2 * n), alglib_impl::DT_REAL, st, false);
    alglib_impl::_fasttransformplan_init(&p->plan, st, false);
    alglib_impl::ftcomplexfftplan(alglib_impl::ae_int_t(n), 1, &p->plan, st);
  });
  if (ok) {
    p->n = n;
    p->made = true;
  }
  return ok;
}

bool applyFftPlan(FftPlan* p) {
  return alglibCall([&](alglib_impl::ae_state* st) { alglib_impl::ftapplyplan(&p->plan, &p->buf, 0, 1, st); });
}

void freeFftPlan(FftPlan* p) {
  if (!p->made) return;
  alglib_impl::_fasttransformplan_destroy(&p->plan);
  alglib_impl::ae_vector_destroy(&p->buf);
  p->made = false;
}

class FftPlanPool {
 public:
  ~FftPlanPool() {
    for (FftPlan* p : idle_) {
      freeFftPlan(p);
      delete p;
    }
  }
  // A plan of n points, or null when the library cannot make one.
  FftPlan* take(int64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = idle_.size(); i-- > 0;)
      if (idle_[i]->n == n) {
        FftPlan* p = idle_[i];
        idle_.erase(idle_.begin() + long(i));
        idlePoints_ -= n;
        return p;
      }
    auto* p = new FftPlan;
    if (!makeFftPlan(p, n)) {
      delete p;
      return nullptr;
    }
    return p;
  }
  // Keeps the plan for the next caller; the oldest idle plans go beyond two million points.
  void give(FftPlan* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(p);
    idlePoints_ += p->n;
    while (idle_.size() > 1 && (idlePoints_ > kMaxIdlePoints || idle_.size() > kMaxIdlePlans)) {
      FftPlan* old = idle_.front();
      idle_.erase(idle_.begin());
      idlePoints_ -= old->n;
      freeFftPlan(old);
      delete old;
    }
  }

 private:
  // A plan holds a few tens of bytes per point: at most some 100 MB wait idle.
  static constexpr int64_t kMaxIdlePoints = int64_t(1) << 21;
  static constexpr size_t kMaxIdlePlans = 8;
  std::mutex mutex_;
  std::vector<FftPlan*> idle_;
  int64_t idlePoints_ = 0;
};

FftPlanPool& fftPlans() {
  static FftPlanPool pool;
  return pool;
}

// FFT band filter. A bin j stands for the frequency min(j, n - j) x rate / n (the upper half
// holds the negative frequencies), so a bin and its mirror are kept or cleared together and
// the inverse transform is the filtered trace itself. The steps are those of ALGLIB's fftc1d and
// fftc1dinv on the complex trace, operation for operation: the forward transform, cleared bins,
// the inverse as the conjugate's forward transform divided by n (only the real parts are kept).
template <class In, class Out>
statusT fftFilter(const FilterRecord* f, const In* in, Out* out, int64_t n, double rateHz) {
  if (f->k < 0 || f->k > 2) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  if (n < 1) return 0;
  if constexpr (!std::is_integral_v<In>) {
    // The library refuses values that are not finite.
    for (int64_t i = 0; i < n; ++i)
      if (!std::isfinite(double(in[i]))) {
        copyThrough(in, out, n);
        return kErrGeneral;
      }
  }
  FftPlan* plan = fftPlans().take(n);
  if (!plan) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  double* a = plan->buf.ptr.p_double;
  for (int64_t i = 0; i < n; ++i) {
    a[2 * i] = double(in[i]);
    a[2 * i + 1] = 0;
  }
  // A single point is its own transform.
  bool ok = n == 1 || applyFftPlan(plan);
  int64_t lo = 0, hi = n;  // bins kept: lo <= min(j, n - j) < hi
  if (f->k == 0) {
    hi = binOf(f->param[1], n, rateHz);
  } else if (f->k == 1) {
    lo = binOf(f->param[1], n, rateHz);
  } else {
    lo = binOf(f->param[1] - f->param[2] / 2, n, rateHz);
    hi = binOf(f->param[1] + f->param[2] / 2, n, rateHz);
  }
  if (ok) {
    for (int64_t j = 0; j < n; ++j) {
      const int64_t m = std::min(j, n - j);
      if (m < lo || m >= hi) a[2 * j] = a[2 * j + 1] = 0;
      a[2 * j + 1] = -a[2 * j + 1];
    }
    ok = n == 1 || applyFftPlan(plan);
  }
  if (ok) {
    const double count = double(n);
    for (int64_t i = 0; i < n; ++i) store(a[2 * i] / count, out + i);
  } else {
    copyThrough(in, out, n);
  }
  if (ok) {
    fftPlans().give(plan);
  } else {  // a plan the library failed in is not trusted again
    freeFftPlan(plan);
    delete plan;
  }
  return ok ? 0 : kErrGeneral;
}

template <class In, class Out>
statusT iirFilter(const FilterRecord* f, const In* in, Out* out, int64_t n, double rateHz) {
  std::vector<iir::Biquad> sections;
  const double order = std::clamp(std::isnan(f->param[0]) ? 0.0 : std::trunc(f->param[0]), -1.0, 7.0);
  statusT st = kErrGeneral;
  if (f->k >= 0 && f->k <= 2)
    st = iir::design(f->mode == 3 ? iir::Family::Butterworth : iir::Family::Bessel, iir::Pass(f->k), int(order),
                     rateHz, f->param[1], f->param[2], &sections);
  if (st != 0) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  iir::Filter filter(std::move(sections));
  if constexpr (std::is_same_v<Out, float>) {
    // float output: filtered in place there, without a second buffer
    copyThrough(in, out, n);
    filter.process(out, n);
  } else {
    std::vector<float> x(size_t(std::max<int64_t>(n, 0)));
    codesToFloats(in, x.data(), n);
    filter.process(x.data(), n);
    floatsToCodes(x.data(), out, n);
  }
  return 0;
}

// The library's default handler aborts the program; its codes are checked instead.
void gslErrorsAsCodes() {
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

template <class In, class Out>
statusT waveletFilter(const FilterRecord* f, const In* in, Out* out, int64_t n, double rateHz) {
  if (f->k < 0 || f->k > 2) {
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  if (n < 1) {  // nothing to transform: a zero-length transform makes no filter
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  gslErrorsAsCodes();
  static const int daubechies[] = {4, 6, 8, 10, 12, 14, 16, 18, 20};
  static const int haar[] = {2};
  static const int bspline[] = {103, 105, 202, 204, 206, 208, 301, 303, 305, 307, 309};
  const double fam = std::isnan(f->waveletFamily) ? 0 : std::clamp(std::trunc(f->waveletFamily), 0.0, 5.0);
  const int family = int(fam);
  const gsl_wavelet_type* types[] = {gsl_wavelet_daubechies, gsl_wavelet_daubechies_centered, gsl_wavelet_haar,
                                     gsl_wavelet_haar_centered, gsl_wavelet_bspline, gsl_wavelet_bspline_centered};
  const int* members = family < 2 ? daubechies : family < 4 ? haar : bspline;
  const int count = family < 2 ? 9 : family < 4 ? 1 : 11;
  const double idxD = std::isnan(f->waveletMember) ? 0 : std::trunc(f->waveletMember);
  int index;
  if (idxD < 0 || idxD >= count) index = count - 1;
  else if (idxD < 1) index = 0;
  else index = int(idxD);
  int64_t length = 1;
  while (length < n) length *= 2;
  std::vector<double> data(static_cast<size_t>(length));
  for (int64_t i = 0; i < n; ++i) data[size_t(i)] = double(in[i]);
  // A single sample is a whole transform of its own (length 1, no levels): nothing to pad, and
  // it comes back as it was, a filter like any other rather than a failed one.
  if (length > n) std::fill(data.begin() + long(n), data.end(), (double(in[n - 1]) + double(in[n - 2])) / 2);

  gsl_wavelet* w = gsl_wavelet_alloc(types[family], size_t(members[index]));
  gsl_wavelet_workspace* work = w ? gsl_wavelet_workspace_alloc(size_t(length)) : nullptr;
  if (!w || !work) {
    if (w) gsl_wavelet_free(w);
    copyThrough(in, out, n);
    return kErrGeneral;
  }
  int st = gsl_wavelet_transform_forward(w, data.data(), 1, size_t(length), work);
  if (st == GSL_SUCCESS) {
    const double df = rateHz / double(length);
    const double h = f->k == 2 ? f->param[2] / 2 : 0;
    const double low = f->param[1] - h, high = f->param[1] + h;
    for (int64_t j = 1; j < length; j *= 2) {
      const double freq = double(j) * df;
      const bool clear = (f->k == 0 && freq > low) || (f->k == 1 && freq < low) ||
                         (f->k == 2 && (freq < low || freq > high));
      if (clear) std::fill_n(data.begin() + long(j), size_t(j), 0.0);
    }
    st = gsl_wavelet_transform_inverse(w, data.data(), 1, size_t(length), work);
    if (st == GSL_SUCCESS) storeAll(data.data(), out, n);
  }
  gsl_wavelet_workspace_free(work);
  gsl_wavelet_free(w);
  return statusT(st);
}

}  // namespace

double windowMedian(const int16_t* x, int64_t m) {
  if (m < 1) return 0;
  try {
    alglib::real_1d_array a;
    a.setlength(alglib::ae_int_t(m));
    for (int64_t i = 0; i < m; ++i) a[alglib::ae_int_t(i)] = x[i];
    double med = 0;
    alglib::samplemedian(a, alglib::ae_int_t(m), med);
    return med;
  } catch (const alglib::ap_error&) {
    return 0;
  }
}

namespace {

template <class In, class Out>
statusT filterSamples(const FilterRecord* f, const In* in, Out* out, int64_t n, double rateHz) {
  if (!f || f->mode < 1 || f->mode > 7) return kErrNotSupported;
  if (n < 0 || (n > 0 && (!in || !out))) return kErrGeneral;
  switch (f->mode) {
    case 1:
    case 2:
    case 7:
      // A window below 1 makes no filter (ALGLIB would throw on it).
      if (f->k < 1) {
        copyThrough(in, out, n);
        return kErrGeneral;
      }
      if (f->mode == 7) {
        if constexpr (std::is_same_v<In, int16_t> && std::is_same_v<Out, int16_t>) runningMedian(f->k, in, out, n);
        else runningMedianReal(f->k, in, out, n);
        return 0;
      }
      return n > 0 ? movingAverage(f->mode == 2, f->k, in, out, n) : 0;
    case 3:
    case 5:
      return iirFilter(f, in, out, n, rateHz);
    case 4:
      return fftFilter(f, in, out, n, rateHz);
    default:
      return waveletFilter(f, in, out, n, rateHz);
  }
}

}  // namespace

statusT filterAdChannel(const FilterRecord* f, const int16_t* in, int16_t* out, int64_t n, double rateHz) {
  return filterSamples(f, in, out, n, rateHz);
}

statusT filterSamples(const FilterRecord* f, const double* in, float* out, int64_t n, double rateHz) {
  return filterSamples<double, float>(f, in, out, n, rateHz);
}

statusT filterSamplesInPlace(const FilterRecord* f, float* x, int64_t n, double rateHz) {
  return filterSamples<float, float>(f, x, x, n, rateHz);
}

QString digitalFilterName(const FilterRecord& f, bool failed, bool quiet) {
  if (f.mode == 0) return quiet ? QString() : QStringLiteral("filter:none");
  // The filters take 0 as low pass and 1 as high pass; the name calls every other value band pass.
  const char* pass = f.k == 0 ? "lowpass" : f.k == 1 ? "highpass" : "bandpass";
  QString name, params;
  switch (f.mode) {
    case 1:
    case 2:
    case 7:
      name = f.mode == 1 ? QStringLiteral("Moving average") : f.mode == 2 ? QStringLiteral("Linear regress") : QStringLiteral("Median");
      params = QString::asprintf("(%d)", int(f.k));
      break;
    case 3:
    case 4:
    case 5:
      name = f.mode == 3 ? QStringLiteral("Butterworth") : f.mode == 4 ? QStringLiteral("FFT") : QStringLiteral("Bessel");
      params = QString::asprintf("(%s %.0f %g)", pass, f.param[0], f.param[1]);
      break;
    case 6: {
      static const char* const families[] = {"daubechies", "daubechies-centered", "haar",
                                             "haar-centered", "bspline", "bspline-centered"};
      const double fam = std::isnan(f.waveletFamily) ? 0 : std::clamp(std::trunc(f.waveletFamily), 0.0, 5.0);
      name = QStringLiteral("Wavelet ") + QLatin1String(families[int(fam)]);
      params = QString::asprintf("(%s %g)", pass, f.param[1]);
      break;
    }
    default:
      name = QStringLiteral("none");
      break;
  }
  if (failed) params += QStringLiteral("error");
  return name + QLatin1Char(' ') + params;
}
