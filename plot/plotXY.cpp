#include "plot/plotXY.h"
#include "core/sprintfNS.h"

#include "plot/AppControl.h"
#include "plot/LinePlot.h"
#include "fitting/curveFit.h"
#include "fitting/curveFitInitialGuess.h"
#include "plot/graphAxis.h"
#include "plot/graphIgorLink.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/cpuset/qvCpuSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace graph {

// ---- Work split ------------------------------------------------------------------------

ChunkPlan chunkPlan(int64_t n, int processors)
{
    if (processors < 1)
        processors = 1;
    const int64_t size = std::max<int64_t>(10000, static_cast<int64_t>(n / (processors * 1.5)));
    const int64_t chunks = std::max<int64_t>(1, n / size);
    return {size, chunks};
}

int processorCount() { return qvUsableCpuCount(); }

namespace {

// Runs body(c) for every chunk: on the calling thread for one chunk, else in
// parallel on the global queue.
template <class F>
void forEachChunk(const ChunkPlan& plan, F&& body)
{
    if (plan.chunks == 1) {
        body(0);
        return;
    }
    dispatch_apply(static_cast<size_t>(plan.chunks), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t c) { body(static_cast<int64_t>(c)); });
}

// Minimum and maximum of an array in its element type, from the last element
// to the first; a NaN never replaces a value but a NaN last element stays.
template <class T>
bool minMax(const heapT<T>* a, double& lo, double& hi)
{
    if (!a || a->count() < 1)
        return false;
    const T* d = a->data();
    const int64_t n = a->count();
    T mn = d[n - 1], mx = d[n - 1];
    for (int64_t i = n - 1; i >= 0; --i) {
        if (d[i] < mn)
            mn = d[i];
        if (d[i] > mx)
            mx = d[i];
    }
    lo = double(mn);
    hi = double(mx);
    if (lo > hi)
        std::swap(lo, hi);
    return true;
}

void unite(double range[2], double lo, double hi, bool replace)
{
    if (replace) {
        range[0] = lo;
        range[1] = hi;
        return;
    }
    range[0] = std::min(range[0], lo);
    range[1] = std::max(range[1], hi);
}

template <class S, class D>
D convertElement(S v)
{
    if constexpr (std::is_same_v<D, unsigned char> && std::is_floating_point_v<S>) {
        // Values outside 0 to 255 are kept in range rather than wrapped.
        if (!(v > 0))
            return 0;
        if (v >= 255)
            return 255;
        return static_cast<D>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_floating_point_v<S>) {
        if (std::isnan(v))
            return 0;
        const double lo = double(std::numeric_limits<D>::min()), hi = double(std::numeric_limits<D>::max());
        if (v <= lo)
            return std::numeric_limits<D>::min();
        if (v >= hi)
            return std::numeric_limits<D>::max();
        return static_cast<D>(v);
    } else {
        return static_cast<D>(v);
    }
}

template <class S, class D>
void copyInto(heapT<D>* dst, const arrayT<S>& src)
{
    const int64_t n = src.count();
    if (dst->resize(n, false) != 0)
        return;
    D* out = dst->data();
    for (int64_t i = 0; i < n; ++i)
        out[i] = convertElement<S, D>(*src.elementAt(i));
}

} // namespace

// ---- Construction and data -------------------------------------------------------------

template <class Y, class X>
PlotXY<Y, X>::PlotXY(Graph* g, Axis* y, Axis* x) : Plot(g, y, x), yData(0, 100), xData(0, 100), xErrors(0, 100), yErrors(0, 100)
{
    pointFinder.owner = this;
    pointFinder.measureMode = g ? &g->measureWidthMode : nullptr;
}

template <class Y, class X>
PlotXY<Y, X>::~PlotXY()
{
    yErrors.setCount(0);
    xErrors.setCount(0);
    xData.setCount(0);
    yData.setCount(0);
}

template <class Y, class X>
template <class S>
void PlotXY<Y, X>::addDataImpl(const arrayT<S>& y, const arrayT<X>* x, bool rescale, const arrayT<double>* yErr,
                               const arrayT<double>* xErr)
{
    if (y.count() < 1)
        return;
    if (x && x->count() >= 1) {
        if (heapT<X>* h = xData.addNew())
            copyInto(h, *x);
    }
    if (heapT<Y>* h = yData.addNew())
        copyInto(h, y);
    if (yErr) {
        if (heapT<double>* h = yErrors.addNew())
            copyInto(h, *yErr);
    }
    if (xErr) {
        if (heapT<double>* h = xErrors.addNew())
            copyInto(h, *xErr);
    }
    if (rescale)
        updateDataRange(true);
    fits.add(Fit());
}

template <class Y, class X>
void PlotXY<Y, X>::addData(const arrayT<double>& y, const arrayT<X>* x, bool rescale, const arrayT<double>* yErr,
                           const arrayT<double>* xErr)
{
    addDataImpl(y, x, rescale, yErr, xErr);
}

template <class Y, class X>
void PlotXY<Y, X>::addDataBytes(const arrayT<unsigned char>& y, const arrayT<X>* x, bool rescale,
                                const arrayT<double>* yErr, const arrayT<double>* xErr)
{
    addDataImpl(y, x, rescale, yErr, xErr);
}

template <class Y, class X>
const heapT<X>* PlotXY<Y, X>::xArrayOf(int64_t xSet) const
{
    return xData.elementAt(xSet);
}

template <class Y, class X>
bool PlotXY<Y, X>::setHasX(int64_t xSet) const
{
    const heapT<X>* a = xArrayOf(xSet);
    return a && a->count() >= 1;
}

template <class Y, class X>
int64_t PlotXY<Y, X>::pointCount(int64_t set, int64_t xSet) const
{
    if (yData.count() == 0 || set < 0 || set >= yData.count())
        return 0;
    const heapT<Y>* y = yData.elementAt(set);
    if (!y)
        return 0;
    int64_t n = y->count();
    if (const heapT<X>* x = xData.elementAt(xSet))
        n = std::min(n, x->count());
    return n;
}

template <class Y, class X>
void PlotXY<Y, X>::updateDataRange(bool reset)
{
    if (reset) {
        xAxis->optimalRange[0] = 0;
        xAxis->optimalRange[1] = 0;
    }
    if (yData.count() == 0 || xData.count() > 0) {
        bool first = true;
        for (int64_t i = 0; i < xData.count(); ++i) {
            double lo, hi;
            if (!minMax(xData.elementAt(i), lo, hi))
                continue;
            unite(xAxis->optimalRange, lo, hi, first && reset);
            first = false;
        }
    } else {
        int64_t m = 0;
        for (int64_t i = 0; i < yData.count(); ++i)
            m = std::max(m, yData.elementAt(i)->count());
        double lo = xAxis->indexValue(0), hi = xAxis->indexValue(double(m));
        if (lo > hi)
            std::swap(lo, hi);
        unite(xAxis->optimalRange, lo, hi, reset);
    }
    if (reset) {
        yAxis->optimalRange[0] = 0;
        yAxis->optimalRange[1] = 0;
    }
    bool first = true;
    for (int64_t i = 0; i < yData.count(); ++i) {
        double lo, hi;
        if (!minMax(yData.elementAt(i), lo, hi))
            continue;
        unite(yAxis->optimalRange, lo, hi, first && reset);
        first = false;
    }
}

template <class Y, class X>
bool PlotXY<Y, X>::isEmpty()
{
    return yData.count() == 0;
}

template <class Y, class X>
void PlotXY<Y, X>::clearData()
{
    yData.setCount(0);
    yData.plist.listH.resize(0);
    xData.setCount(0);
    xData.plist.listH.resize(0);
    fits.setCount(0);
    fits.plist.listH.resize(0);
    xErrors.setCount(0);
    xErrors.plist.listH.resize(0);
    yErrors.setCount(0);
    yErrors.plist.listH.resize(0);
}

template <class Y, class X>
void PlotXY<Y, X>::drawBackground()
{
    if (fitType == 0)
        return;
    Canvas* c = currentCanvas();
    if (!c)
        return;
    const double x0 = xAxis->pixelOf(fitRange[0]), x1 = xAxis->pixelOf(fitRange[1]);
    const rectT<double> r = standardRect(makeRect(x0, yAxis->pixelStart, x1 - x0, yAxis->pixelLength));
    Path p;
    p.appendRect(r.o.x, r.o.y, r.s.x, r.s.y);
    c->setColor(Color::lightGray());
    c->fill(p);
}

