// The image's blocks of its parameter file: what is written when, what each block does when read
// back, the names and the "pixel size" choice of the import, the export command, and a native
// packet whose ROIs of several shapes travel in the file beside it.
#include "ephys/data/ElOp.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/byteOrder.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "sequence/core/SeqParamFileImport.h"
#include "tests/image/formats/imageParamTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <functional>

namespace {

std::unique_ptr<SeqImageOffline> smallImage() { return imageparamtest::paramTestImage("P0001"); }

ExternalPrefFile blocksOf(SeqImageOffline& image, QTemporaryDir& dir)
{
    return imageparamtest::writtenBlocks(image, dir, "blocks.qvprm");
}

using imageparamtest::blockEntry;
using imageparamtest::blockTags;

} // namespace

TEST(ImageParamFile, APlainImageWritesOnlyItsParameterRecord)
{
    QTemporaryDir dir;
    auto image = smallImage();
    EXPECT_FALSE(imageHasExternalParams(*image));
    const ExternalPrefFile pf = blocksOf(*image, dir);
    EXPECT_EQ(blockTags(pf), std::vector<uint32_t>{imageparam::kParams});
    EXPECT_EQ(pf.params[0].payload().size(), 868u);
}

TEST(ImageParamFile, BlocksRoundTripIntoAnotherImage)
{
    QTemporaryDir dir;
    auto image = smallImage();
    image->setComment("bath 2 mM Ca");
    image->setLapseInterval(250);
    image->pixelSizeUm = 0.5f;
    listT<vec2<double>> pts{0, 10};
    ASSERT_EQ(pts.resize(3), 0);
    pts.data()[0] = {1, 1};
    pts.data()[1] = {6, 1};
    pts.data()[2] = {3, 5};
    image->roiList.add(Roi(pts, 0));
    ASSERT_EQ(image->mask.allocatePlanes(), 0);
    uint8_t masked[48] = {};
    masked[7] = 1;
    image->mask.setPlaneFromBytes(masked, 0);
    EXPECT_TRUE(imageHasExternalParams(*image));
    const ExternalPrefFile pf = blocksOf(*image, dir);
    EXPECT_EQ(blockTags(pf), (std::vector<uint32_t>{imageparam::kParams, imageparam::kComment, imageparam::kMask,
                                                 imageparam::kLapse, SeqImage::kRoiShapesEntry}));

    auto back = smallImage();
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(*back, pf, i), 0) << pf.params[i].tag;
    EXPECT_EQ(back->commentText(), QStringLiteral("bath 2 mM Ca"));
    EXPECT_EQ(back->lapseInterval, 250);
    EXPECT_EQ(back->pixelSizeUm, 0.5f);
    ASSERT_EQ(back->roiList.count(), 1);
    EXPECT_TRUE(back->roiList.elementAt(0)->isPolygon);
    EXPECT_EQ(back->mask.planeCount(), 1);
}

TEST(ImageParamFile, BlocksAppliedByTheirOwnRules)
{
    auto image = smallImage();
    ExternalPrefFile pf;
    // A comment longer than the field keeps its first 127 characters.
    std::vector<uint8_t> longComment(200, 'c');
    longComment.push_back(0);
    pf.params.push_back(blockEntry(imageparam::kComment, longComment));
    // A big-endian lapse block of 40 ms is read swapped; a short one is refused.
    uint8_t be[4];
    storeField(be, 40.0f, kHostLittle);
    pf.params.push_back(blockEntry(imageparam::kLapse, {be[0], be[1], be[2], be[3]}, false));
    pf.params.push_back(blockEntry(imageparam::kLapse, {1, 2, 3}));
    // A parameter record shorter than 868 bytes is ignored.
    pf.params.push_back(blockEntry(imageparam::kParams, std::vector<uint8_t>(100, 0xFF)));
    EXPECT_EQ(applyImageParamBlock(*image, pf, 0), 0);
    EXPECT_EQ(image->commentText().size(), 127);
    EXPECT_EQ(applyImageParamBlock(*image, pf, 1), 0);
    EXPECT_EQ(image->lapseInterval, 40);
    EXPECT_EQ(applyImageParamBlock(*image, pf, 2), 256);
    EXPECT_EQ(image->lapseInterval, 40);
    EXPECT_EQ(applyImageParamBlock(*image, pf, 3), 0);
    EXPECT_EQ(image->frameCount, 3);
}

