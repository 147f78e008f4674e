// The decoder against its former self: same values, same status, same untouched output, on
// whole, cut and damaged blocks of every kind the encoder makes, and on words never coded.
#include <gtest/gtest.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/formerNewFormatDecoder.h"
#include "tests/support/lanePath.h"
#include "tests/support/testPaths.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FormerCase {
    const char* name;
    std::vector<int16_t> values;
    std::vector<uint16_t> words = {};  // as the encoder codes them
};

std::vector<FormerCase> formerCases()
{
    std::vector<FormerCase> cases;
    for (int64_t n : {int64_t(7), int64_t(100), int64_t(5000), int64_t(1) << 16}) {
        cases.push_back({"loud", codecBlocks::noisySine(n, 3000, 200, uint64_t(n) + 1)});
        cases.push_back({"quiet", codecBlocks::noisySine(n, 40, 6, uint64_t(n) + 2)});
        cases.push_back({"uniform", codecBlocks::uniform(n, uint64_t(n) + 3)});
    }
    cases.push_back({"constant", std::vector<int16_t>(333, 17)});
    cases.push_back({"pair", {1, 2}});
    cases.push_back({"deep", codecBlocks::fibonacci(26, 5)});
    cases.push_back({"deeper", codecBlocks::fibonacci(30, 6)});
    cases.push_back({"allValues", codecBlocks::allValues()});
    NewFormatCodec encoder;
    for (FormerCase& c : cases)
        if (encoder.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words) != 0)
            c.words.clear();
    return cases;
}

// Decodes `words` (the first `keep` of them) for `n` values with both decoders into guarded
// buffers and expects the same status and the same buffer, guards included: the new decoder on
// the baseline path and on the processor's best (its copies for BMI2 and LZCNT where it has
// them), one state throughout.
void expectSameAsFormer(NewFormatCodec& codec, formerNewFormat::FormerDecoder& former,
                        const std::vector<uint16_t>& words, size_t keep, size_t n, const std::string& what)
{
    // Exactly `keep` words, so a read past them is one past a heap block (seen by sanitizers).
    std::unique_ptr<uint16_t[]> input(new uint16_t[std::max<size_t>(keep, 1)]);
    std::copy_n(words.begin(), keep, input.get());
    std::vector<int16_t> then(n + 16, 0x7777);
    const statusT was = former.decode(input.get(), int64_t(keep * 2), int64_t(n * 2), then.data() + 8);
    for (lanetest::Lanes path : {lanetest::Lanes::sse2, lanetest::Lanes::best}) {
        std::vector<int16_t> now(n + 16, 0x7777);
        statusT st = 0;
        {
            const lanetest::LanePath forced(path);
            st = codec.decode(input.get(), int64_t(keep * 2), int64_t(n * 2), now.data() + 8);
        }
        ASSERT_EQ(st, was) << what << lanetest::laneName(path);
        ASSERT_EQ(now, then) << what << lanetest::laneName(path);
    }
}

} // namespace

TEST(NewFormatFormer, wholeAndCutBlocksDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(2024);
    for (const FormerCase& c : formerCases()) {
        const std::vector<uint16_t>& words = c.words;
        ASSERT_FALSE(words.empty()) << c.name;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 5, std::string(c.name) + " more values");
        expectSameAsFormer(codec, *former, words, words.size(), n / 2, std::string(c.name) + " fewer values");
        // Cut at the end (where the fast loop hands over), and anywhere.
        for (size_t cut = 1; cut <= std::min<size_t>(words.size(), 12); ++cut)
            expectSameAsFormer(codec, *former, words, words.size() - cut, n, std::string(c.name) + " cut");
        for (int trial = 0; trial < 10; ++trial)
            expectSameAsFormer(codec, *former, words, rng.next() % (words.size() + 1), n,
                               std::string(c.name) + " cut anywhere");
    }
}

