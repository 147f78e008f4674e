// Olympus FV1000 recordings: the ".oif" header and the folder of single-frame TIFF files.

#include "image/formats/BioImageTiff.h"
#include "ephys/data/PacketLocation.h"
#include "tests/image/formats/tiffTestFiles.h"
#include "tests/support/timeZone.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>

using namespace tifftest;

namespace {

QByteArray utf16(const QString& text)
{
    QByteArray b("\xff\xfe", 2);
    for (QChar c : text) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// A frame of w x h 16-bit pixels value, value + step, value + 2 step, ...
QByteArray frame16(int w, int h, uint16_t value, int step = 1)
{
    Writer wr(false);
    std::string px;
    for (int i = 0; i < w * h; ++i)
        wr.u16(px, uint32_t(value + step * i));
    Page p;
    p.entries = {shortTag(256, {uint32_t(w)}), shortTag(257, {uint32_t(h)}), shortTag(258, {16})};
    p.strips = {px};
    return wr.build({p});
}

const char* kHeader =
    "[Acquisition Parameters Common]\r\n"
    "ImageCaputreDate='2012-05-06 07:08:09'\r\n"
    "ImageCaputreDate+MilliSec=500\r\n"
    "ZoomValue=2\r\n"
    "[Axis 0 Parameters Common]\r\n"
    "AxisCode=\"X\"\r\nStartPosition=0\r\nEndPosition=100\r\nMaxSize=400\r\nPixUnit=\"um\"\r\n"
    "[Axis 3 Parameters Common]\r\n"
    "AxisCode=\"Z\"\r\nInterval=500\r\nPixUnit=\"nm\"\r\n"
    "[Axis 4 Parameters Common]\r\n"
    "AxisCode=\"T\"\r\nInterval=250\r\nPixUnit=\"ms\"\r\n"
    "[Axis 5 Parameters Common]\r\n"
    "AxisCode=\"X\"\r\nStartPosition=0\r\nEndPosition=1\r\nMaxSize=1\r\nPixUnit=\"um\"\r\n";

struct Recording {
    QTemporaryDir dir;
    QString header(const char* text) { return writeFile(dir.path(), "cell.oif", utf16(text)); }
    QString folder()
    {
        QDir(dir.path()).mkpath("cell.oif.files");
        return dir.filePath("cell.oif.files");
    }
    void file(const QString& name, const QByteArray& bytes) { writeFile(folder(), name, bytes); }
};

PacketLocation olympusRequestFor(const QString& path)
{
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(path));
    return r;
}

} // namespace

TEST(OlympusFolder, fileNameIndices)
{
    struct Case {
        const char* name;
        bool kept;
        int c, z, l, t, r;
    } cases[] = {{"s_C001Z002T003.tif", true, 1, 2, 0, 3, 0}, {"s_C002L004.tif", true, 2, 0, 4, 0, 0},
                 {"sC001Z002.tif", false, 0, 0, 0, 0, 0},     {"s_C001-R001.tif", true, 1, 0, 0, 0, 1},
                 {"plain-R001.tif", false, 0, 0, 0, 0, 1},   {"s_X001.tif", false, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        OlympusFV1000file::EachFile e;
        e.set(QString("/x/") + c.name);
        EXPECT_EQ(!e.path.isEmpty(), c.kept) << c.name;
        EXPECT_EQ(e.c, c.c) << c.name;
        EXPECT_EQ(e.z, c.z) << c.name;
        EXPECT_EQ(e.l, c.l) << c.name;
        EXPECT_EQ(e.t, c.t) << c.name;
        EXPECT_EQ(e.r, c.r) << c.name;
    }
}

TEST(OlympusFolder, headerDatesAxesAndDescription)
{
    OlympusFV1000file img;
    img.readOifHeader(QString::fromLatin1(kHeader));
    std::tm tm{};
    tm.tm_year = 112;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    EXPECT_EQ(img.recordTimeSec, uint32_t(std::mktime(&tm)));
    EXPECT_EQ(img.recordTimeFraction, 32767);
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 1.0f);   // the last axis section (X, 1 um over 1 point) wins
    EXPECT_DOUBLE_EQ(img.zIntervalUm, 0.5);
    EXPECT_EQ(img.lapseInterval, 250);
    EXPECT_EQ(img.descriptionText, "ZoomValue=2 ");
    OlympusFV1000file spelt;
    spelt.readOifHeader("ImageCaptureDate='2012-05-06 07:08:09'\n");
    EXPECT_EQ(spelt.recordTimeSec, img.recordTimeSec);
}