TEST(ImageParamFile, TheImportNamesBlocksAndOffersThePixelSizeUnderTheParameters)
{
    QTemporaryDir dir;
    auto image = smallImage();
    image->setComment("x");
    image->pixelSizeUm = 2.0f;
    ExternalPrefFile pf = blocksOf(*image, dir);
    auto target = smallImage();
    imageExternalParamList(*target, &pf, true);
    ASSERT_EQ(pf.params.size(), 2u);
    EXPECT_EQ(pf.params[0].name, QStringLiteral("image parameters"));
    EXPECT_EQ(pf.params[1].name, QStringLiteral("comment"));
    QStringList children;
    for (const auto& c : pf.params[0].children)
        children << c.name;
    EXPECT_EQ(children, (QStringList{"pixel size", "ROIshape", "ROIshapes", "ROIcolor"}));
    EXPECT_TRUE(pf.params[1].children.empty());
    // The pixel size left out keeps the image's own.
    target->pixelSizeUm = 0.25f;
    ASSERT_EQ(applyImageParamBlock(*target, pf, 0), 0);
    EXPECT_EQ(target->pixelSizeUm, 0.25f);
    pf.params[0].children[0].enabled = true;
    ASSERT_EQ(applyImageParamBlock(*target, pf, 0), 0);
    EXPECT_EQ(target->pixelSizeUm, 2.0f);
}

TEST(ImageParamFile, ExportGoesThroughTheSavePanel)
{
    QTemporaryDir dir;
    auto image = smallImage();
    auto saved = imageParamSavePanel();
    imageParamSavePanel() = nullptr;
    EXPECT_EQ(exportImageParamFile(*image, "x"), 257);
    QString title, name;
    bool cancel = true;
    imageParamSavePanel() = [&](const QString& t, const QString&, const QString& def, fileT* chosen) -> statusT {
        title = t;
        name = def;
        if (cancel)
            return 257;
        *chosen = fileT(QUrl::fromLocalFile(dir.filePath(def)));
        return 0;
    };
    EXPECT_EQ(exportImageParamFile(*image, "now"), 257);
    EXPECT_FALSE(QFile::exists(dir.filePath("P0001.qvprm")));
    cancel = false;
    EXPECT_EQ(exportImageParamFile(*image, ""), 0);
    EXPECT_EQ(title, QStringLiteral("Exporting Parameters"));
    EXPECT_EQ(name, QStringLiteral("P0001.qvprm"));
    EXPECT_TRUE(QFile::exists(dir.filePath("P0001.qvprm")));
    imageParamSavePanel() = saved;
}

// Fault: the "pixel size" box of the import panel always started off: its choice was written but
// never read back, and children of an entry read no preference at all.
TEST(ImageParamFile, ThePixelSizeChoiceIsRememberedForTheNextImport)
{
    QTemporaryDir dir;
    auto image = smallImage();
    const QString path = dir.filePath("remembered.qvprm");
    ASSERT_EQ(writeImageParamFile(*image, fileT(QUrl::fromLocalFile(path))), 0);
    auto target = smallImage();
    const auto namer = [&](ExternalPrefFile* f, bool withPrefs) { imageExternalParamList(*target, f, withPrefs); };
    const QString pixelKey = QStringLiteral("ElOpExternalFileParam_image parameters_pixel size");
    const QString colourKey = QStringLiteral("ElOpExternalFileParam_image parameters_ROIcolor");
    const QStringList keys = {QStringLiteral("ElOpExternalFileParam_image parameters"), pixelKey, colourKey,
                              QStringLiteral("ElOpExternalFileParam_image parameters_ROIshape"),
                              QStringLiteral("ElOpExternalFileParam_image parameters_ROIshapes")};
    for (const QString& k : keys)
        Pref(k).setValue(QVariant());
    auto child = [](const ExternalPrefFile& f, const QString& name) -> const ExternalPrefFile::Param* {
        for (const auto& c : f.params.at(0).children)
            if (c.name == name)
                return &c;
        return nullptr;
    };

    // No choice yet: off, and the off is written back.
    ExternalPrefFile first;
    ASSERT_EQ(first.read(QUrl::fromLocalFile(path), namer, true), 0);
    ASSERT_NE(child(first, "pixel size"), nullptr);
    EXPECT_FALSE(child(first, "pixel size")->enabled);
    ASSERT_TRUE(Pref(pixelKey).value().isValid());
    EXPECT_FALSE(Pref(pixelKey).value().toBool());

    // The import writes the choice of the pixel size and the ROI colours ...
    for (SeqParam& c : first.params[0].children)
        if (c.name == "pixel size" || c.name == "ROIcolor")
            seqParamSetChosen(&c, true);
    seqParamApplyChosen(&first, [](const SeqParam&) { return statusT(0); });
    // ... and the next import's entries start with it.
    ExternalPrefFile next;
    ASSERT_EQ(next.read(QUrl::fromLocalFile(path), namer, true), 0);
    ASSERT_NE(child(next, "pixel size"), nullptr);
    EXPECT_TRUE(child(next, "pixel size")->enabled);
    ASSERT_NE(child(next, "ROIcolor"), nullptr);
    EXPECT_TRUE(child(next, "ROIcolor")->enabled);
    EXPECT_FALSE(next.params[0].enabled);
    for (const QString& k : keys)
        Pref(k).setValue(QVariant());
}

