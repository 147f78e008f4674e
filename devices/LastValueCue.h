#pragma once
// LastValueCue<T>: a coalescing work queue of one value. Bursts of requests (keys, wheel, slider,
// pointing-board motion) are handed to a handler on a global queue; at most one worker runs per
// cue, the handler never runs twice at once, and of the values cued while it runs only the newest
// is handled next. A value cued at any moment is handled: the worker's last look for a pending
// value and its release of the cue happen under the cue's lock, as does a new value's try to
// start a worker.

#include "platform/dispatch/qvDispatch.h"

#include <functional>
#include <mutex>
#include <utility>

template <class T>
class LastValueCue {
public:
    using Handler = std::function<void(T)>;

    LastValueCue() : sem_(dispatch_semaphore_create(1)) {}
    LastValueCue(const LastValueCue&) = delete;
    LastValueCue& operator=(const LastValueCue&) = delete;

    virtual void store(const T& value) { value_ = value; }

    virtual ~LastValueCue()
    {
        // A running worker finishes first; the lock then shows that it has left it as well.
        dispatch_semaphore_wait(sem_, DISPATCH_TIME_FOREVER);
        { std::lock_guard<std::mutex> hold(lock_); }
        dispatch_semaphore_signal(sem_);
        while (dispatch_semaphore_waiters(sem_) > 0 && dispatch_semaphore_signal(sem_) != 0) {
        }
    }

    // Queues the value; the handler runs on the default global queue with the newest value.
    void cue(const T& value, Handler handler)
    {
        bool startWorker;
        {
            std::lock_guard<std::mutex> hold(lock_);
            store(value);
            handler_ = std::move(handler);
            pending_ = true;
            startWorker = dispatch_semaphore_wait(sem_, DISPATCH_TIME_NOW) == 0;
        }
        if (startWorker)
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] { work(); });
    }

    // True while a worker runs or a value waits to be handled.
    bool busy()
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (pending_)
            return true;
        if (dispatch_semaphore_wait(sem_, DISPATCH_TIME_NOW) != 0)
            return true;
        dispatch_semaphore_signal(sem_);
        return false;
    }

private:
    void work()
    {
        for (;;) {
            T v;
            Handler h;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!pending_) {
                    dispatch_semaphore_signal(sem_);
                    return;
                }
                pending_ = false;
                v = value_;
                h = handler_;
            }
            if (h)
                h(v);
        }
    }

    T value_{};
    bool pending_ = false;
    std::mutex lock_;
    dispatch_semaphore_t sem_;
    Handler handler_;
};
