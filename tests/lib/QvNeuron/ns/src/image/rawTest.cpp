// The raw writer against numpy.fromfile: regions, headers, depth conversions and refusals.

#include "lib/QvNeuron/ns/src/image/raw.h"

#include "tests/support/pythonPeer.h"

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
