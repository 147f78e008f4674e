#pragma once
// WindowControllerNS: owner and delegate of one WindowNS (the NSWindowController stand-in). It
// sits in the responder chain after its window, hears the window's notifications and gets the
// mouse, key and wheel events that no view handled. Subclasses override what they need.
//
// Nibs: a window layout is registered under its nib name with a builder that makes the window,
// fills its content (a Designer form, or code), gives controls their tags and connects outlets
// and actions. loadWindowFromNib runs the builder, then awakeFromNib.
#include <functional>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "platform/gui/EventNS.h"
#include "platform/gui/ResponderNS.h"
#include "platform/gui/WindowNS.h"

class QMenu;
class WindowControllerNS;

// Builds the window of a nib for its file's owner; null when it cannot.
using NibBuilderNS = std::function<WindowNS*(WindowControllerNS* owner)>;

namespace nibNS {
void registerNib(const QString& name, NibBuilderNS builder);
bool hasNib(const QString& name);
// The window of the nib for the owner, or null when no such nib is registered or it failed.
WindowNS* load(const QString& name, WindowControllerNS* owner);
} // namespace nibNS

class WindowControllerNS : public QObject, public ResponderNS, public MenuDelegateNS {
    Q_OBJECT
public:
    WindowControllerNS();
    // Deletes the window it owns.
    ~WindowControllerNS() override;

    // Takes a window (made in code); false when there is none.
    bool initWithWindow(WindowNS* window);
    // Builds the window from the registered nib; false when the nib is unknown or failed.
    bool initWithWindowNibName(const QString& nibName);
    QString windowNibName() const { return nibName_; }

    WindowNS* window() const { return window_; }
    void setWindow(WindowNS* window);
    bool isWindowLoaded() const { return window_ != nullptr; }
    // Shows the window and makes it key (NSWindowController's showWindow:).
    virtual void showWindow(QObject* sender = nullptr);
    // Closes the window (no question asked).
    void close();

    // After a nib-built window is complete.
    virtual void awakeFromNib() {}

    // ---- window notifications (delegate) ----------------------------------------------
    virtual bool windowShouldClose() { return true; }
    virtual void windowWillClose() {}
    virtual void windowDidBecomeMain() {}
    virtual void windowDidResignMain() {}
    virtual void windowDidBecomeKey() {}
    virtual void windowDidResignKey() {}
    virtual void windowDidMove() {}
    virtual void windowDidResize() {}
    virtual void windowDidEndLiveResize() {}
    virtual void windowDidMiniaturize() {}
    // The frame (screen coordinates, without the title bar) a zoom gives the window; the default
    // frame, the screen's free area, unless the window's content asks for another.
    virtual QRect windowWillUseStandardFrame(const QRect& defaultFrame) { return defaultFrame; }
    // Whether the Window menu lists the window: under `title` (left empty, the window's own
    // title), in bold, with a submenu of its own. A plain controller's window is not listed.
    virtual bool isAppearInWindowMenuByTitle(QString* /*title*/, bool* /*bold*/, bool* /*hasSubmenu*/) { return false; }

    // ---- events no view handled; answer true when handled --------------------------------
    virtual bool mouseDown(const EventNS& event);
    virtual bool mouseDragged(const EventNS& event);
    virtual bool mouseUp(const EventNS& event);
    virtual bool mouseMoved(const EventNS& event);
    virtual bool rightMouseDown(const EventNS& event);
    virtual bool scrollWheel(const EventNS& event);
    virtual bool keyDown(const EventNS& event);
    virtual bool keyUp(const EventNS& event);
    virtual bool flagsChanged(const EventNS& event);

    // MenuDelegateNS
    void menuNeedsUpdate(QMenu* menu) override;

    // ResponderNS: every controller answers copy:. When its writers (its own, for a controller
    // that is a PasteboardSourceNS, else those of its window's content view) are not empty, the
    // general pasteboard is cleared and they are written to it; otherwise nothing happens.
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

private:
    QPointer<WindowNS> window_;
    QString nibName_;
};
