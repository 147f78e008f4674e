// The line FRAP model on the worked cases of its scheme, against the analytic spreading of an erf
// step and a numpy transcription of its flux form; the fit driver on a recovery it simulated
// itself; the matrix copy with its smoothing.
#include "fitting/frap/lineFrap.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <sstream>

namespace {

// The worked example: five columns, times 0, 100, 200 ms, M[1] = (20, 8, 2, 8, 30), M[2] with
// ends 40 and 50.
LineFrapContext lineFrapExample(int method, const std::vector<double>& pre = {10, 10, 10, 10, 10})
{
    LineFrapContext ctx;
    ctx.method = method;
    ctx.cols = 5;
    ctx.rows = 3;
    ctx.data = pre;
    for (double v : {20.0, 8.0, 2.0, 8.0, 30.0})
        ctx.data.push_back(v);
    for (double v : {40.0, 0.0, 0.0, 0.0, 50.0})
        ctx.data.push_back(v);
    ctx.times = {0, 100, 200};
    return ctx;
}

std::vector<double> lineRow(const LineFrapContext& ctx, int64_t r)
{
    return std::vector<double>(ctx.model.begin() + r * ctx.cols, ctx.model.begin() + (r + 1) * ctx.cols);
}

void expectRow(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-9)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "column " << i;
}

} // namespace

