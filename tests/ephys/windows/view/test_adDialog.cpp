#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdRawDataReader.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/data/ElOpSaveAs.h"
#include "tests/support/alertRecorder.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "core/cstring.h"
#include "core/forkIO.h"
#include "ui/messageT.h"
#include "ui/windowList.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/windowCommandRecorder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "ui/QVControl.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

// A window that notes every command record it receives.
using AdDialogRecorder = WindowCommandRecorder;

struct GuiFixture : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
    }
    void TearDown() override
    {
        gQuittingFlag.store(false);
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }
    AdWindowSettings saved;
};

using AdDialogTest = GuiFixture;

} // namespace

TEST_F(AdDialogTest, DovekAdIsReadOnlyAndNamesItsBoard)
{
    DovekAd d;
    EXPECT_EQ(256, d.saveToFile(2));
    EXPECT_EQ(256, d.saveToFile(1));
    EXPECT_EQ(256, d.showRecord(3, 0, 0));
    EXPECT_EQ(0, d.saveBackHeader(false));
    EXPECT_TRUE(d.isFromFile());
    EXPECT_EQ(QStringLiteral("Dovek Lab"), d.boardName());
    EXPECT_TRUE(d.hasOwnClose());
}

TEST_F(AdDialogTest, ClosingADovekAdHidesItAndTellsNobodyUntilItIsDestroyed)
{
    AdDialogRecorder rec;
    ASSERT_TRUE(rec.isOpen());
    auto* d = new DovekAd;
    ASSERT_EQ(0, d->openSidePanels());
    d->show();
    ASSERT_TRUE(d->window()->isVisibleNS());
    // The close box: the controller asks the window object.
    EXPECT_FALSE(d->controller()->windowShouldClose());
    EXPECT_TRUE(d->isOpen());
    EXPECT_FALSE(d->window()->isVisibleNS());
    EXPECT_EQ(0, rec.count(31018));
    delete d;
    EXPECT_EQ(1, rec.count(31018));
}

TEST_F(AdDialogTest, DestroyingWhileQuittingSendsNothing)
{
    AdDialogRecorder rec;
    auto* d = new DovekAd;
    auto* offline = new AdDialogOffline;
    gQuittingFlag.store(true);
    delete d;
    delete offline;
    gQuittingFlag.store(false);
    qvDrainMainQueue();
    EXPECT_EQ(0, rec.count(31018));
}

TEST_F(AdDialogTest, OfflineWindowClosesByDeletingItselfUnlessAskedToHide)
{
    AdDialogRecorder rec;
    const int64_t before = AdDialog::liveCount();
    auto* deleting = new AdDialogOffline(true, true);
    ASSERT_EQ(0, deleting->openSidePanels());
    deleting->controller()->windowShouldClose();
    EXPECT_EQ(before, AdDialog::liveCount());
    EXPECT_EQ(1, rec.count(31018));

    AdDialogOffline hiding(false, false);
    ASSERT_EQ(0, hiding.openSidePanels());
    hiding.show();
    hiding.controller()->windowShouldClose();
    EXPECT_TRUE(hiding.isOpen());
    EXPECT_FALSE(hiding.window()->isVisibleNS());
    EXPECT_EQ(1, rec.count(31018));
}

