#include "fitting/frap/frapRecovery.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

int64_t frapFindBleach(const std::vector<double>& frames, int64_t blocks, double* drop)
{
    const int64_t n = blocks > 0 ? int64_t(frames.size()) / blocks : 0;
    if (drop)
        *drop = 0;
    if (n < 2)
        return -1;
    // Per pair of frames, the largest relative drop of a block bright enough to measure it (a
    // fifth of the brightest block at least: dim blocks are noise).
    std::vector<double> drops(size_t(n - 1), 0);
    for (int64_t k = 1; k < n; ++k) {
        const double* a = frames.data() + (k - 1) * blocks;
        const double* b = frames.data() + k * blocks;
        const double bright = *std::max_element(a, a + blocks);
        double d = 0;
        for (int64_t i = 0; i < blocks; ++i)
            if (a[i] > 0.2 * bright && a[i] > 0)
                d = std::max(d, (a[i] - b[i]) / a[i]);
        drops[size_t(k - 1)] = d;
    }
    const auto top = std::max_element(drops.begin(), drops.end());
    std::vector<double> others(drops.begin(), drops.end());
    others.erase(others.begin() + (top - drops.begin()));
    double usual = 0;
    if (!others.empty()) {
        std::nth_element(others.begin(), others.begin() + long(others.size() / 2), others.end());
        usual = std::max(0.0, others[others.size() / 2]);
    }
    if (!(*top >= 0.05) || !(*top > 3 * usual))
        return -1;
    if (drop)
        *drop = *top;
    return int64_t(top - drops.begin()) + 1;
}

FrapAcquisitionBleach frapAcquisitionBleach(const std::vector<double>& tSec, const std::vector<double>& totals,
                                            int64_t firstPost)
{
    FrapAcquisitionBleach r;
    // Normal equations of the linear fit in (1, step, t).
    std::vector<double> xs, steps, ys;
    for (size_t k = 0; k < totals.size() && k < tSec.size(); ++k)
        if (totals[k] > 0 && std::isfinite(totals[k]) && std::isfinite(tSec[k])) {
            xs.push_back(tSec[k]);
            steps.push_back(int64_t(k) >= firstPost ? 1 : 0);
            ys.push_back(std::log(totals[k]));
        }
    const size_t n = ys.size();
    const bool withStep = std::count(steps.begin(), steps.end(), 1.0) > 0 && std::count(steps.begin(), steps.end(), 0.0) > 0;
    const int p = withStep ? 3 : 2;
    if (n <= size_t(p))
        return r;
    // Centre the times for a well-conditioned system.
    double tMean = 0;
    for (double x : xs)
        tMean += x;
    tMean /= double(n);
    double m[3][3] = {}, v[3] = {};
    for (size_t i = 0; i < n; ++i) {
        const double row[3] = {1, xs[i] - tMean, steps[i]};
        for (int a = 0; a < p; ++a) {
            v[a] += row[a] * ys[i];
            for (int b = 0; b < p; ++b)
                m[a][b] += row[a] * row[b];
        }
    }
    // Invert by Gauss-Jordan (p <= 3).
    double inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int c = 0; c < p; ++c) {
        int piv = c;
        for (int k = c + 1; k < p; ++k)
            if (std::fabs(m[k][c]) > std::fabs(m[piv][c]))
                piv = k;
        if (!(std::fabs(m[piv][c]) > 0))
            return r;
        for (int k = 0; k < 3; ++k) {
            std::swap(m[c][k], m[piv][k]);
            std::swap(inv[c][k], inv[piv][k]);
        }
        const double d = m[c][c];
        for (int k = 0; k < p; ++k) {
            m[c][k] /= d;
            inv[c][k] /= d;
        }
        for (int k = 0; k < p; ++k)
            if (k != c) {
                const double e = m[k][c];
                for (int j = 0; j < p; ++j) {
                    m[k][j] -= e * m[c][j];
                    inv[k][j] -= e * inv[c][j];
                }
            }
    }
    double beta[3] = {};
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
            beta[a] += inv[a][b] * v[b];
    double rss = 0;
    for (size_t i = 0; i < n; ++i) {
        const double fit = beta[0] + beta[1] * (xs[i] - tMean) + (p == 3 ? beta[2] * steps[i] : 0);
        rss += (ys[i] - fit) * (ys[i] - fit);
    }
    const double se = std::sqrt(rss / double(n - size_t(p)) * inv[1][1]);
    const double slope = beta[1];
    // A decay of less than 0.5 % over the whole record changes nothing the analyses report.
    const double span = *std::max_element(xs.begin(), xs.end()) - *std::min_element(xs.begin(), xs.end());
    if (slope < 0 && -slope > 3 * se && -slope * span >= 0.005) {
        r.found = true;
        r.tauSec = -1 / slope;
    }
    return r;
}

