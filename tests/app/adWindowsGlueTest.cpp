// The A/D record windows as the shell reaches them: the opener rows for A/D data and ".elc"
// files, the segment list's A/D reader and its option, and the A/D preference records.

#include "app/adWindowsGlue.h"

#include "tests/ephys/windows/view/adFileFixture.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdRawDataReader.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/formats/adTextExport.h"
#include "app/BioImageWindow.h"
#include "sequence/core/view/ImageLinkDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "app/model/openerHooks.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "app/model/segmentList.h"
#include "ui/windowList.h"
#include "ratio/DovekSet.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "tests/app/dovekRunFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <QTemporaryDir>

namespace {

struct AdGlueTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        installAdWindowsGlue();
        saved = adWindowSettings();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("slice.dta");
        p0 = adfix::rampPacket("s1c0001", 0, 1700000000);
        p1 = adfix::rampPacket("s1c0002", 50, 1700000005);
        p2 = adfix::rampPacket("s1c0003", 90, 1700000009);
        adfix::writeFile(path, {p0, p1, p2});
    }
    void TearDown() override
    {
        adWindowSettings() = saved;
        // Close what the tests opened.
        for (windowT* w : allWindowTsVector())
            if (auto* ad = dynamic_cast<AdDialog*>(w);
                ad && ad != &sharedAdDialogMean() && ad != &sharedAdDialogMultiSweep())
                delete ad;
        qvDrainMainQueue();
    }
    static std::vector<windowT*> allWindowTsVector()
    {
        std::vector<windowT*> out;
        listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            out.push_back(*all.elementAt(i));
        return out;
    }
    template <class T>
    static std::vector<T*> windowsOf()
    {
        std::vector<T*> out;
        for (windowT* w : allWindowTsVector())
            if (auto* t = dynamic_cast<T*>(w))
                out.push_back(t);
        return out;
    }

    AdWindowSettings saved;
    QTemporaryDir dir;
    QString path;
    adfix::Packet p0, p1, p2;
};

} // namespace

TEST_F(AdGlueTest, AdDataOpensARecordBrowserAtTheRequestedPacket)
{
    ASSERT_TRUE(openerHooks().openAdData);
    PacketLocation loc(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(p0)));
    ASSERT_EQ(0, openerHooks().openAdData(&loc, false));
    const std::vector<AdMeta*> metas = windowsOf<AdMeta>();
    ASSERT_EQ(1u, metas.size());
    AdMeta* m = metas[0];
    m->waitForScan();
    EXPECT_EQ(3, m->tree.count());
    EXPECT_EQ(QStringLiteral("s1c0002"), m->dataIDString());
    EXPECT_TRUE(m->window()->isVisibleNS());
    EXPECT_EQ(QStringLiteral("slice"), m->window()->title());
}

TEST_F(AdGlueTest, OptionKeyOpensAnOfflineWindowInstead)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, openerHooks().openAdData(&loc, true));
    EXPECT_TRUE(windowsOf<AdMeta>().empty());
    std::vector<AdDialogOffline*> offline = windowsOf<AdDialogOffline>();
    ASSERT_EQ(1u, offline.size());
    EXPECT_EQ(QStringLiteral("s1c0001"), offline[0]->dataIDString());
    EXPECT_TRUE(offline[0]->isShowingData());
}

