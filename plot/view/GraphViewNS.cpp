#include "plot/view/GraphViewNS.h"

#include "core/foundationExt.h"

#include "platform/gui/ApplicationNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/GeometryNS.h"
#include "plot/view/GraphCanvasNS.h"
#include "plot/view/GraphPlacardNS.h"
#include "ui/ModalDialogNS.h"
#include "plot/view/TextInfoBox.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "plot/graphPlot.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

// ---- delegate defaults: "not implemented" ------------------------------------------------

GraphViewNSDelegate::~GraphViewNSDelegate() = default;
std::optional<bool> GraphViewNSDelegate::graphViewLoadDataNeeded(GraphViewNS*) { return std::nullopt; }
std::optional<bool> GraphViewNSDelegate::graphViewLoadData(GraphViewNS*) { return std::nullopt; }
void GraphViewNSDelegate::graphViewDrawPre(GraphViewNS*, graph::Canvas*) {}
void GraphViewNSDelegate::graphViewDrawPost(GraphViewNS*, graph::Canvas*) {}
void GraphViewNSDelegate::graphViewAxisChanged(GraphViewNS*, graph::Axis*) {}
void GraphViewNSDelegate::graphViewLineWidthChanged(GraphViewNS*, double) {}
void GraphViewNSDelegate::graphViewMouseMoved(GraphViewNS*) {}
void GraphViewNSDelegate::graphViewAddMenuItem(GraphViewNS*, QMenu*) {}
PasteboardWritersNS GraphViewNSDelegate::graphViewExtraPasteboardItems(GraphViewNS*) { return {}; }
std::optional<QString> GraphViewNSDelegate::csvOfGraphView(GraphViewNS*) { return std::nullopt; }

// ---- the model's view of this view ------------------------------------------------------------

class GraphViewNS::Host : public graph::GraphHost {
public:
    explicit Host(GraphViewNS* v) : v_(v) {}
    rectT<double> bounds() const override { return v_->boundsRect(); }
    vec2<double> mousePos() const override { return v_->modelMousePos(); }
    void updateTrackingAreas() override { v_->updateTrackingAreas(); }
    void setNeedsDisplay() override { v_->ViewNS::setNeedsDisplay(true); }
    void updateTextInfoBox() override { v_->updateTextInfoBox(); }
    const std::vector<uint32_t>* colorTable() const override
    {
        return v_->colorTable.size() == 256 ? &v_->colorTable : nullptr;
    }

private:
    GraphViewNS* v_;
};

