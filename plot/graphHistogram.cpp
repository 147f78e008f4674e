#include "plot/graphHistogram.h"

#include "plot/graphAxis.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace graph {

Histogram::Histogram(Graph* g) : PlotXY<double, double>(g) {}

Histogram::~Histogram() {}

double Histogram::span() const
{
    const double s = xAxis ? std::abs(xAxis->length) : 0.0;
    return std::isfinite(s) ? s : 0.0;
}

void Histogram::limitWidth()
{
    const double s = span();
    // No span, no bins: the width is kept for the next range with a length (limited to a span
    // of 0 it would become 0, and then the smallest width of every later range: 10000 bins).
    if (!(s > 0)) {
        binCount = 0;
        fieldValue = binCount;
        return;
    }
    const double lo = std::min(1e-4 * s, 0.5 * s), hi = std::max(1e-4 * s, 0.5 * s);
    if (!std::isfinite(binWidth))
        binWidth = hi;
    binWidth = std::clamp(binWidth, lo, hi);
    if (integerBins)
        binWidth = std::ceil(binWidth);
    binCount = binWidth > 0 ? saturatingTrunc<int64_t>(s / binWidth) : 0;
    fieldValue = binCount;
}

void Histogram::reset(int64_t n, bool integerBinsFlag)
{
    n = std::max<int64_t>(n, 0);
    while (counts.count() > n)
        counts.deleteAt(counts.count() - 1);
    while (counts.count() < n)
        counts.add(heapT<long>());
    stats.assign(size_t(n), Stat());
    integerBins = integerBinsFlag;
    limitWidth();
    for (int64_t d = 0; d < n; ++d) {
        heapT<long>* c = counts.elementAt(d);
        if (c->count() != binCount)
            *c = heapT<long>(binCount, true);
        else
            std::fill(c->data(), c->data() + binCount, 0L);
    }
    binOrigin = xAxis ? xAxis->start : 0.0;
    binSpan = binWidth;
    binOffset = 0;
    binScale = 1;
    firstValue = true;
}

void Histogram::addValue(int64_t set, double v)
{
    if (set < 0 || set >= counts.count() || !std::isfinite(v))
        return;
    // Bins are whole widths from the origin, rounded down, so a value below the origin lies
    // outside every bin rather than in bin 0. The last bin
    // holds its upper edge, as numpy.histogram's does, so a value at the end of the shown range
    // (a saturated pixel at the top of the display range) is counted.
    int64_t index = binOffset;
    if (binSpan != 0) {
        int64_t k = saturatingTrunc<int64_t>(std::floor((v - binOrigin) * double(binScale) / binSpan));
        if (k == binCount && k > 0 && v == binOrigin + double(binCount) * binSpan / double(binScale))
            k = binCount - 1;
        index = k + binOffset;
    }
    if (index >= 0 && index < binCount && index < counts.elementAt(set)->count())
        counts.elementAt(set)->data()[index] += 1;
    Stat& st = stats[size_t(set)];
    st.sum += v;
    st.n += 1;
    st.sum2 += v * v;
    if (firstValue) {
        valueRange = vec2<double>(v, v);
        firstValue = false;
    } else {
        valueRange.x = std::min(valueRange.x, v);
        valueRange.y = std::max(valueRange.y, v);
    }
}

void Histogram::updatePlot()
{
    style = cumulative ? 0 : 2;
    clearData();
    const double start = xAxis ? xAxis->start : 0.0;
    heapT<double> x(binCount, true);
    for (int64_t k = 0; k < binCount; ++k)
        x.data()[k] = start + double(k) * binWidth;
    for (int64_t d = 0; d < counts.count(); ++d) {
        const heapT<long>* c = counts.elementAt(d);
        heapT<double> y(binCount, true);
        long total = 0;
        for (int64_t k = 0; k < c->count(); ++k)
            total += c->data()[k];
        if (total != 0) {
            // Divided by the total rather than multiplied by its reciprocal: a count that is the
            // whole total then reads 1 exactly (49 * (1 / 49) is not 1 in double precision).
            const double divisor = normalize ? double(total) : 1.0;
            long running = 0;
            for (int64_t k = 0; k < std::min(binCount, c->count()); ++k) {
                running = cumulative ? running + c->data()[k] : c->data()[k];
                y.data()[k] = double(running) / divisor;
            }
        }
        if (binCount > 0)
            addData(y, &x);
    }
    if (xAxis) {
        xAxis->indexOrigin = 0;
        xAxis->indexCount = 1;
        xAxis->valueOrigin = start;
        xAxis->valueSpan = binWidth;
    }
    updateDataRange(true);
    if (yAxis && yAxis->length == 0)
        yAxis->setRange(yAxis->optimalRange);
}