// Blocks whose words end within a few words of their tree's end, on either side: trees large
// enough to be read for their leaves alone, finished (or not) in the last words there are.
TEST(NewFormatFormer, blocksCutAroundTheirTreesEndDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    int tried = 0;
    for (const FormerCase& c : formerCases()) {
        std::vector<int16_t> distinct(c.values);
        std::sort(distinct.begin(), distinct.end());
        const size_t leaves = size_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
        // A 1 bit per internal node, a 0 and 16 bits per leaf.
        const size_t treeBits = leaves * 17 + (leaves - 1);
        if (leaves < 2 || treeBits / 16 < 300)
            continue;
        ++tried;
        const size_t treeEnd = (treeBits + 15) / 16;  // the words that hold the tree
        for (size_t keep = treeEnd - 8; keep <= std::min(c.words.size(), treeEnd + 8); ++keep)
            expectSameAsFormer(codec, *former, c.words, keep, c.values.size(),
                               std::string(c.name) + " cut at " + std::to_string(keep) + " of a tree in " +
                                   std::to_string(treeEnd));
    }
    EXPECT_GE(tried, 3);
}

TEST(NewFormatFormer, damagedBlocksDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(77);
    for (const FormerCase& c : formerCases()) {
        ASSERT_FALSE(c.words.empty()) << c.name;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<uint16_t> bad(c.words);
            codecBlocks::flipSomeBits(bad, rng);
            const size_t keep = trial % 2 ? bad.size() : rng.next() % (bad.size() + 1);
            expectSameAsFormer(codec, *former, bad, keep, std::max<size_t>(c.values.size(), 1),
                               std::string(c.name) + " damaged");
        }
    }
}

TEST(NewFormatFormer, randomWordsDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(4711);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint16_t> words(1 + rng.next() % 3000);
        for (auto& w : words)
            w = uint16_t(trial % 3 == 0 ? rng.next() : trial % 3 == 1 ? rng.next() & rng.next() : rng.next() | rng.next());
        expectSameAsFormer(codec, *former, words, words.size(), 1 + rng.next() % 20000, "random words");
    }
    expectSameAsFormer(codec, *former, std::vector<uint16_t>(9000, 0xffff), 9000, 100, "all one bits");
}

namespace {

// One channel of a recorded file (2 channels of 250,000 interleaved little-endian samples
// from byte 19,456 on, as the sample's header listing says).
std::vector<int16_t> recordedFormerChannel(int channel)
{
    std::ifstream in(std::string(QV_SAMPLES_DIR) + "/abf/18425108.abf", std::ios::binary);
    std::vector<unsigned char> raw(500000 * 2);
    if (!in.seekg(19456) || !in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        return {};
    std::vector<int16_t> v;
    for (size_t i = size_t(channel); i < 500000; i += 2)
        v.push_back(int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8))));
    return v;
}

} // namespace

