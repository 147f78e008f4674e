// The export of image data as text, plain binary and IPLab files, one file per frame or segment,
// and the Log line of an export. Files are read back with the program's readers and with
// tifffile and numpy.

#include "image/formats/BioImageDataExport.h"
#include "image/formats/IPLabReader.h"
#include "tests/image/formats/exportTestImages.h"
#include "image/formats/NativeImageFile.h"
#include "image/core/DispLutRecord.h"
#include "image/core/displayModes.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

using namespace BioImageDataExport;

namespace {

uint16_t le16At(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

} // namespace

// Text rows of tab-separated samples, a line feed after each row, in the sample's own form; numpy
// reads the same numbers back.
TEST(RawExport, textRowsInEachPixelType)
{
    QTemporaryDir dir;
    struct Case {
        int pixelType;
        std::vector<double> values;
        const char* text;
    } cases[] = {
        {2, {0, 1, 65535, 300, 7, 40000}, "0\t1\t65535\n300\t7\t40000\n"},
        {3, {-32768, -1, 0, 1, 32767, -300}, "-32768\t-1\t0\n1\t32767\t-300\n"},
        {1, {0, 128, 255, 1, 2, 3}, "0\t128\t255\n1\t2\t3\n"},
        {7, {-128, -1, 0, 1, 127, 5}, "-128\t-1\t0\n1\t127\t5\n"},
        {6, {-1.5, 0, 0.25, 1e6, 3.125, -0.0000004}, "-1.500000\t0.000000\t0.250000\n1000000.000000\t3.125000\t-0.000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelType);
        auto img = makeExportTestImage(c.pixelType, 3, 2, 1, 1);
        ASSERT_TRUE(img);
        void* p = img->rawDataPtr(0, 0, 0);
        for (int i = 0; i < 6; ++i) {
            switch (c.pixelType) {
            case 1: static_cast<uint8_t*>(p)[i] = uint8_t(c.values[i]); break;
            case 7: static_cast<int8_t*>(p)[i] = int8_t(c.values[i]); break;
            case 3: static_cast<int16_t*>(p)[i] = int16_t(c.values[i]); break;
            case 6: static_cast<float*>(p)[i] = float(c.values[i]); break;
            default: static_cast<uint16_t*>(p)[i] = uint16_t(c.values[i]); break;
            }
        }
        const QString path = dir.filePath("frame.txt");
        int written = 0;
        ASSERT_EQ(exportRawFrames(img.get(), fileAt(path), true, 0, 0, &written, false), 0);
        EXPECT_EQ(written, c.pixelType);
        EXPECT_EQ(readAll(path), QByteArray(c.text));
        std::string out;
        ASSERT_TRUE(runPython("- '" + path.toStdString() + "'",
                              "import sys, numpy\na = numpy.loadtxt(sys.argv[1], delimiter='\\t')\n"
                              "print(a.shape, ' '.join(repr(float(v)) for v in a.ravel()))\n",
                              &out));
        // numpy parses what was written: compare with the values at the text's precision.
        const QStringList nums = QString::fromStdString(out).trimmed().section(' ', 2).split(' ');
        ASSERT_EQ(nums.size(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(nums[i].toDouble(), c.values[size_t(i)], 5e-7) << i;
        EXPECT_EQ(QString::fromStdString(out).section(' ', 0, 1), "(2, 3)");
    }
}

// Binary: the samples of each frame in host order; a ratio display writes 4-byte floats.
TEST(RawExport, binaryFramesAsStoredOrAsRatio)
{
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 5, 4, 2, 3);
    ASSERT_TRUE(img);
    const QString path = dir.filePath("frames.bin");
    int written = 0;
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(path), false, 1, 2, &written, false), 0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(readAll(path), storedPlane(*img, 1, 0) + storedPlane(*img, 2, 0));

    ASSERT_EQ(img->setDispMode(3), 0);
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(path), false, 0, 1, &written, false), 0);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(readAll(path).size(), 2 * 5 * 4 * 4);

    ExportRequest r;
    r.format = 8;
    r.file = fileAt(path);
    r.first = 0;
    r.last = 1;
    r.segOrFrame = true;
    r.packToStack = true;
    QString log;
    ASSERT_EQ(exportImageFiles(img.get(), r, &log), 0);
    EXPECT_TRUE(log.endsWith("32 bit float;")) << log.toStdString();
}