TEST(LineFrapModel, WorkedCasesOfTheThreeEndRules)
{
    struct Case {
        const char* what;
        int method, xd, td;
        double c, tau;
        std::vector<double> pre, row2;
    } cases[] = {
        {"method 2", 2, 1, 1, 0, 0, {10, 10, 10, 10, 10}, {40, 8.6, 3.2, 9.6, 50}},
        {"method 3", 3, 1, 1, 0, 0, {10, 10, 10, 10, 10}, {18.8, 8.6, 3.2, 9.6, 27.8}},
        {"method 1", 1, 1, 1, 0, 0, {10, 20, 40, 20, 10}, {40, 9.35, 4.1, 10.85, 50}},
        {"method 1, uniform pre-bleach", 1, 1, 1, 0, 0, {10, 10, 10, 10, 10}, {40, 8.6, 3.2, 9.6, 50}},
        {"td 2", 2, 1, 2, 0, 0, {10, 10, 10, 10, 10}, {40, 9.1, 3.195, 10.05, 50}},
        {"xd 2", 2, 2, 1, 0, 0, {10, 10, 10, 10, 10}, {40, 9.2, 4.4, 11.2, 50}},
        {"immobile 0.25", 2, 1, 1, 0.25, 0, {10, 10, 10, 10, 10}, {40, 8.45, 2.9, 9.2, 50}},
        {"bleaching", 2, 1, 1, 0, 1, {10, 10, 10, 10, 10},
         {40, 8.6 * std::exp(-0.1), 3.2 * std::exp(-0.1), 9.6 * std::exp(-0.1), 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFrapContext ctx = lineFrapExample(c.method, c.pre);
        ctx.xDivisions = c.xd;
        ctx.timeDivisions = c.td;
        ctx.bleachTau = c.tau;
        ASSERT_TRUE(simulateLineFrap(ctx, 1, c.c));
        expectRow(lineRow(ctx, 0), c.pre);
        expectRow(lineRow(ctx, 1), {20, 8, 2, 8, 30});
        expectRow(lineRow(ctx, 2), c.row2, 1e-6);
    }
    // The immobile part stays without bleaching.
    LineFrapContext ctx = lineFrapExample(2);
    ASSERT_TRUE(simulateLineFrap(ctx, 1, 0.25));
    expectRow(ctx.immobile, {5, 2, 0.5, 2, 7.5});
    // Equal times carry the state; two rows write only rows 0 and 1.
    ctx = lineFrapExample(2);
    ctx.times = {0, 100, 100};
    ASSERT_TRUE(simulateLineFrap(ctx, 1, 0));
    expectRow(lineRow(ctx, 2), {40, 8, 2, 8, 50});
    ctx = lineFrapExample(2);
    ctx.rows = 2;
    ASSERT_TRUE(simulateLineFrap(ctx, 1, 0));
    EXPECT_EQ(ctx.model.size(), 10u);
}

TEST(LineFrapModel, AnErfStepSpreadsAsTheAnalyticSolution)
{
    // u(x, t) = 100 + 300 (1 + erf((x - 40) / (2 sqrt(D t)))) / 2 with the ends held at the data.
    const int64_t cols = 81, rows = 12;
    const double d = 3;   // columns^2 / s
    LineFrapContext ctx;
    ctx.method = 2;
    ctx.cols = cols;
    ctx.rows = rows;
    auto u = [&](int64_t x, double t) { return 100 + 150 * (1 + std::erf((double(x) - 40) / (2 * std::sqrt(d * t)))); };
    for (int64_t r = 0; r < rows; ++r) {
        const double t = 1 + 0.5 * double(std::max<int64_t>(r - 1, 0));   // seconds since the bleach
        ctx.times.push_back(t * 1000);
        for (int64_t x = 0; x < cols; ++x)
            ctx.data.push_back(r == 0 ? 400 : u(x, t));
    }
    ctx.timeDivisions = 40;   // r = D dt xd^2 / td = 0.15, within the explicit scheme's bound
    ctx.xDivisions = 2;
    ASSERT_TRUE(simulateLineFrap(ctx, d, 0));
    for (int64_t x = 0; x < cols; ++x)
        EXPECT_NEAR(ctx.modelAt(rows - 1, x), u(x, ctx.times.back() / 1000), 0.6) << x;
}

TEST(LineFrapModel, MethodOneMatchesNumpy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    LineFrapContext ctx;
    ctx.method = 1;
    ctx.cols = 9;
    ctx.rows = 5;
    for (int64_t r = 0; r < 5; ++r) {
        ctx.times.push_back(120.0 * double(r));
        for (int64_t x = 0; x < 9; ++x)
            ctx.data.push_back(r == 0 ? 100 + 30 * std::sin(double(x)) : 40 + 10 * double(r) + 5 * std::cos(double(x + r)));
    }
    ctx.xDivisions = 3;
    ctx.timeDivisions = 4;
    ctx.bleachTau = 5;
    ASSERT_TRUE(simulateLineFrap(ctx, 0.8, 0.2));
    std::ostringstream in;
    in.precision(17);
    for (double v : ctx.data)
        in << v << ' ';
    const char* script = R"PY(
import sys, numpy as np
M = np.array([float(v) for v in sys.stdin.read().split()]).reshape(5, 9)
cols, rows, xd, td, D, c, tau = 9, 5, 3, 4, 0.8, 0.2, 5.0
times = np.arange(5) * 120.0
N = xd * (cols - 1) + 1
def interp(v):
    g = np.empty(N)
    for i in range(cols - 1):
        for k in range(xd):
            g[i * xd + k] = v[i] + k * (v[i + 1] - v[i]) / xd
    g[-1] = v[-1]
    return g
A = interp((1 - c) * M[0]); B = 1 / A
g = interp(M[1]); imm = c * g; mob = g - c * g
S = [M[0], mob[::xd] + imm[::xd]]
for t in range(2, rows):
    dt = (times[t] - times[t - 1]) / 1000
    b = np.exp(-dt / (tau * td)); r = D * dt * xd * xd / td
    for s in range(td):
        mob[0] = M[t-1][0] + s * (M[t][0] - M[t-1][0]) / td - imm[0]
        mob[-1] = M[t-1][-1] + s * (M[t][-1] - M[t-1][-1]) / td - imm[-1]
        f = mob * B
        new = mob.copy()
        new[1:-1] = mob[1:-1] + r * (0.5 * (A[1:-1] + A[2:]) * (f[2:] - f[1:-1]) - 0.5 * (A[1:-1] + A[:-2]) * (f[1:-1] - f[:-2]))
        mob = new * b; imm = imm * b
    mob[0] = M[t][0] - imm[0]; mob[-1] = M[t][-1] - imm[-1]
    S.append(mob[::xd] + imm[::xd])
print(' '.join(repr(float(v)) for v in np.array(S).ravel()))
)PY";
    std::string out;
    ASSERT_TRUE(runPythonScript(script, in.str(), std::string(), &out)) << out;
    std::istringstream got(out);
    for (size_t i = 0; i < ctx.model.size(); ++i) {
        double v = 0;
        got >> v;
        EXPECT_NEAR(ctx.model[i], v, 1e-9 * std::max(1.0, std::fabs(v))) << i;
    }
}

TEST(LineFrapModel, RegressionGridsBeyondMemoryAreRefused)
{
    // Four arrays of 10^7 x (cols - 1) doubles were once allocated unchecked.
    LineFrapContext ctx = lineFrapExample(2);
    ctx.xDivisions = 10000000;
    EXPECT_FALSE(lineFrapGridFits(1e7, 5000));
    ctx.cols = 5;
    ctx.xDivisions = 1 << 30;
    EXPECT_FALSE(simulateLineFrap(ctx, 1, 0));
    EXPECT_TRUE(ctx.mobile.empty());
    EXPECT_TRUE(lineFrapGridFits(10000, 512));
}

namespace {

// The recovery the model itself makes at D = 6, c = 0.2 (method 2, td 4) from a Gaussian dip.
LineFrapContext lineFrapOwnRecovery()
{
    LineFrapContext ctx;
    ctx.method = 2;
    ctx.cols = 31;
    ctx.rows = 10;
    for (int64_t r = 0; r < ctx.rows; ++r) {
        ctx.times.push_back(200.0 * double(r));
        for (int64_t x = 0; x < ctx.cols; ++x) {
            const double dx = double(x) - 15;
            ctx.data.push_back(r == 0 ? 500 : 500 - 300 * std::exp(-dx * dx / 20));
        }
    }
    ctx.timeDivisions = 4;
    ctx.xDivisions = 1;
    EXPECT_TRUE(simulateLineFrap(ctx, 6, 0.2));
    ctx.data = ctx.model;
    return ctx;
}

} // namespace

// The start line solved for the parameters a recovery was simulated with is the line it started
// from; with noise on row 1 alone, the solved line lies nearer that line than row 1 does, as the
// later rows tell where it stood.
TEST(LineFrapModel, TheSolvedStartLineIsTheOneTheRecoveryStartedFrom)
{
    LineFrapContext ctx = lineFrapOwnRecovery();
    const std::vector<double> start(ctx.data.begin() + ctx.cols, ctx.data.begin() + 2 * ctx.cols);
    ASSERT_TRUE(solveLineFrapStartLine(ctx, 6, 0.2));
    ASSERT_EQ(ctx.startLine.size(), size_t(ctx.cols));
    for (int64_t x = 0; x < ctx.cols; ++x)
        EXPECT_NEAR(ctx.startLine[size_t(x)], start[size_t(x)], 1e-3) << x;
    double measured = 0, solved = 0;
    for (int64_t x = 0; x < ctx.cols; ++x) {
        const double noise = 10 * std::sin(7.3 * double(x));
        ctx.data[size_t(ctx.cols + x)] = start[size_t(x)] + noise;
        measured += noise * noise;
    }
    ctx.startLine.clear();
    ASSERT_TRUE(solveLineFrapStartLine(ctx, 6, 0.2));
    for (int64_t x = 0; x < ctx.cols; ++x)
        solved += std::pow(ctx.startLine[size_t(x)] - start[size_t(x)], 2);
    EXPECT_LT(solved, 0.5 * measured);
    // Too few rows leave the line as it was.
    ctx.rows = 2;
    ctx.startLine.clear();
    EXPECT_FALSE(solveLineFrapStartLine(ctx, 6, 0.2));
    EXPECT_TRUE(ctx.startLine.empty());
}

TEST(LineFrapFit, FindsTheDiffusionOfARecoveryItSimulated)
{
    LineFrapContext ctx = lineFrapOwnRecovery();
    ctx.maxTimeDivisions = 16;
    ctx.maxXDivisions = 2;
    std::array<FitParam, 3> records;
    const int best = runLineFrapFit(ctx, &records);
    ASSERT_GE(best, 0);
    EXPECT_NEAR(records[size_t(best)].D, 6, 0.3);
    EXPECT_NEAR(records[size_t(best)].immobileFraction, 0.2, 0.02);
    // The report's line: name, method, D, D x pixel size^2, the fraction, tau, divisions, error, box.
    ctx.name = QStringLiteral("scan");
    ctx.pixelSize = 0;
    ctx.roi[0] = 50;
    ctx.roi[2] = -20;
    ctx.roi[3] = 4;
    const QStringList cols = lineFrapResultText(ctx, records[size_t(best)]).trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(cols.size(), 13);
    EXPECT_EQ(cols[1], QString::fromLatin1(lineFrapMethodNames[2]));
    EXPECT_EQ(cols[3], QStringLiteral("0")) << "uncalibrated";
    EXPECT_EQ(cols[9], QStringLiteral("30"));
    EXPECT_EQ(cols[11], QStringLiteral("50"));
    ctx.immobileFixed = 1;
    EXPECT_TRUE(lineFrapHeaderText(ctx).contains(QStringLiteral("immobile fraction(fixed)\t")));
}

// The time division doubles while the fit improves; once a finer one gains less than 1 % the
// fit has stopped improving. Before, any gain went on doubling up to the limit (10^4 by default),
// each fit 8192 sub-steps a frame for the same result.
TEST(LineFrapFit, RegressionTheTimeDivisionStopsOnceItGainsLessThanOnePercent)
{
    LineFrapContext ctx = lineFrapOwnRecovery();
    ctx.maxTimeDivisions = 10000;
    FitParam r;
    ASSERT_EQ(fitLineFrapTimeDivisions(ctx, 1, &r, 1), 0);
    EXPECT_LE(r.timeDivisions, 64);
    EXPECT_NEAR(r.D, 6, 0.3);
    EXPECT_NEAR(r.immobileFraction, 0.2, 0.02);
}

// With the immobile fraction fixed only D is fitted: every run's result carries the fixed fraction,
// and D is still that of the recovery simulated with the same fraction.
TEST(LineFrapFit, AFixedImmobileFractionIsCarriedIntoEveryResult)
{
    LineFrapContext ctx = lineFrapOwnRecovery();
    ctx.maxTimeDivisions = 16;
    ctx.maxXDivisions = 2;
    ctx.immobileFixed = 1;
    ctx.fixedImmobile = 0.2;
    std::array<FitParam, 3> records;
    const int best = runLineFrapFit(ctx, &records);
    ASSERT_GE(best, 0);
    EXPECT_NEAR(records[size_t(best)].D, 6, 0.3);
    for (const FitParam& r : records) {
        ASSERT_GE(r.xDivisions, 1);
        EXPECT_EQ(r.immobileFraction, 0.2);
    }
}

// D is held within 1/100 and 100 times 1 um^2/s expressed in columns^2/s (1 / pixel size^2): a
// recovery simulated outside that range fits at the nearer bound, never beyond it.
TEST(LineFrapFit, DStaysWithinTheBoundsOfThePixelSize)
{
    struct Case {
        double pixelSize, trueD, lo, hi;
    } cases[] = {
        {0.1, 0.3, 1, 10000},   // s = 100: the simulated D lies below the lower bound
        {10, 3, 0.0001, 1},     // s = 0.01: above the upper bound
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pixelSize);
        LineFrapContext ctx = lineFrapOwnRecovery();
        ctx.timeDivisions = 64;
        ASSERT_TRUE(simulateLineFrap(ctx, k.trueD, 0.2));
        ctx.data = ctx.model;
        ctx.pixelSize = k.pixelSize;
        ctx.maxTimeDivisions = 64;
        FitParam r;
        ASSERT_EQ(fitLineFrapTimeDivisions(ctx, 1, &r, 10), 0);
        // The bounds as 1 / pixel size^2 gives them in floating point.
        EXPECT_GE(r.D, k.lo * (1 - 1e-12));
        EXPECT_LE(r.D, k.hi * (1 + 1e-12));
        EXPECT_NEAR(r.D, k.trueD < k.lo ? k.lo : k.hi, 1e-6 * k.hi);
    }
}

