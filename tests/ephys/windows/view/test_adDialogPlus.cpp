#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/adExportDialogs.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/detectorFixture.h"
#include "tests/ephys/data/peakFixtures.h"
#include "events/eventDetect.h"
#include "tests/support/pythonPeer.h"
#include "ephys/formats/adIgorExport.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "platform/dispatch/qvDispatch.h"
#include "ephys/data/PacketLocation.h"
#include "core/cstring.h"
#include "ui/messageT.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// A record of one or two channels holding the given samples (no file).
void fill(AdDialog& r, const char* id, const std::vector<std::vector<int16_t>>& channels, int units = 5)
{
    r.interval_unit = units;
    r.channel_num = int32_t(channels.size());
    r.sampling_num = int32_t(channels.empty() ? 0 : channels[0].size());
    r.duration = r.sampling_num * r.intervalSec();
    r.exp_time = 1700000000;
    r.setDataID(id, false);
    ASSERT_EQ(0, r.samples.setShape(r.sampling_num, r.channel_num));
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            *r.samples.at(int64_t(i), int64_t(c)) = channels[c][i];
    r.setDataLoaded(true);
}

struct PlusTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
    }
    void TearDown() override { qvDrainMainQueue(); }
};

} // namespace

TEST_F(PlusTest, AverageTruncatesTowardZero)
{
    struct Case {
        int16_t a, b, mean;
    };
    const Case cases[] = {{3, -4, 0}, {-3, 0, -1}, {-32768, -32768, -32768}, {32767, 32767, 32767}, {5, 8, 6}};
    AdDialogMean mean;
    AdDialog s1, s2;
    std::vector<int16_t> a, b;
    for (const Case& c : cases) {
        a.push_back(c.a);
        b.push_back(c.b);
    }
    fill(s1, "12", {a});
    fill(s2, "15", {b});
    ASSERT_EQ(0, mean.addSweep(s1, false));
    ASSERT_EQ(0, mean.addSweep(s2, false));
    EXPECT_EQ(2u, mean.count);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].mean, mean.channelData(0)[i]) << i;
    EXPECT_EQ(cases[2].mean, mean.channels[0].dmin);
    EXPECT_EQ(cases[3].mean, mean.channels[0].dmax);
}

// The average's data ID spans its first and its latest sweep number: "%d-%d", or the two
// numbers' four digits side by side when both have four.
TEST_F(PlusTest, AverageDataIDJoinsSweepNumbersWithADashUnlessBothHaveFourDigits)
{
    struct Case {
        const char* first;
        const char* last;
        int firstNumber, lastNumber;
        const char* id;
    };
    const Case cases[] = {
        {"c01s0012", "c01s0015", 12, 15, "12-15"},
        {"c01s1234", "c01s1240", 1234, 1240, "12341240"},
        {"c01s0999", "c01s1240", 999, 1240, "999-1240"},
        {"c01s1240", "c01s0999", 1240, 999, "1240-999"},
    };
    for (const Case& c : cases) {
        AdDialogMean mean;
        AdDialog a, b;
        fill(a, c.first, {{1, 2}});
        fill(b, c.last, {{3, 4}});
        ASSERT_EQ(c.firstNumber, a.dataNumber()) << c.first;
        ASSERT_EQ(c.lastNumber, b.dataNumber()) << c.last;
        ASSERT_EQ(0, mean.addSweep(a, false));
        ASSERT_EQ(0, mean.addSweep(b, false));
        EXPECT_EQ(QString::fromLatin1(c.id), mean.dataIDString()) << c.first << " " << c.last;
    }
}

TEST_F(PlusTest, AverageRefusesAnotherShapeAndKeepsItsState)
{
    AdDialogMean mean;
    AdDialog one, twoChannels, otherInterval;
    fill(one, "1", {{1, 2, 3}});
    fill(twoChannels, "2", {{1, 2, 3}, {4, 5, 6}});
    fill(otherInterval, "3", {{1, 2, 3}}, 10);
    ASSERT_EQ(0, mean.addSweep(one, false));
    const QString comment = mean.commentString();
    EXPECT_EQ(256, mean.addSweep(twoChannels, false));
    EXPECT_EQ(256, mean.addSweep(otherInterval, false));
    EXPECT_EQ(1u, mean.count);
    EXPECT_EQ(comment, mean.commentString());
    EXPECT_EQ(3, mean.channelData(0)[2]);
}

TEST_F(PlusTest, AverageNamesItsSweepsInDataIDAndComment)
{
    struct Case {
        const char* first;
        const char* second;
        const char* id;
    };
    // Record numbers come from the data IDs (the last digits after the cell and series part).
    AdDialog probe;
    probe.setDataID("c01s0012", false);
    const int n12 = probe.dataNumber();
    probe.setDataID("c01s0015", false);
    const int n15 = probe.dataNumber();
    AdDialogMean mean;
    AdDialog a, b, c;
    fill(a, "c01s0012", {{1, 1}});
    fill(b, "c01s0015", {{2, 2}});
    fill(c, "c01s0016", {{3, 3}});
    ASSERT_EQ(0, mean.addSweep(a, false));
    EXPECT_EQ(QStringLiteral("average (n=  1) of c01s0012"), mean.commentString());
    ASSERT_EQ(0, mean.addSweep(b, false));
    EXPECT_EQ(QString::asprintf("%d-%d", n12, n15), mean.dataIDString());
    ASSERT_EQ(0, mean.addSweep(c, false));
    EXPECT_EQ(QStringLiteral("average (n=  3) of c01s0012 c01s0015 c01s0016"), mean.commentString());
    // Emptying (the close box) blanks the comment; the next sweep starts again at n = 1.
    mean.requestClose();
    EXPECT_EQ(0u, mean.count);
    EXPECT_EQ(QString(), mean.commentString());
    ASSERT_EQ(0, mean.addSweep(c, false));
    EXPECT_EQ(1u, mean.count);
}

