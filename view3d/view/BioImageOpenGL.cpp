#include "view3d/view/BioImageOpenGL.h"

#include "view3d/view/BioImage3Dview.h"
#include "view3d/StackSurfaceBrowser.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/view/channelColours.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"
#include "ui/MyTextEditWindow.h"
#include "image/formats/ImageParamFile.h"
#include "core/fileT.h"

#include <QColor>
#include <QOpenGLContext>
#include <QString>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace view3d;

namespace {

// The sequence's 3-D overlay drawn straight into the current GL context.
class GlPlaneOverlaySink : public PlaneOverlay3DSink {
public:
    void color(uint16_t r, uint16_t g, uint16_t b, uint16_t a) override { glColor4us(r, g, b, a); }
    void blendSourceAlphaDestinationAlpha() override
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    }
    void fillBothFaces() override { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }
    void begin(Primitive p) override { glBegin(p == kTriangles ? GL_TRIANGLES : GL_QUADS); }
    void vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
    void end() override { glEnd(); }
};

// RGBA pixels into texture `id`, each pixel a sharp square (no filtering, edges clamped).
void loadPixelTexture(unsigned id, int width, int height, const uint8_t* rgba)
{
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// One light at the eye (a direction, so the same over the whole surface), both sides lit, the
// colour given per triangle as ambient and diffuse; off restores the unlit drawing state.
void setSurfaceLighting(bool on)
{
    if (!on) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_NORMALIZE);
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLfloat towardsEye[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const GLfloat ambient[4] = {0.35f, 0.35f, 0.35f, 1.0f}, diffuse[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, towardsEye);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glPopMatrix();
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

}  // namespace

std::function<QImage(SeqImageOnDisk*)>& view3dWindowRenderer()
{
    static std::function<QImage(SeqImageOnDisk*)> renderer;
    return renderer;
}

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

statusT BioImageOpenGL::reloadPlanes()
{
    PlaneStack planes;
    if (const statusT st = buildPlaneStack(this, &planes); st != 0)
        return st;
    std::vector<HeightSurface> surfaces;
    if (viewMode == 0) {
        SceneGeometry g;
        if (const statusT st = buildHeightSurfaces(this, &g, &surfaces); st != 0)
            return st;
    }
    // The view's region of the frame as its window shows it (the time stack or reconstruction of
    // one slice), or of the overlay image as that window shows it (2-D data), cut to what was
    // rendered.
    QImage rendered;
    SeqImageOnDisk* shown = nullptr;
    if (image && showsRenderedOverlay(*this, image->zCount))
        shown = image;
    else if (image && viewMode == 0)
        shown = image->overlayLink.overlayImage();
    if (shown && view3dWindowRenderer()) {
        // Rendering the frame tells its views that it was rendered anew: not this one again.
        rendering_ = true;
        const QImage frame = view3dWindowRenderer()(shown);
        rendering_ = false;
        const QRect cut = QRect(region.o.x, region.o.y, region.s.x, region.s.y).intersected(frame.rect());
        if (!frame.isNull() && !cut.isEmpty())
            rendered = frame.copy(cut).convertToFormat(QImage::Format_RGBA8888);
    }
    stack = std::move(planes);
    heights = std::move(surfaces);
    renderedOverlay = std::move(rendered);
    micronsPerUnit = stack.geometry.micronsPerUnit;
    dropTextures();
    return 0;
}

statusT BioImageOpenGL::message(int64_t code, const BioImage* about)
{
    if (code != 31040 || !image || about != static_cast<const BioImage*>(image) || !(viewFlags & kDrawn))
        return kErrNotSupported;
    // Stacks show every slice: moving through the slices or dragging the colour-table belt
    // keeps them as they are (the drag's end redraws them with the final table).
    if (viewMode != 0 && (image->zSliceChanging || image->dispRangeDragging))
        return kErrNotSupported;
    if (rendering_)
        return 0;
    // 2-D data and the rendered overlay show the frame the image now shows; the stacks keep
    // their planes but take the image's colour table again (a new table renders the frame anew
    // too).
    if (viewMode == 0 || !renderedOverlay.isNull()) {
        if (reloadPlanes() != 0)
            return 0;
    } else {
        dropTextures();
    }
    redisplay(false);
    return 0;
}

statusT BioImageOpenGL::openWindow(const rectT<double>* frame)
{
    if (const statusT st = reloadPlanes(); st != 0)
        return st;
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
    updateParamControls();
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
    heights.clear();
    viewFlags = 0;
}

bool BioImageOpenGL::panelAction(int tag, double value)
{
    switch (tag) {
    case 5: case 6: case 7:
        camera.eye[tag - 5] = float(value);
        break;
    case 12: case 13: case 14:
        camera.lookAt[tag - 12] = float(value);
        break;
    case 17:
        camera.rotationY = value;
        break;
    case 18:
        camera.rotationX = value;
        break;
    case 21:
        setEyeDistance(&camera, value);
        break;
    case 22:
        camera.lookAt[0] = camera.lookAt[1] = camera.lookAt[2] = 0;
        break;
    case 200: case 201: case 207: {
        double& t = thresholds[tag == 200 ? 0 : tag == 201 ? 1 : 2];
        // The field holds a float; the same value typed again changes nothing.
        if (float(value) == float(t))
            return true;
        t = float(value);
        const bool analysed = !surfaceResults.empty();
        surfaceResults.clear();
        openWindow(nullptr);
        if (analysed)
            runSurfaceAnalysis();
        if (window_)
            window_->refreshSurfaceBrowsers();
        updateParamControls();
        return true;
    }
    default:
        return false;
    }
    updateParamControls();
    redisplay(false);
    return true;
}

statusT BioImageOpenGL::exportParams()
{
    if (!image || !imageParamSavePanel())
        return 257;
    fileT chosen;
    if (imageParamSavePanel()(QStringLiteral("3D param export"), QStringLiteral("3D image param file name?"),
                              image->dataIDString() + QStringLiteral(".qvprm"), &chosen) != 0)
        return 257;
    return writeImageParamFile(*image, chosen, kView3dParamFileType);
}

void BioImageOpenGL::updateParamControls()
{
    if (window_)
        window_->refreshParams();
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
    if (view_ && view_->context() && (!planeTextures_.empty() || !overlayTextures_.empty())) {
        view_->makeCurrent();
        if (!planeTextures_.empty())
            glDeleteTextures(GLsizei(planeTextures_.size()), planeTextures_.data());
        if (!overlayTextures_.empty())
            glDeleteTextures(GLsizei(overlayTextures_.size()), overlayTextures_.data());
        view_->doneCurrent();
    }
    planeTextures_.clear();
    overlayTextures_.clear();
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
        // The planes are channel 0's values, shown in its colour table.
        const QList<QRgb> colours = channelColourTable(image, 0);
        for (size_t i = 0; i < stack.planes.size(); ++i) {
            const PlaneBytes& p = stack.planes[i];
            rgba.resize(p.bytes.size() * 4);
            for (size_t k = 0; k < p.bytes.size(); ++k) {
                const QRgb c = colours[p.bytes[k]];
                uint8_t* px = rgba.data() + 4 * k;
                px[0] = uint8_t(qRed(c));
                px[1] = uint8_t(qGreen(c));
                px[2] = uint8_t(qBlue(c));
                px[3] = p.bytes[k];
            }
            loadPixelTexture(planeTextures_[i], p.width, p.height, rgba.data());
        }
        // The rendered overlay, one zero-padded tile a texture.
        const std::vector<OverlayTile> tiles = overlayTiles(renderedOverlay.width(), renderedOverlay.height());
        overlayTextures_.assign(tiles.size(), 0);
        if (!overlayTextures_.empty())
            glGenTextures(GLsizei(overlayTextures_.size()), overlayTextures_.data());
        std::vector<uint8_t> tile(size_t(kOverlayTileSize) * kOverlayTileSize * 4);
        for (size_t i = 0; i < tiles.size(); ++i) {
            std::fill(tile.begin(), tile.end(), uint8_t(0));
            const OverlayTile& t = tiles[i];
            for (int r = 0; r < t.rows; ++r)
                std::memcpy(tile.data() + size_t(r) * kOverlayTileSize * 4,
                            renderedOverlay.constScanLine(t.y + r) + size_t(t.x) * 4, size_t(t.columns) * 4);
            loadPixelTexture(overlayTextures_[i], kOverlayTileSize, kOverlayTileSize, tile.data());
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
    if (viewMode == 0) {
        drawHeightSurfaces();
        for (const HeightSurface& hs : heights)
            drawRenderedOverlay(hs.x.origin, hs.x.extent, hs.y.origin, hs.y.extent, 0.0);
    } else if (!renderedOverlay.isNull()) {
        drawRenderedOverlay(x0, x1 - x0, y0, y1 - y0, stack.planes.empty() ? 0.0 : stack.planes.front().depth);
    } else if (wireframe) {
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
    drawSurfaces();
    drawParticlePaths();
    drawFittedPlanes();
    drawImageOverlay();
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

void BioImageOpenGL::drawHeightSurfaces()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    if (wireframe) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor4f(surfaceColor[0] / 65535.0f, surfaceColor[1] / 65535.0f, surfaceColor[2] / 65535.0f, 1.0f);
    } else {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    for (const HeightSurface& hs : heights) {
        const QList<QRgb> colours = channelColourTable(image, hs.channel);
        const auto at = [&](int c, int r) {
            if (!wireframe) {
                const QRgb k = colours[hs.cells.bytes[size_t(r) * size_t(hs.cells.width) + size_t(c)]];
                glColor3ub(uint8_t(qRed(k)), uint8_t(qGreen(k)), uint8_t(qBlue(k)));
            }
            const auto v = hs.vertex(c, r);
            glVertex3d(v[0], v[1], v[2]);
        };
        // One strip per row after the first, between that row and the one above.
        for (int r = 1; r < hs.cells.height; ++r) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int c = 0; c < hs.cells.width; ++c) {
                at(c, r - 1);
                at(c, r);
            }
            glEnd();
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
}

void BioImageOpenGL::drawRenderedOverlay(double xOrigin, double xExtent, double yOrigin, double yExtent, double z)
{
    if (renderedOverlay.isNull())
        return;
    const double w = renderedOverlay.width(), h = renderedOverlay.height();
    const std::vector<OverlayTile> tiles = overlayTiles(renderedOverlay.width(), renderedOverlay.height());
    // Over whatever was drawn, lightening it (over the dark background: the picture itself).
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (size_t i = 0; i < tiles.size() && i < overlayTextures_.size(); ++i) {
        const OverlayTile& t = tiles[i];
        // Each tile's quadrilateral covers exactly its pixels and shows that part of its texture.
        const double xa = xOrigin + t.x / w * xExtent, xb = xOrigin + (t.x + t.columns) / w * xExtent;
        const double ya = yOrigin + t.y / h * yExtent, yb = yOrigin + (t.y + t.rows) / h * yExtent;
        const double s = double(t.columns) / kOverlayTileSize, u = double(t.rows) / kOverlayTileSize;
        glBindTexture(GL_TEXTURE_2D, overlayTextures_[i]);
        glBegin(GL_QUADS);
        glTexCoord2d(0, 0);
        glVertex3d(xa, ya, z);
        glTexCoord2d(0, u);
        glVertex3d(xa, yb, z);
        glTexCoord2d(s, u);
        glVertex3d(xb, yb, z);
        glTexCoord2d(s, 0);
        glVertex3d(xb, ya, z);
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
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

void BioImageOpenGL::drawImageOverlay()
{
    if (!image || stack.planes.empty())
        return;
    GlPlaneOverlaySink sink;
    image->drawPlaneOverlay3D(overlayXMap(), overlayYMap(), overlayZMap(), sink);
    glDisable(GL_BLEND);
}

mapT<int64_t, double> BioImageOpenGL::overlayXMap() const
{
    const int64_t b = image ? std::max(1, image->binning.x) : 1;
    return mapT<int64_t, double>{int64_t(region.o.x) * b, int64_t(region.s.x) * b, stack.geometry.x.origin,
                                 stack.geometry.x.extent};
}

mapT<int64_t, double> BioImageOpenGL::overlayYMap() const
{
    const int64_t b = image ? std::max(1, image->binning.y) : 1;
    return mapT<int64_t, double>{int64_t(region.o.y) * b, int64_t(region.s.y) * b, stack.geometry.y.origin,
                                 stack.geometry.y.extent};
}

mapT<double, double> BioImageOpenGL::overlayZMap() const
{
    // The displayed values span the stack's depth, so a plane value lies where the planes of
    // that brightness do.
    const double lo = image ? image->channelDisplayMin(0) : 0, hi = image ? image->channelDisplayMax(0) : 0;
    const double z0 = stack.planes.empty() ? 0 : stack.planes.front().depth;
    const double z1 = stack.planes.empty() ? 0 : stack.planes.back().depth;
    return mapT<double, double>{lo, hi - lo, z0, z1 - z0};
}

std::vector<vec2<double>> BioImageOpenGL::particleMarks(const rectT<int>& source, const rectT<double>& destination) const
{
    std::vector<vec2<double>> marks;
    if (viewMode != 3 || !image || surfaceResults.empty() || surfaceResults[0].particles.empty())
        return marks;
    const double sx = std::min(source.o.x, source.o.x + source.s.x), sy = std::min(source.o.y, source.o.y + source.s.y);
    const double sw = std::abs(source.s.x), sh = std::abs(source.s.y);
    const double dx = std::min(destination.o.x, destination.o.x + destination.s.x);
    const double dy = std::min(destination.o.y, destination.o.y + destination.s.y);
    const double fx = sw > 0 ? std::abs(destination.s.x) / sw : 0, fy = sh > 0 ? std::abs(destination.s.y) / sh : 0;
    const int bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
    for (const StackSurfaceInfo& info : surfaceResults[0].particles) {
        const auto& frames = info.stats.frames;
        if (!info.stats.signalPeak || info.stats.peakSignalFrame >= frames.size())
            continue;   // no signal, no centre
        const auto& f = frames[info.stats.peakSignalFrame];
        const double x = region.o.x + std::min(region.s.x, 0) + f.signalX;
        const double y = region.o.y + std::min(region.s.y, 0) + f.signalY;
        // The middle of the pixel the centre lies in.
        marks.push_back(vec2<double>((std::trunc(x * bx) - sx) * fx + dx + 0.5 * bx * fx,
                                     (std::trunc(y * by) - sy) * fy + dy + 0.5 * by * fy));
    }
    return marks;
}

QImage BioImageOpenGL::makeImage()
{
    if (!view_)
        return QImage();
    return view_->grabFramebuffer();
}

statusT BioImageOpenGL::runSurfaceAnalysis()
{
    if (!image)
        return 256;
    StackSurfaceAnalysisParam& p = StackSurfaceAnalysisParam::shared();
    StackSurfaceSettings settings;
    settings.particleTableOn = p.reportTable;
    settings.simple = p.simpleMethod;
    settings.sdMode = p.backgroundMode;
    settings.timeWindowOn = p.timeWindowLineRegression;
    settings.windowFrames = p.timeWindowFrames;
    settings.sdFactor = p.sdFactor;
    settings.showResult = p.showResultStack;
    settings.showRaw = p.showRawStack;
    settings.showSdStack = p.showSdStack;
    StackSurfaceViewState state;
    for (double t : thresholds)
        state.thresholds.push_back(std::isfinite(t) ? t : 0.0);
    state.limitParticles = limitParticles;
    state.maxParticles = maxParticles;
    state.minParticleSize = minParticlePixels;
    state.fitPlaneOn = fitPlane;
    // The stack's region and sampling steps; a z reconstruction analyses the planes it shows.
    state.region = region;
    state.step[0] = step[0];
    state.step[1] = step[1];
    if (image->zCount >= 2 && firstPlane != lastPlane) {
        state.firstPlane = std::min(firstPlane, lastPlane);
        state.planeCount = std::abs(lastPlane - firstPlane) + 1;
    }
    state.log = [](const QString& text, bool toFront) {
        if (MyTextEditWindow* w = logWindow())
            w->appendText(toFront, text);
        else
            appendToLog(text);
    };
    state.report = [](const QString& message) { alertNote(QString(), 0, "%@", message); };
    const statusT st = analyzeSurfaces(settings, state);
    // A z-stack turns the simple table on; the dialog shows it next time.
    p.simpleMethod = settings.simple;
    return st;
}

double BioImageOpenGL::particleVolume(const view3d::StackSurfaceInfo& info) const
{
    if (!image)
        return 0;
    return particleVolumeUm3(info.voxels, step, image->binning, image->pixelSizeUm, image->zCount,
                             image->stored.zIntervalUm, planeSpacing);
}

std::array<double, 3> BioImageOpenGL::volumeToScene(const view3d::EachStackSurface& s, double x, double y,
                                                    double plane) const
{
    // Voxel i spans i / count … (i + 1) / count of the normalised axis; the normalised axes span
    // the stack's extent, as the fitted planes do.
    const view3d::SceneGeometry& g = stack.geometry;
    const double z0 = stack.planes.empty() ? 0.0 : stack.planes.front().depth;
    const double z1 = stack.planes.empty() ? 0.0 : stack.planes.back().depth;
    const double w = std::max(1, s.dims[0]), h = std::max(1, s.dims[1]), d = std::max(1, s.dims[2]);
    return {g.x.origin + (x + 0.5) / w * g.x.extent, g.y.origin + (y + 0.5) / h * g.y.extent,
            z0 + (plane + 0.5) / d * (z1 - z0)};
}

std::vector<std::array<double, 3>> BioImageOpenGL::particlePath(const view3d::StackSurfaceChannelResult& r,
                                                                const view3d::StackSurfaceInfo& info) const
{
    std::vector<std::array<double, 3>> path;
    if (!r.surface || !r.run)
        return path;
    // The table's positions are in source pixels; the volume's voxels are scaleX x scaleY of them.
    const double fx = std::max(1, r.run->scaleX), fy = std::max(1, r.run->scaleY);
    for (size_t j = 0; j < info.stats.frames.size(); ++j) {
        const auto& f = info.stats.frames[j];
        if (f.pixels > 0)
            path.push_back(volumeToScene(*r.surface, f.pixelX / fx, f.pixelY / fy,
                                         double(info.stats.startPlane - int64_t(j))));
    }
    return path;
}

void BioImageOpenGL::drawSurfaces()
{
    // One colour per particle index (1 … 30), the selected particle in white; single-colour views
    // use the surface colour.
    auto particleColour = [this](const SurfaceTriangle& t, float* rgb) {
        if (t.selected) {
            rgb[0] = rgb[1] = rgb[2] = 1.0f;
        } else if (singleColor || t.colour == 0) {
            for (int k = 0; k < 3; ++k)
                rgb[k] = surfaceColor[k] / 65535.0f;
        } else {
            const float hue = float((t.colour - 1) % 30) / 30.0f;
            const QColor c = QColor::fromHsvF(hue, 0.8f, 1.0f);
            rgb[0] = float(c.redF()), rgb[1] = float(c.greenF()), rgb[2] = float(c.blueF());
        }
    };
    glEnable(GL_DEPTH_TEST);
    if (surfaceAlpha < 1.0f) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (size_t c = 0; c < surfaceResults.size(); ++c) {
        const StackSurfaceChannelResult& r = surfaceResults[c];
        if (!r.surface || r.surface->triangles.empty())
            continue;
        const int32_t chosen = c < browserSelection.size() ? browserSelection[c] : -1;
        // The smooth surface is lit from the eye through its vertex normals and drawn particle
        // group by particle group; outlines and the voxel faces stay unlit.
        const auto* smooth = dynamic_cast<const EachStackSurface_marchingCube*>(r.surface.get());
        const bool lit = smooth && !wireframe && smooth->normals.size() == r.surface->triangles.size();
        // Normals go from voxel to scene coordinates by the inverse of the axes' scales.
        const auto o = volumeToScene(*r.surface, 0, 0, 0), ex = volumeToScene(*r.surface, 1, 0, 0),
                   ey = volumeToScene(*r.surface, 0, 1, 0), ez = volumeToScene(*r.surface, 0, 0, 1);
        const double scale[3] = {ex[0] - o[0], ey[1] - o[1], ez[2] - o[2]};
        if (lit)
            setSurfaceLighting(true);
        glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
        glBegin(GL_TRIANGLES);
        float rgb[3];
        const auto drawTriangle = [&](size_t i) {
            const SurfaceTriangle& t = r.surface->triangles[i];
            // The browser hides particles and highlights the one selected.
            const size_t k = t.particle > 0 ? size_t(t.particle - 1) : SIZE_MAX;
            if (k < r.particles.size() && !r.particles[k].show)
                return;
            if (chosen >= 0 && k == size_t(chosen)) {
                SurfaceTriangle highlighted = t;
                highlighted.selected = true;
                particleColour(highlighted, rgb);
            } else {
                particleColour(t, rgb);
            }
            glColor4f(rgb[0], rgb[1], rgb[2], surfaceAlpha);
            for (int j = 0; j < 3; ++j) {
                if (lit) {
                    const auto& n = smooth->normals[i][size_t(j)];
                    float sn[3];
                    for (int a = 0; a < 3; ++a)
                        sn[a] = scale[a] != 0.0 ? float(n[size_t(a)] / scale[a]) : n[size_t(a)];
                    glNormal3fv(sn);
                }
                const auto p = volumeToScene(*r.surface, t.v[j][0], t.v[j][1], t.v[j][2]);
                glVertex3d(p[0], p[1], p[2]);
            }
        };
        if (lit) {
            for (const std::vector<uint32_t>& group : smooth->groups)
                for (uint32_t i : group)
                    drawTriangle(i);
        } else {
            for (size_t i = 0; i < r.surface->triangles.size(); ++i)
                drawTriangle(i);
        }
        glEnd();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (lit)
            setSurfaceLighting(false);
    }
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

void BioImageOpenGL::drawParticlePaths()
{
    if (!drawParticleTable)
        return;
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glLineWidth(2.0f);
    for (const StackSurfaceChannelResult& r : surfaceResults)
        for (const StackSurfaceInfo& info : r.particles) {
            const auto path = particlePath(r, info);
            glBegin(path.size() > 1 ? GL_LINE_STRIP : GL_POINTS);
            for (const auto& p : path)
                glVertex3d(p[0], p[1], p[2]);
            glEnd();
        }
    glLineWidth(1.0f);
}
