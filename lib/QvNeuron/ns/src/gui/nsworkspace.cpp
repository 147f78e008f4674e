#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"
#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"
#include "lib/QvNeuron/ns/src/image/nsio.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-filter.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-stats.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <string>
#include <thread>

namespace {

std::mutex gWsHookMutex;
WorkspaceHooks gWsHooks;

WorkspaceHooks wsHooks()
{
    std::lock_guard<std::mutex> lock(gWsHookMutex);
    return gWsHooks;
}

std::mutex gSettingsFileMutex;
std::string gSettingsFile, gSettingsGroup;

// (red, green, blue) of the colour table's defaults.
constexpr uint8_t kDefaultRgb[WORKSPACE_COLOURS][3] = {
    {192, 192, 192}, {212, 175, 55}, {152, 118, 84}, {34, 139, 34},  {112, 128, 144}, {0, 255, 0},
    {255, 255, 0},   {255, 0, 255},  {255, 0, 0},    {0, 0, 255},    {0, 255, 255},   {32, 128, 0},
    {201, 42, 110},  {255, 255, 128}, {199, 133, 18}, {128, 128, 128}, {0, 255, 0}};

// The colour table's word: red in the low byte, then green, then blue.
constexpr uint32_t colourWord(const uint8_t* rgb) { return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16; }

// The palette's word: red in bits 16..23, green 8..15, blue 0..7.
constexpr uint32_t paletteWord(uint32_t r, uint32_t g, uint32_t b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }

// The topographic table: deep water through shallows, lowland, highland and rock to snow. The
// first four rows and the snow rows are fixed; the rest runs linearly between landmarks.
struct TopoTable {
    uint8_t rgb[256][3];
    TopoTable()
    {
        const uint8_t head[4][3] = {{0, 0, 0}, {0, 0, 168}, {4, 0, 172}, {4, 8, 172}};
        std::memcpy(rgb, head, sizeof head);
        struct Mark {
            int row;
            int r, g, b;
        };
        const Mark marks[] = {{3, 4, 8, 172},     {48, 0, 120, 220},   {80, 40, 190, 230}, {96, 32, 150, 40},
                              {140, 150, 190, 60}, {180, 200, 150, 60}, {215, 150, 90, 40}, {239, 230, 230, 230}};
        for (size_t m = 0; m + 1 < std::size(marks); ++m) {
            const Mark& a = marks[m];
            const Mark& b = marks[m + 1];
            for (int row = a.row; row <= b.row; ++row) {
                const double t = double(row - a.row) / double(b.row - a.row);
                rgb[row][0] = uint8_t(std::lround(a.r + t * (b.r - a.r)));
                rgb[row][1] = uint8_t(std::lround(a.g + t * (b.g - a.g)));
                rgb[row][2] = uint8_t(std::lround(a.b + t * (b.b - a.b)));
            }
        }
        for (int row = 240; row < 256; ++row) {
            const uint8_t v = (row == 247 || row == 248) ? 192 : 252;
            rgb[row][0] = rgb[row][1] = rgb[row][2] = v;
        }
    }
};

const TopoTable& topoTable()
{
    static const TopoTable table;
    return table;
}

uint32_t gammaGrey(uint32_t i, double gamma)
{
    return uint32_t(std::floor(255.0 * std::pow(double(i) / 255.0, 1.0 / gamma) + 0.5));
}

void freeFilterRecord(void* data)
{
    auto* r = static_cast<WorkspaceFilterRecord*>(data);
    if (!r)
        return;
    ns_closure_record_destruct(&r->closure);
    std::free(r->title);
    delete r;
}

uint64_t callbackKeyHash(const void* key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }
bool callbackKeyEqual(const void* a, const void* b) { return a == b; }
void callbackValueFree(void* value) { std::free(value); }

}   // namespace

NsPixelRegion workspaceRegionOf(const NsBox3s& b)
{
    NsPixelRegion r{};
    r.x = uint64_t(std::max<int32_t>(b.c1.x, 0));
    r.y = uint64_t(std::max<int32_t>(b.c1.y, 0));
    r.z = uint64_t(std::max<int32_t>(b.c1.z, 0));
    r.width = uint64_t(std::max<int32_t>(ns_box3s_width(&b), 0));
    r.height = uint64_t(std::max<int32_t>(ns_box3s_height(&b), 0));
    r.length = uint64_t(std::max<int32_t>(ns_box3s_length(&b), 0));
    return r;
}

NsPixelRegion workspaceProjectedRegion(const _WorkspaceResource* ws) { return workspaceRegionOf(ws->projectedRoi); }

namespace {

// Exchanges the pixels and geometry of two images, keeping each one's name, databases and flags
// (the build's own images keep their buffers from batch to batch).
void swapImageContent(NsImage* a, NsImage* b)
{
    std::swap(a->width, b->width);
    std::swap(a->height, b->height);
    std::swap(a->length, b->length);
    std::swap(a->row_align, b->row_align);
    std::swap(a->pixel_info, b->pixel_info);
    std::swap(a->pixels, b->pixels);
    std::swap(a->row_bytes, b->row_bytes);
    std::swap(a->slice_bytes, b->slice_bytes);
}

bool sameGeometry(const NsImage* a, const NsImage* b)
{
    return a->width == b->width && a->height == b->height && a->length == b->length && a->row_bytes == b->row_bytes &&
           ns_image_pixel_type(a) == ns_image_pixel_type(b) && a->pixels.size == b->pixels.size;
}

// A finished image into a published one: copied in place when the geometry agrees, given over
// when nothing was published yet. Projections of another size stay as they are: the sampler keeps
// pointers to their pixels, and their volume is reallocated with them (workspaceAllocateProjections).
void publishImage(NsImage* published, NsImage* finished)
{
    if (published->pixels.data && sameGeometry(published, finished))
        std::memcpy(published->pixels.data, finished->pixels.data, size_t(finished->pixels.size));
    else if (!published->pixels.data)
        swapImageContent(published, finished);
}

// A procedure database runs one call at a time (its closures keep their arguments), so every
// worker has one of its own and a view of the volume that runs through it.
struct OwnProcDb {
    NsProcDb db{};
    bool ready = false;
    NsProcDb* get()
    {
        if (!ready && !ns_error_is_failure(ns_proc_db_construct(&db))) {
            ready = true;
            ns_pixel_proc_db_register_std(&db);
        }
        return ready ? &db : nullptr;
    }
    ~OwnProcDb()
    {
        if (ready)
            ns_proc_db_destruct(&db);
    }
};

}   // namespace

// --- Image slots -------------------------------------------------------------------------------

void ns_image_slots_construct(NsImageSlots* cache) { *cache = NsImageSlots{}; }

void ns_image_slots_destruct(NsImageSlots* cache)
{
    if (cache->entries) {
        for (uint64_t i = 0; i < cache->count; ++i)
            ns_image_slot_destruct(&cache->entries[i]);
        std::free(cache->entries);
    }
    *cache = NsImageSlots{};
}

