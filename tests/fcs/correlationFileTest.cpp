// Correlation records and files: fixtures written byte by byte from the stored layout are read
// into the model, written back identically, and damaged files give their status, not a crash.
#include "fcs/Correlation.h"
#include "fcs/ExtractedCorrelation.h"
#include "tests/fcs/correlationFixtures.h"
#include "tests/support/addressSpaceCap.h"
#include "tests/support/commaLocale.h"
#include "tests/support/fileSizeCap.h"
#include "core/qvStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace fixture;

namespace {

qv::CorrelationDivMean& onlyCorrelation(qv::ExtractedCorrelation& doc)
{
    return *doc.multiList.at(0)->items.at(0)->items.at(0);
}

statusT readInto(qv::ExtractedCorrelation& doc, const std::vector<uint8_t>& bytes)
{
    return doc.readBytes(bytes.data(), bytes.size());
}

} // namespace

TEST(CorrelationFile, ReadsEveryFieldOfAGroupFile)
{
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, simpleFile()), 0);
    ASSERT_EQ(doc.multiList.size(), 1u);
    const qv::CorrelationMulti& group = *doc.multiList[0];
    EXPECT_TRUE(group.expanded);
    EXPECT_FALSE(group.enabled);
    ASSERT_EQ(group.items.size(), 1u);
    qv::CorrelationDivMean& c = onlyCorrelation(doc);
    EXPECT_EQ(c.name, "cellA");
    EXPECT_DOUBLE_EQ(c.time0, 0.5);
    EXPECT_DOUBLE_EQ(c.time1, 2.5);
    ASSERT_EQ(c.points.size(), 1u);
    ASSERT_EQ(c.points[0]->units.size(), 1u);
    EXPECT_FALSE(c.points[0]->hasFccsData());
    const qv::corr::FcsUnit& u = *c.points[0]->units[0];
    EXPECT_EQ(u.g, (std::vector<double>{0.5, 0.4, 0.3, 0.2}));
    EXPECT_EQ(u.tau, (std::vector<double>{0.01, 0.02, 0.04, 0.08}));
    EXPECT_DOUBLE_EQ(u.peak, 0.5);
    EXPECT_EQ(u.color, (RGBColor{100, 200, 300}));
    EXPECT_EQ(u.sampleCountOf(), 2000u);
    EXPECT_EQ(u.photonCount(), 300u);
    // fit record and settings
    EXPECT_EQ(u.fit.fitted, 1);
    EXPECT_EQ(u.fit.refitRequested, 1);   // reading leaves it as it was
    EXPECT_DOUBLE_EQ(u.fit.rms, 0.0125);
    EXPECT_DOUBLE_EQ(u.fit.tauD[2], 0.3);
    EXPECT_DOUBLE_EQ(u.fit.fraction[1], 0.02);
    EXPECT_DOUBLE_EQ(u.fit.g0, 100.0);
    EXPECT_DOUBLE_EQ(u.fit.transportFraction, 107.0);
    EXPECT_EQ(u.fit.bleachFitted, 1);
    EXPECT_DOUBLE_EQ(u.fit.bleach[6], -7.0);
    EXPECT_DOUBLE_EQ(u.fit.eta[1], 4.0);
    EXPECT_DOUBLE_EQ(u.fit.concentration[2], 3000.0);
    EXPECT_DOUBLE_EQ(u.fit.dendriteY, 7.25);
    const CorrelationParam& s = u.fit.settings;
    EXPECT_DOUBLE_EQ(s.ranges[6].high, 16.0);
    EXPECT_EQ(s.ranges[3].steps, 4);
    EXPECT_EQ(s.binFactor, 5);
    EXPECT_EQ(s.componentCount, 2);
    EXPECT_DOUBLE_EQ(s.fitTauTo, 300.0);
    EXPECT_EQ(s.fccsModel, 2);
    EXPECT_DOUBLE_EQ(s.tauD3Ratio, 2.5);
    EXPECT_EQ(s.fccsOption, 3);
    EXPECT_DOUBLE_EQ(s.dendriteDz, 2.0);
    EXPECT_EQ(s.fitDendriteY, 1);
    // the mean of a single correlation is that correlation
    EXPECT_TRUE(group.items[0]->valid);
    EXPECT_EQ(group.items[0]->mean.name, "meancellA");
    ASSERT_EQ(group.items[0]->mean.points.size(), 1u);
    EXPECT_EQ(group.items[0]->mean.points[0]->units[0]->g, u.g);
}

