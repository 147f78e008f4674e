// The raw writer against numpy.fromfile and known values: regions, headers, depth conversions,
// progress and cancel, refusals and failed writes.

#include "lib/QvNeuron/ns/src/image/raw.h"

#include "tests/support/pythonPeer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(NsRawWriter, regionWithHeaderReadsBackThroughNumpy)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("region.raw").toStdString();
    std::vector<uint16_t> volume(6 * 5 * 4);
    for (size_t i = 0; i < volume.size(); ++i)
        volume[i] = uint16_t(i * 300);
    const RawRegion region = {1, 2, 1, 4, 3, 2};
    const char header[5] = {'Q', 'V', 'R', 'A', 'W'};
    ASSERT_EQ(raw_file_write_ex(&region, path.c_str(), header, 5, RAW_PIXEL_LUM_U16, 6, 5, 4, volume.data(), 0, nullptr,
                                nullptr, nullptr),
              0);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy; v = numpy.fromfile(sys.argv[1], dtype=\"<u2\", offset=5); "
                          "print(\" \".join(map(str, v)))' '" + path + "'",
                          "", &out));
    std::ostringstream expected;
    bool first = true;
    for (uint64_t z = 1; z < 3; ++z)
        for (uint64_t y = 2; y < 5; ++y)
            for (uint64_t x = 1; x < 5; ++x) {
                expected << (first ? "" : " ") << volume[(z * 5 + y) * 6 + x];
                first = false;
            }
    EXPECT_EQ(out, expected.str() + "\n");
}

TEST(NsRawWriter, depthConversions)
{
    QTemporaryDir dir;
    const std::vector<uint16_t> twelve = {0, 15, 16, 4095};
    const RawRegion all = {0, 0, 0, 4, 1, 1};
    const std::string p8 = dir.filePath("to8.raw").toStdString();
    ASSERT_EQ(raw_file_write_ex(&all, p8.c_str(), nullptr, 0, RAW_PIXEL_LUM_U12, 4, 1, 1, twelve.data(), RAW_PIXEL_LUM_U8,
                                nullptr, nullptr, nullptr),
              0);
    std::ifstream in8(p8, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in8)), {});
    EXPECT_EQ(bytes, std::string("\x00\x00\x01\xff", 4));
    const std::vector<uint8_t> eight = {1, 255};
    const RawRegion two = {0, 0, 0, 2, 1, 1};
    const std::string p16 = dir.filePath("to16.raw").toStdString();
    ASSERT_EQ(raw_file_write_ex(&two, p16.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 2, 1, 1, eight.data(), RAW_PIXEL_LUM_U16,
                                nullptr, nullptr, nullptr),
              0);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy; print(list(numpy.fromfile(sys.argv[1], dtype=\"<u2\")))' '" + p16 + "'", "", &out));
    EXPECT_EQ(out, "[256, 65280]\n");
}

TEST(NsRawWriter, refusalsLeaveNoFile)
{
    QTemporaryDir dir;
    const std::vector<uint8_t> v(8, 1);
    const std::string path = dir.filePath("bad.raw").toStdString();
    const RawRegion outside = {1, 0, 0, 8, 1, 1};
    EXPECT_EQ(raw_file_write_ex(&outside, path.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 8, 1, 1, v.data(), 0, nullptr, nullptr,
                                nullptr),
              RAW_ERROR_INVALID);
    const RawRegion all = {0, 0, 0, 8, 1, 1};
    EXPECT_EQ(raw_file_write_ex(&all, path.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 8, 1, 1, v.data(), RAW_PIXEL_LUM_U8, nullptr,
                                nullptr, nullptr),
              RAW_ERROR_INVALID);
    EXPECT_EQ(raw_file_write_ex(&all, path.c_str(), nullptr, 0, 1, 8, 1, 1, v.data(), RAW_PIXEL_LUM_U8, nullptr, nullptr, nullptr),
              RAW_ERROR_INVALID);
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_EQ(raw_file_write_ex(&all, (path + "/x/y").c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 8, 1, 1, v.data(), 0, nullptr,
                                nullptr, nullptr),
              RAW_ERROR_OPEN);
}

