#pragma once
// The 3 x 3 x 3 neighbourhood filters (blur, median, stronger blur, invert, blur along z) of 8-,
// 12- and 16-bit luminance volumes, in place, with the rows of each slice split into bands that
// run in parallel.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <cstdint>

enum NsMpFilterType : int32_t {
    NS_MP_FILTER_BLUR = 1,
    NS_MP_FILTER_MEDIAN = 2,
    NS_MP_FILTER_BLUR_MORE = 3,
    NS_MP_FILTER_INVERT = 4,
    NS_MP_FILTER_BLUR_Z = 5,
    NS_MP_FILTER_12_TO_16 = 6,
};

const char* ns_mp_filter_type_to_string(int32_t type);
const NsProc* ns_pixel_proc_mp_filter();
NsError ns_image_mp_filter(NsImage* image, const NsPixelRegion* region, int32_t type, uint64_t num_cpu, NsProgress* progress,
                           NsClosureRecord* record);
