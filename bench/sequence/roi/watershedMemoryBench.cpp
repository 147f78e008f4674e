// Peak heap memory of one watershed segmentation of a 2048 x 2048 float plane with 2,000 bright
// blobs, measured, next to what a layout of one 88-byte pixel record plus an 8-byte pointer per
// pixel would hold (2048^2 x 96 bytes, about 403 MB) before its queue nodes.
//
// The binary replaces the C library's allocation functions with counting ones that pass on to
// the library's own (__libc_malloc and friends): every heap block of the program, from
// operator new, the standard containers and the heap arrays alike, goes through malloc, calloc,
// realloc or an aligned variant. The live byte count is the blocks' usable sizes, so the peak
// includes the allocator's rounding. The input plane is made before counting starts.
#include "sequence/roi/Watershed.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> gLive{0}, gPeak{0};

void counted(void* p)
{
    if (!p)
        return;
    const int64_t now = gLive.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                        int64_t(malloc_usable_size(p));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void released(void* p)
{
    if (p)
        gLive.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    counted(p);
    return p;
}

void* calloc(size_t k, size_t n)
{
    void* p = __libc_calloc(k, n);
    counted(p);
    return p;
}

void* realloc(void* old, size_t n)
{
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p) {
        gLive.fetch_sub(before, std::memory_order_relaxed);
        counted(p);
    } else if (n == 0 && old) {
        gLive.fetch_sub(before, std::memory_order_relaxed);
    }
    return p;
}

void free(void* p)
{
    released(p);
    __libc_free(p);
}

void* memalign(size_t align, size_t n)
{
    void* p = __libc_memalign(align, n);
    counted(p);
    return p;
}

void* aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n)
{
    if (align < sizeof(void*) || (align & (align - 1)) != 0)
        return EINVAL;
    void* p = memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

namespace {

constexpr int kSide = 2048, kBlobs = 2000;
constexpr double kLayoutBytesPerPixel = 88 + 8;

// Gaussian blobs of radius 3-8 pixels and heights 100-1000 on a dark, slightly uneven
// background, so the flood meets plateaus, valleys between touching blobs and single peaks.
const matT<float>& blobPlane()
{
    static const matT<float> plane = [] {
        matT<float> m;
        m.setShape(kSide, kSide, true);
        std::mt19937 rng(16);
        std::uniform_real_distribution<double> pos(0, kSide), sigma(3, 8), height(100, 1000);
        float* v = m.data();
        for (int b = 0; b < kBlobs; ++b) {
            const double cx = pos(rng), cy = pos(rng), s = sigma(rng), a = height(rng);
            const int r = int(std::ceil(3 * s));
            for (int y = std::max(0, int(cy) - r); y <= std::min(kSide - 1, int(cy) + r); ++y)
                for (int x = std::max(0, int(cx) - r); x <= std::min(kSide - 1, int(cx) + r); ++x) {
                    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    v[int64_t(y) * kSide + x] += float(a * std::exp(-d2 / (2 * s * s)));
                }
        }
        std::uniform_int_distribution<int> floorNoise(0, 3);
        for (int64_t i = 0; i < int64_t(kSide) * kSide; ++i)
            v[i] += float(floorNoise(rng));
        return m;
    }();
    return plane;
}

void report(benchmark::State& state, int64_t peak)
{
    const double layout = kLayoutBytesPerPixel * double(kSide) * double(kSide);
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["layout_MB"] = layout / 1e6;
    state.counters["peak_per_layout"] = double(peak) / layout;
    state.counters["bytes_per_pixel"] = double(peak) / (double(kSide) * double(kSide));
}

// The flood and the line mask alone.
void BM_WatershedLinesPeakMemory(benchmark::State& state)
{
    const matT<float>& plane = blobPlane();
    int64_t peak = 0;
    for (auto _ : state) {
        matT<uint8_t> lines;
        gPeak.store(gLive.load());
        const int64_t base = gLive.load();
        const int st = Watershed<float>::watershedLines(plane, lines);
        benchmark::DoNotOptimize(st);
        peak = std::max(peak, gPeak.load() - base);
    }
    report(state, peak);
}
BENCHMARK(BM_WatershedLinesPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole segmentation: lines, the particle mask and the labelled particles, as the automatic
// placement and the segmentation window run it.
void BM_WatershedSegmentPeakMemory(benchmark::State& state)
{
    const matT<float>& plane = blobPlane();
    int64_t peak = 0;
    size_t particles = 0;
    for (auto _ : state) {
        const int64_t base = gLive.load();
        gPeak.store(base);
        {
            ParticleSet set;
            const int st = Watershed<float>::segment(plane, set);
            benchmark::DoNotOptimize(st);
            particles = set.particles.size();
        }
        peak = std::max(peak, gPeak.load() - base);
    }
    report(state, peak);
    state.counters["particles"] = double(particles);
}
BENCHMARK(BM_WatershedSegmentPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
