#include "ui/menuT.h"

#include "platform/gui/WindowNS.h"

#include <QAction>
#include <QFont>
#include <cctype>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include "platform/gui/ApplicationNS.h"
#include "ui/ContextualMenuForControlNS.h"
#include "ui/controlT.h"
#include "ui/menuItemText.h"
#include "platform/dispatch/qvAppFlags.h"
#include "core/qvStatus.h"

listT<menuT*> gMenuList(0, 1000);

namespace {

// A platform menu has one supermenu at a time: the item that holds each submenu.
QHash<const QMenu*, QPointer<QAction>>& superItems()
{
    static QHash<const QMenu*, QPointer<QAction>> map;
    return map;
}

QAction* superItemOf(const QMenu* submenu)
{
    auto& map = superItems();
    auto it = map.find(submenu);
    if (it == map.end())
        return nullptr;
    QAction* a = it.value();
    if (!a || a->menu() != submenu) {
        map.erase(it);
        return nullptr;
    }
    return a;
}

void rememberSuperItem(QMenu* submenu, QAction* item)
{
    auto& map = superItems();
    if (!item) {
        map.remove(submenu);
        return;
    }
    if (!map.contains(submenu))
        QObject::connect(submenu, &QObject::destroyed, [submenu] { superItems().remove(submenu); });
    map.insert(submenu, item);
}

Qt::Key qtKeyFor(int c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
    return static_cast<Qt::Key>(QChar(static_cast<char16_t>(c)).toUpper().unicode());
}

} // namespace

int64_t menuItemTag(const QAction* item)
{
    return item ? item->data().toLongLong() : 0;
}

QMenu* menuOfItem(const QAction* item)
{
    if (!item)
        return nullptr;
    if (auto* m = qobject_cast<QMenu*>(item->parent()); m && m->actions().contains(const_cast<QAction*>(item)))
        return m;
    for (QObject* o : item->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o))
            return m;
    return nullptr;
}

// ---- menuT --------------------------------------------------------------------------------

menuT::menuT()
{
    int64_t n = gMenuList.count();
    if (gMenuList.resize(n + 1) == 0)
        *gMenuList.elementAt(n) = this;
}

menuT::~menuT()
{
    itemTags.resize(0);
    // The main menu's item for a menu that goes would stay in every window's bar without one.
    if (menuState == 2 && !isQuitting())
        removeFromMainMenu();
    if (menuState == 2)
        delete nsMenu;
    nsMenu = nullptr;
    // Once the program quits the list may already be gone.
    if (!isQuitting())
        gMenuList.removeValue(this);
}

void menuT::update() {}

int64_t menuT::doMenuCommand(int64_t)
{
    return -9874;
}

int menuT::create(const QString& title, QObject* delegate)
{
    itemTags.resize(0);
    // A menu made again takes the item of the one it replaces out of the main menu with it.
    if (menuState == 2)
        removeFromMainMenu();
    if (menuState == 2)
        delete nsMenu;
    nsMenu = new QMenu(title);
    // The items' tips show while the pointer rests on them, as the Mac's menus show them: Qt
    // shows a menu's tips only where the menu is told to.
    nsMenu->setToolTipsVisible(true);
    ApplicationNS::setMenuDelegate(nsMenu, delegate);
    ApplicationNS::setAutoenablesItems(nsMenu, false);
    menuState = 2;
    return 0;
}

int menuT::createContextual(controlT* control)
{
    itemTags.resize(0);
    if (menuState == 2)
        delete nsMenu;
    auto* m = new ContextualMenuForControlNS(control);
    m->setToolTipsVisible(true);
    nsMenu = m;
    ApplicationNS::setMenuDelegate(m, m);
    ApplicationNS::setAutoenablesItems(m, false);
    menuState = 2;
    itemsTargetMenu = true;
    return 0;
}

QAction* menuT::appendItemf(int64_t tag, const char* text, int64_t index, bool literal, int key, int32_t modifiers)
{
    menuItemText item = parseMenuItemText(text, literal, key);
    return insertItem(tag, QString::fromUtf8(item.title.c_str()), index, item.key, modifiers, item.disabled);
}

