#pragma once
// Derivative-free minimisers of the cross-correlation fits: bracketing and Brent's method along a
// line, Powell's direction-set method and the Nelder-Mead downhill simplex.
//
// A minimiser that cannot finish (Brent past 100 iterations, Powell past 200, the simplex past
// 5000 calls) writes "ERROR: <message>\n     in file <file> at line <line>\n" through one locked
// writer (standard output and, once the program installed it, the Log) and throws
// MinimizerError; the FCCS fit catches it per start. Nothing is static apart from that writer:
// minimisations may run on many threads at once.

#include <cstdint>
#include <functional>
#include <vector>

namespace qv::corr {

using DVector = std::vector<double>;
// Rows × columns, row-major.
struct DMatrix {
    int32_t rows = 0, cols = 0;
    std::vector<double> data;
    DMatrix() = default;
    DMatrix(int32_t r, int32_t c) : rows(r), cols(c), data(size_t(r) * size_t(c), 0.0) {}
    double& at(int32_t r, int32_t c) { return data[size_t(r) * size_t(cols) + size_t(c)]; }
    double at(int32_t r, int32_t c) const { return data[size_t(r) * size_t(cols) + size_t(c)]; }
};

// The objective: the point and the caller's context.
using ObjectiveFn = double (*)(const DVector& point, void* context);

struct MinimizerError {
    int value = 1;
};

// Where the error lines go besides standard output (the program installs the Log).
void setMinimizerLog(std::function<void(const char* line)> log);

// The objective along p + t * xi.
struct LineFunction {
    const DVector& p;
    const DVector& xi;
    ObjectiveFn f;
    void* context;
    DVector scratch;
    LineFunction(const DVector& point, const DVector& dir, ObjectiveFn fn, void* ctx)
        : p(point), xi(dir), f(fn), context(ctx), scratch(point.size())
    {
    }
    double operator()(double t);
};

struct BrentMinimizer {
    double ax = 0, bx = 0, cx = 0, fa = 0, fb = 0, fc = 0;
    double xmin = 0, fmin = 0;
    double tol = 3e-8;
    // The most bracketing passes: a line along which the objective keeps falling has no
    // bracket, and the search ends there (also at a non-finite value) with what it has.
    static constexpr int kMaxBracketPasses = 500;

    // ax, bx, cx with fb <= fa and fb <= fc, from the abscissae a and b.
    void bracket(double a, double b, LineFunction& f);
    // The minimum inside the bracket to the fractional precision tol.
    double minimize(LineFunction& f);
};

// Moves p to the minimum along xi; xi becomes the step taken. Returns the minimum.
double lineMinimize(DVector& p, DVector& xi, ObjectiveFn f, void* context);

// Powell's method from `start` with the directions in the columns of `directions`. *fret
// receives the final value.
DVector powellMinimize(const DVector& start, const DMatrix& directions, ObjectiveFn f, void* context, double ftol,
                       double* fret);

struct SimplexMinimizer {
    double ftol = 1e-10;
    int32_t nfunc = 0, mpts = 0, ndim = 0;
    double fmin = 0;
    DVector y;
    DMatrix p;
    DVector psum;

    explicit SimplexMinimizer(double tolerance) : ftol(tolerance) {}
    // The best vertex of the simplex grown from `start` ((ndim + 1) × ndim rows of vertices).
    DVector minimize(const DMatrix& start, ObjectiveFn f, void* context);
    double tryPoint(int32_t ihi, double fac, ObjectiveFn f, void* context);
};

// The starting simplex: the point, then the point with step i added to coordinate i.
DMatrix initialSimplex(const DVector& start, const DVector& steps);

} // namespace qv::corr