TEST_F(PlusTest, AverageSettingsRecordUsesTheStoredFrameWhileClosed)
{
    AdDialogMean mean;
    mean.windowRect = rectT<double>(10, 20, 300, -50);
    mean.clearAfterLog = true;
    const std::vector<uint8_t> rec = mean.getSettings();
    ASSERT_EQ(54u, rec.size());
    AdDialogMean other;
    EXPECT_EQ(0, other.setSettings(rec));
    EXPECT_DOUBLE_EQ(10, other.windowRect.o.x);
    EXPECT_DOUBLE_EQ(-30, other.windowRect.o.y);
    EXPECT_DOUBLE_EQ(300, other.windowRect.s.x);
    EXPECT_DOUBLE_EQ(50, other.windowRect.s.y);
    EXPECT_TRUE(other.clearAfterLog);
    EXPECT_TRUE(other.clearAfterTransfer);
    EXPECT_TRUE(other.returnToSource);
}

TEST_F(PlusTest, OverlayHoldsOneGroupPerSweepAndItsDestructionFreesThem)
{
    const int64_t before = AdDialog::liveCount();
    {
        AdDialogMultiSweep multi;
        AdDialog a, b, c;
        // Short IDs carry no record number: the first sweep's number is taken before its "-",
        // the later ones after it.
        fill(a, "7-1", {{1, 2}});
        fill(b, "8-2", {{3, 4}});
        fill(c, "9-3", {{5, 6}});
        ASSERT_EQ(0, multi.addSweep(a, false));
        ASSERT_EQ(0, multi.addSweep(b, false));
        ASSERT_EQ(0, multi.addSweep(c, false));
        EXPECT_EQ(3, multi.groups.count());
        EXPECT_EQ(QStringLiteral("7-3"), multi.dataIDString());
        EXPECT_EQ(QStringLiteral("sweep (n=  3) of 7-1 8-2 9-3"), multi.commentString());
        // The copies outlive their sources' samples.
        a.samples.setShape(0, 0);
        multi.currentGroup = 0;
        EXPECT_EQ(2, multi.channelData(0)[1]);
        // A second sweep in group 0 makes its mean.
        ASSERT_EQ(0, multi.addToGroup(b, 0));
        EXPECT_EQ(2, multi.channelData(0)[0]);   // (1 + 3) / 2
        EXPECT_EQ(256, multi.addToGroup(b, 7));
        EXPECT_EQ(before + 3 + 4 + 1, AdDialog::liveCount());
    }
    EXPECT_EQ(before, AdDialog::liveCount());
}

