// PCX pictures (samples written by other programs and built byte by byte) and ".tim" time series.

#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/PcxReader.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/TimSeries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

QString pcxSample(const char* name) { return QString(QV_SAMPLES_DIR) + "/pcx/" + name; }

statusT openPcx(SeqImageOffline& im, const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    return readPCX(&im, &loc);
}

void writePcxFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A PCX header of 8 bits per pixel and one plane, followed by `data`.
QByteArray pcx(int xmin, int ymin, int xmax, int ymax, int bytesPerLine, const QByteArray& data, int bits = 8,
               int planes = 1)
{
    QByteArray h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = char(bits);
    auto put = [&](int at, int v) {
        h[at] = char(v & 0xff);
        h[at + 1] = char(v >> 8);
    };
    put(4, xmin);
    put(6, ymin);
    put(8, xmax);
    put(10, ymax);
    h[65] = char(planes);
    put(66, bytesPerLine);
    return h + data;
}

uint64_t sumOf(SeqImageOnDisk& im)
{
    const auto* p = static_cast<const uint8_t*>(im.rawDataPtr(0, 0, 0));
    return std::accumulate(p, p + im.pixelsPerFrame(), uint64_t(0));
}

}  // namespace

TEST(PcxReader, EightBitSamplesDecodeToTheirPixels)
{
    SeqImageOffline im(1);
    ASSERT_EQ(openPcx(im, pcxSample("commons-imaging_1plane8bppCompressed.pcx")), 0);
    EXPECT_EQ(im.pixelType, 1);
    EXPECT_EQ(im.fullRect.s, vec2<int>(10, 10));
    EXPECT_EQ(im.frameCount, 1);
    EXPECT_EQ(im.formatCode, 8u);
    EXPECT_FALSE(im.isElopFormatFile_);
    EXPECT_TRUE(im.dataLoaded);
    EXPECT_TRUE(im.windowOpen);
    EXPECT_EQ(im.dataIDString(), QStringLiteral("commons-im"));
    // The set pixels as an independent decoder finds them.
    const std::vector<int> ones = {14, 23, 25, 33, 35, 42, 46, 52, 53, 54, 55, 56, 61, 67, 71, 77, 81, 87};
    const auto* p = static_cast<const uint8_t*>(im.rawDataPtr(0, 0, 0));
    std::vector<int> got;
    for (int i = 0; i < 100; ++i)
        if (p[i])
            got.push_back(i);
    EXPECT_EQ(got, ones);
    EXPECT_EQ(im.curDispRecord->dispMin, 0);
    EXPECT_EQ(im.curDispRecord->dispMax, 1);

    SeqImageOffline odd(1);
    ASSERT_EQ(openPcx(odd, pcxSample("pillow_odd_stride.pcx")), 0);
    EXPECT_EQ(odd.fullRect.s, vec2<int>(371, 150));
    EXPECT_EQ(sumOf(odd), 12980122u);
    const auto* q = static_cast<const uint8_t*>(odd.rawDataPtr(0, 0, 0));
    EXPECT_EQ(std::count(q, q + 371 * 150, 0), 2452);
}

TEST(PcxReader, OtherDepthsAndPaddedLinesAreRefused)
{
    struct Case {
        const char* file;
        statusT want;
    };
    const Case cases[] = {
        {"commons-imaging_1plane1bppCompressed.pcx", 266}, {"commons-imaging_1plane4bppCompressed.pcx", 266},
        {"commons-imaging_1plane24bppCompressed.pcx", 266}, {"commons-imaging_4plane1bppCompressed.pcx", 266},
        {"pillow_pil184.pcx", 266},                         {"pillow_p_4_planes.pcx", 266},
        {"commons-imaging_3plane8bppCompressed.pcx", 256},  // three planes are not one 8-bit frame
        {"pillow_01r_00.pcx", 256},                         // 12 bytes per line for 88 pixels
    };
    for (const Case& c : cases) {
        SeqImageOffline im(1);
        errorMessageText(QString());
        EXPECT_EQ(openPcx(im, pcxSample(c.file)), c.want) << c.file;
        if (c.want == 266) {
            EXPECT_EQ(currentErrorText(), QStringLiteral("PCX format file does not contain 8 bit image!")) << c.file;
        }
        EXPECT_FALSE(im.dataLoaded) << c.file;
    }
}