namespace {

// exp(-x) I_nu(x) for nu 0 and 1, without overflow at large x.
double scaledBessel(int nu, double x)
{
    if (x < 500)
        return std::exp(-x) * std::cyl_bessel_i(double(nu), x);
    const double mu = 4.0 * nu * nu;
    return (1 - (mu - 1) / (8 * x) + (mu - 1) * (mu - 9) / (2 * 64 * x * x)) / std::sqrt(2 * M_PI * x);
}

} // namespace

double frapSoumpasis(double tauDOverT)
{
    if (!(tauDOverT > 0))
        return 1;
    if (!std::isfinite(tauDOverT))
        return 0;
    const double x = tauDOverT / 2;
    return scaledBessel(0, x) + scaledBessel(1, x);
}

double frapSoumpasisHalfTime()
{
    // f falls from 1 to 0 as tauD / t grows: bisection for f = 1/2.
    double lo = 0.01, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double mid = std::sqrt(lo * hi);
        (frapSoumpasis(mid) > 0.5 ? lo : hi) = mid;
    }
    return 1 / std::sqrt(lo * hi);
}

namespace {

// The time constant between `lo` and `hi` with the least `rss(tau)`: a geometric scan, then a
// golden-section search in its logarithm around the best.
template <class Rss>
double frapBestTimeConstant(double lo, double hi, Rss rss)
{
    constexpr int kScan = 120;
    const double step = std::pow(hi / lo, 1.0 / kScan);
    double bestTau = lo, bestRss = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= kScan; ++i) {
        const double tau = lo * std::pow(step, i);
        const double e = rss(tau);
        if (e < bestRss) {
            bestRss = e;
            bestTau = tau;
        }
    }
    double x0 = std::log(bestTau / step), x3 = std::log(bestTau * step);
    const double gr = (std::sqrt(5.0) - 1) / 2;
    double x1 = x3 - gr * (x3 - x0), x2 = x0 + gr * (x3 - x0);
    double f1 = rss(std::exp(x1)), f2 = rss(std::exp(x2));
    for (int i = 0; i < 60; ++i) {
        if (f1 < f2) {
            x3 = x2;
            x2 = x1;
            f2 = f1;
            x1 = x3 - gr * (x3 - x0);
            f1 = rss(std::exp(x1));
        } else {
            x0 = x1;
            x1 = x2;
            f1 = f2;
            x2 = x0 + gr * (x3 - x0);
            f2 = rss(std::exp(x2));
        }
    }
    return std::exp((x0 + x3) / 2);
}

// When the data first regain half of (plateau - post), between the frames around it (the bleach
// itself, at `post`, before the first); `otherwise` when they never do.
double frapHalfTimeOfData(const std::vector<double>& t, const std::vector<double>& f, double post, double plateau,
                          double otherwise)
{
    const double half = 0.5 * (post + plateau);
    double tPrev = 0, fPrev = post;
    std::vector<std::pair<double, double>> points;
    for (size_t i = 0; i < std::min(t.size(), f.size()); ++i)
        points.emplace_back(t[i], f[i]);
    std::sort(points.begin(), points.end());
    const bool rising = plateau > post;
    for (const auto& [ti, fi] : points) {
        if (rising ? fi >= half : fi <= half)
            return fi != fPrev ? tPrev + (half - fPrev) / (fi - fPrev) * (ti - tPrev) : ti;
        tPrev = ti;
        fPrev = fi;
    }
    return otherwise;
}

} // namespace

