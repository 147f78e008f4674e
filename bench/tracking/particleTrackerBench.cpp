// One tracking step of the particle tracker from frame 0 to frame 1 of a 512 x 512 8-bit
// sequence of 200 Gaussian spots moving by (1.2, 0.7) pixels, with the default parameters,
// against OpenCV called directly with the same parameters on the same frames and points:
// calcOpticalFlowPyrLK alone, and followed by the tracker's new-particle detection
// (goodFeaturesToTrack and cornerSubPix on the next frame), both after an untimed detection
// pass as the tracker's step. The tracker's step also renders the next frame through the image
// (timed on its own). The same once more for steps one after the other, as in a run.
#include "tracking/ParticleTracker.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr int kSide = 512, kSpots = 200;

struct Frames {
    std::vector<uint8_t> f0, f1;
};

const Frames& frames()
{
    static const Frames fr = [] {
        Frames out;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pos(8, kSide - 8);
        std::vector<std::pair<double, double>> spots;
        for (int i = 0; i < kSpots; ++i)
            spots.emplace_back(pos(rng), pos(rng));
        auto render = [&](double dx, double dy) {
            std::vector<double> v(size_t(kSide) * kSide, 10.0);
            for (const auto& [sx, sy] : spots) {
                const double cx = sx + dx, cy = sy + dy;
                for (int y = std::max(0, int(cy) - 6); y < std::min(kSide, int(cy) + 7); ++y)
                    for (int x = std::max(0, int(cx) - 6); x < std::min(kSide, int(cx) + 7); ++x)
                        v[size_t(y) * kSide + size_t(x)] +=
                            200 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.6 * 1.6));
            }
            std::vector<uint8_t> b(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                b[i] = uint8_t(std::min(255.0, std::round(v[i])));
            return b;
        };
        out.f0 = render(0, 0);
        out.f1 = render(1.2, 0.7);
        return out;
    }();
    return fr;
}

// The two frames one after the other, `count` frames in all: the spots go back and forth.
struct BenchImage : SeqImageOnDisk {
    explicit BenchImage(int count = 2)
    {
        const Frames& fr = frames();
        (void)setupNewImage(vec2<int>(1, 1), 1, kSide, kSide, 1, count, 1,
                            [&](SeqImageOnDisk* img) -> statusT {
                                for (int f = 0; f < count; ++f)
                                    std::memcpy(img->rawDataPtr(f, 0, 0), (f % 2 ? fr.f1 : fr.f0).data(), fr.f0.size());
                                return 0;
                            },
                            nullptr, 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
        applyDispModeLut();
        (void)renderFrame(-1, nullptr);
    }
};

const cv::TermCriteria kLkCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.3);
const cv::TermCriteria kSubPixCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.01);

// The tracker's new-particle detection on `plane`: at most `limit` corners, refined.
std::vector<cv::Point2f> newParticles(const cv::Mat& plane, int limit)
{
    std::vector<cv::Point2f> found;
    cv::goodFeaturesToTrack(plane, found, limit, 0.01, 5.0, cv::noArray(), 3, false, 0.04);
    if (!found.empty())
        cv::cornerSubPix(plane, found, cv::Size(10, 10), cv::Size(-1, -1), kSubPixCriteria);
    return found;
}

// A frame of the sequence as an OpenCV plane, without copying.
cv::Mat planeOf(const std::vector<uint8_t>& frame)
{
    return cv::Mat(kSide, kSide, CV_8UC1, const_cast<uint8_t*>(frame.data()));
}

std::vector<cv::Point2f> detected(const cv::Mat& plane)
{
    std::vector<cv::Point2f> c;
    cv::goodFeaturesToTrack(plane, c, 500, 0.01, 5, cv::noArray(), 3, false, 0.04);
    cv::cornerSubPix(plane, c, cv::Size(10, 10), cv::Size(-1, -1), kSubPixCriteria);
    return c;
}

void BM_TrackerStep(benchmark::State& state)
{
    cv::setNumThreads(1);
    BenchImage img;
    ParticleTracker t(&img, QVariantMap());
    for (auto _ : state) {
        state.PauseTiming();
        t.detect();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.trackNextFrame());
    }
    state.counters["particles"] = double(t.panels()[0].count);
}
BENCHMARK(BM_TrackerStep)->Unit(benchmark::kMillisecond);

// Steps one after the other through 64 frames, as in a run (a detection pass, untimed, when the
// last frame is reached).
void BM_TrackerRunStep(benchmark::State& state)
{
    cv::setNumThreads(1);
    BenchImage img(64);
    ParticleTracker t(&img, QVariantMap());
    t.detect();
    for (auto _ : state) {
        if (t.trackNextFrame() != 0) {
            state.PauseTiming();
            t.detect();
            state.ResumeTiming();
        }
    }
    state.counters["particles"] = double(t.panels()[0].count);
}
BENCHMARK(BM_TrackerRunStep)->Unit(benchmark::kMillisecond);

// The part of the tracker's step that is the image's own: rendering the next frame.
void BM_RenderNextFrame(benchmark::State& state)
{
    BenchImage img;
    heapT<unsigned char> buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(img.renderFrame(1, &buffer));
}
BENCHMARK(BM_RenderNextFrame)->Unit(benchmark::kMillisecond);

void BM_OpenCvPyrLK(benchmark::State& state)
{
    cv::setNumThreads(1);
    const Frames& fr = frames();
    const cv::Mat a = planeOf(fr.f0);
    const cv::Mat b = planeOf(fr.f1);
    const std::vector<cv::Point2f> prev = detected(a);
    for (auto _ : state) {
        std::vector<cv::Point2f> next;
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(a, b, prev, next, status, err, cv::Size(10, 10), 5, kLkCriteria, 0, 0);
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["particles"] = double(prev.size());
}
BENCHMARK(BM_OpenCvPyrLK)->Unit(benchmark::kMillisecond);

void BM_OpenCvPyrLKAndNewParticles(benchmark::State& state)
{
    cv::setNumThreads(1);
    const Frames& fr = frames();
    const cv::Mat a = planeOf(fr.f0);
    const cv::Mat b = planeOf(fr.f1);
    std::vector<cv::Point2f> prev;
    for (auto _ : state) {
        // As the tracker's benchmark: a detection pass before each step, not timed.
        state.PauseTiming();
        prev = detected(a);
        state.ResumeTiming();
        std::vector<cv::Point2f> next;
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(a, b, prev, next, status, err, cv::Size(10, 10), 5, kLkCriteria, 0, 0);
        const std::vector<cv::Point2f> found = newParticles(b, int(1000 - prev.size()));
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_OpenCvPyrLKAndNewParticles)->Unit(benchmark::kMillisecond);

// The same back and forth between the two frames, the points carried from step to step.
void BM_OpenCvRunStep(benchmark::State& state)
{
    cv::setNumThreads(1);
    const Frames& fr = frames();
    const cv::Mat a = planeOf(fr.f0);
    const cv::Mat b = planeOf(fr.f1);
    std::vector<cv::Point2f> prev = detected(a);
    bool forward = true;
    for (auto _ : state) {
        const cv::Mat& from = forward ? a : b;
        const cv::Mat& to = forward ? b : a;
        std::vector<cv::Point2f> next;
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(from, to, prev, next, status, err, cv::Size(10, 10), 5, kLkCriteria, 0, 0);
        const std::vector<cv::Point2f> found = newParticles(to, int(1000 - std::min<size_t>(next.size(), 1000)));
        benchmark::DoNotOptimize(found.data());
        prev = std::move(next);
        forward = !forward;
    }
}
BENCHMARK(BM_OpenCvRunStep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
