#include "platform/gui/ModalWorkNS.h"

#include "platform/dispatch/qvDispatch.h"
#include "platform/files/commandPeriod.h"
#include "platform/gui/CancelKeysNS.h"
#include "platform/gui/ModalLoopNS.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <atomic>
#include <memory>

namespace {
std::atomic<int> gModalWorkRunning{0};
} // namespace

bool modalWorkRunningNS() { return gModalWorkRunning.load() > 0; }

int64_t runWorkUnderModalLoopNS(const std::function<int64_t()>& work)
{
    if (!QCoreApplication::instance())
        return work();
    struct Running {
        Running() { ++gModalWorkRunning; }
        ~Running() { --gModalWorkRunning; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running;
    struct State {
        std::atomic<bool> done{false};
        int64_t answer = 0;
    };
    auto state = std::make_shared<State>();
    ModalLoopNS loop(nullptr);
    bool cancelKeyDown = false;
    loop.filter = [&cancelKeyDown](QObject*, QEvent* e, bool) {
        if (e->type() == QEvent::KeyPress && isCancelKeyNS(*static_cast<QKeyEvent*>(e))) {
            cancelKeyDown = true;
            setCommandPeriodDown(true);
        }
        return false;
    };
    QPointer<ModalLoopNS> loopPtr(&loop);
    // The block holds the work by reference: this function does not return before it is done.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [state, &work, loopPtr] {
        state->answer = work();
        state->done.store(true);
        dispatch_async(dispatch_get_main_queue(), [loopPtr] {
            if (loopPtr)
                loopPtr->stop(0);
        });
    });
    while (!state->done.load()) {
        // The program is quitting: every session ends at once, and the work is told to stop.
        if (ModalLoopNS::cancelling()) {
            cancelKeyDown = true;
            setCommandPeriodDown(true);
            qvRunMainQueueUntil([&state] { return state->done.load(); }, DISPATCH_TIME_FOREVER);
            break;
        }
        loop.run();
    }
    // A cancel key seen here is spent on this work; Ctrl+period's own release clears the flag.
    if (cancelKeyDown)
        setCommandPeriodDown(false);
    return state->answer;
}
