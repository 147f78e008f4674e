// The event-ensemble model and its keyed archive: fixtures are object graphs written out key by
// key as the Mac's archiver lays them down, so the decoder is checked against the stored form
// and not only against its own encoder.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "platform/archive/keyedArchive.h"
#include "tests/support/damagedInputs.h"
#include "tests/support/pythonPeer.h"
#include "core/pref.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

QVariantMap obj(const QStringList& classes, const QVariantMap& members)
{
    QVariantMap m = members;
    m.insert("$classname", classes.first());
    m.insert("$classes", classes);
    return m;
}

QVariantMap event(double lapse, double peak)
{
    return obj({"EventEnsembleEvent", "NSObject"},
               {{"dict", QVariantMap{{"lapseSec", lapse}, {"peakVal", peak}, {"startSec", lapse - 0.1},
                                     {"endSec", lapse + 0.3}}}});
}

QVariantMap detectSet(const QString& name, const QVariantList& events, const QString& unit = "mV")
{
    return obj({"EventEnsembleDetectSet", "NSObject"},
               {{"events", events}, {"name", name}, {"yunitTitle", unit},
                {"dict", QVariantMap{{"setID", 0}, {"waveformF32_baseline", QByteArray(8, '\0')}}}});
}

QVariantMap chan(const QString& id, const QString& name, const QVariantList& sets)
{
    return obj({"EventEnsembleChan", "NSObject"},
               {{"detectSets", sets}, {"dict", QVariantMap{{"dataTypeID", id}, {"name", name}}}});
}

QVariantMap cell(const QVariantMap& channels, const QVariantMap& roiInfo = {})
{
    QVariantMap m{{"channels", channels}};
    if (!roiInfo.isEmpty())
        m.insert("roiInfo", roiInfo);
    return obj({"EventEnsembleCell", "NSObject"}, m);
}

QVariantMap exp(const QString& name, double duration, const QVariantList& periods, const QVariantList& cells)
{
    return obj({"EventEnsembleExp", "NSObject"},
               {{"name", name}, {"totalDurationSec", duration}, {"periods", periods}, {"cells", cells}});
}

// One experiment of 10 s with a boundary at 4 s, two cells, channel "ad" with two sets.
QVariantMap fixtureEnsemble()
{
    const QVariantList setA{event(1.0, 2.0), event(3.0, -5.0), event(6.0, 1.0)};
    const QVariantList setB{event(5.0, 1.0)};
    const QVariantMap c1{{"ad", chan("ad", "Vm", {detectSet("event detect set[1]", setA),
                                                  detectSet("event detect set[2]", setB)})}};
    const QVariantMap c2{{"ad", chan("ad", "Vm", {detectSet("event detect set[1]", {event(8.0, 9.0)}),
                                                  detectSet("event detect set[2]", {})})}};
    const QVariantList sets{QVariantMap{{"dataTypeID", "ad"}, {"setIdx", 0}, {"name", "fast"}},
                            QVariantMap{{"dataTypeID", "ad"}, {"setIdx", 1}, {"name", "ad[2]"}}};
    return obj({"EventEnsemble", "NSObject"},
               {{"exps", QVariantList{exp("cell A", 10.0, {4.0},
                                          {cell(c1, {{"roiID", 0}, {"rectPix", "{{0, 0}, {4, 2}}"},
                                                     {"pixSizeUm", "{0.5, 0.25}"}, {"isOval", true}}),
                                           cell(c2)})}},
                {"periodNames", QStringList{"control", "drug", "wash"}},
                {"isHistoNormalize", true},
                {"usePeriod2", false},
                {"maxAmpThres1", 0.0},
                {"lineWidthDotPlot", 3.0},
                {"params", QVariantMap{{"freqFilterWhichEventSet", 0}, {"freqFilterWhichPeriod", 0},
                                       {"freqFilterHz", 0.0}, {"detectSets", sets}}},
                {"waveformParams", QVariantMap{{"alignMethod", 2}, {"isBaselineSubtraction", false}}},
                {"windowSize", "{640, 480}"}});
}

std::unique_ptr<EventEnsemble> decode(const QVariant& root, statusT* st = nullptr)
{
    std::unique_ptr<EventEnsemble> e;
    const statusT s = EventEnsemble::fromArchive(keyedArchive(root), &e);
    if (st)
        *st = s;
    return e;
}

class EventEnsembleTest : public ::testing::Test {
protected:
    void SetUp() override { clearPrefs(); }
    void TearDown() override { clearPrefs(); }
    static void clearPrefs()
    {
        for (const char* k :
             {"EventEnsembleIsHistoNormalize", "EventEnsembleIsHistoCumulative", "EventEnsembleUsePeriod1",
              "EventEnsembleUsePeriod2", "EventEnsembleUsePeriod3", "EventEnsembleUsePeriod4",
              "EventEnsemble_lineWidthDotPlot", "EventEnsemble_lineWidthLinePlot", "EventEnsemble_lineWidthWaveform",
              "EventEnsembleWaveformParams", "EventEnsembleHistoBinN", "EventEnsembleHistoBinW",
              "EventEnsemble_freqFilterWhichPeriod", "EventEnsembleClusterAnalysisPrefs",
              "EventEnsembleClusterAnalysisWaveformPrefs", "EventEnsembleWaveformIsBaselineSubtraction",
              "EventEnsembleWaveformAlignMethod"})
            Pref(k).setValue(QVariant());
    }
};

} // namespace