// Closing the overlay window (its close box, or a caller hiding it) empties it: the next sweep
// handed to it starts a new overlay of its own shape at n = 1 rather than joining the groups of
// before (refused when its shape differs, held in a window that no longer showed).
TEST_F(PlusTest, ClosedOverlayWindowStartsAgainFromTheNextSweep)
{
    const struct {
        const char* how;
        std::function<void(AdDialogMultiSweep&)> empty;
    } ways[] = {
        {"close box", [](AdDialogMultiSweep& m) { m.requestClose(); }},
        {"hidden by a caller", [](AdDialogMultiSweep& m) { m.hideAndReturnToSource(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        const int64_t before = AdDialog::liveCount();
        AdDialogMultiSweep multi;
        AdDialog a, b, c;
        fill(a, "7-1", {{1, 2}});
        fill(b, "8-2", {{3, 4}});
        fill(c, "9-3", {{5, 6, 7}, {8, 9, 10}});   // another shape: three samples, two channels
        ASSERT_EQ(0, multi.addSweep(a, false));
        ASSERT_EQ(0, multi.addSweep(b, false));
        way.empty(multi);
        EXPECT_EQ(0, multi.groups.count());
        EXPECT_EQ(before + 4, AdDialog::liveCount());   // the window, three sources, no copies
        EXPECT_EQ(QString(), multi.commentString());
        ASSERT_EQ(0, multi.addSweep(c, false));
        EXPECT_EQ(1, multi.groups.count());
        EXPECT_EQ(QStringLiteral("sweep (n=  1) of 9-3"), multi.commentString());
        EXPECT_EQ(QStringLiteral("9-3"), multi.dataIDString());
        multi.currentGroup = 0;
        EXPECT_EQ(3, multi.sampleCount());
        ASSERT_NE(nullptr, multi.channelData(1));
        EXPECT_EQ(10, multi.channelData(1)[2]);
    }
}

TEST_F(PlusTest, GroupMeanDividedShortTailsByTheFullCount)
{
    AdMeanT g;
    AdDialog a, b;
    fill(a, "x1", {{10, 10, 10, 10}});
    fill(b, "x2", {{20, 20}});
    ASSERT_EQ(0, g.appendRecord(a, false));
    ASSERT_EQ(0, g.appendRecord(b, false));
    ASSERT_EQ(0, g.computeMean());
    EXPECT_EQ(15, *g.mean.at(0, 0));
    EXPECT_EQ(15, *g.mean.at(1, 0));
    // Only the longer record reaches the tail: its mean there is that record's samples.
    EXPECT_EQ(10, *g.mean.at(2, 0));
    EXPECT_EQ(10, *g.mean.at(3, 0));
    AdMeanT empty;
    EXPECT_EQ(256, empty.computeMean());
}

// A filter chosen in the overlay window is taken over by the records of the shown group and
// the group's mean follows (the window's filter showed nothing); a type-4 filter's parameters
// are not compared, so changing them alone is not taken over.
TEST_F(PlusTest, OverlayWindowsFilterIsTakenOverByTheGroupsRecords)
{
    const std::vector<int16_t> x = {0, 90, 0, 90, 0, 90, 0, 90, 300, 0, 0, 0};
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = int16_t(3 * x[x.size() - 1 - i]);
    AdDialogMultiSweep multi;
    AdDialog a, b;
    fill(a, "f0001", {x});
    fill(b, "f0002", {y});
    ASSERT_EQ(0, multi.addSweep(a, false));
    ASSERT_EQ(0, multi.addToGroup(b, 0));
    AdMeanT* g = multi.groups.elementAt(0);
    ASSERT_EQ(2, g->count());
    g->currentSweep = -1;

    AdConvFilter smooth;
    smooth.type = 1;
    smooth.k = 3;
    multi.filters[0] = smooth;
    // The reference: each sweep filtered on its own, then averaged.
    AdDialog fa, fb;
    fill(fa, "r1", {x});
    fill(fb, "r2", {y});
    fa.filters[0] = smooth;
    fb.filters[0] = smooth;
    const short* ra = fa.channelData(0);
    const short* rb = fb.channelData(0);
    ASSERT_TRUE(ra && rb);
    const short* shown = multi.channelData(0);
    ASSERT_NE(nullptr, shown);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(int16_t((int32_t(ra[i]) + rb[i]) / 2), shown[i]) << i;
    EXPECT_EQ(1u, g->elementAt(0)->filters[0].type);
    EXPECT_EQ(3, g->elementAt(1)->filters[0].k);
    EXPECT_NE(x[1], shown[1]);

    // Type 4 compares the type alone.
    AdConvFilter four;
    four.type = 4;
    four.param[0] = 100;
    multi.filters[0] = four;
    multi.channelData(0);
    EXPECT_EQ(100, g->elementAt(0)->filters[0].param[0]);
    multi.filters[0].param[0] = 200;
    multi.channelData(0);
    EXPECT_EQ(100, g->elementAt(0)->filters[0].param[0]);
}

TEST_F(PlusTest, GroupsRefuseRecordsOfAnotherIntervalStep)
{
    AdMeanT g;
    AdDialog board0, board1;
    fill(board0, "b0", {{1}});
    fill(board1, "b1", {{1}});
    board1.board = 1;   // another interval step
    ASSERT_EQ(0, g.appendRecord(board0, false));
    EXPECT_EQ(256, g.appendRecord(board1, true));
    EXPECT_EQ(1, g.count());
    EXPECT_TRUE(g.rowOpen);   // the flag is set even when the append fails
    AdMultiT o;
    ASSERT_EQ(0, o.appendGroup(g, false));
    EXPECT_EQ(256, o.addRecordAsGroup(board1, false));
    EXPECT_EQ(1, o.count());
}

TEST_F(PlusTest, CopiesOfGroupsAndOverlaysHaveEmptyNames)
{
    AdMeanT g;
    g.name = cstring("group");
    g.sweepBySweep = true;
    AdDialog r;
    fill(r, "n1", {{1}});
    g.appendRecord(r, true);
    AdMeanT gc(g);
    EXPECT_TRUE(gc.name.isEmpty());
    EXPECT_TRUE(gc.sweepBySweep);
    EXPECT_TRUE(gc.rowOpen);
    EXPECT_EQ(-1, gc.currentSweep);
    EXPECT_EQ(1, gc.count());
    EXPECT_NE(g.first(), gc.first());
    AdMultiT o;
    o.name = cstring("overlay");
    o.appendGroup(g, true);
    AdMultiT oc(o);
    EXPECT_TRUE(oc.name.isEmpty());
    EXPECT_TRUE(oc.rowOpen);
    EXPECT_FALSE(oc.isSameOverlay(o));   // other record objects
    EXPECT_TRUE(o.isSameOverlay(o));
}

// Overlays are the same only by the record objects they hold, place by place; empty overlays
// and empty groups hold none.
TEST_F(PlusTest, OverlaysAreTheSameByTheirRecordObjects)
{
    AdMultiT none, alsoNone;
    EXPECT_TRUE(none.isSameOverlay(alsoNone));
    AdMultiT emptyGroup, otherEmptyGroup;
    emptyGroup.addNew();
    otherEmptyGroup.addNew();
    EXPECT_TRUE(emptyGroup.isSameOverlay(otherEmptyGroup));
    EXPECT_FALSE(emptyGroup.isSameOverlay(none));

    AdDialog r;
    fill(r, "r1", {{1}});
    AdMultiT o;
    ASSERT_EQ(0, o.addRecordAsGroup(r, false));
    ASSERT_EQ(0, o.addRecordAsGroup(r, false));
    EXPECT_TRUE(o.isSameOverlay(o));
    EXPECT_FALSE(o.isSameOverlay(emptyGroup));
    AdMultiT equalContent(o);
    EXPECT_FALSE(o.isSameOverlay(equalContent)) << "equal content is not the same records";
}

TEST_F(PlusTest, NormaliseSplitsASweepBySweepGroupAndSortsByDataID)
{
    AdMultiT o;
    AdMeanT g;
    AdDialog r1, r2, r3;
    fill(r1, "s3", {{1}});
    fill(r2, "S1", {{2}});
    fill(r3, "s2", {{3}});
    g.appendRecord(r1, false);
    g.appendRecord(r2, false);
    g.appendRecord(r3, false);
    g.sweepBySweep = true;
    o.appendGroup(g, false);
    o.normalise();
    ASSERT_EQ(3, o.count());
    EXPECT_STREQ("S1", o.elementAt(0)->first()->data_id);
    EXPECT_STREQ("s2", o.elementAt(1)->first()->data_id);
    EXPECT_STREQ("s3", o.elementAt(2)->first()->data_id);
    for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(1, o.elementAt(i)->count());
        EXPECT_FALSE(o.elementAt(i)->sweepBySweep);
    }
}

TEST_F(PlusTest, DataIDOrderFoldsCaseAndPutsPrefixesFirst)
{
    EXPECT_EQ(0, compareDataIDs("abc", "ABC"));
    EXPECT_LT(compareDataIDs("ab", "abc"), 0);
    EXPECT_GT(compareDataIDs("abd", "ABC"), 0);
    EXPECT_EQ(12, dataIDNumber("12-15", true));
    EXPECT_EQ(15, dataIDNumber("12-15", false));
    EXPECT_EQ(0, dataIDNumber("1215", true));
}

// A sweep number is the integer a data ID's part begins with, letters after it or not: "12-3a"
// is sweep 3 (it read as 0, so the overlay's data ID ran from 12 to 0).
TEST_F(PlusTest, DataIDNumberReadsTheIntegerAPartBeginsWith)
{
    const struct {
        const char* id;
        bool before;
        int number;
    } cases[] = {
        {"12-3a", false, 3},   {"12b-3", true, 12},  {" 8-9", true, 8},    {"8- 9", false, 9},
        {"7--2", false, -2},   {"x-5", true, 0},     {"-4", true, 0},      {"-4", false, 4},
        {"c01s-0012", false, 12}, {"5-", false, 0},  {"0123456-89X", false, 89},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.number, dataIDNumber(c.id, c.before)) << c.id << (c.before ? " before" : " after");
}

TEST_F(PlusTest, SharedWindowsOpenWithTheirTitles)
{
    AdDialogMean& mean = sharedAdDialogMean();
    EXPECT_EQ(&mean, &sharedAdDialogMean());
    ASSERT_EQ(0, mean.openAtLaunch(QStringLiteral("Average")));
    EXPECT_EQ(QStringLiteral("Average"), mean.window()->title());
    EXPECT_FALSE(mean.window()->isVisibleNS());
    AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
    ASSERT_EQ(0, multi.openAtLaunch(QStringLiteral("MultiSweep")));
    EXPECT_EQ(QStringLiteral("MultiSweep"), multi.window()->title());
}

TEST_F(PlusTest, AddToGroupTookARecordWithFewerChannels)
{
    AdDialogMultiSweep multi;
    AdDialog two, one, longer, otherUnits;
    fill(two, "a1", {{1, 2}, {3, 4}});
    fill(one, "a2", {{5, 6}});
    fill(longer, "a3", {{1, 2, 3}, {4, 5, 6}});
    fill(otherUnits, "a4", {{1, 2}, {3, 4}}, 6);
    ASSERT_EQ(0, multi.addSweep(two, false));
    for (AdDialog* r : {&one, &longer, &otherUnits}) {
        EXPECT_EQ(256, multi.addToGroup(*r, 0));
        EXPECT_EQ(1, multi.groups.data()->count());
    }
    multi.currentGroup = 0;
    ASSERT_NE(nullptr, multi.channelData(1));
    EXPECT_EQ(4, multi.channelData(1)[1]);
}

TEST_F(PlusTest, PlainOverlayWindowListedNoTraces)
{
    AdDialogMultiSweep multi;
    EXPECT_TRUE(multi.isTraceListed({0, -1}));
    EXPECT_TRUE(multi.isTraceListed({2, 1}));
    EXPECT_FALSE(multi.isTraceDimmed({0, -1}));
}

// The overlay window has no samples of its own: the Igor Pro export sends each group as a wave
// of its own, numbered from 1, and the graph lists them all.
TEST_F(PlusTest, OverlayIgorExportSentNoTraceInsteadOfOneWavePerGroup)
{
    const AdIgorExportSettings savedSettings = adIgorExportSettings();
    adIgorExportSettings() = AdIgorExportSettings{};
    FakeIgor igor;
    HostGuard guard(&igor);

    AdDialogMultiSweep multi;
    EXPECT_EQ(0, adExportRecordToIgor(multi, QString(), nullptr));   // no group: nothing sent
    EXPECT_TRUE(igor.commands.isEmpty());

    AdDialog s1, s2, s3;
    fill(s1, "12", {{1, 2, 3, 4}});
    fill(s2, "13", {{5, 6, 7, 8}});
    fill(s3, "14", {{9, 9, 9, 9}});
    for (AdDialog* s : {&s1, &s2, &s3})
        ASSERT_EQ(0, multi.addSweep(*s, false));
    ASSERT_EQ(3, multi.groups.count());
    multi.currentGroup = 1;
    // The wave file goes to the same scratch path for each send: keep a copy of each.
    QTemporaryDir keep;
    QStringList loaded;
    igor.onLoad = [&](const QString& path) {
        const QString copy = keep.filePath(QStringLiteral("w%1.ibw").arg(loaded.size()));
        QFile::copy(path, copy);
        loaded << copy;
    };
    ASSERT_EQ(0, adExportRecordToIgor(multi, QString(), nullptr));
    EXPECT_EQ(1, multi.currentGroup);
    ASSERT_EQ(3, loaded.size()) << igor.commands.join("\n").toStdString();
    // Igor Pro names take "_" for the "-" of the overlay's data ID.
    const QString id = multi.dataIDString().replace(u'-', u'_');
    const QString w = QStringLiteral("ad%1_1").arg(id);
    // The graph shows the first group; each further one is appended with its colour and line size.
    const QString all = igor.commands.join(";");
    const QString display = QStringLiteral("Display/L %1 as \"plot%2\"").arg(w + "1", id);
    EXPECT_EQ(1, all.count(display)) << all.toStdString();
    const RGB16 c = adWindowSettings().channelColors[0];
    const QString colour = QStringLiteral("=(%1,%2,%3)").arg(c.red).arg(c.green).arg(c.blue);
    for (int g = 1; g <= 3; ++g) {
        const QString wave = w + QString::number(g);
        EXPECT_EQ(g == 1 ? 0 : 1, all.count(QStringLiteral("AppendToGraph/L %1;").arg(wave))) << g;
        EXPECT_EQ(1, all.count(QStringLiteral("ModifyGraph rgb(%1)%2,lsize=0.1").arg(wave, colour))) << g;
    }
    EXPECT_EQ(2, all.count(QStringLiteral("AppendToGraph")));

    // Igor Pro's own reader: each wave holds its group's samples (one linear map of the counts).
    const QString out = pypeer::run(QStringLiteral("import sys\n"
                                                   "from igor.binarywave import load\n"
                                                   "for p in sys.argv[1:]:\n"
                                                   "    w = load(p)['wave']\n"
                                                   "    print(w['wave_header']['bname'].decode(), *[repr(float(v)) for v in w['wData']])\n"),
                                    loaded);
    const QStringList lines = out.trimmed().split('\n');
    ASSERT_EQ(3, lines.size()) << out.toStdString();
    std::vector<std::vector<double>> waves;
    for (int g = 0; g < 3; ++g) {
        QStringList f = lines[g].split(' ');
        ASSERT_EQ(5, f.size()) << lines[g].toStdString();
        EXPECT_EQ(w + QString::number(g + 1), f.takeFirst());
        waves.emplace_back();
        for (const QString& v : f)
            waves.back().push_back(v.toDouble());
    }
    const double a = waves[0][1] - waves[0][0];   // one count
    ASSERT_NE(0.0, a);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(waves[0][0] + double(i) * a, waves[0][i], 1e-6 * std::fabs(a)) << i;
        EXPECT_NEAR(waves[0][i] + 4 * a, waves[1][i], 1e-6 * std::fabs(a)) << i;
        EXPECT_NEAR(waves[0][0] + 8 * a, waves[2][i], 1e-6 * std::fabs(a)) << i;
    }
    adIgorExportSettings() = savedSettings;
}

namespace {

// Settings no fresh detector has, so that a target holding them took them from the source.
void setUnusualDetection(EventDetect& d)
{
    d.chan = 1;
    d.wholeData = true;
    d.dispMode = 5;
    d.baseline.baselineMethod = 2;
    d.baseline.baselineLimitMsec = 37.5;
    d.sets[2].usesw = true;
    d.sets[2].detectThresReal = -3.25f;
    d.sets[2].trigNoise = true;
    d.sets[0].usesw = false;
}

void expectUnusualDetection(const EventDetect& d)
{
    EXPECT_EQ(1, d.chan);
    EXPECT_TRUE(d.wholeData);
    EXPECT_EQ(5, d.dispMode);
    EXPECT_EQ(2, d.baseline.baselineMethod);
    EXPECT_DOUBLE_EQ(37.5, d.baseline.baselineLimitMsec);
    EXPECT_TRUE(d.sets[2].usesw);
    EXPECT_FLOAT_EQ(-3.25f, d.sets[2].detectThresReal);
    EXPECT_TRUE(d.sets[2].trigNoise);
    EXPECT_FALSE(d.sets[0].usesw);
    // Settings only: the detected events stay with the source.
    for (const EventDetectSet& s : d.sets)
        EXPECT_EQ(0, s.events.count());
}

} // namespace

// The average, the overlay and a record copy detect events as their source would; a source
// without a detector gives them none.
TEST_F(PlusTest, AverageOverlayAndCopyTakeTheSourcesEventDetectionSettings)
{
    struct Target {
        const char* name;
        std::function<const EventDetect*(AdDialog&, std::unique_ptr<AdDialog>&)> take;
    };
    AdDialogMean mean;
    AdDialogMultiSweep multi;
    const Target targets[] = {
        {"average", [&](AdDialog& s, std::unique_ptr<AdDialog>&) -> const EventDetect* {
             mean.requestClose();
             EXPECT_EQ(0, mean.addSweep(s, false));
             return mean.eventDetect.get();
         }},
        {"overlay", [&](AdDialog& s, std::unique_ptr<AdDialog>&) -> const EventDetect* {
             multi.groups.deleteAll();
             multi.eventDetect.reset();
             EXPECT_EQ(0, multi.addSweep(s, false));
             return multi.eventDetect.get();
         }},
        {"copy", [&](AdDialog& s, std::unique_ptr<AdDialog>& keep) -> const EventDetect* {
             keep = std::make_unique<AdDialog>(s);
             return keep->eventDetect.get();
         }},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        std::unique_ptr<AdDialog> keep;
        AdDialog plain;
        fill(plain, "3", {{1, 2, 3}, {4, 5, 6}});
        EXPECT_EQ(nullptr, t.take(plain, keep));

        AdDialog source;
        fill(source, "4", {{1, 2, 3}, {4, 5, 6}});
        source.eventDetect = std::make_unique<EventDetect>();
        setUnusualDetection(*source.eventDetect);
        adfix::addDetectedEvent(*source.eventDetect, 2, 1);
        const EventDetect* got = t.take(source, keep);
        ASSERT_NE(nullptr, got);
        EXPECT_NE(source.eventDetect.get(), got);
        expectUnusualDetection(*got);
        EXPECT_EQ(1, source.eventDetect->sets[2].events.count());
    }
}

// Emptying a window takes its detected events with its samples: the average window, hidden
// after a transfer, does not draw the last average's events over the next average, and a window
// whose data are let go keeps no events of them.
TEST_F(PlusTest, EmptiedWindowsKeepNoDetectedEvents)
{
    AdDialogMean mean;
    AdDialog source;
    fill(source, "4", {{1, 2, 3, 4, 5, 6}});
    ASSERT_EQ(0, mean.addSweep(source, false));
    EventDetect& d = mean.ensureEventDetect();
    adfix::addDetectedEvent(d, 0, 2);
    ASSERT_TRUE(mean.hasDetectedEvents());
    mean.hide();
    EXPECT_EQ(0u, mean.count);
    EXPECT_FALSE(mean.hasDetectedEvents());
    EXPECT_FALSE(d.resultsValid);

    adfix::addDetectedEvent(source.ensureEventDetect(), 1, 3);
    ASSERT_TRUE(source.hasDetectedEvents());
    EXPECT_EQ(0, source.releaseData());
    EXPECT_FALSE(source.databuf_valid);
    EXPECT_FALSE(source.hasDetectedEvents());
}

TEST_F(PlusTest, HeaderWithEventsTouchesNoDetectorWhenThereIsNothingToTake)
{
    AdDialog source;
    fill(source, "5", {{1, 2, 3}});
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    // Without a detector the settings record is left as the caller filled it.
    EventDetectRec rec;
    std::memset(static_cast<void*>(&rec), 0xA5, sizeof rec);
    source.putHeaderWithEvents(&h.eh, &rec);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof rec, [](unsigned char b) { return b == 0xA5; }));

    // No record: the header alone is read and no detector is made.
    AdDialog target;
    EXPECT_EQ(0, target.getHeaderWithEvents(&h.eh, nullptr));
    EXPECT_EQ(QStringLiteral("5"), target.dataIDString());
    EXPECT_EQ(nullptr, target.eventDetect);

    // A header that does not read is refused before the settings are applied.
    EventDetect d;
    setUnusualDetection(d);
    d.getParamToRec(rec, true);
    AdConvHeader bad;
    std::memset(&bad, 0, sizeof bad);
    AdDialog refused;
    EXPECT_NE(0, refused.getHeaderWithEvents(&bad.eh, &rec));
    EXPECT_EQ(nullptr, refused.eventDetect);

    // A good header with a record makes the detector and applies it.
    EXPECT_EQ(0, refused.getHeaderWithEvents(&h.eh, &rec));
    ASSERT_NE(nullptr, refused.eventDetect);
    expectUnusualDetection(*refused.eventDetect);
}