TEST(LineFrapFit, LimitsBelowOneAndTooFewRowsFail)
{
    LineFrapContext ctx = lineFrapExample(2);
    ctx.maxXDivisions = 10;
    ctx.maxTimeDivisions = 0.5;
    FitParam r;
    EXPECT_EQ(fitLineFrapTimeDivisions(ctx, 1, &r, 1), 256);
    std::array<FitParam, 3> records;
    EXPECT_EQ(runLineFrapFit(ctx, &records), -1);
    ctx.maxTimeDivisions = 10;
    ctx.maxXDivisions = 0.5;
    EXPECT_EQ(runLineFrapFit(ctx, &records), -1);
    EXPECT_TRUE(std::isinf(records[0].error));
    ctx = lineFrapExample(2);
    ctx.rows = 2;
    ctx.data.resize(10);
    ctx.maxXDivisions = ctx.maxTimeDivisions = 4;
    EXPECT_EQ(fitLineFrapTimeDivisions(ctx, 1, &r, 1), 256);
}

TEST(LineFrapMatrix, CopiesTransposesAndSmoothsInTheElementArithmetic)
{
    uint8_t u[5] = {10, 20, 40, 20, 10};
    double m[6] = {};
    copyLineToMatrix<uint8_t>(u, m, 5, 1, 4, false);
    EXPECT_EQ(std::vector<uint8_t>(u, u + 5), (std::vector<uint8_t>{13, 22, 30, 22, 13}));
    EXPECT_EQ(m[2], 30);
    int8_t s[3] = {-10, -20, -40};
    copyLineToMatrix<int8_t>(s, m, 3, 1, 4, false);
    EXPECT_EQ(std::vector<int8_t>(s, s + 3), (std::vector<int8_t>{-13, -22, -33}));
    float f[3] = {1, 2, 4};
    copyLineToMatrix<float>(f, m, 3, 1, 4, false);
    EXPECT_FLOAT_EQ(f[0], 1.3333334f);
    EXPECT_FLOAT_EQ(f[1], 2.25f);
    EXPECT_FLOAT_EQ(f[2], 3.3333333f);
    uint8_t img[6] = {1, 2, 3, 4, 5, 6};
    double t[8] = {0, 0, 0, 0, 0, 0, -1, -1};
    copyLineToMatrix<uint8_t>(img, t, 3, 2, 1, true);
    EXPECT_EQ(std::vector<double>(t, t + 8), (std::vector<double>{1, 4, 2, 5, 3, 6, -1, -1}));
    copyLineToMatrix<uint8_t>(img, t, 3, 2, 4, true);
    EXPECT_EQ(std::vector<uint8_t>(img, img + 6), (std::vector<uint8_t>{1, 2, 2, 4, 5, 5}));
    EXPECT_EQ(std::vector<double>(t, t + 8), (std::vector<double>{1, 4, 2, 5, 2, 5, -1, -1}));
    // A single-pixel row is copied unsmoothed; other modes do nothing.
    uint16_t one = 7;
    double o = 0;
    copyLineToMatrix<uint16_t>(&one, &o, 1, 1, 4, false);
    EXPECT_EQ(one, 7);
    EXPECT_EQ(o, 7);
    copyLineToMatrix<uint16_t>(&one, &o, 1, 1, 2, false);
}

