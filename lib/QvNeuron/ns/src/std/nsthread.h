#pragma once
// Mutexes, threads, progress reporting and the microsecond clock.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <cstdint>
#include <mutex>
#include <thread>

struct NsMutex {
    std::mutex* mutex;
    int32_t constructed;
};

void ns_mutex_zero(NsMutex* mutex);
NsError ns_mutex_construct(NsMutex* mutex);
void ns_mutex_destruct(NsMutex* mutex);
bool ns_mutex_is_constructed(const NsMutex* mutex);
NsError ns_mutex_lock(NsMutex* mutex);
NsError ns_mutex_unlock(NsMutex* mutex);
NsError ns_mutex_trylock(NsMutex* mutex, bool* locked);

struct NsThread {
    std::thread* thread;
    std::thread::id id;
};

using NsThreadFunc = void (*)(void* user);

void ns_thread_construct(NsThread* thread);
// Waits for a started thread to end; the library's own callers join before they destruct.
void ns_thread_destruct(NsThread* thread);
NsError ns_thread_run(NsThread* thread, NsThreadFunc function, void* user);
void ns_thread_join(NsThread* thread);
// Priorities are left to the platform's scheduler.
void ns_thread_set_priority(NsThread* thread, int priority);
NsError ns_thread_self(NsThread* thread);
void ns_thread_yield();

struct NsProgress {
    bool (*cancelled)(void* user);
    void (*update)(void* user, float percent);
    void (*set_title)(void* user, const char* title);
    void (*fourth)(void* user);
    float last_percent;
    float percent;
    float num_iters;
    float curr_iter;
    void* user_data;
};

NsProgress* ns_progress_construct(NsProgress* progress, bool (*cancelled)(void*), void (*update)(void*, float),
                                  void (*title)(void*, const char*), void (*fourth)(void*), void* user);
bool ns_progress_cancelled(NsProgress* progress);
void ns_progress_begin(NsProgress* progress);
void ns_progress_update(NsProgress* progress, float percent);
void ns_progress_end(NsProgress* progress);
void ns_progress_num_iters(NsProgress* progress, uint64_t count);
void ns_progress_next_iter(NsProgress* progress);
void ns_progress_set_title(NsProgress* progress, const char* text);

struct NsValue;
NsProgress* ns_value_get_progress(const NsValue* value);
NsError ns_progress_register_value();

int64_t ns_clock_microseconds();
double ns_clock_elapsed(int64_t later, int64_t earlier);
