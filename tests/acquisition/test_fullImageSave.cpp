// The full-frame image's save: each save appends the frame as a new record of a native image
// file, under a new data ID, with the panel's ROI colours, and says so in the Log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "acquisition/BioImageDialog.h"
#include "tests/acquisition/rampFrame.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/NativeImageFile.h"
#include "app/prefs/prefRecords.h"
#include "ui/wincNS.h"

#include <cstring>
#include <memory>

namespace {

class FullImageSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        setLogAppender([this](const QString& t) { log << t; });
        p = std::make_unique<BioImageDialog>(0);
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("frames.qvb"));
    }
    void TearDown() override
    {
        BioImageDialog::fullSavePanel() = nullptr;
        setLogAppender(nullptr);
        p.reset();
        PrefRecordRegistry::shared().reset();
    }
    // A 6 x 4 frame whose pixel i holds base + i.
    void takeFrame(uint16_t base) { takeRampFrame(p->fullImage, base); }
    static uint16_t pixel(SeqImageOffline& img, int i)
    {
        uint16_t v;
        std::memcpy(&v, static_cast<uint8_t*>(img.rawDataPtr(0, 0, 0)) + 2 * i, 2);
        return v;
    }
    QTemporaryDir dir;
    QString path;
    QStringList log;
    std::unique_ptr<BioImageDialog> p;
};

TEST_F(FullImageSave, EachSaveAppendsARecordWithANewDataId)
{
    p->seqImage.roiColors = {{0x1200, 0x3400, 0x5600}};
    takeFrame(100);
    ASSERT_EQ(p->fullImage.fullSaveTo(path), 0);
    const QString firstId = QString::fromLatin1(p->fullImage.dataID, 10);
    const int64_t firstPacketBytes = QFileInfo(path).size();
    takeFrame(500);
    ASSERT_EQ(p->fullImage.fullSaveTo(path), 0);
    const QString secondId = QString::fromLatin1(p->fullImage.dataID, 10);
    // The first record is named after the file, the next one counts on.
    EXPECT_EQ(firstId, "frames0001");
    EXPECT_EQ(secondId, "frames0002");

    for (int rec = 0; rec < 2; ++rec) {
        SeqImageOffline back;
        PacketLocation loc(QUrl::fromLocalFile(path), rec == 0 ? 0 : firstPacketBytes);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0) << rec;
        EXPECT_EQ(back.fullRect.s.x, 6);
        EXPECT_EQ(back.fullRect.s.y, 4);
        EXPECT_EQ(back.frameCount, 1);
        EXPECT_EQ(QString::fromLatin1(back.dataID, 10), rec == 0 ? firstId : secondId);
        for (int i = 0; i < 24; ++i)
            ASSERT_EQ(pixel(back, i), (rec == 0 ? 100 : 500) + i) << rec << " " << i;
        const uint8_t colours[12] = {0x12, 0, 0x34, 0, 0x56, 0, 0xF0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(back.stored.seqParam + 186, colours, 12), 0);
    }
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("\n["))) << log[1].toStdString();
    EXPECT_TRUE(log[1].endsWith(QStringLiteral(" full save 'frames.qvb' (%1)]").arg(secondId))) << log[1].toStdString();
}