// With the prebleach correction, the fitter reaches the immobile fraction's bound of 1, where no
// molecule is mobile: the model is then the immobile part alone (the first post-bleach line kept,
// the raw ends), finite. So is a line with a dark pre-bleach pixel. Both used to divide by the
// zero mobile pre-bleach level, which made the whole model NaN and failed every fit of an
// ordinary recovery on the offered settings ("fit line FRAP failed.").
TEST(LineFrapModel, RegressionNoMobilePreBleachLevelGivesAFiniteModel)
{
    struct Case {
        const char* what;
        double c;
        std::vector<double> pre;
    } cases[] = {{"immobile fraction 1", 1, {10, 20, 40, 20, 10}}, {"a dark pre-bleach pixel", 0.2, {10, 0, 10, 10, 10}}};
    for (const Case& c : cases) {
        LineFrapContext ctx = lineFrapExample(1, c.pre);
        ASSERT_TRUE(simulateLineFrap(ctx, 1.0, c.c)) << c.what;
        for (size_t i = 0; i < ctx.model.size(); ++i)
            EXPECT_TRUE(std::isfinite(ctx.model[i])) << c.what << ": model value " << i;
        if (c.c == 1)
            expectRow(lineRow(ctx, 2), {40, 8, 2, 8, 50});
    }
}

