#pragma once
// The quantum-dot tracker's 3-D trajectory view: an OpenGL view of the trajectories as chains of
// balls rising through the stack (the frame index is the depth), with the image's current frame
// and the synapse image as planes, and beside it the trajectory list and the view's controls.
// One view per tracked image; closing it (after the warning) ends the tracker.

#include "core/qvStatus.h"
#include "tracking/QDotTrack3D.h"
#include "core/geometry.h"
#include "view3d/BioImage3D.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QPointF>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QTreeWidget;
class SeqImageOnDisk;

class QDotTracker3DWindow;

// The view object of a tracker: a 3-D view of its image whose scene is the trajectories (view
// kind 1000) over the image's current frame and the synapse image, each plane compiled once
// into a display list (9000 the frame, 9001 the synapses) and called until it is dropped, both
// through the planes' list (10), which calls them as the image plane of the 3-D view. The
// camera is the 3-D view's, kept in the tracker's stored record. It lives as long as the
// tracker; its window is made by the first opening.
class QDotTracker3D : public BioImageOpenGL, public QDotTracker3DHolder {
public:
    static constexpr uint32_t kTrajectoryView = 1000;
    static constexpr int kPlanesList = 10, kFrameList = 9000, kSynapseList = 9001;

    // Takes the settings of the tracker's stored 3-D view block (camera and all) when it holds
    // any; else the view looks straight onto the stack from the front, a little raised. The
    // region is the whole frame.
    QDotTracker3D(SeqImageOnDisk* image, QDotTrackerT* tracker);
    ~QDotTracker3D() override;

    // The 3-D view's settings reader, then the trajectory kind and the axes again. The camera is
    // in micrometres (`micronsPerUnit` of them to a scene unit, as the image's own 3-D view of
    // the whole frame has it); a block without a region holds it in scene units.
    statusT applyRecord(uint8_t* record, bool nativeOrder) override;
    // Micrometres to a scene unit: the image's pixel size (1 without one) times its longer side
    // in unbinned pixels, over the 0.8 units that side spans.
    double sceneMicronsPerUnit() const;
    void writeSettings(uint8_t* block) override { fillRecord(block); }
    // Makes the window when there is none, drops the display lists, sets the window frame when
    // one is given (screen coordinates) and brings the window forward. 0.
    statusT openWindow(const rectT<double>* frame) override;
    // Drops the display lists and closes the window (the view object stays with the tracker).
    void closeView() override;
    statusT redisplay(bool immediate) override;
    rectT<double> liveFrame() const override;
    void drawScene(int width, int height) override;

    // Messages about the image: 31037 (another frame shown) and 31040 (the frame rendered anew)
    // drop the frame and synapse planes, unless the colour-table belt is being dragged; 31040
    // redraws at once, 31037 while the window is open. 0 when taken, 270 otherwise.
    statusT doCommand(int64_t code, const BioImage* about);

    // The display lists compiled in the view's current context, by their numbers here (10,
    // 9000, 9001); each has a GL name of this view's own.
    bool hasList(int id) const;
    std::vector<int> listIds() const;
    unsigned nameOf(int id) const;   // 0 when not compiled
    // Forgets a list, deleting it (in the view's context) only when it was compiled; a plane
    // list takes the planes' list calling it along.
    void deleteList(int id);
    // Deletes every list compiled for this view.
    void dropLists();
    // The view's context is going (Qt makes a new one when the view moves to another window):
    // its lists go with it and are compiled again in the new one.
    void contextGone();
    // A compiled plane: its number here, its GL list and the textures of its tiles.
    struct CompiledList {
        int id = 0;
        unsigned name = 0;
        std::vector<unsigned> textures;
    };
    // How often a plane list (9000, 9001) was compiled (each time its plane is drawn anew).
    int64_t listsCompiled() const { return compiled_; }

    // Projection x model-view of the scene (a square aspect whatever the view's shape).
    view3d::Mat4 mvp() const;
    QDot3DScene scene() const;
    // The height the window's parameter box takes.
    int panelHeight() const { return 300; }

    QDotTrackerT* tracker;
    QDotTracker3DWindow* trajectoryWindow() const { return window_.data(); }
    bool axes = true;

private:
    rectT<int> wholeFrame() const;
    // The planes through list 10, compiled (after the plane lists it calls) when missing; with
    // `listsDisabled` every plane drawn directly. The first plane's failure, else 0.
    statusT drawPlanes(const QDot3DScene& scene);
    statusT drawOverlays(const QDot3DScene& scene);
    // The image's current frame as its window renders it, RGBA rows top-down; false when it
    // cannot be rendered.
    bool shownFrame(std::vector<uint8_t>* rgba, int* width, int* height);
    // One plane (RGBA pixels, rows top-down) at depth z spanning the scene's frame, in 64 x 64
    // tiles, compiled into list `id` (not drawn: the planes' list calls it) unless it is there;
    // with `listsDisabled`, drawn at once.
    void drawPlaneList(int id, int width, int height, const std::vector<uint8_t>& rgba, double z,
                       const QDot3DScene& scene, bool blend);
    statusT drawTrajectories(const QDot3DScene& scene);
    QPointer<QDotTracker3DWindow> window_;
    std::vector<CompiledList> lists_;
    int64_t compiled_ = 0;
    bool rendering_ = false;   // while the view renders the image's frame for its plane
};