TEST_F(AdDialogTest, Command30060FillsTheSummaryOfEachPacketOfAByteBuiltFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.dta");
    adfix::writeFile(path, {adfix::rampPacket("c1s001", 0, 1700000000), adfix::rampPacket("c1s002", 5, 1700000061)});
    adWindowSettings().advanceAfterLog = false;
    adWindowSettings().summaryItems = adSummary::kDefault;

    AdDialog ad;
    ad.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, ad.readPacket(0, 0, false, nullptr));
    cstring text(int32_t(20000));
    messageT m;
    m.code = 30060;
    m.value1 = reinterpret_cast<int64_t>(&text);
    EXPECT_EQ(0, ad.doCommand(&m));
    EXPECT_EQ(QStringLiteral("c1s001\t11/14/2023 22:13:20\tchan#=2\tfreq=0.100ms\tduration=0.02s\t\n\n\n"),
              QString::fromUtf8(text.text()));
    EXPECT_FALSE(ad.isOpen());   // the log reads no sweep without "auto goto next packet"

    ASSERT_EQ(0, ad.readPacket(1, 1, false, nullptr));
    EXPECT_EQ(0, ad.doCommand(&m));
    EXPECT_EQ(QStringLiteral("c1s002\t11/14/2023 22:14:21\tchan#=2\tfreq=0.100ms\tduration=0.02s\t\n\n\n"),
              QString::fromUtf8(text.text()));
    EXPECT_NE(0, ad.readPacket(1, 1, false, nullptr));
}

TEST_F(AdDialogTest, LogWithAutoGotoNextPacketMovesToTheNextSweep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.dta");
    adfix::writeFile(path, {adfix::rampPacket("a0001", 0), adfix::rampPacket("a0002", 10)});
    adWindowSettings().advanceAfterLog = true;
    AdDialogOffline w;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(&w, &loc));
    EXPECT_EQ(QStringLiteral("a0001"), w.dataIDString());
    cstring text(int32_t(20000));
    messageT m;
    m.code = 30060;
    m.value1 = reinterpret_cast<int64_t>(&text);
    EXPECT_EQ(0, w.doCommand(&m));
    EXPECT_TRUE(QString::fromUtf8(text.text()).startsWith("a0001\t"));
    EXPECT_EQ(QStringLiteral("a0002"), w.dataIDString());
    // At the last sweep the log stays there.
    EXPECT_EQ(0, w.doCommand(&m));
    EXPECT_EQ(QStringLiteral("a0002"), w.dataIDString());
    EXPECT_TRUE(w.databuf_valid);
}

TEST_F(AdDialogTest, OpeningAPacketFileReadsTheRequestedSweepAndShowsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.DTA");
    const adfix::Packet p0 = adfix::rampPacket("r0001", 0);
    const adfix::Packet p1 = adfix::rampPacket("r0002", 100);
    adfix::writeFile(path, {p0, p1});
    AdDialogRecorder rec;
    auto* w = new AdDialogOffline;
    PacketLocation loc(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(p0)));
    ASSERT_EQ(0, readRawAdData(w, &loc));
    EXPECT_TRUE(w->isShowingData());
    EXPECT_TRUE(w->window()->isVisibleNS());
    EXPECT_EQ(QStringLiteral("r0002"), w->dataIDString());
    EXPECT_EQ(QStringLiteral("r0002"), w->window()->title());
    ASSERT_NE(nullptr, w->channelData(0));
    EXPECT_EQ(100, w->channelData(0)[0]);
    EXPECT_EQ(299, w->channelData(0)[199]);
    EXPECT_EQ(-99, w->channelData(1)[199]);
    EXPECT_EQ(1, rec.count(31017));
    delete w;
}

TEST_F(AdDialogTest, OpeningAFileThatIsNoADataFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    AdDialogOffline w;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    EXPECT_EQ(256, readRawAdData(&w, &loc));
    EXPECT_FALSE(w.databuf_valid);
    EXPECT_EQ(256, readRawAdData(&w, nullptr));
}

