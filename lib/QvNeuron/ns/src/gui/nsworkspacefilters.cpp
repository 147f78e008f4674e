#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"

#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"
#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"
#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex gFilterMutex;
std::string gParameterFile;
WorkspaceFilterDialogs gDialogs;

WorkspaceFilterDialogs dialogs()
{
    std::lock_guard<std::mutex> lock(gFilterMutex);
    return gDialogs;
}

// A value of the parameter file: used only when the file reads and holds group and key.
template <typename T>
T parameter(const char* group, const char* key, T fallback)
{
    const std::string path = workspaceParameterFile();
    if (path.empty())
        return fallback;
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return fallback;
    T value = fallback;
    if (!ns_error_is_failure(ns_config_db_read(&db, path.c_str(), nullptr)) && ns_config_db_has_key(&db, group, key)) {
        if constexpr (std::is_same_v<T, double>)
            value = ns_config_db_get_double(&db, group, key);
        else
            value = ns_config_db_get_int(&db, group, key);
    }
    ns_config_db_destruct(&db);
    return value;
}

// The arguments of every filter job.
struct FilterJob {
    _WorkspaceResource* ws = nullptr;
    int kind = 0;
    int32_t mpType = 0;
    uint64_t cpuCount = 1;
    int flipAxis = 0;
    double subsample[3] = {100, 100, 100};
};

enum {
    kBrightnessContrast = 1,
    kDynamicRange,
    kGamma,
    kNoise,
    kBlur,
    kBlurMore,
    kFlip,
    kMpFilter,
    kResize,
    kSubsample,
};

const char* filterTitle(const FilterJob& f)
{
    switch (f.kind) {
    case kBrightnessContrast: return "Brightness/Contrast";
    case kDynamicRange: return "Dynamic Range";
    case kGamma: return "Gamma Correction";
    case kNoise: return "Noise";
    case kBlur: return "Blur";
    case kBlurMore: return "Blur More";
    case kFlip: return "Vertical/Horizontal/Optical-Axis Flip";
    case kMpFilter: return workspaceMpFilterTitle(f.mpType);
    case kResize: return "Resize";
    case kSubsample: return "Subsample";
    default: return nullptr;
    }
}

// Resize and subsample: the new volume into a temporary image, then into the workspace.
uint32_t resampleVolume(_WorkspaceResource* ws, const FilterJob& f, NsProgress* progress, NsClosureRecord* record, bool* cancelled)
{
    NsImage* v = &ws->volume;
    NsImage result;
    ns_image_construct(&result);
    ns_image_set_pixel_proc_db(&result, &ws->pixelProcDb);
    ns_image_set_io_proc_db(&result, &ws->ioProcDb);
    NsError e = 0;
    if (f.kind == kResize) {
        const int64_t w = parameter<int32_t>("resize", "width", int32_t(v->width));
        const int64_t h = parameter<int32_t>("resize", "height", int32_t(v->height));
        const int64_t l = parameter<int32_t>("resize", "length", int32_t(v->length));
        const int32_t interp = parameter<int32_t>("resize", "interp_type", NS_RESIZE_INTERP_NEAREST_NEIGHBOR);
        // Sizes come from a text file: a volume beyond the voxel limit, or of no size, is refused
        // before anything is allocated or changed.
        const auto bounded = [](int64_t n) { return n >= 1 && n <= int64_t(NS_VOXEL_MAX_DIMENSION); };
        uint64_t bytes = 0;
        const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
        if (!bounded(w) || !bounded(h) || !bounded(l) || interp < 0 ||
            !ns_pixel_buffer_size_checked(ns_image_pixel_type(v), uint64_t(w), uint64_t(h), uint64_t(l), 1, &bytes) ||
            bytes > memory) {
            ns_println("resize to %lld x %lld x %lld refused", static_cast<long long>(w), static_cast<long long>(h),
                       static_cast<long long>(l));
            ns_image_destruct(&result);
            return GUI_ERROR_MAX_SIZE;
        }
        e = ns_image_resize(v, uint32_t(interp), uint64_t(w), uint64_t(h), uint64_t(l), 1, &result, progress, record);
    } else {
        // The library takes the scales as percentages.
        e = ns_image_subsample(v, &result, 1, f.subsample[0], f.subsample[1], f.subsample[2], progress, record);
    }
    if (ns_error_is_failure(e)) {
        ns_image_destruct(&result);
        return GUI_ERROR_NOMEM;
    }
    if (ns_progress_cancelled(progress)) {
        *cancelled = true;
        ns_image_destruct(&result);
        return 0;
    }
    const uint32_t code = workspaceReplaceVolume(ws, &result);
    ns_image_destruct(&result);
    return code;
}