void ns_image_slots_for_tiles(NsImageSlots* cache, const NsImage* image, uint64_t tile_width, uint64_t tile_height,
                              int64_t x0, int64_t y0, int64_t x1, int64_t y1, NsImageSlotsFunc callback, void* user)
{
    const int64_t w = int64_t(ns_image_width(image)), h = int64_t(ns_image_height(image));
    if (!callback || tile_width == 0 || tile_height == 0 || w == 0 || h == 0)
        return;
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    if (x1 < 0 || y1 < 0 || x0 >= w || y0 >= h)
        return;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, w - 1);
    y1 = std::min<int64_t>(y1, h - 1);
    const int64_t tw = int64_t(tile_width), th = int64_t(tile_height);
    for (int64_t ty = y0 / th; ty <= y1 / th; ++ty)
        for (int64_t tx = x0 / tw; tx <= x1 / tw; ++tx) {
            cache->offset_x = uint64_t(tx * tw);
            cache->offset_y = uint64_t(ty * th);
            cache->tile_width = uint64_t(std::min(tw, w - tx * tw));
            cache->tile_height = uint64_t(std::min(th, h - ty * th));
            callback(image, cache, user, tile_width);
        }
}

// --- Hooks, options, lock -----------------------------------------------------------------------

void workspaceSetHooks(const WorkspaceHooks* hooks)
{
    std::lock_guard<std::mutex> lock(gWsHookMutex);
    gWsHooks = hooks ? *hooks : WorkspaceHooks{};
}

WorkspaceHooks workspaceHooks() { return wsHooks(); }

WorkspaceOptions& workspaceOptions()
{
    static WorkspaceOptions options;
    return options;
}

WorkspaceImageLock::WorkspaceImageLock(_WorkspaceResource* ws) : ws_(ws)
{
    if (ws_)
        ws_->imageMutex.lock();
}

WorkspaceImageLock::~WorkspaceImageLock()
{
    if (ws_)
        ws_->imageMutex.unlock();
}

void workspaceSetSettingsFile(const char* path, const char* group)
{
    std::lock_guard<std::mutex> lock(gSettingsFileMutex);
    gSettingsFile = path ? path : "";
    gSettingsGroup = group ? group : "";
}

// --- Life ---------------------------------------------------------------------------------------

const uint32_t* workspaceDefaultColours()
{
    static const auto table = [] {
        std::array<uint32_t, WORKSPACE_COLOURS> t{};
        for (uint32_t i = 0; i < WORKSPACE_COLOURS; ++i)
            t[i] = colourWord(kDefaultRgb[i]);
        return t;
    }();
    return table.data();
}

_WorkspaceResource* workspaceCreate(const char* name)
{
    auto* ws = new (std::nothrow) _WorkspaceResource();
    if (!ws)
        return nullptr;
    for (NsImage& d : ws->displayProjection)
        ns_image_construct(&d);
    if (ns_error_is_failure(workspaceConstruct(ws, name))) {
        workspaceFree(ws);
        return nullptr;
    }
    return ws;
}

void workspaceFree(_WorkspaceResource* ws)
{
    if (!ws)
        return;
    workspaceDestruct(ws);
    for (NsImage& d : ws->displayProjection)
        ns_image_destruct(&d);
    delete ws;
}

namespace {

std::atomic<int>& liveWorkspaces()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

int workspaceLiveCount() { return liveWorkspaces().load(std::memory_order_acquire); }

NsError workspaceConstruct(_WorkspaceResource* ws, const char* name)
{
    ws->sourceImage = nullptr;
    ws->sourceFrame = 0;
    ws->sourceChannel = 0;
    ws->window = nullptr;
    std::memset(ws->name, 0, sizeof ws->name);
    if (name)
        std::strncpy(ws->name, name, WORKSPACE_NAME_SIZE - 1);
    ws->displayFlags = 31;
    ws->paletteType = 0;
    std::memcpy(ws->colours, workspaceDefaultColours(), sizeof ws->colours);
    ws->rawModel = &ws->models[0];
    ws->filteredModel = &ws->models[1];
    ws->rawModel->name = "raw";
    ws->filteredModel->name = "filtered";
    ns_settings_init(&ws->settings);
    for (NsImage* i : {&ws->volume, &ws->projection[0], &ws->projection[1], &ws->projection[2], &ws->slice})
        ns_image_construct(i);
    ns_image_set_name(&ws->volume, "volume");
    ns_image_set_name(&ws->projection[0], "proj_xy");
    ns_image_set_name(&ws->projection[1], "proj_zy");
    ns_image_set_name(&ws->projection[2], "proj_xz");
    ns_image_set_name(&ws->slice, "slice_xy");
    for (NsImageSlots& t : ws->tileCache)
        ns_image_slots_construct(&t);
    ns_box3s_zero(&ws->roi);
    ns_box3s_zero(&ws->projectedRoi);
    for (uint32_t v = 0; v < 4; ++v) {
        ws->viewZoom[v] = 1.0f;
        ws->viewScroll[v] = WorkspaceScroll{};
    }
    NsError e = ns_proc_db_construct(&ws->pixelProcDb);
    if (!ns_error_is_failure(e))
        e = ns_pixel_proc_db_register_std(&ws->pixelProcDb);
    if (!ns_error_is_failure(e))
        e = ns_proc_db_construct(&ws->ioProcDb);
    if (!ns_error_is_failure(e))
        e = ns_io_proc_db_register_std(&ws->ioProcDb);
    ns_sampler_construct(&ws->sampler);
    ns_list_construct(&ws->filterHistory, freeFilterRecord);
    ns_list_construct(&ws->infoList, std::free);
    for (NsImage* i : {&ws->volume, &ws->projection[0], &ws->projection[1], &ws->projection[2], &ws->slice}) {
        ns_image_set_pixel_proc_db(i, &ws->pixelProcDb);
        ns_image_set_io_proc_db(i, &ws->ioProcDb);
    }
    for (NsHashTable& t : ws->callbackTables)
        if (!ns_error_is_failure(e))
            e = ns_hash_table_construct(&t, callbackKeyHash, callbackKeyEqual, nullptr, callbackValueFree);
    workspaceBuildPalette(ws);
    ns_sholl_analysis_construct(&ws->sholl);
    ws->threeDFlag = 0;
    ws->constructed = true;
    liveWorkspaces().fetch_add(1, std::memory_order_acq_rel);
    return e;
}

namespace {
void stopProjectionsFor(_WorkspaceResource* ws);
}

void workspaceDestruct(_WorkspaceResource* ws)
{
    if (!ws || !ws->constructed)
        return;
    // The projection thread must not outlive the images it reads and writes.
    stopProjectionsFor(ws);
    ns_sholl_analysis_destruct(&ws->sholl);
    for (NsHashTable& t : ws->callbackTables)
        if (t.buckets)
            ns_hash_table_destruct(&t);
    ns_list_destruct(&ws->infoList);
    ns_image_destruct(&ws->slice);
    ns_list_destruct(&ws->filterHistory);
    ns_sampler_destruct(&ws->sampler);
    ns_model_clear(&ws->models[1]);
    ns_model_clear(&ws->models[0]);
    for (NsImageSlots& t : ws->tileCache)
        ns_image_slots_destruct(&t);
    ns_image_destruct(&ws->volume);
    for (NsImage& p : ws->projection)
        ns_image_destruct(&p);
    ns_proc_db_destruct(&ws->pixelProcDb);
    ns_proc_db_destruct(&ws->ioProcDb);
    ws->constructed = false;
    liveWorkspaces().fetch_sub(1, std::memory_order_acq_rel);
}

// --- Accessors ----------------------------------------------------------------------------------

int workspaceExists(const _WorkspaceResource* ws) { return ws ? 1 : 0; }
NsImage* workspaceVolume(_WorkspaceResource* ws) { return &ws->volume; }
NsImage* workspaceSlice(_WorkspaceResource* ws) { return &ws->slice; }
NsImage* workspaceProjection(_WorkspaceResource* ws, uint32_t view) { return view < 3 ? &ws->projection[view] : nullptr; }
uint32_t* workspacePalette(_WorkspaceResource* ws) { return ws->palette; }
NsBox3s* workspaceRoi(_WorkspaceResource* ws) { return &ws->roi; }
NsBox3s* workspaceProjectedRoi(_WorkspaceResource* ws) { return &ws->projectedRoi; }
int32_t workspaceProjectedSliceCount(const _WorkspaceResource* ws) { return ns_box3s_length(&ws->projectedRoi); }

const NsImage* workspaceViewImage(_WorkspaceResource* ws, uint32_t view)
{
    if (view > 2)
        return nullptr;
    return ns_image_pixels(&ws->displayProjection[view]) ? &ws->displayProjection[view] : &ws->projection[view];
}

uint32_t workspacePaletteType(const _WorkspaceResource* ws) { return ws->paletteType; }

void workspaceSetPaletteType(_WorkspaceResource* ws, uint32_t type)
{
    ws->paletteType = type;
    workspaceBuildPalette(ws);
}

void workspaceBuildPalette(_WorkspaceResource* ws)
{
    std::memset(ws->palette, 0, sizeof ws->palette);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t& p = ws->palette[i];
        switch (ws->paletteType) {
        case 0: p = paletteWord(i, i, i); break;
        case 1: p = paletteWord(255 - i, 255 - i, 255 - i); break;
        case 2: {
            const uint8_t* rgb = topoTable().rgb[i];
            p = paletteWord(rgb[0], rgb[1], rgb[2]);
            break;
        }
        case 3: {
            const uint32_t g = gammaGrey(i, 1.7);
            p = paletteWord(g, g, g);
            break;
        }
        case 4: {
            const uint32_t g = gammaGrey(i, 2.2);
            p = paletteWord(g, g, g);
            break;
        }
        case 5:
            p = i == 0 ? paletteWord(0, 0, 255) : i == 255 ? paletteWord(255, 0, 0) : paletteWord(i / 2, i, 0);
            break;
        case 6: p = paletteWord(i, 0, 0); break;
        case 7: p = paletteWord(0, i, 0); break;
        case 8: p = paletteWord(0, 0, i); break;
        case 9: p = paletteWord(i, i, 0); break;
        default: break;
        }
    }
}

