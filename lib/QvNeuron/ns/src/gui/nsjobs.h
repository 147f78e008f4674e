#pragma once
// The tracer's job runner: one long job at a time behind the progress sheet of a tracer window,
// the adapters that route the neuron library's progress record to that sheet, and the small point,
// rectangle and text helpers of the tracing code.
//
// A job runs on the thread that starts it. Nothing here draws: the window controller installs one
// hook (GuiJobHooks) through which the runner shows, updates and hides its progress sheet and reads
// its Cancel button; the hook is called from the job's thread, so a controller whose views live on
// the main thread posts what it is given to the main queue.
//
// The running flag and the cancel request are atomic: two threads that start jobs at once get one
// job and one refusal, and the refusal answers GUI_JOB_BUSY (never 0, which callers read as
// success and would act on results that were never made).

#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <atomic>
#include <cstdint>

// A window reference of the tracing code: the controller's own object, opaque here.
using GuiWindow = void*;

struct GuiProgressJob;
using GuiJobFunc = void (*)(GuiProgressJob* record);

struct GuiProgressJob {
    GuiWindow window = nullptr;
    uintptr_t reserved = 0;   // second argument of guiRunProgressJob; kept, not used
    uint32_t status = 0;      // non-zero after a cancelled job
    GuiJobFunc job = nullptr;
    void* argument1 = nullptr;
    void* argument2 = nullptr;
    uint32_t result = 0;      // the job's exit code
    std::atomic<bool> cancelRequested{false};
};

// What guiRunProgressJob answers when another job is running: the refused job did nothing.
constexpr uint32_t GUI_JOB_BUSY = 0xB5B5B5B5u;

// The window controller's side of the runner. Every member may be null. Called on the job's thread.
struct GuiJobHooks {
    void (*showProgress)(GuiWindow window) = nullptr;   // before the job
    void (*hideProgress)(GuiWindow window) = nullptr;   // after it
    void (*updateProgress)(GuiWindow window, float percent) = nullptr;
    void (*setProgressTitle)(GuiWindow window, const char* title) = nullptr;
    bool (*wasProgressCancelled)(GuiWindow window) = nullptr;
    void (*setStatusField)(const char* text, int field) = nullptr;   // the tracer's status bar
};

// Installs the hooks (copied); null removes them.
void guiSetJobHooks(const GuiJobHooks* hooks);
GuiJobHooks guiJobHooks();

// Runs job(record) on this thread with a fresh record; GUI_JOB_BUSY at once, touching nothing,
// when a job runs. *outStatus (when given) gets the record's status, which is non-zero when the
// job was cancelled. Returns the job's result.
uint32_t guiRunProgressJob(GuiWindow window, uintptr_t reserved, GuiJobFunc job, void* argument1, void* argument2,
                           uint32_t* outStatus);
// The run functions' way of starting a job: 0 when the job was cancelled (no error), else the
// runner's result (GUI_JOB_BUSY when another job runs). statusOut gets the status when given.
uint32_t guiRunJob(GuiWindow window, GuiJobFunc job, void* parameters, uint32_t* statusOut = nullptr);
bool guiProgressJobIsRunning();
// The record of the running job (every job makes itself current at its start), or null.
GuiProgressJob* guiCurrentJob();
void guiSetCurrentJob(GuiProgressJob* record);

void guiProgressJobGetArgs(const GuiProgressJob* record, void** out1, void** out2);
void guiProgressJobExit(GuiProgressJob* record, uint32_t code);
bool guiProgressJobWasCancelled(GuiProgressJob* record);
void guiProgressJobUpdate(GuiProgressJob* record, float percent);
void guiProgressJobSetTitle(GuiProgressJob* record, const char* text);
// The Cancel button of the sheet (any thread): the running job stops at its next cancel question.
void guiProgressJobRequestCancel();

bool guiCurrentJobCancelled();
void guiCurrentJobSetTitle(const char* text);
void guiCurrentJobUpdate(float percent);
void guiCurrentJobSetTitleAndKeep(const char** slot, const char* text);

// A progress record whose callbacks are the current job's adapters.
NsProgress* guiJobProgress(NsProgress* progress);

// The job pattern's start: makes the record current, hands back the two arguments and a progress
// record built from the adapters.
void guiJobBegin(GuiProgressJob* record, void** argument1, void** argument2, NsProgress* progress);

// The application's error word: the code a failed job or command leaves for the user (0..15,
// texts below); the command that started the job shows it.
enum : uint32_t {
    GUI_NO_ERROR = 0,
    GUI_ERROR_NOMEM = 1,
    GUI_ERROR_OPEN = 2,
    GUI_ERROR_READ = 3,
    GUI_ERROR_WRITE = 4,
    GUI_ERROR_INVALID = 5,
    GUI_ERROR_FORMAT = 6,
    GUI_ERROR_EOF = 7,
    GUI_ERROR_OS = 8,
    GUI_ERROR_PIXEL_FORMAT = 9,
    GUI_ERROR_COMPRESSION = 10,
    GUI_ERROR_MULTIPLE_FORMATS = 11,
    GUI_ERROR_MULTIPLE_DIMENSIONS = 12,
    GUI_ERROR_MAX_SIZE = 13,
    GUI_ERROR_DIRECTORY = 14,
    GUI_ERROR_SEQUENCE_3D = 15,
};
uint32_t guiGlobalError();
void guiSetGlobalError(uint32_t code);
// "No errors" ... "Sequences with 3D files not currently supported"; "Unknown error" beyond.
const char* guiErrorText(uint32_t code);

// Points and rectangles of the tracing code.
struct GuiPoint {
    int32_t x, y;
};
struct GuiRect {
    int32_t left, top, right, bottom;
};

uintptr_t* guiMakeTriple(uintptr_t* out, uintptr_t a, uintptr_t b, uintptr_t c);
GuiPoint* guiMakePoint(GuiPoint* out, int32_t x, int32_t y);
GuiPoint* guiPointAdd(const GuiPoint* a, const GuiPoint* b, GuiPoint* out);
GuiPoint* guiPointSubtract(const GuiPoint* a, const GuiPoint* b, GuiPoint* out);
GuiRect* guiSetRect(GuiRect* out, int32_t left, int32_t top, int32_t right, int32_t bottom);
void guiCenterRectHorizontally(GuiRect* r, const GuiRect* within);
void guiCenterRectVertically(GuiRect* r, const GuiRect* within);
// Just behind the last c of text; text itself when it holds no c.
const char* guiAfterLastChar(const char* text, char c);

// Menu shims: they ask the window's controller through its menu hooks (each may be null).
struct GuiMenuHooks {
    void (*setEnabled)(GuiWindow window, int id, bool flag) = nullptr;
    void (*setChecked)(GuiWindow window, int id, bool flag) = nullptr;
    bool (*isChecked)(GuiWindow window, int id) = nullptr;
    void (*enableAll)(GuiWindow window, bool flag) = nullptr;
    void (*checkAll)(GuiWindow window, bool flag) = nullptr;
};
void guiSetMenuHooks(const GuiMenuHooks* hooks);
void guiSetMenuItemEnabled(GuiWindow window, int id, int flag);
void guiSetMenuItemChecked(GuiWindow window, int id, int flag);
int guiIsMenuItemChecked(GuiWindow window, int id);
void guiEnableMenuItems(GuiWindow window, int flag);
void guiSetMenuItemsChecked(GuiWindow window, int flag);
