#include "ephys/data/AdPeak.h"

#include "fitting/curveFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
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
        // A straight line has no time constant; its value is its slope (per ms). Reading k4
        // for it took whatever an earlier double fit had left there.
        if (fitType == 2)
            return k[1];
        const double rate = fitType == 0 ? k[2] : k[4];
        return rate == 0 ? 0 : 1.0 / rate;
    }
    case kSlopeRise:
    case kSlopeFall: {
        // The difference was taken over the lag in whole samples, which spans the typed width
        // only when that is a whole number of sampling intervals (0.5 ms at 25 kHz is 12
        // samples, 0.48 ms): the slope is per the time the lag really spans.
        int16_t lag = 0, unused = 0;
        averagingWidths(&lag, &unused);
        const double dt = owner ? owner->intervalMs() : 0;
        if (lag <= 0 || !(dt > 0))
            return 0;
        return peakval * scale / (double(lag) * dt);
    }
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
    // Only the three fits the peak dialog offers have a model; any other type (a damaged or
    // foreign header) has nothing to fit, and the parameters it carries belong to no sweep.
    if (fitType < 0 || fitType > 2)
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
        // The fitter leaves the two decays in whatever order its path found them, so the same
        // trace could report either as the measure's time constant (1/k4). The faster one goes
        // first, as the plot's fits order them, and the measure is always the slower decay.
        if (model == 3 && std::fabs(p[2]) < std::fabs(p[4])) {
            std::swap(p[1], p[3]);
            std::swap(p[2], p[4]);
        }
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

// ---- the stored measure settings ---------------------------------------------------------------

