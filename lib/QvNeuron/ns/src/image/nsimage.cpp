#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include "lib/QvNeuron/ns/src/image/nsio.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsimage"

namespace {

void imageZeroGeometry(NsImage* image)
{
    image->width = image->height = image->length = image->row_align = 0;
    std::memset(&image->pixel_info, 0, sizeof image->pixel_info);
    image->row_bytes = image->slice_bytes = 0;
}

void imageSetGeometry(NsImage* image, uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align)
{
    ns_pixel_info(&image->pixel_info, type);
    image->width = width;
    image->height = height;
    image->length = length;
    image->row_align = row_align;
    image->row_bytes = ns_pixel_buffer_row_size(type, width, row_align);
    image->slice_bytes = ns_pixel_buffer_slice_size(type, width, height, row_align);
}

const char* imageName(const NsImage* image)
{
    const char* n = ns_string_get(&image->name);
    return n ? n : "";
}

NsError imageFlip(NsImage* image, int32_t type, NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, NS_IMAGE_LOG_LOCATION "( image=\"%s\", progress=%p, record=%p )", imageName(image),
                 static_cast<void*>(progress), static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_flip", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, type, progress);
}

} // namespace

void ns_image_construct(NsImage* image)
{
    NsError error;
    ns_verify_call(error, ns_string_construct_init(&image->name, ""));
    ns_verify_call(error, ns_byte_array_construct(&image->pixels, 0));
    imageZeroGeometry(image);
    image->flags = 0;
    image->pixel_proc_db = image->io_proc_db = nullptr;
}

void ns_image_destruct(NsImage* image)
{
    ns_string_destruct(&image->name);
    ns_image_clear(image);
    ns_byte_array_resize(&image->pixels, 0);
    image->pixel_proc_db = image->io_proc_db = nullptr;
}

void ns_image_clear(NsImage* image)
{
    if (image->flags & NS_IMAGE_FLAG_EXTERNAL) {
        image->pixels.size = 0;
        image->pixels.data = nullptr;
    } else if (!(image->flags & NS_IMAGE_FLAG_GROWABLE_ONLY)) {
        ns_byte_array_resize(&image->pixels, 0);
    }
    image->flags &= ~NS_IMAGE_FLAG_EXTERNAL;
    imageZeroGeometry(image);
}

void ns_image_release(NsImage* image)
{
    image->pixels.size = 0;
    image->pixels.data = nullptr;
    image->flags &= ~NS_IMAGE_FLAG_EXTERNAL;
    imageZeroGeometry(image);
}

NsError ns_image_allocate(NsImage* image, uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length,
                          uint64_t row_align)
{
    ns_image_clear(image);
    uint64_t size = 0;
    if (!ns_pixel_buffer_size_checked(pixel_type, width, height, length, row_align, &size))
        return ns_error_inval();
    if (image->flags & NS_IMAGE_FLAG_GROWABLE_ONLY) {
        if (image->pixels.size < size) {
            ns_println("Resizing growable-only image from %llu to %llu", static_cast<unsigned long long>(image->pixels.size),
                       static_cast<unsigned long long>(size));
            const NsError e = ns_byte_array_resize(&image->pixels, size);
            if (ns_error_is_failure(e))
                return e;
        }
    } else {
        const NsError e = ns_byte_array_resize(&image->pixels, size);
        if (ns_error_is_failure(e))
            return e;
    }
    imageSetGeometry(image, pixel_type, width, height, length, row_align);
    return 0;
}

NsError ns_image_set_buffer(NsImage* image, uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length,
                            uint64_t row_align, void* pixels)
{
    ns_image_clear(image);
    uint64_t size = 0;
    if (!ns_pixel_buffer_size_checked(pixel_type, width, height, length, row_align, &size))
        return ns_error_inval();
    ns_byte_array_resize(&image->pixels, 0);
    image->pixels.size = size;
    image->pixels.data = static_cast<uint8_t*>(pixels);
    imageSetGeometry(image, pixel_type, width, height, length, row_align);
    return 0;
}