float workspaceViewZoom(const _WorkspaceResource* ws, uint32_t, uint32_t view) { return view < 4 ? ws->viewZoom[view] : 1.0f; }

void workspaceSetViewZoom(_WorkspaceResource* ws, uint32_t, uint32_t view, float zoom)
{
    if (view < 4)
        ws->viewZoom[view] = zoom;
}

WorkspaceScroll workspaceViewScroll(const _WorkspaceResource* ws, uint32_t, uint32_t view)
{
    return view < 4 ? ws->viewScroll[view] : WorkspaceScroll{};
}

void workspaceSetViewScroll(_WorkspaceResource* ws, uint32_t, uint32_t view, int64_t x, int64_t y)
{
    if (view < 4)
        ws->viewScroll[view] = WorkspaceScroll{x, y};
}

void workspaceToggleDisplayFlag(_WorkspaceResource* ws, uint32_t bits)
{
    if (ws->displayFlags & bits)
        ws->displayFlags &= ~bits;
    else
        ws->displayFlags |= bits;
}

int workspaceDisplayFlag(const _WorkspaceResource* ws, uint32_t bits) { return (ws->displayFlags & bits) ? 1 : 0; }
NsSettings* workspaceSettings(_WorkspaceResource* ws) { return &ws->settings; }
const NsVoxelInfo* workspaceVoxelInfo(const _WorkspaceResource* ws) { return &ws->settings.voxel_info; }

NsError workspaceSetVoxelSize(_WorkspaceResource* ws, float x, float y, float z)
{
    // Sizes of 0 or NaN would give infinite reciprocals everywhere the tracer scales a point.
    const NsVector3f size{x, y, z};
    NsVoxelInfo info{};
    const NsError e = ns_voxel_info_construct(&info, &size);
    if (ns_error_is_failure(e))
        return e;
    ws->settings.voxel_info = info;
    return 0;
}

void workspaceVolumeExtent(const _WorkspaceResource* ws, double out[3])
{
    const NsVector3f& s = ws->settings.voxel_info.size;
    out[0] = double(ns_image_width(&ws->volume)) * double(s.x);
    out[1] = double(ns_image_height(&ws->volume)) * double(s.y);
    out[2] = double(ns_image_length(&ws->volume)) * double(s.z);
}

void workspaceSeed(const _WorkspaceResource* ws, NsPoint3s* out) { *out = ws->settings.neurite.seed; }

void workspaceSetSeed(_WorkspaceResource* ws, int16_t x, int16_t y, int16_t z)
{
    ns_point3s_set(&ws->settings.neurite.seed, x, y, z);
}

NsModel* workspaceModel(_WorkspaceResource* ws) { return ws->grafting ? ws->rawModel : ws->filteredModel; }
NsModel* workspaceRawModel(_WorkspaceResource* ws) { return ws->rawModel; }
NsModel* workspaceFilteredModel(_WorkspaceResource* ws) { return ws->filteredModel; }

void workspaceClearModels(_WorkspaceResource* ws)
{
    ns_model_clear(ws->filteredModel);
    ns_model_clear(ws->rawModel);
}

void workspaceResetModelGrafters(_WorkspaceResource* ws)
{
    ns_model_grafter_clear_voxels(ws->filteredModel);
    ns_model_grafter_clear_voxels(ws->rawModel);
}

double workspaceAverageIntensity(const _WorkspaceResource* ws) { return ws->averageIntensity.load(); }
uint64_t workspaceProjectedPixels(const _WorkspaceResource* ws) { return ws->projectedPixels.load(); }
void workspaceSetThresholdLow(_WorkspaceResource* ws, float value) { ws->thresholdLow = value; }
void workspaceSetThresholdHigh(_WorkspaceResource* ws, float value) { ws->thresholdHigh = value; }
NsSampler* workspaceSampler(_WorkspaceResource* ws) { return &ws->sampler; }
NsList* workspaceFilterHistory(_WorkspaceResource* ws) { return &ws->filterHistory; }
NsList* workspaceInfoList(_WorkspaceResource* ws) { return &ws->infoList; }
NsShollAnalysis* workspaceSholl(_WorkspaceResource* ws) { return &ws->sholl; }
NsHashTable* workspaceCallbackTable(_WorkspaceResource* ws, uint32_t which) { return which < 2 ? &ws->callbackTables[which] : nullptr; }
uint32_t workspaceInfoValid(const _WorkspaceResource* ws) { return ws->infoValid; }
const uint8_t* workspaceInfoRecord(const _WorkspaceResource* ws) { return ws->infoRecord; }

void workspaceSetInfoRecord(_WorkspaceResource* ws, const void* record)
{
    if (!record)
        return;
    std::memcpy(ws->infoRecord, record, WORKSPACE_INFO_RECORD_BYTES);
    ws->infoValid = 1;
}