TEST(CorrelationFile, WritesBackTheSameBytes)
{
    const std::vector<uint8_t> original = simpleFile();
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, original), 0);
    EXPECT_EQ(doc.fileBytes(), original);
}

TEST(CorrelationFile, ComputedUnitStoresLiveCountsThatReadBackAsStored)
{
    qv::ExtractedCorrelation doc;
    auto multi = std::make_unique<qv::CorrelationMulti>();
    auto mean = std::make_unique<qv::CorrelationMean>();
    auto c = std::make_unique<qv::CorrelationDivMean>();
    c->setup(1, 1, nullptr, 3, nullptr, false, 0.01, 1.0);
    qv::corr::FcsUnit& u = *c->points[0]->units[0];
    ASSERT_FALSE(u.intervals.empty());
    u.sampleCount = 5000;
    u.intervals[0].cur = 10.5;
    u.intervals[0].sumLead = 20.25;
    u.intervals[0].lagged = 30.5;   // 61.25 photons, stored as 61
    mean->append(std::move(c));
    multi->append(std::move(mean));
    doc.multiList.push_back(std::move(multi));
    const std::vector<uint8_t> bytes = doc.fileBytes();

    qv::ExtractedCorrelation back;
    ASSERT_EQ(readInto(back, bytes), 0);
    const qv::corr::FcsUnit& r = *onlyCorrelation(back).points[0]->units[0];
    EXPECT_TRUE(r.intervals.empty());
    EXPECT_EQ(r.storedSampleCount, 5000u);
    EXPECT_EQ(r.storedPhotonCount, 61u);
    EXPECT_EQ(r.tau, u.tau);
}

TEST(CorrelationFile, NewerRecordVersionsAreRefusedWithTheirMessage)
{
    const std::vector<double> tau = {0.01, 0.02};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> newGroup = group({});
    std::memcpy(newGroup.data() + 4, &(const double&)1.2, 8);
    const Case cases[] = {
        {"unit 2.5", file({group({mean({segmentMean({correlation("x", tau, 1, {point({unit({1, 2}, tau, 1, 1, 1, 1, 1, 2.5)})})})})})})},
        {"group 1.2", file({newGroup})},
    };
    for (const Case& c : cases) {
        qv::ExtractedCorrelation doc;
        EXPECT_EQ(readInto(doc, c.bytes), kErrMessage) << c.what;
        EXPECT_EQ(currentErrorText(), "format version too new!") << c.what;
        EXPECT_TRUE(doc.multiList.empty()) << c.what;
    }
}

TEST(CorrelationFile, EveryTruncationGivesTheShortReadStatus)
{
    const std::vector<uint8_t> whole = simpleFile();
    for (size_t n = 0; n < whole.size(); ++n) {
        qv::ExtractedCorrelation doc;
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        EXPECT_EQ(readInto(doc, cut), kErrFileIO) << "length " << n;
        EXPECT_TRUE(doc.multiList.empty());
    }
}

