// The derivative-free minimisers: hand-worked bracketing, bracketing and Brent's method against
// scipy.optimize, their errors, the capped bracketing of a falling line, and minima against
// scipy.optimize.minimize (Powell, Nelder-Mead).
#include "fcs/fccsMinimizers.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

using namespace qv::corr;

namespace {

double parabola(const DVector& p, void*) { return (p[0] - 2) * (p[0] - 2); }
double falling(const DVector& p, void* calls)
{
    ++*static_cast<int*>(calls);
    return -p[0];
}
double flat(const DVector&, void*) { return 3.0; }
double bowl(const DVector& p, void*) { return (p[0] - 1) * (p[0] - 1) + (p[1] + 2) * (p[1] + 2); }
// A curved valley with its minimum at (1, 1, 0.5).
double valley(const DVector& p, void*)
{
    return 10 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2) + std::pow(p[2] - 0.5, 2) * 3;
}

} // namespace

TEST(FccsMinimizers, BracketAndLineMinimumOfAParabola)
{
    DVector p{0.0}, xi{1.0};
    LineFunction line(p, xi, parabola, nullptr);
    BrentMinimizer b;
    b.bracket(0.0, 1.0, line);
    EXPECT_DOUBLE_EQ(b.ax, 1.0);
    EXPECT_NEAR(b.bx, 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(b.cx, 1.0 + 1.618034);
    EXPECT_NEAR(lineMinimize(p, xi, parabola, nullptr), 0.0, 1e-12);
    EXPECT_NEAR(p[0], 2.0, 1e-7);
    EXPECT_NEAR(xi[0], 2.0, 1e-7);
}

// Bracketing had no pass limit: along a line that keeps falling it never ended.
TEST(FccsMinimizers, BracketingAFallingLineEnds)
{
    int calls = 0;
    DVector p{0.0}, xi{1.0};
    LineFunction line(p, xi, falling, &calls);
    BrentMinimizer b;
    b.bracket(0.0, 1.0, line);
    EXPECT_LE(calls, 3 + 3 * BrentMinimizer::kMaxBracketPasses);
    EXPECT_TRUE(std::isfinite(b.fc) || std::isinf(b.fc));
}

// A value that is no number ends the bracketing at once instead of walking on.
TEST(FccsMinimizers, BracketingStopsAtANonFiniteValue)
{
    int calls = 0;
    struct Ctx {
        int* calls;
    } ctx{&calls};
    auto f = [](const DVector& q, void* c) {
        ++*static_cast<Ctx*>(c)->calls;
        return q[0] > 4 ? std::nan("") : -q[0];
    };
    DVector p{0.0}, xi{1.0};
    LineFunction line(p, xi, f, &ctx);
    BrentMinimizer b;
    b.bracket(0.0, 1.0, line);
    EXPECT_LT(calls, 12);
}

// Bracketing from (0, 1) and Brent's method inside the bracket against scipy's (the same
// golden-ratio bracketing, with the growth limit 100, and Brent's method to the same tolerance),
// on lines whose search turns back, grows past its first guesses, or meets a kink.
TEST(FccsMinimizers, BracketAndBrentAgreeWithScipy)
{
    static const char* const script = "import numpy as np\n"
                                       "from scipy import optimize\n"
                                       "fs = [lambda t: (t + 3) ** 2 + 1, lambda t: np.cos(t) + 0.1 * t * t,\n"
                                       "      lambda t: np.exp(t) - 5 * t, lambda t: (t - 7.3) ** 4 + 0.5 * (t - 7.3) ** 2,\n"
                                       "      lambda t: abs(t - 0.37) + 0.01 * t * t, lambda t: (t - 40) ** 2]\n"
                                       "for f in fs:\n"
                                       "    r = optimize.bracket(f, xa=0.0, xb=1.0, grow_limit=100.0)\n"
                                       "    x = optimize.brent(f, brack=r[:3], tol=3e-8)\n"
                                       "    print(repr(float(r[0])), repr(float(r[1])), repr(float(r[2])), repr(float(x)))\n";
    std::string out;
    ASSERT_TRUE(runPythonScript(script, "", "", &out)) << out;
    const ObjectiveFn lines[] = {
        [](const DVector& q, void*) { return (q[0] + 3) * (q[0] + 3) + 1; },
        [](const DVector& q, void*) { return std::cos(q[0]) + 0.1 * q[0] * q[0]; },
        [](const DVector& q, void*) { return std::exp(q[0]) - 5 * q[0]; },
        [](const DVector& q, void*) { return std::pow(q[0] - 7.3, 4) + 0.5 * (q[0] - 7.3) * (q[0] - 7.3); },
        [](const DVector& q, void*) { return std::fabs(q[0] - 0.37) + 0.01 * q[0] * q[0]; },
        [](const DVector& q, void*) { return (q[0] - 40) * (q[0] - 40); },
    };
    std::istringstream in(out);
    for (size_t i = 0; i < std::size(lines); ++i) {
        double ax = 0, bx = 0, cx = 0, xmin = 0;
        ASSERT_TRUE(in >> ax >> bx >> cx >> xmin) << out;
        SCOPED_TRACE(i);
        DVector p{0.0}, xi{1.0};
        LineFunction line(p, xi, lines[i], nullptr);
        BrentMinimizer b;
        b.bracket(0.0, 1.0, line);
        EXPECT_NEAR(b.ax, ax, 1e-12 * (1 + std::fabs(ax)));
        EXPECT_NEAR(b.bx, bx, 1e-12 * (1 + std::fabs(bx)));
        EXPECT_NEAR(b.cx, cx, 1e-12 * (1 + std::fabs(cx)));
        EXPECT_LE(b.fb, b.fa);
        EXPECT_LE(b.fb, b.fc);
        EXPECT_NEAR(b.minimize(line), xmin, 1e-6 * (1 + std::fabs(xmin)));
        EXPECT_EQ(b.fmin, line(b.xmin));
    }
}

TEST(FccsMinimizers, BrentWithoutToleranceRaisesItsError)
{
    DVector p{0.0}, xi{1.0};
    auto nearOne = [](const DVector& q, void*) { return (q[0] - 1.0) * (q[0] - 1.0); };
    LineFunction line(p, xi, nearOne, nullptr);
    BrentMinimizer b;
    b.tol = 0;
    b.bracket(0.0, 1.0, line);
    std::string logged;
    setMinimizerLog([&](const char* text) { logged += text; });
    EXPECT_THROW(b.minimize(line), MinimizerError);
    setMinimizerLog(nullptr);
    EXPECT_EQ(logged.rfind("ERROR: Too many iterations in brent\n     in file ", 0), 0u) << logged;
}

TEST(FccsMinimizers, FlatObjectivesEndAtOnce)
{
    DMatrix eye(2, 2);
    eye.at(0, 0) = eye.at(1, 1) = 1;
    double fret = 0;
    const DVector at = powellMinimize({0.5, -1}, eye, flat, nullptr, 3e-8, &fret);
    EXPECT_EQ(fret, 3.0);
    SimplexMinimizer s(1e-10);
    const DVector v = s.minimize(initialSimplex({0.5, -1}, {1, 1}), flat, nullptr);
    // Ties for the best go to the later vertex: the last one.
    EXPECT_EQ(v, (DVector{0.5, 0.0}));
    EXPECT_EQ(s.nfunc, 0);
    (void)at;
}

TEST(FccsMinimizers, SimplexFindsTheBowlMinimum)
{
    SimplexMinimizer s(1e-8);
    const DMatrix start = initialSimplex({0, 0}, {1, 1});
    const DVector v = s.minimize(start, bowl, nullptr);
    EXPECT_NEAR(v[0], 1, 1e-3);
    EXPECT_NEAR(v[1], -2, 1e-3);
    EXPECT_NEAR(s.fmin, 0, 1e-6);
    EXPECT_EQ(start.at(1, 0), 1.0);   // the caller's simplex is copied
}

TEST(FccsMinimizers, MinimaAgreeWithScipy)
{
    std::string out;
    ASSERT_TRUE(runPython("-c \"import numpy as np\n"
                          "from scipy.optimize import minimize\n"
                          "f = lambda p: 10 * (p[1] - p[0] ** 2) ** 2 + (1 - p[0]) ** 2 + 3 * (p[2] - 0.5) ** 2\n"
                          "for m in ('Powell', 'Nelder-Mead'):\n"
                          "    r = minimize(f, [-0.5, 0.3, 2.0], method=m, options={'xtol': 1e-10, 'ftol': 1e-12, "
                          "'maxiter': 100000, 'maxfev': 100000})\n"
                          "    print(*r.x, r.fun)\n\"",
                          "", &out))
        << out;
    std::istringstream in(out);
    double ref[2][4];
    for (auto& row : ref)
        for (double& v : row)
            in >> v;
    DMatrix eye(3, 3);
    for (int i = 0; i < 3; ++i)
        eye.at(i, i) = 0.1;
    double fret = 0;
    const DVector pw = powellMinimize({-0.5, 0.3, 2.0}, eye, valley, nullptr, 3e-8, &fret);
    SimplexMinimizer s(1e-10);
    const DVector nm = s.minimize(initialSimplex({-0.5, 0.3, 2.0}, {0.1, 0.1, 0.1}), valley, nullptr);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(pw[size_t(j)], ref[0][j], 1e-3) << j;
        EXPECT_NEAR(nm[size_t(j)], ref[1][j], 1e-3) << j;
    }
    EXPECT_NEAR(fret, ref[0][3], 1e-6);
    EXPECT_NEAR(s.fmin, ref[1][3], 1e-6);
}

