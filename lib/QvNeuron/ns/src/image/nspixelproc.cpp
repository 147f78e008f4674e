#include "lib/QvNeuron/ns/src/image/nspixelproc.h"

#include "lib/QvNeuron/ns/src/image/nsgrid.h"
#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"
#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"
#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"
#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixelproc"

namespace {

NsError procRefuseType(const char* proc, uint32_t type)
{
    const char* text = ns_pixel_type_to_string(type);
    ns_warn(NS_WARNING_LEVEL_RECOVERABLE, "Pixel format '%s' not supported for procedure '%s'.", text ? text : "<unknown>",
            proc);
    return ns_error_noimp();
}

// Refuses geometry whose buffer size cannot be computed (bad type, overflow).
bool procGeometryOk(uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align)
{
    uint64_t size = 0;
    return ns_pixel_buffer_size_checked(type, width, height, length, row_align, &size);
}

inline const uint8_t* procRow(const void* pixels, uint64_t slice, uint64_t row, uint64_t y, uint64_t z)
{
    return static_cast<const uint8_t*>(pixels) + z * slice + y * row;
}

inline uint8_t* procRowW(void* pixels, uint64_t slice, uint64_t row, uint64_t y, uint64_t z)
{
    return static_cast<uint8_t*>(pixels) + z * slice + y * row;
}

// Before each outer step: true when the run is cancelled, else the step's percent is reported.
bool procCancelledAt(NsProgress* progress, uint64_t step, uint64_t steps)
{
    if (!progress)
        return false;
    if (ns_progress_cancelled(progress))
        return true;
    ns_progress_update(progress, float(double(step) / double(steps) * 100.0));
    return false;
}

inline uint64_t procSize(const NsValue* v) { return ns_value_get_size(v); }
inline void* procPtr(const NsValue* v) { return ns_value_get_pointer(v); }

// ---- get and set pixel ------------------------------------------------------------------------

NsError pixelAccess(bool set, NsValue* v)
{
    const char* name = set ? "_ns_pixel_proc_set_pixel" : "_ns_pixel_proc_get_pixel";
    const uint32_t type = ns_value_get_pixel_type(&v[0]);
    void* pixels = procPtr(&v[1]);
    const uint64_t width = procSize(&v[2]), height = procSize(&v[3]), length = procSize(&v[4]), align = procSize(&v[5]);
    const uint64_t x = procSize(&v[6]), y = procSize(&v[7]), z = procSize(&v[8]);
    NsPixel* pixel = ns_value_get_pixel(&v[9]);
    if (!ns_pixel_type_is_valid(type) || !procGeometryOk(type, width, height, length, align))
        return procRefuseType(name, type);
    if (!pixel || !ns_pixel_type_is_valid(pixel->type) || !ns_verify(x < width && y < height && z < length))
        return ns_error_inval();
    const uint64_t row = ns_pixel_buffer_row_size(type, width, align);
    const uint64_t slice = row * height;
    if (set)
        ns_pixel_write(pixel, type, procRowW(pixels, slice, row, y, z), x);
    else
        ns_pixel_read(pixel, type, procRow(pixels, slice, row, y, z), x);
    return 0;
}

NsError marshalGetPixel(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    return count == 10 ? pixelAccess(false, v) : ns_error_inval();
}

NsError marshalSetPixel(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    return count == 10 ? pixelAccess(true, v) : ns_error_inval();
}

// ---- convert ----------------------------------------------------------------------------------

NsError pixelConvert(bool maskPalette, NsValue* v)
{
    const char* name = maskPalette ? "_ns_pixel_proc_convert_for_intensity_mask_palette" : "_ns_pixel_proc_convert";
    const uint32_t srcType = ns_value_get_pixel_type(&v[0]);
    const void* src = procPtr(&v[1]);
    const uint64_t width = procSize(&v[2]), height = procSize(&v[3]), length = procSize(&v[4]);
    const uint64_t srcAlign = procSize(&v[5]);
    const uint32_t destType = ns_value_get_pixel_type(&v[6]);
    void* dest = procPtr(&v[7]);
    const uint64_t destAlign = procSize(&v[8]);
    NsProgress* progress = ns_value_get_progress(&v[9]);
    if (!ns_pixel_type_is_valid(srcType) || !ns_pixel_type_is_valid(destType)) {
        const char* a = ns_pixel_type_to_string(srcType);
        const char* b = ns_pixel_type_to_string(destType);
        ns_warn(NS_WARNING_LEVEL_RECOVERABLE, "Pixel conversion from format '%s' to '%s' not supported for procedure '%s'.",
                a ? a : "<unknown>", b ? b : "<unknown>", name);
        return ns_error_noimp();
    }
    if (!procGeometryOk(srcType, width, height, length, srcAlign) || !procGeometryOk(destType, width, height, length, destAlign))
        return procRefuseType(name, srcType);
    NsPixelConverter convert = maskPalette ? ns_pixel_mask_palette_converter(srcType, destType) : ns_pixel_converter(srcType, destType);
    NsPixelValueReader read = ns_pixel_value_reader(srcType);
    NsPixelValueWriter write = ns_pixel_value_writer(destType);
    const uint64_t srcRow = ns_pixel_buffer_row_size(srcType, width, srcAlign), srcSlice = srcRow * height;
    const uint64_t destRow = ns_pixel_buffer_row_size(destType, width, destAlign), destSlice = destRow * height;
    ns_progress_update(progress, 0.0f);
    for (uint64_t z = 0; z < length; ++z) {
        if (procCancelledAt(progress, z, length))
            return 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t* s = procRow(src, srcSlice, srcRow, y, z);
            uint8_t* d = procRowW(dest, destSlice, destRow, y, z);
            NsPixel a, b;
            ns_pixel_init(&a, srcType);
            for (uint64_t x = 0; x < width; ++x) {
                read(a.value, s, x);
                convert(&a, &b);
                write(b.value, d, x);
            }
        }
    }
    ns_progress_update(progress, 100.0f);
    return 0;
}