// The GL view of the trajectory window: the 3-D view's rotation drag, with a click on a ball
// picking its chunk and the wheel zooming about the current chunk.
class QDotTracker3DView : public BioImage3Dview {
public:
    QDotTracker3DView(QDotTracker3D* gl, QDotTracker3DWindow* owner, QWidget* parent);
    // Projection x model-view of the scene.
    view3d::Mat4 mvp() const;
    // Drops the compiled planes (frame 9000, synapses 9001) so the next paint builds them anew.
    void dropPlanes();
    // The planes are built anew at the next paint.
    bool planesStale() const;
    // The view object is going: the view reaches nothing of it again (the window holding the
    // view may outlive it by one turn of the event loop, hidden).
    void detach()
    {
        gl3d_ = nullptr;
        forgetObject();
    }
    // The view's context is going (Qt destroys it when it makes the view a new one): the
    // lists are deleted in it and compiled again in the next.
    void contextGoing();

protected:
    void initializeGL() override;
    // A click on a ball picks its chunk (with Alt, the Option key, it moves into the current
    // trajectory); elsewhere a drag rotates the view.
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QDotTracker3D* gl3d_;
    QDotTracker3DWindow* owner_;
};

class QDotTracker3DWindow : public QWidget {
public:
    explicit QDotTracker3DWindow(QDotTracker3D* gl);
    ~QDotTracker3DWindow() override;
    QDotTracker3D* gl() const { return gl_; }
    // The view object is going: nothing of it is reached again.
    void detach();
    // While the close box's OK ends the tracker from inside this window's close event.
    bool closing() const { return closing_; }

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

    // The list's context menu: "Set to Verified", "Set to Unverified", "Delete", "MSD plot to
    // Clipboard" (on the selected rows) and "Circular analysis", as the drawer's list has them.
    void contextMenu();
    void menuCommand(int code);

protected:
    // The close box asks "Traking information is lost."; OK ends the tracker (and this view).
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void selectionChanged();
    // The ids (1-based rows) of the selected rows, a row under a selected row left out.
    std::vector<int64_t> selectedIds() const;
    // Moves the selected rows to the garbage (with `split`, each chunk into a trajectory of its
    // own); the garbage's own row asks first. 0 when done.
    statusT discardSelection(bool split);
    void setupParamBox();
    QDotTracker3D* gl_;
    SeqImageOnDisk* image_;
    QDotTracker3DView* view_ = nullptr;
    bool closing_ = false;
    QTreeWidget* list_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::vector<QDotBrowserRow> rows_;
    std::unique_ptr<QDotBrowserT> browser_;   // names this list's drags
    bool rebuilding_ = false;
};

// Opens (or brings forward) the 3-D view of an image with a tracker, at `frame` (screen
// coordinates) when one is given and usable; null without a tracker.
QDotTracker3DWindow* openQDotTracker3D(SeqImageOnDisk* image, const rectT<double>* frame = nullptr);
// The open view of `image`, or null.
QDotTracker3DWindow* qdotTracker3DOf(SeqImageOnDisk* image);
// The view object of the image's tracker, or null (no tracker, or its view never opened).
QDotTracker3D* qdotTracker3DObjectOf(SeqImageOnDisk* image);
// A point row of a trajectory list picked: the image goes to that point's frame (with its side
// panel) when it shows another. The drawer's rows name the drawer's location runs
// (`drawerRuns`), the 3-D view's the tracker's chunks. Nothing for another row.
void qdotShowPointRowFrame(SeqImageOnDisk* image, const QDotTrackerT& tracker, const QDotBrowserRow& row,
                           bool drawerRuns);
// Drops the compiled planes of the tracker's 3-D view and asks it to redraw; nothing when the
// view never opened.
void qdotRedisplayTracker3D(SeqImageOnDisk* image);
// The tracker's refresh: derived values, the drawer's and the 3-D view's lists, the redraws.
void refreshQDotViews(SeqImageOnDisk* image);
// A stored window frame (screen coordinates: x, y, width, height) as the window's place, when it
// is finite, at least `least` in size, and its top-left corner lies in one of the screens'
// available areas; false otherwise (the window keeps its own placement).
bool qdotUsableFrame(const rectT<double>& frame, QSize least, const QList<QRect>& screens, QRect* place);
// How the close box's question is answered (a message box unless a test sets it).
std::function<bool()>& qdotTracker3DConfirmClose();
// How the trajectory list's context menu is run (at the mouse unless a test sets it).
std::function<void(QMenu& menu)>& qdotTracker3DMenuRunner();
// How the Delete key's question before deleting the garbage trajectory ("discard gargage?") is
// answered (a message box unless a test sets it).
std::function<bool()>& qdotTracker3DConfirmGarbageDiscard();
// The editing of the trajectories on the image (the image view's mouse, phase 0 down, 1
// dragged, 2 up, 3 hovering over the selected point, at binned pixels) and the arrow-key point entry, which makes a tracker first
// when the image has none.
bool qdotEditMouse(SeqImageOnDisk* image, int phase, vec2<double> pixel, double markerRadius);
bool qdotEditPointKey(SeqImageOnDisk* image, vec2<double> pixel);
// Installs the image's hooks of the 3-D view and of the editing. Called once at start-up.
void installQDotTracker3D();
// The window an image is shown in (the drawer hangs beside it); installed by the start-up.
std::function<QWidget*(SeqImageOnDisk* image)>& qdotImageWindowOf();
