// A tomography section through a 512 x 512 x 64-plane 16-bit stack: every plane sampled along a
// diagonal line, against the floor of a plain bilinear sampling of as many points of every plane
// written here.
#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/Tomography.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSide = 512, kPlanes = 64;

void BM_TomographySection(benchmark::State& state) {
  SeqImageOffline img(1);
  const statusT made = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, 2, kPlanes,
                                         [](SeqImageOnDisk* im) -> statusT {
                                           for (int f = 0; f < 2; ++f)
                                             for (int z = 0; z < kPlanes; ++z) {
                                               auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                               if (!p) return 256;
                                               for (int i = 0; i < kSide * kSide; ++i)
                                                 p[i] = uint16_t((i * 7 + z * 131 + f) & 0xfff);
                                             }
                                           return 0;
                                         },
                                         nullptr, 0);
  if (made != 0) {
    state.SkipWithError("the stack could not be made");
    return;
  }
  const vec2<double> p0(10, 20), p1(500, 470);
  double ours = 0, floor = 0;
  int64_t width = 0, rows = 0, differing = -1, largest = -1;
  std::vector<uint16_t> out;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TomographySection s;
    const statusT st = s.resample(&img, p0, p1);
    const auto t1 = std::chrono::steady_clock::now();
    if (st != 0) {
      state.SkipWithError("the section failed");
      return;
    }
    width = s.width, rows = s.rows;
    // The floor: as many rows of as many samples as the section has, bilinear along the line at
    // the section's own points (width steps from p0 towards p1), its rows spread evenly over the
    // planes.
    const int perPlane = std::max<int>(1, int(rows / kPlanes));
    out.assign(size_t(width) * size_t(kPlanes) * size_t(perPlane), 0);
    const double dx = (p1.x - p0.x) / double(width), dy = (p1.y - p0.y) / double(width);
    for (int z = 0; z < kPlanes; ++z) {
      const auto* p = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, z));
      for (int r = 0; r < perPlane; ++r) {
        uint16_t* o = out.data() + (size_t(z) * size_t(perPlane) + size_t(r)) * size_t(width);
        for (int64_t i = 0; i < width; ++i) {
          const double x = p0.x + double(i) * dx, y = p0.y + double(i) * dy;
          const int ix = int(x), iy = int(y);
          const double fx = x - ix, fy = y - iy;
          const uint16_t* q = p + iy * kSide + ix;
          o[i] = uint16_t((1 - fy) * ((1 - fx) * q[0] + fx * q[1]) + fy * ((1 - fx) * q[kSide] + fx * q[kSide + 1]));
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    // The last pass's samples against the floor's, row for row of the same plane (outside the
    // timing): ours holds one row per plane here, the floor perPlane.
    if (rows == kPlanes && s.data.size() >= size_t(rows) * size_t(width) * 2) {
      const auto* section = reinterpret_cast<const uint16_t*>(s.data.data());
      differing = 0;
      largest = 0;
      for (int z = 0; z < kPlanes; ++z)
        for (int64_t i = 0; i < width; ++i) {
          const int d = std::abs(int(section[size_t(z) * size_t(width) + size_t(i)]) -
                                 int(out[size_t(z) * size_t(perPlane) * size_t(width) + size_t(i)]));
          differing += d != 0;
          largest = std::max(largest, int64_t(d));
        }
    } else {
      differing = largest = -1;
    }
  }
  setRatioCounters(state, ours, floor, state.iterations(), "bilinear_ms");
  state.counters["width"] = double(width);
  state.counters["rows"] = double(rows);
  state.counters["samples_differing_vs_bilinear"] = double(differing);
  state.counters["max_diff_vs_bilinear"] = double(largest);
}

BENCHMARK(BM_TomographySection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
