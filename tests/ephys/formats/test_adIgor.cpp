// A/D channels to and from Igor Pro, through a stand-in for Igor Pro: the wave and graph
// commands of a send, and the channels an import makes of float and 16-bit waves.

#include "ephys/formats/AdIgor.h"
#include "ephys/data/AdPeak.h"
#include "tests/ephys/formats/epspMeasures.h"
#include "ephys/formats/IgorWave.h"
#include "tests/support/alertRecorder.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/formats/igorWaveBytes.h"
#include "core/fileT.h"
#include "core/pref.h"

#include "scripting/igorText.h"
#include "tests/support/itxReader.h"
#include "tests/support/itxUnits.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Board 7 (1 µs step), 100 µs per point, 1,000 points: sample t of channel 0 is t - 500.
std::unique_ptr<AdIgor> igorRecord()
{
    auto r = std::make_unique<AdIgor>(7);
    r->channel_num = 1;
    r->interval_unit = 100;
    r->sampling_num = 1000;
    r->duration = 0.1;
    r->disp_starttime = 0;
    r->disp_stoptime = 0.1;
    EXPECT_EQ(0, r->clearData());
    for (int t = 0; t < 1000; ++t)
        *(r->samples.at(0, 0) + t) = short(t - 500);
    std::strcpy(r->data_id, "7C1 01");
    r->channels[0].scale = 0.5;
    r->channels[0].scale0 = 10;
    r->channels[0].setUnit("pA");
    r->channels[0].scaleMode = 0;
    r->channels[0].dispmin = -100;
    r->channels[0].dispmax = 300;
    return r;
}

} // namespace

TEST(AdIgor, MatchIgnoringCase)
{
    EXPECT_EQ(1, matchIgnoringCase3("US", "us", "ms", "s"));
    EXPECT_EQ(2, matchIgnoringCase3("Ms", "us", "ms", "s"));
    EXPECT_EQ(0, matchIgnoringCase3("sec", "us", "ms", "s"));
    EXPECT_EQ(0, matchIgnoringCase3(nullptr, "us", "ms", "s"));
    EXPECT_EQ(1, matchIgnoringCase3("ab", "ab", "ab", "x"));
}

TEST(AdIgor, SendsTheWaveAndItsGraph)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    auto r = igorRecord();
    IgorWave seen;
    heapT<unsigned char> values;
    igor.onLoad = [&](const QString& path) {
        fileT f(QUrl::fromLocalFile(path));
        ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &seen, &values));
    };
    const uint16_t red[3] = {65535, 0, 0};
    ASSERT_EQ(0, r->sendToIgor(0, 50, 59, nullptr, true, 2.0, 10, 20, 1.5f, true, nullptr, true, false, -1, red, false));
    EXPECT_EQ(10, seen.pointCount);
    EXPECT_DOUBLE_EQ(0.1, seen.xDelta);
    EXPECT_DOUBLE_EQ(5.0, seen.xOffset);
    EXPECT_STREQ("ms", seen.xUnits);
    EXPECT_STREQ("pA", seen.dataUnits);
    EXPECT_DOUBLE_EQ(-55.0, seen.fullScaleBottom); // 0.5 x (-100 - 10)
    EXPECT_DOUBLE_EQ(145.0, seen.fullScaleTop);
    const float* v = reinterpret_cast<const float*>(values.data());
    EXPECT_FLOAT_EQ(float(0.5 * (50 - 500 - 10) * 2.0), v[0]);
    ASSERT_EQ(2, igor.commands.size());
    EXPECT_EQ("Display ad7C1_01 as \"plotad7C1_01\";DoWindow/C plotad7C1_01;ModifyGraph rgb=(65535,0,0),lsize=1.5;"
              "SetAxis left -55,145;"
              "SetDrawEnv xcoord=bottom,ycoord=left,linethick=2;DrawPoly 85,-24.9,1,1,{10,0,0,0,0,20};"
              "ModifyGraph tick(left)=3,noLabel(left)=2,axThick(left)=0,tick(bottom)=3,noLabel(bottom)=2,"
              "axThick(bottom)=0",
              igor.commands[1].toStdString());

    // Without a colour the trace is black; an unknown time unit gives seconds and no x units.
    igor.commands.clear();
    ASSERT_EQ(0, r->sendToIgor(0, 3, 3, "one", false, 1, 0, 0, 1, true, "g", false, true, 7, nullptr, true));
    EXPECT_EQ(1, seen.pointCount);
    EXPECT_DOUBLE_EQ(0.0001, seen.xDelta);
    EXPECT_STREQ("", seen.xUnits);
    EXPECT_EQ("Display one as \"g\";DoWindow/C g;ModifyGraph rgb=(0,0,0),lsize=1.0;SetAxis left -55,145",
              igor.commands[1].toStdString());
    // A bad range sends nothing.
    igor.commands.clear();
    EXPECT_EQ(256, r->sendToIgor(0, 5, 4, nullptr, false, 1, 0, 0, 1, false, nullptr, false, true, 0, nullptr, true));
    EXPECT_EQ(256, r->sendToIgor(0, 0, 1000, nullptr, false, 1, 0, 0, 1, false, nullptr, false, true, 0, nullptr, true));
    EXPECT_TRUE(igor.commands.isEmpty());
}

