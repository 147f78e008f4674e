#include "sequence/measure/SeqImageClusterGmm.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

// Captures what the model prints on the C++ standard output while it lives. Only the stream's
// buffer is swapped: no file in a shared temporary folder and no process-wide descriptor change.
class GmmCoutCapture {
public:
    GmmCoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~GmmCoutCapture() { std::cout.rdbuf(old_); }
    GmmCoutCapture(const GmmCoutCapture&) = delete;
    GmmCoutCapture& operator=(const GmmCoutCapture&) = delete;
    QString text() const { return QString::fromStdString(buf_.str()); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

// The mixture's parameters while the EM passes refine them: full covariances (one slice per
// Gaussian) or diagonal ones (one column per Gaussian).
struct GmmEmParams {
    arma::mat means;
    arma::cube fcovs;
    arma::mat dcovs;
    arma::rowvec hefts;
};

// The expectation step over every sample: each sample's log-likelihood under each Gaussian
// (with its weight), their log-sum shifted by the largest so that one exponential per Gaussian
// gives both the sum and the responsibilities, and the responsibility-weighted sums of the
// samples and their products. Dc is the dimension count and Kc the Gaussian count when known at
// compile time, else 0; with both known the sums are kept in local arrays that the compiler holds
// in registers (the same additions in the same order), where the shared vectors had to be read
// and written back for every sample. Returns the mean log-likelihood.
template <bool Full, int Dc, int Kc>
double gmmEmAccumulate(const arma::mat& X, const arma::mat& means, const std::vector<double>& inv,
                       const std::vector<double>& logTerm, std::vector<double>& accNormOut,
                       std::vector<double>& accMeanOut, std::vector<double>& accCovOut)
{
    const arma::uword D = Dc > 0 ? arma::uword(Dc) : X.n_rows, K = Kc > 0 ? arma::uword(Kc) : means.n_cols,
                      N = X.n_cols;
    const arma::uword covStride = Full ? D * D : D;
    constexpr bool local = Dc > 0 && Kc > 0;
    constexpr size_t kLocalK = local ? size_t(Kc) : 1, kLocalD = local ? size_t(Dc) : 1;
    constexpr size_t kLocalCov = Full ? kLocalD * kLocalD : kLocalD;
    double lpLocal[kLocalK], diffLocal[kLocalD];
    double normLocal[kLocalK], meanLocal[kLocalK * kLocalD], covLocal[kLocalK * kLocalCov];
    std::vector<double> lpStore(local ? 0 : K), diffStore(local ? 0 : D);
    double* lp = local ? lpLocal : lpStore.data();
    double* diff = local ? diffLocal : diffStore.data();
    double* accNorm = accNormOut.data();
    double* accMean = accMeanOut.data();
    double* accCov = accCovOut.data();
    if constexpr (local) {
        std::copy_n(accNormOut.data(), kLocalK, normLocal);
        std::copy_n(accMeanOut.data(), kLocalK * kLocalD, meanLocal);
        std::copy_n(accCovOut.data(), kLocalK * kLocalCov, covLocal);
        accNorm = normLocal;
        accMean = meanLocal;
        accCov = covLocal;
    }
    const double* mu = means.memptr();
    double progress = 0, sums = 1;
    int inSums = 0;
    for (arma::uword i = 0; i < N; ++i) {
        const double* x = X.colptr(i);
        double top = -std::numeric_limits<double>::infinity();
        for (arma::uword g = 0; g < K; ++g) {
            const double* m = mu + g * D;
            const double* c = inv.data() + g * covStride;
            double q = 0;
            if constexpr (Full) {
                for (arma::uword d = 0; d < D; ++d)
                    diff[d] = x[d] - m[d];
                for (arma::uword a = 0; a < D; ++a) {
                    double inner = 0;
                    for (arma::uword b = 0; b < D; ++b)
                        inner += diff[b] * c[a * D + b];
                    q += inner * diff[a];
                }
            } else {
                for (arma::uword d = 0; d < D; ++d) {
                    const double t = x[d] - m[d];
                    q += t * t * c[d];
                }
            }
            lp[g] = -0.5 * q + logTerm[g];
            top = std::max(top, lp[g]);
        }
        // A log-likelihood that is not a number (a degenerate Gaussian) stays out of the sum, as
        // in the model's own passes; its responsibilities are not numbers, so that Gaussian keeps
        // its parameters.
        // The largest term is exp(0), exactly 1: one exponential fewer per sample.
        double sum = 0;
        for (arma::uword g = 0; g < K; ++g) {
            const double t = lp[g] - top;
            sum += lp[g] = t == 0 ? 1.0 : std::exp(t);
        }
        if (std::isnan(sum)) {
            sum = 0;
            for (arma::uword g = 0; g < K; ++g)
                if (!std::isnan(lp[g]))
                    sum += lp[g];
        }
        // The log-sums go into the mean log-likelihood through a product of the shifted sums (each
        // between 1 and K), one logarithm per 32 samples.
        progress += top;
        sums *= sum;
        if (++inSums == 32) {
            progress += std::log(sums);
            sums = 1;
            inSums = 0;
        }
        const double scale = 1.0 / sum;
        for (arma::uword g = 0; g < K; ++g) {
            const double r = lp[g] * scale;
            accNorm[g] += r;
            double* am = accMean + g * D;
            double* ac = accCov + g * covStride;
            for (arma::uword d = 0; d < D; ++d) {
                const double y = x[d] * r;
                am[d] += y;
                if constexpr (Full) {
                    // The lower triangle; the upper one is its mirror.
                    for (arma::uword e = d; e < D; ++e)
                        ac[d * D + e] += y * x[e];
                } else {
                    ac[d] += y * x[d];
                }
            }
        }
    }
    progress += std::log(sums);
    if constexpr (local) {
        std::copy_n(normLocal, kLocalK, accNormOut.data());
        std::copy_n(meanLocal, kLocalK * kLocalD, accMeanOut.data());
        std::copy_n(covLocal, kLocalK * kLocalCov, accCovOut.data());
    }
    return progress / double(N);
}

// The expectation step with both counts known at compile time, in blocks of samples: for each
// block first the log-likelihoods, their exponentials and the log-sums, then the weighted sums.
// The calls to the exponential and the logarithm take every floating-point register with them, so
// where both ran in one loop each sample stored the sums to memory and read them back; here the
// second loop makes no call and the sums stay in registers across the block. Every value is
// computed as in gmmEmAccumulate and every sum takes the same additions in the same order, so
// the result is the same to the bit.
template <bool Full, int Dc, int Kc>
double gmmEmAccumulateBlocks(const arma::mat& X, const arma::mat& means, const std::vector<double>& inv,
                             const std::vector<double>& logTerm, std::vector<double>& accNormOut,
                             std::vector<double>& accMeanOut, std::vector<double>& accCovOut)
{
    constexpr arma::uword D = arma::uword(Dc), K = arma::uword(Kc);
    constexpr arma::uword covStride = Full ? D * D : D;
    // One block is the 32 samples whose shifted sums go into one logarithm.
    constexpr arma::uword kBlock = 32;
    const arma::uword N = X.n_cols;
    double norm[K], mean[K * D], cov[K * covStride];
    std::copy_n(accNormOut.data(), K, norm);
    std::copy_n(accMeanOut.data(), K * D, mean);
    std::copy_n(accCovOut.data(), K * covStride, cov);
    double c[K * covStride], mu[K * D], lt[K];
    std::copy_n(inv.data(), K * covStride, c);
    std::copy_n(means.memptr(), K * D, mu);
    std::copy_n(logTerm.data(), K, lt);
    double resp[kBlock][K];
    double progress = 0, sums = 1;
    for (arma::uword i0 = 0; i0 < N; i0 += kBlock) {
        const arma::uword n = std::min(kBlock, N - i0);
        const double* xs = X.colptr(i0);
        // The log-likelihoods and each sample's largest, Gaussian by Gaussian so that one
        // Gaussian's constants stay in registers across the block.
        double top[kBlock];
        std::fill_n(top, n, -std::numeric_limits<double>::infinity());
        for (arma::uword g = 0; g < K; ++g) {
            double m[D], cg[covStride];
            std::copy_n(mu + g * D, D, m);
            std::copy_n(c + g * covStride, covStride, cg);
            const double ltg = lt[g];
            // Two samples at a time in the two lanes of the baseline's vector registers: the same
            // products and sums in the same order as for one sample below, lane by lane.
            arma::uword j = 0;
            for (; j + 1 < n; j += 2) {
                const double* x0 = xs + j * D;
                const double* x1 = x0 + D;
                __m128d q = _mm_setzero_pd();
                if constexpr (Full) {
                    __m128d diff[D];
                    for (arma::uword d = 0; d < D; ++d)
                        diff[d] = _mm_sub_pd(_mm_set_pd(x1[d], x0[d]), _mm_set1_pd(m[d]));
                    for (arma::uword a = 0; a < D; ++a) {
                        __m128d inner = _mm_setzero_pd();
                        for (arma::uword b = 0; b < D; ++b)
                            inner = _mm_add_pd(inner, _mm_mul_pd(diff[b], _mm_set1_pd(cg[a * D + b])));
                        q = _mm_add_pd(q, _mm_mul_pd(inner, diff[a]));
                    }
                } else {
                    for (arma::uword d = 0; d < D; ++d) {
                        const __m128d t = _mm_sub_pd(_mm_set_pd(x1[d], x0[d]), _mm_set1_pd(m[d]));
                        q = _mm_add_pd(q, _mm_mul_pd(_mm_mul_pd(t, t), _mm_set1_pd(cg[d])));
                    }
                }
                const __m128d l = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(-0.5), q), _mm_set1_pd(ltg));
                _mm_storel_pd(&resp[j][g], l);
                _mm_storeh_pd(&resp[j + 1][g], l);
                // std::max(top, l) is (top < l ? l : top), which is what the maximum of l and top
                // gives, a not-a-number included.
                _mm_storeu_pd(top + j, _mm_max_pd(l, _mm_loadu_pd(top + j)));
            }
            for (; j < n; ++j) {
                const double* x = xs + j * D;
                double q = 0;
                if constexpr (Full) {
                    double diff[D];
                    for (arma::uword d = 0; d < D; ++d)
                        diff[d] = x[d] - m[d];
                    for (arma::uword a = 0; a < D; ++a) {
                        double inner = 0;
                        for (arma::uword b = 0; b < D; ++b)
                            inner += diff[b] * cg[a * D + b];
                        q += inner * diff[a];
                    }
                } else {
                    for (arma::uword d = 0; d < D; ++d) {
                        const double t = x[d] - m[d];
                        q += t * t * cg[d];
                    }
                }
                const double l = -0.5 * q + ltg;
                resp[j][g] = l;
                top[j] = std::max(top[j], l);
            }
        }
        // The exponentials alone in their loop, so that little has to live across the calls.
        for (arma::uword j = 0; j < n; ++j)
            for (arma::uword g = 0; g < K; ++g) {
                const double t = resp[j][g] - top[j];
                resp[j][g] = t == 0 ? 1.0 : std::exp(t);
            }
        // Their sums, the log-sums' product and the responsibilities.
        for (arma::uword j = 0; j < n; ++j) {
            double* lp = resp[j];
            double sum = 0;
            for (arma::uword g = 0; g < K; ++g)
                sum += lp[g];
            if (std::isnan(sum)) {
                sum = 0;
                for (arma::uword g = 0; g < K; ++g)
                    if (!std::isnan(lp[g]))
                        sum += lp[g];
            }
            progress += top[j];
            sums *= sum;
            // A sample far from all Gaussians but one sums to exactly 1: no division.
            if (sum != 1.0) {
                const double scale = 1.0 / sum;
                for (arma::uword g = 0; g < K; ++g)
                    lp[g] *= scale;
            }
        }
        if (n == kBlock) {
            progress += std::log(sums);
            sums = 1;
        }
        // The weighted sums, Gaussian by Gaussian: each one's few sums stay in registers across
        // the block and still take the samples in their order.
        for (arma::uword g = 0; g < K; ++g) {
            double ng = norm[g], am[D], ac[covStride];
            std::copy_n(mean + g * D, D, am);
            std::copy_n(cov + g * covStride, covStride, ac);
            for (arma::uword j = 0; j < n; ++j) {
                const double* x = xs + j * D;
                const double r = resp[j][g];
                ng += r;
                for (arma::uword d = 0; d < D; ++d) {
                    const double y = x[d] * r;
                    am[d] += y;
                    if constexpr (Full) {
                        for (arma::uword e = d; e < D; ++e)
                            ac[d * D + e] += y * x[e];
                    } else {
                        ac[d] += y * x[d];
                    }
                }
            }
            norm[g] = ng;
            std::copy_n(am, D, mean + g * D);
            std::copy_n(ac, covStride, cov + g * covStride);
        }
    }
    progress += std::log(sums);
    std::copy_n(norm, K, accNormOut.data());
    std::copy_n(mean, K * D, accMeanOut.data());
    std::copy_n(cov, K * covStride, accCovOut.data());
    return progress / double(N);
}

