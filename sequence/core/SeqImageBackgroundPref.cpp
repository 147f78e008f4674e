#include "sequence/core/SeqImageBackgroundPref.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"

#include <algorithm>

namespace {

int bgFixedIndex(int32_t tag)
{
    switch (tag) {
    case 10: return 0;
    case 9: return 1;
    case 17: return 2;
    default: return -1;
    }
}

int bgThresholdIndex(int32_t tag)
{
    switch (tag) {
    case 16: return 0;
    case 20: return 1;
    case 21: return 2;
    case 22: return 3;
    default: return -1;
    }
}

} // namespace

int32_t seqBackgroundMode(const SeqImage* seq)
{
    if (!seq)
        return 8;
    if (seq->stored.fixedBackgroundOn)
        return 6;
    if (seq->backgroundFromLastRoi())
        return 5;
    // Mode 4 is the background the measurements take from the image itself: its background
    // frame, which the corrections and ROI means subtract by the stored switch.
    if (seq->backgroundPrefs.mode4 || seq->stored.backgroundSwitchB)
        return 4;
    return 8;
}

void setSeqBackgroundMode(SeqImage* seq, int32_t mode)
{
    if (!seq)
        return;
    seq->backgroundPrefs.mode4 = mode == 4;
    seq->stored.backgroundSwitchB = mode == 4;
    seq->stored.fixedBackgroundOn = mode == 6;
    seq->setBackgroundFromLastRoi(mode == 5);
}

SeqBackgroundPrefDialog::SeqBackgroundPrefDialog(SeqImage* seq) : seq_(seq), savedMask_(seq)
{
    if (!seq_)
        return;
    channels_ = std::max<int64_t>(seq_->channelCount(), 1);
    mode_ = seqBackgroundMode(seq_);
    saved_.mode = mode_;
    saved_.backgroundFrame = seq_->stored.backgroundSwitchB;
    std::copy(seq_->stored.backgroundValue, seq_->stored.backgroundValue + 3, saved_.fixed);
    std::copy(seq_->autoMaskThres, seq_->autoMaskThres + 4, saved_.thresholds);
    saved_.ignoreDividing = seq_->backgroundPrefs.ignoreDividingUnderThreshold;
    saved_.ignoreDisplay = seq_->backgroundPrefs.ignoreUnderDisplayRange;
    saved_.ignoreMasked = seq_->ignoreMaskedPixels;
    saved_.crosstalk = seq_->correction.unmix;
    saved_.crosstalkParams.assign(std::begin(seq_->stored.crosstalk), std::end(seq_->stored.crosstalk));
    std::copy(saved_.fixed, saved_.fixed + 3, initial_.fixed);
    std::copy(saved_.thresholds, saved_.thresholds + 4, initial_.thresholds);
    initial_.ignoreDividingUnderThreshold = saved_.ignoreDividing;
    initial_.ignoreUnderDisplayRange = saved_.ignoreDisplay;
    initial_.ignoreMaskedPixels = saved_.ignoreMasked;
    // The settings the crosstalk controls are bound to.
    Global(QStringLiteral("BioImageCrosstalkEnable")).setValue(channels_ >= 2);
    Global(QStringLiteral("BioImageCrosstalk")).setValue(saved_.crosstalk);
    Global(QStringLiteral("BioImageCaConcCrosstalk2var")).setValue(channels_ < 3);
    if (saved_.crosstalk)
        for (size_t i = 0; i < saved_.crosstalkParams.size(); ++i)
            Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(saved_.crosstalkParams[i]);
    savedMask_.copyPlanesFrom(seq_->mask);
}

bool SeqBackgroundPrefDialog::controlShown(int32_t tag) const
{
    if (!seq_)
        return false;
    switch (tag) {
    case 9:
    case 11: return channels_ >= 2 || seq_->stored.firstF2 || seq_->stored.lastF2 != 0;
    case 17:
    case 18: return channels_ >= 3;
    case 22:
    case 25: return channels_ >= 4;
    default: return true;
    }
}

