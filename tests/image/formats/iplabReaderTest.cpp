// IPLab files built byte by byte: pixel types by data type code, refused headers, the colour
// table, the first display range, frame times and a truncated pixel block.

#include "image/formats/IPLabReader.h"
#include "tests/support/damagedInputs.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

struct IPLabFile {
    uint8_t zeroByte = 0;
    uint8_t code = 0;
    int32_t width = 4;
    uint32_t height = 3;
    int16_t frames = 1;
    std::vector<uint8_t> pixels;   // as stored after the header

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> out(2120, 0);
        auto put = [&](size_t at, uint64_t v, int n) {
            for (int k = 0; k < n; ++k)
                out[at + size_t(k)] = uint8_t(v >> (8 * k));
        };
        out[4] = zeroByte;
        out[5] = code;
        put(6, uint32_t(width), 4);
        put(10, height, 4);
        put(20, uint16_t(frames), 2);
        for (int k = 0; k < 256; ++k) {
            put(72 + 8 * size_t(k), uint16_t(k), 2);
            put(72 + 8 * size_t(k) + 2, uint16_t(k * 100), 2);
            put(72 + 8 * size_t(k) + 4, uint16_t(k * 50), 2);
            put(72 + 8 * size_t(k) + 6, uint16_t(65535 - k), 2);
        }
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

class IPLabReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { setIPLabFrameIntervalAsker(nullptr); }
    statusT read(SeqImageOffline& img, const IPLabFile& f, bool show = false, ImageOwnColorTable* lut = nullptr)
    {
        const QString path = dir.filePath("cells.ipl");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const std::vector<uint8_t> bytes = f.build();
        file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        file.close();
        PacketLocation request(QUrl::fromLocalFile(path), 0);
        return readIPLab(&img, &request, show, lut);
    }
    QTemporaryDir dir;
};

template <class T>
std::vector<uint8_t> iplabBytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

} // namespace

TEST_F(IPLabReader, dataTypeCodesGiveThePixelTypes)
{
    struct Case {
        uint8_t code;
        int pixelType;
    };
    const Case cases[] = {{0, 1}, {1, 3}, {3, 6}, {6, 2}, {7, 1}, {200, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        IPLabFile f;
        f.code = c.code;
        f.pixels.assign(size_t(4 * 3) * SeqImageOnDisk::bytesPerPixel(c.pixelType), 1);
        SeqImageOffline img(1);
        ASSERT_EQ(read(img, f), 0);
        EXPECT_EQ(img.pixelType, c.pixelType);
        EXPECT_EQ(img.fullRect.s.x, 4);
        EXPECT_EQ(img.fullRect.s.y, 3);
        EXPECT_EQ(img.frameCount, 1);
        EXPECT_EQ(img.formatCode, 3u);
        EXPECT_FALSE(img.isElopFormatFile_);
        EXPECT_TRUE(img.dataLoaded);
        EXPECT_EQ(img.dataIDString(), "cells");
        EXPECT_TRUE(img.timeStamps.empty());
    }
}

TEST_F(IPLabReader, refusedHeadersLeaveTheImageAlone)
{
    struct Case {
        const char* what;
        IPLabFile file;
    };
    IPLabFile flat, badByte, code2, code4, code5, noWidth;
    flat.height = 1;
    badByte.zeroByte = 1;
    code2.code = 2;
    code4.code = 4;
    code5.code = 5;
    noWidth.width = -3;
    const Case cases[] = {{"height 1", flat}, {"byte 4", badByte}, {"code 2", code2},
                          {"code 4", code4},  {"code 5", code5},   {"negative width", noWidth}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline img(1);
        EXPECT_EQ(read(img, c.file), kErrGeneral);
        EXPECT_EQ(img.data.count(), 0);
        EXPECT_EQ(img.formatCode, 0u);
        EXPECT_FALSE(img.dataLoaded);
    }
}

TEST_F(IPLabReader, sixteenBitFramesAndTheirFrameInterval)
{
    IPLabFile f;
    f.code = 6;
    f.width = 2;
    f.height = 2;
    f.frames = 3;
    f.pixels = iplabBytesOf(std::vector<uint16_t>{1, 2, 3, 4, 100, 200, 300, 400, 7, 7, 7, 7});
    int asked = 0;
    setIPLabFrameIntervalAsker([&](int64_t* interval) {
        ++asked;
        *interval = 250;
        return true;
    });
    SeqImageOffline img(1);
    ASSERT_EQ(read(img, f), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(img.lapseInterval, 250);
    ASSERT_EQ(img.frameCount, 3);
    EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(1, 0, 0))[3], 400);
    EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(2, 0, 0))[0], 7);
    EXPECT_EQ(img.timeStamps.size(), 3u);
    // The first display range comes from the first frame.
    EXPECT_EQ(img.curDispRecord->dispMin, 1);
    EXPECT_EQ(img.curDispRecord->dispMax, 4);
}

