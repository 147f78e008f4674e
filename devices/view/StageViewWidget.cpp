#include "devices/view/StageViewWidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

StageViewWidget::StageViewWidget(StageView* map, QLabel* sizeText, QWidget* parent)
    : QWidget(parent), map_(map), sizeText_(sizeText)
{
    setMouseTracking(true);
    setMinimumSize(60, 60);
    // The map keeps the bounds it was made with until the widget is laid out and shown: the
    // size a widget has before that is a placeholder, and a map that took it would place its
    // first zoom rectangle (and store it) for a map of that size.
}

QPointF StageViewWidget::toWidget(vec2<double> p) const { return QPointF(p.x, double(height()) - p.y); }

vec2<double> StageViewWidget::toMap(const QPointF& p) const { return vec2<double>(p.x(), double(height()) - p.y()); }

void StageViewWidget::setNeedsDisplayRecurs()
{
    update();
    if (sizeText_)
        sizeText_->setText(map_->sizeText());
    if (zoominWidget)
        zoominWidget->setNeedsDisplayRecurs();
}

void StageViewWidget::resizeEvent(QResizeEvent*)
{
    map_->bounds = rectT<double>(0, 0, width(), height());
    setNeedsDisplayRecurs();
}

void StageViewWidget::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRect dirty = e->rect();
    const rectT<double> R(dirty.left(), double(height()) - double(dirty.bottom() + 1), dirty.width(), dirty.height());
    for (const StageViewStroke& s : map_->draw(R)) {
        QPen pen(s.textColour ? palette().color(QPalette::WindowText)
                              : QColor::fromRgbF(float(s.red), float(s.green), float(s.blue)));
        pen.setWidthF(s.width);
        p.setPen(pen);
        const QPointF a = toWidget(s.r.o);
        const QPointF b = toWidget(vec2<double>(s.r.o.x + s.r.s.x, s.r.o.y + s.r.s.y));
        if (s.kind == StageViewStroke::Line)
            p.drawLine(a, b);
        else
            p.drawRect(QRectF(a, b).normalized());
    }
}

void StageViewWidget::mousePressEvent(QMouseEvent* e)
{
    // The map answers the primary button only: a right click is no click on a grid cell.
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    map_->mouseDown(toMap(e->position()));
    setCursor(map_->cursor == StageView::kCursorClosedHand ? Qt::ClosedHandCursor : cursor().shape());
    update();
}

void StageViewWidget::mouseMoveEvent(QMouseEvent* e)
{
    const vec2<double> p = toMap(e->position());
    if (e->buttons() & Qt::LeftButton) {
        map_->mouseDragged(p);
        update();
        return;
    }
    switch (map_->cursorAt(p)) {
    case StageView::kCursorMove: setCursor(Qt::SizeAllCursor); break;
    case StageView::kCursorOpenHand: setCursor(Qt::OpenHandCursor); break;
    // The map's y runs up: its north-east is the widget's top right.
    case StageView::kCursorResizeNESW: setCursor(Qt::SizeBDiagCursor); break;
    case StageView::kCursorResizeNWSE: setCursor(Qt::SizeFDiagCursor); break;
    case StageView::kCursorArrow: setCursor(Qt::ArrowCursor); break;
    default: break;
    }
}

void StageViewWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    map_->mouseUp(toMap(e->position()));
    setCursor(Qt::ArrowCursor);
    setNeedsDisplayRecurs();
}
