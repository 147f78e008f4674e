#include "app/model/BioImageBiorad.h"

#include "ephys/data/PacketLocation.h"
#include "app/model/openerHooks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// A Bio-Rad file built byte by byte after the published layout: 76-byte little-endian header,
// then the images. Pixel (x, y) of image n holds n * 40 + y * width + x (8-bit: modulo 256).
QByteArray picFile(int width, int height, int images, bool eightBit, int id = 12345, int storedWidth = 0)
{
    QByteArray h(76, '\0');
    auto put16 = [&](int at, int v) {
        h[at] = char(v & 0xff);
        h[at + 1] = char((v >> 8) & 0xff);
    };
    put16(0, storedWidth ? storedWidth : width);
    put16(2, height);
    put16(4, images);
    put16(14, eightBit ? 1 : 0);
    put16(54, id);
    std::memcpy(h.data() + 18, "cell.pic", 8);
    QByteArray data;
    for (int n = 0; n < images; ++n)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = n * 40 + y * width + x;
                if (eightBit) {
                    data.append(char(v & 0xff));
                } else {
                    data.append(char(v & 0xff));
                    data.append(char((v >> 8) & 0xff));
                }
            }
    return h + data;
}

class BioRadFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString write(const QByteArray& bytes, const char* name = "cell.pic")
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    void writeSide(const QString& xml, const char* name = "cell.lse.xml")
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml.toUtf8());
    }
    statusT open(BioImageBiorad& img, const QString& path)
    {
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        return img.openDataFile(&req, true);
    }
    static int pixel(BioImageBiorad& img, int channel, int x, int y)
    {
        const void* p = img.channelData(0, channel, 0, false);
        const int w = img.reader.width();
        return img.reader.is8bit ? static_cast<const uint8_t*>(p)[y * w + x] : static_cast<const uint16_t*>(p)[y * w + x];
    }
    QTemporaryDir dir;
};

const char* kSide = R"(<?xml version="1.0"?>
<MicroscopyExperiment><Info/><Image Name="x"><Other/><Pixels SizeX="4" SizeC="%1"/></Image></MicroscopyExperiment>)";

} // namespace

TEST_F(BioRadFile, sixteenBitOneChannel)
{
    const QString p = write(picFile(4, 3, 2, false));
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.formatCode, 1u);
    EXPECT_EQ(img.formatName(), "BioRad format");
    EXPECT_EQ(img.pixelType, 2);
    EXPECT_EQ(img.chanN, 1);
    EXPECT_EQ(img.selectedLut, 8000);
    EXPECT_EQ(img.timePointCount(), 2);
    EXPECT_EQ(pixel(img, 0, 3, 2), 11);
    EXPECT_TRUE(img.windowOpen);
    EXPECT_EQ(img.windowTitle, "cell.pic");
    ASSERT_EQ(img.stepTimePoint(true, true), 0);
    EXPECT_EQ(img.currentTimePoint(), 1);
    EXPECT_EQ(pixel(img, 0, 0, 0), 40);
    EXPECT_EQ(pixel(img, 0, 3, 2), 51);
}

TEST_F(BioRadFile, eightBitAndNegativeWidth)
{
    const QString p = write(picFile(5, 2, 1, true, 12345, -5));
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.pixelType, 1);
    EXPECT_EQ(img.reader.width(), 5);
    EXPECT_EQ(img.pixelsPerFrame(), 10);
    EXPECT_EQ(pixel(img, 0, 4, 1), 9);
    EXPECT_EQ(img.windowRect.s.x, 5);
    EXPECT_EQ(img.windowRect.s.y, 2);
}

TEST_F(BioRadFile, wrongIdentifierIsRefused)
{
    const QString p = write(picFile(4, 3, 1, true, 12346));
    BioImageBiorad img;
    EXPECT_EQ(open(img, p), 256);
    EXPECT_FALSE(img.opened);
    EXPECT_EQ(img.reader.state, 0);
    EXPECT_EQ(img.reader.file.refnum, 0);
}