NsError marshalConvert(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    return count == 10 ? pixelConvert(false, v) : ns_error_inval();
}

NsError marshalConvertMask(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    return count == 10 ? pixelConvert(true, v) : ns_error_inval();
}

// ---- copy -------------------------------------------------------------------------------------

NsError marshalCopy(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 9)
        return ns_error_inval();
    const uint32_t type = ns_value_get_pixel_type(&v[0]);
    const void* src = procPtr(&v[1]);
    const uint64_t width = procSize(&v[2]), height = procSize(&v[3]), length = procSize(&v[4]), align = procSize(&v[5]);
    void* dest = procPtr(&v[6]);
    const NsPixelRegion* region = ns_value_get_pixel_region(&v[7]);
    NsProgress* progress = ns_value_get_progress(&v[8]);
    if (!ns_pixel_type_is_valid(type) || !procGeometryOk(type, width, height, length, align))
        return procRefuseType("_ns_pixel_proc_copy", type);
    const uint64_t row = ns_pixel_buffer_row_size(type, width, align), slice = row * height;
    ns_progress_update(progress, 0.0f);
    if (!region) {
        for (uint64_t z = 0; z < length; ++z) {
            if (procCancelledAt(progress, z, length))
                return 0;
            std::memcpy(static_cast<uint8_t*>(dest) + z * slice, static_cast<const uint8_t*>(src) + z * slice, size_t(slice));
        }
        ns_progress_update(progress, 100.0f);
        return 0;
    }
    // A region outside the volume would be read out of bounds: refused after the report.
    if (!ns_pixel_region_verify(region, width, height, length))
        return ns_error_inval();
    const uint64_t destRow = ns_pixel_buffer_row_size(type, region->width, align);
    const uint64_t destSlice = destRow * region->height;
    const uint64_t bytesPerPixel = ns_pixel_bits(type) / 8;
    NsPixelValueReader read = ns_pixel_value_reader(type);
    NsPixelValueWriter write = ns_pixel_value_writer(type);
    for (uint64_t k = 0; k < region->length; ++k) {
        if (procCancelledAt(progress, k, region->length))
            return 0;
        for (uint64_t j = 0; j < region->height; ++j) {
            const uint8_t* s = procRow(src, slice, row, region->y + j, region->z + k);
            uint8_t* d = procRowW(dest, destSlice, destRow, j, k);
            if (type == NS_PIXEL_LUM_U1) {
                uint8_t value[4];
                for (uint64_t i = 0; i < region->width; ++i) {
                    read(value, s, region->x + i);
                    write(value, d, i);
                }
            } else {
                std::memcpy(d, s + region->x * bytesPerPixel, size_t(region->width * bytesPerPixel));
            }
        }
    }
    ns_progress_update(progress, 100.0f);
    return 0;
}

