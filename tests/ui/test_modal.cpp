// The modal loops, driven by posted events: no sleeps, the loops end when the events arrive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/EventNS.h"
#include "ui/ModalDialogNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "ui/menuT.h"
#include "core/appleScript.h"
#include "tests/ui/uiTestWindows.h"

using namespace uitest;

// The program's OK and Cancel row (ui/formBuilding.h, whose `tagged` would meet the test
// windows' own in this folder's unity batches).
void addOkCancel(WindowNS* window, QBoxLayout* layout, WindowControllerNS* owner);

namespace {

// A left press in the middle of `w` as the platform delivers it: to its platform window first.
void postPlatformPress(WindowNS* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QCoreApplication::postEvent(w->windowHandle(), new QMouseEvent(QEvent::MouseButtonPress, local, w->mapToGlobal(local),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
}

class ModalLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestNibs();
        watchdog = std::make_unique<Watchdog>();
        dlg = std::make_unique<CountingDialog>();
        ASSERT_TRUE(dlg->isOpen());
        dlg->show();
        // Placement and activation settle before events are made from the window's geometry.
        drain();
    }
    std::unique_ptr<Watchdog> watchdog;
    std::unique_ptr<CountingDialog> dlg;
};

TEST_F(ModalLoop, OkAndCancelEndTheItemLoop)
{
    soon([this] { postClick(dlg->viewWithTag(1)); });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
    EXPECT_FALSE(dlg->modalRunning);
    soon([this] { postClick(dlg->viewWithTag(2)); });
    EXPECT_EQ(dlg->runModalLoop(false), 2);
}

// An item that opens a panel of its own (the file panel a dialog's "file..." button opens) runs
// the panel's loop before the dialog's next turn: the dialog's window keeps its level while the
// panel is up, since taking it down and up again there lost the panel's input, and has its own
// level back once the panel has gone.
TEST_F(ModalLoop, RegressionAnItemsOwnPanelRunsWhileTheDialogKeepsItsLevel)
{
    WindowNS* w = dlg->window();
    ASSERT_NE(w, nullptr);
    const int before = w->level();
    soon([this] { postClick(dlg->viewWithTag(5)); });
    ASSERT_EQ(dlg->runModalLoop(false), 5);
    QDialog panel;
    panel.setModal(true);
    std::vector<int> levelsWhilePanelUp;
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &panel, [&] {
        levelsWhilePanelUp.push_back(w->level());
        if (++turns == 6)
            panel.accept();
    });
    tick.start(30);
    EXPECT_EQ(panel.exec(), QDialog::Accepted);
    tick.stop();
    for (int level : levelsWhilePanelUp)
        EXPECT_EQ(level, WindowNS::ModalPanelLevel);
    QElapsedTimer waited;
    waited.start();
    while (w->level() != before && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w->level(), before);
}

TEST_F(ModalLoop, AnotherButtonReturnsItsTagAndTheDialogStaysOpen)
{
    soon([this] { postClick(dlg->viewWithTag(5)); });
    EXPECT_EQ(dlg->runModalLoop(false), 5);
    EXPECT_TRUE(dlg->isOpen());
    soon([this] { postClick(dlg->viewWithTag(1)); });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
}

TEST_F(ModalLoop, CheckBoxActionIsAnItem)
{
    soon([this] { postClick(dlg->viewWithTag(12), Qt::LeftButton, QPointF(6, dlg->viewWithTag(12)->height() / 2.0)); });
    EXPECT_EQ(dlg->runModalLoop(false), 12);
    EXPECT_TRUE(dlg->isControlOn(12));
}

TEST_F(ModalLoop, FilterTurnsAKeyIntoAnItem)
{
    soon([this] {
        QCoreApplication::postEvent(dlg->viewWithTag(10), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    });
    int calls = 0;
    int64_t item = dlg->runModalLoop(false, [&](int64_t, const EventNS* e) -> int64_t {
        ++calls;
        return e && e->type == EventTypeNS::KeyDown && e->characters == "x" ? 7 : 0;
    });
    EXPECT_EQ(item, 7);
    EXPECT_GT(calls, 0);
    // The key that ended the loop was not dispatched to the field.
    EXPECT_TRUE(dlg->getString(10).isEmpty());
}

TEST_F(ModalLoop, ClicksIntoAnotherWindowDoNothing)
{
    CountingDialog other;
    other.show();
    soon([&] {
        postClick(other.viewWithTag(1));
        soon([this] { postClick(dlg->viewWithTag(2)); });
    });
    EXPECT_EQ(dlg->runModalLoop(false), 2);
    EXPECT_TRUE(other.actions.empty());
}

// Fault: the loop never handed left mouse-downs to the dialog's filter, so a dialog steered by
// clicks outside it (the fast animation slows down on one) never saw them.
TEST_F(ModalLoop, LeftMouseDownsReachTheFilterInsideAndOutsideTheDialog)
{
    CountingDialog other;
    other.show();
    drain();
    WindowNS* otherWindow = other.window();
    ASSERT_NE(otherWindow, nullptr);
    ASSERT_NE(otherWindow->windowHandle(), nullptr);
    soon([&] {
        // As the platform delivers a click: to the other window's platform window first.
        postPlatformPress(otherWindow);
        // Straight to a control of the other window.
        postClick(other.viewWithTag(1));
        soon([this] { postClick(dlg->viewWithTag(5)); });
    });
    int outside = 0, inside = 0;
    const int64_t item = dlg->runModalLoop(false, [&](int64_t it, const EventNS* e) -> int64_t {
        if (e && e->type == EventTypeNS::LeftMouseDown) {
            outside += e->window == otherWindow;
            inside += e->window == dlg->window();
        }
        return it;
    });
    EXPECT_EQ(item, 5) << "the dialog's own click still gives its item";
    EXPECT_EQ(outside, 2) << "each click outside reaches the filter once";
    EXPECT_EQ(inside, 1);
    EXPECT_TRUE(other.actions.empty()) << "the other window's input is still dropped";
}

TEST_F(ModalLoop, FileMenuIsDisabledWhileTheLoopRunsAndRestoredAfter)
{
    struct Menus {
        menuT file;
        Menus()
        {
            file.create("File", nullptr);
            file.insertInMainMenu(nullptr, false);
        }
        ~Menus() { file.removeFromMainMenu(); }
    } menus;
    QAction* item = nullptr;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (a->menu() == menus.file.nsMenu)
            item = a;
    ASSERT_NE(item, nullptr);
    bool enabledInside = true;
    soon([&] {
        enabledInside = item->isEnabled();
        postClick(dlg->viewWithTag(1));
    });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
    EXPECT_FALSE(enabledInside);
    EXPECT_TRUE(item->isEnabled());

    // A File menu that was disabled stays disabled.
    item->setEnabled(false);
    soon([this] { postClick(dlg->viewWithTag(1)); });
    dlg->runModalLoop(false);
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(ModalLoop, ModalSlideFieldStopsTheLoopWithItsTag)
{
    dlg->setString(22, "10");
    QWidget* f = dlg->viewWithTag(22);
    // Press inside, drag 7 points below the field, release there.
    soon([f] { postDrag(f, {QPointF(f->width() / 2.0, f->height() + 7.0)}); });
    EXPECT_EQ(dlg->runModalLoop(false), 22);
    EXPECT_EQ(dlg->getString(22), "7");
}

// ---- ModalDialogNS ------------------------------------------------------------------------

TEST_F(ModalLoop, ApplicationDefinedEventsOfSubtypeOneOrTwoGiveTheirItem)
{
    WindowNS* w = dlg->window();
    soon([w] {
        ApplicationNS::postApplicationEvent(w, 3, 9, 0); // no item
        ApplicationNS::postApplicationEvent(w, 2, 4, 0);
    });
    std::vector<int64_t> seen;
    int64_t item = ModalDialogNS(
        w,
        [&](int64_t it, const EventNS* e) {
            if (e && e->type == EventTypeNS::ApplicationDefined && e->window == w)
                seen.push_back(it);
            return it;
        },
        {});
    EXPECT_EQ(item, 4);
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 4}));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->level(), WindowNS::NormalLevel);
}

