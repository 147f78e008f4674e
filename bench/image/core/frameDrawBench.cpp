// The frame draw of an image window: an unsigned 16-bit frame (1024 x 1024 and 2048 x 2048)
// rendered into display indices and expanded through the colour table into 32-bit colours (what a
// window does once per new frame), against a plain copy of the same pixel bytes and against
// OpenCV's path for the same mapping (the display range scaled to 8 bits with saturation, then
// cv::LUT through the table's 256 colours into four bytes per pixel); and the painting of the
// expanded bitmap into a window-sized canvas at 100 % and 300 % (1024 x 1024, and the screen
// draw of a 2048 x 2048 frame), and the draw of a drift-corrected frame. Rates are frames per
// second. The histogram filled beside the picture is also timed alone, against cv::calcHist.
#include <benchmark/benchmark.h>

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/fillHistogram.h"
#include "image/core/renderKernels.h"
#include "tests/support/benchRatio.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kLo = 100, kHi = 12000;

struct Frame : SeqImageOnDisk {
    int side;
    explicit Frame(int n) : side(n)
    {
        auto fill = [n](SeqImageOnDisk* img) -> statusT {
            std::mt19937 rng(7u);
            std::uniform_int_distribution<int> d(0, 16383);   // a 14-bit camera
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0));
            for (int64_t i = 0; i < int64_t(n) * n; ++i)
                p[i] = uint16_t(d(rng));
            return 0;
        };
        setupNewImage(vec2<int>(1, 1), 2, n, n, 1, 1, 1, fill, nullptr, 0);
        dispLut[0].dispMin = kLo;
        dispLut[0].dispMax = kHi;
    }
};

Frame& frame(int side)
{
    static std::map<int, std::unique_ptr<Frame>> frames;
    auto& f = frames[side];
    if (!f)
        f = std::make_unique<Frame>(side);
    return *f;
}

void rates(benchmark::State& state, int side)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 2);
}

void BM_CopyFrameBytes(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    const size_t bytes = size_t(side) * side * 2;
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), f.rawDataPtr(0, 0, 0), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    rates(state, side);
}
BENCHMARK(BM_CopyFrameBytes)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
// The frame's colours as OpenCV's road below makes them for the display range kLo .. hi: the
// 16-bit values scaled into 8 bits (saturated), grey to four channels, then the table's colours.
std::vector<uint32_t> openCvRgb32(Frame& f, int side, double hi)
{
    uint32_t palette[256];
    f.paletteOf(f.lutIdOfRecord(0), palette);
    cv::Mat lut(1, 256, CV_8UC4);
    std::memcpy(lut.data, palette, sizeof palette);
    cv::Mat src(side, side, CV_16U, f.rawDataPtr(0, 0, 0));
    cv::Mat index, quad, out;
    const double alpha = 256.0 / (hi - kLo + 1);
    src.convertTo(index, CV_8U, alpha, -kLo * alpha - 0.5);
    cv::cvtColor(index, quad, cv::COLOR_GRAY2BGRA);
    cv::LUT(quad, lut, out);
    std::vector<uint32_t> colours(size_t(side) * size_t(side));
    std::memcpy(colours.data(), out.data, colours.size() * sizeof(uint32_t));
    return colours;
}
#endif

void BM_RenderFrameThroughLutToRgb32(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    // The state's iteration count stays 0 inside a range-for loop: the loop counts for itself.
    int64_t step = 0;
    for (auto _ : state) {
        // Each frame a new display range, as a range drag does: the index table is made again.
        f.dispLut[0].dispMax = kHi + double(step++ % 2);
        benchmark::DoNotOptimize(f.renderFrame(0, nullptr));
        benchmark::DoNotOptimize(f.dispRgb32.data());
    }
    rates(state, side);
#ifdef QV_HAVE_OPENCV
    // Once, after the timing: the last draw's colours against OpenCV's road (the peer below) for
    // the same display range, pixel by pixel.
    const std::vector<uint32_t> opencv = openCvRgb32(f, side, f.dispLut[0].dispMax);
    int64_t differing = 0;
    for (size_t i = 0; i < opencv.size(); ++i)
        differing += f.dispRgb32.data()[i] != opencv[i];
    state.counters["pixels_differing_vs_opencv"] = double(differing);
#endif
}
BENCHMARK(BM_RenderFrameThroughLutToRgb32)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A movie of distinct 14-bit frames, four times the size of the processor's last cache.
struct Movie : SeqImageOnDisk {
    static constexpr int64_t kFrames = 64;
    explicit Movie(int n)
    {
        auto fill = [n](SeqImageOnDisk* img) -> statusT {
            std::mt19937 rng(9u);
            std::uniform_int_distribution<int> d(0, 16383);
            for (int64_t f = 0; f < kFrames; ++f) {
                auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
                for (int64_t i = 0; i < int64_t(n) * n; ++i)
                    p[i] = uint16_t(d(rng));
            }
            return 0;
        };
        setupNewImage(vec2<int>(1, 1), 2, n, n, 1, kFrames, 1, fill, nullptr, 0);
        dispLut[0].dispMin = kLo;
        dispLut[0].dispMax = kHi;
    }
};