namespace {

// The table on plain C files, whatever the library installed: the tests below hand the writer
// user data of their own, which the library's file hooks would take for theirs.
void* plainOpen(const char* name, const char* mode, void*) { return std::fopen(name, mode); }
int plainClose(void* h, void*) { return std::fclose(static_cast<FILE*>(h)); }
uint64_t plainRead(void* b, uint64_t s, uint64_t c, void* h, void*) { return std::fread(b, size_t(s), size_t(c), static_cast<FILE*>(h)); }
uint64_t plainWrite(const void* b, uint64_t s, uint64_t c, void* h, void*)
{
    return std::fwrite(b, size_t(s), size_t(c), static_cast<FILE*>(h));
}
int plainRemove(const char* name, void*) { return std::remove(name); }
void* plainAlloc(uint64_t s, void*) { return std::malloc(size_t(s)); }
void plainFree(void* b, void*) { std::free(b); }
const RawIo kPlainIo = {plainOpen, plainClose, plainRead, plainWrite, plainRemove, plainAlloc, plainFree};

// Puts the plain table in place for one scope.
struct PlainRawIo {
    RawIo kept = raw_io;
    PlainRawIo() { raw_io = kPlainIo; }
    ~PlainRawIo() { raw_io = kept; }
    PlainRawIo(const PlainRawIo&) = delete;
    PlainRawIo& operator=(const PlainRawIo&) = delete;
};

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint16_t> words(const std::string& bytes)
{
    std::vector<uint16_t> w(bytes.size() / 2);
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

} // namespace

// Every depth change with the values at the ends of each range, as the shifts give them.
TEST(NsRawWriter, everyDepthChangeKeepsTheHighBits)
{
    struct Case {
        uint32_t from, to;
        std::vector<uint16_t> in, out;
    };
    const Case cases[] = {
        {RAW_PIXEL_LUM_U8, RAW_PIXEL_LUM_U12, {0, 1, 255}, {0, 16, 4080}},
        {RAW_PIXEL_LUM_U8, RAW_PIXEL_LUM_U16, {0, 1, 255}, {0, 256, 65280}},
        {RAW_PIXEL_LUM_U12, RAW_PIXEL_LUM_U8, {15, 16, 4095}, {0, 1, 255}},
        {RAW_PIXEL_LUM_U12, RAW_PIXEL_LUM_U16, {1, 4095, 4096}, {16, 65520, 0}},
        {RAW_PIXEL_LUM_U16, RAW_PIXEL_LUM_U8, {255, 256, 65535}, {0, 1, 255}},
        {RAW_PIXEL_LUM_U16, RAW_PIXEL_LUM_U12, {15, 16, 65535}, {0, 1, 4095}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.filePath("conv.raw").toStdString();
        std::vector<uint8_t> source;
        for (uint16_t v : c.in) {
            if (c.from == RAW_PIXEL_LUM_U8) {
                source.push_back(uint8_t(v));
            } else {
                source.push_back(uint8_t(v & 0xff));
                source.push_back(uint8_t(v >> 8));
            }
        }
        const RawRegion all = {0, 0, 0, c.in.size(), 1, 1};
        ASSERT_EQ(raw_file_write_ex(&all, path.c_str(), nullptr, 0, c.from, c.in.size(), 1, 1, source.data(), c.to, nullptr,
                                    nullptr, nullptr),
                  0)
            << c.from << " " << c.to;
        const std::string bytes = fileBytes(path);
        std::vector<uint16_t> got;
        if (c.to == RAW_PIXEL_LUM_U8)
            for (char b : bytes)
                got.push_back(uint8_t(b));
        else
            got = words(bytes);
        EXPECT_EQ(got, c.out) << c.from << " -> " << c.to;
    }
}

// With a conversion the rows and columns of the region are those written without one.
TEST(NsRawWriter, anOffsetRegionConvertsTheSameVoxels)
{
    QTemporaryDir dir;
    std::vector<uint8_t> volume(5 * 4 * 3);
    for (size_t i = 0; i < volume.size(); ++i)
        volume[i] = uint8_t(i * 7 + 3);
    const RawRegion region = {1, 2, 1, 3, 2, 2};
    const std::string plain = dir.filePath("plain.raw").toStdString(), wide = dir.filePath("wide.raw").toStdString();
    ASSERT_EQ(raw_file_write_ex(&region, plain.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 5, 4, 3, volume.data(), 0, nullptr, nullptr,
                                nullptr),
              0);
    ASSERT_EQ(raw_file_write_ex(&region, wide.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 5, 4, 3, volume.data(), RAW_PIXEL_LUM_U16,
                                nullptr, nullptr, nullptr),
              0);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy; a = numpy.fromfile(sys.argv[1], dtype=\"u1\").astype(int); "
                          "b = numpy.fromfile(sys.argv[2], dtype=\"<u2\").astype(int); "
                          "v = (numpy.arange(60) * 7 + 3) % 256; v = v.reshape(3, 4, 5)[1:3, 2:4, 1:4].ravel(); "
                          "print(len(a), (a == v).all(), (b == v * 256).all())' '" +
                              plain + "' '" + wide + "'",
                          "", &out));
    EXPECT_EQ(out, "12 True True\n");
}

namespace {

struct SliceWatch {
    std::vector<float> percents;
    int cancelAfter = -1;   // slices let through before the cancel, -1 never
    int asked = 0;
};

bool watchCancelled(void* user)
{
    auto* w = static_cast<SliceWatch*>(user);
    return w->cancelAfter >= 0 && w->asked++ >= w->cancelAfter;
}

void watchProgress(void* user, float percent) { static_cast<SliceWatch*>(user)->percents.push_back(percent); }

} // namespace

// Progress after each slice from 0, and a cancel keeps what was written and succeeds.
TEST(NsRawWriter, progressPerSliceAndCancelKeepsTheSlicesWritten)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("slices.raw").toStdString();
    const std::vector<uint8_t> volume = {1, 2, 3, 4, 5, 6};
    const RawRegion all = {0, 0, 0, 2, 1, 3};
    const char header[3] = {'H', 'D', 'R'};
    const PlainRawIo plain;
    SliceWatch watch;
    ASSERT_EQ(raw_file_write_ex(&all, path.c_str(), header, 3, RAW_PIXEL_LUM_U8, 2, 1, 3, volume.data(), 0, watchCancelled,
                                watchProgress, &watch),
              0);
    ASSERT_EQ(watch.percents.size(), 3u);
    EXPECT_FLOAT_EQ(watch.percents[0], 0.0f);
    EXPECT_NEAR(watch.percents[1], 100.0 / 3, 1e-4);
    EXPECT_NEAR(watch.percents[2], 200.0 / 3, 1e-4);
    EXPECT_EQ(fileBytes(path), std::string("HDR\x01\x02\x03\x04\x05\x06", 9));