TEST_F(ModalLoop, ClickGivesTheTagOfTheViewUnderIt)
{
    WindowNS* w = dlg->window();
    const uint32_t style = w->styleMask();
    uint32_t styleInside = 0;
    soon([&] {
        styleInside = w->styleMask();
        postClick(dlg->viewWithTag(13)); // the matrix
    });
    EXPECT_EQ(ModalDialogNS(w, nullptr, {}), 13);
    EXPECT_EQ(styleInside & WindowNS::Closable, 0u);
    EXPECT_EQ(w->styleMask(), style);
}

TEST_F(ModalLoop, ClickOnAnUntaggedViewGivesTheEnclosingTag)
{
    WindowNS* w = dlg->window();
    auto* box = dlg->viewWithTag(31);
    QLabel* deep = qobject_cast<QLabel*>(dlg->viewWithTag(40));
    auto* inner = deep->parentWidget(); // untagged, inside the box with tag 31
    ASSERT_NE(inner, box);
    soon([inner] { postClick(inner); });
    EXPECT_EQ(ModalDialogNS(w, nullptr, {}), 31);
}

TEST_F(ModalLoop, OtherWindowsLoseTheirCloseButtonsForTheDuration)
{
    CountingDialog other;
    WindowNS* o = other.window();
    o->setStyleMask(WindowNS::Titled | WindowNS::Closable);
    uint32_t inside = 0;
    soon([&] {
        inside = o->styleMask();
        ApplicationNS::postApplicationEvent(dlg->window(), 1, 1, 0);
    });
    EXPECT_EQ(ModalDialogNS(dlg->window(), nullptr, {o}), 1);
    EXPECT_EQ(inside & WindowNS::Closable, 0u);
    EXPECT_NE(o->styleMask() & WindowNS::Closable, 0u);
}

// Fault: the bare-window loop dropped another window's input at its platform window before its
// filter saw it, so a dialog steered by clicks outside it (the mask editor, the fast animation)
// never saw those clicks.
TEST_F(ModalLoop, BareWindowLoopShowsItsFilterClicksMeantForOtherWindows)
{
    CountingDialog other;
    other.show();
    drain();
    WindowNS* otherWindow = other.window();
    ASSERT_NE(otherWindow, nullptr);
    ASSERT_NE(otherWindow->windowHandle(), nullptr);
    WindowNS* w = dlg->window();
    soon([&] {
        // As the platform delivers a click: to the other window's platform window first.
        postPlatformPress(otherWindow);
        // Straight to a control of the other window.
        postClick(other.viewWithTag(1));
        soon([this] { postClick(dlg->viewWithTag(13)); });
    });
    int outside = 0, inside = 0;
    std::vector<int64_t> outsideItems;
    const int64_t item = ModalDialogNS(
        w,
        [&](int64_t it, const EventNS* e) -> int64_t {
            if (e && e->type == EventTypeNS::LeftMouseDown) {
                if (e->window == otherWindow) {
                    ++outside;
                    outsideItems.push_back(it);
                }
                inside += e->window == w;
            }
            return it;
        },
        {});
    EXPECT_EQ(item, 13) << "the dialog's own click still gives its item";
    EXPECT_EQ(outside, 2) << "each click outside reaches the filter once";
    EXPECT_EQ(outsideItems, (std::vector<int64_t>{0, 0})) << "a click outside is no item of the dialog";
    EXPECT_EQ(inside, 1);
    EXPECT_TRUE(other.actions.empty()) << "the other window's input is still dropped";
}

