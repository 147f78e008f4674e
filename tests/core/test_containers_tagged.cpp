// Tagged byte blocks, the float median and the fast exponentials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/fastExp.h"
#include "core/taggedBlock.h"

TEST(TaggedBlock, AppendsFollowEachOther)
{
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 1000), 0);
    EXPECT_EQ(block.count(), 1024);
    int32_t four = 0x01020304;
    double eight = 2.5;
    appendToTaggedBlock(block, 4, &four);
    appendToTaggedBlock(block, 8, &eight);
    EXPECT_EQ(taggedBlockLength(block), 12);
    EXPECT_EQ(taggedBlockTag(block), 1000u);
    int32_t backFour;
    double backEight;
    std::memcpy(&backFour, block.data() + 8, 4);
    std::memcpy(&backEight, block.data() + 12, 8);
    EXPECT_EQ(backFour, four);
    EXPECT_EQ(backEight, eight);
}

TEST(TaggedBlock, GrowsByAtLeast1024)
{
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 7), 0);
    unsigned char payload[1010];
    for (int i = 0; i < 1010; ++i)
        payload[i] = static_cast<unsigned char>(i);
    appendToTaggedBlock(block, 1010, payload);
    ASSERT_EQ(block.count(), 1024);
    appendToTaggedBlock(block, 10, payload); // needs 1028
    EXPECT_EQ(block.count(), 2048);
    EXPECT_EQ(taggedBlockLength(block), 1020);
    EXPECT_EQ(block.data()[8 + 1009], payload[1009]);
    EXPECT_EQ(block.data()[8 + 1019], payload[9]);

    // A single append larger than the step grows to exactly what is needed.
    taggedBlockT small;
    ASSERT_EQ(startTaggedBlock(small, 1, 16), 0);
    unsigned char big[3000] = {};
    appendToTaggedBlock(small, 3000, big);
    EXPECT_EQ(small.count(), 3008);
}

TEST(TaggedBlock, NothingForEmptyOrBadAppends)
{
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 5), 0);
    char c = 'x';
    appendToTaggedBlock(block, 0, &c);
    appendToTaggedBlock(block, -3, &c);
    EXPECT_EQ(taggedBlockLength(block), 0);
    EXPECT_EQ(block.count(), 1024);

    taggedBlockT headerless; // the owner never wrote a header
    appendToTaggedBlock(headerless, 1, &c);
    EXPECT_EQ(headerless.count(), 0);

    taggedBlockT corrupt;
    ASSERT_EQ(startTaggedBlock(corrupt, 5, 64), 0);
    int32_t negative = -20;
    std::memcpy(corrupt.data() + 4, &negative, 4);
    appendToTaggedBlock(corrupt, 1, &c); // would write before the payload
    EXPECT_EQ(taggedBlockLength(corrupt), -20);
}

TEST(TaggedBlock, AppendWithoutMemoryLeavesTheBlock)
{
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 9, 64), 0);
    char c = 'y';
    appendToTaggedBlock(block, 1, &c);
    // A count beyond what the 32-bit length can hold is refused before any
    // allocation; the block keeps its bytes.
    appendToTaggedBlock(block, int64_t(1) << 40, &c);
    EXPECT_EQ(taggedBlockLength(block), 1);
    EXPECT_EQ(block.count(), 64);
    EXPECT_EQ(block.data()[8], 'y');
}

TEST(FloatMedian, Tables)
{
    struct Case {
        std::vector<float> v;
        double median;
    } cases[] = {
        {{3, 1, 2}, 2.0},
        {{4, 1, 3, 2}, 2.5},
        {{}, 0.0},
        {{7.25f}, 7.25},
        {{5, 5, 1, 9, 5}, 5.0},
        {{-1, -3}, -2.0},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.v;
        EXPECT_DOUBLE_EQ(floatArrayMedian(arrayT<float>(v.data(), static_cast<int64_t>(v.size()))), c.median);
        EXPECT_EQ(v, c.v); // the array itself is not reordered
    }
}

TEST(FloatMedian, StridedView)
{
    float v[5] = {1, 9, 3, 9, 2};
    EXPECT_EQ(floatArrayMedian(arrayT<float>(v, 3, 2)), 2.0);
}

TEST(FloatMedian, NonFiniteHasNoMedian)
{
    float v[3] = {1, std::numeric_limits<float>::quiet_NaN(), 2};
    EXPECT_TRUE(std::isnan(floatArrayMedian(arrayT<float>(v, 3))));
    float w[2] = {1, std::numeric_limits<float>::infinity()};
    EXPECT_TRUE(std::isnan(floatArrayMedian(arrayT<float>(w, 2))));
}

// ---- fast exponentials ------------------------------------------------------

TEST(FastExp, TablesAreBuilt)
{
    EXPECT_TRUE(fastExpTableBuilt);
    EXPECT_TRUE(fastExpdTableBuilt);
    EXPECT_EQ(fastExpTable.table[0], 0u);
    EXPECT_EQ(fastExpdTable.table[0], 0u);
    double root2 = std::sqrt(2.0);
    uint64_t bits;
    std::memcpy(&bits, &root2, 8);
    EXPECT_EQ(fastExpdTable.table[1024], bits & 0xfffffffffffffull);
    EXPECT_EQ(fastExpTable.exponentBias[3], 127u << 10);
    EXPECT_FLOAT_EQ(fastExpTable.a[7], 1477.3197f);
    EXPECT_NEAR(fastExpdTable.a, 2954.639443740597, 1e-9);
    EXPECT_TRUE(buildFastExpTables()); // idempotent
    EXPECT_EQ(fastExpdTable.table[1024], bits & 0xfffffffffffffull);
}

TEST(FastExp, DoublePrecision)
{
    EXPECT_EQ(fastExpd(0.0), 1.0);
    EXPECT_NEAR(fastExpd(1.0), M_E, M_E * 1e-14);
    EXPECT_EQ(fastExpd(-708.4), 0.0);
    EXPECT_TRUE(std::isinf(fastExpd(710.0)));
    // The remainder t carries the rounding of r/a, so the error grows with |x|.
    for (double x = -708.0; x < 709.0; x += 0.731) {
        double ref = std::exp(x);
        EXPECT_NEAR(fastExpd(x), ref, ref * 5e-16 * (1.0 + std::fabs(x))) << x;
    }
    EXPECT_TRUE(std::isnan(fastExpd(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FastExp, SinglePrecision)
{
    EXPECT_EQ(fastExp(0.0f), 1.0f);
    EXPECT_EQ(fastExp(100.0f), fastExp(88.0f));
    EXPECT_EQ(fastExp(-100.0f), fastExp(-88.0f));
    for (float x = -80.0f; x < 88.0f; x += 0.37f) {
        double ref = std::exp(static_cast<double>(x));
        EXPECT_NEAR(fastExp(x), ref, ref * 2.5e-7 * (1.0 + std::fabs(x))) << x;
    }
    EXPECT_NEAR(fastExp(1.0f), M_E, M_E * 2e-7);
    EXPECT_TRUE(std::isnan(fastExp(std::numeric_limits<float>::quiet_NaN())));
}