TEST_F(AdDialogTest, RawPulseFileIsReadAfterItsDialog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell 3-a.dat");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<int16_t> s(10000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(int(i % 300) - 150);
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
        f.write("x", 1);   // a trailing odd byte is ignored
    }
    fileT typed = adfix::fileAt(path);
    ASSERT_EQ(0, typed.create(0x50756c73, 0x42494e41));   // 'Puls', 'BINA'

    int64_t shownTotal = -1;
    QString shownName;
    AdRawReadDialog saved = adRawReadDialog();
    adRawReadDialog() = [&](const QString& name, int64_t total, AdRawReadChoice* c) -> statusT {
        shownName = name;
        shownTotal = total;
        EXPECT_DOUBLE_EQ(100.0, c->gainFactor);
        EXPECT_EQ(100, c->intervalUs);
        EXPECT_TRUE(c->wholeFile);
        return 0;
    };
    AdDialogOffline w;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    const statusT st = readRawAdData(&w, &loc);
    adRawReadDialog() = saved;
    ASSERT_EQ(0, st);
    EXPECT_EQ(QStringLiteral("cell 3-a.dat"), shownName);
    EXPECT_EQ(10000, shownTotal);
    EXPECT_EQ(10000, w.sampling_num);
    EXPECT_EQ(1, w.channel_num);
    EXPECT_EQ(2, w.board);
    EXPECT_NEAR(0.0001, w.intervalSec(), 1e-12);
    EXPECT_NEAR(0.003125, w.channels[0].scale, 1e-12);
    EXPECT_STREQ("pA", w.channels[0].scaleUnit);
    EXPECT_EQ(-150, w.channelData(0)[0]);
    EXPECT_EQ(149, w.channelData(0)[299]);
    EXPECT_EQ(QStringLiteral("cell_3_a_d"), w.dataIDString());
    EXPECT_EQ(QStringLiteral("cell 3-a"), w.window()->title());
    EXPECT_EQ(16u, w.layoutPageCount);
    EXPECT_FALSE(w.isElopFormatFile_);

    // Cancelling the dialog reads nothing.
    adRawReadDialog() = [](const QString&, int64_t, AdRawReadChoice*) -> statusT { return 257; };
    AdDialogOffline cancelled;
    EXPECT_EQ(257, readRawAdData(&cancelled, &loc));
    adRawReadDialog() = saved;
    EXPECT_FALSE(cancelled.databuf_valid);
}

TEST_F(AdDialogTest, RegressionAnIntervalAndRangeChoiceEnteredBeforeCancelAreOfferedNext)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.dat");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::vector<int16_t> s(400, 7);
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    fileT typed = adfix::fileAt(path);
    ASSERT_EQ(0, typed.create(0x50756c73, 0x42494e41));   // 'Puls', 'BINA'
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    AdRawReadDialog saved = adRawReadDialog();
    // The user enters 50 us, picks the range and cancels.
    adRawReadDialog() = [](const QString&, int64_t, AdRawReadChoice* c) -> statusT {
        c->intervalUs = 50;
        c->wholeFile = false;
        return 257;
    };
    AdDialogOffline cancelled;
    const statusT st = readRawAdData(&cancelled, &loc);
    AdRawReadChoice offered;
    adRawReadDialog() = [&](const QString&, int64_t, AdRawReadChoice* c) -> statusT {
        offered = *c;
        c->wholeFile = true;
        return 0;
    };
    AdDialogOffline next;
    const statusT stNext = readRawAdData(&next, &loc);
    adRawReadDialog() = saved;
    EXPECT_EQ(257, st);
    EXPECT_FALSE(cancelled.databuf_valid);
    ASSERT_EQ(0, stNext);
    EXPECT_EQ(50, offered.intervalUs);
    EXPECT_FALSE(offered.wholeFile);
    EXPECT_DOUBLE_EQ(100.0, offered.gainFactor);
    EXPECT_NEAR(50e-6, next.intervalSec(), 1e-12);
    EXPECT_EQ(400, next.sampling_num);
}

TEST_F(AdDialogTest, RawRangeReadsFromTheFirstSample)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("range.dat");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<int16_t> s(1000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(i);
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    struct Case {
        int64_t first, last, expectCount, expectFirstValue;
    };
    for (const Case& c : {Case{100, 199, 100, 100}, Case{300, 200, 1, 300}, Case{990, 5000, 10, 990}}) {
        AdConv r;
        fileT f = adfix::fileAt(path);
        AdRawReadChoice choice;
        choice.wholeFile = false;
        choice.first = c.first;
        choice.last = c.last;
        ASSERT_EQ(0, adReadRawPulseData(r, f, choice)) << c.first;
        EXPECT_EQ(c.expectCount, r.sampling_num) << c.first;
        EXPECT_EQ(c.expectFirstValue, r.channelData(0)[0]) << c.first;
    }
}