// The filter may end the loop on a click outside, by answering an item for it.
TEST_F(ModalLoop, BareWindowLoopEndsWhenTheFilterAnswersAnItemForAClickOutside)
{
    CountingDialog other;
    other.show();
    drain();
    WindowNS* otherWindow = other.window();
    soon([&] {
        postPlatformPress(otherWindow);
    });
    const int64_t item = ModalDialogNS(
        dlg->window(),
        [&](int64_t it, const EventNS* e) -> int64_t {
            return e && e->type == EventTypeNS::LeftMouseDown && e->window == otherWindow ? 2 : it;
        },
        {});
    EXPECT_EQ(item, 2);
    EXPECT_TRUE(other.actions.empty());
}

// Input that comes while the bare-window loop ends (queued behind the click that gave its item)
// is not lost with that turn: the dialog's own is its next turn's, another window's reaches that
// window once the session is over.
struct BehindTheItemCase {
    const char* name;
    // Posts the first turn's item and, right behind it, the next one's.
    void (*post)(CountingDialog& d);
    int64_t first;
    int64_t second;
};

class ModalLoopBehindTheItem : public ModalLoop, public ::testing::WithParamInterface<BehindTheItemCase> {};

TEST_P(ModalLoopBehindTheItem, RegressionBareWindowLoopHandsItOnToTheNextTurn)
{
    WindowNS* w = dlg->window();
    soon([this] { GetParam().post(*dlg); });
    EXPECT_EQ(ModalDialogNS(w, nullptr, {}), GetParam().first);
    EXPECT_EQ(ModalDialogNS(w, nullptr, {}), GetParam().second) << "what came behind is the next turn's item";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModalLoopBehindTheItem,
    ::testing::Values(BehindTheItemCase{"SecondClick",
                                        [](CountingDialog& d) {
                                            postClick(d.viewWithTag(13));
                                            postClick(d.viewWithTag(31));
                                        },
                                        13, 31},
                      BehindTheItemCase{"PostedItem",
                                        [](CountingDialog& d) {
                                            ApplicationNS::postApplicationEvent(d.window(), 1, 4, 0);
                                            ApplicationNS::postApplicationEvent(d.window(), 2, 6, 0);
                                        },
                                        4, 6}),
    [](const ::testing::TestParamInfo<BehindTheItemCase>& i) { return std::string(i.param.name); });