namespace {

// Measure 0 of `r`: the maximum of channel 0 between 3 and 8 ms over a baseline from 0 to 2 ms
// (samples 30-80 and 0-20 at 0.1 ms), the other measures off.
void plateauMeasure(AdDialog& r) { fixtures::singleSampleMax(r, 0, 2, 3, 5); }

// 100 samples at 0.1 ms: 0, with `level` over samples 40-60.
std::vector<int16_t> plateau(int16_t level)
{
    std::vector<int16_t> x(100, 0);
    for (int i = 40; i <= 60; ++i)
        x[size_t(i)] = level;
    return x;
}

// The measure taken on a record that holds the given samples itself.
double measuredOn(const std::vector<int16_t>& x)
{
    AdDialog reference;
    fill(reference, "ref0001", {x});
    plateauMeasure(reference);
    EXPECT_EQ(0, reference.peak(0)->measure());
    return reference.peak(0)->measuredValue();
}

// Two measured sweeps whose plateaus of 100 and 300 counts average to 200.
struct PlateauSweeps {
    AdDialog a, b;
    PlateauSweeps()
    {
        fill(a, "c01s0001", {plateau(100)});
        fill(b, "c01s0002", {plateau(300)});
        plateauMeasure(a);
        plateauMeasure(b);
    }
};

} // namespace

