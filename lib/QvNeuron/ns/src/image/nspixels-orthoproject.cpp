#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"

#include "lib/QvNeuron/ns/src/std/nscpu.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <cstring>
#include <type_traits>

#define NS_ORTHO_LANES_NS orthoLanesSse2
#include "lib/QvNeuron/ns/src/image/nspixels-orthoLanes.h"
#undef NS_ORTHO_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define NS_ORTHO_LANES_NS orthoLanesAvx2
#define NS_ORTHO_LANES_AVX2
#include "lib/QvNeuron/ns/src/image/nspixels-orthoLanes.h"
#undef NS_ORTHO_LANES_AVX2
#undef NS_ORTHO_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixels-orthoproject"

namespace {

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

// One source row into its XY and XZ rows and its ZY pixel, by maximum or minimum; the rows never
// overlap, which lets the loop run vectorised. (The sum has rows of its own, below.)
template <typename S, typename D, typename Op>
inline uint64_t orthoRow(const S* __restrict s, D* __restrict xy, D* __restrict xz, uint64_t width, D* line)
{
    uint64_t sum = 0;
    D acc = *line;
    for (uint64_t i = 0; i < width; ++i) {
        const D v = D(s[i]);
        Op::apply(xy[i], v);
        Op::apply(xz[i], v);
        Op::apply(acc, v);
        sum += s[i];
    }
    *line = acc;
    return sum;
}

// Up to kOrthoGroup slices of the sum at once (distinct destination slices, in the order given),
// row by row through the vector kernel: the same additions in the same order as one slice at a
// time, with the XY rows read and written once per group.
constexpr unsigned kOrthoGroup = 8;

// Where a group's rows are: row sizes of the source and the three destinations, the region and
// the destinations' first column and row.
struct OrthoGeometry {
    uint64_t srcRow, srcSlice, xyRow, zyRow, xzRow, x0, y0;
    const NsPixelRegion& r;
    explicit OrthoGeometry(const OrthoArgs& a)
        : srcRow(ns_pixel_buffer_row_size(a.srcType, a.width, a.srcAlign)), srcSlice(srcRow * a.height),
          xyRow(ns_pixel_buffer_row_size(a.destType, a.useSrcSize ? a.width : a.region.width, a.xyAlign)),
          zyRow(ns_pixel_buffer_row_size(a.destType, a.useSrcSize ? a.length : a.region.length, a.zyAlign)),
          xzRow(ns_pixel_buffer_row_size(a.destType, a.useSrcSize ? a.width : a.region.width, a.xzAlign)),
          x0(a.useSrcSize ? a.region.x : 0), y0(a.useSrcSize ? a.region.y : 0), r(a.region)
    {
    }
};

template <typename S>
uint64_t orthoSumGroup(const OrthoArgs& a, const uint64_t* zs, const uint64_t* dzs, unsigned k)
{
    const OrthoGeometry g(a);
    const NsPixelRegion& r = g.r;
    const uint64_t srcRow = g.srcRow, srcSlice = g.srcSlice, xyRow = g.xyRow, zyRow = g.zyRow, xzRow = g.xzRow;
    const uint64_t x0 = g.x0, y0 = g.y0;
    const S* src[kOrthoGroup];
    float* xz[kOrthoGroup];
    uint64_t sums[kOrthoGroup];
    for (unsigned m = 0; m < k; ++m)
        xz[m] = reinterpret_cast<float*>(a.xz + dzs[m] * xzRow) + x0;
    const bool avx2 = ns_cpu_use_avx2();
    uint64_t total = 0;
    for (uint64_t j = 0; j < r.height; ++j) {
        for (unsigned m = 0; m < k; ++m)
            src[m] = reinterpret_cast<const S*>(a.src + zs[m] * srcSlice + (r.y + j) * srcRow) + r.x;
        float* xy = reinterpret_cast<float*>(a.xy + (y0 + j) * xyRow) + x0;
        if (avx2)
            orthoLanesAvx2::sumRows<S>(src, k, xy, xz, r.width, sums);
        else
            orthoLanesSse2::sumRows<S>(src, k, xy, xz, r.width, sums);
        auto* zy = reinterpret_cast<float*>(a.zy + (y0 + j) * zyRow);
        for (unsigned m = 0; m < k; ++m) {
            // A side-view sum is the row's exact integer sum added once.
            float line = zy[dzs[m]];
            line += float(sums[m]);
            zy[dzs[m]] = line;
            total += sums[m];
        }
    }
    return total;
}

// The maximum or minimum of up to kOrthoGroup slices, row by row: each slice's row in turn
// through orthoRow while the XY row stays in the cache.
template <typename S, typename D, typename Op>
uint64_t orthoGroup(const OrthoArgs& a, const uint64_t* zs, const uint64_t* dzs, unsigned k)
{
    const OrthoGeometry g(a);
    const NsPixelRegion& r = g.r;
    const uint64_t srcRow = g.srcRow, srcSlice = g.srcSlice, xyRow = g.xyRow, zyRow = g.zyRow, xzRow = g.xzRow;
    const uint64_t x0 = g.x0, y0 = g.y0;
    uint64_t sum = 0;
    for (uint64_t j = 0; j < r.height; ++j) {
        D* xy = reinterpret_cast<D*>(a.xy + (y0 + j) * xyRow) + x0;
        for (unsigned m = 0; m < k; ++m) {
            const S* s = reinterpret_cast<const S*>(a.src + zs[m] * srcSlice + (r.y + j) * srcRow) + r.x;
            D* xz = reinterpret_cast<D*>(a.xz + dzs[m] * xzRow) + x0;
            D* zy = reinterpret_cast<D*>(a.zy + (y0 + j) * zyRow) + dzs[m];
            D line = *zy;
            sum += orthoRow<S, D, Op>(s, xy, xz, r.width, &line);
            *zy = line;
        }
    }
    return sum;
}

// Gathers slices into groups; a destination slice already in the group (a list naming a slice
// twice) starts the next group, so that its rows meet the destinations in the given order.
template <typename S, typename D, typename Op>
struct OrthoGroups {
    const OrthoArgs& a;
    uint64_t zs[kOrthoGroup] = {}, dzs[kOrthoGroup] = {};
    unsigned k = 0;
    uint64_t sum = 0;
    void flush()
    {
        if (k) {
            if constexpr (std::is_same_v<Op, OrthoSum>)
                sum += orthoSumGroup<S>(a, zs, dzs, k);
            else
                sum += orthoGroup<S, D, Op>(a, zs, dzs, k);
        }
        k = 0;
    }
    void add(uint64_t z, uint64_t dz)
    {
        for (unsigned m = 0; m < k; ++m)
            if (dzs[m] == dz)
                flush();
        if (k == kOrthoGroup)
            flush();
        zs[k] = z;
        dzs[k] = dz;
        ++k;
    }
};

template <typename S, typename D, typename Op>
NsError orthoRun(const OrthoArgs& a)
{
    // The title goes to a progress only: printed on every call, a run without one would add a
    // line to the Log window each time.
    if (a.progress) {
        ns_progress_set_title(a.progress, "Orthogonal Projections");
        ns_progress_update(a.progress, 0.0f);
    }
    const NsPixelRegion& r = a.region;
    OrthoGroups<S, D, Op> groups{a};
    uint64_t sum = 0;
    auto slice = [&](uint64_t z, uint64_t dz) { groups.add(z, dz); };
    // The slices gathered so far are projected before a cancel returns, as they were asked for.
    auto finish = [&] {
        groups.flush();
        return sum + groups.sum;
    };
    if (!a.zIndices) {
        for (uint64_t k = 0; k < r.length; ++k) {
            if (a.progress) {
                if (ns_progress_cancelled(a.progress)) {
                    finish();
                    return 0;
                }
                ns_progress_update(a.progress, float(double(k) / double(r.length) * 100.0));
            }
            slice(r.z + k, a.useSrcSize ? r.z + k : k);
        }
        sum = finish();
        *a.numPixels = r.width * r.height * r.length;
        *a.average = *a.numPixels ? double(sum) / double(*a.numPixels) : 0.0;
    } else {
        for (uint64_t i = 0; i < a.numZ; ++i) {
            if (a.progress) {
                if (ns_progress_cancelled(a.progress)) {
                    finish();
                    return 0;
                }
                ns_progress_update(a.progress, float(double(i) / double(a.numZ) * 100.0));
            }
            slice(a.zIndices[i], a.useSrcSize ? a.zIndices[i] : a.zIndices[i] - r.z);
        }
        sum = finish();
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

bool orthoCombinationOk(uint32_t src, uint32_t project, uint32_t dest)
{
    const bool wide = src == NS_PIXEL_LUM_U12 || src == NS_PIXEL_LUM_U16;
    if (src != NS_PIXEL_LUM_U8 && !wide)
        return false;
    if (project == NS_ORTHO_PROJECT_SUM)
        return dest == NS_PIXEL_LUM_F32;
    if (project != NS_ORTHO_PROJECT_MAX && project != NS_ORTHO_PROJECT_MIN)
        return false;
    return wide ? (dest == NS_PIXEL_LUM_U12 || dest == NS_PIXEL_LUM_U16) : dest == NS_PIXEL_LUM_U8;
}

NsError marshalOrthoProject(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 21)
        return ns_error_inval();
    OrthoArgs a;
    a.srcType = ns_value_get_pixel_type(&v[0]);
    a.src = static_cast<const uint8_t*>(ns_value_get_pointer(&v[1]));
    a.width = ns_value_get_size(&v[2]);
    a.height = ns_value_get_size(&v[3]);
    a.length = ns_value_get_size(&v[4]);
    a.srcAlign = ns_value_get_size(&v[5]);
    a.project = ns_value_get_enum(&v[6]);
    a.destType = ns_value_get_pixel_type(&v[7]);
    a.xy = static_cast<uint8_t*>(ns_value_get_pointer(&v[8]));
    a.xyAlign = ns_value_get_size(&v[9]);
    a.zy = static_cast<uint8_t*>(ns_value_get_pointer(&v[10]));
    a.zyAlign = ns_value_get_size(&v[11]);
    a.xz = static_cast<uint8_t*>(ns_value_get_pointer(&v[12]));
    a.xzAlign = ns_value_get_size(&v[13]);
    const NsPixelRegion* region = ns_value_get_pixel_region(&v[14]);
    a.zIndices = static_cast<const uint64_t*>(ns_value_get_pointer(&v[15]));
    a.numZ = ns_value_get_size(&v[16]);
    a.average = static_cast<double*>(ns_value_get_pointer(&v[17]));
    a.numPixels = static_cast<uint64_t*>(ns_value_get_pointer(&v[18]));
    a.useSrcSize = ns_value_get_boolean(&v[19]);
    a.progress = ns_value_get_progress(&v[20]);
    uint64_t size = 0;
    if (!orthoCombinationOk(a.srcType, a.project, a.destType) ||
        !ns_pixel_buffer_size_checked(a.srcType, a.width, a.height, a.length, a.srcAlign, &size)) {
        const char* s = ns_pixel_type_to_string(a.srcType);
        const char* d = ns_pixel_type_to_string(a.destType);
        ns_warning("<2>ns::" NS_MODULE "::__FUNCTION__()::218 Pixel format '%s' ortho-project of type '%s' to pixel format '%s' "
                   "not supported for procedure '%s'.",
                   s ? s : "<unknown>", ns_ortho_project_type_to_string(a.project), d ? d : "<unknown>",
                   "_ns_pixel_proc_ortho_project");
        return ns_error_noimp();
    }
    NsPixelRegion whole;
    a.region = *ns_pixel_region_or_whole(region, &whole, a.width, a.height, a.length);
    // Regions and slice numbers outside the volume would read and write out of bounds.
    if (!ns_pixel_region_verify(&a.region, a.width, a.height, a.length) || !a.average || !a.numPixels)
        return ns_error_inval();
    for (uint64_t i = 0; a.zIndices && i < a.numZ; ++i) {
        const uint64_t z = a.zIndices[i];
        // With the source's size the side and top views hold every slice of the volume.
        const bool inside = a.useSrcSize ? z < a.length : z >= a.region.z && z < a.region.z + a.region.length;
        if (!ns_verify(inside))
            return ns_error_inval();
    }
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( src_pixel_type=\"%s\", src_pixels=%p, width=%llu, height=%llu, length=%llu, "
                           "src_row_align=%llu, project_type=\"%s\", dest_pixel_type=\"%s\", dest_pixels_xy=%p, "
                           "dest_row_align_xy=%llu, dest_pixels_zy=%p, dest_row_align_zy=%llu, dest_pixels_xz=%p, "
                           "dest_row_align_xz=%llu, region=%s, "
                           "z_indices=%p, num_z_indices=%llu, average_intensity=%p, num_pixels=%p, use_src_size=%d, "
                           "progress=%p )",
                 ns_pixel_type_to_string(a.srcType), static_cast<const void*>(a.src), static_cast<unsigned long long>(a.width),
                 static_cast<unsigned long long>(a.height), static_cast<unsigned long long>(a.length),
                 static_cast<unsigned long long>(a.srcAlign), ns_ortho_project_type_to_string(a.project),
                 ns_pixel_type_to_string(a.destType), static_cast<void*>(a.xy), static_cast<unsigned long long>(a.xyAlign),
                 static_cast<void*>(a.zy), static_cast<unsigned long long>(a.zyAlign), static_cast<void*>(a.xz),
                 static_cast<unsigned long long>(a.xzAlign), ns_pixel_region_text(&a.region).text, static_cast<const void*>(a.zIndices),
                 static_cast<unsigned long long>(a.numZ), static_cast<void*>(a.average), static_cast<void*>(a.numPixels),
                 int(a.useSrcSize), static_cast<void*>(a.progress));
    return orthoDispatch(a);
}

const NsClosureParam kOrthoParams[21] = {
    {"src_pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"}, {"width", "nssize"},
    {"height", "nssize"},              {"length", "nssize"},             {"src_row_align", "nssize"},
    {"project_type", "nsenum"},        {"dest_pixel_type", "NsPixelType"}, {"dest_pixels_xy", "nspointer"},
    {"dest_row_align_xy", "nssize"},   {"dest_pixels_zy", "nspointer"},  {"dest_row_align_zy", "nssize"},
    {"dest_pixels_xz", "nspointer"},   {"dest_row_align_xz", "nssize"},  {"region", "NsPixelRegion*"},
    {"z_indices", "nssize*"},          {"num_z_indices", "nssize"},      {"average_intensity", "nsdouble*"},
    {"num_pixels", "nssize*"},         {"use_src_size", "nsboolean"},    {"progress", "nspointer"}};

const NsProc kOrthoProc = {"_ns_pixel_proc_ortho_project",
                           "Orthogonal Projections",
                           "2.0",
                           "Projections of 3D image along the three planes defined by the coordinate axis'. "
                           "Forward(XY),Side(ZY),Top(XZ)",
                           nullptr,
                           nullptr,
                           0,
                           kOrthoParams,
                           21,
                           {nullptr, "void"},
                           marshalOrthoProject};

} // namespace

const char* ns_ortho_project_type_to_string(uint32_t type)
{
    return type == 0 ? "max" : type == 1 ? "min" : type == 2 ? "sum" : "<unknown>";
}

const NsProc* ns_pixel_proc_ortho_project() { return &kOrthoProc; }

uint32_t ns_ortho_project_dest_pixel_type(uint32_t src_type, uint32_t project_type)
{
    if (project_type == NS_ORTHO_PROJECT_MAX || project_type == NS_ORTHO_PROJECT_MIN)
        return src_type;
    return project_type == NS_ORTHO_PROJECT_SUM ? uint32_t(NS_PIXEL_LUM_F32) : 0u;
}

NsError ns_image_ortho_project_create(const NsImage* src, const NsPixelRegion* region, uint64_t dest_xy_row_align,
                                      NsImage* dest_xy, uint64_t dest_zy_row_align, NsImage* dest_zy,
                                      uint64_t dest_xz_row_align, NsImage* dest_xz, uint32_t project_type, bool use_src_size)
{
    const bool fromRegion = !use_src_size && region;
    const uint64_t w = fromRegion ? region->width : src->width;
    const uint64_t h = fromRegion ? region->height : src->height;
    const uint64_t l = fromRegion ? region->length : src->length;
    const uint32_t type = ns_ortho_project_dest_pixel_type(ns_image_pixel_type(src), project_type);
    NsError e = ns_image_allocate(dest_xy, type, w, h, 1, dest_xy_row_align);
    if (!ns_error_is_failure(e))
        e = ns_image_allocate(dest_zy, type, l, h, 1, dest_zy_row_align);
    if (!ns_error_is_failure(e))
        e = ns_image_allocate(dest_xz, type, w, l, 1, dest_xz_row_align);
    return e;
}

void ns_image_ortho_project_init(NsImage* dest_xy, NsImage* dest_zy, NsImage* dest_xz, uint32_t project_type)
{
    const int fill = project_type == NS_ORTHO_PROJECT_MIN ? 255 : 0;
    for (NsImage* d : {dest_xy, dest_zy, dest_xz})
        if (d->pixels.data)
            std::memset(d->pixels.data, fill, size_t(d->pixels.size));
}

NsError ns_image_ortho_project(const NsImage* src, const NsPixelRegion* region, const uint64_t* z_indices,
                               uint64_t num_z_indices, uint64_t dest_xy_row_align, NsImage* dest_xy,
                               uint64_t dest_zy_row_align, NsImage* dest_zy, uint64_t dest_xz_row_align, NsImage* dest_xz,
                               uint32_t project_type, double* average_intensity, uint64_t* num_pixels, bool use_src_size,
                               NsProgress* progress)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( src=\"%s\", region=%p, z_indices=%p, "
                 "num_z_indices=%llu, dest_xy_row_align=%llu, dest_xy=\"%s\", dest_zy_row_align=%llu, dest_zy=\"%s\", "
                 "dest_xz_row_align=%llu, dest_xz=\"%s\", project_type=\"%s\", average_intensity=%p, num_pixels=%p, "
                 "use_src_size=%d, progress=%p )",
                 ns_image_get_name(src), static_cast<const void*>(region), static_cast<const void*>(z_indices),
                 static_cast<unsigned long long>(num_z_indices), static_cast<unsigned long long>(dest_xy_row_align),
                 ns_image_get_name(dest_xy), static_cast<unsigned long long>(dest_zy_row_align), ns_image_get_name(dest_zy),
                 static_cast<unsigned long long>(dest_xz_row_align), ns_image_get_name(dest_xz),
                 ns_ortho_project_type_to_string(project_type), static_cast<void*>(average_intensity),
                 static_cast<void*>(num_pixels), int(use_src_size), static_cast<void*>(progress));
    // Each projection is written in its own image's row layout, whatever alignment the caller names.
    return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_ortho_project", nullptr, nullptr, ns_image_pixel_type(src),
                          src->pixels.data, src->width, src->height, src->length, src->row_align, project_type,
                          ns_ortho_project_dest_pixel_type(ns_image_pixel_type(src), project_type), dest_xy->pixels.data,
                          dest_xy->row_align, dest_zy->pixels.data, dest_zy->row_align, dest_xz->pixels.data, dest_xz->row_align,
                          region, z_indices, num_z_indices, average_intensity, num_pixels, int(use_src_size), progress);
}
