#pragma once
// The background and crosstalk settings of a sequence image ("Average, Bleach,
// Autofluorescence..."): the background mode (4 derived by the measurements, 5 the last ROI,
// 6 fixed values, 8 none), the fixed background values of channels 1 to 3, the mask thresholds
// of channels 1 to 4 with a live mask preview, the switches that leave pixels out of the ROI
// measurements, and the crosstalk correction with its parameters.
//
// The dialog model applies the mode, the fixed values and the thresholds at once (the image
// previews them) and takes the other values on OK. Everything it changed is put back on Cancel,
// and the mask is always the one from before the dialog.

#include "sequence/core/SeqImage.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

// The current background mode of the image: 6, 5, 4 or 8.
int32_t seqBackgroundMode(const SeqImage* seq);
// Sets the mode's flags: 4 its own, 5 the last-ROI bit of the frame layout (the last ROI is
// then the background ROI), 6 the image's fixed background; any other value clears all three
// (mode 8). Modes 5 and 6 also end the background frame, which neither combines with.
void setSeqBackgroundMode(SeqImage* seq, int32_t mode);

class SeqBackgroundPrefDialog {
public:
    // What the OK takes from the controls besides what was applied at once.
    struct Fields {
        double fixed[3] = {0, 0, 0};       // fields 10, 9, 17
        float thresholds[4] = {10, 10, 10, 10};  // fields 16, 20, 21, 22
        bool ignoreDividingUnderThreshold = false;  // box 3
        bool ignoreUnderDisplayRange = false;       // box 13
        bool ignoreMaskedPixels = false;            // box 15
    };

    // Saves what the dialog may change (values, mode, mask) and writes the settings the
    // crosstalk controls are bound to.
    explicit SeqBackgroundPrefDialog(SeqImage* seq);

    // The controls as the image shows them at the opening.
    Fields initialFields() const { return initial_; }
    int32_t mode() const { return mode_; }
    // Whether control `tag` is shown for this image (9 and 11 from 2 channels or with F2 frames,
    // 17 and 18 from 3 channels, 22 and 25 from 4 channels; every other control is).
    bool controlShown(int32_t tag) const;

    // A radio button (4, 5, 6, 8): the mode changes on the image at once when it differs.
    void chooseMode(int32_t tag);
    // A number typed into field 10, 9, 17 (fixed values) or 16, 20, 21, 22 (thresholds),
    // stored at once.
    void typeValue(int32_t tag, double value);
    // A threshold field dragged: with the button down the mask previews the threshold (the
    // channel's display minimum + value) on the current frame; released, the saved mask is back.
    void previewThreshold(int32_t tag, double value, bool buttonDown);

    // OK: takes the fields and the crosstalk settings, restores the mask; 0.
    statusT ok(const Fields& f);
    // Cancel: everything as it was at the opening; 257.
    statusT cancel();

private:
    struct Saved {
        int32_t mode = 8;
        bool backgroundFrame = false;
        double fixed[3] = {0, 0, 0};
        float thresholds[4] = {10, 10, 10, 10};
        bool ignoreDividing = false, ignoreDisplay = false, ignoreMasked = false;
        bool crosstalk = false;
        std::vector<double> crosstalkParams;
    };
    void restoreMask();
    // Marks the image's display stale and redraws it.
    void redisplay();
    SeqImage* seq_;
    Saved saved_;
    Fields initial_;
    int32_t mode_ = 8;
    BioImageMask savedMask_;
    int64_t channels_ = 1;
};
