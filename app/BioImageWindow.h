#pragma once
// The image window of an image document: the image view (panels, zoom, scrolling) with a tool
// row of frame slider, segment buttons, animation and zoom. It follows the document's messages
// (frame rendered, display mode changed), moves to a time when linked windows seek, and closing
// it deletes the document.

#include "sequence/core/view/BioImageView.h"
#include "core/openSources.h"
#include "ephys/data/EventMarkOps.h"
#include "ui/windowT.h"

#include <QObject>
#include <QPointer>
#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QSlider;
class QPushButton;
class QTimer;

class HighImage;
class BioImageMouseHandling;
class BioImageShowGrid;
struct FrapHost;
class IntensityProfileWindow;
class FileMenuExportSubmenuT;
class QMimeData;
class BioImage;
class SeqImageOnDisk;
class SeqImageRoiEditor;
class SeqWatershedSegmentationWindow;
class ExternalPrefFile;
class QMenu;
class TomographyWindow;
struct SeqOptionMenuHost;

class SeqPlotWindowT;
class BioImageWindow : public windowT {
public:
    explicit BioImageWindow(SeqImageOnDisk* image);
    ~BioImageWindow() override;

    // Installs the window hooks of image documents.
    static void install();
    // The window of an image, or null.
    static BioImageWindow* windowFor(const void* image);
    // What a drag of the window's handle (the document handle of the tool row) carries: the
    // image's file and this window, so that the image window it is dropped on lays this image
    // over its own. The caller owns it.
    QMimeData* dragMimeData() const;

    int64_t openFor(const QString& title);
    void redraw();
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // Coming to the front shows the image in the image side panel.
    bool activate(bool becameMain) override;
    // Listed in the Window menu, with a submenu while one of the image's own windows is open.
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    // The submenu: the image's open windows (windowMenuWindows), each brought forward.
    void addWindowMenuItems(QMenu* menu) override;
    // The window's page of the manual. The window has no help button (in its corner it would
    // cover the image): the Help key (Insert on a PC keyboard, as on the Mac) opens the page.
    // F1 is not a help key here: the image view holds it for its clicks.
    static constexpr const char* kHelpAnchor = "imaging.html#imageWindow";
    // The Help key opens the window's manual page. Other keys go to the sequence first
    // (Command-F/R/T, Shift-arrows through the ROIs), then to the image: the arrows step frames
    // (packets for a single frame), Command-right arrow animates, Command-K edits the mask,
    // "[" "]" "{" "}" turn the display by 0.1 and 1 degree, Space writes the pixel under the
    // mouse to the Log.
    bool keyDown(const EventNS& event) override;
    // The Delete key removes the active ROI; false (a beep) without one.
    bool deleteSelection() override;
    // Hiding takes the side panel along when this is the main window, and the plot windows;
    // showing brings the plot windows back and arranges them.
    void hide() override;
    void show() override;

    // Windows that belong to an image and are listed in its Window submenu after its own (its
    // plots and the rest): each provider appends (title, window) for the windows it holds open
    // for the image.
    using WindowMenuProvider = std::function<void(SeqImageOnDisk*, std::vector<std::pair<QString, QWidget*>>*)>;
    static std::vector<WindowMenuProvider>& windowMenuProviders();
    // Those whose windows come before the sequence's own (its plots and the rest).
    static std::vector<WindowMenuProvider>& windowMenuLeadProviders();
    // Marks that other windows of an image draw over its first panel (the 3-D view's particles):
    // each provider draws into `painter`, image pixels (unbinned) `source` mapping onto the
    // panel's rectangle `destination` (view units).
    using OverlayProvider =
        std::function<void(SeqImageOnDisk*, QPainter& painter, const rectT<int>& source, const rectT<double>& destination)>;
    static std::vector<OverlayProvider>& overlayProviders();
    // The image's open windows in Window-menu order: its open plot windows ("<name> plot"), then
    // the providers' windows.
    std::vector<std::pair<QString, QWidget*>> windowMenuWindows() const;
    // The name a plot window gives its plot ("plot raw1" ...), empty when it gives none.
    static QString plotName(SeqPlotWindowT* plot);
    // The tool row, by tag: 2 magnification, 3 and 4 previous and next frame, 5 fast animation,
    // 9 display range to the colour table, 12 correction reset, 13 rotation, 14 vertical ratio,
    // 111 intensity profile; 7 and 8 drag the side panel's display maximum and minimum, 10 and
    // 11 rotate and shift the current frame (handles, not clicks). Other tags: the base.
    bool action(int64_t tag) override;
    // The tool row's buttons, fields and switches (by tag); null for a tag it does not have.
    QWidget* toolControl(int64_t tag) const;
    // The tool row shows the image: fields, frame buttons for two frames or more, the vertical
    // ratio for line scans, the correction-reset mark on while a correction is in use.
    void refreshToolRow();
    // The handles' drags (tags 7, 8, 10, 11): the mouse in global points and its modifiers.
    void toolHandlePressed(int64_t tag, QPointF globalPos);
    void toolHandleDragged(int64_t tag, QPointF globalPos, Qt::KeyboardModifiers mods);
    void toolHandleReleased(int64_t tag);
    // The image option menus: 31029 {tag, menu} sets the item's state from the image (0);
    // 31030 {tag} runs the command on the image (270 for a tag it does not handle).
    int64_t doCommand(messageT* msg) override;
    // A menu item: as any window's (handled when the command answers 0), except that an export
    // to Igor Pro the user cancelled in its dialog is handled too, so that the menu does not
    // send the command on and bring the dialog up a second time.
    bool menuAction(QMenu* menu, int64_t tag) override;
    // A command by number from the image's menus: first as a window command, else as an option
    // item. 1 when something took it (a failure is shown), 0 when nothing handles the number.
    int runOptionCommand(int64_t code);

