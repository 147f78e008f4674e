#include "view3d/view/BioImageOpenGL.h"
#include "platform/gui/glSurfaceFormat.h"

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "view3d/StackSurfaceBrowser.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/view/channelColours.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "ephys/data/EventMarkOps.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/qvPasteboard.h"
#include "platform/gui/ImageNS.h"
#include "image/formats/ImageParamFile.h"
#include "core/fileT.h"
#include "fitting/view/LongRunProgress.h"
#include "platform/files/commandPeriod.h"

#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QString>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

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

}  // namespace

std::function<QImage(SeqImageOnDisk*)>& view3dWindowRenderer()
{
    static std::function<QImage(SeqImageOnDisk*)> renderer;
    return renderer;
}

BioImageOpenGL::BioImageOpenGL(SeqImageOnDisk* img) : BioImage3D(img) {}

BioImageOpenGL::~BioImageOpenGL()
{
    destroying_ = true;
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
    // Stacks and stacked images show their planes as points; the jitter starts afresh each time
    // the planes are read, so the same planes give the same picture.
    std::vector<PointCloud> clouds;
    if (viewMode == 1 || viewMode == 2) {
        uint32_t seed = 1;
        const SceneGeometry& g = planes.geometry;
        for (const PlaneBytes& p : planes.planes) {
            clouds.emplace_back();
            appendPointCloud(p, g.x.origin, g.x.extent, g.y.origin, g.y.extent, &seed, &clouds.back());
        }
    }
    stack = std::move(planes);
    pointClouds = std::move(clouds);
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
    if (viewMode != 0 && (image->zSliceChanging || image->dispRangeDragging || image->updateSuppressed))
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

std::function<bool(QString* why)>& BioImageOpenGL::openGLContextProbe()
{
    static std::function<bool(QString*)> probe = [](QString* why) {
        static bool worked = false;
        if (worked)
            return true;
        shareProgramOpenGLContexts();
        QOffscreenSurface surface;
        surface.setFormat(QSurfaceFormat::defaultFormat());
        surface.create();
        QOpenGLContext context;
        context.setFormat(QSurfaceFormat::defaultFormat());
        if (!context.create()) {
            *why = QStringLiteral("no OpenGL context can be made on this display");
            return false;
        }
        if (!surface.isValid() || !context.makeCurrent(&surface)) {
            *why = QStringLiteral("the OpenGL context cannot be made current");
            return false;
        }
        context.doneCurrent();
        // A context alone is not enough: the view is an OpenGL widget, which also needs the
        // platform to compose OpenGL into windows (the offscreen and some Wayland platforms
        // make contexts but not that). A hidden widget that cannot start tells.
        QOpenGLWidget widget;
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.resize(8, 8);
        widget.show();
        const bool composes = widget.isValid() && widget.context();
        widget.hide();
        if (!composes) {
            *why = QStringLiteral("this display cannot show OpenGL views");
            return false;
        }
        worked = true;
        return true;
    };
    return probe;
}

statusT BioImageOpenGL::openWindow(const rectT<double>* frame)
{
    // A region of no area (a record that names none) is the image's 3-D region, taken as the
    // settings take it: the selected ROI's rectangle, or what the image window shows, or the
    // whole image. A region named stays.
    if (image && int64_t(region.s.x) * int64_t(region.s.y) == 0) {
        region = View3dSettingsDialog::regionFor(*this);
        region.changed();
    }
    if (const statusT st = reloadPlanes(); st != 0)
        return st;
    // The particles belong to the planes just dropped and to the settings they were found
    // with: a reopening (the settings' OK, a new threshold) finds them again, so the browsers,
    // the table and the image window's marks never show a count of the old settings.
    if (!analysing_ && !surfaceResults.empty()) {
        surfaceResults.clear();
        ++surfaceAnalysis_;
    }
    // Without a context the view's first paint fails deep inside Qt: say why instead.
    if (!window_) {
        QString why;
        if (openGLContextProbe() && !openGLContextProbe()(&why)) {
            stack.planes.clear();
            return errorMessage("The 3D view of %@ cannot open: %@.",
                                image ? image->dataIDString() : QStringLiteral("the image"), why);
        }
    }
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
    // Made key as it opens (the keys asked for through the window layer): it takes its menus and
    // the width they need at once, and the window system's late answer to the request is not
    // taken for a choice of the user's that outranks the windows made key since.
    window_->makeKeyAndOrderFront();
    // The time stack and the z reconstruction have their particles analysed before their first
    // scene, also of one slice, where they are drawn over the frame; painting only draws what the
    // analysis left.
    if ((viewMode == 3 || viewMode == 4) && image && surfaceResults.empty() && !analysing_) {
        runSurfaceAnalysis();
        if (window_)
            window_->refreshSurfaceBrowsers();
    }
    return 0;
}

bool BioImageOpenGL::showsOnlySurfaces() const
{
    return (viewMode == 3 || viewMode == 4) && image && !view3d::showsRenderedOverlay(*this, image->zCount);
}

void BioImageOpenGL::closeView()
{
    if (viewFlags & kOpen)
        dropTextures();
    const bool shown = window_ && window_->isVisible();
    if (shown) {
        const QRect f = window_->geometry();
        savedFrame = rectT<double>(f.x(), f.y(), std::abs(f.width()), std::abs(f.height()));
        savedFrame.changed();
        window_->hide();
    }
    stack.planes.clear();
    pointClouds.clear();
    heights.clear();
    // The particles go with the window (the next opening finds them again), and with them their
    // marks in the image window, which is drawn again at once. Not while the view goes with its
    // image: that is being taken apart.
    const bool marked = !particleMarks(rectT<int>(0, 0, 1, 1), rectT<double>(0, 0, 1, 1)).empty();
    if (!analysing_ && !surfaceResults.empty()) {
        surfaceResults.clear();
        ++surfaceAnalysis_;
    }
    if (marked && surfaceResults.empty() && shown && image && !destroying_)
        image->redrawView(nullptr);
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
        // The reopening analyses the surfaces anew when they had been.
        openWindow(nullptr);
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

std::function<statusT(SeqImageOnDisk*, QWidget*)>& BioImageOpenGL::movieSaver()
{
    static std::function<statusT(SeqImageOnDisk*, QWidget*)> saver;
    return saver;
}

std::function<statusT(SeqImageOnDisk*, int64_t, int64_t, int64_t, int64_t*)>& BioImageOpenGL::imageMenuCommands()
{
    static std::function<statusT(SeqImageOnDisk*, int64_t, int64_t, int64_t, int64_t*)> handler;
    return handler;
}

statusT BioImageOpenGL::doCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    switch (code) {
    case 30007:
        return (viewFlags & kDrawn) ? 0 : 256;
    case 30008:
        if (!image || !movieSaver())
            return kErrNotSupported;
        return movieSaver()(image, window_);
    case 30076:
    case 30077:
    case 31029:
    case 31030:
    case 31032:
        // Frame steps, the option menus and the animation are the image's.
        if (!image)
            return kErrNotSupported;
        if (imageMenuCommands())
            return imageMenuCommands()(image, code, value1, value2, pointer);
        return image->doMenuCommand(code, value1, value2, pointer);
    case 31040:
    case 31060: {
        const BioImage* own = image ? static_cast<const BioImage*>(image) : nullptr;
        if (code == 31060) {
            if (!own || reinterpret_cast<const BioImage*>(intptr_t(value1)) != own || !(viewFlags & kDrawn))
                return kErrNotSupported;
            redisplay(false);
            return 0;
        }
        return message(code, reinterpret_cast<const BioImage*>(intptr_t(value1)));
    }
    default:
        return kErrNotSupported;
    }
}

PasteboardItemNS view3dImagePasteboardItem(SeqImageOnDisk* image)
{
    if (!image)
        return {};
    fileT file(image->file);
    file.setupURL();
    if (!file.url.isLocalFile() || !QFileInfo(file.url.toLocalFile()).isFile())
        return {};
    return pasteboardItemForPacket(file, std::max<int64_t>(image->packetPosition(), 0), image->dataID);
}

PasteboardItemNS BioImageOpenGL::pasteboardData()
{
    PasteboardItemNS item = view3dImagePasteboardItem(image);
    if (item.isEmpty())
        return {};
    Record r = factoryDefaultRecord();
    fillRecord(r.data());
    item.setData(QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size())),
                 pbNS::programType(".BioImage3Dinfo"));
    return item;
}

