#pragma once
// The idle timer: each window may run one repeating timer (windowT::startIdleTimer) whose
// firings call windowT::idle on the main thread, unless a tracking loop has blocked idling,
// the program is quitting, or the window has closed. An idle step is never re-entered for the
// same window (a firing that arrives while the window's idle is still running is dropped).
// Timers keep firing inside modal and tracking loops.
#include <atomic>

#include <QObject>

class QTimer;

// While true no idle step runs. Code that runs its own mouse-tracking loop sets it for the
// duration of the loop.
extern std::atomic<bool> gBlockIdlingProcessesFlag;

// The one target of every idle timer. Made on the first start of any idle timer.
class IdlingEventProcNS : public QObject {
    Q_OBJECT
public:
    static IdlingEventProcNS* shared();
    static bool exists();
    // A timer fired: the window object behind the timer's controller gets idle().
    void timerEvent(QTimer* timer);

protected:
    using QObject::timerEvent;

private:
    IdlingEventProcNS();
};
