// Channel correlation and cluster analysis, each against a floor written here:
// - the channel correlation of a two-channel 16-bit 1024 x 1024 frame inside four 256 x 256 ROIs
//   (Pearson's and Spearman's coefficients with their p-values and the Log lines) against a
//   direct Pearson coefficient of the same pixel pairs in one loop per ROI, and against the floor
//   of the same work written plainly (the pairs copied out, both coefficients by counting ranks);
// - the Gaussian-mixture cluster analysis of 2-D samples in three blobs (10 k-means passes and
//   20 EM passes) against the same work written plainly here: 10 passes of a naive k-means (one
//   pass assigning every sample to its nearest mean and the next averaging each cluster), then
//   up to 20 passes of a plain EM of the same mixture (full or diagonal covariances) from the
//   clusters k-means leaves, then every sample to its nearest mixture mean.
#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/measure/SeqImageChannelCorrelation.h"
#include "sequence/measure/SeqImageClusterGmm.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

constexpr int kSide = 1024, kRoi = 256;
const int kRoiAt[4][2] = {{64, 64}, {600, 80}, {100, 640}, {700, 700}};

void makeImage(SeqImageOffline& img) {
  img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 2, 1, 1,
                    [](SeqImageOnDisk* im) -> statusT {
                      std::mt19937 rng(5);
                      std::uniform_int_distribution<int> d(0, 4000), noise(0, 800);
                      auto* a = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                      auto* b = static_cast<uint16_t*>(im->rawDataPtr(0, 1, 0));
                      for (int i = 0; i < kSide * kSide; ++i) {
                        const int va = d(rng);
                        a[i] = uint16_t(va);
                        b[i] = uint16_t(va / 2 + noise(rng));
                      }
                      return 0;
                    },
                    nullptr, 0);
  for (const auto& at : kRoiAt) img.roiList.add(Roi(rectT<double>(at[0], at[1], kRoi, kRoi)));
}