TEST(PcxReader, OriginSizeRunsAndTruncation)
{
    QTemporaryDir dir;
    // 100 x 100 from Xmin = Ymin = 10 to 109: one run of 63 and 37 literal-free runs.
    QByteArray data;
    for (int i = 0; i < 10000 / 50; ++i) {
        data += char(0xC0 | 50);
        data += char(i % 60);
    }
    writePcxFile(dir.filePath("big.PCX"), pcx(10, 10, 109, 109, 100, data));
    SeqImageOffline im(1);
    ASSERT_EQ(openPcx(im, dir.filePath("big.PCX")), 0);
    EXPECT_EQ(im.fullRect.o, vec2<int>(10, 10));
    EXPECT_EQ(im.fullRect.s, vec2<int>(100, 100));
    EXPECT_EQ(static_cast<uint8_t*>(im.rawDataPtr(0, 0, 0))[9999], 199 % 60);

    // A run past the image is cut at the last pixel; literals below 0xC0 are pixels.
    QByteArray small;
    small += char(0x05);
    small += char(0xC0 | 63);
    small += char(0x07);
    writePcxFile(dir.filePath("cut.pcx"), pcx(0, 0, 3, 1, 4, small));
    SeqImageOffline cut(1);
    ASSERT_EQ(openPcx(cut, dir.filePath("cut.pcx")), 0);
    const auto* p = static_cast<const uint8_t*>(cut.rawDataPtr(0, 0, 0));
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[7], 7);
    // A count of 0 adds nothing.
    std::vector<uint8_t> out(2);
    const uint8_t zeroRun[] = {0xC0, 0x09, 0x01, 0x02};
    EXPECT_EQ(expandPcxRuns(zeroRun, 4, out), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));

    // Data that end before the image is full, and a run without its value byte.
    writePcxFile(dir.filePath("short.pcx"), pcx(0, 0, 3, 1, 4, QByteArray("\x01\x02", 2)));
    SeqImageOffline s1(1);
    EXPECT_EQ(openPcx(s1, dir.filePath("short.pcx")), 256);
    writePcxFile(dir.filePath("run.pcx"), pcx(0, 0, 3, 1, 4, QByteArray("\x01\xC5", 2)));
    SeqImageOffline s2(1);
    EXPECT_EQ(openPcx(s2, dir.filePath("run.pcx")), 256);
    // A header cut short loads nothing and is no failure; another extension is.
    writePcxFile(dir.filePath("head.pcx"), QByteArray(60, 0));
    SeqImageOffline s3(1);
    EXPECT_EQ(openPcx(s3, dir.filePath("head.pcx")), 0);
    EXPECT_FALSE(s3.dataLoaded);
    writePcxFile(dir.filePath("pic.bmp"), pcx(0, 0, 3, 1, 4, small));
    SeqImageOffline s4(1);
    EXPECT_EQ(openPcx(s4, dir.filePath("pic.bmp")), 256);
}

// A header asking for more pixels than its data could hold even as runs of 63 used to make
// the image (and a second buffer of the same size) before the data ran out: a few bytes of
// file could ask gigabytes.
TEST(PcxReader, SidesBeyondWhatTheDataCanHoldAreRefusedBeforeTheImageIsMade)
{
    QTemporaryDir dir;
    // 4096 x 4096 pixels from four bytes of runs (at most 126 pixels).
    const QByteArray runs("\xFF\x01\xFF\x02", 4);
    writePcxFile(dir.filePath("huge.pcx"), pcx(0, 0, 4095, 4095, 4096, runs));
    SeqImageOffline im(1);
    EXPECT_EQ(openPcx(im, dir.filePath("huge.pcx")), 256);
    EXPECT_EQ(im.rawDataPtr(0, 0, 0), nullptr);
    EXPECT_FALSE(im.dataLoaded);
    // Data that can just fill the image still open: two runs of 63 make 126 pixels.
    writePcxFile(dir.filePath("full.pcx"), pcx(0, 0, 125, 0, 126, runs));
    SeqImageOffline full(1);
    ASSERT_EQ(openPcx(full, dir.filePath("full.pcx")), 0);
    const auto* p = static_cast<const uint8_t*>(full.rawDataPtr(0, 0, 0));
    EXPECT_EQ(p[62], 1);
    EXPECT_EQ(p[63], 2);
    EXPECT_EQ(p[125], 2);
}

TEST(PcxReader, OpenedThroughTheImageDataFileDispatch)
{
    SeqImageOffline im(1);
    PacketLocation loc(QUrl::fromLocalFile(pcxSample("commons-imaging_1plane8bppCompressed.pcx")), 0);
    EXPECT_EQ(openImageDataFile(&im, &loc, true), 0);
    EXPECT_EQ(im.formatCode, 8u);
}

// ---- ".tim" time series -------------------------------------------------------------------------

