// The window controller bridge: every standard action becomes its command record, menu actions
// and pop-up menus find the window object, and the window vocabulary of any window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <memory>
#include <string>

#include "platform/gui/PasteboardNS.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/ViewNS.h"
#include "ui/menuT.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

struct Sent {
    int64_t code = 0;
    int64_t value1 = 0;
    bool hasPointer = false;
    int64_t pointee = -1;
};

TEST(ControllerBridge, EveryStandardActionSendsItsRecordAndValidatesWithItsOwnCode)
{
    struct Case {
        const char* action;
        int64_t code;
        int64_t validation;
        int64_t value1;       // of the action's record
        bool validationPointer; // copySpecial: validates with a pointer at a word holding 0
    };
    const Case cases[] = {
        {"save:", 30006, 30005, kQvCreatorCode, false},
        {"saveAs:", 30008, 30007, kQvCreatorCode, false},
        {"print:", 30010, 30009, 0, false},
        {"cut:", 30029, 30028, 0, false},
        {"copy:", 30031, 30030, 0, false},
        {"copyThumbnail:", 30032, 30033, 0, false}, // the one pair the other way round
        {"copySpecial:", 30035, 30034, 0, true},
        {"paste:", 30037, 30036, 0, false},
        {"pasteSpecialDialog:", 30039, 30038, 0, false},
        {"pasteSpecial:", 30041, 30040, 0, false},
        {"duplicate:", 30043, 30042, 0, false},
        {"clear:", 30045, 30044, 0, false},
        {"selectAll:", 30047, 30046, 0, false},
        {"duplicateInstance:", 30056, 30055, 0, false},
        {"pictFormat:", 30058, 30057, 0, false},
        {"memoFormat:", 30062, 30061, 0, false},
    };
    RecWindow* w = openWindow();
    std::vector<Sent> sent;
    w->onCommand = [&](messageT* m) {
        Sent s{m->code, m->value1, m->pointer != nullptr, m->pointer ? *m->pointer : -1};
        sent.push_back(s);
    };
    for (const Case& c : cases) {
        // Answer both codes here, so no default handling runs behind them.
        w->answers[c.code] = 0;
        w->answers[c.validation] = 0;
        QAction item(c.action);
        ApplicationNS::setItemAction(&item, c.action);

        sent.clear();
        EXPECT_TRUE(w->controller()->validateMenuItem(&item)) << c.action;
        ASSERT_EQ(sent.size(), 1u) << c.action;
        EXPECT_EQ(sent[0].code, c.validation) << c.action;
        EXPECT_EQ(sent[0].value1, 0) << c.action;
        EXPECT_EQ(sent[0].hasPointer, c.validationPointer) << c.action;
        if (c.validationPointer) {
            EXPECT_EQ(sent[0].pointee, 0) << c.action;
        }
        w->answers[c.validation] = 270;
        EXPECT_FALSE(w->controller()->validateMenuItem(&item)) << c.action;

        sent.clear();
        ASSERT_TRUE(w->controller()->respondsToAction(c.action)) << c.action;
        w->controller()->performAction(c.action, &item);
        ASSERT_EQ(sent.size(), 1u) << c.action;
        EXPECT_EQ(sent[0].code, c.code) << c.action;
        EXPECT_EQ(sent[0].value1, c.value1) << c.action;
        EXPECT_FALSE(sent[0].hasPointer) << c.action;
    }
    // The window's own undo:, redo: and appendToFrontLayout: go by the delivery rule.
    const std::pair<const char*, int64_t> windowActions[] = {
        {"undo:", 30049}, {"redo:", 30051}, {"appendToFrontLayout:", 30069}};
    for (const auto& [action, code] : windowActions) {
        w->answers[code] = 0;
        sent.clear();
        w->controller()->performAction(action, nullptr);
        ASSERT_EQ(sent.size(), 1u) << action;
        EXPECT_EQ(sent[0].code, code) << action;
    }
    // Without a window object every item is disabled.
    w->close();
    QAction save("Save");
    ApplicationNS::setItemAction(&save, "save:");
    wincNS orphan;
    EXPECT_FALSE(orphan.validateMenuItem(&save));
    delete w;
    flushDeletes();
}