TEST_F(BioRadFile, twoChannelsFromTheSideFile)
{
    const QString p = write(picFile(4, 3, 6, false));
    writeSide(QString(kSide).arg(2));
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.chanN, 2);
    EXPECT_EQ(img.timePointCount(), 3);
    EXPECT_EQ(img.channelLut[0], 8005);
    EXPECT_EQ(img.channelLut[1], 8007);
    EXPECT_EQ(img.selectedLut, 8005);
    EXPECT_EQ(img.windowRect.s.y, 6);   // W by H x C
    ASSERT_EQ(img.showTimePoint(1, true), 0);
    EXPECT_EQ(pixel(img, 0, 0, 0), 2 * 40);   // image 2 in channel 1
    EXPECT_EQ(pixel(img, 1, 0, 0), 3 * 40);   // image 3 in channel 2
    EXPECT_EQ(img.currentTimePoint(), 1);
}

TEST_F(BioRadFile, sevenImagesOfTwoChannelsGiveThreeTimePoints)
{
    const QString p = write(picFile(2, 2, 7, true));
    writeSide(QString(kSide).arg(2));
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.timePointCount(), 3);
    EXPECT_EQ(img.showTimePoint(3, true), 256);   // image 6 is never shown
    ASSERT_EQ(img.showTimePoint(2, true), 0);
    EXPECT_EQ(pixel(img, 1, 0, 0), 5 * 40);
}

TEST_F(BioRadFile, sideFilesThatGiveNoChannels)
{
    const QString p = write(picFile(2, 2, 4, true));
    struct Case { const char* what; QString xml; };
    const Case cases[] = {
        {"no side file", QString()},
        {"another root", "<Experiment><Image><Pixels SizeC=\"2\"/></Image></Experiment>"},
        {"SizeC 0", QString(kSide).arg(0)},
        {"no attribute", "<MicroscopyExperiment><Image><Pixels/></Image></MicroscopyExperiment>"},
        {"not XML", "<<<"},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.filePath("cell.lse.xml"));
        if (!c.xml.isNull())
            writeSide(c.xml);
        BioImageBiorad img;
        ASSERT_EQ(open(img, p), 0) << c.what;
        EXPECT_EQ(img.chanN, 1) << c.what;
        EXPECT_EQ(img.timePointCount(), 4) << c.what;
        EXPECT_EQ(img.selectedLut, 8000) << c.what;
    }
}

TEST_F(BioRadFile, timePointsOutsideTheFile)
{
    const QString p = write(picFile(2, 2, 3, true));
    BioImageBiorad img;
    EXPECT_EQ(img.showTimePoint(0, true), 256);   // not opened
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.showTimePoint(3, true), 256);
    EXPECT_EQ(img.showTimePoint(-1, true), 256);
    EXPECT_EQ(img.stepTimePoint(false, true), 256);   // back from time point 0
    EXPECT_EQ(img.currentTimePoint(), 0);
}

TEST_F(BioRadFile, fileShorterThanItsHeaderPromises)
{
    QByteArray bytes = picFile(4, 4, 3, false);
    bytes.truncate(76 + 4 * 4 * 2 + 10);   // the second image breaks off
    const QString p = write(bytes);
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    // The file system's end of file, whose message tells the user what is wrong with the file.
    EXPECT_EQ(img.showTimePoint(1, false), -39);
    EXPECT_TRUE(img.opened);   // a failed show leaves the document opened
    EXPECT_EQ(img.showTimePoint(0, false), 0);
    EXPECT_EQ(img.showTimePoint(2, false), -39);
}

TEST_F(BioRadFile, truncatedHeader)
{
    const QString p = write(picFile(4, 4, 1, true).left(40));
    BioImageBiorad img;
    EXPECT_EQ(open(img, p), -39);
    EXPECT_FALSE(img.opened);
}