namespace {

// Writes B.tim, B.log (unless `log` is null) and the frame files B.2 ... B.n of w x h values
// 1000 x frame + pixel index.
void writeSeries(const QString& base, int n, int w, int h, const char* log, const QByteArray& lines)
{
    writePcxFile(base + ".tim", QByteArray::number(n) + " " + QByteArray::number(w) + " " + QByteArray::number(h) +
                                "\n" + lines);
    if (log)
        writePcxFile(base + ".log", QByteArray(100, '#') + log);
    for (int k = 2; k <= n; ++k) {
        QByteArray frame(6, 'h');
        for (int i = 0; i < w * h; ++i) {
            const uint16_t v = uint16_t(1000 * (k - 1) + i);
            frame.append(reinterpret_cast<const char*>(&v), 2);
        }
        writePcxFile(base + "." + QString::number(k, 16), frame);
    }
}

statusT openTim(SeqImageOffline& im, const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    return openImageDataFile(&im, &loc, true);
}

}  // namespace

TEST(TimSeries, FramesTimesAndBinningAreRead)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("run1");
    writeSeries(base, 4, 5, 3, "words Binned 2x4 more words",
                "0.5 1 Acquired\n0.75 2 Skipped\n1.25 3 Acq\n2.0 4 A\n");
    SeqImageOffline im(1);
    ASSERT_EQ(openTim(im, base + ".tim"), 0);
    EXPECT_EQ(im.pixelType, 4);
    EXPECT_EQ(im.frameCount, 3);
    EXPECT_EQ(im.chanN, 1);
    EXPECT_EQ(im.binning, vec2<int>(2, 4));
    EXPECT_EQ(im.fullRect.s, vec2<int>(10, 12));
    EXPECT_EQ(im.pixelsPerFrame(), 15);
    EXPECT_EQ(im.formatCode, 5u);
    EXPECT_FALSE(im.isElopFormatFile_);
    // Only lines whose word starts with 'A' take a frame.
    EXPECT_EQ(im.timeStamps, (std::vector<uint32_t>{500, 1250, 2000}));
    for (int f = 0; f < 3; ++f) {
        const auto* p = static_cast<const uint16_t*>(im.rawDataPtr(f, 0, 0));
        EXPECT_EQ(p[0], 1000 * (f + 1));
        EXPECT_EQ(p[14], 1000 * (f + 1) + 14);
    }
    EXPECT_EQ(im.curDispRecord->dispMin, 1000);
    EXPECT_EQ(im.curDispRecord->dispMax, 1014);
    EXPECT_EQ(im.windowTitle, QStringLiteral("run1"));
}

TEST(TimSeries, SeventeenFilesEndWithTheHexadecimalName)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("s");
    writeSeries(base, 17, 2, 2, "no binning here", "1 1 A\n");
    ASSERT_TRUE(QFile::exists(base + ".11"));
    SeqImageOffline im(1);
    ASSERT_EQ(openTim(im, base + ".tim"), 0);
    EXPECT_EQ(im.frameCount, 16);
    EXPECT_EQ(im.binning, vec2<int>(1, 1));
    EXPECT_EQ(static_cast<const uint16_t*>(im.rawDataPtr(15, 0, 0))[0], 16000);
    EXPECT_EQ(im.timeStamps[0], 1000u);
    EXPECT_EQ(im.timeStamps[1], 0u);   // frames past the last acquired line
}

// Times of any size become milliseconds at the ends of their range (not a number: 0).
TEST(TimSeries, HugeAndNegativeTimesSaturate)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("t");
    writeSeries(base, 5, 2, 2, "x", "1e300 1 A\n-1e300 2 A\nnan 3 A\n-2.5 4 A\n");
    SeqImageOffline im(1);
    ASSERT_EQ(openTim(im, base + ".tim"), 0);
    EXPECT_EQ(im.timeStamps, (std::vector<uint32_t>{4294967295u, 0, 0, 0}));
}

// A time written in seconds becomes its whole milliseconds as written: 1.001 s is 1001 ms. The
// nearest binary number of most such texts lies just below them, and truncating it lost a
// millisecond (1000 ms) for about one time in 140; a time just short of a millisecond stays
// below it.
TEST(TimSeries, TimesAreTheWholeMillisecondsAsWritten)
{
    const struct {
        const char* text;
        uint32_t ms;
    } cases[] = {
        {"1.001", 1001},     {"0.251", 251},   {"1.015", 1015},         {"4.35", 4350},
        {"99.999", 99999},   {"2.5e-3", 2},    {"4294967.295", 4294967295u},
        {"1.0009", 1000},    {"0.0999", 99},   {"0", 0},
    };
    QByteArray lines;
    for (const auto& c : cases)
        lines += QByteArray(c.text) + " 1 A\n";
    QTemporaryDir dir;
    const QString base = dir.filePath("ms");
    writeSeries(base, int(std::size(cases)) + 1, 2, 2, "x", lines);
    SeqImageOffline im(1);
    ASSERT_EQ(openTim(im, base + ".tim"), 0);
    ASSERT_EQ(im.timeStamps.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(im.timeStamps[k], cases[k].ms) << cases[k].text;
}

// An index claiming far more frames than there are files reads the files there are, without
// trying every number (the fuzzer's time-out: 184434 frames). The series ends at the last frame
// file: frames past it have no data, and keeping the claimed count let a 16-byte index ask for
// 2.65 GB of empty frames.
TEST(TimSeries, AFrameCountFarBeyondTheFilesEndsAtTheLastFile)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("many");
    writeSeries(base, 3, 2, 2, "x", "");
    writePcxFile(base + ".tim", "1048576 2 2\n");
    writePcxFile(base + ".02", QByteArray(14, 'z'));   // not the name of a frame file
    SeqImageOffline im(1);
    ASSERT_EQ(openTim(im, base + ".tim"), 0);
    EXPECT_EQ(im.frameCount, 2);
    EXPECT_EQ(static_cast<const uint16_t*>(im.rawDataPtr(0, 0, 0))[0], 1000);
    EXPECT_EQ(static_cast<const uint16_t*>(im.rawDataPtr(1, 0, 0))[3], 2003);
}