// The capture date is the wall clock of the recording: noon on a summer day in Berlin is 10:00 UTC,
// in winter 11:00 UTC (a summer date taken as standard time showed an hour late).
TEST(OlympusFolder, regressionACaptureDateInSummerIsItsWallClock)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    OlympusFV1000file summer;
    summer.readOifHeader("ImageCaptureDate='2021-07-01 12:00:00'\n");
    EXPECT_EQ(summer.recordTimeSec, uint32_t(utcSeconds(2021, 7, 1, 10, 0, 0)));
    OlympusFV1000file winter;
    winter.readOifHeader("ImageCaptureDate='2021-01-15 12:00:00'\n");
    EXPECT_EQ(winter.recordTimeSec, uint32_t(utcSeconds(2021, 1, 15, 11, 0, 0)));
}

// The header's last axis section used to be dropped, as only the next axis header applied one:
// a recording whose time axis came last lost its frame interval.
TEST(OlympusFolder, lastAxisSectionIsApplied)
{
    OlympusFV1000file last;
    last.readOifHeader("[Axis 0 Parameters Common]\r\nAxisCode=\"X\"\r\nStartPosition=0\r\nEndPosition=50\r\n"
                       "MaxSize=100\r\nPixUnit=\"um\"\r\n[Axis 4 Parameters Common]\r\nAxisCode=\"T\"\r\n"
                       "Interval=40\r\nPixUnit=\"ms\"\r\n");
    EXPECT_FLOAT_EQ(last.pixelSizeUm, 0.5f);
    EXPECT_EQ(last.lapseInterval, 40);
    // A section of another kind ends the axis before it: its keys are no axis values.
    OlympusFV1000file other;
    other.readOifHeader("[Axis 3 Parameters Common]\r\nAxisCode=\"Z\"\r\nInterval=300\r\nPixUnit=\"nm\"\r\n"
                        "[Reference Image Parameter]\r\nInterval=900\r\nPixUnit=\"ms\"\r\n");
    EXPECT_DOUBLE_EQ(other.zIntervalUm, 0.3);
    OlympusFV1000file none;
    none.readOifHeader("[Axis 4 Parameters Common]\r\nAxisCode=\"T\"\r\n[Bleach GUI Parameters Common]\r\n"
                       "Interval=900\r\nPixUnit=\"ms\"\r\n");
    EXPECT_EQ(none.lapseInterval, OlympusFV1000file().lapseInterval);
}

TEST(OlympusFolder, channelsZSlicesAndTimes)
{
    Recording rec;
    const QString path = rec.header(kHeader);
    for (int t = 1; t <= 2; ++t)
        for (int z = 1; z <= 3; ++z)
            for (int c = 1; c <= 2; ++c)
                rec.file(QString("s_C%1Z%2T%3.tif").arg(c, 3, 10, QChar('0')).arg(z, 3, 10, QChar('0')).arg(t, 3, 10, QChar('0')),
                         frame16(4, 2, uint16_t(1000 * t + 100 * z + 10 * c)));
    rec.file("s_C001-R001.tif", frame16(8, 8, 7));   // a reference image, not a frame
    rec.file("s_C002.lut", QByteArray("not a table"));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    EXPECT_EQ(img.formatCode, 13u);
    EXPECT_EQ(img.formatName(), "Olympus FV1000");
    EXPECT_EQ(img.chanN, 2);
    EXPECT_EQ(img.zCount, 3);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU16);
    for (int t = 0; t < 2; ++t)
        for (int z = 0; z < 3; ++z)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(t, c, z))[1], 1000 * (t + 1) + 100 * (z + 1) + 10 * (c + 1) + 1);
    // The header's "T" interval of 250 ms gives the frame times.
    EXPECT_EQ(*img.frameTimeStamp(1), 250u);
    EXPECT_EQ(img.channelLut, (std::vector<int>{8005, 8007}));
    EXPECT_EQ(img.dataIDString(), "cell");
    EXPECT_TRUE(img.dataLoaded);
}

