#pragma once
// The workspace of a tracer window: the volume being traced, its three orthogonal projections and
// the slice image, the raw and filtered models, the tracing settings, the per-view zoom and scroll,
// the palette and colour table, the region of interest, the filter history and the procedure
// databases through which image operations run.
//
// One projection thread per process rebuilds the projections after the volume changed, coarse to
// fine. It builds into images of its own and hands finished projections over under the
// workspace's image lock; whoever draws the projections, the display projections or the slice
// holds that lock (WorkspaceImageLock) while reading them. Every change of the volume stops the
// thread first (workspaceStopProjections joins it), so no build reads pixels being replaced.
//
// The display side (redrawing, the display range of the window, the projected region handed to the
// display window, the command message to the main tracer window) is reached through
// WorkspaceHooks, which the tracer installs at start-up; the redraw hook is called from the
// projection thread.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"
#include "lib/QvNeuron/ns/src/std/nsclosure.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nshash.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include "core/taggedBlock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A drawing tile cache: an array of slots and the last tile visited.
struct NsImageSlots {
    NsImageSlot* entries = nullptr;
    uint64_t count = 0;
    uint64_t tile_width = 0, tile_height = 0;
    uint64_t offset_x = 0, offset_y = 0;
};
using NsImageSlotsFunc = void (*)(const NsImage* image, NsImageSlots* cache, void* user, uint64_t tile_width);
void ns_image_slots_construct(NsImageSlots* cache);
void ns_image_slots_destruct(NsImageSlots* cache);
// Visits, row by row, every tile of the image that the pixel rectangle (x0, y0)-(x1, y1)
// touches, the last column and row narrower when the image is not a multiple of the tile.
void ns_image_slots_for_tiles(NsImageSlots* cache, const NsImage* image, uint64_t tile_width, uint64_t tile_height,
                              int64_t x0, int64_t y0, int64_t x1, int64_t y1, NsImageSlotsFunc callback, void* user);

enum : uint32_t { WORKSPACE_VIEW_XY = 0, WORKSPACE_VIEW_ZY = 1, WORKSPACE_VIEW_XZ = 2, WORKSPACE_VIEW_SLICE = 3 };
constexpr uint32_t WORKSPACE_NAME_SIZE = 260;   // at most 259 characters
constexpr uint32_t WORKSPACE_COLOURS = 17;
constexpr uint32_t WORKSPACE_INFO_RECORD_BYTES = 128;
constexpr uint32_t WORKSPACE_SETTINGS_TAG = 6;
constexpr int32_t WORKSPACE_SETTINGS_PAYLOAD = 36;

struct WorkspaceScroll {
    int64_t x = 0, y = 0;
};

// One applied image filter: its title and the closure record of its procedure and arguments.
// A Noise stores the signal-to-noise ratio it found here (its record's "signal_to_noise_ratio"
// points at it), so every entry of the history keeps its own.
struct WorkspaceFilterRecord {
    char* title = nullptr;
    NsClosureRecord closure{};
    double signalToNoise = 0;
};

struct WorkspaceRoiInfo {
    double min[3], max[3];
    double width, height, length;
    double widthPercent, heightPercent, lengthPercent, voxelPercent;
};