// Long blocks, where the decoder also reads from the middle of the codes on: whole, with more
// and fewer values asked, cut and damaged around the middle word and anywhere.
TEST(NewFormatFormer, longBlocksDecodeAsBefore)
{
    std::vector<FormerCase> cases;
    cases.push_back({"loud 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 3000, 200, 11)});
    cases.push_back({"quiet 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 40, 6, 12)});
    cases.push_back({"loud odd", codecBlocks::noisySine(200003, 3000, 200, 13)});
    cases.push_back({"quiet odd", codecBlocks::noisySine(65537, 40, 6, 14)});
    cases.push_back({"uniform odd", codecBlocks::uniform(300001, 15)});
    cases.push_back({"deep", codecBlocks::fibonacci(27, 16)});  // codes past both tables
    cases.push_back({"current", recordedFormerChannel(0)});
    cases.push_back({"voltage", recordedFormerChannel(1)});
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(99);
    for (FormerCase& c : cases) {
        ASSERT_FALSE(c.values.empty()) << c.name;
        ASSERT_EQ(codec.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words), 0) << c.name;
        const std::vector<uint16_t>& words = c.words;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 7, std::string(c.name) + " more values");
        for (size_t fewer : {n / 2, n / 2 + 1, n * 3 / 5, n - 1})
            expectSameAsFormer(codec, *former, words, words.size(), fewer, std::string(c.name) + " fewer values");
        const size_t middle = words.size() / 2;
        for (size_t keep : {middle - 1, middle, middle + 1, middle + 40, middle + 4000, words.size() - 3})
            expectSameAsFormer(codec, *former, words, keep, n, std::string(c.name) + " cut");
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint16_t> bad(words);
            // Near the middle, where the two readers meet, and anywhere.
            const size_t at = trial < 3 ? middle - 2 + rng.next() % 64 : rng.next() % bad.size();
            bad[at] ^= uint16_t(1u << (rng.next() % 16));
            if (trial % 2)
                codecBlocks::flipSomeBits(bad, rng);
            expectSameAsFormer(codec, *former, bad, bad.size(), n, std::string(c.name) + " damaged");
        }
    }
}

namespace {

// A camera frame as the image files hold them: a 12-bit gradient with 5 bits of noise, so most
// codes are 9-10 bits and a few pass the first table.
std::vector<int16_t> cameraFrame(int width, int height, int plane, uint32_t noise)
{
    std::vector<int16_t> v(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            v[size_t(y) * size_t(width) + size_t(x)] = int16_t((200 + x + y + plane % 64 + (noise >> 27)) & 0x0fff);
        }
    return v;
}

} // namespace

// Long blocks are read by several readers started at the quarter words: blocks cut, damaged and
// asked for fewer values around each of those words, camera frames, and a block whose last part
// holds far more values than its share of the words (its reader's room fills before its part
// ends).
TEST(NewFormatFormer, blocksReadFromSeveralWordsDecodeAsBefore)
{
    std::vector<FormerCase> cases;
    cases.push_back({"camera frame", cameraFrame(512, 512, 0, 12345)});
    cases.push_back({"camera frame, odd size", cameraFrame(509, 263, 37, 99)});
    cases.push_back({"loud 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 3000, 200, 21)});
    cases.push_back({"loud, just long enough", codecBlocks::noisySine(11000, 3000, 200, 22)});
    std::vector<int16_t> dense = codecBlocks::noisySine(40000, 3000, 200, 23);
    dense.resize(200000, 5);
    cases.push_back({"dense last part", dense});
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(314);
    for (FormerCase& c : cases) {
        ASSERT_EQ(codec.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words), 0) << c.name;
        const std::vector<uint16_t>& words = c.words;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 3, std::string(c.name) + " more values");
        for (size_t q = 1; q <= 3; ++q) {
            const size_t at = words.size() * q / 4;
            const std::string where = std::string(c.name) + " quarter " + std::to_string(q);
            for (size_t fewer : {n * q / 4 - 1, n * q / 4, n * q / 4 + 2000})
                expectSameAsFormer(codec, *former, words, words.size(), fewer, where + " fewer values");
            for (size_t keep : {at - 1, at, at + 1, at + 30, at + 3000})
                expectSameAsFormer(codec, *former, words, std::min(keep, words.size()), n, where + " cut");
            for (int trial = 0; trial < 4; ++trial) {
                std::vector<uint16_t> bad(words);
                bad[std::min(at - 2 + rng.next() % 64, bad.size() - 1)] ^= uint16_t(1u << (rng.next() % 16));
                if (trial % 2)
                    bad[std::min(at + 1000 + rng.next() % 2000, bad.size() - 1)] ^= uint16_t(1u << (rng.next() % 16));
                expectSameAsFormer(codec, *former, bad, bad.size(), n, where + " damaged");
            }
        }
    }
}

namespace {

// Words holding a code tree written by hand (bits from the top of each word, as the encoder
// writes them), so that shapes no encoder gives can be read: runs of internal nodes of any
// length, at any bit, trees of any depth, trees with more internal nodes than the decoder
// numbers. Each leaf's code (its path) is kept, so the codes of every leaf can follow.
struct TreeWords {
    std::vector<uint16_t> words;
    int64_t bits = 0;
    std::vector<uint8_t> path;                // the way from the root to the node being written
    std::vector<std::vector<uint8_t>> codes;  // each leaf's

    void put(uint32_t value, int length)
    {
        for (int b = length - 1; b >= 0; --b)
            putBit((value >> b) & 1u);
    }
    void putBit(uint32_t bit)
    {
        if (bits % 16 == 0)
            words.push_back(0);
        if (bit)
            words.back() |= uint16_t(0x8000u >> (bits % 16));
        ++bits;
    }
    void leaf(uint32_t value)
    {
        put(value & 0xffffu, 17);
        codes.push_back(path);
    }
    // An internal node: its left subtree is written by `l`, its right one by `r`.
    template <typename L, typename R>
    void internal(L&& l, R&& r)
    {
        putBit(1);
        path.push_back(0);
        l();
        path.back() = 1;
        r();
        path.pop_back();
    }
};

// A left comb: `depth` internal nodes in one run, each with a leaf on the right.
void writeComb(TreeWords& t, int depth, codecBlocks::Rng& rng)
{
    if (depth == 0)
        return t.leaf(rng.next());
    t.internal([&] { writeComb(t, depth - 1, rng); }, [&] { t.leaf(rng.next()); });
}

// A random tree no deeper than `maxDepth` (and at least `minDepth` deep along its leftmost
// path): a node becomes a leaf more often the deeper it is and the more leaves there are;
// where `combs` is set, some nodes start a comb of up to 45 levels instead, at whatever bit
// the tree has reached.
void writeRandomTree(TreeWords& t, int depth, int minDepth, int maxDepth, bool combs, int& leaves,
                     codecBlocks::Rng& rng)
{
    const bool mustSplit = depth < minDepth;
    if (combs && !mustSplit && depth < 20 && leaves < 4000 && rng.next() % 100 < 4) {
        const int run = int(rng.next() % 46);
        leaves += run + 1;
        return writeComb(t, run, rng);
    }
    const bool isLeaf = !mustSplit && (depth >= maxDepth || leaves > 4000 || rng.next() % 100 < unsigned(20 + depth));
    if (isLeaf) {
        t.leaf(rng.next());
        ++leaves;
        return;
    }
    t.internal([&] { writeRandomTree(t, depth + 1, minDepth, maxDepth, combs, leaves, rng); },
               [&] { writeRandomTree(t, depth + 1, 0, maxDepth, combs, leaves, rng); });
}

// A complete tree of `depth` levels.
void writeCompleteTree(TreeWords& t, int depth, codecBlocks::Rng& rng)
{
    if (depth == 0)
        return t.leaf(rng.next());
    t.internal([&] { writeCompleteTree(t, depth - 1, rng); }, [&] { writeCompleteTree(t, depth - 1, rng); });
}

} // namespace

// Trees written by hand, then every leaf's code and random words: combs whose one run of internal nodes
// is shorter than, as long as and longer than the stores and limits of the tree read (8, 16,
// 32, 62 levels), random shapes of every depth up to past both tables (so first tables of
// every width and second-level tables of every size), random shapes with long runs at any
// bit, and a complete tree with more internal nodes than are numbered. Each whole, cut inside the tree and damaged.
TEST(NewFormatFormer, handWrittenTreesDecodeAsBefore)
{
    codecBlocks::Rng rng(8080);
    std::vector<std::pair<std::string, TreeWords>> trees;
    for (int depth : {1, 2, 7, 8, 9, 12, 13, 14, 15, 16, 17, 22, 23, 24, 31, 32, 33, 34, 40, 48, 61, 62, 63, 64, 80}) {
        TreeWords t;
        writeComb(t, depth, rng);
        trees.push_back({"comb " + std::to_string(depth), t});
    }
    for (int maxDepth = 1; maxDepth <= 40; ++maxDepth)
        for (int shape = 0; shape < 3; ++shape) {
            TreeWords t;
            int leaves = 0;
            writeRandomTree(t, 0, shape == 0 ? maxDepth : 0, maxDepth, false, leaves, rng);
            trees.push_back({"random tree to depth " + std::to_string(maxDepth), t});
        }
    for (int maxDepth : {58, 62, 63, 70}) {
        TreeWords t;
        int leaves = 0;
        writeRandomTree(t, 0, maxDepth, maxDepth, false, leaves, rng);
        trees.push_back({"random tree to depth " + std::to_string(maxDepth), t});
    }
    for (int trial = 0; trial < 30; ++trial) {
        TreeWords t;
        int leaves = 0;
        writeRandomTree(t, 0, 0, 24, true, leaves, rng);
        trees.push_back({"random tree with combs " + std::to_string(trial), t});
    }
    {
        TreeWords t;
        writeCompleteTree(t, 17, rng);
        trees.push_back({"complete tree of 17 levels", t});
    }
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    for (auto& [name, tree] : trees) {
        const size_t treeWords = tree.words.size();
        // Every leaf's code twice (the complete tree's only once), in a shuffled order, then
        // random words as codes.
        std::vector<size_t> order;
        for (int twice = 0; twice < (tree.codes.size() > 100000 ? 1 : 2); ++twice)
            for (size_t i = 0; i < tree.codes.size(); ++i)
                order.push_back(i);
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rng.next() % i]);
        for (size_t i : order)
            for (uint8_t bit : tree.codes[i])
                tree.putBit(bit);
        std::vector<uint16_t> words = tree.words;
        for (int i = 0; i < 3000; ++i)
            words.push_back(uint16_t(rng.next()));
        const size_t n = order.size() + rng.next() % 12000;
        expectSameAsFormer(codec, *former, words, words.size(), n, name);
        for (size_t keep : {treeWords - 1, treeWords, treeWords + 1, treeWords + 3, treeWords + 4, treeWords + 5})
            expectSameAsFormer(codec, *former, words, std::min(keep, words.size()), n, name + " cut near the tree's end");
        for (int trial = 0; trial < 4; ++trial)
            expectSameAsFormer(codec, *former, words, rng.next() % (treeWords + 1), n, name + " cut in the tree");
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint16_t> bad(words);
            bad[rng.next() % treeWords] ^= uint16_t(1u << (rng.next() % 16));
            expectSameAsFormer(codec, *former, bad, bad.size(), n, name + " damaged tree");
        }
    }
}

