// The background and crosstalk settings: which controls an image shows, modes applied at once,
// the mask preview of a dragged threshold, what OK takes, and Cancel putting everything back.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageBackgroundPref.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "image/core/frameCorrection.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <cstdint>
#include <vector>

namespace {

// A 4 x 2 image whose channel c holds the values 10 c + i at pixel i.
struct BgImage : SeqImageOffline {
    explicit BgImage(int channels) : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 4, 2, channels, 1, 1,
                                [channels](SeqImageOnDisk* im) -> statusT {
                                    for (int c = 0; c < channels; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 8; ++i)
                                            p[i] = uint16_t(10 * c + i);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
        for (int v = 0; v < kViewCount; ++v)
            stored.views[v].dispMin = 0;
    }
};

std::vector<bool> backgroundMaskBits(SeqImage& img)
{
    std::vector<bool> b;
    for (int i = 0; i < 8; ++i)
        b.push_back(img.mask.bit(0, i));
    return b;
}

} // namespace

TEST(BackgroundPref, ControlsShownByChannelsAndF2Frames)
{
    struct Case {
        int channels;
        bool firstF2;
        bool shown9, shown17, shown22;
    };
    const Case cases[] = {{1, false, false, false, false}, {1, true, true, false, false},
                          {2, false, true, false, false},  {3, false, true, true, false},
                          {4, false, true, true, true}};
    for (const Case& c : cases) {
        BgImage img(c.channels);
        img.stored.firstF2 = c.firstF2;
        SeqBackgroundPrefDialog d(&img);
        EXPECT_EQ(d.controlShown(9), c.shown9) << c.channels;
        EXPECT_EQ(d.controlShown(11), c.shown9) << c.channels;
        EXPECT_EQ(d.controlShown(17), c.shown17) << c.channels;
        EXPECT_EQ(d.controlShown(18), c.shown17) << c.channels;
        EXPECT_EQ(d.controlShown(22), c.shown22) << c.channels;
        EXPECT_EQ(d.controlShown(25), c.shown22) << c.channels;
        EXPECT_TRUE(d.controlShown(16));
        qvDrainMainQueue();
        EXPECT_EQ(variantBoolValue(Global(QStringLiteral("BioImageCrosstalkEnable")).value()), c.channels >= 2);
        EXPECT_EQ(variantBoolValue(Global(QStringLiteral("BioImageCaConcCrosstalk2var")).value()), c.channels < 3);
    }
}

TEST(BackgroundPref, ModesAreExclusiveAndAppliedAtOnce)
{
    BgImage img(2);
    SeqBackgroundPrefDialog d(&img);
    EXPECT_EQ(d.mode(), 8);
    struct Step {
        int32_t tag;
        bool mode4, bit1, mode6, backgroundRoi;
    };
    const Step steps[] = {{4, true, false, false, false}, {5, false, true, false, true},
                          {6, false, false, true, false}, {8, false, false, false, false},
                          {7, false, false, false, false}};  // not a mode: nothing
    for (const Step& s : steps) {
        d.chooseMode(s.tag);
        EXPECT_EQ(img.backgroundPrefs.mode4, s.mode4) << s.tag;
        EXPECT_EQ(bool(img.stored.frameLayoutFlags & 2), s.bit1) << s.tag;
        EXPECT_EQ(img.stored.fixedBackgroundOn, s.mode6) << s.tag;
        EXPECT_EQ(img.backgroundFromLastRoi(), s.backgroundRoi) << s.tag;
    }
    img.stored.frameLayoutFlags = 0x42;  // other layout bits stay
    setSeqBackgroundMode(&img, 5);
    EXPECT_EQ(img.stored.frameLayoutFlags, 0x42);
    EXPECT_EQ(seqBackgroundMode(&img), 5);
    setSeqBackgroundMode(&img, 8);
    EXPECT_EQ(img.stored.frameLayoutFlags, 0x40);
}