PasteboardWritersNS BioImageOpenGL::pasteboardWriters()
{
    PasteboardWritersNS writers;
    if (window_ && window_->isVisible()) {
        const QImage shot = makeImage();
        if (!shot.isNull())
            writers << PasteboardWriterNS::image(ImageNS::fromImage(shot));
    }
    if (const PasteboardItemNS item = pasteboardData(); !item.isEmpty())
        writers << PasteboardWriterNS::item(item);
    return writers;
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
    // Textures and lists exist only while the view's context does; they are made again at the
    // next scene.
    if (view_ && view_->context() && (!planeTextures_.empty() || !overlayTextures_.empty() || !listIds.empty())) {
        view_->makeCurrent();
        releaseContextResources();
        view_->doneCurrent();
    }
    planeTextures_.clear();
    overlayTextures_.clear();
    listIds.clear();
    listNames.clear();
    texturesStale_ = true;
}

void BioImageOpenGL::releaseContextResources()
{
    if (QOpenGLContext::currentContext()) {
        if (!planeTextures_.empty())
            glDeleteTextures(GLsizei(planeTextures_.size()), planeTextures_.data());
        if (!overlayTextures_.empty())
            glDeleteTextures(GLsizei(overlayTextures_.size()), overlayTextures_.data());
        for (unsigned name : listNames)
            glDeleteLists(GLuint(name), 1);
    }
    planeTextures_.clear();
    overlayTextures_.clear();
    listIds.clear();
    listNames.clear();
    texturesStale_ = true;
}