TEST_F(ModalLoop, RegressionBareWindowLoopHandsOnAnotherWindowsClickBehindItsItem)
{
    CountingDialog other;
    other.show();
    drain();
    soon([&] {
        postClick(dlg->viewWithTag(13));
        postClick(other.viewWithTag(1));
    });
    EXPECT_EQ(ModalDialogNS(dlg->window(), nullptr, {}), 13);
    QElapsedTimer waited;
    waited.start();
    while (other.actions.empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(other.actions, (std::vector<int64_t>{1})) << "the click reaches its window after the session";
}

// A dialog that also records what its text field (10) held at each action, to show the order in
// which clicks and keys reached it.
class OrderRecordingDialog : public CountingDialog {
public:
    std::vector<QString> textAtAction;
    bool action(int64_t tag) override
    {
        textAtAction.push_back(getString(10));
        return CountingDialog::action(tag);
    }
};

// Input for another window queued behind the click that ends the item loop: a click on a
// button, a key into a field, a second click. It comes as the platform delivers it (to that
// window's platform window, the key to its focused field) or straight to its controls.
struct OtherWindowBehindTheItemCase {
    const char* name;
    bool viaPlatformWindow;
};

class ItemLoopOtherWindowBehindTheItem : public ModalLoop,
                                         public ::testing::WithParamInterface<OtherWindowBehindTheItemCase> {};

// Fault: the item loop dropped another window's input that came while it was ending, so the
// user's first click or key in another window right after closing a dialog was lost.
TEST_P(ItemLoopOtherWindowBehindTheItem, RegressionReachesThatWindowOnceInItsOrderAfterTheSession)
{
    OrderRecordingDialog other;
    other.show();
    drain();
    WindowNS* otherWindow = other.window();
    ASSERT_NE(otherWindow, nullptr);
    ASSERT_NE(otherWindow->windowHandle(), nullptr);
    QWidget* button = other.viewWithTag(5);
    QWidget* field = other.viewWithTag(10);
    // The key goes to the focused field; the button keeps the focus where it is, so that the
    // key after the first click still goes there.
    button->setFocusPolicy(Qt::NoFocus);
    field->setFocus();
    const bool viaPlatform = GetParam().viaPlatformWindow;
    // The platform makes each event as it delivers it, in its turn; events made all at once
    // before they are delivered share one event point, which the delivery of the first moves.
    auto platformDelivers = [w = QPointer<QWindow>(otherWindow->windowHandle())](std::function<QEvent*()> make) {
        QMetaObject::invokeMethod(
            w.data(),
            [w, make] {
                std::unique_ptr<QEvent> e(make());
                if (w)
                    QCoreApplication::sendEvent(w, e.get());
            },
            Qt::QueuedConnection);
    };
    auto clickOther = [&] {
        if (!viaPlatform) {
            postClick(button);
            return;
        }
        const QPointF local = button->mapTo(otherWindow, QPointF(button->width() / 2.0, button->height() / 2.0));
        const QPointF global = otherWindow->mapToGlobal(local);
        platformDelivers([local, global] {
            return new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                                   Qt::NoModifier);
        });
        platformDelivers([local, global] {
            return new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                   Qt::NoModifier);
        });
    };
    auto typeOther = [&] {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            if (viaPlatform)
                platformDelivers(
                    [type] { return new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
            else
                QCoreApplication::postEvent(field,
                                            new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        }
    };
    soon([&] {
        postClick(dlg->viewWithTag(1));
        clickOther();
        typeOther();
        clickOther();
    });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
    QElapsedTimer waited;
    waited.start();
    while (other.actions.size() < 2 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    drain();
    EXPECT_EQ(other.actions, (std::vector<int64_t>{5, 5})) << "each click reaches its window once";
    EXPECT_EQ(other.textAtAction, (std::vector<QString>{QString(), QStringLiteral("x")}))
        << "the key reaches it between the clicks";
    EXPECT_EQ(other.getString(10), "x");
    EXPECT_EQ(dlg->actions, (std::vector<int64_t>{1})) << "the dialog that ended takes none of it";
    EXPECT_TRUE(dlg->getString(10).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemLoopOtherWindowBehindTheItem,
                         ::testing::Values(OtherWindowBehindTheItemCase{"ToItsControls", false},
                                           OtherWindowBehindTheItemCase{"AsThePlatformDeliversIt", true}),
                         [](const ::testing::TestParamInfo<OtherWindowBehindTheItemCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(ModalLoop, SlideFieldChangeReachesTheLoopThroughThePostedEvent)
{
    dlg->setString(20, "3");
    QWidget* f = dlg->viewWithTag(20);
    soon([f] { postWheel(f, 240); });
    // The filter may still change the item: here it passes it.
    int64_t item = ModalDialogNS(dlg->window(), [](int64_t it, const EventNS*) { return it; }, {});
    EXPECT_EQ(item, 20);
    EXPECT_EQ(dlg->getString(20), "5");
}

// A slide field put into typing mode by a double click, with `digit` typed over its value.
void typeIntoSlideField(QWidget* f, const QString& digit)
{
    const QPointF local(f->width() / 2.0, f->height() / 2.0);
    QMouseEvent twice(QEvent::MouseButtonDblClick, local, f->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(f, &twice);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + digit.toInt(), Qt::NoModifier, digit);
    QCoreApplication::sendEvent(f, &key);
}

// A click on `button` while `field` is being edited: its press takes the focus from the field
// first (as the window system has it, whether or not the window is active here), and its release
// comes right behind it.
void clickEndingTheEdit(QWidget* field, QWidget* button)
{
    QFocusEvent leaving(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(field, &leaving);
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
}

// The edit of a field ends when a click moves the focus to a button, or at Return: the field's
// item ends the loop's turn, and the button's click, or the default button Return presses, is the
// item of the next turn (it is not lost with the first item). A Cancel click posted later comes
// after it.
struct EndedEditCase {
    const char* name;
    bool withReturn;
};

class ModalLoopEndedEdit : public ModalLoop, public ::testing::WithParamInterface<EndedEditCase> {};

TEST_P(ModalLoopEndedEdit, GivesTheFieldsItemThenTheButtons)
{
    auto* ok = qobject_cast<QPushButton*>(dlg->viewWithTag(1));
    ASSERT_NE(ok, nullptr);
    ok->setDefault(true);
    QWidget* f = dlg->viewWithTag(20);
    dlg->setString(20, "3");
    const bool withReturn = GetParam().withReturn;
    soon([f, ok, withReturn] {
        typeIntoSlideField(f, QStringLiteral("7"));
        if (withReturn) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(f, &enter);
            return;
        }
        clickEndingTheEdit(f, ok);
    });
    EXPECT_EQ(dlg->runModalLoop(false), 20);
    EXPECT_EQ(dlg->getString(20), "7");
    soon([this] { soon([this] { postClick(dlg->viewWithTag(2)); }); });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModalLoopEndedEdit,
                         ::testing::Values(EndedEditCase{"ClickOnOk", false}, EndedEditCase{"ReturnKey", true}),
                         [](const ::testing::TestParamInfo<EndedEditCase>& i) { return std::string(i.param.name); });

// A dialog whose turn ended on a field's item, then taken down without another turn: the click
// on OK that came behind the field's item is not delivered to its hidden button.
TEST_F(ModalLoop, RegressionInputBehindTheLastTurnDoesNotPressTheHiddenDialogsButton)
{
    auto* ok = qobject_cast<QPushButton*>(dlg->viewWithTag(1));
    ASSERT_NE(ok, nullptr);
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, ok, [&clicks] { ++clicks; });
    QWidget* f = dlg->viewWithTag(20);
    soon([f, ok] {
        typeIntoSlideField(f, QStringLiteral("7"));
        clickEndingTheEdit(f, ok);
    });
    EXPECT_EQ(dlg->runModalLoop(false), 20);
    dlg->hide();
    drain();
    EXPECT_EQ(clicks, 0) << "the hidden dialog's OK was pressed after its last turn";
}

// A field's edit that ends at Return in a window without a default button keeps the key.
TEST_F(ModalLoop, ReturnEndingAnEditWithoutADefaultButtonIsTheFieldsAlone)
{
    QWidget* f = dlg->viewWithTag(20);
    dlg->setString(20, "3");
    soon([f] {
        typeIntoSlideField(f, QStringLiteral("4"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(f, &enter);
        EXPECT_TRUE(enter.isAccepted());
    });
    EXPECT_EQ(dlg->runModalLoop(false), 20);
    EXPECT_EQ(dlg->getString(20), "4");
}

// Return typed into a slide field of a dialog with a default button ends the field's edit and
// goes on to press the button: the dialog, run turn by turn as its callers run it, ends with OK
// and the typed value. The key comes as the platform delivers it, to the dialog's window.
TEST_F(ModalLoop, RegressionReturnInASlideFieldEndsTheDialogWithOk)
{
    auto* ok = qobject_cast<QPushButton*>(dlg->viewWithTag(1));
    ASSERT_NE(ok, nullptr);
    ok->setDefault(true);
    QWidget* f = dlg->viewWithTag(20);
    WindowNS* w = dlg->window();
    ASSERT_NE(w->windowHandle(), nullptr);
    dlg->setString(20, "3");
    soon([f, w] {
        typeIntoSlideField(f, QStringLiteral("7"));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(w->windowHandle(),
                                        new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    });
    std::vector<int64_t> items;
    int64_t item = 0;
    do {
        item = dlg->runModalLoop(false);
        items.push_back(item);
    } while (item > 2 && items.size() < 4);
    EXPECT_EQ(items, (std::vector<int64_t>{20, 1})) << "the field's item, then OK";
    EXPECT_EQ(dlg->getString(20), "7");
}

// A user types a value into a text or number field whose action takes it and presses Return once, in a
// dialog with the program's OK and Cancel row (OK the default, Return and Enter its keys): the
// caller, taking the items turn by turn, sees the field's item (and stores the typed value)
// before OK ends the dialog. Return comes to the field, or as the platform delivers it, to the
// dialog's window; the release follows the press.
WindowNS* buildReturnFieldForm(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(120, 120, 300, 140), WindowNS::Titled | WindowNS::Closable);
    w->setShowsMenuBar(false);
    auto* l = new QVBoxLayout(w->contentView());
    auto* field = tagged(new QLineEdit, 10);
    setControlActionNS(field, "action:", owner);
    l->addWidget(field);
    auto* number = tagged(new QDoubleSpinBox, 11);
    number->setDecimals(1);
    number->setRange(0, 100);
    setControlActionNS(number, "action:", owner);
    l->addWidget(number);
    addOkCancel(w, l, owner);
    return w;
}

struct ReturnInATextFieldCase {
    const char* name;
    int64_t fieldTag; // 10 the text field, 11 the number field
    bool toThePlatformWindow;
};

class ModalLoopReturnInATextField : public ::testing::TestWithParam<ReturnInATextFieldCase> {};

TEST_P(ModalLoopReturnInATextField, RegressionTheFieldsValueIsTakenBeforeOk)
{
    Watchdog watchdog;
    if (!nibNS::hasNib("ReturnFieldForm"))
        nibNS::registerNib("ReturnFieldForm", buildReturnFieldForm);
    dialogT dlg("ReturnFieldForm");
    ASSERT_TRUE(dlg.isOpen());
    dlg.show();
    drain();
    auto* ok = qobject_cast<QPushButton*>(dlg.viewWithTag(1));
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ok->isDefault());
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, ok, [&okClicks] { ++okClicks; });
    const int64_t tag = GetParam().fieldTag;
    QWidget* field = dlg.viewWithTag(tag);
    ASSERT_NE(field, nullptr);
    WindowNS* w = dlg.window();
    ASSERT_NE(w->windowHandle(), nullptr);
    const auto fieldText = [field] {
        if (auto* e = qobject_cast<QLineEdit*>(field))
            return e->text();
        auto* n = qobject_cast<QAbstractSpinBox*>(field);
        return n ? n->text() : QString();
    };
    if (auto* e = qobject_cast<QLineEdit*>(field)) {
        e->setText(QStringLiteral("1"));
        e->selectAll();
    } else if (auto* n = qobject_cast<QDoubleSpinBox*>(field)) {
        n->setValue(1);
        n->selectAll();
    }
    field->setFocus(Qt::MouseFocusReason);
    const bool toWindow = GetParam().toThePlatformWindow;
    soon([field, w, toWindow] {
        QObject* to = toWindow ? static_cast<QObject*>(w->windowHandle()) : static_cast<QObject*>(field);
        const QString typed = QStringLiteral("2.5");
        for (QChar c : typed) {
            const int key = c == QLatin1Char('.') ? Qt::Key_Period : Qt::Key_0 + c.digitValue();
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(to, new QKeyEvent(type, key, Qt::NoModifier, QString(c)));
        }
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(to, new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    });
    std::vector<int64_t> items;
    QString stored;
    int64_t item = 0;
    do {
        item = dlg.runModalLoop(false);
        items.push_back(item);
        if (item == tag)
            stored = fieldText();
    } while (item > 2 && items.size() < 4);
    EXPECT_EQ(items, (std::vector<int64_t>{tag, 1})) << "the field's item, then OK";
    EXPECT_EQ(stored, QStringLiteral("2.5")) << "the value the field's item took";
    EXPECT_EQ(okClicks, 1) << "OK pressed once";
}

INSTANTIATE_TEST_SUITE_P(Cases, ModalLoopReturnInATextField,
                         ::testing::Values(ReturnInATextFieldCase{"TextFieldToTheField", 10, false},
                                           ReturnInATextFieldCase{"TextFieldAsThePlatformDeliversIt", 10, true},
                                           ReturnInATextFieldCase{"NumberFieldToTheField", 11, false},
                                           ReturnInATextFieldCase{"NumberFieldAsThePlatformDeliversIt", 11, true}),
                         [](const ::testing::TestParamInfo<ReturnInATextFieldCase>& i) {
                             return std::string(i.param.name);
                         });

// A user types a value into a field of the same dialog and clicks OK with the mouse, no Return:
// the field's item (and the typed value) comes before OK, as at Return. Clicked, Cancel takes
// nothing typed into the text field: the dialog ends with Cancel alone.
struct ClickAfterTypingCase {
    const char* name;
    int64_t fieldTag; // 10 the text field
    int64_t buttonTag; // 1 OK, 2 Cancel
    std::vector<int64_t> items;
};

class ModalLoopClickAfterTyping : public ::testing::TestWithParam<ClickAfterTypingCase> {};

TEST_P(ModalLoopClickAfterTyping, RegressionTheTypedValueIsTakenBeforeOkAndNotByCancel)
{
    Watchdog watchdog;
    if (!nibNS::hasNib("ReturnFieldForm"))
        nibNS::registerNib("ReturnFieldForm", buildReturnFieldForm);
    dialogT dlg("ReturnFieldForm");
    ASSERT_TRUE(dlg.isOpen());
    dlg.show();
    // Typed into and clicked as a user does, in the active window: the press moves the focus.
    QApplication::setActiveWindow(dlg.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.window()));
    drain();
    const ClickAfterTypingCase& k = GetParam();
    auto* button = qobject_cast<QPushButton*>(dlg.viewWithTag(k.buttonTag));
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, button, [&clicks] { ++clicks; });
    auto* field = qobject_cast<QLineEdit*>(dlg.viewWithTag(k.fieldTag));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("1"));
    field->selectAll();
    field->setFocus(Qt::MouseFocusReason);
    soon([field, button] {
        QTest::keyClicks(field, QStringLiteral("2.5"));
        QTest::mouseClick(button, Qt::LeftButton);
    });
    std::vector<int64_t> items;
    QString stored;
    int64_t item = 0;
    do {
        item = dlg.runModalLoop(false);
        items.push_back(item);
        if (item == k.fieldTag)
            stored = field->text();
    } while (item > 2 && items.size() < 4);
    EXPECT_EQ(items, k.items);
    EXPECT_EQ(stored, k.items.size() > 1 ? QStringLiteral("2.5") : QString()) << "the value the field's item took";
    EXPECT_EQ(clicks, 1) << "the button pressed once";
}

INSTANTIATE_TEST_SUITE_P(Cases, ModalLoopClickAfterTyping,
                         ::testing::Values(ClickAfterTypingCase{"TextFieldThenOk", 10, 1, {10, 1}},
                                           ClickAfterTypingCase{"TextFieldThenCancel", 10, 2, {2}}),
                         [](const ::testing::TestParamInfo<ClickAfterTypingCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- GetTextDialog ------------------------------------------------------------------------

// The front window that shows the prompt, found from inside the dialog's loop.
WindowNS* textDialogWindow()
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* l = qobject_cast<QLabel*>(viewWithTagNS(w->contentView(), 4)); l && l->text() == "Name:")
            return w;
    return nullptr;
}

TEST(GetText, OkReturnsTheTextAndCancelLeavesIt)
{
    Watchdog watchdog;
    QString text = "old";
    bool sawField = false;
    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        QWidget* field = viewWithTagNS(w->contentView(), 5);
        sawField = qobject_cast<QLineEdit*>(field)->text() == "old";
        // Clicks on the field and the prompt do not end the dialog.
        postClick(field);
        postClick(viewWithTagNS(w->contentView(), 4));
        QVControl::setStringValue(field, "new name");
        postClick(viewWithTagNS(w->contentView(), 1));
    });
    EXPECT_EQ(GetTextDialogPlain(&text, "Name:", nullptr, nullptr, true, 183), 0);
    EXPECT_TRUE(sawField);
    EXPECT_EQ(text, "new name");

    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        QVControl::setStringValue(viewWithTagNS(w->contentView(), 5), "ignored");
        postClick(viewWithTagNS(w->contentView(), 2));
    });
    EXPECT_EQ(GetTextDialogPlain(&text, "Name:", nullptr, nullptr, true, 183), 257);
    EXPECT_EQ(text, "new name");
}

