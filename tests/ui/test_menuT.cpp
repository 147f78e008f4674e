// Menus: the item language on real platform menus, tags, the global list, the main menu, the
// one-supermenu rule, routing of chosen items and updates, and contextual menus of controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <string_view>
#include <vector>

#include "platform/gui/ApplicationNS.h"
#include "ui/ContextualMenuForControlNS.h"
#include "platform/gui/ResponderNS.h"
#include "ui/controlT.h"
#include "ui/menuT.h"
#include "ui/windowT.h"
#include "platform/gui/WindowNS.h"
#include <QMenuBar>
#include <QCoreApplication>
#include <QKeyEvent>
#include <memory>

namespace {

// The application delegate's menu side, as the application shell provides it.
class RoutingDelegate : public QObject, public ResponderNS, public MenuDelegateNS {
public:
    int unrouted = 0;
    bool respondsToAction(std::string_view a) const override { return a == "actionMenu:"; }
    void performAction(std::string_view, QObject* sender) override
    {
        if (!menuListActionMenu(qobject_cast<QAction*>(sender)))
            ++unrouted;
    }
    void menuNeedsUpdate(QMenu* menu) override { menuListMenuNeedsUpdate(menu, nullptr); }
};

class RecordingMenu : public menuT {
public:
    std::vector<int64_t> commands;
    int updates = 0;
    void update() override
    {
        ++updates;
        // The program's own validation: the item tagged 2 is available only every other time.
        if (nsMenu)
            for (QAction* a : nsMenu->actions())
                if (menuItemTag(a) == 2)
                    a->setEnabled(updates % 2 == 0);
    }
    int64_t doMenuCommand(int64_t tag) override
    {
        commands.push_back(tag);
        return 0;
    }
};

class Menus : public ::testing::Test {
protected:
    RoutingDelegate delegate;
    void SetUp() override { NSApp()->setDelegate(&delegate); }
    void TearDown() override { NSApp()->setDelegate(nullptr); }
};

std::vector<long> tagsOf(const menuT& m)
{
    std::vector<long> v;
    for (int64_t i = 0; i < m.itemTags.count(); ++i)
        v.push_back(*m.itemTags.elementAt(i));
    return v;
}

TEST_F(Menus, ItemLanguageOnAPlatformMenu)
{
    menuT m;
    ASSERT_EQ(m.create("Image", &delegate), 0);
    EXPECT_EQ(m.menuState, 2);
    QAction* e = m.appendItemf(30020, "export to Igor.../E");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "export to Igor...");
    EXPECT_EQ(e->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_TRUE(e->isEnabled());
    QAction* d = m.appendItemf(2, "camera is not active(");
    EXPECT_FALSE(d->isEnabled());
    EXPECT_EQ(d->text(), "camera is not active");
    QAction* p = m.appendItemf(3, "Print/P(");
    EXPECT_TRUE(p->isEnabled());
    EXPECT_EQ(p->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QAction* o = m.appendItemf(4, "Open/1");
    EXPECT_TRUE(o->shortcut().isEmpty());
    QAction* sep = m.appendItemf(5, "-");
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_EQ(menuItemTag(sep), 5);
    // Key argument with modifier bits 12: Command plus Control (bit 3 is ignored).
    QAction* f = m.appendItemf(6, "Filter/Math...", -1, true, 'F', 12);
    EXPECT_EQ(f->text(), "Filter_Math...");
    EXPECT_EQ(f->shortcut(), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F));
    QAction* s = m.appendItemf(7, "Shifted/k", -1, false, 0, 3);
    EXPECT_EQ(s->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_K));
    // A key without modifier bits keeps Command alone; modifiers without a key set nothing.
    QAction* n = m.appendItemf(8, "No key", -1, false, 0, 7);
    EXPECT_TRUE(n->shortcut().isEmpty());
    EXPECT_EQ(tagsOf(m), (std::vector<long>{30020, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Menus, NoPlatformMenuGivesNull)
{
    menuT m;
    EXPECT_EQ(m.appendItemf(1, "x"), nullptr);
    EXPECT_EQ(m.insertItem(1, "x", -1, 0, 0, false), nullptr);
    EXPECT_EQ(m.itemTags.count(), 0);
    EXPECT_EQ(m.doMenuCommand(1), -9874);
}

TEST_F(Menus, TagsStayAlignedWithItemsAddedDirectly)
{
    menuT m;
    m.create("M", nullptr);
    m.appendItemf(1, "one");
    m.nsMenu->addAction("direct a");
    m.nsMenu->addAction("direct b");
    m.appendItemf(4, "four");
    EXPECT_EQ(tagsOf(m), (std::vector<long>{1, 0, 0, 4}));
    // Insertion puts the tag at the same index as the item.
    QAction* ins = m.insertItem(9, "nine", 1, 0, 0, false);
    EXPECT_EQ(m.nsMenu->actions().indexOf(ins), 1);
    EXPECT_EQ(tagsOf(m), (std::vector<long>{1, 9, 0, 0, 4}));
}

TEST_F(Menus, GlobalListInCreationOrder)
{
    const int64_t before = gMenuList.count();
    auto* a = new menuT;
    auto* b = new menuT;
    ASSERT_EQ(gMenuList.count(), before + 2);
    EXPECT_EQ(*gMenuList.elementAt(before), a);
    EXPECT_EQ(*gMenuList.elementAt(before + 1), b);
    delete a;
    EXPECT_EQ(gMenuList.count(), before + 1);
    EXPECT_EQ(*gMenuList.elementAt(before), b);
    delete b;
    EXPECT_EQ(gMenuList.count(), before);
}

TEST_F(Menus, CreateAgainReplacesTheMenuAndEmptiesTags)
{
    menuT m;
    m.create("First", nullptr);
    m.appendItemf(1, "a");
    QPointer<QMenu> old = m.nsMenu;
    m.create("Second", nullptr);
    EXPECT_TRUE(old.isNull()); // owned: deleted
    EXPECT_EQ(m.nsMenu->title(), "Second");
    EXPECT_EQ(m.itemTags.count(), 0);
    // A menu this object did not make is left alone.
    QMenu foreign("Foreign");
    menuT w;
    w.nsMenu = &foreign;
    w.menuState = 0;
}

// The items' tips show while the pointer rests on them: Qt shows a menu's tips only where the
// menu is told to, and the program's menus carry tips that say what their items do.
TEST_F(Menus, RegressionEveryMenuShowsItsItemsTips)
{
    menuT m;
    m.create("Tips", nullptr);
    ASSERT_NE(m.nsMenu, nullptr);
    EXPECT_TRUE(m.nsMenu->toolTipsVisible());
}

TEST_F(Menus, ChosenItemsRouteToTheirMenuObject)
{
    RecordingMenu first, second;
    first.create("First", &delegate);
    second.create("Second", &delegate);
    QAction* a = first.appendItemf(11, "a");
    QAction* b = second.appendItemf(22, "b");
    a->trigger();
    b->trigger();
    EXPECT_EQ(first.commands, (std::vector<int64_t>{11}));
    EXPECT_EQ(second.commands, (std::vector<int64_t>{22}));
    // A menu that no object wraps: nothing happens.
    QMenu bare;
    QAction* c = bare.addAction("c");
    ApplicationNS::setItemAction(c, "actionMenu:");
    c->trigger();
    EXPECT_EQ(delegate.unrouted, 1);
}

TEST_F(Menus, ValidationRunsBeforeTheMenuShows)
{
    RecordingMenu m;
    m.create("Validated", &delegate);
    QAction* two = m.appendItemf(2, "two");
    NSApp()->updateMenu(m.nsMenu);
    EXPECT_EQ(m.updates, 1);
    EXPECT_FALSE(two->isEnabled());
    NSApp()->updateMenu(m.nsMenu);
    EXPECT_TRUE(two->isEnabled());
    // Items are not enabled automatically: the program's state stays.
    EXPECT_FALSE(ApplicationNS::autoenablesItems(m.nsMenu));
    // The main window is handed over before update.
    m.mainWindow = reinterpret_cast<QWidget*>(1);
    menuListMenuNeedsUpdate(m.nsMenu, nullptr);
    EXPECT_EQ(m.mainWindow, nullptr);
}

TEST_F(Menus, InsertInMainMenuOnceAndBeforeAnother)
{
    QMenu* main = NSApp()->mainMenu();
    const int base = main->actions().size();
    menuT file, image, ad;
    file.create("File", nullptr);
    image.create("Image", nullptr);
    ad.create("A/D", nullptr);
    file.insertInMainMenu(nullptr, false);
    file.insertInMainMenu(nullptr, false);
    ASSERT_EQ(main->actions().size(), base + 1);
    image.insertInMainMenu(nullptr, true); // skip
    EXPECT_EQ(main->actions().size(), base + 1);
    image.insertInMainMenu(nullptr, false);
    ad.insertInMainMenu(image.nsMenu, false);
    QList<QAction*> items = main->actions();
    ASSERT_EQ(items.size(), base + 3);
    EXPECT_EQ(items[base]->menu(), file.nsMenu);
    EXPECT_EQ(items[base + 1]->menu(), ad.nsMenu);
    EXPECT_EQ(items[base + 2]->menu(), image.nsMenu);
    // Titled like the menu, tagged with its identity.
    EXPECT_EQ(items[base + 1]->text(), "A/D");
    EXPECT_EQ(menuItemTag(items[base + 1]), static_cast<int64_t>(reinterpret_cast<intptr_t>(ad.nsMenu)));
    ad.removeFromMainMenu();
    EXPECT_EQ(main->actions().size(), base + 2);
    ad.removeFromMainMenu(); // not there: nothing
    image.removeFromMainMenu();
    file.removeFromMainMenu();
    EXPECT_EQ(main->actions().size(), base);
}

// A menu made again, or its object deleted, leaves no item without a menu in the main menu (and
// so in every window's bar).
TEST_F(Menus, MenuMadeAgainOrDeletedTakesItsItemOutOfTheMainMenu)
{
    QMenu* main = NSApp()->mainMenu();
    const int base = main->actions().size();
    auto menu = std::make_unique<menuT>();
    menu->create("Devices", nullptr);
    menu->insertInMainMenu(nullptr, false);
    ASSERT_EQ(main->actions().size(), base + 1);
    menu->create("Devices", nullptr);
    EXPECT_EQ(main->actions().size(), base);
    menu->insertInMainMenu(nullptr, false);
    ASSERT_EQ(main->actions().size(), base + 1);
    EXPECT_EQ(main->actions().back()->menu(), menu->nsMenu);
    menu.reset();
    EXPECT_EQ(main->actions().size(), base);
}

TEST_F(Menus, SubmenuMovesToItsNewSupermenu)
{
    menuT a, b, sub;
    a.create("A", nullptr);
    b.create("B", nullptr);
    sub.create("Sub", nullptr);
    QAction* first = a.insertSubmenu(5, nullptr, &sub, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->menu(), sub.nsMenu);
    EXPECT_EQ(first->text(), "Sub");
    EXPECT_EQ(menuItemTag(first), 5);
    QAction* second = b.insertSubmenu(0, "Moved", &sub, -1);
    EXPECT_EQ(second->menu(), sub.nsMenu);
    EXPECT_EQ(first->menu(), nullptr);
    EXPECT_EQ(second->text(), "Moved");
    EXPECT_EQ(menuItemTag(second), static_cast<int64_t>(reinterpret_cast<intptr_t>(sub.nsMenu)));
    // Attaching within the same supermenu again changes nothing.
    QAction* other = b.appendItemf(9, "other");
    menuT::setSubmenu(other, sub.nsMenu);
    EXPECT_EQ(second->menu(), sub.nsMenu);
    EXPECT_EQ(other->menu(), nullptr);
}

// ---- contextual menus of controls ------------------------------------------------------------

class MenuControl : public controlT {
public:
    std::vector<int64_t> handled;
    int builds = 0;
    bool buildContextualMenu(bool testOnly, menuT* menu) override
    {
        if (testOnly)
            return true;
        ++builds;
        menu->appendItemf(1, "Handled here");
        menu->appendItemf(2, "Passed on");
        return true;
    }
    bool menuCommand(int64_t tag) override
    {
        if (tag != 1)
            return false;
        handled.push_back(tag);
        return true;
    }
};

TEST_F(Menus, ContextualMenuIsRebuiltAndRoutesToTheControlFirst)
{
    QWidget view;
    MenuControl c;
    c.nsid_ = &view;
    c.setupContextualMenu();
    ASSERT_NE(c.contextualMenu, nullptr);
    EXPECT_TRUE(c.contextualMenu->itemsTargetMenu);
    auto* menu = qobject_cast<ContextualMenuForControlNS*>(c.contextualMenu->nsMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->control(), &c);
    EXPECT_EQ(view.contextMenuPolicy(), Qt::CustomContextMenu);
    NSApp()->updateMenu(menu);
    NSApp()->updateMenu(menu);
    EXPECT_EQ(c.builds, 2);
    ASSERT_EQ(menu->actions().size(), 2); // emptied before each build
    EXPECT_EQ(tagsOf(*c.contextualMenu), (std::vector<long>{1, 2}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(c.handled, (std::vector<int64_t>{1}));
    // Not handled by the control: the application delegate's actionMenu:, which finds the
    // control's menu object in the global list.
    menu->actions()[1]->trigger();
    EXPECT_EQ(c.handled.size(), 1u);
    EXPECT_EQ(delegate.unrouted, 0);
}

TEST_F(Menus, ControlDeletesItsContextualMenu)
{
    const int64_t before = gMenuList.count();
    {
        controlT c;
        c.setupContextualMenu();
        EXPECT_EQ(gMenuList.count(), before + 1);
    }
    EXPECT_EQ(gMenuList.count(), before);
    controlT never; // no menu: nothing to delete
}

TEST_F(Menus, DefaultContextualMenuStoresTheMouseLocation)
{
    controlT c;
    gLastPopupLocation[0] = -1;
    gLastPopupLocation[1] = -1;
    EXPECT_FALSE(c.buildContextualMenu(false, nullptr));
    const QPointF p = NSApp()->mouseLocation();
    EXPECT_EQ(gLastPopupLocation[0], p.x());
    EXPECT_EQ(gLastPopupLocation[1], p.y());
    EXPECT_FALSE(c.menuCommand(3));
    EXPECT_EQ(c.doCommand(nullptr), 270);
}

} // namespace

namespace {

TEST_F(Menus, ItemAndMenuVocabulary)
{
    QMenu m;
    QAction* a = menuAddItem(&m, "Copy", "copy:", "C", 30031);
    EXPECT_EQ(ApplicationNS::itemAction(a), "copy:");
    EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(menuItemTag(a), 30031);
    QAction* b = menuAddItemWithTag(&m, "Plain", 7);
    EXPECT_TRUE(ApplicationNS::itemAction(b).isEmpty());
    EXPECT_TRUE(b->shortcut().isEmpty());
    QAction* c = menuAddItem(&m, "Paste", "paste:");
    EXPECT_EQ(menuItemTag(c), 0);
    RoutingDelegate target;
    QAction* d = menuAddItemWithTarget(&m, "Targeted", "actionMenu:", &target, 3);
    EXPECT_EQ(menuItemTag(d), 3);

    EXPECT_FALSE(menuItemChecked(a));
    menuItemSetChecked(a, true);
    EXPECT_TRUE(menuItemChecked(a));
    menuItemSetChecked(a, false, false);
    EXPECT_FALSE(menuItemChecked(a));
    EXPECT_FALSE(a->isEnabled());
    menuItemSetBold(b);
    EXPECT_TRUE(b->font().bold());

    b->setObjectName("plain");
    c->setObjectName("paste");
    EXPECT_EQ(menuItemWithIdentifier(&m, "paste"), c);
    EXPECT_EQ(menuItemWithIdentifier(&m, QStringList{"x", "plain", "paste"}), b);
    EXPECT_EQ(menuItemWithIdentifier(&m, "none"), nullptr);
    EXPECT_EQ(menuItemWithIdentifier(&m, ""), nullptr); // items without identifier never match
}

TEST_F(Menus, MainMenuShowsInTheMenuBarOfDocumentWindows)
{
    WindowNS doc;
    doc.setShowsMenuBar(true);
    menuT image;
    image.create("Image options", nullptr);
    image.insertInMainMenu(nullptr, false);
    QCoreApplication::processEvents();
    doc.rebuildMenuBar();
    auto inBar = [&] {
        for (QAction* a : doc.menuBarNS()->actions())
            if (a->menu() == image.nsMenu)
                return true;
        return false;
    };
    EXPECT_TRUE(inBar());
    image.removeFromMainMenu();
    QCoreApplication::processEvents();
    doc.rebuildMenuBar();
    EXPECT_FALSE(inBar());
}

// Each window's bar shows the program's menus and its own (put in the main menu while it is
// main, as the image and A/D windows do), never another window's; it is made again once per
// change of the main window, not at each menu that goes out or in, and follows a menu the
// program adds later at once. No window is widened by another's menus.
TEST_F(Menus, EachWindowsBarKeepsItsOwnMenusWhileAnotherIsMain)
{
    QMenu* main = NSApp()->mainMenu();
    const int base = main->actions().size();
    menuT file, ad, image;
    file.create("File", nullptr);
    ad.create("A/D Option", nullptr);
    image.create("ImageOption(each image) with a long title", nullptr);
    ad.keyWindowMenu = image.keyWindowMenu = true;
    file.insertInMainMenu(nullptr, false);
    WindowNS adWindow(QRectF(40, 40, 120, 80)), imageWindow(QRectF(200, 40, 120, 80));
    adWindow.setShowsMenuBar(true);
    imageWindow.setShowsMenuBar(true);
    const auto connection = QObject::connect(NSApp(), &ApplicationNS::mainWindowChanged, NSApp(), [&](WindowNS* w) {
        ad.removeFromMainMenu();
        image.removeFromMainMenu();
        if (w == &adWindow)
            ad.insertInMainMenu(nullptr, false);
        if (w == &imageWindow)
            image.insertInMainMenu(nullptr, false);
    });
    const auto titles = [](WindowNS& w) {
        QStringList t;
        for (QAction* a : w.menuBarNS()->actions())
            t << a->text();
        return t;
    };
    int adBarsMade = 0;
    QObject::connect(&adWindow, &WindowNS::menuBarMade, &adWindow, [&adBarsMade] { ++adBarsMade; });
    adWindow.show();
    imageWindow.show();
    adWindow.makeKeyAndOrderFront();
    ASSERT_EQ(NSApp()->mainWindow(), &adWindow);
    EXPECT_EQ(titles(adWindow).mid(base), (QStringList{"File", "A/D Option"}));
    EXPECT_EQ(titles(imageWindow).mid(base), QStringList{"File"}) << "a window never main shows the program's menus";
    const int adWidth = adWindow.minimumWidth();

    adBarsMade = 0;
    imageWindow.makeKeyAndOrderFront();
    ASSERT_EQ(NSApp()->mainWindow(), &imageWindow);
    EXPECT_EQ(titles(imageWindow).mid(base), (QStringList{"File", "ImageOption(each image) with a long title"}));
    EXPECT_EQ(titles(adWindow).mid(base), (QStringList{"File", "A/D Option"})) << "its own menu stays";
    EXPECT_EQ(adBarsMade, 0) << "the bar of a window whose items stay is left as it is";
    EXPECT_EQ(adWindow.minimumWidth(), adWidth) << "not widened by another window's menus";

    // Back: the A/D window's bar is the same as before, laid out once.
    adWindow.makeKeyAndOrderFront();
    EXPECT_EQ(titles(adWindow).mid(base), (QStringList{"File", "A/D Option"}));
    EXPECT_EQ(adBarsMade, 0);
    EXPECT_EQ(titles(imageWindow).mid(base), (QStringList{"File", "ImageOption(each image) with a long title"}));

    // A menu of the program's added later, or retitled, shows in every bar at once, in the main
    // menu's order (a window's own menus before the program's menu that followed them).
    menuT devices;
    devices.create("Devices", nullptr);
    devices.insertInMainMenu(ad.nsMenu, false);
    EXPECT_EQ(titles(adWindow).mid(base), (QStringList{"File", "Devices", "A/D Option"}));
    EXPECT_EQ(titles(imageWindow).mid(base), (QStringList{"File", "Devices", "ImageOption(each image) with a long title"}));
    for (QAction* a : main->actions())
        if (a->menu() == devices.nsMenu)
            a->setText(QStringLiteral("Rig"));
    EXPECT_TRUE(titles(imageWindow).contains(QStringLiteral("Rig")));
    devices.removeFromMainMenu();
    EXPECT_FALSE(titles(imageWindow).contains(QStringLiteral("Rig")));
    EXPECT_FALSE(titles(adWindow).contains(QStringLiteral("Rig")));

    QObject::disconnect(connection);
    ad.removeFromMainMenu();
    image.removeFromMainMenu();
    file.removeFromMainMenu();
    adWindow.close();
    imageWindow.close();
}

} // namespace

namespace {

TEST_F(Menus, KeyEquivalentBringsItsMenuUpToDateFirst)
{
    RecordingMenu m;
    m.create("Keys", &delegate);
    m.appendItemf(2, "Export/E");
    WindowNS doc;
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_E, Qt::ControlModifier, "e");
    QCoreApplication::sendEvent(&doc, &over);
    EXPECT_EQ(m.updates, 1);
    QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_R, Qt::ControlModifier, "r");
    QCoreApplication::sendEvent(&doc, &other);
    EXPECT_EQ(m.updates, 1);
}

} // namespace