// The expectation step with the dimension count Dc known at compile time, and the Gaussian count
// too for the common counts of two to four.
template <bool Full, int Dc>
double gmmEmAccumulateOfK(const arma::mat& X, const arma::mat& means, const std::vector<double>& inv,
                          const std::vector<double>& logTerm, std::vector<double>& accNorm,
                          std::vector<double>& accMean, std::vector<double>& accCov)
{
    switch (Dc > 0 ? means.n_cols : 0) {
    case 2: return gmmEmAccumulateBlocks<Full, Dc, 2>(X, means, inv, logTerm, accNorm, accMean, accCov);
    case 3: return gmmEmAccumulateBlocks<Full, Dc, 3>(X, means, inv, logTerm, accNorm, accMean, accCov);
    case 4: return gmmEmAccumulateBlocks<Full, Dc, 4>(X, means, inv, logTerm, accNorm, accMean, accCov);
    default: return gmmEmAccumulate<Full, Dc, 0>(X, means, inv, logTerm, accNorm, accMean, accCov);
    }
}

// The EM passes of a mixture trained by the k-means phase, with the model's own rules: the
// constants of each Gaussian renewed every pass (a full covariance that cannot be inverted is
// taken as diagonal), a Gaussian's new parameters kept only when they are finite (and, full, the
// covariance positive definite), variances floored at varFloor, the weights sanitised and
// renormalised, and the passes ended once the mean log-likelihood stops changing. False when the
// training fails.
template <bool Full>
bool gmmEmIterate(GmmEmParams& p, const arma::mat& X, int maxIter, double varFloor)
{
    const arma::uword D = p.means.n_rows, K = p.means.n_cols, N = X.n_cols;
    if (N == 0)
        return true;
    const double tiny = std::numeric_limits<double>::min(), eps = std::numeric_limits<double>::epsilon();
    const double halfLogTau = double(D) / 2.0 * std::log(2.0 * M_PI);
    const arma::uword covStride = Full ? D * D : D;
    std::vector<double> inv(K * covStride), logTerm(K), accNorm(K), accMean(K * D), accCov(K * covStride);
    arma::mat invG, junk;
    double old = -std::numeric_limits<double>::infinity();
    for (int iter = 1; iter <= maxIter; ++iter) {
        for (arma::uword g = 0; g < K; ++g) {
            double logDet = 0;
            double* c = inv.data() + g * covStride;
            if constexpr (Full) {
                const arma::mat& cov = p.fcovs.slice(g);
                double sign = 0;
                const bool invOk = arma::auxlib::inv_sympd(invG, cov);
                const bool detOk = arma::log_det(logDet, sign, cov) && std::isfinite(logDet) && sign > 0;
                if (invOk && detOk) {
                    std::copy(invG.begin(), invG.end(), c);
                } else {
                    std::fill(c, c + covStride, 0.0);
                    logDet = 0;
                    for (arma::uword d = 0; d < D; ++d) {
                        const double v = std::max(cov(d, d), tiny);
                        c[d * D + d] = 1.0 / v;
                        logDet += std::log(v);
                    }
                }
            } else {
                for (arma::uword d = 0; d < D; ++d) {
                    const double v = std::max(p.dcovs(d, g), tiny);
                    c[d] = 1.0 / v;
                    logDet += std::log(v);
                }
            }
            p.hefts[g] = std::max(p.hefts[g], tiny);
            logTerm[g] = -(halfLogTau + 0.5 * logDet) + std::log(p.hefts[g]);
        }
        std::fill(accNorm.begin(), accNorm.end(), 0.0);
        std::fill(accMean.begin(), accMean.end(), 0.0);
        std::fill(accCov.begin(), accCov.end(), 0.0);
        double avg;
        switch (D) {
        case 1: avg = gmmEmAccumulateOfK<Full, 1>(X, p.means, inv, logTerm, accNorm, accMean, accCov); break;
        case 2: avg = gmmEmAccumulateOfK<Full, 2>(X, p.means, inv, logTerm, accNorm, accMean, accCov); break;
        case 3: avg = gmmEmAccumulateOfK<Full, 3>(X, p.means, inv, logTerm, accNorm, accMean, accCov); break;
        default: avg = gmmEmAccumulate<Full, 0, 0>(X, p.means, inv, logTerm, accNorm, accMean, accCov); break;
        }
        // The maximisation step, Gaussian by Gaussian.
        arma::colvec mean(D);
        arma::mat cov(D, D);
        for (arma::uword g = 0; g < K; ++g) {
            const double acc = std::max(accNorm[g], tiny);
            if (!std::isfinite(acc))
                continue;
            const double* am = accMean.data() + g * D;
            const double* ac = accCov.data() + g * covStride;
            if constexpr (Full) {
                for (arma::uword d = 0; d < D; ++d)
                    mean[d] = am[d] / acc;
                for (arma::uword d = 0; d < D; ++d)
                    for (arma::uword e = d; e < D; ++e)
                        cov(e, d) = cov(d, e) = ac[d * D + e] / acc - mean[e] * mean[d];
                for (arma::uword d = 0; d < D; ++d)
                    if (cov(d, d) < varFloor)
                        cov(d, d) = varFloor;
                if (!cov.is_finite())
                    continue;
                double logDet = 0, sign = 0;
                const bool detOk = arma::log_det(logDet, sign, cov) && std::isfinite(logDet) && sign > 0;
                if (!detOk || !arma::auxlib::inv_sympd(junk, cov))
                    continue;
                p.hefts[g] = acc / double(N);
                p.means.col(g) = mean;
                p.fcovs.slice(g) = cov;
            } else {
                bool ok = true;
                for (arma::uword d = 0; d < D; ++d) {
                    mean[d] = am[d] / acc;
                    cov(d, 0) = ac[d] / acc - mean[d] * mean[d];
                    ok = ok && std::isfinite(cov(d, 0));
                }
                if (!ok)
                    continue;
                p.hefts[g] = acc / double(N);
                p.means.col(g) = mean;
                for (arma::uword d = 0; d < D; ++d)
                    p.dcovs(d, g) = cov(d, 0);
            }
        }
        // The parameters sanitised: variances within [floor, largest], a weight that is not a
        // number reset, of two equal weights on the same mean one dropped, then renormalised.
        const auto fixVariance = [varFloor](double& v) {
            if (v < varFloor)
                v = varFloor;
            else if (v > std::numeric_limits<double>::max())
                v = std::numeric_limits<double>::max();
            else if (std::isnan(v))
                v = 1.0;
        };
        if constexpr (Full) {
            for (arma::uword g = 0; g < K; ++g)
                for (arma::uword d = 0; d < D; ++d)
                    fixVariance(p.fcovs(d, d, g));
        } else {
            for (double& v : p.dcovs)
                fixVariance(v);
        }
        for (arma::uword g1 = 0; g1 < K; ++g1) {
            if (!(p.hefts[g1] > 0))
                continue;
            for (arma::uword g2 = g1 + 1; g2 < K; ++g2)
                if (p.hefts[g2] > 0 && std::abs(p.hefts[g1] - p.hefts[g2]) <= eps &&
                    arma::accu(arma::square(p.means.col(g1) - p.means.col(g2))) == 0)
                    p.hefts[g2] = 0;
        }
        for (double& h : p.hefts) {
            if (h < tiny)
                h = tiny;
            else if (h > 1)
                h = 1;
            else if (std::isnan(h))
                h = 1.0 / double(K);
        }
        const double heftSum = arma::accu(p.hefts);
        if (heftSum < 1 - eps || heftSum > 1 + eps)
            p.hefts /= heftSum;
        if (!std::isfinite(avg))
            return false;
        if (std::abs(old - avg) <= eps)
            break;
        old = avg;
    }
    if constexpr (Full) {
        for (arma::uword g = 0; g < K; ++g)
            if (arma::any(p.fcovs.slice(g).diag() <= 0))
                return false;
        if (!p.fcovs.is_finite())
            return false;
    } else {
        if (arma::any(arma::vectorise(p.dcovs) <= 0) || !p.dcovs.is_finite())
            return false;
    }
    return p.means.is_finite() && p.hefts.is_finite();
}

