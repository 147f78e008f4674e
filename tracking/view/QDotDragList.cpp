#include "tracking/view/QDotDragList.h"

#include "tracking/QDotBrowser.h"
#include "sequence/core/ImageOptionMenu.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>

QDotDragList::QDotDragList(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);
    QFont small = font();
    small.setPointSize(9);
    setFont(small);
    header()->setFixedHeight(14);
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

void addTrajectoryListCommands(QMenu& menu, bool anySelected, QObject* context,
                               const std::function<void(int)>& command)
{
    // The circular analysis fits its ellipse with OpenCV: without it the item says so.
    const bool openCv = openCvAvailable();
    const char* const titles[] = {"Set to Verified", "Set to Unverified", "Delete", "MSD plot to Clipboard",
                                  openCv ? "Circular analysis" : "Circular analysis (OpenCV is needed)"};
    for (int code = 1; code <= 5; ++code) {
        QAction* a = menu.addAction(QString::fromLatin1(titles[code - 1]));
        a->setData(code);
        a->setEnabled(code == 5 ? openCv : anySelected);
        QObject::connect(a, &QAction::triggered, context, [command, code] { command(code); });
    }
}

std::function<bool()>& qdotTrajectoryListShiftHeld()
{
    static std::function<bool()> held = [] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    };
    return held;
}

bool qdotTrajectoryListShiftNow()
{
    return qdotTrajectoryListShiftHeld()();
}
