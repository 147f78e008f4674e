// The ratio plane of the display against the former per-pixel rule, bit for bit: every pair of
// pixel types, backgrounds as planes and as values, every setting of the rule, plane lengths that
// are not multiples of the lane width, and the edge values (zero denominators, thresholds met
// exactly, NaN, infinities, signed zeros).
#include <gtest/gtest.h>

#include "sequence/core/ratioPlane.h"
#include "tests/sequence/core/formerRatioPlane.h"
#include "image/filters/kernelSupport.h"
#include "tests/support/lanePath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int kRatioTypes[] = {1, 2, 3, 6, 7};

// A plane of n pixels of a type, with zeros and the rule's thresholds among its values; float
// planes also hold NaN, infinities, signed zeros and values near the thresholds.
std::vector<unsigned char> ratioTestPlane(int type, int64_t n, std::mt19937& rng)
{
    const size_t bpe = type == 6 ? 4 : (type == 1 || type == 7) ? 1 : 2;
    std::vector<unsigned char> p(size_t(n) * bpe);
    std::uniform_int_distribution<int> pick(0, 15), any(-40000, 70000), small(-3, 12);
    for (int64_t i = 0; i < n; ++i) {
        const int k = pick(rng);
        const int v = k < 3 ? 0 : k < 6 ? small(rng) : any(rng);
        switch (type) {
        case 1: p[size_t(i)] = uint8_t(v); break;
        case 7: p[size_t(i)] = uint8_t(int8_t(v)); break;
        case 3: { const int16_t s = int16_t(v); std::memcpy(&p[size_t(i) * 2], &s, 2); break; }
        case 2: { const uint16_t s = uint16_t(v); std::memcpy(&p[size_t(i) * 2], &s, 2); break; }
        default: {
            float f = float(v) / 7.0f;
            const int e = pick(rng);
            if (e == 0) f = std::numeric_limits<float>::quiet_NaN();
            else if (e == 1) f = std::numeric_limits<float>::infinity();
            else if (e == 2) f = -std::numeric_limits<float>::infinity();
            else if (e == 3) f = -0.0f;
            else if (e == 4) f = 2.0f;
            else if (e == 5) f = std::numeric_limits<float>::denorm_min();
            std::memcpy(&p[size_t(i) * 4], &f, 4);
        }
        }
    }
    return p;
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

} // namespace

TEST(RatioPlane, EveryRuleAndTypePairMatchesTheFormerPixelRuleBitForBit)
{
    std::mt19937 rng(20261220u);
    const int64_t lengths[] = {1, 3, 4, 37, 130, 8, 9};
    int64_t compared = 0;
    // Every lane width: the widest the processor has, 256-bit and the 128-bit baseline.
    for (lanetest::Lanes lanes : lanetest::kEachLanePath)
    for (int uType : kRatioTypes)
        for (int dType : kRatioTypes)
            for (int bgKind = 0; bgKind < 3; ++bgKind)
                for (int flags = 0; flags < 128; ++flags)
                    for (int mode : {0, 1, 2, 3, 4}) {
                        const lanetest::LanePath path(lanes);
                        const int64_t n = lengths[size_t(compared) % 7];
                        ++compared;
                        RatioPixelRule rule;
                        rule.cutoffDim = flags & 1;
                        rule.autoMask = flags & 2;
                        rule.calcium = flags & 4;
                        rule.negate = flags & 8;
                        rule.percent = flags & 16;
                        rule.logv = flags & 32;
                        rule.ratioMode = mode;
                        rule.o = mode == 2 ? 1.0f : 0.0f;
                        rule.m = (flags & 64) ? -0.0f : 0.25f;
                        rule.c = 2.0f;
                        rule.t = (flags & 64) ? 0.0f : 2.0f;
                        rule.a = 0.5f;
                        rule.K = 224.0f;
                        rule.b = (flags & 64) ? 2.0f : 9.0f;   // b - v = 0 for some pixels
                        const std::vector<unsigned char> U = ratioTestPlane(uType, n, rng);
                        const std::vector<unsigned char> D = ratioTestPlane(dType, n, rng);
                        const int bgType = uType;
                        const std::vector<unsigned char> BN = ratioTestPlane(bgType, n, rng);
                        const std::vector<unsigned char> BD = ratioTestPlane(bgType, n, rng);
                        RatioPlaneInputs in;
                        in.numerator = U.data();
                        in.numeratorType = uType;
                        in.denominator = D.data();
                        in.denominatorType = dType;
                        in.backgroundType = bgType;
                        in.numeratorBackgroundValue = bgKind == 1 ? 1.5f : 0.0f;
                        in.denominatorBackgroundValue = bgKind == 1 ? 2.0f : 0.0f;
                        if (bgKind == 2) {
                            in.numeratorBackground = BN.data();
                            in.denominatorBackground = BD.data();
                        }
                        std::vector<float> got(size_t(n), 7.0f), want(size_t(n), 7.0f);
                        float gotMark = 123.0f, wantMark = 123.0f;
                        ratioPlaneValues(rule, in, n, got.data(), &gotMark);
                        formerratio::ratioPlane(rule, in, n, want.data(), &wantMark);
                        for (int64_t i = 0; i < n; ++i)
                            ASSERT_TRUE(sameBits(got[size_t(i)], want[size_t(i)]))
                                << lanetest::laneName(lanes) << " types " << uType << "/" << dType << " background " << bgKind << " flags "
                                << flags << " mode " << mode << " pixel " << i << " of " << n << ": "
                                << got[size_t(i)] << " vs " << want[size_t(i)];
                        ASSERT_TRUE(sameBits(gotMark, wantMark))
                            << "mark, types " << uType << "/" << dType << " flags " << flags << " mode " << mode;
                        // Without a mark to set the values are the same.
                        std::vector<float> again(static_cast<size_t>(n));
                        ratioPlaneValues(rule, in, n, again.data(), nullptr);
                        ASSERT_EQ(std::memcmp(again.data(), got.data(), size_t(n) * 4), 0);
                    }
}

TEST(RatioPlane, TheLastMarkedPixelGivesTheMark)
{
    // Pixel 5 is cut off (numerator at or below c), pixel 6 masked (denominator at or below t):
    // the mask value wins; with the order reversed the cut-off value 0 wins.
    RatioPixelRule rule;
    rule.cutoffDim = rule.autoMask = true;
    rule.ratioMode = 1;
    rule.c = 10.0f;
    rule.t = 5.0f;
    rule.m = 0.75f;
    for (bool cutLast : {false, true}) {
        std::vector<uint16_t> U(9, 100), D(9, 50);
        U[size_t(cutLast ? 6 : 5)] = 10;
        D[size_t(cutLast ? 5 : 6)] = 5;
        RatioPlaneInputs in;
        in.numerator = U.data();
        in.denominator = D.data();
        std::vector<float> out(9);
        float mark = -1.0f;
        ratioPlaneValues(rule, in, 9, out.data(), &mark);
        EXPECT_EQ(mark, cutLast ? 0.0f : 0.75f);
        EXPECT_EQ(out[5], cutLast ? 0.75f : 0.0f);
        EXPECT_EQ(out[6], cutLast ? 0.0f : 0.75f);
        EXPECT_EQ(out[0], 2.0f);
    }
}