// An 8-bit IPLab file of 3 frames: data type 0, the count 3 at offset 20, and the frames read back
// by the IPLab reader.
TEST(IPLabExport, headerAndFramesReadBack)
{
    QTemporaryDir dir;
    struct Case {
        int pixelType;
        uint8_t dataType;
    } cases[] = {{1, 0}, {3, 1}, {2, 6}, {4, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelType);
        auto img = makeExportTestImage(c.pixelType, 6, 4, 1, 5);
        ASSERT_TRUE(img);
        const QString path = dir.filePath("x.ipl");
        ASSERT_EQ(exportIPLab(img.get(), fileAt(path), 1, 3, 0), 0);
        const QByteArray b = readAll(path);
        ASSERT_EQ(b.size(), 2120 + 3 * 6 * 4 * int(SeqImageOnDisk::bytesPerPixel(c.pixelType)));
        EXPECT_EQ(b.left(4), QByteArray("2.6a"));
        EXPECT_EQ(uint8_t(b[5]), c.dataType);
        EXPECT_EQ(le16At(b, 20), 3);

        SeqImageOffline back(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(readIPLab(&back, &loc, false), 0);
        ASSERT_EQ(back.frameCount, 3);
        EXPECT_EQ(back.fullRect.s.x, 6);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(storedPlane(back, f, 0), storedPlane(*img, f + 1, 0)) << f;
    }
}

// The header carries the colour table of the image's LUT channel at 16 bits.
TEST(IPLabExport, headerCarriesTheChannelsColourTable)
{
    QTemporaryDir dir;
    auto img = makeExportTestImage(1, 4, 2, 1, 1);
    ASSERT_TRUE(img);
    uint16_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint16_t(i * 7);
        green[i] = uint16_t(60000 - i);
        blue[i] = uint16_t(i);
    }
    img->keepOwnColorTable("own", 9002, red, green, blue);
    img->dispLut[0].lutID = 9002;
    const QString path = dir.filePath("lut.ipl");
    ASSERT_EQ(exportIPLab(img.get(), fileAt(path), 0, 0, 0), 0);
    const QByteArray b = readAll(path);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(le16At(b, 72 + 8 * i), 0) << i;
        EXPECT_EQ(le16At(b, 72 + 8 * i + 2), red[i]) << i;
        EXPECT_EQ(le16At(b, 72 + 8 * i + 4), green[i]) << i;
        EXPECT_EQ(le16At(b, 72 + 8 * i + 6), blue[i]) << i;
    }
}

// With segments, the header first counts the first segment and is rewritten with the frames
// written when they differ.
TEST(IPLabExport, headerCountsTheFramesWritten)
{
    QTemporaryDir dir;
    const QString native = dir.filePath("two.dts");
    auto a = makeExportTestImage(1, 4, 2, 1, 2), b = makeExportTestImage(1, 4, 2, 1, 3);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(appendNativeImagePacket(a.get(), fileAt(native)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), fileAt(native)), 0);
    SeqImageOffline im(1);
    PacketLocation loc(QUrl::fromLocalFile(native), 0);
    ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);

    const QString path = dir.filePath("segments.ipl");
    ASSERT_EQ(exportIPLab(&im, fileAt(path), 0, 0, 3), 0);   // a third packet is missing
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(le16At(bytes, 20), 5);
    EXPECT_EQ(bytes.mid(2120), storedPlane(*a, 0, 0) + storedPlane(*a, 1, 0) + storedPlane(*b, 0, 0) +
                                   storedPlane(*b, 1, 0) + storedPlane(*b, 2, 0));
    EXPECT_EQ(im.packetIndex(), 0);
}

// Refusals leave the target as it was: float and signed 8-bit data, and more frames than the
// 16-bit count holds (it used to wrap, so 40,000 frames were read back as a few thousand).
TEST(IPLabExport, frameCountBeyondTheHeaderIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.ipl");
    writeTextFile(path, "old");
    for (int pt : {6, 7}) {
        auto img = makeExportTestImage(pt, 4, 2, 1, 1);
        ASSERT_TRUE(img);
        EXPECT_EQ(exportIPLab(img.get(), fileAt(path), 0, 0, 0), 256) << pt;
    }
    auto many = makeExportTestImage(1, 1, 2, 1, 40000);
    ASSERT_TRUE(many);
    EXPECT_EQ(exportIPLab(many.get(), fileAt(path), 0, 39999, 0), 266);
    EXPECT_TRUE(currentErrorText().contains("32767")) << currentErrorText().toStdString();
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // The largest count the field holds is written as it is.
    ASSERT_EQ(exportIPLab(many.get(), fileAt(path), 0, 32766, 0), 0);
    EXPECT_EQ(le16At(readAll(path), 20), 32767);
}