void BioImageOpenGL::deleteList(int id)
{
    const auto at = std::find(listIds.begin(), listIds.end(), id);
    if (at == listIds.end())
        return;
    const auto k = at - listIds.begin();
    glDeleteLists(GLuint(listNames[size_t(k)]), 1);
    listIds.erase(at);
    listNames.erase(listNames.begin() + k);
}

bool BioImageOpenGL::callList(int id)
{
    if (listsDisabled || id <= 0)
        return false;
    const auto at = std::find(listIds.begin(), listIds.end(), id);
    if (at == listIds.end())
        return false;
    glCallList(GLuint(listNames[size_t(at - listIds.begin())]));
    return true;
}

namespace {

// Compiles what is drawn while it lives into list `id` (drawing it too), replacing a list of
// that identifier; identifier 0 or disabled lists draw directly.
class ListGuard {
public:
    ListGuard(BioImageOpenGL* view, int id) : compiling_(id > 0 && !view->listsDisabled)
    {
        if (!compiling_)
            return;
        view->deleteList(id);
        const GLuint name = glGenLists(1);
        if (name == 0) {   // no name to be had: draw directly
            compiling_ = false;
            return;
        }
        glNewList(name, GL_COMPILE_AND_EXECUTE);
        view->listIds.push_back(id);
        view->listNames.push_back(unsigned(name));
    }
    ~ListGuard()
    {
        if (compiling_)
            glEndList();
    }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;

private:
    bool compiling_;
};

} // namespace

