#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// A level of 10 counts with one sample of `height` at sample 100 (1 ms per sample).
adfix::Packet spikePacket(const std::string& id, int height, int64_t time)
{
    adfix::Packet p;
    p.id = id;
    p.unixTime = time;
    p.intervalUnits = 50;
    std::vector<int16_t> x(200, 10);
    x[100] = int16_t(height);
    p.channels = {x};
    return p;
}

// A stored set with measure 0 a positive peak of channel 0 searched from `searchFrom` ms, and
// measure 1 switched off or on.
std::vector<uint8_t> storedSet(double searchFrom, bool secondIgnored)
{
    AdPeak rec;
    AdPeak::Peak& p = *rec.peak(0);
    p.peakchan = 0;
    p.peak_mode = AdPeak::kPeakMax;
    p.baseline_from_ms = 0;
    p.baseline_width_ms = 50;
    p.peak_search_from_ms = searchFrom;
    p.peak_search_width_ms = 40;
    p.peak_width_pre_100us = 0;
    p.peak_width_post_100us = 0;
    p.peakval = 1234;  // a stored result
    rec.peak(1)->ignore_me = secondIgnored;
    AdPeakSet set;
    rec.toPeakSet(&set);
    const auto* b = reinterpret_cast<const uint8_t*>(&set);
    return std::vector<uint8_t>(b, b + sizeof set);
}

struct PeakSetOnReadTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
        adWindowSettings().usePrefPeakSet = false;
        adWindowSettings().keepDisplayOnRead = false;
    }
    void TearDown() override
    {
        gQuittingFlag.store(false);
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }
    // Two sweeps, each with its own stored measures: the first searches 80-120 ms and has
    // measure 1 switched on, the second searches 150-190 ms and has measure 1 switched off.
    std::unique_ptr<AdDialogOffline> openTwoSweeps()
    {
        const adfix::Packet a = spikePacket("s0001", 300, 1700000000);
        const adfix::Packet b = spikePacket("s0002", 500, 1700000000);
        std::vector<uint8_t> bytes = adfix::packetBytes(a);
        const std::vector<uint8_t> second = adfix::packetBytes(b);
        const std::vector<uint8_t> setA = storedSet(80, false), setB = storedSet(150, true);
        std::memcpy(bytes.data() + 268, setA.data(), setA.size());
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), second.begin(), second.end());
        std::memcpy(bytes.data() + at + 268, setB.data(), setB.size());
        const QString path = dir.filePath(QStringLiteral("two.DTA"));
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        auto w = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w.get(), &loc));
        return w;
    }
    QTemporaryDir dir;
    AdWindowSettings saved;
};

} // namespace

TEST_F(PeakSetOnReadTest, eachSweepBringsItsOwnMeasures)
{
    adWindowSettings().keepPeakSetOnRead = false;
    auto w = openTwoSweeps();
    ASSERT_EQ(0, w->peak(0)->peakchan);
    EXPECT_DOUBLE_EQ(80, w->peak(0)->peak_search_from_ms);
    EXPECT_FALSE(w->peak(1)->ignore_me);

    ASSERT_EQ(0, w->readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("s0002"), w->dataIDString());
    EXPECT_DOUBLE_EQ(150, w->peak(0)->peak_search_from_ms);
    EXPECT_TRUE(w->peak(1)->ignore_me);
    EXPECT_TRUE(w->isPeak);
    EXPECT_EQ(10, w->peak(0)->peakval) << "the spike at 100 ms lies outside this sweep's search window";
}

TEST_F(PeakSetOnReadTest, keepingThePeakSetTakesTheShownSettingsButTheNewSwitches)
{
    adWindowSettings().keepPeakSetOnRead = true;
    auto w = openTwoSweeps();
    EXPECT_DOUBLE_EQ(80, w->peak(0)->peak_search_from_ms);

    ASSERT_EQ(0, w->readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("s0002"), w->dataIDString());
    EXPECT_DOUBLE_EQ(80, w->peak(0)->peak_search_from_ms) << "the settings of the sweep shown before";
    EXPECT_TRUE(w->peak(1)->ignore_me) << "the on/off switches of the sweep read";
    EXPECT_EQ(500, w->peak(0)->peakval) << "measured again on the new sweep";
    EXPECT_TRUE(w->peak(0)->resultValid);
}

// With "use independent peak param" on, a save back wrote the independent settings into the
// sweep's header, so the file lost the sweep's own measures.
TEST_F(PeakSetOnReadTest, theIndependentPeakSettingsWereWrittenIntoTheSweepsHeader)
{
    const std::vector<uint8_t> independent = storedSet(20, true);
    std::memcpy(adWindowSettings().prefPeakSet.data(), independent.data(), independent.size());
    adWindowSettings().usePrefPeakSet = true;
    adWindowSettings().autoSaveBackHeader = true;
    auto w = openTwoSweeps();
    ASSERT_EQ(0, w->readSweep(1, 0, 0));
    EXPECT_DOUBLE_EQ(20, w->peak(0)->peak_search_from_ms) << "the window measures independently";
    w->saveBackHeaderNeeded_ = true;
    ASSERT_EQ(0, w->saveBackHeader(false));
    EXPECT_DOUBLE_EQ(20, w->peak(0)->peak_search_from_ms) << "and goes on doing so after the save";

    adWindowSettings().usePrefPeakSet = false;
    AdDialogOffline back(false, true);
    back.setFile(w->datafile);
    ASSERT_EQ(0, back.readFromFile(0, 0, false));
    EXPECT_DOUBLE_EQ(80, back.peak(0)->peak_search_from_ms) << "the sweep's own measures stay in its header";
}

// A window that never read a sweep (as one recording on line) has no sweep's own settings to
// store: its header carries the measures it shows.
TEST_F(PeakSetOnReadTest, aWindowThatReadNoSweepStoresTheMeasuresItShows)
{
    const std::vector<uint8_t> independent = storedSet(20, true);
    std::memcpy(adWindowSettings().prefPeakSet.data(), independent.data(), independent.size());
    adWindowSettings().usePrefPeakSet = true;
    AdDialogOffline w(false, true);
    w.fromPeakSet(reinterpret_cast<const AdPeakSet*>(independent.data()), true);
    w.interval_unit = 50;
    ASSERT_EQ(0, w.setSampleCount(200));
    ASSERT_EQ(0, w.clearData());
    for (int i = 0; i < 200; ++i)
        *w.samples.at(i, 0) = 10;
    w.setDataLoaded(true);
    w.setDataID("rec0001", false);
    w.exp_time = 1700000000;
    fileT f = adfix::fileAt(dir.filePath(QStringLiteral("recorded.DTA")));
    ASSERT_EQ(0, f.create(0x7176526E, 0x71764164));
    w.setFile(f);
    ASSERT_EQ(0, w.saveToFile(2));

    adWindowSettings().usePrefPeakSet = false;
    AdDialogOffline back(false, true);
    back.setFile(f);
    ASSERT_EQ(0, back.readFromFile(0, 0, false));
    EXPECT_DOUBLE_EQ(20, back.peak(0)->peak_search_from_ms);
}