TEST_F(EventEnsembleTest, DecodesTheStoredTree)
{
    statusT st = -1;
    auto e = decode(fixtureEnsemble(), &st);
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->exps.size(), 1u);
    const auto& x = e->exps[0];
    EXPECT_EQ(x->name, "cell A");
    EXPECT_EQ(x->cells.size(), 2u);
    EXPECT_EQ(x->periodN(), 2);
    EXPECT_EQ(e->periodName(1), "drug");
    EXPECT_EQ(e->periodName(5), "period 6");
    EXPECT_EQ(e->detectSetN(), 2);
    EXPECT_EQ(e->eventSetName(0), "fast");
    EXPECT_EQ(e->eventSetName(7), "set 8");
    EXPECT_TRUE(e->usePeriod(0));   // missing: on
    EXPECT_FALSE(e->usePeriod(1));
    EXPECT_FALSE(e->usePeriod(4));
    EXPECT_TRUE(variantBoolValue(e->isHistoNormalize));
    EXPECT_FALSE(variantBoolValue(e->isHistoCumulative));
    EXPECT_DOUBLE_EQ(e->lineWidthDotPlot, 3.0);
    EXPECT_DOUBLE_EQ(e->lineWidthLinePlot, 1.0);   // from the preference default
    EXPECT_DOUBLE_EQ(e->lineWidthWaveform, 0.5);
    EXPECT_DOUBLE_EQ(Pref("EventEnsemble_lineWidthWaveform").value().toDouble(), 0.5);
    EXPECT_EQ(e->windowSize(), vec2<double>(640, 480));
    ASSERT_TRUE(e->plot1);
    EXPECT_EQ(e->plot1->ensemble, e.get());
    ASSERT_TRUE(e->clusterAnalysis);
    EXPECT_EQ(e->clusterAnalysis->ensemble, e.get());

    const auto c = x->cells[0];
    EXPECT_EQ(c->roiID(), 0);
    EXPECT_EQ(x->cells[1]->roiID(), -1);
    EXPECT_TRUE(c->isOval());
    const rectT<double> um = c->roiUm();
    EXPECT_DOUBLE_EQ(um.s.x, 2.0);
    EXPECT_DOUBLE_EQ(um.s.y, 0.5);
    EXPECT_EQ(x->cells[1]->roiUm().s, vec2<double>(0, 0));
    EXPECT_EQ(c->detectChan(0, e.get())->name(), "Vm");
    EXPECT_EQ(c->detectSet(1, e.get())->events.size(), 1u);
    EXPECT_FALSE(c->detectSet(2, e.get()));
    EXPECT_FALSE(c->detectSet(-1, e.get()));
    EXPECT_EQ(x->yunitTitle(0, e.get()), "mV");
}

TEST_F(EventEnsembleTest, CountsEventsPerPeriodSetThresholdAndCluster)
{
    auto e = decode(fixtureEnsemble());
    ASSERT_TRUE(e);
    const EventEnsembleClusterIDs all(-1, -1);
    // Set 0: events at 1, 3 (cell 1), 6 (cell 1) and 8 (cell 2); boundary at 4 s.
    EXPECT_EQ(e->eventNduringPeriod(0, 0, all), 2);
    EXPECT_EQ(e->eventNduringPeriod(1, 0, all), 2);
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, all), 4);
    EXPECT_EQ(e->eventNduringPeriod(2, 0, all), 0);   // not a period of this experiment
    EXPECT_EQ(e->eventNduringPeriod(1, 1, all), 1);
    // The threshold applies to the absolute peak: -5 passes 5 and fails 6.
    e->maxAmpThres1 = 5;
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, all), 2);
    e->maxAmpThres1 = 6;
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, all), 1);
    e->maxAmpThres1 = 0;
    // Cluster filter (-1, 2): only the event-parameter cluster counts.
    auto& events = e->exps[0]->cells[0]->channels["ad"]->detectSets[0]->events;
    events[0]->eventParamClusterID = 2;
    events[0]->waveformClusterID = 7;
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(-1, 2)), 1);
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(7, -1)), 1);
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(0, 2)), 0);
    // Frequency filter: cells whose set 0 has at least 0.25 Hz over the whole record (10 s):
    // cell 1 has 3 events (0.3 Hz), cell 2 one (0.1 Hz).
    e->setFreqFilterHz(0.25);
    e->setFreqFilterWhichPeriod(-1);
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, all), 3);
    // Over period 0 (0-4 s) cell 1 has 2 events: 0.5 Hz.
    e->setFreqFilterWhichPeriod(0);
    e->setFreqFilterHz(0.6);
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, all), 0);
}

TEST_F(EventEnsembleTest, PeriodsOfAnExperiment)
{
    EventEnsembleExp x;
    x.totalDurationSec = 10;
    EXPECT_EQ(x.periodN(), 1);
    EXPECT_EQ(x.period(0), vec2<double>(0, 10));
    x.periods = {2.0, 5.0};
    struct Case {
        int64_t i;
        vec2<double> p;
        bool valid;
    } cases[] = {{0, {0, 2}, true}, {1, {2, 5}, true}, {2, {5, 10}, true}, {3, {0, 10}, false},
                 {7, {0, 10}, false}, {-1, {0, 10}, true}, {-2, {0, 10}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(x.period(c.i), c.p) << c.i;
        EXPECT_EQ(x.isPeriodIndexValid(c.i), c.valid) << c.i;
    }
    x.setPeriod(7.5, 4);
    ASSERT_EQ(x.periods.size(), 5);
    EXPECT_EQ(x.periods[2].toDouble(), 0.0);
    EXPECT_EQ(x.periods[4].toDouble(), 7.5);
    EXPECT_EQ(x.period(3), vec2<double>(0, 10));   // a padded boundary of 0 reads as the end
    EXPECT_EQ(x.outlineViewString("end1"), "2 s");   // the end of period 0
    EXPECT_EQ(x.outlineViewString("end2"), "5 s");
    EXPECT_EQ(x.outlineViewString("allEnd"), "10 s");
    EXPECT_EQ(x.outlineViewString("roiN"), "0");
    EXPECT_TRUE(x.outlineViewString("other").isNull());
    x.periods = {2.0};
    EXPECT_EQ(x.outlineViewString("end3"), "-");
}

// Period ends are typed into the ensemble window's rows in any order and sign: whatever the
// window stores, the saved file opens again with the same boundaries, periods and counts.
TEST_F(EventEnsembleTest, PeriodEndsTheWindowStoresReadBack)
{
    auto e = decode(fixtureEnsemble());
    ASSERT_TRUE(e);
    EventEnsembleExp& x = *e->exps[0];
    const struct {
        const char* what;
        std::vector<std::pair<double, int64_t>> typed;   // (seconds, period end index)
        QVariantList periods;
    } cases[] = {
        {"a second end before the first", {{12.0, 0}, {5.0, 1}}, {12.0, 5.0}},
        {"a negative end", {{-1.0, 0}}, {-1.0}},
        {"a third end past a padded second", {{8.0, 0}, {3.0, 2}}, {8.0, 0.0, 3.0}},
        {"ends that are not numbers change nothing",
         {{6.0, 0}, {std::numeric_limits<double>::infinity(), 0}, {std::nan(""), 1}},
         {6.0}},
    };
    for (const auto& c : cases) {
        x.periods = {4.0};
        for (const auto& [sec, index] : c.typed)
            x.setPeriod(sec, index);
        EXPECT_EQ(x.periods, c.periods) << c.what;
        std::unique_ptr<EventEnsemble> back;
        ASSERT_EQ(EventEnsemble::fromArchive(e->archivedData(), &back), kNoErr) << c.what;
        ASSERT_TRUE(back) << c.what;
        const EventEnsembleExp& y = *back->exps[0];
        EXPECT_EQ(y.periods, c.periods) << c.what;
        for (int64_t i = -1; i < x.periodN(); ++i) {
            EXPECT_EQ(y.period(i), x.period(i)) << c.what << " period " << i;
            EXPECT_EQ(back->eventNduringPeriod(i, 0, {-1, -1}), e->eventNduringPeriod(i, 0, {-1, -1}))
                << c.what << " period " << i;
        }
    }
    // Known truths of the first case: boundaries 12 and 5 in a 10 s recording. Period 0 is
    // [0, 12), holding the set's events at 1, 3, 6 and 8 s; period 1 [12, 5) holds none; period 2
    // runs from 5 s to the end (10 s), holding 6 and 8 s.
    x.periods = {};
    x.setPeriod(12.0, 0);
    x.setPeriod(5.0, 1);
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::fromArchive(e->archivedData(), &back), kNoErr);
    EXPECT_EQ(back->exps[0]->period(2), vec2<double>(5, 10));
    EXPECT_EQ(back->eventNduringPeriod(0, 0, {-1, -1}), 4);
    EXPECT_EQ(back->eventNduringPeriod(1, 0, {-1, -1}), 0);
    EXPECT_EQ(back->eventNduringPeriod(2, 0, {-1, -1}), 2);
}