// The average window measured its peaks on the first sweep only: after a second sweep its
// measures still gave the first sweep's values.
TEST_F(PlusTest, AverageMeasuredItsPeaksOnTheFirstSweepOnly)
{
    AdDialogMean mean;
    PlateauSweeps s;
    AdDialog &a = s.a, &b = s.b;
    ASSERT_EQ(0, a.peak(0)->measure());
    ASSERT_EQ(0, mean.addSweep(a, false));
    ASSERT_EQ(0, mean.addSweep(b, false));
    const double truth = measuredOn(plateau(200));
    ASSERT_GT(truth, measuredOn(plateau(100)) * 1.5);
    EXPECT_TRUE(mean.peak(0)->resultValid);
    EXPECT_DOUBLE_EQ(truth, mean.peak(0)->measuredValue());
}

// Adding a record to an overlay group left the window's measures on the group's old mean.
TEST_F(PlusTest, OverlayGroupKeptItsPeaksOfTheOldMean)
{
    AdDialogMultiSweep multi;
    PlateauSweeps s;
    ASSERT_EQ(0, multi.addSweep(s.a, false));
    multi.currentGroup = 0;
    ASSERT_EQ(0, multi.peak(0)->measure());
    ASSERT_EQ(0, multi.addToGroup(s.b, 0));
    EXPECT_DOUBLE_EQ(measuredOn(plateau(200)), multi.peak(0)->measuredValue());
}

