// Lab-format image files: the text and numeric headers, the frame count, both byte orders, the
// offset of multi-sweep data, and headers that claim more than the file holds.
#include "image/formats/DovekImage.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/byteOrder.h"
#include "tests/support/addressSpaceCap.h"
#include "tests/support/damagedInputs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct LabFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(160, 0);
    bool little = true;
    explicit LabFile(const char* text, bool littleEndian = true) : little(littleEndian)
    {
        std::memcpy(bytes.data(), text, std::strlen(text));
        bytes[99] = littleEndian ? 0x40 : 0;
    }
    void u16(size_t at, uint16_t v) { storeField(bytes.data() + at, v, little != kHostLittle); }
    void geometry(uint16_t width, uint16_t rows, uint16_t perFrame, uint16_t bin = 1)
    {
        u16(116, 10);
        u16(118, 21);
        u16(120, width);
        u16(122, rows);
        u16(124, bin);
        u16(126, bin);
        u16(138, perFrame);
    }
    void pixel(uint16_t v)
    {
        bytes.resize(bytes.size() + 2);
        storeField(bytes.data() + bytes.size() - 2, v, little != kHostLittle);
    }
    QString write(QTemporaryDir& dir, const char* name) const
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return p;
    }
};

// Frames of `width` x (perFrame - 1) pixels after one skipped row each: pixel i of frame f holds
// values[f * n + i]; the skipped rows hold 0xEEEE.
void addFrames(LabFile& file, int width, int perFrame, const std::vector<uint16_t>& values)
{
    const size_t n = size_t(width) * size_t(perFrame - 1);
    for (size_t f = 0; f * n < values.size(); ++f) {
        for (int i = 0; i < width; ++i)
            file.pixel(0xEEEE);
        for (size_t i = 0; i < n; ++i)
            file.pixel(values[f * n + i]);
    }
}

// What a damaged file may cost: its frames are a few hundred bytes, so anything near this is an
// allocation the file's length never justified.
constexpr int64_t kDovekSmallFileBudget = int64_t(64) << 20;

struct DovekTimedRead {
    statusT status = 0;
    double seconds = 0;
};