TEST_F(AdDialogTest, RecordCopyHoldsTheSourcesHeaderAndSamplesWithoutAWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.dta");
    adfix::writeFile(path, {adfix::rampPacket("k0001", 7)});
    AdDialog src;
    src.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, src.readFromFile(0, 0, false));
    AdDialog copy(src);
    EXPECT_FALSE(copy.isOpen());
    EXPECT_EQ(QStringLiteral("k0001"), copy.dataIDString());
    EXPECT_EQ(src.fpos, copy.fpos);
    EXPECT_FALSE(copy.header_overwritable);
    EXPECT_EQ(200, copy.sampleCount());
    ASSERT_NE(nullptr, copy.channelData(1));
    EXPECT_EQ(7 - 150, copy.channelData(1)[150]);
    EXPECT_EQ(-1, copy.sweepCount);
}

// A record copied into a record browser's tree (one per packet of a scanned file) makes neither a
// packet list (the window showing it has one) nor a correlation analysis (made when its
// parameters hold one or it is shown), and steps through its file as a window's record does.
TEST_F(AdDialogTest, RecordCopyStepsThroughItsFileWithoutAPacketListOrAnalysis)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("steps.dta");
    adfix::writeFile(path, {adfix::rampPacket("k0001", 7), adfix::rampPacket("k0002", 9, 1700000010)});
    AdDialog src;
    src.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, src.readFromFile(0, 0, false));
    AdDialog copy(src);
    EXPECT_EQ(nullptr, copy.drawer);
    EXPECT_EQ(nullptr, copy.correlation);
    ASSERT_EQ(0, copy.readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("k0002"), copy.dataIDString());
    ASSERT_NE(nullptr, copy.channelData(1));
    EXPECT_EQ(9 - 150, copy.channelData(1)[150]);
    EXPECT_EQ(nullptr, copy.correlation);
}

TEST_F(AdDialogTest, HeaderKeepsTheWindowGeometry)
{
    AdDialog a;
    a.storedOrigin[0] = 30;
    a.storedOrigin[1] = 40;
    a.storedSize[0] = 500;
    a.storedSize[1] = 10;   // 20 or less keeps the layout's size when the window opens
    a.correlationShown = true;
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    a.toAdConvHeader(&h);
    AdDialog b;
    ASSERT_EQ(0, b.fromAdConvHeader(&h));
    EXPECT_EQ(30, b.storedOrigin[0]);
    EXPECT_EQ(40, b.storedOrigin[1]);
    EXPECT_EQ(500, b.storedSize[0]);
    EXPECT_EQ(10, b.storedSize[1]);
    EXPECT_TRUE(b.correlationShown);
    ASSERT_EQ(0, b.openSidePanels());
    EXPECT_GT(b.window()->contentView()->height(), 20);
}

TEST_F(AdDialogTest, DuplicateOpensTheSameRecordInANewWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dup.dta");
    adfix::writeFile(path, {adfix::rampPacket("d0001", 3)});
    auto* w = new AdDialogOffline;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    const int64_t before = AdDialog::liveCount();
    EXPECT_TRUE(isCommandAvailable(w, 30056));
    const listT<windowT*> earlier = allWindowTs();
    EXPECT_EQ(0, sendCommand(w, 30056));
    EXPECT_EQ(before + 1, AdDialog::liveCount());
    // The copy is the user's to close: the test closes it, so that no later test finds it up.
    std::vector<AdDialog*> copies;
    const listT<windowT*> now = allWindowTs();
    for (int64_t i = 0; i < now.count(); ++i) {
        bool known = false;
        for (int64_t k = 0; k < earlier.count(); ++k)
            known = known || *earlier.elementAt(k) == *now.elementAt(i);
        if (auto* a = dynamic_cast<AdDialog*>(*now.elementAt(i)); a && !known)
            copies.push_back(a);
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0]->datafile == w->datafile) << "the copy holds the same record";
    // A window whose record was not read from its file cannot be duplicated.
    AdDialogOffline empty;
    EXPECT_FALSE(isCommandAvailable(&empty, 30056));
    delete copies[0];
    delete w;
}