template <typename Model>
GmmEmParams gmmParamsOf(const Model& m)
{
    GmmEmParams p;
    p.means = m.means;
    p.hefts = m.hefts;
    if constexpr (std::is_same_v<Model, arma::gmm_full>)
        p.fcovs = m.fcovs;
    else
        p.dcovs = m.dcovs;
    return p;
}

// The model's own training for the seeding and the k-means passes, then the EM passes here:
// they give the model's result to rounding in about half its time, taking one exponential per
// sample and Gaussian where the model's pairwise log-sums take two and a log1p. A failed
// training leaves the model as it was.
// The random seeds start from a fixed generator state and the seeding and k-means passes are
// made kGmmRandomStarts times, the start whose model explains the samples best (mean log
// likelihood) going on to the EM passes: one random subset puts two seeds into one population
// about as often as not, and the passes then end far from the mixture (three populations of 500,
// 300 and 200 samples came back as 800, 108 and 92) while reporting success. The same samples so
// give the same clusters on every run.
constexpr int kGmmRandomStarts = 10;
constexpr arma::uword kGmmSeed = 20240611;

template <typename Seed>
constexpr bool gmmRandomSeed()
{
    return std::is_same_v<Seed, arma::gmm_seed_random_subset> || std::is_same_v<Seed, arma::gmm_seed_random_spread>;
}

