// Waveforms of an ensemble: the stretch of a channel's data around each event, aligned on its
// peak, start or onset, with other channels of the same cell beside it, and means of such
// stretches on a common time grid.
//
// The data blocks come from files: every frame an event names is checked against the blocks it
// is read from, so a block shorter than the recording gives no waveform instead of reading past.
#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"

#include "core/arrayT.h"
#include "core/pref.h"
#include "core/taggedBlock.h"
#include "platform/dispatch/qvDispatch.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A native-order float block read in place; count = whole floats.
struct FloatBlock {
    explicit FloatBlock(const QByteArray& b)
        : p(reinterpret_cast<const char*>(b.constData())), n(int64_t(b.size()) / int64_t(sizeof(float)))
    {
    }
    float operator[](int64_t i) const
    {
        float v;
        std::memcpy(&v, p + i * int64_t(sizeof(float)), sizeof v);
        return v;
    }
    // Whether (*this)[i + k] - base > bound for every k = 0 … 7 (below: < bound), each difference
    // in single precision as the one-by-one comparison forms it.
    bool allAbove(int64_t i, float base, float bound) const
    {
#if defined(__SSE2__)
        const __m128 b = _mm_set1_ps(base), lim = _mm_set1_ps(bound);
        const char* q = p + i * int64_t(sizeof(float));
        const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(q)), b);
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(q + 16)), b);
        return _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(d0, lim), _mm_cmpgt_ps(d1, lim))) == 0xF;
#else
        bool all = true;
        for (int64_t k = 0; k < 8; ++k)
            all &= (*this)[i + k] - base > bound;
        return all;
#endif
    }
    bool allBelow(int64_t i, float base, float bound) const
    {
#if defined(__SSE2__)
        const __m128 b = _mm_set1_ps(base), lim = _mm_set1_ps(bound);
        const char* q = p + i * int64_t(sizeof(float));
        const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(q)), b);
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(q + 16)), b);
        return _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(d0, lim), _mm_cmplt_ps(d1, lim))) == 0xF;
#else
        bool all = true;
        for (int64_t k = 0; k < 8; ++k)
            all &= (*this)[i + k] - base < bound;
        return all;
#endif
    }
    const char* p;
    int64_t n;
};

// A frame number of the event's dictionary inside [0, n); false when absent, not finite or out.
bool frameOf(const EventEnsembleEvent& e, const QString& key, int64_t n, int64_t* out)
{
    // Read in place: a whole number or a double (what detection and the files store) without the
    // copy and the conversion through the type system that a cut of many events waited on.
    const auto it = e.dict.constFind(key);
    if (it == e.dict.cend() || !eventEnsembleArchive::isNumber(*it))
        return false;
    const QVariant& v = *it;
    double f;
    if (v.typeId() == QMetaType::LongLong)
        f = double(*static_cast<const qlonglong*>(v.constData()));
    else if (v.typeId() == QMetaType::Double)
        f = *static_cast<const double*>(v.constData());
    else
        f = v.toDouble();
    if (!std::isfinite(f) || f < 0 || f >= double(n))
        return false;
    *out = int64_t(f);
    return true;
}

// The point where the tangent of steepest rise, drawn back from the start, comes closest to the
// baseline; false when the frames lie outside the data.
bool onsetIndex(const EventEnsembleEvent& e, const FloatBlock& t, const FloatBlock& w, const FloatBlock& b, int64_t n,
                int64_t* a)
{
    int64_t s0 = 0, end = 0;
    if (!frameOf(e, QStringLiteral("startFrame"), n, &s0) || !frameOf(e, QStringLiteral("endFrame"), n, &end))
        return false;
    const int64_t count = end - s0 + 1;
    const float c0 = w[s0] - b[s0];
    const float t0 = t[s0];
    float slope = 0;
    for (int64_t i = 1; i < count; ++i) {
        const float d = ((w[s0 + i] - b[s0 + i]) - c0) / (t[s0 + i] - t0);
        // Equal times give no slope.
        if (std::isfinite(d) && std::fabs(d) > std::fabs(slope))
            slope = d;
    }
    float best = c0;
    *a = s0;
    for (int64_t k = s0 - 1; k >= 0; --k) {
        const float v = c0 - (t0 - t[k]) * slope;
        if (std::fabs(best) > std::fabs(v)) {
            *a = k;
            best = v;
        }
        if ((v > 0) != (c0 > 0))
            break;
    }
    return true;
}

