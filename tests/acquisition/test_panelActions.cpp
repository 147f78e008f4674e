// The panel's quit guard, which controls it allows while a sequence runs, and what take and
// focus do with the dummy camera.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "tests/support/alertRecorder.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

class PanelActions : public ::testing::Test {
protected:
    void SetUp() override { PrefRecordRegistry::shared().reset(); }
    void TearDown() override { PrefRecordRegistry::shared().reset(); }
};

TEST_F(PanelActions, QuitIsRefusedWhileTheCameraRecords)
{
    struct Case {
        uint16_t status;
        bool refuse;
    };
    const Case cases[] = {
        {0x0000, false},
        {0x0003, true},    // a take
        {0x0005, true},    // a focus run
        {0x000D, false},   // a streaming focus run
        {0x0008, true},    // stream bit alone: neither busy nor focus
        {0x0300, true},    // a sequence
        {0x1100, true},
    };
    BioImageDialog p(0);
    for (const Case& c : cases) {
        AlertRecorder alerts;
        p.status = c.status;
        EXPECT_EQ(p.refuseQuit(), c.refuse) << std::hex << c.status;
        EXPECT_EQ(alerts.texts, c.refuse ? QStringList{"Cannot quit now. Camera is recording."} : QStringList{})
            << std::hex << c.status;
    }
    p.status = 0;
}

TEST_F(PanelActions, ControlsLockedDuringASequence)
{
    BioImageDialog p(0);
    EXPECT_TRUE(p.isControlAllowed(34));
    EXPECT_TRUE(p.isControlAllowed(2));
    p.status = 0x0900;
    for (int tag : {2, 3, 5, 11, 22, 33, 97})
        EXPECT_FALSE(p.isControlAllowed(tag)) << tag;
    for (int tag : {1, 4, 6, 40, 21, 4003})
        EXPECT_TRUE(p.isControlAllowed(tag)) << tag;
    EXPECT_FALSE(p.isControlAllowed(34));
    EXPECT_FALSE(p.isControlAllowed(28));
    p.pauseRequested = true;
    EXPECT_TRUE(p.isControlAllowed(34));
    EXPECT_TRUE(p.isControlAllowed(28));
    p.status = 0;
}

TEST_F(PanelActions, FocusRunsUntilPressedAgainAndStoresTheStatusWord)
{
    BioImageDialog p0(0), p1(1);
    AlertRecorder alerts;
    EXPECT_TRUE(p0.action(34));
    EXPECT_EQ(p0.status, 0x0005);
    EXPECT_EQ(Global("BioImageDialog_0_ccdStat").value().toInt(), 5);
    // The other panel cannot take while this one holds the camera.
    EXPECT_EQ(p1.startExposure(false), 256);
    EXPECT_EQ(p1.status, 0);
    EXPECT_TRUE(p0.action(34));
    EXPECT_EQ(p0.status, 0);
    EXPECT_EQ(Global("BioImageDialog_0_ccdStat").value().toInt(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST_F(PanelActions, TakeWithTheDummyCameraSucceedsAndFreesTheCamera)
{
    BioImageDialog p0(0), p1(1);
    AlertRecorder alerts;
    p0.fullImage.lastResult = 99;
    EXPECT_TRUE(p0.action(28));
    // The take runs on a global queue; its end comes back on the main queue.
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return p0.status == 0; }, dispatch_time(0, 5 * NSEC_PER_SEC)));
    EXPECT_EQ(p0.fullImage.lastResult, 0);
    EXPECT_TRUE(alerts.texts.isEmpty());

    // A take asked for while the other panel focuses is refused with a message.
    ASSERT_TRUE(p1.action(34));
    EXPECT_TRUE(p0.action(28));
    EXPECT_EQ(p0.status, 0);
    EXPECT_EQ(alerts.texts.size(), 1);
    p1.stopFocus();
}

TEST_F(PanelActions, LockedControlChangesNothingAndUnknownTagsAreNotHandled)
{
    BioImageDialog p(0);
    p.status = 0x0300;
    EXPECT_TRUE(p.action(34));   // handled: beep only
    EXPECT_EQ(p.status, 0x0300);
    EXPECT_FALSE(p.action(9999));
    p.status = 0;
}

TEST_F(PanelActions, WithoutAWindowLayerSpokenWordsDoNothing)
{
    BioImageDialog p(0);
    p.bringToFront(BioImageDialog::Part::Panel);
    EXPECT_FALSE(p.isWindowVisible());
    EXPECT_EQ(p.window(), nullptr);
}

} // namespace
