#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"

#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"
#include "lib/QvNeuron/ns/src/image/nsio.h"
#include "lib/QvNeuron/ns/src/image/raw.h"
#include "lib/QvNeuron/ns/src/image/tiff.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The TIFF and raw modules hand their callbacks the user pointer they route their files through;
// the reads here pass none, so the progress of the running read is kept per thread.
thread_local NsProgress* tReadProgress = nullptr;

bool readCancelled(void*) { return ns_progress_cancelled(tReadProgress); }
void readProgress(void*, float percent) { ns_progress_update(tReadProgress, percent); }

struct ReadProgressScope {
    NsProgress* saved;
    explicit ReadProgressScope(NsProgress* p) : saved(tReadProgress) { tReadProgress = p; }
    ~ReadProgressScope() { tReadProgress = saved; }
};

uint32_t fail(uint32_t code)
{
    guiSetGlobalError(code);
    return code;
}

void addInfo(_WorkspaceResource* ws, const char* label, const char* value)
{
    if (ws)
        workspaceAddLabelledInfoLine(ws, label, value);
}

const char* lsmDataTypeName(uint32_t type)
{
    switch (type) {
    case 0: return "varies depending on channel";
    case 1: return "8-bit unsigned integer";
    case 2: return "12-bit unsigned integer";
    case 3: return "16-bit unsigned integer";   // written by newer ZEN versions
    case 5: return "32-bit float";
    default: return "unknown";
    }
}

void addLsmInfo(_WorkspaceResource* ws, const TiffLsmInfo* lsm)
{
    char text[128];
    const std::pair<const char*, uint32_t> counts[] = {{"Image Width (X): ", lsm->dim_x},
                                                       {"Image Height (Y): ", lsm->dim_y},
                                                       {"Image Length (Z): ", lsm->dim_z},
                                                       {"# Of Channels: ", lsm->num_channels},
                                                       {"# Of Time Series: ", lsm->num_time_points}};
    for (const auto& [label, value] : counts) {
        std::snprintf(text, sizeof text, "%d", int(value));
        addInfo(ws, label, text);
    }
    std::snprintf(text, sizeof text, "\"%s\"", lsmDataTypeName(lsm->data_type));
    addInfo(ws, "Channel Format: ", text);
    std::snprintf(text, sizeof text, "%d", int(lsm->thumbnail_x));
    addInfo(ws, "Thumbnail Width (X): ", text);
    std::snprintf(text, sizeof text, "%d", int(lsm->thumbnail_y));
    addInfo(ws, "Thumbnail Height (Y): ", text);
    const std::pair<const char*, double> sizes[] = {{"Voxel Width (X): ", lsm->voxel_size_x},
                                                    {"Voxel Height (Y): ", lsm->voxel_size_y},
                                                    {"Voxel Length (Z): ", lsm->voxel_size_z}};
    for (const auto& [label, value] : sizes) {
        std::snprintf(text, sizeof text, "%.6f", value);
        addInfo(ws, label, text);
    }
    // The workspace keeps the first 128 bytes of the record as the file stored it: magic, size,
    // the dimensions and counts as 32-bit words, then the voxel sizes as doubles at 40, 48, 56.
    uint8_t record[WORKSPACE_INFO_RECORD_BYTES] = {};
    const uint32_t words[10] = {lsm->magic,       lsm->size,           lsm->dim_x,     lsm->dim_y,      lsm->dim_z,
                                lsm->num_channels, lsm->num_time_points, lsm->data_type, lsm->thumbnail_x, lsm->thumbnail_y};
    std::memcpy(record, words, sizeof words);
    const double voxel[3] = {lsm->voxel_size_x, lsm->voxel_size_y, lsm->voxel_size_z};
    std::memcpy(record + 40, voxel, sizeof voxel);
    if (ws)
        workspaceSetInfoRecord(ws, record);
}

uint64_t largestValue(const void* pixels, uint64_t count, uint64_t bits)
{
    uint64_t top = 0;
    if (bits == 8) {
        const auto* p = static_cast<const uint8_t*>(pixels);
        for (uint64_t i = 0; i < count; ++i)
            top = std::max<uint64_t>(top, p[i]);
    } else {
        const auto* p = static_cast<const uint16_t*>(pixels);
        for (uint64_t i = 0; i < count; ++i)
            top = std::max<uint64_t>(top, p[i]);
    }
    return top;
}

