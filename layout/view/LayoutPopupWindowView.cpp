#include "layout/view/LayoutPopupWindowView.h"

#include "layout/view/layoutDrawing.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/WindowNS.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

LayoutPopupWindowView::LayoutPopupWindowView()
{
    window_ = new WindowNS(QRectF(50, 50, 400, 300));
    window_->setContentView(this);
    setFocusPolicy(Qt::StrongFocus);
}

LayoutPopupWindowView::~LayoutPopupWindowView() = default;

double LayoutPopupWindowView::fitScale(const QSizeF& target, const QSizeF& e, bool* heightFitted)
{
    if (!(e.width() * e.height() > 0) || !(target.height() > 0))
        return 0;
    const bool byHeight = target.width() / target.height() > e.width() / e.height();
    if (heightFitted)
        *heightFitted = byHeight;
    return byHeight ? target.height() / e.height() : target.width() / e.width();
}

void LayoutPopupWindowView::setElement(const LayoutElementRef& element)
{
    element_ = element;
    if (!element_) {
        if (window_->isVisibleNS())
            window_->orderOut();
        return;
    }
    // The screen's whole frame in the window layer's coordinates (y up): the window's top edge
    // goes 50 points below the screen's top.
    QScreen* screen = window_->screenNS();
    const QRectF s = screen ? geomNS::screenFrame(screen) : QRectF(0, 0, 0, -50);
    const double W = s.width(), H = s.height();
    window_->setContentSize(QSizeF(std::min(H, W - 50), H - 100));
    window_->setFrameTopLeftPoint(QPointF(s.x() + 50, s.y() + H - 50));
    window_->setTitle(element_->textForPlacard());
    window_->orderFront();
    adjustScale(QSizeF(width(), height()), true);
    update();
}

void LayoutPopupWindowView::adjustScale(const QSizeF& target, bool adjustWindowSize)
{
    if (!element_)
        return;
    const rectT<double> r = element_->destRect();
    const QSizeF e(std::abs(r.s.x), std::abs(r.s.y));
    const double k = fitScale(target, e, nullptr);
    if (!(k > 0))
        return;
    setScale(QSizeF(k, k));
    if (adjustWindowSize) {
        adjusting_ = true;
        // Frames are y up: the top edge is the frame's largest y.
        const double top = geomNS::maxY(window_->frame());
        window_->setContentSize(QSizeF(e.width() * k, e.height() * k));
        QScreen* screen = window_->screenNS();
        const QRectF s = screen ? geomNS::screenFrame(screen) : QRectF();
        const QRectF now = window_->frame();
        window_->setFrameTopLeftPoint(QPointF(s.x() + s.width() / 2 - now.width() / 2, top));
        adjusting_ = false;
    }
    update();
}

void LayoutPopupWindowView::resizeEvent(QResizeEvent* e)
{
    ViewNS::resizeEvent(e);
    // The window was resized by the user: the element fills the new size.
    if (!adjusting_)
        adjustScale(QSizeF(e->size()), false);
}

void LayoutPopupWindowView::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    if (!element_)
        return;
    const rectT<double> r = element_->destRect();
    drawLayoutElement(ctx.painter(), *element_, rectT<double>(0, 0, std::abs(r.s.x), std::abs(r.s.y)));
}

bool LayoutPopupWindowView::keyDown(const EventNS& event)
{
    if (event.characters == QLatin1String(" ")) {
        setElement(nullptr);
        return true;
    }
    return false;
}
