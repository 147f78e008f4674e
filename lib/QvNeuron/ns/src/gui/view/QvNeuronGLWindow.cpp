#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "platform/gui/glSurfaceFormat.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssplats-render.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "platform/gui/WindowNS.h"
#include "ui/openingSize.h"
#include "ui/windowT.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPainter>
#include <QScreen>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

// ---- OpenGL ------------------------------------------------------------------------------------

int32_t oglWindowInitGL(_OpenGLWindow* r)
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(r->clearColor[0], r->clearColor[1], r->clearColor[2], r->clearColor[3]);
    glClearDepth(r->clearDepth);
    glShadeModel(GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(3, textures);
    for (int k = 0; k < 3; ++k) {
        r->textures[k] = textures[k];
        glBindTexture(GL_TEXTURE_2D, textures[k]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    r->listBase = glGenLists(128);
    if (r->onInitGL)
        r->onInitGL(r, r->userData);
    return 1;
}

void oglWindowSetLight(const OglLight* light)
{
    const GLenum id = GLenum(light->id);
    glLightfv(id, GL_POSITION, light->position);
    glLightfv(id, GL_DIFFUSE, light->diffuse);
    glLightfv(id, GL_AMBIENT, light->ambient);
    glLightfv(id, GL_SPECULAR, light->specular);
}

void oglCylinderVertices(int32_t n, float topRadius, float bottomRadius, float height, bool cap,
                         std::vector<OglShapeVertex>* strip, std::vector<OglShapeVertex>* fan)
{
    strip->clear();
    fan->clear();
    const double step = (M_PI / 2.0) / double(n > 0 ? n : 1);
    if (n > 0) {
        const float band = height / float(n);
        float y0 = height;
        double a = 0.0;
        // The angle runs on from band to band, as the tube has always been drawn.
        for (int32_t b = 0; b < n; ++b) {
            const float y1 = y0 - band;
            for (int32_t i = 0; i <= 4 * n; ++i) {
                const float c = float(std::cos(a)), s = float(std::sin(a));
                strip->push_back({c, 0.0f, -s, topRadius * c, y0, -topRadius * s});
                strip->push_back({c, 0.0f, -s, bottomRadius * c, y1, -bottomRadius * s});
                a += step;
            }
            y0 -= band;
        }
    }
    if (cap) {
        fan->push_back({0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        double a = 2.0 * M_PI;
        for (int32_t i = 0; i <= 4 * n; ++i, a -= step)
            fan->push_back({0.0f, -1.0f, 0.0f, topRadius * float(std::cos(a)), 0.0f, -topRadius * float(std::sin(a))});
    }
}

void oglWindowCylinder(_OpenGLWindow*, int32_t n, float topRadius, float bottomRadius, float height, int32_t cap)
{
    std::vector<OglShapeVertex> strip, fan;
    oglCylinderVertices(n, topRadius, bottomRadius, height, cap != 0, &strip, &fan);
    glBegin(GL_TRIANGLE_STRIP);
    for (const OglShapeVertex& v : strip) {
        glNormal3f(v.nx, v.ny, v.nz);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    if (cap) {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0.0f, -1.0f, 0.0f);
        for (const OglShapeVertex& v : fan)
            glVertex3f(v.x, v.y, v.z);
        glEnd();
    }
}

void oglWindowCone(_OpenGLWindow*, int32_t n, float radius, float height)
{
    const double step = (M_PI / 2.0) / double(n > 0 ? n : 1);
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, height, 0.0f);
    double a = 0.0;
    for (int32_t i = 0; i <= 4 * n; ++i, a += step) {
        const float c = float(std::cos(a)), s = float(std::sin(a));
        glNormal3f(c, 0.0f, -s);
        glVertex3f(radius * c, 0.0f, -radius * s);
    }
    glEnd();
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0.0f, -1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    a = 2.0 * M_PI;
    for (int32_t i = 0; i <= 4 * n; ++i, a -= step)
        glVertex3f(radius * float(std::cos(a)), 0.0f, -radius * float(std::sin(a)));
    glEnd();
}

void oglWindowDeleteList(_OpenGLWindow* r, int32_t k)
{
    if (k < 0 || k > 2)
        return;
    if (r->lists[k])
        glDeleteLists(r->lists[k], 1);
    r->lists[k] = 0;
}

void ns_gl_camera_apply(const _Interactor* camera)
{
    double m[16];
    ns_gl_camera_matrix(camera, m);
    glMultMatrixd(m);
}

void oglCaptureFrame(_OpenGLWindow* r)
{
    glGetDoublev(GL_MODELVIEW_MATRIX, r->frameModelview);
    glGetDoublev(GL_PROJECTION_MATRIX, r->frameProjection);
    // The record's viewport, in the window pixels of the mouse positions that picks unproject;
    // OpenGL's own may count the screen's device pixels, more of them on a scaled screen.
    for (int k = 0; k < 4; ++k)
        r->frameViewport[k] = r->viewport[k];
}

// ---- the view ------------------------------------------------------------------------------------

QvNeuronOpenGLView::QvNeuronOpenGLView(QWidget* parent) : QOpenGLWidget(parent)
{
    shareProgramOpenGLContexts();
    setMinimumSize(64, 64);
    setMouseTracking(true);
    // Mouse positions run from the top left, y down, as the tools expect.
    setProperty("isFlipped", true);
}

void QvNeuronOpenGLView::resizeGL(int w, int h)
{
    if (!controller || !controller->ogl())
        return;
    // Window pixels, as the mouse positions are: the camera's middle and the picks depend on it.
    controller->SendMessage(nsMsg::Size, 0, nsPackSize(w, h));
}

void QvNeuronOpenGLView::paintGL()
{
    if (!controller || !controller->ogl())
        return;
    _OpenGLWindow* r = controller->ogl();
    if (!initializeFlag) {
        oglWindowInitGL(r);
        initializeFlag = true;
    }
    controller->acquireControl();
    // The viewport is the view's own size, whatever size message came last. The record keeps it
    // in window pixels; OpenGL draws into the framebuffer's device pixels, which a scaled screen
    // has more of.
    const int32_t w = width(), h = height();
    if (r->viewport[2] != w || r->viewport[3] != std::max(h, 1))
        controller->SendMessage(nsMsg::Size, 0, nsPackSize(w, h));
    const qreal ratio = devicePixelRatioF();
    glViewport(GLint(std::lround(r->viewport[0] * ratio)), GLint(std::lround(r->viewport[1] * ratio)),
               GLsizei(std::lround(r->viewport[2] * ratio)), GLsizei(std::lround(r->viewport[3] * ratio)));
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(r->projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (!r->onPreDraw) {
        // Nothing of the application's draws the background: the clear colour at least.
        glClearColor(r->clearColor[0], r->clearColor[1], r->clearColor[2], r->clearColor[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (r->drawEnabled) {
        glPushMatrix();
        if (r->onPreDraw)
            r->onPreDraw(r, r->userData);
        ns_gl_camera_apply(&r->camera);
        oglCaptureFrame(r);
        if (r->onDraw)
            r->onDraw(r, r->userData);
        glPopMatrix();
    }
    glFlush();
    // The record's caption over the view (the grid's step while the grid is on).
    if (r->texts[0] && *r->texts[0]) {
        QPainter p(this);
        p.setPen(Qt::white);
        p.drawText(QPoint(8, 16), QString::fromUtf8(r->texts[0]));
    }
    // The Option band, over the fresh frame: a white outline dashed two pixels on, two off,
    // from its start corner to the pointer, in window pixels (y down).
    if (oglState().threeDBand && r->pressed && oglState().current == r) {
        const int x0 = r->band.startX, y0 = r->band.startY, x1 = r->releasePoint[0], y1 = r->releasePoint[1];
        if (x0 != x1 && y0 != y1) {
            glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_LIGHTING);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_CULL_FACE);
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0x3333);
            glLineWidth(1.0f);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(0.0, width(), height(), 0.0, -1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glColor3f(1.0f, 1.0f, 1.0f);
            const float l = float(std::min(x0, x1)) + 0.5f, t = float(std::min(y0, y1)) + 0.5f;
            const float rr = float(std::max(x0, x1)) + 0.5f, bb = float(std::max(y0, y1)) + 0.5f;
            glBegin(GL_LINE_LOOP);
            glVertex2f(l, t);
            glVertex2f(rr, t);
            glVertex2f(rr, bb);
            glVertex2f(l, bb);
            glEnd();
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopAttrib();
            glFlush();
        }
    }
}

// ---- the controller ------------------------------------------------------------------------------

namespace {

// Items that act at once and carry no check mark.
bool plainCommand(int tag)
{
    return tag == 40335 || tag == 40340 || tag == 40341 || tag == 40353 || tag == 40362 || tag == 40166;
}

const char* const kNibName = "QvNeuronOpenGL";

// The least view the 3-D viewer opens with.
constexpr int32_t kLeastViewWidth = 400, kLeastViewHeight = 300;

WindowNS* buildOpenGLWindow(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(0, 0, 600, 600));
    auto* view = new QvNeuronOpenGLView(w);
    view->setObjectName(QStringLiteral("oglview"));
    w->setContentView(view);
    w->setTitle(QStringLiteral("3-D View"));
    return w;
}

void registerOpenGLNib()
{
    if (!nibNS::hasNib(kNibName))
        nibNS::registerNib(kNibName, buildOpenGLWindow);
}

} // namespace

QvNeuronOpenGLWindowController::QvNeuronOpenGLWindowController() = default;

QvNeuronOpenGLWindowController::~QvNeuronOpenGLWindowController()
{
    // "3D Viewer..." opens a new viewer from now on.
    if (ogl_ && ogl_ == &qvNeuronThreeDRecord())
        viewer3dViewerGone();
    if (ownHost_ && oglState().host == ownHost_.get())
        oglState().host = nullptr;
    if (oglState().spinning)
        oglWindowStopSpin(ogl_);
    if (ogl_ && oglState().current == ogl_)
        oglState().current = nullptr;
    if (ogl_) {
        ogl_->window = nullptr;
        ogl_->parentWindow = nullptr;
    }
    if (windowT* w = ownWindowT_.release()) {
        // Both links are cut first: the window object's own end then reaches no controller or
        // window (the window is going with this controller).
        if (windowt() == w)
            setWindowt(nullptr);
        if (w->nsWindowController == this)
            w->nsWindowController = nullptr;
        w->nsWindow = nullptr;
        delete w;
    }
}

QvNeuronOpenGLWindowController* QvNeuronOpenGLWindowController::initWithWindowNibName(const char* nibName,
                                                                                       _OpenGLWindow* record)
{
    registerOpenGLNib();
    ogl_ = record;
    if (record)
        setParentWindow(record->parentWindow);
    ownWindowT_ = std::make_unique<windowT>();
    if (!wincNS::initWithWindowNibName(nibName, ownWindowT_.get()))
        return nullptr;
    return this;
}

void QvNeuronOpenGLWindowController::awakeFromNib()
{
    QvNeuronWindowControllerCommon::awakeFromNib();
    WindowNS* w = window();
    oglview_ = w ? w->findChild<QvNeuronOpenGLView*>(QStringLiteral("oglview")) : nullptr;
    if (oglview_)
        oglview_->controller = this;
    // The tracer's table of the viewer's menus; each item sends its command to the record,
    // whose command callback dispatches it (menuItem:).
    viewMenu_ = new QMenu(QStringLiteral("View"), w);
    volumeRenderingMenu_ = new QMenu(QStringLiteral("Volume Rendering"), w);
    QMenu* const menus[] = {viewMenu_, volumeRenderingMenu_};
    qvNeuronFillMenus(menus, nsThreeDMenuTables(), this);
    std::vector<QMenu*> open(std::begin(menus), std::end(menus));
    while (!open.empty()) {
        QMenu* m = open.back();
        open.pop_back();
        for (QAction* a : m->actions()) {
            if (a->menu())
                open.push_back(a->menu());
            else if (!a->isSeparator())
                a->setCheckable(!plainCommand(a->data().toInt()));
        }
    }
    if (w) {
        w->setShowsMenuBar(true);
        // The viewer's two menus after the program's, put back whenever the bar is made again.
        const auto append = [w = QPointer<WindowNS>(w), view = QPointer<QMenu>(viewMenu_),
                             volume = QPointer<QMenu>(volumeRenderingMenu_)] {
            QMenuBar* bar = w ? w->menuBarNS() : nullptr;
            if (!bar)
                return;
            for (QMenu* m : {view.data(), volume.data()})
                if (m && !bar->actions().contains(m->menuAction()))
                    bar->addMenu(m);
        };
        append();
        connect(w, &WindowNS::menuBarMade, w, append);
    }
    if (ogl_)
        ogl_->window = guiWindowOf(oglview_ ? static_cast<QObject*>(oglview_) : static_cast<QObject*>(w));
    setMouseView(oglview_);
    // Once the view is gone the record no longer has a window: a later create makes a new one.
    if (oglview_ && ogl_) {
        _OpenGLWindow* record = ogl_;
        QObject* view = oglview_;
        connect(oglview_, &QObject::destroyed, this, [record, view] {
            if (record->window == guiWindowOf(view)) {
                record->window = nullptr;
                record->created = 0;
            }
        });
    }
}

bool QvNeuronOpenGLWindowController::windowShouldClose()
{
    // The tracer's own controller is not asked: asked on behalf of another window it would
    // answer no and do nothing, and here it cannot tell that the question is not its own.
    if (windowT* w = windowt())
        w->close();
    return true;
}

QWidget* QvNeuronOpenGLWindowController::mainView() { return oglview_; }

void QvNeuronOpenGLWindowController::windowDidResize()
{
    // The size message comes from the view (its own size, not the window's frame).
    wincNS::windowDidResize();
    if (oglview_)
        oglview_->update();
}

void QvNeuronOpenGLWindowController::acquireControl()
{
    if (auto* p = qobject_cast<QvNeuronWindowControllerCommon*>(parent()))
        p->acquireControl();
    if (oglview_ && oglview_->context())
        oglview_->makeCurrent();
    oglState().current = ogl_;
    QvNeuronWindowControllerCommon::acquireControl();
}

bool QvNeuronOpenGLWindowController::respondsToAction(std::string_view action) const
{
    return action == "menuItem:" || QvNeuronWindowControllerCommon::respondsToAction(action);
}

void QvNeuronOpenGLWindowController::performAction(std::string_view action, QObject* sender)
{
    if (action == "menuItem:") {
        if (auto* item = qobject_cast<QAction*>(sender); item && ogl_)
            SendMessage(nsMsg::Command, uint64_t(item->data().toLongLong()), 0);
        return;
    }
    QvNeuronWindowControllerCommon::performAction(action, sender);
}

int64_t QvNeuronOpenGLWindowController::SendMessage(int32_t message, uint64_t wParam, uint64_t lParam)
{
    if (message == nsMsg::SetWorkspace) {
        attachWorkspace(reinterpret_cast<_WorkspaceResource*>(uintptr_t(lParam)));
        return 0;
    }
    return ogl_ ? oglWindowProc(ogl_, uint32_t(message), wParam, int64_t(lParam)) : 0;
}

void QvNeuronOpenGLWindowController::attachWorkspace(_WorkspaceResource* workspace)
{
    NsThreeDState& st = oglState();
    if (ownHost_ && st.host == ownHost_.get())
        st.host = nullptr;
    ownHost_.reset();
    if (!workspace && ogl_ == &qvNeuronThreeDRecord())
        viewer3dViewerGone();
    if (workspace) {
        ownHost_ = std::make_unique<NsWorkspaceThreeDHost>(workspace);
        st.host = ownHost_.get();
        ownHost_->buildSplats(ogl_ ? ogl_->window : nullptr);
        if (ogl_)
            qvNeuronResetThreeDView(ogl_, workspace, 0);
    }
    if (ogl_)
        oglWindowRedraw(ogl_);
}

QAction* QvNeuronOpenGLWindowController::getMenuItem(int64_t tag) const
{
    std::vector<QMenu*> menus = {contextualMenu(), viewMenu_, volumeRenderingMenu_};
    for (size_t k = 0; k < menus.size(); ++k) {
        QMenu* m = menus[k];
        if (!m)
            continue;
        for (QAction* a : m->actions()) {
            if (a->menu())
                menus.push_back(a->menu());
            else if (a->data().isValid() && a->data().toLongLong() == tag)
                return a;
        }
    }
    return nullptr;
}

void* QvNeuronOpenGLWindowController::workspace() const
{
    auto* host = dynamic_cast<NsWorkspaceThreeDHost*>(oglState().host);
    return host ? host->workspace() : nullptr;
}

int QvNeuronOpenGLWindowController::currentMouseMode() const { return oglState().threeDTool; }

bool QvNeuronOpenGLWindowController::rightMouseDown(const EventNS& event)
{
    const bool handled = QvNeuronWindowControllerCommon::rightMouseDown(event);
    // The contextual menu of the tool, where it has one.
    QMenu* menu = contextualMenu();
    if (menu && oglview_) {
        menuWillOpen(menu);
        if (!menu->isEmpty())
            menu->popup(oglview_->mapToGlobal(event.locationInView(oglview_).toPoint()));
    }
    return handled;
}

void QvNeuronOpenGLWindowController::menuWillOpen(QMenu* menu)
{
    if (menu != contextualMenu())
        return;
    if (oglState().threeDTool != 1 || !ogl_) {
        // The spine, neurite and ROI tools share the display window's commands.
        if (oglState().threeDTool == 4 || oglState().threeDTool == 5 || oglState().threeDTool == 6)
            QvNeuronWindowControllerCommon::menuWillOpen(menu);
        else
            menu->clear();
        return;
    }
    menu->clear();
    const struct {
        const char* title;
        int tag;
    } items[] = {
        {"Rotate", OGL_MENU_ROTATE}, {"Zoom", OGL_MENU_ZOOM}, {"Translate", OGL_MENU_TRANSLATE}, {"Roll", OGL_MENU_ROLL}};
    const int32_t mode = ns_gl_camera_mode(&ogl_->camera);
    for (const auto& s : items) {
        QAction* a = menu->addAction(QString::fromLatin1(s.title));
        a->setData(s.tag);
        a->setCheckable(true);
        a->setChecked(oglCameraModeForTag(s.tag) == mode);
        connect(a, &QAction::triggered, this, [this, a] { cameraModeChosen(a); });
    }
}

void QvNeuronOpenGLWindowController::cameraModeChosen(QAction* item)
{
    acquireControl();
    const int32_t mode = item ? oglCameraModeForTag(item->data().toInt()) : 0;
    if (mode && ogl_)
        ns_gl_camera_set_mode(&ogl_->camera, mode);
}

void QvNeuronOpenGLWindowController::setParentWindow(void* parentWindow)
{
    QObject::disconnect(parentGone_);
    parentObject_ = guiObjectOf(parentWindow);
    if (!ogl_)
        return;
    ogl_->parentWindow = parentWindow;
    if (parentObject_) {
        _OpenGLWindow* record = ogl_;
        parentGone_ = connect(parentObject_.data(), &QObject::destroyed, this, [record, parentWindow] {
            if (record->parentWindow == parentWindow)
                record->parentWindow = nullptr;
        });
    }
    // The view is titled as the tracer window it shows.
    if (WindowControllerNS* p = parent(); p && p->window() && window())
        window()->setTitle(p->window()->title());
}

WindowControllerNS* QvNeuronOpenGLWindowController::parent() const
{
    QObject* o = parentObject_.data();
    if (!o)
        return nullptr;
    if (auto* c = qobject_cast<WindowControllerNS*>(o))
        return c;
    if (auto* w = qobject_cast<WindowNS*>(o))
        return w->windowController();
    return nullptr;
}

QImage QvNeuronOpenGLWindowController::grabFrame() { return oglview_ ? oglview_->grabFramebuffer() : QImage(); }

QvNeuronOpenGLWindowController* oglControllerOf(const _OpenGLWindow* record)
{
    if (!record || !record->window)
        return nullptr;
    auto* view = qobject_cast<QvNeuronOpenGLView*>(guiObjectOf(record->window));
    return view ? view->controller.data() : nullptr;
}

// ---- window operations ---------------------------------------------------------------------------

int32_t oglWindowCreate(_OpenGLWindow* r)
{
    r->creating = 1;
    oglWindowOpen(r);
    r->creating = 0;
    return r->created;
}

void oglWindowOpen(_OpenGLWindow* r)
{
    const bool centre = r->x == -1 || r->y == -1;
    auto* controller = new QvNeuronOpenGLWindowController;
    if (!controller->initWithWindowNibName(kNibName, r)) {
        delete controller;
        return;
    }
    r->creating = 0;
    r->created = 1;
    WindowNS* w = controller->window();
    if (w) {
        // The frame asked for (half the tracer window's) may leave little of the view: it opens
        // with room to work in, within the screen.
        const QSize asked(std::max(r->width, kLeastViewWidth), std::max(r->height, kLeastViewHeight));
        w->setContentSize(QSizeF(openingContentSize(w, asked)));
        if (!centre) {
            w->setFrameTopLeftPoint(QPointF(r->x, r->y));
            keepFrameWithinScreen(w);
        }
    }
    if (centre)
        oglWindowCenter(r);
    // The current tool is entered again so that its cursor is set on the new window.
    NsThreeDState& st = oglState();
    const int32_t t = st.threeDTool;
    st.threeDTool = -1;
    if (t != -1)
        oglWindowProc(r, nsMsg::SetMouseMode, 0, t);
    if (QWidget* v = controller->mainView())
        v->update();
    if (w) {
        w->setEnabled(r->enabled != 0);
        w->makeKeyAndOrderFront();
        if (WindowControllerNS* p = controller->parent())
            if (p->window())
                w->setTitle(p->window()->title());
    }
}

void oglWindowCenter(_OpenGLWindow* r)
{
    QvNeuronOpenGLWindowController* c = oglControllerOf(r);
    WindowNS* w = c ? c->window() : nullptr;
    if (!w)
        return;
    const QScreen* screen = w->screenNS() ? w->screenNS() : QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRectF f = w->frame();
    const double fw = std::fabs(f.width()), fh = std::fabs(f.height());
    f = QRectF(s.width() / 2.0 - fw / 2.0, s.height() / 2.0 - fh / 2.0, fw, fh);
    w->setFrame(f, true);
}

void oglWindowCheckMenuItem(_OpenGLWindow* r, int64_t tag, int32_t checked)
{
    if (QvNeuronOpenGLWindowController* c = oglControllerOf(r))
        c->SetMenuItemChecked(tag, checked != 0);
}

// ---- the tracer's 3-D view ---------------------------------------------------------------------

void oglTracerInstallCallbacks(_OpenGLWindow* r)
{
    r->onPreDraw = viewer3dPreDraw;
    r->onDraw = viewer3dDraw;
    r->onTimer = viewer3dTimer;
    r->onCommand = viewer3dMenuCommand;
}

_OpenGLWindow& qvNeuronThreeDRecord()
{
    static _OpenGLWindow record = [] {
        _OpenGLWindow r;
        oglWindowInit(&r, nullptr, nullptr);
        oglTracerInstallCallbacks(&r);
        return r;
    }();
    return record;
}

QvNeuronOpenGLWindowController* qvNeuronShowThreeDView(_WorkspaceResource* workspace, void* parentWindow)
{
    qvNeuronInstallThreeDView();
    _OpenGLWindow& r = qvNeuronThreeDRecord();
    if (!oglControllerOf(&r)) {
        r.parentWindow = parentWindow;
        if (!oglWindowCreate(&r))
            return nullptr;
    }
    QvNeuronOpenGLWindowController* c = oglControllerOf(&r);
    if (c) {
        c->setParentWindow(parentWindow);
        c->SendMessage(nsMsg::SetWorkspace, 0, uint64_t(reinterpret_cast<uintptr_t>(workspace)));
        if (c->window())
            c->window()->makeKeyAndOrderFront();
    }
    return c;
}

void qvNeuronResetThreeDView(_OpenGLWindow* r, _WorkspaceResource* ws, int orientation)
{
    const ThreeDReset reset = ws ? tracingThreeDReset(ws, orientation) : ThreeDReset{};
    _Interactor& c = r->camera;
    const int32_t width = c.width, height = c.height;
    ns_gl_camera_init(&c);
    c.tz = float(reset.distance);
    if (reset.rotationRow >= 0) {
        const int k = reset.rotationRow;
        ns_matrix44f_post_rotate(c.rotation, float(reset.rotationDegrees), c.rotation[k], c.rotation[4 + k],
                                 c.rotation[8 + k]);
    }
    // Far enough for the whole volume at that distance.
    if (ws) {
        double extent[3] = {0, 0, 0};
        workspaceVolumeExtent(ws, extent);
        const float far = float(std::max({1024.0, 4.0 * extent[0], 4.0 * extent[1], 4.0 * extent[2]}));
        if (far != r->farPlane) {
            r->farPlane = far;
            if (r->width > 0)
                oglWindowResize(r, r->width, r->height);
        }
    }
    // The viewport stays the window's client area.
    QvNeuronOpenGLWindowController* controller = oglControllerOf(r);
    if (controller && controller->oglview()) {
        ns_gl_camera_set_size(&c, controller->oglview()->width(), controller->oglview()->height());
    } else {
        ns_gl_camera_set_size(&c, width, height);
    }
    oglWindowRedraw(r);
}

void qvNeuronInstallThreeDView()
{
    NsThreeDViewHooks hooks;
    hooks.invalidate = [](void* window) {
        if (auto* w = qobject_cast<QWidget*>(guiObjectOf(window)))
            w->update();
    };
    hooks.beginTimer = [](void* window, int32_t ms, int32_t id) {
        auto* view = qobject_cast<QvNeuronOpenGLView*>(guiObjectOf(window));
        if (!view || !view->controller)
            return false;
        view->controller->beginTimer(uint32_t(ms), uint64_t(id), nullptr);
        return true;
    };
    hooks.killTimer = [](void* window) {
        auto* view = qobject_cast<QvNeuronOpenGLView*>(guiObjectOf(window));
        if (view && view->controller)
            view->controller->killTimer();
    };
    nsSetThreeDViewHooks(&hooks);
    nsInstallThreeDTracerHooks();
    ns_gl_camera_set_capture_hook([](void* window) { guiSetCapture(window); });
}

QvNeuronOpenGLWindowController* qvNeuronOpenThreeDView(_OpenGLWindow* r, NsWorkspaceThreeDHost* host, void* parentWindow)
{
    qvNeuronInstallThreeDView();
    if (QvNeuronOpenGLWindowController* open = oglControllerOf(r)) {
        if (open->window())
            open->window()->makeKeyAndOrderFront();
        return open;
    }
    if (!r->created)
        oglWindowInit(r, nullptr, parentWindow);
    oglTracerInstallCallbacks(r);
    oglState().host = host;
    // The volume rendering is an analysis: built as a job now, only drawn by the paint.
    host->buildSplats(parentWindow);
    oglWindowCreate(r);
    qvNeuronResetThreeDView(r, host->workspace(), 0);
    return oglControllerOf(r);
}

QvNeuronOpenGLWindowController* qvNeuronAttachThreeDView(tagMainWindow& record, void* parentWindow)
{
    // The view belongs to the tracer window whose workspace it shows.
    QvNeuronOpenGLWindowController* c =
        qvNeuronShowThreeDView(record.workspace, parentWindow ? parentWindow : record.window);
    if (!c)
        return nullptr;
    record.host.sendToThreeD = [](uint32_t message, intptr_t wParam, intptr_t lParam) -> intptr_t {
        QvNeuronOpenGLWindowController* view = oglControllerOf(&qvNeuronThreeDRecord());
        return view ? intptr_t(view->SendMessage(int32_t(message), uint64_t(wParam), uint64_t(lParam))) : 0;
    };
    record.host.repaintThreeD = [] { oglWindowRedraw(&qvNeuronThreeDRecord()); };
    record.host.checkThreeDMenuItem = [](int32_t command, bool checked) {
        oglWindowCheckMenuItem(&qvNeuronThreeDRecord(), command, checked ? 1 : 0);
    };
    record.threeDOpen = true;
    record.threeDAttached = record.workspace != nullptr;
    return c;
}

void qvNeuronEnableThreeDView(bool enabled)
{
    _OpenGLWindow& r = qvNeuronThreeDRecord();
    r.enabled = enabled ? 1 : 0;
    QvNeuronOpenGLWindowController* c = oglControllerOf(&r);
    if (!c || !c->window())
        return;
    c->window()->setEnabled(enabled);
    if (!enabled)
        return;
    if (auto* host = dynamic_cast<NsWorkspaceThreeDHost*>(oglState().host))
        host->buildSplats(r.window);
    oglWindowRedraw(&r);
}
