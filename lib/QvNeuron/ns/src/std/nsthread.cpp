#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cmath>
#include <ctime>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsthread"

void ns_mutex_zero(NsMutex* mutex)
{
    mutex->mutex = nullptr;
    mutex->constructed = 0;
}

NsError ns_mutex_construct(NsMutex* mutex)
{
    mutex->mutex = new (std::nothrow) std::mutex;
    if (!mutex->mutex)
        return ns_error_nomem();
    mutex->constructed = 1;
    return 0;
}

void ns_mutex_destruct(NsMutex* mutex)
{
    if (mutex->constructed) {
        delete mutex->mutex;
        mutex->mutex = nullptr;
        mutex->constructed = 0;
    }
}

bool ns_mutex_is_constructed(const NsMutex* mutex) { return mutex->constructed != 0; }

NsError ns_mutex_lock(NsMutex* mutex)
{
    mutex->mutex->lock();
    return 0;
}

NsError ns_mutex_unlock(NsMutex* mutex)
{
    mutex->mutex->unlock();
    return 0;
}

NsError ns_mutex_trylock(NsMutex* mutex, bool* locked)
{
    *locked = mutex->mutex->try_lock();
    return 0;
}

void ns_thread_construct(NsThread* thread)
{
    thread->thread = nullptr;
    thread->id = std::thread::id();
}

void ns_thread_join(NsThread* thread)
{
    if (thread->thread) {
        if (thread->thread->joinable() && thread->thread->get_id() != std::this_thread::get_id())
            thread->thread->join();
        else if (thread->thread->joinable())
            thread->thread->detach();
        delete thread->thread;
        thread->thread = nullptr;
    }
}

void ns_thread_destruct(NsThread* thread) { ns_thread_join(thread); }

NsError ns_thread_run(NsThread* thread, NsThreadFunc function, void* user)
{
    ns_thread_join(thread);
    try {
        thread->thread = new std::thread(function, user);
    } catch (const std::system_error& e) {
        return ns_error_from_errno_value(e.code().value());
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    thread->id = thread->thread->get_id();
    return 0;
}

void ns_thread_set_priority(NsThread* thread, int priority)
{
    // The priority within the range of the thread's own scheduling policy; failures (a thread
    // that is gone, a policy the caller may not raise) are ignored.
    pthread_t handle;
    if (thread && thread->thread && thread->thread->joinable())
        handle = thread->thread->native_handle();
    else if (thread && thread->id == std::this_thread::get_id())
        handle = pthread_self();
    else
        return;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(handle, &policy, &param) != 0)
        return;
    const int lo = sched_get_priority_min(policy), hi = sched_get_priority_max(policy);
    if (lo == -1 || hi == -1)
        return;
    param.sched_priority = std::clamp(priority, lo, hi);
    (void)pthread_setschedparam(handle, policy, &param);
}

NsError ns_thread_self(NsThread* thread)
{
    thread->thread = nullptr;
    thread->id = std::this_thread::get_id();
    return 0;
}

void ns_thread_yield() { std::this_thread::yield(); }

NsProgress* ns_progress_construct(NsProgress* progress, bool (*cancelled)(void*), void (*update)(void*, float),
                                  void (*title)(void*, const char*), void (*fourth)(void*), void* user)
{
    progress->cancelled = cancelled;
    progress->update = update;
    progress->set_title = title;
    progress->fourth = fourth;
    progress->last_percent = progress->percent = progress->num_iters = progress->curr_iter = 0.0f;
    progress->user_data = user;
    return progress;
}

bool ns_progress_cancelled(NsProgress* progress)
{
    return progress && progress->cancelled && progress->cancelled(progress->user_data);
}

void ns_progress_begin(NsProgress* progress)
{
    if (!progress)
        return;
    progress->last_percent = progress->percent = 0.0f;
    progress->curr_iter = 0.0f;
    if (progress->update)
        progress->update(progress->user_data, 0.0f);
}

void ns_progress_update(NsProgress* progress, float percent)
{
    if (progress && progress->update)
        progress->update(progress->user_data, percent);
}

void ns_progress_end(NsProgress* progress) { ns_progress_update(progress, 100.0f); }

void ns_progress_num_iters(NsProgress* progress, uint64_t count)
{
    if (progress)
        progress->num_iters = float(count);
}

void ns_progress_next_iter(NsProgress* progress)
{
    if (!progress)
        return;
    progress->curr_iter += 1.0f;
    const float percent = std::floor(progress->curr_iter * 100.0f / progress->num_iters);
    progress->percent = percent;
    if (percent > progress->last_percent) {
        progress->last_percent = percent;
        if (progress->update)
            progress->update(progress->user_data, percent);
    }
}

void ns_progress_set_title(NsProgress* progress, const char* text)
{
    // No title is no line: the formatter would print "(null)" into the Log window.
    if (text)
        ns_println("%s", text);
    if (progress && progress->set_title)
        progress->set_title(progress->user_data, text);
}

NsProgress* ns_value_get_progress(const NsValue* value) { return ns_value_get_pointer_as<NsProgress>(value); }

NsError ns_progress_register_value() { return ns_value_register_pointer_type("NsProgress*"); }

int64_t ns_clock_microseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + int64_t(ts.tv_nsec) / 1000;
}

double ns_clock_elapsed(int64_t later, int64_t earlier) { return double(later - earlier) * 1e-6; }