namespace {

// A Gaussian dip bleached into a uniform line at the time of row 1, recovering by free diffusion:
// the mobile share's dip of variance w^2 spreads to w^2 + 2 D t with its area kept, the immobile
// share keeps the bleached profile. Analytic, so the fit has a truth of its own to find.
LineFrapContext lineFrapAnalyticRecovery(int method, double d, double c, double noise = 0, double interval = 0.1,
                                         uint64_t seed = 12345)
{
    LineFrapContext ctx;
    ctx.method = method;
    ctx.cols = 61;
    ctx.rows = 16;
    const double level = 500, depth = 300, w2 = 6;
    uint64_t state = seed;
    auto gauss = [&state] {
        // Box-Muller from a 64-bit linear congruential generator.
        auto uniform = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return (double(state >> 11) + 0.5) / 9007199254740992.0;
        };
        const double u = uniform(), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    };
    for (int64_t r = 0; r < ctx.rows; ++r) {
        ctx.times.push_back(1000 * interval * double(r));
        const double t = r >= 1 ? interval * double(r - 1) : 0;
        const double s2 = w2 + 2 * d * t;
        for (int64_t x = 0; x < ctx.cols; ++x) {
            const double dx = double(x) - 30;
            double v = level;
            if (r >= 1) {
                const double immobile = c * (level - depth * std::exp(-dx * dx / (2 * w2)));
                const double mobile = (1 - c) * (level - depth * std::sqrt(w2 / s2) * std::exp(-dx * dx / (2 * s2)));
                v = immobile + mobile;
            }
            ctx.data.push_back(v + noise * gauss());
        }
    }
    ctx.maxTimeDivisions = 10000;
    ctx.maxXDivisions = 4;
    return ctx;
}

} // namespace

