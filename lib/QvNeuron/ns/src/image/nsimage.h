#pragma once
// NsImage: a named volume of one pixel type in one byte array, with the pixel and I/O procedure
// databases that its operations run from; and the library's start and stop.

#include "lib/QvNeuron/ns/src/image/nspixelproc.h"
#include "lib/QvNeuron/ns/src/std/nsstring.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>

enum : uint64_t { NS_IMAGE_FLAG_EXTERNAL = 1, NS_IMAGE_FLAG_GROWABLE_ONLY = 2 };

// Where a logged image operation says it ran, wherever its code lives: the place every logged call
// of the library names, its source path and the word __FUNCTION__ as written (not the function's
// name), so that the log reads alike for all of them.
#define NS_IMAGE_LOG_LOCATION "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__"

struct NsImage {
    NsString name;
    uint64_t width, height, length, row_align;
    NsPixelInfo pixel_info;
    NsByteArray pixels;
    NsProcDb* pixel_proc_db;
    NsProcDb* io_proc_db;
    uint64_t row_bytes, slice_bytes;
    uint64_t flags;
};

void ns_image_construct(NsImage* image);
void ns_image_destruct(NsImage* image);
void ns_image_clear(NsImage* image);
void ns_image_release(NsImage* image);
// Refuses pixel types outside 1..10 and sizes that overflow with (28, 2).
NsError ns_image_allocate(NsImage* image, uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length,
                          uint64_t row_align);
NsError ns_image_set_buffer(NsImage* image, uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length,
                            uint64_t row_align, void* pixels);
NsError ns_image_set_name(NsImage* image, const char* name);
const char* ns_image_get_name(const NsImage* image);
void ns_image_set_pixel_proc_db(NsImage* image, NsProcDb* db);
void ns_image_set_io_proc_db(NsImage* image, NsProcDb* db);

inline uint64_t ns_image_width(const NsImage* i) { return i->width; }
inline uint64_t ns_image_height(const NsImage* i) { return i->height; }
inline uint64_t ns_image_length(const NsImage* i) { return i->length; }
inline uint64_t ns_image_row_align(const NsImage* i) { return i->row_align; }
inline uint32_t ns_image_pixel_type(const NsImage* i) { return i->pixel_info.pixel_type; }
inline uint32_t ns_image_pixel_format_type(const NsImage* i) { return i->pixel_info.format_type; }
inline uint64_t ns_image_pixel_channel_type(const NsImage* i, uint32_t channel) { return i->pixel_info.channels[channel & 3].type; }
inline void* ns_image_pixels(const NsImage* i) { return i->pixels.data; }
inline uint64_t ns_image_pixels_size(const NsImage* i) { return i->pixels.size; }
inline void* ns_image_slice_pixels(const NsImage* i, uint64_t z) { return i->pixels.data + z * i->slice_bytes; }

NsError ns_image_convert(const NsImage* src, uint32_t pixel_type, uint64_t row_align, NsImage* dest, NsProgress* progress);
NsError ns_image_convert_for_intensity_mask_palette(const NsImage* src, uint32_t pixel_type, uint64_t row_align, NsImage* dest,
                                                    NsProgress* progress);
NsError ns_image_copy(NsImage* dest, const NsImage* src, const NsPixelRegion* region, NsProgress* progress);
NsError ns_image_copy_pixels(NsImage* dest, const NsImage* src, const NsPixelRegion* region, NsProgress* progress);
NsError ns_image_get_pixel(const NsImage* image, uint64_t x, uint64_t y, uint64_t z, NsPixel* pixel);
NsError ns_image_set_pixel(NsImage* image, uint64_t x, uint64_t y, uint64_t z, const NsPixel* pixel);
NsError ns_image_resize(const NsImage* src, uint32_t interp_type, uint64_t width, uint64_t height, uint64_t length,
                        uint64_t row_align, NsImage* dest, NsProgress* progress, NsClosureRecord* record);
NsError ns_image_flip_vertical(NsImage* image, NsProgress* progress, NsClosureRecord* record);
NsError ns_image_flip_horizontal(NsImage* image, NsProgress* progress, NsClosureRecord* record);
NsError ns_image_flip_optical_axis(NsImage* image, NsProgress* progress, NsClosureRecord* record);
NsError ns_image_subsample(const NsImage* src, NsImage* dest, uint64_t row_align, double scale_x, double scale_y, double scale_z,
                           NsProgress* progress, NsClosureRecord* record);
void ns_image_copy_rows(NsImage* dest, const NsImage* src);

struct NsImageSlot {
    NsImage image;
    void* user;
    void (*finalize)(void* user);
    NsMutex mutex;
};

void ns_image_slot_destruct(NsImageSlot* slot);
inline uint64_t ns_image_slot_width(const NsImageSlot* s) { return s->image.width; }
inline uint64_t ns_image_slot_height(const NsImageSlot* s) { return s->image.height; }

// Start and stop of the whole library: pixel tables, the value registry with its built-in types.
NsError ns_library_init();
void ns_library_exit();
