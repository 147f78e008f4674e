// The FRAP diffusion simulation against a numpy transcription of the same scheme, against the
// analytic spreading of an erf step, and at the edges of its grid and frame counts.
#include "fitting/frap/frapSearch.h"
#include "fitting/frap/frapSimulation.h"
#include "tests/support/pythonPeer.h"

#include <random>
#include <sstream>

namespace {

struct FrapFixture {
    int64_t w, h, frames;
    std::vector<float> cells;
    FrapFrames view() const { return FrapFrames{cells.data(), w, h, frames}; }
};

// A bleached spot recovering in a cell of non-uniform F0, with seeded noise.
FrapFixture frapSpotFixture(int64_t w, int64_t h, int64_t frames, unsigned seed)
{
    FrapFixture f{w, h, frames, std::vector<float>(size_t(w * h * frames))};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-3, 3);
    for (int64_t k = 0; k < frames; ++k)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const double f0 = 200 + 40 * std::sin(0.3 * double(x)) + 20 * std::cos(0.2 * double(y));
                const double r2 = std::pow(double(x) - double(w) / 2, 2) + std::pow(double(y) - double(h) / 2, 2);
                const double depth = k == 0 ? 0 : 0.7 * std::exp(-r2 / (8 + 6 * double(k)));
                f.cells[size_t((k * h + y) * w + x)] = float(f0 * (1 - depth)) + noise(rng);
            }
    return f;
}

const char* const kFrapPeer = R"PY(
import sys, numpy as np
w, h, frames, nsub = (int(v) for v in sys.argv[1:5])
d, interval, tau = (float(v) for v in sys.argv[5:8])
cells = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(np.float64).reshape(frames, h, w)
A = cells[0]; u = cells[1].copy()
decay = np.exp(-interval / (nsub * tau))
border = np.zeros((h, w), bool); border[0, :] = border[-1, :] = True; border[:, 0] = border[:, -1] = True
total = 0.0; count = 0; out = [cells[0], cells[1]]
for m in range(2, frames):
    Mp, Mm = cells[m - 1], cells[m]
    for j in range(nsub):
        wt = (nsub - 1 - j) / nsub
        new = np.empty_like(u)
        c = u / A
        s = np.zeros_like(u)
        if h >= 3 and w >= 3:
            ci = c[1:-1, 1:-1]; ai = A[1:-1, 1:-1]
            s[1:-1, 1:-1] = ((ai + A[1:-1, :-2]) * (c[1:-1, :-2] - ci) + (ai + A[1:-1, 2:]) * (c[1:-1, 2:] - ci)
                             + (ai + A[:-2, 1:-1]) * (c[:-2, 1:-1] - ci) + (ai + A[2:, 1:-1]) * (c[2:, 1:-1] - ci))
        new = decay * (u + d / 2 * s)
        new[border] = ((Mp - Mm) * wt + Mm)[border]
        u = new
    ok = (u > 10) & (Mm > 10)
    r = np.maximum(u, Mm)[ok] / np.minimum(u, Mm)[ok]
    total += float(((r - 1) ** 2).sum()); count += int(ok.sum())
    out.append(u)
print(repr(total / count) if count else 'nan')
sys.stdout.write(' '.join(repr(float(v)) for v in np.array(out, dtype=np.float32).ravel()))
)PY";

std::string frapCellBytes(const FrapFixture& f)
{
    return std::string(reinterpret_cast<const char*>(f.cells.data()), f.cells.size() * sizeof(float));
}

} // namespace

TEST(FrapSimulation, MatchesTheNumpySchemeOnANonUniformCell)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    struct Case {
        int64_t w, h, frames;
        int nsub;
        double d;
    } cases[] = {{12, 9, 6, 4, 0.2}, {7, 7, 3, 1, 0.05}, {5, 1, 4, 2, 0.1}, {2, 6, 4, 3, 0.1}, {16, 11, 5, 8, 0.11}};
    for (const Case& c : cases) {
        const FrapFixture f = frapSpotFixture(c.w, c.h, c.frames, 7);
        FrapWork work;
        ASSERT_TRUE(work.resize(c.w, c.h));
        std::vector<float> out(f.cells.size(), -1);
        const double rr = simulateFrap(c.d, 0.5, 30, f.view(), out.data(), c.nsub, work);
        std::string py;
        std::ostringstream argsLine;
        argsLine << c.w << ' ' << c.h << ' ' << c.frames << ' ' << c.nsub << ' ' << c.d << " 0.5 30";
        ASSERT_TRUE(runPythonScript(kFrapPeer, frapCellBytes(f), argsLine.str(), &py)) << py;
        std::istringstream in(py);
        std::string first;
        in >> first;
        if (first == "nan")
            EXPECT_TRUE(std::isnan(rr));
        else
            EXPECT_NEAR(rr, std::stod(first), 1e-9 * std::max(1.0, std::fabs(rr))) << c.w << "x" << c.h;
        for (size_t i = 0; i < out.size(); ++i) {
            double v = 0;
            in >> v;
            ASSERT_NEAR(out[i], v, 1e-3 * std::max(1.0, std::fabs(v))) << "cell " << i << " of " << c.w << "x" << c.h;
        }
    }
}