// The IPLab reader takes images of two rows or more, so an image that would be written as one row
// is refused with the reason and leaves the target as it was: a sparse image (its listed pixels
// made the width) and a frame of a single row. They used to be written as files that could not be
// opened again. Two rows are written and read back.
TEST(IPLabExport, RegressionASingleRowWasWrittenAsAFileNoReaderTakes)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int width, height;
        uint32_t sparsePixels;   // 0: a plain frame
        bool written;
    } const cases[] = {
        {"sparse image of 5 listed pixels", 400, 1, 5, false},
        {"sparse image of one listed pixel", 400, 1, 1, false},
        {"frame of one row", 6, 1, 0, false},
        {"frame of two rows", 6, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("one row.ipl");
        writeTextFile(path, "old");
        auto img = makeExportTestImage(2, c.width, c.height, 1, 2);
        ASSERT_TRUE(img);
        if (c.sparsePixels) {
            img->stored.sparsePixN = c.sparsePixels;
            ASSERT_EQ(img->clearData(), 0);
            for (uint32_t i = 0; i < c.sparsePixels; ++i)
                img->sparsePixels.insert(img->sparsePixels.end(), {uint16_t(i), uint16_t(2 * i), 0});
            ASSERT_TRUE(img->isSparse());
        }
        const statusT st = exportIPLab(img.get(), fileAt(path), 0, 1, 0);
        if (!c.written) {
            EXPECT_EQ(st, 266);
            EXPECT_TRUE(currentErrorText().contains("at least 2 rows")) << currentErrorText().toStdString();
            EXPECT_EQ(readAll(path), QByteArray("old"));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
            continue;
        }
        ASSERT_EQ(st, 0);
        SeqImageOffline back(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(readIPLab(&back, &loc, false), 0);
        EXPECT_EQ(back.frameCount, 2);
        EXPECT_EQ(back.fullRect.s.y, c.height);
        for (int f = 0; f < 2; ++f)
            EXPECT_EQ(storedPlane(back, f, 0), storedPlane(*img, f, 0)) << f;
    }
}

// Frames 3 to 5 of a 10-frame image, unpacked: three files named by frame number, each holding its
// frame as tifffile reads it; the Log line tells the range.
TEST(FilesExport, oneTiffPerFrame)
{
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 2, 10);
    ASSERT_TRUE(img);
    img->selectFrame(7, false);
    ExportRequest r;
    r.format = 2;
    r.file = fileAt(dir.filePath("cell.tif"));
    r.first = 2;
    r.last = 4;
    r.segOrFrame = true;
    r.now = 13 * 3600 + 5 * 60 + 9;
    QString log;
    ASSERT_EQ(exportImageFiles(img.get(), r, &log), 0);
    EXPECT_EQ(log, "\n13-05-09 output a file 'cell.tif' as TIFF format; dimension: 6 x 4 x 3; frame(3-5); ");
    EXPECT_EQ(img->currentFrame, 7);
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"cell.3.tif", "cell.3_F2.tif", "cell.4.tif", "cell.4_F2.tif", "cell.5.tif",
                                  "cell.5_F2.tif"}));
    std::string out;
    ASSERT_TRUE(runPython("- '" + dir.path().toStdString() + "'",
                          "import sys, base64, tifffile\n"
                          "for n in ['cell.3.tif', 'cell.5_F2.tif']:\n"
                          "    a = tifffile.imread(sys.argv[1] + '/' + n)\n"
                          "    print(a.dtype, a.shape, base64.b64encode(a.astype('<u2').tobytes()).decode())\n",
                          &out));
    const QStringList lines = QString::fromStdString(out).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("uint16 (4, 6) "));
    EXPECT_EQ(QByteArray::fromBase64(lines[0].section(' ', 3).toLatin1()), storedPlane(*img, 2, 0));
    EXPECT_EQ(QByteArray::fromBase64(lines[1].section(' ', 3).toLatin1()), storedPlane(*img, 4, 1));
}