// Reads the file at `path` in place with the address space capped to the small budget.
DovekTimedRead readDovekWithinBudget(SeqImageOffline& image, const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    DovekTimedRead r;
    const auto start = std::chrono::steady_clock::now();
    {
        addressspace::Cap cap(kDovekSmallFileBudget);
        EXPECT_TRUE(cap.ok());
        r.status = readDovekLabFile(&image, &loc, false, false);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// The damaged input `name` (of `size` bytes) read in place: its header gives no frame, and the
// reader refuses it as empty (256) at once, within the small budget, the image left unloaded.
DovekHeaderRecord expectDamagedLabFileReadsAsNoFrame(const char* name, size_t size)
{
    DovekHeaderRecord r;
    const std::vector<uint8_t> bytes = damaged::bytes(name);
    EXPECT_EQ(bytes.size(), size);
    if (bytes.size() != size)
        return r;
    EXPECT_EQ(readDovekHeaderRecord(&r, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(r.frames, 0);
    SeqImageOffline image(1);
    const DovekTimedRead read = readDovekWithinBudget(image, QString::fromStdString(damaged::path(name)));
    EXPECT_EQ(read.status, 256);
    EXPECT_LT(read.seconds, 10.0);
    EXPECT_FALSE(image.dataLoaded);
    return r;
}

} // namespace

TEST(DovekImage, TextHeaderNumbersAndTitle)
{
    DovekHeaderRecord r;
    LabFile untitled("*3*10*2*100");
    ASSERT_EQ(readDovekHeaderRecord(&r, untitled.bytes.data(), untitled.bytes.size()), 256);   // no byte 160
    untitled.bytes.push_back(0);
    ASSERT_EQ(readDovekHeaderRecord(&r, untitled.bytes.data(), untitled.bytes.size()), 0);
    EXPECT_STREQ(r.title, "");
    EXPECT_EQ(r.sweeps, 3);
    EXPECT_EQ(r.sweepInterval, 10);
    EXPECT_EQ(r.frameInterval, 2);
    EXPECT_EQ(r.shutterInterval, 100);

    LabFile titled("cell 4*0*5*0*0");
    titled.bytes.push_back(0);
    ASSERT_EQ(readDovekHeaderRecord(&r, titled.bytes.data(), titled.bytes.size()), 0);
    EXPECT_STREQ(r.title, "cell 4");
    EXPECT_EQ(r.sweeps, 1);          // below 1: 1
    EXPECT_EQ(r.frameInterval, 1);
    EXPECT_EQ(r.baselineWindow, 2);  // no shutter interval

    LabFile tooMany("t*1*2*3*4*5");
    tooMany.bytes.push_back(0);
    EXPECT_EQ(readDovekHeaderRecord(&r, tooMany.bytes.data(), tooMany.bytes.size()), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("token in comment too much!"));
    EXPECT_EQ(readDovekHeaderRecord(&r, tooMany.bytes.data(), 100), 256);
}

TEST(DovekImage, FrameCountAndBaselineWindow)
{
    struct Case {
        uint16_t rows, perFrame;
        int32_t frames, rowsPerFrame;
    };
    for (const Case& c : {Case{1200, 300, 4, 300}, Case{300, 300, 1, 300}, Case{1000, 300, 1, 1000}, Case{50, 0, 1, 50}}) {
        LabFile f("*1*0*1*0");
        f.geometry(8, c.rows, c.perFrame);
        f.bytes.push_back(0);
        DovekHeaderRecord r;
        ASSERT_EQ(readDovekHeaderRecord(&r, f.bytes.data(), f.bytes.size()), 0);
        EXPECT_EQ(r.frames, c.frames) << c.rows << "/" << c.perFrame;
        EXPECT_EQ(r.rowsPerFrame, c.rowsPerFrame) << c.rows << "/" << c.perFrame;
    }
    struct Window {
        const char* text;
        uint16_t rows;
        int32_t window, shutterFrames;
    };
    for (const Window& w : {Window{"*1*0*2*100", 4 * 3, 125, 50}, Window{"*1*0*10*100", 80 * 3, 20, 10}}) {
        LabFile f(w.text);
        f.geometry(8, w.rows, 3);
        f.bytes.push_back(0);
        DovekHeaderRecord r;
        ASSERT_EQ(readDovekHeaderRecord(&r, f.bytes.data(), f.bytes.size()), 0);
        EXPECT_EQ(r.baselineWindow, w.window) << w.text;
        EXPECT_EQ(r.shutterFrames, w.shutterFrames) << w.text;
    }
}

TEST(DovekImage, FramesReadInEitherByteOrderWithTheSweepOffset)
{
    QTemporaryDir dir;
    const std::vector<uint16_t> values = {0, 1, 2, 40000, 4, 5, 6, 7, 8, 9, 10, 65535};
    for (bool little : {true, false}) {
        LabFile f("run one*2*5*20*0", little);
        f.geometry(3, 6, 3, 2);   // two frames of 3 x 2 pixels
        addFrames(f, 3, 3, values);
        const QString path = f.write(dir, little ? "le.lab" : "be.lab");
        SeqImageOffline image(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(readDovekLabFile(&image, &loc, false, false), 0) << little;
        EXPECT_EQ(image.frameCount, 2);
        EXPECT_EQ(image.pixelType, BioImage::kPixelU16);
        const auto* f0 = static_cast<const uint16_t*>(image.rawDataPtr(0, 0, 0));
        const auto* f1 = static_cast<const uint16_t*>(image.rawDataPtr(1, 0, 0));
        EXPECT_EQ(f0[0], 32000);   // two sweeps: the signed values offset
        EXPECT_EQ(f0[3], 6464);
        EXPECT_EQ(f1[5], uint16_t(65535 + 32000));
        EXPECT_EQ(image.timeStamps, (std::vector<uint32_t>{0, 20}));
        EXPECT_EQ(image.formatCode, 6u);
        EXPECT_EQ(image.commentText(), QStringLiteral("run one"));
        EXPECT_EQ(image.dataIDString(), little ? QStringLiteral("le") : QStringLiteral("be"));
        EXPECT_EQ(image.fullRect.o, vec2<int>(10, 22));   // x0 10 and y0 20 at binning 2, then one binned row down
        EXPECT_EQ(image.fullRect.s, vec2<int>(6, 4));
    }
    // The fitted and baseline variants take the values as stored.
    LabFile f("*2*5*20*0");
    f.geometry(3, 6, 3);
    addFrames(f, 3, 3, values);
    const QString path = f.write(dir, "derived.lab");
    SeqImageOffline image(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(readDovekLabFile(&image, &loc, true, false), 0);
    EXPECT_EQ(static_cast<const uint16_t*>(image.rawDataPtr(0, 0, 0))[3], 40000);
    EXPECT_EQ(image.formatCode, 7u);
}

// A header whose geometry claims gigabytes of frames that the file does not hold is refused
// before anything is allocated.
TEST(DovekImage, HeadersClaimingMoreThanTheFileAreShortReads)
{
    QTemporaryDir dir;
    LabFile huge("*1*0*1*0");
    huge.geometry(65535, 65534, 2);
    addFrames(huge, 4, 2, {1, 2, 3, 4});
    SeqImageOffline image(1);
    PacketLocation loc(QUrl::fromLocalFile(huge.write(dir, "huge.lab")), 0);
    EXPECT_EQ(readDovekLabFile(&image, &loc, false, false), 260);
    LabFile empty("*1*0*1*0");
    empty.geometry(4, 1, 0);   // one row: the skipped one, nothing to show
    addFrames(empty, 4, 2, {1, 2, 3, 4});
    PacketLocation loc2(QUrl::fromLocalFile(empty.write(dir, "empty.lab")), 0);
    EXPECT_EQ(readDovekLabFile(&image, &loc2, false, false), 256);
}

// A total row count of 0 is a multiple of any rows-per-frame count, so the header gives 0
// frames; the size check of 0 frames passed, and the image was set up with one frame of the
// claimed geometry: 3.4 GB for a 161-byte file. No frame is an empty image (256), refused before
// anything is allocated.
TEST(DovekImage, ZeroTotalRowsGiveNoFrameAndAreRefusedBeforeAllocating)
{
    DovekHeaderRecord r = expectDamagedLabFileReadsAsNoFrame("dovek-1.bin", 161);
    EXPECT_EQ(r.rowsPerFrame, 65535);

    // The same made by hand in either byte order: no rows in all, a frame of every size claimed.
    QTemporaryDir dir;
    for (bool little : {true, false}) {
        SCOPED_TRACE(little);
        for (uint16_t perFrame : {uint16_t(2), uint16_t(300), uint16_t(65535)}) {
            LabFile f("*1*0*1*0", little);
            f.geometry(65535, 0, perFrame);
            f.bytes.push_back(0);
            ASSERT_EQ(readDovekHeaderRecord(&r, f.bytes.data(), f.bytes.size()), 0);
            EXPECT_EQ(r.frames, 0) << perFrame;
            SeqImageOffline made(1);
            const DovekTimedRead madeRead = readDovekWithinBudget(made, f.write(dir, "no-rows.lab"));
            EXPECT_EQ(madeRead.status, 256) << perFrame;
            EXPECT_FALSE(made.dataLoaded) << perFrame;
        }
    }
}

// The same zero-frame header with a frame of 600 MB: the frame was allocated and swept for its
// display range, seconds for a 164-byte file (minutes under the sanitizers). It ends at once
// with the empty image's status, and a valid file of the same frame count rule still reads.
TEST(DovekImage, ZeroTotalRowsWithAWideFrameEndAtOnceInsteadOfSweepingTheFrame)
{
    const DovekHeaderRecord r = expectDamagedLabFileReadsAsNoFrame("dovek-2.bin", 164);
    EXPECT_EQ(r.rowsPerFrame, 10794);
    EXPECT_EQ(r.width, 28530);

    QTemporaryDir dir;
    LabFile valid("*2*0*3*0");
    valid.geometry(2, 4, 2);   // two frames of 2 x 1 pixels
    addFrames(valid, 2, 2, {1, 2, 3, 4});
    SeqImageOffline read2(1);
    const DovekTimedRead ok = readDovekWithinBudget(read2, valid.write(dir, "two.lab"));
    ASSERT_EQ(ok.status, 0);
    EXPECT_EQ(read2.frameCount, 2);
    EXPECT_EQ(static_cast<const uint16_t*>(read2.rawDataPtr(1, 0, 0))[1], 32004);
}

// The shutter interval is any number the text header holds: near the int32 limit the baseline
// window's sums wrapped. They are worked out wide and the window kept within int32.
TEST(DovekImage, ShutterIntervalNearTheInt32LimitDoesNotWrapTheBaselineWindow)
{
    struct Case {
        const char* text;
        uint16_t rows, perFrame;
        int32_t window, shutterFrames;
    };
    const int32_t most = std::numeric_limits<int32_t>::max();
    for (const Case& c : {Case{"*1*0*1*2147483600", 4, 2, most, 2147483600},
                          Case{"*1*0*1*2147483647", 4, 2, most, most},
                          Case{"*1*0*1*2147483600", 1200, 2, 150, 2147483600},   // C x F = 600: F / 4
                          Case{"*1*0*1*-2147483648", 4, 2, -2147483498, std::numeric_limits<int32_t>::min()}}) {
        LabFile f(c.text);
        f.geometry(8, c.rows, c.perFrame);
        f.bytes.push_back(0);
        DovekHeaderRecord r;
        ASSERT_EQ(readDovekHeaderRecord(&r, f.bytes.data(), f.bytes.size()), 0) << c.text;
        EXPECT_EQ(r.baselineWindow, c.window) << c.text << " " << c.rows;
        EXPECT_EQ(r.shutterFrames, c.shutterFrames) << c.text << " " << c.rows;
    }
}

TEST(DovekImage, InformationLine)
{
    DovekHeaderRecord r;
    r.sweeps = 1;
    r.sweepInterval = 5;
    r.shutterInterval = 100;
    EXPECT_EQ(dovekInfoLine(r, QChar('\t')), QStringLiteral("\t1 sweep (interval 5 sec)\tshutter interval 100 [ms]"));
    r.sweeps = 3;
    EXPECT_EQ(dovekInfoLine(r, QChar(',')), QStringLiteral(",3 sweeps (interval 5 sec),shutter interval 100 [ms]"));
}

// The recording time is the file's creation time (its modification time where the file system
// keeps none): whole seconds, and the part of a second in 65535ths, which the clock-time links
// between images read.
TEST(DovekImage, RecordingTimeKeepsThePartOfASecond)
{
    QTemporaryDir dir;
    LabFile f("timed*1*5*20*0");
    f.geometry(2, 3, 3);
    addFrames(f, 2, 3, {1, 2, 3, 4});
    const QString path = f.write(dir, "timed.lab");
    {
        // 0.75 s into a second, for a file system without creation times.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000750LL), QFileDevice::FileModificationTime));
    }
    const QFileInfo info(path);
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    const qint64 ms = born.toMSecsSinceEpoch();
    SeqImageOffline image(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(readDovekLabFile(&image, &loc, false, false), 0);
    EXPECT_EQ(image.recordTimeSec, uint32_t(ms / 1000));
    EXPECT_EQ(image.recordTimeFraction, uint16_t(double(ms % 1000) / 1000.0 * 65535.0)) << ms;
}