uint16_t workspaceThreeDFlag(const _WorkspaceResource* ws) { return ws->threeDFlag; }
void workspaceSetThreeDFlag(_WorkspaceResource* ws, uint16_t flag) { ws->threeDFlag = flag; }
uint32_t workspaceVolumePixelType(const _WorkspaceResource* ws) { return ns_image_pixel_type(&ws->volume); }

NsError workspaceAddInfoLine(_WorkspaceResource* ws, const char* text)
{
    return ns_list_push_back_copy(&ws->infoList, text ? text : "");
}

NsError workspaceAddLabelledInfoLine(_WorkspaceResource* ws, const char* label, const char* value)
{
    if (!ws || !label || !value)
        return 0;
    const size_t labelLength = std::strlen(label);
    for (NsListNode* n = ns_list_begin(&ws->infoList); n != ns_list_end(&ws->infoList); n = ns_list_iter_next(n))
        if (const char* text = static_cast<const char*>(ns_list_iter_get_object(n));
            text && std::strncmp(text, label, labelLength) == 0)
            return 0;
    std::string v;
    for (const char* p = value; *p; ++p) {
        if (*p == '\t')
            v += "   ";
        else
            v += *p;
    }
    std::string line = std::string(label) + v.substr(0, 511);
    line.resize(std::min<size_t>(line.size(), 511));
    return workspaceAddInfoLine(ws, line.c_str());
}

void workspaceRoiInfo(const _WorkspaceResource* ws, WorkspaceRoiInfo* out)
{
    const NsBox3s& r = ws->roi;
    out->min[0] = r.c1.x;
    out->min[1] = r.c1.y;
    out->min[2] = r.c1.z;
    out->max[0] = r.c2.x;
    out->max[1] = r.c2.y;
    out->max[2] = r.c2.z;
    out->width = ns_box3s_width(&r);
    out->height = ns_box3s_height(&r);
    out->length = ns_box3s_length(&r);
    const double w = double(ns_image_width(&ws->volume)), h = double(ns_image_height(&ws->volume)),
                 l = double(ns_image_length(&ws->volume));
    auto percent = [](double part, double whole) { return whole > 0 ? part / whole * 100.0 : 0.0; };
    out->widthPercent = percent(out->width, w);
    out->heightPercent = percent(out->height, h);
    out->lengthPercent = percent(out->length, l);
    out->voxelPercent = percent(out->width * out->height * out->length, w * h * l);
}

NsError workspaceWriteModelStatistics(_WorkspaceResource* ws, const char* path)
{
    NsModelStats stats{};
    NsError e = ns_model_stats_construct(&stats, ws->filteredModel);
    if (!ns_error_is_failure(e))
        e = ns_model_stats_write(&stats, path);
    ns_model_stats_destruct(&stats);
    return e;
}

uint32_t workspacePaletteColor(const _WorkspaceResource* ws, uint32_t i)
{
    return (i < WORKSPACE_COLOURS ? ws->colours[i] : 0u) | 0xFF000000u;
}

uint32_t workspaceColour(const _WorkspaceResource* ws, uint32_t k)
{
    if (k >= 1 && k <= 4)
        return ws->colours[11 + k] | 0xFF000000u;
    return ns_palette_color(0);
}

// --- Settings block -----------------------------------------------------------------------------

int workspaceWriteSettingsBlock(const _WorkspaceResource* ws, taggedBlockT& buffer)
{
    taggedBlockT block;
    if (startTaggedBlock(block, WORKSPACE_SETTINGS_TAG, 8 + WORKSPACE_SETTINGS_PAYLOAD) != 0)
        return -108;
    const double version = 1.0;
    const float values[7] = {float(ws->viewScroll[0].x), float(ws->viewScroll[0].y), ws->viewZoom[0], float(ws->brightness),
                             float(ws->contrast), ws->rangeMin, ws->rangeMax};
    appendToTaggedBlock(block, 8, &version);
    appendToTaggedBlock(block, sizeof values, values);
    if (taggedBlockLength(block) != WORKSPACE_SETTINGS_PAYLOAD)
        return -108;
    const int64_t total = 8 + WORKSPACE_SETTINGS_PAYLOAD;
    if (buffer.count() < total) {
        taggedBlockT grown(total);
        if (grown.count() < total)
            return -108;   // the buffer keeps what it held
        buffer = std::move(grown);
    }
    std::memcpy(buffer.data(), block.data(), size_t(total));
    return 0;
}

namespace {
// The display window's zoom levels (DISPLAY_MIN_ZOOM .. DISPLAY_MAX_ZOOM).
constexpr float kWorkspaceMinZoom = 0.00078f, kWorkspaceMaxZoom = 256.0f;
} // namespace

int workspaceReadSettingsBlock(_WorkspaceResource* ws, const taggedBlockT& buffer)
{
    // A block shorter than its payload (or claiming less) is refused rather than read past its end.
    if (buffer.count() < 8 + WORKSPACE_SETTINGS_PAYLOAD || taggedBlockLength(buffer) < WORKSPACE_SETTINGS_PAYLOAD)
        return 256;
    float values[7];
    std::memcpy(values, buffer.data() + 8 + 8, sizeof values);
    // The block comes from a stored image record: a damaged one may hold NaN or huge scroll
    // positions (converting those to integers is undefined) or a zero zoom (a division by zero
    // at the next paint). Scroll positions are kept within a billion pixels, 0 when not
    // finite; the zoom within the display's levels, 1 when not a positive number.
    const auto scroll = [](float v) {
        return std::isfinite(v) ? int64_t(std::clamp(v, -1.0e9f, 1.0e9f)) : int64_t(0);
    };
    const auto finiteOr = [](float v, float otherwise) { return std::isfinite(v) ? v : otherwise; };
    ws->viewScroll[0].x = scroll(values[0]);
    ws->viewScroll[0].y = scroll(values[1]);
    ws->viewZoom[0] = values[2] > 0 && std::isfinite(values[2])
                          ? std::clamp(values[2], kWorkspaceMinZoom, kWorkspaceMaxZoom)
                          : 1.0f;
    ws->brightness = double(finiteOr(values[3], 0));
    ws->contrast = double(finiteOr(values[4], 0));
    ws->rangeMin = values[5];
    ws->rangeMax = values[6];
    return 0;
}

// --- Filter history -----------------------------------------------------------------------------

NsError workspacePushFilter(_WorkspaceResource* ws, const char* title, NsClosureRecord** out)
{
    if (out)
        *out = nullptr;
    auto* r = new (std::nothrow) WorkspaceFilterRecord();
    if (!r)
        return ns_error_nomem();
    r->title = ns_ascii_strdup(title ? title : "");
    if (!r->title || ns_error_is_failure(ns_closure_record_construct(&r->closure, title, nullptr))) {
        std::free(r->title);
        delete r;
        return ns_error_nomem();
    }
    if (ns_error_is_failure(ns_list_push_front(&ws->filterHistory, r))) {
        freeFilterRecord(r);
        return ns_error_nomem();
    }
    if (out)
        *out = &r->closure;
    return 0;
}

void workspacePopFilter(_WorkspaceResource* ws)
{
    if (!ns_list_is_empty(&ws->filterHistory))
        ns_list_erase(&ws->filterHistory, ns_list_begin(&ws->filterHistory));
}

// --- Projections and slice ----------------------------------------------------------------------