namespace {

// An overlay that lists group 1 and dims group 0, as the record browser chooses its traces.
struct DimmingOverlay : AdDialogMultiSweep {
    bool isTraceListed(const SweepParam& t) const override { return t.group == 1; }
    bool isTraceDimmed(const SweepParam& t) const override { return t.group == 0; }
};

// Two groups of flat sweeps at -1000 and +1000 counts, shown from -2000 to 2000 counts: drawn
// into a 200 x 100 image, +1000 lies on row 25 and -1000 on row 75.
QImage drawnOverlay(AdDialogMultiSweep& multi)
{
    AdDialog a, b;
    fill(a, "p1", {std::vector<int16_t>(200, -1000)});
    fill(b, "p2", {std::vector<int16_t>(200, 1000)});
    EXPECT_EQ(0, multi.addSweep(a, false));
    EXPECT_EQ(0, multi.addSweep(b, false));
    multi.setDisplayRange(0, multi.duration);
    AdConvChannel& ch = multi.channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -2000;
    ch.dispmax = 2000;
    ch.dispsw = true;
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    multi.drawTraces(p, QRectF(0, 0, 200, 100));
    return img;
}

// How far a row's darkest pixel (between the edges) is from white, 0 .. 765.
int rowInk(const QImage& img, int y)
{
    int most = 0;
    for (int x = 10; x < 190; ++x) {
        const QRgb c = img.pixel(x, y);
        most = std::max(most, 765 - qRed(c) - qGreen(c) - qBlue(c));
    }
    return most;
}

int nearRowInk(const QImage& img, int y)
{
    return std::max({rowInk(img, y - 1), rowInk(img, y), rowInk(img, y + 1)});
}

} // namespace