void filterJob(GuiProgressJob* record)
{
    void* a1 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, nullptr, &progress);
    auto* f = static_cast<FilterJob*>(a1);
    _WorkspaceResource* ws = f->ws;
    // The volume changes: no projection build may read it meanwhile.
    workspaceStopProjections();
    NsImage* v = &ws->volume;
    if (!ns_image_pixels(v)) {
        guiProgressJobExit(record, 0);
        return;
    }
    NsClosureRecord* history = nullptr;
    const char* title = filterTitle(*f);
    if (title && ns_error_is_failure(workspacePushFilter(ws, title, &history))) {
        guiSetGlobalError(GUI_ERROR_NOMEM);
        guiProgressJobExit(record, 1);
        return;
    }
    const NsPixelRegion region = workspaceProjectedRegion(ws);
    NsError e = 0;
    uint32_t code = 0;
    bool cancelled = false;
    switch (f->kind) {
    case kBrightnessContrast:
        ns_println("brightness = %f", ws->brightness);
        ns_println("contrast   = %f", ws->contrast);
        e = ns_image_brightness_contrast(v, &region, ws->brightness, ws->contrast, &progress, history);
        break;
    case kDynamicRange: {
        const uint32_t type = ns_image_pixel_type(v);
        ws->rangeMin = ns_pixel_convert_intensity(NS_PIXEL_LUM_U8, type, ws->rangeMin);
        ws->rangeMax = ns_pixel_convert_intensity(NS_PIXEL_LUM_U8, type, ws->rangeMax);
        ns_println("channel_min = %f", double(ws->rangeMin));
        ns_println("channel_max = %f", double(ws->rangeMax));
        e = ns_image_dynamic_range(v, &region, ws->rangeMin, ws->rangeMax, &progress, history);
        break;
    }
    case kGamma:
        e = ns_image_gamma_correct(v, &region, parameter<double>("gamma", "value", 1.0), &progress, history);
        break;
    case kNoise: {
        // The history record just pushed takes the ratio; the workspace keeps the latest one.
        double* ratio = &ws->signalToNoise;
        if (history)
            ratio = &static_cast<WorkspaceFilterRecord*>(ns_list_iter_get_object(ns_list_begin(&ws->filterHistory)))->signalToNoise;
        e = ns_image_noise(v, &region, parameter<double>("noise", "level", 0.0), uint64_t(std::max(0, parameter<int32_t>("noise", "iterations", 0))),
                           ws->averageIntensity.load(), ratio, &progress, history);
        ws->signalToNoise = *ratio;
        break;
    }
    case kBlur:
        e = ns_image_blur(v, &region, v, &progress, history);
        break;
    case kBlurMore:
        e = ns_image_blur(v, &region, v, &progress, nullptr);
        if (!ns_error_is_failure(e) && !ns_progress_cancelled(&progress))
            e = ns_image_blur(v, &region, v, &progress, history);
        break;
    case kFlip:
        e = f->flipAxis == 0   ? ns_image_flip_vertical(v, &progress, history)
            : f->flipAxis == 1 ? ns_image_flip_horizontal(v, &progress, history)
                               : ns_image_flip_optical_axis(v, &progress, history);
        break;
    case kMpFilter:
        e = ns_image_mp_filter(v, &region, f->mpType, std::max<uint64_t>(f->cpuCount, 1), &progress, history);
        break;
    case kResize:
    case kSubsample:
        code = resampleVolume(ws, *f, &progress, history, &cancelled);
        break;
    default: break;
    }
    cancelled = cancelled || ns_progress_cancelled(&progress);
    if (ns_error_is_failure(e) || code || cancelled) {
        if (title)
            workspacePopFilter(ws);
    }
    if (code) {
        guiSetGlobalError(code);
        guiProgressJobExit(record, code == GUI_ERROR_NOMEM ? 1 : code);
        workspaceStartProjections(ws);
        return;
    }
    if (ns_error_is_failure(e)) {
        workspaceStartProjections(ws);
        if (ns_error_code(e) == NS_ERROR_NOMEM) {
            guiSetGlobalError(GUI_ERROR_NOMEM);
            guiProgressJobExit(record, 1);
            return;
        }
        // A parameter the procedure refuses (no noise iterations, a gamma of 0 in the parameter
        // file) changed nothing and is no shortage of memory: the reason goes to the Log, and the
        // job ends as one that did nothing.
        ns_println("%s: %s", title ? title : "Filter", ns_error_code_to_string(e));
        guiProgressJobExit(record, 0);
        return;
    }
    // A cancelled filter keeps what it changed so far: its projections are built again too, so
    // the views (and grafting from the XY projection) show the volume as it now is.
    workspaceStartProjections(ws);
    if (!cancelled && f->kind == kNoise)
        ns_println("signal_to_noise_ratio = %f", ws->signalToNoise);
    guiProgressJobExit(record, 0);
}