namespace {

// `values` with the occurrences of its rarest values (those with the longest codes) moved to
// its end, at least `last` of them.
std::vector<int16_t> rarestLast(std::vector<int16_t> values, size_t last)
{
    std::vector<size_t> count(65536, 0);
    for (int16_t v : values)
        ++count[uint16_t(v)];
    std::vector<uint16_t> present;
    for (size_t v = 0; v < count.size(); ++v)
        if (count[v] != 0)
            present.push_back(uint16_t(v));
    std::stable_sort(present.begin(), present.end(), [&](uint16_t a, uint16_t b) { return count[a] < count[b]; });
    std::vector<bool> rare(65536, false);
    size_t taken = 0;
    for (size_t i = 0; i < present.size() && taken < last; ++i) {
        rare[present[i]] = true;
        taken += count[present[i]];
    }
    std::stable_partition(values.begin(), values.end(), [&](int16_t v) { return !rare[uint16_t(v)]; });
    return values;
}

} // namespace

// The last values of a block are read one code at a time, a code taken only where it fits in
// the words left: blocks whose last values have the longest codes (past the first table, past
// both tables), whole, with more and fewer values asked, cut in each of their last words and
// damaged there; one state throughout, so a tree read without its links follows one with them.
TEST(NewFormatFormer, longestCodesLastDecodeAsBefore)
{
    std::vector<FormerCase> cases;
    cases.push_back({"loud", rarestLast(codecBlocks::noisySine(int64_t(1) << 16, 3000, 200, 21), 6)});
    cases.push_back({"loud short", rarestLast(codecBlocks::noisySine(3000, 3000, 200, 22), 6)});
    cases.push_back({"quiet", rarestLast(codecBlocks::noisySine(int64_t(1) << 16, 40, 6, 23), 6)});
    cases.push_back({"deep", rarestLast(codecBlocks::fibonacci(27, 24), 6)});
    cases.push_back({"deeper", rarestLast(codecBlocks::fibonacci(30, 25), 2)});
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(31337);
    for (FormerCase& c : cases) {
        ASSERT_EQ(codec.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words), 0) << c.name;
        const std::vector<uint16_t>& words = c.words;
        const size_t n = c.values.size();
        for (size_t asked : {n, n + 1, n + 3, n - 1, n - 3})
            expectSameAsFormer(codec, *former, words, words.size(), asked, std::string(c.name) + " asked");
        for (size_t cut = 1; cut <= std::min<size_t>(words.size(), 8); ++cut)
            expectSameAsFormer(codec, *former, words, words.size() - cut, n, std::string(c.name) + " cut");
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<uint16_t> bad(words);
            bad[bad.size() - 1 - rng.next() % std::min<size_t>(bad.size(), 4)] ^= uint16_t(1u << (rng.next() % 16));
            expectSameAsFormer(codec, *former, bad, bad.size(), n, std::string(c.name) + " damaged at the end");
        }
    }
}