// A one-channel record with an F2 frame before its three data frames and one after them, in the
// Ratio display as F1/F2, exported a file a frame: the F2 frames, which the display has no ratio
// for, get no file (the first one stopped the export, which wrote nothing); a segment's file is
// its first data frame, named by its number. Each page is F1 over the F2 frames' straight line
// at its frame (f / 4 of the way from frame 0's 100 + i to frame 4's 300 + i).
TEST(FilesExport, aRatioDisplayWritesNoFileForItsF2Frames)
{
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 1, 5);
    ASSERT_TRUE(img);
    for (int f = 0; f < 5; ++f) {
        auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 24; ++i)
            p[i] = uint16_t(f == 0 ? 100 + i : f == 4 ? 300 + i : 400 + 7 * i + 30 * f);
    }
    img->stored.firstF2 = true;
    img->stored.lastF2 = 1;
    img->ratio.ratioMode = 5;
    ASSERT_EQ(img->setDispMode(3), 0);
    ExportRequest r;
    r.format = 2;
    r.tiffType = 6;
    r.first = 0;
    r.last = 4;
    r.segOrFrame = true;
    r.file = fileAt(dir.filePath("cell.tif"));
    ASSERT_EQ(exportImageFiles(img.get(), r, nullptr), 0);
    r.segOrFrame = false;
    r.segmentCount = 1;
    r.file = fileAt(dir.filePath("seg.tif"));
    ASSERT_EQ(exportImageFiles(img.get(), r, nullptr), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"cell.2.tif", "cell.3.tif", "cell.4.tif", "seg.1.2.tif"}));
    std::string out;
    ASSERT_TRUE(runPython("- '" + dir.path().toStdString() + "'",
                          "import sys, numpy, tifffile\n"
                          "i = numpy.arange(24).reshape(4, 6)\n"
                          "for n, f in [('cell.2.tif', 1), ('cell.3.tif', 2), ('cell.4.tif', 3), ('seg.1.2.tif', 1)]:\n"
                          "    a = tifffile.imread(sys.argv[1] + '/' + n)\n"
                          "    want = (400 + 7 * i + 30 * f) / (100 + i + 200 * f / 4)\n"
                          "    print(n, a.dtype, bool(numpy.allclose(a, want, rtol=1e-5)))\n",
                          &out));
    EXPECT_EQ(out, "cell.2.tif float32 True\ncell.3.tif float32 True\ncell.4.tif float32 True\n"
                   "seg.1.2.tif float32 True\n");
}

// The same record exported as text and plain binary: the F2 frames, which the display has no
// ratio for, are left out of the one file (the first one stopped the export), and a file a frame
// gives none for them; a range of F2 frames alone writes no file. numpy reads each data frame
// back as F1 over the F2 frames' straight line at its frame.
TEST(RawExport, aRatioDisplayLeavesOutItsF2Frames)
{
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 1, 5);
    ASSERT_TRUE(img);
    for (int f = 0; f < 5; ++f) {
        auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 24; ++i)
            p[i] = uint16_t(f == 0 ? 100 + i : f == 4 ? 300 + i : 400 + 7 * i + 30 * f);
    }
    img->stored.firstF2 = true;
    img->stored.lastF2 = 1;
    img->ratio.ratioMode = 5;
    ASSERT_EQ(img->setDispMode(3), 0);
    int written = 0;
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(dir.filePath("all.bin")), false, 0, 4, &written, false), 0);
    EXPECT_EQ(written, 6);
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(dir.filePath("all.txt")), true, 0, 4, &written, false), 0);
    EXPECT_NE(exportRawFrames(img.get(), fileAt(dir.filePath("none.txt")), true, 4, 4, &written, false), 0);
    ExportRequest r;
    r.format = 7;
    r.first = 0;
    r.last = 4;
    r.segOrFrame = true;
    r.file = fileAt(dir.filePath("cell.txt"));
    ASSERT_EQ(exportImageFiles(img.get(), r, nullptr), 0);
    r.format = 8;
    r.segOrFrame = false;
    r.segmentCount = 1;
    r.file = fileAt(dir.filePath("seg"));
    ASSERT_EQ(exportImageFiles(img.get(), r, nullptr), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"all.bin", "all.txt", "cell.2.txt", "cell.3.txt", "cell.4.txt", "seg.1.2"}));
    std::string out;
    ASSERT_TRUE(runPython("- '" + dir.path().toStdString() + "'",
                          "import sys, numpy\n"
                          "d = sys.argv[1] + '/'\n"
                          "i = numpy.arange(24).reshape(4, 6)\n"
                          "want = lambda f: (400 + 7 * i + 30 * f) / (100 + i + 200 * f / 4)\n"
                          "three = numpy.array([want(f) for f in (1, 2, 3)])\n"
                          "b = numpy.fromfile(d + 'all.bin', '<f4')\n"
                          "print('bin', b.size, bool(numpy.allclose(b.reshape(3, 4, 6), three, rtol=1e-5)))\n"
                          "t = numpy.loadtxt(d + 'all.txt', delimiter='\\t')\n"
                          "print('txt', t.shape, bool(numpy.allclose(t.reshape(3, 4, 6), three, rtol=1e-5)))\n"
                          "for n, f in [('cell.2.txt', 1), ('cell.3.txt', 2), ('cell.4.txt', 3)]:\n"
                          "    print(n, bool(numpy.allclose(numpy.loadtxt(d + n, delimiter='\\t'), want(f), rtol=1e-5)))\n"
                          "s = numpy.fromfile(d + 'seg.1.2', '<f4')\n"
                          "print('seg', s.size, bool(numpy.allclose(s.reshape(4, 6), want(1), rtol=1e-5)))\n",
                          &out));
    EXPECT_EQ(out, "bin 72 True\ntxt (12, 6) True\ncell.2.txt True\ncell.3.txt True\ncell.4.txt True\n"
                   "seg 24 True\n");
}

