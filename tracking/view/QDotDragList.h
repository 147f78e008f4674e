#pragma once
// The trajectory lists' outline: rows dragged out carry "QDOTITEM" data (the list's own browser
// names them), and such data dropped on the empty area below the rows is handed back to the list,
// which discards the rows when the data came from that very browser.

#include <QByteArray>
#include <QTreeWidget>

#include <functional>

class QMenu;
class QObject;

class QDotDragList : public QTreeWidget {
public:
    // Rows and header in the 9-point control font, under a header 14 points high.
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

// The trajectory lists' context menu: "Set to Verified", "Set to Unverified", "Delete", "MSD plot to
// Clipboard" (enabled with a selection) and "Circular analysis" (enabled with OpenCV), as the codes
// 1 to 5 handed to command; the connections live as long as context.
void addTrajectoryListCommands(QMenu& menu, bool anySelected, QObject* context,
                               const std::function<void(int)>& command);

// Whether Shift is held now: a discard from the lists (the Delete key, the menu's "Delete", a drop
// onto the empty area) splits chunks off into trajectories of their own while it is. Replaceable
// for tests.
std::function<bool()>& qdotTrajectoryListShiftHeld();
// The same, as the browser's hook takes it.
bool qdotTrajectoryListShiftNow();