template <class Y, class X>
int64_t PlotXY<Y, X>::evaluateFit(int64_t set, const heapT<double>& xs, refsT<heapT<double>>& curves)
{
    if (!isFitValid(set))
        return 256;
    const int t = fitType;
    if (t < 1 || t > 6)
        return 270;
    static const int counts[] = {0, 2, 3, 2, 3, 1, 3};
    const int c = counts[t];
    curves.setCount(c);
    const int64_t n = xs.count();
    for (int k = 0; k < c; ++k)
        if (curves.count() <= k || curves.elementAt(k)->resize(n, false) != 0)
            return -108;
    const double* p = fits.elementAt(set)->params;
    const double* x = xs.data();
    for (int64_t k = 0; k < n; ++k) {
        const double xv = x[k];
        double y = 0;
        switch (t) {
        case 1: {
            const double c1 = p[1] * std::exp(p[2] * xv);
            curves.elementAt(1)->data()[k] = c1;
            y = p[0] + c1;
            break;
        }
        case 2: {
            const double c1 = p[1] * std::exp(p[2] * xv), c2 = p[3] * std::exp(p[4] * xv);
            curves.elementAt(1)->data()[k] = c1;
            curves.elementAt(2)->data()[k] = c2;
            y = p[0] + c1 + c2;
            break;
        }
        case 3: {
            const double c1 = p[0] * std::exp(p[1] * xv);
            curves.elementAt(1)->data()[k] = c1;
            y = c1;
            break;
        }
        case 4: {
            const double c1 = p[0] * std::exp(p[1] * xv), c2 = p[2] * std::exp(p[3] * xv);
            curves.elementAt(1)->data()[k] = c1;
            curves.elementAt(2)->data()[k] = c2;
            y = c1 + c2;
            break;
        }
        case 5:
            y = fitGaussModel(p, nullptr, nullptr, xv);
            break;
        case 6: {
            const double c1 = fitGaussModel(p, nullptr, nullptr, xv), c2 = fitGaussModel(p + 3, nullptr, nullptr, xv);
            curves.elementAt(1)->data()[k] = c1;
            curves.elementAt(2)->data()[k] = c2;
            y = c1 + c2;
            break;
        }
        }
        curves.elementAt(0)->data()[k] = y;
    }
    return 0;
}

template <class Y, class X>
void PlotXY<Y, X>::fitBoundsHook(const std::vector<double>&, const std::vector<double>&, int64_t,
                                 std::vector<double>&, std::vector<double>&, std::vector<double>&,
                                 std::vector<double>&)
{
}

template <class Y, class X>
double PlotXY<Y, X>::gaussianWidthHint()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// ---- Drawing ---------------------------------------------------------------------------

template <class Y, class X>
void PlotXY<Y, X>::draw()
{
    Plot::draw();
    const int64_t sets = yData.count();
    if (sets == 0)
        return;
    // Colours are resolved here, on the drawing thread, where the canvas tells
    // screen from print.
    if (sets == 1) {
        drawResults(deferredDraw(0, 0, setColor(0), -1.0));
        return;
    }
    std::vector<DrawingList> lists(static_cast<size_t>(sets));
    std::vector<Color> cols(static_cast<size_t>(sets));
    for (int64_t i = 0; i < sets; ++i)
        cols[size_t(i)] = setColor(i);
    std::mutex lock;
    dispatch_apply(static_cast<size_t>(sets), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t i) {
                       const int64_t xs = xData.count() > int64_t(i) ? int64_t(i) : 0;
                       DrawingList l = deferredDraw(int64_t(i), xs, cols[i], -1.0);
                       std::lock_guard<std::mutex> g(lock);
                       lists[i] = std::move(l);
                   });
    for (const DrawingList& l : lists)
        drawResults(l);
}

// Named, not anonymous: the record is captured by lambdas inside the class templates below.
namespace plotXYChunks {
// One edge of a chunk's line (the data, or an edge of its error band) as a polyline. The column
// accumulator opens columns rightwards only, so the edge is reduced in runs: while the points go
// one way across the columns they go into one run, fed with x negated when they go leftwards,
// and where they turn back a new run begins at the last point the run took. A line through x
// values that fall or turn (an I–V loop, a hysteresis curve) then keeps its return path.
struct LineEdge {
    LinePlot plot;
    std::vector<vec2<double>> points, run;
    // The sign x is fed with in the current run: the mirror times the run's direction.
    double sign = 1.0;
    bool haveLast = false;
    double lastX = 0, lastY = 0;

    void start(double s)
    {
        sign = s;
        plot.xNegated = s < 0;
    }
    // The point last taken, for a caller that fed it itself.
    void taken(double x, double y)
    {
        haveLast = true;
        lastX = x;
        lastY = y;
    }
    void add(LinePlotFeed& feed, double x, double y)
    {
        // The accumulator's own test of the points it takes.
        if (std::fabs(x) <= 2e9 && std::fabs(y) <= 2e9)
            taken(x, y);
        feed.add(sign * x, y);
    }
    // Appends the current run's polyline; its first point repeats the last one when the run
    // began at it.
    void close(LinePlotFeed& feed)
    {
        feed.flush();
        run.clear();
        plot.toPoints(run);
        plot.units.resize(0);
        const bool repeat = !points.empty() && !run.empty() && run.front() == points.back();
        points.insert(points.end(), run.begin() + (repeat ? 1 : 0), run.end());
    }
    void turn(LinePlotFeed& feed, double s)
    {
        close(feed);
        start(s);
        if (haveLast)
            feed.add(sign * lastX, lastY);
    }
};
struct ChunkRecord {
    LineEdge data, upper, lower;
};
} // namespace plotXYChunks
using plotXYChunks::ChunkRecord;
using plotXYChunks::LineEdge;