// Regression: the first direction's line minimum lay at the start, and its column of the
// direction set became the zero step taken there, so x was never searched again and Powell
// stopped short of the minimum of this coupled bowl, (1, 1) with value 0.
TEST(FccsMinimizers, RegressionPowellKeepsADirectionThatDidNotMove)
{
    const ObjectiveFn coupled = [](const DVector& p, void*) {
        const double d = p[0] - p[1], s = p[0] + p[1] - 2;
        return d * d + 0.1 * s * s;
    };
    // Where the slope along x is 0 on the line y = 0: 2x + 0.2(x - 2) = 0.
    const DVector start = {0.4 / 2.2, 0.0};
    DMatrix eye(2, 2);
    eye.at(0, 0) = eye.at(1, 1) = 1;
    double fret = -1;
    const DVector at = powellMinimize(start, eye, coupled, nullptr, 3e-8, &fret);
    EXPECT_NEAR(at[0], 1, 1e-4);
    EXPECT_NEAR(at[1], 1, 1e-4);
    EXPECT_NEAR(fret, 0, 1e-8);
}

// Regression: a simplex of one row (no free parameter) had its second row's value read.
TEST(FccsMinimizers, RegressionAOneRowSimplexAnswersItsVertex)
{
    SimplexMinimizer s(1e-10);
    DMatrix one(1, 2);
    one.at(0, 0) = 0.25;
    one.at(0, 1) = -4;
    EXPECT_EQ(s.minimize(one, flat, nullptr), (DVector{0.25, -4}));
    EXPECT_EQ(s.fmin, 3.0);
    EXPECT_EQ(s.nfunc, 0);
    EXPECT_TRUE(s.minimize(DMatrix(0, 2), flat, nullptr).empty());
}

