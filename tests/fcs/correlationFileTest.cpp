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
#include <functional>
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
    // A sequential record with its stored version (after the tag) raised to 1.2.
    const auto newer = [](std::vector<uint8_t> record) {
        std::memcpy(record.data() + 4, &(const double&)1.2, 8);
        return record;
    };
    const std::vector<uint8_t> u = unit({1, 2}, tau);
    const Case cases[] = {
        {"unit 2.5", file({group({mean({segmentMean({correlation("x", tau, 1, {point({unit({1, 2}, tau, 1, 1, 1, 1, 1, 2.5)})})})})})})},
        {"group 1.2", file({newGroup})},
        {"point 1.2", file({group({mean({segmentMean({correlation("x", tau, 1, {newer(point({u}))})})})})})},
        {"correlation 1.2", file({group({mean({segmentMean({newer(correlation("x", tau, 1, {point({u})}))})})})})},
        {"mean 1.2", file({group({newer(mean({segmentMean({correlation("x", tau, 1, {point({u})})})}))})})},
        // The first correlation is too new: the good one after it is not read either.
        {"first of two means 1.2", file({group({newer(mean({})), mean({segmentMean({correlation("y", tau, 1, {point({u})})})})})})},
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

// A correlation stored with its segments: entry 0 is the object itself, each further entry a
// segment of its own, in the order stored; the window then shows the mean over them, and the
// block is written back as it was read.
TEST(CorrelationFile, SegmentsAreReadInTheirOrderAndWrittenBack)
{
    const std::vector<double> tau = {0.01, 0.02, 0.04};
    const std::vector<uint8_t> bytes = file({group({mean({segmentMean({
        correlation("whole", tau, 1, {point({unit({3, 2, 1}, tau)})}),
        correlation("second", tau, 1, {point({unit({6, 4, 2}, tau)})}),
        correlation("third", tau, 1, {point({unit({9, 6, 3}, tau)})}),
    })})})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, bytes), 0);
    qv::CorrelationDivMean& c = onlyCorrelation(doc);
    EXPECT_EQ(c.name, "whole");
    ASSERT_EQ(c.segments.size(), 2u);
    ASSERT_EQ(c.segmentList.size(), 3u);
    EXPECT_EQ(c.segmentList[0], &c);
    EXPECT_EQ(c.segmentList[1], c.segments[0].get());
    EXPECT_EQ(c.segmentList[2], c.segments[1].get());
    EXPECT_EQ(c.segments[0]->name, "second");
    EXPECT_EQ(c.segments[1]->name, "third");
    EXPECT_EQ(c.points.at(0)->units.at(0)->g, (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(c.segments[1]->points.at(0)->units.at(0)->g, (std::vector<double>{9, 6, 3}));
    // What the window shows, and what commands reach, is the mean over the three.
    ASSERT_EQ(&c.pointList(), &c.mean.points);
    const std::vector<double> expected = {6, 4, 2};
    const std::vector<double>& shown = c.mean.points.at(0)->units.at(0)->g;
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(shown[i], expected[i]) << i;
    double peak = 0;
    c.doCommand(qv::corr::kCmdMaxPeak, &peak);
    EXPECT_DOUBLE_EQ(peak, 6.0);
    EXPECT_EQ(doc.fileBytes(), bytes);
}

namespace {

// A unit record of a version before 2.0: colour and values, and from 1.1 on the two counts;
// the lags and the fit record came later.
std::vector<uint8_t> olderUnit(double version, const std::vector<double>& g, uint32_t samples, uint32_t photons)
{
    Bytes u;
    u.u32(1).f64(version).u16(11).u16(22).u16(33);
    u.u32(uint32_t(g.size() * 8));
    for (double v : g)
        u.f64(v);
    if (version >= 1.1)
        u.u32(samples).u32(photons);
    return u.b;
}

// A fit record of any version with the fields that version has: before 3.0 no dendrite height,
// before 2.0 no brightness and concentration pairs either.
std::vector<uint8_t> fitRecordOfVersion(float version, float settingsVersion = 8.0f, float bleachVersion = 1.0f)
{
    Bytes p;
    p.f32(version).raw(settings(settingsVersion));
    p.u32(1).f64(0.001).f64(1.6).f64(8.0).f64(0.0125);
    p.u32(3);
    for (int i = 0; i < 3; ++i)
        p.f64(0.1 * (i + 1)).f64(0.01 * (i + 1));
    for (int i = 0; i < 8; ++i)
        p.f64(100.0 + i);
    Bytes bl;
    bl.f32(bleachVersion).u32(1);
    for (int i = 0; i < 7; ++i)
        bl.f64(-1.0 - i);
    p.raw(frame(0, bl.b));
    if (version > 1.5f)
        for (int i = 0; i < 3; ++i)
            p.f64(2.0 * (i + 1)).f64(1000.0 * (i + 1));
    if (version > 2.5f)
        p.f64(7.25);
    return frame(9, p.b);
}

} // namespace

// Older unit records hold fewer fields: each is read as far as its version goes, keeps the
// correlation's lags and no fit, and the records after it are read from their own start.
TEST(CorrelationFile, OlderUnitRecordsReadTheFieldsTheirVersionHas)
{
    const std::vector<double> tau = {0.01, 0.02};
    const std::vector<uint8_t> c = correlation("old", tau, 1,
                                               {point({olderUnit(1.0, {5, 4}, 0, 0)}),
                                                point({olderUnit(1.1, {7, 6}, 1234, 56)}),
                                                point({unit({9, 8}, {0.5, 0.75})})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, file({group({mean({segmentMean({c})})})})), 0);
    const qv::CorrelationDivMean& r = onlyCorrelation(doc);
    ASSERT_EQ(r.points.size(), 3u);
    struct Expect {
        std::vector<double> g;
        std::vector<double> tau;
        uint32_t samples, photons;
        uint8_t fitted;
    };
    const Expect expected[] = {
        {{5, 4}, tau, 0, 0, 0},
        {{7, 6}, tau, 1234, 56, 0},
        {{9, 8}, {0.5, 0.75}, 2000, 300, 1},
    };
    for (size_t k = 0; k < 3; ++k) {
        const qv::corr::FcsUnit& u = *r.points[k]->units.at(0);
        EXPECT_EQ(u.g, expected[k].g) << k;
        EXPECT_DOUBLE_EQ(u.peak, expected[k].g[0]) << k;
        EXPECT_EQ(u.tau, expected[k].tau) << k;
        EXPECT_EQ(u.storedSampleCount, expected[k].samples) << k;
        EXPECT_EQ(u.storedPhotonCount, expected[k].photons) << k;
        EXPECT_EQ(u.fit.fitted, expected[k].fitted) << k;
    }
    EXPECT_EQ(r.points[0]->units[0]->color, (RGBColor{11, 22, 33}));
}

// Fit records before version 3.0 lack the dendrite height, before 2.0 the brightness and
// concentration pairs too: what they lack keeps its value, and the read ends at the block's end.
TEST(CorrelationSettings, OlderFitRecordsKeepTheFieldsTheyLack)
{
    const struct {
        float version;
        bool pairs;
    } cases[] = {{1.0f, false}, {2.0f, true}};
    for (const auto& k : cases) {
        Bytes bytes;
        bytes.raw(fitRecordOfVersion(k.version)).u32(0xC0FFEEu);
        FcsFitRec f;
        f.eta[1] = -3;
        f.concentration[2] = -4;
        f.dendriteY = -5;
        qv::corr::ReadState state;
        qv::corr::ReadPosition in(bytes.b.data(), bytes.b.data() + bytes.b.size(), &state);
        ASSERT_EQ(qv::corr::readFitRecord(in, f), 0) << k.version;
        EXPECT_FALSE(state.stopped()) << k.version;
        EXPECT_EQ(in.left(), 4u) << k.version;   // the word after the block
        EXPECT_EQ(f.fitted, 1) << k.version;
        EXPECT_DOUBLE_EQ(f.tauD[2], 0.3) << k.version;
        EXPECT_DOUBLE_EQ(f.transportFraction, 107.0) << k.version;
        EXPECT_DOUBLE_EQ(f.bleach[6], -7.0) << k.version;
        EXPECT_DOUBLE_EQ(f.eta[1], k.pairs ? 4.0 : -3.0) << k.version;
        EXPECT_DOUBLE_EQ(f.concentration[2], k.pairs ? 3000.0 : -4.0) << k.version;
        EXPECT_DOUBLE_EQ(f.dendriteY, -5.0) << k.version;
    }
}

// The framed records refuse no version: a segment-mean block, a fit record, its settings and
// its bleach block of versions this program never wrote are read like their own.
TEST(CorrelationFile, FramedRecordsOfAnyVersionAreRead)
{
    const std::vector<double> tau = {0.01, 0.02};
    Bytes u;
    u.u32(1).f64(2.0).u16(1).u16(2).u16(3).u32(16).f64(2).f64(1).u32(10).u32(20).u32(16).f64(0.01).f64(0.02);
    u.raw(fitRecordOfVersion(99.0f, 99.0f, 99.0f));
    Bytes seg;
    seg.f64(99.0).f64(1.5).f64(4.5).u32(1).raw(correlation("any", tau, 1, {point({u.b})}));
    const std::vector<uint8_t> bytes = file({group({mean({frame(7, seg.b)})})});
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(readInto(doc, bytes), 0);
    const qv::CorrelationDivMean& c = onlyCorrelation(doc);
    EXPECT_DOUBLE_EQ(c.time0, 1.5);
    EXPECT_DOUBLE_EQ(c.time1, 4.5);
    const qv::corr::FcsUnit& r = *c.points.at(0)->units.at(0);
    EXPECT_EQ(r.g, (std::vector<double>{2, 1}));
    EXPECT_EQ(r.fit.fitted, 1);
    EXPECT_DOUBLE_EQ(r.fit.bleach[6], -7.0);
    EXPECT_DOUBLE_EQ(r.fit.concentration[2], 3000.0);
    EXPECT_DOUBLE_EQ(r.fit.dendriteY, 7.25);
    EXPECT_DOUBLE_EQ(r.fit.settings.dendriteY, 4.5);
    EXPECT_EQ(r.fit.settings.fitDendriteY, 1);
}

// A record of another tag than its reader's: a sequential reader returns having taken the tag
// word alone, a framed one having taken nothing, and the segment-mean reader reads nothing; none
// of them marks the read as damaged.
TEST(CorrelationFile, ReadersOfAnotherTagTakeOnlyTheTagWord)
{
    Bytes other;
    other.u32(42).u32(16).f64(1.0).f64(2.0);
    const std::vector<uint8_t>& b = other.b;
    struct Case {
        const char* what;
        std::function<statusT(qv::corr::ReadPosition&)> read;
        statusT status;
        size_t taken;
    };
    const Case cases[] = {
        {"unit", [](auto& in) { return statusT(qv::corr::FcsUnit().doCommand(qv::corr::kCmdRead, &in)); }, kErrGeneral, 4},
        {"point", [](auto& in) { return statusT(qv::corr::Point().doCommand(qv::corr::kCmdRead, &in, nullptr)); }, kErrGeneral, 4},
        {"correlation", [](auto& in) { return statusT(qv::Correlation().doCommand(qv::corr::kCmdRead, &in)); }, kErrGeneral, 4},
        {"mean", [](auto& in) { return statusT(qv::CorrelationMean().doCommand(qv::corr::kCmdRead, &in, nullptr)); }, kErrGeneral, 4},
        {"group", [](auto& in) { return statusT(qv::CorrelationMulti().doCommand(qv::corr::kCmdRead, &in, nullptr)); }, kErrGeneral, 4},
        {"settings", [](auto& in) { CorrelationParam p; return qv::corr::readSettings(in, p); }, kErrGeneral, 0},
        {"fit record", [](auto& in) { FcsFitRec f; return qv::corr::readFitRecord(in, f); }, kErrGeneral, 0},
        {"segment mean", [](auto& in) { return statusT(qv::CorrelationDivMean().doCommand(qv::corr::kCmdRead, &in, nullptr)); }, 0, 0},
    };
    for (const Case& c : cases) {
        qv::corr::ReadState state;
        qv::corr::ReadPosition in(b.data(), b.data() + b.size(), &state);
        EXPECT_EQ(c.read(in), c.status) << c.what;
        EXPECT_EQ(b.size() - in.left(), c.taken) << c.what;
        EXPECT_FALSE(state.stopped()) << c.what;
    }
}

// The flags of a mean (expanded, normalised) and of a group (expanded, enabled) are read and
// written back as stored.
TEST(CorrelationFile, FlagsOfMeansAndGroupsReadAndWriteBack)
{
    const std::vector<double> tau = {0.01, 0.02};
    for (uint32_t flags = 0; flags < 4; ++flags)
        for (int groupFlags = 0; groupFlags < 4; ++groupFlags) {
            const bool expanded = (groupFlags & 1) != 0, enabled = (groupFlags & 2) != 0;
            const std::vector<uint8_t> bytes = file({group(
                {mean({segmentMean({correlation("f", tau, 1, {point({unit({2, 1}, tau)})})})}, flags)}, expanded,
                enabled)});
            qv::ExtractedCorrelation doc;
            ASSERT_EQ(readInto(doc, bytes), 0) << flags << " " << groupFlags;
            const qv::CorrelationMulti& g = *doc.multiList.at(0);
            const qv::CorrelationMean& m = *g.items.at(0);
            EXPECT_EQ(g.expanded != 0, expanded) << groupFlags;
            EXPECT_EQ(g.enabled != 0, enabled) << groupFlags;
            EXPECT_EQ(m.expanded != 0, (flags & 1) != 0) << flags;
            EXPECT_EQ(m.normalize != 0, (flags & 2) != 0) << flags;
            EXPECT_EQ(doc.fileBytes(), bytes) << flags << " " << groupFlags;
        }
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

// Each version of the settings block adds its group of fields: a block of every version reads
// the groups it has, keeps the others, and is read to its end.
TEST(CorrelationSettings, EachVersionReadsTheGroupsItHas)
{
    for (int v = 1; v <= 8; ++v) {
        CorrelationParam p;
        p.fitConcentrations = 9;
        p.fixTauDRatios = 9;
        p.tauD2Ratio = -1;
        p.tauD3Ratio = -1;
        p.fccsFlag2 = 9;
        p.fccsFlag1 = 9;
        p.fccsFlag3 = 9;
        p.fccsOption = -1;
        p.dendriteY = -1;
        p.dendriteDz = -1;
        p.fitDendriteY = 9;
        const std::vector<uint8_t> block = settings(float(v));
        qv::corr::ReadState state;
        qv::corr::ReadPosition in(block.data(), block.data() + block.size(), &state);
        ASSERT_EQ(qv::corr::readSettings(in, p), 0) << v;
        EXPECT_FALSE(state.stopped()) << v;
        EXPECT_EQ(in.left(), 0u) << v;
        EXPECT_DOUBLE_EQ(p.fccsValue2, 0.8) << v;   // the last field every version has
        EXPECT_EQ(p.fitConcentrations, v >= 2 ? 1 : 9) << v;
        EXPECT_EQ(p.fixTauDRatios, v >= 3 ? 1 : 9) << v;
        EXPECT_DOUBLE_EQ(p.tauD2Ratio, v >= 3 ? 1.5 : -1) << v;
        EXPECT_DOUBLE_EQ(p.tauD3Ratio, v >= 3 ? 2.5 : -1) << v;
        EXPECT_EQ(p.fccsFlag2, v >= 4 ? 1 : 9) << v;
        EXPECT_EQ(p.fccsFlag1, v >= 5 ? 1 : 9) << v;
        EXPECT_EQ(p.fccsFlag3, v >= 6 ? 1 : 9) << v;
        EXPECT_EQ(p.fccsOption, v >= 7 ? 3 : -1) << v;
        EXPECT_DOUBLE_EQ(p.dendriteY, v >= 8 ? 4.5 : -1) << v;
        EXPECT_DOUBLE_EQ(p.dendriteDz, v >= 8 ? 2.0 : -1) << v;
        EXPECT_EQ(p.fitDendriteY, v >= 8 ? 1 : 9) << v;
    }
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
