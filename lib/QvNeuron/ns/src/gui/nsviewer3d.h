#pragma once
// The tracer's 3-D viewer, free of any window system: its settings (per tracer window and for the
// whole run), the launch from the display window, the viewer's own menu commands, the centring,
// the automatic rotation tick, the flashing of the model, the measuring grid, the box geometry of
// the scene, and the volume rendering's splat parameters with the threshold and opacity dialogs'
// logic. What needs the window (opening it, check marks, repaint, the display lists, the dialogs,
// the flash timer) comes through Viewer3dHooks, which the 3-D window installs.

#include "lib/QvNeuron/ns/src/image/nssplats.h"

#include <QString>

#include <cstdint>
#include <vector>

struct tagMainWindow;
struct _OpenGLWindow;
struct _WorkspaceResource;

// Menu commands of the viewer.
enum : int32_t {
    kV3dLighting = 40061,
    kV3dAxes = 40062,
    kV3dImageBox = 40063,
    kV3dRoiBox = 40324,
    kV3dUsePalette = 40126,
    kV3dAntiAliasing = 40163,
    kV3dShow = 40246,
    kV3dSolidBackground = 40250,
    kV3dPointPreRendering = 40377,
    kV3dSurfaceOnly = 40220,
    kV3dGrid = 40376,
    kV3dComplexityLowest = 40069,
    kV3dComplexityLow = 40066,
    kV3dComplexityMedium = 40067,
    kV3dComplexityHigh = 40068,
    kV3dComplexityHighest = 40070,
    kV3dOctreeOff = 40088,
    kV3dOctreeEmpty = 40089,
    kV3dOctreeNonEmpty = 40090,
    kV3dOctreeAll = 40091,
    kV3dCenterImage = 40325,
    kV3dCenterRoi = 40326,
    kV3dCenterSeed = 40327,
    kV3dResetXY = 40335,
    kV3dResetZY = 40340,
    kV3dResetXZ = 40341,
    kV3dThreshold = 40353,
    kV3dOpacity = 40362,
    kV3dRegenerate = 40166,
    kV3dModeTrack = 40378,
    kV3dModeRoi = 40383,
    // The display window's commands that open and flash.
    kV3dLaunch = 40033,
    kV3dFlashModel = 40318,
    kV3dFlashHidden = 40346,
};

struct Viewer3dLight {
    uint32_t id;
    float position[4], diffuse[4], ambient[4], specular[4];
};

// The settings kept for one tracer window.
struct Viewer3dRecordSettings {
    bool defaultsSet = false;
    int32_t launched = 0;
    int32_t octree = kV3dOctreeOff;
    int32_t lighting = 1;
    int32_t usePalette = 0;
    int32_t axes = 0;
    int32_t imageBox = 0;
    int32_t complexity = 4;
    int32_t complexityItem = kV3dComplexityLow;
    const char* caption = nullptr;
    Viewer3dLight light{};
};

// The settings of the whole run.
struct Viewer3dRunSettings {
    bool defaultsSet = false;
    int32_t roiBox = 0;
    int32_t allLayers = 0;
    int32_t showVolume = 1;
    int32_t grid = 0;
    int32_t solidBackground = 0;
    int32_t centreMode = kV3dCenterImage;
    int32_t antiAliasing = 0;
    float opacity = 1.0f;
    int32_t opacityOn = 0;
    int32_t pointPreRendering = 1;
    float gridStep = -1.0f;
    int32_t volumeWanted = 1;
    int32_t rotationPosition = 0;
    int32_t flashModel = 0, flashHidden = 0;
    char gridText[32] = {};
};

// The volume rendering's values (process-wide).
struct Viewer3dSplatState {
    NsSplats splats{};
    bool constructed = false;
    bool ready = false;
    uint64_t currentThreshold = 0;
    uint64_t defaultThreshold = 0;
    int32_t type = 0;
    int32_t clip = 0;
    int32_t creation = 0;
    bool thresholdsRead = true;   // the thresholds still come from the file at the next creation
    bool regenerate = true;
    float roiCentre[3] = {0, 0, 0};
};

Viewer3dRecordSettings& viewer3dRecordSettings(const tagMainWindow* record);
// Forgets a record's settings (the record is going away).
void viewer3dForgetRecord(const tagMainWindow* record);
Viewer3dRunSettings& viewer3dRun();
Viewer3dSplatState& viewer3dSplats();
// Back to the program's start (tests).
void viewer3dResetForTest();

// What the viewer needs of its window; each member may be null.
struct Viewer3dHooks {
    // The main window's frame (x, y, width, height; may be negative); false when unknown.
    bool (*mainFrame)(tagMainWindow& record, double frame[4]) = nullptr;
    // Makes the viewer window at that frame for the record; false when it could not be made.
    bool (*openWindow)(tagMainWindow& record, const int32_t frame[4]) = nullptr;
    // The viewer's camera record (none while no viewer is made).
    _OpenGLWindow* (*viewerRecord)() = nullptr;
    void (*checkItem)(int32_t command, bool checked) = nullptr;
    void (*repaint)() = nullptr;
    void (*deleteLists)() = nullptr;
    void (*enableViewer)(bool enabled) = nullptr;
    // Runs the creation job behind the viewer (disabled meanwhile) and repaints it.
    void (*runSplatsJob)(void (*job)(void* user), void* user) = nullptr;
    // The two modal dialogs; each returns 1 for OK and 0 for Cancel.
    int32_t (*thresholdDialog)() = nullptr;
    int32_t (*opacityDialog)() = nullptr;
    // Starts the repeating flash timer (500 ms) with the identifier on the main window; false when
    // the main window cannot start timers.
    bool (*startFlashTimer)(tagMainWindow& record, int32_t id) = nullptr;
    // The tracer's configuration file; none: mainTracerState().configPath.
    QString (*configPath)() = nullptr;
};
void viewer3dSetHooks(const Viewer3dHooks* hooks);
const Viewer3dHooks& viewer3dHooks();

