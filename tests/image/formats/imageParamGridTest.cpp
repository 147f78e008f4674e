// Block 23 of the image's parameter file, "grid in image": the grid's keyed archive written when
// the image has a grid, read back as the image's grid; files without it leave the grid alone.
#include "image/core/BioImageGrid.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "platform/archive/keyedArchive.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

std::unique_ptr<SeqImageOffline> gridTestImage()
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 2, 1, nullptr, nullptr, 0), 0);
    im->setDataID("G0001", false);
    return im;
}

// What the grid tool archives: its eight values under its class name.
QVariantMap gridArchive(qint64 columns)
{
    QVariantMap m;
    m.insert(QStringLiteral("$classname"), QStringLiteral("BioImageShowGrid"));
    m.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("BioImageShowGrid"), QStringLiteral("NSObject")});
    m.insert(QStringLiteral("colN"), columns);
    m.insert(QStringLiteral("rowN"), qint64(2));
    m.insert(QStringLiteral("withLine"), true);
    m.insert(QStringLiteral("rotationRad"), 0.25);
    m.insert(QStringLiteral("interval"), 42.5);
    m.insert(QStringLiteral("markSize"), 6.0);
    m.insert(QStringLiteral("shift"), QStringLiteral("{12, 30}"));
    return m;
}

ExternalPrefFile gridBlocksOf(SeqImageOffline& image, QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("grid.qvprm"));
    EXPECT_EQ(writeImageParamFile(image, fileT(QUrl::fromLocalFile(path))), 0);
    ExternalPrefFile pf;
    pf.read(QUrl::fromLocalFile(path));
    return pf;
}

ExternalPrefFile::Param gridEntry(const QByteArray& payload)
{
    ExternalPrefFile::Param p;
    p.tag = imageparam::kGrid;
    p.id = int16_t(imageparam::kGrid);
    p.littleEndian = true;
    p.blocks.push_back(ExternalPrefFile::Block{std::vector<uint8_t>(payload.begin(), payload.end()), 0});
    return p;
}

} // namespace

TEST(ImageParamGrid, TheGridRoundTripsThroughItsBlock)
{
    QTemporaryDir dir;
    auto image = gridTestImage();
    EXPECT_FALSE(imageHasExternalParams(*image));
    image->grid = std::make_unique<BioImageStoredGrid>(gridArchive(5));
    EXPECT_TRUE(imageHasExternalParams(*image)) << "a grid alone makes the parameter file";
    const ExternalPrefFile pf = gridBlocksOf(*image, dir);
    ASSERT_EQ(pf.params.size(), 2u);
    EXPECT_EQ(pf.params[0].tag, imageparam::kParams);
    EXPECT_EQ(pf.params[1].tag, imageparam::kGrid);
    // The payload is a keyed archive whose root object is the grid.
    const std::vector<uint8_t>& bytes = pf.params[1].payload();
    QVariant root;
    ASSERT_TRUE(keyedUnarchive(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &root));
    EXPECT_EQ(root.toMap().value(QStringLiteral("colN")).toLongLong(), 5);

    auto back = gridTestImage();
    back->grid = std::make_unique<BioImageStoredGrid>(gridArchive(9));
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(*back, pf, i), 0) << pf.params[i].tag;
    ASSERT_NE(back->grid, nullptr);
    EXPECT_EQ(back->grid->archive(), gridArchive(5)) << "the stored grid replaces the image's";
    EXPECT_EQ(imageParamBlockName(*back, int32_t(imageparam::kGrid)), QStringLiteral("grid in image"));
}

TEST(ImageParamGrid, AFileWithoutTheBlockLeavesTheGridAlone)
{
    QTemporaryDir dir;
    auto plain = gridTestImage();
    const ExternalPrefFile pf = gridBlocksOf(*plain, dir);
    ASSERT_EQ(pf.params.size(), 1u) << "no grid, no block 23";
    for (const bool hadGrid : {false, true}) {
        auto image = gridTestImage();
        if (hadGrid)
            image->grid = std::make_unique<BioImageStoredGrid>(gridArchive(4));
        ASSERT_EQ(applyImageParamBlock(*image, pf, 0), 0);
        EXPECT_EQ(image->grid != nullptr, hadGrid);
        if (hadGrid) {
            EXPECT_EQ(image->grid->archive(), gridArchive(4));
        }
    }
}

TEST(ImageParamGrid, ADamagedBlockIsPassedOverAndAnEmptyOneRemovesTheGrid)
{
    QVariantMap otherClass = gridArchive(3);
    otherClass.insert(QStringLiteral("$classname"), QStringLiteral("NSColor"));
    struct Case {
        const char* what;
        QByteArray payload;
        bool gridKept;
    };
    const Case cases[] = {
        {"not an archive", QByteArray("bplist00garbage"), true},
        {"another class", keyedArchive(QVariant(otherClass)), true},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        auto image = gridTestImage();
        image->grid = std::make_unique<BioImageStoredGrid>(gridArchive(7));
        ExternalPrefFile pf;
        pf.params.push_back(gridEntry(c.payload));
        EXPECT_EQ(applyImageParamBlock(*image, pf, 0), 0) << c.what;
        EXPECT_EQ(image->grid != nullptr, c.gridKept) << c.what;
        if (c.gridKept) {
            EXPECT_EQ(image->grid->archive(), gridArchive(7)) << c.what;
        }
    }
}
