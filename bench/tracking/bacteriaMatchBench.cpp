// Matching one 256 x 256 frame of rods against the default battery (a 20 x 20 averaged template
// in 90 rotations, 2 degrees apart), normalized cross correlation: the tracker's matchTemplates
// (the map of best scores, exact sums per window, rows split over the processors) against
// OpenCV's matchTemplate with TM_CCORR_NORMED called once per rotation with the running maximum
// taken, on the same float frame and the same templates.
#include "tracking/BacteriaTracker.h"
#include "image/filters/kernelSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSide = 256;
constexpr int64_t kN = 20;

double rodAt(double x, double y, double cx, double cy, double angle)
{
    const double ux = std::cos(angle), uy = std::sin(angle);
    double t = (x - cx) * ux + (y - cy) * uy;
    t = std::max(-6.0, std::min(6.0, t));
    const double dx = x - cx - t * ux, dy = y - cy - t * uy;
    return 1000.0 * std::exp(-(dx * dx + dy * dy) / 4.5);
}

const std::vector<float>& frame()
{
    static const std::vector<float> f = [] {
        std::vector<float> v(size_t(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                double s = 100 + ((x * 7 + y * 13) % 17);
                for (int k = 0; k < 40; ++k)
                    s += rodAt(x, y, 15 + (k * 53) % 226, 15 + (k * 97) % 226, k * 0.4);
                v[size_t(y) * kSide + size_t(x)] = float(s);
            }
        return v;
    }();
    return f;
}

const BacteriaTracker::Template& battery()
{
    static const BacteriaTracker::Template t = [] {
        BacteriaTracker::Template b;
        b.size = kN;
        std::vector<double> w(size_t(kN * kN));
        for (int64_t y = 0; y < kN; ++y)
            for (int64_t x = 0; x < kN; ++x)
                w[size_t(y * kN + x)] = 100 + rodAt(double(x), double(y), kN / 2.0, kN / 2.0, 0);
        b.addTemplateFromRegion(w.data(), {kN, kN}, {0, 0}, kN);
        b.makeAveragedTemplate();
        b.makeRotatedTemplateBattery(2);
        return b;
    }();
    return t;
}

void BM_BacteriaMatchTemplates(benchmark::State& state)
{
    const std::vector<float>& f = frame();
    const BacteriaTracker::Template& t = battery();
    matT<double> map;
    for (auto _ : state) {
        BacteriaTracker::matchTemplates(t, false, BacteriaTracker::kCrossCorrelation, f.data(), {kSide, kSide},
                                        {0, 0}, kSide, map);
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_BacteriaMatchTemplates)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same matching held to the SSE2 baseline or to AVX2, for processors without AVX2 or
// AVX-512.
template <bool baseline>
void BM_BacteriaMatchTemplatesLanes(benchmark::State& state)
{
    qvkernel::forceBaselineLanes(baseline);
    qvkernel::forceAvx2Lanes(!baseline);
    BM_BacteriaMatchTemplates(state);
    qvkernel::forceBaselineLanes(false);
    qvkernel::forceAvx2Lanes(false);
}
BENCHMARK(BM_BacteriaMatchTemplatesLanes<true>)->Name("BM_BacteriaMatchTemplatesSse2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BacteriaMatchTemplatesLanes<false>)->Name("BM_BacteriaMatchTemplatesAvx2")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_OpenCvMatchTemplate(benchmark::State& state)
{
    const std::vector<float>& f = frame();
    const BacteriaTracker::Template& t = battery();
    cv::Mat img(kSide, kSide, CV_32F, const_cast<float*>(f.data()));
    std::vector<cv::Mat> templates;
    for (int64_t k = 0; k < t.rotatedTemplateBattery.count(); ++k) {
        cv::Mat m(static_cast<int>(kN), static_cast<int>(kN), CV_32F);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x)
                m.at<float>(y, x) = float(t.rotatedTemplateBattery.elementAt(k)->data()[y * kN + x]);
        templates.push_back(m);
    }
    cv::Mat best, r;
    for (auto _ : state) {
        best = cv::Mat(kSide - int(kN) + 1, kSide - int(kN) + 1, CV_32F, cv::Scalar(-1e30f));
        for (const cv::Mat& tm : templates) {
            cv::matchTemplate(img, tm, r, cv::TM_CCORR_NORMED);
            cv::max(best, r, best);
        }
        benchmark::DoNotOptimize(best.data);
    }
}
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
