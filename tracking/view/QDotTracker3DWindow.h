#pragma once
// The quantum-dot tracker's 3-D trajectory view: an OpenGL view of the trajectories as chains of
// balls rising through the stack (the frame index is the depth), with the image's current frame
// and the synapse image as planes, and beside it the trajectory list and the view's controls.
// One view per tracked image; closing it (after the warning) ends the tracker.

#include "core/qvStatus.h"
#include "tracking/QDotTrack3D.h"
#include "core/geometry.h"
#include "view3d/BioImage3D.h"

#include <QOpenGLWidget>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class SeqImageOnDisk;

class QDotTracker3DWindow;

class QDotTracker3DView : public QOpenGLWidget {
public:
    QDotTracker3DView(QDotTracker3DWindow* owner, QWidget* parent);
    view3d::View3DCamera camera;
    // Projection x model-view of the last paint (a square aspect whatever the view's shape).
    view3d::Mat4 mvp() const;
    // Drops the compiled planes (frame 9000, synapses 9001) so the next paint builds them anew.
    void dropPlanes();
    // The planes are built anew at the next paint.
    bool planesStale() const { return planesStale_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    // A click on a ball picks its chunk (with Alt, the Option key, it moves into the current
    // trajectory); elsewhere a drag rotates the view.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void drawPlanes(const QDot3DScene& scene);
    void drawTrajectories(const QDot3DScene& scene);
    QDotTracker3DWindow* owner_;
    bool dragging_ = false;
    QPointF prev_;
    unsigned textures_[2] = {0, 0};
    bool planesStale_ = true;
};

class QDotTracker3DWindow : public QWidget {
public:
    explicit QDotTracker3DWindow(SeqImageOnDisk* image);
    ~QDotTracker3DWindow() override;

    SeqImageOnDisk* image() const { return image_; }
    QDotTrackerT* tracker() const;
    QDotTracker3DView* view() const { return view_; }
    QTreeWidget* list() const { return list_; }
    // The parameter box's controls by tag (1001 … 1011).
    QWidget* control(int tag) const;
    // A control's action, as its click or change does.
    void action(int tag);
    // The list again from the tracker's rows, with its filters, labels and overlap message; the
    // selection of the view's state is shown again.
    void rebuild();
    // The picked chunk becomes current (Alt: moves into the current trajectory). True on a hit.
    bool pick(double x, double y, bool option);

protected:
    // The close box asks "Traking information is lost."; OK ends the tracker (and this view).
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void selectionChanged();
    void setupParamBox();
    SeqImageOnDisk* image_;
    QDotTracker3DView* view_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::vector<QDotBrowserRow> rows_;
    std::unique_ptr<QDotBrowserT> browser_;   // names this list's drags
    bool rebuilding_ = false;
};

// Opens (or brings forward) the 3-D view of an image with a tracker; null without one.
QDotTracker3DWindow* openQDotTracker3D(SeqImageOnDisk* image);
// The open view of `image`, or null.
QDotTracker3DWindow* qdotTracker3DOf(SeqImageOnDisk* image);
// The tracker's refresh: derived values, the drawer's and the 3-D view's lists, the redraws.
void refreshQDotViews(SeqImageOnDisk* image);
// How the close box's question is answered (a message box unless a test sets it).
std::function<bool()>& qdotTracker3DConfirmClose();
// The editing of the trajectories on the image (the image view's mouse, phase 0 down, 1
// dragged, 2 up, 3 hovering over the selected point, at binned pixels) and the arrow-key point entry, which makes a tracker first
// when the image has none.
bool qdotEditMouse(SeqImageOnDisk* image, int phase, vec2<double> pixel, double markerRadius);
bool qdotEditPointKey(SeqImageOnDisk* image, vec2<double> pixel);
// Installs the image's hooks of the 3-D view and of the editing. Called once at start-up.
void installQDotTracker3D();
// The window an image is shown in (the drawer hangs beside it); installed by the start-up.
std::function<QWidget*(SeqImageOnDisk* image)>& qdotImageWindowOf();
