// The companion images of a file-backed sequence in its parameter file: the external F0 image
// (blocks 17 and 10) and the reference image (block 21) come back when the file is applied to the
// sequence again; files without them, damaged blocks and files that are gone.
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A 6 x 4 image of one frame whose pixels all hold `value`.
void companionFill(SeqImageOffline& image, uint16_t value, const char* id)
{
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    auto* p = static_cast<uint16_t*>(image.rawDataPtr(0, 0, 0));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 24; ++i)
        p[i] = value;
    image.setDataID(id, false);
}

uint16_t companionFirstPixel(SeqImageOnDisk& image)
{
    const auto* p = static_cast<const uint16_t*>(image.rawDataPtr(0, 0, 0));
    return p ? p[0] : 0;
}

struct CompanionFiles {
    QTemporaryDir dir;
    QString f0Path = dir.filePath(QStringLiteral("f0 images.dts"));   // two packets: 100, then 200
    QString refPath = dir.filePath(QStringLiteral("full.dts"));
    QString paramPath = dir.filePath(QStringLiteral("seq.qvprm"));
    int64_t secondPacket = 0;
    std::vector<PacketLocation> opened;   // what the F0 opener was asked for
    std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)> savedOpener;

    CompanionFiles()
    {
        installImageFileReaders();
        for (const uint16_t v : {uint16_t(100), uint16_t(200)}) {
            SeqImageOffline p(1);
            companionFill(p, v, v == 100 ? "F0first" : "F0second");
            EXPECT_EQ(appendNativeImagePacket(&p, fileT(QUrl::fromLocalFile(f0Path))), 0);
            if (v == 100)
                secondPacket = QFile(f0Path).size();
        }
        SeqImageOffline ref(1);
        companionFill(ref, 77, "REF1");
        EXPECT_EQ(appendNativeImagePacket(&ref, fileT(QUrl::fromLocalFile(refPath))), 0);
        savedOpener = SeqImageOffline::f0PacketOpener();
        SeqImageOffline::f0PacketOpener() = [this](PacketLocation* at, std::unique_ptr<SeqImage>* out) -> statusT {
            opened.push_back(*at);
            auto image = std::make_unique<SeqImageOffline>(1);
            if (const statusT st = image->openDataFile(at, false); st != 0)
                return st;
            *out = std::move(image);
            return 0;
        };
    }
    ~CompanionFiles() { SeqImageOffline::f0PacketOpener() = savedOpener; }

    ExternalPrefFile written(SeqImageOffline& image)
    {
        EXPECT_EQ(writeImageParamFile(image, fileT(QUrl::fromLocalFile(paramPath))), 0);
        ExternalPrefFile pf;
        pf.read(QUrl::fromLocalFile(paramPath));
        return pf;
    }
};

std::vector<uint32_t> companionTags(const ExternalPrefFile& pf)
{
    std::vector<uint32_t> tags;
    for (const ExternalPrefFile::Param& p : pf.params)
        tags.push_back(p.tag);
    return tags;
}

ExternalPrefFile::Param companionEntry(uint32_t tag, const QByteArray& payload)
{
    ExternalPrefFile::Param p;
    p.tag = tag;
    p.id = int16_t(tag);
    p.littleEndian = true;
    p.blocks.push_back(ExternalPrefFile::Block{std::vector<uint8_t>(payload.begin(), payload.end()), 0});
    return p;
}

QByteArray companionPosition(uint64_t position, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b += char((position >> (8 * i)) & 0xff);
    return b;
}

} // namespace

TEST(ImageParamCompanions, TheF0AndReferenceImagesComeBackFromTheParameterFile)
{
    CompanionFiles files;
    SeqImageOffline seq(1);
    companionFill(seq, 5, "SEQ1");
    PacketLocation f0At(QUrl::fromLocalFile(files.f0Path), files.secondPacket);
    ASSERT_EQ(seq.setF0Image(&f0At), 0);
    ASSERT_NE(seq.ownedF0Image(), nullptr);
    PacketLocation refAt(QUrl::fromLocalFile(files.refPath), 0);
    ASSERT_EQ(seq.referenceImage()->openDataFile(&refAt, false), 0);

    const ExternalPrefFile pf = files.written(seq);
    EXPECT_EQ(companionTags(pf), (std::vector<uint32_t>{1, 17, 10, 21}));
    EXPECT_EQ(imageParamBlockName(seq, 10), QStringLiteral("external F0 iamage file"));
    EXPECT_EQ(imageParamBlockName(seq, 17), QStringLiteral("reference image file"));
    EXPECT_EQ(imageParamBlockName(seq, 21), QStringLiteral("reference image file"));

    SeqImageOffline back(1);
    companionFill(back, 5, "SEQ1");
    files.opened.clear();
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(back, pf, i), 0) << pf.params[i].tag;
    // Block 17 and then the alias of block 10 each name the second packet of the F0 file.
    ASSERT_EQ(files.opened.size(), 2u);
    for (PacketLocation& at : files.opened) {
        EXPECT_EQ(at.fpos, files.secondPacket);
        EXPECT_EQ(at.fileWithURL().url.toLocalFile(), files.f0Path);
    }
    ASSERT_NE(back.ownedF0Image(), nullptr);
    EXPECT_EQ(companionFirstPixel(*dynamic_cast<SeqImageOnDisk*>(back.ownedF0Image())), 200);
    EXPECT_EQ(back.f0Image, static_cast<BioImage*>(back.ownedF0Image()));
    // The reference image has its data again; the sequence's own pixels are untouched.
    ASSERT_NE(back.referenceImageIfMade(), nullptr);
    EXPECT_EQ(companionFirstPixel(*back.referenceImageIfMade()), 77);
    EXPECT_EQ(back.referenceImageIfMade()->windowTitle, QStringLiteral("[full.dts]"));
    EXPECT_EQ(companionFirstPixel(back), 5);
    EXPECT_EQ(QString::fromLatin1(back.dataID), QStringLiteral("SEQ1"));
}