TEST(FrapSimulation, UniformF0KeepsTheEquilibriumAndBleachesByTheDecay)
{
    // A state proportional to F0 carries no flux: only the bleach decay acts on the interior.
    const int64_t w = 9, h = 8, frames = 4;
    FrapFixture f{w, h, frames, std::vector<float>(size_t(w * h * frames), 300.0f)};
    FrapWork work;
    ASSERT_TRUE(work.resize(w, h));
    std::vector<float> out(f.cells.size());
    const double interval = 1, tau = 20;
    simulateFrap(0.2, interval, tau, f.view(), out.data(), 2, work);
    // The interior cell next to the border after one frame: its neighbours at 300 (border) and
    // decayed values; far inside, after frame m the decay has acted 2 (m - 1) times.
    const double decay = std::exp(-interval / (2 * tau));
    const float centre = out[size_t((2 * h + 4) * w + 4)];
    EXPECT_NEAR(centre, 300 * decay * decay, 0.3);
    for (int64_t x = 0; x < w; ++x)
        EXPECT_FLOAT_EQ(out[size_t((3 * h + 0) * w + x)], 300.0f) << "border follows the data";
}

TEST(FrapSimulation, AnErfStepSpreadsAsTheAnalyticSolution)
{
    // One-dimensional spreading across the grid: u(x, t) = 0.5 (1 + erf(x / (2 sqrt(D t)))) over a
    // step in x, uniform in y; with a large tau and uniform F0 the scheme is plain diffusion.
    const int64_t w = 61, h = 5, frames = 9;
    const int nsub = 20;
    const double d = 0.2;   // cells^2 per sub-step (stable below 0.25): D t = d x sub-steps
    auto analytic = [&](int64_t x, double steps) {
        const double xc = double(x) - 30;
        return 100 + 400 * 0.5 * (1 + std::erf(xc / (2 * std::sqrt(d * steps))));
    };
    const double start = 40;   // the step has spread for 40 sub-steps at frame 1
    FrapFixture f{w, h, frames, std::vector<float>(size_t(w * h * frames))};
    for (int64_t k = 0; k < frames; ++k)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                f.cells[size_t((k * h + y) * w + x)] =
                    k == 0 ? 500.0f : float(analytic(x, start + double((k - 1) * nsub)));
    FrapWork work;
    ASSERT_TRUE(work.resize(w, h));
    std::vector<float> out(f.cells.size());
    const double rr = simulateFrap(d, 1, 1e12, f.view(), out.data(), nsub, work);
    EXPECT_LT(rr, 1e-4);
    for (int64_t x = 1; x + 1 < w; ++x)
        EXPECT_NEAR(out[size_t(((frames - 1) * h + 2) * w + x)], analytic(x, start + double((frames - 2) * nsub)), 2.0)
            << x;
    // A wrong D is further away.
    EXPECT_GT(simulateFrap(d / 4, 1, 1e12, f.view(), nullptr, nsub, work), rr * 10);
}

