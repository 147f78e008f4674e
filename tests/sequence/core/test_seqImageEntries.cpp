#include <gtest/gtest.h>

#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>

namespace {

void pushPoint(listT<vec2<double>>& list, vec2<double> p)
{
    ASSERT_EQ(list.resize(list.count() + 1), 0);
    list.data()[list.count() - 1] = p;
}

Roi polygonRoi(std::initializer_list<vec2<double>> pts, int64_t start)
{
    listT<vec2<double>> list{0, 100};
    for (const vec2<double>& p : pts)
        pushPoint(list, p);
    return Roi(list, start);
}

// Writes the image's entries into a new file and reads the file back as a parameter file.
struct EntryFile {
    QTemporaryDir dir;
    QString path = dir.path() + "/entries.qvprm";

    statusT write(SeqImage& image)
    {
        fileT f{QUrl::fromLocalFile(path)};
        if (const statusT st = f.create(0, 0); st != 0)
            return st;
        if (const statusT st = f.openDataFork(); st != 0)
            return st;
        const statusT st = image.writeElements(&f);
        f.close();
        return st;
    }
    ExternalPrefFile read() const
    {
        ExternalPrefFile pf;
        pf.read(QUrl::fromLocalFile(path));
        return pf;
    }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> out;
        for (const auto& p : read().params)
            out.push_back(p.tag);
        return out;
    }
};

std::vector<uint8_t> rectEntry(std::initializer_list<std::array<int16_t, 4>> rects, bool bigEndian = false)
{
    std::vector<uint8_t> out;
    for (const auto& r : rects)
        for (int16_t v : r) {
            const uint16_t u = uint16_t(v);
            out.push_back(uint8_t(bigEndian ? u >> 8 : u));
            out.push_back(uint8_t(bigEndian ? u : u >> 8));
        }
    return out;
}

}  // namespace

TEST(SeqImageEntries, WhichEntriesAnImageWrites)
{
    struct Case {
        const char* what;
        int rectRois;
        bool polygon;
        bool secondShape;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"three plain rectangles ride in the settings record", 3, false, false, {}},
        {"a polygon needs the shapes", 0, true, false, {SeqImage::kRoiShapesEntry}},
        {"a second shape needs the shapes", 2, false, true, {SeqImage::kRoiShapesEntry}},
        {"twenty rectangles still fit", 20, false, false, {}},
        {"twenty-five need shapes and colours", 25, false, false, {SeqImage::kRoiShapesEntry, SeqImage::kRoiColorEntry}},
    };
    for (const Case& c : cases) {
        SeqImage image;
        for (int i = 0; i < c.rectRois; ++i)
            image.roiList.add(Roi(rectT<double>(i, 2 * i, 5, 6)));
        if (c.polygon)
            image.roiList.add(polygonRoi({{1, 1}, {9, 2}, {4, 8}}, 0));
        if (c.secondShape) {
            Roi::Element e;
            e.startFrame = 4;
            e.rect = rectT<double>(30, 31, 3, 4);
            e.rectDirty = false;
            image.roiList.elementAt(0)->addElement(e);
        }
        EntryFile file;
        ASSERT_EQ(file.write(image), 0) << c.what;
        EXPECT_EQ(file.ids(), c.ids) << c.what;
        EXPECT_EQ(image.hasExternalParams(), !c.ids.empty()) << c.what;
    }
}

TEST(SeqImageEntries, ShapesRoundTripWithVerticesStartFramesAndPolygonFlag)
{
    SeqImage image;
    image.roiList.add(polygonRoi({{1.25, 1.5}, {9, 2}, {4, 8.75}}, 3));
    Roi::Element later;
    later.startFrame = 7;
    pushPoint(later.outline, {10, 10});
    pushPoint(later.outline, {20, 12});
    pushPoint(later.outline, {15, 30});
    image.roiList.elementAt(0)->addElement(later);
    image.roiList.add(Roi(rectT<double>(5, 6, 7, 8)));
    EntryFile file;
    ASSERT_EQ(file.write(image), 0);

    SeqImage back;
    back.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    const ExternalPrefFile pf = file.read();
    ASSERT_EQ(pf.params.size(), 1u);
    ASSERT_EQ(back.readElement(pf, 0), 0);
    ASSERT_EQ(back.roiList.count(), 2);
    Roi* poly = back.roiList.elementAt(0);
    EXPECT_TRUE(poly->isPolygon);
    ASSERT_EQ(poly->elements.count(), 2);
    EXPECT_EQ(poly->elements.elementAt(0)->startFrame, 3);
    EXPECT_EQ(poly->elements.elementAt(1)->startFrame, 7);
    ASSERT_EQ(poly->elements.elementAt(0)->outline.count(), 3);
    EXPECT_EQ(poly->elements.elementAt(0)->outline.data()[2], vec2<double>(4, 8.75));
    EXPECT_EQ(poly->elements.elementAt(1)->bounds().s, vec2<double>(10, 20));
    Roi* rect = back.roiList.elementAt(1);
    EXPECT_FALSE(rect->isPolygon);
    EXPECT_EQ(rect->elementAt(0)->bounds().o, vec2<double>(5, 6));
    EXPECT_EQ(rect->elementAt(0)->bounds().s, vec2<double>(7, 8));
}