// A key typed right behind the click on OK belongs to no field of the dialog: the text answered
// is the one OK was clicked on.
TEST(GetText, RegressionAKeyBehindTheClickOnOkLeavesTheAnsweredText)
{
    Watchdog watchdog;
    QString text = "old";
    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        QWidget* field = viewWithTagNS(w->contentView(), 5);
        QVControl::setStringValue(field, "new name");
        postClick(viewWithTagNS(w->contentView(), 1));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    });
    EXPECT_EQ(GetTextDialogPlain(&text, "Name:", nullptr, nullptr, true, 183), 0);
    EXPECT_EQ(text, "new name");
}

// A wheel step over the slide field right behind the click on OK does not step the value answered.
TEST(GetText, RegressionAWheelStepBehindTheClickOnOkLeavesTheAnsweredValue)
{
    Watchdog watchdog;
    SlideTextEdit rules;
    rules.step = 5;
    QString text = "10";
    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        postClick(viewWithTagNS(w->contentView(), 1));
        postWheel(viewWithTagNS(w->contentView(), 5), 120);
    });
    EXPECT_EQ(GetTextDialog(&text, "Name:", nullptr, nullptr, &rules, false, 183), 0);
    EXPECT_EQ(text, "10");
}

TEST(GetText, SlideFieldSteppingAndReturnKey)
{
    Watchdog watchdog;
    SlideTextEdit rules;
    rules.step = 5;
    QString text = "10";
    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        auto* field = qobject_cast<SlideTextEditNS*>(viewWithTagNS(w->contentView(), 5));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->slideTextEdit(), &rules);
        postWheel(field, 120); // one step of 5
        // Return presses OK once the step has been shown.
        soon([w] {
            QWidget* f = viewWithTagNS(w->contentView(), 5);
            QCoreApplication::postEvent(f, new QKeyEvent(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier));
            ApplicationNS::postApplicationEvent(w, 1, 1, 0);
        });
    });
    EXPECT_EQ(GetTextDialog(&text, "Name:", nullptr, nullptr, &rules, false, 183), 0);
    EXPECT_EQ(text, "15");
    // The caller's rules outlive the dialog and no longer point at its field.
    EXPECT_EQ(rules.nsid_, nullptr);
}

