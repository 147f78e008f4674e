#pragma once
// menuT: every menu the program builds in code (menu-bar menus, option menus, pop-up and
// contextual menus) is a menuT wrapped around one platform menu (a QMenu). It keeps the tags
// of its items and registers itself in gMenuList, through which the application delegate
// routes chosen items and menu updates back to it. Items are appended from one line of text
// in the classic item language (see menuItemText.h).
//
// Key equivalents: Command becomes Ctrl, Option Alt, Control Meta.

#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/listT.h"

class QAction;
class QMenu;
class QObject;
class QWidget;
class controlT;

class menuT {
public:
    listT<long> itemTags{0, 1000}; // tags of nsMenu's items, in item order
    QMenu* nsMenu = nullptr;       // the platform menu, may be null
    bool itemsTargetMenu = false;  // items go to nsMenu itself (contextual menus)
    int32_t menuState = 0;         // 2 when this object made nsMenu and so deletes it
    QWidget* mainWindow = nullptr; // main window when the menu last opened; not owned

    menuT();
    menuT(const menuT&) = delete;
    menuT& operator=(const menuT&) = delete;
    virtual ~menuT();

    // The menu is about to open; mainWindow has been set. Default: nothing.
    virtual void update();
    // Carries out the command of a chosen item: -9874 (not handled) by default.
    virtual int64_t doMenuCommand(int64_t tag);

    // Makes a new platform menu with the title (replacing an owned old one) whose
    // "menuNeedsUpdate:" goes to `delegate`; items are not enabled automatically. 0.
    int create(const QString& title, QObject* delegate);
    // The same with a contextual menu of the control (its own delegate); items target it. 0.
    int createContextual(controlT* control);

    // Appends (index < 0) or inserts an item from one line of the item language; null when
    // there is no platform menu or the tag list cannot grow. `modifiers`: bit 0 Shift,
    // bit 1 Option, bit 2 Control, always with Command.
    QAction* appendItemf(int64_t tag, const char* text, int64_t index = -1, bool literal = false,
                         int key = 0, int32_t modifiers = 0);
    // Inserts an item with a ready title ("-" gives a separator); null as above.
    QAction* insertItem(int64_t tag, const QString& title, int64_t index, int32_t key, int32_t modifiers,
                        bool disabled);
    // Inserts an item whose submenu is the other object's menu. Tag 0 becomes the submenu's
    // identity; a null title takes the submenu's own title.
    QAction* insertSubmenu(int64_t tag, const char* title, menuT* submenu, int64_t index);
    // Attaches the submenu to the item, moving it away from its previous supermenu item (a
    // menu has one supermenu at a time).
    static void setSubmenu(QAction* item, QMenu* submenu);

    // Inserts nsMenu into the application's main menu before the item whose submenu is
    // `before` (at the end when null or absent); nothing with skip, or when already there.
    void insertInMainMenu(QMenu* before, bool skip);
    // The menu is one window's (in the main menu while that window is key): the windows' bars
    // show it only as that window's and no other window is widened by its title.
    bool keyWindowMenu = false;
    // Takes nsMenu out of the application's main menu when it is there.
    void removeFromMainMenu();
};

// Every live menuT in creation order; the application delegate searches it from the front.
extern listT<menuT*> gMenuList;

// The tag of a menu item (0 when it carries none) and the menu that holds it.
int64_t menuItemTag(const QAction* item);
QMenu* menuOfItem(const QAction* item);

// The application delegate's side of the menus (its "actionMenu:" and "menuNeedsUpdate:"):
// the first object of gMenuList whose nsMenu is the item's menu gets doMenuCommand with the
// item's tag, whose status goes to alertErrorCode; the first whose nsMenu is the opening menu
// gets mainWindow and update. Nothing happens for a menu that no object wraps. Answers whether an object was found.
bool menuListActionMenu(QAction* item);
bool menuListMenuNeedsUpdate(QMenu* menu, QWidget* mainWindow);
// The first menu object that wraps the platform menu, or null.
menuT* menuObjectFor(const QMenu* menu);

// ---- menu item and menu vocabulary ----------------------------------------------------------
// Check state of an item (on = checked); setting it makes the item checkable.
bool menuItemChecked(const QAction* item);
void menuItemSetChecked(QAction* item, bool checked);
void menuItemSetChecked(QAction* item, bool checked, bool enabled);
// The title in the bold system font.
void menuItemSetBold(QAction* item);
// New items at the end of a menu with a named action (null: none), a key equivalent (one
// character, Command = Ctrl; empty: none), a target (null: the responder chain) and a tag.
QAction* menuAddItem(QMenu* menu, const QString& title, const char* action, const QString& keyEquivalent, int64_t tag);
QAction* menuAddItemWithTarget(QMenu* menu, const QString& title, const char* action, QObject* target, int64_t tag);
QAction* menuAddItem(QMenu* menu, const QString& title, const char* action);
QAction* menuAddItemWithTag(QMenu* menu, const QString& title, int64_t tag);
// The first item whose identifier (its object name) is the string, or one of the strings; an
// item without identifier never matches. Null when none matches.
QAction* menuItemWithIdentifier(const QMenu* menu, const QString& identifier);
QAction* menuItemWithIdentifier(const QMenu* menu, const QStringList& identifiers);
