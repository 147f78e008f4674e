#pragma once
// ApplicationNS: the application object of the window layer (NSApp): the front-to-back order
// of the windows, the key and main window, the named-action dispatcher, the main menu shared
// by the menu bars of document windows, menu validation, modifier and mouse state, beeps and
// application-defined events. One instance, made on first use once a QApplication exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/gui/EventNS.h"
#include "platform/gui/ResponderNS.h"
#include "platform/gui/WindowNS.h"

class QAction;
class QMenu;
class QWidget;

// An application-defined event posted to a window (the Mac's NSApplicationDefined): subtype
// and two data words; delivered with high priority to the window, and seen by modal loops.
class ApplicationDefinedEventNS : public QEvent {
public:
    ApplicationDefinedEventNS(int16_t subtype, int64_t data1, int64_t data2);
    static QEvent::Type eventType();
    int16_t subtype;
    int64_t data1;
    int64_t data2;
};

class ApplicationNS : public QObject {
    Q_OBJECT
public:
    static ApplicationNS* shared();
    // Whether the instance exists (without making it).
    static bool exists();

    // ---- delegate ------------------------------------------------------------------------
    // The application delegate: last in the responder chain; may also be a MenuDelegateNS.
    void setDelegate(QObject* delegate);
    QObject* delegate() const { return delegate_; }

    // ---- windows ---------------------------------------------------------------------------
    // Every window that has not been closed, front to back (hidden windows after visible ones).
    QList<WindowNS*> windows() const;
    // The visible windows, front to back.
    QList<WindowNS*> orderedWindows() const;
    WindowNS* keyWindow() const { return keyWindow_; }
    WindowNS* mainWindow() const { return mainWindow_; }
    WindowNS* frontWindow() const;

    // ---- actions ---------------------------------------------------------------------------
    // Sends a named action. With a target it goes there (when it responds); without one it
    // walks the responder chain. True when somebody performed it.
    bool sendAction(std::string_view action, QObject* target, QObject* sender);
    // The object that would receive the action (null when nobody responds). A sender that is a
    // widget of a window other than the key and main window puts that window's chain first
    // (a control used in a window that is not key still reaches its own controller).
    ResponderNS* targetForAction(std::string_view action, QObject* target = nullptr, QObject* sender = nullptr) const;
    // The responder chain as it stands (focus view first, the delegate last).
    QList<ResponderNS*> responderChain(QObject* sender = nullptr) const;
    // An object's responder, when it takes part in the chain (or a text widget's built-in one).
    static ResponderNS* responderFor(QObject* object);

    // ---- menus -----------------------------------------------------------------------------
    // The main menu: its items' submenus are the menus of every document window's menu bar.
    QMenu* mainMenu();
    // Gives a menu item a named action (and a target, null for the responder chain): choosing
    // it, or its shortcut, sends the action with the item as sender.
    static void setItemAction(QAction* item, const char* action, QObject* target = nullptr);
    static QByteArray itemAction(const QAction* item);
    // The object that hears menuNeedsUpdate for the menu (a MenuDelegateNS), null for none.
    static void setMenuDelegate(QMenu* menu, QObject* delegate);
    static QObject* menuDelegate(const QMenu* menu);
    // Whether the items of the menu are enabled by validation (true by default, as on the
    // Mac); with false the items stay as the program sets them.
    static void setAutoenablesItems(QMenu* menu, bool on);
    static bool autoenablesItems(const QMenu* menu);
    // Runs what happens before a menu opens: its delegate's menuNeedsUpdate, then validation.
    void updateMenu(QMenu* menu);
    // The same for every menu that is open now (an answer that changes items came while it was up).
    void updateOpenMenus();
    // Whether an item with an action would be enabled now (its target's validateMenuItem).
    bool validateItem(QAction* item);