// The configuration file the volume rendering reads and writes.
QString viewer3dConfigPath();

// The viewer's frame from the main window's: origin + (64, 128), half the (normalised) size.
void viewer3dFrameFrom(const double mainFrame[4], int32_t out[4]);

// A command sent to the tracer's main window that the 3-D window answers ("Regenerate" after the
// ROI changed): dispatched as the viewer's own menu item while the viewer is open; false when it
// is not open or no 3-D command has the number.
bool viewer3dSendCommand(int32_t command);

// "3D Viewer..." of the current tracer window (mainWindowRecord()).
void launch3dViewer();
// A viewer menu command of the current record; every command ends by repainting.
void viewer3dCommand(int32_t command);
void viewer3dSetCenter(int32_t command);
// The level of a shape complexity command, 0 for others.
int32_t viewer3dComplexityOf(int32_t command);
// The automatic rotation's tick: a horizontal drag of the camera by the rotation step.
void viewer3dAutoRotateTick(_OpenGLWindow* record, int32_t step);
// "Flash Model" and "Flash Hidden" of a tracer window.
void flashModel(tagMainWindow* record);
void flashHidden(tagMainWindow* record);
// The flash timers' end (identifier 79 or 89): the flag cleared and the windows repainted.
void viewer3dFlashTimerFired(tagMainWindow* record, int32_t id);
// The workspace of the record was closed: the viewer may be launched again.
void viewer3dWorkspaceClosed(tagMainWindow* record);
// The viewer's window closed or let go of its workspace: no record has it open any more (the
// records are not touched, they may be gone), and its splats are freed.
void viewer3dViewerGone();

// ---- the measuring grid ----
// The grid step for a volume of extent x, y, z (micrometres). 0 when no usable step exists (an
// extent that is 0, negative or not finite).
float viewer3dChooseGridStep(float x, float y, float z);
struct Viewer3dLine {
    float a[3], b[3];
};
// Most lines a grid is drawn with; a finer grid is not drawn.
inline constexpr uint64_t kViewer3dGridMaxLines = 1u << 20;
// The grid's lines with the step: none when the step is 0 or less, not finite, or gives more than
// kViewer3dGridMaxLines lines.
std::vector<Viewer3dLine> viewer3dGridLines(float x, float y, float z, float step);
// The grid step in use: chosen when it is 0 or less (and printed), then its text "Grip Step:
// %.1f µm" is written; false when the grid is skipped.
bool viewer3dPrepareGrid(float x, float y, float z);

// ---- box geometry ----
void viewer3dBoxCorners(const float min[3], const float max[3], float out[8][3]);
extern const uint32_t kViewer3dBoxEdges[32];
extern const uint32_t kViewer3dBoxFaces[32];

// ---- volume rendering ----
// Reads the "splats" group of the configuration file; false when the file cannot be read (the
// creation then makes nothing).
bool viewer3dReadSplatConfig(const char* path);
// Makes the splats of a workspace with the current parameters (the job's body).
void viewer3dCreateSplats(_WorkspaceResource* ws, NsProgress* progress);
// Makes the splats of a workspace as a job behind the window, when the launch asked for them (the
// set is emptied first); the runner's answer (GUI_JOB_BUSY when another job runs), 0 when not asked.
uint32_t viewer3dRunSplatsJob(_WorkspaceResource* ws, void* window);
// The same for the current record's workspace, with the viewer disabled meanwhile.
void buildSplats();
// "Regenerate".
void viewer3dRegenerate();
// The rendering flags of the draw: 1 opacity, 2 palette, 4 lighting, 8 points while moving.
uint32_t viewer3dSplatFlags(bool lighting, bool moving, bool jobRunning);
// The threshold dialog's text as a threshold: a signed decimal, widened with its sign; not a
// number gives 0; above 255 (as unsigned) gives 255.
uint64_t viewer3dThresholdFromText(const QString& text);
// The threshold dialog's OK: the new value is kept, saved and (with regenerate) the splats remade.
void viewer3dApplyThreshold(uint64_t value, bool regenerate);
// Stores the current threshold in the configuration file when its "splats" group has the key.
void writeSplatsThreshold();
// "Threshold..." and "Opacity..." through the window's dialogs.
void runSplatsThresholdDialog();
void runSplatsOpacityDialog();
// The opacity dialog's slider value (0..100) as the opacity, and its text ("37%").
float viewer3dOpacityFromSlider(int32_t value);
QString viewer3dOpacityText(float opacity);
int32_t viewer3dSliderFromOpacity(float opacity);