template <typename Model, typename Seed, typename Dist>
bool gmmLearn(Model& m, const arma::mat& data, int n, Dist dist, Seed seed, int km, int em, double floor)
{
    const Model before = m;
    if constexpr (gmmRandomSeed<Seed>()) {
        bool any = false;
        double bestScore = -std::numeric_limits<double>::infinity();
        Model best;
        for (int start = 0; start < kGmmRandomStarts; ++start) {
            arma::arma_rng::set_seed(kGmmSeed + arma::uword(start));
            Model trial = before;
            if (!trial.learn(data, arma::uword(n), dist, seed, arma::uword(km), 0, floor, false))
                continue;
            const double score = trial.avg_log_p(data);
            if (!any || score > bestScore) {
                any = true;
                bestScore = score;
                best = std::move(trial);
            }
        }
        if (!any)
            return false;
        m = std::move(best);
    } else if (!m.learn(data, arma::uword(n), dist, seed, arma::uword(km), 0, floor, false)) {
        return false;
    }
    if (em <= 0)
        return true;
    constexpr bool full = std::is_same_v<Model, arma::gmm_full>;
    GmmEmParams p = gmmParamsOf(m);
    const double varFloor = floor > 0 ? floor : std::numeric_limits<double>::min();
    if (!gmmEmIterate<full>(p, data, em, varFloor)) {
        m = before;
        return false;
    }
    try {
        if constexpr (full)
            m.set_params(p.means, p.fcovs, p.hefts);
        else
            m.set_params(p.means, p.dcovs, p.hefts);
    } catch (const std::exception&) {
        m = before;
        return false;
    }
    return true;
}

