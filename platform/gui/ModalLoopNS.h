#pragma once
// Own loops: modal sessions and mouse-tracking loops as nested QEventLoops.
//
// ModalLoopNS runs until stop(); while it runs an application event filter blocks input
// (mouse, keys, wheel, close requests) to every window except the modal one and the windows
// allowed (the colour dialog), and lets the caller see every event first. Timers (idle timers
// included), painting and posted work keep running.
//
// trackMouseNS runs a loop until the mouse button is released, calling back for each drag.
#include <cstdint>
#include <functional>
#include <utility>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/gui/EventNS.h"

class QEvent;
class QEventLoop;
class QMenuBar;
class WindowNS;

class ModalLoopNS : public QObject {
    Q_OBJECT
public:
    // `window` is the window of the session (may be null: then every window is blocked).
    explicit ModalLoopNS(QWidget* window);
    ~ModalLoopNS() override;

    // Windows whose events pass as well.
    void allowWindow(QWidget* window);
    // Called for every event before it is delivered: receiver, event, whether it is meant for
    // the session's window (or an allowed one). Answer true to swallow the event.
    std::function<bool(QObject* receiver, QEvent* event, bool forSession)> filter;

    // The code the session ends with when it is cancelled from outside (the application
    // quitting): its Cancel button's item. 2 unless the session says otherwise.
    void setCancelCode(int64_t code) { cancelCode_ = code; }
    int64_t cancelCode() const { return cancelCode_; }

    // Runs the session; returns the code given to stop().
    int64_t run();
    void stop(int64_t code);
    bool isRunning() const { return running_; }
    // stop() was called and the loop has not returned yet: the events already queued are still
    // delivered through the filter.
    bool isStopping() const { return running_ && stopped_; }
    // The innermost running session, or null.
    static ModalLoopNS* current();

    // The application is to quit (a termination signal): every running session ends as its
    // Cancel ends it (its cancel code), modal Qt dialogs are rejected, and until endCancelling() a
    // session that starts ends at once the same way, so that the dialogs' callers unwind back to
    // the main loop. A session whose loop the application ended (QCoreApplication::exit) also
    // answers its cancel code, so that no caller runs it again and again.
    static void cancelAll();
    static void endCancelling();
    static bool cancelling();
    // Whether a session or a modal Qt dialog is running.
    static bool anyRunning();
    // Whether an event to `receiver` would reach the session (its window or an allowed one).
    bool isForSession(QObject* receiver) const;

private:
    bool eventFilter(QObject* watched, QEvent* e) override;

    QPointer<QWidget> window_;
    QList<QPointer<QWidget>> allowed_;
    QEventLoop* loop_ = nullptr;
    bool running_ = false;
    bool stopped_ = false;
    int64_t code_ = 0;
    int64_t cancelCode_ = 2;
    ModalLoopNS* outer_ = nullptr;
};

// Call right before a nested QEventLoop starts. A loop started inside the delivery of a posted
// event (a click, a queued call) runs nested in that delivery; the glib event dispatcher counts
// the events posted before the delivery began as seen and lets the nested loop sleep although
// they are still queued, until something new is posted. Waking it has them delivered.
void wakeForNestedLoopNS();

// Whether a modal session counts an event type as input (mouse, keys, wheel, close requests,
// drops): input for windows outside the session is dropped.
bool isModalInputEventNS(int eventType);
// The top-level widget of a widget or of a platform window, or null.
QWidget* windowWidgetOfNS(QObject* o);

// The colour dialog and other platform panels that stay usable in every modal session.
void addAlwaysAllowedWindowNS(QWidget* window);

// What a session that leaves some windows live holds for as long as it runs, as the program's
// other modal sessions do: the menu bars are hidden (no command, by menu or key, runs under the
// session's window) and the live windows cannot be closed (what the session works on would go
// from under it). Put back as the guard goes.
class ModalSessionGuardNS {
public:
    explicit ModalSessionGuardNS(const QList<QWidget*>& liveWindows);
    ~ModalSessionGuardNS();
    ModalSessionGuardNS(const ModalSessionGuardNS&) = delete;
    ModalSessionGuardNS& operator=(const ModalSessionGuardNS&) = delete;

private:
    QList<std::pair<QPointer<WindowNS>, uint32_t>> closable_;
    QList<QPointer<QMenuBar>> hiddenBars_;
};

// Runs a tracking loop for `view`: the mouse is grabbed, each mouse move (as a dragged
// EventNS) goes to `step`, which answers false to end the loop early; the loop ends at the
// button's release (passed to `step` as the last event). Returns the last event.
EventNS trackMouseNS(QWidget* view, const std::function<bool(const EventNS&)>& step);
