// The TIFF reader against tifffile: sample stacks, written fixtures in both byte orders, strip
// layouts and damaged files.

#include "lib/QvNeuron/ns/src/image/tiff.h"

#include "lib/QvNeuron/ns/src/std/nscpu.h"

#include "tests/support/pythonPeer.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>

namespace {

// A minimal TIFF writer for fixtures: one IFD per page, one strip per page (or the given rows per
// strip), with the values laid out as the test asks.
struct TiffFixture {
    bool big = false;
    std::vector<uint8_t> bytes;
    void u16(uint16_t v)
    {
        if (big)
            bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    void u32(uint32_t v)
    {
        if (big)
            bytes.insert(bytes.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    // Overwrites the word at `at` in the file's byte order.
    void put32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            bytes[at + size_t(k)] = uint8_t(v >> (big ? 24 - 8 * k : 8 * k));
    }
    // The samples from `first` up to `end`, of `bytesPerSample` bytes each, written in place: the
    // large stacks' fixtures written a sample at a time took most of their test's time under the
    // sanitizers.
    void samples(const std::vector<uint16_t>& s, size_t first, size_t end, uint32_t bytesPerSample)
    {
        size_t at = bytes.size();
        bytes.resize(at + (end - first) * bytesPerSample);
        uint8_t* out = bytes.data() + at;
        for (size_t i = first; i < end; ++i) {
            const uint16_t v = s[i];
            if (bytesPerSample == 1) {
                *out++ = uint8_t(v);
            } else {
                *out++ = uint8_t(big ? v >> 8 : v);
                *out++ = uint8_t(big ? v : v >> 8);
            }
        }
    }
};

struct TiffPage {
    uint32_t width = 0, height = 0, bits = 8;
    std::vector<uint16_t> samples;
    uint32_t rowsPerStrip = 0; // 0: one strip
    std::string description;
    uint16_t compression = 1;
    uint32_t spp = 1;
    uint16_t maxSample = 0; // MaxSampleValue; 0: none
    bool stripsBackwards = false; // the last strip first in the file
    uint32_t gapAfterStrip = 0;   // bytes between one strip and the next in the file
};

std::string tiffBuild(const std::vector<TiffPage>& pages, bool big)
{
    TiffFixture f;
    f.big = big;
    f.bytes = big ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
    f.u16(42);
    size_t nextAt = f.bytes.size();
    f.u32(0);
    for (const TiffPage& p : pages) {
        const uint32_t bps = p.bits == 8 ? 1 : 2;
        // Pixel data first.
        const uint32_t rows = p.rowsPerStrip ? p.rowsPerStrip : p.height;
        std::vector<uint32_t> offsets, counts;
        for (uint32_t y = 0; y < p.height; y += rows) {
            offsets.push_back(0);
            counts.push_back(std::min(rows, p.height - y) * p.width * bps * p.spp);
        }
        for (size_t k = 0; k < offsets.size(); ++k) {
            const size_t strip = p.stripsBackwards ? offsets.size() - 1 - k : k;
            const size_t y = strip * rows, n = counts[strip] / (p.width * bps * p.spp);
            offsets[strip] = uint32_t(f.bytes.size());
            f.samples(p.samples, y * p.width * p.spp, (y + n) * p.width * p.spp, bps);
            f.bytes.resize(f.bytes.size() + p.gapAfterStrip, 0xEE);
        }
        uint32_t offArray = 0, cntArray = 0, descAt = 0;
        if (offsets.size() > 1) {
            offArray = uint32_t(f.bytes.size());
            for (uint32_t o : offsets)
                f.u32(o);
            cntArray = uint32_t(f.bytes.size());
            for (uint32_t c : counts)
                f.u32(c);
        }
        if (p.description.size() + 1 > 4) {
            descAt = uint32_t(f.bytes.size());
            f.bytes.insert(f.bytes.end(), p.description.begin(), p.description.end());
            f.bytes.push_back(0);
        }
        if (f.bytes.size() % 2)
            f.bytes.push_back(0);
        f.put32(nextAt, uint32_t(f.bytes.size()));
        struct Entry {
            uint16_t tag, type;
            uint32_t count, value;
            bool isShort;
        };
        std::vector<Entry> e = {{256, 4, 1, p.width, false}, {257, 4, 1, p.height, false}, {258, 3, p.spp, p.bits, true},
                                {259, 3, 1, p.compression, true}, {262, 3, 1, 1, true}};
        if (!p.description.empty())
            e.push_back({270, 2, uint32_t(p.description.size() + 1), descAt, false});
        e.push_back({273, 4, uint32_t(offsets.size()), offsets.size() > 1 ? offArray : offsets[0], false});
        e.push_back({279, 4, uint32_t(counts.size()), counts.size() > 1 ? cntArray : counts[0], false});
        if (p.maxSample)
            e.push_back({281, 3, 1, p.maxSample, true});
        f.u16(uint16_t(e.size()));
        for (const Entry& x : e) {
            f.u16(x.tag);
            f.u16(x.type);
            f.u32(x.count);
            if (x.tag == 270 && x.count <= 4) {
                std::string s = p.description;
                s.resize(4, '\0');
                f.bytes.insert(f.bytes.end(), s.begin(), s.end());
            } else if (x.isShort) {
                f.u16(uint16_t(x.value));
                f.u16(0);
            } else {
                f.u32(x.value);
            }
        }
        nextAt = f.bytes.size();
        f.u32(0);
    }
    return std::string(f.bytes.begin(), f.bytes.end());
}

std::string tiffWrite(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const std::string p = dir.filePath(QString::fromUtf8(name)).toStdString();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

TiffPage tiffRamp(uint32_t w, uint32_t h, uint32_t bits, uint16_t base)
{
    TiffPage p;
    p.width = w;
    p.height = h;
    p.bits = bits;
    for (uint32_t i = 0; i < w * h; ++i)
        p.samples.push_back(uint16_t(bits == 8 ? (base + i) & 0xFF : base + i * 7));
    return p;
}

} // namespace

// The TIFF module's own tables, as the module starts with them. These tests hand the module
// their own user data (counters, progress lists), which only the plain C table leaves alone:
// once another test of the process has installed the library's file hooks, tiff_io takes the
// user data for the library's progress-and-file pair, and a counter read as an NsFile is a
// misaligned access (UBSan) or worse. Each test runs on the plain table and puts back the one
// it found.
const TiffIo kNsTiffPlainIo = tiff_io;

class NsTiffReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        found_ = tiff_io;
        tiff_io = kNsTiffPlainIo;
    }
    void TearDown() override { tiff_io = found_; }

private:
    TiffIo found_{};
};

TEST_F(NsTiffReader, bothByteOrdersGiveTheSameSixteenBitPixels)
{
    QTemporaryDir dir;
    const std::vector<TiffPage> pages = {tiffRamp(5, 3, 16, 1000), tiffRamp(5, 3, 16, 2000)};
    TiffFile little, big;
    tiff_file_construct(&little, nullptr);
    tiff_file_construct(&big, nullptr);
    ASSERT_EQ(tiff_file_read(&little, tiffWrite(dir, "le.tif", tiffBuild(pages, false)).c_str(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tiff_file_read(&big, tiffWrite(dir, "be.tif", tiffBuild(pages, true)).c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(little.width, 5u);
    EXPECT_EQ(little.height, 3u);
    EXPECT_EQ(little.length, 2u);
    EXPECT_EQ(little.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U16));
    EXPECT_EQ(std::memcmp(little.pixels, big.pixels, 5 * 3 * 2 * 2), 0);
    EXPECT_EQ(static_cast<uint16_t*>(little.pixels)[15], 2000u);
    EXPECT_EQ(little.max_value, 2000u + 14 * 7);
    EXPECT_EQ(big.max_value, little.max_value);
    tiff_file_destruct(&little, nullptr);
    tiff_file_destruct(&big, nullptr);
}

// A stack whose first page says MaxSampleValue 4095 and whose second says nothing is one 16-bit
// stack: it was refused as pages of two depths.
TEST_F(NsTiffReader, pagesThatDifferOnlyInMaxSampleValueAreOneSixteenBitStack)
{
    QTemporaryDir dir;
    TiffPage first = tiffRamp(4, 3, 16, 100);
    first.maxSample = 4095;
    TiffPage second = tiffRamp(4, 3, 16, 5000);
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    ASSERT_EQ(tiff_file_read(&f, tiffWrite(dir, "mixed.tif", tiffBuild({first, second}, true)).c_str(), nullptr, nullptr,
                             nullptr),
              0);
    EXPECT_EQ(f.length, 2u);
    EXPECT_EQ(f.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U16));
    EXPECT_EQ(f.pixel_info.significant_bits, 16u);
    EXPECT_EQ(static_cast<uint16_t*>(f.pixels)[12], 5000u);
    EXPECT_EQ(f.max_value, 5000u + 11 * 7);
    tiff_file_destruct(&f, nullptr);
    // Every page saying 4095: a 12-bit stack, as the program's own 12-bit files read back.
    second = tiffRamp(4, 3, 16, 200);
    second.maxSample = 4095;
    tiff_file_construct(&f, nullptr);
    ASSERT_EQ(tiff_file_read(&f, tiffWrite(dir, "twelve.tif", tiffBuild({first, second}, false)).c_str(), nullptr, nullptr,
                             nullptr),
              0);
    EXPECT_EQ(f.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U12));
    EXPECT_EQ(static_cast<uint16_t*>(f.pixels)[12], 200u);
    tiff_file_destruct(&f, nullptr);
}

TEST_F(NsTiffReader, stripsAndTextsInTheValueWordOrAtAnOffset)
{
    QTemporaryDir dir;
    TiffPage one = tiffRamp(4, 6, 12, 3000);
    one.description = "abcd"; // five bytes with the NUL: at an offset
    TiffPage split = one;
    split.rowsPerStrip = 2;
    split.description = "xyz"; // four bytes: in the value word
    TiffFile a, b;
    tiff_file_construct(&a, nullptr);
    tiff_file_construct(&b, nullptr);
    ASSERT_EQ(tiff_file_read(&a, tiffWrite(dir, "a.tif", tiffBuild({one}, false)).c_str(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tiff_file_read(&b, tiffWrite(dir, "b.tif", tiffBuild({split}, true)).c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(a.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U12));
    EXPECT_EQ(a.pixel_info.significant_bits, 12u);
    EXPECT_EQ(std::memcmp(a.pixels, b.pixels, 4 * 6 * 2), 0);
    EXPECT_EQ(static_cast<uint16_t*>(a.pixels)[1], 3007u); // words are not shifted
    EXPECT_EQ(a.max_value, 0u);
    EXPECT_STREQ(a.image_description, "abcd");
    EXPECT_STREQ(b.image_description, "xyz");
    tiff_file_destruct(&a, nullptr);
    tiff_file_destruct(&b, nullptr);
}

TEST_F(NsTiffReader, refusalsByCode)
{
    QTemporaryDir dir;
    TiffPage compressed = tiffRamp(4, 4, 8, 0);
    compressed.compression = 5;
    TiffPage rgb = tiffRamp(4, 4, 8, 0);
    rgb.spp = 3;
    rgb.samples.resize(48, 1);
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {{"sizes.tif", tiffBuild({tiffRamp(4, 4, 8, 0), tiffRamp(2, 2, 8, 0)}, false), TIFF_ERROR_UNSUPPORTED},
                 {"lzw.tif", tiffBuild({compressed}, false), TIFF_ERROR_COMPRESSED},
                 {"rgb.tif", tiffBuild({rgb}, false), TIFF_ERROR_UNSUPPORTED},
                 {"mark.tif", "XX*\0\0\0\0\0", TIFF_ERROR_FORMAT},
                 {"short.tif", "II", TIFF_ERROR_READ}};
    for (const auto& c : cases) {
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        EXPECT_EQ(tiff_file_read(&f, tiffWrite(dir, c.name, c.bytes).c_str(), nullptr, nullptr, nullptr), c.code) << c.name;
        EXPECT_EQ(f.pixels, nullptr);
        tiff_file_destruct(&f, nullptr);
    }
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    EXPECT_EQ(tiff_file_read(&f, dir.filePath("none.tif").toStdString().c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_OPEN);
    std::vector<uint8_t> small(4 * 4 - 1);
    EXPECT_EQ(tiff_file_read_into(&f, tiffWrite(dir, "ok.tif", tiffBuild({tiffRamp(4, 4, 8, 0)}, false)).c_str(), small.data(),
                                  small.size(), nullptr, nullptr, nullptr),
              TIFF_ERROR_BUFFER);
    small.resize(16);
    EXPECT_EQ(tiff_file_read_into(&f, dir.filePath("ok.tif").toStdString().c_str(), small.data(), small.size(), nullptr, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(small[15], 15);
    EXPECT_EQ(f.pixels, nullptr);
    tiff_file_destruct(&f, nullptr);
}

// Damaged files: an IFD chain that loops, a text entry of count 0 and strips that do not hold a
// page are refused as format errors instead of hanging, asserting or overrunning callers.
TEST_F(NsTiffReader, loopsEmptyTextsAndShortStripsAreFormatErrors)
{
    QTemporaryDir dir;
    std::string loop = tiffBuild({tiffRamp(4, 4, 8, 0)}, false);
    // Point the IFD's next offset back at itself.
    uint32_t ifd;
    std::memcpy(&ifd, loop.data() + 4, 4);
    uint16_t n;
    std::memcpy(&n, loop.data() + ifd, 2);
    std::memcpy(loop.data() + ifd + 2 + 12 * n, &ifd, 4);

    TiffPage described = tiffRamp(4, 4, 8, 0);
    described.description = "abc";
    std::string empty = tiffBuild({described}, false);
    std::memcpy(&ifd, empty.data() + 4, 4);
    for (size_t at = ifd + 2; at + 12 <= empty.size(); at += 12) {
        uint16_t tag;
        std::memcpy(&tag, empty.data() + at, 2);
        if (tag == 270) {
            const uint32_t zero = 0;
            std::memcpy(empty.data() + at + 4, &zero, 4);
        }
    }

    std::string shortStrip = tiffBuild({tiffRamp(4, 4, 8, 0)}, false);
    std::memcpy(&ifd, shortStrip.data() + 4, 4);
    std::memcpy(&n, shortStrip.data() + ifd, 2);
    for (size_t k = 0; k < n; ++k) {
        uint16_t tag;
        std::memcpy(&tag, shortStrip.data() + ifd + 2 + 12 * k, 2);
        if (tag == 279) {
            const uint32_t fewer = 10;
            std::memcpy(shortStrip.data() + ifd + 2 + 12 * k + 8, &fewer, 4);
        }
    }
    for (const auto& [name, bytes] : {std::pair{"loop.tif", loop}, {"empty.tif", empty}, {"strip.tif", shortStrip}}) {
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        EXPECT_EQ(tiff_file_read(&f, tiffWrite(dir, name, bytes).c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_FORMAT) << name;
        tiff_file_destruct(&f, nullptr);
    }
}

TEST_F(NsTiffReader, cancelReturnsSuccessWithoutPixels)
{
    QTemporaryDir dir;
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    const std::string p = tiffWrite(dir, "c.tif", tiffBuild({tiffRamp(4, 4, 8, 0), tiffRamp(4, 4, 8, 9)}, false));
    EXPECT_EQ(tiff_file_read(&f, p.c_str(), [](void*) { return true; }, nullptr, nullptr), 0);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.length, 2u);
    tiff_file_destruct(&f, nullptr);
}

TEST_F(NsTiffReader, sampleStacksMatchTifffile)
{
    const std::string dir = std::string(QV_SAMPLES_DIR) + "/tiff/";
    // Packed 12-bit samples (one and a half bytes each) do not hold a page of 16-bit words.
    TiffFile packed;
    tiff_file_construct(&packed, nullptr);
    EXPECT_EQ(tiff_file_read(&packed, (dir + "pillow_12bit.cropped.tif").c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_FORMAT);
    tiff_file_destruct(&packed, nullptr);
    // 1-bit pages and colour are outside the module.
    for (const char* name : {"pillow_multipage.tiff", "pillow_hopper_lzw.tif", "pillow_tiff_strip_planar_16bit_RGB.tiff"}) {
        TiffFile other;
        tiff_file_construct(&other, nullptr);
        EXPECT_EQ(tiff_file_read(&other, (dir + name).c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_UNSUPPORTED) << name;
        tiff_file_destruct(&other, nullptr);
    }
    for (const char* name : {"pillow_16bit.cropped.tif", "pillow_16bit.MM.cropped.tif", "pillow_8bit.s.tif",
                             "ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", "ijtiff_2ch_ij_hyperstack.tif"}) {
        const std::string path = dir + name;
        std::string peer;
        ASSERT_TRUE(runPython("-c 'import sys, tifffile, hashlib; a = tifffile.imread(sys.argv[1]); "
                              "a = a.reshape((-1,) + a.shape[-2:]); "
                              "print(a.shape[0], a.shape[1], a.shape[2], a.dtype.itemsize, int(a.max()), "
                              "hashlib.md5(a.astype(a.dtype.newbyteorder(\"<\")).tobytes()).hexdigest())' '" +
                                  path + "'",
                              "", &peer))
            << name << peer;
        std::istringstream in(peer);
        uint64_t pages, h, w, bytes, maxValue;
        std::string md5;
        in >> pages >> h >> w >> bytes >> maxValue >> md5;
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        const int r = tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_EQ(r, 0) << name;
        EXPECT_EQ(f.length, pages) << name;
        EXPECT_EQ(f.height, h) << name;
        EXPECT_EQ(f.width, w) << name;
        EXPECT_EQ(f.pixel_info.bits_per_pixel / 8, bytes) << name;
        std::string ours;
        ASSERT_TRUE(runPython("-c 'import sys, hashlib; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())'",
                              std::string(static_cast<const char*>(f.pixels), f.width * f.height * f.length * bytes), &ours));
        EXPECT_EQ(ours.substr(0, 32), md5) << name;
        if (bytes == 2 && f.pixel_info.pixel_type == TIFF_PIXEL_LUM_U16) {
            EXPECT_EQ(f.max_value, maxValue) << name;
        }
        tiff_file_destruct(&f, nullptr);
    }
}

TEST_F(NsTiffReader, lsmSizesMatchTifffile)
{
    const std::string path = std::string(QV_SAMPLES_DIR) + "/lsm/jimpipeline_test.lsm";
    std::string peer;
    ASSERT_TRUE(runPython("-c 'import sys, tifffile; t = tifffile.TiffFile(sys.argv[1]); m = t.lsm_metadata; "
                          "print(m[\"DimensionX\"], m[\"DimensionY\"], m[\"DimensionZ\"], m[\"DimensionChannels\"], "
                          "m[\"VoxelSizeX\"] * 1e6, m[\"VoxelSizeZ\"] * 1e6)' '" +
                              path + "'",
                          "", &peer))
        << peer;
    std::istringstream in(peer);
    uint32_t x, y, z, channels;
    double vx, vz;
    in >> x >> y >> z >> channels >> vx >> vz;
    TiffFile f;
    tiff_file_construct_lsm(&f);
    const int r = tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(r == 0 || r == TIFF_ERROR_UNSUPPORTED) << r;
    if (r == 0) {
        ASSERT_NE(f.lsm_info, nullptr);
        EXPECT_EQ(f.lsm_info->magic, 0x0400494Cu);
        EXPECT_EQ(f.lsm_info->dim_x, x);
        EXPECT_EQ(f.lsm_info->dim_y, y);
        EXPECT_EQ(f.lsm_info->dim_z, z);
        EXPECT_EQ(f.lsm_info->num_channels, channels);
        EXPECT_NEAR(f.lsm_info->voxel_size_x, vx, 1e-9);
        EXPECT_NEAR(f.lsm_info->voxel_size_z, vz, 1e-9);
        EXPECT_EQ(f.width, x);
        EXPECT_EQ(f.height, y);
    }
    tiff_file_destruct(&f, nullptr);
}

namespace {

// Stacks of 10 MB or more are read by several threads; these are just above that.
TiffPage tiffNoise(uint32_t w, uint32_t h, uint32_t bits, uint32_t rowsPerStrip, std::mt19937& random)
{
    TiffPage p;
    p.width = w;
    p.height = h;
    p.bits = bits;
    p.rowsPerStrip = rowsPerStrip;
    std::uniform_int_distribution<uint32_t> value(0, bits == 8 ? 0xFF : 0xFFFF);
    p.samples.resize(size_t(w) * h);
    for (uint16_t& s : p.samples)
        s = uint16_t(value(random));
    return p;
}

std::vector<uint8_t> tiffExpected(const std::vector<TiffPage>& pages)
{
    TiffFixture out;
    for (const TiffPage& p : pages)
        out.samples(p.samples, 0, p.samples.size(), p.bits == 8 ? 1 : 2);
    return out.bytes;
}

// Forwards to the plain table through handles of its own, so that the reader cannot take the
// plain handle's descriptor and goes through the table for every strip.
struct TiffWrapped {
    void* inner;
};
TiffIo tiffPlainTable;
TiffIo tiffWrappingTable()
{
    tiffPlainTable = tiff_io;
    TiffIo t = tiff_io;
    t.open = [](const char* name, const char* mode, void* user) -> void* {
        void* inner = tiffPlainTable.open(name, mode, user);
        return inner ? new TiffWrapped{inner} : nullptr;
    };
    t.close = [](void* h, void* user) {
        const int r = tiffPlainTable.close(static_cast<TiffWrapped*>(h)->inner, user);
        delete static_cast<TiffWrapped*>(h);
        return r;
    };
    t.read = [](void* b, uint64_t s, uint64_t c, void* h, void* user) {
        return tiffPlainTable.read(b, s, c, static_cast<TiffWrapped*>(h)->inner, user);
    };
    t.seek = [](void* h, uint64_t off, int forward, int origin, void* user) {
        return tiffPlainTable.seek(static_cast<TiffWrapped*>(h)->inner, off, forward, origin, user);
    };
    t.tell = [](void* h, uint64_t* pos, void* user) { return tiffPlainTable.tell(static_cast<TiffWrapped*>(h)->inner, pos, user); };
    return t;
}

// Points the strip of the last page (one strip per page) at the given offset.
void tiffMoveLastStrip(std::string& bytes, uint32_t offset)
{
    uint32_t ifd, last = 0;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    while (ifd) {
        last = ifd;
        uint16_t n;
        std::memcpy(&n, bytes.data() + ifd, 2);
        std::memcpy(&ifd, bytes.data() + last + 2 + 12 * n, 4);
    }
    uint16_t n;
    std::memcpy(&n, bytes.data() + last, 2);
    for (uint16_t k = 0; k < n; ++k) {
        uint16_t tag;
        std::memcpy(&tag, bytes.data() + last + 2 + 12 * k, 2);
        if (tag == 273)
            std::memcpy(bytes.data() + last + 2 + 12 * k + 8, &offset, 4);
    }
}

} // namespace

// Large stacks in both byte orders, with strips shorter and longer than the pieces the readers
// share, an odd strip length, and with and without a progress function: the pixels and the largest
// sample are the file's, and the same as read strip by strip through the table.
TEST_F(NsTiffReader, largeStacksReadTheSameByPositionAndThroughTheTable)
{
    QTemporaryDir dir;
    std::mt19937 random(40);
    const struct {
        const char* name;
        uint32_t width, height, bits, rowsPerStrip;
        bool big, withProgress;
    } cases[] = {{"le16.tif", 512, 1024, 16, 48, false, false}, {"be16.tif", 512, 1024, 16, 48, true, true},
                 {"be16one.tif", 512, 1024, 16, 0, true, false}, {"le8odd.tif", 1001, 1001, 8, 0, false, true}};
    for (const auto& c : cases) {
        std::vector<TiffPage> pages;
        for (int k = 0; k < 11; ++k)
            pages.push_back(tiffNoise(c.width, c.height, c.bits, c.rowsPerStrip, random));
        pages[7].samples[12345] = c.bits == 8 ? 0xFF : 0xFFFE; // the largest sample, in one page only
        for (TiffPage& p : pages)
            for (uint16_t& s : p.samples)
                if (c.bits != 8 && s == 0xFFFF)
                    s = 0xFFFD;
        const std::vector<uint8_t> expected = tiffExpected(pages);
        const std::string path = tiffWrite(dir, c.name, tiffBuild(pages, c.big));
        std::vector<float> reported;
        auto progress = [](void* user, float percent) { static_cast<std::vector<float>*>(user)->push_back(percent); };
        TiffFile plain, table;
        tiff_file_construct(&plain, nullptr);
        tiff_file_construct(&table, nullptr);
        ASSERT_EQ(tiff_file_read(&plain, path.c_str(), nullptr, c.withProgress ? +progress : nullptr, &reported), 0) << c.name;
        const TiffIo saved = tiff_io;
        tiff_io = tiffWrappingTable();
        const int throughTable = tiff_file_read(&table, path.c_str(), nullptr, nullptr, nullptr);
        tiff_io = saved;
        ASSERT_EQ(throughTable, 0) << c.name;
        ASSERT_EQ(plain.length, pages.size()) << c.name;
        EXPECT_EQ(std::memcmp(plain.pixels, expected.data(), expected.size()), 0) << c.name;
        EXPECT_EQ(std::memcmp(table.pixels, expected.data(), expected.size()), 0) << c.name;
        EXPECT_EQ(plain.max_value, c.bits == 8 ? 0u : 0xFFFEu) << c.name;
        EXPECT_EQ(table.max_value, plain.max_value) << c.name;
        if (c.withProgress) {
            ASSERT_EQ(reported.size(), pages.size()) << c.name;
            EXPECT_FLOAT_EQ(reported[1], 100.0f / float(pages.size())) << c.name;
        }
        tiff_file_destruct(&plain, nullptr);
        tiff_file_destruct(&table, nullptr);
    }
}

// The largest sample of a 16-bit page, planted at the start, across the vector blocks' lanes and
// in the words after the last whole block, among samples of every other value below it (half of
// them with the top bit set), in both byte orders, read into buffers that start at every few bytes
// past a cache line: the reader's 512-bit, 256-bit and baseline scans all find it, whether it lies
// in the words before the scan's first aligned load or after, and leave the pixels as written.
TEST_F(NsTiffReader, largestSampleFoundByEveryVectorScanWhereverItLies)
{
    QTemporaryDir dir;
    std::mt19937 random(43);
    std::uniform_int_distribution<uint32_t> below(0, 0xFFEF);
    struct Restore {
        ~Restore()
        {
            ns_cpu_force_baseline(false);
            ns_cpu_force_avx2(false);
        }
    } restore;
    enum Path { Avx512, Avx2, Baseline };
    for (const uint32_t words : {63u, 64u, 129u, 200u, 1000u, 4097u}) {
        std::vector<uint32_t> places = {0,  7,  8,  15, 16, 24, 31, 32, 62, 127, 128, words - 1, words / 64 * 64, words / 64 * 64 - 1,
                                        words / 128 * 128, words / 128 * 128 - 1};
        for (const uint32_t at : places) {
            if (at >= words)
                continue;
            TiffPage page;
            page.width = words;
            page.height = 1;
            page.bits = 16;
            page.samples.resize(words);
            for (uint16_t& s : page.samples)
                s = uint16_t(below(random));
            page.samples[at] = 0xFFF0;
            const std::vector<uint8_t> expected = tiffExpected({page});
            for (const bool big : {false, true}) {
                const std::string path = tiffWrite(dir, "top.tif", tiffBuild({page}, big));
                for (const Path scan : {Avx512, Avx2, Baseline}) {
                    ns_cpu_force_avx2(scan == Avx2);
                    ns_cpu_force_baseline(scan == Baseline);
                    TiffFile f;
                    tiff_file_construct(&f, nullptr);
                    ASSERT_EQ(tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr), 0) << words << " " << at;
                    EXPECT_EQ(f.max_value, 0xFFF0u) << words << " " << at << " big " << big << " scan " << scan;
                    EXPECT_EQ(std::memcmp(f.pixels, expected.data(), expected.size()), 0) << words << " " << at;
                    tiff_file_destruct(&f, nullptr);
                    // Into the caller's buffer at each even distance from a 64-byte line.
                    std::vector<uint8_t> block(expected.size() + 128);
                    const size_t line = (64 - reinterpret_cast<uintptr_t>(block.data()) % 64) % 64;
                    for (const size_t past : {2u, 6u, 16u, 34u, 62u}) {
                        uint8_t* into = block.data() + line + past;
                        tiff_file_construct(&f, nullptr);
                        ASSERT_EQ(tiff_file_read_into(&f, path.c_str(), into, expected.size(), nullptr, nullptr, nullptr), 0)
                            << words << " " << at << " past " << past;
                        EXPECT_EQ(f.max_value, 0xFFF0u) << words << " " << at << " big " << big << " scan " << scan << " past " << past;
                        EXPECT_EQ(std::memcmp(into, expected.data(), expected.size()), 0) << words << " " << at << " past " << past;
                        tiff_file_destruct(&f, nullptr);
                    }
                }
            }
        }
    }
}

// Directories whose strip arrays and texts are longer than the reader's block, and whose fields
// fall across the block's edges at one place or another: read through the file's descriptor,
// they give the pixels and texts as written and as the table's stream reads them.
TEST_F(NsTiffReader, directoriesLongerThanABlockReadAsThroughTheTable)
{
    QTemporaryDir dir;
    std::mt19937 random(44);
    std::vector<TiffPage> pages;
    for (uint32_t k = 0; k < 5; ++k) {
        TiffPage p = tiffNoise(37, 1500, 16, 1, random);
        // Texts of lengths that move each later directory to another place against the blocks.
        p.description = std::string(3000 + 1111 * k, char('a' + k));
        pages.push_back(p);
    }
    // Many small pages, a directory every 108 bytes: the reader's blocks follow each other through
    // the file, and their edges fall inside fields of every kind and at every byte of them.
    std::vector<TiffPage> small;
    for (uint32_t k = 0; k < 300; ++k)
        small.push_back(tiffNoise(3, 3, 16, 0, random));
    for (const std::vector<TiffPage>* stack : {&pages, &small}) {
        for (const bool big : {false, true}) {
            const std::vector<uint8_t> expected = tiffExpected(*stack);
            const std::string path = tiffWrite(dir, "long.tif", tiffBuild(*stack, big));
            TiffFile plain, table;
            tiff_file_construct(&plain, nullptr);
            tiff_file_construct(&table, nullptr);
            ASSERT_EQ(tiff_file_read(&plain, path.c_str(), nullptr, nullptr, nullptr), 0) << big;
            const TiffIo saved = tiff_io;
            tiff_io = tiffWrappingTable();
            const int throughTable = tiff_file_read(&table, path.c_str(), nullptr, nullptr, nullptr);
            tiff_io = saved;
            ASSERT_EQ(throughTable, 0) << big;
            ASSERT_EQ(plain.length, stack->size()) << big;
            EXPECT_EQ(std::memcmp(plain.pixels, expected.data(), expected.size()), 0) << big;
            EXPECT_EQ(std::memcmp(table.pixels, expected.data(), expected.size()), 0) << big;
            if (!(*stack)[0].description.empty()) {
                ASSERT_NE(plain.image_description, nullptr);
                EXPECT_EQ(std::string(plain.image_description), (*stack)[0].description) << big;
                EXPECT_STREQ(plain.image_description, table.image_description) << big;
            }
            EXPECT_EQ(plain.max_value, table.max_value) << big;
            tiff_file_destruct(&plain, nullptr);
            tiff_file_destruct(&table, nullptr);
        }
    }
}

// A truncated stack whose last strip runs past the end of the file, or starts beyond it, is a read
// error, small (one reader) or large (several), and never returns bytes from past the end.
TEST_F(NsTiffReader, truncatedStripsAreReadErrors)
{
    QTemporaryDir dir;
    std::mt19937 random(41);
    for (const uint32_t side : {16u, 1024u}) {
        std::vector<TiffPage> pages;
        for (int k = 0; k < 6; ++k)
            pages.push_back(tiffNoise(side, side, 16, 0, random));
        const std::string whole = tiffBuild(pages, false);
        for (const uint32_t offset : {uint32_t(whole.size() - 100), uint32_t(whole.size() + 4096)}) {
            std::string cut = whole;
            tiffMoveLastStrip(cut, offset);
            const std::string path = tiffWrite(dir, "cut.tif", cut);
            TiffFile f;
            tiff_file_construct(&f, nullptr);
            EXPECT_EQ(tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_READ) << side << " " << offset;
            EXPECT_EQ(f.pixels, nullptr);
            std::vector<uint8_t> buffer(size_t(side) * side * 2 * pages.size());
            EXPECT_EQ(tiff_file_read_into(&f, path.c_str(), buffer.data(), buffer.size(), nullptr, nullptr, nullptr), TIFF_ERROR_READ)
                << side << " " << offset;
            int cancels = 0;
            auto later = [](void* user) { return ++*static_cast<int*>(user) > 100; };
            EXPECT_EQ(tiff_file_read(&f, path.c_str(), later, nullptr, &cancels), TIFF_ERROR_READ) << side << " " << offset;
            // The strips are measured against the file before any page is read, so a cancel
            // asked before the damaged page never comes: the read is refused as damaged.
            cancels = 0;
            auto beforeLast = [](void* user) { return ++*static_cast<int*>(user) == 6; };
            EXPECT_EQ(tiff_file_read(&f, path.c_str(), beforeLast, nullptr, &cancels), TIFF_ERROR_READ) << side << " " << offset;
            EXPECT_EQ(f.pixels, nullptr);
            tiff_file_destruct(&f, nullptr);
        }
    }
}

namespace {

// Keeps the calling thread on the first CPU it may run on until the end of the scope, as a process
// pinned to one core is: the reader then reads alone.
struct TiffOneCpu {
    cpu_set_t found;
    bool pinned = false;
    TiffOneCpu()
    {
        CPU_ZERO(&found);
        if (sched_getaffinity(0, sizeof found, &found) != 0)
            return;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &found)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                pinned = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
    }
    ~TiffOneCpu()
    {
        if (pinned)
            sched_setaffinity(0, sizeof found, &found);
    }
};

} // namespace

// Large stacks read on one CPU, where the reader reads alone in pieces of its own size, and with
// helpers: strips that follow each other (read as one run, cut into pieces), strips stored last
// first, strips with bytes between them, one strip of a page longer than several pieces, in both
// byte orders and at 8 bits. The pixels and the largest sample are the file's either way, and a
// strip moved past the end of the file is still a read error.
TEST_F(NsTiffReader, largeStacksReadAloneOrWithHelpersInEveryStripLayout)
{
    QTemporaryDir dir;
    std::mt19937 random(45);
    const struct {
        const char* name;
        uint32_t width, height, bits, rowsPerStrip;
        bool big, backwards;
        uint32_t gap;
    } cases[] = {{"runs.tif", 512, 1024, 16, 48, false, false, 0},     {"backwards.tif", 512, 1024, 16, 40, true, true, 0},
                 {"gaps.tif", 512, 1024, 16, 72, false, false, 6},     {"gapsback.tif", 500, 1000, 16, 130, true, true, 2},
                 {"onestrip.tif", 1024, 1024, 16, 0, true, false, 0}, {"eight.tif", 1001, 1001, 8, 100, false, true, 3}};
    for (const auto& c : cases) {
        std::vector<TiffPage> pages;
        for (int k = 0; k < 9; ++k) {
            pages.push_back(tiffNoise(c.width, c.height, c.bits, c.rowsPerStrip, random));
            pages.back().stripsBackwards = c.backwards;
            pages.back().gapAfterStrip = c.gap;
        }
        for (TiffPage& p : pages)
            for (uint16_t& s : p.samples)
                if (c.bits != 8 && s >= 0xFFF0)
                    s = 0x1234;
        pages[6].samples[pages[6].samples.size() - 3] = c.bits == 8 ? 0xFF : 0xFFF7; // in the last strip of a late page
        const std::vector<uint8_t> expected = tiffExpected(pages);
        const std::string whole = tiffBuild(pages, c.big);
        const std::string path = tiffWrite(dir, c.name, whole);
        for (const bool alone : {true, false}) {
            std::optional<TiffOneCpu> pin;
            if (alone)
                pin.emplace();
            std::vector<uint8_t> buffer(expected.size() + 2);
            TiffFile f;
            tiff_file_construct(&f, nullptr);
            ASSERT_EQ(tiff_file_read_into(&f, path.c_str(), buffer.data() + 2, expected.size(), nullptr, nullptr, nullptr), 0)
                << c.name << " alone " << alone;
            EXPECT_EQ(std::memcmp(buffer.data() + 2, expected.data(), expected.size()), 0) << c.name << " alone " << alone;
            EXPECT_EQ(f.max_value, c.bits == 8 ? 0u : 0xFFF7u) << c.name << " alone " << alone;
            tiff_file_destruct(&f, nullptr);
        }
    }
    // Truncated, read alone: the strip past the end is refused before any piece is read.
    std::vector<TiffPage> pages;
    for (int k = 0; k < 6; ++k)
        pages.push_back(tiffNoise(1024, 1024, 16, 0, random));
    std::string cut = tiffBuild(pages, false);
    tiffMoveLastStrip(cut, uint32_t(cut.size() - 100));
    const std::string path = tiffWrite(dir, "cutalone.tif", cut);
    TiffOneCpu pin;
    std::vector<uint8_t> buffer(size_t(1024) * 1024 * 2 * pages.size());
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    EXPECT_EQ(tiff_file_read_into(&f, path.c_str(), buffer.data(), buffer.size(), nullptr, nullptr, nullptr), TIFF_ERROR_READ);
    tiff_file_destruct(&f, nullptr);
}

// A cancel between the pages of a large stack ends the read with success and no pixels.
TEST_F(NsTiffReader, cancelBetweenPagesOfALargeStack)
{
    QTemporaryDir dir;
    std::mt19937 random(42);
    std::vector<TiffPage> pages;
    for (int k = 0; k < 6; ++k)
        pages.push_back(tiffNoise(1024, 1024, 16, 64, random));
    const std::string path = tiffWrite(dir, "stack.tif", tiffBuild(pages, true));
    int asked = 0;
    auto third = [](void* user) { return ++*static_cast<int*>(user) >= 3; };
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    EXPECT_EQ(tiff_file_read(&f, path.c_str(), third, nullptr, &asked), 0);
    EXPECT_EQ(asked, 3); // before pages 0, 1 and 2, where the read stops
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.length, pages.size());
    tiff_file_destruct(&f, nullptr);
}

namespace {

// The byte position of the entry with `tag` in the `page`th directory of a little-endian fixture.
size_t tiffEntryAt(const std::string& bytes, int page, uint16_t tag)
{
    uint32_t ifd;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    for (int k = 0; k < page; ++k) {
        uint16_t n;
        std::memcpy(&n, bytes.data() + ifd, 2);
        std::memcpy(&ifd, bytes.data() + ifd + 2 + 12 * size_t(n), 4);
    }
    uint16_t n;
    std::memcpy(&n, bytes.data() + ifd, 2);
    for (uint16_t k = 0; k < n; ++k) {
        uint16_t t;
        std::memcpy(&t, bytes.data() + ifd + 2 + 12 * size_t(k), 2);
        if (t == tag)
            return ifd + 2 + 12 * size_t(k);
    }
    return 0;
}

// The position of the next-directory offset of the `page`th directory.
size_t tiffNextAt(const std::string& bytes, int page)
{
    uint32_t ifd;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    for (int k = 0;; ++k) {
        uint16_t n;
        std::memcpy(&n, bytes.data() + ifd, 2);
        const size_t at = ifd + 2 + 12 * size_t(n);
        if (k == page)
            return at;
        std::memcpy(&ifd, bytes.data() + at, 4);
    }
}

void tiffPut32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

} // namespace

// The whole chain of directories is read before any page is judged, so a file whose chain breaks
// off or loops says so whatever its pages hold; in LSM mode only a page that a field refuses is
// passed over, one of a depth the reader has no code for ends the read; a strip of no bytes reads
// nothing, wherever it points.
TEST_F(NsTiffReader, chainBeforePagesLsmDepthsAndEmptyStrips)
{
    QTemporaryDir dir;
    TiffPage compressed = tiffRamp(4, 4, 8, 0);
    compressed.compression = 5;

    std::string cutAfterCompressed = tiffBuild({compressed, tiffRamp(4, 4, 8, 1)}, false);
    tiffPut32(cutAfterCompressed, tiffNextAt(cutAfterCompressed, 0), uint32_t(cutAfterCompressed.size() + 64));

    std::string loopAfterCompressed = tiffBuild({compressed, tiffRamp(4, 4, 8, 1)}, false);
    uint32_t firstIfd;
    std::memcpy(&firstIfd, loopAfterCompressed.data() + 4, 4);
    tiffPut32(loopAfterCompressed, tiffNextAt(loopAfterCompressed, 1), firstIfd);

    TiffPage rgb = tiffRamp(4, 4, 8, 0);
    rgb.spp = 3;
    rgb.samples.resize(48, 1);
    std::string cutAfterColour = tiffBuild({tiffRamp(4, 4, 8, 0), rgb, tiffRamp(4, 4, 8, 1)}, false);
    tiffPut32(cutAfterColour, tiffNextAt(cutAfterColour, 1), uint32_t(cutAfterColour.size() + 64));

    TiffPage wide = tiffRamp(4, 4, 16, 0);
    wide.bits = 32;
    const std::string wordsOf32 = tiffBuild({tiffRamp(4, 4, 8, 0), wide, tiffRamp(4, 4, 8, 1)}, false);
    const std::string colourBetween = tiffBuild({tiffRamp(4, 4, 8, 0), rgb, tiffRamp(4, 4, 8, 1)}, false);

    // Four strips of one row; the second is made to hold rows 1 and 2 (they follow each other in
    // the file) and the third holds nothing and points far past the end.
    TiffPage rows = tiffRamp(4, 4, 8, 0);
    rows.rowsPerStrip = 1;
    std::string emptyStrip = tiffBuild({rows}, false);
    uint32_t offsets, counts;
    std::memcpy(&offsets, emptyStrip.data() + tiffEntryAt(emptyStrip, 0, 273) + 8, 4);
    std::memcpy(&counts, emptyStrip.data() + tiffEntryAt(emptyStrip, 0, 279) + 8, 4);
    tiffPut32(emptyStrip, counts + 4, 8);
    tiffPut32(emptyStrip, counts + 8, 0);
    tiffPut32(emptyStrip, offsets + 8, 0x7FFFFF00u);

    const struct {
        const char* name;
        const std::string& bytes;
        bool lsm;
        int code;
        uint64_t pages;
    } cases[] = {{"cutAfterCompressed.tif", cutAfterCompressed, false, TIFF_ERROR_READ, 0},
                 {"loopAfterCompressed.tif", loopAfterCompressed, false, TIFF_ERROR_FORMAT, 0},
                 {"cutAfterColour.lsm", cutAfterColour, true, TIFF_ERROR_READ, 0},
                 {"cutAfterColour.tif", cutAfterColour, false, TIFF_ERROR_READ, 0},
                 {"wordsOf32.lsm", wordsOf32, true, TIFF_ERROR_UNSUPPORTED, 0},
                 {"wordsOf32.tif", wordsOf32, false, TIFF_ERROR_UNSUPPORTED, 0},
                 {"colourBetween.lsm", colourBetween, true, 0, 2},
                 {"emptyStrip.tif", emptyStrip, false, 0, 1}};
    for (const auto& c : cases) {
        TiffFile f;
        if (c.lsm)
            tiff_file_construct_lsm(&f);
        else
            tiff_file_construct(&f, nullptr);
        const std::string path = tiffWrite(dir, c.name, c.bytes);
        EXPECT_EQ(tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr), c.code) << c.name;
        EXPECT_EQ(f.length, c.pages) << c.name;
        if (c.code == 0) {
            ASSERT_NE(f.pixels, nullptr) << c.name;
            for (uint64_t i = 0; i < 16; ++i)
                EXPECT_EQ(static_cast<const uint8_t*>(f.pixels)[i], i) << c.name << " sample " << i;
        }
        tiff_file_destruct(&f, nullptr);
        // Through the table, strip by strip, the same.
        const TiffIo plain = tiff_io;
        tiff_io = tiffWrappingTable();
        if (c.lsm)
            tiff_file_construct_lsm(&f);
        else
            tiff_file_construct(&f, nullptr);
        EXPECT_EQ(tiff_file_read(&f, path.c_str(), nullptr, nullptr, nullptr), c.code) << c.name << " through the table";
        tiff_file_destruct(&f, nullptr);
        tiff_io = plain;
    }
}