void SeqBackgroundPrefDialog::chooseMode(int32_t tag)
{
    if (!seq_ || (tag != 4 && tag != 5 && tag != 6 && tag != 8) || tag == mode_)
        return;
    mode_ = tag;
    setSeqBackgroundMode(seq_, tag);
    seq_->plotUpdatePending = true;
    // The image shows the new background at once, while the dialog is still open.
    redisplay();
}

void SeqBackgroundPrefDialog::typeValue(int32_t tag, double value)
{
    if (!seq_)
        return;
    if (const int i = bgFixedIndex(tag); i >= 0)
        seq_->stored.backgroundValue[i] = value;
    else if (const int j = bgThresholdIndex(tag); j >= 0)
        seq_->autoMaskThres[j] = float(value);
}

void SeqBackgroundPrefDialog::previewThreshold(int32_t tag, double value, bool buttonDown)
{
    const int c = bgThresholdIndex(tag);
    if (!seq_ || c < 0)
        return;
    if (buttonDown) {
        const int64_t z = std::min(seq_->currentZSlice(), std::max<int64_t>(seq_->zCount - 1, 0));
        seq_->mask.makeByThreshold(seq_->currentFrame, c, z, seq_->channelDisplayMin(c) + value);
    } else {
        restoreMask();
    }
    redisplay();
}

void SeqBackgroundPrefDialog::redisplay()
{
    // The frame is rendered again, not only drawn again: the ratio, Merge and RGB displays show
    // each channel less the background chosen.
    if (auto* disk = dynamic_cast<SeqImageOnDisk*>(seq_))
        disk->redisplayFrame();
}

void SeqBackgroundPrefDialog::restoreMask()
{
    if (seq_)
        seq_->mask.copyPlanesFrom(savedMask_);
}

statusT SeqBackgroundPrefDialog::ok(const Fields& f)
{
    if (!seq_)
        return kErrGeneral;
    restoreMask();
    std::copy(f.fixed, f.fixed + 3, seq_->stored.backgroundValue);
    seq_->backgroundPrefs.ignoreDividingUnderThreshold = f.ignoreDividingUnderThreshold;
    seq_->autoMaskThres[0] = f.thresholds[0];
    for (int64_t c = 1; c < 4; ++c)
        if (channels_ > c)
            seq_->autoMaskThres[c] = f.thresholds[c];
    seq_->backgroundPrefs.ignoreUnderDisplayRange = f.ignoreUnderDisplayRange;
    seq_->ignoreMaskedPixels = f.ignoreMaskedPixels;
    Global crosstalkKey(QStringLiteral("BioImageCrosstalk"));
    const QVariant on = crosstalkKey.value();
    seq_->correction.unmix = on.isValid() && variantBoolValue(on);
    if (seq_->correction.unmix) {
        // The image's crosstalk coefficients, which the correction reads (the first nine its
        // matrix, row by row).
        for (size_t i = 0; i < std::size(seq_->stored.crosstalk); ++i) {
            const QVariant v = Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).value();
            seq_->stored.crosstalk[i] = v.isValid() ? float(variantDoubleValue(v)) : 0.0f;
        }
    }
    // The corrected planes are made again with the new background; the frames' shifts and
    // rotations (a registration's result) stay.
    seq_->deformCorrect.clearCaches();
    seq_->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
    seq_->plotUpdatePending = true;
    seq_->saveBackHeaderNeeded = true;
    // The image shows the values taken (the crosstalk switch and coefficients, the switches).
    redisplay();
    return 0;
}

statusT SeqBackgroundPrefDialog::cancel()
{
    if (!seq_)
        return kErrCancel;
    restoreMask();
    // What the dialog applied while it was open goes back: the mode and the typed values.
    setSeqBackgroundMode(seq_, saved_.mode);
    seq_->stored.backgroundSwitchB = saved_.backgroundFrame;
    mode_ = saved_.mode;
    std::copy(saved_.fixed, saved_.fixed + 3, seq_->stored.backgroundValue);
    std::copy(saved_.thresholds, saved_.thresholds + 4, seq_->autoMaskThres);
    // The image shows the background it has again, not the one last chosen in the dialog.
    redisplay();
    return kErrCancel;
}