double medianOf(std::vector<float> v) { return floatArrayMedian(arrayT<float>(v.data(), int64_t(v.size()))); }

// Linear interpolation of an ascending curve at x; NaN outside its range.
float interpolate(const std::vector<float>& xs, const std::vector<float>& ys, double x)
{
    if (xs.empty() || !(x >= xs.front() && x <= xs.back()))
        return std::numeric_limits<float>::quiet_NaN();
    const auto it = std::lower_bound(xs.begin(), xs.end(), float(x));
    size_t j = size_t(it - xs.begin());
    if (j >= xs.size())
        j = xs.size() - 1;
    if (xs[j] == float(x) || j == 0)
        return ys[j];
    const double x0 = xs[j - 1], x1 = xs[j];
    const double f = (x1 > x0) ? (x - x0) / (x1 - x0) : 0.0;
    return float(ys[j - 1] + f * (double(ys[j]) - ys[j - 1]));
}

void averageGroup(const EventEnsembleWaveformList& group, EventEnsembleWaveformList* out, int32_t errorType)
{
    if (group.empty())
        return;
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
    size_t longest = 0;
    for (const auto& w : group) {
        longest = std::max(longest, w.x.size());
        if (w.x.empty())
            continue;
        xmin = std::min({xmin, double(w.x.front()), double(w.x.back())});
        xmax = std::max({xmax, double(w.x.front()), double(w.x.back())});
    }
    if (longest < 2)
        return;
    const size_t n = 5 * longest;
    std::vector<float> grid(n);
    for (size_t i = 0; i < n; ++i)
        grid[i] = float(xmin + double(i) * (xmax - xmin) / double(n));
    std::vector<std::vector<float>> at(group.size());
    dispatch_apply(group.size(), dispatch_get_global_queue(0, 0), [&](size_t k) {
        at[k].resize(n);
        for (size_t i = 0; i < n; ++i)
            at[k][i] = interpolate(group[k].x, group[k].y, grid[i]);
    });
    EventEnsembleWaveformT mean;
    mean.x = grid;
    mean.y.assign(n, 0.0f);
    if (errorType != 0)
        mean.e.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0, squares = 0, count = 0;
        for (const auto& w : at) {
            if (std::isnan(w[i]))
                continue;
            sum += w[i];
            squares += double(w[i]) * w[i];
            count += 1;
        }
        if (count == 0)
            continue;
        mean.y[i] = float(sum / count);
        const double spread = std::max(0.0, squares - sum * sum / count);
        if (errorType == 1)
            mean.e[i] = float(std::sqrt(spread / count));
        else if (errorType != 0)
            mean.e[i] = float(std::sqrt(spread) / count);
    }
    out->push_back(std::move(mean));
}

// f(0), f(1), … as an iterator range, so that a vector is built from the values in place,
// without first zeroing what they overwrite.
template <class F>
class IndexedValues {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    using pointer = const float*;
    using reference = float;

    IndexedValues(const F* f, difference_type i) : f_(f), i_(i) {}
    float operator*() const { return (*f_)(i_); }
    float operator[](difference_type k) const { return (*f_)(i_ + k); }
    IndexedValues& operator++()
    {
        ++i_;
        return *this;
    }
    IndexedValues operator++(int)
    {
        IndexedValues o = *this;
        ++i_;
        return o;
    }
    IndexedValues& operator--()
    {
        --i_;
        return *this;
    }
    IndexedValues operator--(int)
    {
        IndexedValues o = *this;
        --i_;
        return o;
    }
    IndexedValues& operator+=(difference_type k)
    {
        i_ += k;
        return *this;
    }
    IndexedValues& operator-=(difference_type k)
    {
        i_ -= k;
        return *this;
    }
    friend IndexedValues operator+(IndexedValues a, difference_type k) { return a += k; }
    friend IndexedValues operator+(difference_type k, IndexedValues a) { return a += k; }
    friend IndexedValues operator-(IndexedValues a, difference_type k) { return a -= k; }
    friend difference_type operator-(const IndexedValues& a, const IndexedValues& b) { return a.i_ - b.i_; }
    friend bool operator==(const IndexedValues& a, const IndexedValues& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const IndexedValues& a, const IndexedValues& b) { return a.i_ <=> b.i_; }

private:
    const F* f_;
    difference_type i_;
};

