// The ROI items of the full frame's context menu, with the hooks the program's start-up gives the
// camera windows: the colour item asks the colour picker and stores its choice, and moving a ROI
// to the end tells every window that the sequence's active ROI may have changed.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/SeqImageRoiTable.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "tests/acquisition/view/cameraWindowTest.h"
#include "tests/ephys/windows/view/modalSteps.h"

namespace {

class FullFrameRoiMenu : public CameraWindowTest {
protected:
    void SetUp() override
    {
        CameraWindowTest::SetUp();
        kept = roiColourPicker();
        panel = std::make_unique<BioImageDialog>(0);
        BioImageDialog::SeqImageT& s = panel->seqImage;
        ASSERT_EQ(s.setGeometry(128, 128, BioImage::kPixelU16, 1, 1, 1), 0);
        s.roiList.add(Roi(rectT<double>(20, 20, 30, 30)));
        s.roiList.add(Roi(rectT<double>(80, 80, 10, 10)));
        panel->mouseSelectMode = 0;
        // A click on the first ROI (17, 17 at full-frame binning 2 is sensor pixel 34, 34), as
        // the context menu's press leaves the editor's hit.
        BioImageDialog::FullImageT::RegionMouse m;
        m.pos = vec2<double>(17, 17);
        m.fullBinning = 2;
        m.viewHeight = 256;
        panel->fullImage.mouseDownInImage(m);
        panel->fullImage.mouseUpInImage();
    }
    void TearDown() override
    {
        panel.reset();
        qvDrainMainQueue();
        roiColourPicker() = kept;
        CameraWindowTest::TearDown();
    }
    RoiColourPicker kept;
    std::unique_ptr<BioImageDialog> panel;
};

TEST_F(FullFrameRoiMenu, ColourItemAsksThePickerAndKeepsItsChoice)
{
    const BioImageDialog::SeqImageT& s = panel->seqImage;
    const RGBColor before = seqImageRoiColor(&s, 0);
    int asks = 0;
    RGBColor offered{};
    roiColourPicker() = [&](const RGBColor& current, RGBColor* chosen) {
        ++asks;
        offered = current;
        *chosen = RGBColor{0x1000, 0x2000, 0x3000};
        return true;
    };
    EXPECT_TRUE(panel->fullImage.runMenuCommand(kRoiMenuColour));
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(offered.red, before.red);
    EXPECT_EQ(offered.green, before.green);
    EXPECT_EQ(offered.blue, before.blue);
    const RGBColor now = seqImageRoiColor(&s, 0);
    EXPECT_EQ(now.red, 0x1000);
    EXPECT_EQ(now.green, 0x2000);
    EXPECT_EQ(now.blue, 0x3000);

    // Cancel in the picker leaves the colour.
    roiColourPicker() = [&](const RGBColor&, RGBColor*) {
        ++asks;
        return false;
    };
    EXPECT_TRUE(panel->fullImage.runMenuCommand(kRoiMenuColour));
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(seqImageRoiColor(&s, 0).red, 0x1000);
}

TEST_F(FullFrameRoiMenu, SetAsLastRoiTellsTheWindowsOfTheSequence)
{
    // A sequence that holds a frame: its ROIs measure at once.
    BioImageDialog::SeqImageT& seq = panel->seqImage;
    ASSERT_EQ(seq.clearData(), 0);
    seq.dataLoaded = true;
    RecorderWindow heard;
    qvDrainMainQueue();
    const int earlier = heard.count(kActiveRoiMayHaveChangedCommand);
    EXPECT_TRUE(panel->fullImage.runMenuCommand(kRoiMenuSetLast));
    qvDrainMainQueue();
    const BioImageDialog::SeqImageT& s = panel->seqImage;
    ASSERT_EQ(s.roiList.count(), 2);
    EXPECT_EQ(s.activeRoi, 1);
    EXPECT_DOUBLE_EQ(roiBoundsAtFrame(s.roiList.elementAt(1), 0).o.x, 20);
    EXPECT_EQ(heard.count(kActiveRoiMayHaveChangedCommand), earlier + 1);
}

} // namespace
