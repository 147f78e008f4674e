// The packet browser an A/D window holds: its rows are the packets of the window's file, and
// choosing a row shows that packet.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QTemporaryDir>

namespace {

struct DrawerTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        gQuittingFlag.store(false);
        ASSERT_TRUE(dir.isValid());
        pathA = dir.filePath("a.dta");
        pathB = dir.filePath("b.dta");
        adfix::writeFile(pathA, {adfix::rampPacket("a0000001", 0), adfix::rampPacket("a0000002", 10),
                                 adfix::rampPacket("a0000003", 20)});
        adfix::writeFile(pathB, {adfix::rampPacket("b0000001", 30), adfix::rampPacket("b0000002", 40)});
        second = int64_t(adfix::packetSize(adfix::rampPacket("a0000001", 0)));
    }
    void TearDown() override
    {
        gQuittingFlag.store(false);
        qvDrainMainQueue();
    }
    // A window showing the first packet of a.dta, its browser bound.
    AdDialogOffline* window()
    {
        auto* w = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(pathA), 0);
        EXPECT_EQ(0, readRawAdData(w, &loc));
        w->saveBackHeaderNeeded_ = false;
        return w;
    }
    static AdDialog::DrawerBrowser* drawerOf(AdDialog* w) { return dynamic_cast<AdDialog::DrawerBrowser*>(w->drawer); }

    QTemporaryDir dir;
    QString pathA, pathB;
    int64_t second = 0;
};

TEST_F(DrawerTest, RowsAreThePacketsAndFollowTheShownOne)
{
    AdDialogOffline* w = window();
    AdDialog::DrawerBrowser* d = drawerOf(w);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0, d->browser.rowCount()) << "a plain window's list is empty until bound";
    EXPECT_EQ(0, d->rebuild());
    EXPECT_EQ(3, d->browser.rowCount());
    EXPECT_EQ(1, d->browser.selectedRow);
    ASSERT_EQ(0, w->readSweep(1, 1, 0));
    EXPECT_EQ(2, d->browser.selectedRow) << "reading a sweep selects its row";
    delete w;
}

// Choosing a row: the shown packet's row does nothing; another packet is read, its header marked
// for writing back and 31015 heard once; while quitting it is read without a broadcast; an
// unbound browser ignores rows.
TEST_F(DrawerTest, ChoosingARow)
{
    RecorderWindow heard;
    AdDialogOffline* w = window();
    AdDialog::DrawerBrowser* d = drawerOf(w);
    ASSERT_NE(nullptr, d);
    d->browser.itemSelected(2);
    EXPECT_EQ(0, w->fpos) << "unbound: nothing happens";
    d->rebuild();

    d->browser.itemSelected(1);
    qvDrainMainQueue();
    EXPECT_EQ(0, w->fpos);
    EXPECT_FALSE(w->saveBackHeaderNeeded_);
    EXPECT_EQ(0, heard.count(31015));

    d->browser.itemSelected(2);
    qvDrainMainQueue();
    EXPECT_EQ(second, w->fpos);
    EXPECT_STREQ("a0000002", w->data_id);
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    EXPECT_EQ(1, heard.count(31015));

    d->browser.itemSelected(9);
    EXPECT_EQ(second, w->fpos) << "no such row";

    gQuittingFlag.store(true);
    d->browser.itemSelected(3);
    qvDrainMainQueue();
    gQuittingFlag.store(false);
    EXPECT_STREQ("a0000003", w->data_id);
    EXPECT_EQ(1, heard.count(31015));
    w->saveBackHeaderNeeded_ = false;
    delete w;
}

// An entry of the list in another data file moves the window to that file first.
TEST_F(DrawerTest, ARowInAnotherFileSwitchesTheFile)
{
    AdDialogOffline* w = window();
    AdDialog::DrawerBrowser* d = drawerOf(w);
    ASSERT_NE(nullptr, d);
    d->rebuild();
    ElOp::SeglistRec* e = w->seglist()->elementAt(1);
    e->location.file = adfix::fileAt(pathB);
    e->location.fpos = int64_t(adfix::packetSize(adfix::rampPacket("b0000001", 30)));
    d->browser.itemSelected(2);
    EXPECT_STREQ("b0000002", w->data_id);
    fileT b = adfix::fileAt(pathB);
    EXPECT_TRUE(w->datafile == b);
    w->saveBackHeaderNeeded_ = false;
    delete w;
    qvDrainMainQueue();
}

} // namespace
