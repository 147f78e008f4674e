#pragma once
// The sum plane's stretch for showing as it was before it ran four lanes at a time, kept word
// for word as the reference the present one must equal bit for bit.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <cfloat>

namespace formerStretch {

inline
NsError stretchSum(const NsImage* acc, NsImage* display, NsImage* eight)
{
    NsError e = ns_image_allocate(display, NS_PIXEL_LUM_F32, acc->width, acc->height, acc->length, acc->row_align);
    if (!ns_error_is_failure(e))
        e = ns_image_allocate(eight, NS_PIXEL_LUM_U8, acc->width, acc->height, acc->length, 4);
    if (ns_error_is_failure(e))
        return e;
    const uint64_t rows = acc->height * acc->length;
    float lo = FLT_MAX, hi = 0.0f;
    for (uint64_t r = 0; r < rows; ++r) {
        const auto* v = reinterpret_cast<const float*>(acc->pixels.data + r * acc->row_bytes);
        for (uint64_t x = 0; x < acc->width; ++x) {
            lo = v[x] < lo ? v[x] : lo;
            hi = v[x] > hi ? v[x] : hi;
        }
    }
    const float width = hi - lo;
    const float scale = width > 0.0f ? 255.0f / width : 0.0f;
    const float offset = 0.0f - lo * scale;
    for (uint64_t r = 0; r < rows; ++r) {
        const auto* v = reinterpret_cast<const float*>(acc->pixels.data + r * acc->row_bytes);
        auto* d = reinterpret_cast<float*>(display->pixels.data + r * display->row_bytes);
        uint8_t* out = eight->pixels.data + r * eight->row_bytes;
        for (uint64_t x = 0; x < acc->width; ++x) {
            const float m = v[x] * scale + offset + 0.5f;
            d[x] = m;
            out[x] = !(m > 0.0f) ? 0 : m >= 255.0f ? 255 : uint8_t(m);
        }
    }
    return 0;
}

} // namespace formerStretch
