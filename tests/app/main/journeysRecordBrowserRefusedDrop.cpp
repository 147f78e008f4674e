// A data file of four records with a record index beside it: the first overlay two groups of one
// record each, then one overlay for each of the other records. Opened by File › Open, the record
// browser shows the first overlay. Its overlay row dragged with the display's pointer onto the
// third record's row is refused (a whole overlay does not go into another one): the list keeps
// its overlays and the window goes on showing the first overlay with its row selected (the drop
// rebuilt the list with the target's overlay current, and the window switched to it).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractItemModel>
#include <QDragMoveEvent>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QRect>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

using namespace journey;

namespace qvj_journeysRecordBrowserRefusedDrop {

namespace refusedDropJourney {

// Beside the four records of kAdLevelSweeps (692 + 200 + 4 bytes each), "<data file>.meta"
// (version 1.2) naming the data file: three overlays, the first (its row open) of two groups
// holding the first and the second record, then the third record and the fourth.
constexpr const char* kTwoGroupsFirst = R"PY(
import sys, struct, os
size = 692 + 2 * 100 + 4
name = os.path.basename(sys.argv[1]).encode()
index = struct.pack('<fI', 1.2, len(name)) + name
index += struct.pack('<8i', 0, 0, 0, 0, 100, -1, -1, -1) + bytes(128)
index += struct.pack('<I', 3)
index += struct.pack('<III', 2, 1, 0)
for k in (0, 1):
    index += struct.pack('<III', 1, 0, 0) + struct.pack('<I', k * size)
for k in (2, 3):
    index += struct.pack('<III', 1, 0, 0)
    index += struct.pack('<III', 1, 0, 0) + struct.pack('<I', k * size)
with open(sys.argv[1] + '.meta', 'wb') as f:
    f.write(index)
)PY";

const QString kTitle = QStringLiteral("drop");

AdMeta* browserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }
QTreeView* recordList() { return window(kTitle) ? window(kTitle)->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr; }

// The data IDs of each overlay's records, group by group: "a|b" for two groups of one record.
QStringList overlays()
{
    return onMain([] {
        QStringList out;
        AdMeta* m = browserWindow();
        for (int64_t i = 0; m && i < m->tree.count(); ++i) {
            QStringList groups;
            AdMultiT* o = m->tree.elementAt(i);
            for (int64_t g = 0; g < o->count(); ++g) {
                QStringList records;
                for (int64_t r = 0; r < o->elementAt(g)->count(); ++r)
                    records << QString::fromLatin1(o->elementAt(g)->elementAt(r)->data_id);
                groups << records.join(QLatin1Char('+'));
            }
            out << groups.join(QLatin1Char('|'));
        }
        return out;
    });
}

// The texts of the name column of the selected rows.
QStringList selectedNames()
{
    return onMain([] {
        QStringList out;
        QTreeView* view = recordList();
        if (!view || !view->selectionModel())
            return out;
        for (const QModelIndex& i : view->selectionModel()->selectedRows(0))
            out << i.data().toString();
        return out;
    });
}

// The top-level row whose name column reads `name`, in the list's viewport, a little into the
// name column.
QPoint rowPoint(const QString& name)
{
    return onMain([name] {
        QTreeView* view = recordList();
        for (int r = 0; view && r < view->model()->rowCount(); ++r) {
            const QModelIndex i = view->model()->index(r, 0);
            if (i.data().toString() == name) {
                const QRect row = view->visualRect(i);
                return QPoint(std::min(row.center().x(), row.left() + 40), row.center().y());
            }
        }
        return QPoint(-1, -1);
    });
}

} // namespace refusedDropJourney

// needs: xvfb 1600x1000
JOURNEY(record_browser_refused_drop_keeps_the_shown_overlay)
{
    using namespace refusedDropJourney;
    const QString file = folder() + QStringLiteral("/drop.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kAdLevelSweeps), {file, QStringLiteral("drop")});
    python(QString::fromLatin1(kTwoGroupsFirst), {file});
    journeySteps::startWindowManager();
    journeySteps::startAndOpenInFront(file, kTitle);
    const QStringList made = {QStringLiteral("drop000001|drop000002"), QStringLiteral("drop000003"),
                              QStringLiteral("drop000004")};
    const QString overlayRow = QStringLiteral("multi drop000001..drop000002");
    waitFor(QStringLiteral("the first overlay shown, its row selected"), [&] {
        return overlays() == made && onMain([] {
                   AdMeta* m = browserWindow();
                   return m && !m->scanning && m->currentOverlay == 0 && m->recordShown &&
                          m->dataIDString() == QStringLiteral("drop000001") && programIdle();
               }) && selectedNames() == QStringList{overlayRow};
    });
    const QPoint from = rowPoint(overlayRow), to = rowPoint(QStringLiteral("drop000003"));
    check(from.y() >= 0 && to.y() >= 0, QStringLiteral("the overlay row and the third record's row listed"));

    journeySteps::DragWatch* watch = onMain([] { return new journeySteps::DragWatch(recordList()->viewport()); });
    onMain([watch] { watch->parent()->installEventFilter(watch); return true; });
    const auto viewport = [] { return recordList() ? recordList()->viewport() : nullptr; };
    // The drag in four steps, each taken once the view has had the one before, let go once the
    // view has the drag over the third record's row.
    journeySteps::pressThePointer(viewport, from);
    waitFor(QStringLiteral("the press on the overlay row"), [watch] {
        return onMain([watch] { return watch->seen.contains(QStringLiteral("press")); });
    });
    journeySteps::moveThePointerInFourSteps(viewport, watch, from, to);
    waitFor(QStringLiteral("the drag over the third record's row"), [watch, to] {
        return onMain([watch] { return watch->lastMove; }) == to;
    });
    journeySteps::releaseThePointer();
    waitFor(QStringLiteral("the drop on the third record's row"), [watch] {
        return onMain([watch] { return watch->drops; }) == 1 && onMain([] { return programIdle(); });
    });
    check(onMain([] { return browserWindow() ? browserWindow()->metaBrowser()->browser.lastDropStatus : 0; }) == 270,
          QStringLiteral("the drop refused as an overlay onto a row (270)"));
    check(overlays() == made, QStringLiteral("the overlays as they were: ") + overlays().join(QStringLiteral(", ")));
    check(onMain([] {
              AdMeta* m = browserWindow();
              return m && m->currentOverlay == 0 && m->dataIDString() == QStringLiteral("drop000001");
          }),
          QStringLiteral("the window still shows the first overlay: it shows ") +
              onMain([] { return browserWindow() ? browserWindow()->dataIDString() : QString(); }));
    check(selectedNames() == QStringList{overlayRow},
          QStringLiteral("the first overlay's row still selected: ") + selectedNames().join(QStringLiteral(", ")));
    quit();
}

} // namespace qvj_journeysRecordBrowserRefusedDrop