// Fault: the export's panel opened wherever the last panel was, not in the data file's folder,
// for a packet read from the program's own file whose header may be written back.
TEST(ImageParamFile, ExportPanelStartsInTheDataFilesFolder)
{
    installImageFileReaders();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("cells"));
    const QString path = dir.filePath("cells/run.dts");
    ASSERT_EQ(appendNativeImagePacket(smallImage().get(), fileT(QUrl::fromLocalFile(path))), 0);
    SeqImageOffline back(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ElOp* record = back.packetSource ? back.packetSource->packetRecord() : nullptr;
    ASSERT_NE(record, nullptr);

    auto saved = imageParamSavePanel();
    QString proposed;
    imageParamSavePanel() = [&](const QString&, const QString&, const QString& p, fileT*) -> statusT {
        proposed = p;
        return 257;
    };
    const struct {
        bool writable;
        QString expected;
    } cases[] = {{true, QFileInfo(path).absolutePath() + "/P0001.qvprm"}, {false, "P0001.qvprm"}};
    for (const auto& c : cases) {
        record->header_overwritable = c.writable;
        proposed.clear();
        EXPECT_EQ(exportImageParamFile(back, ""), 257);
        EXPECT_EQ(proposed, c.expected) << c.writable;
    }
    // An image of no file has no folder to start in.
    EXPECT_EQ(exportImageParamFile(*smallImage(), ""), 257);
    EXPECT_EQ(proposed, QStringLiteral("P0001.qvprm"));
    imageParamSavePanel() = saved;
}

// A saved native packet whose ROI has two shapes: the shapes go into the parameter file beside
// the data file and come back when the packet is opened again.
TEST(ImageParamFile, RoiShapesTravelWithASavedPacket)
{
    installImageFileReaders();
    QTemporaryDir dir;
    const QString path = dir.filePath("shapes.dts");
    auto image = smallImage();
    image->roiList.add(Roi(rectT<double>(1, 1, 2, 2)));
    Roi::Element later;
    later.startFrame = 2;
    later.rect = rectT<double>(4, 3, 2, 2);
    later.rectDirty = false;
    image->roiList.elementAt(0)->addElement(later);
    ASSERT_EQ(appendNativeImagePacket(image.get(), fileT(QUrl::fromLocalFile(path))), 0);
    QStringList params = QDir(dir.path()).entryList({"*.qvprm"});
    ASSERT_EQ(params.size(), 1) << QDir(dir.path()).entryList().join(",").toStdString();

    SeqImageOffline back(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.roiList.count(), 1);
    ASSERT_EQ(back.roiList.elementAt(0)->elements.count(), 2);
    EXPECT_EQ(back.roiList.elementAt(0)->elementAt(2)->bounds().o, vec2<double>(4, 3));
}

// Fault: packets of one data ID share their parameter file, and the record of the last packet
// saved resized the frames of the others when they were read.
TEST(ImageParamFile, TheParameterRecordKeepsTheFramesOfTheDataRead)
{
    SeqImageOffline other(1);
    ASSERT_EQ(other.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 20, 10, 2, 5, 1, nullptr, nullptr, 0), 0);
    other.pixelSizeUm = 3.0f;
    std::vector<uint8_t> record(868);
    other.getParamRecord(record.data(), true);
    ExternalPrefFile pf;
    pf.params.push_back(blockEntry(imageparam::kParams, record));
    auto image = smallImage();
    ASSERT_EQ(applyImageParamBlock(*image, pf, 0), 0);
    EXPECT_EQ(image->frameCount, 3);
    EXPECT_EQ(image->chanN, 1);
    EXPECT_EQ(image->pixelType, BioImage::kPixelU16);
    EXPECT_EQ(image->pixelsPerFrame(), 48);
    EXPECT_EQ(image->pixelSizeUm, 3.0f);
}

