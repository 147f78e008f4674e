#include "BioImageOpenGL.h"

#include "BioImage3Dview.h"
#include "SeqImageOnDisk.h"

#include <QOpenGLContext>
#include <QString>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

using namespace view3d;

BioImageOpenGL::BioImageOpenGL(SeqImageOnDisk* img) : BioImage3D(img) {}

BioImageOpenGL::~BioImageOpenGL()
{
    closeView();
    delete window_;
}

statusT BioImageOpenGL::applyRecord(uint8_t* r, bool nativeOrder)
{
    const bool sw = !nativeOrder;
    if (readI16(r, 0, sw) >= 1 && readI16(r, 2, sw) >= 1) {
        camera.read(r, sw);
        StackSurfaceAnalysisParam::shared().read(r, sw);
    }
    return BioImage3D::applyRecord(r, nativeOrder);
}

void BioImageOpenGL::fillRecord(uint8_t* r)
{
    camera.write(r);
    StackSurfaceAnalysisParam::shared().write(r);
    BioImage3D::fillRecord(r);
}

QWidget* BioImageOpenGL::window() const { return window_; }

rectT<double> BioImageOpenGL::liveFrame() const
{
    if (window_ && window_->isVisible()) {
        const QRect f = window_->geometry();
        return rectT<double>(f.x(), f.y(), f.width(), f.height());
    }
    return savedFrame;
}

statusT BioImageOpenGL::openWindow(const rectT<double>* frame)
{
    PlaneStack planes;
    if (const statusT st = buildPlaneStack(this, &planes); st != 0)
        return st;
    stack = std::move(planes);
    micronsPerUnit = stack.geometry.micronsPerUnit;
    dropTextures();

    if (!window_) {
        window_ = new BioImage3DWindow(this);
        view_ = window_->view();
    }
    window_->setWindowTitle(QStringLiteral("3D:") + (image ? image->dataIDString() : QString()));
    if (frame)
        window_->setGeometry(int(std::lround(frame->minX())), int(std::lround(frame->minY())),
                             int(std::lround(std::abs(frame->s.x))), int(std::lround(std::abs(frame->s.y))));
    if (!(viewFlags & kOpen))
        viewFlags = kOpen;
    redisplay(false);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return 0;
}

void BioImageOpenGL::closeView()
{
    if (viewFlags & kOpen)
        dropTextures();
    if (window_ && window_->isVisible()) {
        const QRect f = window_->geometry();
        savedFrame = rectT<double>(f.x(), f.y(), std::abs(f.width()), std::abs(f.height()));
        savedFrame.changed();
        window_->hide();
    }
    stack.planes.clear();
    viewFlags = 0;
}

statusT BioImageOpenGL::redisplay(bool immediate)
{
    if (view_) {
        if (immediate)
            view_->repaint();
        else
            view_->update();
    }
    return 0;
}

void BioImageOpenGL::dropTextures()
{
    // Textures exist only while the view's context does; they are made again at the next scene.
    if (view_ && view_->context() && !planeTextures_.empty()) {
        view_->makeCurrent();
        glDeleteTextures(GLsizei(planeTextures_.size()), planeTextures_.data());
        view_->doneCurrent();
    }
    planeTextures_.clear();
    texturesStale_ = true;
}

