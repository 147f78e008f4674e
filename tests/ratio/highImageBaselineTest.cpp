// The stored corrections record of off-line ratio sequences through Python's struct in both byte
// orders, and the baseline fits and corrections against numpy.polyfit and scipy's curve_fit.
#include "ratio/HighImageBaseline.h"
#include "ratio/HighImageSettings.h"
#include "platform/files/commandPeriod.h"
#include "tests/support/pythonPeer.h"

#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

std::string hiHex(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string hiRunScript(const char* script, const std::string& input, const std::string& args = {})
{
    std::string out;
    EXPECT_TRUE(runPythonScript(script, input, args, &out)) << out;
    return out;
}

} // namespace

TEST(HighImageParam, BothByteOrdersAsPythonStructReadsAndWritesThem)
{
    HighImageSettings s;
    s.baselineMode = 5;
    s.autoflMode = 2;
    s.autoflFactor = 0.75f;
    s.base1stLastSqFr0 = 12;
    s.base1stLastSqFr1 = -3;
    s.autoflFitted = false;
    s.keepBaselineFit = true;
    s.useTailRange = false;
    s.divideByBaseline = true;
    s.eachPixel = false;
    s.base1stLastSqOmitHead = 7;
    s.base1stLastSqOmitTail = 65535;
    const char* script = R"PY(
import sys, struct
order = '<' if sys.argv[1] == 'little' else '>'
rec = bytes.fromhex(sys.stdin.read().strip())
f = struct.unpack(order + 'hHfiiHHHH', rec)
print(' '.join(repr(v) for v in f))
# A record written here: mode 3, autofl 1, factor 2.5, frames 4 and 9, flags 0x1e1, id 77, omits 1 and 2.
print(struct.pack(order + 'hHfiiHHHH', 3, 1, 2.5, 4, 9, 0x1e1, 77, 1, 2).hex())
)PY";
    for (bool little : {true, false}) {
        uint8_t rec[kHighImageParamBytes];
        highImageParamWrite(s, 4321, little, rec);
        std::istringstream out(hiRunScript(script, hiHex(rec, sizeof rec), little ? "little" : "big"));
        std::string fields[9];
        for (std::string& f : fields)
            out >> f;
        EXPECT_EQ(fields[0], "5");
        EXPECT_EQ(fields[1], "2");
        EXPECT_EQ(fields[2], "0.75");
        EXPECT_EQ(fields[3], "12");
        EXPECT_EQ(fields[4], "-3");
        // keepBaselineFit (bit 3), not useTailRange (bit 6), not eachPixel (bit 8); autoflFitted off.
        EXPECT_EQ(std::stoi(fields[5]), 8 | 64 | 256);
        EXPECT_EQ(fields[6], "4321");
        EXPECT_EQ(fields[7], "7");
        EXPECT_EQ(fields[8], "65535");
        std::string hex;
        out >> hex;
        ASSERT_EQ(hex.size(), 48u);
        uint8_t back[kHighImageParamBytes];
        for (size_t i = 0; i < sizeof back; ++i)
            back[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        HighImageSettings r;
        uint16_t id = 0;
        ASSERT_EQ(highImageParamRead(back, little, &r, &id), 0);
        EXPECT_EQ(r.baselineMode, 3);
        EXPECT_EQ(r.autoflMode, 1);
        EXPECT_EQ(r.autoflFactor, 2.5f);
        EXPECT_EQ(r.base1stLastSqFr0, 4);
        EXPECT_EQ(r.base1stLastSqFr1, 9);
        EXPECT_TRUE(r.autoflFitted);
        EXPECT_FALSE(r.useHeadRange);   // 0x1e1: bits 0 and 5 to 8
        EXPECT_FALSE(r.useTailRange);
        EXPECT_FALSE(r.divideByBaseline);
        EXPECT_FALSE(r.eachPixel);
        EXPECT_EQ(id, 77);
        EXPECT_EQ(r.base1stLastSqOmitHead, 1);
        EXPECT_EQ(r.base1stLastSqOmitTail, 2);
    }
}