namespace {

// Sets the location the model reads as the mouse position for the time of one
// event, so that what the user pointed at is what the model finds.
class EventLocation {
public:
    EventLocation(std::optional<vec2<double>>& slot, const vec2<double>& p) : slot_(slot), saved_(slot) { slot = p; }
    ~EventLocation() { slot_ = saved_; }

private:
    std::optional<vec2<double>>& slot_;
    std::optional<vec2<double>> saved_;
};

vec2<double> viewPoint(const EventNS& e, const QWidget* view)
{
    const QPointF p = e.locationInView(view);
    return {p.x(), p.y()};
}

bool insideRect(const vec2<double>& p, const rectT<double>& r)
{
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

// A line width typed into the text dialog, read as the platform's string objects read a float:
// the number at the start of the text, whatever follows it ("2.5 pt" is 2.5); 0 when the text
// does not begin with a number (never -0, as "-" alone reads) or the number is beyond a float.
double typedLineWidth(const QString& text)
{
    const float f = float(leadingNumber(text));
    return std::isfinite(f) ? double(f) + 0.0 : 0.0;
}

const char* const kActions[] = {"optimizeAxis:",  "optimizeAllAxes:", "plotMenu:",  "widthMode:",
                                "copy:",          "copyAsCSV:",       "sendToIgor:", "exportToR:",
                                "chooseLineWidth:", "graphElementAction:", "appendToFrontLayout:"};

void addSpecItem(QMenu* menu, const graph::MenuItemSpec& spec, QObject* target)
{
    if (spec.separator) {
        menu->addSeparator();
        return;
    }
    QAction* a = menu->addAction(spec.title);
    a->setData(QVariant::fromValue<qlonglong>(spec.tag));
    if (!spec.action.isEmpty())
        ApplicationNS::setItemAction(a, spec.action.toLatin1().constData(), target);
    if (spec.checked) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    if (!spec.toolTip.isEmpty())
        a->setToolTip(spec.toolTip);
    a->setEnabled(spec.enabled);
    if (!spec.submenuTitle.isEmpty()) {
        auto* sub = new QMenu(spec.submenuTitle, menu);
        for (const graph::MenuItemSpec& s : spec.submenu)
            addSpecItem(sub, s, target);
        a->setMenu(sub);
    }
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

GraphViewNS::GraphViewNS(QWidget* parent) : ViewNS(parent), host_(std::make_unique<Host>(this))
{
    installGraphTextMeasurer();
    graph_ = std::make_unique<graph::Graph>(host_.get());
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    axisMenu_ = new QMenu(this);
    for (const graph::MenuItemSpec& s : graph::buildAxisMenu())
        addSpecItem(axisMenu_, s, this);
    plotMenu_ = new QMenu(this);
    ApplicationNS::setMenuDelegate(plotMenu_, this);
    ApplicationNS::setAutoenablesItems(plotMenu_, false);
    placard_ = std::make_unique<GraphPlacardNS>(this);
    updateTrackingAreas();
}

GraphViewNS::~GraphViewNS()
{
    // The graph's parts point back at the host: the graph goes first.
    graph_.reset();
}

graph::GraphHost* GraphViewNS::host() const { return host_.get(); }

QString GraphViewNS::name() const { return name_.isEmpty() ? graph_->title.text : name_; }

rectT<double> GraphViewNS::boundsRect() const
{
    const QRectF b = bounds();
    return rectT<double>(b.x(), b.y(), b.width(), b.height());
}

vec2<double> GraphViewNS::modelMousePos() const
{
    if (eventLocation_)
        return *eventLocation_;
    return mousePos(const_cast<GraphViewNS*>(this));
}

// ---- data ----------------------------------------------------------------------------------------

bool GraphViewNS::loadData()
{
    if (!delegate_)
        return false;
    return delegate_->graphViewLoadData(this).value_or(false);
}

bool GraphViewNS::tryLoadData()
{
    if (delegate_ && delegate_->graphViewLoadDataNeeded(this).value_or(false))
        return loadData();
    if (graph_->plots.count() == 0)
        return loadData();
    for (int64_t i = 0; i < graph_->plots.count(); ++i)
        if (graph_->plots.elementAt(i)->isEmpty())
            return loadData();
    return true;
}

void GraphViewNS::freeData()
{
    for (int64_t i = 0; i < graph_->plots.count(); ++i)
        graph_->plots.elementAt(i)->clearData();
    graph_->pointedPlot = -1;
}

void GraphViewNS::clearDataAndSetNeedsDisplay()
{
    freeData();
    ViewNS::setNeedsDisplay(true);
}

// ---- axes ----------------------------------------------------------------------------------------

void GraphViewNS::axisChanged(graph::Axis* axis)
{
    if (delegate_)
        delegate_->graphViewAxisChanged(this, axis);
    scaleChangedFlag = true;
    ViewNS::setNeedsDisplay(true);
}

graph::Axis* GraphViewNS::whichAxis(const vec2<double>& p) { return graph::axisAtPoint(*graph_, p); }

graph::Plot* GraphViewNS::whichFit(const vec2<double>& p)
{
    for (int64_t i = 0; i < graph_->plots.count(); ++i) {
        graph::Plot* pl = graph_->plots.elementAt(i);
        if (pl->fitType == 0 || !pl->xAxis || !pl->yAxis)
            continue;
        const double a = pl->xAxis->pixelOf(pl->fitRange[0]), b = pl->xAxis->pixelOf(pl->fitRange[1]);
        const double y0 = pl->yAxis->pixelStart, y1 = y0 + pl->yAxis->pixelLength;
        if (p.x >= std::min(a, b) && p.x <= std::max(a, b) && p.y >= std::min(y0, y1) && p.y <= std::max(y0, y1))
            return pl;
    }
    return nullptr;
}

void GraphViewNS::updateTrackingAreas()
{
    if (!graph_)
        return;
    tracking_.clear();
    for (refsT<graph::Axis>* list : {&graph_->xAxes, &graph_->yAxes})
        for (int64_t i = 0; i < list->count(); ++i) {
            graph::Axis* a = list->elementAt(i);
            tracking_.emplace_back(a, a->hitArea());
        }
    for (auto& t : tracking_) {
        t.first->trackingArea = &t;
        t.first->mouseInside = false;
    }
    trackedAxis_ = nullptr;
}

void GraphViewNS::optimizeAxisAction()
{
    graph::Axis* a = axisForContextualMenu_;
    if (!a)
        return;
    for (int64_t i = 0; i < graph_->plots.count(); ++i)
        graph_->plots.elementAt(i)->optimizeAxis(a);
    axisChanged(a);
}

void GraphViewNS::optimizeAllAxes()
{
    for (int64_t i = 0; i < graph_->plots.count(); ++i) {
        graph::Plot* p = graph_->plots.elementAt(i);
        p->optimizeAxis(p->xAxis);
        p->optimizeAxis(p->yAxis);
        axisChanged(p->xAxis);
        axisChanged(p->yAxis);
    }
}

// ---- info box --------------------------------------------------------------------------------------

void GraphViewNS::setInfotext(const QString& text)
{
    infotext_ = text;
    updateTextInfoBox();
}

void GraphViewNS::updateTextInfoBox()
{
    const QString fits = graph::combinedFitText(*graph_);
    QString c = infotext_;
    if (!infotext_.isEmpty() && !fits.isEmpty())
        c += QStringLiteral("\n");
    c += fits;
    if (c.isEmpty()) {
        if (textInfoBox_)
            textInfoBox_->hide();
        return;
    }
    bool created = false;
    if (!textInfoBox_) {
        textInfoBox_ = new TextInfoBox(this);
        created = true;
    }
    textInfoBox_->show();
    graph::TextAttributes a;
    a.pointSize = 10;
    textInfoBox_->setFont(graphFont(a));
    textInfoBox_->setPlainText(c);
    if (created) {
        // A new box keeps its left and top edges and takes the size of its text.
        const rectT<double> f = textInfoBox_->frameRect();
        QTextDocument doc;
        doc.setDefaultFont(graphFont(a));
        doc.setDocumentMargin(textInfoBox_->document()->documentMargin());
        doc.setPlainText(c);
        doc.setTextWidth(std::fabs(f.s.x));
        const double h = doc.size().height();
        const double w = doc.idealWidth();
        const double top = f.maxY();
        textInfoBox_->setFrameRect(rectT<double>(f.minX(), top - h, w + 20, h));
    }
}

// ---- drawing --------------------------------------------------------------------------------------

void GraphViewNS::drawRect(GraphicsContextNS& ctx, const QRectF& dirty)
{
    if (!ctx.isDrawingToScreen()) {
        graph::Color bg = graph::Color::white();
        if (backgroundColor)
            bg = *backgroundColor;
        else if (graph::gBackgroundColorOverride)
            bg = *graph::gBackgroundColorOverride;
        ctx.painter().fillRect(dirty, toQColor(bg));
    }
    GraphCanvasNS canvas(ctx);
    drawGraph(canvas, ctx.isDrawingToScreen());
}

void GraphViewNS::drawGraph(graph::Canvas& canvas, bool toScreen)
{
    if (!tryLoadData())
        return;
    graph_->adjustAxesLocation();
    graph::CanvasScope scope(&canvas);
    if (delegate_)
        delegate_->graphViewDrawPre(this, &canvas);
    for (int64_t i = 0; i < graph_->plots.count(); ++i)
        graph_->plots.elementAt(i)->drawBackground();
    for (int64_t i = 0; i < graph_->plots.count(); ++i)
        graph_->plots.elementAt(i)->draw();
    for (int64_t i = 0; i < graph_->xAxes.count(); ++i)
        graph_->xAxes.elementAt(i)->draw(false);
    for (int64_t i = 0; i < graph_->yAxes.count(); ++i)
        graph_->yAxes.elementAt(i)->draw(false);
    graph_->title.draw();
    if (delegate_)
        delegate_->graphViewDrawPost(this, &canvas);
    if (!toScreen)
        return;
    if (textInfoBox_ && !textInfoBox_->isHidden() && textInfoBox_->stat() != 0) {
        const rectT<double> f = textInfoBox_->frameRect();
        graph::Path frame;
        frame.appendRect(f.minX() - 1, f.minY() - 1, std::fabs(f.s.x) + 2, std::fabs(f.s.y) + 2);
        canvas.setColor(graph::Color::gray());
        canvas.stroke(frame);
    }
    if (graph_->pointedPlot >= 0 && graph_->pointedPlot < graph_->plots.count())
        graph_->plots.elementAt(graph_->pointedPlot)->drawHover();
    for (refsT<graph::Axis>* list : {&graph_->xAxes, &graph_->yAxes})
        for (int64_t i = 0; i < list->count(); ++i) {
            graph::Axis* a = list->elementAt(i);
            if (!a->mouseInside)
                continue;
            const rectT<double> h = a->hitArea();
            graph::Path p;
            p.appendRect(h.o.x, h.o.y, h.s.x, h.s.y);
            canvas.setBlend(graph::Canvas::Blend::SourceOver);
            canvas.setColor(graph::Color{0, 0, 0, 0.4});
            canvas.fill(p);
        }
    if (auto* c = dynamic_cast<GraphCanvasNS*>(&canvas))
        placard_->draw(c->context());
}

void GraphViewNS::resizeEvent(QResizeEvent* e)
{
    ViewNS::resizeEvent(e);
    updateTrackingAreas();
}

// ---- pointer -------------------------------------------------------------------------------------

void GraphViewNS::leaveEvent(QEvent* e)
{
    ViewNS::leaveEvent(e);
    // Qt reports moves only inside the view: without this the placard of the last hovered point
    // and the shading of an axis left across the view's edge stayed until the pointer came back.
    if (graph::Axis* left = trackedAxis_) {
        trackedAxis_ = nullptr;
        mouseInOut(left, false);
    }
    if (graph_->pointedPlot >= 0 && graph_->pointedPlot < graph_->plots.count()) {
        graph_->pointedPlot = -1;
        placard_->hide();
        ViewNS::setNeedsDisplay(true);
    }
}

void GraphViewNS::mouseInOut(graph::Axis* axis, bool entered)
{
    const bool shift = (NSApp()->currentModifierFlags() & modNS::Shift) != 0;
    for (refsT<graph::Axis>* list : {&graph_->xAxes, &graph_->yAxes})
        for (int64_t i = 0; i < list->count(); ++i)
            list->elementAt(i)->mouseInside = entered && list->elementAt(i) == axis;
    if (axis != mouseDownAxis_) {
        if (entered)
            cursorSet(shift ? openHandCursor() : CursorUpDownLeftRight());
        else
            cursorSet(arrowCursor());
    }
    ViewNS::setNeedsDisplay(true);
}

bool GraphViewNS::mouseMoved(const EventNS& event)
{
    const vec2<double> p = viewPoint(event, this);
    EventLocation at(eventLocation_, p);
    if (delegate_)
        delegate_->graphViewMouseMoved(this);

    // The tracking areas of the axes.
    graph::Axis* under = nullptr;
    for (const auto& t : tracking_)
        if (insideRect(p, t.second)) {
            under = t.first;
            break;
        }
    if (under != trackedAxis_) {
        if (trackedAxis_)
            mouseInOut(trackedAxis_, false);
        trackedAxis_ = under;
        if (under)
            mouseInOut(under, true);
    }

    if (whichFit(p)) {
        cursorSet(CursorUpDownLeftRight());
    } else if (textInfoBox_ && !textInfoBox_->isHidden()) {
        const int32_t s = textInfoBox_->test(p);
        if (s == 1)
            cursorSet(openHandCursor());
        else if (s >= 2 && (textInfoBox_->lf() || textInfoBox_->rt()))
            cursorSet(CursorResizeeastwest());
    }

    const bool inBox = textInfoBox_ && !textInfoBox_->isHidden() && insideRect(p, textInfoBox_->frameRect());
    if (insideRect(p, boundsRect()) && !inBox) {
        if (tryLoadData()) {
            graph_->showPointedPlotInfo(placard_.get());
            ViewNS::setNeedsDisplay(true);
        }
    } else if (graph_->pointedPlot >= 0 && graph_->pointedPlot < graph_->plots.count()) {
        graph_->pointedPlot = -1;
        placard_->hide();
        ViewNS::setNeedsDisplay(true);
    }
    return true;
}

bool GraphViewNS::mouseDown(const EventNS& event)
{
    const vec2<double> p = viewPoint(event, this);
    EventLocation at(eventLocation_, p);
    mouseDownLoc_ = p;
    mouseDownAxis_ = nullptr;
    mouseDownOnFitbox_ = false;
    mouseDownPlot_ = nullptr;
    placard_->hide();
    if (textInfoBox_ && !textInfoBox_->isHidden() && textInfoBox_->test(p) != 0) {
        textInfoBox_->setOriginalFrame(textInfoBox_->frameRect());
        return true;
    }
    mouseDownAxis_ = whichAxis(p);
    if (!mouseDownAxis_) {
        mouseDownPlot_ = whichFit(p);
        if (mouseDownPlot_) {
            mouseDownOnFitbox_ = true;
            mouseDownFitRange_[0] = mouseDownPlot_->fitRange[0];
            mouseDownFitRange_[1] = mouseDownPlot_->fitRange[1];
        }
        return true;
    }
    graph::Axis* a = mouseDownAxis_;
    if (event.clickCount == 2) {
        for (int64_t i = 0; i < graph_->plots.count(); ++i) {
            graph::Plot* pl = graph_->plots.elementAt(i);
            if (pl->xAxis == a || pl->yAxis == a)
                pl->optimizeAxis(a);
        }
        axisChanged(a);
        return true;
    }
    minmaxOnMouseDown_[0] = a->start;
    minmaxOnMouseDown_[1] = a->start + a->length;
    const double coord = a->isHorizontal() ? p.x : p.y;
    valOnMouseDown_ = a->pixelLength == 0 ? a->start : a->start + (coord - a->pixelStart) * a->length / a->pixelLength;
    cursorSet(closedHandCursor());
    return true;
}

bool GraphViewNS::mouseDragged(const EventNS& event)
{
    const vec2<double> p = viewPoint(event, this);
    EventLocation at(eventLocation_, p);
    const double dx = p.x - mouseDownLoc_.x, dy = p.y - mouseDownLoc_.y;

    if (textInfoBox_ && !textInfoBox_->isHidden() && textInfoBox_->stat() != 0) {
        TextInfoBox* box = textInfoBox_;
        const rectT<double> O = box->originalFrame();
        const rectT<double> F = box->frameRect();
        rectT<double> n = F;
        bool change = true;
        if (box->stat() == 1) {
            rectT<double> V = visibleRect_(this);
            // A view not on screen (yet) has no visible part: its bounds stand in.
            if (V.s.x == 0 || V.s.y == 0)
                V = boundsRect();
            n = O;
            n.o.x = O.o.x + dx;
            n.o.y = O.o.y + dy;
            const double w = std::fabs(O.s.x), h = std::fabs(O.s.y);
            // At least 20 points of the box stay visible.
            if (dx < 0)
                n.o.x = std::max(n.o.x, V.minX() - w + 20);
            else if (dx > 0)
                n.o.x = std::min(n.o.x, V.maxX() - 20);
            if (dy < 0)
                n.o.y = std::max(n.o.y, V.minY() - h + 20);
            else if (dy > 0)
                n.o.y = std::min(n.o.y, V.maxY() - 20);
        } else if (box->lf()) {
            // The left edge follows the pointer; past the right edge it becomes the right edge.
            n = O;
            const double x = O.minX() + dx;
            const double right = n.s.x > 0 ? n.o.x + n.s.x : n.o.x;
            if (x <= right) {
                n.o.x = x;
                n.s.x = right - x;
            } else {
                n.s.x = x - n.o.x;
            }
        } else if (box->rt()) {
            // The right edge follows the pointer; past the left edge the left edge moves to the
            // pointer and the right edge stays where the box has it.
            const double R = O.maxX() + dx;
            if (R >= F.minX()) {
                n.o.x = F.minX();
                n.s.x = R - F.minX();
            } else {
                n.o.x = R;
                n.s.x = F.maxX() - R;
            }
        } else {
            change = false;
        }
        if (change)
            box->setFrameRect(n);
    } else if (mouseDownAxis_) {
        graph::Axis* a = mouseDownAxis_;
        const bool shift = (event.modifierFlags & modNS::Shift) != 0;
        if (shift) {
            const double c = a->isHorizontal() ? p.y : p.x;
            a->linePosition = a->lineMap().unmap(c);
        } else {
            const double q = a->isHorizontal() ? dy : dx;
            const double along = a->isHorizontal() ? dx : dy;
            const double f = std::max(0.001, 1 - 0.01 * q);
            const double s = a->pixelLength == 0 ? 0 : along * a->length / a->pixelLength;
            const double v = valOnMouseDown_;
            a->setRange(v + f * (minmaxOnMouseDown_[0] - v) - s, v + f * (minmaxOnMouseDown_[1] - v) - s);
        }
        axisChanged(a);
    } else if (mouseDownOnFitbox_ && mouseDownPlot_) {
        graph::Plot* pl = mouseDownPlot_;
        const double from0 = mouseDownFitRange_[0], to0 = mouseDownFitRange_[1];
        double g, s;
        if (pl->xAxis->pixelLength == 0) {
            g = std::max((from0 - to0) / 2, 0.0);
            s = 0;
        } else {
            const double k = pl->xAxis->length / pl->xAxis->pixelLength;
            const double e = dy > 5 ? (dy - 5) * k : dy < -5 ? (dy + 5) * k : 0;
            g = std::max(e, (from0 - to0) / 2 + 5 * k);
            s = dx * k;
        }
        pl->setFitRange(from0 - g + s, to0 + g + s);
        pl->fit();
        updateTextInfoBox();
    } else {
        dragOut(event);
    }
    updateTrackingAreas();
    ViewNS::setNeedsDisplay(true);
    return true;
}

bool GraphViewNS::mouseUp(const EventNS&)
{
    mouseDownAxis_ = nullptr;
    mouseDownOnFitbox_ = false;
    cursorSet(arrowCursor());
    if (textInfoBox_)
        textInfoBox_->clearStat();
    ViewNS::setNeedsDisplay(true);
    return true;
}

bool GraphViewNS::keyDown(const EventNS& event)
{
    if (event.characters == QStringLiteral(" ")) {
        copyHoveredText();
        return true;
    }
    return ViewNS::keyDown(event);
}

bool GraphViewNS::flagsChanged(const EventNS& event)
{
    ViewNS::flagsChanged(event);
    setCursorForFlags(event.modifierFlags);
    return false;
}

void GraphViewNS::setCursorForFlags(uint64_t flags)
{
    if (mouseDownAxis_)
        return;
    for (refsT<graph::Axis>* list : {&graph_->xAxes, &graph_->yAxes})
        for (int64_t i = 0; i < list->count(); ++i)
            if (list->elementAt(i)->mouseInside) {
                cursorSet((flags & modNS::Shift) ? openHandCursor() : crosshairCursor());
                return;
            }
}

void GraphViewNS::copyHoveredText()
{
    const int64_t i = graph_->pointedPlot;
    if (i < 0 || i >= graph_->plots.count())
        return;
    const QString text = graph_->plots.elementAt(i)->infoText();
    if (text.isEmpty())
        return;
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string(text)});
}

void GraphViewNS::dragOut(const EventNS&)
{
    cursorPush(closedHandCursor());
    QList<PasteboardItemNS> items;
    for (const PasteboardWriterNS& w : pasteboardWriters())
        items << w.toItem();
    auto* drag = new QDrag(this);
    drag->setMimeData(PasteboardNS::mimeDataForItems(items));
    drag->setPixmap(grab().scaled(size() / 3, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->exec(Qt::CopyAction);
    cursorPop();
    // The drag's own loop swallowed the button release.
    mouseDownAxis_ = nullptr;
}

// ---- menus ----------------------------------------------------------------------------------------

void GraphViewNS::contextMenuEvent(QContextMenuEvent* e)
{
    const QPointF v = geomNS::viewFromWidget(this, QPointF(e->pos()));
    QMenu* m = menuForLocation({v.x(), v.y()});
    if (m)
        m->popup(e->globalPos());
}

QMenu* GraphViewNS::menuForLocation(const vec2<double>& p)
{
    for (refsT<graph::Axis>* list : {&graph_->xAxes, &graph_->yAxes})
        for (int64_t i = 0; i < list->count(); ++i)
            if (insideRect(p, list->elementAt(i)->hitArea())) {
                axisForContextualMenu_ = list->elementAt(i);
                return axisMenu_;
            }
    menuLocation_ = p;
    return plotMenu_;
}

void GraphViewNS::menuNeedsUpdate(QMenu* menu)
{
    if (menu != plotMenu_)
        return;
    menu->clear();
    ApplicationNS::setAutoenablesItems(menu, false);
    contextualMenuTargetPlotIndex_ = -1;
    const vec2<double> p = menuLocation_ ? *menuLocation_ : mousePos(this);
    const int64_t target = graph::plotAtPoint(*graph_, p);
    contextualMenuTargetPlotIndex_ = int32_t(target);
    const graph::MenuSpec spec = graph::buildPlotMenu(*graph_, target, {});
    // "optimize all axes", the delegate's own items, then the rest.
    addSpecItem(menu, spec.front(), this);
    if (delegate_)
        delegate_->graphViewAddMenuItem(this, menu);
    for (size_t k = 1; k < spec.size(); ++k)
        addSpecItem(menu, spec[k], this);
}

void GraphViewNS::plotMenuAction(QObject* sender)
{
    const int32_t i = contextualMenuTargetPlotIndex_;
    auto* item = qobject_cast<QAction*>(sender);
    if (item && i >= 0 && i < graph_->plots.count())
        graph_->plots.elementAt(i)->menuCommand(int(item->data().toLongLong()));
    updateTextInfoBox();
}

void GraphViewNS::chooseLineWidth()
{
    const int32_t i = contextualMenuTargetPlotIndex_;
    if (i < 0 || i >= graph_->plots.count())
        return;
    QString text = sprintfNS("%.1f", graph_->plots.elementAt(i)->lineWidth);
    auto* sheetParent = qobject_cast<WindowNS*>(window());
    if (GetTextDialog(&text, QStringLiteral("line width?"), nullptr, sheetParent, nullptr, true, 183) != 0)
        return;
    const double w = typedLineWidth(text);
    for (int64_t k = 0; k < graph_->plots.count(); ++k)
        graph_->plots.elementAt(k)->lineWidth = w;
    if (delegate_ && graph_->plots.count() > 0)
        delegate_->graphViewLineWidthChanged(this, graph_->plots.elementAt(0)->lineWidth);
    ViewNS::setNeedsDisplay(true);
}

// ---- pasteboard and exports ------------------------------------------------------------------------

namespace {
void renderSubviews(QWidget* parent, QPainter& p)
{
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || w->isWindow())
            continue;
        p.save();
        p.translate(w->geometry().topLeft());
        if (auto* v = qobject_cast<ViewNS*>(w)) {
            v->renderInto(p, GraphicsContextNS::Destination::PDF, v->bounds());
            renderSubviews(v, p);
        } else {
            w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        p.restore();
    }
}
} // namespace

QByteArray GraphViewNS::pdfOfBounds()
{
    const QRectF r = bounds().normalized();
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buf);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(r.size(), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&pdf);
        renderInto(p, GraphicsContextNS::Destination::PDF, r);
        renderSubviews(this, p);
    }
    return out;
}

