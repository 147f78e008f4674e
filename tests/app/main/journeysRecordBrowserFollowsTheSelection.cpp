// The overlay number typed into the record browser window's box selects a record far below the
// rows the list shows; the list follows, so the selected row is in sight (it stayed at the top
// rows, the selection out of view).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysRecordBrowserFollowsTheSelection {

namespace {

// 80 packets of 100 samples with the data IDs lst0000001 .. lst0000080 in file order.
constexpr const char* kLongFile = R"PY(
import sys, struct
import numpy as np
n = 100
with open(sys.argv[1], 'wb') as f:
    for k in range(1, 81):
        h = header(n, b'lst%07d' % k, 0.1e-3)
        f.write(h + np.full(n, k, '<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

struct SelectedRow {
    QString name;          // the text of its name column
    bool inSight = false;  // wholly between the top and the bottom of the list's visible part
    int count = 0;         // rows selected
};

SelectedRow selectedRow()
{
    return onMain([] {
        SelectedRow s;
        QWidget* w = window(QStringLiteral("long"));
        auto* list = w ? w->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr;
        if (!list || !list->selectionModel())
            return s;
        const QModelIndexList rows = list->selectionModel()->selectedRows(0);
        s.count = int(rows.size());
        if (rows.size() != 1)
            return s;
        s.name = list->model()->data(rows.front(), Qt::DisplayRole).toString();
        const QRect r = list->visualRect(rows.front());
        s.inSight = r.isValid() && r.top() >= 0 && r.bottom() < list->viewport()->height();
        return s;
    });
}

} // namespace

JOURNEY(record_browser_brings_the_typed_overlay_into_sight)
{
    const QString file = folder() + QStringLiteral("/long.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kLongFile), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("long"));
    bringToFront(QStringLiteral("long"));
    waitFor(QStringLiteral("the 80 records listed and the first selected"), [] {
        return onMain([] {
                   auto* meta = dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow());
                   return meta && !meta->scanning && meta->metaBrowser()->browser.rows.count() == 80;
               }) &&
               selectedRow().name == QStringLiteral("lst0000001");
    });
    const SelectedRow first = selectedRow();
    check(first.inSight, QStringLiteral("the first record's row in sight"));
    typeNumber(QStringLiteral("long"), AdDialog::kTagOverlayNumber, 75, 0);
    waitFor(QStringLiteral("the 75th record shown"), [] {
        return onMain([] {
            auto* meta = dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow());
            return meta && meta->recordShown && meta->dataIDString() == QStringLiteral("lst0000075");
        });
    });
    const SelectedRow chosen = selectedRow();
    step(QStringLiteral("selected: %1 row(s), \"%2\", %3").arg(chosen.count).arg(chosen.name,
                                                                                   chosen.inSight ? "in sight" : "out of sight"));
    check(chosen.count == 1 && chosen.name == QStringLiteral("lst0000075"), QStringLiteral("the 75th record's row selected"));
    check(chosen.inSight, QStringLiteral("the selected row in sight"));
    quit();
}

} // namespace qvj_journeysRecordBrowserFollowsTheSelection
