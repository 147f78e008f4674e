#include <gtest/gtest.h>

#include "ephys/formats/EEGMinMaxPyramid.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A channel held in memory that counts what is read from it.
class CountingChannel : public EEGChannelProtocol {
public:
    std::vector<double> v;
    int64_t shortBy = 0;   // samples left out of every read
    mutable int64_t readSamples = 0;
    mutable int64_t largestRead = 0;

    int64_t sampleN() const override { return int64_t(v.size()); }
    double sampleSec() const override { return 0.001; }
    int64_t sec2idx(double sec) const override { return int64_t(sec / 0.001); }
    QString label() const override { return {}; }
    QString unit() const override { return {}; }
    vec2<int32_t> digRange() const override { return {-32768, 32767}; }
    vec2<double> physRange() const override { return {-1, 1}; }
    void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const override
    {
        const int64_t got = std::max<int64_t>(0, n - shortBy);
        readSamples += got;
        largestRead = std::max<int64_t>(largestRead, got);
        buf.resize(got);
        for (int64_t i = 0; i < got; ++i)
            buf.data()[i] = v[size_t(start + i)];
    }
};

// Noise with rare spikes, so the extremes of a range often lie in its partly covered blocks.
void fillSpiky(CountingChannel& c, int64_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-100, 100), spike(0, 499);
    c.v.resize(size_t(n));
    for (auto& x : c.v)
        x = double(noise(rng) + (spike(rng) == 0 ? 20000 * (noise(rng) > 0 ? 1 : -1) : 0));
}

// A spiky channel and its pyramid, built; the channel's read counts start after the build.
struct BuiltPyramid {
    CountingChannel c;
    EEGMinMaxPyramid p;
    statusT status = 0;
    int64_t buildReads = 0, buildLargestRead = 0;
    BuiltPyramid(int64_t n, unsigned seed)
    {
        fillSpiky(c, n, seed);
        status = p.build(c);
        buildReads = c.readSamples;
        buildLargestRead = c.largestRead;
        c.readSamples = 0;
    }
};

const auto kNeverSame = [](const EEGMinMaxPyramid::Extent&, const EEGMinMaxPyramid::Extent&) { return false; };
const auto kAlwaysSame = [](const EEGMinMaxPyramid::Extent&, const EEGMinMaxPyramid::Extent&) { return true; };

} // namespace

TEST(EEGMinMaxPyramid, ExtentsOfRandomRangesMatchEverySample)
{
    // Lengths around the block sizes: a partial last block and more than two levels.
    for (int64_t n : {int64_t(128), int64_t(64 * 64 + 1), int64_t(64 * 64 * 64 + 17)}) {
        BuiltPyramid b(n, unsigned(n));
        ASSERT_EQ(b.status, 0) << n;
        const CountingChannel& c = b.c;
        const EEGMinMaxPyramid& p = b.p;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int64_t> pos(0, n - 1);
        for (int t = 0; t < 400; ++t) {
            int64_t a = pos(rng), b = pos(rng);
            if (t % 4 == 0)
                b = std::min(n - 1, a + (b % 200));   // short ranges: inside or across a block edge
            if (a > b)
                std::swap(a, b);
            const auto e = p.extent(a, b, kNeverSame);
            ASSERT_TRUE(e.any);
            EXPECT_EQ(e.lo, *std::min_element(c.v.begin() + a, c.v.begin() + b + 1)) << n << " " << a << " " << b;
            EXPECT_EQ(e.hi, *std::max_element(c.v.begin() + a, c.v.begin() + b + 1)) << n << " " << a << " " << b;
        }
        // Ranges reaching past the channel are cut to it; one wholly outside is empty.
        EXPECT_EQ(p.extent(-50, n + 50, kNeverSame).hi, *std::max_element(c.v.begin(), c.v.end()));
        EXPECT_FALSE(p.extent(n, n + 10, kNeverSame).any);
    }
}

TEST(EEGMinMaxPyramid, BuildsFromBoundedPiecesAndStaysSmall)
{
    const int64_t n = 3 * EEGMinMaxPyramid::kBuildPiece + 1000;
    BuiltPyramid b(n, 3);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.buildReads, n);   // every sample once
    EXPECT_LE(b.buildLargestRead, EEGMinMaxPyramid::kBuildPiece);
    // Two doubles per 64 samples and the levels above: under 4 % of the samples as doubles.
    EXPECT_LT(b.p.bytes(), n * int64_t(sizeof(double)) / 25);
}