void BioImageOpenGL::drawScene(int width, int height)
{
    glViewport(0, 0, std::max(width, 1), std::max(height, 1));
    glClearColor(backgroundColor[0] / 65535.0f, backgroundColor[1] / 65535.0f, backgroundColor[2] / 65535.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!(viewFlags & kOpen))
        return;
    viewFlags &= ~kDrawn;

    if (texturesStale_) {
        planeTextures_.assign(stack.planes.size(), 0);
        if (!planeTextures_.empty())
            glGenTextures(GLsizei(planeTextures_.size()), planeTextures_.data());
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < stack.planes.size(); ++i) {
            const PlaneBytes& p = stack.planes[i];
            rgba.resize(p.bytes.size() * 4);
            for (size_t k = 0; k < p.bytes.size(); ++k)
                std::fill_n(rgba.begin() + std::ptrdiff_t(4 * k), 4, p.bytes[k]);
            glBindTexture(GL_TEXTURE_2D, planeTextures_[i]);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        texturesStale_ = false;
    }

    // The projection keeps a square aspect whatever the window's shape.
    glMatrixMode(GL_PROJECTION);
    const Mat4 proj = perspective(60.0, 1.0, 0.01, 50.0);
    glLoadMatrixd(proj.data());
    glMatrixMode(GL_MODELVIEW);
    const Mat4 mv = sceneModelView(camera.eye, camera.lookAt, micronsPerUnit, camera.rotationY, camera.rotationX);
    glLoadMatrixd(mv.data());

    const SceneGeometry& g = stack.geometry;
    const double x0 = g.x.origin, x1 = g.x.origin + g.x.extent;
    const double y0 = g.y.origin, y1 = g.y.origin + g.y.extent;
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (wireframe) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4f(surfaceColor[0] / 65535.0f, surfaceColor[1] / 65535.0f, surfaceColor[2] / 65535.0f, 1.0f);
        for (const PlaneBytes& p : stack.planes) {
            glBegin(GL_LINE_LOOP);
            glVertex3d(x0, y0, p.depth);
            glVertex3d(x0, y1, p.depth);
            glVertex3d(x1, y1, p.depth);
            glVertex3d(x1, y0, p.depth);
            glEnd();
        }
    } else {
        // The planes add up, so the stack reads the same from every side; each is weighted so that
        // a bright column through the whole stack just saturates.
        const float w = std::min(1.0f, 2.0f / float(std::max<size_t>(stack.planes.size(), 1)));
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(w, w, w, 1.0f);
        for (size_t i = 0; i < stack.planes.size() && i < planeTextures_.size(); ++i) {
            const double z = stack.planes[i].depth;
            glBindTexture(GL_TEXTURE_2D, planeTextures_[i]);
            glBegin(GL_QUADS);
            glTexCoord2d(0, 0);
            glVertex3d(x0, y0, z);
            glTexCoord2d(0, 1);
            glVertex3d(x0, y1, z);
            glTexCoord2d(1, 1);
            glVertex3d(x1, y1, z);
            glTexCoord2d(1, 0);
            glVertex3d(x1, y0, z);
            glEnd();
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
    drawFittedPlanes();
    glFlush();
    viewFlags |= kDrawn;
}

statusT BioImageOpenGL::analyzeSurfaces(view3d::StackSurfaceSettings& settings,
                                        const view3d::StackSurfaceViewState& state)
{
    if (!image)
        return 256;
    surfaceResults = view3d::analyzeStackSurfaces(image, settings, state);
    redisplay(false);
    return 0;
}

void BioImageOpenGL::drawFittedPlanes()
{
    if (stack.planes.empty())
        return;
    const view3d::SceneGeometry& g = stack.geometry;
    const double z0 = stack.planes.front().depth, z1 = stack.planes.back().depth;
    const auto* c = view3d::EachStackSurface::kPlaneColour;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4us(c[0], c[1], c[2], c[3]);
    for (const view3d::StackSurfaceChannelResult& r : surfaceResults) {
        if (!r.planeDrawn)
            continue;
        glBegin(GL_QUADS);
        for (const auto& v : r.plane.corners)
            glVertex3d(g.x.origin + v[0] * g.x.extent, g.y.origin + v[1] * g.y.extent, z0 + v[2] * (z1 - z0));
        glEnd();
    }
    glDisable(GL_BLEND);
}

QImage BioImageOpenGL::makeImage()
{
    if (!view_)
        return QImage();
    return view_->grabFramebuffer();
}
