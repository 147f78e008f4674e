// A 2048 x 2048 frame into display indices (raw single channel, three-channel RGB merge, float
// ratio) against a plain copy of the same input bytes, OpenCV's cv::LUT (which takes 8-bit input
// only: timed on an 8-bit frame of the same size, next to our own 8-bit render) and OpenCV's
// 16-bit to 8-bit scaling with cv::minMaxLoc for the data range the render also finds. The last benchmark renders from four threads at once, each window
// with its own display range.
#include <benchmark/benchmark.h>

#include "image/core/ImageBase.h"
#include "image/core/renderChannelComposite.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr size_t kPixels = size_t(kSide) * kSide;

template <class T>
std::vector<T> makeFrame(int which)
{
    std::mt19937 rng(1234u + unsigned(which));
    std::vector<T> f(kPixels);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<float> d(0.0f, 3.0f);
        for (auto& v : f)
            v = d(rng);
    } else {
        std::uniform_int_distribution<int> d(0, std::numeric_limits<T>::max() / 4);  // a 14-bit camera
        for (auto& v : f)
            v = T(d(rng));
    }
    return f;
}

// Three frames per type, made once (thread-safe: the four-window benchmark starts with them).
template <class T>
const std::vector<T>& frame(int which)
{
    static const std::vector<T> frames[3] = {makeFrame<T>(0), makeFrame<T>(1), makeFrame<T>(2)};
    return frames[which];
}

struct Window {
    ImageBase part;
    explicit Window(int type)
    {
        part.imageRect = rectT<int>(0, 0, kSide, kSide);
        part.dtype = type;
        part.curLutID = 8000;
    }
};

void copyBytes(benchmark::State& state, size_t bytes)
{
    std::vector<unsigned char> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_CopyU16Frame(benchmark::State& state) { copyBytes(state, kPixels * 2); }
void BM_CopyThreeU16Planes(benchmark::State& state) { copyBytes(state, kPixels * 6); }
void BM_CopyFloatFrame(benchmark::State& state) { copyBytes(state, kPixels * 4); }
void BM_CopyU8Frame(benchmark::State& state) { copyBytes(state, kPixels); }

// Renders once to size the bitmap, then times renders into it.
void timeRenders(benchmark::State& state, Window& w, ChannelComposite& c)
{
    c.prepare = true;
    renderChannelComposite(&w.part, c);
    c.prepare = false;
    for (auto _ : state) {
        renderChannelComposite(&w.part, c);
        benchmark::DoNotOptimize(w.part.dispBuffer.data());
        benchmark::ClobberMemory();
    }
}

void renderRaw(benchmark::State& state, int type, const void* pixels, double lo, double hi)
{
    Window w(type);
    ChannelComposite c;
    c.pixels = pixels;
    c.newMin = &lo;
    c.newMax = &hi;
    timeRenders(state, w, c);
}

#ifdef QV_HAVE_OPENCV
// OpenCV's scaling of the display range 100 .. 12000 into the 256 indices. convertTo rounds to
// the nearest: half an index less makes it truncate, as the render's index rule does (with these
// bounds no value lands on a whole index inside the range, where the two would part).
constexpr double kU16Alpha = 256.0 / (12000 - 100 + 1), kU16Beta = -100 * kU16Alpha - 0.5;
#endif

void BM_RenderRawU16(benchmark::State& state)
{
    Window w(2);
    ChannelComposite c;
    c.pixels = frame<uint16_t>(0).data();
    double lo = 100, hi = 12000;
    c.newMin = &lo;
    c.newMax = &hi;
    timeRenders(state, w, c);
#ifdef QV_HAVE_OPENCV
    // Once, after the timing: the display indices against OpenCV's scaling of the same frame
    // (the peer below), pixel by pixel.
    const cv::Mat src(kSide, kSide, CV_16U, const_cast<uint16_t*>(frame<uint16_t>(0).data()));
    cv::Mat dst;
    src.convertTo(dst, CV_8U, kU16Alpha, kU16Beta);
    int64_t differing = 0, largest = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        const int d = std::abs(int(w.part.dispBuffer.data()[i]) - int(dst.data[i]));
        differing += d != 0;
        largest = std::max<int64_t>(largest, d);
    }
    state.counters["pixels_differing_vs_opencv"] = double(differing);
    state.counters["max_index_diff_vs_opencv"] = double(largest);
#endif
}
void BM_RenderRawU8(benchmark::State& state) { renderRaw(state, 1, frame<uint8_t>(0).data(), 10, 50); }
void BM_RenderRatioFloat(benchmark::State& state) { renderRaw(state, 6, frame<float>(0).data(), 0.5, 2.5); }

void BM_RenderRgbMergeU16(benchmark::State& state)
{
    Window w(2);
    DispLutRecord recs[3];
    for (int k = 0; k < 3; ++k) {
        recs[k].dispMin = 100 * k;
        recs[k].dispMax = 10000 + 1000 * k;
    }
    ChannelComposite c;
    c.composite = true;
    c.pixels = frame<uint16_t>(0).data();
    c.green = frame<uint16_t>(1).data();
    c.blue = frame<uint16_t>(2).data();
    for (int k = 0; k < 3; ++k)
        c.channelRecords[k] = &recs[k];
    timeRenders(state, w, c);
}

// Four windows rendering at once, each with its own display range.
void BM_RenderRawU16FourWindows(benchmark::State& state)
{
    const double lo = 100.0 * state.thread_index(), hi = 12000.0 + 500 * state.thread_index();
    renderRaw(state, 2, frame<uint16_t>(state.thread_index() % 3).data(), lo, hi);
}

#ifdef QV_HAVE_OPENCV
void BM_OpenCvLutU8(benchmark::State& state)
{
    cv::Mat src(kSide, kSide, CV_8U, const_cast<uint8_t*>(frame<uint8_t>(0).data()));
    cv::Mat lut(1, 256, CV_8U), dst(kSide, kSide, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<uint8_t>(i) = uint8_t(i <= 10 ? 0 : i >= 50 ? 255 : 256 * (i - 10) / 41);
    for (auto _ : state) {
        cv::LUT(src, lut, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

void BM_OpenCvScaleU16ToU8(benchmark::State& state)
{
    cv::Mat src(kSide, kSide, CV_16U, const_cast<uint16_t*>(frame<uint16_t>(0).data()));
    cv::Mat dst(kSide, kSide, CV_8U);
    for (auto _ : state) {
        // The render also finds the frame's data range (shown beside the display range): so
        // does the peer.
        double lo = 0, hi = 0;
        src.convertTo(dst, CV_8U, kU16Alpha, kU16Beta);
        cv::minMaxLoc(src, &lo, &hi);
        benchmark::DoNotOptimize(dst.data);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvLutU8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvScaleU16ToU8)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_CopyU16Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRawU16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyU8Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRawU8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyThreeU16Planes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRgbMergeU16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFloatFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRatioFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRawU16FourWindows)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