// The same where the only codes past both tables are a block's last values, so that the walk
// they need is the block's first: hand-written trees reaching past 23 levels, a few hundred
// words of codes no longer than 23 bits, then one or two of the deep ones; whole, with more
// values asked and cut in the deep codes.
TEST(NewFormatFormer, onlyTheLastCodesPastTheTablesDecodeAsBefore)
{
    codecBlocks::Rng rng(2718);
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    for (int trial = 0; trial < 24; ++trial) {
        TreeWords t;
        int leaves = 0;
        const int maxDepth = 24 + trial % 16;
        writeRandomTree(t, 0, maxDepth, maxDepth, trial % 3 == 2, leaves, rng);
        std::vector<size_t> shallow, deep;
        for (size_t i = 0; i < t.codes.size(); ++i)
            (t.codes[i].size() <= 23 ? shallow : deep).push_back(i);
        ASSERT_FALSE(deep.empty());
        ASSERT_FALSE(shallow.empty());
        size_t n = 0;
        const int64_t target = t.bits + 16 * int64_t(300 + rng.next() % 1200);
        while (t.bits < target) {
            for (uint8_t bit : t.codes[shallow[rng.next() % shallow.size()]])
                t.putBit(bit);
            ++n;
        }
        const size_t last = 1 + trial % 2;
        for (size_t i = 0; i < last; ++i) {
            for (uint8_t bit : t.codes[deep[rng.next() % deep.size()]])
                t.putBit(bit);
            ++n;
        }
        const std::string name = "tree to depth " + std::to_string(maxDepth);
        const std::vector<uint16_t>& words = t.words;
        for (size_t asked : {n, n + 1, n + 4})
            expectSameAsFormer(codec, *former, words, words.size(), asked, name);
        for (size_t cut = 1; cut <= 4; ++cut)
            expectSameAsFormer(codec, *former, words, words.size() - cut, n, name + " cut");
    }
}