TEST(HighImageParam, ZeroRecordAndRefusedModes)
{
    uint8_t rec[kHighImageParamBytes] = {};
    HighImageSettings s;
    s.baselineMode = 4;
    ASSERT_EQ(highImageParamRead(rec, true, &s, nullptr), 0);
    EXPECT_EQ(s.baselineMode, 0);
    EXPECT_EQ(s.autoflMode, 0);
    EXPECT_TRUE(s.useHeadRange && s.useTailRange && s.divideByBaseline && s.eachPixel);
    EXPECT_FALSE(s.autoflFitted);
    rec[0] = 7;
    s.fitOnly = true;
    EXPECT_EQ(highImageParamRead(rec, true, &s, nullptr), 256);
    EXPECT_FALSE(s.fitOnly) << "defaults kept";
    rec[0] = 0;
    rec[2] = 3;
    EXPECT_EQ(highImageParamRead(rec, true, &s, nullptr), 256);
    rec[2] = 0;
    rec[0] = 0xff;   // -1 read as unsigned
    rec[1] = 0xff;
    EXPECT_EQ(highImageParamRead(rec, true, &s, nullptr), 256);
}

TEST(HighImageBaseline, ReferenceFramesOfTheHeadAndTailRanges)
{
    HighImageSettings s;
    s.base1stLastSqFr0 = 4;   // head ends at frame 3
    s.base1stLastSqFr1 = 15;  // tail starts at frame 16
    s.base1stLastSqOmitHead = 1;
    EXPECT_EQ(baselineReferenceFrames(s, 0, 19), (std::vector<int64_t>{1, 2, 3, 16, 17, 18, 19}));
    s.useHeadRange = s.useTailRange = false;
    EXPECT_TRUE(baselineReferenceFrames(s, 0, 19).empty());
}

TEST(HighImageBaseline, RegressionADegenerateLineFitCountsAsFailedAndIsReported)
{
    // All reference frames at one time: the line is degenerate (b = 1e37) and was applied anyway.
    const double x[3] = {2, 2, 2}, y[3] = {1, 2, 3};
    double a = 5, b = 0;
    EXPECT_FALSE(baselineLineFit(x, y, 3, &a, &b));
    EXPECT_EQ(b, 1.0e37);
    EXPECT_EQ(a, 0);
    HighImageSettings s;
    s.baselineMode = 1;
    s.eachPixel = false;
    s.base1stLastSqFr0 = 2;
    s.base1stLastSqFr1 = 2;
    std::vector<float> data(5 * 4, 10.0f);
    std::vector<float*> frames;
    for (int f = 0; f < 5; ++f)
        frames.push_back(data.data() + f * 4);
    const std::vector<double> times(5, 1.0);
    EXPECT_EQ(correctBaseline1stLast(s, frames, times, 0, 4, 4, 1, nullptr, nullptr), 256);
    for (float v : data)
        EXPECT_EQ(v, 10.0f) << "a failed fit corrects nothing";
    // The status of the correction is passed on: no reference frame at all is 256 too.
    s.useHeadRange = s.useTailRange = false;
    EXPECT_EQ(correctBaseline1stLast(s, frames, times, 0, 4, 4, 1, nullptr, nullptr), 256);
}

TEST(HighImageBaseline, RegressionPointsOfOneTimeAreDegenerateWhateverTheRounding)
{
    // Points that share one x have no line through them. For these times the rounded sums leave
    // n*Sxx - Sx*Sx a little off 0, and the remainder passed for a line of rounding noise.
    struct Case { double t; int n; };
    for (const Case& k : {Case{0.3, 3}, Case{0.1, 5}, Case{1.234, 10}, Case{12.345, 3}, Case{30.09291826460241, 10},
                          Case{2.0, 4}}) {
        std::vector<double> x(size_t(k.n), k.t), y;
        for (int i = 0; i < k.n; ++i)
            y.push_back(100.0 - 3.0 * i);
        double a = 5, b = 0;
        EXPECT_FALSE(baselineLineFit(x.data(), y.data(), k.n, &a, &b)) << k.t << " x" << k.n;
        EXPECT_EQ(b, 1.0e37) << k.t << " x" << k.n;
        EXPECT_EQ(a, 0) << k.t << " x" << k.n;
    }
}

