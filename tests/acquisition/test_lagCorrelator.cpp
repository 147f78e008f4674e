// The scanning-FCS lag correlator against numpy (the whole stream correlated at once, from its
// definition), batch after batch against one batch, and its edge cases.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fcs/lagCorrelator.h"

using namespace qv::scanfcs;

namespace {

// G(lag) of a whole stream by numpy, for each (mode, lag) in order: mode 0 direct products,
// mode 1 adjacent bins, mode r moving windows of lag // r samples.
std::vector<double> numpyReference(const std::vector<double>& a, const std::vector<double>& b,
                                   const std::vector<std::pair<int, int>>& modeLags)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("ref.py").toStdString();
    std::ostringstream py;
    py.precision(17);
    py << "import numpy as np\nA=np.array([";
    for (double v : a)
        py << v << ",";
    py << "],dtype=float)\nB=np.array([";
    for (double v : b)
        py << v << ",";
    py << "],dtype=float)\nN=len(A)\n"
          "def g(mode,L):\n"
          "    if mode==0:\n"
          "        x=A[:N-L]; y=B[L:]\n"
          "        return (N-L)*np.sum(x*y)/(np.sum(x)*np.sum(y))-1\n"
          "    if mode==1:\n"
          "        K=N//L; a=A[:K*L].reshape(K,L).sum(1); b=B[:K*L].reshape(K,L).sum(1)\n"
          "        return (K-1)*np.sum(a[:-1]*b[1:])/(np.sum(a[:-1])*np.sum(b[1:]))-1\n"
          "    w=max(1,L//mode)\n"
          "    sa=np.convolve(A,np.ones(w))[:N]; sb=np.convolve(B,np.ones(w))[:N]\n"
          "    t=np.arange(L+w-1,N)\n"
          "    x=sa[t-L]; y=sb[t]\n"
          "    return len(t)*np.sum(x*y)/(np.sum(x)*np.sum(y))-1\n";
    for (const auto& [m, L] : modeLags)
        py << "print(repr(float(g(" << m << "," << L << "))))\n";
    std::ofstream(path) << py.str();
    std::vector<double> out;
    FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r");
    if (!p)
        return out;
    char line[128];
    while (std::fgets(line, sizeof line, p))
        out.push_back(std::strtod(line, nullptr));
    if (::pclose(p) != 0)
        out.clear();
    return out;
}

std::vector<uint16_t> randomStream(int n, unsigned seed, int lo, int hi)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint16_t> s(static_cast<size_t>(n));
    for (auto& v : s)
        v = uint16_t(d(gen));
    return s;
}

LagUnit unitOf(int mode, const std::vector<int32_t>& lags)
{
    LagUnit u;
    u.setup(mode, lags);
    return u;
}

}  // namespace

// Auto and cross values of every mode equal numpy's over the whole stream, whether the stream
// came in one batch or in batches of uneven sizes.
TEST(LagCorrelator, ModesMatchNumpyInOneBatchOrMany)
{
    constexpr int N = 600;
    const std::vector<uint16_t> A = randomStream(N, 7, 100, 900);
    std::vector<uint16_t> B = randomStream(N, 8, 0, 300);
    for (int i = 3; i < N; ++i)
        B[size_t(i)] = uint16_t(B[size_t(i)] + A[size_t(i - 3)] / 2);   // B follows A at lag 3
    const std::vector<int32_t> lags{1, 2, 3, 5, 17, 40};
    const std::vector<double> a(A.begin(), A.end()), b(B.begin(), B.end());
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        std::vector<std::pair<int, int>> ml;
        for (int32_t L : lags)
            ml.emplace_back(mode, L);
        const std::vector<double> cross = numpyReference(a, b, ml), autoRef = numpyReference(a, a, ml);
        ASSERT_EQ(cross.size(), lags.size());
        ASSERT_EQ(autoRef.size(), lags.size());

        LagUnit whole = unitOf(mode, lags), pieces = unitOf(mode, lags), autoUnit = unitOf(mode, lags);
        correlateUnit<uint16_t>(whole, A.data(), B.data(), N, 1);
        int64_t at = 0;
        for (int64_t size : {1, 2, 7, 33, 100, 1, 250}) {
            correlateUnit<uint16_t>(pieces, A.data() + at, B.data() + at, size, 1);
            at += size;
        }
        correlateUnit<uint16_t>(pieces, A.data() + at, B.data() + at, N - at, 1);
        correlateUnit<uint16_t>(autoUnit, A.data(), nullptr, N, 1);
        for (size_t i = 0; i < lags.size(); ++i) {
            EXPECT_NEAR(whole.corrValues[i], cross[i], 1e-12) << "lag " << lags[i];
            EXPECT_NEAR(autoUnit.corrValues[i], autoRef[i], 1e-12) << "lag " << lags[i];
            EXPECT_EQ(pieces.corrValues[i], whole.corrValues[i]) << "lag " << lags[i];
            EXPECT_EQ(pieces.lagChannels[i].sumAB, whole.lagChannels[i].sumAB);
            EXPECT_EQ(pieces.lagChannels[i].sumA, whole.lagChannels[i].sumA);
            EXPECT_EQ(pieces.lagChannels[i].sumB, whole.lagChannels[i].sumB);
        }
        EXPECT_EQ(whole.sampleCount, N);
        double top = 0;
        for (double v : whole.corrValues)
            top = std::max(top, v);
        EXPECT_EQ(whole.maxCorr, top);
    }
}