TEST_F(AdGlueTest, UnreadableDataLeavesNoWindowBehind)
{
    const QString missing = dir.filePath("gone.dta");
    PacketLocation loc(QUrl::fromLocalFile(missing), 0);
    EXPECT_NE(0, openerHooks().openAdData(&loc, false));
    EXPECT_TRUE(windowsOf<AdMeta>().empty());
    EXPECT_TRUE(windowsOf<AdDialogOffline>().empty());

    // ".elc" files are read as raw pulse data only; a file of another kind is refused.
    const QString elc = dir.filePath("lab.elc");
    QFile f(elc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not pulse data");
    f.close();
    PacketLocation elcLoc(QUrl::fromLocalFile(elc), 0);
    ASSERT_TRUE(openerHooks().openDovekAd);
    EXPECT_EQ(256, openerHooks().openDovekAd(&elcLoc));
    EXPECT_TRUE(windowsOf<DovekAd>().empty());
}

TEST_F(AdGlueTest, DovekAdReadsARawPulseFile)
{
    const QString elc = dir.filePath("lab.elc");
    {
        QFile f(elc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<int16_t> s(500, 42);
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    fileT typed = adfix::fileAt(elc);
    ASSERT_EQ(0, typed.create(0x50756c73, 0x42494e41));   // 'Puls', 'BINA'
    AdRawReadDialog saved = adRawReadDialog();
    adRawReadDialog() = [](const QString&, int64_t, AdRawReadChoice*) -> statusT { return 0; };
    PacketLocation loc(QUrl::fromLocalFile(elc), 0);
    const statusT st = openerHooks().openDovekAd(&loc);
    adRawReadDialog() = saved;
    ASSERT_EQ(0, st);
    std::vector<DovekAd*> dovek = windowsOf<DovekAd>();
    ASSERT_EQ(1u, dovek.size());
    EXPECT_EQ(QStringLiteral("Dovek Lab"), dovek[0]->boardName());
    EXPECT_EQ(500, dovek[0]->sampling_num);
    EXPECT_TRUE(dovek[0]->isControlHidden(AdDialog::kTagOverlayNumber));
}

// Closing a lab A/D window only hides it. Opened on its own, nothing else owns it: the quit
// deletes it. Made as a lab image set's record, its image owns it: the quit only closes it.
TEST_F(AdGlueTest, TheQuitDeletesALabAdWindowOpenedOnItsOwnAndLeavesAnImageSetsRecord)
{
    const QString elc = dir.filePath("lab.elc");
    {
        QFile f(elc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<int16_t> s(500, 42);
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    fileT typed = adfix::fileAt(elc);
    ASSERT_EQ(0, typed.create(0x50756c73, 0x42494e41));   // 'Puls', 'BINA'
    AdRawReadDialog saved = adRawReadDialog();
    adRawReadDialog() = [](const QString&, int64_t, AdRawReadChoice*) -> statusT { return 0; };
    PacketLocation loc(QUrl::fromLocalFile(elc), 0);
    const statusT st = openerHooks().openDovekAd(&loc);
    adRawReadDialog() = saved;
    ASSERT_EQ(0, st);
    ASSERT_EQ(1u, windowsOf<DovekAd>().size());
    DovekAd* alone = windowsOf<DovekAd>()[0];
    alone->requestClose();
    ASSERT_EQ(1u, windowsOf<DovekAd>().size()) << "closing hides it";
    // The window's going away (its destructor) lets go of the peak panel that shows it.
    AdDialog::peakDialog().shownAd = alone;
    alone->closeAtQuit();
    EXPECT_EQ(nullptr, AdDialog::peakDialog().shownAd) << "the quit deleted the window";
    EXPECT_TRUE(windowsOf<DovekAd>().empty());

    ASSERT_TRUE(DovekImage::adRecordMaker());
    std::unique_ptr<AdConv> record(DovekImage::adRecordMaker()());
    auto* ofTheSet = dynamic_cast<DovekAd*>(record.get());
    ASSERT_NE(nullptr, ofTheSet);
    // (Deleted here, the record would be deleted again by its owner below.)
    ofTheSet->closeAtQuit();
    EXPECT_FALSE(ofTheSet->isOpen());
    EXPECT_EQ(QStringLiteral("Dovek Lab"), ofTheSet->boardName());
}

TEST_F(AdGlueTest, DovekAdBesideItsRunTakesTheRunsTimingAndGain)
{
    // The run's lab header: 2 runs of 20 frames of 50 ms, gain code 5, little-endian; its A/D
    // file two channels (word 0 is 2) of 299 samples and the '@' trailer.
    QByteArray lab(160, '\0');
    const QByteArray text("cell*2*5*50*0");
    lab.replace(0, text.size(), text);
    lab[99] = '@';
    auto put16 = [&lab](int at, int v) {
        lab[at] = char(v & 0xff);
        lab[at + 1] = char(v >> 8);
    };
    put16(120, 2);
    put16(122, 40);
    put16(124, 1);
    put16(126, 1);
    put16(138, 2);
    put16(140, 5);
    lab.append(QByteArray(20 * 2 * 2 * 2, '\0'));
    {
        QFile pic(dir.filePath("cell012.pic"));
        ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
        pic.write(lab);
    }
    const QString elc = dir.filePath("cell012.elc");
    {
        QFile f(elc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<int16_t> s(600, 7);
        s[0] = 2;
        s[599] = 0x40;   // '@' at length - 2
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    PacketLocation loc(QUrl::fromLocalFile(elc), 0);
    ASSERT_EQ(0, openerHooks().openDovekAd(&loc));
    std::vector<DovekAd*> dovek = windowsOf<DovekAd>();
    ASSERT_EQ(1u, dovek.size());
    EXPECT_EQ(2, dovek[0]->channel_num);
    EXPECT_EQ(299, dovek[0]->sampling_num);
    EXPECT_DOUBLE_EQ(0.0152587890625, dovek[0]->channels[1].scale);
    EXPECT_EQ(QStringLiteral("cell012"), dovek[0]->dataIDString());
    EXPECT_NEAR(1.0, dovek[0]->duration, 0.001) << "20 frames of 50 ms";
}

// A lab image set's A/D window kept the layout's "A/D" as its title, through every run of its
// series; its peak plot window, when open, is named as the A/D window is.
TEST_F(AdGlueTest, RegressionALabSetsAdWindowAndItsPeakPlotAreNamedAfterTheRunsElcFile)
{
    for (const char* run : {"cell012", "cell013"})
        ASSERT_TRUE(writeDovekRun(dir.path(), QString::fromLatin1(run), 1, 100, 4, 4, 3, [](int f, int i) { return f + i; },
                                  40));
    auto titleOf = [](windowT* w) { return w && w->window() ? w->window()->title() : QStringLiteral("(no window)"); };
    DovekImage set;
    ASSERT_EQ(0, set.loadSeries(dir.filePath(QStringLiteral("cell012.pic"))));
    auto* ad = dynamic_cast<DovekAd*>(set.adRecord.get());
    ASSERT_NE(nullptr, ad);
    EXPECT_EQ(QStringLiteral("cell012.elc"), titleOf(ad));
    ASSERT_EQ(0, ad->openPeakPlot(false));
    auto* plot = static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get());
    ASSERT_NE(nullptr, plot);
    ASSERT_EQ(0, set.loadSeries(dir.filePath(QStringLiteral("cell013.pic"))));
    ASSERT_EQ(static_cast<AdConv*>(ad), set.adRecord.get()) << "the next run reuses the record and its window";
    EXPECT_EQ(QStringLiteral("cell013.elc"), titleOf(ad));
    EXPECT_EQ(QStringLiteral("cell013.elc"), titleOf(plot));

    // An ".elc" opened on its own beside its run's ".pic" is named the same way.
    PacketLocation loc(QUrl::fromLocalFile(dir.filePath(QStringLiteral("cell012.elc"))), 0);
    ASSERT_EQ(0, openerHooks().openDovekAd(&loc));
    std::vector<DovekAd*> alone;
    for (DovekAd* w : windowsOf<DovekAd>())
        if (w != ad)
            alone.push_back(w);
    ASSERT_EQ(1u, alone.size());
    EXPECT_EQ(QStringLiteral("cell012.elc"), titleOf(alone[0]));
}

TEST_F(AdGlueTest, SegmentListWritesOneTextPerPacketAndRestoresTheOption)
{
    adWindowSettings().advanceAfterLog = true;
    adWindowSettings().summaryItems = adSummary::kDataID | adSummary::kChannelCount;
    std::vector<QString> texts;
    listSegments({adfix::fileAt(path)}, [&](const QString& t) { texts.push_back(t); });
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(QStringLiteral("s1c0001\tchan#=2\t\n\n\n"), texts[0]);
    EXPECT_EQ(QStringLiteral("s1c0003\tchan#=2\t\n\n\n"), texts[2]);
    EXPECT_TRUE(adWindowSettings().advanceAfterLog);
    ASSERT_TRUE(segmentListHooks().autoGotoNextPacket);
    segmentListHooks().setAutoGotoNextPacket(false);
    EXPECT_FALSE(adWindowSettings().advanceAfterLog);
}

TEST_F(AdGlueTest, PreferenceRecordsOfTheAdWindowsRoundTrip)
{
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    for (int16_t id : {int16_t(2109), int16_t(2110), int16_t(2115)})
        EXPECT_TRUE(reg.hasRegisteredOwner(prefrec::kTypeRecord, id)) << id;
    adWindowSettings().keepPeakSetOnRead = true;
    adWindowSettings().lineWidth = 4;
    adWindowSettings().igorUnits[2].enabled = true;
    sharedAdDialogMean().clearAfterLog = true;
    std::vector<uint8_t> r2110(612, 0), r2109(360, 0), r2115(54, 0);
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2110)->fillPrefRecord(prefrec::kTypeRecord, 2110, r2110));
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2109)->fillPrefRecord(prefrec::kTypeRecord, 2109, r2109));
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2115)->fillPrefRecord(prefrec::kTypeRecord, 2115, r2115));
    EXPECT_EQ(612u, r2110.size());
    EXPECT_EQ(360u, r2109.size());
    EXPECT_EQ(54u, r2115.size());
    adWindowSettings() = AdWindowSettings();
    sharedAdDialogMean().clearAfterLog = false;
    reg.owner(prefrec::kTypeRecord, 2110)->takePrefRecord(prefrec::kTypeRecord, 2110, r2110);
    reg.owner(prefrec::kTypeRecord, 2109)->takePrefRecord(prefrec::kTypeRecord, 2109, r2109);
    reg.owner(prefrec::kTypeRecord, 2115)->takePrefRecord(prefrec::kTypeRecord, 2115, r2115);
    EXPECT_TRUE(adWindowSettings().keepPeakSetOnRead);
    EXPECT_EQ(4, adWindowSettings().lineWidth);
    EXPECT_TRUE(adWindowSettings().igorUnits[2].enabled);
    EXPECT_TRUE(sharedAdDialogMean().clearAfterLog);
    sharedAdDialogMean().clearAfterLog = false;
}

