// ROI time courses of 50 ROIs in 4 channels of 512 x 512 unsigned 16-bit frames (the whole
// computation, both passes) against a plain summing pass over the same frames and against
// cv::mean on each ROI's rectangle with its mask, each spread over the frames with the same
// dispatch. The issue's
// 2,000 frames take 4 GiB; the run uses kFrames frames (the ratios do not depend on the count).
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "tests/support/benchRatio.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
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
// OpenCV's cv::mean on each ROI's bounding rectangle with the ROI's mask of that size: the same
// pixels read as the time courses read.
void BM_CvMeanOnRoiRects(benchmark::State& state)
{
    SeqImageOffline& img = image();
    std::vector<cv::Rect> rects;
    std::vector<cv::Mat> masks;
    for (int64_t r = 0; r < img.roiList.count(); ++r) {
        const rectT<int> q = seqImageRoiRectInt(&img, int32_t(r), 0);
        rects.emplace_back(q.o.x, q.o.y, q.s.x, q.s.y);
        masks.push_back(cv::Mat::ones(q.s.y, q.s.x, CV_8U));
    }
    for (auto _ : state) {
        std::atomic<int64_t> seen{0};
        dispatch_apply(size_t(kFrames), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t f) {
            double s = 0;
            for (int c = 0; c < kChannels; ++c) {
                const cv::Mat plane(kSide, kSide, CV_16U, img.rawDataPtr(int64_t(f), c, 0));
                for (size_t r = 0; r < rects.size(); ++r)
                    s += cv::mean(plane(rects[r]), masks[r])[0];
            }
            seen += int64_t(s);
        });
        benchmark::DoNotOptimize(seen.load());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CvMeanOnRoiRects)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The stack: 1,000 frames of 512 x 512 unsigned 16-bit pixels in one channel, measured
// with one ROI of 40 x 40 pixels and with 50 ROIs of 10 to 40 pixels a side, against numpy's
// slice mean over the same rectangles of the same stack (roiMeanPeer.py), each the best of thirty
// runs (with ten, the 2 ms of one ROI read whatever the machine did meanwhile: numpy's best moved
// between 1.7 and 4.2 ms from one run of the table to the next). Run it pinned to one core: the counters give ours and numpy's time in ms, the ratio and the
// largest difference between our means and numpy's.
constexpr int64_t kLongFrames = 1000;

SeqImageOffline& longStack(int rois)
{
    static std::map<int, SeqImageOffline*> made;
    if (auto it = made.find(rois); it != made.end())
        return *it->second;
    auto* s = new SeqImageOffline(1);
    s->setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, kLongFrames, 1,
                     [](SeqImageOnDisk* im) -> statusT {
                         std::mt19937 rng(11);
                         std::uniform_int_distribution<int> d(0, 4000);
                         for (int64_t f = 0; f < im->frameCount; ++f) {
                             auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                             for (int i = 0; i < kSide * kSide; ++i)
                                 p[i] = uint16_t(d(rng));
                         }
                         return 0;
                     },
                     nullptr, 0);
    if (rois == 1) {
        s->roiList.add(Roi(rectT<double>(200, 180, 40, 40)));
    } else {
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> at(0, kSide - 41), size(10, 40);
        for (int r = 0; r < rois; ++r)
            s->roiList.add(Roi(rectT<double>(at(rng), at(rng), size(rng), size(rng))));
    }
    installTimeCourseComputation();
    made[rois] = s;
    return *s;
}

