#include "sequence/core/view/LUTView.h"

#include "image/tools/BioImageUtilDlg.h"
#include "ui/CursorNS.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

LUTView::LUTView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    wire();
}

void LUTView::setBelt(LutBelt* belt)
{
    belt_ = belt ? belt : &own_;
    wire();
}

void LUTView::wire()
{
    belt_->bounds = rectT<double>(0, 0, width(), height());
    belt_->changing = [this] {
        if (changing)
            changing(this);
    };
    belt_->mouseUpDone = [this] {
        if (mouseUpDone)
            mouseUpDone(this);
    };
}

void LUTView::resizeEvent(QResizeEvent*) { belt_->bounds = rectT<double>(0, 0, width(), height()); }

void LUTView::paintEvent(QPaintEvent*)
{
    if (refresh && !refresh(this))
        return;
    QPainter p(this);
    const rectT<double> f = belt_->beltFrame();
    const double w = std::abs(f.s.x), x = f.minX(), bottom = f.maxY();
    for (int i = 0; i < 256; ++i) {
        const int k = belt_->rowColour(i);
        if (k < 0)
            break;
        const uint32_t c = colours.size() == 256 ? colours[size_t(k)] : uint32_t(k * 0x010101);
        p.setPen(QPen(QColor::fromRgb(QRgb(c)), 1.0));
        p.drawLine(QPointF(x, bottom - i), QPointF(x + w, bottom - i));
    }
    // The limit marks with their triangles, and the belt edges, drawn over a wider halo.
    QPainterPath marks, halo;
    for (const double y : {belt_->beltMinY(), belt_->beltMaxY()}) {
        for (QPainterPath* path : {&marks, &halo}) {
            path->moveTo(x, y);
            path->lineTo(x + w, y);
        }
        marks.lineTo(x + w + 6, y - 3);
        marks.lineTo(x + w + 6, y + 3);
        marks.lineTo(x + w, y);
    }
    for (QPainterPath* path : {&marks, &halo}) {
        path->moveTo(x, bottom);
        path->lineTo(x + w, bottom);
        path->moveTo(x, f.minY());
        path->lineTo(x + w, f.minY());
    }
    // A small mark beside each end of the belt, the handles of its range: a line out to the
    // right with a little hook at its end.
    for (const double y : {f.minY() - 1, bottom + 1}) {
        marks.moveTo(x + w, y);
        marks.lineTo(x + w + 6, y);
        marks.moveTo(x + w + 6, y - 1);
        marks.lineTo(x + w + 4, y - 1);
        marks.lineTo(x + w + 4, y + 1);
        marks.lineTo(x + w + 6, y + 1);
    }
    p.setPen(QPen(palette().color(QPalette::Base), 2.0));
    p.drawPath(halo);
    p.setPen(QPen(palette().color(QPalette::Text), 1.0));
    p.drawPath(marks);
    if (drawOver)
        drawOver(this, p, f);
}

void LUTView::mousePressEvent(QMouseEvent* event)
{
    if (refresh && !refresh(this))
        return;
    belt_->mouseDown(vec2<double>(event->position().x(), event->position().y()));
}

void LUTView::mouseDoubleClickEvent(QMouseEvent* event)
{
    (void)event;
    if (refresh && !refresh(this))
        return;
    if (doubleClicked)
        doubleClicked(this);
}

void LUTView::mouseMoveEvent(QMouseEvent* event)
{
    const vec2<double> pos(event->position().x(), event->position().y());
    if (belt_->trackSw) {
        belt_->mouseDragged(pos);
        update();
        return;
    }
    if (const int id = belt_->cursorAt(pos))
        if (const QCursor* c = cursorForID(id))
            setCursor(*c);
}

void LUTView::mouseReleaseEvent(QMouseEvent*)
{
    // Only a press the belt took ends a drag.
    if (!belt_->trackSw)
        return;
    belt_->mouseUp();
    update();
}

void installUtilPanelLutView()
{
    BioImageUtilDlg::setLutViewFactory([](const BioImageUtilDlg::LutViewParts& parts) -> QWidget* {
        auto* view = new LUTView;
        // Room for the belt, its handles and the histogram strip beside it.
        view->setFixedSize(48, 276);
        view->setBelt(parts.belt);
        view->refresh = [parts](LUTView* v) {
            if (!parts.belt || !parts.belt->load())
                return false;
            if (parts.colours)
                v->colours = parts.colours();
            return true;
        };
        view->drawOver = [parts](LUTView*, QPainter& p, const rectT<double>& frame) {
            if (parts.drawBeside)
                parts.drawBeside(p, frame);
        };
        view->mouseUpDone = [parts](LUTView*) {
            if (parts.dragDone)
                parts.dragDone();
        };
        view->doubleClicked = [parts](LUTView*) {
            if (parts.doubleClicked)
                parts.doubleClicked();
        };
        return view;
    });
}
