// Blocks 12 (3-D view settings), 18 (the five extra-parameter pairs) and 24 (archived objects) of
// the image's parameter file: written when the image has them, applied back into an image, and
// carried by a saved native packet through the file beside it.
#include "image/formats/BioImageTiff.h"
#include "image/core/ColorLut.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/byteOrder.h"
#include "core/fileT.h"
#include "tests/image/formats/imageParamTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

std::unique_ptr<SeqImageOffline> keptBlocksImage() { return imageparamtest::paramTestImage("K0001"); }

ExternalPrefFile keptBlocksOf(SeqImageOffline& image, QTemporaryDir& dir)
{
    return imageparamtest::writtenBlocks(image, dir, "kept.qvprm");
}

const ExternalPrefFile::Param* keptBlock(const ExternalPrefFile& pf, uint32_t tag)
{
    for (const auto& p : pf.params)
        if (p.tag == tag)
            return &p;
    return nullptr;
}

ExternalPrefFile keptEntry(uint32_t tag, std::vector<uint8_t> payload, bool littleEndian = true)
{
    ExternalPrefFile pf;
    pf.params.push_back(imageparamtest::blockEntry(tag, std::move(payload), littleEndian));
    return pf;
}

void applyAll(SeqImageOffline& image, const ExternalPrefFile& pf)
{
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(image, pf, i), 0) << pf.params[i].tag;
}

// Little-endian words and floats, put down one after the other.
struct LeBytes {
    std::vector<uint8_t> b;
    LeBytes& u32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(v >> (8 * k)));
        return *this;
    }
    LeBytes& f32(float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return u32(w);
    }
};

// A stand-in for the 3-D view layer: the records the images' views hold, and what was applied.
struct FakeViews {
    std::map<SeqImageOnDisk*, std::vector<uint8_t>> held;
    std::vector<std::pair<std::vector<uint8_t>, bool>> applied;
    FakeViews()
    {
        imageParamView3d().stored = [this](SeqImageOnDisk& image, uint8_t* record) {
            const auto it = held.find(&image);
            if (it == held.end())
                return false;
            std::memcpy(record, it->second.data(), 232);
            return true;
        };
        imageParamView3d().apply = [this](SeqImageOnDisk&, uint8_t* record, bool nativeOrder) {
            applied.emplace_back(std::vector<uint8_t>(record, record + 232), nativeOrder);
            return statusT(0);
        };
    }
    ~FakeViews() { imageParamView3d() = ImageParamView3d(); }
};

} // namespace

// The five pairs go out as the tagged record of 88 bytes and come back into another image; a NaN
// first value counts as set. Blocks stand in their order: 1, 12, 18, 23, 24.
TEST(ImageParamKeptBlocks, ExtraPairsRoundTripAsTheTaggedRecord)
{
    QTemporaryDir dir;
    auto image = keptBlocksImage();
    EXPECT_FALSE(imageHasExternalParams(*image));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    image->extraParams = {{{1.5f, 2.0f}, {0.0f, 0.0f}, {nan, 3.0f}, {0.0f, 7.0f}, {-4.0f, 0.25f}}};
    EXPECT_TRUE(imageHasExternalParams(*image));
    const ExternalPrefFile pf = keptBlocksOf(*image, dir);
    EXPECT_EQ(imageparamtest::blockTags(pf), (std::vector<uint32_t>{imageparam::kParams, imageparam::kExtra}));
    const ExternalPrefFile::Param* extra = keptBlock(pf, imageparam::kExtra);
    ASSERT_NE(extra, nullptr);
    LeBytes want;
    want.u32(18).u32(80).u32(1).u32(0).u32(68).u32(1).u32(5);
    for (const auto& pair : image->extraParams)
        want.u32(1).f32(pair[0]).f32(pair[1]);
    ASSERT_EQ(want.b.size(), 88u);
    EXPECT_EQ(extra->payload(), want.b);

    auto back = keptBlocksImage();
    applyAll(*back, pf);
    for (size_t k = 0; k < 5; ++k) {
        if (k == 2)
            EXPECT_TRUE(std::isnan(back->extraParams[k][0]));
        else
            EXPECT_EQ(back->extraParams[k][0], image->extraParams[k][0]) << k;
        EXPECT_EQ(back->extraParams[k][1], image->extraParams[k][1]) << k;
    }

    // Second values alone are not worth a block.
    auto second = keptBlocksImage();
    second->extraParams[3] = {0.0f, 9.0f};
    EXPECT_FALSE(imageHasExternalParams(*second));
    EXPECT_EQ(keptBlock(keptBlocksOf(*second, dir), imageparam::kExtra), nullptr);
}

