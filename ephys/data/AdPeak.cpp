#include "AdPeak.h"

#include "curveFit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Integer part of a quotient as an index; huge or undefined quotients are pinned far outside
// any sweep rather than overflowing the conversion.
int64_t indexOf(double q)
{
    if (std::isnan(q))
        return 0;
    if (q >= 9.0e18)
        return int64_t(9000000000000000000LL);
    if (q <= -9.0e18)
        return -int64_t(9000000000000000000LL);
    return int64_t(q);
}

bool modeUsesBaseline(int mode)
{
    return mode == AdPeak::kPeakMin || mode == AdPeak::kPeakMax || mode == AdPeak::kMean ||
           mode == AdPeak::kPeakBoth;
}

bool modeUsesSearch(int mode)
{
    return modeUsesBaseline(mode) || mode == AdPeak::kTau || mode == AdPeak::kSlopeRise ||
           mode == AdPeak::kSlopeFall || mode == AdPeak::kCount;
}

} // namespace

// ---- free kernels ----------------------------------------------------------------------------

statusT searchAveragedExtremum(const short* x, bool findMax, int64_t lo, int64_t hi, int64_t searchStart,
                               int64_t searchEnd, int pre, int post, int16_t* value, int64_t* position)
{
    const int64_t n = int64_t(pre) + int64_t(post) + 1;
    if (n <= 0 || !x || hi < lo)
        return kErrGeneral;
    const int64_t last = std::min(searchEnd + post, hi);
    const int64_t p = std::max(lo + pre, searchStart);
    auto inside = [&](int64_t i) { return i >= lo && i <= hi; };
    int64_t count = 0, sum = 0;
    for (int64_t i = p - pre; i <= p + post; ++i)
        if (inside(i)) {
            sum += x[i];
            ++count;
        }
    if (count == 0)
        return kErrGeneral;
    float best = float(sum) / float(count);
    int64_t bestNewest = p + post;
    for (int64_t newest = p + post + 1; newest <= last; ++newest) {
        if (inside(newest)) {
            sum += x[newest];
        } else {
            continue;  // nothing enters the window; it only happens with a negative width
        }
        const int64_t oldest = newest - n;
        if (inside(oldest))
            sum -= x[oldest];
        else
            ++count;
        if (count <= 0)
            continue;
        const float average = float(sum) / float(count);
        if (findMax ? average > best : average < best) {
            best = average;
            bestNewest = newest;
        }
    }
    *position = std::max(lo, bestNewest - post);
    *value = int16_t(int32_t(best));
    return 0;
}

int32_t maxSlopeOverLag(const short* x, int64_t count, int64_t lag, bool rising, int64_t* index)
{
    if (!x || lag < 0 || lag > count - 1)
        return 0;
    int32_t best = 0;
    bool found = false;
    for (int64_t i = 0; i + lag <= count - 1; ++i) {
        int32_t d = int32_t(x[i + lag]) - int32_t(x[i]);
        if (!rising)
            d = -d;
        if (!found || d > best) {
            best = d;
            *index = i;
            found = true;
        }
    }
    return best;
}

// ---- AdPeak ----------------------------------------------------------------------------------

AdPeak::AdPeak(int modeValue, const char* version) : AdConv(0, version, modeValue)
{
    AdPeakGlobals& g = adPeakGlobals();
    for (int i = 0; i < kMeasureCount; ++i) {
        Peak* p = peaks.add(Peak(this, i));
        if (p) {
            p->peakColor = &g.peakColor[i];
            p->baseColor = &g.baseColor[i];
        }
    }
}

AdPeak::~AdPeak() = default;

int32_t AdPeak::clear()
{
    const int32_t size = AdConv::clear();
    exp_time_of_peak_calc = 0;
    markedInPlot = false;
    smoothenForSlope = true;
    for (int64_t i = 0; i < peaks.count(); ++i)
        peaks.elementAt(i)->clear();
    return size;
}

statusT AdPeak::countEvents(Peak&) { return kErrNotSupported; }

statusT AdPeak::measureAll()
{
    statusT result = kErrGeneral;
    for (int64_t i = 0; i < peaks.count(); ++i) {
        Peak* p = peaks.elementAt(i);
        if (!p->isValid()) {
            p->resultValid = false;
            continue;
        }
        if (p->measure() == 0)
            result = 0;
    }
    return result;
}

int64_t AdPeak::heldSampleCount() const
{
    if (!databuf_valid || !samples.data())
        return 0;
    return std::max<int64_t>(0, std::min<int64_t>(sampling_num, samples.w_));
}

double AdPeak::intervalMs() const { return intervalStep() * double(interval_unit); }

// ---- AdPeak::Peak ------------------------------------------------------------------------------

AdPeak::Peak::Peak(AdPeak* o, int32_t i) : owner(o), index(i) {}