uint64_t hashOf(const uint32_t* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Playing a movie: each new frame drawn (with a new display range each time, as in the draw
// above), against the copy of each new frame's pixel bytes, the two taken in turn in one loop so
// that both run beside the same work on the machine's other cores. Every frame comes from memory
// on both sides, as a new frame of a movie does: a frame that stays in the caches is copied at
// a speed that followed whatever else the machine ran (55 to 100 us for 1024 x 1024 within
// minutes, while its draw stayed within 5 %). Each iteration is a pass of draws over the movie
// and a pass of copies, every frame timed alone, the pass that goes first changing from one
// iteration to the next; medians. Every draw is checked against the first draw of its frame and
// range, every copy against the frame's bytes.
void BM_MovieDrawAgainstCopy(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int side = int(state.range(0));
    Movie movie(side);
    const size_t bytes = size_t(side) * side * 2, colours = size_t(side) * side;
    std::vector<uint8_t> out(bytes);
    std::vector<uint64_t> drawn(size_t(2 * Movie::kFrames), 0);
    std::vector<double> draws, copies;
    int64_t drawsDiffering = 0, copiesDiffering = 0, step = 0;
    auto drawPass = [&] {
        for (int64_t f = 0; f < Movie::kFrames; ++f) {
            const int range = int(step++ % 2);
            movie.dispLut[0].dispMax = kHi + double(range);
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(movie.renderFrame(f, nullptr));
            benchmark::DoNotOptimize(movie.dispRgb32.data());
            draws.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            const uint64_t h = hashOf(movie.dispRgb32.data(), colours);
            uint64_t& kept = drawn[size_t(2 * f + range)];
            drawsDiffering += kept != 0 && kept != h;
            kept = h;
        }
    };
    auto copyPass = [&] {
        for (int64_t f = 0; f < Movie::kFrames; ++f) {
            const void* frameBytes = movie.rawDataPtr(f, 0, 0);
            const auto t0 = Clock::now();
            std::memcpy(out.data(), frameBytes, bytes);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            copies.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            copiesDiffering += std::memcmp(out.data(), frameBytes, bytes) != 0;
        }
    };
    int64_t round = 0;
    for (auto _ : state)
        inTurn(round++, drawPass, copyPass);
    setMedianRatioCounters(state, draws, copies, "copy_ms");
    state.counters["draws_differing"] = double(drawsDiffering);
    state.counters["copies_differing"] = double(copiesDiffering);
}
BENCHMARK(BM_MovieDrawAgainstCopy)->Arg(1024)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same draw of a drift-corrected frame: a whole-pixel shift (1 or 2 pixels, alternating, so
// that every frame's correction is made anew, as when stepping through a corrected movie) and a
// small rotation, both applied to the frame before it is drawn.
void BM_RenderCorrectedFrame(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    const bool rotate = state.range(1) != 0;
    int64_t step = 0;
    for (auto _ : state) {
        f.deformCorrect.dx = 1.0 + double(step++ % 2);
        f.deformCorrect.angle = rotate ? 0.01 : 0.0;
        benchmark::DoNotOptimize(f.renderFrame(0, nullptr));
        benchmark::DoNotOptimize(f.dispRgb32.data());
    }
    f.deformCorrect.dx = 0;
    f.deformCorrect.angle = 0;
    rates(state, side);
}
BENCHMARK(BM_RenderCorrectedFrame)
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

#ifdef QV_HAVE_OPENCV
// OpenCV for the same mapping: 16-bit values scaled by the display range into 8 bits (saturated
// at both ends; half an index less, since convertTo rounds where the index rule truncates), the
// frame's data range by cv::minMaxLoc (the draw finds it too), grey to four channels, then
// cv::LUT through the table's colours.
void BM_OpenCvScaleAndLutToRgb32(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    f.renderFrame(0, nullptr);
    uint32_t palette[256];
    f.paletteOf(f.lutIdOfRecord(0), palette);
    cv::Mat lut(1, 256, CV_8UC4);
    std::memcpy(lut.data, palette, sizeof palette);
    cv::Mat src(side, side, CV_16U, f.rawDataPtr(0, 0, 0));
    cv::Mat index(side, side, CV_8U), quad(side, side, CV_8UC4), out(side, side, CV_8UC4);
    int64_t step = 0;
    for (auto _ : state) {
        const double hi = kHi + double(step++ % 2);
        const double alpha = 256.0 / (hi - kLo + 1);
        double lo = 0, top = 0;
        src.convertTo(index, CV_8U, alpha, -kLo * alpha - 0.5);
        cv::minMaxLoc(src, &lo, &top);
        cv::cvtColor(index, quad, cv::COLOR_GRAY2BGRA);
        cv::LUT(quad, lut, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(top);
    }
    rates(state, side);
}
BENCHMARK(BM_OpenCvScaleAndLutToRgb32)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

// The colour expansion of a frame draw alone: the rendered indices through the colour table into
// 32-bit colours, in one piece on one thread.
void BM_ExpandThroughPalette(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    f.renderFrame(0, nullptr);
    uint32_t palette[256];
    f.paletteOf(f.lutIdOfRecord(0), palette);
    const int64_t n = int64_t(side) * side;
    std::vector<uint32_t> out(static_cast<size_t>(n));
    for (auto _ : state) {
        expandThroughPalette(f.dispBuffer.data(), out.data(), n, palette);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    rates(state, side);
}
BENCHMARK(BM_ExpandThroughPalette)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The histogram a frame draw fills beside the picture (256 bins over the colour table's range),
// alone: the 14-bit camera frame, and (second argument 1) a dark frame whose values stay within
// a few counts, where equal values follow each other; against OpenCV's 256-bin histogram of the
// same pixels over the same range (cv::calcHist, a uniform binning of its own).
void BM_FillHistogram16(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    const int64_t n = int64_t(side) * side;
    std::vector<uint16_t> dark;
    const uint16_t* px = static_cast<const uint16_t*>(f.rawDataPtr(0, 0, 0));
    if (state.range(1) != 0) {
        std::mt19937 rng(11u);
        dark.resize(size_t(n));
        for (uint16_t& v : dark)
            v = uint16_t(100 + rng() % 4);
        px = dark.data();
    }
    const double range[2] = {0, 16383};
    BioImage::histo256T h;
    for (auto _ : state) {
        std::fill_n(h.data(), 256, 0);
        fillHistogram(h, px, uint64_t(n), range, std::numeric_limits<float>::quiet_NaN());
        benchmark::DoNotOptimize(h.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 2);
}
BENCHMARK(BM_FillHistogram16)->Args({1024, 0})->Args({1024, 1})->Args({2048, 0})->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_OpenCvCalcHist16(benchmark::State& state)
{
    const int side = int(state.range(0));
    Frame& f = frame(side);
    std::vector<uint16_t> dark;
    cv::Mat src(side, side, CV_16U, f.rawDataPtr(0, 0, 0));
    if (state.range(1) != 0) {
        std::mt19937 rng(11u);
        dark.resize(size_t(side) * side);
        for (uint16_t& v : dark)
            v = uint16_t(100 + rng() % 4);
        src = cv::Mat(side, side, CV_16U, dark.data());
    }
    const int bins = 256;
    const float span[2] = {0.0f, 16384.0f};
    const float* ranges[1] = {span};
    const int channel = 0;
    cv::Mat hist;
    for (auto _ : state) {
        cv::calcHist(&src, 1, &channel, cv::Mat(), hist, 1, &bins, ranges);
        benchmark::DoNotOptimize(hist.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 2);
}
BENCHMARK(BM_OpenCvCalcHist16)->Args({1024, 0})->Args({1024, 1})->Args({2048, 0})->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

// Painting the expanded bitmap into a canvas of the frame's size at a zoom (percent).
void BM_PaintBitmap(benchmark::State& state)
{
    const int side = 1024;
    Frame& f = frame(side);
    f.renderFrame(0, nullptr);
    const double zoom = double(state.range(0)) / 100.0;
    const QImage bitmap(reinterpret_cast<const uchar*>(f.dispRgb32.data()), side, side, side * 4,
                        QImage::Format_RGB32);
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&canvas);
        p.drawImage(QRectF(0, 0, side * zoom, side * zoom), bitmap, QRectF(0, 0, side, side));
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintBitmap)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The screen draw of a 2048 x 2048 frame as the image view paints it: a window-sized canvas
// (2048 x 2048 view units, the frame fills it at 100 %; at 300 % the canvas shows the frame's
// top-left third, enlarged without smoothing) filled with the background, the bitmap drawn onto
// it, and the canvas copied onto the window's surface. With the second argument 1 the frame is
// rendered through the colour table first (a new frame each time, as during a movie); with 0 the
// same frame is repainted (a scroll or an overlay change). Rates are frames per second.
void BM_ScreenDraw2048(benchmark::State& state)
{
    const int side = 2048;
    Frame& f = frame(side);
    f.renderFrame(0, nullptr);
    const double zoom = double(state.range(0)) / 100.0;
    const bool render = state.range(1) != 0;
    const QImage bitmap(reinterpret_cast<const uchar*>(f.dispRgb32.data()), side, side, side * 4,
                        QImage::Format_RGB32);
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    QImage surface(side, side, QImage::Format_ARGB32_Premultiplied);
    const QRectF source(0, 0, side / zoom, side / zoom);
    for (auto _ : state) {
        if (render)
            f.renderFrame(0, nullptr);
        canvas.fill(Qt::lightGray);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QRectF(0, 0, side, side), bitmap, source);
        }
        QPainter out(&surface);
        out.drawImage(QPointF(0, 0), canvas);
        out.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenDraw2048)
    ->Args({100, 0})
    ->Args({300, 0})
    ->Args({100, 1})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
