#include "events/eventBaselineSmooth.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <cmath>
#include <vector>

namespace {

using SmoothVec = Eigen::VectorXd;
using SmoothSparse = Eigen::SparseMatrix<double>;

// lambda times the product of the second-difference matrix with itself: the penalty of the
// baseline's curvature. Without three samples there is no second difference and no penalty.
SmoothSparse smoothPenalty(Eigen::Index n, double lambda)
{
    SmoothSparse dm(n, n);
    if (n >= 3) {
        std::vector<Eigen::Triplet<double>> t;
        t.reserve(size_t(n - 2) * 3);
        for (Eigen::Index i = 0; i + 2 < n; ++i) {
            t.emplace_back(i, i, 1.0);
            t.emplace_back(i, i + 1, -2.0);
            t.emplace_back(i, i + 2, 1.0);
        }
        dm.setFromTriplets(t.begin(), t.end());
    }
    SmoothSparse h = SmoothSparse(dm.transpose()) * dm;
    return h * lambda;
}

// The system (diag(w) + h) z = w .* y of every iteration. Its sparsity never changes: the
// pattern is analysed once, and each iteration writes the new weights onto the diagonal and
// factorises again.
class SmoothSystem {
public:
    explicit SmoothSystem(const SmoothSparse& h) : c_(h.rows(), h.cols())
    {
        const Eigen::Index n = h.rows();
        SmoothSparse eye(n, n);
        eye.setIdentity();
        // The diagonal is stored even where the penalty has none (fewer than three samples).
        c_ = h + eye;
        c_.makeCompressed();
        penaltyDiagonal_.resize(n);
        diagonal_.resize(size_t(n));
        for (Eigen::Index i = 0; i < n; ++i) {
            diagonal_[size_t(i)] = &c_.coeffRef(i, i);
            penaltyDiagonal_[i] = *diagonal_[size_t(i)] - 1.0;
        }
        ldlt_.analyzePattern(c_);
    }
    // Solves for the weights w; false when the factorisation or the solve fails.
    bool solve(const SmoothVec& w, const SmoothVec& y, SmoothVec& z)
    {
        for (Eigen::Index i = 0; i < w.size(); ++i)
            *diagonal_[size_t(i)] = penaltyDiagonal_[i] + w[i];
        ldlt_.factorize(c_);
        if (ldlt_.info() != Eigen::Success)
            return false;
        z = ldlt_.solve(SmoothVec(w.cwiseProduct(y)));
        return ldlt_.info() == Eigen::Success;
    }

private:
    SmoothSparse c_;
    SmoothVec penaltyDiagonal_;
    std::vector<double*> diagonal_;
    Eigen::SimplicialLDLT<SmoothSparse> ldlt_;
};

bool smoothAnyNaN(const SmoothVec& v)
{
    for (Eigen::Index i = 0; i < v.size(); ++i)
        if (std::isnan(v[i]))
            return true;
    return false;
}

int smoothSolveAls(const SmoothVec& y, SmoothVec& z, int iterations, double lambda, double p)
{
    const Eigen::Index n = y.size();
    SmoothVec w = SmoothVec::Ones(n);
    SmoothSystem system(smoothPenalty(n, lambda));
    for (int it = 0; it < iterations; ++it) {
        if (!system.solve(w, y, z) || smoothAnyNaN(z))
            return 256;
        for (Eigen::Index i = 0; i < n; ++i)
            w[i] = z[i] < y[i] ? p : 1.0 - p;
    }
    return 0;
}

int smoothSolveArpls(const SmoothVec& y, SmoothVec& z, int iterations, double lambda, double ratioLimit)
{
    const Eigen::Index n = y.size();
    SmoothVec w = SmoothVec::Ones(n);
    SmoothSystem system(smoothPenalty(n, lambda));
    for (int it = 0; it < iterations; ++it) {
        if (!system.solve(w, y, z))
            return 256;
        const SmoothVec d = y - z;
        double s1 = 0, s2 = 0;
        int64_t k = 0;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (d[i] < 0) {
                s1 += d[i];
                s2 += d[i] * d[i];
                ++k;
            }
        }
        if (k < 2)
            return 256;
        const double m = s1 / double(k);
        const double s = std::sqrt(std::max(0.0, (s2 - s1 * s1 / double(k)) / double(k)));
        // Equal negative residuals give no spread to scale the weights by: nothing would
        // change them, so the baseline stands as it is.
        if (!(s > 0))
            return 0;
        SmoothVec wn(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            wn[i] = 1.0 / (1.0 + std::exp(2.0 * (d[i] - (2.0 * s - m)) / s));
            if (std::isnan(wn[i]))
                return 256;
        }
        const double r = (w - wn).norm() / w.norm();
        if (r < ratioLimit)
            return 0;
        w = wn;
    }
    return 0;
}

} // namespace

void baselineSmooth(int mode, arrayT<float>& trace, int iterations, int negate, double lambda, double param)
{
    if (mode != 0 && mode != 1)
        return;
    const int64_t n = trace.count();
    // Without a solve there is no baseline to write back.
    if (n < 1 || iterations < 1)
        return;
    const double sign = negate ? -1.0 : 1.0;
    SmoothVec y(n), z = SmoothVec::Zero(n);
    for (int64_t i = 0; i < n; ++i)
        y[i] = sign * double(*trace.elementAt(i));
    const int st = mode == 0 ? smoothSolveAls(y, z, iterations, lambda, param)
                             : smoothSolveArpls(y, z, iterations, lambda, param);
    if (st != 0)
        return;
    for (int64_t i = 0; i < n; ++i)
        *trace.elementAt(i) = float(sign * z[i]);
}

void baselineAls(arrayT<float>& trace, int iterations, int negate, double lambda, double p)
{
    baselineSmooth(0, trace, iterations, negate, lambda, p);
}

void baselineArpls(arrayT<float>& trace, int iterations, int negate, double lambda, double ratioLimit)
{
    baselineSmooth(1, trace, iterations, negate, lambda, ratioLimit);
}
