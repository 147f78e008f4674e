// One frame step of the ROI tracker (20 ROIs of 32 x 32, search +-20 pixels, 512 x 512 unsigned
// 16-bit frames, normalised correlation) against cv::matchTemplate with TM_CCOEFF_NORMED on the
// same search windows, both on one thread. A whole run of 500 frames is 500 such steps.
#include "sequence/roi/RoiTrackMatch.h"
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

constexpr int kSide = 512, kRois = 20, kTempl = 32, kSearch = 20;

struct Pair {
    std::vector<uint16_t> ref, tgt;
    std::vector<rectT<int>> rois;
};

const Pair& pair()
{
    static const Pair p = [] {
        Pair q;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> v(0, 4000);
        q.ref.resize(size_t(kSide) * kSide);
        for (auto& x : q.ref)
            x = uint16_t(v(rng));
        // The target: the reference moved by (3, -2).
        q.tgt.assign(q.ref.size(), 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int sx = x - 3, sy = y + 2;
                if (sx >= 0 && sy >= 0 && sx < kSide && sy < kSide)
                    q.tgt[size_t(y) * kSide + x] = q.ref[size_t(sy) * kSide + sx];
            }
        for (int i = 0; i < kRois; ++i)
            q.rois.push_back(rectT<int>(30 + (i % 5) * 100, 30 + (i / 5) * 120, kTempl, kTempl));
        return q;
    }();
    return p;
}

void BM_TrackerFrameStep(benchmark::State& state)
{
    const Pair& p = pair();
    RoiMatchFrames f;  // kept from step to step, as the tracker keeps it
    for (auto _ : state) {
        f.set(2, {p.ref.data(), nullptr, nullptr, nullptr}, {p.tgt.data(), nullptr, nullptr, nullptr}, kSide,
              rectT<int>(0, 0, kSide, kSide));
        int sum = 0;
        for (const rectT<int>& r : p.rois)
            sum += roiMatchTemplate(f, r, false, kSearch, 1).origin.x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TrackerFrameStep)->Unit(benchmark::kMillisecond);

// The same step held to the SSE2 baseline or to AVX2, for processors without AVX2 or AVX-512.
template <bool baseline>
void BM_TrackerFrameStepLanes(benchmark::State& state)
{
    qvkernel::forceBaselineLanes(baseline);
    qvkernel::forceAvx2Lanes(!baseline);
    BM_TrackerFrameStep(state);
    qvkernel::forceBaselineLanes(false);
    qvkernel::forceAvx2Lanes(false);
}
BENCHMARK(BM_TrackerFrameStepLanes<true>)->Name("BM_TrackerFrameStepSse2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackerFrameStepLanes<false>)->Name("BM_TrackerFrameStepAvx2")->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_OPENCV
void BM_OpenCvMatchTemplate(benchmark::State& state)
{
    cv::setNumThreads(1);
    const Pair& p = pair();
    const cv::Mat ref(kSide, kSide, CV_16UC1, const_cast<uint16_t*>(p.ref.data()));
    const cv::Mat tgt(kSide, kSide, CV_16UC1, const_cast<uint16_t*>(p.tgt.data()));
    for (auto _ : state) {
        // matchTemplate takes 8-bit or float images: the frames are converted as the tracker
        // converts its own.
        cv::Mat rf, tf;
        ref.convertTo(rf, CV_32F);
        tgt.convertTo(tf, CV_32F);
        int sum = 0;
        for (const rectT<int>& r : p.rois) {
            const cv::Rect win(std::max(r.o.x - kSearch, 0), std::max(r.o.y - kSearch, 0), 0, 0);
            const int right = std::min(r.o.x + kTempl + kSearch, kSide), bottom = std::min(r.o.y + kTempl + kSearch, kSide);
            const cv::Mat result = [&] {
                cv::Mat out;
                cv::matchTemplate(tf(cv::Rect(win.x, win.y, right - win.x, bottom - win.y)),
                                  rf(cv::Rect(r.o.x, r.o.y, kTempl, kTempl)), out, cv::TM_CCOEFF_NORMED);
                return out;
            }();
            cv::Point best;
            cv::minMaxLoc(result, nullptr, nullptr, nullptr, &best);
            sum += best.x + win.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
