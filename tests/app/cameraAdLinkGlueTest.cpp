// The camera / A-D link of the program: camera panel 0 and the on-line A/D window answer what the
// link and the camera runs ask of them.
#include "ephys/online/view/AdOnline.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "app/cameraAdLinkGlue.h"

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