TEST(OlympusFolder, lambdaSeriesAndTimePositionFiles)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    for (int l = 1; l <= 3; ++l) {
        rec.file(QString("s_C001L%1.tif").arg(l, 3, 10, QChar('0')), frame16(2, 2, uint16_t(l * 10)));
        rec.file(QString("s_C001L%1.pty").arg(l, 3, 10, QChar('0')),
                 utf16(QString("[Axis 4 Parameters]\r\nAbsPositionUnitName=\"ms\"\r\nAbsPositionValue=%1\r\n").arg(l * 40.5)));
    }
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.zCount, 1);
    EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(2, 0, 0))[0], 30);
    EXPECT_EQ(*img.frameTimeStamp(0), 40u);
    EXPECT_EQ(*img.frameTimeStamp(2), 121u);
    EXPECT_NE(img.recordTimeSec, 0u);   // from the header file's date
}

TEST(OlympusFolder, colourTableFiles)
{
    QByteArray lut = utf16("[Red]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n"
                           "[Green]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n"
                           "[Blue]\r\nBrightness=5\r\nContrast=5\r\nHiLight=1\r\nShadow=0\r\n[ColorLUTData]\r\n")
                         .mid(2);
    QByteArray entries(65536 * 4, '\0');
    for (int i = 0; i < 65536; ++i) {
        const uint32_t v = uint32_t((i >> 8) << 16 | (255 - (i >> 8)) << 8 | 0x11);
        std::memcpy(entries.data() + i * 4, &v, 4);
    }
    OlympusFV1000file img;
    img.setChanN(2);
    ASSERT_EQ(img.readLutFile(1, lut + entries), 0);
    ASSERT_EQ(img.luts.size(), 1u);
    EXPECT_EQ(img.luts[0].name, "fv1000[2]");
    EXPECT_EQ(img.luts[0].index, -9);
    EXPECT_EQ(img.channelLut[1], -9);
    EXPECT_EQ(img.luts[0].red[255], 65535);     // red of the brightest entry
    EXPECT_EQ(img.luts[0].red[0], 0);
    EXPECT_EQ(img.luts[0].green[0], 65535); // green runs the other way
    EXPECT_EQ(img.luts[0].blue[100], 0);   // contrast equal to brightness: 0
    EXPECT_EQ(img.readLutFile(0, lut + entries.left(1000)), kErrGeneral);
    EXPECT_EQ(img.readLutFile(0, QByteArray("no marker")), kErrGeneral);
}

// Opened without a parameter file, every channel gets the display range and colour-table bar of
// its values in frame 0 (channel 1 used to keep the range of the pixel type); a channel of one
// value is widened upwards, as in an FV3000 recording.
TEST(OlympusFolder, everyChannelGetsTheDisplayRangeOfItsFirstFrame)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001T001.tif", frame16(2, 2, 50));   // 50 ... 53
    rec.file("s_C001T002.tif", frame16(2, 2, 900));
    rec.file("s_C002T001.tif", frame16(2, 2, 7, 0));   // flat at 7
    rec.file("s_C002T002.tif", frame16(2, 2, 3000));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.chanN, 2);
    ASSERT_EQ(img.frameCount, 2);
    struct Want {
        int channel;
        double dispMin, dispMax, lutMin, lutMax;
    } wants[] = {{0, 50, 53, 50, 53}, {1, 7, 8, 7, 7}};
    for (const Want& w : wants) {
        const DispLutRecord& d = img.dispLut[w.channel];
        EXPECT_DOUBLE_EQ(d.dispMin, w.dispMin) << w.channel;
        EXPECT_DOUBLE_EQ(d.dispMax, w.dispMax) << w.channel;
        EXPECT_DOUBLE_EQ(d.lutMin, w.lutMin) << w.channel;
        EXPECT_DOUBLE_EQ(d.lutMax, w.lutMax) << w.channel;
        EXPECT_FALSE(d.inverted) << w.channel;
    }
}

