// Lifetime maps of a 512 × 512 photon-counting frame (100 photons a pixel, 2 ns decays): binning
// 1 and 4, methods 1 to 4, against scipy.optimize.curve_fit of the same single exponential per
// pooled histogram (timed by flimLifetimePeer.py beside this file, per fit). The counters give
// our time per fit and the ratio to the peer's. Photon decoding alone is set against a memcpy
// of the packed photon blocks.
#include "analysis/FlimImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 512, kPhotons = 100;

std::vector<uint8_t> packPhotons(const std::vector<int>& channels)
{
    std::vector<uint8_t> bytes((channels.size() * 12 + 7) / 8 + 2, 0);
    for (size_t s = 0; s < channels.size(); ++s) {
        const unsigned v = unsigned(4095 - channels[s]) & 0xfff;
        const size_t at = (s * 3) / 2;
        if (s % 2 == 0) {
            bytes[at] = uint8_t(v & 0xff);
            bytes[at + 1] = uint8_t((bytes[at + 1] & 0xf0) | (v >> 8));
        } else {
            bytes[at] = uint8_t((bytes[at] & 0x0f) | ((v & 0xf) << 4));
            bytes[at + 1] = uint8_t(v >> 4);
        }
    }
    return bytes;
}

struct BenchFrame {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>(1);
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();
    BenchFrame()
    {
        flim->setFitRange(0, 4095);
        img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, 1, 1,
                           [](SeqImageOnDisk* s) {
                               std::fill_n(static_cast<uint16_t*>(s->rawDataPtr(0, 0, 0)), kSide * kSide,
                                           uint16_t(kPhotons));
                               return statusT(0);
                           },
                           nullptr, 0);
        std::mt19937 rng(7);
        std::exponential_distribution<double> decay(0.5);
        std::vector<int> all(size_t(kSide) * kSide * kPhotons);
        std::vector<uint32_t> first(size_t(kSide) * kSide);
        for (size_t p = 0; p < first.size(); ++p) {
            first[p] = uint32_t(p * kPhotons);
            for (int k = 0; k < kPhotons; ++k)
                all[p * kPhotons + size_t(k)] = std::min(4094, 100 + int(decay(rng) / kFlimDefaultBinWidthNs));
        }
        flim->setPhotons({packPhotons(all)}, {}, first, 1);
        img->flim = flim;
    }
};

BenchFrame& frame()
{
    static BenchFrame f;
    return f;
}

double peerMsPerFit(int binning)
{
    static std::map<int, double> cache;
    if (auto it = cache.find(binning); it != cache.end())
        return it->second;
    const int photons = kPhotons * binning * binning;
    const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/flimLifetimePeer.py",
                                   std::to_string(400) + " " + std::to_string(photons));
    const auto it = t.find("curve_fit_ms_per_fit");
    return cache[binning] = it != t.end() ? it->second : 0;
}

void BM_LifetimeMap(benchmark::State& state)
{
    const int binning = int(state.range(0));
    flimFitMethod() = int32_t(state.range(1));
    BenchFrame& f = frame();
    std::vector<float> map;
    int64_t w = 0, h = 0;
    double ms = 0;
    int64_t fits = 0;
    int pass = 0;
    for (auto _ : state) {
        f.flim->setFitRange(0, 4095 - (pass++ % 2));   // a new range: every block is fitted again
        const auto t0 = std::chrono::steady_clock::now();
        if (f.flim->lifetimeMap(*f.img, 0, 0, binning, &map, &w, &h) != 0)
            state.SkipWithError("no map");
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        fits += f.flim->lastMapFits();
        benchmark::DoNotOptimize(map.data());
    }
    const double perFit = fits > 0 ? ms / double(fits) : 0;
    state.counters["fits"] = double(fits) / double(state.iterations());
    state.counters["ours_ms_per_fit"] = perFit;
    if (state.range(1) == 1 || state.range(1) == 2) {
        const double peer = peerMsPerFit(binning);
        if (peer > 0) {
            state.counters["curve_fit_ms_per_fit"] = peer;
            state.counters["ratio"] = perFit / peer;
        }
    }
}

void BM_PhotonDecodeVsMemcpy(benchmark::State& state)
{
    BenchFrame& f = frame();
    const bool copy = state.range(0) == 1;
    const std::vector<uint8_t>& block = f.flim->photonBlocks()[0];
    std::vector<uint8_t> dst(block.size());
    qvkernel::PhotonData photons;
    f.flim->photonData(&photons);
    const auto* counts = static_cast<const uint16_t*>(f.img->rawDataPtr(0, 0, 0));
    for (auto _ : state) {
        if (copy) {
            std::memcpy(dst.data(), block.data(), block.size());
            benchmark::DoNotOptimize(dst.data());
        } else {
            FlimHist hist;
            flimAccumulate<uint16_t>(photons, counts, 0, int64_t(kSide) * kSide, 1, hist);
            benchmark::DoNotOptimize(hist.bins.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

} // namespace

BENCHMARK(BM_LifetimeMap)
    ->ArgsProduct({{1, 4}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_PhotonDecodeVsMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
