// The background dialog's rows without a window: what each row shows, what its controls change,
// and the settings a Cancel brings back.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/SimulatedCamera.h"
#include "app/prefs/prefRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class BackgroundDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        panel = std::make_unique<BioImageDialog>(0);
    }
    void TearDown() override
    {
        panel.reset();
        PrefRecordRegistry::shared().reset();
    }
    std::unique_ptr<BioImageDialog> panel;
};

// A background is a live camera image, which starts at 100 time units: a first start's rows
// offered 0 ms, and a take with them stored and exposed 0 units.
TEST_F(BackgroundDialog, RegressionAFreshBackgroundOffersOneHundredTimeUnits)
{
    BioImageDialog& p = *panel;
    ASSERT_EQ(p.fullImage.timeUnitMs, 1.0);
    std::vector<uint8_t> back(bdp::kBackSize, 0xFF);
    p.storeBackgroundParam(back.data());
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(p.backgrounds[size_t(k)].exposureCount, 100) << k;
        EXPECT_EQ(p.backgroundImages[size_t(k)].exposureCount(), 100) << k;
        int32_t stored = 0;
        std::memcpy(&stored, back.data() + size_t(k) * bdp::kBackUnitSize + bdp::backDurationUnit, 4);
        EXPECT_EQ(stored, 100) << k;
        EXPECT_EQ(p.backgroundRow(k).exposureMs, "100") << k;   // the dummy camera counts milliseconds
    }
}

TEST_F(BackgroundDialog, RowControlsChangeTheirBackground)
{
    BioImageDialog& p = *panel;
    const struct {
        int item;
        double value;
    } steps[] = {
        {14, 1},      // row 1: in use
        {15, 0},      // horizontal binning 0: 1
        {17, 120},    // vertical binning above the field's limit: 99
        {18, 12.7},   // 12.7 ms at 1 ms per count: 12
        {19, 0},      // frames to average 0: 1
        {20, 5},      // the range text: nothing
    };
    for (const auto& s : steps)
        EXPECT_TRUE(p.backgroundDialogItem(s.item, s.value)) << s.item;
    EXPECT_TRUE(p.backgroundFlags[1]);
    EXPECT_EQ(p.backgrounds[1].binX, 1);
    EXPECT_EQ(p.backgrounds[1].binY, 99);
    EXPECT_EQ(p.backgrounds[1].exposureCount, 12);
    EXPECT_EQ(p.backgrounds[1].averageN, 1);
    EXPECT_TRUE(p.backgroundDialogItem(19, 7));
    EXPECT_EQ(p.backgrounds[1].averageN, 7);
    // A time shorter than one unit (or none) stored a count of 0, shown as 0 ms; it is one unit.
    for (const double ms : {0.4, 0.0, -3.0}) {
        EXPECT_TRUE(p.backgroundDialogItem(18, ms));
        EXPECT_EQ(p.backgrounds[1].exposureCount, 1) << ms;
    }
    EXPECT_TRUE(p.backgroundDialogItem(18, 12.7));
    for (int item : {1, 2, 6, 63, 66})
        EXPECT_FALSE(p.backgroundDialogItem(item, 1)) << item;
    // Rows are seven tags apart: row 7 is 56 .. 62.
    EXPECT_TRUE(p.backgroundDialogItem(56, 1));
    EXPECT_TRUE(p.backgroundFlags[7]);

    const BioImageDialog::BackgroundRow row = p.backgroundRow(1);
    EXPECT_TRUE(row.inUse);
    EXPECT_EQ(row.binY, 99);
    EXPECT_EQ(row.exposureMs, "12");
    EXPECT_EQ(row.averageN, 7);
    EXPECT_TRUE(row.range.isEmpty());   // not taken
    // A finer time unit shows decimals.
    p.fullImage.timeUnitMs = 0.01;
    p.backgrounds[1].exposureCount = 500;
    EXPECT_EQ(p.backgroundRow(1).exposureMs, "5.0");
}