template <typename Model, typename Dist>
bool gmmLearnSeeded(Model& m, const arma::mat& data, int n, Dist dist, int seedIndex, int km, int em, double floor)
{
    switch (seedIndex) {
    case 0: return gmmLearn(m, data, n, dist, arma::random_subset, km, em, floor);
    case 1: return gmmLearn(m, data, n, dist, arma::keep_existing, km, em, floor);
    case 2: return gmmLearn(m, data, n, dist, arma::static_subset, km, em, floor);
    case 3: return gmmLearn(m, data, n, dist, arma::static_spread, km, em, floor);
    case 4: return gmmLearn(m, data, n, dist, arma::random_spread, km, em, floor);
    default: return false;
    }
}

template <typename Model>
bool gmmLearnModel(Model& m, const arma::mat& data, int n, bool learnEuclidean, int seedIndex, int km, int em,
                   double floor)
{
    if (learnEuclidean)
        return gmmLearnSeeded(m, data, n, arma::eucl_dist, seedIndex, km, em, floor);
    return gmmLearnSeeded(m, data, n, arma::maha_dist, seedIndex, km, em, floor);
}

// Each sample's nearest mean as the model's own Euclidean assignment finds it (the squares of the
// even and of the odd coordinates' differences summed apart, then added; of equal distances the
// later Gaussian), with the dimension count Dc known at compile time so that the distances are
// taken without a loop over the dimensions.
template <int Dc>
arma::urowvec gmmAssignEuclidean(const arma::mat& means, const arma::mat& data)
{
    constexpr arma::uword D = arma::uword(Dc);
    const arma::uword K = means.n_cols, N = K > 0 ? data.n_cols : 0;
    arma::urowvec out(N);
    const double* mu = means.memptr();
    for (arma::uword i = 0; i < N; ++i) {
        const double* x = data.colptr(i);
        double best = std::numeric_limits<double>::infinity();
        arma::uword bestG = 0;
        for (arma::uword g = 0; g < K; ++g) {
            const double* m = mu + g * D;
            double acc1 = 0, acc2 = 0;
            arma::uword a = 0, b = 1;
            for (; b < D; a += 2, b += 2) {
                const double ta = x[a] - m[a], tb = x[b] - m[b];
                acc1 += ta * ta;
                acc2 += tb * tb;
            }
            if (a < D) {
                const double ta = x[a] - m[a];
                acc1 += ta * ta;
            }
            const double dist = acc1 + acc2;
            if (dist <= best) {
                best = dist;
                bestG = g;
            }
        }
        out[i] = bestG;
    }
    return out;
}

