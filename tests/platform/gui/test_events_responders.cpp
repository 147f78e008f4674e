// Events as the window layer sees them, the responder chain with named actions, menu
// validation, and the window order with key and main windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/platform/gui/qtPrinters.h"

namespace {

// ---- events ------------------------------------------------------------------------------
TEST(EventNS, KeysGiveMacCharactersAndModifierBits)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        char16_t without;
        uint64_t flags;
    };
    const Case cases[] = {
        {Qt::Key_Backspace, Qt::NoModifier, "\b", keyNS::Delete, 0},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", keyNS::ForwardDelete, 0},
        {Qt::Key_Left, Qt::NoModifier, "", keyNS::LeftArrow, 0},
        {Qt::Key_Return, Qt::NoModifier, "\r", keyNS::Return, 0},
        {Qt::Key_C, Qt::ControlModifier, "\x03", u'c', modNS::Command},       // Ctrl is Command
        {Qt::Key_A, Qt::ShiftModifier, "A", u'A', modNS::Shift},
        {Qt::Key_X, Qt::AltModifier, "x", u'x', modNS::Option},               // Alt is Option
        {Qt::Key_Q, Qt::MetaModifier, "q", u'q', modNS::Control},             // Meta is Control
        {Qt::Key_F2, Qt::NoModifier, "", char16_t(keyNS::F1 + 1), 0},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EventNS ev = EventNS::fromKey(&e, nullptr);
        EXPECT_EQ(ev.type, EventTypeNS::KeyDown);
        EXPECT_EQ(ev.keyChar(), c.without) << c.key;
        EXPECT_EQ(ev.modifierFlags, c.flags) << c.key;
    }
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(EventNS::fromKey(&shift, nullptr).type, EventTypeNS::FlagsChanged);
}

TEST(EventNS, WheelNotchesAreUnitsAndMouseEventsCountClicks)
{
    QWidget w;
    w.resize(100, 100);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 324), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EventNS ev = EventNS::fromWheel(&wheel, &w);
    EXPECT_EQ(ev.type, EventTypeNS::ScrollWheel);
    EXPECT_DOUBLE_EQ(ev.deltaY, 2.7);
    EXPECT_DOUBLE_EQ(ev.deltaX, 0.0);

    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    EventNS d = EventNS::fromMouse(&dbl, &w);
    EXPECT_EQ(d.type, EventTypeNS::LeftMouseDown);
    EXPECT_EQ(d.clickCount, 2);
    QMouseEvent drag(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(EventNS::fromMouse(&drag, &w).type, EventTypeNS::LeftMouseDragged);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(EventNS::fromMouse(&move, &w).type, EventTypeNS::MouseMoved);
}

// ---- responders ---------------------------------------------------------------------------
struct Log {
    std::vector<std::string> lines;
};

class RecordingView : public ViewNS {
public:
    RecordingView(QWidget* parent, Log* log, std::string name, std::vector<std::string> actions)
        : ViewNS(parent), log_(log), name_(std::move(name)), actions_(std::move(actions))
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    bool respondsToAction(std::string_view a) const override
    {
        for (const auto& x : actions_)
            if (x == a)
                return true;
        return false;
    }
    void performAction(std::string_view a, QObject*) override { log_->lines.push_back(name_ + " " + std::string(a)); }
    bool enabled = true;
    bool validateMenuItem(QAction*) override { return enabled; }

private:
    Log* log_;
    std::string name_;
    std::vector<std::string> actions_;
};

class RecordingController : public WindowControllerNS {
public:
    RecordingController(Log* log, std::string name, std::vector<std::string> actions)
        : log_(log), name_(std::move(name)), actions_(std::move(actions))
    {
    }
    bool respondsToAction(std::string_view a) const override
    {
        for (const auto& x : actions_)
            if (x == a)
                return true;
        return false;
    }
    void performAction(std::string_view a, QObject*) override { log_->lines.push_back(name_ + " " + std::string(a)); }
    void windowDidBecomeMain() override { log_->lines.push_back(name_ + " becomeMain"); }
    void windowDidResignMain() override { log_->lines.push_back(name_ + " resignMain"); }
    bool windowShouldClose() override
    {
        log_->lines.push_back(name_ + " shouldClose");
        return allowClose;
    }
    void windowWillClose() override { log_->lines.push_back(name_ + " willClose"); }
    bool allowClose = true;
    int menuUpdates = 0;
    void menuNeedsUpdate(QMenu*) override { ++menuUpdates; }

private:
    Log* log_;
    std::string name_;
    std::vector<std::string> actions_;
};

class Delegate : public QObject, public ResponderNS {
public:
    explicit Delegate(Log* log) : log_(log) {}
    bool respondsToAction(std::string_view a) const override { return a == "actionMenu:" || a == "copy:"; }
    void performAction(std::string_view a, QObject*) override { log_->lines.push_back("delegate " + std::string(a)); }

private:
    Log* log_;
};