void AdPeak::Peak::clear()
{
    peak_time_u = 0;
    base = 0;
    peakval = 0;
    peakchan = -1;
    peak_mode = kPeakBoth;
    fitType = 0;
    std::fill(std::begin(k), std::end(k), 0.0);
    stim_time_ms = 0;
    is_peak_manual = false;
    resultValid = true;
    peak_width_pre_100us = 20;
    peak_width_post_100us = 20;
    peak_search_from_ms = 0;
    peak_search_width_ms = 50;
    baseline_from_ms = 0;
    baseline_width_ms = 10;
    ratio_min = 0;
    ratio_max = 3;
    eventPositions.resize(0);
}

int64_t AdPeak::Peak::timeIndex(double ms) const
{
    const double dt = owner ? owner->intervalMs() : 0;
    if (!(dt > 0))
        return 1;
    return indexOf(ms / dt);
}

void AdPeak::Peak::clampedWindow(double from, double width, int64_t* start, int64_t* end) const
{
    const int64_t n = owner ? owner->heldSampleCount() : 0;
    *start = std::max<int64_t>(0, timeIndex(from));
    *end = std::min<int64_t>(n - 1, timeIndex(from + width));
}

double AdPeak::Peak::channelScale() const
{
    if (!owner || peakchan < 0 || peakchan >= AdConv::kMaxChannels)
        return 0;
    return owner->channels[peakchan].scale;
}

int16_t AdPeak::Peak::channelZero() const
{
    if (!owner || peakchan < 0 || peakchan >= AdConv::kMaxChannels)
        return 0;
    return owner->channels[peakchan].scale0;
}

void AdPeak::Peak::averagingWidths(int16_t* pre, int16_t* post) const
{
    const double dt = owner ? owner->intervalMs() : 0;
    if (!(dt > 0)) {
        *pre = *post = 1;
        return;
    }
    *pre = int16_t(indexOf(peak_width_pre_100us * 0.1 / dt));
    *post = int16_t(indexOf(peak_width_post_100us * 0.1 / dt));
}

bool AdPeak::Peak::isValid() const
{
    if (!owner || peakchan < 0 || peakchan >= owner->channel_num || peak_mode < 0 || peak_mode > kMaxMode)
        return false;
    if (modeUsesBaseline(peak_mode) &&
        timeIndex(baseline_from_ms + baseline_width_ms) < timeIndex(baseline_from_ms))
        return false;
    if (modeUsesSearch(peak_mode) &&
        timeIndex(peak_search_from_ms + peak_search_width_ms) < timeIndex(peak_search_from_ms))
        return false;
    return true;
}

double AdPeak::Peak::baseValue() const { return (double(base) - channelZero()) * channelScale(); }

double AdPeak::Peak::measuredValue() const
{
    const double scale = channelScale();
    switch (peak_mode) {
    case kPeakMin:
        return (double(base) - peakval) * scale;
    case kPeakMax:
    case kPeakBoth:
        return (double(peakval) - base) * scale;
    case kLevel:
    case kMean:
        return (double(peakval) - channelZero()) * scale;
    case kTau: {
        const double rate = fitType == 0 ? k[2] : k[4];
        return rate == 0 ? 0 : 1.0 / rate;
    }
    case kSlopeRise:
    case kSlopeFall:
        if (peak_width_pre_100us == 0)
            return 0;
        return peakval * scale / (peak_width_pre_100us * 0.1);
    case kRatio: {
        if (!owner || index < 2)
            return 0;
        const Peak* a = owner->peak(0);
        const Peak* b = owner->peak(1);
        if (!a || !b)
            return 0;
        const double denominator = b->measuredValue();
        return denominator == 0 ? 0 : a->measuredValue() / denominator;
    }
    case kCount:
        return double(peakval);
    default:
        return 0;
    }
}