// The stack and the rectangles go to a file each; numpy reads them back.
std::map<std::string, double> numpyTimes(SeqImageOffline& img)
{
    char stack[] = "/tmp/qvRoiStackXXXXXX";
    const int fd = mkstemp(stack);
    if (fd < 0)
        return {};
    bool ok = true;
    for (int64_t f = 0; f < kLongFrames && ok; ++f)
        ok = ::write(fd, img.rawDataPtr(f, 0, 0), size_t(kSide) * kSide * 2) == ssize_t(kSide) * kSide * 2;
    ::close(fd);
    std::string rects;
    for (int64_t r = 0; r < img.roiList.count(); ++r) {
        const rectT<int> q = seqImageRoiRectInt(&img, int32_t(r), 0);
        rects += std::to_string(q.o.x) + "," + std::to_string(q.o.y) + "," + std::to_string(q.s.x) + "," +
                 std::to_string(q.s.y) + " ";
    }
    // Our means, for the peer to compare with its own.
    char means[] = "/tmp/qvRoiMeansXXXXXX";
    const int mfd = mkstemp(means);
    if (mfd < 0) {
        std::remove(stack);
        return {};
    }
    ok = ok && img.calcRoiTimeCourses() == 0;
    const std::vector<float>& values = img.series[0].arrays[0].values;
    ok = ok && int64_t(values.size()) == kLongFrames * img.roiList.count() &&
         ::write(mfd, values.data(), values.size() * sizeof(float)) == ssize_t(values.size() * sizeof(float));
    ::close(mfd);
    // numpy's best differs from one process to the next far more than within one (1.8-3.2 ms
    // for one ROI: where its stack lands in memory decides how its strided rows share the
    // caches), so it runs in three processes and the best of them counts.
    std::map<std::string, double> times;
    for (int run = 0; run < 3 && ok; ++run) {
        const std::map<std::string, double> t =
            pythonPeerTimes(std::string(QV_BENCH_DIR) + "/roiMeanPeer.py",
                            std::string(stack) + " " + std::to_string(kLongFrames) + " " + std::to_string(kSide) + " " +
                                means + " " + rects);
        const auto ms = t.find("numpy_ms");
        if (ms == t.end())
            continue;
        const auto best = times.find("numpy_ms");
        if (best == times.end() || ms->second < best->second)
            times = t;
    }
    std::remove(stack);
    std::remove(means);
    return times;
}

void BM_RoiTimeCoursesVsNumpy(benchmark::State& state)
{
    SeqImageOffline& img = longStack(int(state.range(0)));
    static std::map<int64_t, std::map<std::string, double>> peers;
    if (!peers.count(state.range(0)))
        peers[state.range(0)] = numpyTimes(img);
    double best = 1e300;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(img.calcRoiTimeCourses());
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    reportPeerRatio(state, best, peers[state.range(0)], "numpy_ms");
    const auto d = peers[state.range(0)].find("numpy_max_abs_diff");
    if (d != peers[state.range(0)].end())
        state.counters["max_abs_diff_vs_numpy"] = d->second;
}
BENCHMARK(BM_RoiTimeCoursesVsNumpy)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// The same work with numpy kept running beside it and both timed in turn, medians of every
// iteration: numpy's best of thirty, timed once in other processes, moved by half between two
// runs on a loaded machine while ours did not.
void BM_RoiTimeCoursesInTurnWithNumpy(benchmark::State& state)
{
    SeqImageOffline& img = longStack(int(state.range(0)));
    PeerInputFile stack;
    for (int64_t f = 0; f < kLongFrames; ++f)
        stack.append(img.rawDataPtr(f, 0, 0), size_t(kSide) * kSide * 2);
    std::vector<std::string> arguments{stack.path(), std::to_string(kLongFrames), std::to_string(kSide)};
    PeerInputFile means;
    const bool computed = img.calcRoiTimeCourses() == 0;
    const std::vector<float>& values = img.series[0].arrays[0].values;
    if (computed && int64_t(values.size()) == kLongFrames * img.roiList.count())
        means.append(values.data(), values.size() * sizeof(float));
    arguments.push_back(means.path());
    for (int64_t r = 0; r < img.roiList.count(); ++r) {
        const rectT<int> q = seqImageRoiRectInt(&img, int32_t(r), 0);
        arguments.push_back(std::to_string(q.o.x) + "," + std::to_string(q.o.y) + "," + std::to_string(q.s.x) + "," +
                            std::to_string(q.s.y));
    }
    const bool written = computed && stack.ok() && means.ok();
    std::vector<double> ours, peers;
    double maxAbsDiff = std::numeric_limits<double>::quiet_NaN();
    {
        PythonSession peer(std::string(QV_BENCH_DIR) + "/roiMeanSession.py", arguments);
        timeInTurnWithPeer(
            state, peer, written, [] {}, [&] { benchmark::DoNotOptimize(img.calcRoiTimeCourses()); }, ours, peers);
        if (written)
            maxAbsDiff = peer.ask("check");
    }
    setMedianRatioCounters(state, ours, peers, "peer_ms");
    if (maxAbsDiff >= 0)
        state.counters["max_abs_diff_vs_numpy"] = maxAbsDiff;
}
BENCHMARK(BM_RoiTimeCoursesInTurnWithNumpy)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(31)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