void Histogram::recount()
{
    if (reloadData)
        reloadData();
    updatePlot();
    if (yAxis)
        yAxis->setRange(yAxis->optimalRange);
}

void Histogram::binCountEntered(int64_t v)
{
    const int64_t shown = v < 3 ? 2 : std::min<int64_t>(v, 10000);
    fieldValue = shown;
    binCount = shown;
    // The entered value, not the kept one, sets the width: the recount's reset then limits it.
    // A range of no length has no width to divide: the width stays.
    if (span() > 0)
        binWidth = v != 0 ? span() / double(v) : span();
    recount();
}

void Histogram::menuAction(int tag)
{
    if (tag == 200)
        normalize = !normalize;
    else if (tag == 201)
        cumulative = !cumulative;
    else
        setFitType(tag);
    recount();
}

void Histogram::menuCommand(int tag) { menuAction(tag); }

void Histogram::axisChanged(Axis* axis)
{
    if (!axis || axis != xAxis)
        return;
    limitWidth();
    if (reloadData)
        reloadData();
    updatePlot();
}

void Histogram::optimizeAxis(Axis* axis)
{
    if (!axis)
        return;
    if (axis == xAxis) {
        // Values that are all equal have no range to fit: the axis starts at the value and spans
        // two bins of the width in use (the fewest the bin count keeps), the value in the first.
        // A range of no length would show no bins, and a drag could not widen it again.
        if (valueRange.y > valueRange.x) {
            axis->setRange(valueRange.x, valueRange.y);
        } else {
            double w = binWidth > 0 && std::isfinite(binWidth) ? binWidth : 1.0;
            if (integerBins)
                w = std::ceil(w);
            axis->setRange(valueRange.x, valueRange.x + 2 * w);
        }
    } else if (axis == yAxis) {
        axis->setRange(axis->optimalRange);
    }
}

void Histogram::fitMenu(MenuSpec* menu, MenuSpec* submenu)
{
    Plot::fitMenu(menu, submenu);
    if (submenu) {
        // The exponential fits make no sense for counts.
        submenu->erase(std::remove_if(submenu->begin(), submenu->end(),
                                      [](const MenuItemSpec& i) { return i.tag >= 1 && i.tag <= 4; }),
                       submenu->end());
        for (MenuItemSpec& i : *submenu)
            if (i.tag == 5 || i.tag == 6)
                i.enabled = !cumulative;
    }
    if (menu) {
        MenuItemSpec n, c;
        n.title = QStringLiteral("normalize");
        n.tag = 200;
        n.action = QStringLiteral("plotMenu:");
        n.checked = normalize;
        c.title = QStringLiteral("cumulative");
        c.tag = 201;
        c.action = QStringLiteral("plotMenu:");
        c.checked = cumulative;
        // Right after the fit submenu's item (which may not hold its fits yet), or at the end
        // when there is none.
        auto at = std::find_if(menu->begin(), menu->end(),
                               [](const MenuItemSpec& i) { return !i.submenu.empty() || !i.submenuTitle.isEmpty(); });
        if (at != menu->end())
            ++at;
        at = menu->insert(at, n);
        menu->insert(at + 1, c);
    }
}

double Histogram::standardDeviation() const
{
    if (stats.empty() || stats[0].n == 0)
        return 0;
    const Stat& s = stats[0];
    const double n = double(s.n);
    return std::sqrt(std::max(0.0, (s.sum2 - s.sum * s.sum / n) / n));
}

} // namespace graph