// Regression: "background frame" (mode 4) set a flag nothing reads, so choosing it subtracted
// nothing, and an image whose record has the background frame on opened the dialog on "none"
// while its measurements still took the frame off. Mode 4 is the background frame the
// corrections and ROI means subtract; "none" switches it off.
TEST(BackgroundPref, RegressionModeFourIsTheBackgroundFrameTheMeasurementsSubtract)
{
    BgImage img(2);
    {
        SeqBackgroundPrefDialog d(&img);
        d.chooseMode(4);
        EXPECT_TRUE(correctionBackgroundSettings(img).frameOn);
        EXPECT_EQ(d.ok(d.initialFields()), 0);
    }
    EXPECT_TRUE(img.stored.backgroundSwitchB);
    EXPECT_EQ(seqBackgroundMode(&img), 4);

    BgImage fromFile(2);
    fromFile.stored.backgroundSwitchB = true;   // as a stored record with the switch on reads
    SeqBackgroundPrefDialog d(&fromFile);
    EXPECT_EQ(d.mode(), 4);
    d.chooseMode(8);
    EXPECT_FALSE(fromFile.stored.backgroundSwitchB);
    EXPECT_FALSE(correctionBackgroundSettings(fromFile).frameOn);
    d.chooseMode(5);
    EXPECT_FALSE(correctionBackgroundSettings(fromFile).frameOn);
    EXPECT_TRUE(correctionBackgroundSettings(fromFile).roiOn);
}

// Cancel once kept the values typed while the dialog was open (and the mode chosen): the image
// gets back what it had at the opening.
TEST(BackgroundPref, RegressionCancelRestoresTypedValuesAndMode)
{
    BgImage img(3);
    img.stored.backgroundValue[0] = 1.5;
    img.autoMaskThres[1] = 33;
    SeqBackgroundPrefDialog d(&img);
    d.chooseMode(5);
    d.typeValue(10, 99.5);
    d.typeValue(17, 7);
    d.typeValue(20, 250);
    EXPECT_EQ(img.stored.backgroundValue[0], 99.5);  // applied at once
    EXPECT_EQ(img.autoMaskThres[1], 250.0f);
    EXPECT_EQ(d.cancel(), 257);
    EXPECT_EQ(img.stored.backgroundValue[0], 1.5);
    EXPECT_EQ(img.stored.backgroundValue[2], 0.0);
    EXPECT_EQ(img.autoMaskThres[1], 33.0f);
    EXPECT_EQ(seqBackgroundMode(&img), 8);
    EXPECT_FALSE(img.backgroundFromLastRoi());
}

