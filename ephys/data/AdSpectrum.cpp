#include "ephys/data/AdSpectrum.h"

#include "ephys/data/AdConv.h"
#include "core/fftwPlannerLock.h"
#include "platform/dispatch/qvDispatch.h"

#include <fftw3.h>
#include <libalglib/statistics.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Exact for every n >= 1 (a logarithm quotient can fall just below a whole power).
int floorLog2(int64_t n) {
  int l = 0;
  while ((int64_t(1) << (l + 1)) <= n) ++l;
  return l;
}

}  // namespace

QV_VDSP::QV_VDSP(int log2n) {
  if (log2n < 1 || log2n > 40) return;
  const int64_t n = int64_t(1) << log2n;
  in_ = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(n)));
  out_ = static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * size_t(n / 2 + 1)));
  if (!in_ || !out_) return;
  std::lock_guard<std::mutex> lock(fftwPlannerLock());
  plan_ = fftwf_plan_dft_r2c_1d(int(n), in_, reinterpret_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
  if (plan_) n_ = n;
}

QV_VDSP::~QV_VDSP() {
  if (plan_) {
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  }
  fftwf_free(in_);
  fftwf_free(out_);
}

void QV_VDSP::forward() {
  if (plan_) fftwf_execute(static_cast<fftwf_plan>(plan_));
}

statusT magnitudeSpectrum(const int16_t* samples, int64_t n, heapT<float>* out) {
  if (!out) return kErrGeneral;
  if (n < 2 || !samples) {
    out->resize(0);
    return 0;
  }
  const int log2n = floorLog2(n);
  const int64_t len = int64_t(1) << log2n;
  QV_VDSP fft(log2n);
  if (!fft.isValid()) return kErrNoMemory;
  float* x = fft.input();
  const double step = 2 * M_PI / double(len);
  for (int64_t k = 0; k < len; ++k) x[k] = float(samples[k] * (0.5 * (1 - std::cos(step * double(k)))));
  fft.forward();
  const int64_t m = len / 2;
  if (out->resize(m) != 0 || out->count() != m) return kErrNoMemory;
  const float* r = fft.result();
  float* o = out->data();
  // Both the DC bin and the others are 2 |X[k]|: the Nyquist term is not folded into bin 0.
  for (int64_t k = 0; k < m; ++k) o[k] = 2.0f * std::hypot(r[2 * k], r[2 * k + 1]);
  return 0;
}

statusT channelSpectra(AdConv* ad, refsT<heapT<float>>* magnitude) {
  if (!ad || !magnitude) return kErrGeneral;
  const int64_t n = ad->samples.w_;
  if (!ad->databuf_valid || n < 10) return kErrNothingChanged;
  const int channels = std::clamp(ad->channel_num, 1, AdConv::kMaxChannels);
  // The (possibly filtered) samples are fetched here: a filtered copy is made on first use.
  std::vector<const short*> data(size_t(channels), nullptr);
  for (int c = 0; c < channels; ++c) {
    data[size_t(c)] = ad->channelData(c);
    if (!data[size_t(c)]) return kErrNothingChanged;
  }
  if (magnitude->setCount(channels) != 0 || magnitude->count() != channels) return kErrNoMemory;
  std::vector<statusT> status(size_t(channels), 0);
  dispatch_apply(size_t(channels), dispatch_get_global_queue(0, 0), [&](size_t c) {
    status[c] = magnitudeSpectrum(data[c], n, magnitude->elementAt(int64_t(c)));
  });
  for (statusT st : status)
    if (st != 0) return st;
  return 0;
}

int64_t frequencyChartColumnCount(double durationSec, double windowSec) {
  if (!(windowSec > 0) || !(durationSec > 0)) return 0;
  // A hair of slack, so that 60 s in windows of 10 s is 6 windows however the quotient rounds.
  const double c = std::floor(durationSec / windowSec * (1 + 1e-12));
  return c >= 1e9 ? int64_t(1e9) : int64_t(c);
}