FrapSpotRecovery frapFitSpotRecovery(const std::vector<double>& t, const std::vector<double>& f, double full)
{
    FrapSpotRecovery r;
    const size_t n = std::min(t.size(), f.size());
    if (n < 4)
        return r;
    double tMin = std::numeric_limits<double>::infinity(), tMax = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!(t[i] > 0) || !std::isfinite(f[i]))
            return r;
        tMin = std::min(tMin, t[i]);
        tMax = std::max(tMax, t[i]);
    }
    // For one time constant a shape g is linear in a and b: least squares for them, the residual
    // back. The circular-spot model (g = f(tau / t)), and a single exponential (g = 1 - exp(-t /
    // tau)) for a recovery that is not diffusion's (binding, say): the better one gives the value
    // at the bleach and the plateau.
    auto solve = [&](auto&& shape, double tau, double* a, double* b) {
        double s1 = 0, sg = 0, sgg = 0, sy = 0, sgy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double g = shape(tau, t[i]);
            s1 += 1;
            sg += g;
            sgg += g * g;
            sy += f[i];
            sgy += g * f[i];
        }
        const double det = s1 * sgg - sg * sg;
        if (!(std::fabs(det) > 1e-12 * s1 * sgg))
            return std::numeric_limits<double>::infinity();
        *b = (s1 * sgy - sg * sy) / det;
        *a = (sy - *b * sg) / s1;
        double rss = 0;
        for (size_t i = 0; i < n; ++i) {
            const double e = f[i] - *a - *b * shape(tau, t[i]);
            rss += e * e;
        }
        return rss;
    };
    auto fit = [&](auto&& shape, double* a, double* b, double* rss) {
        const double tau = frapBestTimeConstant(tMin * 0.01, tMax * 100, [&](double x) { return solve(shape, x, a, b); });
        *rss = solve(shape, tau, a, b);
        return tau;
    };
    double a = 0, b = 0, rss = 0, ea = 0, eb = 0, erss = 0;
    const double tauD = fit([](double tau, double ti) { return frapSoumpasis(tau / ti); }, &a, &b, &rss);
    fit([](double tau, double ti) { return -std::expm1(-ti / tau); }, &ea, &eb, &erss);
    if (!std::isfinite(rss) && !std::isfinite(erss))
        return r;
    r.fitted = true;
    r.tauD = tauD;
    if (!(rss <= erss)) {
        a = ea;
        b = eb;
        r.exponential = true;
    }
    r.post = a;
    r.plateau = a + b;
    // No spot recovers beyond the level at which all the fluorescence left is spread evenly: a
    // closed cell (every real one) levels off there, below the model's infinite reservoir.
    if (full > a && r.plateau > full)
        r.plateau = full;
    r.halfTimeSec = frapHalfTimeOfData(t, f, r.post, r.plateau, tauD * frapSoumpasisHalfTime());
    r.mobileFraction = full != a ? (r.plateau - a) / (full - a) : 0;
    return r;
}

FrapSpotRecovery frapSpotRecoveryWithMobileFraction(const FrapSpotRecovery& fitted, const std::vector<double>& t,
                                                    const std::vector<double>& f, double full, double mobileFraction)
{
    FrapSpotRecovery r = fitted;
    if (!r.fitted || !std::isfinite(mobileFraction) || !std::isfinite(full) || !(full > r.post))
        return r;
    r.mobileFraction = std::clamp(mobileFraction, 0.0, 1.0);
    r.plateau = r.post + r.mobileFraction * (full - r.post);
    r.halfTimeSec = frapHalfTimeOfData(t, f, r.post, r.plateau, r.halfTimeSec);
    return r;
}
