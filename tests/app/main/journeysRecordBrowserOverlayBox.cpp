// A data file of four records with a record index beside it: three overlays, the first a group
// "pair" of the first two records. Opened by File › Open, the record browser shows the first
// overlay and its overlay number box, 1 of 3, with the slider and stepper beside it. A click on
// the group's second record in the record list keeps the box, slider and stepper shown on the
// same overlay (they were hidden until another overlay was shown), and the stepper's upper arrow
// then moves to the second overlay, the third record.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractSlider>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

using namespace journey;

namespace qvj_journeysRecordBrowserOverlayBox {

namespace {

// Beside the four records of kAdLevelSweeps (692 + 200 + 4 bytes each), "<data file>.meta"
// (version 1.2) naming the data file: three overlays of one group each, the first the open group
// "pair" of the first two records, then the third record and the fourth.
constexpr const char* kThreeOverlays = R"PY(
import sys, struct, os
size = 692 + 2 * 100 + 4
name = os.path.basename(sys.argv[1]).encode()
index = struct.pack('<fI', 1.2, len(name)) + name
index += struct.pack('<8i', 0, 0, 0, 0, 100, -1, -1, -1) + bytes(128)
index += struct.pack('<I', 3)
index += struct.pack('<III', 1, 1, 0)
index += struct.pack('<III', 2, 1, 4) + b'pair' + struct.pack('<II', 0, size)
for k in (2, 3):
    index += struct.pack('<III', 1, 0, 0)
    index += struct.pack('<III', 1, 0, 0) + struct.pack('<I', k * size)
with open(sys.argv[1] + '.meta', 'wb') as f:
    f.write(index)
)PY";

const QString kRowsTitle = QStringLiteral("rows");

AdMeta* rowsBrowserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }
QTreeView* rowsRecordList() { return window(kRowsTitle) ? window(kRowsTitle)->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr; }

// The overlay number box shown, with its slider and stepper, at `value` of `count`.
bool rowsBoxShownAt(int value, int count)
{
    QWidget* w = window(kRowsTitle);
    auto* box = w ? w->findChild<QSpinBox*>() : nullptr;
    auto* slider = w ? w->findChild<QAbstractSlider*>(QStringLiteral("sweepSlider")) : nullptr;
    auto* stepper = w ? w->findChild<QScrollBar*>(QStringLiteral("sweepStepper")) : nullptr;
    return box && slider && stepper && box->isVisible() && slider->isVisible() && stepper->isVisible() &&
           box->minimum() == 1 && box->maximum() == count && box->value() == value && slider->maximum() == count &&
           slider->value() == value;
}

} // namespace

JOURNEY(record_browser_keeps_its_overlay_box_when_a_record_row_is_chosen)
{
    const QString file = folder() + QStringLiteral("/rows.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kAdLevelSweeps), {file, QStringLiteral("rows")});
    python(QString::fromLatin1(kThreeOverlays), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(kRowsTitle);
    bringToFront(kRowsTitle);
    waitFor(QStringLiteral("the first of three overlays shown, its box at 1 of 3"), [] {
        return onMain([] {
            AdMeta* meta = rowsBrowserWindow();
            return meta && meta->tree.count() == 3 && meta->currentOverlay == 0 && rowsBoxShownAt(1, 3);
        });
    });

    step(QStringLiteral("a click on the group's second record"));
    const auto list = [] { return rowsRecordList() ? rowsRecordList()->viewport() : nullptr; };
    const QPoint second = onMain([] {
        QTreeView* view = rowsRecordList();
        const QModelIndex pair = view->model()->index(0, 0);
        check(view->model()->index(1, 0, pair).data().toString() == QStringLiteral("rows000002"),
              QStringLiteral("the group's second row lists rows000002"));
        // In the name column, within the list as wide as it opens.
        const QRect row = view->visualRect(view->model()->index(1, 0, pair));
        return QPoint(std::min(row.center().x(), row.left() + 8), row.center().y());
    });
    clickAt(list, second);
    waitFor(QStringLiteral("the second record of the first overlay chosen"), [] {
        return onMain([] {
            AdMeta* meta = rowsBrowserWindow();
            return meta && meta->selectedGroup == 0 && meta->selectedRecord == 1 && meta->currentOverlay == 0;
        });
    });
    check(onMain([] { return rowsBoxShownAt(1, 3); }), QStringLiteral("the box, slider and stepper shown at 1 of 3"));

    step(QStringLiteral("the stepper's upper arrow"));
    const auto stepper = [] {
        return window(kRowsTitle) ? static_cast<QWidget*>(window(kRowsTitle)->findChild<QScrollBar*>(QStringLiteral("sweepStepper")))
                              : nullptr;
    };
    // Its upper arrow, at the top of the stepper.
    const QPoint up = onMain([stepper] { return QPoint(stepper()->width() / 2, 3); });
    clickAt(stepper, up);
    waitFor(QStringLiteral("the second overlay, rows000003, at 2 of 3"), [] {
        return onMain([] {
            AdMeta* meta = rowsBrowserWindow();
            return meta && meta->currentOverlay == 1 && meta->dataIDString() == QStringLiteral("rows000003") && rowsBoxShownAt(2, 3);
        });
    });
    quit();
}

} // namespace qvj_journeysRecordBrowserOverlayBox
