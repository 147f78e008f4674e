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
// range reset), the channel buttons 1001-1045 in their groups and, for images with lifetime
// data, the lifetime box 300 (BioImageUtilDlgFlim.h). The image fills the display
// box and the channel buttons and handles them (BioImage::fillUtilPanel, doUtilDialogEvent).
// Main thread only.

#include "image/core/LutBelt.h"
#include "image/core/LutBoxImage.h"
#include "image/core/UtilPanelControls.h"
#include "ui/dialogT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <QImage>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class BioImage;
class ImageBase;
class QPainter;
class QTextEdit;
class BioImageUtilDlg;
class BioImageUtilDlgFlimView;

// The belt of the side panel: it holds no range of its own but edits the record the panel's
// current image gives it (LutBoxImage). It reads the record when it is loaded (before each paint
// and press) and after each limit it sets, so that painting the rows does not ask the image for
// each row. Without an image it answers nothing.
class UtilPanelLutBelt : public LutBelt {
public:
    explicit UtilPanelLutBelt(BioImageUtilDlg& panel) : panel_(panel) {}
    LutBoxImage* image() const;
    vec2<double> dispRange() const override;
    statusT setDispMax(double v) override;
    statusT setDispMin(double v) override;
    bool inverted() const override;
    // A drag step on a display limit or a belt end, then the record's belt range is the belt's
    // (kept around the display range) and the panel shows the step: the range buttons are
    // retitled, the image is marked changed and its window draws the new range.
    void mouseDragged(vec2<double> p) override;
    // Takes the record and the bar range from the image (before drawing or a press); false
    // without an image.
    bool load();
    // A release: the bar range goes back to the record, widened to hold the display range.
    void store();

private:
    // The record of the image again; false without an image or record.
    bool reread();

    BioImageUtilDlg& panel_;
    DispLutRecord shown_;
    bool hasRecord_ = false;
};

// One line of the histogram strip: from (x, y) `length` points to the right.
struct LutHistogramLine {
    double x, y, length;
};
// The strip beside a belt frame: bin i (of 256) is a line at the frame's bottom row − i from
// one point right of the frame, count × 19 / largest count long; empty bins and an empty
// histogram give no line.
std::vector<LutHistogramLine> lutHistogramLines(const int* counts, int64_t bins, const rectT<double>& beltFrame);

class BioImageUtilDlg : public dialogT, public UtilPanelControls {
public:
    // The record browser at the panel's right (BioImageDataBrowser.h).
    class DataBrowser;
    // The preference that keeps the record browser open (default off).
    static constexpr const char* kShowSidePanelKey = "BioImageUtilPanel_showSidePanel";
    // The one panel of the program; its window is made on first need (openPanel).
    static BioImageUtilDlg& shared();

    BioImageUtilDlg();
    ~BioImageUtilDlg() override;

    // Lets every image reach this panel (BioImage::updateUtilPanel, refreshUtilPanel and the
    // detach of a live image that goes): the window layer calls it once at start.
    static void installImageHooks();

    // Makes the window when it is not open yet (hidden until an image is attached): 0, also
    // when it was open already; 256 when the window cannot be made.
    statusT openPanel();

    // The image the panel shows, or null. Not owned.
    BioImage* currentImage() const { return image_; }

    // Makes `image` the panel's image, opens the panel and shows it; when it is the current image
    // already, only refreshes, and only when `force` is set. A null image detaches whatever is
    // shown and hides the panel (on the main queue).
    void attach(BioImage* image, bool force = false);
    // One refresh of the current image on the main queue (main thread only): any number of
    // requests before it runs cost one refresh. The image hooks ask for it when the image in front
    // asks to be shown again.
    void requestRefresh();
    // When `image` is the panel's image: the panel forgets it, its views are emptied and the
    // window is hidden on the main queue unless another image has come meanwhile. Compares
    // addresses only, so an image that is being destroyed may call it.
    void detach(const BioImage* image);

    // Fills every control from the image: 256 unless the panel is open and `image` is its
    // current image, else 0.
    statusT updateFromImage(BioImage* image);
    // Field 1 shows the current frame of the image + 1.
    void showFrameNumber();
    // The information text of the image with the built-in options, every item separated by commas
    // (empty without an image), in Helvetica 9 pt, scrolled to its start. The user's memo output
    // record is for the notes and leaves the panel as it is.
    void setInfoText();