TEST(AdIgor, FailedSendShowsItsAlertAndMakesNoGraph)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    igor.failLoads = 5;
    auto r = igorRecord();
    AlertRecorder alerts;
    EXPECT_EQ(300, r->sendToIgor(0, 0, 9, nullptr, false, 1, 0, 0, 1, true, nullptr, false, true, 0, nullptr, true));
    ASSERT_EQ(1, alerts.texts.size());
    EXPECT_EQ("Could not send a wave to Igor!", alerts.texts[0].toStdString());
    for (const QString& c : igor.commands)
        EXPECT_FALSE(c.startsWith("Display"));
}

// Without Igor Pro the sweep is handed over as Igor Text (its wave and graph commands); reading
// waves from Igor Pro needs Igor Pro.
TEST(AdIgor, WithoutIgorPro)
{
    HandOverFolders folders;
    auto r = igorRecord();
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("sweep"));
        EXPECT_EQ(0, r->sendToIgor(0, 0, 9, nullptr, false, 1, 0, 0, 1, true, nullptr, false, true, 0, nullptr, true));
        scope.finish(&path);
    }
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 1u);
    EXPECT_EQ(f.waves[0].values.size(), 10u);
    EXPECT_FALSE(f.commands.empty());
    EXPECT_EQ(266, r->importWaves({"a"}));
    EXPECT_EQ("Igor Pro is not found in this computer.", errorMessageStore().toStdString());
}

// A channel in µV as the Mac program writes it (the byte 0xB5): the hand-over gives Igor the
// characters the window shows, as Python reads the Igor Text.
TEST(AdIgor, AMicroUnitReachesIgorTextAsShown)
{
    HandOverFolders folders;
    auto r = igorRecord();
    r->channels[0].setUnit("\xb5V");
    ASSERT_EQ(QStringLiteral("\u00b5V"), r->channels[0].unitText());
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("sweep"));
        ASSERT_EQ(0, r->sendToIgor(0, 0, 9, "sweep", false, 1, 0, 0, 1, false, nullptr, false, true, 0, nullptr, true));
        scope.finish(&path);
    }
    const ItxUnits units = readItxUnitsWithPython(path);
    ASSERT_TRUE(units.error.isEmpty()) << units.error.toStdString();
    EXPECT_EQ("\xc2\xb5V", units.data.value(QStringLiteral("sweep")).toStdString());
    EXPECT_EQ("s", units.x.value(QStringLiteral("sweep")).toStdString());
}

