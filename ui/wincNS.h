#pragma once
// wincNS: the window controller that hosts a windowT (dialogNS for dialogs). It is the window's
// delegate and sits in the responder chain after the window, so every notification, unhandled
// event and menu action of the window arrives here and becomes a call of one of the window
// object's virtual operations or a command record for windowT::doCommand.
//
// Named actions it answers: action: help: actionMenu: save: saveAs: duplicateInstance: print:
// copy: copyThumbnail: copySpecial: cut: paste: pasteSpecial: pasteSpecialDialog: selectAll:
// clear: duplicate: memoFormat: pictFormat: closeWindow: log: deleteBackward:
// appendToFrontLayout: undo: redo:
//
// Every forwarding method does nothing (or answers false) once the window object is gone, and
// while the program quits closing notifications and main-window changes reach no window object.
// Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "core/qvStatus.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

class QAction;
class QMenu;
class QWidget;
class SlideTextEdit;
class windowT;
struct messageT;

class wincNS : public WindowControllerNS, public PasteboardSourceNS {
    Q_OBJECT
public:
    wincNS();
    // Cuts the link from the window object's side when it still refers to this controller.
    ~wincNS() override;

    // The NSWindowController initialisers followed by setupWithWindowT; null when the window
    // (or the nib) could not be had.
    wincNS* initWithWindow(WindowNS* window, windowT* w);
    wincNS* initWithWindowNibName(const char* nibName, windowT* w);
    // Links both directions, becomes the window's delegate; answers this controller.
    wincNS* setupWithWindowT(windowT* w);

    windowT* windowt() const { return windowt_; }
    void setWindowt(windowT* w) { windowt_ = w; }
    // Sent by windowT::close: forgets the window object.
    void cleanupOnClose() { windowt_ = nullptr; }

    void awakeFromNib() override;
    bool refuseQuitApplication();
    // The session ends: the window object keeps what is unsaved, without asking.
    void keepAtSessionEnd();

    // ---- actions ------------------------------------------------------------------------
    void action(QObject* sender);
    void help(QObject* sender);
    void actionMenu(QAction* item);
    void closeWindow(QObject* sender);
    void log(QObject* sender);
    void deleteBackward(QObject* sender);
    void controlTextDidChange(QWidget* field);
    // Sends the record of a standard action (save:, copy: ...); false for another name.
    bool sendActionRecord(std::string_view action);

    // ---- window menu ------------------------------------------------------------------------
    bool isAppearInWindowMenuByTitle(QString* title, bool* bold, bool* hasSubmenu) override;
    void addWindowMenuSubmenu(QMenu* menu);

    // ---- pasteboard ----------------------------------------------------------------------------
    PasteboardWritersNS pasteboardWriters() override;
    // Dragging the window's document: writes the writers to the drag's pasteboard; always true.
    bool windowShouldDragDocument(PasteboardNS& dragPasteboard);

    // The controller's main view: the window's content view unless a subclass says otherwise.
    virtual QWidget* mainView();
    // A command record that reaches the controller (forwarded by windowT::doCommand):
    // 270 unless a subclass handles it.
    virtual int64_t message(messageT* msg);

    // ---- WindowControllerNS ------------------------------------------------------------------
    bool windowShouldClose() override;
    void windowWillClose() override;
    void windowDidBecomeMain() override;
    void windowDidResignMain() override;
    void windowDidMove() override;
    void windowDidResize() override;
    void windowDidEndLiveResize() override;
    // The zoom: the frame the standard-frame rule gives the window object (image windows fit
    // their content), else the default frame.
    QRect windowWillUseStandardFrame(const QRect& defaultFrame) override;
    // Installed by the window classes whose zoom fits their content: true with the frame.
    using StandardFrameRule = std::function<bool(windowT* window, QRect* frame)>;
    static std::vector<StandardFrameRule>& standardFrameRules();
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;
    bool scrollWheel(const EventNS& event) override;
    bool keyDown(const EventNS& event) override;
    void menuNeedsUpdate(QMenu* menu) override;
    // mouseDown: through the content view's hit test; true when the window object took it.
    bool mouseDownTI(const EventNS& event);
    bool mouseDraggedTI(const EventNS& event);