TEST(GetText, ShownAsASheetRunsTheSameWay)
{
    Watchdog watchdog;
    registerTestNibs();
    CountingDialog parent;
    parent.show();
    QString text;
    soon([&] {
        WindowNS* w = textDialogWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isSheet());
        QVControl::setStringValue(viewWithTagNS(w->contentView(), 5), "sheet");
        postClick(viewWithTagNS(w->contentView(), 1));
    });
    EXPECT_EQ(GetTextDialogPlain(&text, "Name:", nullptr, parent.window(), true, 183), 0);
    EXPECT_EQ(text, "sheet");
}

} // namespace

namespace {

class HelpDialog : public dialogT {
public:
    HelpDialog() : dialogT("TestControls", nullptr, "general.html#testpage", -2) {}
};

TEST(ModalHelp, HelpButtonOpensThePageAndTheLoopGoesOn)
{
    registerTestNibs();
    Watchdog watchdog;
    int opened = 0;
    QString page;
    registerAppleScriptHandler("Safari", [&](const QString& source) -> std::optional<AppleScriptReply> {
        ++opened;
        page = source;
        return AppleScriptReply();
    });
    HelpDialog dlg;
    dlg.show();
    QWidget* help = dlg.helpControl.nsid_;
    ASSERT_NE(help, nullptr);
    soon([&] {
        postClick(help);
        soon([&] { postClick(dlg.viewWithTag(1)); });
    });
    EXPECT_EQ(dlg.runModalLoop(false), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(page.contains("Qorvane manual/general.html#testpage"));
    registerAppleScriptHandler("Safari", {});
}

} // namespace

namespace {

// A dialog whose idle step chooses an item once it has been asked to.
class IdleChoosingDialog : public CountingDialog {
public:
    int64_t chooseOnIdle = 0;
    void idle() override
    {
        if (chooseOnIdle > 0 && modalRunning) {
            const int64_t tag = chooseOnIdle;
            chooseOnIdle = 0;
            action(tag);
        }
    }
};

struct ChoiceCase {
    const char* how;
    // Arranges, before the loop runs, for item 5 to be chosen without any input event.
    std::function<void(IdleChoosingDialog&)> arrange;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.how; }

class ModalLoopItemWithoutInput : public ::testing::TestWithParam<ChoiceCase> {};

// The item loop ends as soon as an item is chosen, however it was chosen: no mouse or key event
// follows here, so a loop that only looks after input events would run into the watchdog.
TEST_P(ModalLoopItemWithoutInput, EndsAtOnce)
{
    registerTestNibs();
    IdleChoosingDialog dlg;
    ASSERT_TRUE(dlg.isOpen());
    dlg.show();
    drain();
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        if (ModalLoopNS* l = ModalLoopNS::current())
            l->stop(-999);
    });
    watchdog.start(5000);
    GetParam().arrange(dlg);
    EXPECT_EQ(dlg.runModalLoop(false), 5);
    EXPECT_FALSE(watchdogFired) << "the loop waited for an input event after the item was chosen";
    EXPECT_FALSE(dlg.modalRunning);
    EXPECT_TRUE(dlg.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ModalLoopItemWithoutInput,
    ::testing::Values(
        ChoiceCase{"ProgrammaticClick",
                   [](IdleChoosingDialog& d) {
                       auto* b = qobject_cast<QAbstractButton*>(d.viewWithTag(5));
                       ASSERT_NE(b, nullptr);
                       soon([b] { b->click(); });
                   }},
        ChoiceCase{"ActionFromATimer",
                   [](IdleChoosingDialog& d) {
                       QTimer::singleShot(20, qApp, [&d] { d.action(5); });
                   }},
        ChoiceCase{"ActionFromTheMainQueue",
                   [](IdleChoosingDialog& d) {
                       QMetaObject::invokeMethod(qApp, [&d] { d.action(5); }, Qt::QueuedConnection);
                   }},
        // The loop runs the idle timer at 200 ms; its step chooses the item.
        ChoiceCase{"IdleStep", [](IdleChoosingDialog& d) { d.chooseOnIdle = 5; }}));

// An item chosen from a timer while another item loop is nested inside ends only the loop that
// runs the dialog, once the nested one is over.
TEST(ModalLoopNested, ItemOfTheOuterDialogWaitsForTheInnerLoop)
{
    registerTestNibs();
    Watchdog watchdog;
    IdleChoosingDialog outer;
    CountingDialog inner;
    outer.show();
    inner.show();
    int64_t innerItem = 0;
    soon([&] {
        // Inside the outer loop: choose the outer item, then run the inner dialog, which ends
        // with its own Cancel.
        outer.action(5);
        soon([&] { postClick(inner.viewWithTag(2)); });
        innerItem = inner.runModalLoop(false);
    });
    EXPECT_EQ(outer.runModalLoop(false), 5);
    EXPECT_EQ(innerItem, 2);
}

} // namespace

