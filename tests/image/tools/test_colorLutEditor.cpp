// The colour-table editor's lists and what registering, updating and removing a table keeps,
// and its window: the lists as tables with the context menu that removes a row, and the
// "by formula" switch.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "image/tools/ColorLutEditor.h"
#include "image/tools/ColorLutEditorDialog.h"
#include "image/core/ImageBase.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "core/pref.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

// The window system's way in for mouse events (QtGui).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global, Qt::MouseButtons state,
                                      Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods,
                                      int timestamp);

namespace {

ColorLutRef namedLut(const char* name, int16_t index)
{
    auto lut = std::make_shared<ColorLut>(QString::fromLatin1(name), index);
    lut->byFormula = true;
    lut->formulaR = lut->formulaG = lut->formulaB = QStringLiteral("x");
    return lut;
}

struct ColorLutEditorTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{});
        image.ownLuts = {namedLut("stored b", 9002), namedLut("stored a", 9001)};
        image.curDispRecord->lutID = 9001;
    }
    void TearDown() override { Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{}); }
    ImageBase image;
};

TEST_F(ColorLutEditorTest, OpensOnACopyOfTheTableInUseWithSortedLists)
{
    ColorLutEditor e(&image);
    ASSERT_TRUE(e.clut);
    EXPECT_EQ(e.clut->index, 9001);
    EXPECT_NE(e.clut.get(), image.ownLuts[1].get()) << "the editor works on a copy";
    ASSERT_EQ(e.lutsFile.size(), 2);
    EXPECT_EQ(e.lutsFile[0]->index, 9001);
    EXPECT_EQ(e.lutsFile[1]->index, 9002);
    EXPECT_EQ(e.category, ColorLutEditor::kFileProper);
    EXPECT_EQ(e.categoryText(), QStringLiteral("file proper"));
    EXPECT_EQ(e.selectedRow, 0);
    EXPECT_FALSE(e.dirty);
    EXPECT_FALSE(e.canUpdateOriginal());
}

TEST_F(ColorLutEditorTest, FormulaChangeRecomputesAndUpdateOriginalReplacesTheStoredTable)
{
    ColorLutEditor e(&image);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 65535);
    e.clut->formulaR = QStringLiteral("0");
    e.formulaChanged();
    EXPECT_TRUE(e.dirty);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 0) << "entries computed from the new formula";
    EXPECT_TRUE(e.canUpdateOriginal());
    e.updateOriginal();
    EXPECT_FALSE(e.dirty);
    EXPECT_EQ(e.lutsFile[0]->formulaR, QStringLiteral("0"));
    EXPECT_NE(e.lutsFile[0].get(), e.clut.get());
    // The image keeps its table until OK.
    EXPECT_EQ(image.ownLuts[1]->formulaR, QStringLiteral("x"));
    EXPECT_EQ(e.finish(true, nullptr), 0);
    const ColorLutRef stored = ColorLut::lutOfIndex(9001, &image);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->formulaR, QStringLiteral("0"));
}

TEST_F(ColorLutEditorTest, UnregisteredNumberDisablesUpdateOriginal)
{
    ColorLutEditor e(&image);
    e.clut->index = 12345;
    e.paramChanged();
    EXPECT_TRUE(e.notRegistered);
    EXPECT_EQ(e.categoryText(), QStringLiteral("not registered"));
    EXPECT_FALSE(e.canUpdateOriginal());
    e.updateOriginal();
    EXPECT_TRUE(e.dirty) << "nothing was stored";
}

TEST_F(ColorLutEditorTest, TwoCopiesInTheUserListAndUpdateOriginalReplacesTheFirst)
{
    ColorLutEditor e(&image);
    e.clut->index = 7000;
    e.putToUserPref();
    e.putToUserPref();
    ASSERT_EQ(e.lutsUser.size(), 2);
    EXPECT_EQ(e.category, ColorLutEditor::kUserPref);
    e.clut->name = QStringLiteral("renamed");
    e.paramChanged();
    e.updateOriginal();
    EXPECT_EQ(e.lutsUser[0]->name, QStringLiteral("renamed"));
    EXPECT_EQ(e.lutsUser[1]->name, QStringLiteral("stored a"));
    // Removing from the stored list leaves the user's list alone.
    e.removeLut(true, 0);
    EXPECT_EQ(e.lutsFile.size(), 1);
    EXPECT_EQ(e.lutsUser.size(), 2);
    e.removeLut(false, 5);   // no such row
    EXPECT_EQ(e.lutsUser.size(), 2);
    EXPECT_EQ(e.finish(true, nullptr), 0);
    const ColorLutList user = ColorLut::lutsUserPref();
    ASSERT_EQ(user.size(), 2);
    EXPECT_EQ(user[0]->name, QStringLiteral("renamed"));
    EXPECT_EQ(image.ownLuts.size(), 1);
}