uint32_t pixelTypeOfBits(uint64_t bits)
{
    return bits == 8 ? uint32_t(NS_PIXEL_LUM_U8) : bits == 12 ? uint32_t(NS_PIXEL_LUM_U12) : bits == 16 ? uint32_t(NS_PIXEL_LUM_U16) : 0u;
}

uint64_t bitsOfPixelType(uint32_t type)
{
    return type == NS_PIXEL_LUM_U8 ? 8 : type == NS_PIXEL_LUM_U12 ? 12 : type == NS_PIXEL_LUM_U16 ? 16 : 0;
}

// 16-bit volumes whose values all fit 12 bits are 12-bit volumes (the pixels stay).
void narrowTo12Bits(NsImage* volume, uint64_t maxIntensity)
{
    ns_println("max_intensity = %llu", static_cast<unsigned long long>(maxIntensity));
    if (ns_image_pixel_type(volume) == NS_PIXEL_LUM_U16 && maxIntensity <= 4095)
        ns_pixel_info(&volume->pixel_info, NS_PIXEL_LUM_U12);
}

}   // namespace

void guiImageReadInit(GuiImageRead* info)
{
    info->width = info->height = 0;
    info->length = 0;
    info->pixels = nullptr;
    info->bits = 0;
    info->count = 0;
}

void guiImageReadFree(GuiImageRead* info)
{
    if (info->pixels)
        tiff_io.free(info->pixels, nullptr);
    info->pixels = nullptr;
    info->width = info->height = 0;
}

int guiFileTypeFromExtension(const char* path)
{
    if (!path)
        return GUI_FILE_OTHER;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash))
        return GUI_FILE_OTHER;
    std::string ext(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".tif" || ext == ".tiff")
        return GUI_FILE_TIFF;
    if (ext == ".raw")
        return GUI_FILE_RAW;
    if (ext == ".lsm")
        return GUI_FILE_LSM;
    return GUI_FILE_OTHER;
}

uint32_t guiTiffErrorToAppError(int tiffError)
{
    static const uint32_t map[12] = {0, 2, 3, 4, 7, 5, 5, 10, 1, 9, 0, 15};
    return tiffError >= 1 && tiffError <= 11 ? map[tiffError] : 0;
}

uint32_t guiReadImageFile(_WorkspaceResource* ws, GuiImageRead* info, void* buffer, uint64_t bufferSize, const char* path,
                          NsProgress* progress, uint64_t* maxIntensity)
{
    const int type = guiFileTypeFromExtension(path);
    if (type == GUI_FILE_RAW) {
        // The raw format's size and depth have no source: the result stays empty.
        guiImageReadInit(info);
        return 0;
    }
    if (type != GUI_FILE_TIFF && type != GUI_FILE_LSM)
        return fail(GUI_ERROR_FORMAT);
    TiffFile file;
    if (type == GUI_FILE_LSM)
        tiff_file_construct_lsm(&file);
    else
        tiff_file_construct(&file, nullptr);
    ReadProgressScope scope(progress);
    bool (*cancelled)(void*) = progress ? readCancelled : nullptr;
    void (*update)(void*, float) = progress ? readProgress : nullptr;
    const int result = buffer ? tiff_file_read_into(&file, path, buffer, bufferSize, cancelled, update, nullptr)
                              : tiff_file_read(&file, path, cancelled, update, nullptr);
    if (result != TIFF_NO_ERROR) {
        tiff_file_destruct(&file, nullptr);
        guiImageReadInit(info);
        const uint32_t code = guiTiffErrorToAppError(result);
        guiSetGlobalError(code);
        return code;
    }
    if (progress && ns_progress_cancelled(progress)) {
        tiff_file_destruct(&file, nullptr);
        guiImageReadInit(info);
        return 0;
    }
    const std::pair<const char*, const char*> tags[] = {
        {"DOCUMENT NAME:\n", file.document_name}, {"IMAGE DESCRIPTION:\n", file.image_description},
        {"MAKE:\n", file.make},                   {"MODEL:\n", file.model},
        {"PAGE NAME:\n", file.page_name},         {"SOFTWARE:\n", file.software},
        {"DATE/TIME:\n", file.date_time},         {"ARTIST:\n", file.artist},
        {"HOST COMPUTER:\n", file.host_computer}};
    for (const auto& [label, value] : tags)
        addInfo(ws, label, value);
    if (file.is_lsm && file.lsm_info)
        addLsmInfo(ws, file.lsm_info);
    info->width = file.width;
    info->height = file.height;
    info->length = file.length;
    info->bits = file.pixel_info.significant_bits;
    info->count = 1;
    info->pixels = buffer ? nullptr : file.pixels;
    file.pixels = nullptr;   // now the caller's
    const void* pixels = buffer ? buffer : info->pixels;
    uint64_t top = file.max_value;
    if (top == 0 && pixels)
        top = largestValue(pixels, info->width * info->height * info->length, info->bits);
    if (maxIntensity && top > *maxIntensity)
        *maxIntensity = top;
    tiff_file_destruct(&file, nullptr);
    return 0;
}