TEST(CorrelationFile, CountsBeyondTheFileAreRefusedBeforeAllocating)
{
    const std::vector<double> tau = {0.01};
    std::vector<uint8_t> c = correlation("x", tau, 1, {});
    // nPoints of the correlation record (after tag and version) claims four billion points.
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(c.data() + 12, &huge, 4);
    std::vector<uint8_t> g = group({});
    std::memcpy(g.data() + 12, &huge, 4);   // four billion means
    for (const auto& bytes : {file({group({mean({segmentMean({c})})})}), file({g})}) {
        qv::ExtractedCorrelation doc;
        EXPECT_EQ(readInto(doc, bytes), kErrFileIO);
    }
}

// Every curve of the correlation's layout started with a copy of the lag table before the
// curves' own records were read, so a record of half a megabyte claiming 12000 curves over 32768
// lags asked for 6 GB. A layout of more values than the record has bytes is refused before
// anything is made for it, within a small budget of memory; a layout the records hold is read.
TEST(CorrelationFile, LayoutOfMoreValuesThanTheRecordHoldsIsRefusedBeforeAllocating)
{
    const std::vector<double> lags(32768, 0.5);
    std::vector<uint8_t> c = correlation("x", lags, 12000, {point({})});
    c.resize(c.size() + 12000 * 22, 0);   // room for the curves' smallest records
    qv::ExtractedCorrelation doc;
    statusT st = 0;
    {
        addressspace::Cap cap(int64_t(256) << 20);
        ASSERT_TRUE(cap.ok());
        st = readInto(doc, file({group({mean({segmentMean({c})})})}));
    }
    EXPECT_EQ(st, kErrFileIO);

    // Two curves over four lags, each stored with its values: read as they are.
    const std::vector<double> tau = {0.01, 0.02, 0.04, 0.08};
    const std::vector<uint8_t> u = unit({1.5, 1.25, 1.1, 1.0}, tau);
    qv::ExtractedCorrelation kept;
    ASSERT_EQ(readInto(kept, file({group({mean({segmentMean({correlation("y", tau, 2, {point({u, u})})})})})})), 0);
}

TEST(CorrelationFile, OuterTags)
{
    const std::vector<double> tau = {0.01, 0.02, 0.04, 0.08};
    const std::vector<uint8_t> corr = correlation("solo", tau, 1, {point({unit({4, 3, 2, 1}, tau)})});
    Bytes tag3;
    tag3.u32(3).u32(uint32_t(corr.size())).raw(corr);   // a single correlation without its frame
    Bytes tag7;
    const std::vector<uint8_t> seg = segmentMean({corr});
    tag7.raw(seg);   // a file that is one segment-mean block
    Bytes empty6;
    empty6.raw(file({}));
    Bytes other;
    other.u32(42).u32(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t groups;
    };
    // A tag-7 file starts with the block itself, so offset 8 is its payload; the reader takes
    // the block from offset 8 on, as the file's outer header is the block's own header.
    Bytes tag7File;
    tag7File.u32(7).u32(uint32_t(seg.size())).raw(seg);
    const Case cases[] = {
        {"tag 3", tag3.b, 1},
        {"tag 7", tag7File.b, 1},
        {"tag 6 without groups", empty6.b, 0},
        {"unknown tag", other.b, 0},
    };
    for (const Case& c : cases) {
        qv::ExtractedCorrelation doc;
        ASSERT_EQ(readInto(doc, c.bytes), 0) << c.what;
        ASSERT_EQ(doc.multiList.size(), c.groups) << c.what;
        if (c.groups) {
            qv::CorrelationDivMean& r = onlyCorrelation(doc);
            EXPECT_EQ(r.name, "solo") << c.what;
            EXPECT_DOUBLE_EQ(r.points.at(0)->units.at(0)->peak, 4.0) << c.what;
        }
    }
}

TEST(CorrelationFile, SegmentMeanWithoutEntriesIsSkippedAndLeavesTheObjectCleared)
{
    const std::vector<double> tau = {0.01, 0.02};
    const std::vector<uint8_t> next = segmentMean({correlation("after", tau, 1, {point({unit({1, 2}, tau)})})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, file({group({mean({segmentMean({}), next})})})), 0);
    const auto& items = doc.multiList[0]->items[0]->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]->points.empty());
    EXPECT_EQ(items[1]->name, "after");
}

