#include "plot/graph.h"

#include "plot/graphAxis.h"
#include "plot/graphIgorLink.h"
#include "plot/graphPlot.h"
#include "plot/plotXY.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace graph {

// ---- GraphElement ----------------------------------------------------------------------

GraphElement::GraphElement(Graph* g) : graph(g) {}

GraphElement::~GraphElement() = default;

void GraphElement::graphElementAction(QObject*) {}

GraphHost* GraphElement::view() const { return graph ? graph->hostView : nullptr; }

TextAttributes GraphElement::drawingAttributes() const
{
    TextAttributes a = attributes;
    if (!a.color)
        a.color = defaultForeground();
    return a;
}

// ---- Text ------------------------------------------------------------------------------

vec2<double> Text::textSize(const QString* newText)
{
    if (newText)
        text = *newText;
    if (text.isEmpty())
        return {0, 0};
    return measureText(text, attributes);
}

void Text::drawAt(const vec2<double>& point, const QString* newText)
{
    if (newText)
        text = *newText;
    if (text.isEmpty())
        return;
    if (Canvas* c = currentCanvas())
        c->drawText(text, point, drawingAttributes());
}

Graph::Title::Title(Graph* g) : Text(g) { attributes.pointSize = 10.0; }

void Graph::Title::draw(const QString* newText)
{
    if (newText)
        text = *newText;
    rectT<double> b = makeRect(0, 0, 0, 0);
    if (GraphHost* v = view())
        b = v->bounds();
    const vec2<double> sz = textSize();
    if (text.isEmpty())
        return;
    const double p = attributes.pointSize;
    drawAt({b.o.x + b.s.x * 0.5 - sz.x * 0.5, b.o.y + std::max(b.s.y, 0.0) - p - 2.0});
}

// ---- Graph -----------------------------------------------------------------------------

Graph::Graph(GraphHost* view)
    : GraphElement(this), hostView(view), title(this), alive_(std::make_shared<Graph*>(this))
{
    addAxisX();
    addAxisY();
    appendPlot(new PlotY<double>(this, yAxes.elementAt(0), xAxes.elementAt(0)));
}

Graph::~Graph()
{
    *alive_ = nullptr;
    hostView = nullptr;
    // Axes first, then plots, as the owner of both expects.
    while (yAxes.count() > 0)
        yAxes.deleteAt(yAxes.count() - 1);
    while (xAxes.count() > 0)
        xAxes.deleteAt(xAxes.count() - 1);
    deleteAllPlots();
}

Axis* Graph::addAxisX()
{
    auto* a = new AxisX(this, &attributes);
    a->tickText.attributes.align = TextAlign::Center;
    if (!appendOwned<Axis>(xAxes, a))
        a = nullptr;
    if (hostView)
        hostView->updateTrackingAreas();
    pointedPlot = -1;
    return a;
}

Axis* Graph::addAxisY()
{
    auto* a = new AxisY(this, &attributes);
    if (!appendOwned<Axis>(yAxes, a))
        a = nullptr;
    if (hostView)
        hostView->updateTrackingAreas();
    pointedPlot = -1;
    return a;
}

Axis* Graph::firstXAxis()
{
    while (xAxes.count() < 1)
        if (!addAxisX())
            return nullptr;
    return xAxes.elementAt(0);
}

Axis* Graph::firstYAxis()
{
    while (yAxes.count() < 1)
        if (!addAxisY())
            return nullptr;
    return yAxes.elementAt(0);
}

bool Graph::appendPlot(Plot* p) { return p && appendOwned<Plot>(plots, p); }

void Graph::deleteAllPlots()
{
    while (plots.count() > 0)
        plots.deleteAt(plots.count() - 1);
    pointedPlot = -1;
}

rectT<double> Graph::viewBounds() const
{
    rectT<double> b = makeRect(0, 0, 0, 0);
    if (hostView)
        b = hostView->bounds();
    const double left = b.o.x + margins[0];
    const double right = b.o.x + std::max(b.s.x, 0.0) - margins[2];
    const double bottom = b.o.y + std::min(b.s.y, 0.0) + margins[3];
    const double top = b.o.y + std::max(b.s.y, 0.0) - margins[1];
    return makeRect(std::min(left, right), std::min(bottom, top), std::fabs(right - left), std::fabs(top - bottom));
}

namespace {
struct AxisRecord {
    double thickness;
    double* position;
    double oldPosition;
};
} // namespace