struct _WorkspaceResource {
    void* sourceImage = nullptr;   // the sequence image whose frame was loaded
    uint64_t sourceFrame = 0;
    uint32_t sourceChannel = 0;
    NsImage displayProjection[3]{};   // full-depth copies, empty when the projections can be shown
    GuiWindow window = nullptr;
    NsImage volume{};
    NsImage projection[3]{};   // 8-bit: xy, zy, xz
    NsImageSlots tileCache[4]{};
    NsBox3s roi{};
    NsBox3s projectedRoi{};
    uint32_t displayFlags = 0;
    uint32_t palette[256]{};
    uint32_t paletteType = 0;
    WorkspaceScroll viewScroll[4]{};
    float viewZoom[4]{};
    char name[WORKSPACE_NAME_SIZE]{};
    NsModel* rawModel = nullptr;
    NsModel* filteredModel = nullptr;
    NsModel models[2];
    NsSettings settings{};
    NsProcDb pixelProcDb{}, ioProcDb{};
    std::atomic<double> averageIntensity{0};
    uint64_t maxIntensity = 0;
    std::atomic<uint64_t> projectedPixels{0};
    float thresholdLow = 0, thresholdHigh = 0;
    double signalToNoise = 0;
    NsSampler sampler{};
    NsList filterHistory{};   // WorkspaceFilterRecord, newest first
    NsImage slice{};
    NsHashTable callbackTables[2]{};
    NsList infoList{};   // texts, each freed with free
    NsShollAnalysis sholl;
    double brightness = 0, contrast = 0;
    float rangeMin = 0, rangeMax = 0;
    uint32_t infoValid = 0;
    uint8_t infoRecord[WORKSPACE_INFO_RECORD_BYTES]{};
    double resizePercent[3]{};
    uint16_t threeDFlag = 0;
    uint32_t colours[WORKSPACE_COLOURS]{};
    // Guards the projections, the display projections and the slice between the projection
    // thread and the painters. A job run on the main thread holds it while it reads them, and
    // its progress lets the main thread paint the views, which take it again on that thread.
    std::recursive_mutex imageMutex;
    bool constructed = false;
    // Grafting options handed to the model filter (read from the tracing parameter file).
    bool grafting2d = false;
    float graftingAabboxScalar = 3.0f;
    int32_t graftingMinWindow = 7;
    std::atomic<bool> grafting{false};   // a grafting job runs: workspaceModel answers the raw model
};

// Holds a workspace's image lock for a scope: the painters' side of the projection thread.
class WorkspaceImageLock {
public:
    explicit WorkspaceImageLock(_WorkspaceResource* ws);
    ~WorkspaceImageLock();
    WorkspaceImageLock(const WorkspaceImageLock&) = delete;
    WorkspaceImageLock& operator=(const WorkspaceImageLock&) = delete;

private:
    _WorkspaceResource* ws_;
};

// The program-wide options the workspace reads (set by the display menu commands).
struct WorkspaceOptions {
    std::atomic<uint32_t> projectionType{0};   // 0 maximum, 1 minimum, 2 sum
    std::atomic<bool> sliceViewer{false};
    std::atomic<uint64_t> currentSlice{0};
};
WorkspaceOptions& workspaceOptions();

// The display side of the workspace; each member may be null. Those the projection thread calls
// must not wait for the main thread (it may be joining the build): post, never run synchronously.
struct WorkspaceHooks {
    // Redraw the display window (called from the projection thread too).
    void (*redrawDisplay)(_WorkspaceResource* ws) = nullptr;
    // The display range of the window's controller for 12- and 16-bit slices.
    bool (*displayRange)(GuiWindow window, int32_t* dispMin, int32_t* dispMax) = nullptr;
    // The projected region handed to the display window.
    void (*setProjectedRoi)(_WorkspaceResource* ws, const NsBox3s* roi) = nullptr;
    // The command message (273) to the main tracer window.
    void (*sendCommand)(_WorkspaceResource* ws, uint32_t command) = nullptr;
    // Redraw the display and the 3-D window (the tracing jobs' update callback, any thread).
    void (*redrawAll)(_WorkspaceResource* ws) = nullptr;
    // The neurite tracer ran: the application adds the path it traced to the model.
    void (*modelChanged)(_WorkspaceResource* ws) = nullptr;
    // The window's display-range slider after a read: its maximum, low and high.
    void (*setDisplayRange)(GuiWindow window, uint64_t maximum, uint64_t low, uint64_t high) = nullptr;
};
WorkspaceHooks workspaceHooks();
void workspaceSetHooks(const WorkspaceHooks* hooks);

// Life.
_WorkspaceResource* workspaceCreate(const char* name);
void workspaceFree(_WorkspaceResource* ws);
// How many workspaces are constructed and not yet destructed (the library is in use while any is).
int workspaceLiveCount();
NsError workspaceConstruct(_WorkspaceResource* ws, const char* name);
void workspaceDestruct(_WorkspaceResource* ws);

