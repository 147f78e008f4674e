// Matrices, volumes, bit matrices and rank lists.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <vector>

#include "core/containers.h"

TEST(Matrix, RowMajorElements)
{
    matT<float> m(vec2<int>(3, 2));
    EXPECT_EQ(m.w_, 3);
    EXPECT_EQ(m.h_, 2);
    ASSERT_EQ(m.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(*m.elementAt(i), 0.0f); // zeroed
    EXPECT_EQ(m.at(2, 1), m.elementAt(5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data()) % 16, 0u);
}

TEST(Matrix, EmptyShapes)
{
    matT<double> none;
    EXPECT_EQ(none.w_, 0);
    EXPECT_EQ(none.count(), 0);
    matT<double> zeroWide(vec2<int>(0, 5));
    EXPECT_EQ(zeroWide.h_, 5);
    EXPECT_EQ(zeroWide.count(), 0);
    EXPECT_EQ(zeroWide.data(), nullptr);
    matT<double> negative(vec2<int>(-3, 5));
    EXPECT_EQ(negative.count(), 0);
    EXPECT_EQ(negative.w_, -3);
}

TEST(Matrix, CopyHasSameShapeAndElements)
{
    matT<int> m(vec2<int>(2, 2));
    for (int i = 0; i < 4; ++i)
        *m.elementAt(i) = i + 1;
    matT<int> c(m);
    EXPECT_EQ(c.w_, 2);
    EXPECT_EQ(c.h_, 2);
    ASSERT_EQ(c.count(), 4);
    EXPECT_NE(c.data(), m.data());
    EXPECT_EQ(*c.at(1, 1), 4);
    *c.at(0, 0) = 99;
    EXPECT_EQ(*m.at(0, 0), 1);

    matT<int> a(vec2<int>(5, 1));
    a = m;
    EXPECT_EQ(a.w_, 2);
    EXPECT_EQ(a.count(), 4);
    EXPECT_EQ(*a.at(0, 1), 3);
}

TEST(Matrix, MatrixOfVectorsAndSetShape)
{
    matT<vec2<double>> m(vec2<int>(2, 3));
    m.at(1, 2)->x = 4.0;
    EXPECT_EQ(m.elementAt(5)->x, 4.0);
    ASSERT_EQ(m.setShape(4, 4), 0);
    EXPECT_EQ(m.count(), 16);
    EXPECT_EQ(m.elementAt(5)->x, 4.0); // bytes kept
    EXPECT_EQ(m.elementAt(15)->y, 0.0);
    EXPECT_EQ(m.setShape(int64_t(1) << 30, int64_t(1) << 30), -108);
    EXPECT_EQ(m.w_, 4);
    EXPECT_EQ(m.count(), 16);
}

TEST(Volume, Elements)
{
    cubeT<unsigned char> c(vec3<int>(4, 3, 2));
    ASSERT_EQ(c.count(), 24);
    EXPECT_EQ(c.at(1, 2, 1), c.elementAt(21));
    EXPECT_EQ(c.plane(1), c.elementAt(12));
    *c.at(1, 2, 1) = 7;
    cubeT<unsigned char> copy(c);
    EXPECT_EQ(copy.d_, 2);
    EXPECT_EQ(copy.w_, 4);
    EXPECT_EQ(*copy.elementAt(21), 7);
    EXPECT_NE(copy.data(), c.data());

    cubeT<std::complex<float>> empty;
    EXPECT_EQ(empty.d_, 0);
    EXPECT_EQ(empty.count(), 0);
    ASSERT_EQ(empty.setShape(2, 2, 2), 0);
    EXPECT_EQ(empty.count(), 8);
}

TEST(BitMatrix, BitsAndWords)
{
    BitMatBuf b(100, 3);
    EXPECT_EQ(b.count(), 5);
    for (int64_t i = 0; i < 5; ++i)
        EXPECT_EQ(*b.elementAt(i), 0u);
    b.set(99, 2);
    EXPECT_TRUE(b.test(99, 2));
    EXPECT_EQ(*b.elementAt(4), uint64_t(1) << 43);
    for (int64_t i = 0; i < 4; ++i)
        EXPECT_EQ(*b.elementAt(i), 0u);
    EXPECT_FALSE(b.test(98, 2));

    BitMatBuf w(64, 1);
    w.set(31, 0);
    EXPECT_TRUE(w.test(31, 0));
    EXPECT_FALSE(w.test(63, 0));
    w.set(63, 0);
    EXPECT_EQ(*w.elementAt(0), (uint64_t(1) << 31) | (uint64_t(1) << 63));

    BitMatBuf copy(b);
    EXPECT_EQ(copy.bitsPerRow, 100);
    EXPECT_TRUE(copy.test(99, 2));
    EXPECT_NE(copy.data(), b.data());
}

TEST(BitMatrix, EmptyGridAndBitsOutsideTheBlock)
{
    BitMatBuf none(-1, 5);
    EXPECT_EQ(none.count(), 0);
    none.set(3, 3); // nothing to write into
    EXPECT_FALSE(none.test(3, 3));
    BitMatBuf small(10, 2); // 20 bits: one word
    small.set(10, 100);     // beyond the block: ignored
    EXPECT_EQ(*small.elementAt(0), 0u);
    EXPECT_FALSE(small.test(10, 100));
}

TEST(BitMatrix, CellsOutsideTheRowDoNotSpillIntoNeighbouringRows)
{
    BitMatBuf b(10, 3);
    b.set(10, 0); // one past the row's end: was cell (0, 1)
    b.set(-1, 2); // one before the row's start: was cell (9, 1)
    EXPECT_FALSE(b.test(0, 1));
    EXPECT_FALSE(b.test(9, 1));
    EXPECT_FALSE(b.test(10, 0));
    EXPECT_FALSE(b.testAndSet(10, 1));
    EXPECT_FALSE(b.test(0, 2));
    // A row so large that its first bit does not fit 64 bits.
    b.set(0, std::numeric_limits<int64_t>::max() / 2);
    EXPECT_FALSE(b.test(0, std::numeric_limits<int64_t>::max() / 2));
    EXPECT_FALSE(b.testAndSet(1, std::numeric_limits<int64_t>::max()));
    for (int64_t i = 0; i < b.count(); ++i)
        EXPECT_EQ(*b.elementAt(i), 0u);
}

TEST(BitMatrix, PointThinning)
{
    // Two points in the same doubled cell: the second is not drawn.
    const int width = 10, height = 10;
    BitMatBuf cells(2 * width + 1, 2 * height + 1);
    std::vector<std::pair<double, double>> points{{1.1, 1.1}, {1.2, 1.4}, {1.6, 1.1}, {9.9, 9.9}};
    int drawn = 0;
    for (auto [x, y] : points) {
        int64_t cx = static_cast<int64_t>(2 * x), cy = static_cast<int64_t>(2 * y);
        if (cells.test(cx, cy))
            continue;
        cells.set(cx, cy);
        ++drawn;
    }
    EXPECT_EQ(drawn, 3);
}

TEST(RankList, InsertKeepsAscendingOrder)
{
    Rank<float> r;
    EXPECT_EQ(r.increaseNumForExpansion, 1000);
    float values[] = {5, 3, 5, 1};
    for (float v : values)
        ASSERT_EQ(r.insert(v), 0);
    ASSERT_EQ(r.count(), 4);
    EXPECT_EQ(*r.elementAt(0), 1);
    EXPECT_EQ(*r.elementAt(1), 3);
    EXPECT_EQ(*r.elementAt(2), 5);
    EXPECT_EQ(*r.elementAt(3), 5);
    r.resize(0);
    EXPECT_EQ(r.count(), 0);
    ASSERT_EQ(r.insert(2), 0);
    EXPECT_EQ(*r.last(), 2);
}

TEST(RankList, EqualValueGoesInFront)
{
    // Tell equal keys apart by a payload the comparison ignores.
    struct Keyed {
        int key, tag;
        bool operator<(const Keyed& o) const { return key < o.key; }
    };
    Rank<Keyed> r;
    r.insert({5, 1});
    r.insert({3, 2});
    r.insert({5, 3});
    r.insert({1, 4});
    ASSERT_EQ(r.count(), 4);
    EXPECT_EQ(r.elementAt(2)->tag, 3); // the second 5 stands in front of the first
    EXPECT_EQ(r.elementAt(3)->tag, 1);
}

TEST(RankList, GrowsByThousands)
{
    Rank<unsigned short> r;
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(r.insert(static_cast<unsigned short>((i * 7919) % 1500)), 0);
    EXPECT_EQ(r.capacity(), 2000);
    for (int64_t i = 1; i < r.count(); ++i)
        ASSERT_LE(*r.elementAt(i - 1), *r.elementAt(i));
    EXPECT_EQ(*r.elementAt(0), 0);
    EXPECT_EQ(*r.last(), 1499);
}

TEST(RankList, SignedByteRankOfANeighbourhood)
{
    Rank<signed char> r;
    for (signed char v : {4, -7, 0, 12, -1, 3, 3, -128, 127})
        r.insert(v);
    EXPECT_EQ(*r.elementAt(4), 3); // median of nine
    EXPECT_EQ(*r.elementAt(0), -128);
    EXPECT_EQ(*r.elementAt(8), 127);
}

TEST(Volume, ShapesWhoseCountOverflowsGetNoBlock)
{
    // Dimensions from a damaged header: the product does not fit 64 bits and must not wrap
    // around to a small block that the shape would then overrun.
    cubeT<float> huge(vec3<int>(2000000000, 2000000000, 2000000000));
    EXPECT_EQ(huge.count(), 0);
    EXPECT_EQ(huge.data(), nullptr);
    EXPECT_EQ(huge.d_, 2000000000);

    cubeT<float> c(vec3<int>(2, 2, 2));
    const int64_t big = int64_t(1) << 32;
    EXPECT_EQ(c.setShape(big, big, big), -108);
    EXPECT_EQ(c.count(), 8);
    EXPECT_EQ(c.w_, 2);
    EXPECT_EQ(c.d_, 2);

    matT<double> m(vec2<int>(2, 3));
    EXPECT_EQ(m.setShape(int64_t(1) << 40, int64_t(1) << 40), -108);
    EXPECT_EQ(m.count(), 6);
    EXPECT_EQ(m.h_, 3);
    // A non-positive dimension empties the block and takes the shape.
    EXPECT_EQ(m.setShape(0, 5), 0);
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.h_, 5);

    cubeT<unsigned char> flat(vec3<int>(4, 3, 0));
    EXPECT_EQ(flat.count(), 0);
    EXPECT_EQ(flat.w_, 4);
}

TEST(BitMatrix, GridWhoseBitCountOverflowsGetsNoBlock)
{
    BitMatBuf b(int64_t(1) << 40, int64_t(1) << 40);
    EXPECT_EQ(b.count(), 0);
    b.set(5, 5);
    EXPECT_FALSE(b.test(5, 5));
}
