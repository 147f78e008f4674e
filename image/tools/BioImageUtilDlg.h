#pragma once
// The image side panel ("BioImageUtilPanel"): one floating utility window shared by every image
// window. It shows the image whose window is in front: its packet (segment) and frame position
// with the step buttons, its information text and its editable comment. The panel never owns
// the image; an image window attaches its image when it comes to the front and detaches it when
// it closes.
//
// Controls by tag: segment box 37 (19 packet number, 20 "/ count", 21 next, 22 previous,
// 2101 first, 2100 last), frame box 34 (1 frame number, 3 "/ count", 4 next, 10 previous), the
// display box (14 colour table, 15 display mode, 13 and 12 display minimum and maximum, 104
// range reset) and the channel buttons 1001-1045 in their groups. The image fills the display
// box and the channel buttons and handles them (BioImage::fillUtilPanel, doUtilDialogEvent).
// Main thread only.

#include "UtilPanelControls.h"
#include "dialogT.h"
#include "qvStatus.h"

#include <cstdint>

class BioImage;
class QTextEdit;

class BioImageUtilDlg : public dialogT, public UtilPanelControls {
public:
    // The one panel of the program; its window is made on first need (openPanel).
    static BioImageUtilDlg& shared();

    BioImageUtilDlg();
    ~BioImageUtilDlg() override;

    // Makes the window when it is not open yet (hidden until an image is attached): 0, also
    // when it was open already; 256 when the window cannot be made.
    statusT openPanel();

    // The image the panel shows, or null. Not owned.
    BioImage* currentImage() const { return image_; }

    // Makes `image` the panel's image, opens the panel and shows it; when it is the current image
    // already, only refreshes, and only when `force` is set. A null image detaches whatever is
    // shown and hides the panel (on the main queue).
    void attach(BioImage* image, bool force = false);
    // When `image` is the panel's image: the panel forgets it, its views are emptied and the
    // window is hidden on the main queue unless another image has come meanwhile. Compares
    // addresses only, so an image that is being destroyed may call it.
    void detach(const BioImage* image);

    // Fills every control from the image: 256 unless the panel is open and `image` is its
    // current image, else 0.
    statusT updateFromImage(BioImage* image);
    // Field 1 shows the current frame of the image + 1.
    void showFrameNumber();
    // The information text of the image with the global memo output record (empty without an
    // image), in Helvetica 9 pt, scrolled to its start.
    void setInfoText();

    // windowT: the panel closes itself (it is only hidden); the step buttons and number fields
    // act on the current image and refresh the panel; a field starting an edit gets its range.
    bool hasOwnClose() override { return true; }
    void requestClose() override;
    bool action(int64_t tag) override;
    void valueChanged(QWidget* sender) override;

    // UtilPanelControls: the controls the image fills and reads.
    void setControlText(int64_t tag, const QString& text) override;
    void setControlShown(int64_t tag, bool shown) override;
    void setControlEnabled(int64_t tag, bool enabled) override;
    void setControlOn(int64_t tag, bool on) override;
    bool isControlOnNow(int64_t tag) override;
    void setMenuItems(int64_t tag, const std::vector<MenuItem>& items, int64_t selectedTag) override;
    int64_t selectedItemTag(int64_t tag) override;
    void setChannelButtonState(int64_t tag, ChannelState state) override;
    void redrawLutView() override;
    void showStatus(int status) override;

private:
    // The comment view's text went into the image's comment (at most 127 bytes).
    void commentEdited();
    // Redraws the image's window and refreshes the panel after an action changed the image.
    void imageChanged();
    int64_t frameCountOf(BioImage* image) const;
    QTextEdit* textView(const char* name) const;

    BioImage* image_ = nullptr;
    bool filling_ = false;   // set while the panel writes its own views
};