TEST(EEGMinMaxPyramid, EndBlocksAreReadOnlyWhenTheyCouldDrawOtherwise)
{
    const int64_t n = 64 * 1000;
    BuiltPyramid b(n, 5);
    ASSERT_EQ(b.status, 0);
    CountingChannel& c = b.c;
    const EEGMinMaxPyramid& p = b.p;
    // Blocks 2..9 whole and parts of blocks 1 and 10.
    const auto inner = p.extent(64 + 10, 64 * 10 + 20, kAlwaysSame);
    EXPECT_EQ(c.readSamples, 0);
    const auto whole = p.levelExtent(1, 2, 9);
    EXPECT_EQ(inner.lo, whole.lo);
    EXPECT_EQ(inner.hi, whole.hi);
    (void)p.extent(64 + 10, 64 * 10 + 20, kNeverSame);
    EXPECT_EQ(c.readSamples, (64 - 10) + 21);
    // Within one or two blocks there is no whole block to use: the samples are read.
    c.readSamples = 0;
    const auto small = p.extent(100, 150, kAlwaysSame);
    EXPECT_EQ(c.readSamples, 51);
    EXPECT_EQ(small.hi, *std::max_element(c.v.begin() + 100, c.v.begin() + 151));
}

TEST(EEGMinMaxPyramid, ShortAndTinyChannelsBuildNothing)
{
    const struct {
        int64_t n, shortBy;
        statusT status;
    } cases[] = {{0, 0, 270}, {127, 0, 270}, {128, 0, 0}, {64 * 100, 1, 260}};
    for (const auto& k : cases) {
        CountingChannel c;
        fillSpiky(c, k.n, 1);
        c.shortBy = k.shortBy;
        EEGMinMaxPyramid p;
        EXPECT_EQ(p.build(c), k.status) << k.n;
        EXPECT_EQ(p.built(), k.status == 0) << k.n;
        if (k.status != 0) {
            EXPECT_EQ(p.bytes(), 0);
            // Unbuilt, an extent is still right: from the samples.
            if (k.n > 10 && k.shortBy == 0) {
                EXPECT_EQ(p.extent(0, 9, kAlwaysSame).hi, *std::max_element(c.v.begin(), c.v.begin() + 10));
            }
        }
    }
}

TEST(EEGMinMaxPyramid, AdjacentRangesReadTheirSharedEdgeBlockOnce)
{
    const int64_t n = 64 * 200;
    BuiltPyramid b(n, 9);
    ASSERT_EQ(b.status, 0);
    const CountingChannel& c = b.c;
    const EEGMinMaxPyramid& p = b.p;
    EEGMinMaxPyramid::BlockCache cache;
    // Columns of 150 samples, left to right, every end block read: each block at a column edge
    // once, whole, and every extent still exact.
    int64_t edgeBlocks = 0, lastBlock = -1;
    for (int64_t a = 5; a + 150 <= n; a += 150) {
        const auto e = p.extent(a, a + 149, kNeverSame, &cache);
        EXPECT_EQ(e.lo, *std::min_element(c.v.begin() + a, c.v.begin() + a + 150)) << a;
        EXPECT_EQ(e.hi, *std::max_element(c.v.begin() + a, c.v.begin() + a + 150)) << a;
        for (int64_t blk : {a / 64, (a + 150) / 64})
            if ((blk == a / 64 ? a % 64 != 0 : (a + 150) % 64 != 0) && blk != lastBlock) {
                ++edgeBlocks;
                lastBlock = blk;
            }
    }
    EXPECT_EQ(c.readSamples, edgeBlocks * 64);
}