void BM_ChannelCorrelation(benchmark::State& state) {
  installTimeCourseComputation();
  SeqImageOffline img(1);
  makeImage(img);
  const auto* a = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
  const auto* b = static_cast<const uint16_t*>(img.rawDataPtr(0, 1, 0));
  const double thresholds[2] = {0, 0};
  double ours = 0, floor = 0, sameWork = 0, r0 = 0, floorR0 = 0, s0 = 0, floorS0 = 0, pearsonApart = INFINITY, bothApart = INFINITY;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<ChannelCorrelationRoi> results;
    QString log;
    seqImageChannelCorrelation(&img, 0, 0, 1, thresholds, &log, &results);
    const auto t1 = std::chrono::steady_clock::now();
    double rs[4];
    for (int r = 0; r < 4; ++r) {
      // The floor: the pixel pairs of the ROI summed once, then Pearson's formula. Kept, as the
      // analysis keeps them, are the pairs at or above both thresholds and below the type's top.
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      int64_t n = 0;
      for (int y = kRoiAt[r][1]; y < kRoiAt[r][1] + kRoi; ++y)
        for (int x = kRoiAt[r][0]; x < kRoiAt[r][0] + kRoi; ++x) {
          const double va = a[y * kSide + x], vb = b[y * kSide + x];
          if (va < thresholds[0] || vb < thresholds[1] || va >= 65535 || vb >= 65535) continue;
          sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb, ++n;
        }
      const double dn = double(n);
      rs[r] = (sab - sa * sb / dn) / std::sqrt((saa - sa * sa / dn) * (sbb - sb * sb / dn));
    }
    benchmark::DoNotOptimize(rs);
    const auto t2 = std::chrono::steady_clock::now();
    // The floor of the whole work: the kept pairs copied out (the Igor hand-over needs them),
    // Pearson's sums in the same pass, each channel ranked by counting its values, and
    // Pearson's coefficient of the ranks in one more pass.
    double rsSame[4], rsSpearman[4];
    for (int r = 0; r < 4; ++r) {
      std::vector<double> va, vb;
      va.reserve(size_t(kRoi) * kRoi), vb.reserve(size_t(kRoi) * kRoi);
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = kRoiAt[r][1]; y < kRoiAt[r][1] + kRoi; ++y)
        for (int x = kRoiAt[r][0]; x < kRoiAt[r][0] + kRoi; ++x) {
          const uint16_t pa = a[y * kSide + x], pb = b[y * kSide + x];
          if (pa >= 65535 || pb >= 65535) continue;
          const double da = pa, db = pb;
          va.push_back(da), vb.push_back(db);
          sa += da, sb += db, saa += da * da, sbb += db * db, sab += da * db;
        }
      const double dn = double(va.size());
      rsSame[r] = (sab - sa * sb / dn) / std::sqrt((saa - sa * sa / dn) * (sbb - sb * sb / dn));
      auto ranks = [](const std::vector<double>& v) {
        std::vector<double> rankOf(65536, 0.0), out(v.size());
        for (double x : v) rankOf[size_t(x)] += 1;
        double before = 0;
        for (double& c : rankOf) {
          const double count = c;
          c = before + (count + 1) / 2;
          before += count;
        }
        for (size_t i = 0; i < v.size(); ++i) out[i] = rankOf[size_t(v[i])];
        return out;
      };
      const std::vector<double> ra = ranks(va), rb = ranks(vb);
      const double m = (dn + 1) / 2;
      double sxy = 0, sxx = 0, syy = 0;
      for (size_t i = 0; i < ra.size(); ++i) {
        const double dx = ra[i] - m, dy = rb[i] - m;
        sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
      }
      rsSpearman[r] = sxy / std::sqrt(sxx * syy);
    }
    benchmark::DoNotOptimize(rsSame);
    benchmark::DoNotOptimize(rsSpearman);
    const auto t3 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    sameWork += std::chrono::duration<double>(t3 - t2).count();
    // The largest difference of the four ROIs' Pearson coefficients from the loop's.
    pearsonApart = results.size() == 4 ? 0 : INFINITY;
    for (size_t r = 0; r < results.size() && r < 4; ++r)
      pearsonApart = std::max(pearsonApart, std::abs(results[r].pearson - rs[r]));
    // And the largest difference of either coefficient from the same work's.
    bothApart = results.size() == 4 ? 0 : INFINITY;
    for (size_t r = 0; r < results.size() && r < 4; ++r)
      bothApart = std::max({bothApart, std::abs(results[r].pearson - rsSame[r]),
                            std::abs(results[r].spearman - rsSpearman[r])});
    r0 = results.empty() ? 0 : results[0].pearson;
    floorR0 = rs[0];
    s0 = results.empty() ? 0 : results[0].spearman;
    floorS0 = rsSpearman[0];
  }
  setRatioCounters(state, ours, floor, state.iterations(), "pearson_loop_ms");
  state.counters["max_pearson_diff_vs_loop"] = pearsonApart;
  state.counters["max_coefficient_diff_vs_same_work"] = bothApart;
  state.counters["pearson_roi1"] = r0;
  state.counters["floor_pearson_roi1"] = floorR0;
  state.counters["spearman_roi1"] = s0;
  state.counters["floor_spearman_roi1"] = floorS0;
  const double passes = double(std::max<int64_t>(int64_t(state.iterations()), 1));
  state.counters["same_work_ms"] = sameWork / passes * 1e3;
  state.counters["ratio_to_same_work"] = sameWork > 0 ? ours / sameWork : 0;
}

// Ours without the Spearman ranks: Pearson's coefficient of the pairs alone, against the loop.
void BM_PearsonOfPairs(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  std::mt19937 rng(9);
  std::normal_distribution<double> g(0, 1);
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = g(rng), y[size_t(i)] = 0.5 * x[size_t(i)] + g(rng);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double r = pearson_correlation_coefficient(n, x.data(), y.data());
    benchmark::DoNotOptimize(r);
    const auto t1 = std::chrono::steady_clock::now();
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double va = x[size_t(i)], vb = y[size_t(i)];
      sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
    }
    const double dn = double(n);
    r = (sab - sa * sb / dn) / std::sqrt((saa - sa * sa / dn) * (sbb - sb * sb / dn));
    benchmark::DoNotOptimize(r);
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
  }
  setRatioCounters(state, ours, floor, state.iterations(), "pearson_loop_ms");
}

