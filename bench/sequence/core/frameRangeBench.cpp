// The value range of a frame for display (SeqImageOnDisk::frameMinMax: the shown plane of the
// current z slice, scanned for its smallest and largest value) on one 2048 x 2048 unsigned
// 16-bit frame in memory, against OpenCV's cv::minMaxLoc on the same bytes.
#include <benchmark/benchmark.h>

#include "sequence/core/SeqImageOffline.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <memory>

namespace {

constexpr int kRangeSide = 2048;

SeqImageOffline& rangeImage()
{
    static const std::unique_ptr<SeqImageOffline> image = [] {
        auto img = std::make_unique<SeqImageOffline>(1);
        img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kRangeSide, kRangeSide, 1, 1, 1,
                           [](SeqImageOnDisk* im) -> statusT {
                               auto* px = reinterpret_cast<uint16_t*>(im->data.data());
                               uint32_t r = 777;
                               for (int64_t i = 0; i < im->data.count() / 2; ++i) {
                                   r = r * 1664525u + 1013904223u;
                                   px[i] = uint16_t(r >> 18);
                               }
                               return 0;
                           },
                           nullptr, 0);
        return img;
    }();
    return *image;
}

void rangeBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRangeSide) * kRangeSide * 2);
}

void BM_FrameValueRangeU16(benchmark::State& state)
{
    SeqImageOffline& img = rangeImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(img.frameMinMax(0, 0, 0, false));
    rangeBytes(state);
}
BENCHMARK(BM_FrameValueRangeU16)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_OPENCV
void BM_FrameValueRangeOpenCvMinMaxLoc(benchmark::State& state)
{
    SeqImageOffline& img = rangeImage();
    const cv::Mat m(kRangeSide, kRangeSide, CV_16UC1, img.data.data());
    for (auto _ : state) {
        double lo = 0, hi = 0;
        cv::minMaxLoc(m, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    rangeBytes(state);
}
BENCHMARK(BM_FrameValueRangeOpenCvMinMaxLoc)->Unit(benchmark::kMillisecond);
#endif

} // namespace
