#pragma once
// The responder chain and named actions (the Mac's selectors such as "copy:", "actionMenu:").
//
// An object takes part by deriving from ResponderNS (views, windows, window controllers, the
// application delegate). ApplicationNS::sendAction walks
//     focus view -> its superviews -> the window -> the window's controller
//     -> (when different) the main window's focus view ... -> main window -> its controller
//     -> the application delegate
// and hands the action to the first object that responds to it. Menu validation asks that
// same target's validateMenuItem.
#include <string_view>

class QAction;
class QMenu;
class QObject;

class ResponderNS {
public:
    virtual ~ResponderNS() = default;
    // Whether this object handles the named action (e.g. "copy:").
    virtual bool respondsToAction(std::string_view action) const;
    // Carries out the action; called only after respondsToAction answered true.
    virtual void performAction(std::string_view action, QObject* sender);
    // Whether a menu item whose action this object handles is enabled (default: yes).
    virtual bool validateMenuItem(QAction* item);
};

// A menu's delegate: hears that the menu is about to open (menuNeedsUpdate:).
class MenuDelegateNS {
public:
    virtual ~MenuDelegateNS() = default;
    virtual void menuNeedsUpdate(QMenu* menu) = 0;
};