TEST(CorrelationFile, SurplusCurvesOfAPointAreReadAndDropped)
{
    const std::vector<double> tau = {0.01, 0.02};
    // The correlation is laid out with one unit per point; the first point stores two.
    const std::vector<uint8_t> c = correlation(
        "x", tau, 1, {point({unit({1, 1}, tau), unit({9, 9}, tau)}), point({unit({5, 6}, tau, 7, 8, 9)})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, file({group({mean({segmentMean({c})})})})), 0);
    const qv::CorrelationDivMean& r = onlyCorrelation(doc);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0]->units.size(), 1u);
    EXPECT_EQ(r.points[0]->units[0]->g, (std::vector<double>{1, 1}));
    EXPECT_EQ(r.points[1]->units[0]->g, (std::vector<double>{5, 6}));
    EXPECT_EQ(r.points[1]->units[0]->color, (RGBColor{7, 8, 9}));
}

TEST(CorrelationFile, CrossCurveOfAPointIsReadIntoItsFccsUnit)
{
    const std::vector<double> tau = {0.01, 0.02};
    const std::vector<uint8_t> fccs = unit({0.3, 0.1}, tau, 2048, 2048, 65535);
    const std::vector<uint8_t> c = correlation("x", tau, 2, {point({unit({1, 1}, tau), unit({2, 2}, tau)}, &fccs)}, 1);
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, file({group({mean({segmentMean({c})})})})), 0);
    const qv::CorrelationDivMean& r = onlyCorrelation(doc);
    ASSERT_TRUE(r.points[0]->hasFccsData());
    EXPECT_EQ(r.points[0]->cross.g, (std::vector<double>{0.3, 0.1}));
    EXPECT_EQ(doc.fileBytes(), file({group({mean({segmentMean({c})})})}));
}

// A point of two curves stored without a cross curve was laid out with an FCCS curve of zeros:
// the file then showed a cross curve it never held, and saving it wrote those zeros back.
TEST(CorrelationFile, PointOfTwoCurvesWithoutACrossCurveReadsAndSavesWithoutOne)
{
    const std::vector<double> tau = {0.01, 0.02, 0.04};
    const std::vector<uint8_t> c =
        correlation("two", tau, 2, {point({unit({3, 2, 1}, tau), unit({6, 5, 4}, tau)}), point({unit({1, 1, 1}, tau),
                                                                                                unit({2, 2, 2}, tau)})});
    const std::vector<uint8_t> bytes = file({group({mean({segmentMean({c})})})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, bytes), 0);
    const qv::CorrelationDivMean& r = onlyCorrelation(doc);
    ASSERT_EQ(r.points.size(), 2u);
    for (const auto& p : r.points) {
        EXPECT_EQ(p->units.size(), 2u);
        EXPECT_FALSE(p->hasFccsData());
    }
    EXPECT_EQ(r.points[0]->units[1]->g, (std::vector<double>{6, 5, 4}));
    EXPECT_EQ(doc.fileBytes(), bytes);
}

// The mean of such correlations was laid out with a cross curve too, and showed one of zeros.
TEST(CorrelationFile, MeanOfCorrelationsWithoutCrossCurvesHasNone)
{
    // A mean takes the lags its members share, ten at least.
    std::vector<double> tau;
    for (int i = 0; i < 12; ++i)
        tau.push_back(0.01 * (i + 1));
    const auto curve = [](double v) { return std::vector<double>(12, v); };
    const std::vector<uint8_t> a = correlation("a", tau, 2, {point({unit(curve(1), tau), unit(curve(2), tau)})});
    const std::vector<uint8_t> b = correlation("b", tau, 2, {point({unit(curve(3), tau), unit(curve(6), tau)})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, file({group({mean({segmentMean({a}), segmentMean({b})})})})), 0);
    const qv::CorrelationMean& m = *doc.multiList.at(0)->items.at(0);
    ASSERT_EQ(m.mean.points.size(), 1u);
    const qv::corr::Point& p = *m.mean.points[0];
    EXPECT_FALSE(p.hasFccsData());
    ASSERT_EQ(p.units.size(), 2u);
    EXPECT_EQ(p.units[0]->g, curve(2));
    EXPECT_EQ(p.units[1]->g, curve(4));
}