TEST(HighImageBaseline, RegressionReferenceFramesOfOneTimeCorrectNoOtherFrame)
{
    // Ten frames of 4 pixels; the head (0-2) and tail (7-9) reference frames were all stamped at
    // 0.7 s, the frames between at other times. No line can be drawn through the reference
    // frames, so the frame-mean correction fails and leaves every frame as it was, and the
    // per-pixel one marks every pixel failed.
    HighImageSettings s;
    s.baselineMode = 1;
    s.base1stLastSqFr0 = 3;
    s.base1stLastSqFr1 = 6;
    ASSERT_EQ(baselineReferenceFrames(s, 0, 9), (std::vector<int64_t>{0, 1, 2, 7, 8, 9}));
    std::vector<double> times(10, 0.7);
    for (int f = 3; f <= 6; ++f)
        times[size_t(f)] = 0.2 * f;
    auto fill = [](std::vector<float>& data, std::vector<float*>& frames) {
        data.resize(10 * 4);
        frames.clear();
        for (int f = 0; f < 10; ++f) {
            for (int p = 0; p < 4; ++p)
                data[size_t(f * 4 + p)] = float(200 - 7 * f + p);
            frames.push_back(data.data() + f * 4);
        }
    };
    std::vector<float> data;
    std::vector<float*> frames;
    fill(data, frames);
    const std::vector<float> before = data;
    s.eachPixel = false;
    EXPECT_EQ(correctBaseline1stLast(s, frames, times, 0, 9, 4, 1, nullptr, nullptr), 256);
    EXPECT_EQ(data, before) << "a failed fit corrects nothing";

    s.eachPixel = true;
    s.markFailedBaselinePixels = true;
    fill(data, frames);
    EXPECT_EQ(correctBaseline1stLast(s, frames, times, 0, 9, 4, 2, nullptr, nullptr), 0);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(data[i], -1.0f) << "pixel " << i % 4 << " of frame " << i / 4;
}

TEST(HighImageBaseline, PerPixelFitsMatchPolyfitAndCurveFitWithAnyWorkerCount)
{
    QV_REQUIRE_PYTHON_MODULES("numpy,scipy");
    const int64_t pixels = 40, frames = 30;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<float> data(size_t(pixels * frames));
    std::vector<double> times(static_cast<size_t>(frames));
    for (int64_t f = 0; f < frames; ++f)
        times[size_t(f)] = 0.5 * double(f);
    for (int64_t p = 0; p < pixels; ++p) {
        const double a = 100 + 50 * u(rng), b = 80 * u(rng), c = -0.05 - 0.2 * u(rng);
        for (int64_t f = 0; f < frames; ++f)
            data[size_t(f * pixels + p)] = float(a + b * std::exp(c * times[size_t(f)]) + 0.5 * (u(rng) - 0.5));
    }
    std::vector<const float*> planes;
    for (int64_t f = 0; f < frames; ++f)
        planes.push_back(data.data() + f * pixels);
    HighImageSettings s;
    s.base1stLastSqFr0 = 8;
    s.base1stLastSqFr1 = 20;
    const std::vector<int64_t> ref = baselineReferenceFrames(s, 0, frames - 1);
    std::ostringstream in;
    in.precision(9);
    for (int64_t f : ref)
        in << times[size_t(f)] << ' ';
    in << '\n';
    for (int64_t p = 0; p < pixels; ++p) {
        for (int64_t f : ref)
            in << data[size_t(f * pixels + p)] << ' ';
        in << '\n';
    }
    const char* script = R"PY(
import sys, numpy as np
from scipy.optimize import curve_fit
lines = sys.stdin.read().strip().split('\n')
x = np.array([float(v) for v in lines[0].split()])
Y = np.array([[float(v) for v in l.split()] for l in lines[1:]])
lin = np.polyfit(x, Y.T, 1)      # vectorised over the pixels
quad = np.polyfit(x, Y.T, 2)
out = []
for i, y in enumerate(Y):
    p, _ = curve_fit(lambda t, a, b, c: a + b * np.exp(c * t), x, y, p0=[y[-1], y[0] - y[-1], -0.1], maxfev=20000)
    out.append([lin[1][i], lin[0][i], quad[2][i], quad[1][i], quad[0][i], p[0], p[1], p[2]])
for r in out:
    print(' '.join(repr(float(v)) for v in r))
)PY";
    std::istringstream peer(hiRunScript(script, in.str()));
    std::vector<std::array<double, 8>> want(static_cast<size_t>(pixels));
    for (auto& r : want)
        for (double& v : r)
            peer >> v;
    for (int model : {4, 5, 6}) {
        PixelFitChannel one, eight;
        ASSERT_EQ(fitBaselinePerPixel(planes, ref, times, pixels, model, 1, nullptr, &one), 0);
        ASSERT_EQ(fitBaselinePerPixel(planes, ref, times, pixels, model, 8, nullptr, &eight), 0);
        EXPECT_EQ(one.a, eight.a);
        EXPECT_EQ(one.b, eight.b);
        EXPECT_EQ(one.c, eight.c);
        EXPECT_EQ(one.valid, eight.valid);
        for (int64_t p = 0; p < pixels; ++p) {
            ASSERT_TRUE(one.valid[size_t(p)]) << model << " " << p;
            const auto& w = want[size_t(p)];
            // The polynomials are compared in value at the reference times; the exponential's
            // parameters trade off along a shallow valley, so its fit is compared by the residual
            // it leaves (no worse than curve_fit's).
            double ours = 0, theirs = 0;
            for (int64_t f : ref) {
                const double t = times[size_t(f)], y = data[size_t(f * pixels + p)];
                const double peerValue = model == 4 ? w[0] + w[1] * t
                                         : model == 5 ? w[2] + w[3] * t + w[4] * t * t
                                                      : w[5] + w[6] * std::exp(w[7] * t);
                const double mine = baselineModelValue(model, one.a[size_t(p)], one.b[size_t(p)], one.c[size_t(p)], t);
                ours += (mine - y) * (mine - y);
                theirs += (peerValue - y) * (peerValue - y);
                if (model != 6) {
                    EXPECT_NEAR(mine, peerValue, 0.01) << "model " << model << " pixel " << p;
                }
            }
            EXPECT_LE(ours, theirs * 1.02 + 1e-3) << "model " << model << " pixel " << p;
        }
    }
}

