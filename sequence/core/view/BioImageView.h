#pragma once
// BioImageView: the view of an image window. It shows the rendered frame of a file-backed
// sequence cut into panels (one per displayed plane; Merge shows one), zoomed and scrolled
// (every panel shows the same part of the image), converts viewport positions to pixel positions,
// routes mouse events to whoever the window installs, takes the magnify gesture as zoom and
// accepts drops. Painting goes through a canvas so that every blend mode can read its backdrop.

#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/LengthMeasure.h"
#include "core/geometry.h"
#include "image/core/magnificationSteps.h"
#include "core/qvStatus.h"

#include <QAbstractScrollArea>

#include <functional>
#include <vector>

class SeqImageOnDisk;
class BioImageMouseHandling;
class QMenu;
class QMimeData;
class SeqImageRoiEditor;
struct RoiEditorMouse;

class BioImageView : public QAbstractScrollArea {
public:
    explicit BioImageView(SeqImageOnDisk* image, QWidget* parent = nullptr);
    // Tools still attached forget the view.
    ~BioImageView() override;

    SeqImageOnDisk* image() const { return image_; }
    // The document is going: the view draws nothing from now on.
    void detachImage() { image_ = nullptr; }

    // The magnification steps, 1 % to 3000 %.
    static constexpr const int32_t (&kZoomSteps)[20] = kMagnificationSteps;
    // The next step above or below a magnification.
    static int nextZoomStep(double percent, bool up);
    // A magnify gesture of `amount` at `percent`: trunc((1 + amount) x percent).
    static int magnifiedPercent(double percent, double amount);
    // Sets the image's magnification (clamped to 1-3000 %) and lays the view out again.
    void setMagnification(double percent);
    // A zoom the user asks for: setMagnification, then the view scrolls so that the centre of the
    // image's sub-regions keeps its place in the viewport (the same part of the image in view).
    void zoomKeepingCentre(double percent);

    bioImageDrawing::PanelGeometry geometry() const;
    // What the image content needs at its magnification (view units): the binned frame's width,
    // and its height once per panel.
    QSizeF contentSize() const;
    // A viewport position as a binned pixel position (panels folded into the first).
    vec2<double> viewPosToPixel(vec2<double> viewPos) const;
    // The centre of the image's visible part (the viewport where the picture fills it) as a
    // binned pixel position; with several panels, of the part each panel shows.
    vec2<double> visibleCentreInImage() const;
    // What lies under a viewport position. Outside the visible rectangle (edges included) 256,
    // nothing written. Else `pixel` (binned image position) and `channel` (the panel there, 0
    // with one panel) are written, then `subregion` (the highest index on shared edges and
    // overlaps, -1 for none: 256); `inSubregion` (the position from that sub-region's corner) is
    // written only on success, which answers 0.
    statusT viewPosToPixIndex(vec2<double> viewPos, int32_t* subregion, vec2<double>* pixel,
                              vec2<double>* inSubregion, int32_t* channel) const;
    // The sub-region under a binned pixel position (the highest index on shared edges and
    // overlaps; a sparse image's frame is its one), or -1 beyond the picture and between the
    // sub-regions.
    int64_t subregionAtPixel(vec2<double> pixel) const;
    vec2<double> mouseDownPixPos() const { return mouseDownPixPos_; }
    rectT<double> mouseDownPixFrame() const { return mouseDownPixFrame_; }
    // Travel frame of a drag: the mouse position in pixels from the mouse-down panel's origin.
    vec2<double> pixPosDuringDrag(vec2<double> viewPos) const;
    int gestureMode() const { return gestureMode_; }
    // Magnify gesture phases: 1 began, 4 changed, 8 ended, 16 cancelled. A gesture of another
    // kind running makes the event be ignored. The gesture zooms through zoomImage.
    void magnifyGesture(int phase, double amount);
    // The rotate gesture, phases as above: each began or changed step tells `rotatedBy` the
    // event's rotation in degrees.
    void rotateGesture(int phase, double degrees);
    // What the window installs: turn the shown frame's correction by `degrees`.
    std::function<void(double degrees)> rotatedBy;
    // The rotation a gesture step sets, in degrees: the frame's angle (radians, above pi taken
    // as turned the other way) plus the step's rotation.
    static double gestureRotationDegrees(double angle, double rotation);
    // A zoom the user asks for by gesture or key: through the image's setMagnification with
    // redraw (the window then keeps the image's centre and both magnification fields show it).
    void zoomImage(double percent);

    // The mouse tools attached to this view (not owned), asked in this order; a tool attaches
    // itself at the front.
    std::vector<BioImageMouseHandling*> mouseHandlingObjects;
    // A tool's cursor by the program's cursor id (0: the arrow); the arrow comes back once the
    // mouse moves where no tool takes it.
    void setToolCursor(int64_t id);

    // The ROI editor of the image (not owned): asked after the tools, the F1 log and the scale
    // bar; it is given the display settings of the view before every event. Null: none.
    SeqImageRoiEditor* roiEditor = nullptr;
    // Attaches an editor and answers it: cursors by id on the viewport, redraws of the viewport,
    // and window notifications carrying the image. Null detaches.
    void attachRoiEditor(SeqImageRoiEditor* editor);
    // Whether the view's window is the main window (a press elsewhere edits no ROI); none: yes.
    std::function<bool()> isMainWindow;
    // A viewport position with the modifier keys as the ROI editor takes it.
    RoiEditorMouse roiEditorMouse(vec2<double> viewPos, Qt::KeyboardModifiers mods) const;