NsError workspaceAllocateProjections(_WorkspaceResource* ws)
{
    const NsImage* v = &ws->volume;
    NsError e = 0;
    {
        WorkspaceImageLock lock(ws);
        e = ns_image_allocate(&ws->projection[0], NS_PIXEL_LUM_U8, v->width, v->height, 1, 4);
        if (!ns_error_is_failure(e))
            e = ns_image_allocate(&ws->projection[1], NS_PIXEL_LUM_U8, v->length, v->height, 1, 4);
        if (!ns_error_is_failure(e))
            e = ns_image_allocate(&ws->projection[2], NS_PIXEL_LUM_U8, v->width, v->length, 1, 4);
        for (NsImage& d : ws->displayProjection)
            ns_image_clear(&d);
    }
    if (ns_error_is_failure(e))
        return e;
    return ns_sampler_init(&ws->sampler, &ws->settings.voxel_info, &ws->volume, &ws->projection[0], &ws->projection[1],
                           &ws->projection[2]);
}

NsError workspaceAllocateSlice(_WorkspaceResource* ws)
{
    WorkspaceImageLock lock(ws);
    const NsError e = ns_image_allocate(&ws->slice, NS_PIXEL_LUM_U8, ws->projection[0].width, ws->projection[0].height, 1, 4);
    if (ns_error_is_failure(e)) {
        ns_image_slots_destruct(&ws->tileCache[WORKSPACE_VIEW_SLICE]);
        ns_image_clear(&ws->slice);
    }
    return e;
}

void workspaceFreeSlice(_WorkspaceResource* ws)
{
    WorkspaceImageLock lock(ws);
    ns_image_slots_destruct(&ws->tileCache[WORKSPACE_VIEW_SLICE]);
    ns_image_clear(&ws->slice);
}

NsError workspaceBuildSlice(_WorkspaceResource* ws, uint64_t z)
{
    const NsImage* v = &ws->volume;
    if (!ns_image_pixels(v) || z >= v->length)
        return ns_error_inval();
    NsImage view;
    ns_image_construct(&view);
    NsError e = ns_image_set_buffer(&view, ns_image_pixel_type(v), v->width, v->height, 1, v->row_align, ns_image_slice_pixels(v, z));
    NsImage converted;
    ns_image_construct(&converted);
    // The projection thread builds slices too: the conversion runs through a database of its own.
    OwnProcDb procs;
    for (NsImage* i : {&view, &converted})
        ns_image_set_pixel_proc_db(i, procs.get());
    const NsImage* result = &view;
    const uint32_t type = ns_image_pixel_type(v);
    if (!ns_error_is_failure(e) && type != NS_PIXEL_LUM_U8) {
        e = ns_image_convert_for_intensity_mask_palette(&view, NS_PIXEL_LUM_U8, 1, &converted, nullptr);
        if (!ns_error_is_failure(e) && (type == NS_PIXEL_LUM_U12 || type == NS_PIXEL_LUM_U16)) {
            int32_t dispMin = 0, dispMax = type == NS_PIXEL_LUM_U12 ? 4095 : 65535;
            const WorkspaceHooks hooks = wsHooks();
            if (hooks.displayRange)
                hooks.displayRange(ws->window, &dispMin, &dispMax);
            const int32_t span = dispMax - dispMin;
            for (uint64_t y = 0; y < v->height; ++y) {
                const auto* src = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(view.pixels.data) + y * view.row_bytes);
                uint8_t* dst = converted.pixels.data + y * converted.row_bytes;
                for (uint64_t x = 0; x < v->width; ++x) {
                    int32_t g = span == 0 ? 0 : (int32_t(src[x]) - dispMin) * 255 / span;
                    dst[x] = uint8_t(g < 1 ? 0 : g >= 255 ? 255 : g);
                }
            }
        }
        result = &converted;
    }
    if (!ns_error_is_failure(e)) {
        WorkspaceImageLock lock(ws);
        if (ws->slice.width == result->width && ws->slice.height == result->height &&
            ns_image_pixel_type(&ws->slice) == NS_PIXEL_LUM_U8 && ws->slice.row_bytes >= result->row_bytes)
            ns_image_copy_rows(&ws->slice, result);
        else
            e = ns_error_inval();
    }
    ns_image_release(&view);
    ns_image_destruct(&view);
    ns_image_destruct(&converted);
    return e;
}

// --- Projection thread --------------------------------------------------------------------------

namespace {

struct ProjectionThread {
    std::mutex controlMutex;   // start and stop from any thread, one at a time
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<_WorkspaceResource*> workspace{nullptr};
    std::atomic<std::thread::id> buildThread{};   // the running build's own id, read without the mutex
    bool calledFromBuild() const { return buildThread.load() == std::this_thread::get_id(); }
    // A build still going when the process ends is stopped and waited for: a joinable thread
    // destroyed would end the process with std::terminate.
    ~ProjectionThread()
    {
        if (thread.joinable()) {
            stop.store(true, std::memory_order_release);
            thread.join();
        }
    }
};

ProjectionThread& projectionThread()
{
    static ProjectionThread t;
    return t;
}

bool projectionStopAsked(void*) { return projectionThread().stop.load(std::memory_order_acquire); }

void stopLocked(ProjectionThread& t)
{
    if (t.thread.joinable()) {
        t.stop.store(true, std::memory_order_release);
        t.thread.join();
    }
    t.workspace.store(nullptr);
}

void stopProjectionsFor(_WorkspaceResource* ws)
{
    ProjectionThread& t = projectionThread();
    if (t.calledFromBuild())
        return;   // a hook of the build cannot free what the build reads
    std::lock_guard<std::mutex> lock(t.controlMutex);
    if (t.workspace.load() == ws)
        stopLocked(t);
}

// The slices of a batch are projected by up to this many workers, each into accumulators of its
// own; after the batch the workers' accumulators are merged.
constexpr int kProjectionWorkers = 4;

struct ProjectionPart {
    NsImage acc[3];
    NsImage view;   // the volume's pixels, borrowed
    OwnProcDb procs;
    double average = 0;
    uint64_t pixels = 0;
    bool used = false;
};

struct ProjectionTargets {
    NsImage acc[3];      // the merged accumulators, the volume's full size
    NsImage display[3];  // finished display projections
    NsImage eight[3];    // finished 8-bit projections
    ProjectionPart parts[kProjectionWorkers];
    OwnProcDb procs;     // the build thread's, never the workspace's (the main thread uses that)
    ProjectionTargets()
    {
        for (NsImage* set : {acc, display, eight})
            for (int i = 0; i < 3; ++i)
                ns_image_construct(&set[i]);
        for (ProjectionPart& p : parts) {
            for (NsImage& i : p.acc)
                ns_image_construct(&i);
            ns_image_construct(&p.view);
        }
    }
    ~ProjectionTargets()
    {
        for (NsImage* set : {acc, display, eight})
            for (int i = 0; i < 3; ++i)
                ns_image_destruct(&set[i]);
        for (ProjectionPart& p : parts) {
            for (NsImage& i : p.acc)
                ns_image_destruct(&i);
            ns_image_release(&p.view);
            ns_image_destruct(&p.view);
        }
    }
    void useProcs()
    {
        NsProcDb* db = procs.get();
        for (NsImage* set : {acc, display, eight})
            for (int i = 0; i < 3; ++i)
                ns_image_set_pixel_proc_db(&set[i], db);
        // Every batch refills these: keeping their buffers spares an allocation and its page
        // faults per batch.
        for (NsImage* set : {display, eight})
            for (int i = 0; i < 3; ++i)
                set[i].flags |= NS_IMAGE_FLAG_GROWABLE_ONLY;
    }
};

// dest := src in the same type and rows; the buffer of a growable destination is kept.
NsError copyImage(NsImage* dest, const NsImage* src)
{
    const NsError e = ns_image_allocate(dest, ns_image_pixel_type(src), src->width, src->height, src->length, src->row_align);
    if (!ns_error_is_failure(e))
        std::memcpy(dest->pixels.data, src->pixels.data, size_t(src->slice_bytes * src->length));
    return e;
}

// The library's conversion to 8 bits for the projections' types, row by row instead of pixel by
// pixel through the converter table (the same values: 16-bit >> 8, 12-bit clamped to 4095 >> 4,
// floats truncated and saturated to 0..255, NaN 0); other types go through the library.
NsError convertToU8(const NsImage* src, uint64_t rowAlign, NsImage* dest)
{
    const uint32_t type = ns_image_pixel_type(src);
    if (type != NS_PIXEL_LUM_U16 && type != NS_PIXEL_LUM_U12 && type != NS_PIXEL_LUM_F32)
        return ns_image_convert(src, NS_PIXEL_LUM_U8, rowAlign, dest, nullptr);
    NsError e = ns_image_allocate(dest, NS_PIXEL_LUM_U8, src->width, src->height, src->length, rowAlign);
    if (ns_error_is_failure(e))
        return e;
    const uint64_t rows = src->height * src->length;
    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* in = src->pixels.data + r * src->row_bytes;
        uint8_t* out = dest->pixels.data + r * dest->row_bytes;
        if (type == NS_PIXEL_LUM_U16) {
            const auto* v = reinterpret_cast<const uint16_t*>(in);
            for (uint64_t x = 0; x < src->width; ++x)
                out[x] = uint8_t(v[x] >> 8);
        } else if (type == NS_PIXEL_LUM_U12) {
            const auto* v = reinterpret_cast<const uint16_t*>(in);
            for (uint64_t x = 0; x < src->width; ++x)
                out[x] = uint8_t(std::min<uint32_t>(v[x], 4095) >> 4);
        } else {
            const auto* v = reinterpret_cast<const float*>(in);
            for (uint64_t x = 0; x < src->width; ++x) {
                const float f = v[x];
                out[x] = !(f > 0.0f) ? 0 : f >= 255.0f ? 255 : uint8_t(f);
            }
        }
    }
    return 0;
}