// Whole segments, unpacked: frame 0 of the current segment and the next ones, named
// ".<segment>.1"; text and IPLab files are made the same way, and packing gives one file.
TEST(FilesExport, oneFilePerSegmentAndPacked)
{
    QTemporaryDir dir;
    const QString native = dir.filePath("three.dts");
    std::vector<std::unique_ptr<SeqImageOffline>> packets;
    for (int k = 0; k < 3; ++k) {
        packets.push_back(makeExportTestImage(2, 4, 3, 1, 2 + k));
        ASSERT_TRUE(packets.back());
        static_cast<uint16_t*>(packets.back()->rawDataPtr(0, 0, 0))[0] = uint16_t(1000 + k);
        ASSERT_EQ(appendNativeImagePacket(packets.back().get(), fileAt(native)), 0);
    }
    SeqImageOffline im(1);
    PacketLocation loc(QUrl::fromLocalFile(native), 0);
    ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);

    ExportRequest r;
    r.format = 2;
    r.segmentCount = 3;
    r.file = fileAt(dir.filePath("seg.tif"));
    ASSERT_EQ(exportImageFiles(&im, r, nullptr), 0);
    EXPECT_EQ(im.packetIndex(), 0);
    r.format = 4;
    r.file = fileAt(dir.filePath("seg.ipl"));
    ASSERT_EQ(exportImageFiles(&im, r, nullptr), 0);
    r.format = 7;
    r.file = fileAt(dir.filePath("seg.txt"));
    ASSERT_EQ(exportImageFiles(&im, r, nullptr), 0);
    const QStringList names = QDir(dir.path()).entryList({"seg*"}, QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"seg.1.1", "seg.1.1.tif", "seg.1.1.txt", "seg.2.1", "seg.2.1.tif", "seg.2.1.txt",
                                  "seg.3.1", "seg.3.1.tif", "seg.3.1.txt"}));
    EXPECT_TRUE(readAll(dir.filePath("seg.3.1.txt")).startsWith("1002\t"));
    EXPECT_EQ(im.packetIndex(), 0);

    // Packed: one TIFF of every frame of the three segments.
    r.format = 2;
    r.packToStack = true;
    r.file = fileAt(dir.filePath("all.tif"));
    ASSERT_EQ(exportImageFiles(&im, r, nullptr), 0);
    std::string out;
    ASSERT_TRUE(runPython("- '" + dir.filePath("all.tif").toStdString() + "'",
                          "import sys, tifffile\nprint(len(tifffile.TiffFile(sys.argv[1]).pages))\n", &out));
    EXPECT_EQ(out, "9\n");
}