    for (int after : {0, 2}) {
        SliceWatch stop;
        stop.cancelAfter = after;
        ASSERT_EQ(raw_file_write_ex(&all, path.c_str(), header, 3, RAW_PIXEL_LUM_U8, 2, 1, 3, volume.data(), 0, watchCancelled,
                                    watchProgress, &stop),
                  0)
            << after;
        EXPECT_EQ(fileBytes(path), std::string("HDR\x01\x02\x03\x04", size_t(3 + 2 * after))) << after;
        EXPECT_EQ(stop.percents.size(), size_t(after));
    }
}

// A region ending at the volume's edge is written; one voxel more is refused before the file of
// that name is touched.
TEST(NsRawWriter, aRegionPastTheEdgeLeavesAnExistingFileAlone)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("kept.raw").toStdString();
    const std::vector<uint8_t> volume(4 * 3 * 2, 9);
    const RawRegion edge = {1, 1, 1, 3, 2, 1};
    ASSERT_EQ(raw_file_write_ex(&edge, path.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 4, 3, 2, volume.data(), 0, nullptr, nullptr,
                                nullptr),
              0);
    EXPECT_EQ(fileBytes(path), std::string(6, '\x09'));
    const RawRegion past[] = {{1, 1, 1, 4, 2, 1}, {1, 1, 1, 3, 3, 1}, {1, 1, 1, 3, 2, 2}, {4, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1}};
    for (const RawRegion& r : past) {
        EXPECT_EQ(raw_file_write_ex(&r, path.c_str(), nullptr, 0, RAW_PIXEL_LUM_U8, 4, 3, 2, volume.data(), 0, nullptr, nullptr,
                                    nullptr),
                  RAW_ERROR_INVALID);
        EXPECT_EQ(fileBytes(path), std::string(6, '\x09'));
    }
}

namespace {

int g_writesLeft = 0;
uint64_t countedWrite(const void* b, uint64_t s, uint64_t c, void* h, void* u)
{
    if (g_writesLeft-- <= 0)
        return 0;
    return plainWrite(b, s, c, h, u);
}
void* noMemory(uint64_t, void*) { return nullptr; }

} // namespace

// A short write of the header, a row or a converted slice, or no memory for the conversion,
// leaves no file behind.
TEST(NsRawWriter, aFailedWriteOrAllocationRemovesTheFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("gone.raw").toStdString();
    const std::vector<uint8_t> volume(4 * 2 * 2, 5);
    const RawRegion all = {0, 0, 0, 4, 2, 2};
    const char header[2] = {'H', 'D'};
    const PlainRawIo plain;
    struct Case {
        int writes;
        uint32_t conv;
        bool memory;
        int expected;
    };
    const Case cases[] = {{0, 0, false, RAW_ERROR_WRITE},
                          {2, 0, false, RAW_ERROR_WRITE},
                          {2, RAW_PIXEL_LUM_U16, false, RAW_ERROR_WRITE},
                          {9, RAW_PIXEL_LUM_U16, true, RAW_ERROR_MEMORY}};
    for (const Case& c : cases) {
        raw_io = kPlainIo;
        raw_io.write = countedWrite;
        if (c.memory)
            raw_io.alloc = noMemory;
        g_writesLeft = c.writes;
        const int result = raw_file_write_ex(&all, path.c_str(), header, 2, RAW_PIXEL_LUM_U8, 4, 2, 2, volume.data(), c.conv,
                                             nullptr, nullptr, nullptr);
        EXPECT_EQ(result, c.expected) << c.writes;
        EXPECT_FALSE(std::ifstream(path).good()) << c.writes;
    }
}