TEST(CorrelationSettings, OlderVersionsKeepTheFieldsTheyLack)
{
    CorrelationParam p;
    p.fccsFlag3 = 9;
    p.fccsOption = 77;
    p.dendriteY = -1;
    p.dendriteDz = -2;
    p.fitDendriteY = 5;
    const std::vector<uint8_t> block = settings(5.0f);
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(block.data(), block.data() + block.size(), &state);
    ASSERT_EQ(qv::corr::readSettings(in, p), 0);
    EXPECT_FALSE(state.stopped());
    EXPECT_EQ(in.left(), 0u);
    EXPECT_EQ(p.fccsFlag1, 1);   // version 5 has it
    EXPECT_EQ(p.fccsFlag3, 9);
    EXPECT_EQ(p.fccsOption, 77);
    EXPECT_DOUBLE_EQ(p.dendriteY, -1);
    EXPECT_DOUBLE_EQ(p.dendriteDz, -2);
    EXPECT_EQ(p.fitDendriteY, 5);
}

// A stored start count was taken as it was: a block asking for 100000 steps per range made a
// grid that never ended.
TEST(CorrelationSettings, StoredStartCountsAreBoundedOnRead)
{
    CorrelationParam stored;
    correlationParamSetDefaults(&stored);
    const int32_t counts[7] = {100000, 0, -5, 10, 11, 1, 3};
    for (int k = 0; k < 7; ++k)
        stored.ranges[k].steps = counts[k];
    qv::corr::BlockBuffer out;
    qv::corr::writeSettings(out, stored);
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(out.bytes.data(), out.bytes.data() + out.bytes.size(), &state);
    CorrelationParam back;
    ASSERT_EQ(qv::corr::readSettings(in, back), 0);
    const int32_t expected[7] = {10, 1, 1, 10, 10, 1, 3};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(back.ranges[k].steps, expected[k]) << k;
}

TEST(CorrelationSettings, FitRecordWithMorePairsLoadsThreeAndSkipsTheRest)
{
    const std::vector<uint8_t> block = fitRecord(5);
    FcsFitRec f;
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(block.data(), block.data() + block.size(), &state);
    ASSERT_EQ(qv::corr::readFitRecord(in, f), 0);
    EXPECT_FALSE(state.stopped());
    EXPECT_DOUBLE_EQ(f.tauD[2], 0.3);
    EXPECT_DOUBLE_EQ(f.g0, 100.0);          // the two extra pairs did not shift this
    EXPECT_DOUBLE_EQ(f.bleach[0], -1.0);
    EXPECT_DOUBLE_EQ(f.eta[2], 6.0);
    EXPECT_DOUBLE_EQ(f.dendriteY, 7.25);
}

TEST(CorrelationSettings, WrongTagIsRefusedWithoutConsuming)
{
    const std::vector<uint8_t> block = frame(9, {1, 2, 3, 4});
    CorrelationParam p;
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(block.data(), block.data() + block.size(), &state);
    EXPECT_EQ(qv::corr::readSettings(in, p), kErrGeneral);
    EXPECT_EQ(in.left(), block.size());
}