namespace {

// An axis's mapping terms held by value, for loops over many points: the same arithmetic as
// Axis::pixelOf and Axis::indexValue.
struct AxisLine {
    explicit AxisLine(const Axis& a)
        : indexOrigin(double(a.indexOrigin)), indexCount(double(a.indexCount)), valueOrigin(a.valueOrigin),
          valueSpan(a.valueSpan), start(a.start), length(a.length), pixelStart(a.pixelStart),
          pixelLength(a.pixelLength), noIndexSpan(a.indexCount == 0)
    {
    }
    double pixelOf(double v) const { return length == 0 ? pixelStart : pixelStart + (v - start) * pixelLength / length; }
    double indexValue(double index) const
    {
        return noIndexSpan ? valueOrigin : valueOrigin + (index - indexOrigin) * valueSpan / indexCount;
    }
    double indexOrigin, indexCount, valueOrigin, valueSpan, start, length, pixelStart, pixelLength;
    bool noIndexSpan;
};

// Whether the m pixels never fall when multiplied by sign (NaN counts as falling), two pairs of
// neighbours a step.
bool linePlotRises(const double* p, int m, double sign)
{
    int falls = 0;
    int k = 1;
#if defined(__SSE2__)
    __m128d acc = _mm_setzero_pd();
    if (sign > 0) {
        for (; k + 4 <= m; k += 4) {
            acc = _mm_or_pd(acc, _mm_cmpnge_pd(_mm_loadu_pd(p + k), _mm_loadu_pd(p + k - 1)));
            acc = _mm_or_pd(acc, _mm_cmpnge_pd(_mm_loadu_pd(p + k + 2), _mm_loadu_pd(p + k + 1)));
        }
    } else {
        for (; k + 4 <= m; k += 4) {
            acc = _mm_or_pd(acc, _mm_cmpnle_pd(_mm_loadu_pd(p + k), _mm_loadu_pd(p + k - 1)));
            acc = _mm_or_pd(acc, _mm_cmpnle_pd(_mm_loadu_pd(p + k + 2), _mm_loadu_pd(p + k + 1)));
        }
    }
    falls = _mm_movemask_pd(acc);
#endif
    for (; k < m; ++k)
        falls |= sign > 0 ? int(!(p[k] >= p[k - 1])) : int(!(p[k] <= p[k - 1]));
    return falls == 0;
}

// A stretch of points, as pixels, that cannot turn the run it goes into; mirror is the sign the
// run is fed x with.
struct LinePlotStretch {
    const double *pxs, *pys;
    int m;
    const double* err; // the stretch's errors, errCount of them; null without errors
    int64_t errCount;
    double ySc, xlo, xhi, mirror;
};

// The rule point by point for such a stretch, its points fed as they are. Out of line, so that
// the loop's state lives in registers of its own.
[[gnu::noinline]] void linePlotPlainStretch(const LinePlotStretch& st, bool& prevOutsideRef, double& ppxRef,
                                            double& ppyRef, double& pdRef, LinePlotFeed& data, LinePlotFeed& upper,
                                            LinePlotFeed& lower)
{
    bool prevOutside = prevOutsideRef;
    double ppx = ppxRef, ppy = ppyRef, pd = pdRef;
    const double* pxs = st.pxs;
    const double* pys = st.pys;
    const double xlo = st.xlo, xhi = st.xhi, mirror = st.mirror;
    const bool withErr = st.err != nullptr;
    for (int k = 0; k < st.m; ++k) {
        const double px = pxs[k];
        const double py = pys[k];
        const double d = (withErr && k < st.errCount) ? st.err[k] * st.ySc : 0;
        const bool inside = px >= xlo && px <= xhi;
        if (inside) {
            if (prevOutside) {
                data.add(mirror * ppx, ppy);
                if (withErr) {
                    upper.add(mirror * ppx, ppy + pd);
                    lower.add(mirror * ppx, ppy - pd);
                }
            }
            data.add(mirror * px, py);
            if (withErr) {
                upper.add(mirror * px, py + d);
                lower.add(mirror * px, py - d);
            }
        } else if (!prevOutside) {
            data.add(mirror * px, py);
            if (withErr) {
                upper.add(mirror * px, py + d);
                lower.add(mirror * px, py - d);
            }
        }
        prevOutside = !inside;
        ppx = px;
        ppy = py;
        pd = d;
    }
    prevOutsideRef = prevOutside;
    ppxRef = ppx;
    ppyRef = ppy;
    pdRef = pd;
}

// Calibrated colour cut to 16 bits per component, as the error band uses it.
Color cut16(const Color& c, double alpha)
{
    auto q = [](double v) { return double(static_cast<uint64_t>(v * 65535) & 0xffff) / 65535.0; };
    return Color{q(c.r), q(c.g), q(c.b), alpha};
}

} // namespace