arma::mat blobs(int64_t n) {
  const double centres[3][2] = {{0, 0}, {30, 0}, {15, 40}};
  std::mt19937 rng(12345);
  std::normal_distribution<double> g(0, 2);
  arma::mat d(2, arma::uword(n));
  for (int64_t j = 0; j < n; ++j) {
    const int k = int(j % 3);
    d(0, arma::uword(j)) = centres[k][0] + g(rng);
    d(1, arma::uword(j)) = centres[k][1] + g(rng);
  }
  return d;
}

// Where the cluster analysis's time goes, each part on its own and timed on the thread's own
// clock (another process on the core does not count): the whole analysis as the row above times
// it (ours_ms); the model library's seeding and its k-means passes, which the analysis runs first
// (kmeans_phase_ms), against the naive k-means of 10 passes (kmeans10_ms); the analysis's EM
// passes (em_ms: the whole less that phase and the assignment), the library's own EM of the same
// passes (library_em_ms) and a plain EM of the same mixture written here (naive_em_ms, over
// naive_em_passes until the mean log-likelihood settles, the model's rule: per sample and
// Gaussian one exponential, per sample one logarithm, the 2 x 2 covariances inverted by hand),
// started from the model the k-means phase gives; and the assignment of every sample
// (assign_ms).
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The floor of the cluster rows: naive k-means from the means given, `passes` passes over the
// samples (x, y interleaved); each sample's nearest mean goes to `label` when one is given, and
// `count` holds the last pass's cluster sizes.
template <int K>
void naiveKmeans(const double* p, int64_t n, int passes, double (&mean)[K][2], int64_t (&count)[K], uint8_t* label)
{
  for (int pass = 0; pass < passes; ++pass) {
    double sum[K][2] = {};
    std::fill(count, count + K, 0);
    for (int64_t j = 0; j < n; ++j) {
      const double x = p[2 * j], y = p[2 * j + 1];
      int best = 0;
      double bestD = INFINITY;
      for (int k = 0; k < K; ++k) {
        const double dx = x - mean[k][0], dy = y - mean[k][1], dd = dx * dx + dy * dy;
        if (dd < bestD) bestD = dd, best = k;
      }
      if (label) label[size_t(j)] = uint8_t(best);
      sum[best][0] += x, sum[best][1] += y, ++count[best];
    }
    for (int k = 0; k < K; ++k)
      if (count[k]) mean[k][0] = sum[k][0] / double(count[k]), mean[k][1] = sum[k][1] / double(count[k]);
  }
}

// A mixture of three 2-D Gaussians as the plain EM below holds it.
struct PlainMixture {
  double mx[3], my[3], sxx[3], syy[3], sxy[3], w[3];
};

template <typename Model>
PlainMixture mixtureOf(const Model& start, bool diag) {
  PlainMixture m{};
  for (int k = 0; k < 3; ++k) {
    m.mx[k] = start.means(0, arma::uword(k)), m.my[k] = start.means(1, arma::uword(k));
    m.w[k] = start.hefts(arma::uword(k));
    if constexpr (std::is_same_v<Model, arma::gmm_full>) {
      m.sxx[k] = start.fcovs(0, 0, arma::uword(k)), m.syy[k] = start.fcovs(1, 1, arma::uword(k));
      m.sxy[k] = diag ? 0 : start.fcovs(0, 1, arma::uword(k));
    } else {
      m.sxx[k] = start.dcovs(0, arma::uword(k)), m.syy[k] = start.dcovs(1, arma::uword(k)), m.sxy[k] = 0;
    }
  }
  return m;
}