// ---- flip -------------------------------------------------------------------------------------

NsError marshalFlip(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 8)
        return ns_error_inval();
    const uint32_t type = ns_value_get_pixel_type(&v[0]);
    void* pixels = procPtr(&v[1]);
    const uint64_t width = procSize(&v[2]), height = procSize(&v[3]), length = procSize(&v[4]), align = procSize(&v[5]);
    const int32_t flip = ns_value_get_int(&v[6]);
    NsProgress* progress = ns_value_get_progress(&v[7]);
    if (!ns_pixel_type_is_valid(type) || type == NS_PIXEL_LUM_F32 || flip < 0 || flip > 2 ||
        !procGeometryOk(type, width, height, length, align))
        return procRefuseType("_ns_pixel_proc_flip", type);
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( pixel_type=\"%s\", pixels=%p, width=%llu, height=%llu, length=%llu, "
                           "row_align=%llu, type=\"%s\", progress=%p )",
                 ns_pixel_type_to_string(type), pixels, static_cast<unsigned long long>(width),
                 static_cast<unsigned long long>(height), static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(align), ns_flip_type_to_string(flip), static_cast<void*>(progress));
    const uint64_t row = ns_pixel_buffer_row_size(type, width, align), slice = row * height;
    ns_progress_update(progress, 0.0f);
    if (flip == NS_PIXEL_PROC_FLIP_OPTICAL_AXIS) {
        std::vector<uint8_t> temp;
        try {
            temp.resize(size_t(slice));
        } catch (const std::bad_alloc&) {
            return ns_error_nomem();
        }
        auto* p = static_cast<uint8_t*>(pixels);
        for (uint64_t k = 0; length > 1 && k < length - 1 - k; ++k) {
            if (procCancelledAt(progress, k, length / 2))
                return 0;
            uint8_t* front = p + k * slice;
            uint8_t* back = p + (length - 1 - k) * slice;
            std::memcpy(temp.data(), front, size_t(slice));
            std::memcpy(front, back, size_t(slice));
            std::memcpy(back, temp.data(), size_t(slice));
        }
        ns_progress_update(progress, 100.0f);
        return 0;
    }
    std::vector<uint8_t> temp;
    if (flip == NS_PIXEL_PROC_FLIP_VERTICAL) {
        try {
            temp.resize(size_t(row));
        } catch (const std::bad_alloc&) {
            return ns_error_nomem();
        }
    }
    NsPixelValueReader read = ns_pixel_value_reader(type);
    NsPixelValueWriter write = ns_pixel_value_writer(type);
    for (uint64_t z = 0; z < length; ++z) {
        if (progress) {
            if (ns_progress_cancelled(progress)) {
                ns_progress_update(progress, 100.0f);
                return 0;
            }
            ns_progress_update(progress, float(double(z) / double(length) * 100.0));
        }
        if (flip == NS_PIXEL_PROC_FLIP_VERTICAL) {
            for (uint64_t i = 0; height > 1 && i < height - 1 - i; ++i) {
                uint8_t* a = procRowW(pixels, slice, row, i, z);
                uint8_t* b = procRowW(pixels, slice, row, height - 1 - i, z);
                std::memcpy(temp.data(), a, size_t(row));
                std::memcpy(a, b, size_t(row));
                std::memcpy(b, temp.data(), size_t(row));
            }
        } else {
            for (uint64_t y = 0; y < height; ++y) {
                uint8_t* r = procRowW(pixels, slice, row, y, z);
                for (uint64_t i = 0; width > 1 && i < width - 1 - i; ++i) {
                    uint8_t a[4], b[4];
                    read(a, r, i);
                    read(b, r, width - 1 - i);
                    write(b, r, i);
                    write(a, r, width - 1 - i);
                }
            }
        }
    }
    ns_progress_update(progress, 100.0f);
    return 0;
}

