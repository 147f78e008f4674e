#include "layout/view/ClipViewOfLayoutView.h"

#include "layout/view/LayoutView.h"

#include <QDragEnterEvent>
#include <QDropEvent>

ClipViewOfLayoutView::ClipViewOfLayoutView(QWidget* parent) : QScrollArea(parent)
{
    // The viewport's drag events reach this object's handlers (QAbstractScrollArea passes them on).
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

LayoutView* ClipViewOfLayoutView::documentView() const { return qobject_cast<LayoutView*>(widget()); }

void ClipViewOfLayoutView::dragEnterEvent(QDragEnterEvent* e)
{
    if (LayoutView* v = documentView())
        v->dragEnterEvent(e);
    else
        e->ignore();
}

void ClipViewOfLayoutView::dragMoveEvent(QDragMoveEvent* e)
{
    if (LayoutView* v = documentView())
        v->dragMoveEvent(e);
    else
        e->ignore();
}

void ClipViewOfLayoutView::dropEvent(QDropEvent* e)
{
    LayoutView* v = documentView();
    if (!v) {
        e->ignore();
        return;
    }
    // The point in the view's widget coordinates: beside the view it lies beyond its edges.
    QDropEvent atView(v->mapFrom(viewport(), e->position()), e->possibleActions(), e->mimeData(), e->buttons(),
                      e->modifiers());
    atView.setDropAction(e->dropAction());
    atView.ignore();
    v->dropEvent(&atView);
    if (atView.isAccepted()) {
        e->setDropAction(atView.dropAction());
        e->accept();
    } else {
        e->ignore();
    }
}
