#include "events/spikeTiming.h"

#include "scripting/igorBridge.h"
#include "scripting/igorText.h"

#include "core/checkedNumber.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"
#include "platform/cpuset/qvCpuSet.h"

#include <libalglib/specialfunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ALGLIB throws on arguments outside a function's domain; the statistics then have no value.
double normalCdf(double x)
{
    if (std::isnan(x))
        return kNaN;
    try {
        return alglib::normalcdf(x);
    } catch (...) {
        return kNaN;
    }
}

double inverseNormal(double p)
{
    if (!(p > 0 && p < 1))
        return p == 1 ? std::numeric_limits<double>::infinity() : kNaN;
    try {
        return alglib::invnormalcdf(p);
    } catch (...) {
        return kNaN;
    }
}

double chiSquareUpperTail(double degrees, double x)
{
    if (!(degrees >= 1) || !std::isfinite(x) || x < 0)
        return kNaN;
    try {
        return alglib::chisquarecdistribution(degrees, x);
    } catch (...) {
        return kNaN;
    }
}

// The resampling generator. The program's sequence gives each test its run seed; each
// resampling then draws from a generator of its own, seeded from the run seed and its number.
struct Xor128 {
    uint64_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    std::mutex lock;
    Xor128() = default;
    Xor128(uint64_t runSeed, uint64_t stream)
    {
        // splitmix64 spreads the two numbers over the four words (never all zero).
        uint64_t s = runSeed ^ (stream * 0x9E3779B97F4A7C15ull);
        auto next = [&s] {
            uint64_t z = (s += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        x = next();
        y = next();
        z = next();
        w = next() | 1;
    }
    uint64_t draw()
    {
        const uint64_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

Xor128& generator()
{
    static Xor128 g;
    return g;
}

unsigned processorCount() { return unsigned(qvUsableCpuCount()); }

// Sum over the overlap of a[i + max(-l, 0)] * b[i + max(l, 0)] in unsigned 32-bit arithmetic.
uint32_t laggedProduct(const int* a, const int* b, int64_t n, int64_t lag)
{
    const int64_t o = n - std::llabs(lag);
    if (o <= 0)
        return 0;
    const int64_t ia = std::max<int64_t>(-lag, 0);
    const int64_t ib = std::max<int64_t>(lag, 0);
    uint32_t r = 0;
    for (int64_t i = 0; i < o; ++i)
        r += uint32_t(a[i + ia]) * uint32_t(b[i + ib]);
    return r;
}

// laggedProduct of two binned trains for every lag from lagLo to lagHi (out[lag - lagLo]), from
// the bins that hold spikes alone: only pairs of held bins add to a product.
void laggedProducts(const BinnedTimeEvents& a, const BinnedTimeEvents& b, int64_t lagLo, int64_t lagHi,
                    std::vector<uint32_t>& out)
{
    out.assign(size_t(std::max<int64_t>(lagHi - lagLo + 1, 0)), 0u);
    if (lagHi < lagLo)
        return;
    const int64_t na = a.heldCount(), nb = b.heldCount();
    const int64_t* pa = a.heldBins();
    const int64_t* pb = b.heldBins();
    const int* ca = a.heldCounts();
    const int* cb = b.heldCounts();
    int64_t lo = 0;
    for (int64_t i = 0; i < na; ++i) {
        const int64_t p = pa[i];
        while (lo < nb && pb[lo] < p + lagLo)
            ++lo;
        for (int64_t j = lo; j < nb && pb[j] <= p + lagHi; ++j)
            out[size_t(pb[j] - p - lagLo)] += uint32_t(ca[i]) * uint32_t(cb[j]);
    }
}

// A train as the collection sees it: the unit's own times, or the thinned copy where a spike is
// kept when it follows the spike before it (kept or not) by more than minInterval; the source is
// sorted in place first.
struct TrainSpan {
    std::vector<double> kept;
    const double* p = nullptr;
    size_t n = 0;
};

void thinTrain(listT<double>& times, double minInterval, TrainSpan& out)
{
    const int64_t n = times.count();
    double* t = times.data();
    if (n == 0 || !t)
        return;
    if (minInterval > 0) {
        std::sort(t, t + n, [](double a, double b) { return compareDoubles(a, b) < 0; });
        out.kept.push_back(t[0]);
        for (int64_t i = 1; i < n; ++i)
            if (t[i] - t[i - 1] > minInterval)
                out.kept.push_back(t[i]);
        out.p = out.kept.data();
        out.n = out.kept.size();
    } else {
        out.p = t;
        out.n = size_t(n);
    }
}

// thinTrain on a copy, for a unit that is not to change: the times are sorted already when the
// unit's computation thinned them, and are then taken in their order.
void thinTrainCopy(const listT<double>& times, double minInterval, TrainSpan& out)
{
    const int64_t n = times.count();
    const double* t = times.data();
    if (n == 0 || !t)
        return;
    if (!(minInterval > 0)) {
        out.p = t;
        out.n = size_t(n);
        return;
    }
    const auto before = [](double a, double b) { return compareDoubles(a, b) < 0; };
    std::vector<double> sorted;
    if (!std::is_sorted(t, t + n, before)) {
        sorted.assign(t, t + n);
        std::sort(sorted.begin(), sorted.end(), before);
        t = sorted.data();
    }
    out.kept.push_back(t[0]);
    for (int64_t i = 1; i < n; ++i)
        if (t[i] - t[i - 1] > minInterval)
            out.kept.push_back(t[i]);
    out.p = out.kept.data();
    out.n = out.kept.size();
}

// Linear bins of a range [from, to): bin k holds the differences from from + k·step up to, not
// including, the next edge (step = (to - from) / bins, the last edge the range end itself). A
// difference is binned from its double value against those edges: in single precision a spike
// time of an hour's recording carries its difference only to a few nanoseconds and the position
// (d - from)·bins / width rounds again, so pairs lying on or near an edge (spike times on a
// sample grid put many exactly on one) fell into the bin beside theirs or out of the range.
struct LinearBins {
    double from = 0, to = 0, step = 0, scale = 0;
    int64_t bins = 0, offset = 0;

    LinearBins() = default;
    LinearBins(double rangeFrom, double rangeTo, int64_t count, int64_t indexOffset)
        : from(rangeFrom), to(rangeTo), bins(count), offset(indexOffset)
    {
        const double width = rangeTo - rangeFrom;
        if (count > 0 && width > 0 && std::isfinite(width)) {
            step = width / double(count);
            scale = double(count) / width;
        } else {
            bins = 0;
        }
    }
    double edge(int64_t k) const { return k >= bins ? to : from + double(k) * step; }
    // How near below an edge a difference of spike times up to `at` seconds counts as on it:
    // spike times on a sample grid (n · 0.1 ms) are doubles a rounding beside the grid, so a
    // difference the grid puts on an edge comes out up to about one unit in the last place of the
    // times beside it, below as often as above; four such units of the largest time (32 ps in a
    // ten-hour recording), far below any sample interval.
    double nearFor(double at) const
    {
        return 4.0 * std::numeric_limits<double>::epsilon() * (std::fabs(at) + 1.0 + std::fabs(from) + std::fabs(to));
    }
    // The same for a difference held as a float, whose own rounding is the larger.
    double nearForHeld(float d) const
    {
        return double(std::numeric_limits<float>::epsilon()) * std::fabs(double(d)) + nearFor(0.0);
    }
    // The bin of d plus the offset; -1 outside the bins (before the start, at or beyond the end,
    // or not finite). A difference less than `near` below an edge lies on it.
    int64_t of(double d, double near) const
    {
        const double pos = (d - from) * scale;
        if (!(pos >= -1.0 && pos < double(bins) + 1.0))
            return -1;
        int64_t k = int64_t(pos + 1.0) - 1; // the integer below pos, as pos + 1 >= 0
        // The quotient may round to the wrong side of an edge; the edges decide.
        if (k >= 0 && k <= bins && d < edge(k) - near)
            --k;
        else if (k + 1 <= bins && d >= edge(k + 1) - near)
            ++k;
        return k >= 0 && k < bins ? k + offset : -1;
    }
};

// Pairs are collected within this reach, whatever range the correlogram shows: they are the
// unit's data (counted as its pairs, stored in ".spike" files).
constexpr double kPairReach = 1.0;

bool finiteAscending(const double* t, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t[i]))
            return false;
        if (i > 0 && t[i] < t[i - 1])
            return false;
    }
    return true;
}

// The linear bins filled while the intervals are collected.
struct LinearBinner {
    bool on = false;
    LinearBins layout;
    double lowReach = 0, highReach = 0; // differences outside these cannot reach a bin
    float* out = nullptr;
    std::vector<double> lowered; // edge k less the nearness (LinearBins::of), k = 0 .. bins