template <class Y, class X>
DrawingList PlotXY<Y, X>::deferredDraw(int64_t set, int64_t xSet, std::optional<Color> color, double lineWidthArg) const
{
    DrawingList result;
    const int64_t n = pointCount(set, xSet);
    if (n == 0)
        return result;
    const Y* y = yData.elementAt(set)->data();
    const heapT<X>* xa = xArrayOf(xSet);
    const bool hasX = xa && xa->count() >= 1;
    const X* x = hasX ? xa->data() : nullptr;
    const Axis* ax = xAxis;
    const Axis* ay = yAxis;
    auto xValue = [&](int64_t i) { return hasX ? double(x[i]) : ax->indexValue(double(i)); };

    const Color col = color ? *color : setColor(set);
    const double lw = (lineWidthArg >= 0) ? lineWidthArg : lineWidth;
    result.push_back(DrawingDict{col, std::nullopt, std::nullopt});

    Path dataPath;
    enum class Slot { Fill, Stroke, None } slot = Slot::None;
    if (style == 1 || style == 2)
        slot = Slot::Fill;
    else if (style == 0 || style == 3) {
        slot = Slot::Stroke;
        dataPath.lineWidth = lw;
    }

    // Index range of line, bars and steps.
    int64_t first = 0, last = n - 1;
    if (!hasX) {
        const double vL = ax->start, vR = ax->start + ax->length;
        int64_t iF, iL;
        if (ax->valueSpan == 0) {
            iF = ax->indexOrigin;
            iL = ax->indexOrigin + 1;
        } else {
            double fF = (vL - ax->valueOrigin) * double(ax->indexCount) / ax->valueSpan;
            double fL = (vR - ax->valueOrigin) * double(ax->indexCount) / ax->valueSpan;
            // An x axis running downwards (its start after its end), or an index grid whose
            // values fall, shows the indices between its two ends all the same.
            if (fF > fL)
                std::swap(fF, fL);
            // Far outside the data the index is bounded first, which changes
            // nothing below (it is compared with 0 and n).
            auto trunc64 = [](double v) {
                if (!(v == v))
                    return int64_t(0);
                return static_cast<int64_t>(std::clamp(v, -9e18, 9e18));
            };
            iF = ax->indexOrigin + trunc64(fF);
            iL = ax->indexOrigin + trunc64(fL) + 1;
        }
        first = iF > n ? n - 1 : std::max<int64_t>(iF, 1) - 1;
        last = iL >= n ? n - 1 : std::max<int64_t>(iL, 0);
    }
    const double yb = ay->pixelOf(0);
    const std::vector<double>* noErr = nullptr;
    (void)noErr;
    const heapT<double>* eY = yErrors.count() > set ? yErrors.elementAt(set) : nullptr;
    const heapT<double>* eX = xErrors.count() > set ? xErrors.elementAt(set) : nullptr;
    const double ySc = ay->length == 0 ? 0 : ay->pixelLength / ay->length;
    const double xSc = ax->length == 0 ? 0 : ax->pixelLength / ax->length;
    // The column accumulator opens columns rightwards only: points that run leftwards in their
    // order (x values on an x axis running downwards, or an index grid whose values fall on the
    // pixels) would all land in their first column. They go in with x negated, which the
    // accumulator undoes on the way out: the mirror image of the same range drawn rising.
    const double valueStep = hasX ? 1.0 : ax->indexCount == 0 ? 0.0 : ax->valueSpan / double(ax->indexCount);
    const double mirror = xSc * valueStep < 0 ? -1.0 : 1.0;

    if (style == 0) {
        if (last >= first) {
            const int64_t m = last - first + 1;
            const ChunkPlan plan = chunkPlan(m, processorCount());
            std::vector<ChunkRecord> recs(static_cast<size_t>(plan.chunks));
            const double xlo = std::min(ax->pixelStart, ax->pixelStart + ax->pixelLength);
            const double xhi = std::max(ax->pixelStart, ax->pixelStart + ax->pixelLength);
            const bool withErr = eY != nullptr;
            forEachChunk(plan, [&](int64_t c) {
                ChunkRecord& r = recs[size_t(c)];
                r.data.start(mirror);
                r.upper.start(mirror);
                r.lower.start(mirror);
                const int64_t b = first + plan.begin(c), e = first + plan.end(c, m);
                LinePlotFeed data(r.data.plot), upper(r.upper.plot), lower(r.lower.plot);
                auto closeAll = [&] {
                    r.data.close(data);
                    if (withErr) {
                        r.upper.close(upper);
                        r.lower.close(lower);
                    }
                };
                const AxisLine xl(*ax), yl(*ay);
                if (!hasX) {
                    // Without an x array every point lies inside and is added in turn: the loop
                    // writes them straight into the feeds' arrays, with the axes' terms in locals
                    // so that it runs on vector lanes (the same operations in the same order).
                    const double* err = withErr ? eY->data() : nullptr;
                    const int64_t errN = withErr ? eY->count() : 0;
                    for (int64_t i = b; i < e;) {
                        const LinePlotFeed::Room rd = data.room();
                        int m = int(std::min<int64_t>(rd.count, e - i));
                        const LinePlotFeed::Room ru = upper.room(), rl = lower.room();
                        if (withErr)
                            m = std::min({m, ru.count, rl.count});
                        const Y* yi = y + i;
                        const double at = double(i);   // i + k below as the sum of two doubles: the same integer
                        for (int k = 0; k < m; ++k) {
                            rd.x[k] = mirror * xl.pixelOf(xl.indexValue(at + double(k)));
                            rd.y[k] = yl.pixelOf(double(yi[k]));
                        }
                        if (withErr) {
                            for (int k = 0; k < m; ++k) {
                                const double d = i + k < errN ? err[i + k] * ySc : 0;
                                ru.x[k] = rl.x[k] = rd.x[k];
                                ru.y[k] = rd.y[k] + d;
                                rl.y[k] = rd.y[k] - d;
                            }
                            upper.took(m);
                            lower.took(m);
                        }
                        data.took(m);
                        i += m;
                    }
                    closeAll();
                    return;
                }
                // The column of the last point and the way the current run goes across the
                // columns (0 before it has left its first column), on the pixels as fed.
                bool haveColumn = false;
                int32_t column = 0;
                int direction = 0;
                auto addPoint = [&](double px, double py, double d) {
                    const double fx = mirror * px;
                    if (std::fabs(fx) <= 2e9) {
                        const int32_t k = static_cast<int32_t>(fx);
                        if (haveColumn && k != column) {
                            const int step = k > column ? 1 : -1;
                            if (step != (direction == 0 ? 1 : direction)) {
                                r.data.turn(data, mirror * step);
                                if (withErr) {
                                    r.upper.turn(upper, mirror * step);
                                    r.lower.turn(lower, mirror * step);
                                }
                            }
                            direction = step;
                        }
                        haveColumn = true;
                        column = k;
                    }
                    r.data.add(data, px, py);
                    if (withErr) {
                        r.upper.add(upper, px, py + d);
                        r.lower.add(lower, px, py - d);
                    }
                };
                // A chunk after the first knows the point before it, so that the points kept on
                // either side of the axis are those of one pass over the whole line.
                bool prevOutside = true;
                bool havePrev = false;
                double ppx = 0, ppy = 0, pd = 0;
                if (b > first) {
                    ppx = xl.pixelOf(double(x[b - 1]));
                    ppy = yl.pixelOf(double(y[b - 1]));
                    pd = (withErr && b - 1 < eY->count()) ? eY->data()[b - 1] * ySc : 0;
                    prevOutside = !(ppx >= xlo && ppx <= xhi);
                    havePrev = true;
                }
                // With an x array, the pixels of a stretch of points first, in a loop on vector
                // lanes, then the rule point by point.
                constexpr int kStretch = 256;
                double pxs[kStretch], pys[kStretch];
                for (int64_t s = b; s < e; s += kStretch) {
                    const int m = int(std::min<int64_t>(kStretch, e - s));
                    const X* xs = x + s;
                    const Y* ys = y + s;
                    for (int k = 0; k < m; ++k) {
                        pxs[k] = xl.pixelOf(double(xs[k]));
                        pys[k] = yl.pixelOf(double(ys[k]));
                    }
                    // A stretch whose points go on the way the run goes across the columns (on
                    // the pixels as the run is fed, from the point before it on), its ends within
                    // the accumulator's range, cannot turn the run: its points go to the feeds as
                    // they are, and the last ones taken set where the run stands.
                    const int runWay = direction == 0 ? 1 : direction;
                    const double fed = mirror * double(runWay);
                    bool plain = haveColumn && havePrev;
                    if (plain) {
                        const double f0 = fed * ppx, f1 = fed * pxs[m - 1];
                        plain = std::fabs(f0) <= 2e9 && std::fabs(f1) <= 2e9 &&
                                static_cast<int32_t>(f0) >= runWay * column && fed * pxs[0] >= f0 &&
                                linePlotRises(pxs, m, fed);
                    }
                    if (!plain) {
                        for (int k = 0; k < m; ++k) {
                            const int64_t i = s + k;
                            const double px = pxs[k];
                            const double py = pys[k];
                            const double d = (withErr && i < eY->count()) ? eY->data()[i] * ySc : 0;
                            const bool inside = px >= xlo && px <= xhi;
                            if (inside) {
                                if (havePrev && prevOutside && std::isfinite(ppx))
                                    addPoint(ppx, ppy, pd);
                                addPoint(px, py, d);
                            } else if (!prevOutside) {
                                // The first point outside after inside ones closes the line.
                                addPoint(px, py, d);
                            }
                            prevOutside = !inside;
                            havePrev = true;
                            ppx = px;
                            ppy = py;
                            pd = d;
                        }
                        continue;
                    }
                    const bool startedOutside = prevOutside;
                    linePlotPlainStretch(LinePlotStretch{pxs, pys, m, withErr ? eY->data() + s : nullptr,
                                                         withErr ? std::max<int64_t>(0, eY->count() - s) : 0, ySc,
                                                         xlo, xhi, fed},
                                         prevOutside, ppx, ppy, pd, data, upper, lower);
                    // Where the run stands: the last point taken sets the column, and each edge
                    // remembers the last point it took (found from the end: the stretch's last
                    // point is taken whenever it lies inside).
                    bool needData = true, needUpper = withErr, needLower = withErr, needColumn = true;
                    auto insideAt = [&](int k) {
                        return k < 0 ? !startedOutside : pxs[k] >= xlo && pxs[k] <= xhi;
                    };
                    for (int k = m - 1; k >= 0 && (needData || needUpper || needLower || needColumn); --k) {
                        const bool taken = insideAt(k) || insideAt(k - 1) || (k + 1 < m && insideAt(k + 1));
                        if (!taken)
                            continue;
                        const double px = pxs[k], py = pys[k];
                        const double d = (withErr && s + k < eY->count()) ? eY->data()[s + k] * ySc : 0;
                        if (needColumn) {
                            const int32_t col = static_cast<int32_t>(mirror * px);
                            if (col != column)
                                direction = runWay;
                            column = col;
                            needColumn = false;
                        }
                        if (needData && std::fabs(py) <= 2e9) {
                            r.data.taken(px, py);
                            needData = false;
                        }
                        if (needUpper && std::fabs(py + d) <= 2e9) {
                            r.upper.taken(px, py + d);
                            needUpper = false;
                        }
                        if (needLower && std::fabs(py - d) <= 2e9) {
                            r.lower.taken(px, py - d);
                            needLower = false;
                        }
                    }
                }
                closeAll();
            });
            // The chunks' polylines make one line: each goes on from the last point of the one
            // before (a point both hold is taken once).
            auto joined = [&](LineEdge ChunkRecord::*edge) {
                std::vector<vec2<double>> all;
                for (const ChunkRecord& r : recs) {
                    const std::vector<vec2<double>>& p = (r.*edge).points;
                    const bool repeat = !all.empty() && !p.empty() && p.front() == all.back();
                    all.insert(all.end(), p.begin() + (repeat ? 1 : 0), p.end());
                }
                return all;
            };
            const std::vector<vec2<double>> line = joined(&ChunkRecord::data);
            if (line.size() >= 2) {
                dataPath.moveTo(line[0].x, line[0].y);
                for (size_t k = 1; k < line.size(); ++k)
                    dataPath.lineTo(line[k].x, line[k].y);
            }
            if (withErr) {
                const std::vector<vec2<double>> up = joined(&ChunkRecord::upper), lo = joined(&ChunkRecord::lower);
                Path band;
                bool started = false;
                for (const auto& p : up) {
                    if (!started) {
                        band.moveTo(p.x, p.y);
                        started = true;
                    } else {
                        band.lineTo(p.x, p.y);
                    }
                }
                for (auto it = lo.rbegin(); it != lo.rend(); ++it) {
                    if (!started) {
                        band.moveTo(it->x, it->y);
                        started = true;
                    } else {
                        band.lineTo(it->x, it->y);
                    }
                }
                if (started)
                    band.closePath();
                result.insert(result.begin(), DrawingDict{cut16(col, 0.08), std::nullopt, band});
            }
        }
    } else if (style == 1) {
        const ChunkPlan plan = chunkPlan(n, processorCount());
        std::vector<Path> paths(static_cast<size_t>(plan.chunks));
        const bool errBars = (eX != nullptr) || (eY != nullptr);
        std::vector<Path> errPaths(errBars ? static_cast<size_t>(plan.chunks) : 0);
        const double half = lw / 2;
        if (hasX && n >= 10001) {
            const int64_t x0 = static_cast<int64_t>(ax->pixelStart), x1 = static_cast<int64_t>(ax->pixelStart + ax->pixelLength);
            const int64_t y0 = static_cast<int64_t>(ay->pixelStart), y1 = static_cast<int64_t>(ay->pixelStart + ay->pixelLength);
            BitMatBuf cells(2 * (x1 - x0) + 1, 2 * (y1 - y0) + 1);
            const bool haveCells = cells.count() > 0;
            forEachChunk(plan, [&](int64_t c) {
                Path& p = paths[size_t(c)];
                for (int64_t i = plan.begin(c), e = plan.end(c, n); i < e; ++i) {
                    const double px = ax->pixelOf(double(x[i]));
                    const double py = ay->pixelOf(double(y[i]));
                    if (!(double(x0) <= px && px <= double(x1) && double(y0) <= py && py <= double(y1)))
                        continue;
                    if (haveCells) {
                        const int64_t cx = static_cast<int64_t>((px - double(x0)) * 2);
                        const int64_t cy = static_cast<int64_t>((py - double(y0)) * 2);
                        // Test and set in one atomic step: the first chunk to
                        // reach a cell draws its square, every later one skips it.
                        if (cells.testAndSet(cx, cy))
                            continue;
                    }
                    p.appendRect(px - half, py - half, lw, lw);
                }
            });
        } else {
            forEachChunk(plan, [&](int64_t c) {
                Path& p = paths[size_t(c)];
                for (int64_t i = plan.begin(c), e = plan.end(c, n); i < e; ++i) {
                    const double px = ax->pixelOf(xValue(i));
                    const double py = ay->pixelOf(double(y[i]));
                    p.appendRect(px - half, py - half, lw, lw);
                    if (errBars) {
                        Path& ep = errPaths[size_t(c)];
                        if (eX && i < eX->count()) {
                            const double dx = eX->data()[i] * xSc;
                            ep.moveTo(px + dx, py);
                            ep.lineTo(px - dx, py);
                        }
                        if (eY && i < eY->count()) {
                            const double dy = eY->data()[i] * ySc;
                            ep.moveTo(px, py + dy);
                            ep.lineTo(px, py - dy);
                        }
                    }
                }
            });
        }
        dataPath = std::move(paths[0]);
        for (size_t k = 1; k < paths.size(); ++k)
            dataPath.append(paths[k]);
        if (errBars && !errPaths.empty()) {
            Path ep;
            for (const Path& p : errPaths)
                ep.append(p);
            ep.lineWidth = 0.5;
            result.push_back(DrawingDict{col, ep, std::nullopt});
        }
    } else if (style == 2) {
        const double dx = ax->pixelOf(ax->indexValue(1)) - ax->pixelOf(ax->indexValue(0));
        const double w = (1 - barGapFraction) * dx / (double(yData.count()) + barGroupSpacing);
        // On an x axis running downwards the bars stand left of their points (w below 0), as
        // wide as on the axis running upwards.
        const double barWidth = w < 0 ? w - 1 : w + 1;
        for (int64_t i = first; i <= last; ++i) {
            const double px = ax->pixelOf(xValue(i));
            const double py = ay->pixelOf(double(y[i]));
            dataPath.appendRect(px + (barGroupSpacing + 1) * w * double(set), yb, barWidth, py - yb);
        }
    } else if (style == 3) {
        if (last >= first) {
            const double px0 = ax->pixelOf(xValue(first));
            dataPath.moveTo(px0, yb);
            dataPath.lineTo(px0, ay->pixelOf(double(y[first])));
            for (int64_t i = first + 1; i <= last; ++i) {
                const double px = ax->pixelOf(xValue(i));
                dataPath.lineTo(px, ay->pixelOf(double(y[i - 1])));
                dataPath.lineTo(px, ay->pixelOf(double(y[i])));
            }
        }
    }

    // The data path goes into the set's own dictionary (always the one holding
    // the set colour without paths, which the band may have pushed back).
    for (DrawingDict& d : result) {
        if (!d.stroke && !d.fill && d.color == col) {
            if (slot == Slot::Fill)
                d.fill = std::move(dataPath);
            else if (slot == Slot::Stroke)
                d.stroke = std::move(dataPath);
            break;
        }
    }

    // Fitted curves.
    const int t = fitType;
    const double firstPixel = ax->pixelOf(xValue(0)), lastPixel = ax->pixelOf(xValue(n - 1));
    // A set whose ends have no pixel (values that are not finite) gets no curves.
    if (t != 0 && const_cast<PlotXY*>(this)->isFitValid(set) && std::fabs(firstPixel) < 9e15 &&
        std::fabs(lastPixel) < 9e15) {
        const int64_t x0p = static_cast<int64_t>(firstPixel);
        const int64_t x1p = static_cast<int64_t>(lastPixel);
        const int64_t W = x1p - x0p;
        // One value per pixel column of the set's extent, but only in the
        // columns that can show: the drawing is clipped to the axis (one point
        // beyond it), and an axis zoomed far into a fitted set would otherwise
        // ask for millions of columns.
        const double lo = std::clamp(std::min(ax->pixelStart, ax->pixelStart + ax->pixelLength), -9e15, 9e15);
        const double hi = std::clamp(std::max(ax->pixelStart, ax->pixelStart + ax->pixelLength), -9e15, 9e15);
        // On an x axis running downwards the set's first point lies right of its last.
        const int64_t c0 = std::max(std::min(x0p, x1p), static_cast<int64_t>(std::floor(lo)) - 2);
        const int64_t c1 = std::min(std::max(x0p, x1p), static_cast<int64_t>(std::ceil(hi)) + 2);
        heapT<double> xs(c1 >= c0 ? c1 - c0 + 1 : 0);
        for (int64_t k = 0; k < xs.count(); ++k)
            xs.data()[k] = ax->valueAt(double(c0 + k));
        refsT<heapT<double>> curves(0, 100);
        if (const_cast<PlotXY*>(this)->evaluateFit(set, xs, curves) == 0) {
            const double* p = fits.elementAt(set)->params;
            auto curvePath = [&](int idx) {
                LinePlot lp;
                const double* cv = curves.elementAt(idx)->data();
                {
                    LinePlotFeed feed(lp);
                    for (int64_t k = 0; k < xs.count(); ++k)
                        feed.add(ax->pixelOf(xs.data()[k]), ay->pixelOf(cv[k]));
                }
                Path path;
                lp.appendToPath(&path);
                return path;
            };
            if (t == 1 || t == 2) {
                Path off;
                off.moveTo(double(x0p), ay->pixelOf(p[0]));
                off.relativeLineTo(double(W), 0);
                off.lineWidth = 1.0;
                result.push_back(DrawingDict{Color::lightGray(), off, std::nullopt});
            }
            if (t != 5)
                result.push_back(DrawingDict{Color::rgb16(0x9999, 0xCCCC, 0xFFFF), curvePath(1), std::nullopt});
            if (t == 2 || t == 4 || t == 6)
                result.push_back(DrawingDict{Color::rgb16(0x8000, 0xFFFF, 0x8000), curvePath(2), std::nullopt});
            result.push_back(DrawingDict{Color::rgb16(0xFFFF, 0x9900, 0xFFFF), curvePath(0), std::nullopt});
            if (t == 5) {
                LinePlot lp;
                lp.xNegated = mirror < 0;
                {
                    LinePlotFeed feed(lp);
                    for (int64_t i = 0; i < n; ++i) {
                        const double xv = xValue(i);
                        feed.add(mirror * ax->pixelOf(xv),
                                 ay->pixelOf(double(y[i]) - fitGaussModel(p, nullptr, nullptr, xv)));
                    }
                }
                Path path;
                lp.appendToPath(&path);
                result.push_back(DrawingDict{Color::lightGray(), path, std::nullopt});
            }
        }
    }
    return result;
}