    // The frame as a picture, rendered as the window shows it (display mode, ranges, tables).
    static QImage renderFrame(SeqImageOnDisk* image, int64_t frame);

    // Moves the image to a time (seconds within the current segment, or absolute when `unixSec`
    // is above 0): 0, 256 outside the segments, 270 without an image or for a window that takes
    // no part in time linking.
    int64_t seekToSec(double sec, double unixSec);
    // Moves to a frame (0-based, kept within the frames), as a window linked to frames without
    // times follows.
    int64_t seekToFrame(int64_t frame);
    // Whether the window follows linked windows in time (its answer to command 31034): a
    // reference image's window does not.
    bool takesPartInTimeLinking();
    // Segment animation: steps through the segments of the file at the animation rate.
    void turnSegAnimation(bool on);
    bool segAnimationRunning() const;
    // Milliseconds to the next step of a running segment animation.
    int segAnimationIntervalMs() const;

    BioImageView* imageView() const { return view_; }
    // The window's picture as copy and the picture options make it: with "simply as in window" the
    // view as shown; else the image area the picture options choose (with the ROIs when they are
    // included), and the visible plot windows, the 3-D view and the first linked window they
    // include, each where it stands beside the image. `origin`, when given, receives where the
    // picture's top-left corner lies in the image view's content.
    QImage picture(QPointF* origin = nullptr);
    // What Copy, a drag of the window and its exports take: the window's picture (above), not
    // the window with its tool row.
    ImageNS makeImage(QWidget* view) override;
    // The item of the image's stored record (its file, the shown packet's position, its data
    // ID), with the plane shown (current frame and z slice) and the request to keep the picture
    // as JPEG; none for an image without a file.
    PasteboardItemNS pasteboardData() override;
    // The mouse editing of the image's ROIs in the view (made with the view); null while closed.
    SeqImageRoiEditor* roiEditor() const { return roiEditor_.get(); }
    // The line intensity profile of the image (the profile button, tag 111): opened when on,
    // closed when off; null while closed.
    void turnProfile(bool on);
    IntensityProfileWindow* profileWindow() const { return profile_.get(); }
    // A reference image's window: where the sequence's scan line lies (line-band F0 only); null.
    BioImageMouseHandling* lineScanKnob() const { return lineScanKnob_.get(); }
    // The grid laid over the image ("Grid..."), or null.
    BioImageShowGrid* grid() const;
    // The image's watershed segmentation window (made by its option-menu item); null until then.
    SeqWatershedSegmentationWindow* watershedWindow() const { return watershed_.get(); }
    // The image's tomography (option item 4148 makes it and deletes it again); null while none.
    TomographyWindow* tomographyWindow() const { return tomography_.get(); }
    // The overlay switch (tool-panel control 100): the watershed particles are drawn over the
    // image while it is on; shown and switched on when the watershed window opens.
    QCheckBox* overlaySwitch() const { return overlaySwitch_; }
    // What the sequence items of the option menu open from this window.
    SeqOptionMenuHost optionMenuHost();
    FrapHost analysisHost(QWidget* parent);
    // The context menu of a secondary click on the image: the ROI items for the editor's last
    // hit test, then the items of both ROI submenus. Shown with `exec`, or handed to
    // `roiContextMenuRunner` when set (tests).
    void buildRoiContextMenu(QMenu& menu, SeqImageOnDisk* roiImage);
    void addImageContextItems(QMenu& menu);
    std::function<void(QMenu&)> roiContextMenuRunner;
    static bool isSequenceToolTag(int64_t tag);
    // The sequence option items the image's own menus leave to the sequence (ROI display and
    // placement, clearing, whole-image and oval ROIs, colours, ROI import and export, finding
    // the active ROI): validated and run by the sequence's option menu.
    static bool isSequenceOptionTag(int64_t tag);
    // Fills the Plots submenu with "<title> to front" for each open plot window (tag 4104 + its
    // number) and "tiled plots/T" after them; answers how many plots it listed.
    int rebuildPlotsSubmenu();
    // Names the entries of a parameter file read for the import into this window's image.
    std::function<void(ExternalPrefFile*, bool)> paramFileNamer();
    // "find active ROI" (4048): scrolls the view to the active ROI; 266 without one.
    int64_t findActiveRoi();
    // The zoom's frame (screen coordinates, without the title bar): the window grows or shrinks
    // by what the image content needs beyond what the view shows, its top edge kept; the view
    // scrolls to the content's top-left corner. False without a view.
    bool fitToImageFrame(QRect* frame);
    // The command records the sequence document answers first (resizing, exports, Copy and
    // Copy Special, paste special, the picture options, the Log format, copy to layout and the
    // notifications of other windows); the window's own handling stays the fallback.
    static bool isSequenceCommand(int64_t code);
    // Save and Save As: the save panel, then the image as a new packet of the native file
    // chosen. 256 without data, 257 for Cancel, else the save's status.
    int64_t saveImageAs();
    // "Duplicate Data" of an off-line ratio sequence: its record in a new window beside this one.
    int64_t duplicateRatioImage(HighImage* ratioImage);
    // The recording's time span an image window answers the A/D windows (31009): the data ID,
    // the record time in seconds (with its fraction) and one frame interval as the duration.
    static ExpTimeInquiry imageTimeSpan(const BioImage& image);
    SeqImageOnDisk* image;

private:
    // Expires with this object: a command that runs a loop of its own (a long analysis under
    // its progress window) looks at it before it goes on, as the quit may close the window
    // meanwhile.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool imageKeyDown(uint64_t modifiers, char16_t key);
    // One event of the side panel (4 next frame, 10 previous frame, 21 next and 22 previous
    // packet) with the panel showing this image, then the view redrawn.
    void sidePanelStep(int64_t event);
    // One line to the Log: frame number, frame time (s), x, y, the value shown and the panel's
    // channel; nothing when the mouse is over no pixel of the image.
    void logPixelUnderMouse();
    // The image as the side panel knows it, kept from construction: the panel is told when the
    // document goes, when only its address may be compared.
    BioImage* panelImage_ = nullptr;
    // The pixel (whole binned coordinates) and panel whose status text the side panel shows;
    // none before the first move and after the mouse left the image.
    struct StatusPlace {
        double x, y;
        int panel;
        bool operator==(const StatusPlace&) const = default;
    };
    std::optional<StatusPlace> statusPlace_;
    // The watershed window's particle under the mouse at binned pixel `pixel` (none beyond the
    // picture), while that window is shown.
    void watershedHover(vec2<double> pixel);
    void segAnimationStep();
    void showFrame(int64_t frame);
    // The view lives in the window's widgets, which may go before or after this object.
    QPointer<BioImageView> view_;
    std::map<int64_t, QWidget*> tools_;
    QComboBox* zoomField_ = nullptr;
    QComboBox* yRatioField_ = nullptr;
    QDoubleSpinBox* rotationField_ = nullptr;
    // A handle's drag: the view's mouse position, the frame's correction and the colour-table
    // handle's place at the press; whether the correction changed since.
    struct HandleDrag {
        QPointF mouse0;
        double shiftX0 = 0, shiftY0 = 0, angle0 = 0;
        QPointF belt0;
        bool changed = false;
    } drag_;
    void correctionRedraw();
    QTimer* segTimer_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    QCheckBox* overlaySwitch_ = nullptr;
    QCheckBox* pointEntry_ = nullptr;   // tool-panel control 110
    // The receiver of the tool row's signals, whose handlers call into this object: it goes first
    // when this object goes, since the row's widgets outlive it until their closed window is
    // deleted (a focused zoom field still reports its edit when another window takes the focus).
    std::unique_ptr<QObject> controlSignals_;
    std::unique_ptr<IntensityProfileWindow> profile_;
    // The Export submenu of the contextual menu: the File menu's, made on first use.
    std::unique_ptr<FileMenuExportSubmenuT> exportSubmenu_;
    // The display ranges (minimum and maximum of each display record) as the profile last saw
    // them; a render that finds them changed resets the profile's y axes to them, and every
    // render has the profile read its curves of the frame drawn again.
    std::vector<double> profileDispRanges_;
    void profileFollowsRender();
    // Hears a dropped event counter go (a child of the view).
    QObject* counterOwner_ = nullptr;
    std::unique_ptr<SeqWatershedSegmentationWindow> watershed_;
    std::unique_ptr<TomographyWindow> tomography_;
    // The tomography window was closed by the user: let go of it on the main queue (it is the
    // caller).
    void tomographyClosed();
    std::unique_ptr<SeqImageRoiEditor> roiEditor_;
    // A reference image's line-scan indicator (made when its window opens), or null.
    std::unique_ptr<BioImageMouseHandling> lineScanKnob_;
    // A first ROI was drawn: its plots open once it has been measured.
    bool roiPlotsPending_ = false;
    void attachRoiEditing();
    // The profile window goes: its button is switched off and the window deleted on the main
    // queue (it may be the caller).
    void profileClosed();
    // The image's file is the file this window was read from: no export replaces it. Let go
    // first when the window goes, before anything of the image does.
    std::unique_ptr<OpenSourceT> openSource_;
};