TEST(CorrelationSettings, RangeValues)
{
    struct Case {
        CorrelationParamRange r;
        int64_t k;
        double expected;
    } cases[] = {
        {{3.0, 1.0, 1}, 5, 3.0},       // one step: low, even above high
        {{0.0, 5.0, 3}, 1, 0.0},       // an end not positive
        {{1.0, -5.0, 3}, 1, 0.0},
        {{1.0, 3.0, 0}, 0, 0.0},
        {{1.0, 3.0, 3}, 1, 2.0},
        {{1.0, 3.0, 3}, 9, 3.0},       // clamped
        {{1.0, 3.0, 3}, -4, 1.0},
        {{0.1, 50.0, 5}, 2, 0.1 + 2 * (50.0 - 0.1) / 4},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(paramRangeValue(c.r, c.k), c.expected) << c.r.low << " " << c.r.high << " " << c.k;
}

TEST(CorrelationSettings, DefaultsOfTheGlobalRecordAndCopiesOfIt)
{
    CorrelationParam& global = correlationParam();
    EXPECT_EQ(global.binFactor, 7);
    EXPECT_DOUBLE_EQ(global.referenceD, 414.0);
    EXPECT_DOUBLE_EQ(global.ranges[6].low, 3.0);
    global.fitTauFrom = 0.5;
    CorrelationParam other;
    correlationParamSetDefaults(&other);
    EXPECT_DOUBLE_EQ(other.fitTauFrom, 0.5);
    global.binFactor = 1;
    correlationParamSetDefaults(&global);
    EXPECT_EQ(global.binFactor, 7);
    EXPECT_DOUBLE_EQ(global.fitTauFrom, 0.5);   // no default: kept
    global.fitTauFrom = 0;
}

TEST(CorrelationPaste, CarriageReturnLinesGiveLagsInMsAndGMinusOne)
{
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.pasteText("0.001 1.5\r0.002 1.4\r0.004 1.3\r0.008 1.2\r"), 0);
    const qv::CorrelationDivMean& c = onlyCorrelation(doc);
    const qv::corr::FcsUnit& u = *c.points.at(0)->units.at(0);
    ASSERT_EQ(u.tau.size(), 4u);
    const double lags[] = {1, 2, 4, 8}, g[] = {0.5, 0.4, 0.3, 0.2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(u.tau[i], lags[i], 1e-12);
        EXPECT_NEAR(u.g[i], g[i], 1e-12);
    }
    EXPECT_NEAR(u.peak, 0.5, 1e-12);
}

TEST(CorrelationPaste, LineEnds)
{
    struct Case {
        const char* what;
        const char* text;
        statusT status;
        size_t pairs;
    } cases[] = {
        // Text with line feeds (as most programs write it) once never pasted.
        {"line feeds only", "0.001 1.5\n0.002 1.4\n0.004 1.3\n0.008 1.2\n", 0, 4},
        {"mixed line ends", "0.001 1.5\n0.002 1.4\r0.004 1.3\r\n0.008 1.2", 0, 4},
        {"CR LF", "0.001 1.5\r\n0.002 1.4\r\n0.004 1.3\r\n0.008 1.2\r\n", 0, 4},
        {"last line without CR", "1 2\r2 2\r3 2\r4 2", 0, 4},
        {"stops at a text line", "1 2\r2 2\r3 2\rend\r4 2\r5 2\r", kErrGeneral, 0},
        {"empty", "", kErrGeneral, 0},
        {"one number per line", "1\r2\r3\r4\r5\r", kErrGeneral, 0},
    };
    for (const Case& c : cases) {
        qv::ExtractedCorrelation doc;
        EXPECT_EQ(doc.pasteText(QString::fromLatin1(c.text)), c.status) << c.what;
        if (c.status == 0)
            EXPECT_EQ(onlyCorrelation(doc).points.at(0)->units.at(0)->g.size(), c.pairs) << c.what;
        else
            EXPECT_TRUE(doc.multiList.empty()) << c.what;
    }
}