TEST_F(EventEnsembleTest, PeriodNamesGrowWithGeneratedNames)
{
    EventEnsemble e;
    EXPECT_EQ(e.periodNames, QStringList({"period 1", "period 2", "period 3"}));
    e.setPeriodName("late", 5);
    EXPECT_EQ(e.periodNames, QStringList({"period 1", "period 2", "period 3", "period 4", "period 5", "late"}));
    EXPECT_TRUE(e.isDirty);
    e.setPeriodName("", 0);
    EXPECT_EQ(e.periodName(0), "period 1");
}

TEST_F(EventEnsembleTest, AdjustDetectSetsKeepsKnownSetsFirstAndNamesByIdentifier)
{
    auto makeExp = [](const QStringList& ids, int setsPerChannel) {
        auto x = std::make_shared<EventEnsembleExp>();
        auto c = std::make_shared<EventEnsembleCell>();
        for (const QString& id : ids) {
            auto ch = std::make_shared<EventEnsembleChan>();
            ch->dict = {{"dataTypeID", id}};
            for (int k = 0; k < setsPerChannel; ++k)
                ch->detectSets.push_back(std::make_shared<EventEnsembleDetectSet>());
            c->channels.insert(id, ch);
        }
        x->cells.push_back(c);
        return x;
    };
    EventEnsemble e;
    EXPECT_FALSE(e.addExp(nullptr));
    EXPECT_FALSE(e.isDirty);
    ASSERT_TRUE(e.addExp(makeExp({"main plot"}, 2)));
    ASSERT_TRUE(e.addExp(makeExp({"main plot"}, 2)));
    EXPECT_TRUE(e.isDirty);
    QVariantList sets = e.detectSets();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].toMap().value("name").toString(), "main plot[1]");
    EXPECT_EQ(sets[1].toMap().value("name").toString(), "main plot[2]");
    EXPECT_EQ(sets[1].toMap().value("setIdx").toInt(), 1);

    // A user's name lasts until the next adjustment; a set known before stays ahead of new ones.
    e.setEventSetName("renamed", 1);
    EXPECT_EQ(e.eventSetName(1), "renamed");
    e.setEventSetName("ignored", 9);
    ASSERT_TRUE(e.addExp(makeExp({"a", "main plot"}, 1)));
    sets = e.detectSets();
    ASSERT_EQ(sets.size(), 3);
    EXPECT_EQ(sets[0].toMap().value("name").toString(), "main plot[1]");
    EXPECT_EQ(sets[1].toMap().value("name").toString(), "main plot[2]");
    EXPECT_EQ(sets[2].toMap().value("name").toString(), "a");
    EXPECT_EQ(e.holdingWaveformDataTypeIDs(), QStringList({"main plot", "main plot", "a", "main plot"}));

    // Removing the first experiments and adjusting drops their sets; the sets that stay follow
    // the channel order of the remaining experiment.
    e.removeObjects({e.exps[0].get(), e.exps[1].get()});
    ASSERT_EQ(e.exps.size(), 1u);
    e.adjustDetectSets();
    sets = e.detectSets();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].toMap().value("name").toString(), "a");
    EXPECT_EQ(sets[1].toMap().value("name").toString(), "main plot");
}

