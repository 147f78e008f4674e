#include "plot/view/PlotWindowT.h"

#include "platform/gui/ApplicationNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ImageNS.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "ui/menuT.h"
#include "ui/messageT.h"

#include <QBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>

#include <cmath>

namespace {
constexpr int64_t kCollectPlotWindows = 30067;
}

// The pictures of the tool buttons are resources of this library; linked statically they are
// there only once registered by name.
static void plotInitWindowIcons() { Q_INIT_RESOURCE(plotWindowIcons); }

PlotWindowT* plotWindowOf(const QWidget* view)
{
    if (!view)
        return nullptr;
    auto* w = qobject_cast<WindowNS*>(view->window());
    if (!w)
        return nullptr;
    auto* c = dynamic_cast<wincNS*>(w->windowController());
    return c ? dynamic_cast<PlotWindowT*>(c->windowt()) : nullptr;
}

// ---- the standard plot-window nib ------------------------------------------------------------

namespace {

void sendsAction(QAbstractButton* b, QObject* target)
{
    QPointer<QAbstractButton> sender(b);
    QObject::connect(b, &QAbstractButton::clicked, b, [target, sender] {
        if (sender && ApplicationNS::exists())
            NSApp()->sendAction("action:", target, sender);
    });
}

} // namespace

WindowNS* PlotWindowT::buildWindow(WindowControllerNS* owner, PlotWindowViewNS* view)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(520, 360)));
    QWidget* content = w->contentView();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(2);
    auto* menuButton = new PlotWindow_ClickButton(QStringLiteral("\u25BE"));
    setViewTagNS(menuButton, 1);
    auto* optY = new QPushButton(QStringLiteral("\u2195"));
    setViewTagNS(optY, 2);
    optY->setToolTip(QStringLiteral("optimize y"));
    auto* optX = new QPushButton(QStringLiteral("\u2194"));
    setViewTagNS(optX, 3);
    optX->setToolTip(QStringLiteral("optimize x"));
    auto* drag = new PlotWindow_ClickButton(QStringLiteral("+"));
    setViewTagNS(drag, 4);
    drag->setToolTip(QStringLiteral("drag"));
    for (QPushButton* b : {static_cast<QPushButton*>(menuButton), optY, optX, static_cast<QPushButton*>(drag)}) {
        b->setFixedSize(24, 24);
        b->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(b);
    }
    sendsAction(optY, owner);
    sendsAction(optX, owner);
    tools->addStretch(1);
    row->addLayout(tools);

    auto* column = new QVBoxLayout;
    view->setMinimumSize(100, 80);
    column->addWidget(view, 1);
    auto* bar = new QProgressBar;
    bar->setMaximumHeight(8);
    bar->setTextVisible(false);
    bar->hide();
    column->addWidget(bar);
    row->addLayout(column, 1);
    view->setProgressIndicatorBar(bar);
    if (auto* c = dynamic_cast<PlotWindowNS*>(owner))
        c->setPlotview(view);
    return w;
}

void PlotWindowT::registerNibs()
{
    if (!nibNS::hasNib(QString::fromLatin1(kPlotWindowNib)))
        nibNS::registerNib(QString::fromLatin1(kPlotWindowNib),
                           [](WindowControllerNS* owner) { return buildWindow(owner, new PlotWindowViewNS); });
}

// ---- PlotWindowT ------------------------------------------------------------------------------

PlotWindowT::PlotWindowT() = default;
PlotWindowT::~PlotWindowT() = default;

int64_t PlotWindowT::openPlotWindow(const char* nibName)
{
    registerNibs();
    return createController(nibName, new PlotWindowNS, nullptr, 0);
}

PlotWindowViewNS* PlotWindowT::plotView() const
{
    auto* c = dynamic_cast<PlotWindowNS*>(controller());
    return c ? c->plotview() : nullptr;
}

PlotWindowCoreView* PlotWindowT::coreView() const
{
    PlotWindowViewNS* v = plotView();
    return v ? v->plotCoreView() : nullptr;
}

void PlotWindowT::awake()
{
    // The core view shows the window's pop-up menu; the plot view around it
    // keeps the graph's own axis and plot menus.
    setupPopupMenu(coreView());
    if (OSVersion() >= 1014) {
        static const bool registered = (plotInitWindowIcons(), true);
        (void)registered;
        const char* names[] = {"icon optimize", "icon optimize h", "icon openhand"};
        for (int k = 0; k < 3; ++k) {
            auto* b = qobject_cast<QAbstractButton*>(viewWithTag(k + 2));
            const ImageNS img = ImageNS::named(QString::fromLatin1(names[k]));
            if (b && !img.isNull()) {
                b->setIcon(QIcon(QPixmap::fromImage(img.toImage(2.0))));
                b->setText(QString());
            }
        }
    }
}

