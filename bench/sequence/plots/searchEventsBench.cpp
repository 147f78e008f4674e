// Event search over a 512 x 512 field, square sizes 8 to 100 (divisor 5, shift 5), 200 frames.
// - BM_SearchAllSquares: the square means of every size and position from summed-area tables,
//   band by band as the search does it, each course handed to a detector that finds nothing
//   (so the figure is the mean computation, not a detector).
// - BM_BruteForceSubset: the same means summed pixel by pixel for every 997th square of the same
//   grids, in parallel the same way; `extrapolated_s` scales it to every square.
// The ratio of the two per square, and the time of 1,000 frames (the cost grows with the frame
// count), are the counters "brute_over_table" and "frames1000_s".
#include <benchmark/benchmark.h>

#include "sequence/plots/SeqPlotSearchEvents.h"
#include "platform/dispatch/qvDispatch.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int64_t kFrames = 200;
constexpr size_t kSubsetStride = 997;

const std::vector<float>& benchStack()
{
    static const std::vector<float> px = [] {
        std::vector<float> v(size_t(kSide) * kSide * size_t(kFrames));
        uint32_t r = 777;
        for (float& x : v) {
            r = r * 1664525u + 1013904223u;
            x = float(1000 + ((r >> 16) & 255));
        }
        return v;
    }();
    return px;
}

SearchFrames benchFrames()
{
    SearchFrames f;
    f.width = kSide;
    f.height = kSide;
    f.frameCount = kFrames;
    f.readFrame = [](int64_t i, float* out) {
        const float* src = benchStack().data() + size_t(i) * kSide * kSide;
        std::copy_n(src, size_t(kSide) * kSide, out);
        return true;
    };
    return f;
}

struct GridOfSize {
    int32_t size;
    std::vector<int32_t> xs, ys;
};

std::vector<GridOfSize> benchGrids(int64_t* squares)
{
    const SearchEventsPrefs prefs;  // 8 to 100, divisor 5, shift 5
    std::vector<GridOfSize> g;
    *squares = 0;
    for (int32_t s = prefs.sizeMin; s <= prefs.sizeMax; s = searchNextSize(s, prefs.sizeInc)) {
        GridOfSize e{s, {}, {}};
        searchGrid(rectT<int>(0, 0, kSide, kSide), s, searchStep(s, prefs.shift), &e.xs, &e.ys);
        *squares += int64_t(e.xs.size() * e.ys.size());
        g.push_back(std::move(e));
    }
    return g;
}

double gTablePerSquareNs = 0;

void BM_SearchAllSquares(benchmark::State& state)
{
    benchStack();
    const SearchFrames frames = benchFrames();
    int64_t squares = 0;
    const std::vector<GridOfSize> grids = benchGrids(&squares);
    std::vector<float> courses;
    const SearchDetectFn none = [](const float* v, int64_t n) {
        benchmark::DoNotOptimize(v[n - 1]);
        return std::vector<EventDetectUnit>{};
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const GridOfSize& g : grids) {
            const size_t perRow = g.xs.size() * size_t(kFrames) * sizeof(float);
            const size_t band = std::max<size_t>(1, EventSearch::kBandBytes / perRow);
            for (size_t b = 0; b < g.ys.size(); b += band) {
                const size_t e = std::min(g.ys.size(), b + band);
                searchSquareMeans(frames, g.size, g.xs, g.ys, b, e, &courses);
                dispatch_apply(g.xs.size() * (e - b), dispatch_get_global_queue(0, 0),
                               [&](size_t q) { none(courses.data() + q * size_t(kFrames), kFrames); });
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gTablePerSquareNs = seconds * 1e9 / double(squares);
    state.counters["squares"] = double(squares);
    state.counters["frames1000_s"] = seconds * 1000.0 / double(kFrames);
}

void BM_BruteForceSubset(benchmark::State& state)
{
    const std::vector<float>& px = benchStack();
    int64_t squares = 0;
    const std::vector<GridOfSize> grids = benchGrids(&squares);
    struct Sq { int32_t x, y, size; };
    std::vector<Sq> subset;
    int64_t k = 0;
    for (const GridOfSize& g : grids)
        for (int32_t y : g.ys)
            for (int32_t x : g.xs)
                if (k++ % int64_t(kSubsetStride) == 0)
                    subset.push_back({x, y, g.size});
    std::vector<float> out(subset.size() * size_t(kFrames));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        dispatch_apply(subset.size(), dispatch_get_global_queue(0, 0), [&](size_t i) {
            const Sq s = subset[i];
            const double inv = 1.0 / (double(s.size) * s.size);
            for (int64_t f = 0; f < kFrames; ++f) {
                const float* fr = px.data() + size_t(f) * kSide * kSide;
                double sum = 0;
                for (int32_t y = s.y; y < s.y + s.size; ++y)
                    for (int32_t x = s.x; x < s.x + s.size; ++x)
                        sum += double(fr[size_t(y) * kSide + size_t(x)]);
                out[i * size_t(kFrames) + size_t(f)] = float(sum * inv);
            }
        });
        benchmark::DoNotOptimize(out.data());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perSquareNs = seconds * 1e9 / double(subset.size());
    state.counters["subset"] = double(subset.size());
    state.counters["extrapolated_s"] = perSquareNs * double(squares) / 1e9;
    if (gTablePerSquareNs > 0)
        state.counters["brute_over_table"] = perSquareNs / gTablePerSquareNs;
}

}  // namespace

BENCHMARK(BM_SearchAllSquares)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BruteForceSubset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