TEST_F(AdDialogTest, RawReadDialogShowsTheFileAndTakesTheGainOnOk)
{
    // Presses the dialog's buttons from inside its modal loop.
    auto totalLine = std::make_shared<QString>();
    auto pressLater = [totalLine](int64_t button, QString gain) {
        QTimer::singleShot(0, [button, gain, totalLine] {
            for (WindowNS* w : NSApp()->windows()) {
                if (w->title() != QStringLiteral("Read raw pulse data") || !w->isVisible())
                    continue;
                QWidget* root = w->contentView();
                for (QWidget* c : root->findChildren<QWidget*>()) {
                    if (auto* l = qobject_cast<QLabel*>(c); l && QVControl::tagOf(c) == 9)
                        *totalLine = l->text();
                    if (QVControl::tagOf(c) == 5 && !gain.isEmpty())
                        if (auto* e = qobject_cast<QLineEdit*>(c))
                            e->setText(gain);
                }
                for (QPushButton* b : root->findChildren<QPushButton*>())
                    if (QVControl::tagOf(b) == button)
                        b->click();
            }
        });
    };
    AdRawReadChoice choice;
    pressLater(1, QStringLiteral("50"));
    EXPECT_EQ(0, adRawReadDialog()(QStringLiteral("cell.dat"), 10000, &choice));
    EXPECT_DOUBLE_EQ(50.0, choice.gainFactor);
    EXPECT_TRUE(choice.wholeFile);
    EXPECT_EQ(QStringLiteral("total: 10000 data points, 1.00 sec"), *totalLine);

    AdRawReadChoice untouched;
    pressLater(2, QString());
    EXPECT_EQ(257, adRawReadDialog()(QStringLiteral("cell.dat"), 10000, &untouched));
    EXPECT_DOUBLE_EQ(100.0, untouched.gainFactor);
}

TEST_F(AdDialogTest, ParameterFileWasLookedForBesideTheDataFileInsteadOfItsFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell1.dta");
    adfix::writeFile(path, {adfix::rampPacket("ab-01 0002", 7)});
    AdDialog rec;
    rec.setFile(adfix::fileAt(path));
    ASSERT_EQ(0, rec.readFromFile(0, 0, false));
    fileT prm;
    ASSERT_EQ(0, rec.externalPrefFileName(&prm, true));
    prm.setupURL();
    EXPECT_EQ(dir.filePath("cell1.dta.qvprm/cell1.dta_ab_01_0002.qvprm"), prm.url.toLocalFile());
    EXPECT_TRUE(QFileInfo(dir.filePath("cell1.dta.qvprm")).isDir());
}