QWidget* PlotWindowT::mainView()
{
    return plotView();
}

rectT<double> PlotWindowT::visibleRect()
{
    PlotWindowCoreView* cv = coreView();
    if (!cv)
        return rectT<double>(0, 0, 0, 0);
    const QRectF b = cv->bounds();
    return rectT<double>(b.x(), b.y(), b.width(), b.height());
}

int64_t PlotWindowT::doCommand(messageT* msg)
{
    if (msg && msg->code == kCollectPlotWindows) {
        WindowNS* w = window();
        if (w && w->isVisibleNS() && msg->value1) {
            auto* list = reinterpret_cast<QList<QObject*>*>(msg->value1);
            list->append(controller());
            return 0;
        }
    }
    return windowT::doCommand(msg);
}

bool PlotWindowT::action(int64_t tag)
{
    if (tag == 3) {
        optimizeX();
        return true;
    }
    if (tag == 2) {
        optimizeY();
        return true;
    }
    return windowT::action(tag);
}

rectT<double> PlotWindowT::plotRect() { return visibleRect(); }
long PlotWindowT::drawCore(const rectT<double>&) { return 0; }
void PlotWindowT::prepareDraw() {}
vec2<double> PlotWindowT::xRange() { return {0, 1}; }
void PlotWindowT::setXStart(double) {}
void PlotWindowT::setXEnd(double) {}
QString PlotWindowT::xUnit() { return QStringLiteral(""); }
void PlotWindowT::optimizeX() {}
vec2<double> PlotWindowT::yRange() { return {0, 1}; }
void PlotWindowT::setYRange(const vec2<double>&) {}
void PlotWindowT::optimizeY() {}
cstring PlotWindowT::yUnit() { return cstring(); }

QWidget* PlotWindowNS::mainView() { return plotview_ ? static_cast<QWidget*>(plotview_.data()) : wincNS::mainView(); }

// ---- PlotWindowViewNS ----------------------------------------------------------------------------

PlotWindowViewNS::PlotWindowViewNS(QWidget* parent) : GraphViewNS(parent)
{
    auto* core = new PlotWindowCoreView(this);
    geomNS::setFrame(core, QRectF(10, 10, 100, 100));
    core->show();
    plotCoreView_ = core;
}

PlotWindowT* PlotWindowViewNS::plotWindow() const { return plotWindowOf(this); }

bool PlotWindowViewNS::tryLoadData() { return true; }

void PlotWindowViewNS::updateDispRange()
{
    PlotWindowT* w = plotWindow();
    if (!w)
        return;
    graph::Graph* g = graph();
    graph::Axis* X = g->firstXAxis();
    graph::Axis* Y = g->firstYAxis();
    if (!X || !Y)
        return;
    if (scaleChangedFlag) {
        // The user moved an axis: the axes lead, once.
        w->setXStart(X->start);
        w->setXEnd(X->start + X->length);
        w->setYRange({Y->start, Y->start + Y->length});
        scaleChangedFlag = false;
        return;
    }
    const vec2<double> xr = w->xRange();
    X->setRange(xr.x, xr.y);
    const vec2<double> xo = w->xOptimalRange();
    X->optimalRange[0] = xo.x;
    X->optimalRange[1] = xo.y;
    X->unit.text = w->xUnit();
    const vec2<double> yr = w->yRange();
    Y->setRange(yr.x, yr.y);
    const vec2<double> yo = w->yOptimalRange();
    Y->optimalRange[0] = yo.x;
    Y->optimalRange[1] = yo.y;
    const cstring yu = w->yUnit();
    const char* t = yu.text();
    Y->unit.text = (t && *t) ? QString::fromUtf8(t) : QString();
}

void PlotWindowViewNS::drawRect(GraphicsContextNS& ctx, const QRectF& dirty)
{
    PlotWindowT* w = plotWindow();
    if (w) {
        w->prepareDraw();
        updateDispRange();
    }
    GraphViewNS::drawRect(ctx, dirty);
    // The core view lies over the plot area and is drawn in this same pass, after this view:
    // asking it to draw again from here would, since it is transparent, have this view drawn
    // again too, for ever. Only a new plot area (which redraws it) is its business here.
    if (w && plotCoreView_) {
        const rectT<double> a = graph()->viewBounds();
        const QRectF f(a.o.x, a.o.y, a.s.x, a.s.y);
        if (geomNS::frame(plotCoreView_) != f)
            geomNS::setFrame(plotCoreView_, f);
    }
}

bool PlotWindowViewNS::mouseMoved(const EventNS& event)
{
    const QPointF p = event.locationInView(this);
    const QRectF f = plotCoreView_ ? geomNS::frame(plotCoreView_) : QRectF(0, 0, 0, 0);
    if (geomNS::pointInRect(p, f) && plotCoreView_)
        return plotCoreView_->mouseMoved(event);
    return GraphViewNS::mouseMoved(event);
}

