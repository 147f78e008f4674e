#include "ui/controlClassesNS.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

// ---- InterceptTextViewNS -------------------------------------------------------------------

InterceptTextViewNS::InterceptTextViewNS(QWidget* field) : QObject(field), field_(field)
{
    if (field)
        field->installEventFilter(this);
}

void InterceptTextViewNS::copy()
{
    WindowNS* w = WindowNS::windowOf(field_);
    WindowControllerNS* c = w ? w->windowController() : nullptr;
    if (!c)
        return;
    ResponderNS* r = ApplicationNS::responderFor(c);
    if (r && r->respondsToAction("copy:"))
        NSApp()->sendAction("copy:", c, field_);
}

bool InterceptTextViewNS::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Copy)) {
            if (e->type() == QEvent::KeyPress)
                copy();
            e->accept();
            return true;
        }
    }
    return false;
}

InterceptTextViewNS* ActionInterceptTextFieldCellNS::fieldEditorForView(QWidget* field)
{
    if (!field)
        return nullptr;
    if (auto* existing = field->findChild<InterceptTextViewNS*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new InterceptTextViewNS(field);
}

// ---- ColorWellNS ---------------------------------------------------------------------------

ColorWellNS::ColorWellNS(QWidget* parent) : QWidget(parent)
{
    // A colour well is a control: it can be hilited (disabled) like one.
    setProperty("isControl", true);
}

void ColorWellNS::setColor(const QColor& c)
{
    color_ = c;
    update();
}

void ColorWellNS::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (ApplicationNS::exists())
        NSApp()->sendAction("action:", nullptr, this);
}

void ColorWellNS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.fillRect(rect().adjusted(4, 4, -4, -4), color_);
    p.setPen(palette().dark().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- ScrollerNS ---------------------------------------------------------------------------------

ScrollerNS::ScrollerNS(Qt::Orientation o, QWidget* parent) : QScrollBar(o, parent) {}

void ScrollerNS::setFrameOrigin(QPointF origin)
{
    if (windowT* w = windowtOf(WindowNS::windowOf(this))) {
        QRectF f = geomNS::frame(this);
        if (std::fabs(f.width()) > std::fabs(f.height()))
            origin.rx() += w->toolPanelWidth();
        else
            origin.ry() += w->toolPanelHeight();
    }
    geomNS::setFrameOrigin(this, origin);
}

void ScrollerNS::setFrameSize(QSizeF size)
{
    if (windowT* w = windowtOf(WindowNS::windowOf(this))) {
        if (size.width() > size.height())
            size.rwidth() -= w->toolPanelWidth();
        else
            size.rheight() -= w->toolPanelHeight();
    }
    geomNS::setFrameSize(this, size);
}

void ScrollerNS::updateNS()
{
    if (QWidget* p = parentWidget()) {
        if (QLayout* l = p->layout())
            l->invalidate();
        p->updateGeometry();
        QResizeEvent re(p->size(), p->size());
        QCoreApplication::sendEvent(p, &re);
    }
}

// ---- SlideCellWithVariableNobSizeNS -----------------------------------------------------------

QRectF knobRectFlippedNS(const QRectF& knob, const QRectF& bar, bool vertical, double knobWidth, double knobHeight)
{
    const double x = knob.x(), y = knob.y(), w = knob.width(), h = knob.height();
    const double bw = std::fabs(bar.width()), bh = std::fabs(bar.height());
    double cx, cy, kw, kh;
    if (vertical) {
        const double k = knobWidth > 0 ? knobWidth : std::fabs(w);
        kw = kh = k;
        cx = x + w / 2;
        // The knob's own half size keeps it on the bar at both ends.
        cy = k / 2 + (bh == std::fabs(h) ? 0.0 : y * (bh - k) / (bh - std::fabs(h)));
    } else {
        kw = std::max(knobWidth, std::fabs(w));
        kh = knobHeight > 0 ? knobHeight : std::fabs(h);
        cx = kw / 2 + (bw == std::fabs(w) ? 0.0 : x * (bw - kw) / (bw - std::fabs(w)));
        cy = y + h / 2;
    }
    return QRectF(cx - kw / 2 - 1.0, cy - kh / 2 - 1.0, kw + 2.0, kh + 2.0);
}

SlideCellWithVariableNobSizeNS::SlideCellWithVariableNobSizeNS(Qt::Orientation o, QWidget* parent) : QSlider(o, parent)
{
}

QRectF SlideCellWithVariableNobSizeNS::knobRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    return knobRectFlippedNS(handle, groove, orientation() == Qt::Vertical, knobWidth, knobHeight);
}

void SlideCellWithVariableNobSizeNS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    // The knob: a white rounded rectangle inset by one point, stroked in the dark shadow colour.
    QRectF k = knobRect().adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(k, 3.0, 3.0);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(palette().color(QPalette::Shadow), 0.1));
    p.drawPath(path);
}