// Regression: a saved full frame always recorded the exposure asked for. A frame whose exposure
// was measured (a camera stream measures it) records the measured duration in time units; one
// without a measurement (0 or -1) keeps the requested exposure. Read from the record in the file
// (its exposure count at byte 202 of the parameter record, after the 156-byte record header).
TEST_F(FullImageSave, ASavedFrameRecordsItsMeasuredDuration)
{
    struct Case {
        int32_t measuredMs;
        int32_t stored;
    };
    BioImageDialog::FullImageT& f = p->fullImage;
    f.setExposureCount(40);
    ASSERT_EQ(f.exposureTimeUnit(), 1.0);   // the dummy camera counts milliseconds
    const Case cases[] = {{-1, 40}, {0, 40}, {250, 250}, {1, 1}};
    int64_t packetStart = 0;
    for (const Case& c : cases) {
        takeFrame(100);
        f.actualDurationMs = c.measuredMs;
        ASSERT_EQ(f.fullSaveTo(path), 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(file.seek(packetStart + 156 + 202));
        const QByteArray word = file.read(4);
        ASSERT_EQ(word.size(), 4);
        int32_t raw = 0;
        std::memcpy(&raw, word.constData(), 4);   // written in this machine's byte order
        EXPECT_EQ(raw, c.stored) << "measured " << c.measuredMs;
        SeqImageOffline back;
        PacketLocation loc(QUrl::fromLocalFile(path), packetStart);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
        EXPECT_EQ(back.stored.durationUnit, c.stored) << "measured " << c.measuredMs;
        packetStart = QFileInfo(path).size();
    }
}

TEST_F(FullImageSave, CommandsNeedAFrameNotYetSaved)
{
    struct Case {
        int64_t code;
        int64_t withoutFrame, withFrame, afterSave;
    };
    const Case cases[] = {{30005, 256, 0, 256}, {30007, 256, 0, 256}, {30055, 256, 0, 0}, {12345, 270, 270, 270}};
    for (const Case& c : cases)
        EXPECT_EQ(p->fullImage.doFullCommand(c.code), c.withoutFrame) << c.code;
    EXPECT_EQ(p->fullImage.doFullCommand(30006), 256);   // no frame: nothing asked
    takeFrame(1);
    for (const Case& c : cases)
        EXPECT_EQ(p->fullImage.doFullCommand(c.code), c.withFrame) << c.code;
    // Without a save panel the save counts as cancelled and writes nothing.
    EXPECT_EQ(p->fullImage.doFullCommand(30006), 257);
    EXPECT_FALSE(QFile::exists(path));
    BioImageDialog::fullSavePanel() = [this](BioImageDialog&, QString* chosen, bool* compress) -> int64_t {
        EXPECT_TRUE(*compress);
        *chosen = path;
        return 0;
    };
    EXPECT_EQ(p->fullImage.doFullCommand(30008), 0);
    for (const Case& c : cases)
        EXPECT_EQ(p->fullImage.doFullCommand(c.code), c.afterSave) << c.code;
    // The next frame can be saved again.
    takeFrame(2);
    EXPECT_EQ(p->fullImage.doFullCommand(30005), 0);
}

TEST_F(FullImageSave, AFailedAppendWritesNoLogLine)
{
    takeFrame(1);
    EXPECT_NE(p->fullImage.fullSaveTo(dir.filePath(QStringLiteral("missing/folder/x.qvb"))), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(p->fullImage.frameIsStored);
}

TEST(FullImageRoiColors, TwentyEntriesHighBytesAndRedForMissingOnes)
{
    uint8_t seq[348];
    std::memset(seq, 0xEE, sizeof seq);
    BioImageDialog::FullImageT::storeRoiColors(seq, {{0x1234, 0xABCD, 0x00FF}, {0xFFFF, 0, 0x8000}});
    const uint8_t want0[6] = {0x12, 0, 0xAB, 0, 0x00, 0};
    const uint8_t want1[6] = {0xFF, 0, 0, 0, 0x80, 0};
    const uint8_t red[6] = {0xF0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(seq + 186, want0, 6), 0);
    EXPECT_EQ(std::memcmp(seq + 192, want1, 6), 0);
    for (int k = 2; k < 20; ++k)
        EXPECT_EQ(std::memcmp(seq + 186 + 6 * k, red, 6), 0) << k;
    EXPECT_EQ(seq[185], 0xEE);
    EXPECT_EQ(seq[306], 0xEE);
}

} // namespace

// Each linked segment saves its full frame into the sequence's companion file while the full
// image keeps its own data ID between saves: every record got the same ID. The file's records now
// count on from the file's last one.
TEST_F(FullImageSave, RecordsCountOnFromTheFilesLastDataId)
{
    QStringList ids;
    for (int k = 0; k < 3; ++k) {
        takeFrame(uint16_t(100 * k));
        std::memset(p->fullImage.dataID, 0, sizeof p->fullImage.dataID);
        std::memcpy(p->fullImage.dataID, "own0001", 7);
        ASSERT_EQ(p->fullImage.fullSaveTo(path), 0);
        ids << QString::fromLatin1(p->fullImage.dataID, qsizetype(strnlen(p->fullImage.dataID, 10)));
    }
    // The first six characters and a counter of four digits.
    EXPECT_EQ(ids, (QStringList{"own0000001", "own0000002", "own0000003"}));
}
