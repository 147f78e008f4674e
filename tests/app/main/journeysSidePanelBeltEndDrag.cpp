// Dragging the top end of the side panel's colour-table belt shows the new top in the range
// button while the mouse button is still held, and the release keeps it. The picture's values
// 0 to 255 (tifffile) make the 256-row belt one value a row: the display maximum, on row 255,
// pulled 64 rows down is 255 x 191 / 256 = 190.25, and the belt's top end pulled 32 rows down
// is 224.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/LUTView.h"

#include <QAbstractButton>
#include <QPoint>
#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysSidePanelBeltEndDrag {

namespace sidePanelBeltEndDragJourney {

// The belt view of the side panel; the belt runs from y 10 (its top edge) to 266 (its bottom
// edge, row 0), x 0 to 15: row 255 lies at y 11.
QWidget* beltView() { return BioImageUtilDlg::shared().viewWithTag(9014); }

// The title of the panel's display-maximum button: "display maximum/belt top".
QString maximumTitle()
{
    return onMain([] {
        auto* b = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(12));
        return b && b->isVisible() ? b->text() : QString();
    });
}

void waitForMaximumTitle(const QString& title)
{
    waitFor(QStringLiteral("the maximum button titled ") + title, [title] { return maximumTitle() == title; });
}

} // namespace sidePanelBeltEndDragJourney

using namespace sidePanelBeltEndDragJourney;

JOURNEY(side_panel_belt_end_drag_shows_the_new_top_while_held)
{
    const QString tif = folder() + QStringLiteral("/values.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.arange(256, dtype=numpy.uint16).reshape(16, 16))\n"),
           {tif});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("values.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("values.tif"));
    waitFor(QStringLiteral("the belt of the side panel"), [] { return onMain([] { return beltView() && beltView()->isVisible(); }); });
    // The display range and the belt both span the picture's values.
    waitForMaximumTitle(QStringLiteral("255/255"));

    // The display maximum, on the belt's top row, 64 rows down.
    const int x = 7;
    pressMouse(beltView, QPoint(x, 11));
    moveMouse(beltView, QPoint(x, 43));
    moveMouse(beltView, QPoint(x, 75));
    releaseMouse(beltView, QPoint(x, 75));
    waitForMaximumTitle(QStringLiteral("190/255"));

    // The belt's top edge, now 65 rows above the maximum, 32 rows down in one move (each move
    // scales by the belt as the move before left it); the button held.
    pressMouse(beltView, QPoint(x, 10));
    moveMouse(beltView, QPoint(x, 42));
    waitForMaximumTitle(QStringLiteral("190/224"));
    releaseMouse(beltView, QPoint(x, 42));
    waitFor(QStringLiteral("the drag let go"), [] {
        auto* belt = dynamic_cast<LUTView*>(beltView());
        return belt && !belt->belt().trackSw;
    });
    const QString after = maximumTitle();
    check(after == QStringLiteral("190/224"), QStringLiteral("after the release the maximum button reads ") + after);
    quit();
}

} // namespace qvj_journeysSidePanelBeltEndDrag
