#include "plot/graphAxis.h"
#include "core/sprintfNS.h"

#include "plot/graphPlot.h"

#include <algorithm>
#include <cmath>

namespace graph {

Axis::Bar::Bar(Graph* g, Axis* owner) : DrawingElement(g), axis(owner) { lineWidth = 2.0; }

QString Axis::Bar::labelText() const
{
    QString t = sprintfNS("%.3g", std::fabs(axis->length) * fraction);
    if (!axis->unit.text.isEmpty())
        t += QStringLiteral(" ") + axis->unit.text;
    return t;
}

void Axis::Bar::draw(const rectT<double>& area)
{
    const rectT<double> a = standardRect(area);
    const double px = a.o.x + positionX * a.s.x, py = a.o.y + positionY * a.s.y;
    Path path;
    path.moveTo(px, py);
    path.lineWidth = lineWidth;
    const QString text = labelText();
    const TextAttributes attrs = drawingAttributes();
    const double p = attrs.pointSize;
    vec2<double> textAt;
    if (axis->isHorizontal()) {
        path.relativeLineTo(a.s.x * fraction, 0);
        textAt = {px + 2, py - 4 - p};
    } else {
        path.relativeLineTo(0, a.s.y * fraction);
        textAt = {px + 4, py + 4};
    }
    Canvas* c = currentCanvas();
    if (!c)
        return;
    c->drawText(text, textAt, attrs);
    if (!path.isEmpty()) {
        c->setColor(*attrs.color);
        c->stroke(path);
    }
}

Axis::Axis(Graph* g, const TextAttributes* attrs)
    : GraphElement(g), tickText(g), unit(g), bar(g, this), label(g)
{
    if (attrs) {
        attributes.merge(*attrs);
        tickText.attributes.merge(*attrs);
        unit.attributes.merge(*attrs);
        label.attributes.merge(*attrs);
    }
}

Axis::~Axis() = default;

void Axis::setRange(const double range[2])
{
    const double l0 = std::min(lowerLimit, upperLimit), l1 = std::max(lowerLimit, upperLimit);
    auto clamp = [&](double v) {
        if (std::isnan(v))
            return l0;
        return std::min(std::max(v, l0), l1);
    };
    const double a = clamp(range[0]), b = clamp(range[1]);
    start = a;
    length = b - a;
    if (graph) {
        for (int64_t i = 0; i < graph->plots.count(); ++i)
            graph->plots.elementAt(i)->axisChanged(this);
    }
}

std::vector<TickMark> Axis::ticks() const
{
    std::vector<TickMark> out;
    const double s = start, e = start + length;
    const double approx = std::fabs(s - e) / intervals;
    const double p = std::pow(10.0, std::floor(std::log10(approx)));
    const double step = std::floor(approx / p) * p;
    const double first = std::floor(s / step) * step;
    const bool up = s <= e;
    // Degenerate spans (zero, NaN, a step rounding to zero) fail these tests.
    if (!(std::fabs((e - first) / step) < 20))
        return out;
    if (!(std::fabs(first / step) < 1e13))
        return out;
    if (up ? !(first <= e) : !(first >= e))
        return out;
    const double inc = up ? step : -step;
    const double tiny = 0.01 * step;
    for (double v = first; up ? v <= e : v >= e; v += inc) {
        if (up ? v < s : v > s)
            continue;
        const bool last = up ? (v + step > e) : (v - step < e);
        out.push_back({std::fabs(v) < tiny ? 0.0 : v, last});
    }
    return out;
}

rectT<double> Axis::draw(bool measureOnly)
{
    if (!visible)
        return makeRect(0, 0, 0, 0);
    if (barMode) {
        if (measureOnly)
            return makeRect(0, 0, 0, 0);
        const rectT<double> area = graph ? graph->viewBounds() : makeRect(0, 0, 0, 0);
        if (bar.fraction < 0) {
            const double L = std::fabs(length) * 0.2;
            if (L > 0) {
                const double p = std::pow(10.0, std::floor(std::log10(L)));
                bar.fraction = std::floor(L / p) * p / std::fabs(length);
            }
        }
        bar.draw(area);
        return makeRect(0, 0, 0, 0);
    }
    Path path;
    Canvas* c = measureOnly ? nullptr : currentCanvas();
    if (!measureOnly) {
        if (c)
            c->setColor(*drawingAttributes().color);
        appendLine(&path);
    }
    rectT<double> R = makeRect(0, 0, 0, 0);
    if (ticksShown) {
        for (const TickMark& t : ticks()) {
            const rectT<double> r = drawTick(&path, measureOnly, t.withUnit, t.value);
            if (R.s.x == 0)
                R = r;
            else
                R = unionRect(R, r);
        }
    }
    if (!measureOnly && c) {
        c->setColor(*drawingAttributes().color);
        c->stroke(path);
    }
    if (label.shown && (!label.text.isEmpty() || (!isHorizontal() && !unit.text.isEmpty())))
        R = unionRect(R, drawLabel(R, measureOnly));
    return unionRect(R, lineStrip());
}

// ---- AxisX -----------------------------------------------------------------------------

LinearMap AxisX::lineMap()
{
    rectT<double> b = makeRect(0, 0, 0, 0);
    if (GraphHost* v = view())
        b = v->bounds();
    const double m3 = graph ? graph->margins[3] : 0, m1 = graph ? graph->margins[1] : 0;
    const double a = b.o.y + std::min(b.s.y, 0.0) + m3;
    const double z = b.o.y + std::max(b.s.y, 0.0) - m1;
    return {0, 1, std::min(a, z), std::fabs(z - a)};
}

void AxisX::appendLine(Path* path)
{
    const double c = lineCoordinate();
    path->moveTo(pixelStart, c);
    path->relativeLineTo(pixelLength, 0);
}

QString AxisX::tickLabel(double value, bool withUnit) const
{
    if (value == 0)
        return QStringLiteral("0");
    QString suffix;
    if (withUnit && !unit.text.isEmpty())
        suffix = QStringLiteral(" [") + unit.text + QStringLiteral("]");
    return sprintfNS("%.4g", value) + suffix;
}

rectT<double> AxisX::drawTick(Path* path, bool measureOnly, bool withUnit, double value)
{
    const double c = lineCoordinate();
    const double t = tickLength();
    const double a = length == 0 ? 0 : (value - start) * pixelLength / length;
    const double x = pixelStart + a, y = c;
    const double dy = lowSide ? -t : t;
    const QString text = tickLabel(value, withUnit);
    const vec2<double> sz = tickText.textSize(&text);
    const double w = sz.x, h = sz.y;
    const vec2<double> lp = lowSide ? vec2<double>{x - w / 2, y - t - h - 1} : vec2<double>{x - w / 2, y + t + 2};
    if (!measureOnly) {
        path->moveTo(x, y);
        path->relativeLineTo(0, dy);
        tickText.drawAt(lp);
    }
    return unionRect(makeRect(lp.x, lp.y, w, h - 1), makeRect(x, y, 1, dy));
}

rectT<double> AxisX::drawLabel(const rectT<double>& R, bool measureOnly)
{
    const vec2<double> sz = label.textSize();
    const double w = sz.x, h = sz.y;
    const double x = pixelStart + pixelLength / 2 - w / 2;
    const double y = lowSide ? R.o.y + std::min(R.s.y, 0.0) - h + 2 : R.o.y + std::max(R.s.y, 0.0) + 2;
    const rectT<double> res = makeRect(x, y, w + 10, h - 2);
    if (!measureOnly)
        label.drawAt({x, y - 1});
    return res;
}

rectT<double> AxisX::lineStrip() { return makeRect(pixelStart, lineCoordinate() - 10, pixelLength, 10); }

rectT<double> AxisX::hitArea()
{
    if (barMode) {
        const rectT<double> a = graph ? standardRect(graph->viewBounds()) : makeRect(0, 0, 0, 0);
        return lowSide ? makeRect(a.o.x + 10, a.o.y, a.s.x - 20, 10)
                       : makeRect(a.o.x + 10, a.o.y + a.s.y - 10, a.s.x - 20, 10);
    }
    const rectT<double> M = draw(true);
    return makeRect(pixelStart, M.o.y + std::min(M.s.y, 0.0), length == 0 ? 0 : pixelLength, std::fabs(M.s.y));
}

// ---- AxisY -----------------------------------------------------------------------------

LinearMap AxisY::lineMap()
{
    rectT<double> b = makeRect(0, 0, 0, 0);
    if (GraphHost* v = view())
        b = v->bounds();
    const double m0 = graph ? graph->margins[0] : 0, m2 = graph ? graph->margins[2] : 0;
    const double a = b.o.x + m0;
    const double z = b.o.x + std::max(b.s.x, 0.0) - m2;
    return {0, 1, std::min(a, z), std::fabs(z - a)};
}

void AxisY::appendLine(Path* path)
{
    const double c = lineCoordinate();
    path->moveTo(c, pixelStart);
    path->relativeLineTo(0, pixelLength);
}

QString AxisY::tickLabel(double value, bool) const
{
    if (value == 0)
        return QStringLiteral("0");
    if (value > -10000 && value < 10000)
        return sprintfNS("%.4g", value);
    return sprintfNS("%.0e", value);
}

rectT<double> AxisY::drawTick(Path* path, bool measureOnly, bool withUnit, double value)
{
    const double c = lineCoordinate();
    const double t = tickLength();
    const double a = length == 0 ? 0 : (value - start) * pixelLength / length;
    const double x = c, y = pixelStart + a;
    const double dx = lowSide ? -t : t;
    const QString text = tickLabel(value, withUnit);
    const vec2<double> sz = tickText.textSize(&text);
    const double w = sz.x, h = sz.y;
    const vec2<double> lp = lowSide ? vec2<double>{x - t - w - 2, y - h / 2} : vec2<double>{x + t + 2, y - h / 2};
    if (!measureOnly) {
        path->moveTo(x, y);
        path->relativeLineTo(dx, 0);
        tickText.drawAt(lp);
    }
    return unionRect(makeRect(lp.x, lp.y, w - 1, h), makeRect(x, y, dx, 1));
}

QString AxisY::titleText() const
{
    const QString& t = label.text;
    const QString& u = unit.text;
    if (!t.isEmpty() && !u.isEmpty())
        return t + QStringLiteral(" [") + u + QStringLiteral("]");
    if (!t.isEmpty())
        return t;
    if (!u.isEmpty())
        return QStringLiteral("[") + u + QStringLiteral("]");
    return QString();
}

rectT<double> AxisY::drawLabel(const rectT<double>& R, bool measureOnly)
{
    const QString text = titleText();
    const vec2<double> sz = text.isEmpty() ? vec2<double>{0, 0} : measureText(text, label.attributes);
    const double w = sz.x, h = sz.y;
    const double x = lowSide ? R.o.x + std::min(R.s.x, 0.0) - h - 3 : R.o.x + std::max(R.s.x, 0.0) + 2;
    const double y = pixelStart + pixelLength / 2 - w / 2;
    const rectT<double> res = makeRect(x, y, h, w + 10);
    Canvas* c = currentCanvas();
    if (!measureOnly && c) {
        c->save();
        const double tx = x + std::max(h, 0.0), ty = y + std::min(w + 10, 0.0);
        c->translate(tx, ty);
        c->rotate(90);
        c->translate(-tx, -ty);
        if (!text.isEmpty())
            c->drawText(text, {x + std::min(h, 0.0) + 5, y + std::min(w + 10, 0.0)}, label.drawingAttributes());
        c->restore();
    }
    return res;
}

rectT<double> AxisY::lineStrip() { return makeRect(lineCoordinate(), pixelStart, 10, pixelLength); }

rectT<double> AxisY::hitArea()
{
    if (barMode) {
        const rectT<double> a = graph ? standardRect(graph->viewBounds()) : makeRect(0, 0, 0, 0);
        return lowSide ? makeRect(a.o.x, a.o.y + 10, 10, a.s.y - 20)
                       : makeRect(a.o.x + a.s.x - 10, a.o.y + 10, 10, a.s.y - 20);
    }
    const rectT<double> M = standardRect(draw(true));
    const double c = lineCoordinate();
    const double x0 = M.o.x;
    const double x1 = lowSide ? c : M.o.x + M.s.x;
    return standardRect(makeRect(x0, pixelStart, x1 - x0, pixelLength));
}

} // namespace graph