// Regression: an export over several segments walked the file's packets and read the packet shown
// back from its file on the way back, so the display mode, range, colour table and frame the user
// had changed and not saved went back to the stored ones. Every form of it (a file each, packed)
// leaves the packet shown as it was, unsaved-changes marks included, and every segment is still
// written from its own stored pixels.
TEST(FilesExport, anExportOverSegmentsLeavesTheShownPacketAsItWas)
{
    // "Keep params among segments" off, however the test ends.
    struct KeepSwitchesOff {
        BioImage::KeepParamSwitches saved = BioImage::keepParams;
        KeepSwitchesOff() { BioImage::keepParams = BioImage::KeepParamSwitches{}; }
        ~KeepSwitchesOff() { BioImage::keepParams = saved; }
    } keepOff;
    QTemporaryDir dir;
    const QString native = dir.filePath("kept.dts");
    constexpr int kW = 4, kH = 3;
    std::vector<std::array<QByteArray, 2>> stored;   // frame 0 of each packet, by channel
    for (int k = 0; k < 3; ++k) {
        auto p = makeExportTestImage(2, kW, kH, 2, 3);
        ASSERT_TRUE(p);
        for (int i = 0; i < kW * kH; ++i) {
            static_cast<uint16_t*>(p->rawDataPtr(0, 0, 0))[i] = uint16_t(1000 * (k + 1) + i);
            static_cast<uint16_t*>(p->rawDataPtr(0, 1, 0))[i] = uint16_t(1000 * (k + 1) + 500 + i);
        }
        stored.push_back({storedPlane(*p, 0, 0), storedPlane(*p, 0, 1)});
        ASSERT_EQ(appendNativeImagePacket(p.get(), fileAt(native)), 0);
    }
    struct Case {
        const char* name;
        int format;
        bool packed;
        const char* file;
        std::vector<const char*> written;   // one per segment, in order; empty: one packed file
    } const cases[] = {
        {"TIFF, a file each", 2, false, "a.tif", {"a.1.1.tif", "a.2.1.tif", "a.3.1.tif"}},
        {"text, a file each", 7, false, "b.txt", {"b.1.1.txt", "b.2.1.txt", "b.3.1.txt"}},
        {"binary, a file each", 8, false, "c.bin", {"c.1.1.bin", "c.2.1.bin", "c.3.1.bin"}},
        {"TIFF, packed", 2, true, "d.tif", {}},
        {"IPLab, packed", 4, true, "e.ipl", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqImageOffline im(1);
        PacketLocation loc(QUrl::fromLocalFile(native), 0);
        ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);
        ASSERT_EQ(im.packetCount(), 3);
        // Changed as the window changes them, not saved: the F2 display through a range and a
        // colour table of its own, at the last frame.
        ASSERT_EQ(im.setDispMode(dispModes::kF2), 0);
        ASSERT_NE(im.curDispRecord, nullptr);
        applyDisplayRecord(*im.curDispRecord, 3, false, 123, 4567, 100, 5000);
        im.selectFrame(2, false);
        im.saveBackHeaderNeeded = true;
        const DispLutRecord want = *im.curDispRecord;

        ExportRequest r;
        r.format = c.format;
        r.segmentCount = 3;
        r.packToStack = c.packed;
        r.file = fileAt(dir.filePath(c.file));
        ASSERT_EQ(exportImageFiles(&im, r, nullptr), 0);

        EXPECT_EQ(im.packetIndex(), 0);
        EXPECT_EQ(im.dispMode, dispModes::kF2);
        ASSERT_NE(im.curDispRecord, nullptr);
        EXPECT_EQ(im.curDispRecord->dispMin, want.dispMin);
        EXPECT_EQ(im.curDispRecord->dispMax, want.dispMax);
        EXPECT_EQ(im.curDispRecord->lutMin, want.lutMin);
        EXPECT_EQ(im.curDispRecord->lutMax, want.lutMax);
        EXPECT_EQ(im.curDispRecord->lutID, want.lutID);
        EXPECT_EQ(im.currentFrame, 2);
        EXPECT_TRUE(im.saveBackHeaderNeeded);
        EXPECT_EQ(storedPlane(im, 0, 0), stored[0][0]);
        EXPECT_EQ(storedPlane(im, 0, 1), stored[0][1]);
        // Each segment's file holds that segment's own frame 0: the segment shown in its F2
        // display (the second channel), the others in the raw display they were stored with
        // (the first channel). The binary files hold the samples, the text files begin with the
        // first one.
        for (size_t k = 0; k < c.written.size(); ++k) {
            const QByteArray bytes = readAll(dir.filePath(c.written[k]));
            ASSERT_FALSE(bytes.isEmpty()) << c.written[k];
            const int channel = k == 0 ? 1 : 0;
            if (c.format == 8) {
                EXPECT_EQ(bytes.left(stored[k][size_t(channel)].size()), stored[k][size_t(channel)]) << c.written[k];
            } else if (c.format == 7) {
                const int firstSample = 1000 * int(k + 1) + 500 * channel;
                EXPECT_TRUE(bytes.startsWith(QByteArray::number(firstSample) + '\t')) << c.written[k];
            }
        }
    }
    // An export that fails halfway (the second segment's file cannot be made: a folder has its
    // name) leaves the packet shown as it was too.
    {
        SeqImageOffline im(1);
        PacketLocation loc(QUrl::fromLocalFile(native), 0);
        ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);
        ASSERT_EQ(im.setDispMode(dispModes::kF2), 0);
        applyDisplayRecord(*im.curDispRecord, 3, false, 123, 4567, 100, 5000);
        im.selectFrame(1, false);
        ASSERT_TRUE(QDir(dir.path()).mkdir("f.2.1.bin"));
        ExportRequest r;
        r.format = 8;
        r.segmentCount = 3;
        r.file = fileAt(dir.filePath("f.bin"));
        EXPECT_NE(exportImageFiles(&im, r, nullptr), 0);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("f.3.1.bin")));
        EXPECT_EQ(im.packetIndex(), 0);
        EXPECT_EQ(im.dispMode, dispModes::kF2);
        EXPECT_EQ(im.curDispRecord->dispMin, 123);
        EXPECT_EQ(im.curDispRecord->dispMax, 4567);
        EXPECT_EQ(im.curDispRecord->lutID, 3);
        EXPECT_EQ(im.currentFrame, 1);
    }
    // Three segments of three frames each in the packed TIFF, each segment's frame 0 beginning
    // with its first channel's first sample as stored, read by tifffile.
    std::string out;
    ASSERT_TRUE(runPython("- '" + dir.filePath("d.tif").toStdString() + "'",
                          "import sys, tifffile\n"
                          "a = tifffile.imread(sys.argv[1])\n"
                          "print(a.shape, int(a[0].flat[0]), int(a[3].flat[0]), int(a[6].flat[0]))\n",
                          &out));
    EXPECT_EQ(out, "(9, 3, 4) 1000 2000 3000\n");
}