uint32_t guiRead3DFile(_WorkspaceResource* ws, GuiImageRead* info, const char* path, NsProgress* progress, uint64_t* maxIntensity)
{
    return guiReadImageFile(ws, info, nullptr, 0, path, progress, maxIntensity);
}

uint32_t guiRead2DFile(_WorkspaceResource* ws, GuiImageRead* info, const char* path, void* buffer, uint64_t bufferSize,
                       uint64_t* maxIntensity)
{
    return guiReadImageFile(ws, info, buffer, bufferSize, path, nullptr, maxIntensity);
}

uint32_t workspaceReadSequence(_WorkspaceResource* ws, NsImage* volume, const char* folder, const NsImageDir* files,
                               WorkspaceFrameSource* image, uint64_t frame, uint32_t channel, NsProgress* progress)
{
    std::vector<std::string> paths;
    if (!image && files) {
        const std::string base = folder && *folder ? std::string(folder) + (folder[std::strlen(folder) - 1] == '/' ? "" : "/") : "";
        for (NsListNode* n = ns_image_dir_begin(files); n != ns_image_dir_end(files); n = ns_list_iter_next(n))
            paths.push_back(base + ns_image_dir_iter_file(n));
    }
    const uint64_t n = image ? image->sliceCount() : paths.size();
    if (!image) {
        ns_progress_set_title(progress, "Reading files...");
        ns_progress_num_iters(progress, n);
    }
    if (n == 0)
        return 0;
    uint64_t maxIntensity = 0;
    const uint64_t previousSlice = image ? image->currentSlice() : 0;
    auto failed = [&](uint32_t code) {
        ns_image_clear(volume);
        if (image)
            image->selectSlice(std::min(previousSlice, n - 1));
        return fail(code);
    };
    for (uint64_t z = 0; z < n; ++z) {
        const void* pixels = nullptr;
        uint64_t width = 0, height = 0, bits = 0, bytesPerPixel = 0;
        GuiImageRead read;
        guiImageReadInit(&read);
        if (image) {
            image->selectSlice(z);
            WorkspaceSliceData data;
            if (!image->sliceData(frame, channel, &data))
                return failed(GUI_ERROR_READ);
            pixels = data.pixels;
            width = data.width;
            height = data.height;
            bits = data.bits == 14 ? 16 : data.bits;
            bytesPerPixel = data.bytesPerPixel;
            maxIntensity = std::max(maxIntensity, image->frameMaximum(frame, channel));
            if (bytesPerPixel != (bits == 8 ? 1u : 2u))
                bits = 0;   // not one of the tracer's depths
        } else {
            if (ns_progress_cancelled(progress))
                return 0;
            const uint32_t e = guiRead2DFile(ws, &read, paths[z].c_str(), nullptr, 0, &maxIntensity);
            if (e)
                return failed(e);
            if (ns_progress_cancelled(progress)) {
                guiImageReadFree(&read);
                ns_image_clear(volume);
                return 0;
            }
            if (read.length != 1) {
                ns_println("File is not 2D!");
                guiImageReadFree(&read);
                return failed(GUI_ERROR_INVALID);
            }
            pixels = read.pixels;
            width = read.width;
            height = read.height;
            bits = read.bits;
            bytesPerPixel = bits == 8 ? 1 : 2;
        }
        const uint32_t type = pixelTypeOfBits(bits);
        uint32_t error = 0;
        if (z == 0) {
            if (type == 0)
                error = GUI_ERROR_PIXEL_FORMAT;
            else if (ns_error_is_failure(ns_image_allocate(volume, type, width, height, n, 1)))
                error = GUI_ERROR_NOMEM;
        } else if (type != ns_image_pixel_type(volume)) {
            error = type == 0 ? GUI_ERROR_PIXEL_FORMAT : GUI_ERROR_MULTIPLE_FORMATS;
        } else if (width != volume->width || height != volume->height) {
            error = GUI_ERROR_MULTIPLE_DIMENSIONS;
        }
        if (!error && pixels)
            std::memcpy(ns_image_slice_pixels(volume, z), pixels, size_t(width * height * bytesPerPixel));
        guiImageReadFree(&read);
        if (error)
            return failed(error);
        if (!image)
            ns_progress_next_iter(progress);
    }
    if (image)
        image->selectSlice(std::min(previousSlice, n - 1));
    if (ws)
        ws->maxIntensity = maxIntensity;
    narrowTo12Bits(volume, maxIntensity);
    return 0;
}

