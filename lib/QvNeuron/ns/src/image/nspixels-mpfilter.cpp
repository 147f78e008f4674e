#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixels-mpfilter"

namespace {

const int kMpSteps[26][3] = {{0, 0, 1},   {0, 0, -1},  {0, -1, 0},  {0, 1, 0},  {-1, 0, 0},   {1, 0, 0},   {-1, 0, 1},
                             {1, 0, 1},   {0, 1, 1},   {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0},   {1, 1, 0},   {0, -1, -1},
                             {-1, 0, -1}, {1, 0, -1},  {0, 1, -1},  {-1, -1, 1}, {1, -1, 1},  {-1, 1, 1},  {1, 1, 1},
                             {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {0, -1, 1}};

const char* const kMpNames[6] = {"Blur - MP", "Median - MP", "Blur More - MP", "Invert - MP", "Z-Blur - MP", "12 to 16 - MP"};

struct MpGeometry {
    int64_t width, height, length;
    int64_t rowStride;   // elements per row, with the row alignment
    int64_t sliceStride; // elements per slice
    int64_t offsets[26];
    bool twelveBit;
};

template <typename T>
T mpVoxel(const T* p, const MpGeometry& g, int64_t x, int64_t y, int64_t z)
{
    return p[z * g.sliceStride + y * g.rowStride + x];
}

// The neighbours used at (x, y, z) among the first `count` table entries, after the voxel itself.
template <typename T>
int mpGather(const T* p, const MpGeometry& g, int64_t x, int64_t y, int64_t z, int count, T* out)
{
    const int64_t at = z * g.sliceStride + y * g.rowStride + x;
    const bool interior = x >= 1 && x <= g.width - 2 && y >= 1 && y <= g.height - 2 && z >= 1 && z <= g.length - 2;
    int n = 0;
    if (interior) {
        for (int k = 0; k < count; ++k)
            out[n++] = p[at + g.offsets[k]];
        return n;
    }
    for (int k = 0; k < count; ++k) {
        const int64_t nx = x + kMpSteps[k][0], ny = y + kMpSteps[k][1], nz = z + kMpSteps[k][2];
        if (nx >= 0 && nx < g.width && ny >= 0 && ny < g.height && nz >= 0 && nz < g.length)
            out[n++] = p[at + g.offsets[k]];
    }
    return n;
}

template <typename T>
T mpKernel(int32_t type, const T* p, const MpGeometry& g, int64_t x, int64_t y, int64_t z, double maxValue)
{
    const T value = mpVoxel(p, g, x, y, z);
    T around[27];
    switch (type) {
    case NS_MP_FILTER_INVERT:
        if (sizeof(T) == 1)
            return T(255 - value);
        return g.twelveBit ? T(uint32_t(4095 - int32_t(value)) & 0xFFFF) : T(65535 - value);
    case NS_MP_FILTER_MEDIAN: {
        around[0] = value;
        const int n = 1 + mpGather(p, g, x, y, z, 26, around + 1);
        const int k = (n - 1) / 2;
        std::nth_element(around, around + k, around + n);
        return around[k];
    }
    default: {
        const int count = type == NS_MP_FILTER_BLUR ? 6 : type == NS_MP_FILTER_BLUR_MORE ? 26 : 2;
        const double w = type == NS_MP_FILTER_BLUR_Z ? 2.0 : 4.0;
        const int n = mpGather(p, g, x, y, z, count, around);
        double s = w * double(value);
        for (int i = 0; i < n; ++i)
            s += double(around[i]);
        return T(std::min(std::trunc(s / (w + double(n)) + 0.5), maxValue));
    }
    }
}

template <typename T>
NsError mpDriver(T* pixels, const MpGeometry& g, const NsPixelRegion& r, int32_t type, uint64_t numCpu, NsProgress* progress)
{
    if (r.width == 0 || r.height == 0 || r.length == 0)
        return 0;
    int64_t workers = int64_t(int32_t(numCpu));
    if (workers < 1)
        workers = 1;
    workers = std::min<int64_t>(workers, int64_t(r.height));
    std::vector<T> buffers[2];
    try {
        buffers[0].resize(size_t(r.width * r.height));
        buffers[1].resize(size_t(r.width * r.height));
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    const double maxValue = sizeof(T) == 1 ? 255.0 : 65535.0;
    const int64_t R = int64_t(r.height) / workers;
    int current = 0;
    auto writeBack = [&](const std::vector<T>& buffer, uint64_t z) {
        for (uint64_t j = 0; j < r.height; ++j)
            std::memcpy(pixels + int64_t(z) * g.sliceStride + int64_t(r.y + j) * g.rowStride + int64_t(r.x),
                        buffer.data() + j * r.width, size_t(r.width) * sizeof(T));
    };
    for (uint64_t z = r.z; z < r.z + r.length; ++z) {
        current = 1 - current;
        if (progress) {
            if (ns_progress_cancelled(progress))
                return 0;
            ns_progress_update(progress, float(z - r.z) / float(r.length) * 100.0f);
        }
        T* out = buffers[current].data();
        // The same bands as one thread per band, run as a parallel loop.
        tbb::parallel_for(int64_t(0), workers, [&](int64_t i) {
            const int64_t first = i * R;
            const int64_t rows = i == workers - 1 ? int64_t(r.height) - first : R;
            for (int64_t j = first; j < first + rows; ++j) {
                T* o = out + j * int64_t(r.width);
                const int64_t y = int64_t(r.y) + j;
                for (uint64_t i2 = 0; i2 < r.width; ++i2)
                    o[i2] = mpKernel<T>(type, pixels, g, int64_t(r.x + i2), y, int64_t(z), maxValue);
            }
        });
        if (z > r.z)
            writeBack(buffers[1 - current], z - 1);
    }
    writeBack(buffers[current], r.z + r.length - 1);
    return 0;
}

NsError marshalMpFilter(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 10)
        return ns_error_inval();
    const uint32_t pixelType = ns_value_get_pixel_type(&v[0]);
    void* pixels = ns_value_get_pointer(&v[1]);
    const uint64_t width = ns_value_get_size(&v[2]), height = ns_value_get_size(&v[3]), length = ns_value_get_size(&v[4]);
    const uint64_t rowAlign = ns_value_get_size(&v[5]);
    const int32_t type = ns_value_get_int(&v[6]);
    const uint64_t numCpu = ns_value_get_size(&v[7]);
    const NsPixelRegion* region = ns_value_get_pixel_region(&v[8]);
    NsProgress* progress = ns_value_get_progress(&v[9]);
    uint64_t size = 0;
    if ((pixelType != NS_PIXEL_LUM_U8 && pixelType != NS_PIXEL_LUM_U12 && pixelType != NS_PIXEL_LUM_U16) ||
        !ns_pixel_buffer_size_checked(pixelType, width, height, length, rowAlign, &size)) {
        const char* text = ns_pixel_type_to_string(pixelType);
        ns_warning("<2>ns::" NS_MODULE "::__FUNCTION__()::238 Pixel format '%s' not supported for procedure '%s'.",
                   text ? text : "<unknown>", "_ns_pixel_proc_mp_filter");
        return ns_error_noimp();
    }
    NsPixelRegion whole;
    const NsPixelRegion r = *ns_pixel_region_or_whole(region, &whole, width, height, length);
    if (!ns_pixel_region_verify(&r, width, height, length))
        return ns_error_inval();
    const char* name = ns_mp_filter_type_to_string(type);
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( pixel_type=\"%s\", pixels=%p, width=%llu, height=%llu, length=%llu, "
                           "row_align=%llu, type=\"%s\", num_cpu=%llu, region=%s, progress=%p )",
                 ns_pixel_type_to_string(pixelType), pixels, static_cast<unsigned long long>(width),
                 static_cast<unsigned long long>(height), static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(rowAlign), name ? name : "", static_cast<unsigned long long>(numCpu),
                 ns_pixel_region_text(&r).text, static_cast<void*>(progress));
    if (progress && name)
        ns_progress_set_title(progress, name);
    // Type 6 and unknown types have no operation.
    if (type < NS_MP_FILTER_BLUR || type > NS_MP_FILTER_BLUR_Z)
        return ns_error_noimp();
    MpGeometry g;
    g.width = int64_t(width);
    g.height = int64_t(height);
    g.length = int64_t(length);
    const uint64_t elem = pixelType == NS_PIXEL_LUM_U8 ? 1 : 2;
    g.rowStride = int64_t(ns_pixel_buffer_row_size(pixelType, width, rowAlign) / elem);
    g.sliceStride = g.rowStride * g.height;
    g.twelveBit = pixelType == NS_PIXEL_LUM_U12;
    for (int k = 0; k < 26; ++k)
        g.offsets[k] = kMpSteps[k][2] * g.sliceStride + kMpSteps[k][1] * g.rowStride + kMpSteps[k][0];
    if (pixelType == NS_PIXEL_LUM_U8)
        return mpDriver(static_cast<uint8_t*>(pixels), g, r, type, numCpu, progress);
    return mpDriver(static_cast<uint16_t*>(pixels), g, r, type, numCpu, progress);
}

const NsClosureParam kMpParams[10] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"}, {"width", "nssize"},
                                      {"height", "nssize"},          {"length", "nssize"},    {"row_align", "nssize"},
                                      {"type", "nsint"},             {"num_cpu", "nssize"},   {"region", "NsPixelRegion*"},
                                      {"progress", "NsProgress*"}};

const NsProc kMpProc = {"_ns_pixel_proc_mp_filter", nullptr, "1.0", nullptr, nullptr, nullptr, 0, kMpParams, 10,
                        {nullptr, "void"}, marshalMpFilter};

} // namespace

const char* ns_mp_filter_type_to_string(int32_t type) { return type >= 1 && type <= 6 ? kMpNames[type - 1] : nullptr; }
const NsProc* ns_pixel_proc_mp_filter() { return &kMpProc; }

NsError ns_image_mp_filter(NsImage* image, const NsPixelRegion* region, int32_t type, uint64_t num_cpu, NsProgress* progress,
                           NsClosureRecord* record)
{
    const char* name = ns_mp_filter_type_to_string(type);
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( image=\"%s\", region=%p, type=\"%s\", num_cpu=%llu, "
                 "progress=%p, record=%p )",
                 ns_image_get_name(image), static_cast<const void*>(region), name ? name : "",
                 static_cast<unsigned long long>(num_cpu), static_cast<void*>(progress), static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_mp_filter", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, type, num_cpu,
                          region, progress);
}
