// The segment animation of an image window, started from the side panel as a user does: each
// step shows the next packet of the file, and with "Step z with segments" on also the next z
// slice.
#include "app/BioImageWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"
#include "tests/app/imageWindowFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SegmentAnimationTest : ImageWindowFixture {
    void SetUp() override
    {
        ImageWindowFixture::SetUp();
        rate = imageWindowSettings().animationRate;
        imageWindowSettings().animationRate = 0.5f;   // two seconds a step: no step of its own here
    }
    void TearDown() override
    {
        imageWindowSettings().animationRate = rate;
        ImageWindowFixture::TearDown();
    }
    float rate = 100;

    // Three packets of one frame of four z slices each.
    BioImageWindow* openStacks()
    {
        const QString path = dir.filePath("stacks.dts");
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline seq(1);
            EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 4, 3, 1, 1, 4, nullptr, nullptr, 0), 0);
            seq.setDataID(k == 0 ? "stack1" : "stack2", false);
            EXPECT_EQ(appendNativeImagePacket(&seq, f), 0);
        }
        SeqImageOffline last(1);
        EXPECT_EQ(last.setupNewImage(vec2<int>(1, 1), 1, 4, 3, 1, 1, 4, nullptr, nullptr, 0), 0);
        last.setDataID("stack3", false);
        BioImageWindow* w = openNativeImageInWindow(last, path);
        flushImageWindowEvents();
        return w;
    }
};

} // namespace

TEST_F(SegmentAnimationTest, EachStepShowsTheNextSegmentAndWithTheZSwitchTheNextSlice)
{
    BioImageWindow* w = openStacks();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->packetCount(), 3);
    ASSERT_EQ(img->zCount, 4);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(img);
    auto animate = [&](bool on) {
        panel.turnControl(23, on, true);
        EXPECT_TRUE(panel.action(23));
        flushImageWindowEvents();
    };

    // The z switch off: the segment changes, the slice stays where reading left it.
    animate(true);
    EXPECT_TRUE(w->segAnimationRunning());
    EXPECT_EQ(img->packetIndex(), 1);
    const int64_t zRead = img->currentZslice();
    animate(false);
    EXPECT_FALSE(w->segAnimationRunning());

    // On: the next slice with each segment.
    panel.turnControl(1100, true, true);
    EXPECT_TRUE(panel.action(1100));
    ASSERT_TRUE(img->panelSettings.zSwitch);
    animate(true);
    EXPECT_EQ(img->packetIndex(), 2);
    EXPECT_EQ(img->currentZslice(), std::min<int64_t>(zRead + 1, 3));
    animate(false);
    // Past the last segment the first comes again.
    animate(true);
    EXPECT_EQ(img->packetIndex(), 0);
    animate(false);
}

// Regression: the segments stepped at a fixed 100 a second, whatever rate "Animation Rate..." or
// the fast animation had set.
TEST_F(SegmentAnimationTest, SegmentsStepAtTheAnimationRateTheUserSet)
{
    BioImageWindow* w = openStacks();
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(w->image);
    for (const float perSecond : {0.5f, 0.25f}) {
        SCOPED_TRACE(perSecond);
        imageWindowSettings().animationRate = perSecond;
        panel.turnControl(23, true, true);
        EXPECT_TRUE(panel.action(23));
        ASSERT_TRUE(w->segAnimationRunning());
        // The step's own time is taken off the pause: a step takes far less than a second.
        const int planned = int(1000.0f / perSecond);
        EXPECT_LE(w->segAnimationIntervalMs(), planned);
        EXPECT_GT(w->segAnimationIntervalMs(), planned - 1000);
        panel.turnControl(23, false, true);
        EXPECT_TRUE(panel.action(23));
        EXPECT_FALSE(w->segAnimationRunning());
    }
}
