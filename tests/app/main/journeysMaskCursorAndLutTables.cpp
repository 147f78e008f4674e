// The mask editor's cursor over the image follows the Shift key while the mouse rests, and the
// colour-table editor's lists are tables whose context menu removes the clicked row from the
// list of that table: each reached from an image window as a user reaches it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/CursorNS.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QTableWidget>
#include <QTest>

using namespace journey;

namespace qvj_journeysMaskCursorAndLutTables {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace maskCursorLutTablesJourney {

const QString kImage = QStringLiteral("maskshift.tif");

// Whether the cursor on screen is the program's cursor `id` (main thread).
bool cursorShown(int64_t id)
{
    const QCursor* shown = QGuiApplication::overrideCursor();
    const QCursor* wanted = cursorForID(id);
    return shown && wanted && shown->hotSpot() == wanted->hotSpot() &&
           shown->pixmap().toImage() == wanted->pixmap().toImage();
}

// The list with the tag in the colour-table editor, or null (main thread).
QTableWidget* lutTable(int tag)
{
    return qobject_cast<QTableWidget*>(control(QStringLiteral("Edit LUT"), tag));
}

int lutRows(int tag)
{
    return onMain([tag] {
        QTableWidget* t = lutTable(tag);
        return t ? t->rowCount() : -1;
    });
}

} // namespace maskCursorLutTablesJourney

using namespace maskCursorLutTablesJourney;

JOURNEY(mask_cursor_turns_to_the_eraser_while_shift_is_held)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openTimeLapseTiff(kImage, 32, 24, 3);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    const auto viewport = [] { return journeySteps::imageViewport(kImage); };
    moveMouse(viewport, QPoint(8, 8));
    waitFor(QStringLiteral("the pencil over the image"), [] { return cursorShown(9030); });
    pressKey(QStringLiteral("Mask"), Qt::Key_Shift);
    waitFor(QStringLiteral("the soft eraser while Shift is held, the mouse at rest"), [] { return cursorShown(9050); });
    releaseKey(QStringLiteral("Mask"), Qt::Key_Shift, Qt::ShiftModifier);
    waitFor(QStringLiteral("the pencil again once Shift is let go"), [] { return cursorShown(9030); });
    click(QStringLiteral("Mask"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Mask"));
    quit();
}

JOURNEY(colour_table_context_menu_removes_the_row_of_the_clicked_table)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openTimeLapseTiff(kImage, 32, 24, 5);
    const int userBefore = onMain([] { return int(ColorLut::lutsUserPref().size()); });
    const int storedBefore = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? int(im->ownLuts.size()) : -1;
    });
    check(storedBefore >= 0, QStringLiteral("the image is open"));

    // The side panel's colour-table pop-up stepped down by its arrow key to its last item, "edit
    // LUT..", which opens the editor (the tables passed on the way are shown in turn).
    const auto lutMenu = [] () -> QComboBox* {
        for (QWidget* w : windows(kImage))
            for (QComboBox* box : w->findChildren<QComboBox*>())
                if (box->property("tag").toLongLong() == 14 && box->isVisible())
                    return box;
        return nullptr;
    };
    check(onMain([&] { return lutMenu() && lutMenu()->itemText(lutMenu()->count() - 1) == QStringLiteral("edit LUT.."); }),
          QStringLiteral("the side panel offers \"edit LUT..\" last"));
    step(QStringLiteral("the colour-table pop-up stepped down to \"edit LUT..\""));
    activateWindowOf([lutMenu]() -> QWidget* { return lutMenu(); });
    const int downs = onMain([&] { return lutMenu()->count() - 1 - lutMenu()->currentIndex(); });
    post([lutMenu, downs] {
        if (QComboBox* box = lutMenu()) {
            box->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitDialogTakesInput(QStringLiteral("Edit LUT"));
    check(lutRows(22) == userBefore && lutRows(23) == storedBefore, QStringLiteral("the tables list the user's and the image's tables"));

    click(QStringLiteral("Edit LUT"), QStringLiteral("Add to user LUTs"));
    waitFor(QStringLiteral("one more row in the user's table"), [userBefore] {
        QTableWidget* t = lutTable(22);
        return t && t->rowCount() == userBefore + 1;
    });
    waitDialogTakesInput(QStringLiteral("Edit LUT"));
    click(QStringLiteral("Edit LUT"), QStringLiteral("Add to file LUTs"));
    waitFor(QStringLiteral("one more row in the image's table"), [storedBefore] {
        QTableWidget* t = lutTable(23);
        return t && t->rowCount() == storedBefore + 1;
    });
    waitDialogTakesInput(QStringLiteral("Edit LUT"));

    // The table just added to the image's tables is the last row of its table.
    const auto storedView = [] () -> QWidget* {
        QTableWidget* t = lutTable(23);
        return t ? t->viewport() : nullptr;
    };
    const QPoint atRow = onMain([] {
        QTableWidget* t = lutTable(23);
        return t ? t->visualRect(t->model()->index(t->rowCount() - 1, 0)).center() : QPoint();
    });
    const QStringList offered = chooseContextMenuItem(storedView, atRow, QStringLiteral("Remove"));
    check(offered == QStringList{QStringLiteral("Remove")}, QStringLiteral("the menu offers Remove: ") + offered.join(u','));
    waitFor(QStringLiteral("the row gone from the image's table"), [storedBefore] {
        QTableWidget* t = lutTable(23);
        return t && t->rowCount() == storedBefore;
    });
    check(lutRows(22) == userBefore + 1, QStringLiteral("the user's table keeps its new row"));

    waitDialogTakesInput(QStringLiteral("Edit LUT"));
    click(QStringLiteral("Edit LUT"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Edit LUT"));
    waitFor(QStringLiteral("OK kept the user's new table and the image's tables as they were"), [userBefore, storedBefore] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return int(ColorLut::lutsUserPref().size()) == userBefore + 1 && im && int(im->ownLuts.size()) == storedBefore;
    });
    quit();
}

} // namespace qvj_journeysMaskCursorAndLutTables