// The pair count decides how many pairs are taken (at most five); the others keep their values.
// A block cut short sets only the pairs it holds whole; a big-endian one is read swapped.
TEST(ImageParamKeptBlocks, ExtraPairsTakenByTheirCount)
{
    const struct {
        uint32_t count;
        size_t cutTo;   // payload bytes kept (88: whole)
        bool bigEndian;
        size_t taken;
    } cases[] = {{2, 88, false, 2}, {9, 88, false, 5}, {0, 88, false, 0}, {5, 52, false, 2}, {5, 20, false, 0},
                 {3, 88, true, 3}};
    for (const auto& c : cases) {
        LeBytes le;
        le.u32(18).u32(80).u32(1).u32(0).u32(68).u32(1).u32(c.count);
        for (int k = 0; k < 5; ++k)
            le.u32(1).f32(float(10 * k + 1)).f32(float(10 * k + 2));
        std::vector<uint8_t> bytes = le.b;
        if (c.bigEndian)
            for (size_t w = 0; w + 4 <= bytes.size(); w += 4)
                std::swap(bytes[w], bytes[w + 3]), std::swap(bytes[w + 1], bytes[w + 2]);
        bytes.resize(c.cutTo);
        auto image = keptBlocksImage();
        image->extraParams.fill({-1.0f, -2.0f});
        const ExternalPrefFile pf = keptEntry(imageparam::kExtra, bytes, !c.bigEndian);
        ASSERT_EQ(applyImageParamBlock(*image, pf, 0), 0);
        for (size_t k = 0; k < 5; ++k) {
            const bool set = k < c.taken;
            EXPECT_EQ(image->extraParams[k][0], set ? float(10 * k + 1) : -1.0f) << c.count << " " << c.cutTo << " " << k;
            EXPECT_EQ(image->extraParams[k][1], set ? float(10 * k + 2) : -2.0f) << c.count << " " << c.cutTo << " " << k;
        }
    }
}