    void prepare(double largestTime)
    {
        const double near = layout.nearFor(largestTime);
        lowered.resize(size_t(layout.bins + 1));
        for (int64_t k = 0; k <= layout.bins; ++k)
            lowered[size_t(k)] = layout.edge(k) - near;
    }
    // LinearBins::of with the edges, less the nearness, looked up.
    void add(double d)
    {
        const double pos = (d - layout.from) * layout.scale;
        if (!(pos >= -1.0 && pos < double(layout.bins) + 1.0))
            return;
        int64_t k = int64_t(pos + 1.0) - 1;
        if (k >= 0 && d < lowered[size_t(k)])
            --k;
        else if (k < layout.bins && d >= lowered[size_t(k + 1)])
            ++k;
        if (k >= 0 && k < layout.bins)
            out[k + layout.offset] += 1.0f;
    }
};

// The largest magnitude of the finite spike times of the trains (0 for none).
double largestTime(const TrainSpan& a, const TrainSpan& b)
{
    double m = 0;
    for (const TrainSpan* t : {&a, &b})
        for (size_t i = 0; i < t->n; ++i)
            if (std::isfinite(t->p[i]))
                m = std::max(m, std::fabs(t->p[i]));
    return m;
}

// Visits the pairs of the collection rule in its order (A in order, within it B in order): for
// every spike x of A the spikes of B with |b - x| <= 1 s (for a single train the later spikes of
// A). Sorted finite trains are walked with a moving window; other trains (unsorted, or holding
// values that are not finite, which never give a kept difference) through a sorted index with
// each window's spikes put back into train order. The sink gets runs of B (span) or single
// differences (one); it returns false to stop.
template <class Sink>
void visitPairs(const TrainSpan& trainA, const TrainSpan& trainB, bool single, Sink& sink)
{
    const double* a = trainA.p;
    const double* b = single ? trainA.p : trainB.p;
    const size_t na = trainA.n, nb = single ? trainA.n : trainB.n;
    if (na == 0 || nb == 0)
        return;
    const bool aSorted = finiteAscending(a, na);
    const bool bSorted = single ? aSorted : finiteAscending(b, nb);
    if (bSorted) {
        // Within a run of B the differences grow, so the part of it that can reach a bin of the
        // sink (between its low and high reach) is found by two more moving bounds.
        const bool reach = sink.wantsReach();
        const double low = reach ? sink.lowReach() : 0, high = reach ? sink.highReach() : 0;
        size_t lo = 0, hi = 0, s = 0, e = 0;
        double prev = 0;
        for (size_t i = 0; i < na; ++i) {
            const double x = a[i];
            if (!std::isfinite(x))
                continue;
            if (i == 0 || !(x >= prev)) {
                lo = size_t(std::partition_point(b, b + nb, [x](double v) { return v - x < -kPairReach; }) - b);
                hi = s = e = lo;
            }
            prev = x;
            while (lo < nb && b[lo] - x < -kPairReach)
                ++lo;
            hi = std::max(hi, lo);
            while (hi < nb && b[hi] - x <= kPairReach)
                ++hi;
            const size_t first = single ? std::max(lo, i + 1) : lo;
            if (first >= hi)
                continue;
            size_t rs = first, re = first;
            if (reach) {
                s = std::max(s, lo);
                while (s < hi && b[s] - x < low)
                    ++s;
                e = std::max(e, s);
                while (e < hi && b[e] - x <= high)
                    ++e;
                rs = std::max(s, first);
                re = std::max(e, rs);
            }
            if (!sink.span(x, b, first, hi, rs, re))
                return;
        }
        return;
    }
    std::vector<size_t> order;
    order.reserve(nb);
    for (size_t j = 0; j < nb; ++j)
        if (std::isfinite(b[j]))
            order.push_back(j);
    std::stable_sort(order.begin(), order.end(), [&b](size_t p, size_t q) { return b[p] < b[q]; });
    std::vector<double> values(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        values[k] = b[order[k]];
    std::vector<size_t> window;
    for (size_t i = 0; i < na; ++i) {
        const double x = a[i];
        if (!std::isfinite(x))
            continue;
        const auto from = std::partition_point(values.begin(), values.end(),
                                               [x](double v) { return v - x < -kPairReach; });
        const auto to = std::partition_point(from, values.end(), [x](double v) { return v - x <= kPairReach; });
        window.clear();
        for (auto it = from; it != to; ++it) {
            const size_t j = order[size_t(it - values.begin())];
            if (!single || j > i)
                window.push_back(j);
        }
        std::sort(window.begin(), window.end());
        for (size_t j : window)
            if (!sink.one(b[j] - x))
                return;
    }
}

struct PairCounter {
    uint64_t n = 0;
    bool wantsReach() const { return false; }
    double lowReach() const { return 0; }
    double highReach() const { return 0; }
    bool span(double, const double*, size_t lo, size_t hi, size_t, size_t)
    {
        n += hi - lo;
        return true;
    }
    bool one(double)
    {
        ++n;
        return true;
    }
};

// Writes the differences into an interval list. The list is sized for every pair beforehand;
// when that block could not be had it grows by doubling instead, and when it cannot grow the
// collection stops with what it holds.
struct PairWriter {
    listT<float>* list = nullptr;
    int64_t k = 0;
    bool wantsReach() const { return false; }
    double lowReach() const { return 0; }
    double highReach() const { return 0; }
    bool room(size_t need)
    {
        const int64_t want = k + int64_t(need);
        if (want <= list->count())
            return true;
        const int64_t grown = std::max<int64_t>({want, 2 * list->count(), int64_t(1) << 14});
        if (list->resize(grown) != 0 && list->resize(want) != 0)
            return false;
        return true;
    }
    bool span(double x, const double* b, size_t lo, size_t hi, size_t, size_t)
    {
        if (!room(hi - lo))
            return false;
        float* o = list->data() + k;
        for (size_t j = lo; j < hi; ++j)
            o[j - lo] = float(b[j] - x);
        k += int64_t(hi - lo);
        return true;
    }
    bool one(double d)
    {
        if (!room(1))
            return false;
        list->data()[k++] = float(d);
        return true;
    }
    void finish() { list->resize(k); }
};

// Decade bin of a difference (the index may lie outside the bins); -1 for one that is not
// finite (a file's held differences may be anything), whose logarithm has no integer part.
inline int64_t decadeBinOf(float d, int64_t decadeLow, int64_t decadeHigh, int64_t zeroIndex)
{
    if (!std::isfinite(d))
        return -1;
    if (d < 0)
        return decadeHigh - int64_t(std::ceil(std::log10(-double(d))));
    if (d == 0)
        return zeroIndex;
    return zeroIndex + int64_t(std::ceil(std::log10(double(d)))) - decadeLow;
}

// Counts the pairs and bins each difference as it comes, keeping none: linear bins take only
// the part of a run that can reach them, decade bins every difference within the reach.
struct PairBinner {
    uint64_t n = 0;
    LinearBinner* linear = nullptr;
    float* decades = nullptr;
    int64_t decadeLow = 0, decadeHigh = 0, zeroIndex = 0, bins = 0;
    bool wantsReach() const { return linear != nullptr; }
    double lowReach() const { return linear->lowReach; }
    double highReach() const { return linear->highReach; }
    void add(double d)
    {
        if (linear) {
            linear->add(d);
        } else if (decades) {
            const int64_t idx = decadeBinOf(float(d), decadeLow, decadeHigh, zeroIndex);
            if (idx >= 0 && idx < bins)
                decades[idx] += 1.0f;
        }
    }
    bool span(double x, const double* b, size_t lo, size_t hi, size_t s, size_t e)
    {
        n += hi - lo;
        if (linear) {
            for (size_t j = s; j < e; ++j)
                linear->add(b[j] - x);
        } else if (decades) {
            for (size_t j = lo; j < hi; ++j)
                add(b[j] - x);
        }
        return true;
    }
    bool one(double d)
    {
        ++n;
        add(d);
        return true;
    }
};

// One difference into the sums of accumulateIntervals: inside the record's range, and when
// only significant ones count, in a bin of the record whose probability is below 0.05.
struct IntervalJudge {
    const SpikeTimingUnit::CorrelogramT& record;
    bool significantOnly;
    IntervalAccumulator& acc;
    LinearBins layout; // the record's bins, so that a difference is judged in the bin it was counted in
    double near = 0;   // LinearBins::of, for the unit's spike times
    int64_t bins, tested;
    int64_t firstTested; // the bin of the first probability

    // A single unit's probabilities are those of its lags 1, 2, .., the first for the bin from
    // 0 (as its report lists them); a pair's are one a bin.
    IntervalJudge(const SpikeTimingUnit::CorrelogramT& r, bool significant, IntervalAccumulator& a, bool single)
        : record(r), significantOnly(significant), acc(a), layout(r.rangeFrom, r.rangeTo, r.counts.count(), 0),
          bins(r.counts.count()), tested(r.pValues.count()), firstTested(single ? std::max(0, r.zeroIndex) : 0)
    {
    }
    // The sums take the difference as the interval list holds it (a float); `near` as for the
    // counts.
    void take(double exact, double nearness)
    {
        const float d = float(exact);
        if (!(record.rangeFrom <= d && d <= record.rangeTo))
            return;
        if (significantOnly) {
            const int64_t bin = layout.of(exact, nearness);
            // A single unit's probabilities cover half of its bins; a bin beyond them counts
            // as not tested.
            if (bin < 0 || bin >= bins || bin < firstTested || bin - firstTested >= tested)
                return;
            const float p = record.pValues.data()[bin - firstTested];
            if (!(p >= 0 && p < 0.05f))
                return;
        }
        acc.sum += d;
        acc.count += 1;
        acc.sumOfSquares += double(d) * double(d);
    }
};

// The pairs of a unit's spike times visited for accumulateIntervals, in collection order; only
// the part of each run that can lie inside the record's range is looked at.
struct IntervalSink {
    IntervalJudge& judge;
    double low, high;
    bool wantsReach() const { return true; }
    double lowReach() const { return low; }
    double highReach() const { return high; }
    bool span(double x, const double* b, size_t, size_t, size_t s, size_t e)
    {
        for (size_t j = s; j < e; ++j)
            judge.take(b[j] - x, judge.near);
        return true;
    }
    bool one(double d)
    {
        judge.take(d, judge.near);
        return true;
    }
};

void meanAndSd(const IntervalAccumulator& acc, double* mean, double* sd)
{
    const double n = double(acc.count);
    *mean = acc.sum / n;
    const double var = (acc.sumOfSquares - acc.sum * acc.sum / n) / n;
    *sd = var > 0 ? std::sqrt(var) : 0;
}

} // namespace

// ---- small helpers -----------------------------------------------------------------------------

int compareDoubles(double a, double b)
{
    if (a > b)
        return 1;
    if (b > a)
        return -1;
    return 0;
}

namespace {

// The extreme of the array by `better` (the first of equal ones) and its index; 0 and index 0
// for an empty array.
template <class Better>
float extremeValue(const arrayT<float>& array, int64_t* indexOut, Better better)
{
    const int64_t n = array.count();
    if (n <= 0 || !array.data()) {
        if (indexOut)
            *indexOut = 0;
        return 0;
    }
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
        if (better(*array.elementAt(i), *array.elementAt(best)))
            best = i;
    if (indexOut)
        *indexOut = best;
    return *array.elementAt(best);
}

} // namespace

float maxValue(const arrayT<float>& array, int64_t* indexOut)
{
    return extremeValue(array, indexOut, [](float a, float b) { return a > b; });
}

float minValue(const arrayT<float>& array, int64_t* indexOut)
{
    return extremeValue(array, indexOut, [](float a, float b) { return a < b; });
}

const char* spikeTimingTimeUnit(const SpikeTimingUnit& unit) { return unit.countsFrames ? "frame" : "ms"; }

const char* spikeTimingTestName(int method)
{
    switch (method) {
    case 1:
        return "z-test";
    case 2:
        return "b-strap(x)";
    case 3:
        return "b-strap(xy)";
    case 4:
        return "b-strap(xyMix)";
    default:
        return "";
    }
}

// ---- BinnedTimeEvents --------------------------------------------------------------------------

BinnedTimeEvents& BinnedTimeEvents::operator=(const BinnedTimeEvents& o)
{
    if (this != &o) {
        try {
            std::vector<int64_t> at = o.at_;
            std::vector<int> n = o.n_;
            at_.swap(at);
            n_.swap(n);
            bins_ = o.bins_;
        } catch (const std::bad_alloc&) {
        }
        maxCount = o.maxCount;
        poissonP = o.poissonP;
    }
    return *this;
}

int BinnedTimeEvents::at(int64_t i) const
{
    const auto it = std::lower_bound(at_.begin(), at_.end(), i);
    return it != at_.end() && *it == i ? n_[size_t(it - at_.begin())] : 0;
}

void BinnedTimeEvents::resize(int64_t bins)
{
    bins_ = std::max<int64_t>(bins, 0);
    at_.clear();
    n_.clear();
}

void BinnedTimeEvents::set(int64_t i, int c)
{
    if (i < 0 || i >= bins_)
        return;
    const auto it = std::lower_bound(at_.begin(), at_.end(), i);
    const size_t k = size_t(it - at_.begin());
    if (it != at_.end() && *it == i) {
        if (c != 0) {
            n_[k] = c;
        } else {
            at_.erase(it);
            n_.erase(n_.begin() + std::ptrdiff_t(k));
        }
        return;
    }
    if (c == 0)
        return;
    at_.insert(it, i);
    n_.insert(n_.begin() + std::ptrdiff_t(k), c);
}

bool BinnedTimeEvents::append(const BinnedTimeEvents& o)
{
    if (o.bins_ == 0)
        return true;
    try {
        at_.reserve(at_.size() + o.at_.size());
        n_.reserve(n_.size() + o.n_.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const int64_t i : o.at_)
        at_.push_back(bins_ + i);
    n_.insert(n_.end(), o.n_.begin(), o.n_.end());
    bins_ += o.bins_;
    return true;
}

bool BinnedTimeEvents::toDense(std::vector<int>& out) const
{
    try {
        out.assign(size_t(bins_), 0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    for (size_t k = 0; k < at_.size(); ++k)
        out[size_t(at_[k])] = n_[k];
    return true;
}

int64_t BinnedTimeEvents::sum() const
{
    int64_t s = 0;
    for (const int c : n_)
        s += c;
    return s;
}

void BinnedTimeEvents::bin(const arrayT<double>& times, double duration, double binWidth)
{
    const double inv = 1.0 / binWidth;
    const double want = duration * inv;
    // A count beyond what a dense train of int counts could hold leaves the train unbinned, as
    // it always has.
    const int64_t bins = std::isfinite(want) && want > 0 && want < 2.0e9 ? int64_t(want) : 0;
    resize(0);
    const int64_t given = times.count();
    if (bins > 0) {
        try {
            // At most one held bin a spike.
            at_.reserve(size_t(given));
            n_.reserve(size_t(given));
            bins_ = bins;
        } catch (const std::bad_alloc&) {
            resize(0);
        }
    }
    const int64_t n = count();
    // Each bin that holds spikes comes from the run of its spikes in bin order, and the largest
    // count and the histogram of the counts come from those runs. Spike times in order give the
    // runs as they are; others are put in order first.
    auto binOf = [&](int64_t i) {
        const double idx = *times.elementAt(i) * inv;
        return idx >= 0 && idx < double(n) ? int64_t(idx) : int64_t(-1);
    };
    bool ordered = true;
    for (int64_t i = 0, last = -1; i < given && ordered; ++i) {
        const int64_t idx = binOf(i);
        if (idx < 0)
            continue;
        ordered = idx >= last;
        last = idx;
    }
    std::vector<int64_t> sortedBins;
    if (!ordered) {
        sortedBins.reserve(size_t(given));
        for (int64_t i = 0; i < given; ++i)
            if (const int64_t idx = binOf(i); idx >= 0)
                sortedBins.push_back(idx);
        std::sort(sortedBins.begin(), sortedBins.end());
    }
    maxCount = 0;
    std::vector<double> observed(1, 0.0);
    double occupied = 0;
    int64_t spikes = 0;
    auto run = [&](int64_t idx, int c) {
        at_.push_back(idx);
        n_.push_back(c);
        maxCount = std::max(maxCount, c);
        if (size_t(c) >= observed.size())
            observed.resize(size_t(c) + 1, 0.0);
        observed[size_t(c)] += 1;
        occupied += 1;
        spikes += c;
    };
    if (ordered) {
        int64_t current = -1;
        int c = 0;
        for (int64_t i = 0; i < given; ++i) {
            const int64_t idx = binOf(i);
            if (idx < 0)
                continue;
            if (idx == current) {
                ++c;
                continue;
            }
            if (c > 0)
                run(current, c);
            current = idx;
            c = 1;
        }
        if (c > 0)
            run(current, c);
    } else {
        for (size_t i = 0; i < sortedBins.size();) {
            size_t j = i + 1;
            while (j < sortedBins.size() && sortedBins[j] == sortedBins[i])
                ++j;
            run(sortedBins[i], int(j - i));
            i = j;
        }
    }
    observed[0] = double(n) - occupied;
    poissonP = maxCount < 2 ? 0.0f : poissonFit(observed, n, spikes, maxCount);
}

float BinnedTimeEvents::poissonFitProbability() const
{
    const int m = maxCount;
    if (m < 2)
        return 0;
    const int64_t n = count();
    std::vector<double> observed(size_t(m) + 1, 0.0);
    // The empty bins, then the held ones: the histogram the bins give one by one, as every
    // count adds a whole one.
    observed[0] = double(n - heldCount());
    for (const int c : n_)
        if (c >= 0 && c <= m)
            observed[size_t(c)] += 1;
    return poissonFit(observed, n, sum(), m);
}

float BinnedTimeEvents::poissonFit(const std::vector<double>& observed, int64_t n, int64_t total, int m)
{
    const double lambda = n > 0 ? double(total) / double(n) : 0;
    std::vector<double> expected(size_t(m) + 1, 0.0);
    const double e = std::exp(-lambda);
    double power = 1, factorial = 1, lumped = 0;
    int last = m;
    // The last cell is the tail, k and more spikes, in what is expected of it and in what is
    // observed (counting the bins of exactly k alone there, against the whole tail's
    // expectation, called a Poisson train at 8 Hz in 5-ms bins not Poisson three times as often
    // as the 5 % level says), and it is lumped into the cell before it rather than left
    // expecting less than one bin.
    for (int k = 0; k <= m; ++k) {
        if (k > 0) {
            power *= lambda;
            factorial *= k;
        }
        const double term = double(n) * e * power / factorial;
        if (term < 1 || double(n) - lumped - term < 1 || k == m) {
            expected[size_t(k)] = double(n) - lumped;
            last = k;
            break;
        }
        expected[size_t(k)] = term;
        lumped += term;
    }
    double tail = 0;
    for (int k = last; k <= m && size_t(k) < observed.size(); ++k)
        tail += observed[size_t(k)];
    double chi2 = 0;
    for (int k = 0; k <= last; ++k) {
        const double d = (k == last ? tail : observed[size_t(k)]) - expected[size_t(k)];
        chi2 += d * d / expected[size_t(k)];
    }
    // With fewer than two cells (the first term already below 1) the test has no degree of
    // freedom; such a train is reported as not Poisson.
    const double p = chiSquareUpperTail(double(last - 1), chi2);
    return std::isnan(p) ? 0.0f : float(p);
}

// ---- peak window ------------------------------------------------------------------------------

void SpikeTimingUnit::PeakWindowT::summarize(int s, int e)
{
    const int n = bins;
    if (n <= 0 || !source || source->count() < n) {
        windowBins = 0;
        total = 0;
        excess = 0;
        baseline = 0;
        return;
    }
    const float* c = source->data();
    const int lo = std::clamp(s, 0, n - 1);
    const int hi = std::clamp(e, lo, n - 1);
    const int j = hi - lo + 1;
    float inside = 0, outside = 0;
    for (int i = 0; i < n; ++i) {
        if (i >= lo && i <= hi)
            inside += c[i];
        else
            outside += c[i];
    }
    windowBins = j;
    total = inside + outside;
    baseline = j == n ? kNaN : double(outside) / double(n - j);
    excess = (j == n || total == 0) ? 0 : (double(inside) - baseline * j) / double(total);
}

void SpikeTimingUnit::PeakWindowT::criticalValues(double* cv5, double* cv1) const
{
    *cv5 = 0;
    *cv1 = 0;
    if (bins < 1 || total <= 0)
        return;
    const float nt = float(bins) * total;
    const float rest = float(bins - windowBins) * total;
    const double first = inverseNormal(1 - 0.5 / bins) / std::sqrt(double(nt));
    const double spread = std::sqrt(double(windowBins) / double(rest));
    *cv5 = first + inverseNormal(0.95) * spread;
    *cv1 = first + inverseNormal(0.99) * spread;
}

QString SpikeTimingUnit::PeakWindowT::tableLine() const
{
    double cv5, cv1;
    criticalValues(&cv5, &cv1);
    return sprintfNS("%f\t%f\t%f\t%d-%d\t%.2f\t%d\t%d\t%d", excess, cv5, cv1, start, end, baseline, int(total), bins,
                     windowBins);
}

QString SpikeTimingUnit::PeakWindowT::shortLine() const
{
    double cv5, cv1;
    criticalValues(&cv5, &cv1);
    return sprintfNS("(%.3f, %.3f) [%d-%d] %.2f, %d, %d, %d", cv5, cv1, start, end, baseline, int(total), bins,
                     windowBins);
}

double criticalExcess(const SpikeTimingUnit::PeakWindowT& window, double alpha)
{
    const int n = window.bins;
    const float t = window.total;
    if (n < 1 || t <= 0)
        return 0;
    const double z1 = inverseNormal(1 - 0.5 / n);
    const double z2 = inverseNormal(1 - alpha);
    const float nt = float(n) * t;
    const float rest = float(n - window.windowBins) * t;
    const float rootNt = std::sqrt(nt);
    return z2 * std::sqrt(double(window.windowBins) / double(rest)) + z1 / double(rootNt);
}

// ---- correlogram record ---------------------------------------------------------------------

SpikeTimingUnit::CorrelogramT& SpikeTimingUnit::CorrelogramT::operator=(const CorrelogramT& o)
{
    if (this == &o)
        return *this;
    window.total = o.window.total;
    window.bins = o.window.bins;
    window.windowBins = o.window.windowBins;
    window.excess = o.window.excess;
    window.baseline = o.window.baseline;
    window.start = o.window.start;
    window.end = o.window.end;
    logScale = o.logScale;
    rangeFrom = o.rangeFrom;
    rangeTo = o.rangeTo;
    binWidth = o.binWidth;
    minInterval = o.minInterval;
    zeroIndex = o.zeroIndex;
    {
        heapT<float> copy;
        if (copy.assign(o.counts) == 0)
            counts = static_cast<heapT<float>&&>(copy);
    }
    maxCount = o.maxCount;
    binnedA = o.binnedA;
    binnedB = o.binnedB;
    {
        heapT<float> copy;
        if (copy.assign(o.pValues) == 0)
            pValues = static_cast<heapT<float>&&>(copy);
    }
    return *this;
}

void SpikeTimingUnit::CorrelogramT::reset()
{
    binnedA.resize(0);
    binnedA.maxCount = 0;
    binnedA.poissonP = 0;
    binnedB.resize(0);
    binnedB.maxCount = 0;
    binnedB.poissonP = 0;
    counts.resize(0);
    pValues.resize(0);
    linFrom = 0;
    linWidth = 1.0f;
    indexOffset = 0;
    binCount = 1;
    logScale = 0;
    rangeFrom = rangeTo = binWidth = minInterval = 0;
    window.bins = window.windowBins = 0;
    window.total = 0;
    window.excess = window.baseline = 0;
    window.start = window.end = -1;
    maxCount = 0;
    testMethod = 0;
}

void SpikeTimingUnit::CorrelogramT::findPeakWindow()
{
    const int n = int(counts.count());
    const float* c = counts.data();
    window.source = &counts;
    window.bins = n;
    double mean = 0;
    for (int i = 0; i < n; ++i)
        mean += c[i];
    mean = n > 0 ? mean / n : 0;
    std::vector<double> s(size_t(std::max(n, 0)));
    double run = 0;
    for (int i = 0; i < n; ++i) {
        run += c[i] - mean;
        s[size_t(i)] = run;
    }
    int start = -1, end = -1, rs = -1, re = -1;
    auto consider = [&] {
        if (rs < 0)
            return;
        if (start < 0 || s[size_t(re)] - s[size_t(rs)] > s[size_t(end)] - s[size_t(start)]) {
            start = rs;
            end = re;
        }
    };
    for (int i = 0; i + 1 < n; ++i) {
        if (s[size_t(i) + 1] >= s[size_t(i)]) {
            if (rs < 0)
                rs = i;
            re = i + 1;
        } else if (s[size_t(i)] > s[size_t(i) + 1]) {
            consider();
            rs = re = -1;
        }
    }
    consider();
    window.start = start;
    window.end = end;
    window.summarize(start, end);
}

void SpikeTimingUnit::CorrelogramT::zTest()
{
    const int64_t n = binnedA.count();
    if (n < 1 || binnedB.count() != n || maxCount < 1) {
        pValues.resize(0);
        return;
    }
    const int64_t k = counts.count();
    if (pValues.resize(k) != 0 || k < 1)
        return;
    // Empty bins add nothing to the sums and the products: the held bins give them all, in the
    // same order.
    double sa = 0, sb = 0, saa = 0, sbb = 0;
    for (int64_t i = 0; i < binnedA.heldCount(); ++i) {
        const int c = binnedA.heldCounts()[i];
        sa += c;
        saa += double(c) * c;
    }
    for (int64_t i = 0; i < binnedB.heldCount(); ++i) {
        const int c = binnedB.heldCounts()[i];
        sb += c;
        sbb += double(c) * c;
    }
    const double nn = double(n) * double(n);
    const double expect = (sa / n) * (sb / n);
    const double var = (saa * sbb) / nn - expect * expect;
    std::vector<uint32_t> products;
    laggedProducts(binnedA, binnedB, -zeroIndex, k - 1 - zeroIndex, products);
    for (int64_t bin = 0; bin < k; ++bin) {
        const int64_t lag = bin - zeroIndex;
        const int64_t o = n - std::llabs(lag);
        const double r = o <= 0 ? 0 : double(products[size_t(bin)]);
        const double z = (r / double(o) - expect) / std::sqrt(var / double(o));
        double p = normalCdf(z);
        if (p > 0.5)
            p = 1 - p;
        pValues.data()[bin] = float(p);
    }
}

void SpikeTimingUnit::CorrelogramT::bootstrapTest(int iterations, bool mixed, bool xOnly, unsigned workerCount,
                                                 const uint64_t* seed)
{
    const int64_t n = binnedA.count();
    if (n < 1 || binnedB.count() != n || maxCount < 1) {
        pValues.resize(0);
        return;
    }
    const int64_t k = counts.count();
    if (pValues.resize(k) != 0)
        return;
    float* p = pValues.data();
    if (window.start < 0) {
        for (int64_t i = 0; i < k; ++i)
            p[i] = -1;
        return;
    }
    const int total = std::max(iterations, 0);
    const unsigned workers = std::clamp<unsigned>(workerCount ? workerCount : processorCount(), 1,
                                                  unsigned(std::max(total, 1)));
    uint64_t runSeed = 0;
    if (seed) {
        runSeed = *seed;
    } else {
        Xor128& g = generator();
        std::lock_guard<std::mutex> hold(g.lock);
        runSeed = g.draw();
    }
    // The resamplings draw bins anywhere in the trains: they take them whole.
    std::vector<int> denseA, denseB;
    if (!binnedA.toDense(denseA) || !binnedB.toDense(denseB)) {
        pValues.resize(0);
        return;
    }
    const int* a = denseA.data();
    const int* b = denseB.data();
    const int first = window.start;
    const int last = int(std::min<int64_t>(window.end, k - 1));
    std::vector<double> observed(size_t(std::max<int64_t>(k, 0)), 0.0);
    for (int bin = first; bin <= last; ++bin) {
        const int64_t lag = bin - zeroIndex;
        const int64_t o = n - std::llabs(lag);
        observed[size_t(bin)] = o <= 0 ? 0 : double(laggedProduct(a, b, n, lag)) / double(o);
    }
    std::vector<std::vector<int>> hits(workers, std::vector<int>(size_t(k), 0));
    // Worker w takes the resamplings w, w + workers, ...: every one is drawn the same way
    // whoever runs it.
    auto work = [&](unsigned w) {
        std::vector<int> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        for (int it = int(w); it < total; it += int(workers)) {
            Xor128 g(runSeed, uint64_t(it));
            {
                for (int64_t i = 0; i < n; ++i) {
                    const uint64_t d = g.draw();
                    if (!mixed) {
                        x[size_t(i)] = a[d % uint64_t(n)];
                    } else {
                        const uint64_t j = d % uint64_t(2 * n);
                        x[size_t(i)] = j < uint64_t(n) ? a[j] : b[j - uint64_t(n)];
                    }
                }
            }
            const int* yy = b;
            if (!xOnly) {
                for (int64_t i = 0; i < n; ++i) {
                    const uint64_t d = g.draw();
                    if (!mixed) {
                        y[size_t(i)] = b[d % uint64_t(n)];
                    } else {
                        const uint64_t j = d % uint64_t(2 * n);
                        y[size_t(i)] = j < uint64_t(n) ? b[j] : a[j - uint64_t(n)];
                    }
                }
                yy = y.data();
            }
            for (int bin = first; bin <= last; ++bin) {
                const int64_t lag = bin - zeroIndex;
                const int64_t o = n - std::llabs(lag);
                const double v = o <= 0 ? 0 : double(laggedProduct(x.data(), yy, n, lag)) / double(o);
                if (v > observed[size_t(bin)])
                    ++hits[w][size_t(bin)];
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads)
        t.join();
    const float step = 1.0f / float(total + 1);
    for (int64_t i = 0; i < k; ++i)
        p[i] = -1;
    for (int bin = first; bin <= last; ++bin) {
        int c = 0;
        for (unsigned w = 0; w < workers; ++w)
            c += hits[w][size_t(bin)];
        p[bin] = float(c + 1) * step;
    }
}

void SpikeTimingUnit::CorrelogramT::autocorrelationTest(int lags)
{
    const int64_t n = binnedA.count();
    // The largest count of the train as it is now: a sum's joined train keeps its first
    // recording's recorded maximum, which is 0 when that one held no spike.
    const int64_t held = binnedA.heldCount();
    const int64_t* at = binnedA.heldBins();
    const int* x = binnedA.heldCounts();
    int largest = 0;
    for (int64_t i = 0; i < held; ++i)
        largest = std::max(largest, x[i]);
    if (n < 1 || largest < 1 || lags < 0) {
        pValues.resize(0);
        return;
    }
    if (pValues.resize(lags) != 0)
        return;
    // Empty bins add nothing: the sums and every lag's products come from the held bins, each
    // lag's terms added in bin order as over the whole train.
    double sum = 0, sumSq = 0;
    for (int64_t i = 0; i < held; ++i) {
        sum += x[i];
        sumSq += double(x[i]) * x[i];
    }
    std::vector<double> products(size_t(lags) + 1, 0.0);
    for (int64_t i = 0; i < held; ++i)
        for (int64_t j = i + 1; j < held && at[j] - at[i] <= lags; ++j)
            products[size_t(at[j] - at[i])] += double(int32_t(uint32_t(x[i]) * uint32_t(x[j])));
    const double m = sum / n;
    const double v = sumSq / n;
    for (int lag = 1; lag <= lags; ++lag) {
        const int64_t o = n - lag;
        double r = 0;
        if (o > 0)
            r = products[size_t(lag)] / double(o);
        const double od = double(o);
        const double var = (od * v * v + 2.0 * double(n - 2 * lag) * v * m * m - double(3 * n - 5 * lag) * m * m * m * m) /
                           (od * od);
        const double z = (r - m * m) / std::sqrt(var);
        double p = normalCdf(z);
        if (p > 0.5)
            p = 1 - p;
        pValues.data()[lag - 1] = float(p);
    }
}

// ---- unit ------------------------------------------------------------------------------------

SpikeTimingUnit& SpikeTimingUnit::operator=(const SpikeTimingUnit& o)
{
    if (this == &o)
        return *this;
    duration = o.duration;
    timesA = o.timesA;
    timesB = o.timesB;
    intervals = o.intervals;
    countedPairs = o.countedPairs;
    name1 = o.name1;
    name2 = o.name2;
    name3 = o.name3;
    single = o.single;
    dirty = o.dirty;
    continuous = o.continuous;
    countsFrames = o.countsFrames;
    sampleInterval = o.sampleInterval;
    traceA = o.traceA;
    traceB = o.traceB;
    meanA = o.meanA;
    meanB = o.meanB;
    sdA = o.sdA;
    sdB = o.sdB;
    correlogram = o.correlogram;
    label = o.label;
    return *this;
}

int SpikeTimingUnit::set(const char* n1, const char* n2, const char* n3, const listT<double>* a,
                         const listT<double>* b, double dur)
{
    duration = dur;
    clearIntervals();
    name1.clear();
    name2.clear();
    name3.clear();
    if (n1)
        name1.set(n1);
    if (n2)
        name2.set(n2);
    if (a)
        timesA = *a;
    if (!n3) {
        single = 1;
    } else {
        single = 0;
        name3.set(n3);
        if (b)
            timesB = *b;
    }
    dirty = 1;
    return 0;
}

int64_t SpikeTimingUnit::pairCount() const { return countedPairs >= 0 ? countedPairs : intervals.count(); }

void SpikeTimingUnit::clearIntervals()
{
    intervals.resize(0);
    countedPairs = -1;
}

void SpikeTimingUnit::collectIntervals(listT<float>& out) const
{
    if (countedPairs < 0) {
        out = intervals;
        return;
    }
    out.resize(0);
    TrainSpan a, b;
    thinTrainCopy(timesA, correlogram.minInterval, a);
    if (!single)
        thinTrainCopy(timesB, correlogram.minInterval, b);
    PairCounter counter;
    visitPairs(a, b, single != 0, counter);
    if (counter.n > 0 && counter.n <= uint64_t(INT64_MAX))
        out.resize(int64_t(counter.n));
    PairWriter writer;
    writer.list = &out;
    visitPairs(a, b, single != 0, writer);
    writer.finish();
}

QString SpikeTimingUnit::name() const
{
    const QString b = single ? QString() : sprintfNS("-%s", name3.text());
    return sprintfNS("%s[%s%@]", name1.text(), name2.text(), b);
}

void SpikeTimingUnit::calc(int logScale, const double range[2], int testMethod, double binWidth, double minInterval)
{
    const CorrelogramT& c = correlogram;
    if (!dirty && logScale == c.logScale && range[0] == c.rangeFrom && range[1] == c.rangeTo &&
        testMethod == c.testMethod && binWidth == c.binWidth && minInterval == c.minInterval)
        return;
    correlogram.reset();
    calcCorrelogram(logScale, range, testMethod, binWidth, minInterval);
}

void SpikeTimingUnit::accumulateIntervals(IntervalAccumulator& acc, bool significantOnly,
                                          const CorrelogramT& record) const
{
    IntervalJudge judge(record, significantOnly, acc, single != 0);
    if (countedPairs < 0) {
        for (int64_t i = 0; i < intervals.count(); ++i)
            judge.take(intervals.data()[i], judge.layout.nearForHeld(intervals.data()[i]));
        return;
    }
    // The pairs are visited again in collection order, so the sums come out as they did over a
    // kept list; a float difference inside the range lies within a hair of it in double.
    TrainSpan a, b;
    thinTrainCopy(timesA, correlogram.minInterval, a);
    if (!single)
        thinTrainCopy(timesB, correlogram.minInterval, b);
    const double margin = 1.0e-6 * (1.0 + std::fabs(record.rangeFrom) + std::fabs(record.rangeTo));
    judge.near = judge.layout.nearFor(largestTime(a, b));
    IntervalSink sink{judge, record.rangeFrom - margin, record.rangeTo + margin};
    visitPairs(a, b, single != 0, sink);
}

void SpikeTimingUnit::calcCorrelogram(int logScale, const double range[2], int testMethod, double binWidth,
                                      double minInterval)
{
    CorrelogramT& c = correlogram;
    // The layout comes first so that linear bins can be filled while the intervals are collected.
    const bool layout = binWidth > 0 && range[0] < range[1];
    const double w = range[1] - range[0];
    int64_t bins = 0;
    if (layout) {
        if (logScale) {
            c.decadeLow = int(std::floor(std::log10(binWidth)));
            c.decadeHigh = int(std::ceil(std::log10(w * 0.5)));
            bins = 2 * int64_t(c.decadeHigh - c.decadeLow) + 2;
            c.zeroIndex = c.decadeHigh - c.decadeLow + 1;
        } else {
            const double want = w / binWidth;
            bins = want < 1.0e8 ? int64_t(want) : 0; // a layout beyond memory gets no bins
            c.linFrom = float(range[0]);
            c.linWidth = float(w);
            c.indexOffset = 0;
            c.binCount = int(bins);
            c.zeroIndex = c.linWidth == 0 ? 0 : int((0.0f - c.linFrom) * float(bins) / c.linWidth);
            // Inside the range, the zero bin is the one a difference of 0 is counted in.
            const LinearBins zeroLayout(range[0], range[1], bins, 0);
            const int64_t zeroBin = zeroLayout.of(0.0, zeroLayout.nearFor(0.0));
            if (zeroBin >= 0)
                c.zeroIndex = int(zeroBin);
        }
    }
    bool countsReady = false;
    if (layout && bins > 0 && c.counts.resize(bins, true) == 0) {
        std::fill(c.counts.data(), c.counts.data() + bins, 0.0f);
        countsReady = true;
    }
    bool binned = false;
    if (duration > 0 && !continuous) {
        clearIntervals();
        TrainSpan a, b;
        thinTrain(timesA, minInterval, a);
        c.binnedA.bin(arrayT<double>(const_cast<double*>(a.p), int64_t(a.n)), duration, binWidth);
        if (!single) {
            thinTrain(timesB, minInterval, b);
            c.binnedB.bin(arrayT<double>(const_cast<double*>(b.p), int64_t(b.n)), duration, binWidth);
        }
        // Each pair is binned as it is found and none is kept: the memory stays that of the
        // trains and the bins however many pairs a long recording holds.
        LinearBinner binner;
        PairBinner sink;
        if (countsReady && !logScale) {
            binner.on = true;
            binner.out = c.counts.data();
            binner.layout = LinearBins(range[0], range[1], bins, c.indexOffset);
            const double margin = binWidth + 1.0e-6 * (1.0 + std::fabs(range[0]) + std::fabs(range[1]));
            binner.lowReach = range[0] - margin;
            binner.highReach = range[1] + margin;
            binner.prepare(largestTime(a, b));
            sink.linear = &binner;
        } else if (countsReady) {
            sink.decades = c.counts.data();
            sink.decadeLow = c.decadeLow;
            sink.decadeHigh = c.decadeHigh;
            sink.zeroIndex = c.zeroIndex;
            sink.bins = bins;
        }
        binned = countsReady;
        visitPairs(a, b, single != 0, sink);
        countedPairs = int64_t(std::min<uint64_t>(sink.n, uint64_t(INT64_MAX)));
    }
    c.logScale = logScale;
    c.rangeFrom = range[0];
    c.rangeTo = range[1];
    c.binWidth = binWidth;
    c.minInterval = minInterval;
    if (!layout || bins <= 0 || !countsReady)
        return;
    float* out = c.counts.data();
    if (continuous) {
        const bool useB = traceB.count() > 0;
        int64_t n = traceA.count();
        if (useB)
            n = std::min(n, traceB.count());
        const float* ta = traceA.data();
        const float* tx = useB ? traceB.data() : traceA.data();
        const double mx = useB ? meanB : meanA;
        const double sx = useB ? sdB : sdA;
        const int64_t s = std::max<int64_t>(1, int64_t(binWidth / sampleInterval));
        double t = c.rangeFrom;
        for (int64_t k = 0; t <= c.rangeTo && k < bins; ++k, t += binWidth) {
            const double lagD = t / sampleInterval;
            if (!std::isfinite(lagD) || std::fabs(lagD) >= double(n) || !ta || !tx)
                continue;
            const int64_t lag = int64_t(lagD);
            const int64_t m = n - std::llabs(lag) - s;
            if (m < 0)
                continue;
            const int64_t ia = std::max<int64_t>(-lag, 0);
            const int64_t ix = std::max<int64_t>(lag, 0);
            double totalSum = 0;
            for (int64_t blk = 0; blk <= m / s; ++blk) {
                double suma = 0, sumx = 0;
                for (int64_t q = 0; q < s; ++q) {
                    const int64_t at = blk * s + q;
                    // Blocks at the end of the overlap stop at the shorter trace.
                    if (ia + at >= n || ix + at >= n)
                        break;
                    suma += ta[ia + at];
                    sumx += tx[ix + at];
                }
                totalSum += (suma - double(s) * meanA) * (sumx - double(s) * mx);
            }
            // A trace without spread, or an overlap of one block with no sample beyond it, has no
            // correlation to show: 0, as a lag without overlap, rather than 0 / 0 or x / 0.
            const double norm = double(m) * sdA * sx;
            out[k] = norm != 0 && std::isfinite(norm) ? float(totalSum / norm) : 0.0f;
        }
    } else if (binned) {
        // Filled while the pairs were visited.
    } else if (logScale) {
        for (int64_t i = 0; i < intervals.count(); ++i) {
            const int64_t idx = decadeBinOf(intervals.data()[i], c.decadeLow, c.decadeHigh, c.zeroIndex);
            if (idx >= 0 && idx < bins)
                out[idx] += 1.0f;
        }
    } else {
        const LinearBins layout(range[0], range[1], bins, c.indexOffset);
        for (int64_t i = 0; i < intervals.count(); ++i) {
            const int64_t idx = layout.of(double(intervals.data()[i]), layout.nearForHeld(intervals.data()[i]));
            if (idx >= 0 && idx < bins)
                out[idx] += 1.0f;
        }
    }
    runTests(testMethod);
}

void SpikeTimingUnit::runTests(int testMethod)
{
    CorrelogramT& c = correlogram;
    c.maxCount = maxValue(c.counts);
    c.testMethod = testMethod;
    if (c.logScale) {
        // Decade bins have no window and no test: nothing of an earlier linear correlogram (a
        // sum takes its first child's record whole) may stay to be reported or drawn with them.
        c.window.bins = c.window.windowBins = 0;
        c.window.total = 0;
        c.window.excess = c.window.baseline = 0;
        c.window.start = c.window.end = -1;
        c.pValues.resize(0);
    } else {
        if (single) {
            c.autocorrelationTest(int(c.counts.count() / 2));
        } else {
            c.findPeakWindow();
            switch (testMethod) {
            case 1:
                c.zTest();
                break;
            case 2:
                c.bootstrapTest(2000, false, true);
                break;
            case 3:
                c.bootstrapTest(2000, false, false);
                break;
            case 4:
                c.bootstrapTest(2000, true, false);
                break;
            default:
                c.pValues.resize(0);
                break;
            }
        }
    }
    dirty = 0;
}

QString SpikeTimingUnit::text(int mode) const
{
    const CorrelogramT& c = correlogram;
    QString s;
    if (mode == 3) {
        s = sprintfNS("%s\t%@\t", label.text(), name());
        if (single) {
            s += sprintfNS("Bernoulli:%s, Poisson:%s(p=%.2f)", c.binnedA.maxCount < 2 ? "yes" : "no",
                           c.binnedA.poissonP > 0.05f ? "yes" : "no", double(c.binnedA.poissonP));
            s += QStringLiteral("\n");
        } else {
            s += QString::fromLatin1(spikeTimingTestName(c.testMethod));
            s += sprintfNS("\tbin: %.1f%s, range: [%.0f-%.0f]\t%@\n", c.binWidth * 1000,
                           countsFrames ? "frame" : "msec", c.rangeFrom * 1000, c.rangeTo * 1000,
                           c.window.tableLine());
        }
        const int64_t bins = c.counts.count();
        const int64_t tested = c.pValues.count();
        if (tested > 0 && bins > 0) {
            const int64_t first = single ? std::max(0, c.zeroIndex) : 0;
            for (int64_t i = first; i < bins; ++i) {
                const int64_t pi = single ? i - c.zeroIndex : i;
                if (pi >= tested)
                    break;
                const float v = c.counts.data()[i];
                const float p = c.pValues.data()[pi];
                if (v == 0 || !(p >= 0 && p < 0.05f))
                    continue;
                const double from = double(i - c.zeroIndex) * c.binWidth * 1000;
                const double to = from + c.binWidth * 1000;
                s += sprintfNS(c.binWidth > 0.01 ? "[%.0f - %.0f]" : "[%.1f - %.1f]", from, to);
                s += sprintfNS("\t%d\t%g\n", int(v), double(p));
            }
        }
        return s;
    }
    if (mode == 0)
        s = sprintfNS("%s\t", label.text());
    IntervalAccumulator sig;
    accumulateIntervals(sig, true, c);
    if (sig.count >= 2 && sig.sumOfSquares != 0) {
        double m, sd;
        meanAndSd(sig, &m, &sd);
        s += sprintfNS("\tm %.1f, s %.1f", m * 1000, sd * 1000);
    }
    IntervalAccumulator all;
    accumulateIntervals(all, false, c);
    if (all.count >= 2 && all.sumOfSquares != 0) {
        double m, sd;
        meanAndSd(all, &m, &sd);
        s += sprintfNS("\t(m %.1f, s %.1f)", m * 1000, sd * 1000);
    }
    if (single)
        return s;
    if (c.window.bins > 0 && c.window.total > 0) {
        if (mode == 0)
            return s + c.window.tableLine();
        if (mode == 2)
            return c.window.shortLine();
        if (mode == 1)
            return sprintfNS("%.3f %@", c.window.excess, c.window.shortLine());
        return s;
    }
    return s + QStringLiteral("-");
}

// ---- sum ---------------------------------------------------------------------------------------

SpikeTimingSum::SpikeTimingSum(const SpikeTimingSum& source) : SpikeTimingUnit(source), cache(source.cache)
{
    expanded = source.expanded;
    copyChildren(children, source.children);
}

SpikeTimingSum::~SpikeTimingSum() { children.deleteAll(); }

int64_t SpikeTimingSum::pairCount() const
{
    if (children.count() == 0)
        return SpikeTimingUnit::pairCount();
    int64_t n = 0;
    for (auto* c = children.head; c; c = c->next)
        n += c->item.pairCount();
    return n;
}

QString SpikeTimingSum::name() const
{
    if (children.count() == 0)
        return SpikeTimingUnit::name();
    QStringList names;
    for (auto* c = children.head; c; c = c->next)
        names << c->item.name();
    return names.join(QStringLiteral(", "));
}

void SpikeTimingSum::accumulateIntervals(IntervalAccumulator& acc, bool significantOnly,
                                         const CorrelogramT& record) const
{
    if (children.count() == 0) {
        SpikeTimingUnit::accumulateIntervals(acc, significantOnly, record);
        return;
    }
    for (auto* c = children.head; c; c = c->next)
        c->item.accumulateIntervals(acc, significantOnly, correlogram);
}

void SpikeTimingSum::calc(int logScale, const double range[2], int testMethod, double binWidth, double minInterval)
{
    const CorrelogramT& c = correlogram;
    if (!dirty && logScale == c.logScale && range[0] == c.rangeFrom && range[1] == c.rangeTo &&
        testMethod == c.testMethod && binWidth == c.binWidth && minInterval == c.minInterval &&
        cache.count() == children.count()) {
        bool same = true;
        int64_t i = 0;
        for (auto* n = children.head; n && same; n = n->next, ++i)
            same = cache.data()[i] == &n->item;
        if (same)
            return;
    }
    correlogram.reset();
    cache.resize(0);
    if (children.count() == 0) {
        calcCorrelogram(logScale, range, testMethod, binWidth, minInterval);
        return;
    }
    correlogram.binnedA.resize(0);
    correlogram.binnedB.resize(0);
    correlogram.counts.resize(0);
    auto remember = [this](SpikeTimingUnit* u) {
        const int64_t n = cache.count();
        if (cache.resize(n + 1) == 0)
            cache.data()[n] = u;
    };
    auto* node = children.head;
    SpikeTimingUnit& first = node->item;
    first.calcCorrelogram(logScale, range, testMethod, binWidth, minInterval);
    remember(&first);
    SpikeTimingUnit::operator=(first);
    timesA.resize(0);
    timesB.resize(0);
    clearIntervals();
    for (node = node->next; node; node = node->next) {
        SpikeTimingUnit& u = node->item;
        u.calcCorrelogram(logScale, range, testMethod, binWidth, minInterval);
        remember(&u);
        const int64_t k = std::min(correlogram.counts.count(), u.correlogram.counts.count());
        for (int64_t i = 0; i < k; ++i)
            correlogram.counts.data()[i] += u.correlogram.counts.data()[i];
        duration += u.duration;
        correlogram.binnedA.append(u.correlogram.binnedA);
        correlogram.binnedB.append(u.correlogram.binnedB);
    }
    runTests(testMethod);
}

// ---- list helpers ------------------------------------------------------------------------------

int copyChildren(SpikeTimingSum::ChildrenT& target, const SpikeTimingSum::ChildrenT& source)
{
    if (&target == &source)
        return 0;
    target.deleteAll();
    for (auto* c = source.head; c; c = c->next)
        target.add(c->item);
    target.changed();
    return 0;
}

void pruneMarkedChildren(SpikeTimingSum& sum)
{
    sum.children.removeMarked();
    if (sum.children.count() == 1) {
        const bool wasExpanded = sum.expanded;
        static_cast<SpikeTimingUnit&>(sum) = sum.children.head->item;
        sum.expanded = wasExpanded;
        sum.children.deleteAll();
        sum.cache.resize(0);
    }
}

void clearSpikeTimingMarks(SpikeTimingSumListT& sums)
{
    for (auto* s = sums.head; s; s = s->next) {
        s->mark = 0;
        for (auto* c = s->item.children.head; c; c = c->next)
            c->mark = 0;
    }
}

int compareSpikeTimingLabels(const char* a, const char* b, bool variantOn)
{
    int a1 = 0, a2 = 0, a3 = 0, b1 = 0, b2 = 0, b3 = 0;
    // The numbers of a label are held below 2^30, so that their differences cannot overflow.
    constexpr int reach = 1 << 30;
    int na = checkedScan(a ? a : "", "[%d]%d-%d", {{&a1, -reach, reach}, {&a2, -reach, reach}, {&a3, -reach, reach}});
    int nb = checkedScan(b ? b : "", "[%d]%d-%d", {{&b1, -reach, reach}, {&b2, -reach, reach}, {&b3, -reach, reach}});
    if (na == 0) {
        if (nb > 0)
            return -1;
        int c1 = 0, c2 = 0, d1 = 0, d2 = 0;
        int ma = checkedScan(a ? a : "", "%d-%d", {{&c1, -reach, reach}, {&c2, -reach, reach}});
        int mb = checkedScan(b ? b : "", "%d-%d", {{&d1, -reach, reach}, {&d2, -reach, reach}});
        if (ma != mb)
            return ma - mb;
        if (ma == 0)
            return 0;
        if (ma == 1)
            return c1 - d1;
        return c1 != d1 ? c1 - d1 : c2 - d2;
    }
    if (variantOn) {
        if (na != nb)
            return na - nb;
        if (na == 1)
            return a1 - b1;
        if (na == 2)
            return a2 != b2 ? a2 - b2 : a1 - b1;
        if (a2 != b2)
            return a2 - b2;
        if (a3 != b3)
            return a3 - b3;
        return a1 - b1;
    }
    if (na != nb) {
        if (nb == 0)
            return 0;
        return a1 != b1 ? a1 - b1 : na - nb;
    }
    if (a1 != b1)
        return a1 - b1;
    if (na == 1)
        return 0;
    if (na == 2)
        return a2 - b2;
    return a2 != b2 ? a2 - b2 : a3 - b3;
}

// ---- display measures --------------------------------------------------------------------------

double spikeTimingChiSquareP(double left, double right, double expectedPerSide)
{
    const double x = ((left - expectedPerSide) * (left - expectedPerSide) +
                      (right - expectedPerSide) * (right - expectedPerSide)) /
                     expectedPerSide;
    return chiSquareUpperTail(1, x);
}

int coincidenceScore(const SpikeTimingUnit& unit, double* z, double* ratio)
{
    const bool bLonger = unit.timesB.count() >= unit.timesA.count();
    const listT<double>& longer = bLonger ? unit.timesB : unit.timesA;
    const listT<double>& shorter = bLonger ? unit.timesA : unit.timesB;
    if (longer.count() < 6 || shorter.count() < 6) {
        *z = -10;
        *ratio = -10;
        return errorMessageText(QStringLiteral("Number of spikes too small (< 6)."));
    }
    const double* L = longer.data();
    const double* S = shorter.data();
    const int64_t nl = longer.count();
    const int64_t ns = shorter.count();
    // Only spikes of the longer train closer than 3 w add to a spike's overlap. In a sorted
    // train of finite times they are one run, found by bounds that move with the spikes of the
    // shorter train (when it is sorted too) or by bisection; the run is summed in train order,
    // so the sums are those of the walk over the whole train. Other trains are walked whole.
    const bool windowed = finiteAscending(L, size_t(nl));
    const bool shorterSorted = windowed && finiteAscending(S, size_t(ns));
    double bestR = 0, bestZ = 0;
    for (int k = 1; k <= 100; ++k) {
        const double w = k * 0.001;
        const double reach = 3 * w;
        double hits = 0, expected = 0, variance = 0;
        int64_t lo = 0, hi = 0;
        for (int64_t i = 0; i < ns; ++i) {
            double overlap = 0;
            bool hit = false;
            int64_t from = 0, to = nl;
            if (windowed) {
                const double s = S[i];
                if (!shorterSorted || i == 0) {
                    lo = std::partition_point(L, L + nl, [s, reach](double v) { return v - s <= -reach; }) - L;
                    hi = std::max(hi, lo);
                    if (!shorterSorted)
                        hi = lo;
                }
                while (lo < nl && L[lo] - s <= -reach)
                    ++lo;
                hi = std::max(hi, lo);
                while (hi < nl && L[hi] - s < reach)
                    ++hi;
                from = lo;
                to = hi;
            }
            for (int64_t j = from; j < to; ++j) {
                const double d = std::fabs(L[j] - S[i]);
                if (d <= w)
                    overlap += 2 * w;
                else if (d < 3 * w)
                    overlap += 3 * w - d;
                if (d < w)
                    hit = true;
            }
            const double p = overlap / (4 * w);
            hits += hit ? 1 : 0;
            expected += p;
            variance += p * (1 - p);
        }
        const double zk = variance > 0 ? (hits - expected) / std::sqrt(variance) : -1;
        const double rk = 2 * (hits - expected) / double(ns);
        if (k == 1 || rk > bestR) {
            bestR = rk;
            bestZ = zk;
        }
    }
    *z = bestZ;
    *ratio = bestR;
    return 0;
}

statusT SpikeTimingUnit::exportToIgor(int logScale, const double range[2], const QString& waveName, int testMethod,
                                      double binWidth, double minInterval)
{
    calc(logScale, range, testMethod, binWidth, minInterval);
    const CorrelogramT& c = correlogram;
    const int64_t n = c.counts.count();
    // The commands name the wave as Igor Pro will know it.
    const QString legal = QString::fromUtf8(IgorWaveName("%s", waveName.toUtf8().constData()).text());
    IgorTextWave wave;
    wave.setNumeric(2, n, c.counts.data());
    wave.name = legal;
    const QString xUnits = countsFrames ? QStringLiteral("frame") : QStringLiteral("msec");
    wave.xUnits = xUnits;
    wave.xDelta = binWidth * 1000.0;
    wave.xOffset = range ? range[0] * 1000.0 : 0.0;
    if (statusT st = igorTextWave(std::move(wave)); st != 0)
        return st;
    if (statusT st = igorTextCommand(QStringLiteral("Display %1; ModifyGraph mode=5, hbFill=2").arg(legal)); st != 0)
        return st;
    const int64_t probabilities = c.pValues.count();
    if ((testMethod != 0 || single) && probabilities > 0 && n > 0) {
        std::vector<int32_t> at5(static_cast<size_t>(n), 0), at1(static_cast<size_t>(n), 0);
        // A single unit's probabilities count its lags from the zero bin on.
        const int64_t from = single ? std::max(c.zeroIndex, 0) : 0;
        for (int64_t i = from; i < n; ++i) {
            const int64_t k = single ? i - c.zeroIndex : i;
            if (k >= probabilities)
                break;
            const int32_t v = int32_t(c.counts.data()[i]);
            const float p = c.pValues.data()[k];
            if (v == 0 || p < 0)
                continue;
            if (p < 0.01f)
                at1[size_t(i)] = v;
            else if (p < 0.05f)
                at5[size_t(i)] = v;
        }
        const QString stem = legal.left(std::max<qsizetype>(legal.size() - 1, 0));
        for (const auto& [letter, counts] : {std::pair<QChar, const std::vector<int32_t>*>{QLatin1Char('R'), &at5},
                                             {QLatin1Char('P'), &at1}}) {
            IgorTextWave level;
            level.setNumeric(32, n, counts->data());
            level.name = stem + letter;
            level.xUnits = xUnits;
            level.xDelta = binWidth * 1000.0;
            level.xOffset = range ? range[0] * 1000.0 : 0.0;
            const QString name = level.name;
            if (statusT st = igorTextWave(std::move(level)); st != 0)
                return st;
            if (statusT st = igorTextCommand(QStringLiteral("AppendToGraph %1").arg(name)); st != 0)
                return st;
        }
    }
    return igorTextCommand(QStringLiteral("ModifyGraph mode=5, hbFill=2, lsize=0"));
}