// ---- resize -----------------------------------------------------------------------------------

inline uint64_t resizeIndex(float coordinate)
{
    // The integer part after rounding to the nearest multiple of 1/65536.
    return uint64_t(std::floor(double(coordinate) * 65536.0 + 0.5) / 65536.0);
}

NsError marshalResize(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 13)
        return ns_error_inval();
    const uint32_t type = ns_value_get_pixel_type(&v[0]);
    const void* src = procPtr(&v[1]);
    const uint64_t sw = procSize(&v[2]), sh = procSize(&v[3]), sl = procSize(&v[4]), sa = procSize(&v[5]);
    const uint32_t interp = ns_value_get_enum(&v[6]);
    void* dest = procPtr(&v[7]);
    const uint64_t dw = procSize(&v[8]), dh = procSize(&v[9]), dl = procSize(&v[10]), da = procSize(&v[11]);
    NsProgress* progress = ns_value_get_progress(&v[12]);
    if (interp != NS_RESIZE_INTERP_NEAREST_NEIGHBOR) {
        ns_warn(NS_WARNING_LEVEL_RECOVERABLE, "Interpolation type not supported for procedure '%s'.", "_ns_pixel_proc_resize");
        return ns_error_noimp();
    }
    if (!ns_pixel_type_is_valid(type) || !procGeometryOk(type, sw, sh, sl, sa) || !procGeometryOk(type, dw, dh, dl, da))
        return procRefuseType("_ns_pixel_proc_resize", type);
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( pixel_type=\"%s\", src_pixels=%p, src_width=%llu, src_height=%llu, "
                           "src_length=%llu, src_row_align=%llu, dest_pixels=%p, dest_width=%llu, dest_height=%llu, "
                           "dest_length=%llu, dest_row_align=%llu, progress=%p )",
                 ns_pixel_type_to_string(type), src, static_cast<unsigned long long>(sw), static_cast<unsigned long long>(sh),
                 static_cast<unsigned long long>(sl), static_cast<unsigned long long>(sa), dest,
                 static_cast<unsigned long long>(dw), static_cast<unsigned long long>(dh), static_cast<unsigned long long>(dl),
                 static_cast<unsigned long long>(da), static_cast<void*>(progress));
    const float sx = dw ? float(sw) / float(dw) : 0.0f, sy = dh ? float(sh) / float(dh) : 0.0f, sz = dl ? float(sl) / float(dl) : 0.0f;
    const uint64_t srow = ns_pixel_buffer_row_size(type, sw, sa), sslice = srow * sh;
    const uint64_t drow = ns_pixel_buffer_row_size(type, dw, da), dslice = drow * dh;
    NsPixelValueReader read = ns_pixel_value_reader(type);
    NsPixelValueWriter write = ns_pixel_value_writer(type);
    ns_progress_update(progress, 0.0f);
    float zc = 0.0f;
    for (uint64_t k = 0; k < dl; ++k, zc += sz) {
        if (procCancelledAt(progress, k, dl))
            return 0;
        const uint64_t zi = std::min(resizeIndex(zc), sl ? sl - 1 : 0);
        float yc = 0.0f;
        for (uint64_t j = 0; j < dh; ++j, yc += sy) {
            const uint64_t yi = std::min(resizeIndex(yc), sh ? sh - 1 : 0);
            const uint8_t* s = procRow(src, sslice, srow, yi, zi);
            uint8_t* d = procRowW(dest, dslice, drow, j, k);
            float xc = 0.0f;
            for (uint64_t i = 0; i < dw; ++i, xc += sx) {
                uint8_t value[4];
                read(value, s, std::min(resizeIndex(xc), sw ? sw - 1 : 0));
                write(value, d, i);
            }
        }
    }
    ns_progress_update(progress, 100.0f);
    return 0;
}