QAction* menuT::insertItem(int64_t tag, const QString& title, int64_t index, int32_t key, int32_t modifiers,
                           bool disabled)
{
    if (!nsMenu)
        return nullptr;
    const QList<QAction*> items = nsMenu->actions();
    const int64_t n = items.size();

    if (index < 0) {
        int64_t have = itemTags.count();
        int64_t want = (have < n ? n : have) + 1;
        if (itemTags.resize(want, true) != 0)
            return nullptr;
        *itemTags.elementAt(want - 1) = static_cast<long>(tag);
    } else {
        long t = static_cast<long>(tag);
        arrayT<long> one(&t, 1);
        if (listInsertAll(itemTags, one, index - 1) != 0)
            return nullptr;
    }

    const int64_t pos = index < 0 ? n : index;
    QAction* before = pos < n ? items[pos] : nullptr;
    auto* item = new QAction(nsMenu);
    if (title == QLatin1String("-")) {
        item->setSeparator(true);
    } else {
        item->setText(shownAsWritten(title));
        ApplicationNS::setItemAction(item, "actionMenu:", itemsTargetMenu ? nsMenu : nullptr);
    }
    nsMenu->insertAction(before, item);
    item->setData(QVariant::fromValue<qlonglong>(tag));

    if (key != 0) {
        int c = key;
        if (c < 128)
            c = std::tolower(c);
        else
            c = QChar(static_cast<char16_t>(c)).toLower().unicode();
        // Command is always part of a key equivalent; Command is Ctrl here.
        Qt::KeyboardModifiers mods = Qt::ControlModifier;
        if (modifiers != 0) {
            if (modifiers & 1)
                mods |= Qt::ShiftModifier;
            if (modifiers & 2)
                mods |= Qt::AltModifier;
            if (modifiers & 4)
                mods |= Qt::MetaModifier;
        }
        item->setShortcut(QKeySequence(QKeyCombination(mods, qtKeyFor(c))));
        item->setProperty("keyEquivalent", QString(QChar(static_cast<char16_t>(c))));
    }
    item->setEnabled(!disabled);
    return item;
}

QAction* menuT::insertSubmenu(int64_t tag, const char* title, menuT* submenu, int64_t index)
{
    if (!nsMenu || !submenu || !submenu->nsMenu)
        return nullptr;
    if (tag == 0)
        tag = static_cast<int64_t>(reinterpret_cast<intptr_t>(submenu->nsMenu));
    QString t = title ? QString::fromUtf8(title) : submenu->nsMenu->title();
    QAction* item = insertItem(tag, t, index, 0, 0, false);
    if (!item)
        return nullptr;
    ApplicationNS::setItemAction(item, nullptr, nullptr);
    setSubmenu(item, submenu->nsMenu);
    return item;
}

void menuT::setSubmenu(QAction* item, QMenu* submenu)
{
    if (!item || !submenu)
        return;
    QAction* old = superItemOf(submenu);
    if (old) {
        if (menuOfItem(old) == menuOfItem(item))
            return;
        old->setMenu(static_cast<QMenu*>(nullptr));
    }
    item->setMenu(submenu);
    rememberSuperItem(submenu, item);
}

void menuT::insertInMainMenu(QMenu* before, bool skip)
{
    if (skip || !nsMenu)
        return;
    QMenu* main = NSApp()->mainMenu();
    if (!main)
        return;
    QAction* sup = superItemOf(nsMenu);
    if (sup && menuOfItem(sup) == main)
        return;
    int64_t index = -1;
    if (before) {
        const QList<QAction*> items = main->actions();
        for (int64_t i = 0; i < items.size(); ++i)
            if (items[i]->menu() == before) {
                index = i;
                break;
            }
    }
    // The item the menu had in the main menu before comes back: the windows whose menu it is
    // still show it in their bars.
    if (sup && !menuOfItem(sup) && sup->parent() == main) {
        const QList<QAction*> items = main->actions();
        main->insertAction(index >= 0 && index < items.size() ? items[int(index)] : nullptr, sup);
        return;
    }
    // A temporary object wraps the main menu without owning it.
    menuT wrapper;
    wrapper.nsMenu = main;
    wrapper.menuState = 0;
    if (QAction* item = wrapper.insertSubmenu(0, nullptr, this, index))
        item->setProperty(WindowNS::kKeyWindowMenuProperty, keyWindowMenu);
    wrapper.nsMenu = nullptr;
}

void menuT::removeFromMainMenu()
{
    if (!nsMenu || !ApplicationNS::exists())
        return;
    QMenu* main = NSApp()->mainMenu();
    if (!main)
        return;
    for (QAction* a : main->actions()) {
        if (a->menu() == nsMenu) {
            main->removeAction(a);
            // The item itself stays, with its menu: the bar of the window whose menu it is keeps
            // showing it while another window is key, and the main menu takes it back when the
            // menu returns. One that is not the menu's own item goes.
            if (superItemOf(nsMenu) != a || a->parent() != main) {
                a->setMenu(static_cast<QMenu*>(nullptr));
                delete a;
            }
            return;
        }
    }
}