TEST_F(ColorLutEditorTest, OkWithUnstoredChangesAsksAndCancelKeepsNothing)
{
    ColorLutEditor e(&image);
    e.putToUserPref();
    e.clut->name = QStringLiteral("changed");
    e.paramChanged();
    int asked = 0;
    EXPECT_EQ(e.finish(true, [&](const QString&) -> statusT { ++asked; return 257; }), 257);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ColorLut::lutsUserPref().isEmpty()) << "the editor stays open, nothing stored";
    EXPECT_EQ(e.finish(false, nullptr), 0);
    EXPECT_TRUE(ColorLut::lutsUserPref().isEmpty());
    EXPECT_EQ(image.ownLuts.size(), 2);
    EXPECT_EQ(e.finish(true, [&](const QString&) -> statusT { ++asked; return 0; }), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ColorLut::lutsUserPref().size(), 1);
}

TEST_F(ColorLutEditorTest, SelectingAnotherTableEditsItAndDropsChanges)
{
    ColorLutEditor e(&image);
    e.paramChanged();
    e.selectLut(e.lutsFile[1]);
    EXPECT_EQ(e.clut->index, 9002);
    EXPECT_FALSE(e.dirty);
    EXPECT_EQ(e.selectedRow, 1);
    e.paramChanged();
    e.selectLut(e.lutsFile[1]);   // the same number: the edit stays
    EXPECT_TRUE(e.dirty);
}

TEST_F(ColorLutEditorTest, TheContextMenuActsOnTheStoredTableWhenItHasTheClickedRow)
{
    struct Case {
        int storedRow, userRow;
        qsizetype storedLeft, userLeft;
        int16_t storedKept;   // the number of the stored table left first
    };
    const Case cases[] = {
        {1, -1, 1, 2, 9001},   // a row of the stored table
        {-1, 0, 2, 1, 9001},   // a row of the user's table
        {0, 1, 1, 2, 9002},    // both noted: the stored one is acted on
        {-1, -1, 2, 2, 9001},  // off the rows: nothing
        {-1, 7, 2, 2, 9001},   // no such row: nothing
    };
    for (const Case& c : cases) {
        ColorLutEditor e(&image);
        e.putToUserPref();
        e.putToUserPref();
        e.menuWillOpen(c.storedRow, c.userRow);
        e.removeMenuLut();
        EXPECT_EQ(e.lutsFile.size(), c.storedLeft) << c.storedRow << " " << c.userRow;
        EXPECT_EQ(e.lutsUser.size(), c.userLeft) << c.storedRow << " " << c.userRow;
        EXPECT_EQ(e.lutsFile.front()->index, c.storedKept);
    }
}

TEST_F(ColorLutEditorTest, ByFormulaOnComputesTheFormulasAndOffKeepsTheEntriesShown)
{
    ColorLutEditor e(&image);
    ASSERT_GE(e.clut->rgbs().count(), 256);   // drawn once from "x"
    e.clut->formulaR = QStringLiteral("x/2");
    e.clut->formulaG = e.clut->formulaB = QString();
    e.byFormulaChanged(false);
    // Off: the entries of "x" already computed stay, whatever the formulas say now.
    EXPECT_FALSE(e.clut->byFormula);
    EXPECT_TRUE(e.dirty);
    ASSERT_GE(e.clut->rgbs().count(), 256);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 65535);
    EXPECT_EQ(e.clut->rgbs().data()[255].y, 65535);
    e.byFormulaChanged(true);
    EXPECT_TRUE(e.clut->byFormula);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 32768) << "x / 2 at the last entry";
    EXPECT_EQ(e.clut->rgbs().data()[255].y, 0) << "an empty formula gives 0";

    // A formula table whose entries were never computed keeps them when it is switched off.
    auto lazy = namedLut("lazy", 9100);
    lazy->resetRgbs();
    e.setupWithLut(*lazy);
    e.byFormulaChanged(false);
    ASSERT_GE(e.clut->rgbs().count(), 256);
    EXPECT_EQ(e.clut->rgbs().data()[128].z, 32896);
}

// The editor's window run as a user runs it: the lists are tables, a right click on a row of the
// user's or the stored table offers "Remove", and OK keeps the lists as they were left.
struct ColorLutEditorWindowTest : ColorLutEditorTest {
    // The popped-up menu's "Remove", chosen with the keyboard as a user may.
    static void chooseRemoveInMenu(QStringList* titles, bool* enabled)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "a context menu is shown";
        for (QAction* a : menu->actions()) {
            titles->append(a->text());
            *enabled = *enabled || a->isEnabled();
        }
        if (!*enabled) {
            menu->close();
            return;
        }
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(menu, &down);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    }
    // A right click at the middle of `row` of the table (below its rows for -1), as the window
    // system delivers it: to the window, which makes the context menu event of the press.
    static void rightClickRow(QTableWidget* t, int row)
    {
        const QRect r = row >= 0 ? t->visualRect(t->model()->index(row, 0))
                                 : QRect(QPoint(4, t->viewport()->height() - 6), QSize(1, 1));
        const QPoint at = r.center();
        EXPECT_EQ(t->indexAt(at).row(), row);
        QWindow* handle = t->window()->windowHandle();
        ASSERT_NE(handle, nullptr);
        const QPointF inWindow(t->viewport()->mapTo(t->window(), at));
        // The menu's loop runs inside the press; the release comes once the menu is gone.
        qt_handleMouseEvent(handle, inWindow, handle->mapToGlobal(inWindow), Qt::RightButton, Qt::RightButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, 1000);
        qt_handleMouseEvent(handle, inWindow, handle->mapToGlobal(inWindow), Qt::NoButton, Qt::RightButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, 2000);
    }
};