// Fault: a packet read into an image kept the drift table of the packet shown before when its
// own parameter file held none, so the frames of the new packet were shown shifted by the old
// packet's correction.
TEST(ImageParamFile, ReadingAPacketTakesItsOwnDriftTableOrNone)
{
    installImageFileReaders();
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath("drift.dts"));
    auto corrected = smallImage();   // three frames
    corrected->deformCorrect.update();
    *corrected->deformCorrect.shifts.at(1, 0) = {2, -1, 0};
    ASSERT_EQ(appendNativeImagePacket(corrected.get(), fileT(url)), 0);
    const int64_t secondAt = QFileInfo(url.toLocalFile()).size();
    auto plain = imageparamtest::paramTestImage("P0002");
    ASSERT_EQ(appendNativeImagePacket(plain.get(), fileT(url)), 0);

    SeqImageOffline back(1);
    PacketLocation first(url, 0), second(url, secondAt);
    ASSERT_EQ(openImageDataFile(&back, &first, false), 0);
    ASSERT_TRUE(back.deformCorrect.hasTable());
    EXPECT_EQ(back.deformCorrect.shifts.at(1, 0)->dx, 2.0);
    ASSERT_EQ(openImageDataFile(&back, &second, false), 0);
    EXPECT_STREQ(back.dataID, "P0002");
    EXPECT_FALSE(back.deformCorrect.hasTable());
    ASSERT_EQ(openImageDataFile(&back, &first, false), 0);
    ASSERT_TRUE(back.deformCorrect.hasTable());
    EXPECT_EQ(back.deformCorrect.shifts.at(1, 0)->dy, -1.0);
}

// Fault: File › Import › "image parameter file..." applied only the sequence's own entries (ROI
// shapes and colours); the image's blocks the user ticked (its parameter record, comment, lapse
// interval, mask) were passed over, though counted as applied.
TEST(ImageParamFile, RegressionTheImportAppliesTheImageBlocksTicked)
{
    installImageFileReaders();
    QTemporaryDir dir;
    auto source = smallImage();
    source->setComment("bath 2 mM Ca");
    source->setLapseInterval(250);
    source->pixelSizeUm = 0.5f;
    ASSERT_EQ(source->mask.allocatePlanes(), 0);
    uint8_t masked[48] = {};
    masked[7] = 1;
    source->mask.setPlaneFromBytes(masked, 0);
    const QString path = dir.filePath("ticked.qvprm");
    ASSERT_EQ(writeImageParamFile(*source, fileT(QUrl::fromLocalFile(path))), 0);

    const struct {
        const char* entry;
        std::function<bool(SeqImageOffline&)> applied;
    } cases[] = {
        {"image parameters", [](SeqImageOffline& im) { return im.pixelSizeUm == 0.5f; }},
        {"comment", [](SeqImageOffline& im) { return im.commentText() == QStringLiteral("bath 2 mM Ca"); }},
        {"user assigned lapse interval",
         [](SeqImageOffline& im) { return im.lapseIntervalSet && im.lapseInterval == 250; }},
        {"image mask parameters", [](SeqImageOffline& im) { return im.mask.planeCount() == 1; }},
    };
    QStringList keys;
    for (const auto& c : cases) {
        auto target = smallImage();
        ASSERT_FALSE(c.applied(*target)) << c.entry;
        ExternalPrefFile file;
        const auto namer = [&](ExternalPrefFile* f, bool withPrefs) { imageExternalParamList(*target, f, withPrefs); };
        ASSERT_EQ(file.read(QUrl::fromLocalFile(path), namer, false), 0);
        bool found = false;
        for (SeqParam& p : file.params) {
            keys << ExternalPrefFile::enabledKey(p);
            seqParamSetChosen(&p, p.name == QLatin1String(c.entry));
            found = found || p.name == QLatin1String(c.entry);
            for (SeqParam& child : p.children) {
                keys << ExternalPrefFile::enabledKey(child);
                // The parameter record's pixel size is taken with it; no part is ticked alone.
                seqParamSetChosen(&child, p.name == QLatin1String(c.entry) && child.name == QLatin1String("pixel size"));
            }
        }
        ASSERT_TRUE(found) << c.entry;
        EXPECT_EQ(seqImportChosenParams(target.get(), &file), 1) << c.entry;
        EXPECT_TRUE(c.applied(*target)) << c.entry;
    }
    for (const QString& k : keys)
        Pref(k).setValue(QVariant());
}

