// What a camera image gives the side panel's range box: the record of the shown channel (or the
// ratio record the display keeps), limits that go back to that record by the range rules, and
// the histogram of the image's own picture of its shown frame, counted here by hand.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraDisplay.h"
#include "image/core/displayModes.h"
#include "tests/acquisition/utilPanelRecorder.h"
#include "tests/acquisition/twoChannelFrame.h"

#include <cstring>
#include <vector>

namespace {

// 8 x 4 16-bit pixels per channel. Channel 1: twelve pixels of 10, eight of 20, four of 200 and
// eight of 300 (beyond a belt over 0 to 255); channel 2: every pixel 40.
void fillLutBoxFrame(BioImageDialog::FullImageT& f)
{
    fillTwoChannelFrame(f, [](int i) { return uint16_t(i < 12 ? 10 : i < 20 ? 20 : i < 24 ? 200 : 300); }, 5, 250);
}

// Over a belt of 0 to 255 a value v falls in bin v.
std::vector<int> countsOf(const BioImage::histo256T* h)
{
    return h ? std::vector<int>(h->data(), h->data() + std::min<int64_t>(h->count(), 256)) : std::vector<int>();
}

std::vector<int> binsAt(std::initializer_list<std::pair<int, int>> bins)
{
    std::vector<int> out(256, 0);
    for (const auto& [bin, count] : bins)
        out[size_t(bin)] = count;
    return out;
}

class CameraLutBox : public ::testing::Test {
protected:
    void SetUp() override { fillLutBoxFrame(full); }
    BioImageDialog panel{0};
    BioImageDialog::FullImageT& full = panel.fullImage;
    LutBoxImage& box() { return full; }
};

TEST_F(CameraLutBox, TheBoxEditsTheShownChannelsRecord)
{
    full.currentLutChannel = 1;
    DispLutRecord r;
    ASSERT_TRUE(box().lutBoxRecord(&r));
    EXPECT_EQ(r.dispMin, 5);
    EXPECT_EQ(r.dispMax, 250);

    // A maximum below the minimum swaps the two and flips the inversion, in the channel's own
    // record; the other channel is left as it was.
    EXPECT_EQ(box().setLutBoxDispMax(2), 256);
    EXPECT_EQ(full.channelRecord(1).dispMin, 2);
    EXPECT_EQ(full.channelRecord(1).dispMax, 5);
    EXPECT_TRUE(full.channelRecord(1).inverted);
    EXPECT_EQ(full.channelRecord(0).dispMax, 250);
    EXPECT_FALSE(full.channelRecord(0).inverted);
    // A minimum equal to the maximum (which is not the belt's top) lifts the maximum by one.
    EXPECT_EQ(box().setLutBoxDispMin(5), 256);
    EXPECT_EQ(full.channelRecord(1).dispMin, 5);
    EXPECT_EQ(full.channelRecord(1).dispMax, 6);
    EXPECT_EQ(box().setLutBoxDispMin(3), 0);
    EXPECT_EQ(full.channelRecord(1).dispMin, 3);

    box().setLutBoxLutRange(-10, 400);
    EXPECT_EQ(full.channelRecord(1).lutMin, -10);
    EXPECT_EQ(full.channelRecord(1).lutMax, 400);
    EXPECT_EQ(full.channelRecord(0).lutMax, 255);
    ASSERT_TRUE(box().lutBoxRecord(&r));
    EXPECT_EQ(r.lutMax, 400);
}

TEST_F(CameraLutBox, ARatioRecordIsEditedWhereTheDisplayKeepsIt)
{
    full.ratio.ratioMode = 4;   // F1 / F2
    full.displayMode = dispModes::kRatio;
    const DispLutRecord before0 = full.channelRecord(0), before1 = full.channelRecord(1);
    DispLutRecord r;
    ASSERT_TRUE(box().lutBoxRecord(&r));   // the display takes up the ratio mode
    DispLutRecord& ratioRecord = full.display().dispLut[dispModes::kRatioRecord];
    ASSERT_EQ(full.display().curDispRecord, &ratioRecord);
    ratioRecord.dispMin = ratioRecord.lutMin = 0.5;
    ratioRecord.dispMax = 2;
    ratioRecord.lutMax = 4;
    EXPECT_EQ(box().setLutBoxDispMax(3.5), 0);
    EXPECT_EQ(ratioRecord.dispMax, 3.5);
    ASSERT_TRUE(box().lutBoxRecord(&r));
    EXPECT_EQ(r.dispMax, 3.5) << "the ratio record outlives the next look at the image";
    EXPECT_EQ(full.channelRecord(0).dispMax, before0.dispMax);
    EXPECT_EQ(full.channelRecord(1).dispMax, before1.dispMax);
}

TEST_F(CameraLutBox, TheStripCountsThePixelsOfTheOwnPictureOfTheShownChannel)
{
    EXPECT_EQ(full.lutHistogram(), nullptr);
    EXPECT_FALSE(box().lutBoxWindowShown()) << "no picture drawn yet";
    ASSERT_EQ(full.renderDisplay(-1), 0);
    EXPECT_TRUE(box().lutBoxWindowShown());
    // The 300s lie above the belt and are not counted.
    EXPECT_EQ(countsOf(full.lutHistogram()), binsAt({{10, 12}, {20, 8}, {200, 4}}));

    // A background drawn over the same frame with a range of its own leaves the strip alone.
    DispLutRecord other = full.channelRecord(0);
    other.lutMin = 0;
    other.lutMax = 510;
    ASSERT_EQ(full.renderDisplay(-1, &other), 0);
    EXPECT_EQ(countsOf(full.lutHistogram()), binsAt({{10, 12}, {20, 8}, {200, 4}}));

    // The second channel shown: its pixels.
    full.currentLutChannel = 1;
    EXPECT_EQ(countsOf(full.lutHistogram()), binsAt({{40, 32}}));

    // A belt over twice the range halves the bins (value v in bin v / 2): the 300s now count.
    full.currentLutChannel = 0;
    full.channelRecord(0).lutMax = 510;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    EXPECT_EQ(countsOf(full.lutHistogram()), binsAt({{5, 12}, {10, 8}, {100, 4}, {150, 8}}));

    // No pixels: no strip.
    full.releaseData();
    EXPECT_NE(full.renderDisplay(-1), 0);
    EXPECT_EQ(full.lutHistogram(), nullptr);
}

TEST_F(CameraLutBox, TheSequencesStripIsOfItsNewestFrame)
{
    BioImageDialog::SeqImageT& seq = panel.seqImage;
    ASSERT_EQ(seq.setGeometry(4, 1, BioImage::kPixelU16, 1, 3, 1), 0);
    ASSERT_EQ(seq.clearData(), 0);
    for (int64_t f = 0; f < 3; ++f) {
        const uint16_t px[4] = {uint16_t(10 * f), uint16_t(10 * f), uint16_t(10 * f), uint16_t(100 + f)};
        std::memcpy(seq.planeBytesAt(f, 0, 0), px, sizeof px);
    }
    seq.BioImageOnline::frameCount = 2;   // frames 0 and 1 taken so far
    DispLutRecord r;
    r.dispMin = r.lutMin = 0;
    r.dispMax = r.lutMax = 255;
    seq.channelRanges = {r};
    ASSERT_EQ(seq.renderDisplay(-1), 0);
    EXPECT_EQ(countsOf(seq.lutHistogram()), binsAt({{10, 3}, {101, 1}}));
    // Another frame drawn for someone else (a movie of the run) is not the one shown.
    ASSERT_EQ(seq.renderDisplay(0), 0);
    EXPECT_EQ(countsOf(seq.lutHistogram()), binsAt({{10, 3}, {101, 1}}));
}

// A stream writes the range texts from the full frame's copy of the record in force: a range set
// from the side panel must reach that copy, or the texts jump back to the old range while the
// stream runs.
TEST_F(CameraLutBox, TheRecordCopyAStreamShowsFollowsTheSidePanel)
{
    EXPECT_EQ(box().setLutBoxDispMax(120), 0);
    EXPECT_EQ(full.currentRecord.dispMax, 120);
    box().setLutBoxLutRange(0, 400);
    EXPECT_EQ(full.currentRecord.lutMax, 400);
    // The range reset of the panel: the value range the last picture met.
    ASSERT_EQ(full.renderDisplay(-1), 0);
    UtilPanelRecorder side;
    EXPECT_TRUE(full.doUtilDialogEvent(104, side));
    EXPECT_EQ(full.channelRecord(0).dispMin, 10);
    EXPECT_EQ(full.channelRecord(0).dispMax, 300);
    EXPECT_EQ(full.currentRecord.dispMin, 10);
    EXPECT_EQ(full.currentRecord.dispMax, 300);
}

// The panel's range reset on a camera image is the one every image has: the display range
// becomes the value range the picture met and the belt is widened to cover it at both ends; in
// RGB each of the three channels is reset. The camera's own reset widened one end only and, in
// RGB, reset only the channel shown.
TEST_F(CameraLutBox, TheRangeResetWidensTheBeltAtBothEndsAndResetsEachRgbChannel)
{
    struct Case {
        const char* what;
        int channels;
        int mode;
        double lutMin, lutMax;
        // Expected record of every channel reset: the value range, the belt over it.
        std::vector<std::pair<double, double>> ranges;
    };
    const Case cases[] = {
        // A belt narrower than the values at both ends (10 to 300 in channel 1).
        {"raw, belt inside the values", 2, dispModes::kRaw, 100, 200, {{10, 300}}},
        {"raw, belt around the values", 2, dispModes::kRaw, 0, 400, {{10, 300}}},
        // Channel 1 as above, channels 2 and 3 of 40 and 60, and of 7 and 9.
        {"RGB", 3, dispModes::kRGB, 100, 200, {{10, 300}, {40, 60}, {7, 9}}},
    };
    for (const Case& c : cases) {
        BioImageDialog p{0};
        BioImageDialog::FullImageT& f = p.fullImage;
        ASSERT_EQ(f.setGeometry(8, 4, BioImage::kPixelU16, c.channels, 1, 1), 0);
        ASSERT_EQ(f.clearData(), 0);
        for (int ch = 0; ch < c.channels; ++ch) {
            auto* px = reinterpret_cast<uint16_t*>(f.planeBytesAt(0, ch, 0));
            for (int i = 0; i < 32; ++i)
                px[i] = ch == 0 ? uint16_t(i < 12 ? 10 : i < 24 ? 200 : 300) : uint16_t((ch == 1 ? 40 : 7) + (i % 2) * (ch == 1 ? 20 : 2));
            DispLutRecord& r = f.channelRecord(ch);
            r.dispMin = 120;
            r.dispMax = 180;
            r.lutMin = c.lutMin;
            r.lutMax = c.lutMax;
        }
        f.dataLoaded = true;
        f.displayMode = c.mode;
        ASSERT_EQ(f.renderDisplay(-1), 0) << c.what;
        UtilPanelRecorder side;
        EXPECT_TRUE(f.doUtilDialogEvent(104, side)) << c.what;
        for (size_t ch = 0; ch < c.ranges.size(); ++ch) {
            const DispLutRecord& r = f.channelRecord(int64_t(ch));
            EXPECT_EQ(r.dispMin, c.ranges[ch].first) << c.what << " channel " << ch;
            EXPECT_EQ(r.dispMax, c.ranges[ch].second) << c.what << " channel " << ch;
            EXPECT_EQ(r.lutMin, c.ranges[ch].first) << c.what << " channel " << ch;
            EXPECT_EQ(r.lutMax, c.ranges[ch].second) << c.what << " channel " << ch;
        }
    }
}

} // namespace
