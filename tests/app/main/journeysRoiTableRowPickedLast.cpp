// In the ROI table ("edit ROI..."), a row Ctrl-clicked into the selection makes its ROI the active
// one, also while the rows above it stay selected, and it stays active when the table closes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QItemSelectionModel>
#include <QTableWidget>

using namespace journey;

namespace qvj_journeysRoiTableRowPickedLast {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace roiTableRowPickedLastJourney {

QTableWidget* roiTable()
{
    QWidget* w = window(QStringLiteral("Edit ROIs"));
    return w ? w->findChild<QTableWidget*>(QStringLiteral("100")) : nullptr;
}

QWidget* roiTableViewport()
{
    QTableWidget* t = roiTable();
    return t ? t->viewport() : nullptr;
}

// The middle of row `row`'s "left" cell, in the table's viewport.
QPoint rowCentre(int row)
{
    return onMain([row] {
        QTableWidget* t = roiTable();
        return t && t->item(row, 2) ? t->visualItemRect(t->item(row, 2)).center() : QPoint(-1, -1);
    });
}

JOURNEY(roi_table_row_ctrl_clicked_last_is_the_active_roi)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("edit ROI...")});
    waitWindow(QStringLiteral("Edit ROIs"));
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Add"));
    waitFor(QStringLiteral("the first ROI"), [] { return onMain([] { return roiTable() && roiTable()->rowCount() == 1; }); });
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Add"));
    waitFor(QStringLiteral("the second ROI"), [] { return onMain([] { return roiTable() && roiTable()->rowCount() == 2; }); });
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Add"));
    waitFor(QStringLiteral("the third ROI"), [] { return onMain([] { return roiTable() && roiTable()->rowCount() == 3; }); });

    step(QStringLiteral("row 1 clicked, then row 3 Ctrl-clicked"));
    const QPoint first = rowCentre(0), third = rowCentre(2);
    check(first.y() >= 0 && third.y() > first.y(), QStringLiteral("rows 1 and 3 are in view"));
    clickAt(roiTableViewport, first);
    waitFor(QStringLiteral("row 1 alone selected"), [] {
        return onMain([] {
            QTableWidget* t = roiTable();
            return t && t->selectionModel()->selectedRows().size() == 1 && t->selectionModel()->isRowSelected(0);
        });
    });
    clickAt(roiTableViewport, third, Qt::ControlModifier);
    waitFor(QStringLiteral("rows 1 and 3 selected"), [] {
        return onMain([] {
            QTableWidget* t = roiTable();
            return t && t->selectionModel()->isRowSelected(0) && t->selectionModel()->isRowSelected(2);
        });
    });
    check(onMain([] { return journeySteps::lastImage()->activeRoi; }) == 2,
          QStringLiteral("the ROI of row 3, picked last, is the active one"));

    click(QStringLiteral("Edit ROIs"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Edit ROIs"));
    check(onMain([] { return journeySteps::lastImage()->activeRoi; }) == 2,
          QStringLiteral("row 3's ROI is still active after OK"));
    quit();
}

} // namespace roiTableRowPickedLastJourney

} // namespace qvj_journeysRoiTableRowPickedLast