uint32_t runFilter(GuiWindow window, FilterJob& f)
{
    if (!f.ws)
        return 0;
    return guiRunJob(window, filterJob, &f);
}

uint32_t runFilterKind(GuiWindow window, _WorkspaceResource* ws, int kind)
{
    FilterJob f;
    f.ws = ws;
    f.kind = kind;
    return runFilter(window, f);
}

int64_t roundScaled(double c, double ratio) { return int64_t(std::floor(c * ratio + 0.5)); }

}   // namespace

void workspaceSetParameterFile(const char* path)
{
    std::lock_guard<std::mutex> lock(gFilterMutex);
    gParameterFile = path ? path : "";
}

std::string workspaceParameterFile()
{
    std::lock_guard<std::mutex> lock(gFilterMutex);
    return gParameterFile;
}

void workspaceSetFilterDialogs(const WorkspaceFilterDialogs* d)
{
    std::lock_guard<std::mutex> lock(gFilterMutex);
    gDialogs = d ? *d : WorkspaceFilterDialogs{};
}

const char* workspaceMpFilterTitle(int32_t type)
{
    static const char* const titles[7] = {nullptr,          "Blur - MP",   "Median - MP",  "Blur More - MP",
                                          "Invert - MP",    "Z-Blur - MP", "12 to 16 - MP"};
    return type >= 1 && type <= 6 ? titles[type] : nullptr;
}

uint32_t workspaceRunBrightnessContrast(GuiWindow window, _WorkspaceResource* ws)
{
    double b = 0, c = 0;
    ws->brightness = ws->contrast = 0;
    const WorkspaceFilterDialogs d = dialogs();
    if (!d.brightnessContrast || !d.brightnessContrast(window, &b, &c))
        return 0;
    if (std::fabs(b) <= 1e-7 && std::fabs(c) <= 1e-7)
        return 0;
    ws->brightness = b;
    ws->contrast = c;
    return runFilterKind(window, ws, kBrightnessContrast);
}

uint32_t workspaceRunDynamicRange(GuiWindow window, _WorkspaceResource* ws)
{
    float lo = 0, hi = 255;
    const WorkspaceFilterDialogs d = dialogs();
    if (!d.dynamicRange || !d.dynamicRange(window, &lo, &hi))
        return 0;
    ws->rangeMin = lo;
    ws->rangeMax = hi;
    return runFilterKind(window, ws, kDynamicRange);
}

uint32_t workspaceRunGamma(GuiWindow window, _WorkspaceResource* ws) { return runFilterKind(window, ws, kGamma); }
uint32_t workspaceRunNoise(GuiWindow window, _WorkspaceResource* ws) { return runFilterKind(window, ws, kNoise); }
uint32_t workspaceRunBlur(GuiWindow window, _WorkspaceResource* ws) { return runFilterKind(window, ws, kBlur); }
uint32_t workspaceRunBlurMore(GuiWindow window, _WorkspaceResource* ws) { return runFilterKind(window, ws, kBlurMore); }

uint32_t workspaceRunFlip(GuiWindow window, _WorkspaceResource* ws, int axis)
{
    FilterJob f;
    f.ws = ws;
    f.kind = kFlip;
    f.flipAxis = std::clamp(axis, 0, 2);
    return runFilter(window, f);
}

uint32_t workspaceRunMpFilter(GuiWindow window, _WorkspaceResource* ws, int32_t type, uint64_t cpuCount)
{
    FilterJob f;
    f.ws = ws;
    f.kind = kMpFilter;
    f.mpType = type;
    f.cpuCount = cpuCount;
    return runFilter(window, f);
}

uint32_t workspaceRunResize(GuiWindow window, _WorkspaceResource* ws)
{
    workspaceStopProjections();
    return runFilterKind(window, ws, kResize);
}