TEST(BackgroundPref, ThresholdDragPreviewsTheMaskAndTheOldMaskComesBack)
{
    BgImage img(2);
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    img.mask.planeData(0)[0] = 0x81;  // pixels 0 and 7 masked before the dialog
    const std::vector<bool> before = backgroundMaskBits(img);
    SeqBackgroundPrefDialog d(&img);
    img.stored.views[BioImage::kViewF2].dispMin = 2;
    // Channel 2 holds 10 .. 17; display minimum 2 + 11 = 13: pixels 0 to 3 are masked.
    d.previewThreshold(20, 11, true);
    EXPECT_EQ(backgroundMaskBits(img), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    d.previewThreshold(20, 11, false);
    EXPECT_EQ(backgroundMaskBits(img), before);
    d.previewThreshold(16, 3, true);
    SeqBackgroundPrefDialog::Fields f = d.initialFields();
    EXPECT_EQ(d.ok(f), 0);
    EXPECT_EQ(backgroundMaskBits(img), before);
}

TEST(BackgroundPref, OkTakesTheFieldsAndTheCrosstalkParameters)
{
    BgImage img(2);
    img.stored.crosstalk[0] = 0.5f;
    img.stored.crosstalk[1] = 0.25f;
    img.stored.crosstalk[2] = 0.125f;
    SeqBackgroundPrefDialog d(&img);
    SeqBackgroundPrefDialog::Fields f = d.initialFields();
    f.fixed[1] = 12.5;
    f.thresholds[0] = 4;
    f.thresholds[2] = 77;  // channel 3 does not exist: not taken
    f.ignoreMaskedPixels = true;
    f.ignoreUnderDisplayRange = true;
    Global(QStringLiteral("BioImageCrosstalk")).setValue(true);
    Pref(QStringLiteral("BioImageCaConcCrosstalkParam0")).setValue(0.75);
    Pref(QStringLiteral("BioImageCaConcCrosstalkParam1")).setValue(QVariant());
    Pref(QStringLiteral("BioImageCaConcCrosstalkParam2")).setValue(2.0);
    for (int i = 3; i < 12; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(i == 4 ? QVariant(1.0) : QVariant());
    qvDrainMainQueue();
    EXPECT_EQ(d.ok(f), 0);
    EXPECT_EQ(img.stored.backgroundValue[1], 12.5);
    EXPECT_EQ(img.autoMaskThres[0], 4.0f);
    EXPECT_EQ(img.autoMaskThres[2], 10.0f);
    EXPECT_TRUE(img.ignoreMaskedPixels);
    EXPECT_TRUE(img.backgroundPrefs.ignoreUnderDisplayRange);
    EXPECT_TRUE(img.correction.unmix);
    const std::vector<float> taken(std::begin(img.stored.crosstalk), std::end(img.stored.crosstalk));
    EXPECT_EQ(taken, (std::vector<float>{0.75f, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // They are the coefficients the crosstalk correction unmixes with (the dialog kept them in
    // a list of its own that nothing read).
    BioImage::DeformCorrectT::Param r;
    BioImage::DeformCorrectT::setupParam(r, &img, 0, 0, 0, 0);
    EXPECT_EQ(r.unmix, 1);
    ASSERT_GE(r.unmixMatrix.count(), 9);
    EXPECT_EQ(r.unmixMatrix.data()[0], 0.75);
    EXPECT_EQ(r.unmixMatrix.data()[2], 2.0);
    EXPECT_EQ(r.unmixMatrix.data()[4], 1.0);
    // Opened again with the correction on, the dialog shows the image's coefficients.
    for (int i = 0; i < 12; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(QVariant());
    SeqBackgroundPrefDialog again(&img);
    qvDrainMainQueue();
    EXPECT_EQ(variantDoubleValue(Pref(QStringLiteral("BioImageCaConcCrosstalkParam0")).value()), 0.75);
    EXPECT_EQ(variantDoubleValue(Pref(QStringLiteral("BioImageCaConcCrosstalkParam4")).value()), 1.0);
    EXPECT_EQ(variantDoubleValue(Pref(QStringLiteral("BioImageCaConcCrosstalkParam11")).value()), 0.0);
    EXPECT_TRUE(img.plotUpdatePending);
    EXPECT_TRUE(img.saveBackHeaderNeeded);
    Global(QStringLiteral("BioImageCrosstalk")).setValue(QVariant());
}

// The dialog's fixed mode and its three values were kept apart from the image's fixed
// background: the display, the ROI measurements, the crosstalk correction and the stored record
// went on without them, although the dialog showed mode 6.
TEST(BackgroundPref, FixedValuesReachWhatTheImageSubtracts)
{
    BgImage img(3);
    img.stored.backgroundSwitchB = true;  // a background frame, which fixed values replace
    SeqBackgroundPrefDialog d(&img);
    d.chooseMode(6);
    d.typeValue(10, 100);
    d.typeValue(9, 120);
    d.typeValue(17, 130);
    EXPECT_TRUE(img.stored.fixedBackgroundOn);
    EXPECT_FALSE(img.stored.backgroundSwitchB);
    const CorrectionBackgroundSettings s = correctionBackgroundSettings(img);
    EXPECT_TRUE(s.fixedOn);
    EXPECT_FALSE(s.frameOn);
    EXPECT_EQ(s.fixedValue[0], 100.0);
    EXPECT_EQ(s.fixedValue[1], 120.0);
    EXPECT_EQ(s.fixedValue[2], 130.0);
    // The record the image writes carries the first two.
    uint8_t record[BioImage::kParamRecordSize] = {};
    ASSERT_EQ(img.getParamRecord(record, true), 0);
    BgImage back(3);
    ASSERT_EQ(back.setParamRecord(record, true, true), 0);
    EXPECT_TRUE(back.stored.fixedBackgroundOn);
    EXPECT_EQ(back.stored.backgroundValue[0], 100.0);
    EXPECT_EQ(back.stored.backgroundValue[1], 120.0);
    EXPECT_EQ(seqBackgroundMode(&back), 6);
    // Cancel gives the background frame back with the mode it had.
    EXPECT_EQ(d.cancel(), 257);
    EXPECT_FALSE(img.stored.fixedBackgroundOn);
    EXPECT_TRUE(img.stored.backgroundSwitchB);
    EXPECT_EQ(img.stored.backgroundValue[2], 0.0);
}

// OK took the frames' shifts and rotations with it: a registration's result was gone from the
// display, the ROI measurements and the next save, although the dialog changes only backgrounds.
TEST(BackgroundPref, RegressionOkKeepsTheFramesShiftsAndRotations)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 4, 2, 1, 3, 1, nullptr, nullptr, 0), 0);
    img.deformCorrect.update();
    ASSERT_TRUE(img.deformCorrect.hasTable());
    img.deformCorrect.shifts.data()[1].dx = 2.5;
    img.deformCorrect.shifts.data()[2].angle = 0.25;
    SeqBackgroundPrefDialog d(&img);
    SeqBackgroundPrefDialog::Fields f = d.initialFields();
    f.fixed[0] = 3;
    qvDrainMainQueue();
    EXPECT_EQ(d.ok(f), 0);
    ASSERT_TRUE(img.deformCorrect.hasTable());
    EXPECT_EQ(img.deformCorrect.shifts.data()[1].dx, 2.5);
    EXPECT_EQ(img.deformCorrect.shifts.data()[2].angle, 0.25);
    EXPECT_EQ(img.stored.backgroundValue[0], 3.0);
}


// Regression: an image opened again with its last ROI as the background subtracted that ROI in
// its time courses only: the corrected frames (and with them the display and the plots'
// background unit) read a switch that only the dialog set, not the record's last-ROI bit.
TEST(BackgroundPref, RegressionReopenedLastRoiBackgroundIsSubtractedEverywhere)
{
    BgImage img(2);
    const rectT<double> cell(0, 0, 2, 2), background(2, 0, 2, 2);
    ASSERT_EQ(roiSetAddRect(&img, &cell, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &background, -1), 0);
    SeqBackgroundPrefDialog d(&img);
    d.chooseMode(5);
    EXPECT_TRUE(correctionBackgroundSettings(img).roiOn);
    uint8_t record[BioImage::kParamRecordSize] = {};
    ASSERT_EQ(img.getParamRecord(record, true), 0);

    BgImage back(2);
    ASSERT_EQ(back.setParamRecord(record, false, true), 0);
    EXPECT_EQ(seqBackgroundMode(&back), 5);
    EXPECT_TRUE(back.backgroundFromLastRoi());
    EXPECT_TRUE(correctionBackgroundSettings(back).roiOn);
    // Switched off again, nothing subtracts it.
    setSeqBackgroundMode(&back, 8);
    EXPECT_FALSE(correctionBackgroundSettings(back).roiOn);
    EXPECT_EQ(back.stored.frameLayoutFlags & BioImage::kBackgroundRoiLayoutBit, 0);
}

// Regression: a background mode chosen, or a threshold dragged, while the dialog is open changed
// the image but never redrew it, so neither the new background nor the mask preview was shown
// until the dialog closed.
TEST(BackgroundPref, RegressionModeAndMaskPreviewRedrawTheImage)
{
    const ImageWindowHooks saved = ImageBase::windowHooks();
    int redraws = 0;
    ImageWindowHooks wh = saved;
    wh.redraw = [&redraws](ImageBase*, const rectT<double>*) { ++redraws; };
    ImageBase::setWindowHooks(wh);
    {
        BgImage img(2);
        img.windowOpen = true;
        SeqBackgroundPrefDialog d(&img);
        redraws = 0;
        d.chooseMode(5);
        EXPECT_EQ(redraws, 1) << "a new mode";
        d.chooseMode(5);
        EXPECT_EQ(redraws, 1) << "the same mode again changes nothing";
        d.previewThreshold(20, 3, true);
        EXPECT_EQ(redraws, 2) << "the dragged threshold's mask";
        d.previewThreshold(20, 3, false);
        EXPECT_EQ(redraws, 3) << "the mask from before the dialog";
        img.windowOpen = false;
    }
    ImageBase::setWindowHooks(saved);
}

// OK redraws the image: the crosstalk switch and the pixel switches it takes change what the
// window shows, which must not wait for another redraw.
TEST(BackgroundPref, OkRedrawsTheImage)
{
    const ImageWindowHooks kept = ImageBase::windowHooks();
    int redraws = 0;
    ImageWindowHooks h;
    h.redraw = [&redraws](ImageBase*, const rectT<double>*) { ++redraws; };
    ImageBase::setWindowHooks(h);
    {
        BgImage img(2);
        img.windowOpen = true;
        SeqBackgroundPrefDialog d(&img);
        SeqBackgroundPrefDialog::Fields f = d.initialFields();
        f.ignoreUnderDisplayRange = true;
        Global(QStringLiteral("BioImageCrosstalk")).setValue(true);
        qvDrainMainQueue();
        redraws = 0;
        EXPECT_EQ(d.ok(f), 0);
        EXPECT_GE(redraws, 1);
        img.windowOpen = false;
    }
    Global(QStringLiteral("BioImageCrosstalk")).setValue(QVariant());
    ImageBase::setWindowHooks(kept);
}

// Regression: a mode chosen in the dialog, a dragged threshold and OK asked the window for a
// redraw but left the rendered frame as it was, so a display that shows each channel less its
// background (Merge here) kept showing the old background until the frame was stepped.
TEST(BackgroundPref, RegressionAChosenBackgroundIsRenderedAgain)
{
    const ImageWindowHooks saved = ImageBase::windowHooks();
    BgImage img(2);
    // The window renders the frame anew only when the rendered one is out of date, as the image
    // view does when it paints.
    int renders = 0;
    ImageWindowHooks wh = saved;
    wh.redraw = [&img, &renders](ImageBase*, const rectT<double>*) {
        if (img.dispBufferStale) {
            EXPECT_EQ(img.renderFrame(-1, nullptr), 0);
            img.dispBufferStale = false;
            ++renders;
        }
    };
    ImageBase::setWindowHooks(wh);
    for (int c = 0; c < 2; ++c) {
        img.dispLut[c].dispMin = 0;
        img.dispLut[c].dispMax = 255;
    }
    ASSERT_EQ(img.setDispMode(dispModes::kMerge), 0);
    ASSERT_EQ(img.renderFrame(0, nullptr), 0);
    img.dispBufferStale = false;
    img.windowOpen = true;
    const auto bitmap = [&img] { return std::vector<uint8_t>(img.dispBuffer.data(), img.dispBuffer.data() + img.dispBuffer.count()); };
    const std::vector<uint8_t> plain = bitmap();
    ASSERT_EQ(plain.size(), 16u);
    // The one frame is its own background frame: every channel less itself is 0.
    SeqBackgroundPrefDialog d(&img);
    d.chooseMode(4);
    EXPECT_EQ(bitmap(), std::vector<uint8_t>(16, 0)) << "the background frame subtracted at once";
    d.chooseMode(8);
    EXPECT_EQ(bitmap(), plain) << "no background again";
    // A threshold previewed and let go render the frame too, and so does OK.
    renders = 0;
    d.previewThreshold(16, 3, true);
    EXPECT_EQ(renders, 1) << "the previewed mask";
    d.previewThreshold(16, 3, false);
    EXPECT_EQ(renders, 2) << "the mask from before the dialog";
    d.chooseMode(4);
    renders = 0;
    EXPECT_EQ(d.ok(d.initialFields()), 0);
    EXPECT_EQ(renders, 1) << "the values taken";
    EXPECT_EQ(bitmap(), std::vector<uint8_t>(16, 0));
    // Cancel puts the background from before the dialog back, and the image shows it.
    SeqBackgroundPrefDialog again(&img);
    again.chooseMode(8);
    EXPECT_EQ(bitmap(), plain);
    renders = 0;
    EXPECT_EQ(again.cancel(), 257);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(bitmap(), std::vector<uint8_t>(16, 0)) << "the background frame of before the dialog";
    img.windowOpen = false;
    ImageBase::setWindowHooks(saved);
}