namespace {

struct AnalyticCase {
    int method;
    double d, c, noise, interval;   // noise: SD of the Gaussian noise added; interval: s per line
    double pixelSize = 0;           // um per column; D stays in columns^2/s
    double dTolerance = 0.05, cTolerance = 0.02;   // relative for D, absolute for c
    int seeds = 0;   // 0: the recovery of the default noise seed; n: the mean over seeds 1 .. n
};

// The whole search on the analytic recovery of each case: its best record's D and immobile
// fraction within the case's tolerances of the truth.
void expectTheFitFindsTheTruth(const AnalyticCase* begin, const AnalyticCase* end)
{
    for (const AnalyticCase* k = begin; k != end; ++k) {
        SCOPED_TRACE(testing::Message() << "method " << k->method << " D " << k->d << " c " << k->c << " noise " << k->noise);
        double d = 0, c = 0;
        const int n = std::max(1, k->seeds);
        for (int seed = 1; seed <= n; ++seed) {
            LineFrapContext ctx = k->seeds > 0 ? lineFrapAnalyticRecovery(k->method, k->d, k->c, k->noise, k->interval, uint64_t(seed))
                                               : lineFrapAnalyticRecovery(k->method, k->d, k->c, k->noise, k->interval);
            ctx.pixelSize = k->pixelSize;
            std::array<FitParam, 3> records;
            const int best = runLineFrapFit(ctx, &records);
            ASSERT_GE(best, 0) << "seed " << seed;
            d += records[size_t(best)].D / n;
            c += records[size_t(best)].immobileFraction / n;
        }
        EXPECT_NEAR(d, k->d, k->dTolerance * k->d);
        EXPECT_NEAR(c, k->c, k->cTolerance);
    }
}

} // namespace

// The whole search finds the D and immobile fraction of a recovery it did not simulate itself,
// for every end rule, fast and slow diffusion, and frames so far apart that the start values
// need many sub-steps. (Three tests: each noise-free fit refines its time division to thousands
// of sub-steps, which takes long under the sanitizers.)
TEST(LineFrapFit, FindsTheTruthOfAnAnalyticRecovery)
{
    const AnalyticCase cases[] = {
        {2, 4, 0.25, 0, 0.1}, {1, 4, 0.25, 0, 0.1}, {3, 4, 0.25, 0, 0.1}, {2, 40, 0.3, 0, 0.1},
    };
    expectTheFitFindsTheTruth(std::begin(cases), std::end(cases));
}

// Slow frames: every start value makes the explicit scheme unstable at one sub-step.
TEST(LineFrapFit, FindsTheTruthOfAnAnalyticRecoveryWithSlowFrames)
{
    const AnalyticCase cases[] = {{2, 0.2, 0.2, 0, 5}, {1, 2, 0.1, 0, 1}};
    expectTheFitFindsTheTruth(std::begin(cases), std::end(cases));
}

// Calibrated: D is bounded and scaled in 1 um^2/s = 25 columns^2/s.
TEST(LineFrapFit, FindsTheTruthOfAnAnalyticRecoveryCalibrated)
{
    const AnalyticCase cases[] = {{2, 50, 0.2, 0, 0.1, 0.2}};
    expectTheFitFindsTheTruth(std::begin(cases), std::end(cases));
}