// Accessors.
int workspaceExists(const _WorkspaceResource* ws);
NsImage* workspaceVolume(_WorkspaceResource* ws);
NsImage* workspaceSlice(_WorkspaceResource* ws);
NsImage* workspaceProjection(_WorkspaceResource* ws, uint32_t view);
uint32_t* workspacePalette(_WorkspaceResource* ws);
NsBox3s* workspaceRoi(_WorkspaceResource* ws);
NsBox3s* workspaceProjectedRoi(_WorkspaceResource* ws);
int32_t workspaceProjectedSliceCount(const _WorkspaceResource* ws);
// A box as a pixel region (corners inclusive; an empty box gives sizes of 0).
NsPixelRegion workspaceRegionOf(const NsBox3s& box);
NsPixelRegion workspaceProjectedRegion(const _WorkspaceResource* ws);
// Hold WorkspaceImageLock while using the image.
const NsImage* workspaceViewImage(_WorkspaceResource* ws, uint32_t view);
uint32_t workspacePaletteType(const _WorkspaceResource* ws);
void workspaceSetPaletteType(_WorkspaceResource* ws, uint32_t type);
void workspaceBuildPalette(_WorkspaceResource* ws);
float workspaceViewZoom(const _WorkspaceResource* ws, uint32_t display, uint32_t view);
void workspaceSetViewZoom(_WorkspaceResource* ws, uint32_t display, uint32_t view, float zoom);
WorkspaceScroll workspaceViewScroll(const _WorkspaceResource* ws, uint32_t display, uint32_t view);
void workspaceSetViewScroll(_WorkspaceResource* ws, uint32_t display, uint32_t view, int64_t x, int64_t y);
// The layer View > Image (40009) shows and hides: the slice views draw the image tiles and the
// 3-D viewer renders the volume only while it is on.
constexpr uint32_t kWorkspaceImageLayer = 1u;
void workspaceToggleDisplayFlag(_WorkspaceResource* ws, uint32_t bits);
int workspaceDisplayFlag(const _WorkspaceResource* ws, uint32_t bits);
NsSettings* workspaceSettings(_WorkspaceResource* ws);
const NsVoxelInfo* workspaceVoxelInfo(const _WorkspaceResource* ws);
// Refuses (28, 2), keeping the sizes, unless every size is finite and positive.
NsError workspaceSetVoxelSize(_WorkspaceResource* ws, float x, float y, float z);
void workspaceVolumeExtent(const _WorkspaceResource* ws, double out[3]);
void workspaceSeed(const _WorkspaceResource* ws, NsPoint3s* out);
void workspaceSetSeed(_WorkspaceResource* ws, int16_t x, int16_t y, int16_t z);
NsModel* workspaceModel(_WorkspaceResource* ws);
NsModel* workspaceRawModel(_WorkspaceResource* ws);
NsModel* workspaceFilteredModel(_WorkspaceResource* ws);
void workspaceClearModels(_WorkspaceResource* ws);
void workspaceResetModelGrafters(_WorkspaceResource* ws);
double workspaceAverageIntensity(const _WorkspaceResource* ws);
uint64_t workspaceProjectedPixels(const _WorkspaceResource* ws);
void workspaceSetThresholdLow(_WorkspaceResource* ws, float value);
void workspaceSetThresholdHigh(_WorkspaceResource* ws, float value);
NsSampler* workspaceSampler(_WorkspaceResource* ws);
NsList* workspaceFilterHistory(_WorkspaceResource* ws);
NsList* workspaceInfoList(_WorkspaceResource* ws);
NsShollAnalysis* workspaceSholl(_WorkspaceResource* ws);
NsHashTable* workspaceCallbackTable(_WorkspaceResource* ws, uint32_t which);
uint32_t workspaceInfoValid(const _WorkspaceResource* ws);
const uint8_t* workspaceInfoRecord(const _WorkspaceResource* ws);
void workspaceSetInfoRecord(_WorkspaceResource* ws, const void* record);
uint16_t workspaceThreeDFlag(const _WorkspaceResource* ws);
void workspaceSetThreeDFlag(_WorkspaceResource* ws, uint16_t flag);
void workspaceRoiInfo(const _WorkspaceResource* ws, WorkspaceRoiInfo* out);
uint32_t workspaceVolumePixelType(const _WorkspaceResource* ws);
NsError workspaceAddInfoLine(_WorkspaceResource* ws, const char* text);
// A labelled line of a file's tags: label and value (tabs as three spaces), at most 511 characters.
// Nothing is added without a value or when a line already begins with the label, so a series of
// files lists the tags of its first file once.
NsError workspaceAddLabelledInfoLine(_WorkspaceResource* ws, const char* label, const char* value);
NsError workspaceWriteModelStatistics(_WorkspaceResource* ws, const char* path);