void BioImageOpenGL::drawPlanePoints(size_t i, int id)
{
    if (i >= stack.planes.size() || callList(id))
        return;
    const ListGuard list(this, id);
    const SceneGeometry& g = stack.geometry;
    const double z = stack.planes[i].depth;
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (wireframe) {
        // The plane's outline in white.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glShadeModel(GL_FLAT);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glVertex3d(g.x.origin, g.y.origin, z);
        glVertex3d(g.x.origin, g.y.origin + g.y.extent, z);
        glVertex3d(g.x.origin + g.x.extent, g.y.origin + g.y.extent, z);
        glVertex3d(g.x.origin + g.x.extent, g.y.origin, z);
        glEnd();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        return;
    }
    // Faint points that add up where many fall on one pixel, from every side alike.
    const GLfloat none[4] = {0, 0, 0, 0}, glow[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, glow);
    glEnable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    glPointSize(0.0001f);
    if (i < pointClouds.size()) {
        const PointCloud& cloud = pointClouds[i];
        glBegin(GL_POINTS);
        for (size_t k = 0; k < cloud.size(); ++k) {
            const float v = cloud.grey[k];
            glColor3f(v, v, v);
            glVertex3fv(cloud.xyz.data() + 3 * k);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
}

void BioImageOpenGL::drawScene(int width, int height)
{
    glViewport(0, 0, std::max(width, 1), std::max(height, 1));
    glClearColor(backgroundColor[0] / 65535.0f, backgroundColor[1] / 65535.0f, backgroundColor[2] / 65535.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!(viewFlags & kOpen))
        return;
    viewFlags &= ~kDrawn;

    // Stacks and stacked images draw points, not textures.
    const bool points = viewMode == 1 || viewMode == 2;
    // The time stack and the z reconstruction of several slices show their particle surfaces
    // alone (of one slice, the frame as its window shows it under them).
    const bool surfacesOnly = showsOnlySurfaces();
    if (texturesStale_) {
        planeTextures_.assign(points || surfacesOnly ? 0 : stack.planes.size(), 0);
        if (!planeTextures_.empty())
            glGenTextures(GLsizei(planeTextures_.size()), planeTextures_.data());
        std::vector<uint8_t> rgba;
        // The planes are channel 0's values, shown in its colour table.
        const QList<QRgb> colours = channelColourTable(image, 0);
        for (size_t i = 0; i < planeTextures_.size(); ++i) {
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
    // The camera's micrometres follow the image's pixel size as it is now, over the region the
    // planes were read from: a scale set while the view is open takes effect at its next scene,
    // and the drags and the panel step by it, as the trajectory view does.
    if (image && !destroying_)
        micronsPerUnit = sceneGeometry(region, image->binning, image->pixelSizeUm).micronsPerUnit;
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
    } else if (points) {
        // Identifiers 1, 2, … for stacked images, 10000, 10001, … for the planes of a stack. A
        // list holds the points or the outline it was compiled with: when the outline flag has
        // changed since (a Shift-drag step sets it for that step only), they are compiled again.
        const int firstId = viewMode == 1 ? 1 : 10000;
        if (planeListsWireframe_ != wireframe) {
            for (size_t i = 0; i < stack.planes.size(); ++i)
                deleteList(int(i) + firstId);
            planeListsWireframe_ = wireframe;
        }
        for (size_t i = 0; i < stack.planes.size(); ++i)
            drawPlanePoints(i, int(i) + firstId);
    } else if (surfacesOnly) {
        // Nothing of the planes: the surfaces follow.
    } else if (!renderedOverlay.isNull()) {
        // The frame of one slice lies in the stack's back plane, behind the particles.
        drawRenderedOverlay(x0, x1 - x0, y0, y1 - y0,
                            stack.planes.empty() ? kSingleSliceBackDepth : stack.planes.back().depth);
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
    drawImageOverlay();
    glFlush();
    viewFlags |= kDrawn;
}

statusT BioImageOpenGL::analyzeSurfaces(view3d::StackSurfaceSettings& settings,
                                        const view3d::StackSurfaceViewState& state)
{
    if (!image)
        return 256;
    // The volume spans the stack from its back plane to its front plane (volumeToScene).
    view3d::StackSurfaceViewState inScene = state;
    if (!stack.planes.empty())
        inScene.sceneDepth = stack.planes.front().depth - stack.planes.back().depth;
    surfaceResults = view3d::analyzeStackSurfaces(image, settings, inScene);
    ++surfaceAnalysis_;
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
    // Each channel's surface is a list: 1 for the first, the next after it, one more left
    // between them for the overlay image when there is one (drawn from its textures, which are
    // made again on their own). Outlines leave out the colours: the flag compiles them again.
    const int idStep = renderedOverlay.isNull() ? 1 : 2;
    if (heightListsWireframe_ != wireframe) {
        for (size_t k = 0; k < heights.size(); ++k)
            deleteList(1 + int(k) * idStep);
        heightListsWireframe_ = wireframe;
    }
    int listId = 1 - idStep;
    for (const HeightSurface& hs : heights) {
        listId += idStep;
        if (!callList(listId))
            drawHeightSurface(hs, listId);
        // The plane overlay stands over this surface, hidden where the surface rises above it;
        // then the surface state again for the next one.
        drawImageOverlay(hs);
        glDisable(GL_BLEND);
        if (wireframe) {
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glColor4f(surfaceColor[0] / 65535.0f, surfaceColor[1] / 65535.0f, surfaceColor[2] / 65535.0f, 1.0f);
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
}

void BioImageOpenGL::drawHeightSurface(const HeightSurface& hs, int listId)
{
    const ListGuard list(this, listId);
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
        glBindTexture(GL_TEXTURE_2D, overlayTextures_[i]);
        drawOverlayTileQuad(tiles[i], w, h, xOrigin, xExtent, yOrigin, yExtent, z);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void drawOverlayTileQuad(const view3d::OverlayTile& t, double width, double height, double xOrigin, double xExtent,
                         double yOrigin, double yExtent, double z)
{
    const double xa = xOrigin + t.x / width * xExtent, xb = xOrigin + (t.x + t.columns) / width * xExtent;
    const double ya = yOrigin + t.y / height * yExtent, yb = yOrigin + (t.y + t.rows) / height * yExtent;
    const double s = double(t.columns) / view3d::kOverlayTileSize, u = double(t.rows) / view3d::kOverlayTileSize;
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

void BioImageOpenGL::drawFittedPlane(const view3d::StackSurfaceChannelResult& r)
{
    if (stack.planes.empty() || !r.planeDrawn)
        return;
    const view3d::SceneGeometry& g = stack.geometry;
    const auto* c = view3d::EachStackSurface::kPlaneColour;
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4us(c[0], c[1], c[2], c[3]);
    glBegin(GL_QUADS);
    for (const auto& v : r.plane.corners)
        glVertex3d(g.x.origin + v[0] * g.x.extent, g.y.origin + v[1] * g.y.extent, volumeDepth(v[2]));
    glEnd();
    glDisable(GL_BLEND);
}

void BioImageOpenGL::drawImageOverlay()
{
    // 2-D data has drawn it over each of its surfaces.
    if (!image || stack.planes.empty() || viewMode == 0)
        return;
    GlPlaneOverlaySink sink;
    image->drawPlaneOverlay3D(overlayXMap(), overlayYMap(), overlayZMap(), sink);
    glDisable(GL_BLEND);
}

void BioImageOpenGL::drawImageOverlay(const HeightSurface& surface)
{
    if (!image)
        return;
    GlPlaneOverlaySink sink;
    image->drawPlaneOverlay3D(overlayXMap(), overlayYMap(surface), overlayZMap(surface), sink);
}

mapT<int64_t, double> BioImageOpenGL::overlayYMap(const HeightSurface& surface) const
{
    // The surface's rows span the region's height from its own top (each channel one region
    // height below the last).
    mapT<int64_t, double> m = overlayYMap();
    m.dest0_ = surface.y.origin;
    return m;
}

mapT<double, double> BioImageOpenGL::overlayZMap(const HeightSurface& surface) const
{
    // The surface stands at its channel's display values, 0 … 255 lifting it by `lift` each.
    const DispLutRecord* r = image && surface.channel >= 0 && surface.channel < 5 ? &image->dispLut[surface.channel]
                                                                                  : nullptr;
    const double lo = r ? r->dispMin : 0, hi = r ? r->dispMax : 0;
    return mapT<double, double>{lo, hi - lo, surface.cells.depth, surface.lift * 255.0};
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
    if (analysing_)
        return 257;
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
    // The particle each channel's browser selected keeps the selection mark through the run,
    // so the result image shows it apart from the others.
    state.selected = browserSelection;
    state.limitParticles = limitParticles;
    state.maxParticles = maxParticles;
    state.minParticleSize = minParticlePixels;
    state.fitPlaneOn = fitPlane;
    // The stack's region and sampling steps; a z reconstruction analyses the planes it shows.
    // Only a range that runs forwards is one of z slices: the stack shows the frames of one that
    // runs backwards, and the browser gives their times, so its particles are found in them.
    state.region = region;
    state.step[0] = step[0];
    state.step[1] = step[1];
    if (image->zCount >= 2 && firstPlane < lastPlane) {
        state.firstPlane = firstPlane;
        state.planeCount = lastPlane - firstPlane + 1;
    } else {
        // A time stack: its data frames (or those of the image's time range), never the dark
        // or background frames, and the frames even of an image with z planes.
        state.timeStack = true;
        std::tie(state.firstPlane, state.planeCount) = view3d::stackSurfaceFrameRange(image, useImageFrameRange);
    }
    state.log = [](const QString& text, bool toFront) {
        if (MyTextEditWindow* w = logWindow())
            w->appendText(toFront, text);
        else
            appendToLog(text);
    };
    state.report = [](const QString& message) { alertNote(QString(), 0, "%@", message); };
    // The passes run on a worker while the progress window keeps events flowing; Cancel or
    // Command-period stops the run, which then leaves no results and opens nothing.
    std::atomic<bool> cancel{false};
    state.stopped = [&cancel] { return cancel.load() || commandPeriodDown(); };
    state.runPasses = [&cancel](const std::function<void()>& passes) {
        runWithProgress(QStringLiteral("Surface Analysis"), passes, &cancel, nullptr, nullptr);
    };
    analysing_ = true;
    const statusT st = analyzeSurfaces(settings, state);
    analysing_ = false;
    // The panel's fields show the thresholds this run took, also those the analysis settings
    // have just stored, and also after a stop: they are the view's thresholds from now on.
    updateParamControls();
    if (st == 0 && state.stopped())
        return 257;
    // A z-stack turns the simple table on; the dialog shows it next time.
    p.simpleMethod = settings.simple;
    // The source image shows the particles' marks of this run at once, not at its next repaint.
    if (st == 0)
        image->redrawView(nullptr);
    return st;
}

double BioImageOpenGL::particleVolume(const view3d::StackSurfaceInfo& info) const
{
    if (!image)
        return 0;
    return particleVolumeUm3(info.voxels, step, image->binning, image->pixelSizeUm, image->zCount,
                             image->stored.zIntervalUm, planeSpacing);
}

double BioImageOpenGL::volumeDepth(double t) const
{
    // The analysed volume holds the frames (or slices) last first: its plane 0 is the stack's
    // back plane and its last plane, the first frame, the front plane, where the marks of the
    // first frame's time lie too.
    const double front = stack.planes.empty() ? 0.0 : stack.planes.front().depth;
    const double back = stack.planes.empty() ? 0.0 : stack.planes.back().depth;
    return back + t * (front - back);
}

std::array<double, 3> BioImageOpenGL::volumeToScene(const view3d::EachStackSurface& s, double x, double y,
                                                    double plane) const
{
    // Voxel i spans i / count … (i + 1) / count of the normalised axis; the normalised axes span
    // the stack's extent, as the fitted planes do.
    const view3d::SceneGeometry& g = stack.geometry;
    const double w = std::max(1, s.dims[0]), h = std::max(1, s.dims[1]), d = std::max(1, s.dims[2]);
    return {g.x.origin + (x + 0.5) / w * g.x.extent, g.y.origin + (y + 0.5) / h * g.y.extent,
            volumeDepth((plane + 0.5) / d)};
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

namespace {

void setMaterial(const float ambient[3], const float diffuse[3], const float specular[3], float shininess, float alpha)
{
    const GLfloat a[4] = {ambient[0], ambient[1], ambient[2], alpha}, d[4] = {diffuse[0], diffuse[1], diffuse[2], alpha},
                  sp[4] = {specular[0], specular[1], specular[2], alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, a);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, d);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, sp);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

void setEmission(bool selected)
{
    const GLfloat normal[4] = {0, 0, 0, 1}, bright[4] = {0.4f, 0.4f, 0.4f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, selected ? bright : normal);
}

// Two lights placed in the scene's frame, a grey ambient light over all.
void setSurfaceLights()
{
    const GLfloat p0[4] = {5, 5, -5, 1}, a0[4] = {1, 1, 1, 1}, d0[4] = {1, 1, 1, 1}, s0[4] = {1, 1, 1, 1};
    const GLfloat p1[4] = {-20, -10, 10, 0}, a1[4] = {0.1f, 0.1f, 0.1f, 0}, d1[4] = {0.6f, 0.6f, 0.6f, 1},
                  s1[4] = {0.4f, 0.4f, 0.4f, 1};
    const GLfloat ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, p0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, a0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, d0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, s0);
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, a1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, d1);
    glLightfv(GL_LIGHT1, GL_SPECULAR, s1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

} // namespace

void BioImageOpenGL::setWireframeState()
{
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glShadeModel(GL_FLAT);
    glColor4us(surfaceColor[0], surfaceColor[1], surfaceColor[2], 65535);
}

std::vector<double> BioImageOpenGL::eventMarkTimes() const
{
    std::vector<double> times;
    if (!image)
        return times;
    const ElOp::EventMarks* marks = nullptr;
    if (ElOp* record = image->packetSource ? image->packetSource->packetRecord() : nullptr)
        marks = &record->eventMarks;
    else
        marks = seqImageCommentMarks(image);
    if (!marks)
        return times;
    // The marks written into the comment (the camera's Mark control, a foreign reader) come
    // first, then the mark objects.
    times = commentMarkTimes(marks);
    for (int64_t i = 0; i < marks->count(); ++i)
        if (const ElOp::EventMark* m = marks->at(i))
            times.push_back(m->time);
    return times;
}

void BioImageOpenGL::drawSurfaces()
{
    if (surfaceResults.empty() || !image)
        return;
    const SceneGeometry& g = stack.geometry;
    const double x0 = g.x.origin, x1 = g.x.origin + g.x.extent, y0 = g.y.origin, y1 = g.y.origin + g.y.extent;
    const double zf = stack.planes.empty() ? 0.0 : stack.planes.front().depth;
    const double zBack = stack.planes.empty() ? 0.0 : stack.planes.back().depth;
    const size_t D = stack.planes.size();
    const double step = D >= 2 ? (zf - zBack) / double(D - 1) : double(planeSpacing) * g.zScale;
    const int dispMode = image->dispMode;
    const bool merge = dispMode == 5;
    const int shown = image->channelCountForMode(-1, -1);
    const bool sideBySide = !merge && shown >= 2;
    const int only = surfaceChannelOfMode(dispMode);
    const double largest = sideBySideLargestSize(g.x.extent, g.y.extent, int64_t(D), step);
    // The marks of a stack of frames (not of a range of z slices): t0 and t1 the times of its
    // front frame and the next.
    std::vector<double> markDepths;
    if (stack.plan.source != StackPlan::Slices) {
        const int64_t first = stack.plan.source == StackPlan::Frames ? stack.plan.first : image->currentFrame;
        markDepths = eventMarkDepths(eventMarkTimes(), image->frameTimeSec(first) * 0.001,
                                     image->frameTimeSec(first + 1) * 0.001, zf, step);
    }
    int drawnShift = 0;
    for (size_t c = 0; c < surfaceResults.size(); ++c) {
        if (only >= 0 && int(c) != only)
            continue;
        const StackSurfaceChannelResult& r = surfaceResults[c];
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        if (sideBySide) {
            // Along the screen's horizontal: undo the turn, move, turn again.
            glRotated(-camera.rotationX, 1, 0, 0);
            glRotated(-camera.rotationY, 0, 1, 0);
            glTranslated(sideBySideShift(drawnShift++, shown, largest), 0, 0);
            glRotated(camera.rotationY, 0, 1, 0);
            glRotated(camera.rotationX, 1, 0, 0);
        }
        const bool decorated = c == 0 || sideBySide;
        if (scaleBars && decorated) {
            glDisable(GL_NORMALIZE);
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            glColor4us(0x6000, 0x6000, 0x6000, 0xCCCC);
            glBegin(GL_LINES);
            glVertex3d(x0, y0, zf);
            glVertex3d(x0, y0, zBack);
            glVertex3d(x0, y0, zf);
            glVertex3d(x0 + g.x.extent * 9 / 99, y0, zf);
            glVertex3d(x0, y0, zf);
            glVertex3d(x0, y0 + g.y.extent * 9 / 99, zf);
            glEnd();
        }
        if (!markDepths.empty() && decorated) {
            glDisable(GL_LIGHTING);
            glColor4us(0x9900, 0x9900, 0, 0x1999);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glBegin(GL_QUADS);
            for (double z : markDepths) {
                glVertex3d(x0, y0, z);
                glVertex3d(x0, y1, z);
                glVertex3d(x1, y1, z);
                glVertex3d(x1, y0, z);
            }
            glEnd();
            glDisable(GL_BLEND);
        }
        drawFittedPlane(r);
        if (r.surface && !r.surface->triangles.empty())
            drawChannelSurfaces(c, r, merge);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_NORMALIZE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void BioImageOpenGL::drawChannelSurfaces(size_t c, const StackSurfaceChannelResult& r, bool merge)
{
    const int32_t chosen = c < browserSelection.size() ? browserSelection[c] : -1;
    const auto* smooth = dynamic_cast<const EachStackSurface_marchingCube*>(r.surface.get());
    const bool vertexNormals = smooth && smooth->normals.size() == r.surface->triangles.size();
    // Normals go from voxel to scene coordinates by the inverse of the axes' scales.
    const auto o = volumeToScene(*r.surface, 0, 0, 0), ex = volumeToScene(*r.surface, 1, 0, 0),
               ey = volumeToScene(*r.surface, 0, 1, 0), ez = volumeToScene(*r.surface, 0, 0, 1);
    const double scale[3] = {ex[0] - o[0], ey[1] - o[1], ez[2] - o[2]};
    // The triangles of each particle the list holds (at most 100: the list numbers of a channel
    // leave room for no more).
    const size_t count = std::min<size_t>(r.particles.size(), 100);
    // Each particle's triangles are one list, compiled at the first scene that shows it; the
    // materials and the highlight are set around the call, so a new selection or colour keeps
    // the lists.
    const int firstList = 20100 + 100 * int(c);
    if (surfaceListSources_.size() <= c)
        surfaceListSources_.resize(c + 1);
    const SurfaceListSource source{surfaceAnalysis_, r.surface.get(), wireframe};
    if (!(surfaceListSources_[c] == source)) {
        for (int k = 0; k < 100; ++k)
            deleteList(firstList + k);
        surfaceListSources_[c] = source;
    }
    std::vector<std::vector<uint32_t>> byParticle(count);
    for (size_t i = 0; i < r.surface->triangles.size(); ++i) {
        const int32_t label = r.surface->triangles[i].particle;
        if (label >= 1 && size_t(label - 1) < count)
            byParticle[size_t(label - 1)].push_back(uint32_t(i));
    }
    bool channelMaterial = false;
    if (wireframe) {
        setWireframeState();
    } else {
        glEnable(GL_NORMALIZE);
        setEmission(false);
        glEnable(GL_LIGHTING);
        setSurfaceLights();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_SMOOTH);
        glPolygonMode(GL_FRONT, GL_FILL);
        glPolygonMode(GL_BACK, GL_FILL);
        if (merge) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        glDisable(GL_COLOR_MATERIAL);
        if (singleColor) {
            const float ambient[3] = {0.1f, 0.1f, 0.1f}, specular[3] = {0.3f, 0.3f, 0.3f};
            const float diffuse[3] = {surfaceColor[0] / 65535.0f, surfaceColor[1] / 65535.0f, surfaceColor[2] / 65535.0f};
            setMaterial(ambient, diffuse, specular, 10, surfaceAlpha);
            channelMaterial = true;
        } else if (merge) {
            const SurfaceMaterial& m = mergeChannelMaterial(int64_t(c));
            setMaterial(m.ambient, m.diffuse, m.specular, m.shininess, surfaceAlpha);
            channelMaterial = true;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        if (!r.particles[k].show || byParticle[k].empty())
            continue;
        if (!wireframe) {
            setEmission(chosen >= 0 && k == size_t(chosen));
            if (!channelMaterial) {
                const SurfaceMaterial& m = surfaceMaterial(int64_t(k));
                setMaterial(m.ambient, m.diffuse, m.specular, m.shininess, 1.0f);
            }
        }
        if (callList(firstList + int(k)))
            continue;
        const ListGuard list(this, firstList + int(k));
        glBegin(GL_TRIANGLES);
        for (uint32_t i : byParticle[k]) {
            const SurfaceTriangle& t = r.surface->triangles[i];
            std::array<double, 3> p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = volumeToScene(*r.surface, t.v[j][0], t.v[j][1], t.v[j][2]);
            if (!vertexNormals && !wireframe) {
                // A voxel face: one normal, in the scene's frame.
                const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                glNormal3d(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]);
            }
            for (int j = 0; j < 3; ++j) {
                if (vertexNormals && !wireframe) {
                    const auto& n = smooth->normals[i][size_t(j)];
                    float sn[3];
                    for (int a = 0; a < 3; ++a)
                        sn[a] = scale[a] != 0.0 ? float(n[size_t(a)] / scale[a]) : n[size_t(a)];
                    glNormal3fv(sn);
                }
                // Outlines show a voxel face as its square: the diagonal its halves share
                // is no edge of the polygon.
                if (wireframe)
                    glEdgeFlag((t.innerEdges >> j & 1) ? GL_FALSE : GL_TRUE);
                glVertex3d(p[j][0], p[j][1], p[j][2]);
            }
        }
        glEnd();
        glEdgeFlag(GL_TRUE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void BioImageOpenGL::drawParticlePaths()
{
    if (!drawParticleTable)
        return;
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glLineWidth(2.0f);
    for (const StackSurfaceChannelResult& r : surfaceResults) {
        // The paths draw the particle table: a run without it has none, measured or not.
        if (!r.run || !r.run->particleTable)
            continue;
        for (const StackSurfaceInfo& info : r.particles) {
            const auto path = particlePath(r, info);
            glBegin(path.size() > 1 ? GL_LINE_STRIP : GL_POINTS);
            for (const auto& p : path)
                glVertex3d(p[0], p[1], p[2]);
            glEnd();
        }
    }
    glLineWidth(1.0f);
}