TEST(FrapSimulation, FrameCountsAndDegenerateGrids)
{
    FrapWork work;
    ASSERT_TRUE(work.resize(4, 1));
    FrapFixture two{4, 1, 2, std::vector<float>{50, 60, 70, 80, 40, 30, 20, 15}};
    std::vector<float> out(two.cells.size(), -1);
    EXPECT_TRUE(std::isnan(simulateFrap(1, 1, 10, two.view(), out.data(), 1, work)));
    EXPECT_EQ(out, two.cells);
    // One row: the whole row is border; with nsub 1 it equals the measured frame, no cell outside.
    FrapFixture three{4, 1, 3, std::vector<float>{50, 60, 70, 80, 40, 30, 20, 15, 41, 31, 5, 16}};
    std::vector<float> out3(three.cells.size() + 4, -7);
    const double rr = simulateFrap(1, 1, 10, three.view(), out3.data(), 1, work);
    EXPECT_DOUBLE_EQ(rr, 0);   // cells at or below 10 are left out; the rest equal the data
    for (int i = 8; i < 12; ++i)
        EXPECT_FLOAT_EQ(out3[size_t(i)], three.cells[size_t(i)]);
    for (int i = 12; i < 16; ++i)
        EXPECT_FLOAT_EQ(out3[size_t(i)], -7.0f);
    // Repeated calls on the same work arrays give the same result.
    const FrapFixture f = frapSpotFixture(10, 10, 5, 3);
    FrapWork w10;
    ASSERT_TRUE(w10.resize(10, 10));
    const double a = simulateFrap(0.3, 1, 50, f.view(), nullptr, 3, w10);
    EXPECT_EQ(simulateFrap(0.3, 1, 50, f.view(), nullptr, 3, w10), a);
}

TEST(FrapSearch, FindsTheDiffusionOfASimulatedRecoveryWithAnyWorkerCount)
{
    // Frames made by the simulation itself at D = 0.25 and nsub 4: the search finds them back.
    FrapFixture f = frapSpotFixture(12, 12, 6, 11);
    FrapWork work;
    ASSERT_TRUE(work.resize(12, 12));
    std::vector<float> made(f.cells.size());
    simulateFrap(0.25, 1, 40, f.view(), made.data(), 4, work);
    FrapFixture sim{12, 12, 6, made};
    FrapSearchResult one, eight;
    FrapSearchControl c1, c8;
    c1.workers = 1;
    c8.workers = 8;
    ASSERT_EQ(frapSearch(sim.view(), 1, 40, c1, &one), 0);
    ASSERT_EQ(frapSearch(sim.view(), 1, 40, c8, &eight), 0);
    ASSERT_TRUE(one.found);
    EXPECT_EQ(one.d, eight.d);
    EXPECT_EQ(one.nsub, eight.nsub);
    EXPECT_EQ(one.error, eight.error);
    EXPECT_EQ(one.simulations, eight.simulations);
    // D per sub-step times sub-steps per frame is what the frames fix.
    EXPECT_NEAR(one.d * one.nsub, 0.25 * 4, 0.05);
    EXPECT_LT(one.error, 1e-4);
}

TEST(FrapSearch, NoFiniteCandidateIsReportedAsNotFound)
{
    // F0 of 0 everywhere makes every interior value not a number, and the border of the data
    // (at 10 and below) never compares.
    FrapFixture f{5, 5, 4, std::vector<float>(100, 5.0f)};
    std::fill(f.cells.begin(), f.cells.begin() + 25, 0.0f);
    for (int64_t k = 1; k < 4; ++k)
        for (int64_t y = 1; y < 4; ++y)
            for (int64_t x = 1; x < 4; ++x)
                f.cells[size_t((k * 5 + y) * 5 + x)] = 100;
    FrapSearchResult r;
    r.found = true;
    ASSERT_EQ(frapSearch(f.view(), 1, 10, FrapSearchControl{}, &r), 0);
    EXPECT_FALSE(r.found);
}

TEST(FrapSearch, CancelStopsAtTheNextScan)
{
    const FrapFixture f = frapSpotFixture(8, 8, 4, 5);
    std::atomic<bool> cancel{true};
    FrapSearchControl c;
    c.cancel = &cancel;
    FrapSearchResult r;
    EXPECT_EQ(frapSearch(f.view(), 1, 10, c, &r), 257);
}

// A stop asked of the search reached the simulations only between passes, and one candidate of a
// large D runs a thousand sub-steps a frame: the end of a session waited seconds for a search the
// user had left. A simulation now ends at its next frame when asked and gives no result, and the
// predicted frames past the stop are not written.
TEST(FrapSimulation, RegressionAStopEndsTheRunningSimulationWithoutAResult)
{
    const FrapFixture f = frapSpotFixture(8, 8, 5, 9);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "asked to stop" : "running on");
        FrapWork work;
        ASSERT_TRUE(work.resize(f.w, f.h));
        std::atomic<bool> flag{stop};
        work.stop = &flag;
        std::vector<float> out(f.cells.size(), -1.0f);
        const double e = simulateFrap(0.1, 1, 100, f.view(), out.data(), 4, work);
        const double share = frapFitImmobile(0.1, 1, 100, f.view(), 4, work);
        EXPECT_EQ(std::isfinite(e), !stop);
        EXPECT_EQ(std::isfinite(share), !stop);
        // Frames 0 and 1 are the measurements either way; frame 2 is predicted only when running.
        EXPECT_EQ(out[0], f.cells[0]);
        EXPECT_EQ(out[size_t(2 * f.w * f.h)] == -1.0f, stop);
    }
}