TEST_F(EventEnsembleTest, RoundTripKeepsEveryStoredField)
{
    auto e = decode(fixtureEnsemble());
    ASSERT_TRUE(e);
    e->maxAmpThres3 = 0.1;
    e->exps[0]->setPeriod(7.0, 1);
    e->plot1->plotType = "peakVal";
    e->plot1->detectSetIndex = 1;
    e->plot1->binN = 33;
    e->plot1->binW = 0.25;
    e->plot1->averageInEachCell = true;
    e->plot1->errorBarType = 2;
    e->plot1->readIdentifier("smallestJitter", 513);
    e->clusterAnalysis->clusterN = 5;
    e->clusterAnalysis->varFloor = 0.5f;
    auto param = std::make_shared<EventEnsemblePlotSingle>(e.get());
    param->plotType = "halfWidthSec";
    e->clusterAnalysis->clusterParameters.push_back(param);
    e->clusterAnalysisWaveform->waveformDataPointN = 64;
    e->clusterAnalysisWaveform->waveformsHiddenList = {"YES", "NO"};

    const QByteArray bytes = e->archivedData();
    ASSERT_FALSE(bytes.isEmpty());
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::fromArchive(bytes, &back), 0);
    ASSERT_TRUE(back);
    // Encoding the decoded ensemble gives the same object graph.
    EXPECT_EQ(back->encodeWithCoder(), e->encodeWithCoder());
    EXPECT_EQ(back->exps[0]->periods.size(), 2);
    EXPECT_EQ(back->plot1->plotType, "smallestJitter");
    EXPECT_EQ(back->plot1->tag(), 513);
    EXPECT_EQ(back->plot1->binN, 33);
    EXPECT_TRUE(back->plot1->averageInEachCell);
    EXPECT_EQ(back->plot1->errorBarType, 2);
    EXPECT_EQ(back->clusterAnalysis->clusterN, 5);
    ASSERT_EQ(back->clusterAnalysis->clusterParameters.size(), 1u);
    EXPECT_EQ(back->clusterAnalysis->clusterParameters[0]->plotType, "halfWidthSec");
    EXPECT_EQ(back->clusterAnalysisWaveform->waveformDataPointN, 64);
    EXPECT_EQ(back->clusterAnalysisWaveform->waveformsHiddenList.size(), 2);
    // Thresholds and line widths are stored in single precision.
    EXPECT_EQ(back->maxAmpThres3, double(0.1f));
    // Events come back without cluster numbers, with their dictionaries.
    const auto& ev = back->exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[1];
    EXPECT_EQ(ev->eventParamClusterID, 0);
    EXPECT_DOUBLE_EQ(ev->dict.value("peakVal").toDouble(), -5.0);
    EXPECT_EQ(back->exps[0]->cells[0]->channels["ad"]->detectSets[0]->fullLengthWaveformBaseline().size(), 8);
    // Without a window the stored size is 0, 0.
    EXPECT_EQ(back->windowSize(), vec2<double>(0, 0));
}

TEST_F(EventEnsembleTest, WritesAndReadsAFile)
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath("ensemble.events"));
    auto e = decode(fixtureEnsemble());
    ASSERT_TRUE(e);
    ASSERT_EQ(e->writeFile(url), 0);
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(url, &back), 0);
    EXPECT_EQ(back->encodeWithCoder(), e->encodeWithCoder());

    std::unique_ptr<EventEnsemble> none;
    EXPECT_NE(EventEnsemble::readFile(QUrl::fromLocalFile(dir.filePath("missing.events")), &none), 0);
    EXPECT_FALSE(none);
    // A failed save leaves the file that is there whole.
    EXPECT_NE(e->writeFile(QUrl::fromLocalFile(dir.filePath("no/such/folder/x.events"))), 0);
}

TEST_F(EventEnsembleTest, DamagedArchivesAreRefusedWithoutACrash)
{
    const QByteArray good = keyedArchive(fixtureEnsemble());
    ASSERT_FALSE(good.isEmpty());
    auto with = [](const std::function<void(QVariantMap&)>& change) {
        QVariantMap root = fixtureEnsemble();
        change(root);
        return keyedArchive(root);
    };
    auto firstExp = [](QVariantMap& root) -> QVariantMap { return root["exps"].toList()[0].toMap(); };
    auto setFirstExp = [](QVariantMap& root, const QVariantMap& x) { root["exps"] = QVariantList{x}; };
    auto firstCell = [&](QVariantMap& root) { return firstExp(root)["cells"].toList()[0].toMap(); };
    auto setFirstCell = [&](QVariantMap& root, const QVariantMap& c) {
        QVariantMap x = firstExp(root);
        x["cells"] = QVariantList{c};
        setFirstExp(root, x);
    };
    const struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not an archive at all")},
        {"truncated", good.left(good.size() / 2)},
        {"header only", good.left(8)},
        {"root is a string", keyedArchive(QString("EventEnsemble"))},
        {"root is a list", keyedArchive(QVariantList{1, 2})},
        {"root of another class", keyedArchive(obj({"LayoutController", "NSObject"}, {}))},
        {"exps not a list", with([](QVariantMap& r) { r["exps"] = "x"; })},
        {"experiment of another class",
         with([](QVariantMap& r) { r["exps"] = QVariantList{obj({"EventEnsembleCell", "NSObject"}, {})}; })},
        {"period boundary not a number",
         with([&](QVariantMap& r) {
             QVariantMap x = firstExp(r);
             x["periods"] = QVariantList{"soon"};
             setFirstExp(r, x);
         })},
        {"name not a string",
         with([&](QVariantMap& r) {
             QVariantMap x = firstExp(r);
             x["name"] = QVariantList{};
             setFirstExp(r, x);
         })},
        {"channels hold a set",
         with([&](QVariantMap& r) {
             QVariantMap c = firstCell(r);
             c["channels"] = QVariantMap{{"ad", detectSet("s", {})}};
             setFirstCell(r, c);
         })},
        {"event dictionary is a string",
         with([&](QVariantMap& r) {
             QVariantMap c = firstCell(r);
             c["channels"] = QVariantMap{
                 {"ad", chan("ad", "Vm", {detectSet("s", {obj({"EventEnsembleEvent", "NSObject"}, {{"dict", "x"}})})})}};
             setFirstCell(r, c);
         })},
        {"plot of another class", with([](QVariantMap& r) { r["plot1"] = obj({"EventEnsembleExp", "NSObject"}, {}); })},
        {"params not a dictionary", with([](QVariantMap& r) { r["params"] = QVariantList{}; })},
        {"threshold not a number", with([](QVariantMap& r) { r["maxAmpThres2"] = "high"; })},
        {"period names hold a number", with([](QVariantMap& r) { r["periodNames"] = QVariantList{1}; })},
        {"cluster parameters of another class",
         with([](QVariantMap& r) {
             r["clusterAnalysis"] = obj({"EventEnsembleClusterAnalysis", "NSObject"},
                                        {{"clusterParameters", QVariantList{QVariantMap{{"a", 1}}}}});
         })},
    };
    for (const Case& c : cases) {
        std::unique_ptr<EventEnsemble> e;
        EXPECT_EQ(EventEnsemble::fromArchive(c.bytes, &e), kErrNotSupported) << c.what;
        EXPECT_FALSE(e) << c.what;
    }
    // A damaged file on disk gives the same status through the reader.
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.events"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good.left(good.size() - 20));
    f.close();
    std::unique_ptr<EventEnsemble> e;
    EXPECT_EQ(EventEnsemble::readFile(QUrl::fromLocalFile(f.fileName()), &e), kErrNotSupported);
}

