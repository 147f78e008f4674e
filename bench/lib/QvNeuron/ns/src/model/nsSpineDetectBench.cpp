// Spine detection on a phantom of 500 spines (five parallel dendrites with 100 bumps each): the
// whole run and its clump stages, with the clump merge on one core and on all cores, against
// scipy's distance_transform_edt and scikit-image's label on the same volume
// (nsSpineDetectPeer.py, run once through /usr/bin/python3).
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "tests/lib/QvNeuron/ns/src/model/spinePhantom.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr float kVoxel = 0.25f;
constexpr int kW = 500, kH = 128, kD = 40, kDendrites = 5, kPerDendrite = 100;

struct Phantom {
    NsImage image;
    NsSettings settings;
    NsModel model;
    std::string config = "/tmp/qvSpineBench-" + std::to_string(getpid()) + ".cfg";
    Phantom()
    {
        ns_library_init();
        ns_image_construct(&image);
        ns_image_allocate(&image, NS_PIXEL_LUM_U8, kW, kH, kD, 1);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        std::fill(p, p + ns_image_pixels_size(&image), uint8_t(10));
        const float z0 = kD * kVoxel / 2;
        for (int k = 0; k < kDendrites; ++k) {
            const float y0 = 3.2f + k * 6.0f;
            auto put = [&](float cx, float cy, float cz, float r, bool bump) {
                const int x0 = int((cx - r) / kVoxel) - 1, x1 = int((cx + r) / kVoxel) + 1;
                const int ya = int((cy - r) / kVoxel) - 1, yb = int((cy + r) / kVoxel) + 1;
                const int za = int((cz - r) / kVoxel) - 1, zb = int((cz + r) / kVoxel) + 1;
                for (int z = std::max(0, za); z <= std::min(kD - 1, zb); ++z)
                    for (int y = std::max(0, ya); y <= std::min(kH - 1, yb); ++y)
                        for (int x = std::max(0, x0); x <= std::min(kW - 1, x1); ++x) {
                            const float d = std::sqrt((x * kVoxel - cx) * (x * kVoxel - cx) + (y * kVoxel - cy) * (y * kVoxel - cy) +
                                                      (z * kVoxel - cz) * (z * kVoxel - cz));
                            uint8_t& q = p[z * image.slice_bytes + y * image.row_bytes + x];
                            if (d <= r)
                                q = std::max<uint8_t>(q, bump ? uint8_t(150 + 50 * (1 - d / r)) : uint8_t(200));
                        }
            };
            for (float x = 1; x <= 123; x += 0.25f)
                put(x, y0, z0, 1.0f, false);
            for (int i = 0; i < kPerDendrite; ++i)
                put(2.0f + i * 1.2f, y0 + (i % 2 ? -1.5f : 1.5f), z0, 0.6f, true);
            addTracedDendrite(&model, 1, 123, y0, z0, 1.0f);
        }
        ns_settings_init(&settings);
        const NsVector3f size = {kVoxel, kVoxel, kVoxel};
        ns_voxel_info_construct(&settings.voxel_info, &size);
        settings.threshold.use_fixed = 1;
        settings.threshold.fixed_value = 100;
        settings.spines.z_spread_automated = 0;
        settings.spines.z_spread_divisor = 1;
        settings.spine.max_voxel_distance = 1.5f;
        writeSpineConfig(config, true, false);
    }
    ~Phantom()
    {
        ns_image_destruct(&image);
        std::remove(config.c_str());
    }
};

// The stages by their progress titles: each lasts until the next title (the last until the run ends).
struct StageClock {
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> marks;
    std::map<std::string, double> ms;
    static void title(void* user, const char* t)
    {
        static_cast<StageClock*>(user)->marks.emplace_back(t, std::chrono::steady_clock::now());
    }
    void close()
    {
        marks.emplace_back("", std::chrono::steady_clock::now());
        for (size_t i = 0; i + 1 < marks.size(); ++i)
            ms[marks[i].first] += std::chrono::duration<double, std::milli>(marks[i + 1].second - marks[i].second).count();
        marks.clear();
    }
};

double secondsAfter(const std::string& log, const char* prefix)
{
    const auto at = log.rfind(prefix);
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + std::strlen(prefix));
}

void BM_NsSpineDetect(benchmark::State& state)
{
    static Phantom ph;
    ns_spines_set_merge_concurrency(unsigned(state.range(0)));
    std::string log;
    ns_print_set_enabled(true);
    ns_platform_set_print_handler([&log](const char* t) { log += t; });
    double total = 0, dts = 0, intensity = 0, before = 0;
    StageClock stages;
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr, StageClock::title, nullptr, &stages);
    for (auto _ : state) {
        log.clear();
        const auto start = std::chrono::steady_clock::now();
        ns_model_spines_analyze(&ph.model, &ph.settings, &ph.image, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                NS_RAYBURST_KERNEL_3D_SURFACE_162, &progress, nullptr, nullptr, false, ph.config.c_str(), 0);
        stages.close();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        dts += 1000 * secondsAfter(log, "Spine DTS declumping took ");
        intensity += 1000 * secondsAfter(log, "Spine INTENSITY declumping took ");
        before += 1000 * secondsAfter(log, "** spine analysis BEFORE rayburst's took ");
    }
    ns_platform_set_print_handler({});
    ns_print_set_enabled(false);
    const double n = double(state.iterations());
    state.counters["spines"] = double(ns_model_num_spines(&ph.model));
    state.counters["total_ms"] = total / n;
    state.counters["dts_clumps_ms"] = dts / n;
    state.counters["intensity_clumps_ms"] = intensity / n;
    state.counters["to_surfaces_ms"] = before / n;
    const auto stage = [&](const char* t) { return stages.ms.count(t) ? stages.ms[t] / n : 0.0; };
    const double candidates = stage("Finding spine voxels...");
    const double clumps = stage("Creating spine clumps...") + stage("Computing clump mergers...");
    state.counters["stage_thresholds_ms"] = stage("Establishing vertex thresholds and contrasts...");
    state.counters["stage_octree_ms"] = stage("Building Octree...");
    state.counters["stage_candidates_ms"] = candidates;
    state.counters["stage_maxima_ms"] = stage("Finding maxima...") + stage("Sorting maxima...");
    state.counters["stage_clumps_ms"] = clumps;
    state.counters["stage_merge_ms"] = stage("Computing clump mergers...");
    state.counters["stage_growth_ms"] = stage("Creating spine events...");
    state.counters["stage_measure_ms"] = stage("Analyzing spine shapes...") + stage("Creating spine surfaces...") +
                                         stage("Finding spine axes...") + stage("Calculating spine attachments...");
    static const auto peer = pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/nsSpineDetectPeer.py",
                                                   ns_image_pixels(&ph.image), ns_image_pixels_size(&ph.image),
                                                   std::to_string(kW) + " " + std::to_string(kH) + " " + std::to_string(kD));
    const auto e = peer.find("edt"), l = peer.find("label");
    if (e != peer.end() && l != peer.end()) {
        state.counters["edt_ms"] = e->second;
        state.counters["label_ms"] = l->second;
        state.counters["ratio_clumps_vs_edt_label"] = (dts + intensity) / n / (e->second + l->second);
        state.counters["ratio_to_surfaces_vs_edt_label"] = before / n / (e->second + l->second);
        state.counters["ratio_distance_and_clumps_vs_edt_label"] = (candidates + clumps) / (e->second + l->second);
    }
}

} // namespace

// 1: the merge on one core; 0: on all cores.
BENCHMARK(BM_NsSpineDetect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
