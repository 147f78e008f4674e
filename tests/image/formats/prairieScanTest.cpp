// Prairie scans: an XML list of sequences and frames, each frame a single-frame TIFF file.

#include "image/formats/BioImageTiff.h"
#include "tests/image/formats/tiffTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <vector>

using namespace tifftest;

namespace {

QByteArray frameTiff(int w, int h, uint8_t value)
{
    Page p;
    p.entries = {shortTag(256, {uint32_t(w)}), shortTag(257, {uint32_t(h)}), shortTag(258, {8})};
    p.strips = {std::string(size_t(w) * size_t(h), char(value))};
    return Writer(false).build({p});
}

QString keys(std::initializer_list<std::pair<const char*, const char*>> kv)
{
    QString s = "<PVStateShard>";
    for (const auto& [k, v] : kv)
        s += QString("<Key key=\"%1\" value=\"%2\"/>").arg(k, v);
    return s + "</PVStateShard>";
}

struct Scan {
    QTemporaryDir dir;
    QString xml(const QString& name, const QString& body)
    {
        return writeFile(dir.path(), name, ("<?xml version=\"1.0\"?>\n" + body).toUtf8());
    }
    void frame(const QString& name, int w, int h, uint8_t v) { writeFile(dir.path(), name, frameTiff(w, h, v)); }
    fileT ref(const QString& name) { return fileT(QUrl::fromLocalFile(dir.filePath(name))); }
};

} // namespace

TEST(PrairieScan, namesThatAreNoXmlFile)
{
    Scan s;
    s.frame("f.tif", 2, 2, 1);
    const QString body = "<PVScan><Sequence type=\"TSeries\"><Frame><File filename=\"f.tif\"/></Frame></Sequence></PVScan>";
    s.xml("SCAN.XML", body);
    s.xml("scan.xmlx", body);
    BioImagePrairieView upper;
    EXPECT_EQ(upper.openPrairie(s.ref("SCAN.XML"), false), 0);
    EXPECT_EQ(upper.formatCode, 12u);
    BioImagePrairieView other;
    EXPECT_EQ(other.openPrairie(s.ref("scan.xmlx"), false), kErrNotSupported);
}

TEST(PrairieScan, documentsThatAreNoScan)
{
    Scan s;
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {{"root.xml", "<Other><Sequence/></Other>"},
                 {"none.xml", "<PVScan></PVScan>"},
                 {"broken.xml", "<PVScan><Sequence type=\"TSeries\"><Frame></PVScan>"}};
    for (const Case& c : cases) {
        s.xml(c.name, c.body);
        BioImagePrairieView img;
        EXPECT_EQ(img.openPrairie(s.ref(c.name), false), kErrGeneral) << c.name;
    }
    BioImagePrairieView missing;
    EXPECT_EQ(missing.openPrairie(s.ref("absent.xml"), false), kErrGeneral);
}

TEST(PrairieScan, tSeriesOfZStacks)
{
    Scan s;
    QString body = "<PVScan>";
    for (int q = 0; q < 3; ++q) {
        body += "<Sequence type=\"TSeries\">";
        for (int j = 0; j < 5; ++j) {
            const QString name = QString("s%1_z%2.tif").arg(q).arg(j);
            s.frame(name, 4, 3, uint8_t(10 * q + j));
            QString state;
            if (j == 0)
                state = keys({{"positionCurrent_ZAxis", "10"}, {"micronsPerPixel_XAxis", "0.25"}, {"pmtGain_0", "700"}});
            else if (j == 4)
                state = keys({{"positionCurrent_ZAxis", "18"}});
            body += QString("<Frame absoluteTime=\"%1\"><File filename=\"%2\"/>%3</Frame>").arg(q * 1.5 + j * 0.1).arg(name, state);
        }
        body += "</Sequence>";
    }
    s.xml("t.xml", body + "</PVScan>");
    BioImagePrairieView img;
    ASSERT_EQ(img.openPrairie(s.ref("t.xml"), false), 0);
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.zCount, 5);
    EXPECT_DOUBLE_EQ(img.zIntervalUm, 2.0);
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.25f);
    EXPECT_EQ(img.descriptionText, "pmtGain0(700)");
    for (int q = 0; q < 3; ++q)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(q, 0, j))[11], 10 * q + j) << q << " " << j;
    EXPECT_EQ(*img.frameTimeStamp(2), 3000u);
    EXPECT_TRUE(img.dataLoaded);
    EXPECT_EQ(img.dataIDString(), "t");
}