// Noisy lines, with the raw ends and the outer ends: the tolerances are twice the spread of the
// results over noise seeds. The model once started from row 1 as measured, whose noise the
// immobile part carried into every predicted row: D 3.64 and c 0.205 at an SD of 3, D 2.87 and
// c 0.03 at 10. (Two tests: each fit of a noisy recovery takes long under the sanitizers.)
// With the pre-bleach correction the pre-bleach line is the model's mobile capacity, and its
// noise, taken as it was measured, acted as barriers to the diffusion: over twelve seeds D 4.38
// and c 0.289 at an SD of 3, D 5.63 and c 0.371 at 10 (single seeds up to D 9.6). Its rows take
// the mean over twelve seeds, whose spread is small enough to tell that bias from the truth;
// the tolerances are the mean's bias plus twice its spread.
TEST(LineFrapFit, FindsTheTruthOfAnAnalyticRecoveryWithNoiseOf3)
{
    const AnalyticCase cases[] = {{2, 4, 0.25, 3, 0.1, 0, 0.07, 0.035},
                                  {3, 4, 0.25, 3, 0.1, 0, 0.07, 0.035},
                                  {1, 4, 0.25, 3, 0.1, 0, 0.05, 0.02, 12}};
    expectTheFitFindsTheTruth(std::begin(cases), std::end(cases));
}

TEST(LineFrapFit, FindsTheTruthOfAnAnalyticRecoveryWithNoiseOf10)
{
    const AnalyticCase cases[] = {{2, 4, 0.25, 10, 0.1, 0, 0.3, 0.2},
                                  {3, 4, 0.25, 10, 0.1, 0, 0.3, 0.2},
                                  {1, 4, 0.25, 10, 0.1, 0, 0.15, 0.06, 12}};
    expectTheFitFindsTheTruth(std::begin(cases), std::end(cases));
}

// The start line's response and its transpose are one linear map seen from both sides:
// <H u, v> = <u, H' v> for any u and v, for every end rule, divisions and bleaching.
TEST(LineFrapModel, TheStartLineResponseAndItsTransposeAgree)
{
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        LineFrapContext ctx;
        ctx.method = method;
        ctx.cols = 9;
        ctx.rows = 6;
        for (int64_t r = 0; r < ctx.rows; ++r) {
            ctx.times.push_back(150.0 * double(r));
            for (int64_t x = 0; x < ctx.cols; ++x)
                ctx.data.push_back(r == 0 ? 100 + 30 * std::sin(double(x)) : 40 + 10 * double(r) + 5 * std::cos(double(x + r)));
        }
        ctx.xDivisions = 3;
        ctx.timeDivisions = 4;
        ctx.bleachTau = 5;
        std::vector<double> u, v, hu, hv;
        for (int64_t x = 0; x < ctx.cols; ++x)
            u.push_back(std::cos(1.7 * double(x)) + 0.3);
        for (int64_t i = 0; i < ctx.rows * ctx.cols; ++i)
            v.push_back(i < ctx.cols ? 0 : std::sin(0.37 * double(i)) - 0.1);
        ASSERT_TRUE(lineFrapStartLineResponse(ctx, 0.8, 0.2, u, &hu));
        ASSERT_TRUE(lineFrapStartLineResponseTransposed(ctx, 0.8, 0.2, v, &hv));
        double left = 0, right = 0;
        for (size_t i = 0; i < hu.size(); ++i)
            left += hu[i] * v[i];
        for (size_t i = 0; i < hv.size(); ++i)
            right += u[i] * hv[i];
        EXPECT_NEAR(left, right, 1e-10 * std::fabs(left)) << left << " " << right;
        // Row 1 of the response is the start line itself.
        for (int64_t x = 0; x < ctx.cols; ++x)
            EXPECT_NEAR(hu[size_t(ctx.cols + x)], u[size_t(x)], 1e-12);
    }
}