    // What the window installs: mouse handling of the image and drops of files.
    std::function<void(vec2<double> pixel, int panel)> mouseMovedInImage;
    // The mouse left the image (the view's visible part).
    std::function<void()> mouseLeftImage;
    std::function<void(vec2<double> pixel)> mouseDownInImage;
    std::function<void(const QString& path)> fileDropped;
    // Another image window dropped on this one (its window handle's drag data, of the type
    // below): the window answers whether it took the drop; files are not looked at then.
    static constexpr const char* kWindowDragType = "application/x-qvorvane-image-window";
    std::function<bool(const QMimeData& data)> windowDropped;
    // A secondary click on the image: the ROI editor's hit test has run at the point (press
    // variant, cursor left alone) and the window shows its context menu at `globalPos`;
    // `toolItems` already holds the items of the tools under the mouse.
    std::function<void(QPoint globalPos, QMenu& toolItems)> roiContextMenu;
    // Draws the window's own overlay over panel `panel` (its top-left corner at `panelOffset`,
    // view units) after the mouse tools.
    std::function<void(QPainter& painter, vec2<double> panelOffset, int panel)> drawOverlay;
    // Told after every paint (the fast animation waits for its frames to be drawn).
    std::function<void()> afterPaint;

    // The window that installed the callbacks is going: none of them is called again (events
    // still reach the view until its widgets are deleted, inside a modal loop as anywhere).
    void forgetWindow();

    // Lays out the scroll bars for the image's size and zoom, and redraws.
    void refresh();
    // The scale bar is under the pointer (open-hand cursor) / being dragged (closed hand, from a
    // mouse-down on it to the next mouse-down). The drag moves the offsets all images share.
    bool overScaleBar() const { return overScaleBar_; }
    // With F1 held a click logs the frame, its time in whole seconds and the pixel, then steps
    // to the next frame (a beep on the last).
    bool f1Held() const { return f1Held_; }
    bool scaleBarDragging() const { return scaleBarDragging_; }

    // The contextual menu at a binned pixel: every mouse tool under it adds its items, in the
    // tools' order; false when none did (the menu is then not shown).
    bool adjustContextualMenu(QMenu* menu, vec2<double> pixel);

    // The ROI layers are drawn (a picture without ROIs turns them off).
    bool drawsRois = true;
    // The view draws for the screen. A picture's view draws as paper shows it: no ROI dashed by
    // the blink clock, and the background ROI in the export's text and background colours
    // (black and white unless the export sets others), not in the desktop's.
    bool onScreen = true;

    // The status of the last paint (0 when everything drew).
    statusT lastDrawStatus() const { return lastStatus_; }

    // The length measured by Shift-clicks (Shift alone): each click adds a point logged to the
    // Log; any key or mouse event without Shift (or the view losing the keyboard) ends it with
    // the total, written with the Log brought to the front. While it runs a small label stands
    // in the view's corner and the path is drawn in green to the mouse.
    const LengthMeasure& lengthMeasure() const { return lengthMeasure_; }
    void finishLengthMeasure();
    // A modifier key went down or up (`modifiers`: the keys held now): every tool hears it,
    // without Shift the length measurement ends, and the mouse is taken as moved where it is
    // with the new keys, so cursors follow at once and a polygon drawn with Option+Shift ends
    // when they are let go.
    void modifiersChanged(Qt::KeyboardModifiers modifiers);
    // The mouse taken as moved where it is with `modifiers` held (not during a drag), so that
    // the cursor follows a key at once.
    void hoverAgain(Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateScrollBars();
    // The precise cross over the picture (unless the user fixed the cursor's shape), the arrow
    // elsewhere; a cursor that a tool, the scale bar or the ROI editor set is left alone.
    void showPictureCursor(bool overPicture);
    // The image's ROIs at the current frame over every panel, the handles of the ROI under the
    // mouse and the rubber band of a ROI being drawn. With a dirty rectangle (view units) a
    // panel whose frame it misses, and each ROI outline or number that it misses, is left out.
    void drawRois(QPainter& p, const bioImageDrawing::PanelGeometry& g, const rectT<double>* dirty = nullptr) const;
    SeqImageOnDisk* image_;
    vec2<double> mouseDownPixPos_{0, 0};
    vec2<double> mouseDownViewPos_{0, 0};
    rectT<double> mouseDownPixFrame_{0, 0, 0, 0};
    int gestureMode_ = 0;
    // A gesture was opened and its first step has not come yet.
    bool gestureBegun_ = false;
    // A mouse-down went to the editing of the tracker's trajectories: its drags and mouse-up too.
    bool trackEditing_ = false;
    // Half the side of the selected trajectory point's marker, view units.
    static constexpr double kTrackMarkerHalf = 2.5;
    bool overScaleBar_ = false;
    bool toolCursorShown_ = false;
    bool f1Held_ = false;
    bool scaleBarDragging_ = false;
    vec2<double> scaleBarStartOfs_{0, 0};   // points
    statusT lastStatus_ = 0;
    LengthMeasure lengthMeasure_;
    QWidget* lengthLabel_ = nullptr;   // child of the viewport while a measurement runs
    vec2<double> lastMouseViewPos_{0, 0};
};
