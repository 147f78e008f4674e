// Intensity profiles, their peaks and the two-class threshold (against scikit-image's isodata).

#include "lib/QvNeuron/ns/src/image/nsprofile.h"

#include "core/arrayT.h"
#include "image/filters/filterKernels.h"
#include "platform/cpuset/qvCpuSet.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

using NsProfiles = NsLibraryTest;

TEST(NsProfilePeak, plateausAndSpikes)
{
    std::vector<float> p(25, 0.0f);
    for (int i = 10; i <= 14; ++i)
        p[size_t(i)] = 50.0f;
    EXPECT_EQ(ns_profile_peak(p.data(), p.size(), 5), 12u);
    std::vector<float> spike(20, 0.0f);
    spike[7] = 9.0f;
    EXPECT_EQ(ns_profile_peak(spike.data(), spike.size(), 5), 7u);
    EXPECT_EQ(ns_profile_peak(spike.data(), 0, 5), 0u);
    // Without smoothing an exact plateau gives its middle.
    std::vector<float> flat = {0, 3, 3, 3, 3, 0};
    EXPECT_EQ(ns_profile_peak(flat.data(), flat.size(), 0), 2u);
}

TEST(NsProfilePeak, localMaximaAboveTheFraction)
{
    std::vector<float> p(60, 0.0f);
    p[10] = 100.0f;
    p[30] = 70.0f; // 70 % of the main peak: listed
    p[50] = 50.0f; // below 60 %: not listed
    uint64_t count = 0;
    int16_t* peaks = ns_profile_local_maxima(p.data(), p.size(), 5, &count, 0.6);
    ASSERT_NE(peaks, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(peaks[0], 10);
    EXPECT_EQ(peaks[1], 30);
    std::free(peaks);
    std::vector<float> zeros(8, 0.0f);
    peaks = ns_profile_local_maxima(zeros.data(), zeros.size(), 5, &count, 0.6);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(count, 0u);
    std::free(peaks);
}

TEST_F(NsProfiles, seedAndPeaksAlongTheDepthOfABox)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 4, 4, 30);
    auto* v = static_cast<uint8_t*>(ns_image_pixels(&image));
    std::memset(v, 90, ns_image_pixels_size(&image)); // bright outside the box too
    for (uint64_t z = 0; z < 30; ++z)
        v[z * 16 + 1 * 4 + 2] = uint8_t(z == 20 ? 250 : z == 8 ? 200 : 10);
    const NsBox3s box = {{0, 0, 5, 0}, {3, 3, 25, 0}};
    int16_t seed = -1;
    ASSERT_EQ(ns_profile_find_seed(&image, &box, 2, 1, 2, &seed, nullptr), 0u);
    EXPECT_EQ(seed, 20);
    int16_t* peaks = nullptr;
    uint64_t count = 0;
    ASSERT_EQ(ns_profile_find_peaks(&image, &box, 2, 1, 2, &peaks, &count, nullptr), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(peaks[0], 8);
    EXPECT_EQ(peaks[1], 20);
    std::free(peaks);
    // Outside the volume the point is refused rather than read.
    EXPECT_EQ(ns_profile_find_seed(&image, &box, 9, 1, 2, &seed, nullptr), ns_error_make(28, 2));
    ns_image_destruct(&image);
}

TEST(NsTwoClassThreshold, classMeansAndContrast)
{
    std::vector<float> v = {0, 0, 10, 10};
    NsThresholdStats s;
    floatTwoClassThreshold(v.data(), v.size(), &s, 0, 256.0);
    EXPECT_FLOAT_EQ(s.threshold, 5.0f);
    EXPECT_FLOAT_EQ(s.mean, 5.0f);
    EXPECT_FLOAT_EQ(s.half_separation, 5.0f);
    EXPECT_FLOAT_EQ(s.fraction_above, 0.5f);
    EXPECT_FLOAT_EQ(s.contrast, 5.0f / 0.5f / 128.0f);
    floatTwoClassThreshold(v.data(), v.size(), &s, 1, 256.0);
    EXPECT_FLOAT_EQ(s.threshold, 5.0f);
    for (float x : v) {
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 10.0f);
    }
    std::vector<float> same = {5, 5, 5, 5};
    floatTwoClassThreshold(same.data(), same.size(), &s, 0, 256.0);
    EXPECT_EQ(s.threshold, 5.0f);
    EXPECT_EQ(s.half_separation, 0.0f);
    EXPECT_EQ(s.fraction_above, 1.0f);
    EXPECT_EQ(s.contrast, 0.0f);
}

TEST(NsTwoClassThreshold, largeSamplesAgreeWithIsodata)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> dark(40.0f, 6.0f), bright(170.0f, 15.0f);
    std::vector<float> v;
    for (int i = 0; i < 150000; ++i)
        v.push_back(i % 3 ? dark(rng) : bright(rng));
    std::ostringstream text;
    for (float x : v)
        text << x << '\n';
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy; from skimage.filters import threshold_isodata; "
                          "v = numpy.loadtxt(sys.stdin, dtype=numpy.float64); print(threshold_isodata(v, nbins=4096))'",
                          text.str(), &out))
        << out;
    const double reference = std::stod(out);
    NsThresholdStats s;
    floatTwoClassThreshold(v.data(), v.size(), &s, 0, 256.0);
    // The peer works on a 4096-bin histogram of the range: agreement within a few bins.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    EXPECT_NEAR(s.threshold, reference, 3.0 * (*hi - *lo) / 4096.0);
    // Fewer values than processors are still all counted.
    std::vector<float> two = {1.0f, 9.0f};
    floatTwoClassThreshold(two.data(), two.size(), &s, 0, 256.0);
    EXPECT_FLOAT_EQ(s.threshold, 5.0f);
}

// The threshold's passes are the image filters' class-sum kernel, one slice of n / P (rounded up)
// per processor, the slots added in worker order: the result equals the kernel's, bit for bit,
// also when the slices do not divide the values evenly and for a wide range of magnitudes.
TEST(NsTwoClassThreshold, passesAreTheClassSumKernel)
{
    const int32_t P = std::max<int32_t>(1, int32_t(qvUsableCpuCount()));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
    for (const int32_t n : {1, P - 1, 10 * P + 3, 4099}) {
        if (n < 1)
            continue;
        std::vector<float> v(static_cast<size_t>(n));
        for (float& x : v)
            x = std::exp2(exponent(rng));
        double sum = 0;
        for (float x : v)
            sum += x;
        double T = sum / n, threshold = 0;
        heapT<double> us(P, true), ls(P, true);
        heapT<int> uc(P, true), lc(P, true);
        for (;;) {
            const IntermeansContext ctx{us, uc, ls, lc, v.data(), T, (n + P - 1) / P, n};
            double below = 0, above = 0;
            int64_t nBelow = 0, nAbove = 0;
            for (int32_t w = 0; w < P; ++w) {
                intermeansClassSums(ctx, w);
                below += ls.data()[w];
                above += us.data()[w];
                nBelow += lc.data()[w];
                nAbove += uc.data()[w];
            }
            threshold = nBelow == 0 ? double(v[0]) : (below / double(nBelow) + (nAbove ? above / double(nAbove) : 0.0)) * 0.5;
            if (!(std::fabs(T - threshold) > 0.001))
                break;
            T = threshold;
        }
        NsThresholdStats s;
        floatTwoClassThreshold(v.data(), uint64_t(n), &s, 0, 256.0);
        EXPECT_EQ(s.threshold, float(threshold)) << n << " values";
    }
}