// Binary frames of a z-stack hold every slice of each frame in order; the slice shown is set
// back afterwards. (Only the slice shown used to be written.)
TEST(RawExport, binaryFramesOfAZStackHoldEverySlice)
{
    QTemporaryDir dir;
    constexpr int W = 4, H = 3, F = 2, Z = 3;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, 1, F, Z, nullptr, nullptr, 0), 0);
    QByteArray expected;
    for (int f = 0; f < F; ++f)
        for (int z = 0; z < Z; ++z) {
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, z));
            for (int i = 0; i < W * H; ++i)
                p[i] = uint16_t(100 * f + 10 * z + i);
            expected += QByteArray(reinterpret_cast<const char*>(p), W * H * 2);
        }
    img->currentZ = 1;
    const QString path = dir.filePath("stack.bin");
    int written = 0;
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(path), false, 0, F - 1, &written, false), 0);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(img->currentZ, 1);
}

// The corrected-frames switch was ignored: the corrections were always applied. Off, each plane
// is written as stored; on, as corrected (here a z batch maximum over two slices).
TEST(RawExport, theCorrectedFramesSwitchChoosesStoredOrCorrectedPlanes)
{
    QTemporaryDir dir;
    constexpr int W = 4, H = 2, F = 2, Z = 2, N = W * H;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, 1, F, Z, nullptr, nullptr, 0), 0);
    auto value = [](int f, int z, int i) { return uint16_t((i * 7 + f * 3 + z * 11) % 17 * 100); };
    for (int f = 0; f < F; ++f)
        for (int z = 0; z < Z; ++z)
            for (int i = 0; i < N; ++i)
                static_cast<uint16_t*>(img->rawDataPtr(f, 0, z))[i] = value(f, z, i);
    img->correction.zBatchMax = true;
    img->correction.zBatchN = 2;
    for (const bool corrected : {false, true}) {
        SCOPED_TRACE(corrected ? "corrected" : "stored");
        std::vector<uint16_t> expected;
        for (int f = 0; f < F; ++f)
            for (int z = 0; z < Z; ++z)
                for (int i = 0; i < N; ++i)
                    expected.push_back(corrected && z + 1 < Z ? std::max(value(f, z, i), value(f, z + 1, i))
                                                              : value(f, z, i));
        const QString path = dir.filePath("frames.bin");
        int written = 0;
        ASSERT_EQ(exportRawFrames(img.get(), fileAt(path), false, 0, F - 1, &written, corrected), 0);
        EXPECT_EQ(written, 2);
        EXPECT_EQ(readAll(path), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                            qsizetype(expected.size() * sizeof(uint16_t))));
    }
    img->correction.zBatchN = 1;
}