// The pre-bleach line the fit gives the pre-bleach correction: a line without noise, a uniform
// one or a slope, stays as measured; a noisy one loses its noise's steps from pixel to pixel
// (below 0.2 % of the level, from some 2.8 % raw) and keeps its level and its slope.
TEST(LineFrapModel, ThePrebleachCapacityIsFreeOfPixelNoise)
{
    struct Case {
        const char* what;
        int method;
        double slope, noise;
        bool smoothed;
    } const cases[] = {
        {"uniform", 1, 0, 0, false},      {"slope", 1, 2, 0, false},
        {"noisy", 1, 0, 10, true},        {"noisy slope", 1, 2, 10, true},
        {"noisy, no correction", 2, 0, 10, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LineFrapContext ctx = lineFrapAnalyticRecovery(k.method, 4, 0.25, k.noise);
        for (int64_t x = 0; x < ctx.cols; ++x)
            ctx.data[size_t(x)] += k.slope * double(x - 30);
        setLineFrapPrebleachLine(ctx);
        if (!k.smoothed) {
            EXPECT_TRUE(ctx.prebleachLine.empty());
            continue;
        }
        ASSERT_EQ(ctx.prebleachLine.size(), size_t(ctx.cols));
        // The steps of the noise, from pixel to pixel around the slope, over the interior where
        // the window is whole.
        double raw = 0, steps = 0, deviation = 0;
        int n = 0;
        for (int64_t x = 10; x + 11 < ctx.cols; ++x, ++n) {
            const double a = ctx.prebleachLine[size_t(x + 1)] - ctx.prebleachLine[size_t(x)] - k.slope;
            const double b = ctx.data[size_t(x + 1)] - ctx.data[size_t(x)] - k.slope;
            steps += a * a;
            raw += b * b;
            const double truth = 500 + k.slope * double(x - 30);
            deviation = std::max(deviation, std::fabs(ctx.prebleachLine[size_t(x)] - truth));
        }
        EXPECT_GT(std::sqrt(raw / n), 0.02 * 500);
        EXPECT_LT(std::sqrt(steps / n), 0.002 * 500);
        EXPECT_LT(deviation, 10.0);   // the level and slope kept, within the noise's SD
    }
}

// The solved start line is where the march's own least squares has no slope left: the gradient
// its transpose gives at the solved line is nil, on every end rule, whichever way the solve takes
// the model's linear part (frame maps by unit states for a long record of a few points, by
// squaring for many sub-steps, or the march for a grid too fine for maps), with frames of two
// lengths and bleaching.
TEST(LineFrapModel, TheSolvedStartLineLeavesNoSlopeInTheMarchedLeastSquares)
{
    struct Case {
        const char* what;
        int64_t cols, rows;
        int32_t xd, td;
    } const cases[] = {
        {"few points, many frames", 5, 9, 1, 4},
        {"many sub-steps", 61, 16, 1, 1024},
        {"a fine grid", 9, 6, 3, 4},
    };
    for (const Case& k : cases) {
        for (int method : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << k.what << ", method " << method);
            LineFrapContext ctx;
            ctx.method = method;
            ctx.cols = k.cols;
            ctx.rows = k.rows;
            double t = 0;
            for (int64_t r = 0; r < ctx.rows; ++r) {
                ctx.times.push_back(t);
                t += r % 2 ? 300 : 150;
                for (int64_t x = 0; x < ctx.cols; ++x) {
                    const double dx = double(x) - double(ctx.cols - 1) / 2;
                    ctx.data.push_back(r == 0 ? 100 + 3 * std::sin(double(x))
                                              : 100 - 40 * std::exp(-dx * dx / (4 + double(r))) + 2 * std::cos(double(7 * x + r)));
                }
            }
            ctx.xDivisions = k.xd;
            ctx.timeDivisions = k.td;
            ctx.bleachTau = 5;
            const double d = 0.8, c = 0.2;
            ASSERT_TRUE(solveLineFrapStartLine(ctx, d, c));
            const std::vector<double> g = ctx.startLine;
            ASSERT_TRUE(simulateLineFrap(ctx, d, c));
            std::vector<double> w(ctx.data.size(), 0.0), slope;
            for (size_t i = size_t(ctx.cols); i < w.size(); ++i)
                w[i] = ctx.data[i] - ctx.model[i];
            ASSERT_TRUE(lineFrapStartLineResponseTransposed(ctx, d, c, w, &slope));
            double gg = 0, ss = 0;
            for (size_t i = 0; i < g.size(); ++i) {
                gg += g[i] * g[i];
                ss += slope[i] * slope[i];
            }
            EXPECT_LT(std::sqrt(ss), 1e-5 * std::sqrt(gg));
            // The solved line is not row 1 as measured, whose slope is far from nil.
            ctx.startLine.clear();
            ASSERT_TRUE(simulateLineFrap(ctx, d, c));
            for (size_t i = size_t(ctx.cols); i < w.size(); ++i)
                w[i] = ctx.data[i] - ctx.model[i];
            ASSERT_TRUE(lineFrapStartLineResponseTransposed(ctx, d, c, w, &slope));
            ss = 0;
            for (double v : slope)
                ss += v * v;
            EXPECT_GT(std::sqrt(ss), 1e-3 * std::sqrt(gg));
        }
    }
}