TEST(HighImageBaseline, PerPixelCorrectionAddsOrDivides)
{
    PixelFitChannel fit;
    fit.valid = {1, 1, 0, 1};
    fit.a = {10, 10, 10, 0};
    fit.b = {1, 1, 1, 0};
    fit.c = {0, 0, 0, 0};
    std::vector<float> ref(4), first = {5, 5, 5, 5}, later = {20, 20, 20, 20};
    applyBaselinePerPixel(0, 4, first.data(), true, fit, ref.data(), 4, false, true, 1);
    EXPECT_EQ(ref[0], 10.0f);
    EXPECT_EQ(first[0], 5.0f) << "the first frame is the reference, unchanged";
    EXPECT_EQ(first[2], -1.0f) << "marked failed";
    std::vector<float> added = later;
    applyBaselinePerPixel(5, 4, added.data(), false, fit, ref.data(), 4, false, false, 1);
    EXPECT_EQ(added[0], 15.0f);   // 20 + (10 - 15)
    EXPECT_EQ(added[2], 20.0f);
    applyBaselinePerPixel(5, 4, later.data(), false, fit, ref.data(), 4, true, false, 3);
    EXPECT_FLOAT_EQ(later[0], 20.0f * 10 / 15);
    EXPECT_EQ(later[3], 0.0f) << "F of 0 gives 0";
}

// Whole frames of the line and square models against the one-pixel formula in single precision,
// bit for bit: fits that give F of 0, not a number or an infinity, failed pixels, and frame sizes
// that leave a remainder after any run of pixels taken at once, on one worker and on two.
TEST(HighImageBaseline, PerPixelCorrectionOfWholeFramesEqualsTheOnePixelFormula)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const int64_t pixels : {int64_t(37), (int64_t(1) << 21) + 13}) {
        std::mt19937 rng{uint32_t(pixels)};
        std::uniform_real_distribution<float> u(-50.0f, 200.0f);
        std::uniform_int_distribution<int> pick(0, 15);
        const double t = 2.7;
        const float ft = float(t), ft2 = float(t * t);
        PixelFitChannel fit;
        fit.valid.resize(size_t(pixels));
        fit.a.resize(size_t(pixels));
        fit.b.resize(size_t(pixels));
        fit.c.resize(size_t(pixels));
        const size_t n = size_t(pixels);
        std::vector<float> ref(n), frame(n);
        for (size_t i = 0; i < size_t(pixels); ++i) {
            fit.valid[i] = pick(rng) == 0 ? 0 : 1;
            fit.a[i] = u(rng);
            fit.b[i] = u(rng) / 10;
            fit.c[i] = u(rng) / 100;
            ref[i] = u(rng);
            frame[i] = u(rng);
            switch (pick(rng)) {
            case 1: fit.a[i] = -fit.b[i] * ft; fit.c[i] = 0; break;   // F of 0 in both models
            case 2: fit.a[i] = nan; break;
            case 3: fit.b[i] = inf; break;
            case 4: frame[i] = nan; break;
            case 5: ref[i] = 0; break;
            default: break;
            }
        }
        for (const int model : {4, 5})
            for (const bool divide : {false, true})
                for (const bool markFailed : {false, true}) {
                    SCOPED_TRACE(testing::Message() << pixels << " pixels, model " << model << ", divide " << divide
                                                    << ", mark " << markFailed);
                    std::vector<float> want = frame;
                    for (size_t i = 0; i < size_t(pixels); ++i) {
                        float F = fit.a[i] + fit.b[i] * ft;
                        if (model == 5)
                            F = F + fit.c[i] * ft2;
                        float corrected;
                        if (divide)
                            corrected = F == 0 || F != F ? 0.0f : frame[i] * ref[i] / F;
                        else
                            corrected = frame[i] + (ref[i] - F);
                        want[i] = fit.valid[i] ? corrected : markFailed ? -1.0f : frame[i];
                    }
                    for (const int workers : {1, 2}) {
                        std::vector<float> got = frame;
                        applyBaselinePerPixel(t, pixels, got.data(), markFailed, fit, ref.data(), model, divide, false,
                                              workers);
                        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                            << "workers " << workers;
                    }
                }
    }
}