// ---- PlotWindowCoreView ----------------------------------------------------------------------------

PlotWindowCoreView::PlotWindowCoreView(QWidget* parent) : ViewNS(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

PlotWindowT* PlotWindowCoreView::plotwin() const { return plotWindowOf(this); }

void PlotWindowCoreView::drawRect(GraphicsContextNS& ctx, const QRectF& dirty)
{
    PlotWindowT* w = plotwin();
    if (!w)
        return;
    ctx.painter().setRenderHint(QPainter::Antialiasing, false);
    w->drawCore(rectT<double>(dirty.x(), dirty.y(), dirty.width(), dirty.height()));
}

bool PlotWindowCoreView::mouseMoved(const EventNS& event)
{
    if (PlotWindowT* w = plotwin())
        w->mouseMoved(event);
    return true;
}

bool PlotWindowCoreView::mouseDown(const EventNS& event)
{
    PlotWindowT* w = plotwin();
    wincNS* c = w ? w->controller() : nullptr;
    if (c && c->mouseDownTI(event))
        return true;
    return ViewNS::mouseDown(event);
}

bool PlotWindowCoreView::mouseDragged(const EventNS& event)
{
    PlotWindowT* w = plotwin();
    wincNS* c = w ? w->controller() : nullptr;
    if (c && c->mouseDraggedTI(event))
        return true;
    return ViewNS::mouseDragged(event);
}

bool PlotWindowCoreView::mouseUp(const EventNS& event)
{
    PlotWindowT* w = plotwin();
    if (wincNS* c = w ? w->controller() : nullptr)
        c->mouseUp(event);
    return ViewNS::mouseUp(event);
}

// ---- PlotWindow_ClickButton ---------------------------------------------------------------------------

PlotWindow_ClickButton::PlotWindow_ClickButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

PlotWindowT* PlotWindow_ClickButton::plotWindow() const { return plotWindowOf(this); }

vec2<double> PlotWindow_ClickButton::coreMouse(const QPointF& global) const
{
    PlotWindowT* w = plotWindow();
    PlotWindowCoreView* core = w ? w->coreView() : nullptr;
    if (!core)
        return {0, 0};
    const QPointF v = geomNS::viewFromWidget(core, core->mapFromGlobal(global));
    return {v.x(), v.y()};
}

void PlotWindow_ClickButton::beginDrag(const vec2<double>& m)
{
    PlotWindowT* w = plotWindow();
    if (!w)
        return;
    mouse0 = m;
    disprange0 = {w->xRange(), w->yRange()};
    cursorSet(cursorForID(8006));
}

void PlotWindow_ClickButton::dragTo(const vec2<double>& m)
{
    PlotWindowT* w = plotWindow();
    if (!w)
        return;
    PlotWindowCoreView* core = w->coreView();
    const QRectF b = core ? core->bounds() : QRectF();
    const double bw = std::fabs(b.width()), bh = std::fabs(b.height());
    const double x0 = disprange0.x.x, x1 = disprange0.x.y, y0 = disprange0.y.x, y1 = disprange0.y.y;
    const double dx = bw == 0 ? 0 : (m.x - mouse0.x) * (x1 - x0) / bw;
    const double dy = bh == 0 ? 0 : (m.y - mouse0.y) * (y1 - y0) / bh;
    // The curve follows the hand: the core view's y grows downwards while the y axis grows
    // upwards, so a downward drag shows higher values.
    w->setXStart(x0 - dx);
    w->setXEnd(x1 - dx);
    w->setYRange({y0 + dy, y1 + dy});
    if (PlotWindowViewNS* v = w->plotView())
        v->setNeedsDisplay(true);
}

void PlotWindow_ClickButton::mousePressEvent(QMouseEvent* e)
{
    // Only the left button presses these buttons; the others leave them alone, as they leave
    // a plain button.
    PlotWindowT* w = plotWindow();
    if (!w || e->button() != Qt::LeftButton)
        return;
    const int64_t tag = viewTagNS(this);
    if (tag == 4) {
        beginDrag(coreMouse(e->globalPosition()));
    } else if (tag == 1) {
        if (w->contextualMenu && w->contextualMenu->nsMenu)
            w->contextualMenu->nsMenu->popup(e->globalPosition().toPoint());
    }
}

void PlotWindow_ClickButton::mouseMoveEvent(QMouseEvent* e)
{
    if (viewTagNS(this) == 4 && (e->buttons() & Qt::LeftButton))
        dragTo(coreMouse(e->globalPosition()));
}

void PlotWindow_ClickButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (viewTagNS(this) == 4 && e->button() == Qt::LeftButton)
        cursorSet(cursorForID(0));
}