// Up to `passes` EM passes on the mixture in place: out[0] the last mean log-likelihood, out[2]
// the passes made.
void plainEm(PlainMixture& m, const double* p, int64_t n, bool diag, int passes, double* out) {
  constexpr int K = 3;
  double* mx = m.mx; double* my = m.my; double* sxx = m.sxx; double* syy = m.syy; double* sxy = m.sxy;
  double* w = m.w;
  out[0] = -INFINITY;
  for (int pass = 0; pass < passes; ++pass) {
    double ia[K], ib[K], ic[K], c[K];
    for (int k = 0; k < K; ++k) {
      const double det = sxx[k] * syy[k] - sxy[k] * sxy[k];
      ia[k] = syy[k] / det, ib[k] = -sxy[k] / det, ic[k] = sxx[k] / det;
      c[k] = std::log(w[k]) - 0.5 * std::log(det) - std::log(2 * M_PI);
    }
    double r0[K] = {}, rx[K] = {}, ry[K] = {}, rxx[K] = {}, ryy[K] = {}, rxy[K] = {}, total = 0;
    for (int64_t j = 0; j < n; ++j) {
      const double x = p[2 * j], y = p[2 * j + 1];
      double lp[K], top = -INFINITY;
      for (int k = 0; k < K; ++k) {
        const double dx = x - mx[k], dy = y - my[k];
        lp[k] = c[k] - 0.5 * (ia[k] * dx * dx + 2 * ib[k] * dx * dy + ic[k] * dy * dy);
        top = std::max(top, lp[k]);
      }
      double e[K], sum = 0;
      for (int k = 0; k < K; ++k) sum += e[k] = std::exp(lp[k] - top);
      total += top + std::log(sum);
      for (int k = 0; k < K; ++k) {
        const double r = e[k] / sum;
        r0[k] += r, rx[k] += r * x, ry[k] += r * y, rxx[k] += r * x * x, ryy[k] += r * y * y, rxy[k] += r * x * y;
      }
    }
    for (int k = 0; k < K; ++k) {
      w[k] = r0[k] / double(n), mx[k] = rx[k] / r0[k], my[k] = ry[k] / r0[k];
      sxx[k] = std::max(rxx[k] / r0[k] - mx[k] * mx[k], 1e-10);
      syy[k] = std::max(ryy[k] / r0[k] - my[k] * my[k], 1e-10);
      sxy[k] = diag ? 0 : rxy[k] / r0[k] - mx[k] * my[k];
    }
    // The model's own rule: done once the mean log-likelihood stops changing.
    const double avg = total / double(n);
    out[2] = pass + 1;
    if (std::abs(out[0] - avg) <= std::numeric_limits<double>::epsilon()) break;
    out[0] = avg;
  }
}

template <typename Model>
void naiveEm(const Model& start, const arma::mat& d, bool diag, int passes, double* out) {
  PlainMixture m = mixtureOf(start, diag);
  plainEm(m, d.memptr(), int64_t(d.n_cols), diag, passes, out);
  out[1] = m.mx[0];
}

// The start the model's k-means phase hands to its EM, from the plain k-means's clusters: each
// cluster's share of the samples, its mean and its covariance (full, or its diagonal).
PlainMixture kmeansStart(const double* p, int64_t n, const uint8_t* label, bool diag) {
  constexpr int K = 3;
  double c[K] = {}, sx[K] = {}, sy[K] = {}, sxx[K] = {}, syy[K] = {}, sxy[K] = {};
  for (int64_t j = 0; j < n; ++j) {
    const int k = label[j];
    const double x = p[2 * j], y = p[2 * j + 1];
    c[k] += 1, sx[k] += x, sy[k] += y, sxx[k] += x * x, syy[k] += y * y, sxy[k] += x * y;
  }
  PlainMixture m{};
  for (int k = 0; k < K; ++k) {
    const double nk = std::max(c[k], 1.0);
    m.w[k] = c[k] / double(n), m.mx[k] = sx[k] / nk, m.my[k] = sy[k] / nk;
    m.sxx[k] = std::max(sxx[k] / nk - m.mx[k] * m.mx[k], 1e-10);
    m.syy[k] = std::max(syy[k] / nk - m.my[k] * m.my[k], 1e-10);
    m.sxy[k] = diag ? 0 : sxy[k] / nk - m.mx[k] * m.my[k];
  }
  return m;
}

