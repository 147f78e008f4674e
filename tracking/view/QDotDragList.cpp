#include "tracking/view/QDotDragList.h"

#include "tracking/QDotBrowser.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

QDotDragList::QDotDragList(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);
}

void QDotDragList::startDrag(Qt::DropActions)
{
    const QByteArray data = dragPayload ? dragPayload() : QByteArray();
    if (data.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(QDotBrowserT::kDragType), data);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void QDotDragList::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasFormat(QString::fromLatin1(QDotBrowserT::kDragType)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void QDotDragList::dragMoveEvent(QDragMoveEvent* e)
{
    // Only the empty area takes the rows: a drop on a row is refused.
    if (e->mimeData()->hasFormat(QString::fromLatin1(QDotBrowserT::kDragType)) &&
        !itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void QDotDragList::dropEvent(QDropEvent* e)
{
    const QString type = QString::fromLatin1(QDotBrowserT::kDragType);
    if (!e->mimeData()->hasFormat(type) || itemAt(e->position().toPoint()) || !droppedOnEmpty ||
        !droppedOnEmpty(e->mimeData()->data(type))) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}