TEST_F(AdDialogTest, SaveAsWritesTheRecordToANewFileOrAppendsChosenPacketsToAnExistingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.DTA"), copy = dir.filePath("copy.dta");
    const adfix::Packet p0 = adfix::rampPacket("r0001", 0);
    const adfix::Packet p1 = adfix::rampPacket("r0002", 100);
    adfix::writeFile(path, {p0, p1});
    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(p0)));
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    AlertRecorder alerts;
    ElOpSavePanelAnswer answer{dir.path(), QStringLiteral("copy.dta"), false};
    bool confirm = false;
    setElOpSavePanel([&](const ElOpSavePanelRequest&, const std::function<QString(const QString&)>&,
                         ElOpSavePanelAnswer* a) {
        *a = answer;
        return confirm;
    });
    auto command = [&](int64_t code) {
        messageT msg{code, 0, 0, nullptr};
        return w->doCommand(&msg);
    };
    EXPECT_EQ(0, command(30007));
    // Cancel writes nothing.
    EXPECT_EQ(257, command(30008));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(path, w->datafile.url.toLocalFile());

    // A new name: the record is saved there, reads back the same, and the window names it.
    confirm = true;
    ASSERT_EQ(0, command(30008));
    EXPECT_EQ(copy, w->datafile.url.toLocalFile());
    {
        AdDialogOffline r(false, true);
        PacketLocation at(QUrl::fromLocalFile(copy), 0);
        ASSERT_EQ(0, readRawAdData(&r, &at));
        EXPECT_EQ(QStringLiteral("r0002"), r.dataIDString());
        ASSERT_NE(nullptr, r.channelData(1));
        for (int i : {0, 77, 199}) {
            EXPECT_EQ(100 + i, r.channelData(0)[i]);
            EXPECT_EQ(w->channelData(1)[i], r.channelData(1)[i]);
        }
    }

    // An existing file: the packets picked from the record's file are appended to it.
    ElOp::setPacketSelectionDialog([](const listT<ElOp::ElopPacketInfo>& packets, int64_t, bool,
                                      std::vector<int64_t>* rows) {
        rows->clear();
        for (int64_t i = 0; i < packets.count(); ++i)
            rows->push_back(i);
        return statusT(0);
    });
    answer.fname = QStringLiteral("run.DTA");
    const qint64 before = QFileInfo(path).size(), added = QFileInfo(copy).size();
    ASSERT_EQ(0, command(30008));
    ElOp::setPacketSelectionDialog({});
    setElOpSavePanel({});
    EXPECT_EQ(before + added, QFileInfo(path).size());
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Appending the data to an existing file.")));
    AdDialogOffline r(false, true);
    PacketLocation third(QUrl::fromLocalFile(path), before);
    ASSERT_EQ(0, readRawAdData(&r, &third));
    EXPECT_EQ(QStringLiteral("r0002"), r.dataIDString());
    EXPECT_EQ(299, r.channelData(0)[199]);
}

// "keep previous disp range" carries the display window and the channel ranges to the next
// sweep; the display part of a header also holds the comment, which the next sweep took over
// (and an automatic save back wrote into its packet).
TEST_F(AdDialogTest, KeepingTheDisplayOnReadKeptThePreviousSweepsComment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.DTA");
    adfix::Packet a = adfix::rampPacket("kp000001", 0), b = adfix::rampPacket("kp000002", 50, 1700000010);
    a.comment = "before the drug";
    b.comment = "after the drug";
    adfix::writeFile(path, {a, b});
    AdDialogOffline w;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(&w, &loc));
    ASSERT_EQ(QStringLiteral("before the drug"), w.commentString());
    ASSERT_EQ(0, w.setDisplayRange(0.001, 0.002));
    w.channels[0].dispmin = -123;
    w.channels[0].dispmax = 456;
    AdWindowSettings& set = adWindowSettings();
    set.keepDisplayOnRead = true;
    set.autoSaveBackHeader = true;
    ASSERT_EQ(0, w.readSweep(1, 1, 0));
    EXPECT_STREQ("kp000002", w.data_id);
    EXPECT_EQ(QStringLiteral("after the drug"), w.commentString());
    EXPECT_DOUBLE_EQ(0.001, w.disp_starttime);
    EXPECT_DOUBLE_EQ(0.002, w.disp_stoptime);
    EXPECT_EQ(-123, w.channels[0].dispmin);
    EXPECT_EQ(456, w.channels[0].dispmax);
    // Stepping back and forth may save each header back; each packet keeps its own comment.
    ASSERT_EQ(0, w.readSweep(1, -1, 0));
    EXPECT_EQ(QStringLiteral("before the drug"), w.commentString());
    ASSERT_EQ(0, w.readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("after the drug"), w.commentString());
    set.keepDisplayOnRead = false;
    ASSERT_EQ(0, w.readSweep(1, -1, 0));
    EXPECT_EQ(QStringLiteral("before the drug"), w.commentString());
}