// The folder's "-R" file was passed over: the recording opened without its reference image.
TEST(OlympusFolder, referenceFileBecomesTheReferenceImage)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001T001.tif", frame16(4, 2, 100));
    rec.file("s_C001T002.tif", frame16(4, 2, 200));
    rec.file("s_C001-R001.tif", frame16(8, 8, 7));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    SeqImageOffline::RefImage* ref = img.referenceImageIfMade();
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->dataLoaded);
    EXPECT_EQ(ref->pixelsPerFrame(), 64);
    EXPECT_EQ(ref->frameCount, 1);
    EXPECT_FALSE(ref->isElopFormatFile_);
    const auto* refPixels = static_cast<const uint16_t*>(ref->rawDataPtr(0, 0, 0));
    ASSERT_NE(refPixels, nullptr);
    EXPECT_EQ(refPixels[0], 7);
    EXPECT_EQ(refPixels[63], 7 + 63);
    // The reference file is no frame.
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(img.pixelsPerFrame(), 8);
    EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(1, 0, 0))[7], 207);

    // A folder without one makes none.
    Recording plain;
    const QString plainPath = plain.header("[Acquisition Parameters Common]\r\n");
    plain.file("s_C001T001.tif", frame16(4, 2, 100));
    OlympusFV1000file alone;
    PacketLocation a = olympusRequestFor(plainPath);
    ASSERT_EQ(alone.openOlympus(&a, nullptr, false, true), 0);
    EXPECT_EQ(alone.referenceImageIfMade(), nullptr);
}

// A ".lut" file's table was read but never given to the image: the channel was drawn grey.
TEST(OlympusFolder, colourTableFileIsDrawn)
{
    QByteArray lut = utf16("[Red]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n"
                           "[Green]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n"
                           "[Blue]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n[ColorLUTData]\r\n")
                         .mid(2);
    // Red rising with the intensity, green and blue off.
    QByteArray entries(65536 * 4, '\0');
    for (int i = 0; i < 65536; ++i) {
        const uint32_t v = uint32_t((i >> 8) << 16);
        std::memcpy(entries.data() + i * 4, &v, 4);
    }
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001T001.tif", frame16(2, 2, 10));
    rec.file("s_C002T001.tif", frame16(2, 2, 20));
    rec.file("s_C002.lut", lut + entries);
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.chanN, 2);
    EXPECT_EQ(img.lutIdOfRecord(1), -9);
    uint32_t palette[256];
    img.paletteOf(-9, palette);
    EXPECT_EQ(palette[255], 0xffff0000u);
    EXPECT_EQ(palette[0], 0xff000000u);
}

// The first channel's default green never showed: the frames' pixel type had already chosen the
// grey table for it, and the default only went where no table was chosen.
TEST(OlympusFolder, twoChannelsShowGreenAndRedByDefault)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001T001.tif", frame16(2, 2, 10));
    rec.file("s_C002T001.tif", frame16(2, 2, 20));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.chanN, 2);
    EXPECT_EQ(img.lutIdOfRecord(0), 8005);
    EXPECT_EQ(img.lutIdOfRecord(1), 8007);
    EXPECT_EQ(img.curLutID, 8005);   // channel 0 is shown
}

TEST(OlympusFolder, missingHeaderAndEmptyFolder)
{
    Recording rec;
    OlympusFV1000file none;
    PacketLocation r = olympusRequestFor(rec.dir.filePath("absent.oif"));
    EXPECT_NE(none.openOlympus(&r, nullptr, false, true), 0);
    const QString path = rec.header(kHeader);
    OlympusFV1000file empty;
    PacketLocation e = olympusRequestFor(path);
    EXPECT_EQ(empty.openOlympus(&e, nullptr, false, true), 0);
    EXPECT_EQ(empty.data.count(), 0);
}

// A folder that lost its first time points (only T008 ... T010 left) opened with the later time
// points dropped: an index above the number of frame files passed the file over.
TEST(OlympusFolder, framesPastTheFileCountAreKeptAtTheirTimePoints)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    for (int t = 8; t <= 10; ++t)
        for (int c = 1; c <= 2; ++c)
            rec.file(QString("s_C%1T%2.tif").arg(c, 3, 10, QChar('0')).arg(t, 3, 10, QChar('0')),
                     frame16(2, 2, uint16_t(100 * t + 10 * c)));
    // Damaged names size nothing: an index with more digits than the microscope writes, or one
    // plane placed past the most planes a recording can have.
    rec.file("s_C001T5000.tif", frame16(2, 2, 1));
    rec.file("s_C002Z999T999.tif", frame16(2, 2, 1));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.chanN, 2);
    ASSERT_EQ(img.frameCount, 10);
    ASSERT_EQ(img.pixelsPerFrame(), 4);
    for (int t = 0; t < 10; ++t)
        for (int c = 0; c < 2; ++c) {
            const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(t, c, 0));
            ASSERT_NE(px, nullptr) << t << " " << c;
            // The lost time points are blank frames; the others hold their own file.
            const uint16_t first = t < 7 ? 0 : uint16_t(100 * (t + 1) + 10 * (c + 1));
            EXPECT_EQ(px[0], first) << t << " " << c;
            EXPECT_EQ(px[3], t < 7 ? 0 : first + 3) << t << " " << c;
        }
}