// Fault: an exported parameter file held the image's blocks only: without the blocks that name
// the data file and the packet, File › Open of it opened nothing, and the packet's event marks
// stayed behind. The marks it carries come into the image they are imported into.
TEST(ImageParamFile, RegressionAnExportNamesItsDataFileAndCarriesTheEventMarks)
{
    installImageFileReaders();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("cells"));
    const QString data = dir.filePath("cells/run.dts");
    ASSERT_EQ(appendNativeImagePacket(smallImage().get(), fileT(QUrl::fromLocalFile(data))), 0);
    SeqImageOffline back(1);
    PacketLocation loc(QUrl::fromLocalFile(data), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ElOp* record = back.packetSource ? back.packetSource->packetRecord() : nullptr;
    ASSERT_NE(record, nullptr);
    ElOp::EventMark mark;
    mark.time = 1.5;
    mark.kind = 2;
    ASSERT_NE(record->eventMarks.append(mark), nullptr);

    auto saved = imageParamSavePanel();
    const QString exported = dir.filePath("exported.qvprm");
    imageParamSavePanel() = [&](const QString&, const QString&, const QString&, fileT* chosen) -> statusT {
        *chosen = fileT(QUrl::fromLocalFile(exported));
        return 0;
    };
    EXPECT_EQ(exportImageParamFile(back, ""), 0);
    imageParamSavePanel() = saved;

    ExternalPrefFile pf;
    ASSERT_EQ(pf.read(QUrl::fromLocalFile(exported)), 0);
    const std::vector<uint32_t> tags = blockTags(pf);
    ASSERT_GE(tags.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(tags.begin(), tags.begin() + 5), (std::vector<uint32_t>{5, 6, 15, 10000, 1}));
    // The alias names the data file from the exported file's folder; the position is the packet's.
    const std::vector<uint8_t>& alias = pf.params[0].payload();
    fileT from{QUrl::fromLocalFile(exported)};
    fileT named;
    ASSERT_EQ(named.resolveAlias(QByteArray(reinterpret_cast<const char*>(alias.data()), qsizetype(alias.size())), &from),
              0);
    named.setupURL();
    EXPECT_EQ(QFileInfo(named.url.toLocalFile()).canonicalFilePath(), QFileInfo(data).canonicalFilePath());
    ASSERT_EQ(pf.params[2].payload().size(), 8u);
    EXPECT_EQ(loadField<int64_t>(pf.params[2].payload().data(), !kHostLittle), 0);

    SeqImageOffline other(1);
    PacketLocation again(QUrl::fromLocalFile(data), 0);
    ASSERT_EQ(openImageDataFile(&other, &again, false), 0);
    ElOp* otherRecord = other.packetSource ? other.packetSource->packetRecord() : nullptr;
    ASSERT_NE(otherRecord, nullptr);
    ASSERT_EQ(otherRecord->eventMarks.count(), 0);
    ExternalPrefFile file;
    const auto namer = [&](ExternalPrefFile* f, bool withPrefs) { imageExternalParamList(other, f, withPrefs); };
    ASSERT_EQ(file.read(QUrl::fromLocalFile(exported), namer, false), 0);
    QStringList keys;
    for (SeqParam& p : file.params) {
        keys << ExternalPrefFile::enabledKey(p);
        seqParamSetChosen(&p, p.name == QLatin1String("event marks"));
        for (SeqParam& child : p.children) {
            keys << ExternalPrefFile::enabledKey(child);
            seqParamSetChosen(&child, false);
        }
    }
    EXPECT_EQ(seqImportChosenParams(&other, &file), 1);
    ASSERT_EQ(otherRecord->eventMarks.count(), 1);
    EXPECT_EQ(otherRecord->eventMarks.at(0)->time, 1.5);
    EXPECT_EQ(otherRecord->eventMarks.at(0)->kind, 2u);
    for (const QString& k : keys)
        Pref(k).setValue(QVariant());
}