TEST(AdIgor, ImportsFloatAndIntegerWaves)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    igor.saveByName["f"] = waveFile<float>(kIgorFloat32, {2, 4, 6, 8, 10}, "MS", 0.1, "");
    igor.saveByName["i"] = waveFile<int16_t>(kIgorInt16, {-7, 0, 7, 300, -32000}, "ms", 0.1, "nAmpere");
    AdIgor r(7);
    ASSERT_EQ(0, r.importWaves({"f", "i"}));
    EXPECT_EQ(2, r.board);
    EXPECT_EQ(2, r.channel_num);
    EXPECT_EQ(50, r.interval_unit); // 100 µs on two channels of board 2
    EXPECT_EQ(5, r.sampling_num);
    EXPECT_STREQ("f", r.data_id);
    // Float: the range 0 .. 10 over half the counts.
    const AdConvChannel& f = r.channels[0];
    EXPECT_DOUBLE_EQ(10.0 / 32768, f.scale);
    EXPECT_EQ(-16384, f.scale0);
    EXPECT_EQ(16384, *(r.samples.at(0, 0) + 4));
    EXPECT_NEAR(2.0, f.scale * (*(r.samples.at(0, 0) + 0) - f.scale0), 1e-3);
    EXPECT_STREQ("mV", f.scaleUnit);
    // 16-bit: the counts themselves.
    const AdConvChannel& i = r.channels[1];
    EXPECT_EQ(1.0, i.scale);
    EXPECT_EQ(0, i.scale0);
    EXPECT_EQ(-32000, *(r.samples.at(0, 1) + 4));
    EXPECT_STREQ("nAmpe", i.scaleUnit); // the wave's whole unit, as far as a channel's unit holds
    EXPECT_EQ(-32000, i.offset);
    EXPECT_EQ(32300, i.gain);
    EXPECT_DOUBLE_EQ(r.duration, r.disp_stoptime);

    igor.saveByName["d"] = waveFile<double>(kIgorFloat64, {1, 2}, "s", 1);
    EXPECT_EQ(266, r.importWaves({"d"}));
    EXPECT_EQ("wave must be 16bit integer or 32bit float in Igor.", errorMessageStore().toStdString());
    EXPECT_EQ(256, r.importWaves({}));
}

// Wave units longer than 3 characters used to reach the import cut ("msec" as "mse", taken for
// seconds); they now arrive whole, so long time units give the same interval as short ones.
TEST(AdIgor, ImportReadsLongUnitsWhole)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    const struct {
        const char *longUnit, *shortUnit;
    } same[] = {{"msec", "ms"}, {"MSec", "ms"}, {"usec", "us"}, {"sec", "s"}};
    for (const auto& c : same) {
        SCOPED_TRACE(c.longUnit);
        igor.saveByName["a"] = waveFile<float>(kIgorFloat32, {1, 2, 3}, c.longUnit, 0.2, "mmHg");
        igor.saveByName["b"] = waveFile<float>(kIgorFloat32, {1, 2, 3}, c.shortUnit, 0.2, "mmHg");
        AdIgor a(7), b(7);
        ASSERT_EQ(0, a.importWaves({"a"}));
        ASSERT_EQ(0, b.importWaves({"b"}));
        EXPECT_EQ(b.interval_unit, a.interval_unit);
        EXPECT_DOUBLE_EQ(b.intervalSec(), a.intervalSec());
        EXPECT_STREQ("mmHg", a.channels[0].scaleUnit);
    }
}

// Importing a float wave whose values are all 0 divided by its empty range.
TEST(AdIgor, AllZeroFloatWaveImportsAsZeros)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    igor.saveByName["z"] = waveFile<float>(kIgorFloat32, {0, 0, 0, 0}, "s", 0.001);
    AdIgor r(2);
    ASSERT_EQ(0, r.importWaves({"z"}));
    EXPECT_EQ(4, r.sampling_num);
    EXPECT_EQ(1.0, r.channels[0].scale);
    EXPECT_EQ(0, r.channels[0].scale0);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(0, *(r.samples.at(0, 0) + t));

    short counts[3];
    double scale = 0;
    int16_t zero = 0;
    const float odd[3] = {std::numeric_limits<float>::quiet_NaN(), -4, 0};
    adCountsFromFloats(odd, 3, counts, &scale, &zero);
    EXPECT_DOUBLE_EQ(4.0 / 32768, scale);
    EXPECT_EQ(0, counts[0] == counts[0] ? 0 : 1);
    EXPECT_EQ(-16384, counts[1]);
}

