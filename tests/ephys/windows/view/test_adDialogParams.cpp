// The A/D window's entries of a record's parameter file: the correlation settings, detected
// events and the filters of channels 3 to 8 are written with the record and come back when the
// sweep is read again; damaged entries are read only as far as they hold records, a damaged
// correlation entry not at all (the entries after it still are). Events read back draw the
// baseline of the run that found them.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/ExternalPrefFile.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/detectorFixture.h"
#include "tests/ephys/windows/view/windowFixture.h"
#include "core/byteOrder.h"
#include "events/eventDetect.h"
#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectResult.h"
#include "events/eventDetectRun.h"
#include "platform/dispatch/qvAppFlags.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

struct ParamsFixture : adfix::WindowFixture {
    // A file of two sweeps of `channels` channels.
    QString writeFile(int channels)
    {
        std::vector<adfix::Packet> packets;
        for (int k = 0; k < 2; ++k) {
            adfix::Packet p;
            p.id = "p" + std::to_string(k + 1);
            for (int c = 0; c < channels; ++c)
                p.channels.push_back(std::vector<int16_t>(100, int16_t(10 * c + k)));
            packets.push_back(p);
        }
        const QString path = dir.filePath("three.dta");
        adfix::writeFile(path, packets);
        return path;
    }
    QString paramPath(AdDialog& ad)
    {
        fileT prm;
        EXPECT_EQ(0, ad.externalPrefFileName(&prm, false));
        prm.setupURL();
        return prm.url.toLocalFile();
    }
    // The names of the window's entries of the given ids in its parameter file, in file order.
    QStringList entryNames(AdDialog& w, std::initializer_list<uint32_t> tags)
    {
        ExternalPrefFile pf;
        EXPECT_EQ(0, pf.read(QUrl::fromLocalFile(paramPath(w)), [&w](ExternalPrefFile* f, bool r) {
            w.nameExternalParams(f, r);
        }, false));
        QStringList names;
        for (const auto& p : pf.params)
            if (std::find(tags.begin(), tags.end(), p.tag) != tags.end())
                names << p.name;
        return names;
    }
    QTemporaryDir dir;
};


void paramPut32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void paramPutF64(std::vector<uint8_t>& b, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(bits >> (8 * i)));
}

// One filter record as the filter settings writer lays it out: format 1, mode, k, the count of
// parameters, the parameters.
void putFilter(std::vector<uint8_t>& b, int32_t mode, int32_t k, std::vector<double> params, int32_t count = -1)
{
    paramPut32(b, 1);
    paramPut32(b, uint32_t(mode));
    paramPut32(b, uint32_t(k));
    paramPut32(b, uint32_t(count < 0 ? int32_t(params.size()) : count));
    for (double v : params)
        paramPutF64(b, v);
}

ExternalPrefFile::Param entry(uint32_t tag, std::vector<uint8_t> payload)
{
    ExternalPrefFile::Param p;
    p.tag = tag;
    p.id = int16_t(tag);
    p.blocks.push_back({std::move(payload), 0});
    return p;
}

} // namespace

using AdDialogParamsTest = ParamsFixture;

TEST_F(AdDialogParamsTest, EventsAndUpperChannelFiltersComeBackWithTheSweep)
{
    const QString path = writeFile(3);
    {
        AdDialog w;
        w.setFile(adfix::fileAt(path));
        ASSERT_EQ(0, w.readFromFile(0, 0, false));
        EXPECT_FALSE(w.hasExternalParams());
        w.eventDetect = std::make_unique<EventDetect>();
        w.eventDetect->sets[2].usesw = true;
        adfix::addDetectedEvent(*w.eventDetect, 2, 33);
        adfix::addDetectedEvent(*w.eventDetect, 2, 66);
        w.filters[2] = AdConvFilter{6, 1, {4, 250.0, 30.0}, 2, 3};   // a Haar wavelet, member 3
        EXPECT_TRUE(w.hasExternalParams());
        ASSERT_EQ(0, w.saveToFile(1));
        EXPECT_EQ((QStringList{"A/D event detection", "A/D digital filter"}), entryNames(w, {6001, 6002}));
    }
    AdDialog back;
    back.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, back.readFromFile(0, 0, false));
    ASSERT_NE(nullptr, back.eventDetect);
    EXPECT_TRUE(back.eventDetect->sets[2].usesw);
    ASSERT_EQ(2, back.eventDetect->sets[2].events.count());
    EXPECT_EQ(66, back.eventDetect->sets[2].events.elementAt(1)->peakPos);
    EXPECT_EQ(6u, back.filters[2].type);
    EXPECT_EQ(1, back.filters[2].k);
    EXPECT_EQ(4.0, back.filters[2].param[0]);
    EXPECT_EQ(250.0, back.filters[2].param[1]);
    EXPECT_EQ(30.0, back.filters[2].param[2]);
    EXPECT_EQ(2.0, back.filters[2].waveletFamily);
    EXPECT_EQ(3.0, back.filters[2].waveletMember);
}