uint32_t workspaceRead3DFile(_WorkspaceResource* ws, NsImage* volume, const char* path, NsProgress* progress)
{
    ns_progress_set_title(progress, "Reading file...");
    GuiImageRead read;
    guiImageReadInit(&read);
    uint64_t maxIntensity = 0;
    const uint32_t e = guiRead3DFile(ws, &read, path, progress, &maxIntensity);
    if (e) {
        ns_image_clear(volume);
        return e;
    }
    if (progress && ns_progress_cancelled(progress)) {
        guiImageReadFree(&read);
        return 0;
    }
    const uint32_t type = pixelTypeOfBits(read.bits);
    if (type == 0 || !read.pixels) {
        guiImageReadFree(&read);
        ns_image_clear(volume);
        return fail(GUI_ERROR_PIXEL_FORMAT);
    }
    if (ns_error_is_failure(ns_image_allocate(volume, type, read.width, read.height, read.length, 1))) {
        guiImageReadFree(&read);
        ns_image_clear(volume);
        return fail(GUI_ERROR_NOMEM);
    }
    std::memcpy(ns_image_pixels(volume), read.pixels, size_t(ns_image_pixels_size(volume)));
    guiImageReadFree(&read);
    if (ws)
        ws->maxIntensity = maxIntensity;
    narrowTo12Bits(volume, maxIntensity);
    return 0;
}

void workspaceReadJob(GuiProgressJob* record)
{
    void* a1 = nullptr;
    void* a2 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, &a2, &progress);
    auto* args = static_cast<GuiReadJobArgs*>(a1);
    _WorkspaceResource* ws = args ? args->workspace : nullptr;
    if (a2)
        *static_cast<_WorkspaceResource**>(a2) = ws;
    if (!ws) {
        guiProgressJobExit(record, fail(GUI_ERROR_NOMEM));
        return;
    }
    // The volume is replaced: no projection build may read it meanwhile.
    workspaceStopProjections();
    ws->sourceImage = args->sourceImage;
    ws->sourceFrame = args->frame;
    ws->sourceChannel = args->channel;
    uint32_t e = 0;
    if (args->oneFile) {
        ns_println("Reading 3D file... ");
        e = workspaceRead3DFile(ws, &ws->volume, args->path.c_str(), &progress);
    } else {
        ns_println("Reading 2D sequence... ");
        e = workspaceReadSequence(ws, &ws->volume, args->folder.c_str(), args->files, args->image, args->frame, args->channel,
                                  &progress);
    }
    if (e) {
        ns_println("error");
        guiProgressJobExit(record, e);
        return;
    }
    ns_println("OK");
    if (!ns_progress_cancelled(&progress)) {
        ws->window = args->window;
        const WorkspaceHooks hooks = workspaceHooks();
        if (args->window && hooks.setDisplayRange)
            hooks.setDisplayRange(args->window, ws->maxIntensity, 0, ws->maxIntensity);
        if (ns_error_is_failure(workspaceAllocateProjections(ws))) {
            guiSetGlobalError(GUI_ERROR_NOMEM);
            guiProgressJobExit(record, 1);
            return;
        }
        const NsImage* v = &ws->volume;
        ws->roi = {{0, 0, 0, 0},
                   {int16_t(v->width ? v->width - 1 : 0), int16_t(v->height ? v->height - 1 : 0),
                    int16_t(v->length ? v->length - 1 : 0), 0}};
        ws->projectedRoi = ws->roi;
        if (args->window)
            workspaceStartProjections(ws);
    }
    guiProgressJobExit(record, 0);
}