NsError ns_image_set_name(NsImage* image, const char* name) { return ns_string_set(&image->name, name); }
const char* ns_image_get_name(const NsImage* image) { return imageName(image); }
void ns_image_set_pixel_proc_db(NsImage* image, NsProcDb* db) { image->pixel_proc_db = db; }
void ns_image_set_io_proc_db(NsImage* image, NsProcDb* db) { image->io_proc_db = db; }

namespace {

NsError imageConvert(const NsImage* src, uint32_t pixel_type, uint64_t row_align, NsImage* dest, NsProgress* progress,
                     const char* procedure)
{
    NsError e = ns_image_allocate(dest, pixel_type, src->width, src->height, src->length, row_align);
    if (ns_error_is_failure(e))
        return e;
    if (pixel_type == ns_image_pixel_type(src) && row_align == src->row_align)
        return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_copy", nullptr, nullptr, ns_image_pixel_type(src),
                              src->pixels.data, src->width, src->height, src->length, src->row_align, dest->pixels.data,
                              static_cast<NsPixelRegion*>(nullptr), progress);
    return ns_proc_db_run(src->pixel_proc_db, procedure, nullptr, nullptr, ns_image_pixel_type(src), src->pixels.data,
                          src->width, src->height, src->length, src->row_align, pixel_type, dest->pixels.data, row_align,
                          progress);
}

} // namespace

NsError ns_image_convert(const NsImage* src, uint32_t pixel_type, uint64_t row_align, NsImage* dest, NsProgress* progress)
{
    return imageConvert(src, pixel_type, row_align, dest, progress, "_ns_pixel_proc_convert");
}

NsError ns_image_convert_for_intensity_mask_palette(const NsImage* src, uint32_t pixel_type, uint64_t row_align, NsImage* dest,
                                                    NsProgress* progress)
{
    return imageConvert(src, pixel_type, row_align, dest, progress, "_ns_pixel_proc_convert_for_intensity_mask_palette");
}

NsError ns_image_copy(NsImage* dest, const NsImage* src, const NsPixelRegion* region, NsProgress* progress)
{
    const NsError e = ns_image_allocate(dest, ns_image_pixel_type(src), region ? region->width : src->width,
                                        region ? region->height : src->height, region ? region->length : src->length,
                                        src->row_align);
    if (ns_error_is_failure(e))
        return e;
    return ns_image_copy_pixels(dest, src, region, progress);
}

NsError ns_image_copy_pixels(NsImage* dest, const NsImage* src, const NsPixelRegion* region, NsProgress* progress)
{
    return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_copy", nullptr, nullptr, ns_image_pixel_type(src),
                          src->pixels.data, src->width, src->height, src->length, src->row_align, dest->pixels.data, region,
                          progress);
}

NsError ns_image_get_pixel(const NsImage* image, uint64_t x, uint64_t y, uint64_t z, NsPixel* pixel)
{
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_get_pixel", nullptr, nullptr, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, x, y, z, pixel);
}

NsError ns_image_set_pixel(NsImage* image, uint64_t x, uint64_t y, uint64_t z, const NsPixel* pixel)
{
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_set_pixel", nullptr, nullptr, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, x, y, z, pixel);
}

NsError ns_image_resize(const NsImage* src, uint32_t interp_type, uint64_t width, uint64_t height, uint64_t length,
                        uint64_t row_align, NsImage* dest, NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( src=\"%s\", interp_type=\"%s\", width=%llu, height=%llu, length=%llu, "
                           "row_align=%llu, dest=\"%s\", progress=%p, record=%p )",
                 imageName(src), ns_resize_interp_type_to_string(interp_type), static_cast<unsigned long long>(width),
                 static_cast<unsigned long long>(height), static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(row_align), imageName(dest), static_cast<void*>(progress),
                 static_cast<void*>(record));
    const NsError e = ns_image_allocate(dest, ns_image_pixel_type(src), width, height, length, row_align);
    if (ns_error_is_failure(e))
        return e;
    return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_resize", nullptr, record, ns_image_pixel_type(src),
                          src->pixels.data, src->width, src->height, src->length, src->row_align, interp_type,
                          dest->pixels.data, width, height, length, row_align, progress);
}