// The record's own measures give the offset (the hand-worked case of epspMeasures.h).
TEST(AdIgor, ComputesTheEpspOffsetFromMeasuresZeroAndTwo)
{
  AdPeak rec;
  ASSERT_TRUE(setUpEpspMeasures(rec, 2, 1));
  ASSERT_DOUBLE_EQ(0.1, rec.intervalMs());
  AdPeak::Peak& m0 = *rec.peak(0);
  AdPeak::Peak& m2 = *rec.peak(2);
  Pref("AdPeak_epspOffset").setValue(-1.0);
  ASSERT_EQ(0, computeEpspOffset(rec));
  EXPECT_NEAR(epspMeasuresOffset(), Pref("AdPeak_epspOffset").value().toDouble(), 1e-12);
  EXPECT_NEAR(36.9636167648567, epspMeasuresOffset(), 1e-12);

  // Measures set up otherwise store nothing.
  const struct {
    const char* what;
    int32_t mode0, mode2, fitType2;
    double k2;
  } refused[] = {
      {"measure 0 finds a minimum", AdPeak::kPeakMin, AdPeak::kTau, 0, 0.25},
      {"measure 0 finds both", AdPeak::kPeakBoth, AdPeak::kTau, 0, 0.25},
      {"measure 2 is no fit", AdPeak::kPeakMax, AdPeak::kMean, 0, 0.25},
      {"double exponential", AdPeak::kPeakMax, AdPeak::kTau, 1, 0.25},
      {"straight line", AdPeak::kPeakMax, AdPeak::kTau, 2, 0.25},
      {"rate 0", AdPeak::kPeakMax, AdPeak::kTau, 0, 0},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    m0.peak_mode = c.mode0;
    m2.peak_mode = c.mode2;
    m2.fitType = c.fitType2;
    m2.k[2] = c.k2;
    Pref("AdPeak_epspOffset").setValue(-1.0);
    EXPECT_EQ(256, computeEpspOffset(rec));
    EXPECT_EQ(-1.0, Pref("AdPeak_epspOffset").value().toDouble());
  }
}