template <typename Model>
arma::urowvec gmmAssignRaw(const Model& m, const arma::mat& data, bool assignEuclidean)
{
    if (!assignEuclidean)
        return m.assign(data, arma::prob_dist);
    if (data.n_rows == m.means.n_rows) {
        switch (data.n_rows) {
        case 1: return gmmAssignEuclidean<1>(m.means, data);
        case 2: return gmmAssignEuclidean<2>(m.means, data);
        case 3: return gmmAssignEuclidean<3>(m.means, data);
        default: break;
        }
    }
    return m.assign(data, arma::eucl_dist);
}

template <typename Model>
void gmmAssign(GmmClusterRec& rec, const Model& m, const arma::mat& data, bool assignEuclidean)
{
    // The model's histogram is the count of these same assignments; counting them here spares
    // a second pass over every sample and every Gaussian.
    const arma::urowvec raw = gmmAssignRaw(m, data, assignEuclidean);
    arma::urowvec hist(m.n_gaus(), arma::fill::zeros);
    for (const arma::uword g : raw)
        if (g < hist.n_elem)
            ++hist[g];
    const arma::uvec order = arma::sort_index(hist, "descend");
    std::vector<uint8_t> renumber(hist.n_elem, 0);
    for (arma::uword k = 0; k < order.n_elem; ++k)
        renumber[order[k]] = uint8_t(k);
    rec.label.resize(raw.n_elem);
    for (arma::uword j = 0; j < raw.n_elem; ++j)
        rec.label[j] = raw[j] < renumber.size() ? renumber[raw[j]] : 0;
    const arma::urowvec sorted = arma::sort(hist, "descend");
    rec.count.assign(sorted.begin(), sorted.end());
}

} // namespace