// Slices are kept at their index too: a stack that lost its middle slice has it blank.
TEST(OlympusFolder, missingSliceIsBlank)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001Z001.tif", frame16(2, 1, 10));
    rec.file("s_C001Z003.tif", frame16(2, 1, 30));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.zCount, 3);
    ASSERT_EQ(img.frameCount, 1);
    const uint16_t want[] = {10, 0, 30};
    for (int z = 0; z < 3; ++z) {
        const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, z));
        ASSERT_NE(px, nullptr) << z;
        EXPECT_EQ(px[0], want[z]) << z;
    }
}

// Names that each pass but together ask for millions of planes (4 channels x 999 slices x 999
// times) open the recording without frames instead of allocating and searching for them.
TEST(OlympusFolder, namesAskingForMorePlanesThanARecordingHasAssembleNone)
{
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C004Z999.tif", frame16(2, 2, 1));
    rec.file("s_C001T999.tif", frame16(2, 2, 1));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    EXPECT_EQ(img.data.count(), 0);
}

// The header's z step stayed with the reader and never reached the image: a z stack from the
// microscope opened without its slice distance (no depth in the information text, none offered
// to the 3-D deconvolution).
TEST(OlympusFolder, regressionTheHeaderZStepIsTheImageSliceDistance)
{
    Recording rec;
    const QString path = rec.header("[Axis 3 Parameters Common]\r\nAxisCode=\"Z\"\r\nInterval=750\r\nPixUnit=\"nm\"\r\n"
                                    "[Axis 4 Parameters Common]\r\n");
    rec.file("s_C001Z001.tif", frame16(2, 2, 10));
    rec.file("s_C001Z002.tif", frame16(2, 2, 20));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.zCount, 2);
    EXPECT_FLOAT_EQ(img.stored.zIntervalUm, 0.75f);
}

// A frame file of another pixel type than the first (here 8-bit after 16-bit) is no frame of the
// recording; reading it used to switch the whole image to its type, and its plane went in at
// 8-bit offsets, over the second half of frame 0.
TEST(OlympusFolder, regressionAFrameFileOfAnotherTypeLeavesTheImageTypeAlone)
{
    Writer wr(false);
    Page p;
    p.entries = {shortTag(256, {2}), shortTag(257, {2}), shortTag(258, {8})};
    p.strips = {std::string("\x01\x02\x03\x04", 4)};
    Recording rec;
    const QString path = rec.header("[Acquisition Parameters Common]\r\n");
    rec.file("s_C001T001.tif", frame16(2, 2, 1000));
    rec.file("s_C001T002.tif", wr.build({p}));
    rec.file("s_C001T003.tif", frame16(2, 2, 3000));
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU16);
    EXPECT_EQ(img.planeBytes(), 8);
    const uint16_t want[] = {1000, 0, 3000};
    for (int t = 0; t < 3; ++t) {
        const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(t, 0, 0));
        ASSERT_NE(px, nullptr) << t;
        EXPECT_EQ(px[0], want[t]) << t;
        EXPECT_EQ(px[3], t == 1 ? 0 : want[t] + 3) << t;
    }
}

