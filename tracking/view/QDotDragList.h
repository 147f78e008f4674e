#pragma once
// The trajectory lists' outline: rows dragged out carry "QDOTITEM" data (the list's own browser
// names them), and such data dropped on the empty area below the rows is handed back to the list,
// which discards the rows when the data came from that very browser.

#include <QByteArray>
#include <QTreeWidget>

#include <functional>

class QDotDragList : public QTreeWidget {
public:
    explicit QDotDragList(QWidget* parent);
    // The drag data of the selected rows (empty: no drag).
    std::function<QByteArray()> dragPayload;
    // "QDOTITEM" data dropped on the empty area; true when it was taken.
    std::function<bool(const QByteArray& data)> droppedOnEmpty;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};
