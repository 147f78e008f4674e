// Plane statistics and z projection of a 2048 x 2048 frame: the plain minimum and maximum
// against OpenCV's cv::minMaxLoc, the robust maximum (n = 100) by the heap against the sorted
// insertion it replaces, and the maximum projection of a 100-slice stack of such frames against
// cv::max and against a plain read of the same bytes (the memory bandwidth it cannot beat).
#include <benchmark/benchmark.h>

#include "image/core/frameMinMax.h"
#include "image/core/zCompress.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr size_t kPixels = size_t(kSide) * kSide;

std::vector<uint16_t> frame16(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 16383);
    std::vector<uint16_t> f(kPixels);
    for (auto& v : f)
        v = uint16_t(d(rng));
    return f;
}

const std::vector<uint16_t>& input()
{
    static const std::vector<uint16_t> f = frame16(1);
    return f;
}

void BM_PlaneMinMax16(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(planeMinMax(2, input().data(), kSide, kSide, 0, 0, false));
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixels) * 2);
}
BENCHMARK(BM_PlaneMinMax16);

void BM_RobustHeap16(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(planeMinMax(2, input().data(), kSide, kSide, 0, 0, true));
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixels) * 2);
}
BENCHMARK(BM_RobustHeap16);

// The sorted insertion by a linear search from the low end, as the robust scan used to work.
void BM_RobustSortedInsertion16(benchmark::State& s)
{
    const std::vector<uint16_t>& v = input();
    for (auto _ : s) {
        uint16_t a[101];
        std::fill(a, a + 101, v[0]);
        uint16_t lo = v[0];
        for (const uint16_t p : v) {
            if (p < lo) {
                lo = p;
            } else if (p > a[0]) {
                int i = 0;
                while (i + 1 < 101 && a[i + 1] < p) {
                    a[i] = a[i + 1];
                    ++i;
                }
                a[i] = p;
            }
        }
        benchmark::DoNotOptimize(a[0]);
        benchmark::DoNotOptimize(lo);
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixels) * 2);
}
BENCHMARK(BM_RobustSortedInsertion16);

constexpr int kStackSlices = 100;

// 100 slices of 2048 x 2048 16-bit pixels (800 MiB), made once and shared by the projection, its
// OpenCV peer and the plain read, so all three read the same bytes. The values only need to
// differ between slices and pixels; a cheap generator keeps the set-up short.
const std::vector<std::vector<uint16_t>>& stack16()
{
    static const std::vector<std::vector<uint16_t>> stack = [] {
        std::vector<std::vector<uint16_t>> st(kStackSlices);
        uint32_t x = 2463534242u;
        for (auto& plane : st) {
            plane.resize(kPixels);
            for (auto& v : plane) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                v = uint16_t(x & 16383);
            }
        }
        return st;
    }();
    return stack;
}

void stackBytes(benchmark::State& s)
{
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixels) * 2 * kStackSlices);
}

void BM_ZCompress16(benchmark::State& s)
{
    std::vector<const void*> slices;
    for (const auto& p : stack16())
        slices.push_back(p.data());
    std::vector<uint16_t> out(kPixels);
    for (auto _ : s) {
        zCompressMax(2, slices.data(), kStackSlices, int64_t(kPixels), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    stackBytes(s);
}
BENCHMARK(BM_ZCompress16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading every byte of the stack once, as 64-bit words folded by exclusive or.
void BM_ReadStack16(benchmark::State& s)
{
    for (auto _ : s) {
        uint64_t acc = 0;
        for (const auto& p : stack16()) {
            const auto* w = reinterpret_cast<const uint64_t*>(p.data());
            for (size_t i = 0; i < kPixels / 4; ++i)
                acc ^= w[i];
        }
        benchmark::DoNotOptimize(acc);
    }
    stackBytes(s);
}
BENCHMARK(BM_ReadStack16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_OpenCvMinMaxLoc16(benchmark::State& s)
{
    const cv::Mat m(kSide, kSide, CV_16UC1, const_cast<uint16_t*>(input().data()));
    for (auto _ : s) {
        double lo = 0, hi = 0;
        cv::minMaxLoc(m, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixels) * 2);
}
BENCHMARK(BM_OpenCvMinMaxLoc16);

void BM_OpenCvMaxProjection16(benchmark::State& s)
{
    const auto& stack = stack16();
    cv::Mat out(kSide, kSide, CV_16UC1);
    for (auto _ : s) {
        cv::Mat(kSide, kSide, CV_16UC1, const_cast<uint16_t*>(stack[0].data())).copyTo(out);
        for (int z = 1; z < kStackSlices; ++z)
            cv::max(out, cv::Mat(kSide, kSide, CV_16UC1, const_cast<uint16_t*>(stack[size_t(z)].data())), out);
        benchmark::DoNotOptimize(out.data);
    }
    stackBytes(s);
}
BENCHMARK(BM_OpenCvMaxProjection16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
