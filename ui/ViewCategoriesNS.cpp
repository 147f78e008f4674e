#include "ui/ViewCategoriesNS.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegion>
#include <QWidget>

#include "platform/gui/GeometryNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "platform/gui/ViewNS.h"

namespace {

rectT<double> toRectT(const QRectF& r)
{
    return rectT<double>(r.x(), r.y(), r.width(), r.height());
}

} // namespace

rectT<double> frameInScreen(QWidget* view)
{
    if (!view)
        return rectT<double>();
    return toRectT(geomNS::convertRectToScreen(view, geomNS::bounds(view)));
}

rectT<double> flippedRect(QWidget* view, const rectT<double>& r)
{
    const QRectF b = view ? geomNS::bounds(view) : QRectF();
    const double top = b.y() + std::max(b.height(), 0.0);
    return rectT<double>(r.o.x + std::min(r.s.x, 0.0), top - (r.o.y + std::max(r.s.y, 0.0)), r.s.x, r.s.y);
}

ImageNS makeNSImageAsPDF(QWidget* view) { return makeImageOfWidgetAsPDF(view); }
ImageNS makeNSImageAsBitmap(QWidget* view) { return makeImageOfWidgetAsBitmap(view); }

ImageNS makeNSImage(QWidget* view)
{
    ImageNS img = makeNSImageAsPDF(view);
    return img.isNull() ? makeNSImageAsBitmap(view) : img;
}

void copyImage(QWidget* view)
{
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    PasteboardWritersNS writers = pasteboardWritersOfWidget(view);
    if (writers.isEmpty()) {
        ImageNS img = makeNSImage(view);
        if (img.isNull())
            return;
        writers.append(PasteboardWriterNS::image(img));
    }
    pb.writeObjects(writers);
}

QWidget* hilite(QWidget* view, bool on)
{
    // One rule for every view: text fields and labels have their own (a label greys its text
    // and stays enabled), other controls are enabled or disabled, other views stay as they are.
    return QVControl::hilite(view, on);
}

QWidget* setHilite(QWidget* view, bool on) { return hilite(view, on); }

QWidget* hiliteWithSubviews(QWidget* view, bool on)
{
    if (!view)
        return view;
    hilite(view, on);
    for (QObject* o : view->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            hiliteWithSubviews(w, on);
    return view;
}

void setNeedsDisplay(QWidget* view)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->setNeedsDisplay(true);
    else if (view)
        view->update();
}

void immediateUpdate(QWidget* view)
{
    // Flushing what was drawn: the window system shows the widget's last paint now.
    if (view && view->isVisible())
        view->repaint();
}

void immediateDisplay(QWidget* view)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->display();
    else if (view && view->isVisible())
        view->repaint();
}

void immediateDisplayIfNeeded(QWidget* view)
{
    if (view && view->isVisible())
        view->repaint();
}

vec2<double> scale(QWidget* view)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        return vec2<double>(v->scale().width(), v->scale().height());
    return vec2<double>(1.0, 1.0);
}

void resetScaling(QWidget* view)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->resetScaling();
}

void setScaleWithoutUpdateDisplay(QWidget* view, vec2<double> s)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->setScaleWithoutUpdateDisplay(QSizeF(s.x, s.y));
}

void setScale(QWidget* view, vec2<double> s)
{
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->setScale(QSizeF(s.x, s.y));
}

QWidget* findTag(QWidget* view, int64_t tag)
{
    return findTagNS(view, tag);
}

vec2<double> mousePos(QWidget* view)
{
    if (!view)
        return vec2<double>();
    const QPointF p = geomNS::convertPointFromScreen(view, geomNS::mouseLocation());
    return vec2<double>(p.x(), p.y());
}

bool isMouseIn(QWidget* view)
{
    if (!view || view->isHidden())
        return false;
    const vec2<double> m = mousePos(view);
    return geomNS::pointInRect(QPointF(m.x, m.y), geomNS::bounds(view));
}

rectT<double> visibleRect_(QWidget* view)
{
    if (!view)
        return rectT<double>();
    if (auto* v = dynamic_cast<ViewNS*>(view))
        return toRectT(v->visibleRectNS());
    const QRect vis = view->visibleRegion().boundingRect();
    if (vis.isEmpty())
        return rectT<double>();
    return toRectT(geomNS::viewRectFromWidget(view, QRectF(vis)));
}

bool isMouseInVisibleRect(QWidget* view)
{
    if (!view)
        return false;
    const vec2<double> m = mousePos(view);
    const rectT<double> r = visibleRect_(view);
    return geomNS::pointInRect(QPointF(m.x, m.y), QRectF(r.o.x, r.o.y, r.s.x, r.s.y));
}