template <typename Model>
void clusterParts(benchmark::State& state, int64_t n, const arma::mat& d, bool diag) {
  constexpr int kClusters = 3, kKmIter = 10, kEmIter = 20;
  double ours = 0, kmPhase = 0, kmNaive = 0, whole = 0, assign = 0, naive = 0, check[3] = {};
  for (auto _ : state) {
    const double tOurs = threadSeconds();
    GmmClusterRec rec;
    gmmLearnAndAssign(rec, d, kClusters, diag, true, true, 3, kKmIter, kEmIter, nullptr, 0);
    const double t0 = threadSeconds();
    Model km;
    km.learn(d, kClusters, arma::eucl_dist, arma::static_spread, kKmIter, 0, 0.0, false);
    const double t1 = threadSeconds();
    Model m;
    m.learn(d, kClusters, arma::eucl_dist, arma::static_spread, kKmIter, kEmIter, 0.0, false);
    const double t2 = threadSeconds();
    const arma::urowvec raw = m.assign(d, arma::eucl_dist);
    benchmark::DoNotOptimize(raw.memptr());
    const double t3 = threadSeconds();
    ours += t0 - tOurs;
    {
      double mean[kClusters][2];
      for (int k = 0; k < kClusters; ++k) mean[k][0] = d(0, arma::uword(k)), mean[k][1] = d(1, arma::uword(k));
      int64_t count[kClusters] = {};
      naiveKmeans(d.memptr(), n, kKmIter, mean, count, nullptr);
      benchmark::DoNotOptimize(mean);
    }
    const double t4 = threadSeconds();
    naiveEm(km, d, diag, kEmIter, check);
    benchmark::DoNotOptimize(check);
    const double t5 = threadSeconds();
    kmPhase += t1 - t0, whole += t2 - t1, assign += t3 - t2, kmNaive += t4 - t3, naive += t5 - t4;
  }
  const double it = double(state.iterations());
  state.counters["ours_ms"] = ours * 1e3 / it;
  state.counters["kmeans_phase_ms"] = kmPhase * 1e3 / it;
  state.counters["kmeans10_ms"] = kmNaive * 1e3 / it;
  state.counters["em_ms"] = (ours - kmPhase - assign) * 1e3 / it;
  state.counters["library_em_ms"] = (whole - kmPhase) * 1e3 / it;
  state.counters["naive_em_ms"] = naive * 1e3 / it;
  state.counters["assign_ms"] = assign * 1e3 / it;
  state.counters["naive_em_passes"] = check[2];
}