// The float b with d > b exactly when d > lo, for every float d (NaN and infinities too): lo
// itself when it is a float, else the float next below it.
float floatBoundBelow(double lo)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(lo))
        return std::numeric_limits<float>::quiet_NaN();
    if (lo >= kMax)   // only an infinite difference lies above, and none above infinity
        return lo == std::numeric_limits<double>::infinity() ? std::numeric_limits<float>::infinity() : float(kMax);
    if (lo < -kMax)
        return -std::numeric_limits<float>::infinity();
    float b = float(lo);
    if (double(b) > lo)
        b = std::nextafter(b, -std::numeric_limits<float>::infinity());
    return b;
}

// The float b with d < b exactly when d < hi, for every float d: hi itself when it is a float,
// else the float next above it.
float floatBoundAbove(double hi) { return -floatBoundBelow(-hi); }

template <class F>
std::vector<float> cutValues(int64_t count, const F& f)
{
    return std::vector<float>(IndexedValues<F>(&f, 0), IndexedValues<F>(&f, count));
}

EventEnsembleCutSettings cutSettingsOf(const EventEnsemble& ensemble, const EventEnsembleCell* cell)
{
    EventEnsembleCutSettings c;
    const QVariantMap& params = ensemble.waveformParams;
    c.alignMethod = variantIntValue(params.value(QStringLiteral("alignMethod")));
    c.subtractBaseline = variantBoolValue(params.value(QStringLiteral("isBaselineSubtraction")));
    c.normalizePeak = variantBoolValue(params.value(QStringLiteral("isNormalizePeak")));
    if (!cell)
        return c;
    for (const QString& id : ensemble.dataTypeIDsOfWaveformsToShow()) {
        const auto chan = cell->channels.value(id);
        if (!chan)
            break;
        c.others.push_back({chan->fullLengthWaveform(), chan->detectSets.empty()
                                                            ? QByteArray()
                                                            : chan->detectSets.front()->fullLengthWaveformBaseline()});
    }
    return c;
}

int32_t plotErrorType(const EventEnsemblePlotSingle& plot)
{
    return (plot.ensemble && plot.ensemble->plot1) ? plot.ensemble->plot1->errorBarType : 0;
}

} // namespace

void eventEnsembleAverageWaveformGroups(const EventEnsembleWaveformGroups& groups, EventEnsembleWaveformGroups* out,
                                        int32_t errorType)
{
    if (out->size() < groups.size())
        out->resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        averageGroup(groups[g], &(*out)[g], errorType);
}

// ---- display range ----------------------------------------------------------------------------

vec2<double> EventEnsemble::waveformDispRangeSec() const
{
    const QVariant v = waveformParams.value(QStringLiteral("waveformDispRangeSec"));
    const auto fromPoint = [](const QVariant& p) {
        if (p.typeId() == QMetaType::QString)
            return pointFromString(p.toString());
        if (p.typeId() == QMetaType::QPointF)
            return vec2<double>(p.toPointF().x(), p.toPointF().y());
        return vec2<double>(0, 0);
    };
    if (v.isValid())
        return fromPoint(v);
    const QVariant stored = Pref(QStringLiteral("EventEnsembleWaveformDispRangeSec")).value();
    return stored.isValid() ? fromPoint(stored) : vec2<double>(-10.0, 10.0);
}

void EventEnsemble::setWaveformDispRangeSec(vec2<double> range)
{
    waveformParams.insert(QStringLiteral("waveformDispRangeSec"), QPointF(range.x, range.y));
    Pref(QStringLiteral("EventEnsembleWaveformDispRangeSec")).setValue(stringFromPoint(range));
}

// ---- cutting ----------------------------------------------------------------------------------

