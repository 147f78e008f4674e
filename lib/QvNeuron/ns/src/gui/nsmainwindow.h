#pragma once
// The main record of the tracer window that has control (tagMainWindow): its tool buttons with
// their cursors, the current mouse tool and view plane with their menu check marks, the palette
// and the two tracer options, the measurement read-out, the tracing jitter, the redraw calls
// every command makes after a change, and the opening and closing of an image (settings group,
// settings kept with the image or in the settings file, derived file names, title, voxel sizes).
//
// The window side (menus, button views, messages to the display and 3-D windows, the status bar)
// is reached through the record's host, which the window installs; an empty host function does
// nothing. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

struct _WorkspaceResource;
struct NsSampler;

// The messages the main record sends to the display window (and to the 3-D window), with their
// argument in lParam: the workspace (1025), the tool (1027), the view plane (1029).
inline constexpr uint32_t kMainMsgSetWorkspace = uint32_t(nsMsg::SetWorkspace);
inline constexpr uint32_t kMainMsgRedraw = uint32_t(nsMsg::Repaint);
inline constexpr uint32_t kMainMsgSetMouseMode = uint32_t(nsMsg::SetMouseMode);
inline constexpr uint32_t kMainMsgFit = uint32_t(nsMsg::Fit);
inline constexpr uint32_t kMainMsgSetViewPlane = uint32_t(nsMsg::SetViewPlane);

// Mouse tools and view planes.
enum : int32_t {
    kToolNone = -1, kToolZoom = 0, kToolTrack = 1, kToolSeed = 2, kToolMeasure = 3, kToolSpine = 4,
    kToolNeurite = 5, kToolRoi = 6, kToolMagnet = 7,
};
enum : int32_t { kViewXY = 0, kViewZY = 1, kViewXZ = 2 };

struct MainToolButton {
    uint32_t state = 0;   // 0 released, 1 pressed, 2 highlighted
    uint32_t tag = 0;
    const char* cursorName = "";
};

// One row of the tool-button table: the button's view tag, cursor, and menu command.
struct MainToolButtonSpec {
    uint32_t tag;
    const char* cursorName;
    int32_t command;
};
extern const std::array<MainToolButtonSpec, 11> kMainToolButtons;

// What the tracer window installs for its record.
struct MainWindowHost {
    std::function<void(int32_t command, bool checked)> checkMenuItem;
    // An item of the 3-D window's own menus (its Mode items follow the tool); installed with the
    // 3-D window.
    std::function<void(int32_t command, bool checked)> checkThreeDMenuItem;
    std::function<bool(int32_t command)> isMenuItemChecked;
    std::function<void(int32_t command, bool enabled)> enableMenuItem;
    // All items of the main window's menus.
    std::function<void(bool enabled)> enableAllMenuItems;
    std::function<void()> uncheckAllMenuItems;
    // Whether the main window has a button view of that tag.
    std::function<bool(uint32_t tag)> hasButtonView;
    // A button view of that tag is shown in a state: 0 off, 1 on, 2 highlighted.
    std::function<void(uint32_t tag, uint32_t state)> showButton;
    std::function<intptr_t(uint32_t message, intptr_t wParam, intptr_t lParam)> sendToDisplay;
    std::function<intptr_t(uint32_t message, intptr_t wParam, intptr_t lParam)> sendToThreeD;
    std::function<void()> repaintDisplay;
    std::function<void()> repaintThreeD;
    // The display window's active mouse mode (-1 without a display window).
    std::function<int32_t()> displayMouseMode;
    std::function<void(int field, const QString& text)> statusBarSetField;
    std::function<void(const QString& title)> setTitle;
    // The settings-file text kept with the source image for its frame and channel (false: the
    // image has no record), and the storing of a new one (the image then counts as modified).
    std::function<bool(QByteArray* text)> sourceSettingsText;
    std::function<bool(const QByteArray& text)> setSourceSettingsText;
    // A message box on the main window (caption, text, the Parts' type word); its answer (1 OK,
    // 2 cancel, 6 yes, 7 no).
    std::function<int32_t(const QString& text, const QString& caption, uint32_t type)> messageBox;
    // The open panel on the main window (no title, any type, no start folder): the chosen path,
    // empty when cancelled.
    std::function<QString()> openPanel;
    // The open image's channel count, and the mean intensity of one channel (0-based) of its
    // current frame within a radius (micrometres) of a point: the spine table's intensity columns.
    std::function<int32_t()> imageChannels;
    std::function<double(const NsVector3f& position, float radius, int32_t channel)> imageIntensityAround;
};

