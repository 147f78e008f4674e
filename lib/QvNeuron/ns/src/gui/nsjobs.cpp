#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <cstring>
#include <mutex>

namespace {

// One record per process; the running flag alone decides who may fill it.
GuiProgressJob gJobRecord;
std::atomic<bool> gJobRunning{false};
std::atomic<GuiProgressJob*> gCurrentJob{nullptr};

// Hooks are installed at start-up and read by jobs on any thread.
std::mutex gHookMutex;
GuiJobHooks gJobHooks;
GuiMenuHooks gMenuHooks;

GuiJobHooks jobHooksCopy()
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gJobHooks;
}

GuiMenuHooks menuHooksCopy()
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gMenuHooks;
}

std::atomic<uint32_t> gGlobalError{0};

bool adapterCancelled(void*) { return guiCurrentJobCancelled(); }
void adapterUpdate(void*, float percent) { guiCurrentJobUpdate(percent); }
void adapterTitle(void*, const char* title) { guiCurrentJobSetTitle(title); }

}   // namespace

void guiSetJobHooks(const GuiJobHooks* hooks)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gJobHooks = hooks ? *hooks : GuiJobHooks{};
}

GuiJobHooks guiJobHooks() { return jobHooksCopy(); }

uint32_t guiRunProgressJob(GuiWindow window, uintptr_t reserved, GuiJobFunc job, void* argument1, void* argument2,
                           uint32_t* outStatus)
{
    bool expected = false;
    if (!gJobRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return GUI_JOB_BUSY;
    GuiProgressJob* r = &gJobRecord;
    r->window = window;
    r->reserved = reserved;
    r->status = 0;
    r->job = job;
    r->argument1 = argument1;
    r->argument2 = argument2;
    r->result = 0;
    r->cancelRequested.store(false, std::memory_order_release);
    if (outStatus)
        *outStatus = 0;
    const GuiJobHooks hooks = jobHooksCopy();
    if (hooks.showProgress)
        hooks.showProgress(window);
    if (job)
        job(r);
    // The caller learns of a cancel through the status: it then keeps nothing of a half-done job.
    if (r->cancelRequested.load(std::memory_order_acquire) || (hooks.wasProgressCancelled && hooks.wasProgressCancelled(window)))
        r->status = 1;
    if (outStatus)
        *outStatus = r->status;
    if (hooks.hideProgress)
        hooks.hideProgress(window);
    if (hooks.setStatusField)
        hooks.setStatusField("", 0);
    const uint32_t result = r->result;
    gCurrentJob.store(nullptr, std::memory_order_release);
    gJobRunning.store(false, std::memory_order_release);
    return result;
}

uint32_t guiRunJob(GuiWindow window, GuiJobFunc job, void* parameters, uint32_t* statusOut)
{
    uint32_t status = 0;
    const uint32_t result = guiRunProgressJob(window, 0, job, parameters, nullptr, &status);
    if (statusOut)
        *statusOut = status;
    return status ? 0 : result;
}

bool guiProgressJobIsRunning() { return gJobRunning.load(std::memory_order_acquire); }

GuiProgressJob* guiCurrentJob() { return gCurrentJob.load(std::memory_order_acquire); }

void guiSetCurrentJob(GuiProgressJob* record) { gCurrentJob.store(record, std::memory_order_release); }

void guiProgressJobGetArgs(const GuiProgressJob* record, void** out1, void** out2)
{
    if (out1)
        *out1 = record ? record->argument1 : nullptr;
    if (out2)
        *out2 = record ? record->argument2 : nullptr;
}

void guiProgressJobExit(GuiProgressJob* record, uint32_t code)
{
    if (record)
        record->result = code;
}

bool guiProgressJobWasCancelled(GuiProgressJob* record)
{
    if (!record)
        return false;
    if (record->cancelRequested.load(std::memory_order_acquire))
        return true;
    const GuiJobHooks hooks = jobHooksCopy();
    if (hooks.wasProgressCancelled && hooks.wasProgressCancelled(record->window)) {
        record->cancelRequested.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void guiProgressJobUpdate(GuiProgressJob* record, float percent)
{
    const GuiJobHooks hooks = jobHooksCopy();
    if (record && hooks.updateProgress)
        hooks.updateProgress(record->window, percent);
}

void guiProgressJobSetTitle(GuiProgressJob* record, const char* text)
{
    const GuiJobHooks hooks = jobHooksCopy();
    if (record && hooks.setProgressTitle)
        hooks.setProgressTitle(record->window, text ? text : "");
}

void guiProgressJobRequestCancel()
{
    if (gJobRunning.load(std::memory_order_acquire))
        gJobRecord.cancelRequested.store(true, std::memory_order_release);
}

bool guiCurrentJobCancelled() { return guiProgressJobWasCancelled(guiCurrentJob()); }

void guiCurrentJobSetTitle(const char* text) { guiProgressJobSetTitle(guiCurrentJob(), text); }

void guiCurrentJobUpdate(float percent) { guiProgressJobUpdate(guiCurrentJob(), percent); }

void guiCurrentJobSetTitleAndKeep(const char** slot, const char* text)
{
    if (slot)
        *slot = text;
    guiProgressJobSetTitle(guiCurrentJob(), text);
}

NsProgress* guiJobProgress(NsProgress* progress)
{
    return ns_progress_construct(progress, adapterCancelled, adapterUpdate, adapterTitle, nullptr, nullptr);
}

void guiJobBegin(GuiProgressJob* record, void** argument1, void** argument2, NsProgress* progress)
{
    guiSetCurrentJob(record);
    guiProgressJobGetArgs(record, argument1, argument2);
    if (progress)
        guiJobProgress(progress);
}

uintptr_t* guiMakeTriple(uintptr_t* out, uintptr_t a, uintptr_t b, uintptr_t c)
{
    out[0] = a;
    out[1] = b;
    out[2] = c;
    return out;
}

GuiPoint* guiMakePoint(GuiPoint* out, int32_t x, int32_t y)
{
    out->x = x;
    out->y = y;
    return out;
}

GuiPoint* guiPointAdd(const GuiPoint* a, const GuiPoint* b, GuiPoint* out)
{
    return guiMakePoint(out, a->x + b->x, a->y + b->y);
}

GuiPoint* guiPointSubtract(const GuiPoint* a, const GuiPoint* b, GuiPoint* out)
{
    return guiMakePoint(out, a->x - b->x, a->y - b->y);
}

GuiRect* guiSetRect(GuiRect* out, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    out->left = left;
    out->top = top;
    out->right = right;
    out->bottom = bottom;
    return out;
}

void guiCenterRectHorizontally(GuiRect* r, const GuiRect* within)
{
    const int32_t w = r->right - r->left;
    r->left = within->left - w / 2 + (within->right - within->left) / 2;
    r->right = r->left + w;
}

void guiCenterRectVertically(GuiRect* r, const GuiRect* within)
{
    const int32_t h = r->bottom - r->top;
    r->top = within->top - h / 2 + (within->bottom - within->top) / 2;
    r->bottom = r->top + h;
}

const char* guiAfterLastChar(const char* text, char c)
{
    if (!text)
        return text;
    const char* last = std::strrchr(text, c);
    return last ? last + 1 : text;
}

void guiSetMenuHooks(const GuiMenuHooks* hooks)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gMenuHooks = hooks ? *hooks : GuiMenuHooks{};
}

void guiSetMenuItemEnabled(GuiWindow window, int id, int flag)
{
    const GuiMenuHooks h = menuHooksCopy();
    if (h.setEnabled)
        h.setEnabled(window, id, flag != 0);
}

void guiSetMenuItemChecked(GuiWindow window, int id, int flag)
{
    const GuiMenuHooks h = menuHooksCopy();
    if (h.setChecked)
        h.setChecked(window, id, flag != 0);
}

int guiIsMenuItemChecked(GuiWindow window, int id)
{
    const GuiMenuHooks h = menuHooksCopy();
    return h.isChecked && h.isChecked(window, id) ? 1 : 0;
}

void guiEnableMenuItems(GuiWindow window, int flag)
{
    const GuiMenuHooks h = menuHooksCopy();
    if (h.enableAll)
        h.enableAll(window, flag != 0);
}

void guiSetMenuItemsChecked(GuiWindow window, int flag)
{
    const GuiMenuHooks h = menuHooksCopy();
    if (h.checkAll)
        h.checkAll(window, flag != 0);
}

uint32_t guiGlobalError() { return gGlobalError.load(); }
void guiSetGlobalError(uint32_t code) { gGlobalError.store(code); }

const char* guiErrorText(uint32_t code)
{
    static const char* const texts[16] = {"No errors",
                                          "Out of memory ( RAM )",
                                          "Could not open a file",
                                          "Could not read all or part of a file",
                                          "Could not write all or part of a file",
                                          "A file was initially or became invalid",
                                          "A file was a format not currently supported",
                                          "The end of a file was unexpectedly reached",
                                          "Operating system error",
                                          "Unsupported pixel format",
                                          "Unsupported compression type",
                                          "Multiple pixel formats",
                                          "Multiple dimensions",
                                          "Maximum size exceeded",
                                          "Invalid directory",
                                          "Sequences with 3D files not currently supported"};
    return code < 16 ? texts[code] : "Unknown error";
}
