// The filter kernels on a 2048 x 2048 unsigned 16-bit frame, one thread, against OpenCV on the
// same frame with one thread (the kernels start none: callers run one call per frame).
#include "image/filters/filterKernels.h"
#include "image/filters/kernelSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSide = 2048;

const std::vector<std::uint16_t>& frame()
{
    static const std::vector<std::uint16_t> f = [] {
        std::vector<std::uint16_t> v(std::size_t(kSide) * kSide);
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> d(0, 4095);
        for (auto& p : v)
            p = std::uint16_t(d(rng));
        return v;
    }();
    return f;
}

void setPixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

const std::int32_t kSmooth[9] = {1, 1, 1, 1, 4, 1, 1, 1, 1};

void BM_Convolve3x3(benchmark::State& state)
{
    std::vector<std::uint16_t> dst(frame().size());
    for (auto _ : state) {
        convolve3x3Frames<std::uint16_t>(frame().data(), 1, 0, dst.data(), {kSide, kSide}, kSide, kSmooth, 12);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_Convolve3x3)->Unit(benchmark::kMillisecond);

void BM_BoxMean(benchmark::State& state)
{
    const int k = int(state.range(0));
    std::vector<std::uint16_t> dst(frame().size());
    for (auto _ : state) {
        boxMean<std::uint16_t>(frame().data(), 1, 0, dst.data(), {kSide, kSide}, kSide, {k, k});
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_BoxMean)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_Median3(benchmark::State& state)
{
    std::vector<std::uint16_t> dst(frame().size());
    for (auto _ : state) {
        medianMinMaxFilter<std::uint16_t>(frame().data(), 1, 0, dst.data(), {kSide, kSide}, kSide, true, false);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_Median3)->Unit(benchmark::kMillisecond);

void BM_Minimum3(benchmark::State& state)
{
    std::vector<std::uint16_t> dst(frame().size());
    for (auto _ : state) {
        medianMinMaxFilter<std::uint16_t>(frame().data(), 1, 0, dst.data(), {kSide, kSide}, kSide, false, true);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_Minimum3)->Unit(benchmark::kMillisecond);

void BM_Binning2x2(benchmark::State& state)
{
    std::vector<std::uint16_t> dst(frame().size() / 4);
    for (auto _ : state) {
        binSum<std::uint16_t>(frame().data(), 1, 0, dst.data(), {2, 2}, {kSide / 2, kSide / 2}, kSide, kSide / 2);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_Binning2x2)->Unit(benchmark::kMillisecond);

// The floor of binning: every second pixel of every second row copied, nothing summed.
void BM_StridedCopy2x2(benchmark::State& state)
{
    std::vector<std::uint16_t> dst(frame().size() / 4);
    const std::uint16_t* src = frame().data();
    for (auto _ : state) {
        for (int y = 0; y < kSide / 2; ++y)
            for (int x = 0; x < kSide / 2; ++x)
                dst[std::size_t(y) * (kSide / 2) + std::size_t(x)] = src[std::size_t(2 * y) * kSide + std::size_t(2 * x)];
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_StridedCopy2x2)->Unit(benchmark::kMillisecond);

// The nine-window edge-preserving smoothing over one frame and over a four-frame temporal window;
// its nearest OpenCV peer is the 5 x 5 median below.
void BM_EdgePreserving(benchmark::State& state)
{
    const int frames = int(state.range(0));
    std::vector<std::uint16_t> src;
    for (int f = 0; f < frames; ++f)
        src.insert(src.end(), frame().begin(), frame().end());
    std::vector<std::uint16_t> dst(frame().size());
    const std::int64_t frameBytes = std::int64_t(frame().size() * sizeof(std::uint16_t));
    for (auto _ : state) {
        edgePreservingSmooth<std::uint16_t>(src.data(), frames, frameBytes, dst.data(), {kSide, kSide}, kSide);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_EdgePreserving)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The same over the whole 16-bit range (values spanning more than the 32-bit spreads allow).
void BM_EdgePreservingFullRange(benchmark::State& state)
{
    static const std::vector<std::uint16_t> full = [] {
        std::vector<std::uint16_t> v(std::size_t(kSide) * kSide);
        std::mt19937 rng(43);
        std::uniform_int_distribution<int> d(0, 65535);
        for (auto& p : v)
            p = std::uint16_t(d(rng));
        return v;
    }();
    std::vector<std::uint16_t> dst(full.size());
    for (auto _ : state) {
        edgePreservingSmooth<std::uint16_t>(full.data(), 1, 0, dst.data(), {kSide, kSide}, kSide);
        benchmark::DoNotOptimize(dst.data());
    }
    setPixels(state);
}
BENCHMARK(BM_EdgePreservingFullRange)->Unit(benchmark::kMillisecond);

// The same kernels held to their SSE2 baseline, for processors without AVX2.
template <void (*bench)(benchmark::State&)>
void onBaseline(benchmark::State& state)
{
    qvkernel::forceBaselineLanes(true);
    bench(state);
    qvkernel::forceBaselineLanes(false);
}
BENCHMARK(onBaseline<BM_BoxMean>)->Name("BM_BoxMeanSse2")->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(onBaseline<BM_Median3>)->Name("BM_Median3Sse2")->Unit(benchmark::kMillisecond);
BENCHMARK(onBaseline<BM_Binning2x2>)->Name("BM_Binning2x2Sse2")->Unit(benchmark::kMillisecond);
BENCHMARK(onBaseline<BM_EdgePreserving>)->Name("BM_EdgePreservingSse2")->Arg(1)->Unit(benchmark::kMillisecond);

// The kernels that also have an AVX-512 variant held to AVX2, for processors without AVX-512.
template <void (*bench)(benchmark::State&)>
void onAvx2(benchmark::State& state)
{
    qvkernel::forceAvx2Lanes(true);
    bench(state);
    qvkernel::forceAvx2Lanes(false);
}
BENCHMARK(onAvx2<BM_EdgePreserving>)->Name("BM_EdgePreservingAvx2")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(onAvx2<BM_EdgePreservingFullRange>)->Name("BM_EdgePreservingFullRangeAvx2")->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_OPENCV
cv::Mat sourceMat()
{
    cv::setNumThreads(1);
    return cv::Mat(kSide, kSide, CV_16UC1, const_cast<std::uint16_t*>(frame().data()));
}

void BM_OpenCvFilter2D(benchmark::State& state)
{
    const cv::Mat src = sourceMat();
    cv::Mat dst(kSide, kSide, CV_16UC1);
    cv::Mat k(3, 3, CV_32F);
    for (int i = 0; i < 9; ++i)
        k.at<float>(i / 3, i % 3) = float(kSmooth[i]) / 12.0f;
    for (auto _ : state) {
        cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
    setPixels(state);
}
BENCHMARK(BM_OpenCvFilter2D)->Unit(benchmark::kMillisecond);

void BM_OpenCvBoxFilter(benchmark::State& state)
{
    const int k = int(state.range(0));
    const cv::Mat src = sourceMat();
    cv::Mat dst(kSide, kSide, CV_16UC1);
    for (auto _ : state) {
        cv::boxFilter(src, dst, -1, cv::Size(k, k), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    setPixels(state);
}
BENCHMARK(BM_OpenCvBoxFilter)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_OpenCvMedianBlur(benchmark::State& state)
{
    const int k = int(state.range(0));
    const cv::Mat src = sourceMat();
    cv::Mat dst(kSide, kSide, CV_16UC1);
    for (auto _ : state) {
        cv::medianBlur(src, dst, k);
        benchmark::DoNotOptimize(dst.data);
    }
    setPixels(state);
}
BENCHMARK(BM_OpenCvMedianBlur)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_OpenCvErode3(benchmark::State& state)
{
    const cv::Mat src = sourceMat();
    cv::Mat dst(kSide, kSide, CV_16UC1);
    for (auto _ : state) {
        cv::erode(src, dst, cv::Mat());
        benchmark::DoNotOptimize(dst.data);
    }
    setPixels(state);
}
BENCHMARK(BM_OpenCvErode3)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