// A sum accumulator stretched to 0..255 into the display image (floats) and its 8-bit image in one
// pass after the range scan: the same values as the library's dynamic-range procedure on a copy
// followed by the conversion to 8 bits, without the copy and the two further passes.
// An image of this geometry: the one it holds when it has it already (every batch of a build
// makes images of one geometry, and fresh pages cost more than the writes that fill them).
NsError allocateOrKeep(NsImage* image, uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t rowAlign)
{
    uint64_t size = 0;
    if (image->pixels.data && ns_image_pixel_type(image) == type && image->width == width && image->height == height &&
        image->length == length && image->row_align == rowAlign &&
        ns_pixel_buffer_size_checked(type, width, height, length, rowAlign, &size) && image->pixels.size == size)
        return 0;
    return ns_image_allocate(image, type, width, height, length, rowAlign);
}

// The range of a sum plane as `lo = v < lo ? v : lo` and `hi = v > hi ? v : hi` find it value by
// value, four lanes at a time (minps and maxps choose as those expressions do, NaN included). Only
// a zero bound could depend on the order (-0 and +0 compare equal), so it is found value by value.
void sumPlaneRange(const NsImage* acc, float* loOut, float* hiOut)
{
    const uint64_t rows = acc->height * acc->length, w = acc->width;
    auto scalar = [&](float lo, float hi) {
        for (uint64_t r = 0; r < rows; ++r) {
            const auto* v = reinterpret_cast<const float*>(acc->pixels.data + r * acc->row_bytes);
            for (uint64_t x = 0; x < w; ++x) {
                lo = v[x] < lo ? v[x] : lo;
                hi = v[x] > hi ? v[x] : hi;
            }
        }
        *loOut = lo, *hiOut = hi;
    };
    __m128 lo4 = _mm_set1_ps(FLT_MAX), hi4 = _mm_setzero_ps();
    float lo = FLT_MAX, hi = 0.0f;
    for (uint64_t r = 0; r < rows; ++r) {
        const auto* v = reinterpret_cast<const float*>(acc->pixels.data + r * acc->row_bytes);
        uint64_t x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128 q = _mm_loadu_ps(v + x);
            lo4 = _mm_min_ps(q, lo4);
            hi4 = _mm_max_ps(q, hi4);
        }
        for (; x < w; ++x) {
            lo = v[x] < lo ? v[x] : lo;
            hi = v[x] > hi ? v[x] : hi;
        }
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo4);
    _mm_store_ps(h, hi4);
    for (int k = 0; k < 4; ++k) {
        lo = l[k] < lo ? l[k] : lo;
        hi = h[k] > hi ? h[k] : hi;
    }
    if (lo == 0.0f || hi == 0.0f)
        return scalar(FLT_MAX, 0.0f);
    *loOut = lo, *hiOut = hi;
}

} // namespace

NsError workspaceStretchSum(const NsImage* acc, NsImage* display, NsImage* eight)
{
    NsError e = allocateOrKeep(display, NS_PIXEL_LUM_F32, acc->width, acc->height, acc->length, acc->row_align);
    if (!ns_error_is_failure(e))
        e = allocateOrKeep(eight, NS_PIXEL_LUM_U8, acc->width, acc->height, acc->length, 4);
    if (ns_error_is_failure(e))
        return e;
    const uint64_t rows = acc->height * acc->length;
    float lo = FLT_MAX, hi = 0.0f;
    sumPlaneRange(acc, &lo, &hi);
    const float width = hi - lo;
    const float scale = width > 0.0f ? 255.0f / width : 0.0f;
    const float offset = 0.0f - lo * scale;
    // m = v * scale + offset + 0.5 in that order, then 0 unless m > 0 (NaN too), 255 from 255 up,
    // else m truncated: four at a time, the row's rest one by one.
    const __m128 scale4 = _mm_set1_ps(scale), offset4 = _mm_set1_ps(offset), half4 = _mm_set1_ps(0.5f);
    const __m128 top4 = _mm_set1_ps(255.0f), zero4 = _mm_setzero_ps();
    const __m128i top4i = _mm_set1_epi32(255);
    for (uint64_t r = 0; r < rows; ++r) {
        const auto* v = reinterpret_cast<const float*>(acc->pixels.data + r * acc->row_bytes);
        auto* d = reinterpret_cast<float*>(display->pixels.data + r * display->row_bytes);
        uint8_t* out = eight->pixels.data + r * eight->row_bytes;
        uint64_t x = 0;
        for (; x + 4 <= acc->width; x += 4) {
            const __m128 m = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v + x), scale4), offset4), half4);
            _mm_storeu_ps(d + x, m);
            const __m128i cut = _mm_cvttps_epi32(m);
            const __m128i atTop = _mm_castps_si128(_mm_cmpge_ps(m, top4));
            const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(m, zero4));
            __m128i g = _mm_or_si128(_mm_and_si128(atTop, top4i), _mm_andnot_si128(atTop, cut));
            g = _mm_and_si128(g, above);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(g, g), _mm_setzero_si128());
            const int32_t four = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + x, &four, 4);
        }
        for (; x < acc->width; ++x) {
            const float m = v[x] * scale + offset + 0.5f;
            d[x] = m;
            out[x] = !(m > 0.0f) ? 0 : m >= 255.0f ? 255 : uint8_t(m);
        }
    }
    return 0;
}