// Colours: entry i (0..16) of the colour table with the top byte 255; workspaceColour(1..4)
// entries 12..15, any other k colour 0 of the model palette.
uint32_t workspacePaletteColor(const _WorkspaceResource* ws, uint32_t i);
uint32_t workspaceColour(const _WorkspaceResource* ws, uint32_t k);
const uint32_t* workspaceDefaultColours();

// The settings block (tag 6) of the tracer record: version 1.0, view 0's scroll and zoom,
// brightness, contrast and the display range. Writing leaves the buffer unchanged when it cannot
// grow; reading refuses (256) a buffer that does not hold the whole payload.
int workspaceWriteSettingsBlock(const _WorkspaceResource* ws, taggedBlockT& buffer);
int workspaceReadSettingsBlock(_WorkspaceResource* ws, const taggedBlockT& buffer);

// Filter history.
// Puts a record named after the filter at the head of the history; the filter's call fills it with
// its procedure and arguments. Out of memory: (49, 3) and nothing pushed.
NsError workspacePushFilter(_WorkspaceResource* ws, const char* title, NsClosureRecord** out);
// A cancelled filter takes its record off again.
void workspacePopFilter(_WorkspaceResource* ws);

// Projections and the slice.
NsError workspaceAllocateProjections(_WorkspaceResource* ws);
NsError workspaceAllocateSlice(_WorkspaceResource* ws);
void workspaceFreeSlice(_WorkspaceResource* ws);
NsError workspaceBuildSlice(_WorkspaceResource* ws, uint64_t z);

// The projection thread.
void workspaceStartProjections(_WorkspaceResource* ws);
// Stops the thread and waits for it to end (from the thread itself it only asks it to stop).
void workspaceStopProjections();
// Asks the thread to stop after the batch it is projecting, without waiting.
void workspaceRequestStopProjections();
// Waits for a build to finish on its own.
void workspaceWaitProjections();
bool workspaceProjectionsRunning();
// The projections of the current ROI: the ROI becomes the projected one (handed to the display
// window), the 3-D viewer is sent "Regenerate" (its splats are made of the ROI's volume) and the
// thread is started again. "Visualize ROI" (workspaceVisualizeRoi) and the ROI tool's "Visualize"
// are this.
void workspaceRebuildProjections(_WorkspaceResource* ws);
void workspaceVisualizeRoi(_WorkspaceResource* ws);
// The 1-based slice numbers of the coarse-to-fine batches of n slices.
void workspaceProjectionBatches(uint64_t n, std::vector<std::vector<uint64_t>>* batches);
// A sum plane (32-bit floats) stretched over its range for showing: the full-depth display copy
// (v - lo) * 255 / (hi - lo) + 0.5 and its 8-bit image, truncated and held within 0..255.
NsError workspaceStretchSum(const NsImage* acc, NsImage* display, NsImage* eight);

// Models.
NsError workspaceBuildFilteredModel(_WorkspaceResource* ws, const NsSettings* settings, NsProgress* progress,
                                    bool saveSettings);
NsError workspaceBuildFilteredModelWithUpdate(_WorkspaceResource* ws, const NsSettings* settings);
// The tracer's settings file and the open image's group, where saveSettings writes.
void workspaceSetSettingsFile(const char* path, const char* group);