TEST(CorrelationDocument, FileOnDiskRoundTripAndSaveToAFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.qvcor");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const auto bytes = simpleFile();
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.openFile(fileT(QUrl::fromLocalFile(path))), 0);
    EXPECT_EQ(doc.fileTitle(), "cells.qvcor");
    EXPECT_TRUE(doc.hasSaveLocation());
    const QString copy = dir.filePath("copy.qvcor");
    ASSERT_EQ(doc.writeFile(copy), 0);
    QFile back(copy);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray data = back.readAll();
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), simpleFile());
    EXPECT_EQ(doc.writeFile(dir.path()), kErrGeneral);
    doc.file = fileT(QUrl::fromLocalFile(dir.path()));
    EXPECT_FALSE(doc.hasSaveLocation());   // the place became a folder
    qv::ExtractedCorrelation missing;
    EXPECT_NE(missing.openFile(fileT(QUrl::fromLocalFile(dir.filePath("none.qvcor")))), 0);
}

// The numbers of a pasted line are read as the C library reads them (in its own "C" locale):
// hexadecimal numbers, as printf's %a writes them, and values below the smallest double. The
// first line's pair is checked; three plain lines follow it.
TEST(CorrelationPaste, NumbersAreReadAsTheCLibraryReadsThem)
{
    struct Case {
        const char* line;
        double lagMs;
        double g;
    } cases[] = {
        {"0.001 0x1p1", 1.0, 1.0},
        {"0x1p-3 1.5", 125.0, 0.5},
        {"0X1P-10 0x1.8p0", 1000.0 / 1024.0, 0.5},
        {"-0x1p-4 1.25", -62.5, 0.25},
        {"1e-400 2", 0.0, 1.0},
        {" +0.5\t1.75", 500.0, 0.75},
    };
    for (const Case& c : cases) {
        qv::ExtractedCorrelation doc;
        const std::string text = std::string(c.line) + "\r0.002 1.4\r0.004 1.3\r0.008 1.2\r";
        ASSERT_EQ(doc.pasteText(QString::fromLatin1(text.c_str())), 0) << c.line;
        const auto& u = *onlyCorrelation(doc).points.at(0)->units.at(0);
        ASSERT_EQ(u.g.size(), 4u) << c.line;
        ASSERT_EQ(u.tau.size(), 4u) << c.line;
        EXPECT_DOUBLE_EQ(u.tau[0], c.lagMs) << c.line;
        EXPECT_DOUBLE_EQ(u.g[0], c.g) << c.line;
    }
    // A desktop locale with a decimal comma reads the same points.
    const testlocale::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "localedef made no German locale";
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.pasteText(QStringLiteral("0.001 1.5\r0.002 1.4\r0.004 1.3\r0.008 1.2\r")), 0);
    const auto& u = *onlyCorrelation(doc).points.at(0)->units.at(0);
    ASSERT_EQ(u.tau.size(), 4u);
    EXPECT_DOUBLE_EQ(u.tau[3], 8.0);
    EXPECT_DOUBLE_EQ(u.g[3], 0.2);
}

// A save whose bytes cannot all reach the disk (a full disk, a size limit) fails with the general
// error and leaves the file it would have replaced as it was, rather than cut short.
TEST(CorrelationDocument, SaveThatCannotBeWrittenWholeKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("cells.qvcor");
    const QString target = dir.filePath("earlier.qvcor");
    const auto writeBytes = [](const QString& path, const std::vector<uint8_t>& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) &&
               f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
    };
    const std::vector<uint8_t> earlier = file({});
    ASSERT_TRUE(writeBytes(source, simpleFile()));
    ASSERT_TRUE(writeBytes(target, earlier));
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.openFile(fileT(QUrl::fromLocalFile(source))), 0);
    ASSERT_GT(doc.fileBytes().size(), earlier.size() + 8);
    {
        FileSizeCap cap(earlier.size() + 8);
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(doc.writeFile(target), kErrGeneral);
    }
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray data = back.readAll();
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), earlier);
}

