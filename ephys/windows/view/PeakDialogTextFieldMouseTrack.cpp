#include "ephys/windows/view/PeakDialogTextFieldMouseTrack.h"

#include "ephys/windows/view/AdDialog.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"

#include <QMouseEvent>

PeakDialogTextFieldMouseTrack::PeakDialogTextFieldMouseTrack(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // The open hand over the whole label says it can be dragged.
    setCursor(Qt::OpenHandCursor);
}

AdDialog* PeakDialogTextFieldMouseTrack::ad() const
{
    AdDialog::PeakDialog* panel = AdDialog::peakDialogIfMade();
    if (!panel || !panel->window() || window() != static_cast<const QWidget*>(panel->window()))
        return nullptr;
    return panel->shownAd;
}

namespace {

// The shown window's sweep view and its bounds, or null.
ViewNS* sweepViewOf(AdDialog* a) { return a ? qobject_cast<ViewNS*>(a->mainView()) : nullptr; }

QPointF sweepMouse(ViewNS* view)
{
    const vec2<double> m = mousePos(view);
    return QPointF(m.x, m.y);
}

} // namespace

void PeakDialogTextFieldMouseTrack::mousePressEvent(QMouseEvent* e)
{
    dragging_ = false;
    AdDialog* a = ad();
    ViewNS* view = sweepViewOf(a);
    if (!a || !view) {
        QLabel::mousePressEvent(e);
        return;
    }
    dragging_ = a->peakDrag.mouseDown(isPeak_ ? 0 : 1, sweepMouse(view), view->bounds());
    e->accept();
}

void PeakDialogTextFieldMouseTrack::mouseMoveEvent(QMouseEvent* e)
{
    AdDialog* a = ad();
    ViewNS* view = sweepViewOf(a);
    if (!dragging_ || !a || !view || !a->peakDrag.tracking) {
        QLabel::mouseMoveEvent(e);
        return;
    }
    a->peakDrag.mouseDragged(sweepMouse(view));
    e->accept();
}

void PeakDialogTextFieldMouseTrack::mouseReleaseEvent(QMouseEvent* e)
{
    AdDialog* a = ad();
    if (!dragging_ || !a) {
        dragging_ = false;
        QLabel::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    a->peakDrag.mouseUp();
    e->accept();
}