void Graph::adjustAxesLocation()
{
    for (double& m : margins)
        m = 2.0;
    bool moved = false;

    for (int pass = 0; pass < 2; ++pass) {
        const bool xPass = pass == 0;
        refsT<Axis>& axes = xPass ? xAxes : yAxes;
        std::vector<AxisRecord> low, high;
        rectT<double> area = viewBounds();
        const double spanStart = xPass ? area.o.x + std::min(area.s.x, 0.0) : area.o.y + std::min(area.s.y, 0.0);
        const double spanLength = xPass ? std::fabs(area.s.x) : std::fabs(area.s.y);
        double maxLow = 0, maxHigh = 0;
        // Margin slots: left 0, top 1, right 2, bottom 3.
        const int lowSlot = xPass ? 3 : 0;
        const int highSlot = xPass ? 1 : 2;

        for (int64_t i = 0; i < axes.count(); ++i) {
            Axis* a = axes.elementAt(i);
            a->pixelStart = spanStart + a->fractionStart * spanLength;
            a->pixelLength = spanStart + a->fractionEnd * spanLength - a->pixelStart;
            const rectT<double> r = a->draw(true);
            const double thickness = xPass ? std::fabs(r.s.y) : std::fabs(r.s.x);
            AxisRecord rec{thickness, &a->linePosition, a->linePosition};
            if (a->lowSide) {
                low.push_back(rec);
                if (stackAxes)
                    margins[lowSlot] += thickness;
                else
                    maxLow = std::max(maxLow, thickness);
            } else {
                high.push_back(rec);
                if (stackAxes)
                    margins[highSlot] += thickness;
                else
                    maxHigh = std::max(maxHigh, thickness);
            }
        }
        if (!stackAxes) {
            margins[lowSlot] += maxLow;
            margins[highSlot] += maxHigh;
        }

        area = viewBounds();
        const double extentStart = xPass ? area.o.y : area.o.x;
        const double extentLength = xPass ? area.s.y : area.s.x;

        double offset = 0;
        for (AxisRecord& rec : low) {
            const double cur = *rec.position;
            if (!(cur >= 0.01 && cur <= 0.99)) {
                *rec.position = extentLength == 0 ? 0 : (extentStart - offset - extentStart) / extentLength;
                if (*rec.position != rec.oldPosition)
                    moved = true;
            }
            if (stackAxes)
                offset += rec.thickness;
        }
        offset = 0;
        for (AxisRecord& rec : high) {
            const double cur = *rec.position;
            if (!(cur >= 0.01 && cur <= 0.99)) {
                if (extentLength == 0)
                    *rec.position = 0;
                else if (stackAxes)
                    *rec.position = (extentStart + extentLength + offset - extentStart) / extentLength;
                else
                    *rec.position = 1;
                if (*rec.position != rec.oldPosition)
                    moved = true;
            }
            if (stackAxes)
                offset += rec.thickness;
        }
    }

    rectT<double> b = makeRect(0, 0, 0, 0);
    if (hostView)
        b = hostView->bounds();
    {
        const double y0 = b.o.y + std::min(b.s.y, 0.0) + margins[3];
        const double y1 = b.o.y + std::max(b.s.y, 0.0) - margins[1];
        const double s = std::min(y0, y1), l = std::fabs(y1 - y0);
        for (int64_t i = 0; i < yAxes.count(); ++i) {
            Axis* a = yAxes.elementAt(i);
            a->pixelStart = s + a->fractionStart * l;
            a->pixelLength = s + a->fractionEnd * l - a->pixelStart;
        }
    }
    {
        const double x0 = b.o.x + margins[0];
        const double x1 = b.o.x + std::max(b.s.x, 0.0) - margins[2];
        const double s = std::min(x0, x1), l = std::fabs(x1 - x0);
        for (int64_t i = 0; i < xAxes.count(); ++i) {
            Axis* a = xAxes.elementAt(i);
            a->pixelStart = s + a->fractionStart * l;
            a->pixelLength = s + a->fractionEnd * l - a->pixelStart;
        }
    }

    if (moved) {
        ++trackingRefreshesScheduled;
        std::weak_ptr<Graph*> token = alive_;
        dispatch_async(dispatch_get_main_queue(), [token]() {
            if (auto t = token.lock())
                if (Graph* g = *t)
                    if (g->hostView)
                        g->hostView->updateTrackingAreas();
        });
    }
}

void Graph::graphElementAction(QObject* sender)
{
    for (int64_t i = 0; i < plots.count(); ++i)
        plots.elementAt(i)->graphElementAction(sender);
    for (int64_t i = 0; i < xAxes.count(); ++i)
        xAxes.elementAt(i)->graphElementAction(sender);
    for (int64_t i = 0; i < yAxes.count(); ++i)
        yAxes.elementAt(i)->graphElementAction(sender);
}

void Graph::showPointedPlotInfo(PlacardT* box)
{
    pointedPlot = -1;
    vec2<double> m{0, 0};
    if (hostView)
        m = hostView->mousePos();
    double best = 0;
    for (int64_t i = plots.count() - 1; i >= 0; --i) {
        Plot* p = plots.elementAt(i);
        if (!p || !p->xAxis || !p->yAxis)
            continue;
        const double xa = p->xAxis->pixelStart, xb = xa + p->xAxis->pixelLength;
        const double ya = p->yAxis->pixelStart, yb = ya + p->yAxis->pixelLength;
        if (!(m.x >= std::min(xa, xb) && m.x <= std::max(xa, xb) && m.y >= std::min(ya, yb) && m.y <= std::max(ya, yb)))
            continue;
        const double d = p->hitTest();
        if (!(d > 0))
            continue;
        if (pointedPlot < 0 || d < best) {
            best = d;
            pointedPlot = i;
        }
    }
    if (pointedPlot >= 0 && pointedPlot < plots.count()) {
        plots.elementAt(pointedPlot)->showHoverInfo(box);
    } else if (box) {
        box->hide();
    }
}

int64_t igorTimeStampedFolder(const QString& folder, const QString* subName)
{
    // The folder name goes into `folder`'s slot and the path is not wanted:
    // only the command's status matters to the export.
    (void)subName;
    return igorLink().timeStampedFolder(folder, nullptr, nullptr);
}

} // namespace graph