// The stored layout read by an independent parser (Python's struct module).
TEST(SeqImageEntries, ShapesLayoutAsPythonReadsIt)
{
    SeqImage image;
    image.roiList.add(polygonRoi({{1.25, 1.5}, {9, 2}, {4, 8.75}}, 3));
    EntryFile file;
    ASSERT_EQ(file.write(image), 0);
    const QString out = pypeer::run(QStringLiteral(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
length, ident = struct.unpack_from('<II', b, 0)
p = b[8:8 + length]
tag, used, zero, n = struct.unpack_from('<IIIq', p, 0)
assert tag == 25 and used == length - 8 and zero == 0 and len(b) == 8 + length
o = 20
for i in range(n):
    z, poly, k = struct.unpack_from('<III', p, o); o += 12
    for j in range(k):
        z, start, x, y, w, h, nb = struct.unpack_from('<IIffffI', p, o); o += 28
        v = struct.unpack_from('<%dd' % (nb // 8), p, o); o += nb
        print(ident, n, poly, k, start, x, y, w, h, nb, *v)
assert o == length
)"), {file.path});
    EXPECT_EQ(out.trimmed().toStdString(), std::string("25 1 1 1 3 1.25 1.5 7.75 7.25 48 1.25 1.5 9.0 2.0 4.0 8.75"));
}

TEST(SeqImageEntries, TwentyFiveRoisAndColoursRoundTrip)
{
    SeqImage image;
    image.roiColors.clear();
    for (int i = 0; i < 25; ++i) {
        image.roiList.add(Roi(rectT<double>(i, i, 2, 3)));
        image.roiColors.push_back(RGBColor{uint16_t(1000 * i), uint16_t(7 * i), uint16_t(0xFFFF - i)});
    }
    EntryFile file;
    ASSERT_EQ(file.write(image), 0);
    SeqImage back;
    const ExternalPrefFile pf = file.read();
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(back.readElement(pf, i), 0);
    EXPECT_EQ(back.roiList.count(), 25);
    EXPECT_EQ(back.roiColors, image.roiColors);
    EXPECT_EQ(back.roiList.elementAt(24)->elementAt(0)->bounds().o, vec2<double>(24, 24));
}

TEST(SeqImageEntries, PerFrameRectanglesAddShapesOnlyWhereTheyDiffer)
{
    SeqImageOffline image;
    image.setFrameCount(8);
    image.roiList.add(Roi(rectT<double>(10, 20, 5, 6)));
    image.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    // 20 rectangles a frame: ROI 0 as it is (top, left, bottom, right), ROI 1 as it is, the rest
    // for ROIs that do not exist.
    auto entryWith = [](int changeFrame) {
        std::vector<uint8_t> all;
        for (int f = 0; f < 8; ++f) {
            const bool moved = changeFrame >= 0 && f >= changeFrame;
            const std::vector<uint8_t> frame = rectEntry({{int16_t(moved ? 40 : 20), 10, int16_t(moved ? 46 : 26), 15},
                                                          {2, 4, 6, 1}});   // swapped corners: the same box
            all.insert(all.end(), frame.begin(), frame.end());
            all.resize(all.size() + 18 * 8, 0x55);
        }
        return all;
    };
    const std::vector<uint8_t> same = entryWith(-1);
    ASSERT_EQ(image.applyElement(SeqImage::kRoiRectsPerFrameEntry, same.data(), same.size(), true), 0);
    EXPECT_EQ(image.roiList.elementAt(0)->elements.count(), 1);
    EXPECT_EQ(image.roiList.elementAt(1)->elements.count(), 1);

    const std::vector<uint8_t> moved = entryWith(5);
    // One byte short: refused, nothing changed.
    EXPECT_EQ(image.applyElement(SeqImage::kRoiRectsPerFrameEntry, moved.data(), moved.size() - 1, true), 256);
    EXPECT_EQ(image.roiList.elementAt(0)->elements.count(), 1);
    ASSERT_EQ(image.applyElement(SeqImage::kRoiRectsPerFrameEntry, moved.data(), moved.size(), true), 0);
    Roi* roi = image.roiList.elementAt(0);
    ASSERT_EQ(roi->elements.count(), 2);
    EXPECT_EQ(roi->elements.elementAt(0)->startFrame, 0);
    EXPECT_EQ(roi->elements.elementAt(1)->startFrame, 5);
    EXPECT_EQ(roi->elementAt(6)->bounds().o, vec2<double>(10, 40));
    EXPECT_EQ(image.roiList.elementAt(1)->elements.count(), 1);
}

TEST(SeqImageEntries, RectangleEntriesRebuildTheRoisInTheFilesByteOrder)
{
    SeqImageOffline image;
    image.setFrameCount(2);
    image.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    struct Case {
        uint32_t id;
        bool bigEndian;
        int64_t rois;
    };
    for (const Case& c : {Case{SeqImage::kRoiRectsEntry, false, 4}, Case{SeqImage::kRoiRectsEntry, true, 4},
                          Case{SeqImage::kRoiRectsObsoleteEntry, true, 2}}) {
        // Four rectangles: for id 8 two frames of two.
        const std::vector<uint8_t> e = rectEntry({{1, 2, 11, 22}, {3, 4, 5, 6}, {7, 8, 9, 10}, {0, 0, 1, 1}}, c.bigEndian);
        ASSERT_EQ(image.applyElement(c.id, e.data(), e.size(), !c.bigEndian), 0);
        ASSERT_EQ(image.roiList.count(), c.rois);
        EXPECT_EQ(image.roiList.elementAt(0)->elementAt(0)->bounds().o, vec2<double>(2, 1));
        EXPECT_EQ(image.roiList.elementAt(0)->elementAt(0)->bounds().s, vec2<double>(20, 10));
    }
}

TEST(SeqImageEntries, DamagedShapesEntryChangesNothing)
{
    SeqImage source;
    source.roiList.add(polygonRoi({{1, 1}, {9, 2}, {4, 8}}, 0));
    source.roiList.add(Roi(rectT<double>(3, 3, 3, 3)));
    const std::vector<uint8_t> whole = source.roiShapesPayload();
    SeqImage image;
    image.roiList.add(Roi(rectT<double>(50, 60, 7, 8)));
    for (size_t n = 0; n < whole.size(); ++n) {
        ASSERT_EQ(image.applyElement(SeqImage::kRoiShapesEntry, whole.data(), n, true), 256) << n;
        ASSERT_EQ(image.roiList.count(), 1);
        ASSERT_EQ(image.roiList.elementAt(0)->elementAt(0)->bounds().o, vec2<double>(50, 60));
    }
    // Counts that claim more than the entry holds.
    std::vector<uint8_t> huge = whole;
    const int64_t many = int64_t(1) << 60;
    std::memcpy(huge.data() + 12, &many, 8);
    EXPECT_EQ(image.applyElement(SeqImage::kRoiShapesEntry, huge.data(), huge.size(), true), 256);
    huge = whole;
    huge[28] = 0xFF;   // the first ROI's shape count
    huge[29] = 0xFF;
    EXPECT_EQ(image.applyElement(SeqImage::kRoiShapesEntry, huge.data(), huge.size(), true), 256);
    EXPECT_EQ(image.roiList.count(), 1);
    ASSERT_EQ(image.applyElement(SeqImage::kRoiShapesEntry, whole.data(), whole.size(), true), 0);
    EXPECT_EQ(image.roiList.count(), 2);
}

TEST(SeqImageEntries, ListingOffersTheRoiPartsOfTheImageParameters)
{
    struct Case {
        std::vector<uint32_t> tags;
        QStringList offered;
    };
    const Case cases[] = {
        {{1}, {"ROIshape", "ROIshapes", "ROIcolor"}},
        {{1, 25}, {"ROIshape", "ROIcolor"}},
        {{7, 1}, {"ROIshapes", "ROIcolor"}},
        {{7, 25}, {}},   // no image parameters: nothing offered
    };
    for (const Case& c : cases) {
        ExternalPrefFile pf;
        for (uint32_t t : c.tags) {
            ExternalPrefFile::Param p;
            p.tag = t;
            p.id = int16_t(t);
            pf.params.push_back(p);
        }
        SeqImage image;
        image.externalParamList(&pf, true);
        QStringList offered;
        for (const auto& p : pf.params)
            for (const auto& child : p.children)
                offered << child.name;
        EXPECT_EQ(offered, c.offered);
    }
}

TEST(SeqImageEntries, NamesOfTheSequenceIds)
{
    SeqImage image;
    EXPECT_EQ(image.elementName(25), QStringLiteral("ROI shapes"));
    EXPECT_EQ(image.elementName(7), QStringLiteral("ROI shape (uniform throughout frames)"));
    EXPECT_EQ(image.elementName(20), QStringLiteral("3D shining dot"));
    EXPECT_TRUE(image.elementName(12345).isEmpty());
}

TEST(SeqImageEntries, NewImagesTakeTheDefaultRoiColours)
{
    SeqImage image;
    ASSERT_EQ(image.roiColors.size(), 20u);
    EXPECT_EQ(image.roiColors[0], (RGBColor{0xF000, 0, 0}));
    EXPECT_EQ(image.roiColors[19], (RGBColor{0x6000, 0x6000, 0x6000}));
}