// Frames made by the simulation with 30 % of the molecules immobile: the immobile share of
// frame 1 stays (fading with tau) while the rest recovers, and the search that fits the share
// finds both D and the share back; simulated as all mobile the partial recovery asks a slower D.
TEST(FrapSearch, AnImmobileShareIsFittedWithTheDiffusion)
{
    FrapFixture f = frapSpotFixture(14, 14, 8, 21);
    FrapWork work;
    ASSERT_TRUE(work.resize(14, 14));
    // The immobile share keeps the bleached state, which frames 1 and 2 tell: the frames are made
    // until their frame 2 is the one they were made from.
    FrapFixture sim = f;
    std::vector<float> made(f.cells.size());
    for (int pass = 0; pass < 30; ++pass) {
        FrapFrames in = sim.view();
        in.immobile = 0.3;
        simulateFrap(0.15, 1, 40, in, made.data(), 4, work);
        std::copy(made.begin() + 2 * 196, made.begin() + 3 * 196, sim.cells.begin() + 2 * 196);
    }
    FrapFrames again = sim.view();
    again.immobile = 0.3;
    simulateFrap(0.15, 1, 40, again, made.data(), 4, work);
    sim.cells = made;
    FrapFrames own = sim.view();
    own.immobile = 0.3;
    EXPECT_LT(simulateFrap(0.15, 1, 40, own, nullptr, 4, work), 1e-10) << "the frames are their own prediction";
    // With no diffusion the interior holds frame 1 exactly, whatever the share: only its decay.
    FrapFrames still = f.view();
    still.immobile = 0.3;
    std::vector<float> frozen(f.cells.size());
    simulateFrap(0, 1, 40, still, frozen.data(), 2, work);
    const int64_t centre = 7 * 14 + 7;
    EXPECT_NEAR(frozen[size_t(3 * 196 + centre)], f.cells[size_t(196 + centre)] * std::exp(-2.0 / 40), 1e-3);

    EXPECT_NEAR(frapBestImmobile(0.15, 1, 40, sim.view(), 4, work), 0.3, 1e-4);
    FrapSearchControl fitted;
    fitted.fitImmobile = true;
    FrapSearchResult r, allMobile;
    ASSERT_EQ(frapSearch(sim.view(), 1, 40, fitted, &r), 0);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.d * r.nsub, 0.15 * 4, 0.03);
    EXPECT_NEAR(r.immobile, 0.3, 0.02);
    EXPECT_LT(r.error, 1e-4);
    ASSERT_EQ(frapSearch(sim.view(), 1, 40, FrapSearchControl{}, &allMobile), 0);
    EXPECT_LT(allMobile.d * allMobile.nsub, 0.9 * r.d * r.nsub);
    EXPECT_EQ(allMobile.immobile, 0);
}

namespace {

// Frames that follow the model with the bleach half an interval before frame 1: the state at the
// bleach X (F0 uniform, a disc of `radius` cells bleached to 40 %) splits into a mobile share
// 1 - s diffusing by the scheme itself (`subSteps` sub-steps of `d` per half interval, so that a
// whole interval is 2 subSteps of d) and an immobile share s staying as bleached; both fade with
// tau. Frame 0 is F0; Gaussian noise of `noise` counts (seeded) on frames 1 on.
FrapFixture frapBleachInstantFixture(int64_t side, int64_t frames, double radius, double s, double d, int subSteps,
                                     double tau, double noise, std::vector<double>* bleachState)
{
    const int64_t n = side * side;
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t y = 0; y < side; ++y)
        for (int64_t c = 0; c < side; ++c) {
            const double r2 = std::pow(double(c) - double(side) / 2 + 0.5, 2) + std::pow(double(y) - double(side) / 2 + 0.5, 2);
            x[size_t(y * side + c)] = r2 < radius * radius ? 400 : 1000;
        }
    // The mobile share at every half interval from the bleach on: half-frame 1 is the bleach.
    const int64_t halves = 2 * (frames - 1) + 1;
    auto fadeAt = [tau](int64_t half) { return std::exp(-0.5 * double(half - 1) / tau); };
    FrapFixture h{side, side, halves, std::vector<float>(size_t(n * halves))};
    for (int64_t j = 0; j < halves; ++j)
        for (int64_t i = 0; i < n; ++i)
            h.cells[size_t(j * n + i)] = j == 0 ? 1000.0f : float((1 - s) * x[size_t(i)] * fadeAt(j));
    FrapWork work;
    EXPECT_TRUE(work.resize(side, side));
    std::vector<float> mobile(h.cells.size());
    simulateFrap(d, 0.5, tau, h.view(), mobile.data(), subSteps, work);
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, 1);
    FrapFixture f{side, side, frames, std::vector<float>(size_t(n * frames))};
    for (int64_t i = 0; i < n; ++i)
        f.cells[size_t(i)] = 1000.0f;
    for (int64_t k = 1; k < frames; ++k)
        for (int64_t i = 0; i < n; ++i)
            f.cells[size_t(k * n + i)] =
                float(mobile[size_t(2 * k * n + i)] + s * x[size_t(i)] * fadeAt(2 * k) + noise * g(rng));
    if (bleachState)
        *bleachState = x;
    return f;
}

} // namespace

