#include "ui/idleTimer.h"

#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

std::atomic<bool> gBlockIdlingProcessesFlag{false};

namespace {
IdlingEventProcNS* gProc = nullptr;
// Window objects whose idle step is running now: a firing for one of them is dropped, so an
// idle step that runs a nested loop (a modal dialog) is never entered again.
QSet<const windowT*>& idlingNow()
{
    static QSet<const windowT*> s;
    return s;
}
} // namespace

IdlingEventProcNS::IdlingEventProcNS() : QObject(nullptr) {}

IdlingEventProcNS* IdlingEventProcNS::shared()
{
    if (!gProc)
        gProc = new IdlingEventProcNS; // lives until the program ends
    return gProc;
}

bool IdlingEventProcNS::exists() { return gProc != nullptr; }

void IdlingEventProcNS::timerEvent(QTimer* timer)
{
    if (!qvIsMainThread()) {
        QPointer<QTimer> t(timer);
        dispatch_sync(dispatch_get_main_queue(), [this, t] {
            if (t)
                timerEvent(t);
        });
        return;
    }
    if (gBlockIdlingProcessesFlag.load() || isQuitting() || !timer || !timer->isActive())
        return;
    auto* c = timer->property("qvIdleController").value<QPointer<QObject>>().data();
    auto* controller = qobject_cast<wincNS*>(c);
    if (!controller)
        return;
    windowT* w = controller->windowt();
    if (!w || idlingNow().contains(w))
        return;
    idlingNow().insert(w);
    w->idle();
    idlingNow().remove(w); // w may be gone now; only its address is used
}

int64_t windowT::startIdleTimer(float intervalMs)
{
    // The old timer first, so a window never has two (it may be the one firing now: it is
    // stopped at once and deleted later).
    stopIdleTimer();
    IdlingEventProcNS* proc = IdlingEventProcNS::shared();
    // Milliseconds divided in single precision, then widened.
    const double seconds = double(intervalMs / 1000.0f);
    auto* t = new QTimer(proc);
    t->setInterval(std::max(0, int(std::lround(seconds * 1000.0))));
    t->setTimerType(seconds <= 0.05 ? Qt::PreciseTimer : Qt::CoarseTimer);
    wincNS* c = nsWindowController ? nsWindowController : controller();
    t->setProperty("qvIdleController", QVariant::fromValue(QPointer<QObject>(c)));
    QObject::connect(t, &QTimer::timeout, proc, [proc, t] { proc->timerEvent(t); });
    t->start();
    idlingEventTimerNS = t;
    return 0;
}

void windowT::stopIdleTimer()
{
    idlingEventTimerRef = nullptr;
    if (idlingEventTimerNS) {
        idlingEventTimerNS->stop();
        if (ownsPlatform_)
            idlingEventTimerNS->deleteLater();
        idlingEventTimerNS = nullptr;
    }
}
