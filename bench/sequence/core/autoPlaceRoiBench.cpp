// Automatic ROI placement on one 1024 x 1024 unsigned 16-bit frame of 400 bright cells over a
// noisy background: the dialog's opening (the channel's plane taken as floats) and one placement
// (watershed basins, each basin's brightest pixel, one 8 x 8 ROI per basin of 20 pixels or more
// above the threshold), against two peers on the same pixels in the same loop:
// - OpenCV's watershed as its users reach it: the frame scaled to 8 bits, its local maxima (a
//   3 x 3 dilation compared with the frame, above the threshold) labelled as markers by
//   connectedComponents, then cv::watershed from them, and each region's pixel count (its 256
//   levels give other basins than the frame's own levels do);
// - the floor of one plain pass over the pixels (their sum and largest value);
// and in turn with scikit-image's watershed under the same placement rule, the peer that places
// the same ROIs but where the two floods draw their lines apart.
#include <benchmark/benchmark.h>

#include "sequence/core/SeqImageAutoPlace.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/roi/Watershed.h"
#include "platform/dispatch/qvDispatch.h"

#include "tests/support/benchRatio.h"
#include "tests/support/pythonSession.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kPlaceSide = 1024;
constexpr int kCells = 400;
constexpr double kThreshold = 400;

// Background 100 with Poisson-like noise, cells as Gaussian spots of radius 3 to 7 pixels and
// peaks of 300 to 2,000 at seeded places.
SeqImageOffline& placeImage()
{
    static const std::unique_ptr<SeqImageOffline> image = [] {
        auto img = std::make_unique<SeqImageOffline>(1);
        img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kPlaceSide, kPlaceSide, 1, 1, 1,
                           [](SeqImageOnDisk* im) -> statusT {
                               auto* px = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                               std::mt19937 rng(71);
                               std::vector<double> plane(size_t(kPlaceSide) * kPlaceSide, 100.0);
                               std::uniform_real_distribution<double> at(8, kPlaceSide - 8), radius(3, 7),
                                   peak(300, 2000);
                               for (int c = 0; c < kCells; ++c) {
                                   const double cx = at(rng), cy = at(rng), r = radius(rng), p = peak(rng);
                                   const int x0 = std::max(0, int(cx - 4 * r)), x1 = std::min(kPlaceSide, int(cx + 4 * r));
                                   const int y0 = std::max(0, int(cy - 4 * r)), y1 = std::min(kPlaceSide, int(cy + 4 * r));
                                   for (int y = y0; y < y1; ++y)
                                       for (int x = x0; x < x1; ++x)
                                           plane[size_t(y) * kPlaceSide + size_t(x)] +=
                                               p * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
                               }
                               std::normal_distribution<double> noise(0, 1);
                               for (size_t i = 0; i < plane.size(); ++i)
                                   px[i] = uint16_t(std::clamp(plane[i] + noise(rng) * std::sqrt(plane[i]), 0.0, 65535.0));
                               return 0;
                           },
                           nullptr, 0);
        return img;
    }();
    return *image;
}

#ifdef QV_HAVE_OPENCV
// The peer's basins: the count of regions of at least 20 pixels whose marker lies above the
// threshold.
int64_t openCvBasins(const uint16_t* px, cv::Mat& labels)
{
    const cv::Mat frame(kPlaceSide, kPlaceSide, CV_16UC1, const_cast<uint16_t*>(px));
    double lo = 0, hi = 0;
    cv::minMaxLoc(frame, &lo, &hi);
    cv::Mat eight, colour, dilated, maxima;
    frame.convertTo(eight, CV_8U, 255.0 / std::max(1.0, hi - lo), -lo * 255.0 / std::max(1.0, hi - lo));
    cv::dilate(frame, dilated, cv::Mat());
    cv::compare(frame, dilated, maxima, cv::CMP_GE);
    cv::Mat bright;
    cv::compare(frame, kThreshold, bright, cv::CMP_GT);
    cv::bitwise_and(maxima, bright, maxima);
    const int markers = cv::connectedComponents(maxima, labels, 4, CV_32S);
    cv::cvtColor(eight, colour, cv::COLOR_GRAY2BGR);
    cv::watershed(colour, labels);
    std::vector<int64_t> size(size_t(markers), 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int32_t* row = labels.ptr<int32_t>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (row[x] > 0 && row[x] < markers)
                ++size[size_t(row[x])];
    }
    return std::count_if(size.begin() + 1, size.end(), [](int64_t s) { return s >= 20; });
}
#endif