namespace {

constexpr size_t kPeakSetOffset = offsetof(AdConvHeader, adpk);
constexpr int16_t kPeakSetSize = int16_t(sizeof(AdPeakSet));

// Offsets within AdPeakSet.
constexpr size_t unitAt(int i) { return offsetof(AdPeakSet, adpkunit) + sizeof(AdPeakUnit) * size_t(i); }
constexpr size_t kPk = offsetof(AdPeakUnit, u);

// Field access in a stored set, in the record's byte order.
struct SetWriter {
    uint8_t* b;
    bool le;
    void i16(size_t at, int v) const { ElOp::storeU16(b + at, uint16_t(int16_t(v)), le); }
    void u16(size_t at, uint16_t v) const { ElOp::storeU16(b + at, v, le); }
    void i32(size_t at, int32_t v) const { ElOp::storeU32(b + at, uint32_t(v), le); }
    void f32(size_t at, double v) const
    {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        ElOp::storeU32(b + at, bits, le);
    }
};
struct SetReader {
    const uint8_t* b;
    bool le;
    int16_t i16(size_t at) const { return int16_t(ElOp::loadU16(b + at, le)); }
    uint16_t u16(size_t at) const { return ElOp::loadU16(b + at, le); }
    int32_t i32(size_t at) const { return int32_t(ElOp::loadU32(b + at, le)); }
    float f32(size_t at) const
    {
        const uint32_t bits = ElOp::loadU32(b + at, le);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

// The fit window as stored in plain milliseconds: a start of at least 0, a width of at least
// 0.001 (a NaN is neither and gets the bound).
double storedFitStart(float v) { return v >= 0 ? double(v) : 0.0; }
double storedFitWidth(float v) { return v >= 0.001f ? double(v) : 0.001; }

// The stamp of the stored set is the record's exp_time itself (seconds since 1970, a signed
// 32-bit field), as other programs write and compare it. Sets this program wrote earlier
// counted it from 1904 like the common header's time: such a stamp, equal to the record's own
// header time, still names this sweep.
int32_t stampFromStored(int32_t raw, const ElOp& record)
{
    if (raw != 0 && record.exp_time != 0 && uint32_t(raw) == record.macTime())
        return record.exp_time;
    return raw;
}

void writeFitFields(const SetWriter& w, size_t unit, const AdPeak::Peak& p)
{
    const size_t at = unit + kPk;
    w.i16(at + offsetof(AdPeakFitUnit, fitType), p.fitType);
    w.f32(at + offsetof(AdPeakFitUnit, fitFromMs), p.peak_search_from_ms);
    w.f32(at + offsetof(AdPeakFitUnit, fitWidthMs), p.peak_search_width_ms);
    for (int j = 0; j < 5; ++j)
        w.f32(at + offsetof(AdPeakFitUnit, k) + 4 * size_t(j), p.k[j]);
}

void readFitFields(const SetReader& r, size_t unit, AdPeak::Peak& p)
{
    const size_t at = unit + kPk;
    p.fitType = r.i16(at + offsetof(AdPeakFitUnit, fitType));
    p.peak_search_from_ms = storedFitStart(r.f32(at + offsetof(AdPeakFitUnit, fitFromMs)));
    p.peak_search_width_ms = storedFitWidth(r.f32(at + offsetof(AdPeakFitUnit, fitWidthMs)));
    for (int j = 0; j < 5; ++j)
        p.k[j] = double(r.f32(at + offsetof(AdPeakFitUnit, k) + 4 * size_t(j)));
}

bool isStoredSet(const SetReader& r)
{
    return r.i16(offsetof(AdPeakSet, peaksetsize)) == kPeakSetSize &&
           r.i16(offsetof(AdPeakSet, peaksetnum)) == AdPeak::kMeasureCount;
}

} // namespace

int32_t encodePeakStartMs(double ms)
{
    // A negative start would come back as a positive count of milliseconds: it is stored as the
    // 0 every negative start reads as anyway.
    if (!(ms > 0))
        return 0;
    if (ms > 1000000.0)
        return ms >= 2147483647.0 ? int32_t(2147483647) : int32_t(ms);
    return int32_t(-1000.0 * ms);
}

int16_t encodePeakWidthMs(double ms)
{
    // As with starts: a width that is not positive is stored as 0 (read back as the least width).
    if (!(ms > 0))
        return 0;
    if (ms > 30.0)
        return ms >= 32767.0 ? int16_t(32767) : int16_t(ms);
    return int16_t(-1000.0 * ms);
}

double decodePeakStartMs(int32_t stored)
{
    const double ms = stored < 0 ? -double(stored) / 1000.0 : double(stored);
    return std::max(ms, 0.0);
}

double decodePeakWidthMs(int16_t stored)
{
    const double ms = stored < 0 ? -double(stored) / 1000.0 : double(stored);
    return std::max(ms, 0.001);
}

void AdPeak::toPeakSet(AdPeakSet* set)
{
    auto* b = reinterpret_cast<uint8_t*>(set);
    std::memset(b, 0, sizeof *set);
    const SetWriter w{b, isIntel};
    w.i16(offsetof(AdPeakSet, peaksetsize), kPeakSetSize);
    w.i16(offsetof(AdPeakSet, peaksetnum), kMeasureCount);
    w.i32(offsetof(AdPeakSet, exp_time_of_peak_calc), exp_time_of_peak_calc);
    w.i16(offsetof(AdPeakSet, markedInPlot), markedInPlot ? 1 : 0);
    w.i16(offsetof(AdPeakSet, smoothenForSlope), smoothenForSlope ? 1 : 0);
    for (int i = 0; i < kMeasureCount; ++i) {
        const Peak* p = peak(i);
        if (!p)
            continue;
        const size_t unit = unitAt(i);
        w.i16(unit + offsetof(AdPeakUnit, peakchan), p->peakchan);
        w.i16(unit + offsetof(AdPeakUnit, ignore_me), p->ignore_me ? 1 : 0);
        w.i16(unit + offsetof(AdPeakUnit, peak_mode), p->peak_mode);
        if (p->peak_mode == kTau) {
            writeFitFields(w, unit, *p);
            continue;
        }
        if (p->peak_mode < 0 || p->peak_mode > kMaxMode)
            continue;
        const size_t at = unit + kPk;
        w.i32(at + offsetof(AdPeakPkUnit, stim_time_ms), p->stim_time_ms);
        w.i32(at + offsetof(AdPeakPkUnit, baseline_from_ms), encodePeakStartMs(p->baseline_from_ms));
        w.i16(at + offsetof(AdPeakPkUnit, baseline_width_ms), encodePeakWidthMs(p->baseline_width_ms));
        w.i16(at + offsetof(AdPeakPkUnit, is_peak_manual), p->is_peak_manual ? 1 : 0);
        w.i32(at + offsetof(AdPeakPkUnit, peak_search_from_ms), encodePeakStartMs(p->peak_search_from_ms));
        w.i16(at + offsetof(AdPeakPkUnit, peak_search_width_ms), encodePeakWidthMs(p->peak_search_width_ms));
        w.u16(at + offsetof(AdPeakPkUnit, peak_width_pre_100us), p->peak_width_pre_100us);
        w.u16(at + offsetof(AdPeakPkUnit, peak_width_post_100us), p->peak_width_post_100us);
        w.i16(at + offsetof(AdPeakPkUnit, base), p->base);
        w.i32(at + offsetof(AdPeakPkUnit, peak_time_u), int32_t(p->peak_time_u));
        w.i16(at + offsetof(AdPeakPkUnit, peakval), p->peakval);
    }
}

statusT AdPeak::fromPeakSet(const AdPeakSet* set, bool keepIgnore)
{
    if (!set)
        return 0;
    const SetReader r{reinterpret_cast<const uint8_t*>(set), isIntel};
    // Headers written without measures carry zeros here; taking those would switch every
    // measure on as a mode-0 peak of channel 0.
    if (!isStoredSet(r))
        return 0;
    exp_time_of_peak_calc = stampFromStored(r.i32(offsetof(AdPeakSet, exp_time_of_peak_calc)), *this);
    markedInPlot = r.i16(offsetof(AdPeakSet, markedInPlot)) != 0;
    smoothenForSlope = r.i16(offsetof(AdPeakSet, smoothenForSlope)) != 0;
    for (int i = 0; i < kMeasureCount; ++i) {
        Peak* p = peak(i);
        if (!p)
            continue;
        const size_t unit = unitAt(i);
        p->peakchan = r.i16(unit + offsetof(AdPeakUnit, peakchan));
        if (!keepIgnore)
            p->ignore_me = r.i16(unit + offsetof(AdPeakUnit, ignore_me)) != 0;
        p->peak_mode = r.i16(unit + offsetof(AdPeakUnit, peak_mode));
        p->eventPositions.resize(0);
        if (p->peak_mode == kTau) {
            readFitFields(r, unit, *p);
            continue;
        }
        if (p->peak_mode < 0 || p->peak_mode > kMaxMode)
            continue;
        const size_t at = unit + kPk;
        p->stim_time_ms = r.i32(at + offsetof(AdPeakPkUnit, stim_time_ms));
        p->baseline_from_ms = decodePeakStartMs(r.i32(at + offsetof(AdPeakPkUnit, baseline_from_ms)));
        p->baseline_width_ms = decodePeakWidthMs(r.i16(at + offsetof(AdPeakPkUnit, baseline_width_ms)));
        p->is_peak_manual = r.i16(at + offsetof(AdPeakPkUnit, is_peak_manual)) != 0;
        p->peak_search_from_ms = decodePeakStartMs(r.i32(at + offsetof(AdPeakPkUnit, peak_search_from_ms)));
        p->peak_search_width_ms = decodePeakWidthMs(r.i16(at + offsetof(AdPeakPkUnit, peak_search_width_ms)));
        p->peak_width_pre_100us = r.u16(at + offsetof(AdPeakPkUnit, peak_width_pre_100us));
        p->peak_width_post_100us = r.u16(at + offsetof(AdPeakPkUnit, peak_width_post_100us));
        p->base = r.i16(at + offsetof(AdPeakPkUnit, base));
        p->peak_time_u = r.i32(at + offsetof(AdPeakPkUnit, peak_time_u));
        p->peakval = r.i16(at + offsetof(AdPeakPkUnit, peakval));
    }
    return 0;
}

void AdPeak::toAdConvHeader(AdConvHeader* h)
{
    AdConv::toAdConvHeader(h);
    toPeakSet(reinterpret_cast<AdPeakSet*>(h->adpk));
}

statusT AdPeak::fromAdConvHeader(const AdConvHeader* h)
{
    if (statusT st = AdConv::fromAdConvHeader(h))
        return st;
    return fromPeakSet(reinterpret_cast<const AdPeakSet*>(h->adpk), false);
}

void AdPeak::putHeader(ElOpHeader* h)
{
    AdConv::putHeader(h);
    const SetWriter w{reinterpret_cast<uint8_t*>(h) + kPeakSetOffset, isIntel};
    for (int i = 0; i < kMeasureCount; ++i)
        if (const Peak* p = peak(i); p && p->peak_mode == kTau)
            writeFitFields(w, unitAt(i), *p);
}

statusT AdPeak::getHeader(const ElOpHeader* h)
{
    if (statusT st = AdConv::getHeader(h))
        return st;
    const auto* raw = reinterpret_cast<const uint8_t*>(h);
    if (is_old_version) {
        // The older layout holds measures 0 and 1 in plain milliseconds; up to version "1.1"
        // it held none that this program can use.
        if (std::memcmp(raw, "1.1", 3) > 0) {
            const SetReader r{raw, isIntel};
            exp_time_of_peak_calc = int32_t(uint32_t(r.i32(658)));
            for (int i = 0; i < 2; ++i) {
                Peak* p = peak(i);
                if (!p)
                    continue;
                const size_t a2 = 2 * size_t(i), a4 = 4 * size_t(i);
                p->peakchan = r.i16(652 + a2);
                p->ignore_me = r.i16(662 + a2) != 0;
                p->peak_mode = r.i16(668 + a2);
                p->stim_time_ms = r.i32(674 + a4);
                p->baseline_from_ms = std::max(0.0, double(r.i32(686 + a4)));
                p->baseline_width_ms = std::max(0.001, double(r.i16(698 + a2)));
                p->is_peak_manual = r.i16(704 + a2) != 0;
                p->peak_search_from_ms = std::max(0.0, double(r.i32(710 + a4)));
                p->peak_search_width_ms = std::max(0.001, double(r.i16(722 + a2)));
                p->peak_width_pre_100us = r.u16(728 + a2);
                p->peak_width_post_100us = r.u16(734 + a2);
                p->base = r.i16(740 + a2);
                p->peak_time_u = r.i32(746 + a4);
                p->peakval = r.i16(758 + a2);
            }
        } else {
            for (int i = 0; i < kMeasureCount; ++i)
                if (Peak* p = peak(i))
                    p->ignore_me = true;
        }
    }
    if (mode == 200)
        mode = 103;
    // The older layout has no stored set at this place: its fit fields exist only in the
    // current one, and only when the block is a set at all.
    if (!is_old_version) {
        const SetReader r{raw + kPeakSetOffset, isIntel};
        if (isStoredSet(r))
            for (int i = 0; i < kMeasureCount; ++i)
                if (Peak* p = peak(i); p && p->peak_mode == kTau)
                    readFitFields(r, unitAt(i), *p);
    }
    return 0;
}