// The overlay window has no samples of its own: each group's trace is drawn from the group, all
// of them overlaid (nothing at all was drawn).
TEST_F(PlusTest, OverlayWindowDrewNoTraceOfItsGroups)
{
    AdDialogMultiSweep multi;
    const QImage img = drawnOverlay(multi);
    EXPECT_GT(nearRowInk(img, 25), 200);
    EXPECT_GT(nearRowInk(img, 75), 200);
    EXPECT_EQ(0, rowInk(img, 50));
    EXPECT_EQ(0, multi.currentGroup);   // the current trace is kept
}

// A dimmed trace is drawn at 0.3 opacity under the listed ones in the full colour.
TEST_F(PlusTest, DimmedOverlayTracesAreDrawnFaint)
{
    DimmingOverlay multi;
    const QImage img = drawnOverlay(multi);
    const QColor colour = adChannelColor(0);
    const int full = 765 - colour.red() - colour.green() - colour.blue();
    ASSERT_GT(full, 100);
    EXPECT_NEAR(full, nearRowInk(img, 25), 30);          // group 1, listed
    EXPECT_NEAR(0.3 * full, nearRowInk(img, 75), 30);    // group 0, dimmed
}

// The peak marks of an overlay of two groups: each group's level line at its own plateau (only
// the current group's was drawn); the window's measure is left as it was.
TEST_F(PlusTest, OverlayMarkedThePeakOfOneGroupOnly)
{
    AdDialogMultiSweep multi;
    PlateauSweeps s;
    ASSERT_EQ(0, multi.addSweep(s.a, false));
    ASSERT_EQ(0, multi.addSweep(s.b, false));
    multi.setDisplayRange(0, multi.duration);
    AdConvChannel& ch = multi.channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -100;
    ch.dispmax = 400;
    multi.currentGroup = 0;
    ASSERT_EQ(0, multi.peak(0)->measure());
    const double before = multi.peak(0)->measuredValue();
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawAdPeakMarks(multi, p, QRectF(0, 0, 200, 100), -1, false, true, false, Qt::black);
    }
    // Counts -100 .. 400 over 100 rows: 100 counts on row 60, 300 on row 20; the search window
    // (samples 30-80 of 100) spans x 60 .. 160.
    auto inkAt = [&](int y) {
        int most = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            const QRgb c = img.pixel(110, y + dy);
            most = std::max(most, 765 - qRed(c) - qGreen(c) - qBlue(c));
        }
        return most;
    };
    EXPECT_GT(inkAt(60), 40);
    EXPECT_GT(inkAt(20), 40);
    EXPECT_EQ(0, inkAt(40));
    EXPECT_EQ(0, multi.currentGroup);
    EXPECT_DOUBLE_EQ(before, multi.peak(0)->measuredValue());
}

// A record browser's group may hold sweeps of other lengths; shown sweep by sweep, a shorter
// sweep is offered with the window's longer sample count. The average refuses it as a sweep
// that does not match (it read past the sweep's end), whether it is the first or a later one,
// and takes the longer sweep and the group's mean.
TEST_F(PlusTest, AverageRefusesAShownSweepShorterThanItsSampleCount)
{
    AdDialogMultiSweep overlay;
    AdDialog longer, shorter;
    fill(longer, "c01s0012", {{10, 10, 10, 10}});
    fill(shorter, "c01s0013", {{20, 20}});
    ASSERT_EQ(0, overlay.addSweep(longer, false));
    AdMeanT* group = overlay.groups.elementAt(0);
    ASSERT_EQ(0, group->appendRecord(shorter, false));
    ASSERT_EQ(0, group->computeMean());
    ASSERT_EQ(4, overlay.sampling_num);

    struct Case {
        int32_t sweep;   // the group's shown sweep, -1: its mean
        bool averageHoldsOne;
        statusT status;
        uint32_t count;
        int16_t first, last;   // the average's first and last sample afterwards
    };
    const Case cases[] = {
        {1, false, 256, 0, 0, 0},
        {1, true, 256, 1, 7, 7},
        {0, false, 0, 1, 10, 10},
        {0, true, 0, 2, 8, 8},
        {-1, true, 0, 2, 11, 8},
    };
    for (const Case& c : cases) {
        AdDialogMean mean;
        AdDialog held;
        fill(held, "c01s0011", {{7, 7, 7, 7}});
        if (c.averageHoldsOne) {
            ASSERT_EQ(0, mean.addSweep(held, false));
        }
        const QString comment = mean.commentString();
        group->currentSweep = c.sweep;
        EXPECT_EQ(c.status, mean.addSweep(overlay, false)) << c.sweep << " " << c.averageHoldsOne;
        EXPECT_EQ(c.count, mean.count) << c.sweep << " " << c.averageHoldsOne;
        if (c.status != 0) {
            EXPECT_EQ(comment, mean.commentString()) << c.sweep;
        }
        if (c.count == 0)
            continue;
        ASSERT_NE(nullptr, mean.channelData(0));
        EXPECT_EQ(c.first, mean.channelData(0)[0]) << c.sweep << " " << c.averageHoldsOne;
        EXPECT_EQ(c.last, mean.channelData(0)[3]) << c.sweep << " " << c.averageHoldsOne;
    }
}

