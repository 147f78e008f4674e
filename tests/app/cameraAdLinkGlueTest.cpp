// The camera / A-D link of the program: camera panel 0 and the on-line A/D window answer what the
// link and the camera runs ask of them.
#include "ephys/online/view/AdOnline.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "app/cameraAdLinkGlue.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/appMenus.h"
#include "app/seqImageWindowHooks.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "platform/gui/WindowNS.h"

#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(CameraAdLinkGlue, TheAdWindowAnswersTheLinkAndTheCameraRuns)
{
    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    auto online = std::make_unique<AdOnline>();
    installCameraAdLink(online.get(), p0.get());
    LinkCCDAD& link = LinkCCDAD::shared();
    ASSERT_NE(link.peers, nullptr);
    ASSERT_NE(link.adWindow, nullptr);
    LinkCCDAD::AdWindow& ad = *link.adWindow;

    // Either trigger mode counts.
    EXPECT_FALSE(ad.inTriggerMode());
    online->onTrig = true;
    EXPECT_TRUE(ad.inTriggerMode());
    online->onTrig = false;
    online->autoTrig = true;
    EXPECT_TRUE(ad.inTriggerMode());
    online->autoTrig = false;

    ad.setSaveFlag(true);
    EXPECT_TRUE(online->saveAfterSweep);
    ad.setSaveFlag(false);
    EXPECT_FALSE(online->saveAfterSweep);

    // The ID that follows the record's; the record keeps its own.
    online->setDataID("cellA_0041", false);
    EXPECT_EQ(ad.nextDataID(), "cellA_0042");
    EXPECT_EQ(ad.dataID(), "cellA_0041");

    online->sweepIndex = 7;
    ad.resetCount();
    EXPECT_EQ(online->sweepIndex, 0);

    // Neither window is shown: the link is not active even when it is switched on.
    const bool wasLinked = link.isLinked;
    link.isLinked = true;
    EXPECT_FALSE(link.peers->onlineVisible());
    EXPECT_FALSE(link.peers->cameraVisible());
    EXPECT_FALSE(link.isActive());
    link.isLinked = wasLinked;
    p0->status = 0x0100;
    EXPECT_TRUE(link.peers->cameraRunning());
    p0->status = 0;

    removeCameraAdLink();
    EXPECT_EQ(link.peers, nullptr);
    EXPECT_EQ(link.adWindow, nullptr);
}

// The rig's windows exist from launch, hidden, so that the Window menu lists them (the panels
// in bold); a panel that was visible at the last quit is shown again, one that was not stays
// hidden.
TEST(CameraAdLinkGlue, theRigWindowsAreListedFromLaunchAndAPanelVisibleAtQuitIsShownAgain)
{
    installCameraPanelWindows();
    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    auto online = std::make_unique<AdOnline>();
    p1->isInitiallyVisible = true;
    openRigWindowsAtLaunch(online.get(), p0.get(), p1.get());

    ASSERT_TRUE(online->isOpen());
    EXPECT_FALSE(online->window()->isVisibleNS());
    ASSERT_TRUE(online->stimulator.isOpen());
    EXPECT_FALSE(online->stimulator.window()->isVisibleNS());
    ASSERT_NE(p0->window(), nullptr);
    EXPECT_FALSE(p0->isWindowVisible());
    EXPECT_TRUE(p1->isWindowVisible());

    std::vector<WinListUnit> plain, bold;
    createDataWindowList(&plain, &bold, false);
    QStringList plainTitles, boldTitles;
    for (const WinListUnit& u : plain)
        plainTitles << u.title;
    for (const WinListUnit& u : bold)
        boldTitles << u.title;
    EXPECT_TRUE(boldTitles.contains(QStringLiteral("CCD"))) << boldTitles.join(',').toStdString();
    EXPECT_TRUE(boldTitles.contains(QStringLiteral("CCD 2"))) << boldTitles.join(',').toStdString();
    // The camera's full-frame and sequence windows are listed once its frames have made them.
    for (const char* t : {"Oscillo", "Stimulator"})
        EXPECT_TRUE(plainTitles.contains(QString::fromLatin1(t))) << t << ": " << plainTitles.join(',').toStdString();

    // The panel's record stores what the window shows at quit.
    EXPECT_TRUE(p1->hidePanel());
    EXPECT_FALSE(p1->isWindowVisible());
}

