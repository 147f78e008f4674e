// Configured images: the element tree and its look-ups, the ".cimg" file written and read back
// byte for byte, damaged files, and the frame assembly from source images.
#include "sequence/core/ConfiguredImage.h"

#include "sequence/core/BioImageParam.h"
#include "ephys/data/ExternalPrefFile.h"
#include "ephys/data/PacketLocation.h"
#include "core/pref.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include <cstring>
#include <map>

namespace {

// Source images for the assembly, in a small format of this test: "TSRC", then int32 pixel
// type, width, height, frames, channels, z slices, binning x, y, then int32 frame interval in
// time units, float z interval, then the pixels frame by frame, z, channel (as the sequence
// stores them). "TSR2" adds, before the pixels, int32 tile columns and tile width (a row of
// tiles the height of the frame; 0: not tiled), the frame's origin x, y on the sensor, a
// sparse pixel count (0: not sparse) and the camera type (which gives the image its time unit).
// Files of any other content are not read.
struct SourceLayout {
    int type = 2, w = 4, h = 3, frames = 1, chans = 1, zs = 1;
    int interval = 0;
    float zInterval = 0;
    int tileColumns = 0, tileW = 0;
    int originX = 0, originY = 0;
    int sparse = 0;
    int camera = 0;
    std::vector<uint8_t> pixels;   // empty: pixel i of plane p is (p * 100 + i) in the type
};

QString writeSource(const QString& path, SourceLayout layout)
{
    const size_t bpp = configuredImageBytesPerPixel(layout.type);
    const size_t count = size_t(layout.w) * layout.h * layout.frames * layout.chans * layout.zs;
    if (layout.pixels.empty()) {
        layout.pixels.resize(count * bpp);
        const size_t per = size_t(layout.w) * layout.h;
        for (size_t i = 0; i < count; ++i) {
            const double v = double((i / per) * 100 + i % per);
            switch (layout.type) {
            case 1: layout.pixels[i] = uint8_t(v); break;
            case 6: {
                const float f = float(v);
                std::memcpy(&layout.pixels[i * 4], &f, 4);
                break;
            }
            default: {
                const uint16_t u = uint16_t(v);
                std::memcpy(&layout.pixels[i * 2], &u, 2);
            }
            }
        }
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const bool more = layout.tileColumns || layout.originX || layout.originY || layout.sparse || layout.camera;
    f.write(more ? "TSR2" : "TSRC", 4);
    const int32_t head[9] = {layout.type, layout.w, layout.h, layout.frames, layout.chans, layout.zs, 1, 1, layout.interval};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    f.write(reinterpret_cast<const char*>(&layout.zInterval), 4);
    if (more) {
        const int32_t extra[6] = {layout.tileColumns, layout.tileW, layout.originX, layout.originY, layout.sparse,
                                  layout.camera};
        f.write(reinterpret_cast<const char*>(extra), sizeof extra);
    }
    f.write(reinterpret_cast<const char*>(layout.pixels.data()), qint64(layout.pixels.size()));
    return path;
}

statusT readSource(BioImage* image, PacketLocation* request, bool)
{
    auto* seq = dynamic_cast<SeqImageOnDisk*>(image);
    QFile f(request->file.url.toLocalFile());
    if (!seq || !f.open(QIODevice::ReadOnly))
        return -43;
    const QByteArray all = f.readAll();
    const bool more = all.startsWith("TSR2");
    if ((!all.startsWith("TSRC") && !more) || all.size() < 4 + 40 + (more ? 24 : 0))
        return kErrNotSupported;
    int32_t head[9];
    float zInterval;
    int32_t extra[6] = {};
    std::memcpy(head, all.constData() + 4, sizeof head);
    std::memcpy(&zInterval, all.constData() + 40, 4);
    if (more)
        std::memcpy(extra, all.constData() + 44, sizeof extra);
    const char* px = all.constData() + 44 + (more ? 24 : 0);
    const qsizetype pixelBytes = all.size() - (px - all.constData());
    const statusT st = seq->setupNewImage(vec2<int>(head[6], head[7]), head[0], head[1], head[2], head[4], head[3],
                                          head[5],
                                          [&](SeqImageOnDisk* img) -> statusT {
                                              const qsizetype n = qsizetype(img->data.count());
                                              if (pixelBytes < n)
                                                  return kErrFileIO;
                                              std::memcpy(img->data.data(), px, size_t(n));
                                              return 0;
                                          },
                                          nullptr, 0);
    if (st == 0 && extra[0] > 0) {
        seq->stored.tiled = true;
        seq->stored.tileColumns = extra[0];
        seq->stored.tileRows = 1;
        seq->subRects.assign(1, rectT<int>(0, 0, extra[1], head[2]));
    }
    if (st == 0 && (extra[2] || extra[3])) {
        seq->fullRect.o = vec2<int>(extra[2], extra[3]);
        for (rectT<int>& r : seq->subRects)
            r.o = seq->fullRect.o;
    }
    if (st == 0 && extra[4] > 0)
        seq->stored.sparsePixN = uint32_t(extra[4]);
    if (st == 0 && extra[5] > 0) {
        seq->stored.cameraType = uint32_t(extra[5]);
        seq->timeUnitMs = seq->exposureTimeUnit();
    }
    if (st == 0 && head[8] > 0)
        seq->setLapseInterval(head[8]);
    seq->stored.zIntervalUm = zInterval;
    return st;
}

class ConfiguredImageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    BioImageFileReaders savedReaders;
    ConfiguredImage::Hooks savedHooks;

    void SetUp() override
    {
        savedReaders = BioImage::fileReaders();
        savedHooks = ConfiguredImage::hooks();
        BioImage::fileReaders().openDataFile = readSource;
        ConfiguredImage::hooks() = {};
        for (const char* k : {"ConfiguredImageFrN", "ConfiguredImageChanN", "ConfiguredImageSubrectN", "ConfiguredImageZN"})
            Pref(k).setValue(QVariant());
    }
    void TearDown() override
    {
        BioImage::fileReaders() = savedReaders;
        ConfiguredImage::hooks() = savedHooks;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    static void setSource(ConfiguredImageElement* e, const QString& file, BioImageElement b, bool key = false,
                          bool roiKey = false)
    {
        e->url = QUrl::fromLocalFile(file);
        e->dataid = QFileInfo(file).fileName();
        e->bitem = b;
        e->isKey = key;
        e->isRoiKey = roiKey;
    }
};

std::array<int, 4> xywh(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }

template <class T>
T pixel(SeqImageOnDisk& img, int64_t f, int64_t c, int64_t z, int64_t i)
{
    T v{};
    std::memcpy(&v, static_cast<uint8_t*>(img.rawDataPtr(f, c, z)) + i * int64_t(sizeof(T)), sizeof(T));
    return v;
}

} // namespace

// ---- element tree -------------------------------------------------------------------------------

TEST_F(ConfiguredImageTest, PlaneElementsSitAtTheDeepestBranchingLevel)
{
    struct Case {
        int32_t counts[4];
        size_t planes;
        int32_t level;
    };
    const Case cases[] = {{{3, 1, 1, 1}, 3, 1}, {{1, 2, 1, 3}, 6, 4}, {{1, 1, 1, 1}, 1, 4}, {{2, 3, 1, 1}, 6, 2},
                          {{1, 1, 2, 1}, 2, 3}};
    for (const Case& c : cases) {
        ConfiguredImage doc;
        doc.controller->setCounts(c.counts[0], c.counts[1], c.counts[2], c.counts[3]);
        const auto planes = doc.controller->planeElements();
        ASSERT_EQ(planes.size(), c.planes) << c.counts[0] << c.counts[1] << c.counts[2] << c.counts[3];
        for (ConfiguredImageElement* e : planes)
            EXPECT_EQ(e->level, c.level);
        // Every index path names a plane element, in outline order.
        EXPECT_EQ(doc.controller->element(0, 0, 0, 0), planes.front());
        EXPECT_EQ(doc.controller->element(c.counts[0] - 1, c.counts[1] - 1, c.counts[2] - 1, c.counts[3] - 1),
                  planes.back());
        EXPECT_EQ(doc.controller->element(c.counts[0], 0, 0, 0), nullptr);
        EXPECT_EQ(doc.controller->element(-1, 0, 0, 0), nullptr);
    }
}

TEST_F(ConfiguredImageTest, ChangingCountsKeepsNodesWhosePathsRemain)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 1, 1, 1);
    setSource(ns.element(0, 0, 0, 0), "/a.dts", {0, 1, 0, 0, 0});
    setSource(ns.element(1, 0, 0, 0), "/b.dts", {0, 2, 0, 0, 0});
    ns.setCounts(2, 2, 1, 1);
    // The planes moved to the channel nodes, which start empty; the frame nodes keep theirs.
    EXPECT_EQ(ns.element(0, 0, 0, 0)->level, 2);
    EXPECT_TRUE(ns.element(0, 0, 0, 0)->url.isEmpty());
    EXPECT_EQ(ns.root->child[0]->url.toLocalFile(), "/a.dts");
    EXPECT_EQ(ns.root->child[1]->bitem.fr, 2);
    ns.setCounts(1, 0, -3, 1);   // below 1 counts as 1
    EXPECT_EQ(ns.n[1], 1);
    EXPECT_EQ(ns.n[2], 1);
    EXPECT_EQ(ns.root->child.size(), 1u);
    EXPECT_EQ(ns.root->child[0]->url.toLocalFile(), "/a.dts");
}