struct tagMainWindow {
    GuiWindow window = nullptr;   // the tracer's main window (title, alerts, menus)
    _WorkspaceResource* workspace = nullptr;
    std::array<MainToolButton, 11> toolButtons{};
    std::array<bool, 11> toolButtonViews{};   // the button view was found
    int32_t tool = kToolNone;
    int32_t viewPlane = kViewXY;
    QString path;            // the image file open (at most 1023 characters)
    QString settingsGroup;   // its group in the settings file
    bool threeDOpen = false;
    bool threeDAttached = false;
    bool hasSourceImage = false;   // opened from a sequence image (its settings live in its record)
    int32_t sourceFrame = 0, sourceChannel = 0;
    uint32_t paletteType = 0;
    MainWindowHost host;
};

// Process-wide tracer state.
struct MainTracerState {
    bool needsRedraw = true;
    int32_t currentTool = kToolNone;
    int32_t paletteCommand = 40015;
    bool optionA = false, optionB = false;
    QString configPath;     // the tracer's configuration file ("config")
    QString settingsPath;   // the tracer's settings file ("settings")
    QString neuriteFileBase, spineTableBase;
    bool neuritesSaved = false;
    int32_t neuriteSaveType = 0;
};
MainTracerState& mainTracerState();

// The current record (the tracer window with control); none at first.
tagMainWindow* mainWindowRecord();
void setMainWindowRecord(tagMainWindow* record);