// The fit's distance from the data at its reference point, worked by hand: a 0.1 ms interval
// puts point 50 at 5 ms, where 2 + 30 exp(-0.2 x 5) lies under the data value 0.5 x (110 - 10).
TEST(AdIgor, StoresTheExponentialFitsOffsetFromTheData)
{
  AdIgor rec(0);
  ASSERT_EQ(0, rec.setChannelNum(2));
  rec.interval_unit = 5;   // board 0 steps 0.02 ms
  ASSERT_DOUBLE_EQ(0.0001, rec.intervalSec());
  rec.channels[1].scale = 0.5;
  rec.channels[1].scale0 = 10;
  AdFitTerm at;
  at.kind = AdFitTerm::kDataPoint;
  at.record = &rec;
  at.point = 50;
  at.sample = 110;
  at.channel = 1;
  AdFitTerm ex;
  ex.kind = AdFitTerm::kExponential;
  ex.rate = 0.2;
  ex.c0 = 2;
  ex.c1 = 30;
  Pref("AdPeak_epspOffset").setValue(-1.0);
  ASSERT_EQ(0, storeEpspOffset({at, AdFitTerm{}, ex}));
  EXPECT_NEAR(50.0 - (2.0 + 30.0 * std::exp(-1.0)), Pref("AdPeak_epspOffset").value().toDouble(), 1e-12);

  // Terms of another shape store nothing.
  AdFitTerm otherForm = ex, noRate = ex, badChannel = at, noRecord = at;
  otherForm.form = 1;
  noRate.rate = 0;
  badChannel.channel = 2;   // the record has two channels
  noRecord.record = nullptr;
  const struct {
    const char* what;
    std::vector<AdFitTerm> terms;
  } refused[] = {
      {"too few terms", {at, ex}},
      {"exponential first", {ex, AdFitTerm{}, at}},
      {"other exponential form", {at, AdFitTerm{}, otherForm}},
      {"rate 0", {at, AdFitTerm{}, noRate}},
      {"channel beyond the record", {badChannel, AdFitTerm{}, ex}},
      {"no record", {noRecord, AdFitTerm{}, ex}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    Pref("AdPeak_epspOffset").setValue(-1.0);
    EXPECT_EQ(256, storeEpspOffset(c.terms));
    EXPECT_EQ(-1.0, Pref("AdPeak_epspOffset").value().toDouble());
  }
}

namespace {

// Sets the event-mark colours for a test and puts back what was stored.
struct MarkColoursGuard {
    QVariant saved = Pref("ElOp_EventMarks_colors").value();
    MarkColoursGuard() { Pref("ElOp_EventMarks_colors").setValue(QVariantList{QVariantList{1, 2, 3}, QVariantList{4, 5, 6}}); }
    ~MarkColoursGuard() { Pref("ElOp_EventMarks_colors").setValue(saved); }
};

void addEventMark(AdConv& r, double seconds, uint64_t kind)
{
    ElOp::EventMark m;
    m.time = seconds;
    m.kind = kind;
    ASSERT_NE(nullptr, r.eventMarks.append(m));
}

} // namespace

// The graph of a sent channel left out the record's event marks: each is drawn as an arrow at
// its time in the graph's time unit, in its kind's colour, after the graph's own commands.
TEST(AdIgor, RegressionGraphLeftOutTheRecordsEventMarks)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    MarkColoursGuard colours;
    auto r = igorRecord();
    addEventMark(*r, 0.05, 1);
    addEventMark(*r, 0.0125, 0);
    struct Case {
        int64_t unit;
        const char* first;   // drawline of the mark at 0.05 s
        const char* second;  // and of the one at 0.0125 s
    };
    const Case cases[] = {
        {-1, "drawline 50,0.05,50,0.3", "drawline 12.5,0.05,12.5,0.3"},
        {-2, "drawline 5e+04,0.05,5e+04,0.3", "drawline 1.25e+04,0.05,1.25e+04,0.3"},
        {7, "drawline 0.05,0.05,0.05,0.3", "drawline 0.0125,0.05,0.0125,0.3"},  // unknown unit: seconds
    };
    for (const Case& c : cases) {
        igor.commands.clear();
        ASSERT_EQ(0, r->sendToIgor(0, 0, 999, nullptr, false, 1, 0, 0, 1, true, nullptr, false, true, c.unit, nullptr,
                                   true));
        ASSERT_EQ(4, igor.commands.size()) << igor.commands.join("\n").toStdString();
        EXPECT_TRUE(igor.commands[1].startsWith("Display "));
        EXPECT_EQ(QString("SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(4,5,6),arrow=1,linethick=2;") + c.first,
                  igor.commands[2]);
        EXPECT_EQ(QString("SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(1,2,3),arrow=1,linethick=2;") + c.second,
                  igor.commands[3]);
    }
    // Without a graph there is nothing to draw them in.
    igor.commands.clear();
    ASSERT_EQ(0, r->sendToIgor(0, 0, 999, nullptr, false, 1, 0, 0, 1, false, nullptr, false, true, -1, nullptr, true));
    EXPECT_EQ(1, igor.commands.size());
    // A refused arrow ends the send with its status.
    igor.commands.clear();
    igor.reply = [](const QString& c) { return c.startsWith("SetDrawEnv xcoord=bottom,ycoord=prel") ? statusT(300) : statusT(-1); };
    EXPECT_EQ(300, r->sendToIgor(0, 0, 999, nullptr, false, 1, 0, 0, 1, true, nullptr, false, true, -1, nullptr, true));
    EXPECT_EQ(3, igor.commands.size());
}