void gmmLearnAndAssign(GmmClusterRec& rec, const arma::mat& data, int clusterN, bool isDiag, bool learnEuclidean,
                       bool assignEuclidean, int seedIndex, int kmIter, int emIter, QString* outText,
                       double varFloor)
{
    std::unique_ptr<GmmCoutCapture> capture;
    if (outText)
        capture = std::make_unique<GmmCoutCapture>();
    rec.clusterN = std::clamp(clusterN, 1, kGmmMaxClusters);
    const int km = std::max(kmIter, 1), em = std::max(emIter, 1);
    // The model refuses a negative or non-finite floor with an exception; a failed training is
    // the answer the caller knows.
    rec.valid = false;
    try {
        if (std::isfinite(varFloor) && varFloor >= 0 && data.is_finite()) {
            rec.valid = isDiag ? gmmLearnModel(rec.gmmDiag, data, rec.clusterN, learnEuclidean, seedIndex, km, em, varFloor)
                               : gmmLearnModel(rec.gmmFull, data, rec.clusterN, learnEuclidean, seedIndex, km, em, varFloor);
        }
        if (rec.valid) {
            // "keep existing" starts from the last model with its own number of Gaussians,
            // whatever number is typed now; the clusters are the model's, or the samples of the
            // clusters above the typed number would be left out of every list and plot.
            rec.clusterN = int(isDiag ? rec.gmmDiag.n_gaus() : rec.gmmFull.n_gaus());
            if (isDiag)
                gmmAssign(rec, rec.gmmDiag, data, assignEuclidean);
            else
                gmmAssign(rec, rec.gmmFull, data, assignEuclidean);
        }
    } catch (const std::exception&) {
        rec.valid = false;
    }
    if (outText)
        *outText = capture->text();
}