uint32_t workspaceRunRead(GuiReadJobArgs* args, bool* cancelled)
{
    uint32_t status = 0;
    const uint32_t result = guiRunJob(args->window, workspaceReadJob, args, &status);
    if (cancelled)
        *cancelled = status != 0;
    return result;
}

// --- Writing ------------------------------------------------------------------------------------

namespace {

struct SaveVolumeArgs {
    _WorkspaceResource* ws;
    std::string prefix;
    std::string extension;
    int zeroPad;
    int asSequence;
    uint32_t bits;
};

bool regionInside(const NsPixelRegion& r, const NsImage* v)
{
    return r.width && r.height && r.length && r.x + r.width <= v->width && r.y + r.height <= v->height &&
           r.z + r.length <= v->length;
}

void saveVolumeJob(GuiProgressJob* record)
{
    void* a1 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, nullptr, &progress);
    auto* a = static_cast<SaveVolumeArgs*>(a1);
    const NsImage* v = &a->ws->volume;
    const bool tiff = a->extension == ".tif";
    const NsPixelRegion region = workspaceProjectedRegion(a->ws);
    if (!ns_image_pixels(v) || !regionInside(region, v) || bitsOfPixelType(ns_image_pixel_type(v)) == 0) {
        guiProgressJobExit(record, fail(GUI_ERROR_WRITE));
        return;
    }
    const uint32_t volumeType = ns_image_pixel_type(v);
    const uint32_t wanted = pixelTypeOfBits(a->bits);
    const uint32_t conv = (wanted && wanted != volumeType) ? wanted : 0;
    uint32_t error = 0;
    if (a->asSequence) {
        ns_progress_set_title(&progress, "Writing files...");
        ReadProgressScope scope(&progress);
        char prefix[SAVE_TEXT_SIZE];
        std::snprintf(prefix, sizeof prefix, "%s", a->prefix.c_str());
        for (uint64_t i = 0; i < region.length && !error; ++i) {
            if (ns_progress_cancelled(&progress))
                break;
            char name[SAVE_TEXT_SIZE];
            if (!seriesFileName(prefix, a->extension.c_str(), a->zeroPad, uint32_t(i + 1), uint32_t(region.length), name)) {
                error = GUI_ERROR_WRITE;
                break;
            }
            int result = 0;
            if (tiff) {
                TiffFile tf;
                tiff_file_construct(&tf, nullptr);
                tf.width = v->width;
                tf.height = v->height;
                tf.length = v->length;
                tf.pixels = ns_image_pixels(v);
                ns_tiff_pixel_info(volumeType, &tf.pixel_info);
                if (conv)
                    ns_tiff_pixel_info(conv, &tf.conv_pixel_info);
                const TiffRegion r = {region.x, region.y, region.z + i, region.width, region.height, 1};
                result = tiff_file_write_ex(&tf, &r, name, nullptr, nullptr, nullptr);
                tf.pixels = nullptr;
                tiff_file_destruct(&tf, nullptr);
            } else {
                const RawRegion r = {region.x, region.y, region.z + i, region.width, region.height, 1};
                result = raw_file_write_ex(&r, name, nullptr, 0, ns_raw_pixel_type(volumeType), v->width, v->height, v->length,
                                           ns_image_pixels(v), conv ? ns_raw_pixel_type(conv) : 0, nullptr, nullptr, nullptr);
            }
            if (result != 0) {
                ns_println("Could not write %s", name);
                error = GUI_ERROR_WRITE;
            }
            ns_progress_update(&progress, float(double(i) * 100.0 / double(region.length)));
        }
    } else {
        const std::string name = a->prefix + a->extension;
        const NsError e = tiff ? ns_image_write_tiff(v, &region, name.c_str(), conv, &progress)
                               : ns_image_write_raw(v, &region, name.c_str(), conv, &progress);
        if (ns_error_is_failure(e)) {
            ns_println("Could not write %s", name.c_str());
            error = GUI_ERROR_WRITE;
        }
    }
    ns_progress_update(&progress, 100.0f);
    guiProgressJobExit(record, error ? fail(error) : 0);
}

}   // namespace