template <class Y, class X>
void PlotXY<Y, X>::drawResults(const DrawingList& list) const
{
    Canvas* c = currentCanvas();
    if (!c)
        return;
    const double cx = std::min(xAxis->pixelStart, xAxis->pixelStart + xAxis->pixelLength) - 1;
    const double cy = std::min(yAxis->pixelStart, yAxis->pixelStart + yAxis->pixelLength) - 1;
    c->save();
    c->clipRect(makeRect(cx, cy, std::fabs(xAxis->pixelLength) + 2, std::fabs(yAxis->pixelLength) + 2));
    for (const DrawingDict& d : list) {
        c->setColor(d.color);
        if (d.stroke && !d.stroke->isEmpty())
            c->stroke(*d.stroke);
        if (d.fill && !d.fill->isEmpty())
            c->fill(*d.fill);
    }
    c->restore();
}

// ---- Fits ------------------------------------------------------------------------------

namespace {
// curveFit model and parameter count of each fit type.
const int kFitModel[7] = {0, 2, 3, 1, 4, 6, 7};
const int kFitParams[7] = {0, 3, 5, 2, 4, 3, 6};
} // namespace

template <class Y, class X>
void PlotXY<Y, X>::fit()
{
    fitPending = false;
    const int64_t sets = yData.count();
    while (fits.count() > sets)
        fits.deleteAt(fits.count() - 1);
    while (fits.count() < sets)
        if (!fits.add(Fit()))
            break;
    for (int64_t i = 0; i < sets; ++i)
        fitDataSet(i, xSetOf(i));
}