// Frame 1 is made of the mobile share spread over half an interval and the immobile share as
// bleached: solved for the state at the bleach, it gives back the sharp disc, which frame 1 itself
// has lost at its edge.
TEST(FrapSimulation, TheStateAtTheBleachIsSolvedFromFrameOne)
{
    std::vector<double> x;
    const FrapFixture f = frapBleachInstantFixture(20, 8, 4, 0.4, 0.1, 3, 40, 0, &x);
    FrapWork work;
    ASSERT_TRUE(work.resize(20, 20));
    for (size_t i = 0; i < x.size(); ++i)
        work.bleached[i] = f.cells[400 + i];
    // Frame 1 is half an interval of fading after the bleach too: X as frame 1 shows it.
    const double fade = std::exp(-0.5 / 40);
    double frameOneOff = 0, solvedOff = 0;
    frapBleachInstant(0.1, 0.4, f.view(), 6, work);
    for (size_t i = 0; i < x.size(); ++i) {
        frameOneOff = std::max(frameOneOff, std::fabs(f.cells[400 + i] - x[i] * fade));
        solvedOff = std::max(solvedOff, std::fabs(work.bleached[i] - x[i] * fade));
    }
    // (The scheme's own steps differ from the fixture's: a half interval is 6 steps of 0.05 there,
    // 3 of 0.1 here, whence the few counts left.)
    EXPECT_GT(frameOneOff, 100) << "frame 1 has spread at the disc's edge";
    EXPECT_LT(solvedOff, 20) << "the solved state is the bleach's, frame 1 off by " << frameOneOff;
}

// The fault: the immobile share kept frame 1 less half of what frame 2 regained, which at the
// spot's sharp edge still holds part of what the mobile molecules had regained by frame 1; the
// fit made up for it with more immobile molecules and a faster diffusion (16 % on quiet movies).
// And with frame 1's noise in the immobile share, a fit that solved the state from frame 1 alone
// gave too little of it and too slow a diffusion. Both shares and D come back, quiet and noisy.
TEST(FrapSearch, RegressionTheImmobileShareKeepsTheStateAtTheBleachNotFrameOne)
{
    const struct {
        double noise, dTolerance, shareTolerance;
    } cases[] = {{0, 0.04, 0.01}, {15, 0.1, 0.03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noise);
        const FrapFixture f = frapBleachInstantFixture(24, 14, 4, 0.4, 0.1, 3, 40, c.noise, nullptr);
        FrapSearchControl control;
        control.fitImmobile = true;
        control.workers = 2;
        FrapSearchResult r;
        ASSERT_EQ(frapSearch(f.view(), 1, 40, control, &r), 0);
        ASSERT_TRUE(r.found);
        // A whole interval is 6 sub-steps of 0.1 cells^2 (the search takes fewer, larger ones,
        // whose own error is a few per cent).
        EXPECT_NEAR(r.d * r.nsub, 0.6, c.dTolerance * 0.6);
        EXPECT_NEAR(r.immobile, 0.4, c.shareTolerance);
        if (c.noise == 0) {
            // The first guess of the state alone keeps too much: its share is well off.
            FrapWork work;
            ASSERT_TRUE(work.resize(24, 24));
            EXPECT_GT(frapBestImmobile(0.1, 1, 40, f.view(), 6, work), 0.43);
            EXPECT_NEAR(frapFitImmobile(0.1, 1, 40, f.view(), 6, work), 0.4, 0.01);
        }
    }
}