    // ---- ResponderNS -----------------------------------------------------------------------
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    windowT* windowt_ = nullptr; // not owned
};

// The controller of dialogs; made by windowT::createController when none is given.
class dialogNS : public wincNS {
    Q_OBJECT
public:
    dialogNS() = default;
};

// A borderless panel that can still become key.
class NoTitleBarWindowNS : public WindowNS {
    Q_OBJECT
public:
    explicit NoTitleBarWindowNS(const QRectF& contentRect, uint32_t ignoredStyleMask = 0);
    bool canBecomeKeyWindow() const override { return true; }
};

// ---- the window vocabulary for any window or controller ------------------------------------
// The window object behind a window (through its controller) or a controller; null when none.
windowT* windowtOf(const WindowNS* window);
windowT* windowtOf(const WindowControllerNS* controller);
// A controller that is no wincNS but takes command records itself (the File menu's Export
// submenu asks the key window for its items and runs them through records).
class ControllerMessageReceiver {
public:
    virtual ~ControllerMessageReceiver() = default;
    virtual int64_t receiveMessage(messageT* msg) = 0;
};
// message: of a window (270: a window without window object handles nothing) and of a
// controller (a wincNS's own, else a ControllerMessageReceiver's, else its window's).
int64_t windowMessage(WindowNS* window, messageT* msg);
int64_t controllerMessage(WindowControllerNS* controller, messageT* msg);
// mainView of a window (its content view) and of a controller.
QWidget* windowMainView(WindowNS* window);
QWidget* controllerMainView(WindowControllerNS* controller);
// The writers of a window (those of its main view) and its image.
PasteboardWritersNS windowPasteboardWriters(WindowNS* window);
ImageNS windowMakeImage(WindowNS* window);
// A controller that is not a wincNS copies its writers to the cleared general pasteboard.
void controllerCopy(WindowControllerNS* controller);
// setFrame with the present origin and a new size.
void windowSetFrameSize(WindowNS* window, QSizeF size, bool display);
// Title-bar accessories do not exist here: always null.
QWidget* addButtonToTitleBar(WindowNS* window, const QString& identifier);
QWidget* addDisclosureButtonToTitleBar(WindowNS* window);
// A Window-menu item titled with the title (the window's own when empty) that brings the window
// to the front. The caller owns the action.
QAction* menuItemForWindowMenuWithTitle(WindowNS* window, const QString& title);
// Whether the mouse is in the window's close button: the window manager draws it, so false.
bool isMouseInCloseButton(WindowNS* window);
// The slide-text object of the slide text field with the tag in the window's content view;
// null when there is no such field.
SlideTextEdit* windowSlideTextEdit(WindowNS* window, int64_t tag);
// The menu of the window's frame view: it pops up for a right click on the window outside
// any view that has a menu of its own (the strip above the content, unhandled clicks).
QMenu* windowToolbarMenu(WindowNS* window);
void windowSetToolbarMenu(WindowNS* window, QMenu* menu);

// The running system's version as major*100 + minor + patch/100; a fixed modern value here.
double OSVersion();

// The Log window's append routine, installed by the application shell: appends text to the
// Log, marks it changed and shows it when it is open but hidden. Used by the log: action.
void setLogAppender(std::function<void(const QString& text)> appender);
// Appends the text to the Log through that routine (on the main thread: queued there when
// called from another); nothing happens while none is installed.
void appendToLog(const QString& text);
// A file the program did not open: the status's message in an alert, naming the file when the
// message does not ("\"NAME\" can not be opened: ..."), and the same line in the Log, so that a
// refusal is still there to read after the alert has gone. Nothing for 0, a cancel or another
// silent code. Returns 0.
statusT alertOpenRefusal(const QString& path, statusT status);
// The Log window itself, for callers that bring it to the front as they write (null while the
// application shell installed none).
class MyTextEditWindow;
void setLogWindowSource(std::function<MyTextEditWindow*()> source);
MyTextEditWindow* logWindow();
// Brings the Log to the front as the key window, shown first when it is hidden, for a report
// that is read where it is written (on the main thread: queued there, after the text appended
// before it, when called from another); nothing while the shell installed no Log.
void bringLogToFront();