uint32_t workspaceRunSubsample(GuiWindow window, _WorkspaceResource* ws)
{
    double percent[3] = {-1, -1, -1};
    const WorkspaceFilterDialogs d = dialogs();
    if (!d.subsample || !d.subsample(window, &ws->volume, percent))
        return 0;
    if (percent[0] >= 100 && percent[1] >= 100 && percent[2] >= 100)
        return 0;
    for (double& p : percent)
        if (!std::isfinite(p) || p < 0)
            return 0;
    uint64_t w = 0, h = 0, l = 0;
    const NsImage* v = &ws->volume;
    ns_subsample_dims(v->width, v->height, v->length, &w, &h, &l, percent[0] / 100, percent[1] / 100, percent[2] / 100);
    if (w == v->width && h == v->height && l == v->length)
        return 0;
    workspaceStopProjections();
    FilterJob f;
    f.ws = ws;
    f.kind = kSubsample;
    std::copy(percent, percent + 3, f.subsample);
    return runFilter(window, f);
}

uint32_t workspaceRunProjections(GuiWindow, _WorkspaceResource* ws)
{
    workspaceStartProjections(ws);
    return 0;
}

uint32_t workspaceReplaceVolume(_WorkspaceResource* ws, NsImage* result)
{
    workspaceStopProjections();
    NsImage* v = &ws->volume;
    // The percentages the voxel sizes follow come from the sizes themselves, so a requested 0 %
    // (a size of 1) never divides a voxel size by zero.
    const double percent[3] = {double(result->width) / double(std::max<uint64_t>(v->width, 1)) * 100.0,
                               double(result->height) / double(std::max<uint64_t>(v->height, 1)) * 100.0,
                               double(result->length) / double(std::max<uint64_t>(v->length, 1)) * 100.0};
    std::copy(percent, percent + 3, ws->resizePercent);
    {
        WorkspaceImageLock lock(ws);
        ns_image_clear(v);
        std::swap(v->pixels, result->pixels);
        v->width = result->width;
        v->height = result->height;
        v->length = result->length;
        v->row_align = result->row_align;
        v->pixel_info = result->pixel_info;
        v->row_bytes = result->row_bytes;
        v->slice_bytes = result->slice_bytes;
        ns_image_release(result);
        for (NsImage& p : ws->projection)
            ns_image_clear(&p);
        for (NsImage& d : ws->displayProjection)
            ns_image_clear(&d);
        ns_image_clear(&ws->slice);
    }
    if (ns_error_is_failure(workspaceAllocateProjections(ws)))
        return GUI_ERROR_NOMEM;
    workspaceRescale(ws, percent);
    if (workspaceOptions().sliceViewer.load() && ns_error_is_failure(workspaceAllocateSlice(ws)))
        return GUI_ERROR_NOMEM;
    // The view shows the volume of its new size in its middle, whatever "Center && Limit Image"
    // says: the old scroll would leave a smaller volume off to one side.
    if (const tagDisplayWindow* r = displayState().currentDisplay; r && r->workspace == ws)
        displayCenter();
    workspaceStartProjections(ws);
    const WorkspaceHooks hooks = workspaceHooks();
    if (hooks.redrawDisplay)
        hooks.redrawDisplay(ws);
    return 0;
}

void workspaceRescale(_WorkspaceResource* ws, const double percent[3])
{
    const NsVector3f old = ws->settings.voxel_info.size;
    const float oldSize[3] = {old.x, old.y, old.z};
    float newSize[3];
    for (int a = 0; a < 3; ++a)
        newSize[a] = (percent[a] > 0 && std::isfinite(percent[a])) ? float(double(oldSize[a]) / (percent[a] * 0.01)) : oldSize[a];
    if (ns_error_is_failure(workspaceSetVoxelSize(ws, newSize[0], newSize[1], newSize[2])))
        std::copy(oldSize, oldSize + 3, newSize);   // sizes that are not lengths leave everything as it was
    double ratio[3];
    for (int a = 0; a < 3; ++a)
        ratio[a] = double(oldSize[a]) * (1.0 / double(newSize[a]));
    const int64_t limit[3] = {int64_t(ws->volume.width) - 1, int64_t(ws->volume.height) - 1, int64_t(ws->volume.length) - 1};
    const auto rescaleBox = [&](NsBox3s& box) {
        int16_t* c1[3] = {&box.c1.x, &box.c1.y, &box.c1.z};
        int16_t* c2[3] = {&box.c2.x, &box.c2.y, &box.c2.z};
        for (int a = 0; a < 3; ++a) {
            int64_t lo = std::clamp<int64_t>(roundScaled(*c1[a], ratio[a]), 0, std::max<int64_t>(limit[a], 0));
            int64_t hi = std::clamp<int64_t>(roundScaled(*c2[a], ratio[a]), 0, std::max<int64_t>(limit[a], 0));
            if (lo > hi)
                std::swap(lo, hi);
            *c1[a] = int16_t(lo);
            *c2[a] = int16_t(hi);
        }
    };
    rescaleBox(ws->roi);
    // The region the projections are built for, the filters run over and the volume is saved
    // from moves with the ROI: left at the old size it would lie outside a smaller volume, and
    // neither the projections nor any later filter would be made from it.
    rescaleBox(ws->projectedRoi);
    NsPoint3s& seed = ws->settings.neurite.seed;
    int16_t* s[3] = {&seed.x, &seed.y, &seed.z};
    for (int a = 0; a < 3; ++a)
        *s[a] = int16_t(std::clamp<int64_t>(roundScaled(*s[a], ratio[a]), 0, 32767));
    const int64_t slice = roundScaled(double(workspaceOptions().currentSlice.load()), ratio[2]);
    workspaceOptions().currentSlice = uint64_t(std::clamp<int64_t>(slice, ws->roi.c1.z, ws->roi.c2.z));
}