TEST_F(ConfiguredImageTest, CountsOfANewDocumentComeFromThePreferences)
{
    Pref("ConfiguredImageFrN").setValue(4);
    Pref("ConfiguredImageChanN").setValue(0);
    Pref("ConfiguredImageZN").setValue(3);
    ConfiguredImage doc;
    EXPECT_EQ(doc.controller->frN(), 4);
    EXPECT_EQ(doc.controller->chanN(), 1);
    EXPECT_EQ(doc.controller->subrectN(), 1);   // missing: stored as 0, counts as 1
    EXPECT_EQ(Pref("ConfiguredImageSubrectN").value().toInt(), 0);
    EXPECT_EQ(doc.controller->zN(), 3);
    EXPECT_FALSE(doc.paramsApplied);
}

// Stored counts that name more planes than a layout may have (a damaged preference file) leave a
// new document with one of each instead of a tree larger than any memory; the counts of a layout
// already that large (read from its file) are kept when set again.
TEST_F(ConfiguredImageTest, CountsNamingTooManyPlanesAreRefused)
{
    Pref("ConfiguredImageFrN").setValue(1025);
    Pref("ConfiguredImageChanN").setValue(1024);
    Pref("ConfiguredImageSubrectN").setValue(1);
    Pref("ConfiguredImageZN").setValue(1);
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    EXPECT_EQ(ns.frN(), 1);
    EXPECT_EQ(ns.chanN(), 1);
    EXPECT_EQ(ns.zN(), 1);
    EXPECT_EQ(ns.planeElements().size(), 1u);
    EXPECT_TRUE(ns.setCounts(2, 3, 1, 1));
    EXPECT_FALSE(ns.setCounts(1024, 1024, 1, 2));
    EXPECT_FALSE(ns.setCounts(std::numeric_limits<int32_t>::max(), 1, 1, 1));
    EXPECT_EQ(ns.frN(), 2);
    EXPECT_EQ(ns.chanN(), 3);
    EXPECT_EQ(ns.planeElements().size(), 6u);
    EXPECT_TRUE(ns.setCounts(2, 3, 1, 1));
}

TEST_F(ConfiguredImageTest, KeyLookUpsSearchDepthFirst)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 1, 2, 1);
    EXPECT_EQ(ns.keyElement(), nullptr);
    ns.element(1, 0, 0, 0)->isKey = true;
    ns.element(0, 0, 1, 0)->isKey = true;
    EXPECT_EQ(ns.keyElement(), ns.element(0, 0, 1, 0));
    ns.element(1, 0, 1, 0)->isRoiKey = true;
    ns.element(1, 0, 1, 0)->bitem.subrect = 1;
    ns.element(0, 0, 0, 0)->isRoiKey = true;   // subrect 0
    EXPECT_EQ(ns.roiKeyElement(1), ns.element(1, 0, 1, 0));
    EXPECT_EQ(ns.roiKeyElement(0), ns.element(0, 0, 0, 0));
    EXPECT_EQ(ns.roiKeyElement(5), nullptr);
}

// ---- outline ------------------------------------------------------------------------------------

TEST_F(ConfiguredImageTest, OutlineShowsOnlyBranchingLevels)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(1, 1, 1, 1);
    ASSERT_EQ(ns.outlineChildCount(nullptr), 1);
    ConfiguredImageElement* only = ns.outlineChild(0, nullptr);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->level, 4);
    EXPECT_EQ(ns.outlineValue("level", only).toString(), "z");
    EXPECT_EQ(ns.outlineChildCount(only), 0);

    ns.setCounts(2, 3, 1, 1);
    ASSERT_EQ(ns.outlineChildCount(nullptr), 2);
    ConfiguredImageElement* frame = ns.outlineChild(1, nullptr);
    EXPECT_EQ(ns.outlineValue("level", frame).toString(), "frame");
    EXPECT_TRUE(ns.outlineIsExpandable(frame));
    ASSERT_EQ(ns.outlineChildCount(frame), 3);
    ConfiguredImageElement* chan = ns.outlineChild(2, frame);
    EXPECT_EQ(ns.outlineValue("level", chan).toString(), "chan");
    EXPECT_FALSE(ns.outlineIsExpandable(chan));
    EXPECT_EQ(ns.outlineChildCount(chan), 0);
    EXPECT_EQ(ns.outlineChild(0, chan), nullptr);
    // Only the channel rows describe their source.
    EXPECT_EQ(ns.outlineValue("description", frame).toString(), "");
    EXPECT_EQ(ns.outlineValue("description", chan).toString(), "--");
    chan->dataid = "cell 4";
    chan->bitem = {0, 5, 0, 0, 2};
    EXPECT_EQ(ns.outlineValue("description", chan).toString(), "cell 4 (1:6:1:1:3)");
    EXPECT_EQ(ns.outlineValue("keyElement", chan).toInt(), 0);
    chan->isKey = true;
    EXPECT_EQ(ns.outlineValue("keyElement", chan).toInt(), 1);
    EXPECT_FALSE(ns.outlineValue("other", chan).isValid());
}

TEST_F(ConfiguredImageTest, DataIdIsMeaningfulWhereNothingBranchesBelow)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 2, 1, 1);
    EXPECT_TRUE(ns.root->child[0]->child[1]->isDataidMeaningful());
    EXPECT_FALSE(ns.root->child[0]->isDataidMeaningful());
    EXPECT_TRUE(ns.root->child[0]->child[0]->child[0]->child[0]->isDataidMeaningful());
}