// range(0) samples; range(1) 1 for diagonal covariances, 0 for full.
void BM_ClusterGmmParts(benchmark::State& state) {
  const arma::mat d = blobs(state.range(0));
  if (state.range(1) != 0)
    clusterParts<arma::gmm_diag>(state, state.range(0), d, true);
  else
    clusterParts<arma::gmm_full>(state, state.range(0), d, false);
}
BENCHMARK(BM_ClusterGmmParts)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0) samples; range(1) 1 for diagonal covariances, 0 for full.
void BM_ClusterGmm(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool diag = state.range(1) != 0;
  const arma::mat d = blobs(n);
  constexpr int kClusters = 3, kKmIter = 10, kEmIter = 20;
  double ours = 0, floor = 0;
  int64_t largest = 0, floorLargest = 0;
  GmmClusterRec kept;
  std::vector<uint8_t> keptLabel;
  double keptMean[kClusters][2] = {};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    GmmClusterRec rec;
    // Static spread seeding: the same start every pass.
    gmmLearnAndAssign(rec, d, kClusters, diag, true, true, 3, kKmIter, kEmIter, nullptr, 0);
    const auto t1 = std::chrono::steady_clock::now();
    // The peer: the same work written plainly. k-means from the first samples of each blob
    // (kKmIter passes), the EM of the same mixture (full or diagonal covariances, up to kEmIter
    // passes, the model's rule to stop) from the clusters k-means leaves, then every sample to
    // the nearest of the mixture's means, as the analysis is asked to assign here. A k-means of
    // kKmIter + kEmIter passes alone, the peer this row had, skipped the mixture's work.
    double mean[kClusters][2];
    for (int k = 0; k < kClusters; ++k) mean[k][0] = d(0, arma::uword(k)), mean[k][1] = d(1, arma::uword(k));
    std::vector<uint8_t> label(static_cast<size_t>(n));
    int64_t count[kClusters] = {};
    naiveKmeans(d.memptr(), n, kKmIter, mean, count, label.data());
    PlainMixture mix = kmeansStart(d.memptr(), n, label.data(), diag);
    double emOut[3] = {};
    plainEm(mix, d.memptr(), n, diag, kEmIter, emOut);
    std::fill(count, count + kClusters, 0);
    for (int64_t j = 0; j < n; ++j) {
      const double x = d(0, arma::uword(j)), y = d(1, arma::uword(j));
      double best = INFINITY;
      int bestK = 0;
      for (int k = 0; k < kClusters; ++k) {
        const double dx = x - mix.mx[k], dy = y - mix.my[k], dd = dx * dx + dy * dy;
        if (dd <= best) best = dd, bestK = k;
      }
      label[size_t(j)] = uint8_t(bestK), ++count[bestK];
    }
    for (int k = 0; k < kClusters; ++k) mean[k][0] = mix.mx[k], mean[k][1] = mix.my[k];
    benchmark::DoNotOptimize(label.data());
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    largest = rec.count.empty() ? 0 : int64_t(rec.count[0]);
    floorLargest = *std::max_element(count, count + kClusters);
    // The last pass's outcome of both, compared after the timing below.
    kept = std::move(rec);
    keptLabel = std::move(label);
    std::memcpy(keptMean, mean, sizeof mean);
  }
  setRatioCounters(state, ours, floor, state.iterations(), "plain_em_ms");
  // Ours and the plain EM compared: which samples go together, and where the mixtures' means
  // lie. The clusters are matched by the pairing (of the 3! there are) that puts the most samples
  // in the same pair; counted are the samples outside their pair, and the largest distance
  // between a mean of ours and the plain EM's, in the samples' units.
  double apart = INFINITY;
  int64_t assignedDifferently = -1;
  const arma::mat means = diag ? arma::mat(kept.gmmDiag.means) : arma::mat(kept.gmmFull.means);
  if (kept.valid && kept.label.size() == keptLabel.size() && means.n_cols == kClusters && means.n_rows == 2) {
    int64_t together[kClusters][kClusters] = {};
    for (size_t j = 0; j < keptLabel.size(); ++j)
      if (kept.label[j] < kClusters) ++together[kept.label[j]][keptLabel[j]];
    // The model's cluster of each sample is renumbered by size; its means keep the model's order:
    // the renumbered cluster's mean is the model's Gaussian nearest to its samples' average.
    double labelMean[kClusters][2] = {};
    int64_t labelCount[kClusters] = {};
    for (size_t j = 0; j < keptLabel.size(); ++j)
      if (kept.label[j] < kClusters) {
        labelMean[kept.label[j]][0] += d(0, arma::uword(j)), labelMean[kept.label[j]][1] += d(1, arma::uword(j));
        ++labelCount[kept.label[j]];
      }
    int perm[kClusters] = {0, 1, 2};
    int64_t bestSame = -1;
    int bestPerm[kClusters] = {0, 1, 2};
    do {
      int64_t same = 0;
      for (int k = 0; k < kClusters; ++k) same += together[k][perm[k]];
      if (same > bestSame) bestSame = same, std::copy(perm, perm + kClusters, bestPerm);
    } while (std::next_permutation(perm, perm + kClusters));
    assignedDifferently = int64_t(keptLabel.size()) - bestSame;
    apart = 0;
    for (int k = 0; k < kClusters; ++k) {
      if (labelCount[k] == 0) { apart = INFINITY; break; }
      const double ax = labelMean[k][0] / double(labelCount[k]), ay = labelMean[k][1] / double(labelCount[k]);
      double nearest = INFINITY, gx = 0, gy = 0;
      for (arma::uword g = 0; g < kClusters; ++g) {
        const double dd = std::hypot(means(0, g) - ax, means(1, g) - ay);
        if (dd < nearest) nearest = dd, gx = means(0, g), gy = means(1, g);
      }
      apart = std::max(apart, std::hypot(gx - keptMean[bestPerm[k]][0], gy - keptMean[bestPerm[k]][1]));
    }
  }
  state.counters["samples_assigned_differently"] = double(assignedDifferently);
  state.counters["max_centre_distance"] = apart;
  state.counters["largest_cluster"] = double(largest);
  state.counters["plain_em_largest"] = double(floorLargest);
}

BENCHMARK(BM_ChannelCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PearsonOfPairs)->Arg(262144)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClusterGmm)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