TEST(PrairieScan, tSeriesOfSingleFramesAndTimedElements)
{
    Scan s;
    QString seqs, timed = "<Sequence type=\"TSeries Timed Element\">";
    for (int q = 0; q < 4; ++q) {
        const QString name = QString("f%1.tif").arg(q);
        s.frame(name, 2, 2, uint8_t(q + 1));
        seqs += QString("<Sequence type=\"TSeries\"><Frame absoluteTime=\"%1\"><File filename=\"%2\"/></Frame></Sequence>")
                    .arg(q * 0.5)
                    .arg(name);
        timed += QString("<Frame absoluteTime=\"%1\"><File filename=\"%2\"/></Frame>").arg(q * 0.25).arg(name);
    }
    s.xml("single.xml", "<PVScan>" + seqs + "</PVScan>");
    s.xml("timed.xml", "<PVScan>" + timed + "</Sequence></PVScan>");
    for (const char* name : {"single.xml", "timed.xml"}) {
        BioImagePrairieView img;
        ASSERT_EQ(img.openPrairie(s.ref(name), false), 0) << name;
        EXPECT_EQ(img.frameCount, 4) << name;
        EXPECT_EQ(img.zCount, 1) << name;
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(q, 0, 0))[0], q + 1) << name;
        EXPECT_EQ(*img.frameTimeStamp(3), std::string(name) == "single.xml" ? 1500u : 750u);
    }
}

// Sequences of other types (a z-series, single images) and timed elements in several sequences
// advance the time after every frame: each frame file is a frame of the image, in document order
// (none is dropped for want of a place).
TEST(PrairieScan, everyFrameOfAFramePerTimeScanHasItsPlace)
{
    struct Case {
        const char* type;
        int sequences, framesEach;
    } const cases[] = {{"ZSeries", 1, 6}, {"Single", 3, 1}, {"ZSeries", 2, 3}, {"TSeries Timed Element", 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.sequences) + "x" + std::to_string(c.framesEach));
        Scan s;
        QString body = "<PVScan>";
        int n = 0;
        for (int q = 0; q < c.sequences; ++q) {
            body += QString("<Sequence type=\"%1\">").arg(c.type);
            for (int j = 0; j < c.framesEach; ++j, ++n) {
                const QString name = QString("f%1.tif").arg(n);
                s.frame(name, 3, 2, uint8_t(20 + n));
                body += QString("<Frame absoluteTime=\"%1\"><File filename=\"%2\"/></Frame>").arg(n * 0.5).arg(name);
            }
            body += "</Sequence>";
        }
        s.xml("z.xml", body + "</PVScan>");
        BioImagePrairieView img;
        ASSERT_EQ(img.openPrairie(s.ref("z.xml"), false), 0);
        ASSERT_EQ(img.frameCount, n);
        EXPECT_EQ(img.zCount, 1);
        for (int f = 0; f < n; ++f) {
            EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(f, 0, 0))[5], 20 + f) << f;
            EXPECT_EQ(*img.frameTimeStamp(f), uint32_t(500 * f)) << f;
        }
    }
}

TEST(PrairieScan, lineScanFillsTheRowsOfAFrame)
{
    Scan s;
    QString body = "<PVScan>";
    for (int q = 0; q < 2; ++q) {
        body += "<Sequence type=\"Linescan\">";
        for (int j = 0; j < 4; ++j) {
            const QString name = QString("l%1_%2.tif").arg(q).arg(j);
            s.frame(name, 512, 1, uint8_t(10 * q + j));
            body += QString("<Frame absoluteTime=\"%1\"><File filename=\"%2\"/>%3</Frame>")
                        .arg(q)
                        .arg(name, keys({{"framePeriod", "0.002"}, {"laserPower_0", "12"}}));
        }
        body += "</Sequence>";
    }
    s.xml("line.xml", body + "</PVScan>");
    BioImagePrairieView img;
    ASSERT_EQ(img.openPrairie(s.ref("line.xml"), false), 0);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(img.pixelsPerFrame(), 512 * 4);
    EXPECT_EQ(img.f0mode, 2);
    // Regression: only the reader's field said so; the image itself is in line-scan mode.
    EXPECT_TRUE(img.isLineScanMode());
    // The lines of a frame, which the side panel's line averaging may take at most.
    EXPECT_EQ(img.stored.linescanLineN, 4u);
    EXPECT_EQ(img.frameIntervalTicks, 8);
    const auto* f1 = static_cast<const uint8_t*>(img.rawDataPtr(1, 0, 0));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(f1[512 * j + 100], 10 + j);
    EXPECT_EQ(img.descriptionText, "lasetPower1(12), lasetPower1(12), lasetPower1(12), lasetPower1(12)");
}

