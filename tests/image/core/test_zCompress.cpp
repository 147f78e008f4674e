// The maximum-intensity projection of a z-stack, by pixel type, against hand values and numpy.
#include <gtest/gtest.h>

#include "zCompress.h"

#include "../../support/pythonPeer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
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