// ---- preference record 2800 ----------------------------------------------------------------

namespace {

// Restores the global settings after a test that changes them.
struct GlobalCorrelationSettingsGuard {
    CorrelationParam saved = correlationParam();
    ~GlobalCorrelationSettingsGuard() { correlationParam() = saved; }
};

} // namespace

TEST(CorrelationPrefRecord, SavedRecordIsExactlyOneSettingsBlockAndLoadsBack)
{
    GlobalCorrelationSettingsGuard guard;
    correlationParam().rxy = 0.321;
    correlationParam().binFactor = 7;
    std::vector<uint8_t> record(4, 0);
    ASSERT_EQ(saveCorrelationPrefRecord(record), 0);
    ASSERT_GE(record.size(), 8u);
    uint32_t tag = 0, length = 0;
    std::memcpy(&tag, record.data(), 4);
    std::memcpy(&length, record.data() + 4, 4);
    EXPECT_EQ(tag, 8u);
    EXPECT_EQ(size_t(length) + 8, record.size());

    correlationParam().rxy = 1.5;
    correlationParam().binFactor = 1;
    ASSERT_EQ(loadCorrelationPrefRecord(record), 0);
    EXPECT_DOUBLE_EQ(correlationParam().rxy, 0.321);
    EXPECT_EQ(correlationParam().binFactor, 7);
}

TEST(CorrelationPrefRecord, OtherContentAndDamagedBlocksLeaveTheSettings)
{
    GlobalCorrelationSettingsGuard guard;
    correlationParam().rxy = 0.25;
    std::vector<uint8_t> good(4, 0);
    saveCorrelationPrefRecord(good);
    correlationParam().rxy = 0.75;

    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 9;
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    const std::vector<std::vector<uint8_t>> cases{{}, {0, 0, 0, 0}, {8, 0}, wrongTag, cut};
    for (const auto& record : cases) {
        EXPECT_EQ(loadCorrelationPrefRecord(record), 0);
        EXPECT_DOUBLE_EQ(correlationParam().rxy, 0.75) << "record of " << record.size() << " bytes";
    }
}

// Igor waves as curves: the lags are the "_lapseMsec" wave wherever it stands; a lag wave that
// does not rise, or holds a value that is not finite, lays out nothing and keeps what was there.
TEST(ExtractedCorrelationImport, WavesBecomePointsOverTheLagWaveAndBadLagsChangeNothing)
{
    using W = qv::ExtractedCorrelation::ImportedWave;
    const auto wave = [](const char* name, std::vector<double> v) {
        W w;
        w.name = QString::fromLatin1(name);
        w.read = true;
        w.numberType = qv::ExtractedCorrelation::kDoubleWave;
        w.values = std::move(v);
        return w;
    };
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.importWaves({wave("a", {3, 2, 1}), wave("a_lapseMsec", {0.5, 1, 2})}), 0);
    ASSERT_EQ(doc.points.size(), 1u);
    EXPECT_EQ(doc.pointNames, QStringList{QStringLiteral("a")});
    EXPECT_DOUBLE_EQ(doc.points[0]->units.front()->peak, 3.0);
    double lo = 0, hi = 0;
    doc.lagRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.5);
    EXPECT_DOUBLE_EQ(hi, 2.0);

    const struct {
        const char* what;
        std::vector<double> lags;
    } bad[] = {
        {"falling", {1, 0.5, 2}},
        {"repeated", {0.5, 0.5, 2}},
        {"not a number", {0.5, std::nan(""), 2}},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(doc.importWaves({wave("b", {1, 1, 1}), wave("b_lapseMsec", c.lags)}), kErrGeneral) << c.what;
        EXPECT_EQ(doc.pointNames, QStringList{QStringLiteral("a")}) << c.what;
        EXPECT_EQ(doc.points.size(), 1u) << c.what;
    }
}