#ifdef QV_HAVE_OPENCV
// How far our placement lies from the peer's basins, the two matched one to one: each ROI to
// the peer's basin (at least 20 pixels, its marker above the threshold, as openCvBasins counts
// them) that holds the ROI's centre, the first ROI there taking it. Counted are the ROIs left
// without a basin and the basins left without a ROI; `outside` counts the ROIs whose centre lies
// in none of those basins (a ROI beside another in the same basin is not among them).
int64_t placementsUnmatched(const refsT<Roi>& rois, const cv::Mat& labels, int64_t* outside)
{
    *outside = 0;
    double top = 0;
    cv::minMaxLoc(labels, nullptr, &top);
    std::vector<int64_t> size(size_t(std::max(0.0, top)) + 1, 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int32_t* row = labels.ptr<int32_t>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (row[x] > 0)
                ++size[size_t(row[x])];
    }
    std::vector<uint8_t> taken(size.size(), 0);
    int64_t unmatched = 0;
    for (int32_t i = 0; i < int32_t(rois.count()); ++i) {
        const rectT<int> r = roiRectInt(rois, i, 0, 0);
        const int cx = r.o.x + r.s.x / 2, cy = r.o.y + r.s.y / 2;
        const int32_t label = cx >= 0 && cy >= 0 && cx < labels.cols && cy < labels.rows ? labels.at<int32_t>(cy, cx) : -1;
        const bool inBasin = label > 0 && size[size_t(label)] >= 20;
        *outside += !inBasin;
        if (inBasin && !taken[size_t(label)])
            taken[size_t(label)] = 1;
        else
            ++unmatched;
    }
    for (size_t k = 1; k < size.size(); ++k)
        unmatched += size[k] >= 20 && !taken[k];
    return unmatched;
}
#endif

// The dialog opened on the frame and one placement, against OpenCV's watershed from local maxima
// and a plain pass over the pixels.
void BM_AutoPlaceRoi(benchmark::State& state)
{
    SeqImageOffline& img = placeImage();
    const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    double ours = 0, peer = 0, pass = 0;
    int64_t placed = 0, peerBasins = 0;
#ifdef QV_HAVE_OPENCV
    cv::Mat labels;
#endif
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            SeqAutoPlaceRoiWatershed dialog(&img);
            placed = dialog.place(8, 8, kThreshold, 20);
            dialog.accept();
        }
        const auto t1 = std::chrono::steady_clock::now();
#ifdef QV_HAVE_OPENCV
        peerBasins = openCvBasins(px, labels);
        benchmark::DoNotOptimize(labels.data);
#endif
        const auto t2 = std::chrono::steady_clock::now();
        uint64_t sum = 0;
        uint16_t top = 0;
        for (int64_t i = 0; i < int64_t(kPlaceSide) * kPlaceSide; ++i) {
            sum += px[i];
            top = std::max(top, px[i]);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(top);
        const auto t3 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        pass += std::chrono::duration<double>(t3 - t2).count();
        // The ROI change notices the placement posted, run outside the timing.
        state.PauseTiming();
        qvDrainMainQueue();
        state.ResumeTiming();
    }
#ifdef QV_HAVE_OPENCV
    setRatioCounters(state, ours, peer, state.iterations(), "opencv_watershed_ms");
    state.counters["opencv_basins"] = double(peerBasins);
    // Once, after the timing: the last placement (the image keeps its ROIs) against the last
    // watershed's basins.
    int64_t outside = 0;
    state.counters["placements_unmatched_vs_opencv"] = double(placementsUnmatched(img.roiList, labels, &outside));
    state.counters["rois_outside_opencv_basins"] = double(outside);
#else
    setRatioCounters(state, ours, pass, state.iterations(), "pass_ms");