template <class Y, class X>
FitPoints PlotXY<Y, X>::collectFitPoints(int64_t i, int64_t xi, bool shift)
{
    FitPoints fp;
    const int64_t n = pointCount(i, xi);
    if (n < 3 || fits.count() <= i)
        return fp;
    const double s = xAxis->start, e = xAxis->start + xAxis->length;
    const double lo = std::min(s, e), hi = std::max(s, e);
    double from, to;
    if (!(fitRange[0] == 0 && fitRange[1] == 0) && s <= fitRange[1] && fitRange[0] <= e) {
        from = std::clamp(fitRange[0], lo, hi);
        to = std::clamp(fitRange[1], lo, hi);
    } else {
        from = s;
        to = e;
    }
    setFitRange(from, to);
    if (fitType == 0)
        return fp;
    const Y* y = yData.elementAt(i)->data();
    if (setHasX(xi)) {
        const X* x = xArrayOf(xi)->data();
        bool firstPoint = true;
        for (int64_t k = 0; k < n; ++k) {
            const double xv = double(x[k]);
            if (from <= xv && xv <= to) {
                if (firstPoint && shift)
                    fp.x0 = xv;
                firstPoint = false;
                fp.x.push_back(xv - fp.x0);
                fp.y.push_back(double(y[k]));
            }
        }
    } else {
        int64_t ka = 0, kb = n - 1;
        if (!(from == 0 && to == 0)) {
            auto kOf = [&](double v) {
                int64_t k = xAxis->indexOrigin;
                if (xAxis->valueSpan != 0) {
                    const double f = (v - xAxis->valueOrigin) * double(xAxis->indexCount) / xAxis->valueSpan;
                    k += static_cast<int64_t>(std::clamp(std::trunc(f), -9e18, 9e18));
                }
                return std::clamp<int64_t>(k, 0, n - 1);
            };
            ka = kOf(from);
            kb = kOf(to);
            if (ka > kb)
                std::swap(ka, kb);
        }
        if (shift)
            fp.x0 = xAxis->indexValue(double(ka));
        for (int64_t k = ka; k <= kb; ++k) {
            fp.x.push_back(xAxis->indexValue(double(k)) - fp.x0);
            fp.y.push_back(double(y[k]));
        }
    }
    fp.ok = true;
    return fp;
}

template <class Y, class X>
void PlotXY<Y, X>::fitDataSet(int64_t i, int64_t xi)
{
    Fit* rec = fits.elementAt(i);
    if (!rec)
        return;
    rec->ok = false;
    const int t = fitType;
    const FitPoints fp = collectFitPoints(i, xi, t >= 1 && t <= 4);
    if (!fp.ok || fp.count() < 6)
        return;
    if (t < 1 || t > 6)
        return;
    const int model = kFitModel[t];
    const int np = kFitParams[t];
    std::vector<double> P(10, 0.0);
    const arrayT<double> ax(const_cast<double*>(fp.x.data()), fp.count());
    const arrayT<double> ay(const_cast<double*>(fp.y.data()), fp.count());
    curveFitInitialGuess(model, ax, ay, P.data());
    std::vector<double> lower, upper, scales;
    if (t <= 4) {
        fitBoundsHook(fp.x, fp.y, fp.count(), P, lower, upper, scales);
    } else {
        const double h = gaussianWidthHint();
        if (std::isfinite(h)) {
            P[1] = h;
            if (t == 6)
                P[4] = 3 * h;
        }
        // The widths stay positive; the other parameters are free.
        lower.assign(size_t(np), -std::numeric_limits<double>::infinity());
        for (int k = 0; k < np; k += 3) {
            lower[size_t(k)] = -1e16;
            lower[size_t(k + 1)] = 1e-16;
            lower[size_t(k + 2)] = -1e16;
        }
    }
    P.resize(10, 0.0);
    for (int k = 0; k < 10; ++k)
        rec->params[k] = P[size_t(k)];
    const int st = curveFit(fp.x.data(), fp.y.data(), fp.count(), rec->params, model, false, &rec->rms,
                            lower.size() >= size_t(np) ? lower.data() : nullptr,
                            upper.size() >= size_t(np) ? upper.data() : nullptr,
                            scales.size() >= size_t(np) ? scales.data() : nullptr, nullptr);
    rec->ok = st == 0;
    double* p = rec->params;
    if (t >= 1 && t <= 4 && fp.x0 != 0) {
        auto unshift = [&](int a, int r) { p[a] = p[a] * std::exp(-p[r] * fp.x0); };
        switch (t) {
        case 1:
            unshift(1, 2);
            break;
        case 2:
            unshift(1, 2);
            unshift(3, 4);
            break;
        case 3:
            unshift(0, 1);
            break;
        case 4:
            unshift(0, 1);
            unshift(2, 3);
            break;
        }
    }
    // Undoing a large shift can overflow: such a result describes no curve.
    for (int k = 0; k < np; ++k)
        if (!std::isfinite(p[k]))
            rec->ok = false;
    if (t == 2 && std::fabs(p[2]) < std::fabs(p[4])) {
        std::swap(p[1], p[3]);
        std::swap(p[2], p[4]);
    }
    if (t == 4 && std::fabs(p[1]) < std::fabs(p[3])) {
        std::swap(p[0], p[2]);
        std::swap(p[1], p[3]);
    }
}

// ---- Point under the mouse ------------------------------------------------------------

template <class Y, class X>
double PlotXY<Y, X>::hitTest()
{
    PointFinder& f = pointFinder;
    f.mouse = {0, 0};
    if (GraphHost* v = view())
        f.mouse = v->mousePos();
    f.found = false;
    f.best = -1.0;
    f.hitSet = -1;
    f.xMap[0] = xAxis->start;
    f.xMap[1] = xAxis->length;
    f.xMap[2] = xAxis->pixelStart;
    f.xMap[3] = xAxis->pixelLength;
    f.yMap[0] = yAxis->start;
    f.yMap[1] = yAxis->length;
    f.yMap[2] = yAxis->pixelStart;
    f.yMap[3] = yAxis->pixelLength;
    for (int64_t i = 0; i < yData.count(); ++i)
        hitTestDataSet(i, xSetOf(i));
    if (!f.found)
        return -1.0;
    // The graph takes only results above 0 as hits: a mouse exactly over a point (or on a
    // level passage) is the nearest hit there is, not none.
    return f.best > 0 ? f.best : std::numeric_limits<double>::min();
}