namespace {

// A loop that starts inside the delivery of a queued call must still take the calls and events
// queued behind that call, not sleep until something new is posted.
TEST(ModalLoopNestedInAQueuedCall, TakesWhatWasQueuedBehindIt)
{
    struct Case {
        const char* loop;
        std::function<int64_t(CountingDialog&)> run;
        int64_t want;
    };
    const Case cases[] = {
        {"item loop", [](CountingDialog& d) { return d.runModalLoop(false); }, 1},
        {"ModalDialogNS", [](CountingDialog& d) { return ModalDialogNS(d.window(), nullptr, {}); }, 1},
    };
    registerTestNibs();
    for (const Case& c : cases) {
        Watchdog watchdog(5000);
        CountingDialog dlg;
        dlg.show();
        drain();
        int64_t item = 0;
        QEventLoop wait;
        QMetaObject::invokeMethod(qApp, [&] {
            item = c.run(dlg);
            wait.quit();
        }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(qApp, [&] { postClick(dlg.viewWithTag(1)); }, Qt::QueuedConnection);
        wait.exec();
        EXPECT_EQ(item, c.want) << c.loop;
    }
}

} // namespace

// The application quitting (a termination signal) ends nested dialogs as Cancel ends them, and
// a dialog that a caller opens while it unwinds ends the same way at once.
TEST_F(ModalLoop, CancellingEveryLoopEndsTheNestedDialogsAsCancel)
{
    CountingDialog inner;
    inner.show();
    drain();
    int64_t innerItem = -1, secondItem = -1, bareItem = -1;
    soon([&] {
        soon([] { ModalLoopNS::cancelAll(); });
        innerItem = inner.runModalLoop(false);
        // Opened after the cancel, as a dialog's caller may do on its way out.
        secondItem = inner.runModalLoop(false);
        bareItem = ModalDialogNS(inner.window(), nullptr, {});
    });
    EXPECT_EQ(dlg->runModalLoop(false), 2);
    EXPECT_EQ(innerItem, 2);
    EXPECT_EQ(secondItem, 2);
    EXPECT_EQ(bareItem, 2);
    EXPECT_TRUE(ModalLoopNS::cancelling());
    EXPECT_FALSE(ModalLoopNS::anyRunning());
    // Once the quit path runs, its own questions are answered again.
    ModalLoopNS::endCancelling();
    soon([this] { postClick(dlg->viewWithTag(1)); });
    EXPECT_EQ(dlg->runModalLoop(false), 1);
}

namespace {
// A question whose item 2 acts ("Save") and whose Cancel is item 6, as the camera's save
// question has them.
WindowNS* buildSaveQuestion(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(120, 120, 380, 100), WindowNS::Titled);
    w->setShowsMenuBar(false);
    auto* l = new QHBoxLayout(w->contentView());
    for (const auto& [item, title] : {std::pair<int64_t, const char*>{1, "Don't Save"}, {6, "Cancel"}, {2, "Save"}}) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), item);
        sendsAction(b, owner);
        l->addWidget(b);
    }
    return w;
}
} // namespace

