#include "lib/QvNeuron/ns/src/image/nsprofile.h"
#include "core/arrayT.h"
#include "image/filters/filterKernels.h"
#include "platform/cpuset/qvCpuSet.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsprofile"

namespace {

const double kProfileKernel[5] = {0.039, 0.235, 0.452, 0.235, 0.039};

// The smoothed profile: n values with two cells of margin on each side.
bool profileSmooth(const float* profile, uint64_t n, int passes, std::vector<double>* out)
{
    try {
        std::vector<double> a(size_t(n + 4), 0.0), b(size_t(n + 4), 0.0);
        for (uint64_t i = 0; i < n; ++i)
            a[size_t(i + 2)] = profile[i];
        for (int p = 0; p < passes; ++p) {
            std::fill(b.begin(), b.end(), 0.0);
            for (uint64_t i = 0; i < n; ++i) {
                const double v = a[size_t(i + 2)];
                for (int k = 0; k < 5; ++k)
                    b[size_t(i + uint64_t(k))] += kProfileKernel[k] * v;
            }
            std::swap(a, b);
        }
        *out = std::move(a);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct ProfileBounds {
    int32_t lo, hi, extent;
};

ProfileBounds profileBounds(const NsVoxelBuffer* vb, const NsBox3s* box, int axis)
{
    const int32_t sizes[3] = {vb->width, vb->height, vb->length};
    const int32_t c1[3] = {box->c1.x, box->c1.y, box->c1.z}, c2[3] = {box->c2.x, box->c2.y, box->c2.z};
    ProfileBounds r;
    r.extent = sizes[axis];
    r.lo = std::max(0, std::min(c1[axis], c2[axis]));
    r.hi = std::min(r.extent - 1, std::max(c1[axis], c2[axis]));
    return r;
}

void profileFill(const NsVoxelBuffer* vb, const NsBox3s* box, int axis, int32_t a, int32_t b, float* profile, NsProgress* progress)
{
    const ProfileBounds r = profileBounds(vb, box, axis);
    for (int32_t i = 0; i < r.extent; ++i)
        profile[i] = 0.0f;
    ns_progress_num_iters(progress, uint64_t(std::max(0, r.hi - r.lo + 1)));
    ns_progress_begin(progress);
    for (int32_t i = r.lo; i <= r.hi; ++i) {
        uint64_t v = 0;
        if (axis == 0)
            v = vb->get(vb, i, b, a);
        else if (axis == 1)
            v = vb->get(vb, a, i, b);
        else
            v = vb->get(vb, a, b, i);
        profile[i] = float(v);
        ns_progress_next_iter(progress);
    }
    ns_progress_end(progress);
}

// The fixed coordinates must address a voxel of the volume: the box may not, the point must.
bool profileArgumentsOk(const NsVoxelBuffer* vb, int32_t a, int32_t b, int axis)
{
    if (!vb->get || axis < 0 || axis > 2)
        return false;
    const int32_t sizes[3] = {vb->width, vb->height, vb->length};
    const int ia = axis == 0 ? 2 : 0, ib = axis == 2 ? 1 : axis == 0 ? 1 : 2;
    return a >= 0 && a < sizes[ia] && b >= 0 && b < sizes[ib];
}

NsError profileBuild(const NsImage* image, const NsBox3s* box, int32_t a, int32_t b, int axis, NsByteArray* storage,
                     NsProgress* progress, uint64_t* n)
{
    NsVoxelBuffer vb;
    NsError e = ns_voxel_buffer_init(&vb, image);
    if (ns_error_is_failure(e))
        return e;
    if (!profileArgumentsOk(&vb, a, b, axis))
        return ns_error_inval();
    const int32_t sizes[3] = {vb.width, vb.height, vb.length};
    *n = uint64_t(sizes[axis]);
    e = ns_byte_array_construct(storage, *n * sizeof(float));
    if (ns_error_is_failure(e))
        return e;
    if (*n)
        profileFill(&vb, box, axis, a, b, reinterpret_cast<float*>(storage->data), progress);
    return 0;
}

// The CPUs the process may run on, as every team of the program is sized.
unsigned profileProcessors() { return unsigned(qvUsableCpuCount()); }

struct ClassSums {
    double below = 0, above = 0;
    uint64_t nBelow = 0, nAbove = 0;
};

// The per-processor slots of the class sums, made once per threshold and reused by every pass.
struct ClassSlots {
    explicit ClassSlots(int32_t workers)
        : upperSums(workers, true), lowerSums(workers, true), upperCounts(workers, true), lowerCounts(workers, true)
    {
    }
    heapT<double> upperSums, lowerSums;
    heapT<int> upperCounts, lowerCounts;
};

// The class sums of one pass: the image filters' class-sum kernel over one slice per processor
// (slice length n / P rounded up), its slots added in worker order. Runs longer than a 32-bit
// count are summed block by block.
ClassSums profileClassPass(const float* values, uint64_t n, double T, ClassSlots& slots)
{
    const int32_t P = int32_t(slots.upperSums.count());
    ClassSums total;
    constexpr uint64_t kBlock = uint64_t(1) << 30;
    for (uint64_t from = 0; from < n; from += kBlock) {
        const int32_t m = int32_t(std::min(kBlock, n - from));
        const IntermeansContext context{slots.upperSums, slots.upperCounts, slots.lowerSums, slots.lowerCounts,
                                        values + from,   T,                 int32_t((int64_t(m) + P - 1) / P), m};
        dispatch_apply(size_t(P), dispatch_get_global_queue(0, 0),
                       [&context](size_t worker) { intermeansClassSums(context, int64_t(worker)); });
        for (int32_t w = 0; w < P; ++w) {
            total.below += slots.lowerSums.data()[w];
            total.above += slots.upperSums.data()[w];
            total.nBelow += uint64_t(slots.lowerCounts.data()[w]);
            total.nAbove += uint64_t(slots.upperCounts.data()[w]);
        }
    }
    return total;
}

struct ThresholdResult {
    double threshold, half, fraction, contrast;
};

ThresholdResult profileIterate(const float* values, uint64_t n, double T, double kHalf, ClassSlots& slots)
{
    ThresholdResult r{};
    for (;;) {
        const ClassSums s = profileClassPass(values, n, T, slots);
        if (s.nBelow == 0) {
            r = {double(values[0]), 0.0, 1.0, 0.0};
        } else {
            const double mb = s.below / double(s.nBelow);
            const double ma = s.nAbove ? s.above / double(s.nAbove) : 0.0;
            const double f = double(s.nAbove) / double(n);
            const double h = (ma - mb) * 0.5;
            r = {(mb + ma) * 0.5, h, f, f > 0.0 ? h / f / kHalf : 0.0};
        }
        if (!(std::fabs(T - r.threshold) > 0.001))
            return r;
        T = r.threshold;
    }
}

} // namespace

void _ns_profile_x(const NsVoxelBuffer* vb, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress)
{
    profileFill(vb, box, 0, a, b, profile, progress);
}

void _ns_profile_y(const NsVoxelBuffer* vb, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress)
{
    profileFill(vb, box, 1, a, b, profile, progress);
}

void _ns_profile_z(const NsVoxelBuffer* vb, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress)
{
    profileFill(vb, box, 2, a, b, profile, progress);
}

uint32_t ns_profile_peak(const float* profile, uint64_t n, int passes)
{
    if (n < 1)
        return 0;
    std::vector<double> s;
    if (!profileSmooth(profile, n, passes, &s))
        return uint32_t(-1);
    uint64_t first = 0, last = 0;
    double best = s[2];
    for (uint64_t i = 1; i < n; ++i) {
        const double v = s[size_t(i + 2)];
        if (v > best) {
            best = v;
            first = last = i;
        } else if (v == best) {
            last = i;
        }
    }
    return uint32_t((first + last) / 2);
}

int16_t* ns_profile_local_maxima(const float* profile, uint64_t n, int passes, uint64_t* count, double fraction)
{
    *count = 0;
    std::vector<double> s;
    if (!profileSmooth(profile, n, passes, &s))
        return nullptr;
    auto* out = static_cast<int16_t*>(std::malloc(size_t(std::max<uint64_t>(1, n)) * sizeof(int16_t)));
    if (!out)
        return nullptr;
    if (n == 0)
        return out;
    uint64_t m = 0;
    for (uint64_t i = 1; i < n; ++i)
        if (s[size_t(i + 2)] > s[size_t(m + 2)])
            m = i;
    const double level = fraction * double(profile[m]);
    for (uint64_t i = 0; i < n; ++i) {
        const double left = i > 0 ? s[size_t(i + 1)] : 0.0;
        const double right = i + 1 < n ? s[size_t(i + 3)] : 0.0;
        const double v = s[size_t(i + 2)];
        if (double(profile[i]) >= level && v >= left && v >= right && profile[i] != 0.0f)
            out[(*count)++] = int16_t(i);
    }
    return out;
}

NsError ns_profile_find_seed(const NsImage* image, const NsBox3s* box, int32_t a, int32_t b, int axis, int16_t* index,
                             NsProgress* progress)
{
    NsByteArray storage;
    uint64_t n = 0;
    NsError e = profileBuild(image, box, a, b, axis, &storage, progress, &n);
    if (ns_error_is_failure(e))
        return e;
    const uint32_t peak = ns_profile_peak(reinterpret_cast<float*>(storage.data), n, 5);
    ns_byte_array_destruct(&storage);
    if (peak == uint32_t(-1))
        return ns_error_nomem();
    *index = int16_t(peak);
    return 0;
}

NsError ns_profile_find_peaks(const NsImage* image, const NsBox3s* box, int32_t a, int32_t b, int axis, int16_t** peaks,
                              uint64_t* count, NsProgress* progress)
{
    NsByteArray storage;
    uint64_t n = 0;
    *peaks = nullptr;
    *count = 0;
    NsError e = profileBuild(image, box, a, b, axis, &storage, progress, &n);
    if (ns_error_is_failure(e))
        return e;
    *peaks = ns_profile_local_maxima(reinterpret_cast<float*>(storage.data), n, 5, count, 0.6);
    ns_byte_array_destruct(&storage);
    return *peaks ? 0 : ns_error_nomem();
}

void floatTwoClassThreshold(float* values, uint64_t n, NsThresholdStats* stats, int clamp, double k)
{
    if (n == 0) {
        *stats = NsThresholdStats{0, 0, 0, 0, 0};
        return;
    }
    double sum = 0.0;
    for (uint64_t i = 0; i < n; ++i)
        sum += values[i];
    const double mean = sum / double(n);
    const double kHalf = k / 2.0;
    ClassSlots slots(std::max<int32_t>(1, int32_t(profileProcessors())));
    const ThresholdResult r = profileIterate(values, n, mean, kHalf, slots);
    *stats = {float(r.threshold), float(mean), float(r.half), float(r.fraction), float(r.contrast)};
    if (clamp) {
        const double lo = std::min(r.threshold - r.half, r.threshold + r.half);
        const double hi = std::max(r.threshold - r.half, r.threshold + r.half);
        for (uint64_t i = 0; i < n; ++i) {
            const double v = values[i];
            values[i] = float(v > hi ? hi : std::max(v, lo));
        }
        const ThresholdResult q = profileIterate(values, n, r.threshold, kHalf, slots);
        if (double(stats->threshold) > q.threshold) {
            stats->threshold = float(q.threshold);
            stats->half_separation = float(q.half);
            stats->fraction_above = float(q.fraction);
            stats->contrast = float(q.contrast);
        }
    }
}