TEST(ControllerBridge, UndoAndRedoAreOfferedOnlyWhereTheWindowHasAStep)
{
    RecWindow* w = openWindow();
    std::vector<int64_t> asked;
    w->onCommand = [&](messageT* m) { asked.push_back(m->code); };
    const std::pair<const char*, int64_t> cases[] = {{"undo:", 30048}, {"redo:", 30050}};
    for (const auto& [action, validation] : cases) {
        QAction item(action);
        ApplicationNS::setItemAction(&item, action);
        asked.clear();
        // A window with no history of its own answers neither validation: the item is greyed.
        EXPECT_FALSE(w->controller()->validateMenuItem(&item)) << action;
        EXPECT_EQ(asked, std::vector<int64_t>{validation}) << action;
        w->answers[validation] = 0;
        EXPECT_TRUE(w->controller()->validateMenuItem(&item)) << action;
    }
    // An action of the window that has no validation record stays offered.
    QAction append("append");
    ApplicationNS::setItemAction(&append, "appendToFrontLayout:");
    asked.clear();
    EXPECT_TRUE(w->controller()->validateMenuItem(&append));
    EXPECT_TRUE(asked.empty());
    w->close();
    delete w;
    flushDeletes();
}

// An application delegate that hears the actionMenu: the windows did not take.
struct Delegate : QObject, ResponderNS {
    std::vector<int64_t> tags;
    bool respondsToAction(std::string_view a) const override { return a == "actionMenu:"; }
    void performAction(std::string_view, QObject* sender) override
    {
        tags.push_back(menuItemTag(qobject_cast<QAction*>(sender)));
    }
};

struct MenuWindow : RecWindow {
    std::vector<int64_t> actions;
    std::vector<QMenu*> updated;
    bool action(int64_t tag) override
    {
        actions.push_back(tag);
        return RecWindow::action(tag);
    }
    void updateMenus(QMenu* menu) override { updated.push_back(menu); }
};

TEST(ControllerBridge, ActionMenuTriesTheWindowThenThePopUpControlThenTheDelegate)
{
    MenuWindow* w = openWindow<MenuWindow>();
    Delegate delegate;
    QObject* previous = NSApp()->delegate();
    NSApp()->setDelegate(&delegate);

    menuT menu;
    menu.create(QString(), nullptr);
    QAction* taken = menu.appendItemf(30500, "Taken");
    QAction* passed = menu.appendItemf(30502, "Passed");
    w->answers[30500] = 0; // the window's command takes it
    w->controller()->actionMenu(taken);
    EXPECT_TRUE(delegate.tags.empty());
    EXPECT_TRUE(w->actions.empty());

    // Nobody takes 30502: the delegate hears it.
    w->controller()->actionMenu(passed);
    EXPECT_EQ(delegate.tags, std::vector<int64_t>{30502});
    EXPECT_TRUE(w->actions.empty());

    // A pop-up button's menu (its delegate is the control): the control's action first.
    QWidget* popup = new QWidget(w->contentView());
    setViewTagNS(popup, 40);
    ApplicationNS::setMenuDelegate(menu.nsMenu, popup);
    w->controller()->actionMenu(passed);
    EXPECT_EQ(w->actions, std::vector<int64_t>{40});
    EXPECT_EQ(delegate.tags, (std::vector<int64_t>{30502, 30502}));

    NSApp()->setDelegate(previous);
    delete w;
    flushDeletes();
}