statusT AdPeak::Peak::measure()
{
    if (ignore_me)
        return 0;
    if (peak_mode == kTau)
        return fitCurve();
    const int64_t count = owner ? owner->heldSampleCount() : 0;
    if (!isValid() || count < 1)
        return kErrGeneral;
    const short* x = owner->channelData(peakchan);
    if (!x)
        return kErrGeneral;
    resultValid = true;
    if (peak_mode == kLevel || peak_mode == kChannelRatio)
        return 0;

    int64_t start = 0, end = 0;
    clampedWindow(peak_search_from_ms, peak_search_width_ms, &start, &end);
    const int64_t n = end - start;

    if (modeUsesBaseline(peak_mode)) {
        int64_t bstart = 0, bend = 0;
        clampedWindow(baseline_from_ms, baseline_width_ms, &bstart, &bend);
        if (bend > bstart) {
            int64_t sum = 0;
            for (int64_t i = bstart; i < bend; ++i)
                sum += x[i];
            base = int16_t(sum / (bend - bstart));
        } else {
            base = 0;
        }
    }

    switch (peak_mode) {
    case kPeakMin:
    case kPeakMax: {
        int16_t pre = 0, post = 0;
        averagingWidths(&pre, &post);
        int16_t v = 0;
        int64_t at = 0;
        if (searchAveragedExtremum(x, peak_mode == kPeakMax, 0, count - 1, start, end, pre, post, &v, &at) == 0) {
            peakval = v;
            peak_time_u = at;
        } else {
            resultValid = false;
        }
        break;
    }
    case kPeakBoth: {
        int16_t pre = 0, post = 0;
        averagingWidths(&pre, &post);
        int16_t hiV = 0, loV = 0;
        int64_t hiAt = 0, loAt = 0;
        const bool hiOk = searchAveragedExtremum(x, true, 0, count - 1, start, end, pre, post, &hiV, &hiAt) == 0;
        const bool loOk = searchAveragedExtremum(x, false, 0, count - 1, start, end, pre, post, &loV, &loAt) == 0;
        if (!hiOk && !loOk) {
            resultValid = false;
        } else if (hiOk && loOk) {
            const int32_t up = int32_t(hiV) - base, down = int32_t(base) - loV;
            const bool takeMax = up > down;
            peakval = takeMax ? hiV : loV;
            peak_time_u = takeMax ? hiAt : loAt;
        } else {
            peakval = hiOk ? hiV : loV;
            peak_time_u = hiOk ? hiAt : loAt;
        }
        break;
    }
    case kMean:
        if (start > count - 1) {
            // The whole window lies beyond the sweep: there is no sample to stand for it.
            resultValid = false;
        } else if (n <= 0) {
            peakval = x[start];
        } else {
            int64_t sum = 0;
            for (int64_t i = start; i < start + n; ++i)
                sum += x[i];
            peakval = int16_t(sum / n);
        }
        break;
    case kSlopeRise:
    case kSlopeFall: {
        if (n < 1) {
            resultValid = false;
            return kErrGeneral;
        }
        const short* s = x + start;
        int64_t m = n;
        std::vector<short> smooth;
        if (owner->smoothenForSlope) {
            try {
                smooth.resize(size_t(n - 1));
            } catch (const std::bad_alloc&) {
                resultValid = false;
                return kErrNoMemory;
            }
            for (int64_t i = 0; i + 1 < n; ++i)
                smooth[size_t(i)] = short((int32_t(s[i]) + s[i + 1]) / 2);
            if (n >= 3)
                for (int64_t i = 0; i + 2 < n; ++i)
                    smooth[size_t(i)] = short((int32_t(smooth[size_t(i)]) + smooth[size_t(i + 1)]) / 2);
            s = smooth.data();
            m = n - 1;
        }
        int16_t lag = 0, unused = 0;
        averagingWidths(&lag, &unused);
        int64_t at = -1;
        const int32_t d = maxSlopeOverLag(s, m, lag, peak_mode == kSlopeRise, &at);
        if (at < 0) {
            peakval = 0;
            peak_time_u = start;
        } else {
            peakval = int16_t(d);
            peak_time_u = start + at;
        }
        break;
    }
    case kCount:
        if (statusT st = owner->countEvents(*this)) {
            resultValid = false;
            return st;
        }
        break;
    default:  // kRatio: nothing to evaluate
        break;
    }
    is_peak_manual = false;
    owner->exp_time_of_peak_calc = owner->exp_time;
    return 0;
}

statusT AdPeak::Peak::fitCurve()
{
    resultValid = false;
    const int64_t count = owner ? owner->heldSampleCount() : 0;
    if (count < 1 || !isValid() || peak_mode != kTau)
        return kErrGeneral;
    const short* x = owner->channelData(peakchan);
    if (!x)
        return kErrGeneral;
    int64_t start = 0, end = 0;
    clampedWindow(peak_search_from_ms, peak_search_width_ms, &start, &end);
    const int64_t n = end - start;
    if (n <= 0)
        return kErrGeneral;
    const double dt = owner->intervalMs();
    const double scale = channelScale();
    const double zero = channelZero();
    std::vector<double> t, y;
    try {
        t.resize(size_t(n));
        y.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t i = 0; i < n; ++i) {
        y[size_t(i)] = (x[start + i] - zero) * scale;
        t[size_t(i)] = dt * double(start + i);
    }
    if (fitType == 2) {
        double st = 0, stt = 0, sy = 0, sty = 0;
        for (int64_t i = 0; i < n; ++i) {
            st += t[size_t(i)];
            stt += t[size_t(i)] * t[size_t(i)];
            sy += y[size_t(i)];
            sty += t[size_t(i)] * y[size_t(i)];
        }
        const double dn = double(n);
        const double d = dn * stt - st * st;
        const double num = dn * sty - st * sy;
        auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
        if (d == 0) {
            k[1] = 1e37;
            k[0] = 0;
        } else {
            if (std::fabs(d) <= 1e-37)
                k[1] = sign(num) * sign(d) * 1e30;
            else
                k[1] = num / d;
            k[0] = (sy - st * k[1]) / dn;
        }
    } else {
        const int model = fitType == 0 ? 2 : 3;
        double p[5] = {0, 0, 0, 0, 0};
        double rms = 0;
        if (int st = curveFit(t.data(), y.data(), n, p, model, true, &rms))
            return statusT(st);
        k[0] = p[0];
        k[1] = p[1];
        k[2] = -p[2];
        k[3] = p[3];
        k[4] = -p[4];
    }
    owner->exp_time_of_peak_calc = owner->exp_time;
    resultValid = true;
    return 0;
}