// The scanner's frame period was kept by the reader alone: the image's frame interval stayed the
// default, and a line scan's lines lasted a second each.
TEST(PrairieScan, framePeriodBecomesTheImagesFrameInterval)
{
    Scan s;
    QString line = "<Sequence type=\"Linescan\">", series;
    for (int j = 0; j < 4; ++j) {
        const QString name = QString("l%1.tif").arg(j);
        s.frame(name, 8, 1, uint8_t(j));
        line += QString("<Frame absoluteTime=\"0\"><File filename=\"%1\"/>%2</Frame>").arg(name, keys({{"framePeriod", "0.002"}}));
        series += QString("<Sequence type=\"TSeries\"><Frame absoluteTime=\"%1\"><File filename=\"%2\"/>%3</Frame></Sequence>")
                      .arg(j * 0.75)
                      .arg(name, keys({{"framePeriod", "0.5"}}));
    }
    s.xml("line.xml", "<PVScan>" + line + "</Sequence></PVScan>");
    s.xml("series.xml", "<PVScan>" + series + "</PVScan>");
    struct Case {
        const char* name;
        int64_t intervalTicks;
        bool lineScan;
        double stepMs;   // the time of one line of the line scan, between frames 0 and 1 of the series
    } cases[] = {{"line.xml", 8, true, 2.0}, {"series.xml", 500, false, 750.0}};
    for (const Case& c : cases) {
        BioImagePrairieView img;
        ASSERT_EQ(img.openPrairie(s.ref(c.name), false), 0) << c.name;
        BioImage& image = img;
        EXPECT_EQ(image.frameIntervalTicks(), c.intervalTicks) << c.name;
        // The recorded frame times stay in force; the interval is only offered.
        EXPECT_FALSE(img.lapseIntervalSet) << c.name;
        EXPECT_EQ(img.lapseInterval, c.intervalTicks) << c.name;
        ASSERT_EQ(img.isLineScanImage(), c.lineScan) << c.name;
        if (c.lineScan)
            EXPECT_DOUBLE_EQ(img.lineScanLineMs(), c.stepMs) << c.name;
        else
            EXPECT_DOUBLE_EQ(img.frameTimeSec(1) - img.frameTimeSec(0), c.stepMs) << c.name;
    }
}

TEST(PrairieScan, frameFilesThatFailOrClimbOutOfTheFolder)
{
    Scan s;
    s.frame("a.tif", 2, 2, 5);
    s.xml("gap.xml", "<PVScan><Sequence type=\"TSeries\"><Frame><File filename=\"a.tif\"/></Frame>"
                     "<Frame><File filename=\"missing.tif\"/></Frame></Sequence></PVScan>");
    BioImagePrairieView gap;
    EXPECT_NE(gap.openPrairie(s.ref("gap.xml"), false), 0);
    QTemporaryDir inner;
    s.xml("climb.xml", QString("<PVScan><Sequence type=\"TSeries\"><Frame><File filename=\"../%1/a.tif\"/></Frame>"
                               "</Sequence></PVScan>").arg(QFileInfo(s.dir.path()).fileName()));
    BioImagePrairieView climb;
    EXPECT_EQ(climb.openPrairie(s.ref("climb.xml"), false), kErrGeneral);
    // Frames without a file place nothing: 0 and no data.
    s.xml("empty.xml", "<PVScan><Sequence type=\"TSeries\"><Frame>" + keys({{"micronsPerPixel_XAxis", "2"}}) +
                           "</Frame></Sequence></PVScan>");
    BioImagePrairieView empty;
    EXPECT_EQ(empty.openPrairie(s.ref("empty.xml"), false), 0);
    EXPECT_FALSE(empty.dataLoaded);
    EXPECT_FALSE(empty.windowOpen);
}

