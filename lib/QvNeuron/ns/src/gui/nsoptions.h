#pragma once
// The tracer's display and tracer options: on/off flags with a check mark, groups of mutually
// exclusive items whose chosen command number is the setting, the line and point size, the kind
// of projection and the number of processor threads. All are program-wide values shared by every
// display window for the run (only the processor count reaches a file). Each command sets its
// value, moves the check marks through the record's menus and redraws what reads the value.
//
// The renderers read the values through ns_render_options() (shapes, spine axes and
// attachments, the options without menu items), tracingOptions() (kernels, interpolation and
// grafting options for the jobs) and the window side's options hook (the slice view's flags),
// which the window side installs. Main thread only.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

struct tagMainWindow;

// What a flag's change redraws.
enum class NsOptionRefresh : uint8_t { Full, Display, ThreeD, Mark, Projections };

struct NsOptionFlag {
    int32_t command;
    int32_t initial;
    NsOptionRefresh refresh;
};
extern const std::array<NsOptionFlag, 22> kNsOptionFlags;

// A choice group: its members in menu order, the initial command, and the value each member
// gives (the command itself for the shape groups).
struct NsOptionGroup {
    const char* name;
    std::array<int32_t, 4> members;
    std::array<int32_t, 4> values;
    int32_t initial;
};
enum NsOptionGroupId : int {
    kGroupVertexShape, kGroupEdgeShape, kGroupCpuCount, kGroupMeasuringKernel, kGroupSpineKernel,
    kGroupMeasuringOption, kGroupGraftingOption, kGroupSpineOption, kGroupCount,
};
extern const std::array<NsOptionGroup, kGroupCount> kNsOptionGroups;

// The current value of a flag (0 or 1; -1 for a number that is no flag).
int32_t nsOptionFlag(int32_t command);
// The chosen command of a group.
int32_t nsOptionGroupCommand(int group);
// The line and point size register (40074 ... 40227) and the size it gives (1-16, 0 for none).
int32_t nsLineSizeCommand();
int32_t nsLineSizeOf(int32_t command);
// The projection kind register (0 maximum, 1 minimum, 2 sum).
uint32_t nsProjectionKind();
// Every value back to its initial one (the window side and the jobs' options follow); the
// display state's "Center && Limit Image" is left as it is.
void nsResetOptions();
// The values into the renderers' and the jobs' options (not the thread count, which only its
// command and the start-up set), and the window side's hook.
void nsApplyOptions();
// The start-up's configured item of "Number of CPU's" (40143 ... 40146): the register and the
// jobs' thread count, without writing the configuration file.
void nsSetCpuCountFromConfiguration(int32_t command);

// The window side's part: called after each change with the values in place (the slice view's
// flags, "Center && Limit Image").
void nsSetOptionsChangedHook(std::function<void()> hook);

// ---- the commands (the record is the window with control) ----
void cmdToggleOption(tagMainWindow& record, int32_t command);
// One of the groups of kNsOptionGroups; a member already chosen does nothing.
void cmdChooseOption(tagMainWindow& record, int group, int32_t command);
void cmdSetLineSize(tagMainWindow& record, int32_t command);
void cmdSetProjectionKind(tagMainWindow& record, uint32_t kind);
void cmdRegenerateProjections(tagMainWindow& record);
// After nsSetCpuCountFromConfiguration the configured item finds the register set and does nothing.
// A new count is written into "count" of the configuration file's "cpu" group when the file has
// one; a write that fails is told.
void cmdSetCpuCount(tagMainWindow& record, int32_t command);
// "Off, Off, Off" (40370) and "Solid Ellipse, Line, Solid Ellipse" (40371).
void cmdSetModelShape(tagMainWindow& record, int32_t vertexCommand, int32_t edgeCommand, int32_t spineCommand);
// The check marks of every flag and group from the current values (an image opened).
void nsRestoreOptionMarks(tagMainWindow& record);