// The quit cancels a question as its Cancel button ends it, not with item 2: the camera's save
// question took the quit for "Save", failed to save, said so and asked again, for ever.
TEST_F(ModalLoop, RegressionCancellingAQuestionAnswersItsCancelButtonNotItem2)
{
    if (!nibNS::hasNib("TestSaveQuestion"))
        nibNS::registerNib("TestSaveQuestion", buildSaveQuestion);
    struct EndCancelling {
        ~EndCancelling() { ModalLoopNS::endCancelling(); }
    } restore;
    dialogT question("TestSaveQuestion");
    ASSERT_TRUE(question.isOpen());
    question.show();
    drain();
    int64_t again = -1, bare = -1;
    soon([&] {
        ModalLoopNS::cancelAll();
        soon([&] {
            // Asked again on the way out: answered at once, the same way.
            again = question.runModalLoop(false);
            bare = ModalDialogNS(question.window(), nullptr, {});
        });
    });
    EXPECT_EQ(question.runModalLoop(false), 6);
    drain();
    EXPECT_EQ(again, 6);
    EXPECT_EQ(bare, 6);
    // A dialog whose Cancel is item 2 still ends with 2.
    EXPECT_EQ(dlg->runModalLoop(false), 2);
}

namespace {

// A Qt dialog the program runs (a message box, a file, colour or font panel, an input dialog),
// shown once the quit has begun; true when it ended as its Cancel ends it.
struct QtDialogAfterTheQuit {
    const char* name;
    std::function<bool()> endedAsCancel;
};

void PrintTo(const QtDialogAfterTheQuit& c, std::ostream* os) { *os << c.name; }

const QtDialogAfterTheQuit kQtDialogsAfterTheQuit[] = {
    {"message box",
     [] {
         return QMessageBox::question(nullptr, QString(), QStringLiteral("Replace the file?"),
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes;
     }},
    {"open panel",
     [] {
         QFileDialog panel(nullptr, QStringLiteral("Open"));
         panel.setOption(QFileDialog::DontUseNativeDialog, true);
         return panel.exec() == QDialog::Rejected;
     }},
    {"input dialog",
     [] {
         bool ok = true;
         QInputDialog::getInt(nullptr, QStringLiteral("linear prediction"), QStringLiteral("order:"), 3, 1, 10, 1, &ok);
         return !ok;
     }},
    {"colour panel",
     [] { return !QColorDialog::getColor(Qt::red, nullptr, QStringLiteral("colour"), QColorDialog::DontUseNativeDialog).isValid(); }},
    {"font panel",
     [] {
         bool ok = true;
         QFontDialog::getFont(&ok, QFont(), nullptr, QStringLiteral("font"), QFontDialog::DontUseNativeDialog);
         return !ok;
     }},
};

} // namespace

class QtDialogShownAfterTheQuit : public ::testing::TestWithParam<QtDialogAfterTheQuit> {};

// Nobody is left to answer a dialog that a caller runs on its way out once the quit has begun:
// it ends at once as its Cancel would (one left up held the quit for ever).
TEST_P(QtDialogShownAfterTheQuit, RegressionEndsAtOnceAsItsCancel)
{
    struct EndCancelling {
        ~EndCancelling() { ModalLoopNS::endCancelling(); }
    } restore;
    // A dialog that stays up fails the test instead of hanging it.
    bool heldUp = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&heldUp] {
        heldUp = true;
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->done(QDialog::Rejected);
    });
    watchdog.start(10000);
    ModalLoopNS::cancelAll();
    EXPECT_TRUE(GetParam().endedAsCancel());
    EXPECT_FALSE(heldUp);
    drain();
    EXPECT_FALSE(ModalLoopNS::anyRunning());
}

INSTANTIATE_TEST_SUITE_P(Kinds, QtDialogShownAfterTheQuit, ::testing::ValuesIn(kQtDialogsAfterTheQuit),
                         [](const ::testing::TestParamInfo<QtDialogAfterTheQuit>& i) {
                             std::string n = i.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

namespace {
// Counts the window's Show events.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        shows += e->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};
} // namespace

// A dialog that its caller runs again once the quit has begun (the Scale dialog after its colour
// panel was cancelled) ends as its Cancel without coming up again: giving it the modal level
// and style showed it anew, a question nobody would answer.
TEST_F(ModalLoop, RegressionADialogRunAgainAfterTheQuitBeganIsNotShownAnew)
{
    struct EndCancelling {
        ~EndCancelling() { ModalLoopNS::endCancelling(); }
    } restore;
    WindowNS* w = dlg->window();
    ASSERT_NE(w, nullptr);
    ShowCounter counter;
    w->installEventFilter(&counter);
    ModalLoopNS::cancelAll();
    EXPECT_EQ(dlg->runModalLoop(false), 2);
    EXPECT_EQ(ModalDialogNS(w, nullptr, {}), 2);
    drain();
    w->removeEventFilter(&counter);
    EXPECT_EQ(counter.shows, 0);
}