NsError ns_image_flip_vertical(NsImage* image, NsProgress* progress, NsClosureRecord* record)
{
    return imageFlip(image, NS_PIXEL_PROC_FLIP_VERTICAL, progress, record);
}

NsError ns_image_flip_horizontal(NsImage* image, NsProgress* progress, NsClosureRecord* record)
{
    return imageFlip(image, NS_PIXEL_PROC_FLIP_HORIZONTAL, progress, record);
}

NsError ns_image_flip_optical_axis(NsImage* image, NsProgress* progress, NsClosureRecord* record)
{
    return imageFlip(image, NS_PIXEL_PROC_FLIP_OPTICAL_AXIS, progress, record);
}

NsError ns_image_subsample(const NsImage* src, NsImage* dest, uint64_t row_align, double scale_x, double scale_y, double scale_z,
                           NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( src=\"%s\", dest=\"%s\", scale={%f,%f,%f}, progress=%p, record=%p )",
                 imageName(src), imageName(dest), scale_x, scale_y, scale_z, static_cast<void*>(progress),
                 static_cast<void*>(record));
    uint64_t w = 0, h = 0, l = 0;
    ns_subsample_dims(src->width, src->height, src->length, &w, &h, &l, scale_x / 100.0, scale_y / 100.0, scale_z / 100.0);
    const NsError e = ns_image_allocate(dest, ns_image_pixel_type(src), w, h, l, row_align);
    if (ns_error_is_failure(e))
        return e;
    return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_subsample", nullptr, record, ns_image_pixel_type(src),
                          src->pixels.data, src->width, src->height, src->length, src->row_align, dest->pixels.data, w, h, l,
                          row_align, scale_x, scale_y, scale_z, progress);
}

void ns_image_copy_rows(NsImage* dest, const NsImage* src)
{
    if (!ns_verify(dest->height >= src->height && dest->row_bytes >= src->row_bytes))
        return;
    for (uint64_t y = 0; y < src->height; ++y)
        std::memcpy(dest->pixels.data + y * dest->row_bytes, src->pixels.data + y * src->row_bytes, size_t(src->row_bytes));
}

void ns_image_slot_destruct(NsImageSlot* slot)
{
    if (slot->finalize)
        slot->finalize(slot->user);
    slot->finalize = nullptr;
    slot->user = nullptr;
    ns_image_clear(&slot->image);
    ns_image_destruct(&slot->image);
    ns_mutex_destruct(&slot->mutex);
}

NsError ns_library_init()
{
    // The raw and TIFF modules write and read through the library's files.
    ns_io_install_file_hooks();
    ns_pixel_tables_init();
    NsMutex* mutex = ns_value_db_mutex();
    // Started already (a second start without a stop between): the registry and its mutex are
    // live and may be held by another thread. Zeroing the mutex would leak it and give the
    // registry's later users a different lock than its present ones.
    if (ns_value_db_is_init() && mutex->constructed)
        return 0;
    ns_mutex_zero(mutex);
    NsError e = ns_mutex_construct(mutex);
    if (!ns_error_is_failure(e))
        e = ns_value_db_init();
    if (ns_error_is_failure(e)) {
        ns_value_db_finalize();
        ns_mutex_destruct(mutex);
        return e;
    }
    ns_value_register_builtins();
    return 0;
}

void ns_library_exit()
{
    ns_value_db_finalize();
    ns_mutex_destruct(ns_value_db_mutex());
}