// --- Dialog records ---------------------------------------------------------------------------

namespace {

bool parseInt(const std::string& text, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    *out = v;
    return true;
}

bool parseDouble(const std::string& text, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

std::string formatInt(long v)
{
    char t[32];
    std::snprintf(t, sizeof t, "%ld", v);
    return t;
}

}   // namespace

void BrightnessContrastDialog::sliderMoved(int tag, int position)
{
    if (tag == 1151) {
        brightnessSlider = position;
        brightnessText = formatInt(position - 100);
        brightness = position * 0.005 - 0.5;
    } else if (tag == 1152) {
        contrastSlider = position;
        contrastText = formatInt(position - 100);
        contrast = position * 0.01 - 1;
    }
}

void BrightnessContrastDialog::textEdited(int tag, const std::string& text)
{
    long t = 0;
    if (!parseInt(text, &t))
        t = 0;
    const long clamped = std::clamp<long>(t, -100, 100);
    std::string& field = tag == 1126 ? brightnessText : contrastText;
    field = clamped != t ? formatInt(clamped) : text;
    if (tag == 1126) {
        brightnessSlider = int(clamped + 100);
        brightness = -0.5 + double(clamped + 100) * 0.005;
    } else if (tag == 1153) {
        contrastSlider = int(clamped + 100);
        contrast = -1.0 + double(clamped + 100) * 0.01;
    }
}

void BrightnessContrastDialog::ok()
{
    brightness = std::clamp(brightness, -0.5, 0.5);
    contrast = std::clamp(contrast, -1.0, 1.0);
}

void DynamicRangeDialog::sliderMoved(int tag, int position)
{
    if (tag == 1155) {
        minimum = position;
        minimumText = formatInt(position);
    } else if (tag == 1157) {
        maximum = position;
        maximumText = formatInt(position);
    }
}

void DynamicRangeDialog::textEdited(int tag, const std::string& text)
{
    long t = 0;
    if (!parseInt(text, &t))
        t = 0;
    const long clamped = std::clamp<long>(t, 0, 255);
    if (tag == 1154) {
        minimum = int(clamped);
        minimumText = clamped != t ? formatInt(clamped) : text;
    } else if (tag == 1156) {
        maximum = int(clamped);
        maximumText = clamped != t ? formatInt(clamped) : text;
    }
}

void DynamicRangeDialog::ok()
{
    minimum = std::clamp(minimum, 0, 255);
    maximum = std::clamp(maximum, 0, 255);
    if (minimum > maximum)
        std::swap(minimum, maximum);
}

SubsampleLocks& subsampleLocks()
{
    static SubsampleLocks locks;
    return locks;
}

std::string workspaceFormatByteSize(uint64_t bytes, bool exact)
{
    auto grouped = [](uint64_t n) {
        std::string digits = std::to_string(n), out;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i && (digits.size() - i) % 3 == 0)
                out += ',';
            out += digits[i];
        }
        return out;
    };
    if (bytes < 1024)
        return grouped(bytes);
    const char* unit = " KB";
    double v = double(bytes) / 1024.0;
    if (v >= 1024.0) {
        v /= 1024.0;
        unit = " MB";
    }
    if (v >= 1024.0) {
        v /= 1024.0;
        unit = " GB";
    }
    char t[64];
    std::snprintf(t, sizeof t, "%.1f%s", v, unit);
    std::string out = t;
    if (exact)
        out += " (" + grouped(bytes) + ")";
    return out;
}