TEST_F(AdDialogParamsTest, APacketWithoutParameterFileKeptThePreviousPacketsFiltersAndEvents)
{
    const QString path = writeFile(3);
    AdDialog w;
    w.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, w.readFromFile(0, 0, false));
    w.eventDetect = std::make_unique<EventDetect>();
    adfix::addDetectedEvent(*w.eventDetect, 0, 12);
    w.filters[2] = AdConvFilter{7, 3, {0, 0, 0}};
    w.filters[0] = AdConvFilter{1, 3, {0, 0, 0}};
    ASSERT_EQ(0, w.saveToFile(1));
    ASSERT_EQ(0, w.readFromFile(1, 1, false));   // the second packet has no parameter file
    EXPECT_EQ(0u, w.filters[2].type);
    EXPECT_FALSE(w.hasDetectedEvents());
    EXPECT_FALSE(w.eventDetect->resultsValid);
    ASSERT_EQ(0, w.readFromFile(1, -1, false));   // back: the first packet's file again
    EXPECT_EQ(7u, w.filters[2].type);
    EXPECT_TRUE(w.hasDetectedEvents());
}

TEST_F(AdDialogParamsTest, ATwoChannelRecordKeepsNoFilterEntryAndAStaleFileGoes)
{
    const QString path = writeFile(2);
    AdDialog w;
    w.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, w.readFromFile(0, 0, false));
    w.filters[3] = AdConvFilter{1, 5, {0, 0, 0}};   // a channel the record does not have
    w.filters[1] = AdConvFilter{7, 9, {0, 0, 0}};   // travels in the header
    EXPECT_FALSE(w.hasExternalParams());
    w.eventDetect = std::make_unique<EventDetect>();
    adfix::addDetectedEvent(*w.eventDetect, 0, 5);
    ASSERT_EQ(0, w.saveToFile(1));
    const QString prm = paramPath(w);
    ExternalPrefFile pf;
    ASSERT_EQ(0, pf.read(QUrl::fromLocalFile(prm)));
    for (const auto& p : pf.params)
        EXPECT_NE(6002u, p.tag);
    // Without events nothing is left to keep: the file is removed.
    w.eventDetect->sets[0].events.resize(0);
    ASSERT_EQ(0, w.saveToFile(1));
    EXPECT_FALSE(QFileInfo::exists(prm));
}

TEST_F(AdDialogParamsTest, DamagedEntriesAreReadOnlyAsFarAsTheyHoldRecords)
{
    AdDialog w;
    w.channel_num = 8;
    // A filter entry that claims 1000 records but holds two, the second cut in its parameters.
    std::vector<uint8_t> filters;
    paramPut32(filters, 1);
    paramPut32(filters, 1000);
    putFilter(filters, 2, 11, {0, 0, 0, 0, 0});
    putFilter(filters, 5, 2, {3, 40, 20, 0, 0});
    filters.resize(filters.size() - 20);
    auto p = entry(6002, filters);
    EXPECT_EQ(0, w.applyExternalParam(&p, true));
    EXPECT_EQ(2u, w.filters[0].type);
    EXPECT_EQ(11, w.filters[0].k);
    EXPECT_EQ(0u, w.filters[2].type);

    // More stored channels than the record has: the rest land on channel 8.
    std::vector<uint8_t> nine;
    paramPut32(nine, 1);
    paramPut32(nine, 9);
    for (int c = 0; c < 9; ++c)
        putFilter(nine, c == 8 ? 7 : 1, c + 1, {0, 0, 0, 0, 0});
    p = entry(6002, nine);
    EXPECT_EQ(0, w.applyExternalParam(&p, true));
    EXPECT_EQ(7u, w.filters[7].type);
    EXPECT_EQ(9, w.filters[7].k);

    // An events entry whose byte count runs past the entry: the block is read within it.
    std::vector<uint8_t> events;
    paramPut32(events, 1);
    paramPut32(events, 0xFFFFFFF0u);
    events.resize(8 + 100, 0);
    p = entry(6001, events);
    EXPECT_EQ(256, w.applyExternalParam(&p, true));   // shorter than the settings record
    ASSERT_NE(nullptr, w.eventDetect);
    EXPECT_EQ(0, w.eventDetect->sets[0].events.count());

    // Entries too short for their header change nothing.
    for (uint32_t tag : {6001u, 6002u}) {
        p = entry(tag, {1, 0, 0});
        EXPECT_EQ(0, w.applyExternalParam(&p, true)) << tag;
    }
}