template <class Y, class X>
void PlotXY<Y, X>::hitTestDataSet(int64_t i, int64_t xi)
{
    PointFinder& f = pointFinder;
    const int64_t n = pointCount(i, xi);
    const bool measure = f.measureMode && *f.measureMode;
    const Y* y = n > 0 ? yData.elementAt(i)->data() : nullptr;
    const bool hasX = setHasX(xi);
    const X* x = hasX ? xArrayOf(xi)->data() : nullptr;
    if (!measure) {
        if (n == 0)
            return;
        auto consider = [&](double xv, double yv) {
            const double dx = PointFinder::pix(f.xMap, xv) - f.mouse.x;
            const double dy = PointFinder::pix(f.yMap, yv) - f.mouse.y;
            const double d = dx * dx + dy * dy;
            if (f.best < 0 || d < f.best) {
                f.found = true;
                f.best = d;
                f.hitX = xv;
                f.hitY = yv;
                f.hitSet = i;
            }
        };
        const double a = PointFinder::val(f.xMap, f.mouse.x - 10);
        const double b = PointFinder::val(f.xMap, f.mouse.x + 10);
        if (hasX) {
            const double lo = std::min(a, b), hi = std::max(a, b);
            for (int64_t k = 0; k < n; ++k) {
                const double xv = double(x[k]);
                if (xv >= lo && xv <= hi)
                    consider(xv, double(y[k]));
            }
        } else {
            int64_t klo = 0, khi = 0;
            if (xAxis->valueSpan != 0) {
                klo = static_cast<int64_t>(
                    std::clamp(std::trunc(double(xAxis->indexCount) * (a - xAxis->valueOrigin) / xAxis->valueSpan), -9e18, 9e18));
                khi = static_cast<int64_t>(
                    std::clamp(std::trunc(double(xAxis->indexCount) * (b - xAxis->valueOrigin) / xAxis->valueSpan), -9e18, 9e18));
            }
            // An x axis running downwards turns the mouse's interval round; the candidates are
            // the same indices either way.
            if (klo > khi)
                std::swap(klo, khi);
            const int64_t k0 = std::max<int64_t>(klo + xAxis->indexOrigin, 0);
            const int64_t k1 = std::min<int64_t>(khi + xAxis->indexOrigin, n - 1);
            for (int64_t k = k0; k <= k1; ++k)
                consider(xAxis->indexValue(double(k)), double(y[k]));
        }
        return;
    }
    if (n < 2)
        return;
    const double L = PointFinder::val(f.yMap, f.mouse.y);
    const double mv = PointFinder::val(f.xMap, f.mouse.x);
    // Each set pairs its own passages; its pair replaces the one found so far only when its
    // nearest passage is nearer. (Sharing the nearest passage over the sets let a lone passage
    // of one curve pair with the other passage of another curve's width.)
    bool pending = false, found = false;
    double best = -1.0, hitX = 0, otherX = 0, seg[4] = {0, 0, 0, 0};
    for (int64_t k = 1; k < n; ++k) {
        const double a = double(y[k - 1]), b = double(y[k]);
        const bool passes = (a < b && a <= L && L <= b) || (a >= b && b <= L && L <= a);
        if (!passes)
            continue;
        const double x1 = hasX ? double(x[k - 1]) : xAxis->indexValue(double(k - 1));
        const double x2 = hasX ? double(x[k]) : xAxis->indexValue(double(k));
        const double xL = (b == a) ? x1 : x1 + (L - a) * (x2 - x1) / (b - a);
        const double d = std::fabs(xL - mv);
        if (best < 0 || d < best) {
            if (pending && xL > mv) {
                otherX = hitX;
                found = true;
                pending = false;
            } else {
                pending = true;
            }
            seg[0] = x1;
            seg[1] = a;
            seg[2] = x2;
            seg[3] = b;
            best = d;
            hitX = xL;
        } else if (pending) {
            otherX = xL;
            found = true;
            pending = false;
        }
    }
    if (!found || !(f.best < 0 || best < f.best))
        return;
    f.found = true;
    f.best = best;
    f.hitX = hitX;
    f.hitY = L;
    f.otherX = otherX;
    std::copy(seg, seg + 4, f.segment);
    f.hitSet = i;
}

template <class Y, class X>
void PlotXY<Y, X>::drawHover()
{
    const PointFinder& f = pointFinder;
    Canvas* c = currentCanvas();
    if (!f.found || !c)
        return;
    const bool measure = f.measureMode && *f.measureMode;
    if (!measure) {
        Path p;
        p.appendOval(PointFinder::pix(f.xMap, f.hitX) - 2, PointFinder::pix(f.yMap, f.hitY) - 2, 4, 4);
        c->setColor(Color::red());
        c->fill(p);
        return;
    }
    Path dots;
    dots.appendOval(PointFinder::pix(f.xMap, f.segment[0]) - 2, PointFinder::pix(f.yMap, f.segment[1]) - 2, 4, 4);
    dots.appendOval(PointFinder::pix(f.xMap, f.segment[2]) - 2, PointFinder::pix(f.yMap, f.segment[3]) - 2, 4, 4);
    c->setColor(Color::blue());
    c->fill(dots);
    Path line;
    line.lineWidth = 1.5;
    const double py = PointFinder::pix(f.yMap, f.hitY);
    line.moveTo(PointFinder::pix(f.xMap, f.hitX), py);
    line.lineTo(PointFinder::pix(f.xMap, f.otherX), py);
    c->setColor(Color::red());
    c->stroke(line);
}

template <class Y, class X>
void PlotXY<Y, X>::showHoverInfo(PlacardT* placard)
{
    const PointFinder& f = pointFinder;
    if (!f.found || !placard)
        return;
    const bool measure = f.measureMode && *f.measureMode;
    const QString text = measure ? sprintfNS("%.4g-%.4g(%.3g), %.4g", f.hitX, f.otherX,
                                                     std::fabs(f.otherX - f.hitX), f.hitY)
                                 : sprintfNS("%.4g, %.4g", f.hitX, f.hitY);
    const double p = PointFinder::pix(f.xMap, f.hitX);
    const double w = placard->sizeWithText(text, false).x;
    double bw = 0;
    if (GraphHost* v = view())
        bw = v->bounds().s.x;
    double x;
    if (p < w / 2)
        x = 2.0;
    else if (p > bw - 50)
        x = bw - w;
    else
        x = p - w / 2;
    placard->setText(text, {x, 0}, false);
}

template <class Y, class X>
QString PlotXY<Y, X>::infoText()
{
    const PointFinder& f = pointFinder;
    if (!f.found)
        return QString();
    const bool measure = f.measureMode && *f.measureMode;
    if (measure)
        return sprintfNS("%.4g, %.4g, %.3g, %.4g", f.hitX, f.otherX, std::fabs(f.otherX - f.hitX), f.hitY);
    return sprintfNS("%.4g, %.4g", f.hitX, f.hitY);
}

// ---- Igor Pro export -------------------------------------------------------------------

namespace {

// Igor number type of an element type. 64-bit integers have no Igor wave type
// in the wave writer: their values go as 64-bit floats (exact up to 2^53).
template <class T>
int igorTypeOf()
{
    if constexpr (std::is_same_v<T, unsigned char>)
        return kIgorInt8;
    else if constexpr (std::is_same_v<T, int>)
        return kIgorInt32;
    else
        return kIgorFloat64;
}

// The values of an array in the form the wave is written in.
template <class T>
struct IgorBuffer {
    std::vector<double> widened;
    const void* data = nullptr;
    explicit IgorBuffer(const heapT<T>* a)
    {
        if (!a)
            return;
        if constexpr (std::is_same_v<T, long>) {
            widened.assign(a->data(), a->data() + a->count());
            data = widened.data();
        } else {
            data = a->data();
        }
    }
};

QString waveBase(const QStringList& names, int64_t i, const char* fallback)
{
    if (names.size() > i)
        return names.at(int(i));
    const QString first = (names.isEmpty() || names.first().isEmpty()) ? QString::fromLatin1(fallback) : names.first();
    return first + QString::number(i + 1);
}

} // namespace

