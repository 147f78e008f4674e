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

// Regression: a stored unit's exposure count and binnings were applied as stored, so a record cut
// short (read zero-padded) or holding less than 1 offered 0 ms and binning 0 in its row and stored
// them back, while a take exposes the background one time unit at binning 1.
TEST_F(BackgroundDialog, RegressionStoredCountsAndBinningsBelowOneAreTheImagesLeast)
{
    BioImageDialog& p = *panel;
    ASSERT_EQ(p.fullImage.timeUnitMs, 1.0);
    const struct {
        int32_t count;
        int16_t binX, binY;
        int32_t wantCount, wantBinX, wantBinY;
    } cases[] = {
        {0, 0, 0, 1, 1, 1},
        {-5, -2, 3, 1, 1, 3},
        {7, 4, -1, 7, 4, 1},
        {250, 1, 0, 250, 1, 1},
    };
    std::vector<uint8_t> back(bdp::kBackSize, 0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        uint8_t* u = back.data() + k * bdp::kBackUnitSize;
        const int16_t on = 1;
        std::memcpy(u + bdp::backDurationUnit, &cases[k].count, 4);
        std::memcpy(u + bdp::backBinx, &cases[k].binX, 2);
        std::memcpy(u + bdp::backBiny, &cases[k].binY, 2);
        std::memcpy(u + bdp::backInuse, &on, 2);
    }
    ASSERT_EQ(p.loadBackgroundParam(back.data()), 0);
    std::vector<uint8_t> stored(bdp::kBackSize, 0xFF);
    p.storeBackgroundParam(stored.data());
    for (size_t k = 0; k < std::size(cases); ++k) {
        const BioImageDialog::BackgroundRow row = p.backgroundRow(int(k));
        EXPECT_TRUE(row.inUse) << k;
        EXPECT_EQ(row.exposureMs, QString::number(cases[k].wantCount)) << k;
        EXPECT_EQ(row.binX, cases[k].wantBinX) << k;
        EXPECT_EQ(row.binY, cases[k].wantBinY) << k;
        const uint8_t* u = stored.data() + k * bdp::kBackUnitSize;
        int32_t count = 0;
        int16_t bx = 0, by = 0;
        std::memcpy(&count, u + bdp::backDurationUnit, 4);
        std::memcpy(&bx, u + bdp::backBinx, 2);
        std::memcpy(&by, u + bdp::backBiny, 2);
        EXPECT_EQ(count, cases[k].wantCount) << k;
        EXPECT_EQ(bx, cases[k].wantBinX) << k;
        EXPECT_EQ(by, cases[k].wantBinY) << k;
    }
    // A zero-padded unit of a background not in use: the row off, its settings the least too.
    EXPECT_FALSE(p.backgroundRow(6).inUse);
    EXPECT_EQ(p.backgrounds[6].exposureCount, 1);
    EXPECT_EQ(p.backgrounds[6].binX, 1);
    EXPECT_EQ(p.backgrounds[6].averageN, 1);
}

// A background keeps the binning and exposure it was taken with until it is taken again: Cancel
// after a take brings the row's settings back but does not relabel the frame taken, and a new
// exposure typed into the row does not change the one the dark frame is scaled from.
TEST_F(BackgroundDialog, ATakenBackgroundKeepsTheBinningAndExposureItWasTakenWith)
{
    BioImageDialog& p = *panel;
    SimulatedCamera cam;
    p.fullImage.setBackEnd(&cam);
    p.seqImage.setBackEnd(&cam);
    ASSERT_EQ(p.fullImage.setGeometry(12, 6, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_TRUE(p.backgroundDialogItem(7, 1));   // row 0 in use: binning 1, 100 ms
    std::vector<uint8_t> snapshot(bdp::kBackSize);
    p.storeBackgroundParam(snapshot.data());
    ASSERT_TRUE(p.backgroundDialogItem(8, 2));    // horizontal binning 2
    ASSERT_TRUE(p.backgroundDialogItem(10, 2));   // vertical binning 2
    ASSERT_TRUE(p.backgroundDialogItem(11, 4));   // 4 ms
    ASSERT_EQ(p.takeBackgrounds(), 0);
    ASSERT_EQ(p.backgroundImages[0].width, 6);
    ASSERT_EQ(p.backgroundImages[0].height, 3);
    ASSERT_EQ(p.loadBackgroundParam(snapshot.data()), 0);   // Cancel
    const BioImageDialog::BackgroundRow row = p.backgroundRow(0);
    EXPECT_EQ(row.binX, 1);
    EXPECT_EQ(row.binY, 1);
    EXPECT_EQ(row.exposureMs, "100");
    EXPECT_FALSE(row.range.isEmpty());   // the data taken stay
    // The 6 x 3 frame taken at binning 2 serves images of binning 2 only.
    BioImageOnline probe;
    ASSERT_EQ(probe.setGeometry(12, 6, BioImage::kPixelU16, 1, 1, 1), 0);
    EXPECT_EQ(p.matchingBackground(probe), -1);
    probe.setBinningX(2);
    probe.setBinningY(2);
    EXPECT_EQ(p.matchingBackground(probe), 0);
    // Typed without a new take, 50 ms is the next take's exposure, not the taken one's.
    ASSERT_TRUE(p.backgroundDialogItem(7, 1));
    ASSERT_TRUE(p.backgroundDialogItem(11, 50));
    EXPECT_EQ(p.backgrounds[0].exposureCount, 50);
    EXPECT_EQ(p.backgroundImages[0].exposureCount(), 4);
    // A sequence of binning 2 exposed 8 ms gets the background doubled as its dark frame.
    BioImageDialog::SeqImageT& s = p.seqImage;
    ASSERT_EQ(s.setGeometry(6, 3, BioImage::kPixelU16, 1, 2, 1), 0);
    s.setBinningX(2);
    s.setBinningY(2);
    s.setExposureCount(8);
    ASSERT_EQ(s.clearData(), 0);
    p.useBackAsFirstFrame = true;
    p.fillSeqDarkFrame();
    const auto* bg = reinterpret_cast<const uint16_t*>(p.backgroundImages[0].planeBytesAt(0, 0, 0));
    const auto* dark = reinterpret_cast<const uint16_t*>(s.planeBytesAt(0, 0, 0));
    ASSERT_TRUE(bg && dark);
    ASSERT_TRUE(std::any_of(bg, bg + 18, [](uint16_t v) { return v > 0; }));
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(int(dark[i]), std::min(65535, 2 * int(bg[i]))) << i;
}

} // namespace