namespace {

// What every event of one cut shares, found once: the plot's amplitude threshold and the display
// range's ends as floats that part the single-precision time differences exactly as the ends
// themselves do, so that the walks below compare floats only.
struct CutBounds {
    CutBounds(const EventEnsemblePlotSingle& plot, vec2<double> dispRangeSec)
        : maxAmpThres(plot.maxAmpThres()), lo(floatBoundBelow(dispRangeSec.x)), hi(floatBoundAbove(dispRangeSec.y))
    {
    }
    double maxAmpThres;
    float lo, hi;
};

// The cut of waveformsForPeriodRangeSec into cutTo[0 …], at most 1 + settings.others.size() of
// them: the number of waveforms written (0: nothing cut).
size_t cutEvent(EventEnsembleEvent& event, vec2<double> period, const CutBounds& bounds,
                const EventEnsembleCutSource& source, const EventEnsembleCutSettings& settings,
                EventEnsembleClusterIDs clusterIDs, EventEnsembleWaveformT* cutTo)
{
    if (!event.testPeriod(period, bounds.maxAmpThres, clusterIDs))
        return 0;
    const FloatBlock t(source.lapseArrayF32), w(source.waveformF32), b(source.baselineF32);
    if (t.n < 1 || w.n < 1 || b.n < 1)
        return 0;
    // Only the points every block holds can be read.
    const int64_t n = std::min({t.n, w.n, b.n});
    int64_t a = 0;
    switch (settings.alignMethod) {
    case 1:
        if (!frameOf(event, QStringLiteral("startFrame"), n, &a))
            return 0;
        break;
    case 2:
        if (!onsetIndex(event, t, w, b, n, &a))
            return 0;
        break;
    default:
        if (!frameOf(event, QStringLiteral("lapseFrame"), n, &a))
            return 0;
        break;
    }
    const float tA = t[a];
    const float lo = bounds.lo, hi = bounds.hi;
    // The window reaches out from the alignment point while the times stay inside the range,
    // stopping at the first that does not. Blocks of eight times that all do are stepped over
    // whole, on vector lanes, the last block one by one.
    constexpr int64_t kBlock = 8;
    int64_t s = a, e = a;
    while (s >= kBlock && t.allAbove(s - kBlock, tA, lo))
        s -= kBlock;
    while (s > 0 && t[s - 1] - tA > lo)
        --s;
    while (e + kBlock < n && t.allBelow(e + 1, tA, hi))
        e += kBlock;
    while (e + 1 < n && t[e + 1] - tA < hi)
        ++e;
    const int64_t count = e - s + 1;

    const bool subtract = settings.subtractBaseline;
    EventEnsembleWaveformT& cut = cutTo[0];
    cut.event = nullptr;
    cut.e.clear();
    cut.x = cutValues(count, [&](int64_t i) { return t[s + i] - tA; });
    if (subtract)
        cut.y = cutValues(count, [&](int64_t i) { return w[s + i] - b[s + i]; });
    else
        cut.y = cutValues(count, [&](int64_t i) { return w[s + i] - 0.0f; });
    if (subtract && settings.normalizePeak) {
        // A peak of 0 (or none) has no scale: the waveform stays as it is.
        const double peak = event.dict.value(QStringLiteral("peakVal")).toDouble();
        if (peak != 0 && std::isfinite(peak)) {
            const double k = 1.0 / peak;
            for (float& y : cut.y)
                y = float(double(y) * k);
        }
    }
    size_t made = 1;

    for (const EventEnsembleCutSettings::Other& chan : settings.others) {
        const FloatBlock f(chan.waveformF32);
        // A channel shorter than the window ends the list there, as one without data does.
        if (f.n < 1 || f.n < s + count)
            break;
        EventEnsembleWaveformT& other = cutTo[made];
        other.event = nullptr;
        other.e.clear();
        other.x = cut.x;
        other.y = cutValues(count, [&](int64_t i) { return f[s + i]; });
        if (subtract) {
            const FloatBlock ob(chan.baselineF32);
            if (ob.n > 0 && ob.n >= s + count) {
                for (int64_t i = 0; i < count; ++i)
                    other.y[size_t(i)] -= ob[s + i];
            } else {
                const float m = float(medianOf(other.y));
                for (float& y : other.y)
                    y -= m;
            }
        }
        ++made;
    }
    return made;
}

} // namespace

bool EventEnsembleEvent::waveformsForPeriodRangeSec(vec2<double> period, const EventEnsemblePlotSingle& plot,
                                                    vec2<double> dispRangeSec, const EventEnsembleCutSource& source,
                                                    EventEnsembleClusterIDs clusterIDs, EventEnsembleWaveformList* out)
{
    out->clear();
    const EventEnsemble* ensemble = plot.ensemble;
    if (!ensemble)
        return false;
    std::optional<EventEnsembleCutSettings> own;
    if (!source.settings)
        own = cutSettingsOf(*ensemble, source.cell);
    const EventEnsembleCutSettings& settings = source.settings ? *source.settings : *own;
    out->resize(1 + settings.others.size());
    out->resize(cutEvent(*this, period, CutBounds(plot, dispRangeSec), source, settings, clusterIDs, out->data()));
    return !out->empty();
}