// ---- routing through the global list -------------------------------------------------------

menuT* menuObjectFor(const QMenu* menu)
{
    if (!menu)
        return nullptr;
    for (int64_t i = 0; i < gMenuList.count(); ++i) {
        menuT* m = *gMenuList.elementAt(i);
        if (m && m->nsMenu == menu)
            return m;
    }
    return nullptr;
}

bool menuListActionMenu(QAction* item)
{
    menuT* m = menuObjectFor(menuOfItem(item));
    if (!m)
        return false;
    // The command's failure is the user's to see: the handlers only return it (0, a cancel and a
    // command nobody took show nothing).
    alertErrorCode(statusT(m->doMenuCommand(menuItemTag(item))));
    return true;
}

bool menuListMenuNeedsUpdate(QMenu* menu, QWidget* mainWindow)
{
    menuT* m = menuObjectFor(menu);
    if (!m)
        return false;
    m->mainWindow = mainWindow;
    m->update();
    return true;
}

// ---- contextual menus of controls -----------------------------------------------------------

ContextualMenuForControlNS::ContextualMenuForControlNS(controlT* control) : QMenu(QString()), control_(control) {}

void ContextualMenuForControlNS::menuNeedsUpdate(QMenu*)
{
    if (!control_ || !control_->contextualMenu)
        return;
    menuT* m = control_->contextualMenu;
    m->itemTags.resize(0);
    clear();
    control_->buildContextualMenu(false, m);
}

bool ContextualMenuForControlNS::respondsToAction(std::string_view action) const
{
    return action == "actionMenu:";
}

void ContextualMenuForControlNS::performAction(std::string_view action, QObject* sender)
{
    if (action == "actionMenu:")
        actionMenu(qobject_cast<QAction*>(sender));
}

void ContextualMenuForControlNS::actionMenu(QAction* item)
{
    if (!item)
        return;
    if (control_ && control_->contextualMenu && control_->menuAction(menuOfItem(item), menuItemTag(item)))
        return;
    // Not handled: the application delegate's actionMenu:.
    if (ApplicationNS::exists()) {
        QObject* d = NSApp()->delegate();
        if (ResponderNS* r = ApplicationNS::responderFor(d); r && r->respondsToAction("actionMenu:"))
            r->performAction("actionMenu:", item);
    }
}

// ---- menu item and menu vocabulary ----------------------------------------------------------

bool menuItemChecked(const QAction* item)
{
    return item && item->isCheckable() && item->isChecked();
}

void menuItemSetChecked(QAction* item, bool checked)
{
    if (!item)
        return;
    item->setCheckable(true);
    item->setChecked(checked);
}

void menuItemSetChecked(QAction* item, bool checked, bool enabled)
{
    menuItemSetChecked(item, checked);
    if (item)
        item->setEnabled(enabled);
}

void menuItemSetBold(QAction* item)
{
    if (!item)
        return;
    QFont f = item->font();
    f.setBold(true);
    item->setFont(f);
}

QAction* menuAddItem(QMenu* menu, const QString& title, const char* action, const QString& keyEquivalent, int64_t tag)
{
    if (!menu)
        return nullptr;
    auto* item = new QAction(shownAsWritten(title), menu);
    menu->addAction(item);
    if (action)
        ApplicationNS::setItemAction(item, action, nullptr);
    if (!keyEquivalent.isEmpty()) {
        const int c = keyEquivalent.at(0).toLower().unicode();
        item->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, qtKeyFor(c))));
    }
    item->setData(QVariant::fromValue<qlonglong>(tag));
    return item;
}

QAction* menuAddItemWithTarget(QMenu* menu, const QString& title, const char* action, QObject* target, int64_t tag)
{
    QAction* item = menuAddItem(menu, title, nullptr, QString(), tag);
    if (item && action)
        ApplicationNS::setItemAction(item, action, target);
    return item;
}

QAction* menuAddItem(QMenu* menu, const QString& title, const char* action)
{
    return menuAddItem(menu, title, action, QString(), 0);
}

QAction* menuAddItemWithTag(QMenu* menu, const QString& title, int64_t tag)
{
    return menuAddItem(menu, title, nullptr, QString(), tag);
}

QAction* menuItemWithIdentifier(const QMenu* menu, const QString& identifier)
{
    return menuItemWithIdentifier(menu, QStringList{identifier});
}

QAction* menuItemWithIdentifier(const QMenu* menu, const QStringList& identifiers)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        const QString id = a->objectName();
        if (!id.isEmpty() && identifiers.contains(id))
            return a;
    }
    return nullptr;
}