// The archived objects go out as one keyed archive and replace another image's; an empty block
// leaves none, one that does not read as a list leaves them as they were.
TEST(ImageParamKeptBlocks, ArchivedObjectsRoundTrip)
{
    QTemporaryDir dir;
    auto image = keptBlocksImage();
    QVariantMap arrow;
    arrow.insert(QStringLiteral("$classname"), QStringLiteral("ImageArrow"));
    arrow.insert(QStringLiteral("length"), 12.5);
    arrow.insert(QStringLiteral("label"), QStringLiteral("soma"));
    image->archivedObjects = {QVariant(arrow), QVariant(QStringLiteral("note")), QVariant(qint64(42))};
    EXPECT_TRUE(imageHasExternalParams(*image));
    const ExternalPrefFile pf = keptBlocksOf(*image, dir);
    EXPECT_EQ(imageparamtest::blockTags(pf), (std::vector<uint32_t>{imageparam::kParams, imageparam::kObjects}));

    auto back = keptBlocksImage();
    back->archivedObjects = {QVariant(QStringLiteral("old"))};
    applyAll(*back, pf);
    ASSERT_EQ(back->archivedObjects.size(), 3);
    EXPECT_EQ(back->archivedObjects[0].toMap().value(QStringLiteral("length")).toDouble(), 12.5);
    EXPECT_EQ(back->archivedObjects[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("soma"));
    EXPECT_EQ(back->archivedObjects[1].toString(), QStringLiteral("note"));
    EXPECT_EQ(back->archivedObjects[2].toLongLong(), 42);

    ASSERT_EQ(applyImageParamBlock(*back, keptEntry(imageparam::kObjects, {1, 2, 3, 4, 5}), 0), 0);
    EXPECT_EQ(back->archivedObjects.size(), 3);
    ASSERT_EQ(applyImageParamBlock(*back, keptEntry(imageparam::kObjects, {}), 0), 0);
    EXPECT_TRUE(back->archivedObjects.isEmpty());
}

// A 3-D view with settings to keep writes its 232-byte record right after the frame flags; the
// record goes back to the view layer with its byte order. A short block answers 256; without a
// view layer the block is neither written nor applied.
TEST(ImageParamKeptBlocks, ThreeDViewRecordGoesToTheViewLayer)
{
    QTemporaryDir dir;
    auto image = keptBlocksImage();
    {
        FakeViews views;
        EXPECT_FALSE(imageHasExternalParams(*image));
        std::vector<uint8_t> record(232);
        for (size_t i = 0; i < record.size(); ++i)
            record[i] = uint8_t(i * 7 + 3);
        views.held[image.get()] = record;
        EXPECT_TRUE(imageHasExternalParams(*image));
        image->extraParams[0] = {1.0f, 0.0f};
        const ExternalPrefFile pf = keptBlocksOf(*image, dir);
        EXPECT_EQ(imageparamtest::blockTags(pf),
                  (std::vector<uint32_t>{imageparam::kParams, imageparam::kView3d, imageparam::kExtra}));
        ASSERT_NE(keptBlock(pf, imageparam::kView3d), nullptr);
        EXPECT_EQ(keptBlock(pf, imageparam::kView3d)->payload(), record);

        auto back = keptBlocksImage();
        applyAll(*back, pf);
        ASSERT_EQ(views.applied.size(), 1u);
        EXPECT_EQ(views.applied[0].first, record);
        EXPECT_EQ(views.applied[0].second, kHostLittle);

        std::vector<uint8_t> longer = record;
        longer.resize(240, 0xEE);
        EXPECT_EQ(applyImageParamBlock(*back, keptEntry(imageparam::kView3d, longer, false), 0), 0);
        ASSERT_EQ(views.applied.size(), 2u);
        EXPECT_EQ(views.applied[1].first, record);
        EXPECT_EQ(views.applied[1].second, !kHostLittle);
        EXPECT_EQ(applyImageParamBlock(*back, keptEntry(imageparam::kView3d, std::vector<uint8_t>(200, 1)), 0), 256);
        EXPECT_EQ(views.applied.size(), 2u);
    }
    image->extraParams[0] = {0.0f, 0.0f};
    EXPECT_FALSE(imageHasExternalParams(*image));
    EXPECT_EQ(keptBlock(keptBlocksOf(*image, dir), imageparam::kView3d), nullptr);
    EXPECT_EQ(applyImageParamBlock(*image, keptEntry(imageparam::kView3d, std::vector<uint8_t>(232, 1)), 0), 0);
}

// A saved packet carries the pairs and the objects in its parameter file; opening it brings them
// back.
TEST(ImageParamKeptBlocks, APacketSavedAndOpenedKeepsPairsAndObjects)
{
    installImageFileReaders();
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.dts");
    auto image = keptBlocksImage();
    image->extraParams[1] = {0.125f, 64.0f};
    image->archivedObjects = {QVariant(QStringLiteral("scale bar"))};
    ASSERT_EQ(appendNativeImagePacket(image.get(), fileT(QUrl::fromLocalFile(path))), 0);

    SeqImageOffline back(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    EXPECT_EQ(back.extraParams[1][0], 0.125f);
    EXPECT_EQ(back.extraParams[1][1], 64.0f);
    EXPECT_EQ(back.extraParams[0][0], 0.0f);
    ASSERT_EQ(back.archivedObjects.size(), 1);
    EXPECT_EQ(back.archivedObjects[0].toString(), QStringLiteral("scale bar"));
}

// The colour tables stored with an image (a file's own tables, those edited for it) are its
// archived objects: they were never written, so a saved packet lost them. They go out in block
// 24 ahead of the other objects, come back as the image's own tables (replacing those it had),
// and a packet saved and opened again draws with them.
TEST(ImageParamKeptBlocks, TheImagesOwnColourTablesAreItsArchivedObjects)
{
    installImageFileReaders();
    QTemporaryDir dir;
    auto image = keptBlocksImage();
    std::array<uint16_t, 256> red{}, green{}, blue{};
    for (int k = 0; k < 256; ++k) {
        red[size_t(k)] = uint16_t(257 * k);
        green[size_t(k)] = uint16_t(65535 - 257 * k);
        blue[size_t(k)] = uint16_t(k * 3);
    }
    EXPECT_FALSE(imageHasExternalParams(*image));
    image->keepOwnColorTable(QStringLiteral("iplab"), -1, red.data(), green.data(), blue.data());
    image->archivedObjects = {QVariant(QStringLiteral("note"))};
    EXPECT_TRUE(imageHasExternalParams(*image));
    const ExternalPrefFile pf = keptBlocksOf(*image, dir);
    EXPECT_EQ(imageparamtest::blockTags(pf), (std::vector<uint32_t>{imageparam::kParams, imageparam::kObjects}));

    auto expectOwnTable = [&](SeqImageOnDisk& im) {
        ASSERT_EQ(im.ownLuts.size(), 1);
        const ColorLutRef lut = ColorLut::lutOfIndex(-1, &im);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut.get(), im.ownLuts[0].get());
        EXPECT_EQ(lut->name, QStringLiteral("iplab"));
        ASSERT_GE(lut->rgbs().count(), 256);
        for (int k : {0, 1, 128, 255}) {
            const ColorLut::Entry e = lut->rgbU16(k);
            EXPECT_EQ(e.x, red[size_t(k)]) << k;
            EXPECT_EQ(e.y, green[size_t(k)]) << k;
            EXPECT_EQ(e.z, blue[size_t(k)]) << k;
        }
        ASSERT_EQ(im.archivedObjects.size(), 1);
        EXPECT_EQ(im.archivedObjects[0].toString(), QStringLiteral("note"));
    };
    auto back = keptBlocksImage();
    back->keepOwnColorTable(QStringLiteral("old"), 9001, red.data(), red.data(), red.data());
    applyAll(*back, pf);
    expectOwnTable(*back);
    ASSERT_EQ(applyImageParamBlock(*back, keptEntry(imageparam::kObjects, {}), 0), 0);
    EXPECT_TRUE(back->ownLuts.isEmpty());
    EXPECT_TRUE(back->archivedObjects.isEmpty());

    // A Fluoview image keeps the colour tables its TIFF files gave.
    OlympusFluoviewTiff fluoview;
    fluoview.keepOwnColorTable(QStringLiteral("fv"), 9001, red.data(), green.data(), blue.data());
    applyAll(fluoview, pf);
    ASSERT_EQ(fluoview.ownLuts.size(), 1);
    EXPECT_EQ(fluoview.ownLuts[0]->name, QStringLiteral("fv"));

    const QString path = dir.filePath("own-table.dts");
    ASSERT_EQ(appendNativeImagePacket(image.get(), fileT(QUrl::fromLocalFile(path))), 0);
    SeqImageOffline opened(1);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&opened, &loc, false), 0);
    expectOwnTable(opened);
}
