#pragma once
// The orthogonal projection kernels as they were before the sum went through the vector rows,
// kept word for word as the reference the present kernel must equal bit for bit.

#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"

#include <cstring>
#include <type_traits>

namespace formerOrtho {

struct OrthoArgs {
    uint32_t srcType;
    const uint8_t* src;
    uint64_t width, height, length, srcAlign;
    uint32_t project;
    uint32_t destType;
    uint8_t* xy;
    uint64_t xyAlign;
    uint8_t* zy;
    uint64_t zyAlign;
    uint8_t* xz;
    uint64_t xzAlign;
    NsPixelRegion region;
    const uint64_t* zIndices;
    uint64_t numZ;
    double* average;
    uint64_t* numPixels;
    bool useSrcSize;
    NsProgress* progress;
};

template <typename D>
struct OrthoMax {
    static void apply(D& d, D v) { d = v > d ? v : d; }
};
template <typename D>
struct OrthoMin {
    static void apply(D& d, D v) { d = v < d ? v : d; }
};
struct OrthoSum {
    static void apply(float& d, float v) { d += v; }
};

// One source row into its XY and XZ rows and its ZY pixel; the rows never overlap, which lets
// the loop run vectorised.
template <typename S, typename D, typename Op>
inline uint64_t orthoRow(const S* __restrict s, D* __restrict xy, D* __restrict xz, uint64_t width, D* line)
{
    uint64_t sum = 0;
    D acc = *line;
    for (uint64_t i = 0; i < width; ++i) {
        const D v = D(s[i]);
        Op::apply(xy[i], v);
        Op::apply(xz[i], v);
        if constexpr (!std::is_same_v<Op, OrthoSum>)
            Op::apply(acc, v);
        sum += s[i];
    }
    // A side-view sum is the row's exact integer sum added once: no chain of float additions
    // (and no rounding at every voxel of the row).
    if constexpr (std::is_same_v<Op, OrthoSum>)
        acc += D(sum);
    *line = acc;
    return sum;
}

// One slice z of the source into the three destinations, at destination slice index dz.
template <typename S, typename D, typename Op>
uint64_t orthoSlice(const OrthoArgs& a, uint64_t z, uint64_t dz)
{
    const uint64_t srcRow = ns_pixel_buffer_row_size(a.srcType, a.width, a.srcAlign);
    const uint64_t srcSlice = srcRow * a.height;
    const NsPixelRegion& r = a.region;
    const uint64_t xyW = a.useSrcSize ? a.width : r.width, zyW = a.useSrcSize ? a.length : r.length;
    const uint64_t xyRow = ns_pixel_buffer_row_size(a.destType, xyW, a.xyAlign);
    const uint64_t zyRow = ns_pixel_buffer_row_size(a.destType, zyW, a.zyAlign);
    const uint64_t xzRow = ns_pixel_buffer_row_size(a.destType, xyW, a.xzAlign);
    const uint64_t x0 = a.useSrcSize ? r.x : 0, y0 = a.useSrcSize ? r.y : 0;
    D* xz = reinterpret_cast<D*>(a.xz + dz * xzRow) + x0;
    uint64_t sum = 0;
    for (uint64_t j = 0; j < r.height; ++j) {
        const S* s = reinterpret_cast<const S*>(a.src + z * srcSlice + (r.y + j) * srcRow) + r.x;
        D* xy = reinterpret_cast<D*>(a.xy + (y0 + j) * xyRow) + x0;
        D* zy = reinterpret_cast<D*>(a.zy + (y0 + j) * zyRow) + dz;
        D line = *zy;
        sum += orthoRow<S, D, Op>(s, xy, xz, r.width, &line);
        *zy = line;
    }
    return sum;
}

template <typename S, typename D, typename Op>
NsError orthoRun(const OrthoArgs& a)
{
    ns_progress_set_title(a.progress, "Orthogonal Projections");
    ns_progress_update(a.progress, 0.0f);
    const NsPixelRegion& r = a.region;
    uint64_t sum = 0;
    if (!a.zIndices) {
        for (uint64_t k = 0; k < r.length; ++k) {
            if (a.progress) {
                if (ns_progress_cancelled(a.progress))
                    return 0;
                ns_progress_update(a.progress, float(double(k) / double(r.length) * 100.0));
            }
            sum += orthoSlice<S, D, Op>(a, r.z + k, a.useSrcSize ? r.z + k : k);
        }
        *a.numPixels = r.width * r.height * r.length;
        *a.average = *a.numPixels ? double(sum) / double(*a.numPixels) : 0.0;
    } else {
        for (uint64_t i = 0; i < a.numZ; ++i) {
            if (a.progress) {
                if (ns_progress_cancelled(a.progress))
                    return 0;
                ns_progress_update(a.progress, float(double(i) / double(a.numZ) * 100.0));
            }
            sum += orthoSlice<S, D, Op>(a, a.zIndices[i], a.useSrcSize ? a.zIndices[i] : a.zIndices[i] - r.z);
        }
        const uint64_t count = a.numZ * r.width * r.height;
        const uint64_t n = *a.numPixels;
        if (count) {
            *a.average = (double(n) * *a.average + double(sum)) / double(n + count);
            *a.numPixels = n + count;
        }
    }
    ns_progress_update(a.progress, 100.0f);
    return 0;
}

NsError orthoDispatch(const OrthoArgs& a)
{
    const bool wide = a.srcType == NS_PIXEL_LUM_U12 || a.srcType == NS_PIXEL_LUM_U16;
    if (a.project == NS_ORTHO_PROJECT_SUM)
        return wide ? orthoRun<uint16_t, float, OrthoSum>(a) : orthoRun<uint8_t, float, OrthoSum>(a);
    if (a.project == NS_ORTHO_PROJECT_MAX)
        return wide ? orthoRun<uint16_t, uint16_t, OrthoMax<uint16_t>>(a) : orthoRun<uint8_t, uint8_t, OrthoMax<uint8_t>>(a);
    return wide ? orthoRun<uint16_t, uint16_t, OrthoMin<uint16_t>>(a) : orthoRun<uint8_t, uint8_t, OrthoMin<uint8_t>>(a);
}

} // namespace formerOrtho