TEST_F(EventEnsembleTest, StringHoldingNulIsRefusedNotAborted)
{
    std::unique_ptr<EventEnsemble> e;
    EXPECT_EQ(EventEnsemble::readFile(QUrl::fromLocalFile(QString::fromStdString(damaged::path("events-1.bin"))), &e),
              kErrNotSupported);
    EXPECT_FALSE(e);
}

TEST_F(EventEnsembleTest, HugeStoredIntegersSaturate)
{
    // errorBarType and binN stored as doubles far beyond their integer types. That archive also
    // holds strings with NUL characters in objects nothing refers to, and is refused as a whole.
    std::unique_ptr<EventEnsemble> e;
    EXPECT_EQ(EventEnsemble::readFile(QUrl::fromLocalFile(QString::fromStdString(damaged::path("events-2.bin"))), &e),
              kErrNotSupported);
    EXPECT_FALSE(e);

    // The same through a fixture: each end and NaN saturate the error type.
    const struct {
        double stored;
        int32_t errorBarType;
    } cases[] = {{1e300, std::numeric_limits<int32_t>::max()},
                 {-1e300, std::numeric_limits<int32_t>::min()},
                 {std::nan(""), 0},
                 {7.9, 7}};
    for (const auto& c : cases) {
        QVariantMap root = fixtureEnsemble();
        root["plot1"] = obj({"EventEnsemblePlot", "EventEnsemblePlotSingle", "EventEnsemblePlotElement", "NSObject"},
                            {{"plotType", "eventFreq"}, {"binN", 7.9}, {"errorBarType", c.stored}});
        std::unique_ptr<EventEnsemble> d;
        ASSERT_EQ(EventEnsemble::fromArchive(keyedArchive(root), &d), 0) << c.stored;
        EXPECT_EQ(d->plot1->errorBarType, c.errorBarType) << c.stored;
        EXPECT_EQ(d->plot1->binN, 7) << c.stored;
    }
}

TEST_F(EventEnsembleTest, StoredBinCountIsBoundedNotTrusted)
{
    // Every bin is allocated and drawn: a count beyond the bound, or NaN, is a damaged file; a
    // count below 1 takes the default.
    const struct {
        double binN;
        bool readable;
        int64_t expect;
    } cases[] = {{1e300, false, 0},
                 {double(EventEnsemblePlot::kMaxBinN) + 1, false, 0},
                 {std::nan(""), false, 0},
                 {double(EventEnsemblePlot::kMaxBinN), true, EventEnsemblePlot::kMaxBinN},
                 {-1e300, true, 20},
                 {0, true, 20}};
    for (const auto& c : cases) {
        QVariantMap root = fixtureEnsemble();
        root["plot1"] = obj({"EventEnsemblePlot", "EventEnsemblePlotSingle", "EventEnsemblePlotElement", "NSObject"},
                            {{"plotType", "eventFreq"}, {"binN", c.binN}});
        std::unique_ptr<EventEnsemble> d;
        const statusT st = EventEnsemble::fromArchive(keyedArchive(root), &d);
        EXPECT_EQ(st, c.readable ? kNoErr : kErrNotSupported) << c.binN;
        if (c.readable && d) {
            EXPECT_EQ(d->plot1->binN, c.expect) << c.binN;
        }
    }
    // A preference beyond the bound is not taken either.
    Pref("EventEnsembleHistoBinN").setValue(qint64(1) << 40);
    EXPECT_EQ(EventEnsemblePlot().binN, 20);
}