TEST_F(IPLabReader, oneFrameFileDoesNotAskForAnInterval)
{
    int asked = 0;
    setIPLabFrameIntervalAsker([&](int64_t*) {
        ++asked;
        return false;
    });
    IPLabFile f;
    f.pixels.assign(12, 9);
    SeqImageOffline img(1);
    ASSERT_EQ(read(img, f), 0);
    EXPECT_EQ(asked, 0);
}

TEST_F(IPLabReader, flatFloatImageGetsARangeOfOne)
{
    IPLabFile f;
    f.code = 3;
    f.pixels = iplabBytesOf(std::vector<float>(12, 3.0f));
    SeqImageOffline img(1);
    ASSERT_EQ(read(img, f), 0);
    EXPECT_DOUBLE_EQ(img.curDispRecord->dispMin, 3.0);
    EXPECT_DOUBLE_EQ(img.curDispRecord->dispMax, 4.0);
}

TEST_F(IPLabReader, colourTableComesFromTheHeader)
{
    IPLabFile f;
    f.pixels.assign(12, 0);
    SeqImageOffline img(1);
    ImageOwnColorTable lut;
    ASSERT_EQ(read(img, f, false, &lut), 0);
    EXPECT_EQ(lut.name, "iplab");
    EXPECT_EQ(lut.red[2], 200);
    EXPECT_EQ(lut.green[2], 100);
    EXPECT_EQ(lut.blue[2], 65533);
    EXPECT_EQ(img.selectedLut, lut.index);
}

TEST_F(IPLabReader, truncatedPixelsKeepTheFramesRead)
{
    IPLabFile f;
    f.frames = 2;
    f.pixels.assign(12 + 5, 8);   // the second frame is cut short
    SeqImageOffline img(1);
    ASSERT_EQ(read(img, f), 0);
    ASSERT_EQ(img.frameCount, 2);
    const auto* second = static_cast<const uint8_t*>(img.rawDataPtr(1, 0, 0));
    EXPECT_EQ(second[4], 8);
    EXPECT_EQ(second[5], 0);
}

TEST_F(IPLabReader, headerClaimingMoreThanMemoryIsRefusedBeforeAllocating)
{
    IPLabFile f;
    f.code = 3;
    f.width = 2000000000;
    f.height = 2000000000;
    f.frames = 30000;
    SeqImageOffline img(1);
    EXPECT_EQ(read(img, f), kErrNoMemory);
    EXPECT_EQ(img.data.count(), 0);
}

TEST_F(IPLabReader, sizeFarBeyondTheFileIsAShortRead)
{
    // 60000 x 60000 pixels claimed by a file of 2 KB: refused before allocating.
    const std::vector<uint8_t> b = damaged::bytes("image_misc-1.bin", true);
    ASSERT_FALSE(b.empty());
    const QString path = dir.filePath("claimed.ipl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    file.close();
    PacketLocation request(QUrl::fromLocalFile(path), 0);
    SeqImageOffline img(1);
    EXPECT_EQ(readIPLab(&img, &request, false), kErrFileIO);
    EXPECT_EQ(img.data.count(), 0);

    // A cut-short file within the bound still opens with its frames.
    IPLabFile f;
    f.width = 2048;
    f.height = 2048;
    f.frames = 3;
    f.pixels.assign(100, 1);
    SeqImageOffline small(1);
    ASSERT_EQ(read(small, f), 0);
    EXPECT_EQ(small.frameCount, 3);
    f.frames = 5;   // 20 MiB claimed by 100 bytes of pixels
    SeqImageOffline big(1);
    EXPECT_EQ(read(big, f), kErrFileIO);
}

TEST_F(IPLabReader, shortHeaderIsAShortRead)
{
    const QString path = dir.filePath("short.ipl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, '\0'));
    file.close();
    PacketLocation request(QUrl::fromLocalFile(path), 0);
    SeqImageOffline img(1);
    EXPECT_EQ(readIPLab(&img, &request, false), kErrFileIO);
}

TEST_F(IPLabReader, shownFileOpensItsWindow)
{
    IPLabFile f;
    f.pixels.assign(12, 1);
    SeqImageOffline img(1);
    ASSERT_EQ(read(img, f, true), 0);
    EXPECT_TRUE(img.windowOpen);
    EXPECT_EQ(img.windowTitle, "cells.ipl");
}
