// The shift-and-rotation and outlier-median kernels of the corrected-frame pipeline against
// OpenCV on the same 2048 x 2048 frame with the same thread count (the argument): warpAffine
// with linear interpolation, and medianBlur, whose window equals the outlier window (the outlier
// step then only compares each pixel with its median).
#include "image/filters/correctionKernels.h"
#include "image/filters/kernelSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSide = 2048;
constexpr double kAngle = 0.1;
constexpr double kShiftX = 3.7, kShiftY = -2.2;

template <typename T>
const std::vector<T>& frame()
{
    static const std::vector<T> f = [] {
        std::vector<T> v(std::size_t(kSide) * kSide);
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> d(0, sizeof(T) == 1 ? 255 : 4095);
        for (auto& p : v)
            p = T(d(rng));
        return v;
    }();
    return f;
}

void setPixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide); }

void BM_ShiftRotate(benchmark::State& state)
{
    qvkernel::setWorkerCount(int(state.range(0)));
    std::vector<std::uint16_t> dst(frame<std::uint16_t>().size());
    const double c = kSide / 2.0;
    for (auto _ : state) {
        qvkernel::shiftRotate(2, frame<std::uint16_t>().data(), dst.data(), rectT<int>(0, 0, kSide, kSide), {c, c},
                              {kShiftX, kShiftY}, kAngle);
        benchmark::DoNotOptimize(dst.data());
    }
    qvkernel::setWorkerCount(0);
    setPixels(state);
}
BENCHMARK(BM_ShiftRotate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Translate(benchmark::State& state)
{
    qvkernel::setWorkerCount(int(state.range(0)));
    std::vector<std::uint16_t> dst(frame<std::uint16_t>().size());
    for (auto _ : state) {
        qvkernel::shiftRotate(2, frame<std::uint16_t>().data(), dst.data(), rectT<int>(0, 0, kSide, kSide), {0, 0},
                              {3, -2}, 0.0);
        benchmark::DoNotOptimize(dst.data());
    }
    qvkernel::setWorkerCount(0);
    setPixels(state);
}
BENCHMARK(BM_Translate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename T>
void outlier(benchmark::State& state)
{
    qvkernel::setWorkerCount(int(state.range(0)));
    const int r = int(state.range(1));
    std::vector<T> dst(frame<T>().size());
    for (auto _ : state) {
        qvkernel::outlierMedian<T>(frame<T>().data(), dst.data(), rectT<int>(0, 0, kSide, kSide), r, 100.0);
        benchmark::DoNotOptimize(dst.data());
    }
    qvkernel::setWorkerCount(0);
    setPixels(state);
}
void BM_OutlierMedianU16(benchmark::State& state) { outlier<std::uint16_t>(state); }
void BM_OutlierMedianU8(benchmark::State& state) { outlier<std::uint8_t>(state); }
BENCHMARK(BM_OutlierMedianU16)->ArgsProduct({{1, 4}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlierMedianU8)->ArgsProduct({{1, 4}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The outlier step held to its SSE2 baseline, for processors without AVX2; one worker.
template <typename T>
void outlierBaseline(benchmark::State& state)
{
    qvkernel::forceBaselineLanes(true);
    outlier<T>(state);
    qvkernel::forceBaselineLanes(false);
}
void BM_OutlierMedianU16Sse2(benchmark::State& state) { outlierBaseline<std::uint16_t>(state); }
void BM_OutlierMedianU8Sse2(benchmark::State& state) { outlierBaseline<std::uint8_t>(state); }
BENCHMARK(BM_OutlierMedianU16Sse2)->ArgsProduct({{1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlierMedianU8Sse2)->ArgsProduct({{1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_CvWarpAffine(benchmark::State& state)
{
    cv::setNumThreads(int(state.range(0)));
    const cv::Mat src(kSide, kSide, CV_16UC1, const_cast<std::uint16_t*>(frame<std::uint16_t>().data()));
    cv::Mat dst(kSide, kSide, CV_16UC1);
    // The same map as the kernel: destination (x, y) samples the source at
    // c + R(x − c + d), R = [[cos, −sin], [sin, cos]].
    const double c = kSide / 2.0, co = std::cos(kAngle), si = std::sin(kAngle);
    const double tx = c + (kShiftX - c) * co - (kShiftY - c) * si;
    const double ty = c + (kShiftX - c) * si + (kShiftY - c) * co;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << co, -si, tx, si, co, ty);
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(-1);
    setPixels(state);
}
BENCHMARK(BM_CvWarpAffine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename T>
void cvMedian(benchmark::State& state, int type)
{
    cv::setNumThreads(int(state.range(0)));
    const cv::Mat src(kSide, kSide, type, const_cast<T*>(frame<T>().data()));
    cv::Mat dst(kSide, kSide, type);
    const int k = 2 * int(state.range(1)) + 1;
    for (auto _ : state) {
        cv::medianBlur(src, dst, k);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(-1);
    setPixels(state);
}
void BM_CvMedianBlurU16(benchmark::State& state) { cvMedian<std::uint16_t>(state, CV_16UC1); }
void BM_CvMedianBlurU8(benchmark::State& state) { cvMedian<std::uint8_t>(state, CV_8UC1); }
// OpenCV's 16-bit median takes windows of 3 and 5 only.
BENCHMARK(BM_CvMedianBlurU16)->ArgsProduct({{1, 4}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMedianBlurU8)->ArgsProduct({{1, 4}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