struct ChainFixture : ::testing::Test {
    Log log;
    Delegate delegate{&log};
    void SetUp() override { NSApp()->setDelegate(&delegate); }
    void TearDown() override { NSApp()->setDelegate(nullptr); }
};

TEST_F(ChainFixture, ActionsWalkFocusViewsWindowControllerMainWindowDelegate)
{
    auto* mainWin = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController mainCtl(&log, "mainCtl", {"save:"});
    mainCtl.initWithWindow(mainWin);
    auto* outer = new RecordingView(mainWin->contentView(), &log, "outer", {"paste:"});
    auto* inner = new RecordingView(outer, &log, "inner", {"copy:"});
    mainWin->makeKeyAndOrderFront();
    mainWin->makeFirstResponder(inner);

    // A panel becomes key but never main: the main window's chain follows the panel's.
    auto* panel = new WindowNS(QRectF(300, 0, 100, 100), WindowNS::Titled | WindowNS::UtilityWindow);
    RecordingController panelCtl(&log, "panelCtl", {"selectAll:"});
    panelCtl.initWithWindow(panel);
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(NSApp()->keyWindow(), panel);
    EXPECT_EQ(NSApp()->mainWindow(), mainWin);
    log.lines.clear();

    EXPECT_TRUE(NSApp()->sendAction("selectAll:", nullptr, nullptr)); // the panel's controller
    EXPECT_TRUE(NSApp()->sendAction("copy:", nullptr, nullptr));      // main window's focus view
    EXPECT_TRUE(NSApp()->sendAction("paste:", nullptr, nullptr));     // its superview
    EXPECT_TRUE(NSApp()->sendAction("save:", nullptr, nullptr));      // the main window's controller
    EXPECT_TRUE(NSApp()->sendAction("actionMenu:", nullptr, nullptr)); // the delegate, last
    EXPECT_FALSE(NSApp()->sendAction("nobody:", nullptr, nullptr));
    // An explicit target gets it only when it responds.
    EXPECT_TRUE(NSApp()->sendAction("copy:", &delegate, nullptr));
    EXPECT_FALSE(NSApp()->sendAction("save:", &delegate, nullptr));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"panelCtl selectAll:", "inner copy:", "outer paste:", "mainCtl save:",
                                                    "delegate actionMenu:", "delegate copy:"}));
}

TEST_F(ChainFixture, MenuValidationAsksTheTargetAndAutoenableCanBeTurnedOff)
{
    auto* win = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController ctl(&log, "ctl", {});
    ctl.initWithWindow(win);
    auto* view = new RecordingView(win->contentView(), &log, "view", {"copy:"});
    win->makeKeyAndOrderFront();
    win->makeFirstResponder(view);

    QMenu menu;
    QAction* copy = menu.addAction("Copy");
    QAction* nobody = menu.addAction("Nobody");
    ApplicationNS::setItemAction(copy, "copy:");
    ApplicationNS::setItemAction(nobody, "nobody:");
    ApplicationNS::setMenuDelegate(&menu, &ctl);

    view->enabled = false;
    NSApp()->updateMenu(&menu);
    EXPECT_EQ(ctl.menuUpdates, 1);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(nobody->isEnabled()); // no target: disabled
    view->enabled = true;
    NSApp()->updateMenu(&menu);
    EXPECT_TRUE(copy->isEnabled());

    // With automatic enabling off the items stay as the program set them.
    ApplicationNS::setAutoenablesItems(&menu, false);
    copy->setEnabled(false);
    NSApp()->updateMenu(&menu);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(ctl.menuUpdates, 3);

    // Choosing an item sends its action with the item as sender.
    copy->setEnabled(true);
    copy->trigger();
    EXPECT_EQ(log.lines.back(), "view copy:");
}

TEST_F(ChainFixture, AKeyEquivalentUpdatesItsMenuBeforeItIsMatched)
{
    auto* win = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController ctl(&log, "ctl", {"save:"});
    ctl.initWithWindow(win);
    win->makeKeyAndOrderFront();

    QMenu menu;
    QAction* save = menu.addAction("Save");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ApplicationNS::setItemAction(save, "save:");
    ApplicationNS::setMenuDelegate(&menu, &ctl);
    QMenu other;
    QAction* o = other.addAction("Other");
    o->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    RecordingController otherCtl(&log, "other", {});
    ApplicationNS::setMenuDelegate(&other, &otherCtl);

    // The override event that precedes shortcut matching reaches the application filter.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(win, &override);
    EXPECT_EQ(ctl.menuUpdates, 1);
    EXPECT_EQ(otherCtl.menuUpdates, 0);
}