// The frame count and sides of the index are bounded by the frame files: the count by the last
// file, the sides by the largest file (which must hold one whole frame). The fuzzer's inputs
// asked for gigabytes from an index of a few bytes.
TEST(TimSeries, IndexCountsBeyondTheFrameFilesAskForNoMemory)
{
    const struct {
        const char* index;
        statusT status;
        int64_t frames;
    } cases[] = {
        {"666666633 2 2\n", 0, 3},         // ends at the last frame file, B.4
        {"3 2 2\n", 0, 2},                 // a shorter index keeps its own count
        {"5 32767 32767\n", 260, 0},       // 2 GB a frame; every file holds 8 bytes
        {"4000000 3 2\n", 260, 0},         // one pixel more than the files hold
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString base = dir.filePath("s");
        writeSeries(base, 4, 2, 2, "x", "");
        writePcxFile(base + ".tim", c.index);
        SeqImageOffline im(1);
        EXPECT_EQ(openTim(im, base + ".tim"), c.status) << c.index;
        if (c.status == 0) {
            EXPECT_EQ(im.frameCount, c.frames) << c.index;
            EXPECT_EQ(static_cast<const uint16_t*>(im.rawDataPtr(c.frames - 1, 0, 0))[0], 1000 * c.frames);
        } else {
            EXPECT_FALSE(im.dataLoaded) << c.index;
        }
    }
    // Without any frame file there is no frame to show.
    QTemporaryDir dir;
    const QString base = dir.filePath("none");
    writePcxFile(base + ".tim", "3 2 2\n");
    writePcxFile(base + ".log", QByteArray(120, ' '));
    SeqImageOffline im(1);
    EXPECT_EQ(openTim(im, base + ".tim"), 260);
}

// A binning that takes a side past 32767 pixels is refused like a side that large in the index.
TEST(TimSeries, BinningBeyondAPlausibleSizeIsRefused)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("b");
    writeSeries(base, 3, 300, 2, "Binned 2147483647x1", "");
    SeqImageOffline im(1);
    EXPECT_EQ(openTim(im, base + ".tim"), 256);
    EXPECT_FALSE(im.dataLoaded);
}

TEST(TimSeries, MissingPiecesAndBadIndexes)
{
    QTemporaryDir dir;
    // Without its log nothing is loaded, and that is no failure.
    const QString base = dir.filePath("nolog");
    writeSeries(base, 3, 2, 2, nullptr, "");
    SeqImageOffline a(1);
    EXPECT_EQ(openTim(a, base + ".tim"), 0);
    EXPECT_FALSE(a.dataLoaded);
    // A missing frame file leaves its frame as it was (zero).
    const QString gap = dir.filePath("gap");
    writeSeries(gap, 4, 2, 2, "x", "");
    QFile::remove(gap + ".3");
    SeqImageOffline b(1);
    ASSERT_EQ(openTim(b, gap + ".tim"), 0);
    EXPECT_EQ(static_cast<const uint16_t*>(b.rawDataPtr(1, 0, 0))[0], 0);
    EXPECT_EQ(static_cast<const uint16_t*>(b.rawDataPtr(2, 0, 0))[0], 3000);
    // Counts that are no image.
    for (const char* index : {"1 4 4\n", "5 0 4\n", "5 4 99999\n", "garbage\n"}) {
        const QString bad = dir.filePath("bad");
        writePcxFile(bad + ".tim", index);
        writePcxFile(bad + ".log", QByteArray(120, ' '));
        SeqImageOffline c(1);
        EXPECT_EQ(openTim(c, bad + ".tim"), 256) << index;
    }
    SeqImageOffline d(1);
    EXPECT_EQ(openTim(d, dir.filePath("absent.tim")), 256);
}
