#pragma once
// The mask editor: one modal run of the mask settings dialog ("DialogBioImageSettingMask")
// beside the image window. While it runs the mouse paints the image's mask in the image view
// (box or pen, set or erase, by the mask preferences), the dialog's buttons threshold a channel,
// clear, grow or shrink the mask, mask by ROI outlines or particle results and pick the mask
// colour; the image window and the side panel keep working for everything else. OK keeps the
// mask (an untouched mask is removed), Cancel restores the planes and the exclude flag.
//
// Controls by tag: 1 OK, 2 Cancel, 4 threshold, 5 clear, 16 masked-pixel count, 20 slide field
// (emptied), 30 threshold value, 31 threshold-channel pop-up ("ch%d"), 32 its label, 33 mask
// outside the particles, 34 mask the largest background, 35 mask all but the ROI-edge bands,
// 100 grow, 101 shrink, 102 mask colour. The controls of the mask preferences (box or pen,
// eraser, pencil size, widths and their units) are bound to the preferences.

#include "BioImageMask.h"
#include "EventNS.h"
#include "dialogT.h"
#include "geometry.h"
#include "qvStatus.h"

#include <QColor>

#include <cstdint>
#include <functional>

class BioImageView;
class SeqImageOnDisk;
class MaskEditRun;

class MaskSettingDialog : public dialogT {
public:
    MaskSettingDialog(SeqImageOnDisk* image, MaskEditRun* run);
    ~MaskSettingDialog() override;

    // 31037 for this dialog's image sets field 30 to the display minimum in force; every
    // command then goes on to windowT.
    int64_t doCommand(messageT* msg) override;
    // Control hits go to the run.
    bool action(int64_t tag) override;
    // The colour box, the masked-pixel count and the enabling of 33 to 35.
    void update();
    // Pop-up 31: the channel's display minimum into field 30 and the channel's own display mode.
    void selectThresholdChannel();

    SeqImageOnDisk* image;

private:
    MaskEditRun* run_;
};

// A particle overlay of one channel: one byte per pixel, non-zero a particle.
struct MaskParticleOverlay {
    const uint8_t* bytes = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    bool usable() const { return bytes && width >= 1 && height >= 1; }
};

class MaskEditRun {
public:
    MaskEditRun(SeqImageOnDisk* image, BioImageView* view);
    ~MaskEditRun();
    MaskEditRun(const MaskEditRun&) = delete;
    MaskEditRun& operator=(const MaskEditRun&) = delete;

    // Reads the preferences, makes the planes when the mask is not valid (their status when
    // that fails, and the run does not open), keeps what Cancel restores, builds the dialog and
    // refreshes it. 0, the allocation's status, or 256 when the dialog cannot be made.
    statusT start();
    // The end of the run by the item that ended it (1 OK, 2 Cancel): 0 after OK (an untouched
    // mask loses its planes), 257 after Cancel (planes and exclude flag restored); the display
    // mode goes back in every case and the arrow cursor is set.
    statusT finish(int64_t result);

    // A mouse event of the image view: viewport position, modifier bits. True when the editor
    // took it (the image window must not see it).
    bool imageEvent(EventTypeNS type, vec2<double> viewPos, uint64_t modifiers);
    // The cursor for the pointer at a viewport position (`inView` false: outside the view):
    // arrow 0, soft eraser 9050 when Shift XOR the eraser preference, else pencil 9030 for a
    // pencil of 1 and paintbrush 9040 for larger ones. Sets it and answers its id.
    int64_t pointerMoved(bool inView, vec2<double> viewPos, uint64_t modifiers);
    // A dialog item: 1 and 2 end the run (answered); the others act and answer 0.
    int64_t item(int64_t hit);

    // The particle overlay of a channel of a sequence (none unless the particle analysis
    // installs a source).
    static std::function<MaskParticleOverlay(SeqImageOnDisk* image, int channel)>& particleOverlaySource();
    // The system colour picker: answers whether the user confirmed, with the colour chosen. The
    // window layer's dialog unless replaced (tests).
    static std::function<bool(const QString& prompt, QColor* colour)>& colourPicker();

    SeqImageOnDisk* image;
    BioImageView* view;
    MaskSettingDialog* dialog = nullptr;
    bool untouched = false;
    bool savedExclude = false;
    int savedDispMode = 0;
    MaskParticleOverlay overlay;
    int64_t cursorId = 0;   // the cursor last set
    // Told when OK or Cancel ends the run (the modal loop stops on it).
    std::function<void(int64_t item)> onEnd;

private:
    void redraw();
    void markChanged();
    BioImageMask savedPlanes_;
    uint64_t modifiers_ = 0;
    std::function<bool()> savedShiftReader_;
    vec2<double> boxStart_{0, 0};
};

// Runs the mask editor on an image shown in `view` (its window and the side panel stay live):
// the status of MaskEditRun::finish, or of start when the run did not open.
statusT editImageMask(SeqImageOnDisk* image, BioImageView* view);