// ---- subsample --------------------------------------------------------------------------------

// Runs the grid over the volume: every destination slice from the source slices it overlaps.
NsError subsampleRun(NsGrid& ss, uint32_t type, const void* src, uint64_t srcSlice, void* dest, uint64_t destSlice,
                     NsProgress* progress)
{
    int32_t (*kernel)(NsGrid*, void*) = type == NS_PIXEL_LUM_U8    ? _ns_subsample_slice_lum_u8
                                        : type == NS_PIXEL_LUM_U12 ? _ns_subsample_slice_lum_u12
                                                                   : _ns_subsample_slice_lum_u16;
    while (!ns_grid_done(&ss)) {
        const int32_t d = ss.current + 1;
        if (progress) {
            if (ns_progress_cancelled(progress))
                break;
            ns_progress_update(progress, float(double(d) / double(ss.newzdim) * 100.0));
        }
        for (int32_t s = ns_grid_next_slice(&ss); s >= 0; s = ns_grid_next_slice(&ss))
            if (ns_grid_add_slice(&ss, static_cast<const uint8_t*>(src) + uint64_t(s) * srcSlice) < 0) {
                ns_grid_clear_slices(&ss);
                return ns_error_nomem();
            }
        void* slice = static_cast<uint8_t*>(dest) + uint64_t(d) * destSlice;
        ns_grid_begin_slice(&ss, slice);
        if (kernel(&ss, slice) < 0) {
            ns_grid_clear_slices(&ss);
            return ns_error_nomem();
        }
    }
    ns_grid_clear_slices(&ss);
    ns_progress_update(progress, 100.0f);
    return 0;
}

NsError marshalSubsample(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 15)
        return ns_error_inval();
    const uint32_t type = ns_value_get_pixel_type(&v[0]);
    const void* src = procPtr(&v[1]);
    const uint64_t sw = procSize(&v[2]), sh = procSize(&v[3]), sl = procSize(&v[4]), sa = procSize(&v[5]);
    void* dest = procPtr(&v[6]);
    const uint64_t dw = procSize(&v[7]), dh = procSize(&v[8]), dl = procSize(&v[9]), da = procSize(&v[10]);
    const double scx = ns_value_get_double(&v[11]), scy = ns_value_get_double(&v[12]), scz = ns_value_get_double(&v[13]);
    NsProgress* progress = ns_value_get_progress(&v[14]);
    if (type != NS_PIXEL_LUM_U8 && type != NS_PIXEL_LUM_U12 && type != NS_PIXEL_LUM_U16)
        return procRefuseType("_ns_pixel_proc_subsample", type);
    // The grid counts in signed 32-bit sizes.
    if (sw == 0 || sh == 0 || sl == 0 || sw > INT32_MAX || sh > INT32_MAX || sl > INT32_MAX ||
        !procGeometryOk(type, sw, sh, sl, 1))
        return ns_error_inval();
    using nsint = int32_t;
    NsGrid ss;
    ns_grid_construct(&ss, nsint(sw), nsint(sh), nsint(sl), scx / 100.0, scy / 100.0, scz / 100.0);
    const uint64_t src_row_align = sa, dest_row_align = da, dest_width = dw, dest_height = dh, dest_length = dl;
    bool ok = ns_verify(1 == src_row_align);
    ok = ns_verify(1 == dest_row_align) && ok;
    ok = ns_verify(( nsint )dest_width == ss.newxdim) && ok;
    ok = ns_verify(( nsint )dest_height == ss.newydim) && ok;
    ok = ns_verify(( nsint )dest_length == ss.newzdim) && ok;
    // A destination size the grid does not make would be written past its end.
    if (!ok || dest_width > INT32_MAX || dest_height > INT32_MAX || dest_length > INT32_MAX)
        return ns_error_inval();
    ns_progress_set_title(progress, "Subsample");
    ns_progress_update(progress, 0.0f);
    const uint64_t bytes = type == NS_PIXEL_LUM_U8 ? 1 : 2;
    return subsampleRun(ss, type, src, sw * sh * bytes, dest, dw * dh * bytes, progress);
}

