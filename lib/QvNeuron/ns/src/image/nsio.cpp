#include "lib/QvNeuron/ns/src/image/nsio.h"

#include "lib/QvNeuron/ns/src/image/raw.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsio"

namespace {

// The user data of the raw and TIFF modules: the progress, then the file.
struct IoUser {
    NsProgress* progress;
    NsFile* file;
};

bool ioCancelled(void* user) { return ns_progress_cancelled(static_cast<IoUser*>(user)->progress); }
void ioProgress(void* user, float percent) { ns_progress_update(static_cast<IoUser*>(user)->progress, percent); }

NsError ioRefuse(const char* location, uint32_t type, const char* proc)
{
    const char* text = ns_pixel_type_to_string(type);
    ns_warning("<2>ns::%s Pixel format '%s' not supported for procedure '%s'.", location, text ? text : "<unknown>", proc);
    return ns_error_noimp();
}

bool ioLuminance(uint32_t t) { return t == NS_PIXEL_LUM_U8 || t == NS_PIXEL_LUM_U12 || t == NS_PIXEL_LUM_U16; }

struct IoArgs {
    const char* fileName;
    uint32_t type;
    const void* pixels;
    uint64_t width, height, length;
    NsPixelRegion region;
    uint32_t conv;
    NsProgress* progress;
};

bool ioArgs(NsValue* v, IoArgs* a)
{
    a->fileName = static_cast<const char*>(ns_value_get_pointer(&v[0]));
    a->type = ns_value_get_pixel_type(&v[1]);
    a->pixels = ns_value_get_pointer(&v[2]);
    a->width = ns_value_get_size(&v[3]);
    a->height = ns_value_get_size(&v[4]);
    a->length = ns_value_get_size(&v[5]);
    NsPixelRegion whole;
    a->region = *ns_pixel_region_or_whole(ns_value_get_pixel_region(&v[7]), &whole, a->width, a->height, a->length);
    a->conv = ns_value_get_pixel_type(&v[8]);
    a->progress = ns_value_get_progress(&v[9]);
    return a->fileName != nullptr;
}

NsError marshalWriteRaw(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    IoArgs a;
    if (count != 10 || !ioArgs(v, &a))
        return ns_error_inval();
    if (!ioLuminance(a.type))
        return ioRefuse("lib/QvNeuron/ns/src/image/nsio-writeraw::__FUNCTION__()::193", a.type, "_ns_io_proc_write_raw");
    ns_pixel_region_verify(&a.region, a.width, a.height, a.length);
    NsFile file;
    ns_file_construct(&file);
    IoUser user = {a.progress, &file};
    ns_progress_update(a.progress, 0.0f);
    ns_progress_set_title(a.progress, "Writing RAW file...");
    const RawRegion region = {a.region.x, a.region.y, a.region.z, a.region.width, a.region.height, a.region.length};
    const int result = raw_file_write_ex(&region, a.fileName, nullptr, 0, a.type + 3, a.width, a.height, a.length, a.pixels,
                                         ns_raw_pixel_type(a.conv), ioCancelled, ioProgress, &user);
    ns_file_destruct(&file);
    ns_progress_update(a.progress, 100.0f);
    return ns_raw_error(result);
}

NsError marshalWriteTiff(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    IoArgs a;
    if (count != 10 || !ioArgs(v, &a))
        return ns_error_inval();
    if (!ioLuminance(a.type))
        return ioRefuse("lib/QvNeuron/ns/src/image/nsio-writetiff::__FUNCTION__()::220", a.type, "_ns_io_proc_write_tiff");
    ns_pixel_region_verify(&a.region, a.width, a.height, a.length);
    NsFile file;
    ns_file_construct(&file);
    IoUser user = {a.progress, &file};
    TiffFile tf;
    tiff_file_construct(&tf, &user);
    tf.width = a.width;
    tf.height = a.height;
    tf.length = a.length;
    tf.pixels = const_cast<void*>(a.pixels);
    ns_tiff_pixel_info(a.type, &tf.pixel_info);
    if (ioLuminance(a.conv))
        ns_tiff_pixel_info(a.conv, &tf.conv_pixel_info);
    ns_progress_update(a.progress, 0.0f);
    ns_progress_set_title(a.progress, "Writing TIFF file...");
    const TiffRegion region = {a.region.x, a.region.y, a.region.z, a.region.width, a.region.height, a.region.length};
    const int result = tiff_file_write_ex(&tf, &region, a.fileName, ioCancelled, ioProgress, &user);
    tf.pixels = nullptr; // the caller's
    tiff_file_destruct(&tf, &user);
    ns_file_destruct(&file);
    ns_progress_update(a.progress, 100.0f);
    return ns_tiff_error(result);
}

NsError marshalWriteJpeg(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 9)
        return ns_error_inval();
    const uint32_t type = ns_value_get_pixel_type(&v[1]);
    if (type != NS_PIXEL_RGB_U8_U8_U8 && type != NS_PIXEL_BGR_U8_U8_U8)
        return ioRefuse("lib/QvNeuron/ns/src/image/nsio-writejpeg::__FUNCTION__()::126", type, "_ns_io_proc_write_jpeg");
    return 0;
}