// No value before the stream passes the lag (modes 0 and r) or before two complete bins (mode 1):
// the values keep what they held.
TEST(LagCorrelator, ValuesAppearOnlyOnceTheyExist)
{
    const std::vector<uint16_t> s = randomStream(40, 3, 1, 50);
    struct Case {
        int mode;
        int32_t lag;
        int64_t silentUpTo;   // samples that leave the value unwritten
    };
    for (const Case c : {Case{0, 10, 10}, Case{4, 12, 12}, Case{1, 5, 9}}) {
        LagUnit u = unitOf(c.mode, {c.lag});
        u.corrValues[0] = 42.0;
        correlateUnit<uint16_t>(u, s.data(), nullptr, c.silentUpTo, 1);
        EXPECT_EQ(u.corrValues[0], 42.0) << c.mode;
        EXPECT_EQ(u.sampleCount, c.silentUpTo);
        correlateUnit<uint16_t>(u, s.data() + c.silentUpTo, nullptr, 1, 1);
        EXPECT_NE(u.corrValues[0], 42.0) << c.mode;
    }
}

TEST(LagCorrelator, ZeroSumsGiveZeroAndTheLargestValueIsNeverNegative)
{
    // An all-zero point: 0 for every mode.
    const std::vector<uint8_t> zeros(64, 0);
    for (int mode : {0, 1, 2}) {
        LagUnit u = unitOf(mode, {1, 4});
        correlateUnit<uint8_t>(u, zeros.data(), nullptr, 64, 1);
        EXPECT_EQ(u.corrValues, (std::vector<double>{0.0, 0.0})) << mode;
    }
    // A signal that alternates is anti-correlated at lag 1: G = -1, yet the largest value is 0.
    std::vector<uint8_t> alt(64);
    for (size_t i = 0; i < alt.size(); ++i)
        alt[i] = i % 2 ? 2 : 0;
    LagUnit u = unitOf(0, {1});
    u.maxCorr = 5;
    correlateUnit<uint8_t>(u, alt.data(), nullptr, 64, 1);
    EXPECT_EQ(u.corrValues[0], -1.0);
    EXPECT_EQ(u.maxCorr, 0.0);
}

// A stream whose delayed samples hold something while its current samples sum to 0 used to
// divide 0 by 0.
TEST(LagCorrelator, AutoCorrelationWithoutCurrentSignalIsZeroNotNaN)
{
    const uint8_t s[4] = {1, 0, 0, 0};
    LagUnit u = unitOf(0, {1});
    correlateUnit<uint8_t>(u, s, nullptr, 4, 1);
    EXPECT_EQ(u.corrValues[0], 0.0);
    EXPECT_EQ(u.maxCorr, 0.0);
}