TEST_F(ConfiguredImageTest, DroppingThreeFilesFillsThreeRowsAndMakesTheFirstTheKey)
{
    SourceLayout layout;
    layout.interval = 250;
    const QString a = writeSource(path("a.src"), layout);
    const QString b = writeSource(path("b.src"), {});
    const QString c = writeSource(path("c.src"), {});
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(4, 1, 1, 1);
    std::optional<double> frameMs, zUm;
    ASSERT_TRUE(ns.acceptDrop(ns.element(0, 0, 0, 0), std::vector<ConfiguredImageDropItem>(3), {a, b, c}, &frameMs, &zUm));
    EXPECT_EQ(ns.element(0, 0, 0, 0)->url.toLocalFile(), a);
    EXPECT_EQ(ns.element(2, 0, 0, 0)->url.toLocalFile(), c);
    EXPECT_TRUE(ns.element(3, 0, 0, 0)->url.isEmpty());
    EXPECT_TRUE(ns.element(0, 0, 0, 0)->isKey);
    EXPECT_TRUE(ns.element(0, 0, 0, 0)->isRoiKey);
    EXPECT_FALSE(ns.element(1, 0, 0, 0)->isKey);
    EXPECT_FALSE(ns.element(1, 0, 0, 0)->isRoiKey);
    EXPECT_EQ(ns.outlineValue("description", ns.element(1, 0, 0, 0)).toString(), "b.src (1:1:1:1:1)");
    ASSERT_TRUE(frameMs.has_value());
    EXPECT_DOUBLE_EQ(*frameMs, 250.0);
    EXPECT_FALSE(zUm.has_value());
}

TEST_F(ConfiguredImageTest, DropOfAnImageItemReadsItsPlaneClampedAndRefusesWithoutTarget)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 1, 1, 1);
    ConfiguredImageDropItem item{QUrl::fromLocalFile(path("missing.dts")), " 2048", "cell 7", "1 0 -5 0 1 2]"};
    std::optional<double> frameMs, zUm;
    EXPECT_FALSE(ns.acceptDrop(nullptr, {item}, {}, &frameMs, &zUm));
    ASSERT_TRUE(ns.acceptDrop(ns.element(1, 0, 0, 0), {item}, {}, &frameMs, &zUm));
    ConfiguredImageElement* e = ns.element(1, 0, 0, 0);
    EXPECT_EQ(e->fpos, 2048);
    EXPECT_EQ(e->bitem.fr, 0);
    EXPECT_EQ(e->bitem.subrect, 1);
    EXPECT_EQ(e->bitem.z, 2);
    EXPECT_TRUE(e->isKey);
    EXPECT_TRUE(e->isRoiKey);   // the first of sub-rectangle 1
    EXPECT_FALSE(frameMs.has_value());   // the header cannot be read
}

// A folder dropped from the file manager is named on its row like a file (its assembly then fails
// as a file that holds no image does); the file dropped after it goes onto the next row.
TEST_F(ConfiguredImageTest, AFolderDroppedByNameFillsItsRowLikeAFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cells")));
    const QString folderPath = path("cells");
    const QString b = writeSource(path("b.src"), {});
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(3, 1, 1, 1);
    std::optional<double> frameMs, zUm;
    ASSERT_TRUE(ns.acceptDrop(ns.element(0, 0, 0, 0), std::vector<ConfiguredImageDropItem>(2), {folderPath, b},
                              &frameMs, &zUm));
    EXPECT_EQ(ns.outlineValue("description", ns.element(0, 0, 0, 0)).toString(), "cells (1:1:1:1:1)");
    EXPECT_TRUE(ns.element(0, 0, 0, 0)->isKey);
    EXPECT_EQ(ns.outlineValue("description", ns.element(1, 0, 0, 0)).toString(), "b.src (1:1:1:1:1)");
    EXPECT_EQ(ns.element(1, 0, 0, 0)->url.toLocalFile(), b);
    EXPECT_EQ(ns.outlineValue("description", ns.element(2, 0, 0, 0)).toString(), "--");
    EXPECT_FALSE(frameMs.has_value());
}

// Several files dropped at once go onto the plane rows, one each, from the row dropped on: a group
// row (a frame with its channels below) hands them to its first plane row, and the last plane row
// of one group is followed by the first of the next group, not by the next group's own row, which
// stands for no plane and would lose the file.
TEST_F(ConfiguredImageTest, DroppedFilesGoOntoPlaneRowsFromTheRowDroppedOn)
{
    const QStringList files = {writeSource(path("a.src"), {}), writeSource(path("b.src"), {}),
                               writeSource(path("c.src"), {}), writeSource(path("d.src"), {})};
    struct Case {
        const char* name;
        int targetFrame;     // the frame row dropped on, or
        int targetChannel;   // with a channel, that channel row of the frame
        int dropped;
        std::vector<std::pair<int, int>> filled;   // frame, channel of each file in turn
    };
    const Case cases[] = {
        {"onto the first frame's row", 0, -1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 0}}},
        {"onto the second frame's row", 1, -1, 1, {{1, 0}}},
        {"onto the first frame's last channel", 0, 2, 2, {{0, 2}, {1, 0}}},
        {"onto the second frame's last channel", 1, 2, 3, {{1, 2}}},
    };
    for (const Case& k : cases) {
        ConfiguredImage doc;
        ConfiguredImageNS& ns = *doc.controller;
        ns.setCounts(2, 3, 1, 1);
        ConfiguredImageElement* frameRow = ns.outlineChild(k.targetFrame, nullptr);
        ASSERT_NE(frameRow, nullptr) << k.name;
        ConfiguredImageElement* target = k.targetChannel < 0 ? frameRow : ns.outlineChild(k.targetChannel, frameRow);
        std::optional<double> frameMs, zUm;
        ASSERT_TRUE(ns.acceptDrop(target, std::vector<ConfiguredImageDropItem>(size_t(k.dropped)),
                                  files.mid(0, k.dropped), &frameMs, &zUm))
            << k.name;
        QStringList got, want;
        for (ConfiguredImageElement* e : ns.planeElements())
            got << (e->url.isEmpty() ? QStringLiteral("-") : e->url.fileName());
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 3; ++c) {
                const auto at = std::find(k.filled.begin(), k.filled.end(), std::make_pair(f, c));
                want << (at == k.filled.end() ? QStringLiteral("-") : QFileInfo(files[at - k.filled.begin()]).fileName());
            }
        EXPECT_EQ(got.join(QLatin1Char(' ')), want.join(QLatin1Char(' '))) << k.name;
        // The frame rows hold no file: the assembly never reads them.
        EXPECT_TRUE(ns.root->child[0]->url.isEmpty()) << k.name;
        EXPECT_TRUE(ns.root->child[1]->url.isEmpty()) << k.name;
        ConfiguredImageElement* first = ns.element(k.filled[0].first, k.filled[0].second, 0, 0);
        EXPECT_EQ(ns.keyElement(), first) << k.name;
        EXPECT_EQ(ns.roiKeyElement(0), first) << k.name;
    }
}

// ---- element-location text ------------------------------------------------------------------------

TEST(BioImageElementText, ReadsAndWritesTheLocation)
{
    BioImageElement b{0, 12, 0, 0, 3};
    EXPECT_EQ(b.locationText(), "1 0 12 0 0 3]");
    struct Case {
        const char* text;
        bool clamp;
        bool ok;
        int32_t seg;
        int64_t fr, chan, subrect, z;
    };
    const Case cases[] = {
        {"1 0 12 0 0 3]", false, true, 0, 12, 0, 0, 3},
        {"1 0 -4 0 0 3]", true, true, 0, 0, 0, 0, 3},
        {"1 0 -4 0 0 3]", false, true, 0, -4, 0, 0, 3},
        {"  1 2 3 4 5 6]", false, true, 2, 3, 4, 5, 6},
        {"0 0 12 0 0 3]", false, false, 9, 9, 9, 9, 9},    // version 0 fails, fields untouched
        {"-1 0 12 0 0 3]", true, false, 0, 9, 9, 9, 9},    // negative version with clamping: seg 0
        {"", false, false, 0, -1, -1, -1, -1},
        {"1 7 8", false, false, 7, 8, 9, 9, 9},            // stops at the first missing number
    };
    for (const Case& c : cases) {
        BioImageElement e{9, 9, 9, 9, 9};
        EXPECT_EQ(e.readLocationText(QString::fromLatin1(c.text), c.clamp), c.ok) << c.text;
        EXPECT_EQ(e.seg, c.seg) << c.text;
        EXPECT_EQ(e.fr, c.fr) << c.text;
        EXPECT_EQ(e.chan, c.chan) << c.text;
        EXPECT_EQ(e.subrect, c.subrect) << c.text;
        EXPECT_EQ(e.z, c.z) << c.text;
    }
}