TEST_F(EventEnsembleTest, DamagedEventFilesAreRefused)
{
    // Each of these names something out of range that later code would index or loop over.
    // The fixture with one member of its experiment replaced.
    const auto withExpMember = [](const QString& key, const QVariant& value) {
        QVariantMap root = fixtureEnsemble();
        QVariantList exps = root["exps"].toList();
        QVariantMap x = exps[0].toMap();
        x[key] = value;
        exps[0] = x;
        root["exps"] = exps;
        return root;
    };
    const auto withPeriods = [&](const QVariantList& periods) { return withExpMember("periods", periods); };
    const auto withSets = [](const QVariantList& sets) {
        QVariantMap root = fixtureEnsemble();
        QVariantMap params = root["params"].toMap();
        params["detectSets"] = sets;
        root["params"] = params;
        return root;
    };
    const auto withDuration = [&](double d) { return withExpMember("totalDurationSec", d); };
    const auto withSetID = [&](const QVariant& id) {
        QVariantMap set = obj({"EventEnsembleDetectSet", "NSObject"},
                              {{"events", QVariantList{}}, {"name", "s"}, {"yunitTitle", ""},
                               {"dict", QVariantMap{{"setID", id}}}});
        return withExpMember("cells", QVariantList{cell({{"ad", chan("ad", "Vm", {set})}})});
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        QVariantMap root;
        bool readable;
    } cases[] = {
        {"ascending periods", withPeriods({2.0, 5.0}), true},
        {"padding zeros", withPeriods({2.0, 0.0, 7.5}), true},
        {"NaN period", withPeriods({2.0, nan}), false},
        {"infinite period", withPeriods({inf}), false},
        {"negative period", withPeriods({-1.0}), true},
        {"unordered periods", withPeriods({5.0, 2.0}), true},
        {"period not a number", withPeriods({QVariant("2")}), false},
        {"NaN duration", withDuration(nan), false},
        {"negative duration", withDuration(-3), false},
        {"set index 3", withSets({QVariantMap{{"dataTypeID", "ad"}, {"setIdx", 3}, {"name", "x"}}}), true},
        {"set index -1", withSets({QVariantMap{{"dataTypeID", "ad"}, {"setIdx", -1}, {"name", "x"}}}), false},
        {"set index 4", withSets({QVariantMap{{"dataTypeID", "ad"}, {"setIdx", 4}, {"name", "x"}}}), false},
        {"set index NaN", withSets({QVariantMap{{"dataTypeID", "ad"}, {"setIdx", nan}}}), false},
        {"set without channel", withSets({QVariantMap{{"setIdx", 0}}}), false},
        {"set not a dictionary", withSets({QVariant("ad")}), false},
        {"setID 2", withSetID(2), true},
        {"setID 9", withSetID(9), false},
        {"setID text", withSetID("0"), false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<EventEnsemble> d;
        EXPECT_EQ(EventEnsemble::fromArchive(keyedArchive(c.root), &d), c.readable ? kNoErr : kErrNotSupported)
            << c.what;
        EXPECT_EQ(bool(d), c.readable) << c.what;
    }
}

TEST_F(EventEnsembleTest, StoredClusterSizesAreBounded)
{
    const auto withWaveform = [](const QVariantMap& members) {
        QVariantMap root = fixtureEnsemble();
        QVariantMap m = members;
        root["clusterAnalysisWaveform"] =
            obj({"EventEnsembleClusterAnalysisWaveform", "EventEnsembleClusterAnalysis", "NSObject"}, m);
        return root;
    };
    const struct {
        QVariantMap members;
        bool readable;
    } cases[] = {{{{"waveformDataPointN", 100}}, true},
                 {{{"waveformDataPointN", EventEnsembleClusterAnalysisWaveform::kMaxWaveformDataPointN}}, true},
                 {{{"waveformDataPointN", EventEnsembleClusterAnalysisWaveform::kMaxWaveformDataPointN + 1}}, false},
                 {{{"waveformDataPointN", 1e300}}, false},
                 {{{"waveformDataPointN", std::nan("")}}, false},
                 {{{"clusterN", EventEnsembleClusterAnalysis::kMaxClusterN}}, true},
                 {{{"clusterN", 1e12}}, false}};
    for (const auto& c : cases) {
        std::unique_ptr<EventEnsemble> d;
        EXPECT_EQ(EventEnsemble::fromArchive(keyedArchive(withWaveform(c.members)), &d),
                  c.readable ? kNoErr : kErrNotSupported)
            << QVariant(c.members).toString().toStdString() << c.members.firstKey().toStdString();
    }
}

TEST_F(EventEnsembleTest, OldCellDictionaryBecomesChannels)
{
    const QVariantMap oldCell = obj(
        {"EventEnsembleCell", "NSObject"},
        {{"detectSets", QVariantList{detectSet("event detect set[1]", {event(1, 1)})}},
         {"dict", QVariantMap{{"waveformF32", QByteArray(12, 'a')}, {"waveformF32_baseline", QByteArray(4, 'b')},
                              {"other", 3}}}});
    auto root = fixtureEnsemble();
    root["exps"] = QVariantList{exp("old", 5, {}, {oldCell})};
    root.remove("params");   // no set list: the ensemble adjusts its sets after decoding
    auto e = decode(root);
    ASSERT_TRUE(e);
    const auto cell = e->exps[0]->cells[0];
    ASSERT_EQ(cell->channels.size(), 2);
    const auto main = cell->channels.value("main plot");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->dataTypeID(), "main plot");
    EXPECT_EQ(main->fullLengthWaveform(), QByteArray(12, 'a'));
    EXPECT_EQ(main->detectSets.size(), 1u);
    const auto baseline = cell->channels.value("baseline");
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->dataTypeID(), "baseline");
    EXPECT_EQ(baseline->fullLengthWaveform(), QByteArray(4, 'b'));
    EXPECT_TRUE(baseline->detectSets.empty());
    ASSERT_EQ(e->detectSetN(), 1);
    EXPECT_EQ(e->eventSetName(0), "main plot");

    // Without the main waveform the channel still has its identifier.
    QVariantMap noMain = oldCell;
    noMain["dict"] = QVariantMap{{"waveformF32_x", QByteArray(4, 'c')}};
    root["exps"] = QVariantList{exp("old", 5, {}, {noMain})};
    e = decode(root);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->exps[0]->cells[0]->channels.value("main plot")->dataTypeID(), "main plot");
}

TEST_F(EventEnsembleTest, OlderArchivesAreMigrated)
{
    // A channel without a name takes its first set's; every set becomes "event detect set[1]".
    QVariantMap unnamed = obj({"EventEnsembleChan", "NSObject"},
                              {{"detectSets", QVariantList{detectSet("spikes", {}), detectSet("bursts", {})}},
                               {"dict", QVariantMap{{"dataTypeID", "main plot"}}}});
    QVariantMap x = exp("e", 5, {}, {cell({{"main plot", unnamed}})});
    // The experiment names the main plot's data type.
    x.insert("dict", QVariantMap{{"waveformPlotId", "F/F0"}});
    auto root = fixtureEnsemble();
    root["exps"] = QVariantList{x};
    root["plot1"] = obj({"EventEnsemblePlot", "EventEnsemblePlotSingle", "EventEnsemblePlotElement", "NSObject"},
                        {{"plotType", "waveformF32"}, {"binN", 0}});
    root["waveformParams"] = QVariantMap{{"additionalPlotsToShow", QVariantList{"waveformF32_ratio", "plain"}},
                                         {"dataTypeIDsOfWaveformsToShow", QVariantList{"old"}}};
    auto e = decode(root);
    ASSERT_TRUE(e);
    const auto ch = e->exps[0]->cells[0]->channels.first();
    EXPECT_EQ(ch->name(), "spikes");
    EXPECT_EQ(ch->detectSets[1]->name, "event detect set[1]");
    EXPECT_EQ(ch->dataTypeID(), "F/F0");
    EXPECT_EQ(e->plot1->plotType, "eventFreq");
    EXPECT_TRUE(e->plot1->showsWaveform);
    EXPECT_EQ(e->plot1->binN, 20);
    EXPECT_EQ(e->dataTypeIDsOfWaveformsToShow(), QStringList({"ratio", "plain"}));
    EXPECT_FALSE(e->waveformParams.contains("additionalPlotsToShow"));
    // The set list was rebuilt from the migrated channel.
    ASSERT_EQ(e->detectSetN(), 2);
    EXPECT_EQ(e->eventSetName(1), "F/F0[2]");

    // An ensemble without sets and without the old list keeps its chosen waveforms.
    root = fixtureEnsemble();
    root.remove("params");
    root["exps"] = QVariantList{};
    root["waveformParams"] = QVariantMap{{"dataTypeIDsOfWaveformsToShow", QVariantList{"keep"}}};
    e = decode(root);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dataTypeIDsOfWaveformsToShow(), QStringList({"keep"}));
}