TEST_F(ChainFixture, AFocusedTextFieldTakesTheEditingActions)
{
    auto* win = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController ctl(&log, "ctl", {"copy:", "selectAll:"});
    ctl.initWithWindow(win);
    auto* field = new QLineEdit(win->contentView());
    field->setText("hello");
    win->makeKeyAndOrderFront();
    win->makeFirstResponder(field);
    ASSERT_EQ(win->firstResponder(), field);
    log.lines.clear();
    EXPECT_TRUE(NSApp()->sendAction("selectAll:", nullptr, nullptr));
    EXPECT_EQ(field->selectedText(), "hello");
    EXPECT_TRUE(log.lines.empty()); // the field took it, not the controller
    field->setReadOnly(true);
    EXPECT_EQ(NSApp()->targetForAction("paste:"), nullptr); // nobody else pastes here
}

// A panel without a menu bar that carries the menus' keys: the key reaches the menu item once,
// a menu added later is followed, a focused field keeps its own editing key, and turning the
// switch off leaves the panel deaf to the menus again.
TEST_F(ChainFixture, APanelCarryingTheMenusKeysAnswersThemWithoutAMenuBar)
{
    QMenu* bar = NSApp()->mainMenu();
    auto* first = new QMenu(QStringLiteral("First"));
    QAction* run = first->addAction(QStringLiteral("Run"));
    run->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    bar->addMenu(first);
    int runs = 0, laters = 0, selectAlls = 0;
    QObject::connect(run, &QAction::triggered, [&runs] { ++runs; });

    auto* panel = new WindowNS(QRectF(0, 0, 200, 100), WindowNS::Titled | WindowNS::UtilityWindow);
    auto* field = new QLineEdit(panel->contentView());
    field->setText(QStringLiteral("typed"));
    panel->setCarriesMenuKeyEquivalents(true);
    ASSERT_FALSE(panel->showsMenuBar());
    panel->makeKeyAndOrderFront();
    panel->activateWindow();
    panel->makeFirstResponder(field);
    QCoreApplication::processEvents();

    QTest::keyClick(field, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);

    auto* second = new QMenu(QStringLiteral("Second"));
    QAction* later = second->addAction(QStringLiteral("Later"));
    later->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    QAction* all = second->addAction(QStringLiteral("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    QObject::connect(later, &QAction::triggered, [&laters] { ++laters; });
    QObject::connect(all, &QAction::triggered, [&selectAlls] { ++selectAlls; });
    QAction* secondItem = bar->addMenu(second);
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(laters, 1);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("typed"));
    EXPECT_EQ(selectAlls, 0);

    panel->setCarriesMenuKeyEquivalents(false);
    QTest::keyClick(field, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);

    bar->removeAction(secondItem);
    bar->removeAction(first->menuAction());
    delete second;
    delete first;
    delete panel;
}

TEST_F(ChainFixture, AControlSendsItsActionUpItsOwnWindowsChain)
{
    auto* win = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController ctl(&log, "ctl", {"action:"});
    ctl.initWithWindow(win);
    auto* button = new QPushButton("Go", win->contentView());
    setControlActionNS(button, "action:");
    win->show();
    // Not key: the control's own window is asked first.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ctl action:"}));
}

// A radio matrix given its action before its cells, as forms built in code often do: every
// cell sends the action once, the matrix as sender, the cells added first as well as later.
TEST_F(ChainFixture, RegressionAMatrixSendsForCellsAddedAfterItsAction)
{
    auto* win = new WindowNS(QRectF(0, 0, 200, 200));
    RecordingController ctl(&log, "ctl", {"action:"});
    ctl.initWithWindow(win);
    auto* matrix = new QWidget(win->contentView());
    matrix->setProperty("qvMatrix", true);
    auto* group = new QButtonGroup(matrix);
    auto* layout = new QVBoxLayout(matrix);
    auto addCell = [&](const char* title) {
        auto* b = new QRadioButton(QString::fromLatin1(title), matrix);
        layout->addWidget(b);
        group->addButton(b);
        return b;
    };
    QRadioButton* before = addCell("before");
    setControlActionNS(matrix, "action:");
    QRadioButton* after = addCell("after");
    win->show();
    for (QRadioButton* cell : {after, before}) {
        log.lines.clear();
        QTest::mouseClick(cell, Qt::LeftButton);
        EXPECT_TRUE(cell->isChecked());
        EXPECT_EQ(log.lines, (std::vector<std::string>{"ctl action:"})) << cell->text().toStdString();
    }
}

// ---- window order, key and main --------------------------------------------------------------
TEST_F(ChainFixture, WindowOrderAndMainWindowFollowActivationAndClosing)
{
    auto* a = new WindowNS(QRectF(0, 0, 100, 100));
    auto* b = new WindowNS(QRectF(0, 0, 100, 100));
    auto* c = new WindowNS(QRectF(0, 0, 100, 100));
    RecordingController ca(&log, "a", {}), cb(&log, "b", {}), cc(&log, "c", {});
    ca.initWithWindow(a);
    cb.initWithWindow(b);
    cc.initWithWindow(c);
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    c->makeKeyAndOrderFront();
    QList<WindowNS*> front = NSApp()->orderedWindows();
    ASSERT_GE(front.size(), 3);
    EXPECT_EQ(front.mid(0, 3), (QList<WindowNS*>{c, b, a}));
    EXPECT_EQ(NSApp()->mainWindow(), c);
    b->makeKeyAndOrderFront();
    EXPECT_EQ(NSApp()->orderedWindows().mid(0, 3), (QList<WindowNS*>{b, c, a}));

    // Closing the main window makes the next window main, after the questions.
    log.lines.clear();
    b->performClose();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"b shouldClose", "b willClose", "b resignMain", "c becomeMain"}));
    EXPECT_EQ(NSApp()->mainWindow(), c);
    EXPECT_FALSE(NSApp()->windows().contains(b));

    // A controller that refuses keeps its window, also against the window manager's close.
    cc.allowClose = false;
    log.lines.clear();
    c->close();
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"c shouldClose"}));
    // The window number finds the window.
    EXPECT_EQ(WindowNS::windowWithNumber(a->windowNumber()), a);
}

