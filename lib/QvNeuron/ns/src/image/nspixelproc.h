#pragma once
// The pixel procedures run by name through a procedure database: get and set pixel, convert,
// convert for the intensity mask palette, copy, flip, resize and subsample. Every procedure takes
// the buffer geometry first (pixel type, pixels, width, height, length, row alignment); an
// unsupported pixel type is refused with (81, 1), a region outside the volume with (28, 2), and a
// cancel returns 0 with the work done so far.

#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/std/nsclosure.h"

#include <cstdint>

enum : int32_t { NS_PIXEL_PROC_FLIP_VERTICAL = 0, NS_PIXEL_PROC_FLIP_HORIZONTAL = 1, NS_PIXEL_PROC_FLIP_OPTICAL_AXIS = 2 };
enum : uint32_t { NS_RESIZE_INTERP_NEAREST_NEIGHBOR = 0 };

const char* ns_flip_type_to_string(int32_t type);
const char* ns_resize_interp_type_to_string(uint32_t type);

const NsProc* ns_pixel_proc_get_pixel();
const NsProc* ns_pixel_proc_set_pixel();
const NsProc* ns_pixel_proc_convert();
const NsProc* ns_pixel_proc_convert_for_intensity_mask_palette();
const NsProc* ns_pixel_proc_copy();
const NsProc* ns_pixel_proc_flip();
const NsProc* ns_pixel_proc_resize();
const NsProc* ns_pixel_proc_subsample();

// Registers every standard pixel procedure that the database does not hold yet (and first the
// value types they take).
NsError ns_pixel_proc_db_register_std(NsProcDb* db);

// Destination size of a subsample: ceil(n × s) per axis, at least 1; scales are fractions.
void ns_subsample_dims(uint64_t xdim, uint64_t ydim, uint64_t zdim, uint64_t* w, uint64_t* h, uint64_t* l, double sx,
                       double sy, double sz);