TEST(ImageParamCompanions, ASequenceWithoutCompanionsWritesNoneAndAnOldFileChangesNothing)
{
    CompanionFiles files;
    SeqImageOffline seq(1);
    companionFill(seq, 5, "SEQ1");
    (void)seq.referenceImage();   // made but holding no file's data
    const ExternalPrefFile pf = files.written(seq);
    EXPECT_EQ(companionTags(pf), (std::vector<uint32_t>{1}));

    SeqImageOffline back(1);
    companionFill(back, 5, "SEQ1");
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(back, pf, i), 0);
    EXPECT_TRUE(files.opened.empty());
    EXPECT_EQ(back.ownedF0Image(), nullptr);
    EXPECT_EQ(back.referenceImageIfMade(), nullptr);
}

TEST(ImageParamCompanions, ShortGoneAndDamagedBlocks)
{
    CompanionFiles files;
    const QString gone = files.dir.filePath(QStringLiteral("gone.dts"));
    struct Case {
        const char* what;
        uint32_t tag;
        QByteArray payload;
        bool shouldFail;     // a status other than 0
        size_t opens;        // F0 openings asked for
    };
    const Case cases[] = {
        {"bookmark block shorter than its position", 17, companionPosition(0, 7), true, 0},
        {"reference block shorter than its position", 21, QByteArray(3, '\0'), true, 0},
        {"alias block shorter than its position", 10, QByteArray(2, '\0'), true, 0},
        {"an F0 bookmark to a file that is gone is passed over", 17, companionPosition(0, 8) + gone.toUtf8(), false, 0},
        {"a reference bookmark to a file that is gone", 21, companionPosition(0, 8) + gone.toUtf8(), false, 0},
        {"a damaged alias is reported", 10, companionPosition(0, 4) + QByteArray(20, '\x7f'), true, 0},
        {"a position beyond any file", 17, companionPosition(~uint64_t(0), 8) + files.f0Path.toUtf8(), true, 0},
        {"an F0 packet that cannot be read", 17, companionPosition(3, 8) + files.f0Path.toUtf8(), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.opened.clear();
        SeqImageOffline seq(1);
        companionFill(seq, 5, "SEQ1");
        ExternalPrefFile pf;
        pf.params.push_back(companionEntry(c.tag, c.payload));
        const statusT st = applyImageParamBlock(seq, pf, 0);
        EXPECT_EQ(st != 0, c.shouldFail) << st;
        EXPECT_EQ(files.opened.size(), c.opens);
        EXPECT_EQ(seq.ownedF0Image(), nullptr);
        if (SeqImageOffline::RefImage* ref = seq.referenceImageIfMade()) {
            EXPECT_FALSE(ref->dataLoaded);
        }
        EXPECT_EQ(companionFirstPixel(seq), 5);
    }
}

// A file written on a big-endian machine stores the position in its own order.
TEST(ImageParamCompanions, APositionWrittenInTheOtherByteOrderIsSwapped)
{
    CompanionFiles files;
    SeqImageOffline seq(1);
    companionFill(seq, 5, "SEQ1");
    QByteArray bigEndian;
    for (int i = 7; i >= 0; --i)
        bigEndian += char((uint64_t(files.secondPacket) >> (8 * i)) & 0xff);
    ExternalPrefFile pf;
    pf.params.push_back(companionEntry(17, bigEndian + files.f0Path.toUtf8()));
    pf.params[0].littleEndian = false;
    ASSERT_EQ(applyImageParamBlock(seq, pf, 0), 0);
    ASSERT_EQ(files.opened.size(), 1u);
    EXPECT_EQ(files.opened[0].fpos, files.secondPacket);
    ASSERT_NE(seq.ownedF0Image(), nullptr);
    EXPECT_EQ(companionFirstPixel(*dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image())), 200);
}