    // ---- state ---------------------------------------------------------------------------
    uint64_t currentModifierFlags() const;
    // Tests: makes currentModifierFlags answer `flags` (a negative value ends the override).
    void overrideModifierFlags(int64_t flags) { modifierOverride_ = flags; }
    QPointF mouseLocation() const; // screen coordinates
    int pressedMouseButtons() const; // bit 0 left, bit 1 right, bit 2 middle
    // The event being dispatched now (null outside event handling).
    const EventNS* currentEvent() const { return currentEvent_; }
    void setCurrentEvent(const EventNS* event) { currentEvent_ = event; }
    void beep();
    int beepCount() const { return beepCount_; }
    // Posts an application-defined event to a window (front of the queue when atStart).
    static void postApplicationEvent(WindowNS* window, int16_t subtype, int64_t data1, int64_t data2,
                                     bool atStart = false);

    // ---- used by WindowNS ------------------------------------------------------------------
    void windowOrderedFront(WindowNS* w);
    void windowOrderedOut(WindowNS* w);
    void windowClosed(WindowNS* w);
    void windowActivated(WindowNS* w);
    // The program asks the window system to make `w` the focused window (its answer comes later).
    void keyRequested(WindowNS* w);
    // The window system reports `w` focused: it becomes key unless the report answers an
    // earlier request of the program that a later one has overtaken.
    void windowReportedActive(WindowNS* w);
    int nextWindowNumber() { return ++lastWindowNumber_; }

signals:
    // A menu of the main menu added, removed or retitled, or another window key or main (whose
    // menus the main menu then holds): once for each change of the key or main window, after
    // all the menus it brings have changed.
    void mainMenuChanged();
    void keyWindowChanged(WindowNS* window);
    void mainWindowChanged(WindowNS* window);

private:
    friend class WindowNS;
    ApplicationNS();
    ~ApplicationNS() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void giveTheKeysBackAfter(QWidget* hidden);
    void setMain(WindowNS* w);
    void chooseNewKeyAndMain(WindowNS* leaving);
    void removeFromOrder(WindowNS* w);
    // Held while the key and main windows change: the windows' menus go out of the main menu and
    // in, one after another, and the bars are made once when all is done.
    class MenuChangeHold;
    int menuChangeHolds_ = 0;
    void mainMenuItemChanged();
    QHash<const QAction*, QString> mainMenuTitles_;

    QPointer<QObject> delegate_;
    QList<QPointer<WindowNS>> order_; // front to back
    QPointer<WindowNS> keyWindow_;
    // The windows the program asked to focus whose report has not come yet, oldest first: the
    // window system answers them in order, each answer late on a loaded machine.
    QList<QPointer<WindowNS>> keyRequests_;
    // Passes the window system's news of a window's frame on to the window.
    std::unique_ptr<class QAbstractNativeEventFilter> frameNews_;
    // Windows shown or activated so far: a hand-back of the keys queued before one of them yields.
    uint64_t windowsShownOrActivated_ = 0;
    QPointer<WindowNS> mainWindow_;
    QMenu* mainMenu_ = nullptr;
    const EventNS* currentEvent_ = nullptr;
    int beepCount_ = 0;
    int64_t modifierOverride_ = -1;
    int lastWindowNumber_ = 0;
};

// Shorthand for ApplicationNS::shared().
inline ApplicationNS* NSApp() { return ApplicationNS::shared(); }

// Installs an event as the application's current event for the duration of a handler,
// putting back the one that was current before (handlers can nest).
class CurrentEventScopeNS {
public:
    explicit CurrentEventScopeNS(const EventNS& e)
    {
        if (ApplicationNS::exists()) {
            previous_ = NSApp()->currentEvent();
            NSApp()->setCurrentEvent(&e);
        }
    }
    ~CurrentEventScopeNS()
    {
        if (ApplicationNS::exists())
            NSApp()->setCurrentEvent(previous_);
    }
    CurrentEventScopeNS(const CurrentEventScopeNS&) = delete;
    CurrentEventScopeNS& operator=(const CurrentEventScopeNS&) = delete;

private:
    const EventNS* previous_ = nullptr;
};