// ---- through the tree -------------------------------------------------------------------------

void EventEnsembleDetectSet::addWaveformsTo(EventEnsembleWaveformGroups* groups, vec2<double> period,
                                            const EventEnsemblePlotSingle& plot, vec2<double> dispRangeSec,
                                            EventEnsembleCutSource source, EventEnsembleClusterIDs clusterIDs) const
{
    if (source.baselineF32.isEmpty())
        source.baselineF32 = fullLengthWaveformBaseline();
    std::optional<EventEnsembleCutSettings> settings;
    if (!source.settings && plot.ensemble) {
        settings = cutSettingsOf(*plot.ensemble, source.cell);
        source.settings = &*settings;
    }
    if (!plot.ensemble)
        return;
    // Each event's waveforms go to cutTo of one block, a row of `width` per event, and from
    // there to the groups in event order: no list of its own per event.
    const size_t width = 1 + source.settings->others.size();
    std::vector<EventEnsembleWaveformT> cutTo(events.size() * width);
    std::vector<size_t> made(events.size(), 0);
    const CutBounds bounds(plot, dispRangeSec);
    dispatch_apply(events.size(), dispatch_get_global_queue(0, 0), [&](size_t i) {
        made[i] = cutEvent(*events[i], period, bounds, source, *source.settings, clusterIDs, cutTo.data() + i * width);
    });
    std::vector<size_t> perGroup(width, 0);
    for (const size_t m : made)
        for (size_t j = 0; j < m; ++j)
            ++perGroup[j];
    for (size_t j = 0; j < width && perGroup[j] > 0; ++j) {
        if (groups->size() <= j)
            groups->resize(j + 1);
        (*groups)[j].reserve((*groups)[j].size() + perGroup[j]);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        for (size_t j = 0; j < made[i]; ++j) {
            EventEnsembleWaveformT& w = cutTo[i * width + j];
            w.event = events[i];
            (*groups)[j].push_back(std::move(w));
        }
    }
}

void EventEnsembleChan::addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsembleDetectSet* set,
                                       const EventEnsemblePlotSingle& plot, vec2<double> period,
                                       vec2<double> dispRangeSec, EventEnsembleCutSource source,
                                       EventEnsembleClusterIDs clusterIDs) const
{
    if (source.waveformF32.isEmpty())
        source.waveformF32 = fullLengthWaveform();
    for (const auto& s : detectSets) {
        if (s.get() == set) {
            s->addWaveformsTo(groups, period, plot, dispRangeSec, source, clusterIDs);
            return;
        }
    }
}

void EventEnsembleCell::addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsemblePlotSingle& plot,
                                       vec2<double> period, bool averageInEachCell, vec2<double> dispRangeSec,
                                       EventEnsembleCutSource source, EventEnsembleClusterIDs clusterIDs) const
{
    const auto set = detectSet(plot.detectSetIndex, plot.ensemble);
    if (!set)
        return;
    source.cell = this;
    EventEnsembleWaveformGroups own;
    EventEnsembleWaveformGroups* target = averageInEachCell ? &own : groups;
    for (const auto& chan : channels)
        chan->addWaveformsTo(target, set.get(), plot, period, dispRangeSec, source, clusterIDs);
    if (averageInEachCell)
        eventEnsembleAverageWaveformGroups(own, groups, plotErrorType(plot));
}

void EventEnsembleExp::addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsemblePlotSingle& plot,
                                      int64_t periodIndex, bool averageInEachCell, bool averageInEachExp,
                                      vec2<double> dispRangeSec, EventEnsembleClusterIDs clusterIDs) const
{
    const vec2<double> ffPeriod = freqFilterPeriodForEnsemble(plot.ensemble);
    EventEnsembleCutSource source;
    source.lapseArrayF32 = dict.value(QStringLiteral("lapseArrayF32")).toByteArray();
    EventEnsembleWaveformGroups own;
    EventEnsembleWaveformGroups* target = averageInEachExp ? &own : groups;
    for (const auto& cell : cells) {
        if (!cell->freqFilterForEnsemble(plot.ensemble, ffPeriod, clusterIDs))
            continue;
        cell->addWaveformsTo(target, plot, period(periodIndex), averageInEachCell, dispRangeSec, source, clusterIDs);
    }
    if (averageInEachExp)
        eventEnsembleAverageWaveformGroups(own, groups, plotErrorType(plot));
}