std::vector<std::vector<std::vector<float>>> gmmClassify(const std::vector<std::vector<float>>& mean,
                                                         const GmmClusterRec& rec)
{
    std::vector<std::vector<std::vector<float>>> out(mean.size());
    for (size_t c = 0; c < mean.size(); ++c) {
        out[c].resize(size_t(std::max(rec.clusterN, 0)));
        const size_t n = std::min(mean[c].size(), rec.label.size());
        for (size_t j = 0; j < n; ++j)
            if (rec.label[j] < out[c].size())
                out[c][rec.label[j]].push_back(mean[c][j]);
    }
    return out;
}

QString gmmLogHeader(bool isDiag)
{
    return QStringLiteral("cluster analysis (%1)\nchan#\tcluster#\tn\tmean\tstdev\ttotal amount(-back)\n")
        .arg(isDiag ? QStringLiteral("diag") : QStringLiteral("full"));
}

QString gmmLogOfChanCluster(const std::vector<float>& values, int c, int k, unsigned count, float backval)
{
    double sum = 0, sum2 = 0;
    for (float v : values) {
        sum += v;
        sum2 += double(v) * v;
    }
    const double m = double(values.size());
    const double mean = m > 0 ? sum / m : 0;
    const double sd = m > 0 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / m) / m)) : 0;
    const double total = sum - double(float(count) * backval);
    return QString::asprintf("%d\t%d\t%u\t%g\t%g\t%g\n", c + 1, k + 1, count, mean, sd, total);
}