// An older archive names the main plot's data type in the experiment: the channel then goes under
// that identifier, so the ensemble's sets, which name it so, still find its events.
TEST_F(EventEnsembleTest, MigratedMainChannelKeepsItsEvents)
{
    const QVariantMap mainChan = obj({"EventEnsembleChan", "NSObject"},
                                     {{"detectSets", QVariantList{detectSet("spikes", {event(1, 1), event(3, 2)})}},
                                      {"dict", QVariantMap{{"dataTypeID", "main plot"}, {"name", "Vm"}}}});
    QVariantMap x = exp("e", 5, {}, {cell({{"main plot", mainChan}})});
    x.insert("dict", QVariantMap{{"waveformPlotId", "F/F0"}});
    auto root = fixtureEnsemble();
    root.remove("params");   // an archive this old has no set list
    root["exps"] = QVariantList{x};
    auto e = decode(root);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->detectSetN(), 1);
    EXPECT_EQ(e->eventSetName(0), "F/F0");
    const auto c = e->exps[0]->cells[0];
    EXPECT_EQ(c->channels.keys(), QStringList({"F/F0"}));
    ASSERT_TRUE(c->detectSet(0, e.get()));
    EXPECT_EQ(e->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(-1, -1)), 2);
    // Saved and read again, it stays so.
    auto again = decode(e->encodeWithCoder());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(-1, -1)), 2);

    // A channel already stored under that identifier is not replaced: the main channel keeps
    // its place.
    QVariantMap y = exp("e", 5, {}, {cell({{"main plot", mainChan}, {"F/F0", chan("F/F0", "ratio", {})}})});
    y.insert("dict", QVariantMap{{"waveformPlotId", "F/F0"}});
    root["exps"] = QVariantList{y};
    e = decode(root);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->exps[0]->cells[0]->channels.size(), 2);
    EXPECT_EQ(e->exps[0]->cells[0]->channels.value("F/F0")->name(), "ratio");
}

TEST_F(EventEnsembleTest, NewEnsembleDefaults)
{
    Pref("EventEnsembleUsePeriod3").setValue(false);
    Pref("EventEnsemble_lineWidthLinePlot").setValue(4.0);
    Pref("EventEnsemble_freqFilterWhichPeriod").setValue(2);
    EventEnsemble e;
    EXPECT_TRUE(e.exps.empty());
    EXPECT_TRUE(e.usePeriod(0));
    EXPECT_FALSE(e.usePeriod(2));
    EXPECT_DOUBLE_EQ(e.lineWidthDotPlot, 2.0);
    EXPECT_DOUBLE_EQ(e.lineWidthLinePlot, 4.0);
    EXPECT_EQ(e.freqFilterWhichPeriod(), 2);
    EXPECT_EQ(e.freqFilterWhichEventSet(), 0);
    EXPECT_EQ(e.freqFilterHz(), 0.0f);
    EXPECT_TRUE(variantBoolValue(e.waveformParams.value("isBaselineSubtraction")));
    EXPECT_EQ(e.waveformParams.value("alignMethod").toInt(), 0);
    EXPECT_TRUE(Pref("EventEnsembleWaveformParams").value().isValid());
    EXPECT_EQ(e.periodN(), 0);
    EXPECT_EQ(e.longestDurationSec(), 0.0);
    ASSERT_TRUE(e.plot1);
    EXPECT_TRUE(e.plot1->isHistogram());
    EXPECT_EQ(e.plot1->plotType, "eventFreq");
    EXPECT_EQ(e.plot1->binN, 20);
    EXPECT_DOUBLE_EQ(e.plot1->binW, 1.0);
    EXPECT_EQ(e.maxAmpThres(4), 0.0);
    // Saving stores the line widths in the preferences.
    e.lineWidthWaveform = 1.5;
    e.encodeWithCoder();
    EXPECT_DOUBLE_EQ(Pref("EventEnsemble_lineWidthWaveform").value().toDouble(), 1.5);
}

TEST_F(EventEnsembleTest, JitterTagCodesBothElements)
{
    EventEnsemblePlotSingle s;
    const struct Case {
        const char* type1;
        int set1;
        const char* type2;
        int set2;
        int64_t tag;
    } cases[] = {{"startSec", 2, "lapseSec", 0, 513}, {"lapseSec", 0, "startSec", 1, 16842752},
                 {"lapseSec", 0, "lapseSec", 0, 0}};
    for (const Case& c : cases) {
        s.readIdentifier("smallestJitter", c.tag);
        EXPECT_EQ(s.jitterElement1->plotType, c.type1);
        EXPECT_EQ(s.jitterElement1->detectSetIndex, c.set1);
        EXPECT_EQ(s.jitterElement2->plotType, c.type2);
        EXPECT_EQ(s.jitterElement2->detectSetIndex, c.set2);
        EXPECT_EQ(s.tag(), c.tag);
    }
    s.plotType = "peakVal";
    EXPECT_EQ(s.tag(), 0);
}

TEST_F(EventEnsembleTest, ClusterAnalysesStartFromThePreferenceCopy)
{
    EventEnsembleClusterAnalysisWaveform stored;
    stored.clusterN = 6;
    stored.kmIter = 9;
    stored.waveformDataPointN = 50;
    Pref("EventEnsembleClusterAnalysisWaveformPrefs").setValue(keyedArchive(stored.encodeWithCoder()));
    Pref("EventEnsembleClusterAnalysisPrefs").setValue(QByteArray("damaged"));
    EventEnsemble e;
    EXPECT_EQ(e.clusterAnalysisWaveform->clusterN, 6);
    EXPECT_EQ(e.clusterAnalysisWaveform->kmIter, 9);
    EXPECT_EQ(e.clusterAnalysisWaveform->waveformDataPointN, 50);
    EXPECT_EQ(e.clusterAnalysisWaveform->ensemble, &e);
    EXPECT_EQ(e.clusterAnalysis->clusterN, 3);   // a preference that does not decode is passed over

    // Absent waveform keys decode to 0 and no list; absent base scalars take the defaults.
    auto a = EventEnsembleClusterAnalysisWaveform::initWithCoder(
        obj({"EventEnsembleClusterAnalysisWaveform", "EventEnsembleClusterAnalysis", "NSObject"}, {}), &e);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->waveformDataPointN, 0);
    EXPECT_FALSE(a->hasWaveformsHiddenList);
    EXPECT_EQ(a->clusterN, 3);
    EXPECT_EQ(a->emIter, 3);
    a->initCommon();
    EXPECT_EQ(a->waveformDataPointN, 100);
    EXPECT_TRUE(EventEnsembleClusterAnalysis::isCapablePlotType("areaUnderCurve"));
    EXPECT_FALSE(EventEnsembleClusterAnalysis::isCapablePlotType("eventFreq"));
}