TEST_F(BioRadFile, withoutARequestTheUserIsAsked)
{
    BioImageBiorad img;
    openerHooks().chooseFile = [](const QStringList&, QUrl*) -> statusT { return 257; };
    EXPECT_EQ(img.openDataFile(nullptr, true), 257);
    const QString p = write(picFile(2, 2, 1, true));
    openerHooks().chooseFile = [p](const QStringList&, QUrl* u) -> statusT {
        *u = QUrl::fromLocalFile(p);
        return 0;
    };
    EXPECT_EQ(img.openDataFile(nullptr, true), 0);
    openerHooks().chooseFile = nullptr;
    // opening again closes the first file
    EXPECT_EQ(open(img, p), 0);
    EXPECT_TRUE(img.opened);
}

TEST(BioRadSideFile, nameOfTheSideFile)
{
    EXPECT_EQ(BioRad::sideFilePath("/data/cell.pic"), "/data/cell.lse.xml");
    EXPECT_EQ(BioRad::sideFilePath("/data/a.b.pic"), "/data/a.b.lse.xml");
}

TEST_F(BioRadFile, rowsAreReadIntoTheirPlaceAndNeverPastTheImage)
{
    BioRad reader;
    fileT f(QUrl::fromLocalFile(write(picFile(4, 3, 2, true))));
    ASSERT_EQ(reader.open(f), 0);
    struct Case {
        uint32_t first, end;
        int firstWritten, endWritten;   // rows of the destination that change
    } const cases[] = {
        {0, 0, 0, 3}, {1, 2, 1, 2}, {1, 0, 1, 3}, {2, 9, 2, 3},   // an end past the image stops at it
        {3, 0, 0, 0},                                                // nothing left to read
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dest(4 * 3 + 16, 0xEE);
        ASSERT_EQ(reader.readImage(1, dest.data(), c.first, c.end), 0) << c.first << "-" << c.end;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool written = y >= c.firstWritten && y < c.endWritten;
                EXPECT_EQ(dest[size_t(y * 4 + x)], written ? uint8_t(40 + y * 4 + x) : 0xEE) << c.first << "-" << c.end;
            }
        for (size_t i = 12; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], 0xEE) << "written past the image, case " << c.first << "-" << c.end;
        EXPECT_EQ(reader.currentImage, 1);
    }
}

TEST_F(BioRadFile, moreChannelsThanImagesAreRefusedBeforeAnythingIsSized)
{
    // Three images cannot make one time point of 4 or of two billion channels: 256, as the first
    // show would answer, without a buffer or colour-table list sized for those channels.
    const QString p = write(picFile(2, 2, 3, true));
    for (int channels : {4, 2000000000}) {
        writeSide(QString(kSide).arg(channels));
        BioImageBiorad img;
        EXPECT_EQ(open(img, p), 256) << channels;
        EXPECT_FALSE(img.opened) << channels;
        EXPECT_EQ(img.reader.state, 0) << channels;
    }
    writeSide(QString(kSide).arg(3));   // as many channels as images: one time point
    BioImageBiorad img;
    ASSERT_EQ(open(img, p), 0);
    EXPECT_EQ(img.timePointCount(), 1);
    EXPECT_EQ(img.chanN, 3);
}

TEST_F(BioRadFile, aFileTooShortForOneTimePointIsRefusedBeforeItsBufferIsSized)
{
    // A 76-byte header of 26978 x 28530 16-bit pixels once sized a 1.5 GB buffer before the first
    // read found nothing there: now the end-of-file status that read would give comes first.
    QByteArray header = picFile(2, 2, 1, false).left(76);
    header[0] = char(0x62), header[1] = char(0x69), header[2] = char(0x72), header[3] = char(0x6f);
    BioImageBiorad big;
    EXPECT_EQ(open(big, write(header)), -39);
    EXPECT_FALSE(big.opened);
    EXPECT_EQ(big.reader.state, 0);
    // One byte short of the first image, then exactly the first image.
    const QByteArray whole = picFile(4, 3, 1, false);
    BioImageBiorad shortOne;
    EXPECT_EQ(open(shortOne, write(whole.left(whole.size() - 1))), -39);
    BioImageBiorad exact;
    EXPECT_EQ(open(exact, write(whole)), 0);
}
