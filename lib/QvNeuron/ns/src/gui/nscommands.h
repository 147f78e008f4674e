#pragma once
// The tracer's command dispatch: every menu item, tool button and key of the tracer's windows
// carries a command number, and the number reaches the one handler registered for it here.
//
// Each part of the tracer registers its own commands from one install function of its own
// (installModelFileCommands, installViewer3dCommands ...), which the program's start-up calls;
// a handler is a function of the command's context. Besides the handler a command may have a
// check-mark query (its item shows a check mark exactly when the query answers true) and an
// enable query (its item is enabled exactly when the query answers true, whatever the window
// set). The window asks the queries before a menu opens and after each command.
//
// Two scopes: the display window's commands (menu and window commands 40001-40387, tool
// buttons 11000-11011, the display window's exports 4167-4174) and the 3-D window's
// (40001-40387). A number outside its scope's ranges never reaches a handler; a number in range
// without a handler does nothing. Registering a number again replaces its handler (the last
// install wins), so a part can take over a command another part installed first.
//
// Main thread only, like the menus.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <cstddef>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

struct _WorkspaceResource;
struct tagMainWindow;

enum class NsCommandScope : uint8_t { Display = 0, ThreeD = 1 };

// The command ranges of the scopes.
inline constexpr int32_t kNsMenuCommandFirst = 40001, kNsMenuCommandLast = 40387;
inline constexpr int32_t kNsToolCommandFirst = 11000, kNsToolCommandLast = 11011;
inline constexpr int32_t kNsExportCommandFirst = 4167, kNsExportCommandLast = 4174;
// Whether a number lies in the scope's ranges.
bool nsCommandInScope(NsCommandScope scope, int32_t command);

// What a handler works on: the window the command came from (its controller as a handle; the
// controller is qvNeuronControllerOf(guiObjectOf(window))), the current main record and its
// workspace (each may be null: a window without an image), the command and where it came from.
struct NsCommandContext {
    GuiWindow window = nullptr;
    tagMainWindow* record = nullptr;
    _WorkspaceResource* workspace = nullptr;
    int32_t command = 0;
    // 1 from a tool button, 0 from a menu item or a key.
    int32_t notify = 0;
    // 1 when the command came from a key (the keyboard's table), else 0.
    int32_t fromKey = 0;
};

using NsCommandHandler = std::function<void(const NsCommandContext& context)>;
using NsCommandQuery = std::function<bool(const NsCommandContext& context)>;

struct NsCommand {
    NsCommandHandler run;
    NsCommandQuery checked;   // empty: the command's check mark is left to its handler
    NsCommandQuery enabled;   // empty: enabled as the window sets its items
    // Who installed it ("core", "files", "viewer" ...): read by the dispatch table's test and
    // by the start-up's report of commands nobody installed.
    const char* owner = "";
};

// Registers (or replaces) the command; a number outside the scope's ranges is refused (false).
bool nsRegisterCommand(NsCommandScope scope, int32_t command, NsCommand entry);
// The same entry for each of the numbers; false when any number was refused (the others are
// registered).
bool nsRegisterCommands(NsCommandScope scope, std::initializer_list<int32_t> commands, const NsCommand& entry);
// Shorthand for a handler without queries.
bool nsRegisterCommand(NsCommandScope scope, int32_t command, const char* owner, NsCommandHandler run);
bool nsUnregisterCommand(NsCommandScope scope, int32_t command);
// The entry of a number, or null.
const NsCommand* nsFindCommand(NsCommandScope scope, int32_t command);
// The registered numbers of a scope, ascending.
std::vector<int32_t> nsRegisteredCommands(NsCommandScope scope);

// Runs the handler of context.command; false when the number is outside the scope or has no
// handler (nothing happens then). The handler may register or unregister commands.
bool nsDispatchCommand(NsCommandScope scope, const NsCommandContext& context);
// The check-mark query's answer; none without a query (the item keeps what its handler set).
std::optional<bool> nsCommandChecked(NsCommandScope scope, const NsCommandContext& context);
// The enable query's answer; true without a query or without an entry.
bool nsCommandEnabled(NsCommandScope scope, const NsCommandContext& context);

// Every command dispatched passes this observer first (scope, context) when one is set; the
// table test of the menus and keys watches through it which number arrived. An empty function
// removes it. Answers the observer it replaced.
using NsCommandObserver = std::function<void(NsCommandScope scope, const NsCommandContext& context)>;
NsCommandObserver nsSetCommandObserver(NsCommandObserver observer);

// ---- the dispatcher's own commands -------------------------------------------------------------
// Registers (owner "core") the commands the dispatcher carries out itself: the "Mode" items and
// the tool buttons, the projection items and buttons, "Image" (40009, 40010), the palettes,
// "Fit Image", "Actual Pixels", "Build Neurites", "Build Spines", the model jobs 40361 and 40336,
// the image filters, the spine-job and tracing options (40158/40159, 40243/40244), "About...",
// the four radio groups (spine shape, neurite vertex colour, neurite edge colour, spine colour,
// stored in the render options) and the four flags 40123, 40252, 40265, 40266.
void installDispatcherCommands();

// A mouse mode chosen through the dispatcher: `menuForm` true for a menu item or key (the mode
// goes off when the item is checked), false for a tool button (on with notify 1, else off).
void nsCommandMouseMode(tagMainWindow& record, int32_t mode, int32_t command, bool menuForm, int32_t notify);
// A projection view: `menuForm` true presses the view's button too.
void nsCommandProjection(tagMainWindow& record, int32_t view, bool menuForm);
// The radio step of one of the four groups; false when the command is in none of them.
bool nsCommandRadioStep(tagMainWindow* record, int32_t command);

// ---- menus ------------------------------------------------------------------------------------
// One line of a menu table: an item (title, command, key equivalent: a lower-case letter shown
// with the item, or 0), a separator, the start of a submenu (its title; its items follow up to
// the matching SubmenuEnd).
struct NsMenuEntry {
    enum Kind : uint8_t { Item, Separator, Submenu, SubmenuEnd };
    Kind kind;
    const char* title;
    int32_t command;
    char key;
};
struct NsMenuTable {
    const char* name;   // "fileMenu" ...
    const char* title;  // the menu's title in the menu bar
    const NsMenuEntry* entries;
    size_t count;
};
// The display window's six menus in order (File, Edit, Run, View, Render, Help) and the 3-D
// window's two (View, Volume Rendering).
const std::vector<NsMenuTable>& nsDisplayMenuTables();
const std::vector<NsMenuTable>& nsThreeDMenuTables();
// Every item of the tables, in menu order (submenus flattened): its command, title and key.
struct NsMenuItemInfo {
    int32_t command;
    const char* title;
    char key;
    const char* menu;   // the table's name
};
std::vector<NsMenuItemInfo> nsMenuItems(const std::vector<NsMenuTable>& tables);

// Keeps the whole registry (and the observer) as it was at construction and puts it back at
// destruction: tests that register handlers leave the process as they found it.
class NsCommandRegistryGuard {
public:
    NsCommandRegistryGuard();
    ~NsCommandRegistryGuard();
    NsCommandRegistryGuard(const NsCommandRegistryGuard&) = delete;
    NsCommandRegistryGuard& operator=(const NsCommandRegistryGuard&) = delete;

private:
    std::map<int32_t, NsCommand> saved_[2];
    NsCommandObserver observer_;
};