    // The window layer makes the belt view of the panel: `belt` is its model, `drawBeside` is run
    // after each paint with the painter and the belt frame; the view calls belt.load() before it
    // draws or takes a press (nothing is drawn and no press taken when it gives false). Without
    // a factory the panel has no belt.
    struct LutViewParts {
        UtilPanelLutBelt* belt = nullptr;
        std::function<void(QPainter&, const rectT<double>&)> drawBeside;
        // The 256 colours (0xRRGGBB) of the current table; empty for grey.
        std::function<std::vector<uint32_t>()> colours;
        // At every release (each drag step reaches the panel through the belt itself).
        std::function<void()> dragDone;
        // A double click on the belt.
        std::function<void()> doubleClicked;
    };
    using LutViewFactory = std::function<QWidget*(const LutViewParts&)>;
    static void setLutViewFactory(LutViewFactory factory);
    UtilPanelLutBelt& lutBelt() { return belt_; }
    // A double click on the belt: the current image's histogram window opens (what the window
    // layer installs as the handler; images it does not know ignore it).
    void lutBeltDoubleClicked();
    static std::function<void(BioImage* image)>& lutDoubleClickHandler();
    // The file plot button (tag 17): collects the image's file plot over its packets and shows
    // it (what the window layer installs); without it the button stays hidden.
    static std::function<statusT(BioImage* image)>& filePlotStarter();
    // The information text with its attributes (HTML) and the built-in options, for images whose
    // text carries them (what the window layer installs); none, or no answer, shows the plain
    // text.
    static std::function<std::optional<QString>(BioImage* image)>& infoRichText();
    // The pictures of the step buttons by kind (1 forward, 2 back, 3 to the end, 4 to the start,
    // 7 sort), which the window layer installs; without them, or for a null picture, the
    // platform style's icons stay.
    static void setButtonPictures(std::function<QImage(int kind)> pictures);
    // Each pass of the display-range dialog's loop; null: the window layer's modal loop. Tests
    // and scripts answer the dialog through it.
    std::function<int64_t(dialogT&)> dialogPass;
    // Questions of those dialogs (0 go on, 257 cancel); null: an alert.
    std::function<statusT(const QString&)> questionPass;

    // windowT: the panel closes itself (it is only hidden); the step buttons and number fields
    // act on the current image and refresh the panel; a field starting an edit gets its range.
    bool hasOwnClose() override { return true; }
    void requestClose() override;
    // A move of the panel keeps its frame in "BioImageUtilPanel_windowLocation", where the next
    // opening puts the panel's top-left corner; 31059 naming the shown image (its data changed)
    // makes its information text again.
    int64_t doCommand(messageT* msg) override;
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
    statusT editDispRange(ImageBase& image) override;
    double controlValue(int64_t tag) override;
    statusT editOutlierFilter(int32_t& radius, float& threshold) override;
    statusT editColorTables(ImageBase& image) override;
    // Frames the layout button adds (field 26): the panel's, 1 at start.
    int64_t framesToLayout() const { return framesToLayout_; }
    void showStatus(int status) override;

    // A drag step of the belt moved a display limit or a belt end; the release of any drag.
    void lutDragStep();
    void lutDragDone();
    // Draws the current image's histogram strip beside the belt frame (nothing unless this
    // image is the panel's and its histogram has counts).
    void drawLutHistogram(QPainter& painter, const rectT<double>& beltFrame);

    // The lifetime box: shown and filled for an image with lifetime data, hidden otherwise.
    void fillFlimBox();
    // Tags 304-311 of the lifetime box; false for any other tag.
    bool flimAction(int64_t tag);
    // The lifetimes of the box's histogram as a table under the record's header line (file name,
    // data ID, time ID, and the ROI while the box shows one), written to the clipboard; empty (and
    // the clipboard untouched) without lifetime data.
    QString flimTauCopy();
    // The box's picture to the cleared clipboard, as a PDF of the view's bounds and as a bitmap;
    // false without lifetime data.
    bool flimCopy();
    BioImageUtilDlgFlimView* flimView() const;

    // The record browser (made with the panel object; bound to the window when it opens).
    DataBrowser& dataBrowser() { return *browser_; }
    // Opens or closes the record browser part and keeps the choice in "BioImageUtilPanel_showSidePanel"
    // (the panel's disclosure button does this). Open: the panel may grow to 1,000 points wide
    // and takes the width it had with the browser open; closed: that width is kept and the panel
    // is held at its narrow width.
    void setRecordBrowserOpen(bool open);
    bool isRecordBrowserOpen() const;
    // The narrow width of the panel and the width it takes with the browser open.
    double minWidth() const { return minWidth_; }
    double widthWithBrowserOpened() const { return widthWithBrowserOpened_; }
    // Runs the lifetime options dialog; null: the window layer's modal loop.
    std::function<int64_t(dialogT&)> flimOptionPass;

private:
    // The comment view's text went into the image's comment (at most 127 bytes).
    void commentEdited();
    // Redraws the image's window and refreshes the panel after an action changed the image.
    void imageChanged();
    int64_t frameCountOf(BioImage* image) const;
    QTextEdit* textView(const char* name) const;
    // Puts the window layer's belt view into the panel when there is a factory and no view yet.
    void ensureLutView();
    void applyButtonPictures();

    // Applies the preference to the window (the browser part shown or hidden, the widths).
    void applyRecordBrowserShown();
    // The record browser lists the current image's packets (or nothing without an image);
    // only while it is open, and again when the image shows another packet.
    void updateRecordBrowser(bool force);

    BioImage* image_ = nullptr;
    bool filling_ = false;   // set while the panel writes its own views
    std::unique_ptr<DataBrowser> browser_;
    double minWidth_ = 0, widthWithBrowserOpened_ = 0;
    const void* browserRecord_ = nullptr;   // what the browser lists now: record and packet
    int64_t browserPacket_ = -1;
    UtilPanelLutBelt belt_{*this};
    int64_t framesToLayout_ = 1;
    int32_t refreshRequests_ = 0;   // requests since the posted refresh was asked for
};