PasteboardWritersNS GraphViewNS::pasteboardWriters()
{
    PasteboardItemNS item;
    item.setData(pdfOfBounds(), pbNS::PDF);
    const QString text = graph::fitResultsText(*graph_);
    if (!text.isNull())
        item.setString(text, pbNS::String);
    PasteboardWritersNS writers{PasteboardWriterNS::item(item)};
    if (delegate_)
        writers += delegate_->graphViewExtraPasteboardItems(this);
    return writers;
}

bool GraphViewNS::appendToFrontLayout()
{
    const WindowNS* w = WindowNS::windowOf(this);
    return appendItemsToFrontLayout(pasteboardWriters(), w ? w->title() : QString());
}

QString GraphViewNS::csv() { return graph::graphCsv(*graph_); }

void GraphViewNS::copyAsCSV()
{
    std::optional<QString> text;
    if (delegate_)
        text = delegate_->csvOfGraphView(this);
    const QString t = text ? *text : csv();
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string(t)});
}

int64_t GraphViewNS::sendToIgor()
{
    if (!tryLoadData())
        return 0;
    const bool fn = (NSApp()->currentModifierFlags() & modNS::Function) != 0;
    const int64_t st = graph::exportGraphToIgor(*graph_, name(), fn);
    alertErrorCode(st);
    return st;
}