// A tolerance no run can meet ends each minimiser at its limit with its own error line: Powell
// after the pass numbered 200, the simplex once 5000 calls are counted (never more than one move
// and a shrink past it).
TEST(FccsMinimizers, IterationLimitsRaiseTheirErrors)
{
    auto aboveOne = [](const DVector& q, void*) { return 1.0 + (q[0] - 1) * (q[0] - 1) + (q[1] + 2) * (q[1] + 2); };
    std::string logged;
    setMinimizerLog([&](const char* text) { logged += text; });
    DMatrix eye(2, 2);
    eye.at(0, 0) = eye.at(1, 1) = 1;
    double fret = 0;
    EXPECT_THROW(powellMinimize({0, 0}, eye, aboveOne, nullptr, -1.0, &fret), MinimizerError);
    SimplexMinimizer s(-1.0);
    EXPECT_THROW(s.minimize(initialSimplex({0, 0}, {1, 1}), aboveOne, nullptr), MinimizerError);
    setMinimizerLog(nullptr);
    EXPECT_GE(s.nfunc, 5000);
    EXPECT_LT(s.nfunc, 5000 + 2 + s.ndim);
    const std::string powellLine = "ERROR: powell exceeding maximum iterations.\n     in file ";
    ASSERT_EQ(logged.rfind(powellLine, 0), 0u) << logged;
    EXPECT_NE(logged.find("\nERROR: NMAX exceeded\n     in file ", powellLine.size()), std::string::npos) << logged;
    EXPECT_NE(logged.find("fccsMinimizers.cpp at line "), std::string::npos) << logged;
}