TEST_F(BackgroundDialog, TakenBackgroundShowsItsRangeAndLosesItWithANewBinning)
{
    BioImageDialog& p = *panel;
    SimulatedCamera cam;
    p.fullImage.setBackEnd(&cam);
    p.fullImage.setGeometry(12, 6, BioImage::kPixelU16, 1, 1, 1);
    p.backgroundFlags[2] = true;
    p.backgrounds[2].exposureCount = 2;
    ASSERT_EQ(p.takeBackgrounds(), 0);
    const int64_t shot = cam.readouts().back().shot;
    double lo = 1e300, hi = -1e300, sum = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const double v = SimulatedCamera::pixel(2, shot, 0, x, y);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
    EXPECT_EQ(p.backgroundRow(2).range, QString::asprintf("%.1f/%.1f/%.1f", lo, hi, sum / 72.0));
    EXPECT_GE(p.matchingBackground(p.fullImage), 2);

    p.backgroundDialogItem(7 * 3 + 1, 2);   // row 2, horizontal binning 2
    EXPECT_EQ(p.backgroundImages[2].data(), nullptr);
    EXPECT_TRUE(p.backgroundRow(2).range.isEmpty());
    EXPECT_EQ(p.matchingBackground(p.fullImage), -1);
}

// A camera whose every pixel reads 50 (unsigned 16-bit).
class UniformFiftyCamera : public CameraBackEnd {
public:
    statusT readChannel(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        if (uint8_t* plane = image.planeBytesAt(frame, channel, 0)) {
            std::vector<uint16_t> fifty(size_t(image.pixelCount()), 50);
            std::memcpy(plane, fifty.data(), fifty.size() * sizeof(uint16_t));
        }
        return 0;
    }
};

// Regression: a row's text gave the smallest and largest value of the background's plane, not the
// bounds of the display range it is shown over: a uniform background read "50.0/50.0/50.0" where
// its range, whose equal bounds are kept one apart, is 50 to 51, and a range set on the
// background afterwards was not followed.
TEST_F(BackgroundDialog, RegressionTheRowTextGaveThePlanesRangeNotTheDisplayRange)
{
    BioImageDialog& p = *panel;
    UniformFiftyCamera cam;
    p.fullImage.setBackEnd(&cam);
    p.fullImage.setGeometry(8, 4, BioImage::kPixelU16, 1, 1, 1);
    p.backgroundFlags[3] = true;
    ASSERT_EQ(p.takeBackgrounds(), 0);
    EXPECT_EQ(p.backgroundRow(3).range.toStdString(), "50.0/51.0/50.0");
    p.backgroundRecords[3].dispMin = 20;
    p.backgroundRecords[3].dispMax = 80;
    EXPECT_EQ(p.backgroundRow(3).range.toStdString(), "20.0/80.0/50.0");
}

TEST_F(BackgroundDialog, CancelBringsTheSettingsBack)
{
    BioImageDialog& p = *panel;
    p.backgroundFlags[4] = true;
    p.backgrounds[4] = {30, 2, 4, 3};
    std::vector<uint8_t> snapshot(bdp::kBackSize, 0xEE);
    p.storeBackgroundParam(snapshot.data());
    EXPECT_EQ(snapshot.back(), 0);   // the reserve words are zero
    p.backgroundDialogItem(35, 0);
    p.backgroundDialogItem(36, 8);
    p.backgroundDialogItem(39, 900);
    p.backgroundDialogItem(7, 1);
    EXPECT_EQ(p.loadBackgroundParam(snapshot.data()), 0);
    EXPECT_TRUE(p.backgroundFlags[4]);
    EXPECT_FALSE(p.backgroundFlags[0]);
    EXPECT_EQ(p.backgrounds[4].exposureCount, 30);
    EXPECT_EQ(p.backgrounds[4].binX, 2);
    EXPECT_EQ(p.backgrounds[4].binY, 4);
    EXPECT_EQ(p.backgrounds[4].averageN, 3);
}

} // namespace