TEST_F(ColorLutEditorWindowTest, TheContextMenuOfATableRemovesTheClickedRowFromItsOwnList)
{
    struct Case {
        int64_t table;
        int row;
        qsizetype storedLeft, userLeft;
        bool offered;
    };
    const Case cases[] = {
        {editClut::kListFile, 1, 1, 1, true},
        {editClut::kListUser, 0, 2, 0, true},
        {editClut::kListFile, -1, 2, 1, false},
    };
    for (const Case& c : cases) {
        Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{namedLut("mine", 7000)->encodeWithCoder()});
        image.ownLuts = {namedLut("stored b", 9002), namedLut("stored a", 9001)};
        int turn = 0;
        QStringList titles;
        bool enabled = false;
        int rowsBefore = -1, rowsAfter = -1;
        QString editedAfter;
        const auto pass = [&](dialogT& d) -> int64_t {
            auto* t = qobject_cast<QTableWidget*>(d.viewWithTag(c.table));
            if (!t)
                return 2;
            if (turn++ == 0) {
                rowsBefore = t->rowCount();
                QTimer::singleShot(0, t, [&, t] {
                    QTimer::singleShot(0, [&] { chooseRemoveInMenu(&titles, &enabled); });
                    rightClickRow(t, c.row);
                    // Nothing offered: the turn ends as a user ends it.
                    if (!enabled)
                        d.action(1);
                });
                return d.runModalLoop(false);
            }
            rowsAfter = t->rowCount();
            editedAfter = d.getString(editClut::kName);
            return 1;
        };
        EXPECT_EQ(colorLutEditorWith(&image, pass, nullptr), 0);
        EXPECT_EQ(titles, QStringList{QStringLiteral("Remove")});
        EXPECT_EQ(enabled, c.offered);
        EXPECT_EQ(image.ownLuts.size(), c.storedLeft) << c.table << " " << c.row;
        EXPECT_EQ(ColorLut::lutsUserPref().size(), c.userLeft) << c.table << " " << c.row;
        if (c.offered) {
            EXPECT_EQ(rowsAfter, rowsBefore - 1) << "the table shows the list without the row";
            EXPECT_EQ(editedAfter, QStringLiteral("stored a")) << "a right click does not choose the row to edit";
        }
        if (c.table == editClut::kListFile && c.offered) {
            ASSERT_EQ(image.ownLuts.size(), 1);
            EXPECT_EQ(image.ownLuts[0]->index, 9001) << "the clicked row (the second by number) went";
        }
    }
}

TEST_F(ColorLutEditorWindowTest, ARowChosenInATableIsEditedAndTheSwitchShowsItsFormulaFlag)
{
    auto fixed = namedLut("fixed", 9003);
    fixed->byFormula = false;
    image.ownLuts.append(fixed);
    int turn = 0;
    bool shownOn = false, shownOff = true;
    QString nameShown;
    const auto pass = [&](dialogT& d) -> int64_t {
        auto* stored = qobject_cast<QTableWidget*>(d.viewWithTag(editClut::kListFile));
        switch (turn++) {
        case 0:
            shownOn = d.isControlOn(editClut::kByFormula);
            EXPECT_EQ(stored->selectedItems().value(0)->row(), 0) << "the table in use is selected";
            stored->selectRow(2);
            return editClut::kListFile;
        case 1:
            nameShown = d.getString(editClut::kName);
            shownOff = d.isControlOn(editClut::kByFormula);
            d.setControlState(editClut::kByFormula, true);
            return editClut::kByFormula;
        default:
            return 2;
        }
    };
    EXPECT_EQ(colorLutEditorWith(&image, pass, nullptr), 257);
    EXPECT_TRUE(shownOn);
    EXPECT_EQ(nameShown, QStringLiteral("fixed"));
    EXPECT_FALSE(shownOff);
    EXPECT_EQ(turn, 3);
    EXPECT_FALSE(image.ownLuts[2]->byFormula) << "Cancel keeps nothing";
}

TEST_F(ColorLutEditorWindowTest, RegressionTheEditorWindowIsTallEnoughForItsControls)
{
    // A window smaller than its contents squeezes the lists, fields and colour boxes over each
    // other, and a click lands on the wrong control.
    QSize window, needed;
    const auto pass = [&](dialogT& d) -> int64_t {
        if (WindowNS* w = d.window(); w && w->contentView()) {
            window = w->contentView()->size();
            needed = w->contentView()->minimumSizeHint();
        }
        return 2;
    };
    EXPECT_EQ(colorLutEditorWith(&image, pass, nullptr), 257);
    ASSERT_TRUE(needed.isValid());
    EXPECT_GE(window.height(), needed.height()) << window.width() << "x" << window.height() << " needs " << needed.width() << "x" << needed.height();
    EXPECT_GE(window.width(), needed.width());
}

} // namespace