// An IPLab export of a z-stack holds every slice of every frame, frame after frame, and its header
// counts the planes: numpy reads the file by its layout (2120-byte header, then the planes) and
// finds the stack's values; the program's IPLab reader reads the same planes back. A time series
// of one slice a frame is written frame after frame. (Only the first slice of each frame used to
// be written.)
TEST(IPLabExport, zStackHoldsEverySliceOfEveryFrame)
{
    QTemporaryDir dir;
    struct Case {
        int frames, slices;
        long first, last;
    } cases[] = {{1, 16, 0, 0}, {3, 4, 1, 2}, {5, 1, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 frames x %2 slices").arg(c.frames).arg(c.slices).toStdString());
        constexpr int W = 5, H = 3;
        auto img = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, 1, c.frames, c.slices, nullptr, nullptr, 0), 0);
        QByteArray expected;
        for (int f = 0; f < c.frames; ++f)
            for (int z = 0; z < c.slices; ++z) {
                auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, z));
                for (int i = 0; i < W * H; ++i)
                    p[i] = uint16_t(1000 * f + 50 * z + i);
                if (f >= c.first && f <= c.last)
                    expected += QByteArray(reinterpret_cast<const char*>(p), W * H * 2);
            }
        img->currentZ = c.slices - 1;   // the slice shown does not decide what is written
        const QString path = dir.filePath("stack.ipl");
        ASSERT_EQ(exportIPLab(img.get(), fileAt(path), c.first, c.last, 0), 0);
        const int planes = int(c.last - c.first + 1) * c.slices;
        const QByteArray b = readAll(path);
        ASSERT_EQ(b.size(), 2120 + planes * W * H * 2);
        EXPECT_EQ(le16At(b, 20), planes);
        EXPECT_EQ(b.mid(2120), expected);
        EXPECT_EQ(img->currentZ, c.slices - 1);

        std::string out;
        ASSERT_TRUE(runPython("- '" + path.toStdString() + "'",
                              "import sys, numpy\n"
                              "b = open(sys.argv[1], 'rb').read()\n"
                              "w, h = numpy.frombuffer(b[6:14], '<i4'); n = numpy.frombuffer(b[20:22], '<i2')[0]\n"
                              "a = numpy.frombuffer(b[2120:], '<u2').reshape(n, h, w)\n"
                              "print(n, int(a[-1, -1, -1]), int(a[:, 0, 0].sum()))\n",
                              &out));
        int lastValue = 0, cornerSum = 0;
        for (int f = int(c.first); f <= c.last; ++f)
            for (int z = 0; z < c.slices; ++z) {
                cornerSum += 1000 * f + 50 * z;
                lastValue = 1000 * f + 50 * z + W * H - 1;
            }
        EXPECT_EQ(out, QString("%1 %2 %3\n").arg(planes).arg(lastValue).arg(cornerSum).toStdString());

        SeqImageOffline back(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(readIPLab(&back, &loc, false), 0);
        ASSERT_EQ(back.frameCount, planes);
        QByteArray read;
        for (int p = 0; p < planes; ++p)
            read += storedPlane(back, p, 0);
        EXPECT_EQ(read, expected);
    }
}

// A camera recording binned 2 x 2 keeps its region in sensor pixels while its planes hold binned
// ones: text, binary and IPLab exports write the binned frame (numpy reads the text back as
// 3 x 5), never the sensor-sized one past the end of each plane.
TEST(RawExport, RegressionABinnedFrameIsWrittenAtItsBinnedSize)
{
    QTemporaryDir dir;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(2, 2), 2, 5, 3, 1, 2, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(img->subRects.size(), 1u);
    ASSERT_EQ(img->subRects[0].s.x, 10);   // the region in sensor pixels
    for (int f = 0; f < 2; ++f) {
        auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 15; ++i)
            p[i] = uint16_t(100 * f + i);
    }
    int written = 0;
    const QString bin = dir.filePath("binned.bin");
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(bin), false, 0, 1, &written, false), 0);
    EXPECT_EQ(readAll(bin), storedPlane(*img, 0, 0) + storedPlane(*img, 1, 0));

    const QString txt = dir.filePath("binned.txt");
    ASSERT_EQ(exportRawFrames(img.get(), fileAt(txt), true, 1, 1, &written, false), 0);
    std::string out;
    ASSERT_TRUE(runPython("- '" + txt.toStdString() + "'",
                          "import sys, numpy\na = numpy.loadtxt(sys.argv[1], delimiter='\\t')\n"
                          "print(a.shape, int(a[-1, -1]))\n",
                          &out));
    EXPECT_EQ(out, "(3, 5) 114\n");

    const QString ipl = dir.filePath("binned.ipl");
    ASSERT_EQ(exportIPLab(img.get(), fileAt(ipl), 0, 1, 0), 0);
    const QByteArray b = readAll(ipl);
    ASSERT_EQ(b.size(), 2120 + 2 * 15 * 2);
    EXPECT_EQ(le16At(b, 6), 5);
    EXPECT_EQ(le16At(b, 10), 3);
    EXPECT_EQ(b.mid(2120), storedPlane(*img, 0, 0) + storedPlane(*img, 1, 0));
}
