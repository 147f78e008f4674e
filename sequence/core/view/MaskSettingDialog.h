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

#include "image/core/BioImageMask.h"
#include "platform/gui/EventNS.h"
#include "ui/dialogT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QColor>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BioImage;
class BioImageView;
class QWidget;
class SeqImageOnDisk;
class MaskEditRun;
class WindowNS;

// A particle overlay of one channel: one byte per pixel, non-zero a particle.
struct MaskParticleOverlay {
    const uint8_t* bytes = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    // The bytes, when the overlay was built for the editor and holds them itself (the run keeps
    // them while the buttons may use them); null when they live elsewhere.
    std::shared_ptr<const std::vector<uint8_t>> storage;
    bool usable() const { return bytes && width >= 1 && height >= 1; }
};

// What the mask editor needs of the image it edits and of the window that shows it. The
// sequence window and the camera's full-frame window each provide one.
class MaskEditTarget {
public:
    virtual ~MaskEditTarget();

    // ---- the image ----
    virtual BioImage& image() = 0;
    // The word the frame-changed command (31037) names this image by.
    virtual int64_t commandWord() const = 0;
    virtual int64_t channelCount() const = 0;
    // The frame shown, its z slice and the slices the image holds.
    virtual int64_t frame() const = 0;
    virtual int64_t currentZ() const = 0;
    virtual int64_t zCount() const = 0;
    virtual int displayMode() const = 0;
    // 0 when the image now shows `mode`.
    virtual statusT setDisplayMode(int mode) = 0;
    // The first channel the display mode shows in its first panel.
    virtual int firstShownChannel() const = 0;
    // The display minimum of the record in force, and of channel c's record for `mode` (false
    // when there is none).
    virtual double displayMinimum() const = 0;
    virtual bool channelDisplayMinimum(int channel, int mode, double* value) const = 0;
    // Draws the image again; `stale`: its picture is made anew from the data and the mask.
    virtual void redraw(bool stale) = 0;
    // The particle overlay of a channel; none by default.
    virtual MaskParticleOverlay particleOverlay(int channel);
    // The ROIs the band operation follows: their outlines at the frame shown in binned pixels,
    // on a frame of width x height binned pixels. No ROIs: none.
    virtual int64_t roiCount() const = 0;
    virtual void roiOutlines(std::vector<std::vector<vec2<double>>>* outlines, int64_t* width,
                             int64_t* height) = 0;
    virtual double pixelSizeUm() const = 0;
    virtual vec2<int> binning() const = 0;

    // ---- the view ----
    // The widget whose mouse events paint the mask (null: none) and its window.
    virtual QWidget* eventWidget() const = 0;
    virtual WindowNS* window() const = 0;
    // A point of the event widget in the view coordinates the editor keeps (the box, the last
    // mouse position), whether such a point lies on the visible image, and its pixel position
    // (binned pixels of the image).
    virtual vec2<double> viewPosOf(const QPointF& widgetPos) const { return {widgetPos.x(), widgetPos.y()}; }
    virtual bool isVisible(vec2<double> viewPos) const = 0;
    virtual vec2<double> viewPosToPixel(vec2<double> viewPos) const = 0;
    // The scale a finished box is painted with: zoom and aspect in percent and the binning.
    virtual void boxScale(double* zoom, double* aspect, vec2<int>* bin) const = 0;
    // The box being dragged moved from `before` to `box` (view coordinates), and a pen segment
    // was painted from `from` to `to` with a pencil of `pencil` pixels: the view redraws what
    // changed.
    virtual void boxMoved(const rectT<double>& before, const rectT<double>& box) = 0;
    virtual void strokePainted(vec2<double> from, vec2<double> to, int32_t pencil) = 0;
};

class MaskSettingDialog : public dialogT {
public:
    MaskSettingDialog(MaskEditTarget* target, MaskEditRun* run);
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

    MaskEditTarget* target;

private:
    MaskEditRun* run_;
};

class MaskEditRun {
public:
    // The run on an image and the window showing it (`target` not owned).
    explicit MaskEditRun(MaskEditTarget* target);
    // The run on a file-backed sequence shown in `view`.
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

    // A mouse event of the image view: view position, modifier bits. True when the editor took
    // it (the image window must not see it).
    bool imageEvent(EventTypeNS type, vec2<double> viewPos, uint64_t modifiers);
    // The cursor for the pointer at a view position (`inView` false: outside the view): arrow
    // 0, soft eraser 9050 when Shift XOR the eraser preference, else pencil 9030 for a pencil
    // of 1 and paintbrush 9040 for larger ones. Sets it and answers its id.
    int64_t pointerMoved(bool inView, vec2<double> viewPos, uint64_t modifiers);
    // A dialog item: 1 and 2 end the run (answered); the others act and answer 0.
    int64_t item(int64_t hit);

    // The particle overlay of a channel of a sequence: the start-up answers the channel's
    // particles of the image's last particle analysis (none before one ran); none while unset.
    static std::function<MaskParticleOverlay(SeqImageOnDisk* image, int channel)>& particleOverlaySource();
    // The system colour picker: answers whether the user confirmed, with the colour chosen. The
    // window layer's dialog unless replaced (tests).
    static std::function<bool(const QString& prompt, QColor* colour)>& colourPicker();

    MaskEditTarget* target;
    MaskSettingDialog* dialog = nullptr;
    bool untouched = false;
    bool savedExclude = false;
    int savedDispMode = 0;
    MaskParticleOverlay overlay;
    int64_t cursorId = 0;   // the cursor last set
    // Told when OK or Cancel ends the run (the modal loop stops on it).
    std::function<void(int64_t item)> onEnd;

private:
    BioImageMask& mask();
    void markChanged();
    std::unique_ptr<MaskEditTarget> ownTarget_;
    BioImageMask savedPlanes_;
    uint64_t modifiers_ = 0;
    std::function<bool()> savedShiftReader_;
};

// Runs the mask editor modally on a target: the dialog beside the target's window, whose view
// paints the mask while the window and the side panel stay live. The status of
// MaskEditRun::finish, or of start when the run did not open.
statusT runMaskEditor(MaskEditTarget* target);
// The same on an image sequence shown in `view`.
statusT editImageMask(SeqImageOnDisk* image, BioImageView* view);
// The mask colour of the preferences, as the editor's swatch and the pictures show it.
QColor maskEditColour();
