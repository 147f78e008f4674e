// The maximum-intensity projection of a z-stack, by pixel type, against hand values and numpy.
#include <gtest/gtest.h>

#include "image/core/zCompress.h"

#include "tests/support/pythonPeer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

template <class T>
std::vector<T> project(int type, const std::vector<std::vector<T>>& stack)
{
    std::vector<const void*> slices;
    for (const auto& s : stack)
        slices.push_back(s.data());
    std::vector<T> out(stack[0].size(), T(99));
    EXPECT_EQ(zCompressMax(type, slices.data(), int64_t(slices.size()), int64_t(out.size()), out.data()), 0);
    return out;
}

} // namespace

TEST(ZCompress, EachPixelTakesItsLargestValueOverTheSlices)
{
    EXPECT_EQ(project<uint16_t>(2, {{3, 60000}, {7, 1}, {5, 2}}), (std::vector<uint16_t>{7, 60000}));
    EXPECT_EQ(project<uint8_t>(1, {{3, 200}, {7, 1}, {5, 255}}), (std::vector<uint8_t>{7, 255}));
    EXPECT_EQ(project<uint16_t>(4, {{4095, 0}, {1, 2}}), (std::vector<uint16_t>{4095, 2}));
    // A single slice is a copy.
    EXPECT_EQ(project<int16_t>(3, {{-4, 9, 0}}), (std::vector<int16_t>{-4, 9, 0}));
}

TEST(ZCompress, NegativeSignedAndFloatStacksAreNotProjectedToZero)
{
    EXPECT_EQ(project<int16_t>(3, {{-30, -32768}, {-7, -32768}, {-9, -2}}), (std::vector<int16_t>{-7, -2}));
    EXPECT_EQ(project<int8_t>(7, {{-100, -1}, {-128, -5}}), (std::vector<int8_t>{-100, -1}));
    EXPECT_EQ(project<float>(6, {{-2.5f, -1e30f}, {-0.5f, -3e30f}}), (std::vector<float>{-0.5f, -1e30f}));
}

TEST(ZCompress, NaNNeverReplacesANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> out = project<float>(6, {{nan, 1.0f, nan}, {-3.0f, nan, nan}, {-4.0f, 0.5f, nan}});
    EXPECT_EQ(out[0], -3.0f);   // a NaN first slice is replaced by the first number
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_TRUE(std::isnan(out[2]));   // NaN in every slice
}

TEST(ZCompress, UnknownTypeOrMissingSliceLeavesAZeroPlane)
{
    std::vector<uint8_t> a{5, 6}, out{9, 9};
    const void* slices[2] = {a.data(), nullptr};
    EXPECT_EQ(zCompressMax(9, slices, 1, 2, out.data()), 256);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0}));
    out = {9, 9};
    EXPECT_EQ(zCompressMax(1, slices, 2, 2, out.data()), 256);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0}));
}

TEST(ZCompress, MatchesNumpyMaxOverSlices)
{
    ASSERT_TRUE(pypeer::hasModules("numpy"));
    // Odd sizes exercise the vector body and the scalar tail of every type.
    const int Z = 5, N = 1031;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> fv(-1000.0f, -1.0f);
    std::uniform_int_distribution<int> iv(-32768, 32767);
    std::vector<std::vector<int16_t>> si(Z, std::vector<int16_t>(N));
    std::vector<std::vector<float>> sf(Z, std::vector<float>(N));
    std::ostringstream text;
    text.precision(9);
    for (int z = 0; z < Z; ++z)
        for (int i = 0; i < N; ++i) {
            si[z][i] = int16_t(iv(rng));
            sf[z][i] = fv(rng);
            text << si[z][i] << ' ' << sf[z][i] << ' ';
        }
    const QString out = pypeer::run(QStringLiteral(
        "import sys, numpy as np\n"
        "v = np.array(sys.argv[1].split(), dtype=np.float64).reshape(%1, %2, 2)\n"
        "print(' '.join(str(int(x)) for x in v[:, :, 0].astype(np.int16).max(axis=0)))\n"
        "print(' '.join(repr(float(x)) for x in v[:, :, 1].astype(np.float32).max(axis=0)))\n").arg(Z).arg(N),
        {QString::fromStdString(text.str())});
    ASSERT_FALSE(out.startsWith("ERROR")) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList ei = lines[0].split(' '), ef = lines[1].split(' ');
    ASSERT_EQ(ei.size(), N);
    ASSERT_EQ(ef.size(), N);
    const std::vector<int16_t> gi = project<int16_t>(3, si);
    const std::vector<float> gf = project<float>(6, sf);
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(gi[size_t(i)], ei[i].toInt()) << i;
        EXPECT_EQ(gf[size_t(i)], ef[i].toFloat()) << i;
    }
}

namespace {

// Each pixel's largest value, slice after slice, as the projection is defined (the float rule:
// a NaN so far takes the value, a NaN value never replaces a number).
template <class T>
std::vector<T> zCompressReference(const std::vector<std::vector<T>>& stack)
{
    std::vector<T> out = stack[0];
    for (size_t z = 1; z < stack.size(); ++z)
        for (size_t i = 0; i < out.size(); ++i) {
            const T s = stack[z][i];
            if (std::isnan(double(out[i])) ? !std::isnan(double(s)) : s > out[i])
                out[i] = s;
        }
    return out;
}

template <class T>
void zCompressCheckBlocksAndGroups(int type, double lo, double hi)
{
    // More than two 512 KiB blocks of every element size and an odd tail; slice counts 1 to 9
    // take the four-at-a-time pass with each remainder (0 to 3 slices) after it.
    const size_t n = 2 * 512 * 1024 + 37;
    // Values spread evenly over [lo, hi) by splitmix64: drawn through the standard uniform
    // distribution, the stacks' 236 million values took three quarters of the test's 19 s under
    // the sanitizers.
    uint64_t state = 11;
    const auto uniform = [&state, lo, hi] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return lo + (hi - lo) * (double(z >> 11) * 0x1p-53);
    };
    for (int slices = 1; slices <= 9; ++slices) {
        std::vector<std::vector<T>> stack(size_t(slices), std::vector<T>(n, T(0)));
        for (auto& s : stack)
            for (auto& v : s)
                v = T(uniform());
        if constexpr (std::is_floating_point_v<T>) {
            // NaN in the first slice, in one slice of a group of four, and in every slice.
            stack[0][5] = std::numeric_limits<T>::quiet_NaN();
            stack[size_t(slices - 1)][n - 2] = std::numeric_limits<T>::quiet_NaN();
            for (auto& s : stack)
                s[n - 1] = std::numeric_limits<T>::quiet_NaN();
        }
        const std::vector<T> got = project<T>(type, stack), want = zCompressReference(stack);
        size_t wrong = 0, first = n;
        for (size_t i = 0; i < n; ++i)
            if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0 && ++wrong == 1)
                first = i;
        EXPECT_EQ(wrong, 0u) << "type " << type << ", " << slices << " slices, first at " << first;
    }
}

} // namespace

// The projection walks the stack in blocks of pixels and folds four slices per pass.
TEST(ZCompress, BlocksAndGroupsOfSlicesGiveTheSliceBySliceMaximum)
{
    zCompressCheckBlocksAndGroups<uint8_t>(1, 0, 255.99);
    zCompressCheckBlocksAndGroups<int8_t>(7, -128, 127.99);
    zCompressCheckBlocksAndGroups<uint16_t>(2, 0, 65535.99);
    zCompressCheckBlocksAndGroups<int16_t>(3, -32768, 32767.99);
    zCompressCheckBlocksAndGroups<float>(6, -1e6, 1e6);
}