// ---- the file ---------------------------------------------------------------------------------------

namespace {

QByteArray readAll(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

template <class T>
T at(const QByteArray& b, qsizetype offset)
{
    T v{};
    std::memcpy(&v, b.constData() + offset, sizeof v);
    return v;
}

} // namespace

TEST_F(ConfiguredImageTest, FileHoldsTheLayoutRecordThenTheImageParameters)
{
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 1, 1, 1);
    ns.frameIntervalMsec = 125.5;
    ns.zIntervalUm = 0.75;
    setSource(ns.element(0, 0, 0, 0), path("one.src"), {0, 3, 0, 0, 0}, true, true);
    setSource(ns.element(1, 0, 0, 0), path("two.src"), {0, 1, 0, 0, 0});
    ns.element(1, 0, 0, 0)->fpos = 4096;
    doc.paramsApplied = true;   // the document holds parameters of its own
    const QString file = path("layout.cimg");
    doc.file.setURL(QUrl::fromLocalFile(file));
    ASSERT_EQ(doc.saveToOwnFile(), 0);
    const QByteArray b = readAll(file);
    ASSERT_GT(b.size(), 60);
    const uint32_t payload = at<uint32_t>(b, 0);
    EXPECT_EQ(at<uint32_t>(b, 4), 5100u);
    EXPECT_EQ(at<uint32_t>(b, 8), 5100u);                 // the block repeats the id
    EXPECT_EQ(at<uint32_t>(b, 12) + 8, payload);          // N + 8
    EXPECT_EQ(at<uint32_t>(b, 16), 1u);                   // version
    EXPECT_EQ(at<int32_t>(b, 20), 2);
    EXPECT_EQ(at<int32_t>(b, 24), 1);
    EXPECT_EQ(at<int32_t>(b, 28), 1);
    EXPECT_EQ(at<int32_t>(b, 32), 1);
    EXPECT_EQ(at<double>(b, 36), 125.5);
    EXPECT_EQ(at<double>(b, 44), 0.75);
    EXPECT_EQ(at<uint32_t>(b, 52), 5101u);                // the root's record
    EXPECT_EQ(at<uint32_t>(b, 56) + 8 + 44, payload);     // the root fills the rest of the block
    // Then the image parameter record, id 1, 868 bytes.
    const qsizetype next = 8 + qsizetype(payload);
    ASSERT_EQ(b.size(), next + 8 + 868);
    EXPECT_EQ(at<uint32_t>(b, next), 868u);
    EXPECT_EQ(at<uint32_t>(b, next + 4), 1u);
}