// The text export's choices (channels, switches, sweep count, time unit) are kept in the A/D
// settings record: written from what the panel last took, and given back to the panel when the
// record is read at the next start.
TEST_F(AdGlueTest, TextExportChoicesGoIntoTheAdSettingsRecordAndComeBack)
{
    const AdTextExportOptions savedOptions = adTextExportOptions();
    const AdWindowSettings savedSettings = adWindowSettings();
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2110);
    ASSERT_TRUE(owner);
    adTextExportOptions() = AdTextExportOptions{};
    adTextExportOptions().channels = 0x06;   // ch2 and ch3
    adTextExportOptions().flags = kAdTextTimeColumn | kAdTextHeader;
    adTextExportOptions().count = 5;
    adTextExportOptions().timeUnit = -1;
    std::vector<uint8_t> record(612, 0);
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2110, record));
    ASSERT_EQ(612u, record.size());
    // Bytes 344-353: two flag words, the count, the time unit (the machine's byte order).
    const uint8_t expected[10] = {0x06, 0, 0x06, 0, 5, 0, 0, 0, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(record.data() + 344, expected, sizeof expected));

    adTextExportOptions() = AdTextExportOptions{};
    adWindowSettings() = AdWindowSettings();
    owner->takePrefRecord(prefrec::kTypeRecord, 2110, record);
    EXPECT_EQ(0x06, adTextExportOptions().channels);
    EXPECT_EQ(kAdTextTimeColumn | kAdTextHeader, adTextExportOptions().flags);
    EXPECT_EQ(5, adTextExportOptions().count);
    EXPECT_EQ(-1, adTextExportOptions().timeUnit);
    adTextExportOptions() = savedOptions;
    adWindowSettings() = savedSettings;
}