// Products of samples near 65535 are exact: a constant stream correlates to exactly 0.
TEST(LagCorrelator, FullScaleSixteenBitProductsAreExact)
{
    const std::vector<uint16_t> s(1000, 65535);
    LagUnit u = unitOf(0, {1, 7, 999});
    correlateUnit<uint16_t>(u, s.data(), s.data(), 1000, 1);
    EXPECT_EQ(u.corrValues, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(u.lagChannels[0].sumAB, 999.0 * 65535.0 * 65535.0);
}

// A constant stream is uncorrelated: G = 0 at every lag in every mode. The moving windows used to
// normalise by one product fewer than they formed, so a constant stream gave -1 / products.
TEST(LagCorrelator, ConstantStreamCorrelatesToZeroInEveryMode)
{
    const std::vector<uint16_t> s(300, 7);
    for (int mode : {0, 1, 2, 4}) {
        LagUnit u = unitOf(mode, {1, 4, 9, 40});
        correlateUnit<uint16_t>(u, s.data(), nullptr, 300, 1);
        LagUnit cross = unitOf(mode, {1, 4, 9, 40});
        correlateUnit<uint16_t>(cross, s.data(), s.data(), 300, 1);
        for (size_t i = 0; i < u.corrValues.size(); ++i) {
            EXPECT_NEAR(u.corrValues[i], 0.0, 1e-13) << "mode " << mode << " lag " << u.lagChannels[i].lag;
            EXPECT_NEAR(cross.corrValues[i], 0.0, 1e-13) << "mode " << mode << " lag " << u.lagChannels[i].lag;
        }
    }
}

// Signed samples load with their sign.
TEST(LagCorrelator, SignedSamplesKeepTheirSign)
{
    const int8_t s8[3] = {-2, 4, -8};
    const int16_t s16[3] = {-2, 4, -8};
    LagUnit u8 = unitOf(0, {1}), u16 = unitOf(0, {1});
    correlateUnit<int8_t>(u8, s8, s8, 3, 1);
    correlateUnit<int16_t>(u16, s16, s16, 3, 1);
    EXPECT_EQ(u8.lagChannels[0].sumAB, -8.0 - 32.0);
    EXPECT_EQ(u8.lagChannels[0].sumA, 2.0);
    EXPECT_EQ(u16.corrValues, u8.corrValues);
}

TEST(LagCorrelator, UnitWithoutLagChannelsIsLeftAlone)
{
    LagUnit u;
    u.maxCorr = 3;
    u.sampleCount = 9;
    const uint8_t s[2] = {1, 2};
    correlateUnit<uint8_t>(u, s, nullptr, 2, 1);
    EXPECT_EQ(u.maxCorr, 3);
    EXPECT_EQ(u.sampleCount, 9);
}

// Points, their cross units and the pair units of interleaved samples (channels inside a frame,
// points inside a channel) equal units fed directly with the deinterleaved traces.
TEST(LagCorrelator, PointsCrossAndPairsFollowTheStrides)
{
    constexpr int P = 3, C = 3, N = 200;
    const std::vector<int32_t> lags{1, 3, 8};
    std::vector<uint16_t> frames(size_t(P * C * N));
    const std::vector<uint16_t> noise = randomStream(P * C * N, 11, 0, 1000);
    // Sample t of channel c of point p at t x (P x C) + c x P + p.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = noise[i];
    auto trace = [&](int p, int c) {
        std::vector<uint16_t> t(N);
        for (int k = 0; k < N; ++k)
            t[size_t(k)] = frames[size_t(k * P * C + c * P + p)];
        return t;
    };
    LagCorrelation corr;
    corr.points.resize(P);
    for (int p = 0; p < P; ++p) {
        corr.points[size_t(p)].channelUnits.assign(C, unitOf(0, lags));
        corr.points[size_t(p)].crossUnit = unitOf(0, lags);
    }
    corr.pairUnits.assign(size_t(P * (P - 1) / 2 * C * 2), unitOf(0, lags));
    correlatePointsAndPairs<uint16_t>(corr, frames.data(), N, P * C, P, 1);

    auto direct = [&](const std::vector<uint16_t>& a, const std::vector<uint16_t>* b) {
        LagUnit u = unitOf(0, lags);
        correlateUnit<uint16_t>(u, a.data(), b ? b->data() : nullptr, N, 1);
        return u.corrValues;
    };
    for (int p = 0; p < P; ++p) {
        for (int c = 0; c < C; ++c)
            EXPECT_EQ(corr.points[size_t(p)].channelUnits[size_t(c)].corrValues, direct(trace(p, c), nullptr));
        const std::vector<uint16_t> c1 = trace(p, 1);
        EXPECT_EQ(corr.points[size_t(p)].crossUnit.corrValues, direct(trace(p, 0), &c1));
    }
    size_t k = 0;
    for (int p1 = 0; p1 < P - 1; ++p1)
        for (int p2 = p1 + 1; p2 < P; ++p2)
            for (int c = 0; c < C; ++c) {
                const std::vector<uint16_t> a = trace(p1, c), b = trace(p2, c);
                EXPECT_EQ(corr.pairUnits[k].corrValues, direct(a, &b)) << p1 << p2 << c;
                EXPECT_EQ(corr.pairUnits[k + 1].corrValues, direct(b, &a)) << p1 << p2 << c;
                k += 2;
            }

    // One channel: no cross-correlation.
    LagCorrelation single;
    single.points.resize(1);
    single.points[0].channelUnits.assign(1, unitOf(0, lags));
    single.points[0].crossUnit = unitOf(0, lags);
    correlatePointsAndPairs<uint16_t>(single, frames.data(), N, 1, N, N);
    EXPECT_EQ(single.points[0].crossUnit.sampleCount, 0);
    EXPECT_EQ(single.points[0].channelUnits[0].sampleCount, N);
}