void SubsampleDialog::open(const NsImage* volume)
{
    sourceWidth = uint32_t(volume->width);
    sourceHeight = uint32_t(volume->height);
    sourceLength = uint32_t(volume->length);
    bits = uint32_t(ns_pixel_bits(ns_image_pixel_type(volume)));
    percent[0] = percent[1] = percent[2] = 100;
    cancelled = false;
    lockXY = subsampleLocks().lockXY;
    lockAll = subsampleLocks().lockAll;
    lockXYEnabled = !lockAll;
    markerXY = lockXY || lockAll;
    markerAll = lockAll;
    rebuild();
    refresh(0);
}

void SubsampleDialog::rebuild()
{
    uint64_t w = 0, h = 0, l = 0;
    ns_subsample_dims(sourceWidth, sourceHeight, sourceLength, &w, &h, &l, percent[0] / 100, percent[1] / 100, percent[2] / 100);
    newSize[0] = uint32_t(w);
    newSize[1] = uint32_t(h);
    newSize[2] = uint32_t(l);
}

void SubsampleDialog::refresh(int except)
{
    const uint32_t source[3] = {sourceWidth, sourceHeight, sourceLength};
    for (int a = 0; a < 3; ++a) {
        textOf(1007 + a) = std::to_string(source[a]);
        if (except != 1010 + 2 * a)
            textOf(1010 + 2 * a) = std::to_string(newSize[a]);
        if (except != 1011 + 2 * a) {
            char t[32];
            std::snprintf(t, sizeof t, "%.2f", percent[a]);
            textOf(1011 + 2 * a) = t;
        }
    }
    const uint64_t bytesPerSample = (bits + 7) / 8;
    textOf(1016) = workspaceFormatByteSize(uint64_t(sourceWidth) * sourceHeight * sourceLength * bytesPerSample, true);
    textOf(1017) = workspaceFormatByteSize(uint64_t(newSize[0]) * newSize[1] * newSize[2] * bytesPerSample, true);
}

void SubsampleDialog::apply(int axis, double p)
{
    if (lockAll)
        percent[0] = percent[1] = percent[2] = p;
    else if (lockXY && axis < 2)
        percent[0] = percent[1] = p;
    else
        percent[axis] = p;
    rebuild();
}

void SubsampleDialog::sizeEdited(int tag, const std::string& value)
{
    const int axis = (tag - 1010) / 2;
    const uint32_t source[3] = {sourceWidth, sourceHeight, sourceLength};
    long n = 0;
    if (!parseInt(value, &n) || n < 0)
        n = 0;
    textOf(tag) = value;   // the control keeps what was typed unless it is clamped
    if (n > long(source[axis])) {
        n = long(source[axis]);
        textOf(tag) = std::to_string(n);
    }
    apply(axis, source[axis] ? double(n) / double(source[axis]) * 100.0 : 100.0);
    refresh(tag);
}

void SubsampleDialog::percentEdited(int tag, const std::string& value)
{
    const int axis = (tag - 1011) / 2;
    double p = 0;
    if (!parseDouble(value, &p))
        p = 0;
    textOf(tag) = value;
    if (p < 0 || p > 100) {
        p = std::clamp(p, 0.0, 100.0);
        char t[32];
        std::snprintf(t, sizeof t, "%.2f", p);
        textOf(tag) = t;
    }
    apply(axis, p);
    refresh(tag);
}

void SubsampleDialog::toggleLockXY()
{
    lockXY = !lockXY;
    lockXYEnabled = !lockAll;
    markerXY = lockXY || lockAll;
    markerAll = lockAll;
    if (lockXY) {
        percent[0] = percent[1] = 100;
        if (lockAll)
            percent[2] = 100;
        rebuild();
        refresh(0);
    }
}

void SubsampleDialog::toggleLockAll()
{
    lockAll = !lockAll;
    lockXYEnabled = !lockAll;
    markerXY = lockXY || lockAll;
    markerAll = lockAll;
    if (lockAll) {
        percent[0] = percent[1] = percent[2] = 100;
        rebuild();
        refresh(0);
    }
}

void SubsampleDialog::ok()
{
    for (double& p : percent)
        p = std::clamp(p, 0.0, 100.0);
    subsampleLocks().lockXY = lockXY;
    subsampleLocks().lockAll = lockAll;
}