// A camera panel's live sequence goes with the on-line window's sweep while the link is on and
// both windows are shown: its time-course plots then have that record to draw under their
// curves. Without the link, or for a panel while the link is not active, they have none.
TEST(CameraAdLinkGlue, theLiveSequencesPlotsGoWithTheOnlineSweepWhileTheLinkIsActive)
{
    installCameraPanelWindows();
    installSeqImageWindowHooks();
    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    auto online = std::make_unique<AdOnline>();
    installCameraAdLink(online.get(), p0.get());
    openRigWindowsAtLaunch(online.get(), p0.get(), p1.get());
    const SeqPlotOptions savedOptions = seqPlotOptions();
    seqPlotOptions().showLinkedAd = true;

    LinkCCDAD& link = LinkCCDAD::shared();
    const bool wasLinked = link.isLinked;
    SeqPlot plot0(&p0->seqImage, 0), plot1(&p1->seqImage, 0);
    const AdConv* sweep = online.get();

    link.isLinked = true;
    EXPECT_FALSE(link.isActive());
    EXPECT_EQ(plot0.linkedAdRecord(), nullptr) << "neither window is shown";

    online->show();
    p0->showPanel();
    ASSERT_TRUE(link.isActive());
    EXPECT_EQ(plot0.linkedAdRecord(), nullptr) << "the on-line window holds no sweep";
    EXPECT_EQ(cameraSequenceLinkedAdRecord(&p0->seqImage), sweep);
    // The on-line window holds a sweep.
    online->setDataLoaded(true);
    ASSERT_TRUE(online->databuf_valid);
    EXPECT_EQ(plot0.linkedAdRecord(), sweep);
    EXPECT_EQ(plot1.linkedAdRecord(), sweep);

    link.isLinked = false;
    EXPECT_EQ(plot0.linkedAdRecord(), nullptr) << "the link is off";
    EXPECT_EQ(cameraSequenceLinkedAdRecord(&p0->seqImage), nullptr);
    link.isLinked = true;
    EXPECT_EQ(cameraSequenceLinkedAdRecord(&p0->seqImage), sweep);

    link.isLinked = wasLinked;
    seqPlotOptions() = savedOptions;
    EXPECT_TRUE(p0->hidePanel());
    removeCameraAdLink();
}

// The first panel's "link A/D" box is offered only while the on-line window and the panel are
// shown and the on-line window does not record: every refresh of the panel brings it in step,
// whichever window changed.
TEST(CameraAdLinkGlue, thePanelsLinkBoxIsOfferedOnlyWhileBothWindowsAreShownAndNothingRecords)
{
    installCameraPanelWindows();
    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    auto online = std::make_unique<AdOnline>();
    installCameraAdLink(online.get(), p0.get());
    openRigWindowsAtLaunch(online.get(), p0.get(), p1.get());
    p0->showPanel();
    auto* windows = dynamic_cast<BioImageDialogWindows*>(p0->window());
    ASSERT_NE(windows, nullptr);
    BioImageDialogWindowT* w = windows->panelWindow();
    ASSERT_NE(w, nullptr);
    QWidget* box = w->viewWithTag(111);
    ASSERT_NE(box, nullptr);

    const struct {
        bool onlineShown, recording, enabled;
    } cases[] = {
        {false, false, false},
        {true, false, true},
        {true, true, false},
        {true, false, true},
        {false, false, false},
    };
    for (const auto& c : cases) {
        if (c.onlineShown)
            online->show();
        else
            online->hide();
        online->running = c.recording;
        w->updateControls();
        EXPECT_EQ(box->isEnabled(), c.enabled) << "shown " << c.onlineShown << ", recording " << c.recording;
    }
    online->running = false;
    // Showing or hiding the on-line window brings the box in step by itself.
    online->show();
    EXPECT_TRUE(box->isEnabled());
    online->hide();
    EXPECT_FALSE(box->isEnabled());
    removeCameraAdLink();
}