namespace {

template <typename T>
void mergeRange(T* d, const T* s, uint64_t n, uint32_t projectType)
{
    if (projectType == NS_ORTHO_PROJECT_SUM)
        for (uint64_t i = 0; i < n; ++i)
            d[i] += s[i];
    else if (projectType == NS_ORTHO_PROJECT_MIN)
        for (uint64_t i = 0; i < n; ++i)
            d[i] = s[i] < d[i] ? s[i] : d[i];
    else
        for (uint64_t i = 0; i < n; ++i)
            d[i] = s[i] > d[i] ? s[i] : d[i];
}

// One plane of acc: started as the accumulators' initialisation starts them, then each used
// worker's plane merged in turn, a block at a time so the block stays in the cache while the
// parts pass over it (each value gets the same operations in the same order as plane by plane).
template <typename T>
void mergePlane(NsImage* dest, const ProjectionTargets& t, int plane, uint32_t projectType)
{
    constexpr uint64_t kBlockBytes = 16384;
    const int fill = projectType == NS_ORTHO_PROJECT_MIN ? 255 : 0;
    const uint64_t size = dest->pixels.size, n = size / sizeof(T);
    for (uint64_t at = 0; at < size; at += kBlockBytes) {
        const uint64_t bytes = std::min(kBlockBytes, size - at);
        std::memset(dest->pixels.data + at, fill, size_t(bytes));
        const uint64_t first = at / sizeof(T), count = std::min(n, (at + bytes) / sizeof(T)) - first;
        for (const ProjectionPart& p : t.parts)
            if (p.used)
                mergeRange<T>(reinterpret_cast<T*>(dest->pixels.data) + first, reinterpret_cast<const T*>(p.acc[plane].pixels.data) + first,
                              count, projectType);
    }
}

// acc := the workers' accumulators merged (integer-valued sums stay exact in floats: 200 slices of
// 16-bit values stay below 2^24); the average and pixel count are theirs combined.
void mergeParts(ProjectionTargets& t, uint32_t projectType, double* average, uint64_t* pixels)
{
    for (int i = 0; i < 3; ++i) {
        switch (ns_image_pixel_type(&t.acc[i])) {
        case NS_PIXEL_LUM_U8: mergePlane<uint8_t>(&t.acc[i], t, i, projectType); break;
        case NS_PIXEL_LUM_F32: mergePlane<float>(&t.acc[i], t, i, projectType); break;
        default: mergePlane<uint16_t>(&t.acc[i], t, i, projectType); break;
        }
    }
    double weighted = 0;
    uint64_t total = 0;
    for (const ProjectionPart& p : t.parts) {
        if (!p.used)
            continue;
        weighted += p.average * double(p.pixels);
        total += p.pixels;
    }
    *pixels = total;
    *average = total ? weighted / double(total) : 0.0;
}

// Projects one batch: its slices dealt out to the workers in turn, each into its own accumulators.
NsError projectBatch(const NsImage* volume, const NsPixelRegion& region, const std::vector<uint64_t>& batch,
                     ProjectionTargets& t, uint32_t projectType, NsProgress* progress)
{
    const uint64_t workers = std::min<uint64_t>(
        std::min<uint64_t>(batch.size(), kProjectionWorkers), std::max<uint64_t>(std::thread::hardware_concurrency(), 1));
    std::vector<std::vector<uint64_t>> chunks(workers);
    for (size_t k = 0; k < batch.size(); ++k)
        chunks[k % workers].push_back(batch[k]);
    std::atomic<NsError> error{0};
    auto run = [&](size_t j) {
        ProjectionPart& p = t.parts[j];
        NsImage* a = p.acc;
        if (!p.used) {
            NsError e = ns_image_set_buffer(&p.view, ns_image_pixel_type(volume), volume->width, volume->height, volume->length,
                                            volume->row_align, ns_image_pixels(volume));
            ns_image_set_pixel_proc_db(&p.view, p.procs.get());
            if (!ns_error_is_failure(e))
                e = ns_image_ortho_project_create(volume, nullptr, t.acc[0].row_align, &a[0], t.acc[1].row_align, &a[1],
                                                  t.acc[2].row_align, &a[2], projectType, true);
            if (ns_error_is_failure(e) || !p.view.pixel_proc_db) {
                error = ns_error_is_failure(e) ? e : ns_error_nomem();
                return;
            }
            ns_image_ortho_project_init(&a[0], &a[1], &a[2], projectType);
            p.used = true;
        }
        const NsError e = ns_image_ortho_project(&p.view, &region, chunks[j].data(), chunks[j].size(), a[0].row_align, &a[0],
                                                 a[1].row_align, &a[1], a[2].row_align, &a[2], projectType, &p.average, &p.pixels,
                                                 true, progress);
        if (ns_error_is_failure(e))
            error = e;
    };
    if (workers == 1)
        run(0);
    else
        dispatch_apply(size_t(workers), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), run);
    return error.load();
}

// Makes the finished images of one batch from the accumulators, then hands them over under the
// image lock.
NsError publishBatch(_WorkspaceResource* ws, ProjectionTargets& t, uint32_t projectType, bool direct)
{
    NsError e = 0;
    if (direct) {
        // The accumulators are 8-bit with the projections' rows: copied over whole when the
        // projections have their geometry, else through a copy handed over.
        bool same = true;
        for (int i = 0; i < 3; ++i)
            same = same && ws->projection[i].pixels.data && sameGeometry(&ws->projection[i], &t.acc[i]);
        for (int i = 0; i < 3 && !same && !ns_error_is_failure(e); ++i)
            e = copyImage(&t.eight[i], &t.acc[i]);
        if (ns_error_is_failure(e))
            return e;
        WorkspaceImageLock lock(ws);
        for (int i = 0; i < 3; ++i) {
            publishImage(&ws->projection[i], same ? &t.acc[i] : &t.eight[i]);
            ns_image_clear(&ws->displayProjection[i]);
        }
        return 0;
    }
    for (int i = 0; i < 3 && !ns_error_is_failure(e); ++i) {
        if (projectType == NS_ORTHO_PROJECT_SUM) {
            e = workspaceStretchSum(&t.acc[i], &t.display[i], &t.eight[i]);
            continue;
        }
        e = copyImage(&t.display[i], &t.acc[i]);
        if (!ns_error_is_failure(e))
            e = convertToU8(&t.display[i], 4, &t.eight[i]);
    }
    if (ns_error_is_failure(e))
        return e;
    WorkspaceImageLock lock(ws);
    for (int i = 0; i < 3; ++i) {
        swapImageContent(&ws->displayProjection[i], &t.display[i]);
        publishImage(&ws->projection[i], &t.eight[i]);
    }
    return 0;
}