#endif
    state.counters["pass_ms"] = pass / double(std::max<int64_t>(state.iterations(), 1)) * 1e3;
    state.counters["ratio_to_pass"] = pass > 0 ? ours / pass : 0;
    state.counters["rois"] = double(placed);
}
BENCHMARK(BM_AutoPlaceRoi)->Unit(benchmark::kMillisecond)->UseRealTime();

// A setting changed in the open dialog: the placement alone, on the plane it holds.
void BM_AutoPlaceRoiAgain(benchmark::State& state)
{
    SeqImageOffline& img = placeImage();
    SeqAutoPlaceRoiWatershed dialog(&img);
    int64_t placed = 0;
    for (auto _ : state) {
        placed = dialog.place(8, 8, kThreshold, int64_t(state.range(0)));
        state.PauseTiming();
        qvDrainMainQueue();
        state.ResumeTiming();
    }
    dialog.cancel();
    state.counters["rois"] = double(placed);
}
BENCHMARK(BM_AutoPlaceRoiAgain)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
// Where the time goes against the peer: the placement floods the frame's own values (as many
// levels as the frame has distinct values, every pixel in an 8-neighbourhood), the peer the 256
// levels of the frame scaled to 8 bits from its markers. Here both flood that same 8-bit frame:
// the flood's lines alone, its lines over the frame's own values, and cv::watershed from the
// peer's markers, with the level count of each plane.
void BM_WatershedAtPeerLevels(benchmark::State& state)
{
    SeqImageOffline& img = placeImage();
    const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    const cv::Mat frame(kPlaceSide, kPlaceSide, CV_16UC1, const_cast<uint16_t*>(px));
    double lo = 0, hi = 0;
    cv::minMaxLoc(frame, &lo, &hi);
    cv::Mat eight;
    frame.convertTo(eight, CV_8U, 255.0 / std::max(1.0, hi - lo), -lo * 255.0 / std::max(1.0, hi - lo));
    matT<float> own, scaled;
    planeAsFloat(2, px, kPlaceSide, kPlaceSide, own);
    planeAsFloat(1, eight.data, kPlaceSide, kPlaceSide, scaled);
    cv::Mat markers;
    cv::Mat dilated, maxima, bright;
    cv::dilate(frame, dilated, cv::Mat());
    cv::compare(frame, dilated, maxima, cv::CMP_GE);
    cv::compare(frame, kThreshold, bright, cv::CMP_GT);
    cv::bitwise_and(maxima, bright, maxima);
    cv::Mat seeds;
    cv::connectedComponents(maxima, seeds, 4, CV_32S);
    cv::Mat colour;
    cv::cvtColor(eight, colour, cv::COLOR_GRAY2BGR);
    double atOwn = 0, atPeer = 0, peer = 0;
    for (auto _ : state) {
        matT<uint8_t> lines;
        const auto t0 = std::chrono::steady_clock::now();
        Watershed<float>::watershedLines(own, lines);
        const auto t1 = std::chrono::steady_clock::now();
        Watershed<float>::watershedLines(scaled, lines);
        const auto t2 = std::chrono::steady_clock::now();
        seeds.copyTo(markers);
        const auto t3 = std::chrono::steady_clock::now();
        cv::watershed(colour, markers);
        const auto t4 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(markers.data);
        atOwn += std::chrono::duration<double>(t1 - t0).count();
        atPeer += std::chrono::duration<double>(t2 - t1).count();
        peer += std::chrono::duration<double>(t4 - t3).count();
    }
    const double passes = double(std::max<int64_t>(int64_t(state.iterations()), 1));
    state.counters["flood_own_levels_ms"] = atOwn / passes * 1e3;
    state.counters["flood_8bit_ms"] = atPeer / passes * 1e3;
    state.counters["cv_watershed_ms"] = peer / passes * 1e3;
    state.counters["ratio_8bit"] = peer > 0 ? atPeer / peer : 0;
    state.counters["own_levels"] = double(std::set<float>(own.data(), own.data() + own.count()).size());
    state.counters["levels_8bit"] = double(std::set<float>(scaled.data(), scaled.data() + scaled.count()).size());
}
BENCHMARK(BM_WatershedAtPeerLevels)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The placement timed in turn with scikit-image's watershed under the same rule (regional maxima
// as markers, the negated frame flooded 8-connected with lines, basins of at least 20 pixels whose
// brightest pixel lies above the threshold, 8 x 8 ROIs on those pixels), medians of every
// iteration. OpenCV has no flood of a frame's own 16-bit or float levels: cv::watershed takes
// 8-bit colour, whose 256 levels give other basins (BM_AutoPlaceRoi), so the row's peer is the
// one that places by the same rule and can show the same ROIs. Once, after the timing, the
// peer's ROIs against the last placement's, as sets of rectangles.
void BM_AutoPlaceRoiInTurnWithSkimage(benchmark::State& state)
{
    SeqImageOffline& img = placeImage();
    const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    PeerInputFile frame;
    frame.append(px, size_t(kPlaceSide) * kPlaceSide * sizeof(uint16_t));
    // Our ROIs (left and top of each), written before the timing from a placement of the same
    // dialog the loop runs.
    PeerInputFile ours;
    matT<uint8_t> lines;
    int64_t placed = 0;
    {
        SeqAutoPlaceRoiWatershed dialog(&img);
        placed = dialog.place(8, 8, kThreshold, 20);
        for (int32_t i = 0; i < int32_t(img.roiList.count()); ++i) {
            const rectT<int> r = roiRectInt(img.roiList, i, 0, 0);
            const int32_t corner[2] = {r.o.x, r.o.y};
            ours.append(corner, sizeof corner);
        }
        // Our line mask, for the peer to tell why a ROI lies in one placement only.
        ParticleSet particles;
        if (Watershed<float>::segment(dialog.plane(), particles, &lines) != 0)
            lines = matT<uint8_t>();
        dialog.accept();
        qvDrainMainQueue();
    }
    PeerInputFile ourLines;
    ourLines.append(lines.data(), size_t(lines.count()));
    const bool written = frame.ok() && ours.ok() && ourLines.ok() && lines.count() == int64_t(kPlaceSide) * kPlaceSide;
    std::vector<std::string> arguments{frame.path(),
                                       std::to_string(kPlaceSide),
                                       std::to_string(kPlaceSide),
                                       std::to_string(int(kThreshold)),
                                       "20",
                                       "8",
                                       "8",
                                       ours.path(),
                                       ourLines.path()};
    std::vector<double> oursSeconds, peerSeconds;
    double oneSide = -1, peerRois = -1, offMaxima = -1, across = -1, unexplained = -1;
    int64_t again = 0;
    {
        PythonSession peer(std::string(QV_BENCH_DIR) + "/autoPlacePeer.py", arguments);
        timeInTurnWithPeer(
            state, peer, written, [] { qvDrainMainQueue(); },
            [&] {
                SeqAutoPlaceRoiWatershed dialog(&img);
                again = dialog.place(8, 8, kThreshold, 20);
                dialog.accept();
            },
            oursSeconds, peerSeconds);
        qvDrainMainQueue();
        if (written) {
            peerRois = peer.ask("peer_rois");
            oneSide = peer.ask("one_side");
            offMaxima = peer.ask("off_maxima");
            across = peer.ask("across");
            unexplained = peer.ask("unexplained");
        }
    }
    setMedianRatioCounters(state, oursSeconds, peerSeconds, "skimage_ms");
    state.counters["rois"] = double(placed);
    // Every placement in the loop places as many as the one written for the peer.
    state.counters["placements_changed"] = double(again != placed);
    // The ROIs in one placement only, and why (autoPlacePeer.py): ours inside our wide lines, a
    // basin whose two sizes lie either side of the 20 pixels, and any other cause.
    if (oneSide >= 0 && unexplained >= 0) {
        state.counters["skimage_rois"] = peerRois;
        state.counters["rois_one_side_vs_skimage"] = oneSide;
        state.counters["one_side_inside_our_wide_lines"] = offMaxima;
        state.counters["one_side_basin_sizes_across_min"] = across;
        state.counters["one_side_other_cause"] = unexplained;
    }
}
BENCHMARK(BM_AutoPlaceRoiInTurnWithSkimage)->Unit(benchmark::kMillisecond)->Iterations(11)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