// The z step went to the reader's field alone: the image's own z spacing (the one its 3-D views,
// depth measures and parameter file read) stayed unset for every Prairie z-series.
TEST(PrairieScan, zStepIsTheImagesOwn)
{
    struct Case {
        const char* name;
        int slices;
        const char* first;
        const char* last;
        float zStep;   // the image's z spacing in µm, -1 when it has none
    } const cases[] = {{"stack.xml", 5, "10", "18", 2.0f},
                       {"down.xml", 3, "7.5", "6.5", 0.5f},
                       {"flat.xml", 4, "0", "0", -1.0f},
                       {"single.xml", 1, "150", "150", -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scan s;
        QString body = "<PVScan><Sequence type=\"TSeries\">";
        for (int j = 0; j < c.slices; ++j) {
            const QString name = QString("%1_%2.tif").arg(c.name).arg(j);
            s.frame(name, 2, 2, uint8_t(j));
            const char* z = j == c.slices - 1 && j > 0 ? c.last : c.first;
            body += QString("<Frame><File filename=\"%1\"/>%2</Frame>").arg(name, keys({{"positionCurrent_ZAxis", z}}));
        }
        s.xml(c.name, body + "</Sequence></PVScan>");
        BioImagePrairieView img;
        ASSERT_EQ(img.openPrairie(s.ref(c.name), false), 0);
        EXPECT_EQ(img.zCount, c.slices);
        EXPECT_FLOAT_EQ(img.stored.zIntervalUm, c.zStep);
    }
}

// A line scan whose later sequence holds more lines than the first: the lines past the frame's
// count were written past the frame, over the next frame's lines or past the image's memory.
TEST(PrairieScan, lineScanLinesPastTheFrameHaveNoPlace)
{
    Scan s;
    // Sequence 0 gives the frame its two lines; sequence 1 has three; sequence 2 a line without
    // a file and then two lines more.
    const std::vector<std::vector<int>> values = {{1, 2}, {3, 4, 5}, {0, 7, 8}};
    QString body = "<PVScan>";
    for (size_t q = 0; q < values.size(); ++q) {
        body += "<Sequence type=\"Linescan\">";
        for (size_t j = 0; j < values[q].size(); ++j) {
            const QString name = QString("u%1_%2.tif").arg(q).arg(j);
            if (values[q][j] == 0) {
                body += "<Frame absoluteTime=\"0\"/>";
                continue;
            }
            s.frame(name, 8, 1, uint8_t(values[q][j]));
            body += QString("<Frame absoluteTime=\"0\"><File filename=\"%1\"/></Frame>").arg(name);
        }
        body += "</Sequence>";
    }
    s.xml("uneven.xml", body + "</PVScan>");
    BioImagePrairieView img;
    ASSERT_EQ(img.openPrairie(s.ref("uneven.xml"), false), 0);
    ASSERT_EQ(img.frameCount, 3);
    ASSERT_EQ(img.pixelsPerFrame(), 8 * 2);
    const int expected[3][2] = {{1, 2}, {3, 4}, {0, 7}};
    for (int f = 0; f < 3; ++f) {
        const auto* p = static_cast<const uint8_t*>(img.rawDataPtr(f, 0, 0));
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(p[8 * row + x], expected[f][row]) << f << " " << row << " " << x;
    }
}

// A damaged first frame file whose header claims a plane far larger than the file: it sized the
// image's memory by that claim (here 900 MB per frame for a file of a few hundred bytes).
TEST(PrairieScan, frameFileTooSmallForItsPlaneIsRefused)
{
    Scan s;
    Page p;
    p.entries = {longTag(256, {30000}), longTag(257, {30000}), shortTag(258, {8})};
    p.strips = {std::string(64, char(9))};
    writeFile(s.dir.path(), "huge.tif", Writer(false).build({p}));
    s.frame("fine.tif", 4, 4, 3);
    s.xml("huge.xml", "<PVScan><Sequence type=\"TSeries\"><Frame><File filename=\"huge.tif\"/></Frame>"
                      "<Frame><File filename=\"fine.tif\"/></Frame></Sequence></PVScan>");
    BioImagePrairieView img;
    EXPECT_EQ(img.openPrairie(s.ref("huge.xml"), false), kErrGeneral);
    EXPECT_EQ(img.data.count(), 0);
    EXPECT_FALSE(img.dataLoaded);
}