void projectionBody(_WorkspaceResource* ws)
{
    ProjectionThread& th = projectionThread();
    th.buildThread.store(std::this_thread::get_id());
    const bool logging = ns_log_is_enabled();
    ws->averageIntensity.store(0);
    ws->projectedPixels.store(0);
    const NsImage* volume = &ws->volume;
    const NsPixelRegion region = workspaceProjectedRegion(ws);
    const uint32_t projectType = std::min<uint32_t>(workspaceOptions().projectionType.load(), 2);
    std::vector<std::vector<uint64_t>> batches;
    workspaceProjectionBatches(region.length, &batches);
    ProjectionTargets t;
    t.useProcs();
    const bool direct = ns_image_pixel_type(volume) == NS_PIXEL_LUM_U8 && projectType != NS_ORTHO_PROJECT_SUM;
    const bool inside = region.x + region.width <= volume->width && region.y + region.height <= volume->height &&
                        region.z + region.length <= volume->length;
    NsError e = (ns_image_pixels(volume) && inside) ? 0 : ns_error_inval();
    if (!ns_error_is_failure(e) && !batches.empty()) {
        // The 8-bit direct case keeps the projections' row alignment so finished images copy whole.
        e = ns_image_ortho_project_create(volume, nullptr, direct ? 4 : 1, &t.acc[0], direct ? 4 : 1, &t.acc[1],
                                          direct ? 4 : 1, &t.acc[2], projectType, true);
    }
    if (!ns_error_is_failure(e) && !batches.empty()) {
        ns_image_ortho_project_init(&t.acc[0], &t.acc[1], &t.acc[2], projectType);
        NsProgress progress;
        ns_progress_construct(&progress, projectionStopAsked, nullptr, nullptr, nullptr, nullptr);
        double average = 0;
        uint64_t pixels = 0;
        bool first = true;
        for (std::vector<uint64_t>& batch : batches) {
            if (th.stop.load(std::memory_order_acquire))
                break;
            for (uint64_t& z : batch)
                z = z - 1 + region.z;
            if (ns_error_is_failure(e = projectBatch(volume, region, batch, t, projectType, &progress)))
                break;
            mergeParts(t, projectType, &average, &pixels);
            ws->averageIntensity.store(average);
            ws->projectedPixels.store(pixels);
            if (ns_error_is_failure(e = publishBatch(ws, t, projectType, direct)))
                break;
            const WorkspaceHooks hooks = wsHooks();
            if (hooks.redrawDisplay)
                hooks.redrawDisplay(ws);
            if (first) {
                ns_log_set_enabled(false);
                first = false;
            }
        }
        if (!ns_error_is_failure(e) && !th.stop.load() && workspaceOptions().sliceViewer.load()) {
            const uint64_t z = workspaceOptions().currentSlice.load();
            if (z < volume->length)
                workspaceBuildSlice(ws, z);
            const WorkspaceHooks hooks = wsHooks();
            if (hooks.redrawDisplay)
                hooks.redrawDisplay(ws);
        }
    }
    ns_log_set_enabled(logging);
    th.buildThread.store(std::thread::id());
    th.running.store(false, std::memory_order_release);
}

}   // namespace

void workspaceProjectionBatches(uint64_t n, std::vector<std::vector<uint64_t>>* batches)
{
    batches->clear();
    if (n == 0)
        return;
    uint64_t p = 1;
    while (p <= n / 2)
        p *= 2;
    for (; p >= 1; p /= 2) {
        std::vector<uint64_t> batch;
        for (uint64_t k = p; k <= n; k += 2 * p)
            batch.push_back(k);
        batches->push_back(std::move(batch));
    }
}

void workspaceStartProjections(_WorkspaceResource* ws)
{
    ProjectionThread& t = projectionThread();
    if (t.calledFromBuild())
        return;   // a build cannot restart itself; the caller's change comes with the next start
    std::lock_guard<std::mutex> lock(t.controlMutex);
    stopLocked(t);
    if (!ws)
        return;
    t.stop.store(false, std::memory_order_release);
    t.running.store(true, std::memory_order_release);
    t.workspace.store(ws);
    try {
        t.thread = std::thread(projectionBody, ws);
    } catch (...) {
        t.running.store(false);
        t.workspace.store(nullptr);
    }
}

void workspaceStopProjections()
{
    ProjectionThread& t = projectionThread();
    if (t.calledFromBuild()) {
        // A hook of the build itself (its redraw): it ends after this batch.
        t.stop.store(true, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> lock(t.controlMutex);
    stopLocked(t);
}

void workspaceRequestStopProjections() { projectionThread().stop.store(true, std::memory_order_release); }

void workspaceWaitProjections()
{
    ProjectionThread& t = projectionThread();
    if (t.calledFromBuild())
        return;
    std::lock_guard<std::mutex> lock(t.controlMutex);
    if (t.thread.joinable()) {
        t.thread.join();
        t.workspace.store(nullptr);
    }
}

bool workspaceProjectionsRunning() { return projectionThread().running.load(std::memory_order_acquire); }

void workspaceRebuildProjections(_WorkspaceResource* ws)
{
    // The region is replaced only once no build reads it.
    workspaceStopProjections();
    ws->projectedRoi = ws->roi;
    const WorkspaceHooks hooks = wsHooks();
    if (hooks.setProjectedRoi)
        hooks.setProjectedRoi(ws, &ws->projectedRoi);
    if (hooks.sendCommand)
        hooks.sendCommand(ws, 40166);
    workspaceStartProjections(ws);
}

void workspaceVisualizeRoi(_WorkspaceResource* ws) { workspaceRebuildProjections(ws); }

// --- Models -------------------------------------------------------------------------------------

NsError workspaceBuildFilteredModel(_WorkspaceResource* ws, const NsSettings* settings, NsProgress* progress,
                                    bool saveSettings)
{
    NsModel* raw = ws->rawModel;
    NsModel* filtered = ws->filteredModel;
    // Creating the origins removes the old ones as every origin is removed, so a vertex that is
    // no longer the thickest of its piece stops being a soma as well as an origin.
    NsError e = ns_model_create_origins(raw, progress);
    if (ns_error_is_failure(e))
        return e;
    ns_model_clear_seeds(filtered);
    ns_model_keep_edited(filtered);
    if (ns_error_is_failure(e = ns_model_merge(filtered, raw)))
        return e;
    ns_println("# of origins = %llu", static_cast<unsigned long long>(filtered->origins.size()));
    if (ns_grafting_do_filter()) {
        NsModelFilterOptions options;
        options.image = &ws->volume;
        options.proj_xy = &ws->projection[0];
        options.proj_zy = &ws->projection[1];
        options.proj_xz = &ws->projection[2];
        options.average_intensity = ws->averageIntensity.load();
        options.use_2d_sampling = ws->grafting2d;
        options.aabbox_scalar = ws->graftingAabboxScalar;
        options.min_window = ws->graftingMinWindow;
        // A junction traced between branches that meet at a narrow angle creeps towards their
        // meeting point: the tracer's models allow it fifty steps to get there.
        options.realign_iterations = 50;
        e = ns_model_filter(filtered, settings, &options, progress);
        if (ns_error_is_failure(e))
            return e;
    }
    ns_model_label_conn_comps(filtered);
    if (saveSettings) {
        std::string file, group;
        {
            std::lock_guard<std::mutex> lock(gSettingsFileMutex);
            file = gSettingsFile;
            group = gSettingsGroup;
        }
        if (!file.empty() && !group.empty())
            e = ns_settings_write_neurite(file.c_str(), group.c_str(), settings);
    }
    return e;
}

NsError workspaceBuildFilteredModelWithUpdate(_WorkspaceResource* ws, const NsSettings* settings)
{
    return workspaceBuildFilteredModel(ws, settings, nullptr, true);
}
