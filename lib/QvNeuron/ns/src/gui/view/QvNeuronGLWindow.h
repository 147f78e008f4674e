#pragma once
// The tracer's 3-D view window: the controller QvNeuronOpenGLWindowController (on the tracer's
// controller base, so the view's events arrive as the bridge's numbered messages and go to the
// record's message procedure) and the OpenGL view QvNeuronOpenGLView (OpenGL 2.1 compatibility
// profile, fixed-function drawing). The record, the camera, the tools and their maths are the
// window-free part in gui/ (nsinteractor-window.h); this file draws and routes.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QvNeuronOpenGLView;
class NsWorkspaceThreeDHost;
struct _WorkspaceResource;

// A light record: id, then position, diffuse, ambient and specular (four floats each).
struct OglLight {
    uint32_t id;
    float position[4], diffuse[4], ambient[4], specular[4];
};

// OpenGL operations; a context must be current.
int32_t oglWindowInitGL(_OpenGLWindow* record);
void oglWindowSetLight(const OglLight* light);
// A vertex of the 3-D view's shapes: normal, then position.
struct OglShapeVertex {
    float nx, ny, nz, x, y, z;
};
// The tube's vertices in drawing order: the triangle strip, and the fan of the cap when asked.
void oglCylinderVertices(int32_t n, float topRadius, float bottomRadius, float height, bool cap,
                         std::vector<OglShapeVertex>* strip, std::vector<OglShapeVertex>* fan);
// A tube along y from y = height down to 0 (n bands per quarter turn), capped below when `cap`.
void oglWindowCylinder(_OpenGLWindow* record, int32_t n, float topRadius, float bottomRadius, float height, int32_t cap);
// A cone along y with its apex at y = height and its base closed.
void oglWindowCone(_OpenGLWindow* record, int32_t n, float radius, float height);
void oglWindowDeleteList(_OpenGLWindow* record, int32_t k);
// Multiplies the current model-view matrix by the camera's (translation, then rotation).
void ns_gl_camera_apply(const _Interactor* camera);
// Stores the current model-view, projection and viewport as the frame's pick matrices.
void oglCaptureFrame(_OpenGLWindow* record);

// Window operations (main thread).
int32_t oglWindowCreate(_OpenGLWindow* record);
void oglWindowOpen(_OpenGLWindow* record);
void oglWindowCenter(_OpenGLWindow* record);
void oglWindowCheckMenuItem(_OpenGLWindow* record, int64_t tag, int32_t checked);

class QvNeuronOpenGLView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit QvNeuronOpenGLView(QWidget* parent = nullptr);
    bool initializeFlag = false;
    // The controller that routes this view's events; set by the controller.
    QPointer<class QvNeuronOpenGLWindowController> controller;

protected:
    void paintGL() override;
    void resizeGL(int w, int h) override;
};

class QvNeuronOpenGLWindowController : public QvNeuronWindowControllerCommon {
    Q_OBJECT
public:
    QvNeuronOpenGLWindowController();
    ~QvNeuronOpenGLWindowController() override;
    QvNeuronOpenGLWindowController* initWithWindowNibName(const char* nibName, _OpenGLWindow* record);

    void awakeFromNib() override;
    bool windowShouldClose() override;
    QWidget* mainView() override;
    void windowDidResize() override;
    void acquireControl() override;
    int64_t SendMessage(int32_t message, uint64_t wParam, uint64_t lParam) override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    QAction* getMenuItem(int64_t tag) const override;
    void* workspace() const override;
    int currentMouseMode() const override;
    bool rightMouseDown(const EventNS& event) override;

    // The contextual menu: the camera's modes while the track tool is on, the display window's
    // commands for the spine, neurite and ROI tools, empty otherwise.
    void menuWillOpen(QMenu* menu) override;
    // "CM_eDISPLAY_WINDOW_MOUSE_MODE_DRAG:" of the camera items.
    void cameraModeChosen(QAction* item);

    _OpenGLWindow* ogl() const { return ogl_; }
    QvNeuronOpenGLView* oglview() const { return oglview_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* volumeRenderingMenu() const { return volumeRenderingMenu_; }
    // The controller of the tracer window the view belongs to (its record's parentWindow), none
    // once that window is gone.
    WindowControllerNS* parent() const;
    // The view belongs to another tracer window from now on (the one whose workspace it shows):
    // it takes control with that window and carries its title.
    void setParentWindow(void* parentWindow);

    // The view's picture as drawn now (for tests and copies).
    QImage grabFrame();
    // Message 1025 of the tracer: the workspace this view shows from now on (none: nothing, and
    // mouse input is ignored). A host over it becomes the current one and its volume rendering
    // is built as a job.
    void attachWorkspace(_WorkspaceResource* workspace);

private:
    std::unique_ptr<NsWorkspaceThreeDHost> ownHost_;
    // The window object the viewer's window hosts: made with the controller, and no document
    // owns it, so it goes with the controller.
    std::unique_ptr<windowT> ownWindowT_;
    _OpenGLWindow* ogl_ = nullptr;
    // The parent window, watched: a tracer window closes while the view stays open.
    QPointer<QObject> parentObject_;
    QMetaObject::Connection parentGone_;
    QvNeuronOpenGLView* oglview_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* volumeRenderingMenu_ = nullptr;
};

// The controller that shows a record, null when none.
QvNeuronOpenGLWindowController* oglControllerOf(const _OpenGLWindow* record);

// ---- the tracer's 3-D view ---------------------------------------------------------------------

struct _WorkspaceResource;
class NsWorkspaceThreeDHost;

// The tracer's scene in the 3-D view (QvNeuronViewer3d.h): installed as the record's pre-draw,
// draw, timer and command callbacks.
void oglTracerInstallCallbacks(_OpenGLWindow* record);

// The 3-D view reset (orientation 0 XY, 1 ZY, 2 XZ): the camera back to no rotation at the
// distance that holds the volume's extent, turned for ZY and XZ; also done when a workspace is
// attached.
void qvNeuronResetThreeDView(_OpenGLWindow* record, _WorkspaceResource* workspace, int orientation);

// The 3-D window's handle during an image filter: disabled while it runs; enabled again, the
// volume rendering is rebuilt from the filtered volume (as a job) and the view repainted.
void qvNeuronEnableThreeDView(bool enabled);

// The tracer's one 3-D view record, initialised with the tracer's callbacks.
_OpenGLWindow& qvNeuronThreeDRecord();
// Shows the tracer's 3-D view on a workspace: made when it is not open, then given the workspace
// (message 1025) and brought to the front.
QvNeuronOpenGLWindowController* qvNeuronShowThreeDView(_WorkspaceResource* workspace, void* parentWindow);
// The same for a tracer window's main record: the view shows the record's workspace, and the
// record reaches the view (its messages and repaint) and marks it open and attached.
struct tagMainWindow;
QvNeuronOpenGLWindowController* qvNeuronAttachThreeDView(tagMainWindow& record, void* parentWindow);

// The view's side of the 3-D tools (repaint and the spin timer); the start-up installs it, and
// the first 3-D window does too.
void qvNeuronInstallThreeDView();

// Opens the 3-D view of a tracer window's workspace: the record is initialised (when it was not
// made yet), the host over the workspace installed as the current one, the volume rendering
// built as a job, then the window made. The record and host live as long as the tracer.
QvNeuronOpenGLWindowController* qvNeuronOpenThreeDView(_OpenGLWindow* record, NsWorkspaceThreeDHost* host,
                                                       void* parentWindow);