// Long blocks of random codes from hand-written trees, so that the four readers' rounds meet
// every mix the format allows: codes of every length from one bit to past both tables, at
// every bit of a byte, first-table codes one, two or three to a round before one of the second
// table, the fourth code of a round longer than the first table, first tables of one value an
// entry and of two. Each whole, with more values asked, cut in its last words (the last
// reader's rounds end nearest the words' end) and anywhere, and damaged.
TEST(NewFormatFormer, randomLongBlocksOfEveryCodeLengthDecodeAsBefore)
{
    codecBlocks::Rng rng(5150);
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    for (int trial = 0; trial < 18; ++trial) {
        TreeWords t;
        int leaves = 0;
        const int maxDepth = 14 + trial % 14;
        writeRandomTree(t, 0, trial % 3 == 0 ? 2 : 9, maxDepth, trial % 4 == 3, leaves, rng);
        // Codes by length: the first table's, the second's and those past both.
        std::vector<size_t> byReach[3];
        for (size_t i = 0; i < t.codes.size(); ++i)
            byReach[t.codes[i].size() <= 13 ? 0 : t.codes[i].size() <= 23 ? 1 : 2].push_back(i);
        ASSERT_FALSE(byReach[0].empty());
        // One code in 2^k past the first table (none, some, many).
        const unsigned rare = std::array<unsigned, 4>{0u, 1u, 4u, 9u}[size_t(trial % 4)];
        size_t n = 0;
        const int64_t target = t.bits + 16 * int64_t(9000 + rng.next() % 30000);
        while (t.bits < target) {
            size_t reach = 0;
            if (rare != 0 && rng.next() % (1u << rare) == 0)
                reach = byReach[2].empty() || rng.next() % 8 != 0 ? 1 : 2;
            if (byReach[reach].empty())
                reach = 0;
            for (uint8_t bit : t.codes[byReach[reach][rng.next() % byReach[reach].size()]])
                t.putBit(bit);
            ++n;
        }
        const std::string name = "random long block " + std::to_string(trial);
        const std::vector<uint16_t>& words = t.words;
        for (size_t asked : {n, n + 5, n - 2})
            expectSameAsFormer(codec, *former, words, words.size(), asked, name);
        for (size_t cut = 1; cut <= 6; ++cut)
            expectSameAsFormer(codec, *former, words, words.size() - cut, n, name + " cut");
        expectSameAsFormer(codec, *former, words, rng.next() % words.size(), n, name + " cut anywhere");
        std::vector<uint16_t> bad(words);
        codecBlocks::flipSomeBits(bad, rng);
        expectSameAsFormer(codec, *former, bad, bad.size(), n, name + " damaged");
    }
}
