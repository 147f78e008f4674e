// ROI time courses of 50 ROIs in 4 channels of 512 x 512 unsigned 16-bit frames (the whole
// computation, both passes) against a plain summing pass over the same frames and against
// cv::mean with each ROI's mask, each spread over the frames with the same dispatch. The issue's
// 2,000 frames take 4 GiB; the run uses kFrames frames (the ratios do not depend on the count).
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 512, kChannels = 4, kRois = 50;
constexpr int64_t kFrames = 100;

SeqImageOffline& image()
{
    static SeqImageOffline* img = [] {
        auto* s = new SeqImageOffline(1);
        s->setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, kChannels, kFrames, 1,
                         [](SeqImageOnDisk* im) -> statusT {
                             std::mt19937 rng(5);
                             std::uniform_int_distribution<int> d(0, 4000);
                             for (int64_t f = 0; f < im->frameCount; ++f)
                                 for (int c = 0; c < kChannels; ++c) {
                                     auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                     for (int i = 0; i < kSide * kSide; ++i)
                                         p[i] = uint16_t(d(rng));
                                 }
                             return 0;
                         },
                         nullptr, 0);
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> at(0, kSide - 41), size(10, 40);
        for (int r = 0; r < kRois; ++r)
            s->roiList.add(Roi(rectT<double>(at(rng), at(rng), size(rng), size(rng))));
        installTimeCourseComputation();
        return s;
    }();
    return *img;
}

void BM_RoiTimeCourses(benchmark::State& state)
{
    SeqImageOffline& img = image();
    for (auto _ : state)
        benchmark::DoNotOptimize(img.calcRoiTimeCourses());
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_RoiTimeCourses)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every pixel of every frame and channel summed once: the memory pass any measurement pays.
void BM_PlainSummingPass(benchmark::State& state)
{
    SeqImageOffline& img = image();
    for (auto _ : state) {
        std::atomic<uint64_t> total{0};
        dispatch_apply(size_t(kFrames), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t f) {
            uint64_t sum = 0;
            for (int c = 0; c < kChannels; ++c) {
                const auto* p = static_cast<const uint16_t*>(img.rawDataPtr(int64_t(f), c, 0));
                for (int i = 0; i < kSide * kSide; ++i)
                    sum += p[i];
            }
            total += sum;
        });
        benchmark::DoNotOptimize(total.load());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainSummingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_CvMeanWithMasks(benchmark::State& state)
{
    SeqImageOffline& img = image();
    std::vector<cv::Mat> masks;
    for (int64_t r = 0; r < img.roiList.count(); ++r) {
        cv::Mat m = cv::Mat::zeros(kSide, kSide, CV_8U);
        const rectT<int> q = seqImageRoiRectInt(&img, int32_t(r), 0);
        m(cv::Rect(q.o.x, q.o.y, q.s.x, q.s.y)).setTo(1);
        masks.push_back(m);
    }
    for (auto _ : state) {
        std::atomic<int64_t> seen{0};
        dispatch_apply(size_t(kFrames), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t f) {
            double s = 0;
            for (int c = 0; c < kChannels; ++c) {
                const cv::Mat plane(kSide, kSide, CV_16U, img.rawDataPtr(int64_t(f), c, 0));
                for (const cv::Mat& m : masks)
                    s += cv::mean(plane, m)[0];
            }
            seen += int64_t(s);
        });
        benchmark::DoNotOptimize(seen.load());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CvMeanWithMasks)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