// ---- records ----------------------------------------------------------------------------------

const NsClosureParam kGetPixelParams[] = {{"pixel_type", "NsPixelType"}, {"pixels", "nsconstpointer"}, {"width", "nssize"},
                                          {"height", "nssize"},          {"length", "nssize"},          {"row_align", "nssize"},
                                          {"x", "nssize"},               {"y", "nssize"},               {"z", "nssize"},
                                          {"pixel", "NsPixel*"}};
const NsClosureParam kSetPixelParams[] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"}, {"width", "nssize"},
                                          {"height", "nssize"},          {"length", "nssize"},    {"row_align", "nssize"},
                                          {"x", "nssize"},               {"y", "nssize"},         {"z", "nssize"},
                                          {"pixel", "NsPixel*"}};
const NsClosureParam kConvertParams[] = {{"src_pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"},
                                         {"width", "nssize"},               {"height", "nssize"},
                                         {"length", "nssize"},              {"src_row_align", "nssize"},
                                         {"dest_pixel_type", "NsPixelType"}, {"dest_pixels", "nspointer"},
                                         {"dest_row_align", "nssize"},      {"progress", "NsProgress*"}};
const NsClosureParam kCopyParams[] = {{"pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"}, {"width", "nssize"},
                                      {"height", "nssize"},          {"length", "nssize"},              {"row_align", "nssize"},
                                      {"dest_pixels", "nspointer"},  {"region", "NsPixelRegion*"},      {"progress", "NsProgress*"}};
const NsClosureParam kFlipParams[] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"}, {"width", "nssize"},
                                      {"height", "nssize"},          {"length", "nssize"},    {"row_align", "nssize"},
                                      {"type", "nsint"},             {"progress", "NsProgress*"}};
const NsClosureParam kResizeParams[] = {{"pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"}, {"src_width", "nssize"},
                                        {"src_height", "nssize"},      {"src_length", "nssize"},          {"src_row_align", "nssize"},
                                        {"interp_type", "nsenum"},     {"dest_pixels", "nspointer"},      {"dest_width", "nssize"},
                                        {"dest_height", "nssize"},     {"dest_length", "nssize"},         {"dest_row_align", "nssize"},
                                        {"progress", "NsProgress*"}};
const NsClosureParam kSubsampleParams[] = {
    {"pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"}, {"src_width", "nssize"},  {"src_height", "nssize"},
    {"src_length", "nssize"},      {"src_row_align", "nssize"},      {"dest_pixels", "nspointer"}, {"dest_width", "nssize"},
    {"dest_height", "nssize"},     {"dest_length", "nssize"},        {"dest_row_align", "nssize"}, {"scale_x", "nsdouble"},
    {"scale_y", "nsdouble"},       {"scale_z", "nsdouble"},          {"progress", "NsProgress*"}};

const NsClosureParam kVoid = {nullptr, "void"};

const NsProc kGetPixel = {"_ns_pixel_proc_get_pixel", nullptr, nullptr, nullptr, nullptr, nullptr, 0, kGetPixelParams, 10,
                          kVoid, marshalGetPixel};
const NsProc kSetPixel = {"_ns_pixel_proc_set_pixel", nullptr, nullptr, nullptr, nullptr, nullptr, 0, kSetPixelParams, 10,
                          kVoid, marshalSetPixel};
const NsProc kConvert = {"_ns_pixel_proc_convert", "Convert", nullptr, nullptr, nullptr, nullptr, 0, kConvertParams, 10,
                         kVoid, marshalConvert};