const NsClosureParam kIoListA[10] = {{"file_name", "nschar*"}, {"pixel_type", "NsPixelType"}, {"pixels", "nsconstpointer"},
                                     {"width", "nssize"},      {"height", "nssize"},          {"length", "nssize"},
                                     {"row_align", "nssize"},  {"region", "NsPixelRegion*"},  {"conv_pixel_type", "NsPixelType"},
                                     {"progress", "NsProgress*"}};
const NsClosureParam kIoListB[9] = {{"file_name", "nschar*"}, {"pixel_type", "NsPixelType"}, {"pixels", "nsconstpointer"},
                                    {"width", "nssize"},      {"height", "nssize"},          {"length", "nssize"},
                                    {"row_align", "nssize"},  {"quality", "nsint"},          {"progress", "NsProgress*"}};

const NsProc kWriteRaw = {"_ns_io_proc_write_raw", "RAW Writer", "1.0", "", nullptr, nullptr, 0, kIoListA, 10,
                          {nullptr, "void"}, marshalWriteRaw};
const NsProc kWriteTiff = {"_ns_io_proc_write_tiff", "TIFF Writer", "1.0", "", nullptr, nullptr, 0, kIoListA, 10,
                           {nullptr, "void"}, marshalWriteTiff};
const NsProc kWriteJpeg = {"_ns_io_proc_write_jpeg", "JPEG Writer", "1.0", "", nullptr, nullptr, 0, kIoListB, 9,
                           {nullptr, "void"}, marshalWriteJpeg};

// ---- file hooks -------------------------------------------------------------------------------

RawIo rawPlain;
TiffIo tiffPlain;
bool hooksInstalled = false;

NsFile* ioFileOf(void* user) { return user ? static_cast<IoUser*>(user)->file : nullptr; }