statusT frequencyChartColumns(const int16_t* data, int64_t samples, double intervalSec, double durationSec,
                              double windowSec, refsT<heapT<float>>* columns, heapT<int32_t>* times) {
  if (!columns || !times) return kErrGeneral;
  int64_t count = frequencyChartColumnCount(durationSec, windowSec);
  const double w = intervalSec > 0 ? std::floor(windowSec / intervalSec * (1 + 1e-12)) : 0;
  const int64_t width = w >= 1 && w < 1e15 ? int64_t(w) : 0;
  if (!data || samples < 1 || width < 1) count = 0;
  count = std::min(count, samples);  // a column is at least one sample wide
  if (columns->setCount(count) != 0 || columns->count() != count) return kErrNoMemory;
  if (times->resize(count) != 0 || times->count() != count) return kErrNoMemory;
  std::vector<statusT> status(size_t(count), 0);
  dispatch_apply(size_t(count), dispatch_get_global_queue(0, 0), [&](size_t i) {
    const int64_t first = std::min(int64_t(i) * width, samples);
    const int64_t last = std::min(first + width, samples);
    status[i] = magnitudeSpectrum(data + first, last - first, columns->elementAt(int64_t(i)));
    times->data()[i] = int32_t(std::trunc(double(i) * windowSec));
  });
  for (statusT st : status)
    if (st != 0) return st;
  return 0;
}

vec2<double> frequencyChartColourRange(const refsT<heapT<float>>& columns) {
  const int64_t c = columns.count();
  vec2<double> range(0, 0);
  bool first = true;
  const int64_t step = std::max<int64_t>(1, c / 5);
  for (int64_t i = 0; i < c; i += step) {
    const heapT<float>* col = columns.elementAt(i);
    const int64_t n = col ? col->count() : 0;
    if (n < 1) continue;
    double p98 = 0;
    try {
      alglib::real_1d_array a;
      a.setlength(alglib::ae_int_t(n));
      for (int64_t k = 0; k < n; ++k) a[alglib::ae_int_t(k)] = col->data()[k];
      alglib::samplepercentile(a, alglib::ae_int_t(n), 0.98, p98);
    } catch (const alglib::ap_error&) {
      continue;
    }
    const vec2<double> pair(0, 5 * p98);
    if (first) {
      range = pair;
      first = false;
    } else {
      range.x = std::min(range.x, pair.x);
      range.y = std::max(range.y, pair.y);
    }
  }
  return range;
}

statusT frequencyChartPeriodColumn(const heapT<float>& spectrum, heapT<float>* out)
{
    if (!out)
        return kErrGeneral;
    const int64_t m = spectrum.count();
    const int64_t n = 2 * m;
    if (out->resize(n) != 0 || out->count() != n)
        return kErrNoMemory;
    const float* s = spectrum.data();
    float* o = out->data();
    // Bin j stands for j / (2 M dt); element k for 1 / ((k + 1) dt), that is bin 2M / (k + 1).
    // The plot draws element k over the frequencies from the next element's up to its own, and
    // towards high frequencies these bands are many bins wide: each element shows the largest
    // of the bins whose own half-bin reaches into its band, so that a tone shows in the rows of
    // its frequency at its amplitude (less at most the window's scalloping half-way between
    // bins) instead of vanishing between two elements. Where the bands are narrower than a bin
    // that is the bin nearest the element's frequency.
    auto binOf = [n](int64_t k) { return double(n) / double(k + 1); };
    for (int64_t k = 0; k < n; ++k) {
        const int64_t first = int64_t(std::floor(binOf(k + 1) - 0.5)) + 1;
        const int64_t last = std::min<int64_t>(m - 1, int64_t(std::floor(binOf(k) + 0.5)));
        float best = 0.0f;
        for (int64_t j = first; j <= last; ++j)
            best = j == first ? s[j] : std::max(best, s[j]);
        o[k] = best;
    }
    return 0;
}