const NsProc kConvertMask = {"_ns_pixel_proc_convert_for_intensity_mask_palette", "Convert", nullptr, nullptr, nullptr,
                             nullptr, 0, kConvertParams, 10, kVoid, marshalConvertMask};
const NsProc kCopy = {"_ns_pixel_proc_copy", nullptr, nullptr, nullptr, nullptr, nullptr, 0, kCopyParams, 9, kVoid, marshalCopy};
const NsProc kFlip = {"_ns_pixel_proc_flip", "Vertical/Horizontal/Optical-Axis Flip", "1.0",
                      "Flips the pixels of an image vertically, horizontally, or along the optical axis.", nullptr, nullptr, 0,
                      kFlipParams, 8, kVoid, marshalFlip};
const NsProc kResize = {"_ns_pixel_proc_resize", "Resize", "1.0", nullptr, nullptr, nullptr, 0, kResizeParams, 13, kVoid,
                        marshalResize};
const NsProc kSubsample = {"_ns_pixel_proc_subsample", "Subsample", "1.0", nullptr, nullptr, nullptr, 0, kSubsampleParams,
                           15, kVoid, marshalSubsample};

} // namespace

const char* ns_flip_type_to_string(int32_t type)
{
    switch (type) {
    case 0: return "vertical";
    case 1: return "horizontal";
    case 2: return "optical-axis";
    default: return "<unknown>";
    }
}

const char* ns_resize_interp_type_to_string(uint32_t) { return "Nearest Neighbor"; }

const NsProc* ns_pixel_proc_get_pixel() { return &kGetPixel; }
const NsProc* ns_pixel_proc_set_pixel() { return &kSetPixel; }
const NsProc* ns_pixel_proc_convert() { return &kConvert; }
const NsProc* ns_pixel_proc_convert_for_intensity_mask_palette() { return &kConvertMask; }
const NsProc* ns_pixel_proc_copy() { return &kCopy; }
const NsProc* ns_pixel_proc_flip() { return &kFlip; }
const NsProc* ns_pixel_proc_resize() { return &kResize; }
const NsProc* ns_pixel_proc_subsample() { return &kSubsample; }

NsError ns_pixel_proc_db_register_std(NsProcDb* db)
{
    NsError e = ns_pixel_register_value_types();
    if (ns_error_is_failure(e))
        return e;
    // The fifteen standard procedures, in their order.
    const NsProc* procs[] = {&kGetPixel, &kSetPixel, &kConvert, &kConvertMask, &kCopy, ns_pixel_proc_blur(),
                             ns_pixel_proc_brightness_contrast(),
                             ns_pixel_proc_ortho_project(), ns_pixel_proc_dynamic_range(), ns_pixel_proc_mp_filter(), &kResize,
                             ns_pixel_proc_gamma_correct(), ns_pixel_proc_noise(), &kFlip, &kSubsample};
    for (const NsProc* p : procs)
        if (!ns_proc_db_is_registered(db, p->name) && ns_error_is_failure(e = ns_proc_db_register(db, p)))
            return e;
    return 0;
}

void ns_subsample_dims(uint64_t xdim, uint64_t ydim, uint64_t zdim, uint64_t* w, uint64_t* h, uint64_t* l, double sx,
                       double sy, double sz)
{
    auto dim = [](uint64_t n, double s) {
        // A scale made from a voxel count (count / size x 100, then / 100) carries a rounding
        // error that can lift the product just above the count; such a product is that count.
        double v = double(n) * s;
        const double whole = std::round(v);
        if (std::fabs(v - whole) <= 1e-9 * std::max(1.0, std::fabs(v)))
            v = whole;
        v = std::ceil(v);
        const uint64_t r = v > 0.0 && std::isfinite(v) ? uint64_t(v) : 0;
        return r ? r : uint64_t(1);
    };
    *w = dim(xdim, sx);
    *h = dim(ydim, sy);
    *l = dim(zdim, sz);
}