TEST(ControllerBridge, ThePopUpMenuIsRefilledWithExportItemsEachTimeItOpens)
{
    MenuWindow* w = openWindow<MenuWindow>();
    w->setupPopupMenu();
    ASSERT_NE(w->contextualMenu, nullptr);
    QMenu* popup = w->contextualMenu->nsMenu;
    ASSERT_NE(popup, nullptr);
    w->contextualMenu->appendItemf(777, "left over");
    w->answers[30019] = 0; // only Igor export is available
    w->answers[30024] = 270;
    w->controller()->menuNeedsUpdate(popup);
    QStringList titles;
    for (QAction* a : popup->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList{"Export to Igor"});
    ASSERT_EQ(w->contextualMenu->itemTags.count(), 1);
    EXPECT_EQ(*w->contextualMenu->itemTags.elementAt(0), 30020);
    w->controller()->menuNeedsUpdate(popup); // again: not doubled
    EXPECT_EQ(popup->actions().size(), 1);
    EXPECT_TRUE(w->updated.empty());
    // Any other menu is the window's to update.
    QMenu other;
    w->controller()->menuNeedsUpdate(&other);
    EXPECT_EQ(w->updated, std::vector<QMenu*>{&other});
    delete w;
    flushDeletes();
}

TEST(ControllerBridge, TextChangesDeleteBackwardAndQuestionsAreForwarded)
{
    struct Asked : MenuWindow {
        int deletes = 0;
        bool refuse = false;
        bool deleteSelection() override
        {
            ++deletes;
            return false;
        }
        bool refuseQuit() override { return refuse; }
        bool isAppearInWindowMenu(QString* title, bool* bold, bool*) override
        {
            *title = "Cell 9";
            *bold = true;
            return true;
        }
        std::vector<QMenu*> submenus;
        void addWindowMenuItems(QMenu* m) override { submenus.push_back(m); }
    };
    Asked* w = openWindow<Asked>();
    auto* field = new QLineEdit(w->contentView());
    setViewTagNS(field, 8);
    w->controller()->controlTextDidChange(field);
    EXPECT_EQ(w->actions, std::vector<int64_t>{8});
    w->controller()->performAction("deleteBackward:", nullptr);
    EXPECT_EQ(w->deletes, 1);
    EXPECT_FALSE(w->controller()->refuseQuitApplication());
    w->refuse = true;
    EXPECT_TRUE(w->controller()->refuseQuitApplication());
    QString title;
    bool bold = false, sub = false;
    EXPECT_TRUE(w->controller()->isAppearInWindowMenuByTitle(&title, &bold, &sub));
    EXPECT_EQ(title, "Cell 9");
    EXPECT_TRUE(bold);
    QMenu m;
    w->controller()->addWindowMenuSubmenu(&m);
    EXPECT_EQ(w->submenus, std::vector<QMenu*>{&m});
    // Once closed, the controller answers for itself.
    wincNS* c = w->controller();
    QPointer<wincNS> guard(c);
    w->close();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(c->refuseQuitApplication());
    EXPECT_FALSE(c->isAppearInWindowMenuByTitle(&title, &bold, &sub));
    c->controlTextDidChange(field);
    EXPECT_EQ(w->actions.size(), 1u);
    delete w;
    flushDeletes();
}

TEST(ControllerBridge, DraggingTheDocumentWritesTheWritersAndAlwaysAgrees)
{
    RecWindow* w = openWindow();
    auto drag = PasteboardNS::makeUnique();
    EXPECT_TRUE(w->controller()->windowShouldDragDocument(*drag));
    ASSERT_EQ(drag->pasteboardItems().size(), 1); // the window's image
    // A controller without a window object whose window offers nothing: still YES, nothing written.
    wincNS bare;
    bare.initWithWindow(new WindowNS(QRectF(0, 0, 10, 10)), nullptr);
    auto empty = PasteboardNS::makeUnique();
    EXPECT_TRUE(bare.windowShouldDragDocument(*empty));
    EXPECT_TRUE(empty->pasteboardItems().isEmpty());
    delete w;
    flushDeletes();
}

class BridgeWriterView : public ViewNS {
public:
    PasteboardWritersNS writers;
    PasteboardWritersNS pasteboardWriters() override { return writers; }
};