TEST_F(AdDialogParamsTest, EntryNames)
{
    AdDialog w;
    const struct {
        int tag;
        const char* name;
    } cases[] = {{6000, "A/D correlation"}, {6001, "A/D event detection"}, {6002, "A/D digital filter"},
                 {10000, "event marks"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.name, w.externalParamName(c.tag)) << c.tag;
    EXPECT_EQ(nullptr, w.externalParamName(6003));
}

TEST_F(AdDialogParamsTest, KeptWaveletFilterWasTakenForTheStoredOneWhenOnlyItsFamilyDiffered)
{
    // Channel 1's filter travels in the header without its wavelet family: a sweep stored with
    // the same wavelet pass and band reads back as family 0. Keeping the previous filter must
    // see the family, not the order field that a wavelet does not use.
    const QString path = writeFile(3);
    Pref keep(QStringLiteral("AdDialogKeepPrevDigitalFilter"));
    const QVariant before = keep.value();
    keep.setValue(true);
    qvDrainMainQueue();
    adWindowSettings().keepDisplayOnRead = false;
    adWindowSettings().keepPeakSetOnRead = false;
    adWindowSettings().usePrefPeakSet = false;
    AdDialog w;
    w.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, w.readFromFile(0, 0, false));
    w.filters[0] = AdConvFilter{6, 0, {0, 80, 0}, 0, 0};
    ASSERT_EQ(0, w.saveToFile(1));               // the header holds the wavelet, family 0
    ASSERT_EQ(0, w.readFromFile(1, 1, false));
    ASSERT_EQ(0, w.readFromFile(1, -1, false));
    ASSERT_EQ(6u, w.filters[0].type);

    const struct {
        const char* what;
        AdConvFilter kept;
        double familyAfter, orderAfter;
    } cases[] = {
        {"another family: the kept filter comes back", {6, 0, {0, 80, 0}, 2, 0}, 2, 0},
        {"another member: the kept filter comes back", {6, 0, {0, 80, 0}, 0, 3}, 0, 0},
        {"only the unused order differs: the stored one stays", {6, 0, {9, 80, 0}, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.filters[0] = c.kept;
        ASSERT_EQ(0, w.readSweepKeepingSettings(1, 0, 0));
        EXPECT_EQ(c.familyAfter, w.filters[0].waveletFamily);
        EXPECT_EQ(c.orderAfter, w.filters[0].param[0]);
    }
    keep.setValue(before);
    qvDrainMainQueue();
}

namespace {

// A sweep as the window's detector reads it: channel 0 in its units.
struct ParamsChannelTrace : EventDetectTrace {
    explicit ParamsChannelTrace(AdDialog& w) : w(w) {}
    bool isDataReady() const override { return w.channelData(0) != nullptr; }
    int64_t dataLength() const override { return w.sampling_num; }
    double valueAt(int64_t i) const override
    {
        const AdConvChannel& ch = w.channels[0];
        return (double(w.channelData(0)[i]) - ch.scale0) * ch.scale;
    }
    double intervalMs() const override { return w.intervalSec() * 1000.0; }
    AdDialog& w;
};

} // namespace

TEST_F(AdDialogParamsTest, CorrelationSettingsComeBackWithTheSweepWhileItIsOn)
{
    const QString path = writeFile(2);
    {
        AdDialog w;
        w.setFile(adfix::fileAt(path));
        ASSERT_EQ(0, w.readFromFile(0, 0, false));
        AdDialogCorrelation& c = *w.correlation;
        c.panelOpen = true;
        c.mode = 1;                     // open, but not correlating: nothing to keep
        EXPECT_FALSE(w.hasExternalParams());
        c.mode = AdDialogCorrelation::kModeCorrelate;
        EXPECT_FALSE(w.hasExternalParams());   // the window does not show it
        w.correlationShown = true;
        EXPECT_TRUE(w.hasExternalParams());
        c.scanning = true;
        c.lineCount = 250;
        c.framesForCount = 3;
        c.lineOffset = 0.5;
        c.secondWindowOffsetMsec = 1.25;
        c.settings.rz = 1.75;
        ASSERT_EQ(0, w.saveToFile(1));
        EXPECT_EQ((QStringList{"A/D correlation"}), entryNames(w, {6000}));
    }
    AdDialog back;
    back.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, back.readFromFile(0, 0, false));
    ASSERT_NE(nullptr, back.correlation);
    const AdDialogCorrelation& c = *back.correlation;
    EXPECT_TRUE(c.scanning);
    EXPECT_EQ(250.0, c.lineCount);
    EXPECT_EQ(3, c.framesForCount);
    EXPECT_EQ(0.5, c.lineOffset);
    EXPECT_EQ(1.25, c.secondWindowOffsetMsec);
    EXPECT_EQ(1.75, c.settings.rz);
}

TEST_F(AdDialogParamsTest, ADamagedCorrelationEntryChangesNothing)
{
    AdDialog w;
    w.correlation->lineCount = 40;
    w.correlation->settings.rz = 2.5;
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
    } cases[] = {{"empty", {}}, {"another record", {9, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}},
                 {"block past the entry", {8, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 65}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = entry(6000, c.payload);
        // Not a failure of the parameter file: the entries after it are still read.
        EXPECT_EQ(0, w.applyExternalParam(&p, true));
        EXPECT_EQ(40.0, w.correlation->lineCount);
        EXPECT_EQ(2.5, w.correlation->settings.rz);
    }
}

TEST_F(AdDialogParamsTest, AnUnreadableCorrelationEntryLeavesTheEventsAndFiltersAfterItApplied)
{
    // The correlation entry is written first: one this program cannot read (another program's
    // record, a newer version's) must not cost the sweep the detected events and the filters of
    // channels 3 to 8 stored behind it, which a later save would then drop from the file.
    const QString path = writeFile(3);
    AdDialog w;
    w.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, w.readFromFile(0, 0, false));
    std::vector<uint8_t> file;
    auto block = [&file](uint32_t tag, const std::vector<uint8_t>& payload) {
        paramPut32(file, uint32_t(payload.size()));
        paramPut32(file, tag);
        file.insert(file.end(), payload.begin(), payload.end());
    };
    block(6000, {9, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
    EventDetect found;
    adfix::addDetectedEvent(found, 1, 44);
    std::vector<uint8_t> events;
    eventDetectWriteResult(found, &events);
    std::vector<uint8_t> eventEntry;
    paramPut32(eventEntry, 1);
    paramPut32(eventEntry, uint32_t(events.size()));
    eventEntry.insert(eventEntry.end(), events.begin(), events.end());
    block(6001, eventEntry);
    std::vector<uint8_t> filters;
    paramPut32(filters, 1);
    paramPut32(filters, 3);
    putFilter(filters, 0, 0, {0, 0, 0, 0, 0});
    putFilter(filters, 0, 0, {0, 0, 0, 0, 0});
    putFilter(filters, 7, 5, {0, 0, 0, 0, 0});
    block(6002, filters);
    fileT named;
    ASSERT_EQ(0, w.externalPrefFileName(&named, true));   // its folder made as a save makes it
    named.setupURL();
    QFile prm(named.url.toLocalFile());
    ASSERT_TRUE(prm.open(QIODevice::WriteOnly));
    ASSERT_EQ(qint64(file.size()), prm.write(reinterpret_cast<const char*>(file.data()), qint64(file.size())));
    prm.close();

    ASSERT_EQ(0, w.readFromFile(1, 0, false));
    EXPECT_EQ(7u, w.filters[2].type);
    EXPECT_EQ(5, w.filters[2].k);
    ASSERT_NE(nullptr, w.eventDetect);
    ASSERT_EQ(1, w.eventDetect->sets[1].events.count());
    EXPECT_EQ(44, w.eventDetect->sets[1].events.elementAt(0)->peakPos);
}

TEST_F(AdDialogParamsTest, OpeningTheCorrelationPanelReadsTheScanningPreferences)
{
    const char* keys[] = {"correlationScanningFCSsw", "correlationScanningFCSlineN", "correlationScanningFCSlineOffset",
                          "correlationScanningFCSframeNForCount", "correlationScanningFCSsecondWindowOfsMsec"};
    std::vector<QVariant> before;
    for (const char* k : keys)
        before.push_back(Pref(QString::fromLatin1(k)).value());
    Pref(QStringLiteral("correlationScanningFCSsw")).setValue(true);
    Pref(QStringLiteral("correlationScanningFCSlineN")).setValue(128.0);
    Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(0.0);   // 0: kept
    Pref(QStringLiteral("correlationScanningFCSframeNForCount")).setValue(4.75);
    Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(-3.0);   // not above 0: kept
    qvDrainMainQueue();

    AdDialog w;
    w.correlation->lineOffset = 0.125;
    w.correlation->secondWindowOffsetMsec = 9;
    // A window that is not open only notes that its panel is shown.
    w.openCorrelationBeside();
    EXPECT_TRUE(w.correlationShown);
    EXPECT_FALSE(w.correlation->panelOpen);
    EXPECT_FALSE(w.correlation->scanning);

    ASSERT_EQ(0, w.openSidePanels());
    w.show();
    w.openCorrelationBeside();
    const AdDialogCorrelation& c = *w.correlation;
    EXPECT_TRUE(c.panelOpen);
    EXPECT_TRUE(c.panelShown);
    EXPECT_TRUE(c.scanning);
    EXPECT_EQ(128.0, c.lineCount);
    EXPECT_EQ(4, c.framesForCount);
    EXPECT_EQ(0.125, c.lineOffset);
    EXPECT_EQ(9.0, c.secondWindowOffsetMsec);
    w.hide();
    for (size_t k = 0; k < std::size(keys); ++k)
        Pref(QString::fromLatin1(keys[k])).setValue(before[k]);
    qvDrainMainQueue();
}

// Events read back with the sweep come without a baseline; before the lines are drawn the
// window makes it again from the sweep, the same as the run that found the events.
TEST_F(AdDialogParamsTest, EventsReadBackDrawTheBaselineOfTheRunThatFoundThem)
{
    std::vector<adfix::Packet> packets(1);
    packets[0].id = "bumps";
    std::vector<int16_t> v(400);
    for (int i = 0; i < 400; ++i)
        v[size_t(i)] = int16_t(i / 4 + ((i >= 100 && i < 106) || (i >= 250 && i < 256) ? 200 : 0) + (i * 7) % 5);
    packets[0].channels = {v};
    const QString path = dir.filePath("bumps.dta");
    adfix::writeFile(path, packets);

    std::vector<float> found;
    {
        AdDialog w;
        w.setFile(adfix::fileAt(path));
        ASSERT_EQ(0, w.readFromFile(0, 0, false));
        w.eventDetect = std::make_unique<EventDetect>();
        EventDetect& d = *w.eventDetect;
        for (EventDetectSet& s : d.sets)
            s.usesw = false;
        d.sets[0].usesw = true;
        d.sets[0].trigHysteresis = d.sets[0].trigNoise = false;
        d.sets[0].leastNecessaryMsec = 0;
        d.sets[0].permissibleGapMsec = 0;
        d.dispMode = 3;
        d.baseline.baselineMethod = 1;
        d.baseline.baselineLimitMsec = float(20 * w.intervalSec() * 1000.0);
        const ParamsChannelTrace t(w);
        d.sets[0].detectThresReal = float(100 * w.channels[0].scale);
        ASSERT_EQ(0, d.detectRange(t, 0, w.sampling_num - 1));
        ASSERT_GT(d.sets[0].events.count(), 0);
        found.assign(d.baseline.sharedBaseline.data(), d.baseline.sharedBaseline.data() + d.baseline.sharedBaseline.count());
        EXPECT_FALSE(w.rebuildEventBaselineIfEmpty());   // it has its baseline
        ASSERT_EQ(0, w.saveToFile(1));
    }
    AdDialog back;
    back.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, back.readFromFile(0, 0, false));
    ASSERT_NE(nullptr, back.eventDetect);
    EventDetect& d = *back.eventDetect;
    ASSERT_GT(d.sets[0].events.count(), 0);
    EXPECT_EQ(0, d.baseline.sharedBaseline.count());
    const bool validBefore = d.resultsValid, modifiedBefore = d.modified;
    const int64_t eventsBefore = d.sets[0].events.count();
    ASSERT_TRUE(back.rebuildEventBaselineIfEmpty());
    const std::vector<float> rebuilt(d.baseline.sharedBaseline.data(),
                                     d.baseline.sharedBaseline.data() + d.baseline.sharedBaseline.count());
    EXPECT_EQ(found, rebuilt);
    EXPECT_EQ(validBefore, d.resultsValid);
    EXPECT_EQ(modifiedBefore, d.modified);
    EXPECT_EQ(eventsBefore, d.sets[0].events.count());
}

namespace {
// A window that never opens its correlation panel when shown.
struct NoCorrelationShown : AdDialog {
    bool mayShowCorrelation() override { return false; }
};
} // namespace

// Showing a window whose record marks its correlation panel as shown opens the panel beside
// it; a window that may not, or one not marked, leaves it closed; the mark stays in every case.
TEST_F(AdDialogParamsTest, ShowingAWindowMarkedWithItsCorrelationPanelOpensIt)
{
    AdDialog marked;
    ASSERT_EQ(0, marked.openSidePanels());
    marked.correlationShown = true;
    marked.show();
    ASSERT_TRUE(marked.correlation);
    EXPECT_TRUE(marked.correlation->panelOpen);
    EXPECT_TRUE(marked.correlation->panelShown);
    EXPECT_TRUE(marked.correlationShown);

    AdDialog unmarked;
    ASSERT_EQ(0, unmarked.openSidePanels());
    unmarked.show();
    EXPECT_FALSE(unmarked.correlationShown);
    EXPECT_TRUE(!unmarked.correlation || !unmarked.correlation->panelOpen);

    NoCorrelationShown refusing;
    ASSERT_EQ(0, refusing.openSidePanels());
    refusing.correlationShown = true;
    refusing.show();
    EXPECT_TRUE(!refusing.correlation || !refusing.correlation->panelOpen);
    EXPECT_TRUE(refusing.correlationShown);

    // Hidden on showing (a window that is not open): only the mark, no panel.
    AdDialog closed;
    closed.correlationShown = true;
    closed.show();
    EXPECT_TRUE(!closed.correlation || !closed.correlation->panelOpen);
    EXPECT_TRUE(closed.correlationShown);
}

namespace {

// The same field byte-reversed: a big-endian file's entry.
void reverseFrom(std::vector<uint8_t>& b, size_t at, size_t width)
{
    std::reverse(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + width));
}

} // namespace

