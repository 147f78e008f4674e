#pragma once
// ShiningDot3DController: the shining-dot window of an image. It shows the z-stack of the
// image's current frame as a cloud of glowing points seen in perspective, one panel per shown
// channel (at most four), rendered in the background from copies of the slices, so a render
// never reads the image. The window holds the view parameters in its fields; a drag over the
// view turns the cloud. The controller deletes itself (later) when its window closes.

#include "core/qvStatus.h"
#include "view3d/view/DragMovieRecorder.h"
#include "view3d/shiningDotParameters.h"
#include "view3d/shiningDotRender.h"
#include "platform/gui/PasteboardNS.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QVariant>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class BioImage;
class SeqImageOnDisk;
class ShiningDot3DController;

// The drawing view: paints what the controller's drawView draws; mouse drags go to the controller.
class ShiningDot3DView : public QWidget {
    Q_OBJECT
public:
    ShiningDot3DView(ShiningDot3DController* controller, QWidget* parent);
    // The view drawn into a new picture of its size.
    QImage makeImage();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ShiningDot3DController* controller_;
};

class ShiningDot3DController : public QObject {
    Q_OBJECT
public:
    ShiningDot3DController();
    ~ShiningDot3DController() override;

    // Makes the window for `image`, applies the parameters (archive bytes or a dictionary; an
    // invalid value leaves the window's own values; a damaged archive is not applied) and shows
    // it. A last slice of 0 or less becomes the image's z-slice count. Answers this controller.
    ShiningDot3DController* initWithImage(SeqImageOnDisk* image, const QVariant& parameters);
    // Closes the window: the controller detaches from its image, tells `onClosed` and deletes
    // itself at the next turn of the event loop.
    void close();

    // The parameters as the fields show them, and their archive (which also becomes the
    // preference "ShiningDot3D"); applying an archive to the fields and the window frame.
    shiningdot::ShiningDotParameters parameters() const;
    QByteArray archive();
    bool unarchive(const QByteArray& data);

    // Parameter-change actions of the fields.
    void updateView();
    void updateWithoutRecalc();
    void updateWithRecalc();
    void eyeXYZ();
    void eyeD();
    // The window was resized: the next draw renders for the view's new size.
    void windowDidResize();
    // A command record about an image (null for none): 31040 (a frame of it rendered anew) and
    // 31058 (its ROIs removed) render again when it is this window's image; 31059 (its data
    // changed) too, and without an image when it names none. 0 for these codes, 270 for others
    // (31040 and 31058 too while the image changes its z slice or its colour-table belt is
    // dragged: the z-stack shown stays as it was).
    statusT message(int64_t code, const BioImage* about);
    // The next draw starts a render (the parameters changed since the last one started).
    bool renderPending() const { return !calcNotNeeded_; }

    // Brings the window up to date and draws the last finished render into `painter` over
    // `bounds` (the view's paint).
    void drawView(QPainter* painter, const QRectF& bounds);

    // Drag rotation, positions in view points with y growing upwards. With Control (the Meta
    // key) held at mouse-down the drag is recorded as a movie, which opens in a movie window
    // once it is complete.
    void mouseDown(QPointF p, bool control = false);
    void mouseDragged(QPointF p);
    void mouseUp();
    DragMovieRecorder recorder;
    // "ready to record" while Control is held, "recording" during a recorded drag.
    QLabel* recordingIndicator() const { return recording_; }
    // Control pressed or released (the window's key events): the indicator shows while it is
    // held, with its current text.
    void flagsChanged(bool controlHeld);

    // What Copy writes (Edit › Copy of the window): the item of the image's stored record
    // (view3dImagePasteboardItem) carrying the archive under bundle id + ".BioImageShiningDot3D2",
    // and the view's picture; whichever exist.
    PasteboardWritersNS pasteboardWriters();
    // Layout › append to Layout: the writers to the front layout with the window's title
    // (automatic placement). False when no layout took them.
    bool appendToFrontLayout();
    // The window's "?" button: the manual's section of this window. Its status.
    statusT help();

    // The image goes away: forget it (the next draw closes the window).
    void detachImage() { image_ = nullptr; }

    SeqImageOnDisk* image() const { return image_; }
    QWidget* window() const { return window_; }
    ShiningDot3DView* view() const { return view_; }
    QLineEdit* field(int f) const { return fields_[size_t(f)]; }
    QCheckBox* checkBox(int b) const { return checks_[size_t(b)]; }
    QLabel* rangeLabel(int i) const { return rangeIDs_[size_t(i)]; }
    bool isRendering() const;
    // Number of panels of the last finished render, and a copy of one.
    int renderedPanelCount() const;
    shiningdot::FloatPlane renderedPanel(int p) const;
    // Renders finished since the window opened.
    int renderCount() const;

    // Told once when the window closes (the owner forgets the controller).
    std::function<void(ShiningDot3DController*)> onClosed;

    // The shared state of the renders, kept alive by a render still running after the window
    // has gone.
    struct RenderResults {
        mutable std::mutex lock;
        std::vector<shiningdot::FloatPlane> screen;
        shiningdot::Mat4f mat;
        int zN = 0;
        std::atomic<bool> duringBackgroundCalc{false};
        std::atomic<int> finished{0};
    };

private:
    friend class ShiningDot3DWindow;
    void buildWindow();
    void setFieldsFrom(const shiningdot::ShiningDotParameters& p);
    // The stepping of the slide fields; the slices reach the image's z-slice count of now.
    void setUpSlides();
    // A field's new value, by its place in the archive order.
    void fieldChanged(int field);
    void applyParameters(const QVariant& parameters);
    // Sets the window's frame (screen coordinates, y up, the border included); a frame of no
    // size changes nothing.
    void placeWindow(const rectT<double>& frame);
    void startRender();
    void windowWillClose();

    SeqImageOnDisk* image_ = nullptr;   // not owned
    QWidget* window_ = nullptr;         // owned
    ShiningDot3DView* view_ = nullptr;
    std::array<QLineEdit*, shiningdot::kTextFieldCount> fields_{};
    std::array<QCheckBox*, shiningdot::kCheckBoxCount> checks_{};
    std::array<QLabel*, 4> rangeIDs_{};
    QLabel* recording_ = nullptr;
    bool calcNotNeeded_ = false;
    bool dragging_ = false;
    bool closing_ = false;
    QPointF mouse0_;
    rectT<int> imgR_;
    rectT<double> drawFr_;
    std::shared_ptr<RenderResults> results_;
};