// The configured-image file dropped the sequence's entries: a polygon ROI drawn on the layout was
// not written, and an entry in the file was skipped on reading.
TEST_F(ConfiguredImageTest, FileKeepsTheSequenceEntries)
{
    const QString file = path("rois.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(1, 1, 1, 1);
        listT<vec2<double>> pts{0, 100};
        for (const vec2<double>& p : {vec2<double>(1, 1), vec2<double>(9, 2), vec2<double>(4, 8)}) {
            ASSERT_EQ(pts.resize(pts.count() + 1), 0);
            pts.data()[pts.count() - 1] = p;
        }
        doc.roiList.add(Roi(pts, 0));
        doc.roiList.add(Roi(rectT<double>(2, 3, 5, 6)));
        doc.file.setURL(QUrl::fromLocalFile(file));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    ConfiguredImage back;
    back.controller->setCounts(1, 1, 1, 1);
    back.file.setURL(QUrl::fromLocalFile(file));
    ASSERT_EQ(back.loadConfiguredImageFile(), 0);
    ASSERT_EQ(back.roiList.count(), 2);
    const Roi* poly = back.roiList.elementAt(0);
    EXPECT_TRUE(poly->isPolygon);
    const Roi* box = back.roiList.elementAt(1);
    EXPECT_FALSE(box->isPolygon);
    ASSERT_GE(box->elements.count(), 1);
    const rectT<double> r = box->elements.elementAt(0)->rect;
    EXPECT_EQ(r.o.x, 2);
    EXPECT_EQ(r.o.y, 3);
    EXPECT_EQ(r.s.x, 5);
    EXPECT_EQ(r.s.y, 6);

    // A damaged entry ends the reading with its status instead of being passed over.
    ExternalPrefFile pf;
    ASSERT_EQ(pf.read(QUrl::fromLocalFile(file)), 0);
    bool found = false;
    for (ExternalPrefFile::Param& p : pf.params)
        if (p.tag == SeqImage::kRoiShapesEntry && !p.blocks.empty()) {
            p.blocks.back().bytes.resize(8);
            found = true;
        }
    ASSERT_TRUE(found);
    ConfiguredImage damaged;
    for (size_t i = 0; i < pf.params.size(); ++i) {
        if (pf.params[i].tag == SeqImage::kRoiShapesEntry) {
            EXPECT_NE(damaged.readElement(pf, i, true), 0);
        }
    }
}

TEST_F(ConfiguredImageTest, FileRoundTripKeepsTheWholeLayout)
{
    const QString file = path("round.cimg");
    {
        ConfiguredImage doc;
        ConfiguredImageNS& ns = *doc.controller;
        ns.setCounts(2, 2, 1, 3);
        ns.frameIntervalMsec = 40;
        ns.zIntervalUm = 2.5;
        int k = 0;
        for (ConfiguredImageElement* e : ns.planeElements()) {
            setSource(e, path("src.src"), {k % 3, k, k % 2, 0, k % 4}, k == 3, k == 0);
            e->fpos = 1000 * k;
            ++k;
        }
        ns.element(1, 1, 0, 2)->url = QUrl();   // an element without a source
        ns.element(1, 1, 0, 2)->dataid = QString();
        doc.file.setURL(QUrl::fromLocalFile(file));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    ConfiguredImage back;
    back.controller->setCounts(1, 1, 1, 1);
    back.file.setURL(QUrl::fromLocalFile(file));
    ASSERT_EQ(back.loadConfiguredImageFile(), 0);
    ConfiguredImageNS& ns = *back.controller;
    EXPECT_EQ(ns.frN(), 2);
    EXPECT_EQ(ns.chanN(), 2);
    EXPECT_EQ(ns.subrectN(), 1);
    EXPECT_EQ(ns.zN(), 3);
    EXPECT_EQ(ns.frameIntervalMsec, 40);
    EXPECT_EQ(ns.zIntervalUm, 2.5);
    EXPECT_FALSE(back.paramsApplied);   // never assembled: no parameter record was written
    const auto planes = ns.planeElements();
    ASSERT_EQ(planes.size(), 12u);
    for (size_t k = 0; k < planes.size(); ++k) {
        ConfiguredImageElement* e = planes[k];
        EXPECT_EQ(e->level, 4);
        EXPECT_EQ(e->fpos, int64_t(1000 * k));
        EXPECT_EQ(e->isKey, k == 3);
        EXPECT_EQ(e->isRoiKey, k == 0);
        EXPECT_EQ(e->bitem.seg, int32_t(k % 3));
        EXPECT_EQ(e->bitem.fr, int64_t(k));
        EXPECT_EQ(e->bitem.chan, int64_t(k % 2));
        EXPECT_EQ(e->bitem.z, int64_t(k % 4));
        if (k == 11) {
            EXPECT_TRUE(e->url.isEmpty());
            EXPECT_TRUE(e->dataid.isNull());
            EXPECT_TRUE(e->bookmark.isEmpty());
        } else {
            EXPECT_EQ(e->url.toLocalFile(), path("src.src"));
            EXPECT_EQ(e->dataid, "src.src");
            EXPECT_EQ(QString::fromUtf8(e->bookmark), "../src.src");   // relative to the written file
        }
    }
}

// ---- damaged files ------------------------------------------------------------------------------

namespace {

// A configured-image file of one record 5100 holding the given block bytes.
void writeRecord(const QString& p, const QByteArray& block)
{
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    const uint32_t head[2] = {uint32_t(block.size()), 5100};
    f.write(reinterpret_cast<const char*>(head), 8);
    f.write(block);
}

template <class T>
void put(QByteArray& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A block by hand: counts (1,1,1,1) and a root without children unless `children` is given.
QByteArray layoutBlock(uint32_t version, int32_t frames, uint32_t elementTag, uint32_t elementVersion)
{
    QByteArray element;
    put<uint32_t>(element, elementTag);
    put<uint32_t>(element, 4 + 16 + 8 + 4 + 12);
    put<uint32_t>(element, elementVersion);
    for (int i = 0; i < 4; ++i)
        put<uint32_t>(element, 0);   // four nil archives
    put<int64_t>(element, 0);
    put<int32_t>(element, 0);
    put<uint32_t>(element, 1);       // key
    put<uint32_t>(element, 1);       // ROI key
    put<uint32_t>(element, 0);       // no children
    QByteArray body;
    put<uint32_t>(body, version);
    put<int32_t>(body, frames);
    for (int i = 0; i < 3; ++i)
        put<int32_t>(body, 1);
    put<double>(body, 10.0);
    put<double>(body, 1.0);
    body.append(element);
    QByteArray block;
    put<uint32_t>(block, 5100);
    put<uint32_t>(block, uint32_t(body.size()));
    block.append(body);
    return block;
}

} // namespace

TEST_F(ConfiguredImageTest, DamagedFilesGetTheirStatusAndLeaveTheLayout)
{
    struct Case {
        const char* what;
        QByteArray block;
        statusT status;
    };
    const Case cases[] = {
        {"hand-made file", layoutBlock(1, 1, 5101, 1), 0},
        {"layout version 2", layoutBlock(2, 1, 5101, 1), kErrNotSupported},
        {"element tag", layoutBlock(1, 1, 5102, 1), kErrGeneral},
        {"element version", layoutBlock(1, 1, 5101, 3), kErrNotSupported},
        {"frame count 0", layoutBlock(1, 0, 5101, 1), kErrFileIO},
        {"a million frames in a few bytes", layoutBlock(1, 1000000, 5101, 1), kErrFileIO},
    };
    for (const Case& c : cases) {
        const QString file = path("damaged.cimg");
        writeRecord(file, c.block);
        ConfiguredImage doc;
        doc.controller->setCounts(3, 1, 1, 1);
        doc.file.setURL(QUrl::fromLocalFile(file));
        EXPECT_EQ(doc.loadConfiguredImageFile(), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(doc.controller->frN(), 1) << c.what;
            EXPECT_EQ(doc.controller->frameIntervalMsec, 10.0) << c.what;
            EXPECT_TRUE(doc.controller->root->isKey) << c.what;
            EXPECT_EQ(doc.controller->keyElement(), doc.controller->root.get()) << c.what;
            EXPECT_NE(doc.controller->element(0, 0, 0, 0), nullptr) << c.what;
        } else if (c.block.size() > 12 && (c.status == kErrFileIO || std::string(c.what) == "layout version 2")) {
            EXPECT_EQ(doc.controller->frN(), 3) << c.what;   // a refused block leaves the counts
        }
    }
}

namespace {

// One element record holding `children` copies of `child` (a leaf when empty).
QByteArray elementRecord(const QByteArray& child, uint32_t children)
{
    QByteArray body;
    put<uint32_t>(body, 1);          // version
    for (int i = 0; i < 4; ++i)
        put<uint32_t>(body, 0);      // four nil archives
    put<int64_t>(body, 0);
    put<int32_t>(body, 0);
    put<uint32_t>(body, 1);          // key
    put<uint32_t>(body, 1);          // ROI key
    put<uint32_t>(body, children);
    for (uint32_t i = 0; i < children; ++i)
        body.append(child);
    QByteArray e;
    put<uint32_t>(e, 5101);
    put<uint32_t>(e, uint32_t(body.size()));
    e.append(body);
    return e;
}

// A layout of the given frame count whose tree is a chain `depth` levels below the root, the
// root holding `rootChildren` copies of the chain.
QByteArray treeLayoutBlock(int32_t frames, int depth, uint32_t rootChildren)
{
    QByteArray chain;
    for (int l = 0; l < depth - 1; ++l)
        chain = elementRecord(chain, chain.isEmpty() ? 0 : 1);
    QByteArray body;
    put<uint32_t>(body, 1);
    put<int32_t>(body, frames);
    for (int i = 0; i < 3; ++i)
        put<int32_t>(body, 1);
    put<double>(body, 10.0);
    put<double>(body, 1.0);
    body.append(elementRecord(chain, depth > 0 ? rootChildren : 0));
    QByteArray block;
    put<uint32_t>(block, 5100);
    put<uint32_t>(block, uint32_t(body.size()));
    block.append(body);
    return block;
}

} // namespace

TEST_F(ConfiguredImageTest, MalformedTreesAreRefusedOrLookedUpWithinWhatWasRead)
{
    // A damaged tree once crashed the look-ups: nesting beyond the four levels a layout has, and
    // counts that promise more children than the tree holds.
    const struct {
        const char* what;
        int32_t frames;
        int depth;
        uint32_t rootChildren;
        bool refused;
    } cases[] = {
        {"four levels", 1, 4, 1, false},       {"six levels", 1, 6, 1, true},
        {"twelve levels", 1, 12, 1, true},     {"three frames, one child", 3, 4, 1, false},
        {"one frame, three children", 1, 4, 3, false},
    };
    for (const auto& c : cases) {
        const QString file = path("tree.cimg");
        writeRecord(file, treeLayoutBlock(c.frames, c.depth, c.rootChildren));
        ConfiguredImage doc;
        doc.file.setURL(QUrl::fromLocalFile(file));
        const statusT st = doc.loadConfiguredImageFile();
        EXPECT_EQ(st != 0, c.refused) << c.what << " " << st;
        for (int32_t f = -1; f <= 4; ++f)
            for (int32_t k = -1; k <= 2; ++k) {
                ConfiguredImageElement* e = doc.controller->element(f, k, k, k);
                if (e) {
                    EXPECT_TRUE(e->parent != nullptr || e == doc.controller->root.get()) << c.what;
                }
            }
        (void)doc.controller->keyElement();
        (void)doc.controller->roiKeyElement(0);
        (void)doc.controller->planeElements();
    }
}

TEST_F(ConfiguredImageTest, EveryTruncationOfAWrittenFileReadsWithoutHarm)
{
    const QString file = path("full.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(2, 2, 1, 2);
        for (ConfiguredImageElement* e : doc.controller->planeElements())
            setSource(e, path("x.src"), {0, 1, 0, 0, 0});
        doc.file.setURL(QUrl::fromLocalFile(file));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    const QByteArray whole = readAll(file);
    const uint32_t payload = at<uint32_t>(whole, 0);
    for (qsizetype cut = 0; cut < 8 + qsizetype(payload); cut += 7) {
        const QString p = path("cut.cimg");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(whole.left(cut));
        f.close();
        ConfiguredImage doc;
        doc.file.setURL(QUrl::fromLocalFile(p));
        const statusT st = doc.loadConfiguredImageFile();
        if (cut > 8) {
            EXPECT_NE(st, 0) << cut;
        }
        // Whatever was read, every look-up finds its node.
        for (int32_t fr = 0; fr < doc.controller->frN(); ++fr)
            EXPECT_NE(doc.controller->element(fr, 0, 0, 0), nullptr);
    }
}

// ---- frame assembly -----------------------------------------------------------------------------

TEST_F(ConfiguredImageTest, AssemblyReproducesPlanesInFrameChannelZOrder)
{
    SourceLayout layout;
    layout.frames = 3;
    layout.chans = 2;
    layout.zs = 2;   // 12 planes, plane p holds p * 100 + i
    const QString src = writeSource(path("stack.src"), layout);
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(2, 2, 1, 2);
    // Frame f, channel c, z slice z of the configured image takes source frame 2 - f, channel
    // 1 - c, slice z.
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 2; ++c)
            for (int z = 0; z < 2; ++z)
                setSource(ns.element(f, c, 0, z), src, {0, 2 - f, 1 - c, 0, z}, f + c + z == 0, f + c + z == 0);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_TRUE(doc.dataLoaded);
    EXPECT_TRUE(doc.paramsApplied);
    EXPECT_EQ(doc.pixelType, 2);
    EXPECT_EQ(doc.frameCount, 2);
    EXPECT_EQ(doc.chanN, 2);
    EXPECT_EQ(doc.zCount, 2);
    EXPECT_EQ(doc.pixelsPerFrame(), 12);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 2; ++c)
            for (int z = 0; z < 2; ++z) {
                const int sourcePlane = ((2 - f) * 2 + z) * 2 + (1 - c);
                for (int i = 0; i < 12; ++i)
                    ASSERT_EQ(pixel<uint16_t>(doc, f, c, z, i), sourcePlane * 100 + i) << f << c << z << i;
            }
}

TEST_F(ConfiguredImageTest, AssemblyConvertsPixelTypesByTheTable)
{
    SourceLayout key;
    key.type = 1;   // the key image makes the document 8-bit
    const QString keyFile = writeSource(path("key.src"), key);
    SourceLayout wide;
    wide.type = 2;
    wide.pixels.assign(24, 0);
    const uint16_t v300 = 300;
    std::memcpy(wide.pixels.data(), &v300, 2);
    const QString wideFile = writeSource(path("wide.src"), wide);
    ConfiguredImage doc;
    doc.controller->setCounts(2, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    setSource(doc.controller->element(1, 0, 0, 0), wideFile, {});
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_EQ(doc.pixelType, 1);
    EXPECT_EQ(pixel<uint8_t>(doc, 1, 0, 0, 0), 255);   // 300 held at the top (it once wrapped to 44)
    EXPECT_EQ(pixel<uint8_t>(doc, 0, 0, 0, 5), 5);

    // The pixel table itself.
    const float fl[] = {-1.5f, 2.9f, 1e9f};
    int16_t s16[3];
    configuredImageConvertPixels(s16, 3, fl, 6, 3);
    EXPECT_EQ(s16[0], -1);
    EXPECT_EQ(s16[1], 2);
    EXPECT_EQ(s16[2], 32767);   // held within the type
    const int8_t s8[] = {-1, 5};
    uint16_t u16[2];
    configuredImageConvertPixels(u16, 2, s8, 7, 2);
    EXPECT_EQ(u16[0], 0);   // a negative value is held at the unsigned type's bottom
    EXPECT_EQ(u16[1], 5);
    float f32[2];
    configuredImageConvertPixels(f32, 6, s8, 7, 2);
    EXPECT_EQ(f32[0], -1.0f);
    const uint16_t big[] = {65535};
    int16_t asSigned[1];
    configuredImageConvertPixels(asSigned, 3, big, 2, 1);
    EXPECT_EQ(asSigned[0], 32767);
}

TEST_F(ConfiguredImageTest, NarrowingConversionsSaturateAndNeverWrap)
{
    // Each source value against every destination type: the value when it fits, else the nearest
    // end of the destination's range.
    struct Case {
        int sourceType;
        double value;
        double expected[8];   // by destination type 1..7 (index 0 unused)
    };
    const Case cases[] = {
        {2, 300, {0, 255, 300, 300, 300, 300, 300, 127}},
        {2, 65535, {0, 255, 65535, 32767, 65535, 65535, 65535, 127}},
        {3, -300, {0, 0, 0, -300, 0, 0, -300, -128}},
        {3, 200, {0, 200, 200, 200, 200, 200, 200, 127}},
        {7, -1, {0, 0, 0, -1, 0, 0, -1, -1}},
        {1, 255, {0, 255, 255, 255, 255, 255, 255, 127}},
        {6, -7.9, {0, 0, 0, -7, 0, 0, -7.9, -7}},
        {6, 1e12, {0, 255, 65535, 32767, 65535, 65535, 1e12, 127}},
    };
    for (const Case& c : cases) {
        alignas(8) unsigned char src[8] = {};
        switch (c.sourceType) {
        case 1: { const uint8_t v = uint8_t(c.value); std::memcpy(src, &v, 1); break; }
        case 2: { const uint16_t v = uint16_t(c.value); std::memcpy(src, &v, 2); break; }
        case 3: { const int16_t v = int16_t(c.value); std::memcpy(src, &v, 2); break; }
        case 6: { const float v = float(c.value); std::memcpy(src, &v, 4); break; }
        case 7: { const int8_t v = int8_t(c.value); std::memcpy(src, &v, 1); break; }
        }
        for (int d = 1; d <= 7; ++d) {
            alignas(8) unsigned char out[8] = {};
            configuredImageConvertPixels(out, d, src, c.sourceType, 1);
            double got = 0;
            switch (d) {
            case 1: got = *reinterpret_cast<uint8_t*>(out); break;
            case 2: case 4: case 5: got = *reinterpret_cast<uint16_t*>(out); break;
            case 3: got = *reinterpret_cast<int16_t*>(out); break;
            case 6: got = *reinterpret_cast<float*>(out); break;
            case 7: got = *reinterpret_cast<int8_t*>(out); break;
            }
            if (d == 6)
                EXPECT_FLOAT_EQ(float(got), float(c.expected[d])) << c.sourceType << " " << c.value << " -> " << d;
            else
                EXPECT_EQ(got, c.expected[d]) << c.sourceType << " " << c.value << " -> " << d;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint16_t fromNan = 7;
    configuredImageConvertPixels(&fromNan, 2, &nan, 6, 1);
    EXPECT_EQ(fromNan, 0);
}

TEST_F(ConfiguredImageTest, LargerSourcesGiveTheirTopLeftAndSmallerOnesFillOnlyTheirPart)
{
    SourceLayout key;   // 4 x 3, unsigned 16-bit
    const QString keyFile = writeSource(path("key.src"), key);
    SourceLayout big;
    big.w = 6;
    big.h = 5;
    const QString bigFile = writeSource(path("big.src"), big);
    SourceLayout small;
    small.w = 2;
    small.h = 2;
    const QString smallFile = writeSource(path("small.src"), small);
    ConfiguredImage doc;
    doc.controller->setCounts(3, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    setSource(doc.controller->element(1, 0, 0, 0), bigFile, {});
    setSource(doc.controller->element(2, 0, 0, 0), smallFile, {});
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel<uint16_t>(doc, 1, 0, 0, y * 4 + x), y * 6 + x);
            const int expected = x < 2 && y < 2 ? y * 2 + x : 0;
            EXPECT_EQ(pixel<uint16_t>(doc, 2, 0, 0, y * 4 + x), expected) << x << y;
        }
}

TEST_F(ConfiguredImageTest, AssemblyRefusesWrongArgumentsAndALayoutWithoutKey)
{
    ConfiguredImage doc;
    doc.controller->setCounts(1, 1, 1, 1);
    EXPECT_EQ(doc.readFromFile(0, nullptr, false), kErrGeneral);
    doc.controller->element(0, 0, 0, 0)->isKey = true;
    const uint8_t header[4] = {};
    EXPECT_EQ(doc.readFromFile(1, nullptr, false), kErrGeneral);
    EXPECT_EQ(doc.readFromFile(0, header, false), kErrGeneral);
    EXPECT_EQ(doc.readFromFile(0, nullptr, true), kErrGeneral);
    EXPECT_FALSE(doc.paramsApplied);
    // A key without a readable file and no opener: the opener's answer, parameters untouched.
    EXPECT_EQ(doc.readFromFile(0, nullptr, false), kErrNotSupported);
    EXPECT_FALSE(doc.paramsApplied);
    EXPECT_FALSE(doc.dataLoaded);
}

TEST_F(ConfiguredImageTest, AFileTheNativeReaderRefusesIsReadThroughTheOpener)
{
    const QString keyFile = writeSource(path("key.src"), {});
    const QString foreign = path("picture.tif");
    {
        QFile f(foreign);
        f.open(QIODevice::WriteOnly);
        f.write("not a source");
    }
    std::vector<std::pair<QString, int64_t>> asked;
    ConfiguredImage::hooks().openWithOpener = [&](const QUrl& url, int64_t fpos, std::unique_ptr<SeqImageOnDisk>* out) {
        asked.emplace_back(url.toLocalFile(), fpos);
        auto img = std::make_unique<SeqImageOffline>(1);
        img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, 1, 1,
                           [](SeqImageOnDisk* i) {
                               static_cast<uint16_t*>(i->rawDataPtr(0, 0, 0))[0] = 777;
                               return statusT(0);
                           },
                           nullptr, 0);
        *out = std::move(img);
        return statusT(0);
    };
    ConfiguredImage doc;
    doc.controller->setCounts(2, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    setSource(doc.controller->element(1, 0, 0, 0), foreign, {});
    doc.controller->element(1, 0, 0, 0)->fpos = 5000;
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, foreign);
    EXPECT_EQ(asked[0].second, 0);   // always the first packet
    EXPECT_EQ(pixel<uint16_t>(doc, 1, 0, 0, 0), 777);
}

TEST_F(ConfiguredImageTest, IntervalsAndZSlicesComeFromTheLayout)
{
    // The tick is the key image's: its camera's unit (type 19 counts in 0.1 ms, type 0 in 1 ms).
    struct Case {
        double frameMs;
        int camera;
        int64_t ticks;
    };
    for (const Case& c : {Case{100, 19, 1000}, Case{0, 0, 1}, Case{250, 0, 250}}) {
        SourceLayout keyLayout;
        keyLayout.camera = c.camera;
        const QString keyFile = writeSource(path(c.camera ? "key19.src" : "key0.src"), keyLayout);
        ConfiguredImage doc;
        doc.controller->setCounts(1, 1, 1, 3);
        doc.controller->frameIntervalMsec = c.frameMs;
        doc.controller->zIntervalUm = 0.5;
        setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
        ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
        EXPECT_EQ(doc.frameIntervalTicks(), c.ticks) << c.frameMs;
        EXPECT_EQ(doc.zCount, 3);
        EXPECT_FLOAT_EQ(doc.stored.zIntervalUm, 0.5f);
    }
}

TEST_F(ConfiguredImageTest, ReassemblyKeepsTheDocumentsOwnSettings)
{
    const QString keyFile = writeSource(path("key.src"), {});
    ConfiguredImage doc;
    doc.controller->setCounts(1, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    doc.pixelSizeUm = 0.25f;
    doc.curDispRecord->dispMax = 1234;
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_FLOAT_EQ(doc.pixelSizeUm, 0.25f);
    EXPECT_DOUBLE_EQ(doc.curDispRecord->dispMax, 1234);
    // A first assembly takes the key image's settings alone.
    ConfiguredImage fresh;
    fresh.controller->setCounts(1, 1, 1, 1);
    fresh.pixelSizeUm = 0.25f;
    setSource(fresh.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    ASSERT_EQ(fresh.readFromFile(0, nullptr, false), 0);
    EXPECT_FLOAT_EQ(fresh.pixelSizeUm, 0.0f);   // the key image is not calibrated
}

TEST_F(ConfiguredImageTest, SubRectanglesComeFromTheirRoiKeyImages)
{
    const QString keyFile = writeSource(path("key.src"), {});   // 4 x 3
    ConfiguredImage doc;
    doc.controller->setCounts(1, 1, 2, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {0, 0, 0, 0, 0}, true, true);
    setSource(doc.controller->element(0, 0, 1, 0), keyFile, {0, 0, 0, 0, 0});
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    // Sub-rectangle 1 has no ROI key: an empty rectangle, and nothing is copied for it.
    ASSERT_EQ(doc.subRects.size(), 2u);
    EXPECT_EQ(doc.subRects[0].s.x, 4);
    EXPECT_EQ(doc.subRects[0].s.y, 3);
    EXPECT_EQ(doc.subRects[1].s.x, 0);
    EXPECT_EQ(pixel<uint16_t>(doc, 0, 0, 0, 11), 11);
}

TEST_F(ConfiguredImageTest, TilesOfATiledSourceAreItsSubRegions)
{
    // A 4 x 3 source stored as two tiles of 2 x 3: tile 1 holds pixels 6 to 11 of the plane.
    SourceLayout tiled;
    tiled.tileColumns = 2;
    tiled.tileW = 2;
    const QString tiledFile = writeSource(path("tiled.src"), tiled);
    SourceLayout key;   // 2 x 3, one plane
    key.w = 2;
    const QString keyFile = writeSource(path("key.src"), key);

    // A plane taken from tile 1.
    ConfiguredImage doc;
    doc.controller->setCounts(2, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    setSource(doc.controller->element(1, 0, 0, 0), tiledFile, {0, 0, 0, 1, 0});
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    ASSERT_EQ(doc.pixelsPerFrame(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel<uint16_t>(doc, 1, 0, 0, i), 6 + i) << i;

    // Tile 1 as the ROI key of sub-rectangle 1: its rectangle on the frame and its pixels.
    ConfiguredImage two;
    two.controller->setCounts(1, 1, 2, 1);
    setSource(two.controller->element(0, 0, 0, 0), writeSource(path("key4.src"), {}), {}, true, true);
    setSource(two.controller->element(0, 0, 1, 0), tiledFile, {0, 0, 0, 1, 0}, false, true);
    ASSERT_EQ(two.readFromFile(0, nullptr, false), 0);
    ASSERT_EQ(two.subRects.size(), 2u);
    EXPECT_EQ(xywh(two.subRects[1]), xywh({2, 0, 2, 3}));
    ASSERT_EQ(two.pixelsPerFrame(), 12 + 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel<uint16_t>(two, 0, 0, 0, 12 + i), 6 + i) << i;
}

TEST_F(ConfiguredImageTest, AFrameAwayFromTheSensorOriginKeepsItsPlace)
{
    // A frame of 4 x 3 at (8, 6) on the sensor, as a camera's sub-array is saved.
    SourceLayout key;
    key.originX = 8;
    key.originY = 6;
    const QString keyFile = writeSource(path("key.src"), key);
    // One sub-rectangle, then two of which the second has no ROI key (an empty rectangle).
    for (int32_t subrects : {1, 2}) {
        ConfiguredImage doc;
        doc.controller->setCounts(1, 1, subrects, 1);
        setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
        if (subrects == 2)
            setSource(doc.controller->element(0, 0, 1, 0), keyFile, {});
        ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
        EXPECT_EQ(xywh(doc.fullRect), xywh({8, 6, 4, 3})) << subrects;
        ASSERT_FALSE(doc.subRects.empty());
        EXPECT_EQ(xywh(doc.subRects[0]), xywh({8, 6, 4, 3})) << subrects;
        EXPECT_EQ(pixel<uint16_t>(doc, 0, 0, 0, 11), 11) << subrects;
    }
}

TEST_F(ConfiguredImageTest, SparsePixelImagesCopyTheirListedPixels)
{
    // Five listed pixels of a 4 x 3 frame, in the key image and in a second source.
    SourceLayout key;
    key.sparse = 5;
    const QString keyFile = writeSource(path("key.src"), key);
    SourceLayout other = key;
    other.pixels.assign(24, 0);
    for (int i = 0; i < 5; ++i) {
        const uint16_t v = uint16_t(40 + i);
        std::memcpy(&other.pixels[size_t(i) * 2], &v, 2);
    }
    const QString otherFile = writeSource(path("other.src"), other);
    ConfiguredImage doc;
    doc.controller->setCounts(2, 1, 1, 1);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    setSource(doc.controller->element(1, 0, 0, 0), otherFile, {});
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    ASSERT_TRUE(doc.isSparse());
    ASSERT_EQ(doc.pixelsPerFrame(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pixel<uint16_t>(doc, 0, 0, 0, i), i) << i;
        EXPECT_EQ(pixel<uint16_t>(doc, 1, 0, 0, i), 40 + i) << i;
    }
}

TEST_F(ConfiguredImageTest, FewerZSlicesBringTheShownSliceWithinThem)
{
    const QString keyFile = writeSource(path("key.src"), {});
    ConfiguredImage doc;
    doc.controller->setCounts(1, 1, 1, 5);
    setSource(doc.controller->element(0, 0, 0, 0), keyFile, {}, true, true);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    doc.currentZ = 4;
    doc.controller->setCounts(1, 1, 1, 3);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_EQ(doc.currentZ, 2);
    // Back to five slices, the slice shown stays the one chosen.
    doc.controller->setCounts(1, 1, 1, 5);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_EQ(doc.currentZ, 2);
    EXPECT_EQ(doc.currentZslice(), 2);
}

TEST_F(ConfiguredImageTest, OpeningAFileAssemblesItsFrames)
{
    SourceLayout layout;
    layout.frames = 2;
    const QString src = writeSource(path("s.src"), layout);
    const QString file = path("open.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(2, 1, 1, 1);
        setSource(doc.controller->element(0, 0, 0, 0), src, {0, 1, 0, 0, 0}, true, true);
        setSource(doc.controller->element(1, 0, 0, 0), src, {0, 0, 0, 0, 0});
        ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
        doc.pixelSizeUm = 0.5f;
        doc.file.setURL(QUrl::fromLocalFile(file));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    // The sources moved with the configured-image file into another folder.
    QDir(dir.path()).mkdir("moved");
    QDir(dir.path()).mkdir("moved/deep");
    ASSERT_TRUE(QFile::rename(file, path("moved/open.cimg")));
    ASSERT_TRUE(QFile::rename(src, path("moved/deep/s.src")));
    ConfiguredImage doc;
    ASSERT_EQ(doc.openFromURL(QUrl::fromLocalFile(path("moved/open.cimg")), false), 0);
    EXPECT_TRUE(doc.dataLoaded);
    EXPECT_EQ(doc.frameCount, 2);
    EXPECT_EQ(pixel<uint16_t>(doc, 0, 0, 0, 3), 103);   // source frame 1
    EXPECT_EQ(pixel<uint16_t>(doc, 1, 0, 0, 3), 3);
    EXPECT_EQ(doc.controller->element(0, 0, 0, 0)->url.toLocalFile(), path("moved/deep/s.src"));
    EXPECT_EQ(doc.configuredTitle(), "open.cimg");
    EXPECT_FLOAT_EQ(doc.pixelSizeUm, 0.5f);   // the document's own parameters from its file

    ConfiguredImage broken;
    writeRecord(path("bad.cimg"), layoutBlock(2, 1, 5101, 1));
    EXPECT_EQ(broken.openFromURL(QUrl::fromLocalFile(path("bad.cimg")), false), kErrNotSupported);
    EXPECT_FALSE(broken.dataLoaded);
}

TEST_F(ConfiguredImageTest, SaveCommandsAndContextMenu)
{
    ConfiguredImage doc;
    int panels = 0;
    ConfiguredImage::hooks().saveAs = [&](ConfiguredImage*) { ++panels; };
    EXPECT_EQ(doc.doMenuCommand(30005, 0, 0, nullptr), 0);   // Save enabled for a new document
    EXPECT_EQ(doc.doMenuCommand(30006, 0, 0, nullptr), 0);   // and shows the panel
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(doc.doMenuCommand(30007, 0, 0, nullptr), 0);
    doc.file.setURL(QUrl::fromLocalFile(path("c.cimg")));
    EXPECT_EQ(doc.doMenuCommand(30005, 0, 0, nullptr), 1);
    EXPECT_EQ(doc.doMenuCommand(30006, 0, 0, nullptr), 0);
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(QFile::exists(path("c.cimg")));
    doc.detachFromFile();
    EXPECT_FALSE(doc.hasFile());

    std::vector<std::pair<QString, int>> items;
    EXPECT_TRUE(doc.addContextMenuItems(true, &items));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(doc.addContextMenuItems(false, &items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "Reconfigure...");
    EXPECT_EQ(items[0].second, 4166);
    EXPECT_EQ(items[1].first, "-");
    int configured = 0;
    ConfiguredImage::hooks().configure = [&](ConfiguredImage*) { ++configured; };
    EXPECT_TRUE(doc.doContextMenuCommand(4166));
    EXPECT_FALSE(doc.doContextMenuCommand(4165));
    EXPECT_EQ(configured, 1);
}

// Fault: the key image was read whole for its settings and then read again for the planes; a
// layout whose planes all come from the key's file reads that file once.
TEST_F(ConfiguredImageTest, PlanesFromTheKeysFileReadItOnce)
{
    SourceLayout layout;
    layout.frames = 4;
    const QString src = writeSource(path("once.src"), layout);
    static int reads;
    reads = 0;
    BioImage::fileReaders().openDataFile = [](BioImage* image, PacketLocation* request, bool show) {
        ++reads;
        return readSource(image, request, show);
    };
    ConfiguredImage doc;
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(4, 1, 1, 1);
    for (int f = 0; f < 4; ++f)
        setSource(ns.element(f, 0, 0, 0), src, {0, 3 - f, 0, 0, 0}, f == 0, f == 0);
    ASSERT_EQ(doc.readFromFile(0, nullptr, false), 0);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pixel<uint16_t>(doc, 0, 0, 0, 5), 305);
    EXPECT_EQ(pixel<uint16_t>(doc, 3, 0, 0, 5), 5);
}