// The time-position files hold when each frame was taken; they gave the frame times only when
// the header named no time interval, so a time series that had both got the nominal interval
// in place of the measured times (a FRAP curve or a filtered copy then took those).
TEST(OlympusFolder, regressionTimePositionFilesGiveTheFrameTimesBesideAHeaderInterval)
{
    Recording rec;
    const QString path = rec.header("[Axis 4 Parameters Common]\r\nAxisCode=\"T\"\r\nInterval=250\r\nPixUnit=\"ms\"\r\n"
                                    "[Axis 5 Parameters Common]\r\n");
    const double measured[] = {0.0, 261.5, 507.25};
    for (int t = 1; t <= 3; ++t) {
        const QString stem = QString("s_C001T%1").arg(t, 3, 10, QChar('0'));
        rec.file(stem + ".tif", frame16(2, 2, uint16_t(t)));
        rec.file(stem + ".pty", utf16(QString("[Axis 4 Parameters]\r\nAbsPositionUnitName=\"ms\"\r\nAbsPositionValue=%1\r\n")
                                          .arg(measured[t - 1], 0, 'f', 2)));
    }
    OlympusFV1000file img;
    PacketLocation r = olympusRequestFor(path);
    ASSERT_EQ(img.openOlympus(&r, nullptr, false, true), 0);
    ASSERT_EQ(img.frameCount, 3);
    ASSERT_DOUBLE_EQ(img.timeUnitMs, 1.0);
    EXPECT_EQ(img.lapseInterval, 250);   // the header's interval is still the lapse interval
    const uint32_t want[] = {0, 261, 507};
    for (int t = 0; t < 3; ++t) {
        ASSERT_NE(img.frameTimeStamp(t), nullptr) << t;
        EXPECT_EQ(*img.frameTimeStamp(t), want[t]) << t;
    }
    // Without time-position files the header's interval stamps the frames.
    Recording plain;
    const QString plainPath = plain.header("[Axis 4 Parameters Common]\r\nAxisCode=\"T\"\r\nInterval=250\r\nPixUnit=\"ms\"\r\n");
    for (int t = 1; t <= 3; ++t)
        plain.file(QString("s_C001T%1.tif").arg(t, 3, 10, QChar('0')), frame16(2, 2, uint16_t(t)));
    OlympusFV1000file regular;
    PacketLocation q = olympusRequestFor(plainPath);
    ASSERT_EQ(regular.openOlympus(&q, nullptr, false, true), 0);
    ASSERT_EQ(regular.frameCount, 3);
    EXPECT_EQ(*regular.frameTimeStamp(2), 500u);
}

// A colour table's components follow the file's colour bytes in full: the byte's share of 255
// was cut to a whole percent, so neighbouring bytes gave one colour (101 levels for 256).
// Expected values: ((v * 100 / 255 - S * 100 / 65536) * 65536 / (H - S) - B) * 65535 / (C - B)
// worked out by hand in real numbers and truncated.
TEST(OlympusFolder, regressionColourTableComponentsKeepTheirFraction)
{
    QByteArray lut = utf16("[Red]\r\nBrightness=0\r\nContrast=100\r\nHiLight=65535\r\nShadow=0\r\n"
                           "[Green]\r\nBrightness=10\r\nContrast=90\r\nHiLight=65535\r\nShadow=6554\r\n"
                           "[Blue]\r\nBrightness=0\r\nContrast=100\r\nHiLight=65535\r\nShadow=0\r\n[ColorLUTData]\r\n")
                         .mid(2);
    // Entry i x 256 holds the byte i in every component.
    QByteArray entries(65536 * 4, '\0');
    for (int i = 0; i < 65536; ++i) {
        const uint32_t b = uint32_t(i >> 8);
        const uint32_t v = b << 16 | b << 8 | b;
        std::memcpy(entries.data() + i * 4, &v, 4);
    }
    OlympusFV1000file img;
    img.setChanN(1);
    ASSERT_EQ(img.readLutFile(0, lut + entries), 0);
    ASSERT_EQ(img.luts.size(), 1u);
    struct Case {
        int v;
        int red, green;
    } cases[] = {
        // red: v * 100 / 255 * 65536 / 65535 * 65535 / 100 = v * 65536 / 255
        {1, 257, 0},
        {2, 514, 0},
        {128, 32896, 28395},   // green: ((50.19608 - 10.00061) * 65536 / 58981 - 10) * 65535 / 80
        {254, 65278, 65535},
        {255, 65535, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(img.luts[0].red[size_t(c.v)], c.red) << c.v;
        EXPECT_EQ(img.luts[0].blue[size_t(c.v)], c.red) << c.v;
        EXPECT_EQ(img.luts[0].green[size_t(c.v)], c.green) << c.v;
    }
}