template <class Y, class X>
int64_t PlotXY<Y, X>::exportToIgor(int plotIndex, int* counter)
{
    IgorLink& igor = igorLink();
    int dummy = 0;
    if (!counter)
        counter = &dummy;
    for (int64_t i = 0; i < yData.count(); ++i) {
        const int64_t xi = xSetOf(i);
        if (yData.count() == 0 || !yData.elementAt(i) || pointCount(i, xi) == 0)
            return 256;
        const bool hasX = setHasX(xi);
        const QString prefix = plotIndex == 0 ? QString() : QStringLiteral("p%1").arg(plotIndex + 1);
        const QString yName = prefix + QStringLiteral("y") + waveBase(yNames, i, "ywv");
        const QString xName = prefix + QStringLiteral("x") + waveBase(xNames, i, "xwv");
        const heapT<Y>* ya = yData.elementAt(i);

        IgorWave yw;
        const bool fsValid = !(yAxis->optimalRange[0] == 0 && yAxis->optimalRange[1] == 0);
        const double yCount = double(ya->count());
        int64_t s = igorWaveSet(yw, &yName, igorTypeOf<Y>(), ya->count(), yAxis->unit.text, xAxis->unit.text,
                                xAxis->length / yCount, xAxis->start, fsValid, yAxis->optimalRange[0],
                                yAxis->optimalRange[1]);
        if (s == 0) {
            IgorBuffer<Y> buf(ya);
            if constexpr (std::is_same_v<Y, unsigned char>)
                s = igor.loadUnsignedWave(yw, buf.data, false, 1);
            else
                s = igor.loadWave(yw, buf.data, false);
        }

        IgorWave xw;
        const heapT<X>* xa = xArrayOf(xi);
        igorWaveSet(xw, &xName, igorTypeOf<X>(), hasX ? xa->count() : 0, QString(), QString(), 1.0, 0.0, false, 0.0,
                    1.0);
        if (hasX && s == 0) {
            IgorBuffer<X> buf(xa);
            igor.loadWave(xw, buf.data, false);
        }

        const IgorRgb rgb = igorRgb(setColor(i));
        if (s == 0) {
            QString st;
            auto addPart = [&](const QString& part) {
                st += (st.isEmpty() ? QString() : QStringLiteral(",")) + part;
            };
            if (style == 1)
                st += QStringLiteral("mode=2");
            else if (style == 2)
                st += QStringLiteral("mode=5,hbFill=2");
            if (i == 0) {
                addPart(QStringLiteral("axisEnab(%1)={%2},axisEnab(%3)={%4}")
                            .arg(yAxis->igorName,
                                 sprintfNS("%f,%f", yAxis->fractionStart, yAxis->fractionEnd),
                                 xAxis->igorName,
                                 sprintfNS("%f,%f", xAxis->fractionStart, xAxis->fractionEnd)));
                const double c = xAxis->linePosition;
                if (c >= 0.01 && c <= 0.99 && yAxis->fractionStart <= c && c <= yAxis->fractionEnd)
                    st += QStringLiteral(",freePos(%1)={%2,%3}")
                              .arg(xAxis->igorName, sprintfNS("%f", yAxis->start), yAxis->igorName);
                else
                    st += QStringLiteral(",freePos(%1)=0").arg(xAxis->igorName);
            }
            if (graph && !graph->stackAxes)
                addPart(QStringLiteral("freePos(%1)=0,lblPosMode(%1)=3,lblPos(%1)=48").arg(yAxis->igorName));

            const double lw = double(float(lineWidth));
            if (plotIndex == 0 && i == 0)
                s = igor.display(yName, hasX ? &xName : nullptr, &rgb, st, yAxis->igorName, yAxis->lowSide,
                                 xAxis->igorName, xAxis->lowSide, lw);
            else
                s = igor.appendToGraph(yName, hasX ? &xName : nullptr, yAxis->lowSide, yAxis->igorName, &rgb, st,
                                       xAxis->lowSide, xAxis->igorName, lw);
        }

        if (s == 0 && fitType != 0 && isFitValid(i)) {
            const int64_t n = ya->count() > 1000 ? ya->count() : 1000;
            heapT<double> xs(n);
            if (xs.count() == n) {
                for (int64_t k = 0; k < n; ++k)
                    xs.data()[k] = xAxis->start + double(k) * xAxis->length / double(n - 1);
                refsT<heapT<double>> curves(0, 100);
                if (evaluateFit(i, xs, curves) == 0) {
                    const QString fitX = xName + QStringLiteral("_fit");
                    IgorWave fxw;
                    igorWaveSet(fxw, &fitX, kIgorFloat64, n, QString(), QString(), 1.0, 0.0, false, 0.0, 1.0);
                    s = igor.loadWave(fxw, xs.data(), false);
                    static const IgorRgb curveColors[3] = {{65535, 39168, 65535}, {47872, 47872, 47872},
                                                           {32768, 65535, 32768}};
                    for (int64_t j = 0; s == 0 && j < curves.count(); ++j) {
                        const QString cname = yName + QStringLiteral("_fit%1").arg(j);
                        IgorWave cw;
                        igorWaveSet(cw, &cname, kIgorFloat64, n, QString(), QString(), 1.0, 0.0, false, 0.0, 1.0);
                        s = igor.loadWave(cw, curves.elementAt(j)->data(), false);
                        if (s != 0)
                            break;
                        const bool firstSet = *counter == 0;
                        s = igor.appendToGraph(cname, &fitX, firstSet, firstSet ? QString() : yAxis->igorName,
                                               &curveColors[std::min<int64_t>(j, 2)], QString(), true, QString(),
                                               -1.0);
                    }
                }
            }
        }
        *counter += 1;
        if (s != 0)
            return s;
    }
    return 0;
}

// ---- R export and text -----------------------------------------------------------------

namespace {

template <class T>
int64_t sendToR(AppControl& app, const QString& name, const heapT<T>* a, bool invisible)
{
    if constexpr (std::is_same_v<T, long>)
        return exportPlotToR(app, name, static_cast<const int64_t*>(a->data()), a->count(), invisible);
    else
        return exportPlotToR(app, name, a->data(), a->count(), invisible);
}

template <class T>
void appendCsvLine(QString& out, const heapT<T>* a)
{
    if (!a || a->count() < 1)
        return;
    const T* d = a->data();
    for (int64_t k = 0; k < a->count(); ++k) {
        if (k > 0)
            out += QLatin1Char(',');
        if constexpr (std::is_floating_point_v<T>)
            out += sprintfNS("%f", double(d[k]));
        else
            out += sprintfNS("%ld", long(d[k]));
    }
    out += QLatin1Char('\n');
}

} // namespace

template <class Y, class X>
int64_t PlotXY<Y, X>::exportToR(const QString& name, bool first)
{
    Rscript r;
    int64_t st;
    if (!first) {
        st = sendRStatement(r, QStringLiteral("par(new = TRUE)"));
        if (st != 0)
            return st;
    }
    st = sendRStatement(r, sprintfNS("plot(0,0,type=\\\"n\\\",xlim=c(%f,%f),ylim=c(%f,%f),xlab=\\\"\\\",ylab=\\\"\\\")",
                                             xAxis->start, xAxis->start + xAxis->length, yAxis->start,
                                             yAxis->start + yAxis->length));
    if (st != 0)
        return st;
    for (int64_t i = 0; i < yData.count(); ++i) {
        const int64_t xi = xSetOf(i);
        const heapT<Y>* ya = yData.elementAt(i);
        if (!ya || pointCount(i, xi) == 0)
            continue;
        const QString yVar = yData.count() >= 2 ? name + QStringLiteral("_%1").arg(i + 1) : name;
        st = sendToR(r, yVar, ya, false);
        if (st != 0)
            return st;
        const QString xVar = name + QStringLiteral("_%1_x").arg(i + 1);
        if (setHasX(xi)) {
            sendToR(r, xVar, xArrayOf(xi), false);
        } else {
            std::vector<double> xv(static_cast<size_t>(ya->count()));
            for (int64_t k = 0; k < ya->count(); ++k)
                xv[size_t(k)] = xAxis->indexValue(double(k));
            exportPlotToR(r, xVar, xv.data(), ya->count(), false);
        }
        const Color c = setColor(i);
        const QString col = sprintfNS("rgb(%.2f,%.2f,%.2f,%.2f)", c.r, c.g, c.b, c.a);
        if (style == 1)
            sendRStatement(r, QStringLiteral("points(%1,%2,cex=1,pch=20,col=%3)").arg(xVar, yVar, col));
        else
            sendRStatement(r, QStringLiteral("lines(%1, %2,col=%3)").arg(xVar, yVar, col));
    }
    return 0;
}

template <class Y, class X>
QString PlotXY<Y, X>::csvText()
{
    QString out = QStringLiteral("");
    for (int64_t i = 0; i < yData.count(); ++i) {
        if (xData.count() > i)
            appendCsvLine(out, xData.elementAt(i));
        appendCsvLine(out, yData.elementAt(i));
    }
    return out;
}

template class PlotXY<double, double>;
template class PlotXY<long, int>;
template class PlotXY<double, int>;
template class PlotXY<unsigned char, double>;
template class PlotY<long>;
template class PlotY<double>;

} // namespace graph