// Ordering a hidden window front (a side panel following the key window, say) never makes it
// key, also on a window layer that activates every window it shows: the window the user works
// in keeps the keys and the menus.
TEST_F(ChainFixture, RegressionOrderingAWindowFrontLeavesTheKeyWindowKey)
{
    auto* key = new WindowNS(QRectF(0, 0, 100, 100));
    auto* panel = new WindowNS(QRectF(150, 0, 100, 100), WindowNS::Titled | WindowNS::UtilityWindow);
    key->makeKeyAndOrderFront();
    // The activations the window layer delivers come as events, each answered at once.
    const auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    ASSERT_EQ(NSApp()->keyWindow(), key);
    panel->orderFront();
    settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(NSApp()->keyWindow(), key);
    EXPECT_EQ(NSApp()->mainWindow(), key);
    // Asked for, the panel becomes key.
    panel->makeKeyWindow();
    settle();
    EXPECT_EQ(NSApp()->keyWindow(), panel);
    EXPECT_EQ(QApplication::activeWindow(), panel);
    panel->close();
    key->close();
    delete panel;
    delete key;
}

// The window system answers each request to focus a window late (much later on a loaded
// machine): the answer to an earlier request, come after the program asked for another window,
// hands the keys back to neither that window nor, through its menus, the bars. A focus change of
// the user's own (a window not asked for, or one clicked) is followed.
TEST_F(ChainFixture, RegressionALateFocusReportForAnEarlierRequestLeavesTheLaterWindowKey)
{
    auto* a = new WindowNS(QRectF(0, 0, 100, 100));
    auto* b = new WindowNS(QRectF(150, 0, 100, 100));
    auto* c = new WindowNS(QRectF(300, 0, 100, 100));
    const auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    for (WindowNS* w : {a, b, c})
        w->orderFront();
    c->makeKeyWindow();
    settle();
    ASSERT_EQ(NSApp()->keyWindow(), c);
    std::vector<WindowNS*> keys;
    const QMetaObject::Connection watch =
        QObject::connect(NSApp(), &ApplicationNS::keyWindowChanged, [&keys](WindowNS* w) { keys.push_back(w); });
    // Two requests before the window system answers either: its answers, in order, make the
    // keys go to each window once.
    a->makeKeyWindow();
    b->makeKeyWindow();
    settle();
    EXPECT_EQ(NSApp()->keyWindow(), b);
    EXPECT_EQ(keys, (std::vector<WindowNS*>{a, b}));
    // The same answers as a loaded machine delivers them, one at a time.
    a->makeKeyWindow();
    b->makeKeyWindow();
    NSApp()->windowReportedActive(a);
    EXPECT_EQ(NSApp()->keyWindow(), b) << "the late answer for the earlier request";
    NSApp()->windowReportedActive(b);
    EXPECT_EQ(NSApp()->keyWindow(), b);
    // A window the program did not ask for: the user's own choice.
    NSApp()->windowReportedActive(c);
    EXPECT_EQ(NSApp()->keyWindow(), c);
    // A click on a window asked for before: the user's choice too.
    a->makeKeyWindow();
    b->makeKeyWindow();
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    NSApp()->windowReportedActive(a);
    EXPECT_EQ(NSApp()->keyWindow(), a);
    settle();
    QObject::disconnect(watch);
    for (WindowNS* w : {a, b, c}) {
        w->close();
        delete w;
    }
}

} // namespace