// The count goes into the three characters after the comment's first "n="; a comment with
// fewer there keeps its text and only gains the sweep's data ID.
TEST_F(PlusTest, AverageCommentWithAShortCountFieldOnlyGainsTheDataID)
{
    AdDialogMean mean;
    AdDialog a, b;
    fill(a, "A", {{1, 2}});
    fill(b, "B", {{1, 2}});
    ASSERT_EQ(0, mean.addSweep(a, false));
    mean.setStatusText(QStringLiteral("xx n=1"));
    ASSERT_EQ(0, mean.addSweep(b, false));
    EXPECT_EQ(QStringLiteral("xx n=1 B"), mean.commentString());
    EXPECT_EQ(2u, mean.count);
}

// Edit › Log on the Average window writes the average's summary; with "clear after log" set the
// average is then emptied and hidden and the window its sweep came from comes to the front, and
// without it the average stays as it was.
TEST_F(PlusTest, AverageWrittenToTheLogIsClearedWhenSetTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("logged.dta");
    const adfix::Packet firstPacket = adfix::rampPacket("log00001", 0);
    adfix::writeFile(path, {firstPacket, adfix::rampPacket("log00002", 10)});
    AdDialogMean& mean = sharedAdDialogMean();
    if (!mean.isOpen()) {
        ASSERT_EQ(0, mean.openAtLaunch(QStringLiteral("Average")));   // as the program's launch does
    }
    const bool keptClearAfterLog = mean.clearAfterLog;
    auto shown = [](AdDialog& w) { return w.isOpen() && w.window() && w.window()->isVisibleNS(); };
    for (const bool clearAfterLog : {false, true}) {
        SCOPED_TRACE(clearAfterLog ? "clear after log" : "kept after log");
        auto* source = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(source, &loc));
        source->averageCount = 1;
        source->action(AdDialog::kTagAverage);
        ASSERT_EQ(1u, mean.count);
        ASSERT_TRUE(shown(mean));
        // Another record window comes between the source and the average, so that the source
        // comes forward only when it is brought there.
        auto* other = new AdDialogOffline(false, true);
        PacketLocation second(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(firstPacket)));
        ASSERT_EQ(0, readRawAdData(other, &second));
        windowT::select(other);
        windowT::select(&mean);
        ASSERT_EQ(mean.window(), ApplicationNS::shared()->frontWindow());
        const QString summary = mean.headerText();
        const QString comment = mean.commentString();
        ASSERT_FALSE(comment.isEmpty());

        mean.clearAfterLog = clearAfterLog;
        cstring text;
        messageT log;
        log.code = cmd::logText;
        log.value1 = reinterpret_cast<int64_t>(&text);
        EXPECT_EQ(0, mean.doCommand(&log));
        EXPECT_EQ(summary, QString::fromUtf8(text.text()));
        EXPECT_EQ(clearAfterLog ? 0u : 1u, mean.count);
        EXPECT_EQ(!clearAfterLog, shown(mean));
        EXPECT_EQ(clearAfterLog ? QString() : comment, mean.commentString());
        EXPECT_EQ(clearAfterLog ? source->window() : mean.window(), ApplicationNS::shared()->frontWindow());
        mean.hide();
        delete other;
        delete source;
    }
    mean.clearAfterLog = keptClearAfterLog;
}

// The Average window's first sweep shows it with the source's grid and peak switches, and its own
// legend leaves out the controls that would hand the average to itself (the Average button and
// count, the sweep stepper, the page and overlay counts and Average-to-MultiSweep), keeping the
// copy to layout and the MultiSweep button.
TEST_F(PlusTest, AverageWindowTakesTheSourcesSwitchesAndHidesItsTransferControls)
{
    AdDialogMean& mean = sharedAdDialogMean();
    if (!mean.isOpen()) {
        ASSERT_EQ(0, mean.openAtLaunch(QStringLiteral("Average")));
    }
    mean.hide();
    struct Case {
        bool grid, peak;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.grid ? "grid" : "peak");
        AdDialog source;
        fill(source, "c01s0007", {{1, 2, 3, 4}});
        source.isGrid = c.grid;
        source.isPeak = c.peak;
        mean.isGrid = !c.grid;
        mean.isPeak = !c.peak;
        ASSERT_EQ(0, mean.addSweep(source, false));
        EXPECT_TRUE(mean.window()->isVisibleNS());
        EXPECT_EQ(c.grid, mean.isGrid);
        EXPECT_EQ(c.peak, mean.isPeak);
        for (int64_t tag : {AdDialog::kTagAverage, AdDialog::kTagAverageCount, AdDialog::kTagSweep,
                            AdDialog::kTagLayoutPageCount, AdDialog::kTagMultiSweepCount, AdDialog::kTagAverageToMulti})
            EXPECT_TRUE(mean.viewWithTag(tag) && mean.isControlHidden(tag)) << tag;
        for (int64_t tag : {AdDialog::kTagCopyToLayout, AdDialog::kTagMultiSweep})
            EXPECT_TRUE(mean.viewWithTag(tag) && !mean.isControlHidden(tag)) << tag;
        EXPECT_EQ(&source, mean.lastSource);
        mean.hide();
        EXPECT_FALSE(mean.window()->isVisibleNS());
        EXPECT_EQ(0u, mean.count);
    }
}