// The ends of a range, once read, are remembered with it: the same range again reads nothing and
// its extent stays exact, also where the first call needed no end; a short read is not kept.
TEST(EEGMinMaxPyramid, RememberedEndsAreReadOnce)
{
    const int64_t n = 64 * 300;
    BuiltPyramid b(n, 13);
    ASSERT_EQ(b.status, 0);
    CountingChannel& c = b.c;
    const EEGMinMaxPyramid& p = b.p;
    auto exact = [&](int64_t a, int64_t z) {
        EEGMinMaxPyramid::Extent e;
        for (int64_t i = a; i <= z; ++i)
            e.include(c.v[size_t(i)], c.v[size_t(i)]);
        return e;
    };
    for (int64_t a = 7; a + 300 <= n; a += 301) {
        const int64_t z = a + 299;
        EEGMinMaxPyramid::EdgeParts parts;
        // The inner blocks settle it: no end read, nothing remembered.
        (void)p.extent(a, z, kAlwaysSame, nullptr, &parts);
        EXPECT_FALSE(parts.leftKnown || parts.rightKnown);
        c.readSamples = 0;
        const auto first = p.extent(a, z, kNeverSame, nullptr, &parts);
        EXPECT_GT(c.readSamples, 0);
        c.readSamples = 0;
        const auto again = p.extent(a, z, kNeverSame, nullptr, &parts);
        EXPECT_EQ(c.readSamples, 0) << a;
        const auto want = exact(a, z);
        for (const auto& e : {first, again}) {
            EXPECT_EQ(e.lo, want.lo) << a;
            EXPECT_EQ(e.hi, want.hi) << a;
        }
    }
    // A channel that reads short: the ends are read each time, never remembered.
    c.shortBy = 5;
    EEGMinMaxPyramid::EdgeParts parts;
    (void)p.extent(70, 400, kNeverSame, nullptr, &parts);
    EXPECT_FALSE(parts.leftKnown);
    EXPECT_FALSE(parts.rightKnown);
}

// Ends left to the caller: the answer leaves them out, the requests name exactly the samples the
// direct call reads, and adding them gives the direct call's extent; whole ends are remembered,
// so the next call asks for nothing.
TEST(EEGMinMaxPyramid, DeferredEndsGiveTheSameExtentsOnceAdded)
{
    const int64_t n = 64 * 300;
    BuiltPyramid b(n, 21);
    ASSERT_EQ(b.status, 0);
    const CountingChannel& c = b.c;
    const EEGMinMaxPyramid& p = b.p;
    for (int64_t a = 5; a + 400 <= n; a += 333) {
        for (const int64_t len : {129, 200, 399}) {
            const int64_t z = a + len - 1;
            const auto direct = p.extent(a, z, kNeverSame);
            EEGMinMaxPyramid::EdgeParts parts;
            std::vector<EEGMinMaxPyramid::EdgeRequest> pending;
            c.readSamples = 0;
            auto e = p.extent(a, z, kNeverSame, nullptr, &parts, &pending);
            EXPECT_EQ(c.readSamples, 0);
            ASSERT_FALSE(pending.empty());
            int64_t asked = 0;
            for (const auto& r : pending) {
                ASSERT_GE(r.from, a);
                ASSERT_LE(r.to, z + 1);
                asked += r.to - r.from;
                EEGMinMaxPyramid::includeEdge(e, r, c.v.data() + r.from, true);
            }
            EXPECT_LT(asked, 2 * EEGMinMaxPyramid::kFactor);
            EXPECT_EQ(e.lo, direct.lo) << a << " " << len;
            EXPECT_EQ(e.hi, direct.hi) << a << " " << len;
            for (const auto& r : pending)
                EXPECT_TRUE(r.right ? parts.rightKnown : parts.leftKnown) << a;
            pending.clear();
            const auto again = p.extent(a, z, kNeverSame, nullptr, &parts, &pending);
            EXPECT_TRUE(pending.empty());
            EXPECT_EQ(again.lo, direct.lo);
            EXPECT_EQ(again.hi, direct.hi);
        }
    }
    // An end that did not come whole adds nothing and is not remembered.
    EEGMinMaxPyramid::EdgeParts parts;
    std::vector<EEGMinMaxPyramid::EdgeRequest> pending;
    EEGMinMaxPyramid::Extent e = p.extent(70, 400, kNeverSame, nullptr, &parts, &pending);
    const EEGMinMaxPyramid::Extent before = e;
    for (const auto& r : pending)
        EEGMinMaxPyramid::includeEdge(e, r, c.v.data() + r.from, false);
    EXPECT_EQ(e.lo, before.lo);
    EXPECT_EQ(e.hi, before.hi);
    EXPECT_FALSE(parts.leftKnown || parts.rightKnown);
}