int64_t GraphViewNS::exportToR()
{
    if (!tryLoadData())
        return 0;
    // No window gives its graphs a title, so an untitled graph is named as the user sees it:
    // the view's own name when set (the one the Igor export takes), else its window's title.
    QString shown = name_;
    if (shown.isEmpty())
        if (const WindowNS* w = WindowNS::windowOf(this))
            shown = w->title();
    // A refused export (R's reply, or a data file that cannot be used) is shown as the Igor
    // export's is: an empty plot in R and no word would look like a success.
    const int64_t st = graph::exportGraphToR(*graph_, shown);
    alertErrorCode(st);
    return st;
}

// ---- actions ---------------------------------------------------------------------------------------

bool GraphViewNS::respondsToAction(std::string_view action) const
{
    for (const char* a : kActions)
        if (action == a)
            return true;
    return ViewNS::respondsToAction(action);
}

bool GraphViewNS::validateMenuItem(QAction* item)
{
    const QByteArray a = ApplicationNS::itemAction(item);
    if ((a == "sendToIgor:" || a == "exportToR:") && graph_ && !graph::graphExportsToIgorAndR(*graph_))
        return false;
    return ViewNS::validateMenuItem(item);
}

void GraphViewNS::performAction(std::string_view action, QObject* sender)
{
    if (action == "optimizeAxis:")
        optimizeAxisAction();
    else if (action == "optimizeAllAxes:")
        optimizeAllAxes();
    else if (action == "plotMenu:")
        plotMenuAction(sender);
    else if (action == "widthMode:")
        graph_->measureWidthMode = !graph_->measureWidthMode;
    else if (action == "copy:")
        copyImage(this);
    else if (action == "copyAsCSV:")
        copyAsCSV();
    else if (action == "sendToIgor:")
        sendToIgor();
    else if (action == "exportToR:")
        exportToR();
    else if (action == "chooseLineWidth:")
        chooseLineWidth();
    else if (action == "graphElementAction:")
        graph_->graphElementAction(sender);
    else if (action == "appendToFrontLayout:")
        appendToFrontLayout();
    else
        ViewNS::performAction(action, sender);
}