TEST(ControllerBridge, AControllerThatIsNotAWincNSCopiesItsWindowsWriters)
{
    WindowControllerNS plain;
    auto* win = new WindowNS(QRectF(0, 0, 100, 100), WindowNS::Titled);
    plain.initWithWindow(win);
    auto* view = new BridgeWriterView;
    win->setContentView(view);
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string("before")});
    controllerCopy(&plain); // nothing to write: the pasteboard is left alone
    EXPECT_EQ(pb.stringForType(pbNS::String), "before");
    view->writers = {PasteboardWriterNS::string("x"), PasteboardWriterNS::string("y")};
    controllerCopy(&plain);
    ASSERT_EQ(pb.pasteboardItems().size(), 2);
    EXPECT_EQ(pb.pasteboardItems()[1].stringForType(pbNS::String), "y");
    // message: of such a controller asks its window, which handles nothing.
    messageT m;
    m.code = 30031;
    EXPECT_EQ(controllerMessage(&plain, &m), 270);
    EXPECT_EQ(windowtOf(&plain), nullptr);
    EXPECT_EQ(controllerMainView(&plain), view);
}

TEST(ControllerBridge, TheWindowVocabulary)
{
    // A borderless panel whatever mask it is given, that can still become key.
    NoTitleBarWindowNS panel(QRectF(0, 0, 80, 60), WindowNS::Titled | WindowNS::Closable);
    EXPECT_EQ(panel.styleMask(), uint32_t(WindowNS::Borderless));
    EXPECT_TRUE(panel.canBecomeKeyWindow());

    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled);
    WindowNS* win = w->window();
    // setFrameSize keeps the origin.
    const QPointF origin = win->frame().topLeft();
    windowSetFrameSize(win, QSizeF(222, 111), false);
    EXPECT_EQ(win->frame().topLeft(), origin);
    EXPECT_EQ(win->frame().size(), QSizeF(222, 111));
    // The slide-text object of a slide text field, by tag.
    auto* field = new SlideTextEditNS(win->contentView());
    setViewTagNS(field, 12);
    auto* notSlide = new QLineEdit(win->contentView());
    setViewTagNS(notSlide, 13);
    EXPECT_EQ(windowSlideTextEdit(win, 12), field->slideTextEdit());
    EXPECT_NE(windowSlideTextEdit(win, 12), nullptr);
    EXPECT_EQ(windowSlideTextEdit(win, 13), nullptr);
    EXPECT_EQ(windowSlideTextEdit(win, 14), nullptr);
    EXPECT_EQ(windowSlideTextEdit(nullptr, 12), nullptr);
    // The frame view's menu.
    QMenu menu;
    EXPECT_EQ(windowToolbarMenu(win), nullptr);
    windowSetToolbarMenu(win, &menu);
    EXPECT_EQ(windowToolbarMenu(win), &menu);
    windowSetToolbarMenu(win, nullptr);
    EXPECT_EQ(windowToolbarMenu(win), nullptr);
    // The Window-menu item brings its window to the front as the key window.
    RecWindow* front = openWindow();
    front->window()->makeKeyAndOrderFront();
    win->setTitle("Sweep 3");
    std::unique_ptr<QAction> item(menuItemForWindowMenuWithTitle(win, QString()));
    EXPECT_EQ(item->text(), "Sweep 3");
    EXPECT_TRUE(item->shortcut().isEmpty());
    item->trigger();
    EXPECT_EQ(NSApp()->keyWindow(), win);
    EXPECT_EQ(NSApp()->windows().value(0), win);
    delete front;
    // No title-bar accessories on this system; the close button is the window manager's.
    EXPECT_EQ(addDisclosureButtonToTitleBar(win), nullptr);
    EXPECT_FALSE(isMouseInCloseButton(win));
    // A window's message: handles nothing, its main view is its content view.
    messageT m;
    m.code = 30053;
    EXPECT_EQ(windowMessage(win, &m), 270);
    EXPECT_EQ(windowMainView(win), win->contentView());
    EXPECT_EQ(windowtOf(win), w);
    delete w;
    flushDeletes();
}

} // namespace
