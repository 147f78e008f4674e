// The A/D window's entries of a record's parameter file: detected events and the filters of
// channels 3 to 8 are written with the record and come back when the sweep is read again;
// damaged entries are read only as far as they hold records.
#include <gtest/gtest.h>

#include "AdDialog.h"
#include "AdWindowSettings.h"
#include "ApplicationNS.h"
#include "ExternalPrefFile.h"
#include "adFileFixture.h"
#include "detectorFixture.h"
#include "windowFixture.h"
#include "byteOrder.h"
#include "eventDetect.h"
#include "qvAppFlags.h"
#include "pref.h"
#include "qvDispatch.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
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
        ExternalPrefFile pf;
        ASSERT_EQ(0, pf.read(QUrl::fromLocalFile(paramPath(w)), [&w](ExternalPrefFile* f, bool r) {
            w.nameExternalParams(f, r);
        }, false));
        QStringList names;
        for (const auto& p : pf.params)
            if (p.tag == 6001 || p.tag == 6002)
                names << p.name;
        EXPECT_EQ((QStringList{"A/D event detection", "A/D digital filter"}), names);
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