uint32_t workspaceSaveVolume(_WorkspaceResource* ws, GuiWindow window, const char* prefix, const char* extension, int zeroPad,
                             int asSequence, uint32_t bits)
{
    if (!ws || !prefix || !extension || (std::strcmp(extension, ".tif") != 0 && std::strcmp(extension, ".raw") != 0))
        return 0;
    SaveVolumeArgs args{ws, prefix, extension, zeroPad, asSequence, bits};
    return guiRunJob(window, saveVolumeJob, &args);
}

uint32_t workspaceSaveProjections(_WorkspaceResource* ws, const char* prefix, const char* extension, int xyOnly)
{
    if (!ws || !prefix || !extension)
        return 0;
    const bool tiff = std::strcmp(extension, ".tif") == 0;
    const bool raw = std::strcmp(extension, ".raw") == 0;
    if (!tiff && !raw)
        return 0;
    const NsBox3s& b = ws->projectedRoi;
    const uint64_t x = uint64_t(std::max<int>(b.c1.x, 0)), y = uint64_t(std::max<int>(b.c1.y, 0)),
                   z = uint64_t(std::max<int>(b.c1.z, 0));
    const uint64_t w = uint64_t(std::max(ns_box3s_width(&b), 0)), h = uint64_t(std::max(ns_box3s_height(&b), 0)),
                   l = uint64_t(std::max(ns_box3s_length(&b), 0));
    const NsPixelRegion regions[3] = {{x, y, 0, w, h, 1}, {z, y, 0, l, h, 1}, {x, z, 0, w, l, 1}};
    const char* suffixes[3] = {"_xy", "_zy", "_xz"};
    const int planes = (tiff && xyOnly) ? 1 : 3;
    uint32_t error = 0;
    WorkspaceImageLock lock(ws);
    for (int i = 0; i < planes; ++i) {
        const NsImage* p = &ws->projection[i];
        const std::string name = std::string(prefix) + ((tiff && xyOnly) ? "" : suffixes[i]) + extension;
        NsImage copy;
        ns_image_construct(&copy);
        ns_image_set_pixel_proc_db(&copy, &ws->pixelProcDb);
        ns_image_set_io_proc_db(&copy, &ws->ioProcDb);
        NsError e = 0;
        if (p->row_align != 1)
            e = ns_image_convert(p, NS_PIXEL_LUM_U8, 1, &copy, nullptr);
        const NsImage* source = p->row_align != 1 ? &copy : p;
        const NsPixelRegion& r = regions[i];
        if (!ns_error_is_failure(e) &&
            (!ns_image_pixels(source) || r.width == 0 || r.height == 0 || r.x + r.width > source->width ||
             r.y + r.height > source->height))
            e = ns_error_inval();
        if (!ns_error_is_failure(e))
            e = tiff ? ns_image_write_tiff(source, &r, name.c_str(), 0, nullptr) : ns_image_write_raw(source, &r, name.c_str(), 0, nullptr);
        if (ns_error_is_failure(e)) {
            // A projection that was not written used to be passed over in silence.
            ns_println("Could not write %s", name.c_str());
            error = GUI_ERROR_WRITE;
        }
        ns_image_destruct(&copy);
    }
    return error ? fail(error) : 0;
}