void* hookOpen(const char* name, const char* mode, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.open(name, mode, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_open(name, mode, &u);
}

int hookClose(void* handle, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.close(handle, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_close(handle, &u);
}

uint64_t hookRead(void* b, uint64_t s, uint64_t c, void* handle, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.read(b, s, c, handle, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_read(b, s, c, handle, &u);
}

uint64_t hookWrite(const void* b, uint64_t s, uint64_t c, void* handle, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.write(b, s, c, handle, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_write(b, s, c, handle, &u);
}

int hookRemove(const char* name, void*) { return ns_io_remove(name); }
void* hookAlloc(uint64_t size, void*) { return ns_io_malloc(size); }
void* hookCalloc(uint64_t count, uint64_t size, void*) { return ns_io_calloc(count, size); }
void hookFree(void* block, void*) { ns_io_free(block); }

int hookSeek(void* handle, uint64_t offset, int forward, int origin, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.seek(handle, offset, forward, origin, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_seek(handle, offset, forward, origin, &u);
}

int hookTell(void* handle, uint64_t* position, void* user)
{
    NsFile* f = ioFileOf(user);
    if (!f)
        return tiffPlain.tell(handle, position, user);
    NsIoUser u = {nullptr, f, nullptr};
    return ns_io_tell(handle, position, &u);
}

void hookPrint(void*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ns_vprint(format, args);
    va_end(args);
}

} // namespace

NsJumpIo ns_jump_io = {};

const NsProc* ns_io_proc_write_raw() { return &kWriteRaw; }
const NsProc* ns_io_proc_write_tiff() { return &kWriteTiff; }
const NsProc* ns_io_proc_write_jpeg() { return &kWriteJpeg; }

NsError ns_io_proc_db_register_std(NsProcDb* db)
{
    NsError e = ns_pixel_register_value_types();
    if (ns_error_is_failure(e))
        return e;
    for (const NsProc* p : {&kWriteRaw, &kWriteTiff, &kWriteJpeg})
        if (!ns_proc_db_is_registered(db, p->name) && ns_error_is_failure(e = ns_proc_db_register(db, p)))
            return e;
    return 0;
}

uint32_t ns_raw_pixel_type(uint32_t pixel_type)
{
    switch (pixel_type) {
    case 0: return 0;
    case NS_PIXEL_LUM_U8: return RAW_PIXEL_LUM_U8;
    case NS_PIXEL_LUM_U12: return RAW_PIXEL_LUM_U12;
    case NS_PIXEL_LUM_U16: return RAW_PIXEL_LUM_U16;
    default: return pixel_type;
    }
}

TiffPixelInfo* ns_tiff_pixel_info(uint32_t pixel_type, TiffPixelInfo* info)
{
    if (ioLuminance(pixel_type))
        info->pixel_type = pixel_type - 1;
    info->num_channels = 1;
    info->bits_per_pixel = uint32_t(ns_pixel_bits(pixel_type));
    info->significant_bits = uint32_t(ns_pixel_significant_bits(pixel_type));
    std::memset(info->reserved, 0, sizeof info->reserved);
    return info;
}

NsError ns_raw_error(int result)
{
    switch (result) {
    case 0: return 0;
    case 1: return ns_error_make(NS_ERROR_NOENT, NS_ERROR_LEVEL_RECOVERABLE);
    case 2:
    case 3:
    case 4: return ns_error_make(NS_ERROR_IO, NS_ERROR_LEVEL_RECOVERABLE);
    case 5: return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_RECOVERABLE);
    default: return ns_error_inval();
    }
}

NsError ns_tiff_error(int result)
{
    switch (result) {
    case 0: return 0;
    case TIFF_ERROR_OPEN: return ns_error_make(NS_ERROR_NOENT, NS_ERROR_LEVEL_RECOVERABLE);
    case TIFF_ERROR_READ:
    case TIFF_ERROR_WRITE:
    case TIFF_ERROR_SEEK: return ns_error_make(NS_ERROR_IO, NS_ERROR_LEVEL_RECOVERABLE);
    case TIFF_ERROR_MEMORY: return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_RECOVERABLE);
    default: return ns_error_inval();
    }
}

void ns_io_install_file_hooks()
{
    if (hooksInstalled)
        return;
    rawPlain = raw_io;
    tiffPlain = tiff_io;
    raw_io = {hookOpen, hookClose, hookRead, hookWrite, hookRemove, hookAlloc, hookFree};
    tiff_io = {hookOpen, hookClose, hookRead, hookWrite, hookRemove, hookAlloc, hookCalloc, hookFree, hookSeek, hookTell,
               hookPrint, 0, 1, 2};
    ns_jump_io = {ns_io_open, ns_io_close, ns_io_remove, ns_io_jump_point, ns_io_longjmp};
    hooksInstalled = true;
}

NsError ns_image_write_raw(const NsImage* image, const NsPixelRegion* region, const char* file_name, uint32_t conv_pixel_type,
                           NsProgress* progress)
{
    return ns_proc_db_run(image->io_proc_db, "_ns_io_proc_write_raw", nullptr, nullptr, file_name, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, region,
                          conv_pixel_type, progress);
}

NsError ns_image_write_tiff(const NsImage* image, const NsPixelRegion* region, const char* file_name, uint32_t conv_pixel_type,
                            NsProgress* progress)
{
    return ns_proc_db_run(image->io_proc_db, "_ns_io_proc_write_tiff", nullptr, nullptr, file_name, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, region,
                          conv_pixel_type, progress);
}