TEST(HighImageBaseline, CommandPeriodStopsThePerPixelFitsLeavingTheRestUnfitted)
{
    // One worker, 3000 pixels: the key is looked at after 10 batches of 200, so the first 2000
    // pixels are fitted and the rest are not.
    const int64_t pixels = 3000, frames = 6;
    std::vector<float> data(size_t(pixels * frames));
    std::vector<const float*> planes;
    std::vector<double> times;
    for (int64_t f = 0; f < frames; ++f) {
        for (int64_t p = 0; p < pixels; ++p)
            data[size_t(f * pixels + p)] = float(100 + p - 2 * f);
        planes.push_back(data.data() + f * pixels);
        times.push_back(double(f));
    }
    const std::vector<int64_t> ref{0, 1, 4, 5};
    PixelFitChannel fit;
    setCommandPeriodDown(true);
    const statusT st = fitBaselinePerPixel(planes, ref, times, pixels, 4, 1, nullptr, &fit);
    setCommandPeriodDown(false);
    EXPECT_EQ(st, 257);
    EXPECT_EQ(fit.valid[1999], 1);
    EXPECT_NEAR(fit.b[1999], -2, 1e-4);
    EXPECT_EQ(fit.valid[2000], 0);
    EXPECT_EQ(fitBaselinePerPixel(planes, ref, times, pixels, 4, 1, nullptr, &fit), 0);
    EXPECT_EQ(fit.valid[2999], 1);
}

// Command-period during the per-pixel fits of a 1stLast correction ended it with nothing
// corrected. The pixels fitted by then are corrected; the rest count as failed fits.
TEST(HighImageBaseline, RegressionCommandPeriodInThePerPixelFitsStillCorrectsThePixelsFitted)
{
    // One worker, 3000 pixels losing 2 a second: the first 2000 are fitted before the key is seen.
    // Ten frames, so the frame loop (which looks at the key after its 10th frame) runs through.
    const int64_t pixels = 3000, frames = 10;
    for (bool markFailed : {false, true}) {
        SCOPED_TRACE(markFailed ? "failed fits marked" : "failed fits left");
        std::vector<float> data(size_t(pixels * frames));
        std::vector<float*> planes;
        std::vector<double> times;
        for (int64_t f = 0; f < frames; ++f) {
            for (int64_t p = 0; p < pixels; ++p)
                data[size_t(f * pixels + p)] = float(100 + p - 2 * f);
            planes.push_back(data.data() + f * pixels);
            times.push_back(double(f));
        }
        HighImageSettings s;
        s.baselineMode = 1;
        s.eachPixel = true;
        s.divideByBaseline = false;
        s.markFailedBaselinePixels = markFailed;
        s.base1stLastSqFr0 = 3;
        s.base1stLastSqFr1 = 6;
        const std::atomic<bool> cancel{true};
        const statusT st = correctBaseline1stLast(s, planes, times, 0, frames - 1, pixels, 1, &cancel, nullptr);
        EXPECT_EQ(st, 0);
        for (int64_t f : {0, 4, 9})
            for (int64_t p : {0, 1999, 2000, 2999}) {
                const float got = planes[size_t(f)][p];
                if (p < 2000)
                    EXPECT_NEAR(got, 100 + p, 1e-3) << "frame " << f << " pixel " << p;
                else
                    EXPECT_EQ(got, markFailed ? -1.0f : float(100 + p - 2 * f)) << "frame " << f << " pixel " << p;
            }
    }
}