TEST_F(AdGlueTest, AnImagesLinkDialogOffersTheOpenRecordWindowsByDataId)
{
    PacketLocation browserAt(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(p0)));
    ASSERT_EQ(0, openerHooks().openAdData(&browserAt, false));   // a record browser on s1c0002
    PacketLocation recordAt(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, openerHooks().openAdData(&recordAt, true));   // a record window on s1c0001
    ASSERT_EQ(1u, windowsOf<AdMeta>().size());
    windowsOf<AdMeta>()[0]->waitForScan();
    ASSERT_EQ(1u, windowsOf<AdDialogOffline>().size());
    AdDialogOffline* record = windowsOf<AdDialogOffline>()[0];
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    BioImageWindow window(&img);   // installs the link partners
    auto offered = [&] {
        std::vector<QString> ids;
        for (const ImageLinkCandidates::AdRecord& r : imageLinkCandidates()(&img).adRecords)
            ids.push_back(r.dataId);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(offered(), (std::vector<QString>{QStringLiteral("s1c0001"), QStringLiteral("s1c0002")}));
    for (const ImageLinkCandidates::AdRecord& r : imageLinkCandidates()(&img).adRecords)
        if (r.dataId == QStringLiteral("s1c0001")) {
            EXPECT_EQ(r.title, record->window()->title());
        }
    // A hidden record window is not offered.
    record->window()->orderOut();
    EXPECT_EQ(offered(), (std::vector<QString>{QStringLiteral("s1c0002")}));
}