TEST_F(AdDialogParamsTest, aBigEndianFilterEntryIsReadInItsOwnByteOrder)
{
    // Two channels: a Butterworth low pass (mode 5, k 2, 40 and 20) and a running median (2, 11).
    std::vector<uint8_t> le;
    paramPut32(le, 1);
    paramPut32(le, 2);
    putFilter(le, 5, 2, {3, 40, 20, 0, 0});
    putFilter(le, 2, 11, {0, 0, 0, 0, 0});
    std::vector<uint8_t> be = le;
    reverseFrom(be, 0, 4);
    reverseFrom(be, 4, 4);
    for (size_t record = 8; record < be.size(); record += 16 + 5 * 8) {
        for (size_t k = 0; k < 4; ++k)
            reverseFrom(be, record + 4 * k, 4);
        for (size_t k = 0; k < 5; ++k)
            reverseFrom(be, record + 16 + 8 * k, 8);
    }
    for (bool little : {true, false}) {
        AdDialog w;
        w.channel_num = 2;
        auto p = entry(6002, little ? le : be);
        p.littleEndian = little;
        EXPECT_EQ(0, w.applyExternalParam(&p, true));
        EXPECT_EQ(5u, w.filters[0].type) << little;
        EXPECT_EQ(2, w.filters[0].k) << little;
        EXPECT_EQ(3.0, w.filters[0].param[0]) << little;
        EXPECT_EQ(40.0, w.filters[0].param[1]) << little;
        EXPECT_EQ(20.0, w.filters[0].param[2]) << little;
        EXPECT_EQ(2u, w.filters[1].type) << little;
        EXPECT_EQ(11, w.filters[1].k) << little;
    }
}
