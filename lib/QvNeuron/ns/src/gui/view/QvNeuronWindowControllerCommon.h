#pragma once
// QvNeuronWindowControllerCommon: the controller base of the tracer's windows. It turns the
// window's mouse, key, resize and timer events into calls of its own SendMessage (the numbered
// messages of gui/nsmessages.h), keeps one repeating timer, shows the progress sheet of a job
// and answers menu-item questions by tag. Subclasses override SendMessage, workspace,
// currentMouseMode, acquireControl and getMenuItem.
//
// Positions are packed (y << 16) | x, in mouseView's coordinates when it is set (a view's
// coordinates run from its top-left, y down), else in window coordinates (from the bottom-left,
// y up).
//
// The progress sheet is a window-modal QProgressDialog on the controller's window, attached by
// beginProgressSheet and taken off by endProgressSheet; Cancel, Escape and closing it all mean
// cancel. The sheet functions may be called from a job's thread: the sheet's work is posted to
// the main queue in order, the cancel state is atomic. Everything else runs on the main thread.

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "ui/wincNS.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QProgressDialog;
class QPushButton;
class QTimer;
class QWidget;

// The callback of a timer: (window, 0, 0, 0).
using NsTimerCallback = void (*)(QObject* window, uint32_t, uint64_t, uint32_t);

class QvNeuronWindowControllerCommon : public wincNS {
    Q_OBJECT
public:
    QvNeuronWindowControllerCommon();
    ~QvNeuronWindowControllerCommon() override;

    // The window accepts mouse-moved events. Windows made in code get the same through
    // initWithWindow.
    void awakeFromNib() override;
    QvNeuronWindowControllerCommon* initWithWindow(WindowNS* window, windowT* w);

    // ---- messages -----------------------------------------------------------------------
    // Does nothing here; the result of a handled message is the subclass's.
    virtual int64_t SendMessage(int32_t message, uint64_t wParam, uint64_t lParam);
    // What the subclasses override: none, 0, nothing, none.
    virtual void* workspace() const;
    virtual int currentMouseMode() const;
    virtual void acquireControl();
    virtual QAction* getMenuItem(int64_t tag) const;

    // The packed position of an event (see above); whether the content view's hit test at the
    // event's location finds a view.
    uint64_t mousePos(const EventNS& event) const;
    bool checkPos(const EventNS& event) const;

    QWidget* mouseView() const { return mouseView_; }
    void setMouseView(QWidget* view) { mouseView_ = view; }

    // ---- events (WindowControllerNS) ------------------------------------------------------
    void windowDidBecomeMain() override;
    void windowDidResize() override;
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    bool rightMouseDown(const EventNS& event) override;
    virtual bool rightMouseUp(const EventNS& event);
    bool scrollWheel(const EventNS& event) override;
    bool flagsChanged(const EventNS& event) override;
    bool keyDown(const EventNS& event) override;
    bool keyUp(const EventNS& event) override;

    // ---- menu items by tag ----------------------------------------------------------------
    bool GetMenuItemEnabled(int64_t tag) const;
    bool IsMenuItemChecked(int64_t tag) const;
    void SetMenuItemEnabled(int64_t tag, bool enabled);
    void SetMenuItemChecked(int64_t tag, bool checked);

    // ---- the timer --------------------------------------------------------------------------
    // A repeating timer of `milliseconds`; each tick calls the callback with the window, or
    // sends the timer message (275) with the id when there is none. Replaces the timer the
    // controller started last (only that one is referenced).
    void beginTimer(uint32_t milliseconds, uint64_t timerId, NsTimerCallback callback);
    void killTimer();
    void timerFireMethod();
    bool timerRunning() const;

    // ---- the progress sheet ---------------------------------------------------------------
    // Attaches the window-modal sheet (titled with the text, value 0, Cancel off); nothing when
    // one is attached already. endProgressSheet takes it off. Any thread: off the main thread
    // the sheet is made (and removed) on the main queue, ahead of the updates that follow.
    void beginProgressSheet(const QString& title);
    void endProgressSheet();
    QProgressDialog* progressSheet() const;
    QPushButton* progressCancel() const;
    // Any thread: on the main thread they act on the sheet at once (nothing without one); from
    // another thread they are queued behind the making of a sheet begun before them.
    void updateProgress(float value);
    void setProgressTitle(const char* title);
    // Non-zero once the sheet's Cancel was pressed (until the next sheet is attached).
    int wasProgressCancelled() const;

    // ---- the contextual menu ----------------------------------------------------------------
    // Made with the controller; rebuilt by menuWillOpen each time it opens.
    QMenu* contextualMenu() const { return contextualMenu_; }
    // For the contextual menu only: removes every item, then adds the current tool's commands
    // (spine, neurite, ROI) and, last, a separator and "QvNeuron: no show".
    virtual void menuWillOpen(QMenu* menu);
    // The tools' contextual commands: take control, remember the item's tag as the tool's last
    // command, run the tool's command with it.
    void CM_eDISPLAY_WINDOW_MOUSE_MODE_SPINE(QAction* item);
    void CM_eDISPLAY_WINDOW_MOUSE_MODE_NEURITE(QAction* item);
    void CM_eDISPLAY_WINDOW_MOUSE_MODE_ROI(QAction* item);
    // "QvNeuron: no show": with a workspace that has a source image, that image's option
    // command 4083 (close all its tracer windows), sent through the installed handler.
    void qvNeuronNoShow();
    using NoShowCommand = std::function<void(void* sourceImage)>;
    static void setNoShowCommand(NoShowCommand command);

    // ResponderNS: the progress sheet's "cancelProgress:".
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ProgressState;

    void sendMouseMessage(int32_t message, const EventNS& event);
    bool mouseMessage(int32_t message, const EventNS& event, bool (wincNS::*outside)(const EventNS&));

    QPointer<QWidget> mouseView_;
    NsTimerCallback timerCallback_ = nullptr;
    uint64_t timerId_ = 0;
    QTimer* timer_ = nullptr;
    void runToolCommand(QAction* item, int tool);

    QMenu* contextualMenu_ = nullptr;
    std::shared_ptr<ProgressState> progress_;
};

// The tracer's controllers answer the bridge of gui/nsmessages.h: messages, message boxes
// (QMessageBox titled "QvNeuron"), cursors, control texts and dialog ends. The first
// controller installs it; the start-up calls this too. Idempotent.
void qvNeuronInstallGuiBridge();

// A tool button's view in a button state: 0 off, 1 on, each without the highlight; 2
// highlighted, its on/off state kept; other states change nothing.
void qvNeuronShowToolButtonState(QWidget* view, uint32_t state);

// Message boxes: a test answers them instead of a person (the box's text, its type) -> the
// code; an empty function restores the QMessageBox.
using QvNeuronMessageBoxAsker = std::function<int(const QString& text, uint32_t type)>;
void qvNeuronSetMessageBoxAsker(QvNeuronMessageBoxAsker asker);

// The controller of a window, view, control or controller; null when it is not a tracer's.
QvNeuronWindowControllerCommon* qvNeuronControllerOf(QObject* target);
