// The camera panel's focus control applied before its acquisitions: the focus series that the
// control plans becomes the z slices, current slice and z interval of the sequence image at the
// start of a run and of the live image before a take; an image without a series gets one slice.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "BioImageDialog.h"
#include "SimulatedCamera.h"
#include "prefRecords.h"
#include "qvDispatch.h"

#include <memory>

namespace {

class SeriesDrive : public FocusDrive {
public:
    float minValue() const override { return 0.0f; }
    float maxValue() const override { return 300.0f; }
};

bool waitForIdle(BioImageDialog& p)
{
    return qvRunMainQueueUntil([&] { return p.status == 0; }, dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * int64_t(NSEC_PER_SEC)));
}

class FocusSeries : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 1, 1), 0);
        s.requestedFrameN = 1;
        s.setExposureCount(2);
        s.setFrameIntervalCount(1);
        FocusControl::Controls& c = p0->focusControl.controls;
        c.start = 0.0;
        c.end = 10.0;
        c.step = 2.5;
        p0->focusControl.windowOpen = true;
    }
    void TearDown() override
    {
        waitForIdle(*p0);
        FocusDrive::setShared(nullptr);
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }
    void useDrive()
    {
        FocusDrive::setShared(&drive);
        drive.connect();
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    SeriesDrive drive;
    std::unique_ptr<BioImageDialog> p0, p1;
};

} // namespace

// Which image takes the series: the switch of its kind, an open window and a drive on line.
TEST_F(FocusSeries, SequenceStartTakesTheSeriesOnlyWhenItsSwitchIsOn)
{
    struct Case {
        bool windowOpen, withSequence, withLive;
        int64_t slices;
        float interval;
    };
    const Case cases[] = {
        {true, true, false, 4, 2.5f},
        {true, false, true, 1, 0.0f},   // the live image's switch does not give the sequence a series
        {false, true, false, 1, 0.0f},  // the window closed: no series
    };
    useDrive();
    for (const Case& c : cases) {
        p0->focusControl.windowOpen = c.windowOpen;
        p0->focusControl.controls.withSequence = c.withSequence;
        p0->focusControl.controls.withLiveImage = c.withLive;
        p0->seqImage.zCount = 7;
        ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
        EXPECT_EQ(p0->seqImage.zCount, c.slices) << c.windowOpen << c.withSequence;
        EXPECT_FLOAT_EQ(p0->seqImage.stored.zIntervalUm, c.interval);
        ASSERT_TRUE(waitForIdle(*p0));
    }
    // The series range and step went to the drive.
    EXPECT_DOUBLE_EQ(drive.series.start, 0.0);
    EXPECT_DOUBLE_EQ(drive.series.end, 10.0);
    EXPECT_DOUBLE_EQ(drive.series.step, 2.5);
}

TEST_F(FocusSeries, TakeGivesTheLiveImageItsSeries)
{
    useDrive();
    p0->focusControl.controls.withLiveImage = true;
    p0->focusControl.controls.start = 500.0;  // held to the drive's range: 10 .. 300
    p0->focusControl.controls.end = 10.0;
    p0->focusControl.controls.step = 29.0;
    ASSERT_EQ(p0->fullImage.startExposure(false, nullptr), 0);
    EXPECT_EQ(p0->fullImage.zCount, 10);
    EXPECT_FLOAT_EQ(p0->fullImage.stored.zIntervalUm, 29.0f);
    EXPECT_DOUBLE_EQ(drive.series.start, 300.0);
}

// Without the focus control's drive the sequence keeps the z slices its settings gave it.
TEST_F(FocusSeries, WithoutADriveTheSequenceKeepsItsSlices)
{
    p0->focusControl.controls.withSequence = true;
    p0->seqImage.zCount = 3;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    EXPECT_EQ(p0->seqImage.zCount, 3);
}

// The panel's answers to its focus control: its status word swallows actions while 0x100 is
// set, and button 50 toggles the panel's power-adjustment switch.
TEST_F(FocusSeries, ControlActsOnItsPanel)
{
    useDrive();
    p0->focusControlExposeAdjustSw = false;
    EXPECT_TRUE(p0->focusControl.action(50));
    EXPECT_TRUE(p0->focusControlExposeAdjustSw);
    p0->status = 0x100;
    EXPECT_TRUE(p0->focusControl.action(50));
    EXPECT_TRUE(p0->focusControlExposeAdjustSw);
    p0->status = 0;
}