// The area a rectangle (left, top, right, bottom) marks for redraw: from the smaller corner, of
// the absolute width and height.
struct MainInvalidArea {
    int32_t x, y, width, height;
    bool operator==(const MainInvalidArea&) const = default;
};
MainInvalidArea mainInvalidArea(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Sets a tool button's state (0 off, 1 on, 2 highlighted; others do nothing) and shows it.
void mainSetButtonState(tagMainWindow& record, int index, uint32_t state);
// 0, or 8 with the application error 8 (guiGlobalError) at the first button view missing.
int32_t mainLoadToolButtons(tagMainWindow& record);
void mainRedrawToolButtons(tagMainWindow& record);
void mainRedrawDisplay(tagMainWindow& record);
void mainRedrawThreeD(tagMainWindow& record);
void mainRedrawAll(tagMainWindow& record);
void mainFitDisplay(tagMainWindow& record);
void mainSetTool(tagMainWindow& record, int32_t tool, bool pressButton, int32_t command);
// how 0 menu (the checked command selects no tool), 1 key (state 1 selects, else none).
void mainToolCommand(tagMainWindow& record, int how, int32_t command, int32_t tool, int32_t state);
void mainSetViewPlane(tagMainWindow& record, int32_t plane, bool pressButton, int32_t command);
// Toggles display switches of the workspace, redraws both windows and checks `command` when any
// of the bits is set now. Nothing without a workspace.
void mainToggleDisplayFlag(tagMainWindow& record, uint32_t bits, int32_t command);
// A line "<label><value>" (tabs of the value as three blanks, at most 511 characters) for the
// workspace's information list, unless a line starts with the label already or value is none.
void mainAddInfoLine(tagMainWindow& record, const char* label, const char* value);
// The 128-byte file information record of the open file.
void mainSetInfoRecord(tagMainWindow& record, const void* infoRecord);
// The palette command of a type (1..9; 40015 "Standard" for 0 and any other).
int32_t mainPaletteCommand(uint32_t type);
// Marks the palette type; `apply` rebuilds the workspace's palette (when given). Nothing happens
// when the type is the one the record's workspace is drawn with already.
void mainSetPalette(tagMainWindow& record, uint32_t type, int32_t command, const std::function<void(uint32_t)>& apply);
void mainSetOptionA(tagMainWindow& record, bool on);
void mainSetOptionB(tagMainWindow& record, bool on);
// Status fields 5 to 8 from the sampler's last sample (emptied without samples or sampler).
void mainShowMeasurement(tagMainWindow& record, const NsSampler* sampler);
void mainClearMeasurement(tagMainWindow& record);
// The tracing jitter (tracingOptions) x, y, z from the group "jitter" of the configuration file;
// missing values keep the previous ones. Logs "JITTER=%d,%d,%d". Without a path, the tracer's
// configuration file (mainTracerState().configPath).
void mainReadJitter();
void mainReadJitter(const QString& configPath);
// The neurite tracer job from point A towards point B on the record's workspace behind the
// window's progress sheet; pending is the neurite tool's flag. The job's status, GUI_JOB_BUSY
// when another job runs (pending then cleared), 256 without a workspace.
uint32_t mainRunNeuriteTracer(tagMainWindow& record, GuiWindow window, const NsPoint3f& pointA, const NsPoint3f& pointB,
                              std::atomic<bool>* pending);

// ---- opening and closing an image ----

// The settings group of an image: the run of digits at numberPosition of the file name becomes
// "0", so that the files of a series share one group. Characters that would break the settings
// file ('[', ']', '=', line breaks) become '_'. Logs "The SETTINGS FILE entry will be named %s".
QString mainSettingsGroupName(const QString& path, int numberPosition);
// The series question for the record's path in `folder`: the files of its numbered series
// (names compared without regard to case) go into `files` and the position of their number into
// `numberPosition`. 7 (one file) with fewer than two files; otherwise the user's answer to
// "Series detected..." (6 the series, 7 the one file, 2 cancel), 6 without a message box. A
// series that cannot be determined is told first ("Unable to determine the proper sequence of
// files...").
int32_t mainAskSeries(tagMainWindow& record, const QString& folder, QStringList* files, int* numberPosition);
// The title text of an image opened from a sequence image: "<name> fr<frame + 1> ch<channel + 1>".
QString mainSourceTitle(const QString& imageName, int64_t frame, int64_t channel);
// The main window title "<text> - QvNeuron" (at most 1151 characters).
QString mainWindowTitle(const QString& text);
// A length that can be a voxel size: finite and above 0.
bool mainValidVoxelLength(double v);
// The voxel size of a frame of a sequence image: x and y the binning times the pixel size (1.0
// when the pixel size is not a valid length), z the z interval with two or more slices when it
// is a valid length, else 1.0.
NsVector3f mainImageVoxelSize(double pixelSize, int binningX, int binningY, double zInterval, int64_t zCount);
// The voxel sizes of a file information record (its sixth to eighth doubles) replace those of
// the settings only when all three are valid lengths; true when they did.
bool mainApplyInfoVoxelSize(NsSettings* settings, const double infoRecord[16]);
// The settings of the open image: from the source image's record (through a transfer file) or
// from the settings file group; when the group is missing, the defaults with their fixed
// threshold converted from the 8-bit scale to `pixelType`. Voxel sizes that are no valid lengths
// are refused: the ones the settings had before stay. Then mainRedrawAll.
void mainLoadFileSettings(tagMainWindow& record, NsSettings* settings, uint32_t pixelType);
// Saves the settings into the open image's group: in the source image's record when it has one
// (through a transfer file), else in the settings file. 0 or the ns error of the settings file.
NsError mainSaveFileSettings(tagMainWindow& record, const NsSettings* settings);
// The neurite file base and the spine table base: the path without ".tif", ".tiff" or ".raw"
// (any case) with fromPath, else empty; the neurite save state is reset and status field 1
// emptied.
void mainResetFileNames(tagMainWindow& record, bool fromPath);
// "Open...": the user picks a file (0 when cancelled); a numbered series beside it may be opened
// whole (mainAskSeries; 2 when cancelled). The file or the series is read into a new workspace of
// the record (behind `window`'s progress sheet); a failed read shows the application's error text
// (critical, "QvNeuron"), clears the error and keeps the window as it was. On success the record
// gets the workspace, the title "<path> - QvNeuron", the settings group of the series, the
// settings of the group (or the defaults), the voxel sizes of a file information record, and
// mainImageOpened follows. 0 or the read's application error.
uint32_t mainOpenFiles(tagMainWindow& record, GuiWindow window, NsSettings* settings);
// A failed read of an image: the application's error text for `code` (for GUI_JOB_BUSY the
// global error's) in a critical "QvNeuron" box on the record's window; the global error is reset.
void mainShowReadFailure(tagMainWindow& record, uint32_t code);
// What follows a successful read of an image into the record's workspace: the display window
// gets the workspace (1025), the file names are reset, the three views are fitted with "Center &&
// Limit Image" on for the time (1029 with (1, plane) and 1028 for ZY, XZ, then XY), the XY button
// is pressed, the XY slice viewer is switched off at slice 0, and the Track tool chosen (or its
// button pressed when the display has it already).
void mainImageOpened(tagMainWindow& record);
// Closes the image: the XY slice viewer off, no workspace, no tool, menus back to "Open...",
// title "QvNeuron", status fields emptied. `stopProjections` (may be empty) stops the workspace's projection thread.
void mainCloseImage(tagMainWindow& record, const std::function<void()>& stopProjections);
// The spine table writer's intensity columns read the image of the record it is handed (a
// tagMainWindow), through the record's host; installed by the tracer's start-up.
void mainInstallSpineIntensity();