TEST_F(EventEnsembleTest, EventValuesAndPeakTimeCache)
{
    EventEnsembleEvent ev({{"startSec", 1.25}, {"endSec", 2.0}, {"lapseSec", 1.5}, {"peakVal", -5.0}});
    EXPECT_FLOAT_EQ(ev.valueForKey("durationSec").toFloat(), 0.75f);
    EXPECT_FALSE(ev.valueForKey("slopePerMs").isValid());
    EXPECT_DOUBLE_EQ(ev.lapseSec(), 1.5);
    ev.dict["lapseSec"] = 3.0;
    EXPECT_DOUBLE_EQ(ev.lapseSec(), 1.5);   // cached
    EventEnsembleEvent zero({{"lapseSec", 0.0}});
    EXPECT_EQ(zero.lapseSec(), 0.0);
    zero.dict["lapseSec"] = 2.0;
    EXPECT_EQ(zero.lapseSec(), 2.0);   // 0 is read again
    // Half-open periods: an event on a boundary belongs to the later period.
    EXPECT_TRUE(ev.testPeriod({1.5, 2.0}, 5, {-1, -1}));
    EXPECT_FALSE(ev.testPeriod({1.0, 1.5}, 5, {-1, -1}));
    EXPECT_FALSE(ev.testPeriod({1.5, 2.0}, 6, {-1, -1}));
}

TEST_F(EventEnsembleTest, EventOnABoundaryCountsInTheLaterPeriodOnly)
{
    QVariantMap root = fixtureEnsemble();
    const QVariantMap c1{{"ad", chan("ad", "Vm", {detectSet("event detect set[1]", {event(4.0, 1.0)}),
                                                  detectSet("event detect set[2]", {})})}};
    QVariantList exps = root["exps"].toList();
    QVariantMap x = exps[0].toMap();
    x["cells"] = QVariantList{cell(c1)};
    exps[0] = x;
    root["exps"] = exps;
    auto e = decode(root);
    ASSERT_TRUE(e);
    const EventEnsembleClusterIDs all(-1, -1);
    EXPECT_EQ(e->eventNduringPeriod(0, 0, all), 0);
    EXPECT_EQ(e->eventNduringPeriod(1, 0, all), 1);
    EXPECT_EQ(e->eventNduringPeriod(0, 0, all) + e->eventNduringPeriod(1, 0, all), e->eventNduringPeriod(-1, 0, all));
}

TEST_F(EventEnsembleTest, WrittenFileReadsWithPythonsPlistlib)
{
    // Python's plistlib walks the archive's $objects by UID on its own: the classes, the stored
    // periods, the peak times in tree order and the detection-set list must come out as written.
    auto e = decode(fixtureEnsemble());
    ASSERT_TRUE(e);
    QTemporaryDir dir;
    const QString path = dir.filePath("peer.events");
    ASSERT_EQ(e->writeFile(QUrl::fromLocalFile(path)), 0);
    const QString script = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
objs = a['$objects']
def r(u):
    return objs[u.data] if isinstance(u, plistlib.UID) else u
def cls(o):
    return r(o['$class'])['$classname']
def arr(o):
    return [r(x) for x in r(o)['NS.objects']]
def dic(o):
    o = r(o)
    return {r(k): r(v) for k, v in zip(o['NS.keys'], o['NS.objects'])}
root = r(a['$top']['root'])
assert a['$archiver'] == 'NSKeyedArchiver'
print(cls(root))
for x in arr(root['exps']):
    print(cls(x), r(x['name']), r(x['totalDurationSec']), arr(x['periods']))
    for c in arr(x['cells']):
        for key, ch in sorted(dic(c['channels']).items()):
            for s in arr(ch['detectSets']):
                print(key, r(s['name']), [dic(ev['dict'])['lapseSec'] for ev in arr(s['events'])])
print([(d['dataTypeID'], d['setIdx']) for d in (dic(v) for v in arr(dic(root['params'])['detectSets']))])
)PY";
    const QString out = pypeer::run(script, {path});
    EXPECT_EQ(out.toStdString(),
              "EventEnsemble\n"
              "EventEnsembleExp cell A 10.0 [4.0]\n"
              "ad event detect set[1] [1.0, 3.0, 6.0]\n"
              "ad event detect set[2] [5.0]\n"
              "ad event detect set[1] [8.0]\n"
              "ad event detect set[2] []\n"
              "[('ad', 0), ('ad', 1)]\n");
}

TEST_F(EventEnsembleTest, ArchivesThatLoopOrMultiplyThemselvesAreRefused)
{
    // Written by Python's plistlib: an ensemble whose experiment list contains itself, and one
    // whose objects each name the next twice (2^40 paths from 45 objects). Both are refused at
    // once instead of looping or expanding.
    const QString script = R"PY(
import plistlib, sys
from plistlib import UID
kind, path = sys.argv[1], sys.argv[2]
objs = ['$null', {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']},
        {'$classname': 'EventEnsemble', '$classes': ['EventEnsemble', 'NSObject']}]
if kind == 'loop':
    objs.append({'$class': UID(2), 'exps': UID(4)})
    objs.append({'$class': UID(1), 'NS.objects': [UID(4)]})
else:
    objs.append({'$class': UID(2), 'exps': UID(4)})
    depth = 40
    for k in range(depth):
        objs.append({'$class': UID(1), 'NS.objects': [UID(5 + k), UID(5 + k)]})
    objs.append('leaf')
a = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(3)}, '$objects': objs}
open(path, 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)PY";
    QTemporaryDir dir;
    for (const char* kind : {"loop", "bomb"}) {
        const QString path = dir.filePath(QString::fromLatin1(kind) + ".events");
        ASSERT_FALSE(pypeer::run(script, {QString::fromLatin1(kind), path}).startsWith("ERROR")) << kind;
        std::unique_ptr<EventEnsemble> e;
        EXPECT_EQ(EventEnsemble::readFile(QUrl::fromLocalFile(path), &e), kErrNotSupported) << kind;
        EXPECT_FALSE(e) << kind;
    }
}
