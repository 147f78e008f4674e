#include "tracking/view/QDotTracker3DWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "sequence/core/ImageOptionMenu.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/qvStatus.h"
#include "sequence/core/SeqTrackerTool.h"
#include "tracking/QDotColorCoding.h"
#include "tracking/QDotSynapseMap.h"
#include "tracking/QDotTrackOverlay.h"
#include "tracking/QDotTrajectoryTables.h"
#include "tracking/view/QDotColourSelector.h"
#include "tracking/view/QDotDragList.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTextOutDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QDot3DScene sceneOf(const SeqImageOnDisk& image)
{
    // The trajectories' points are in the frame's own pixels, binned as its data is, and the
    // frame plane spans the scene: the scene counts those pixels, so each ball lies over the
    // pixel it was found in whatever the binning.
    return QDot3DScene::of(std::abs(image.fullRect.s.x) / std::max(1, image.binning.x),
                           std::abs(image.fullRect.s.y) / std::max(1, image.binning.y), image.frameCount);
}

// The list's columns: colour dot, label, frames, points, D, synaptic ratio.
constexpr int kColumns[] = {1001, 1002, 1003, 1004, 1005, 1006};

void cube(double r)
{
    const double h = r / 2;
    const double n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    glBegin(GL_QUADS);
    for (const auto& f : n) {
        glNormal3d(f[0], f[1], f[2]);
        // Two axes across the face.
        const int a = f[0] != 0 ? 1 : 0, b = f[2] != 0 ? 1 : 2;
        for (int k = 0; k < 4; ++k) {
            double v[3] = {f[0] * h, f[1] * h, f[2] * h};
            v[a] = (k == 0 || k == 3) ? -h : h;
            v[b] = (k < 2) ? -h : h;
            glVertex3dv(v);
        }
    }
    glEnd();
}

// The first column's marks: the trajectory's colour dot, and the red triangle of a verified
// trajectory (or chunk) whose points share frames.
constexpr int kDotColourRole = Qt::UserRole + 1, kOverlapRole = Qt::UserRole + 2;

class TrajectoryMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != 0)
            return;
        const QRectF cell = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        if (const QVariant dot = index.data(kDotColourRole); dot.isValid()) {
            // 9 x 9 points, centred in the cell.
            painter->setBrush(dot.value<QColor>());
            painter->drawEllipse(QRectF(cell.center().x() - 4.5, cell.center().y() - 4.5, 9, 9));
        }
        if (index.data(kOverlapRole).toBool()) {
            const double x = cell.x(), y = cell.y(), h = cell.height();
            const QPointF corners[3] = {{x + 2, y + 3}, {x + 7, y + h / 2}, {x + 2, y + h - 3}};
            painter->setBrush(QColor(Qt::red));
            painter->drawPolygon(corners, 3);
        }
        painter->restore();
    }
};

// A list row that sorts by the view's comparison of its column: the garbage trajectory last in
// either direction, the synaptic ratio by ratio, the rest as the common list.
class View3DRowItem : public QTreeWidgetItem {
public:
    View3DRowItem(const QDotTrackerT* tracker, const QDotBrowserT* base, int64_t id)
        : tracker_(tracker), base_(base), id_(id)
    {
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const View3DRowItem*>(&other);
        const int column = treeWidget() ? treeWidget()->sortColumn() : -1;
        if (!o || !tracker_ || !base_ || column < 1 || size_t(column) >= std::size(kColumns))
            return QTreeWidgetItem::operator<(other);
        // The garbage trajectory stays under the others whichever way the column runs: sorting
        // downwards the list puts a row first when the other is less, so the garbage is less.
        const bool garbage = inGarbage(), otherGarbage = o->inGarbage();
        if (garbage != otherGarbage)
            return treeWidget()->header()->sortIndicatorOrder() == Qt::DescendingOrder ? garbage : otherGarbage;
        const double c = qdot3DCompare(*tracker_, *base_, id_, o->id_, kColumns[column]);
        return c != 0 ? c < 0 : id_ < o->id_;
    }

private:
    bool inGarbage() const
    {
        const std::vector<QDotBrowserRow>& rows = base_->rows();
        return id_ >= 1 && id_ <= int64_t(rows.size()) && tracker_->garbageSpot >= 0 &&
               rows[size_t(id_ - 1)].spotOrdinal == tracker_->garbageSpot;
    }

    const QDotTrackerT* tracker_;
    const QDotBrowserT* base_;
    int64_t id_;
};

} // namespace

QDotTracker3D::QDotTracker3D(SeqImageOnDisk* img, QDotTrackerT* t) : BioImageOpenGL(img), tracker(t)
{
    viewMode = kTrajectoryView;
    // Straight onto the stack from the front, a little raised: 2.5 scene units away.
    micronsPerUnit = sceneMicronsPerUnit();
    camera.eye[0] = camera.eye[1] = 0;
    camera.eye[2] = float(2.5 * micronsPerUnit);
    camera.rotationY = 0;
    camera.rotationX = -20;
    if (tracker) {
        // The reader may replace what it is given; the tracker's block stays as stored.
        view3d::Record block;
        std::copy(tracker->display.view3d.begin(), tracker->display.view3d.end(), block.begin());
        if (view3d::readI16(block.data(), 0, false) >= 1 && view3d::readI16(block.data(), 2, false) >= 1)
            applyRecord(block.data(), true);
    }
    // The scene spans the whole frame; the region also tells later readers that the camera
    // stored with it is in micrometres.
    if (region.s.x == 0 || region.s.y == 0)
        region = wholeFrame();
}

rectT<int> QDotTracker3D::wholeFrame() const
{
    // In binned pixels, as the image's own 3-D view holds its region.
    if (!image)
        return rectT<int>(0, 0, 1, 1);
    return rectT<int>(0, 0, std::abs(image->fullRect.s.x) / std::max(1, image->binning.x),
                      std::abs(image->fullRect.s.y) / std::max(1, image->binning.y));
}

double QDotTracker3D::sceneMicronsPerUnit() const
{
    // As the image's own 3-D view of the whole frame places it (the frame in unbinned pixels).
    if (!image)
        return 1.0;
    const rectT<int> full(0, 0, std::abs(image->fullRect.s.x), std::abs(image->fullRect.s.y));
    return view3d::sceneGeometry(full, vec2<int>(1, 1), image->pixelSizeUm).micronsPerUnit;
}

QDotTracker3D::~QDotTracker3D()
{
    dropLists();
    if (QDotTracker3DWindow* w = window_.data()) {
        w->detach();
        // From inside the window's own close event the window goes once the event is done.
        if (w->closing()) {
            w->hide();
            w->deleteLater();
        } else {
            delete w;
        }
    }
}

statusT QDotTracker3D::applyRecord(uint8_t* record, bool nativeOrder)
{
    const bool sw = !nativeOrder;
    const bool camera3d = view3d::readI16(record, 0, sw) >= 1 && view3d::readI16(record, 2, sw) >= 1;
    const statusT st = BioImageOpenGL::applyRecord(record, nativeOrder);
    viewMode = kTrajectoryView;
    axes = true;
    micronsPerUnit = sceneMicronsPerUnit();
    // The camera is in micrometres. A block without a region was written by a view that kept
    // it in scene units: those are turned into micrometres, so the view looks as it was left.
    if (camera3d && (region.s.x == 0 || region.s.y == 0)) {
        for (int k = 0; k < 3; ++k) {
            camera.eye[k] = float(double(camera.eye[k]) * micronsPerUnit);
            camera.lookAt[k] = float(double(camera.lookAt[k]) * micronsPerUnit);
        }
        region = wholeFrame();
    }
    return st;
}

statusT QDotTracker3D::openWindow(const rectT<double>* frame)
{
    dropLists();
    const bool made = !window_;
    if (made)
        window_ = new QDotTracker3DWindow(this);
    // A frame given, else (for a window made now) the frame stored with the view, when the
    // window fits it and it lies on a screen; else the window keeps its own placement.
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.push_back(s->availableGeometry());
    const QSize least = window_->minimumSize().expandedTo(window_->minimumSizeHint());
    QRect place;
    bool placed = false;
    if (frame && qdotUsableFrame(*frame, least, screens, &place))
        placed = true;
    else if (made && qdotUsableFrame(savedFrame, least, screens, &place))
        placed = true;
    if (placed) {
        window_->setGeometry(place);
        // The frame it was given is where it opens.
        placementNS::leaveInPlace(window_);
    }
    viewFlags |= kOpen;
    window_->show();
    window_->raise();
    redisplay(false);
    return 0;
}

void QDotTracker3D::closeView()
{
    dropLists();
    if (window_) {
        savedFrame = liveFrame();
        window_->hide();
    }
    viewFlags = 0;
}

statusT QDotTracker3D::redisplay(bool immediate)
{
    if (window_ && window_->view()) {
        if (immediate)
            window_->view()->repaint();
        else
            window_->view()->update();
    }
    return 0;
}

rectT<double> QDotTracker3D::liveFrame() const
{
    if (window_ && window_->isVisible()) {
        const QRect f = window_->geometry();
        return rectT<double>(f.x(), f.y(), f.width(), f.height());
    }
    return savedFrame;
}

statusT QDotTracker3D::doCommand(int64_t code, const BioImage* about)
{
    if ((code != 31037 && code != 31040) || !image || about != static_cast<const BioImage*>(image))
        return kErrNotSupported;
    // Dragging the colour-table belt renders the frame over and over: the planes wait for its
    // end. The view's own render of the frame changes nothing it shows.
    if (image->dispRangeDragging || rendering_)
        return kErrNotSupported;
    deleteList(kFrameList);
    deleteList(kSynapseList);
    if (code == 31040 || (viewFlags & kOpen))
        redisplay(false);
    return 0;
}

bool QDotTracker3D::hasList(int id) const { return nameOf(id) != 0; }

std::vector<int> QDotTracker3D::listIds() const
{
    std::vector<int> ids;
    for (const CompiledList& l : lists_)
        ids.push_back(l.id);
    return ids;
}

unsigned QDotTracker3D::nameOf(int id) const
{
    for (const CompiledList& l : lists_)
        if (l.id == id)
            return l.name;
    return 0;
}

namespace {

void deleteCompiled(const QDotTracker3D::CompiledList& l)
{
    glDeleteLists(l.name, 1);
    if (!l.textures.empty())
        glDeleteTextures(GLsizei(l.textures.size()), l.textures.data());
}

} // namespace

void QDotTracker3D::deleteList(int id)
{
    // The planes' list calls the plane lists by their GL names: it goes with either of them.
    if (id == kFrameList || id == kSynapseList)
        deleteList(kPlanesList);
    auto it = std::find_if(lists_.begin(), lists_.end(), [id](const CompiledList& l) { return l.id == id; });
    if (it == lists_.end())
        return;
    const CompiledList gone = std::move(*it);
    lists_.erase(it);
    QOpenGLWidget* v = window_ ? window_->view() : nullptr;
    if (!v || !v->context() || !v->context()->isValid())
        return;
    // Inside a paint the context is current already and must stay so for the rest of it.
    if (QOpenGLContext::currentContext() == v->context()) {
        deleteCompiled(gone);
        return;
    }
    v->makeCurrent();
    deleteCompiled(gone);
    v->doneCurrent();
}

void QDotTracker3D::dropLists()
{
    while (!lists_.empty())
        deleteList(lists_.back().id);
}

void QDotTracker3D::contextGone()
{
    // Called with the old context current: its lists are deleted there and compiled again in
    // the context that follows.
    for (const CompiledList& l : lists_)
        deleteCompiled(l);
    lists_.clear();
}

QDot3DScene QDotTracker3D::scene() const
{
    return image ? sceneOf(*image) : QDot3DScene::of(1, 1, 1);
}

view3d::Mat4 QDotTracker3D::mvp() const
{
    return view3d::multiply(view3d::perspective(60.0, 1.0, 0.01, 50.0),
                            view3d::sceneModelView(camera.eye, camera.lookAt, micronsPerUnit, camera.rotationY,
                                                   camera.rotationX));
}

void QDotTracker3D::drawScene(int width, int height)
{
    glViewport(0, 0, std::max(width, 1), std::max(height, 1));
    glClearColor(backgroundColor[0] / 65535.0f, backgroundColor[1] / 65535.0f, backgroundColor[2] / 65535.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!(viewFlags & kOpen) || !image || !tracker)
        return;
    viewFlags &= ~kDrawn;
    micronsPerUnit = sceneMicronsPerUnit();
    const QDot3DScene sc = scene();
    glMatrixMode(GL_PROJECTION);
    const view3d::Mat4 proj = view3d::perspective(60.0, 1.0, 0.01, 50.0);
    glLoadMatrixd(proj.data());
    glMatrixMode(GL_MODELVIEW);
    const view3d::Mat4 mv =
        view3d::sceneModelView(camera.eye, camera.lookAt, micronsPerUnit, camera.rotationY, camera.rotationX);
    glLoadMatrixd(mv.data());
    if (drawPlanes(sc) == 0)
        drawTrajectories(sc);
    glFlush();
    viewFlags |= kDrawn;
}

namespace {

// The drawing state of the planes: unlit, filled, depth-tested.
void planeState()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_FLAT);
}

} // namespace

statusT QDotTracker3D::drawPlanes(const QDot3DScene& sc)
{
    if (listsDisabled) {
        planeState();
        return drawOverlays(sc);
    }
    if (const GLuint name = nameOf(kPlanesList)) {
        glCallList(name);
        return 0;
    }
    // A list cannot be compiled inside another: the plane lists are compiled first, then the
    // planes' list that calls them.
    if (const statusT st = drawOverlays(sc); st != 0)
        return st;
    CompiledList made;
    made.id = kPlanesList;
    made.name = glGenLists(1);
    if (made.name == 0) {
        planeState();
        for (int id : {kFrameList, kSynapseList})
            if (const GLuint plane = nameOf(id))
                glCallList(plane);
        return 0;
    }
    glNewList(made.name, GL_COMPILE_AND_EXECUTE);
    planeState();
    for (int id : {kFrameList, kSynapseList})
        if (const GLuint plane = nameOf(id))
            glCallList(plane);
    glEndList();
    lists_.push_back(std::move(made));
    return 0;
}

void QDotTracker3D::drawPlaneList(int id, int width, int height, const std::vector<uint8_t>& rgba, double z,
                                  const QDot3DScene& sc, bool blend)
{
    if (!listsDisabled && nameOf(id) != 0)
        return;
    // The program's views share their lists (one share group): each view takes names of its
    // own for its lists, so two views never draw or drop each other's planes. The tiles' pixels
    // go into texture objects of the list's own; the list binds them and draws the quads.
    const std::vector<view3d::OverlayTile> tiles = view3d::overlayTiles(width, height);
    CompiledList made;
    made.id = id;
    made.textures.assign(tiles.size(), 0);
    if (!made.textures.empty())
        glGenTextures(GLsizei(made.textures.size()), made.textures.data());
    std::vector<uint8_t> tile(size_t(view3d::kOverlayTileSize) * view3d::kOverlayTileSize * 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const view3d::OverlayTile& t = tiles[i];
        std::fill(tile.begin(), tile.end(), uint8_t(0));
        for (int r = 0; r < t.rows; ++r)
            std::memcpy(tile.data() + size_t(r) * view3d::kOverlayTileSize * 4,
                        rgba.data() + (size_t(t.y + r) * size_t(width) + size_t(t.x)) * 4, size_t(t.columns) * 4);
        glBindTexture(GL_TEXTURE_2D, made.textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, view3d::kOverlayTileSize, view3d::kOverlayTileSize, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, tile.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Compiled only: the planes' list draws it. With lists disabled, drawn at once.
    if (!listsDisabled) {
        made.name = glGenLists(1);
        ++compiled_;
    }
    if (made.name != 0)
        glNewList(made.name, GL_COMPILE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    const double x0 = sc.x.origin, xe = sc.x.extent, y0 = sc.y.origin, ye = sc.y.extent;
    const double w = std::max(width, 1), h = std::max(height, 1);
    for (size_t i = 0; i < tiles.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, made.textures[i]);
        drawOverlayTileQuad(tiles[i], w, h, x0, xe, y0, ye, z);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (made.name != 0) {
        glEndList();
        lists_.push_back(std::move(made));
    } else if (!made.textures.empty()) {
        glDeleteTextures(GLsizei(made.textures.size()), made.textures.data());
    }
}

bool QDotTracker3D::shownFrame(std::vector<uint8_t>* rgba, int* width, int* height)
{
    // The display buffer holds the frame as the window renders it (display mode, ranges, colour
    // tables); rendered here when it is out of date, as the window's next paint would.
    auto fits = [this] {
        const int64_t n = int64_t(std::abs(image->imageRect.s.x)) * std::abs(image->imageRect.s.y);
        return n > 0 && image->dispRgb32.count() == n;
    };
    if (image->dispBufferStale || !fits()) {
        rendering_ = true;
        const statusT st = image->renderFrameForTracks(-1, nullptr);
        rendering_ = false;
        if (st != 0)
            return false;
    }
    if (!fits())
        return false;
    *width = std::abs(image->imageRect.s.x);
    *height = std::abs(image->imageRect.s.y);
    rgba->resize(size_t(*width) * size_t(*height) * 4);
    const uint32_t* px = image->dispRgb32.data();
    for (size_t k = 0, n = size_t(*width) * size_t(*height); k < n; ++k) {
        (*rgba)[4 * k] = uint8_t(px[k] >> 16);
        (*rgba)[4 * k + 1] = uint8_t(px[k] >> 8);
        (*rgba)[4 * k + 2] = uint8_t(px[k]);
        (*rgba)[4 * k + 3] = 255;
    }
    return true;
}

statusT QDotTracker3D::drawOverlays(const QDot3DScene& sc)
{
    QDotTrackerT* t = tracker;
    const QDotTrackerT::View3DState& v = t->view3d;
    if (v.showFramePlane) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        // The frame as the image window shows it; without a rendered frame, channel 0 in its
        // display range as grey.
        if (!hasList(kFrameList) && !shownFrame(&rgba, &w, &h)) {
            const int32_t one[2] = {1, 1};
            view3d::PlaneBytes p;
            const rectT<int> region(0, 0, image->fullRect.s.x, image->fullRect.s.y);
            if (const statusT st = view3d::planeBytes(image, image->currentFrame, 0, image->currentZslice(), region,
                                                      one, &p);
                st != 0)
                return st;
            w = p.width;
            h = p.height;
            rgba.resize(size_t(w) * size_t(h) * 4);
            for (size_t k = 0; k < p.bytes.size() && 4 * k + 3 < rgba.size(); ++k) {
                rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = p.bytes[k];
                rgba[4 * k + 3] = 255;
            }
        }
        drawPlaneList(kFrameList, w, h, rgba, sc.depth(double(image->currentFrame)), sc, false);
    }
    if (v.showSynapses && !t->synapseMask.empty() &&
        t->synapseMask.size() == size_t(std::max(0, t->synapseMaskW)) * size_t(std::max(0, t->synapseMaskH))) {
        std::vector<uint8_t> rgba;
        if (!hasList(kSynapseList)) {
            // Synapses in the first synapse colour, the rest clear.
            const uint16_t* c = t->display.synCol.colours[0];
            rgba.assign(t->synapseMask.size() * 4, 0);
            for (size_t k = 0; k < t->synapseMask.size(); ++k)
                if (t->synapseMask[k] != 0) {
                    for (int j = 0; j < 3; ++j)
                        rgba[4 * k + size_t(j)] = uint8_t(c[j] >> 8);
                    rgba[4 * k + 3] = 160;
                }
        }
        // Below the first frame.
        drawPlaneList(kSynapseList, t->synapseMaskW, t->synapseMaskH, rgba, sc.depth(-10), sc, true);
    }
    return 0;
}

statusT QDotTracker3D::drawTrajectories(const QDot3DScene& scene)
{
    if (viewMode != kTrajectoryView)
        return 256;
    QDotTrackerT* t = tracker;
    glEnable(GL_NORMALIZE);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT, GL_FILL);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    const GLfloat pos0[4] = {5, 5, -5, 1}, one[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
    glLightfv(GL_LIGHT0, GL_SPECULAR, one);
    glLightfv(GL_LIGHT0, GL_AMBIENT, one);
    const GLfloat pos1[4] = {-20, -10, 10, 0}, d1[4] = {0.6f, 0.6f, 0.6f, 1}, s1[4] = {0.4f, 0.4f, 0.4f, 1},
                  a1[4] = {0.1f, 0.1f, 0.1f, 0};
    glLightfv(GL_LIGHT1, GL_POSITION, pos1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, d1);
    glLightfv(GL_LIGHT1, GL_SPECULAR, s1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, a1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const GLfloat model[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const GLfloat none[4] = {0, 0, 0, 0}, lit[4] = {0.4f, 0.4f, 0.4f, 1}, lit2[4] = {0.7f, 0.7f, 0.7f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    const double r = scene.radius(false);
    // One ball, moved to every point.
    static std::vector<std::array<float, 3>> strip;
    static double stripR = -1;
    static int stripSides = -1;
    if (r != stripR || scene.sides() != stripSides) {
        strip = qdotBallStrip(r, scene.sides());
        stripR = r;
        stripSides = scene.sides();
    }
    const size_t band = size_t(2 * (stripSides + 1));
    const QDotTrackerT::View3DState& v = t->view3d;
    for (size_t s = 0; s < t->spots.size(); ++s) {
        if (!qdot3DShows(*t, int64_t(s)))
            continue;
        const QDotMaterial m = qdotMaterialOfSpot(*t, int64_t(s) == t->garbageSpot ? -1 : int64_t(s));
        glMaterialfv(GL_FRONT, GL_AMBIENT, m.ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, m.diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, m.specular);
        glMaterialf(GL_FRONT, GL_SHININESS, m.shininess);
        const bool currentSpot = int32_t(s) == v.currentSpot;
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, currentSpot ? lit : none);
        const std::vector<segmentT>& chunks = t->spots[s].segments;
        for (size_t g = 0; g < chunks.size(); ++g) {
            const bool currentChunk = currentSpot && int32_t(g) == v.currentSegment;
            if (currentChunk)
                glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, lit2);
            for (const CoordT& c : chunks[g].points) {
                const std::array<double, 3> p = scene.position(c);
                glPushMatrix();
                glTranslated(p[0], p[1], p[2]);
                if (c.kind & 4) {
                    cube(r);
                } else {
                    for (size_t b = 0; b + band <= strip.size(); b += band) {
                        glBegin(GL_TRIANGLE_STRIP);
                        for (size_t k = b; k < b + band; ++k) {
                            glNormal3fv(strip[k].data());
                            glVertex3fv(strip[k].data());
                        }
                        glEnd();
                    }
                }
                glPopMatrix();
            }
            if (currentChunk)
                glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, lit);
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    }
    if (!axes)
        return 0;
    // The axes from the origin corner: x, y and the frames.
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glColor3us(0x6000, 0x6000, 0x6000);
    const double x0 = scene.x.origin, x1 = scene.x.origin + scene.x.extent;
    const double y0 = scene.y.origin, y1 = scene.y.origin + scene.y.extent;
    const double z0 = scene.depth(0), z1 = scene.depth(double(scene.frames));
    glBegin(GL_LINES);
    glVertex3d(x0, y0, z0);
    glVertex3d(x1, y0, z0);
    glVertex3d(x0, y0, z0);
    glVertex3d(x0, y1, z0);
    glVertex3d(x0, y0, z0);
    glVertex3d(x0, y0, z1);
    const double mx = x0 + (x1 - x0) * 9 / 99, my = y0 + (y1 - y0) * 9 / 99;
    glVertex3d(mx, y0, z0);
    glVertex3d(mx, y0 + (y1 - y0) * 0.02, z0);
    glVertex3d(x0, my, z0);
    glVertex3d(x0 + (x1 - x0) * 0.02, my, z0);
    glEnd();
    return 0;
}

QDotTracker3DView::QDotTracker3DView(QDotTracker3D* gl, QDotTracker3DWindow* owner, QWidget* parent)
    : BioImage3Dview(gl, parent), gl3d_(gl), owner_(owner)
{
    setObjectName(QStringLiteral("openglView"));
    setMinimumSize(300, 300);
}

view3d::Mat4 QDotTracker3DView::mvp() const { return gl3d_ ? gl3d_->mvp() : view3d::identity(); }

void QDotTracker3DView::dropPlanes()
{
    if (!gl3d_)
        return;
    gl3d_->deleteList(QDotTracker3D::kFrameList);
    gl3d_->deleteList(QDotTracker3D::kSynapseList);
    update();
}

bool QDotTracker3DView::planesStale() const { return !gl3d_ || !gl3d_->hasList(QDotTracker3D::kFrameList); }

void QDotTracker3DView::initializeGL()
{
    BioImage3Dview::initializeGL();   // the base view's own textures and lists go with the context
    // A context made anew (the first, or one Qt made after the view moved to another window)
    // holds none of the lists compiled before.
    if (gl3d_)
        gl3d_->contextGone();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { contextGoing(); });
}

void QDotTracker3DView::contextGoing()
{
    if (!gl3d_)
        return;
    makeCurrent();
    gl3d_->contextGone();
    doneCurrent();
}

void QDotTracker3DView::mousePressEvent(QMouseEvent* e)
{
    if (!gl3d_)
        return;
    const QPointF p = e->position();
    if (e->button() == Qt::LeftButton &&
        owner_->pick(p.x(), height() - p.y(), (e->modifiers() & Qt::AltModifier) != 0))
        return;
    BioImage3Dview::mousePressEvent(e);
}

void QDotTracker3DView::wheelEvent(QWheelEvent* e)
{
    QDotTrackerT* t = gl3d_ ? owner_->tracker() : nullptr;
    const int delta = e->angleDelta().y() / 120;
    if (t && delta != 0 && owner_->image() &&
        qdot3DZoom(*t, sceneOf(*owner_->image()), double(delta), gl3d_->micronsPerUnit, gl3d_->camera.eye,
                   gl3d_->camera.lookAt)) {
        gl3d_->redisplay(false);
        return;
    }
    BioImage3Dview::wheelEvent(e);
}

QDotTracker3DWindow::QDotTracker3DWindow(QDotTracker3D* gl) : QWidget(nullptr, Qt::Window), gl_(gl), image_(gl->image)
{
    setObjectName(QStringLiteral("BioImage3DWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Qdot3D"));
    auto* layout = new QHBoxLayout(this);
    // Without OpenGL (the headless platform) the window keeps its list and controls; the view
    // stays out of it, unshown, so the window needs no GL composition.
    static const bool canDraw = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    view_ = new QDotTracker3DView(gl, this, canDraw ? this : nullptr);
    if (canDraw)
        layout->addWidget(view_, 1);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("qdotParamBox"));
    box->setFixedWidth(gl->panelHeight());
    auto* col = new QVBoxLayout(box);
    auto* dragList = new QDotDragList(box);
    list_ = dragList;
    // Rows dragged onto the list's empty area go to the garbage trajectory (this list's only).
    dragList->dragPayload = [this] {
        QDotTrackerT* t = tracker();
        if (!t)
            return QByteArray();
        if (!browser_ || browser_->tracker() != t)
            browser_ = std::make_unique<QDotBrowserT>(t);
        browser_->refresh();
        std::vector<int64_t> ids;
        for (QTreeWidgetItem* item : list_->selectedItems())
            ids.push_back(item->data(0, Qt::UserRole).toLongLong() + 1);
        return browser_->dragData(ids);
    };
    dragList->droppedOnEmpty = [this](const QByteArray& data) {
        QDotTrackerT* t = tracker();
        if (!t || !browser_ || browser_->tracker() != t)
            return false;
        browser_->refresh();
        browser_->shiftHeld = qdotTrajectoryListShiftNow;
        if (!browser_->acceptDrop(data, 0)) {
            // Rows moved before a stop are shown where they went.
            if (browser_->discardMoved) {
                t->view3d.currentSpot = t->view3d.currentSegment = t->view3d.currentPoint = -1;
                refreshQDotViews(image_);
            }
            return false;
        }
        t->view3d.currentSpot = t->view3d.currentSegment = t->view3d.currentPoint = -1;
        refreshQDotViews(image_);
        return true;
    };
    list_->setObjectName(QStringLiteral("1000"));
    list_->setItemDelegateForColumn(0, new TrajectoryMarkDelegate(list_));
    list_->setHeaderLabels({QString(), QStringLiteral("#"), QStringLiteral("frames"), QStringLiteral("n"),
                            QStringLiteral("D"), QStringLiteral("syn %")});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setDefaultSectionSize(44);
    list_->sortByColumn(1, Qt::AscendingOrder);
    col->addWidget(list_, 1);
    auto button = [&](int tag, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), box);
        b->setObjectName(QString::number(tag));
        controls_[tag] = b;
        connect(b, &QPushButton::clicked, this, [this, tag] { action(tag); });
        return b;
    };
    auto check = [&](int tag, const char* text, bool on) {
        auto* c = new QCheckBox(QString::fromLatin1(text), box);
        c->setObjectName(QString::number(tag));
        c->setChecked(on);
        controls_[tag] = c;
        connect(c, &QCheckBox::clicked, this, [this, tag] { action(tag); });
        return c;
    };
    const QDotTrackerT::View3DState& v = tracker()->view3d;
    auto* row1 = new QHBoxLayout;
    row1->addWidget(button(1001, "text report..."));
    row1->addWidget(button(1002, "synapse image..."));
    col->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(check(1003, "verified", v.showVerified));
    row2->addWidget(check(1004, "unverified", v.showUnverified));
    row2->addWidget(button(1005, "unverify"));
    col->addLayout(row2);
    auto* row3 = new QHBoxLayout;
    row3->addWidget(check(1006, "frame", v.showFramePlane));
    row3->addWidget(check(1007, "synapses", v.showSynapses));
    row3->addWidget(check(1010, "colour by D", v.colourByD));
    col->addLayout(row3);
    auto* method = new QComboBox(box);
    method->setObjectName(QStringLiteral("1008"));
    controls_[1008] = method;
    connect(method, &QComboBox::activated, this, [this] { action(1008); });
    auto* row4 = new QHBoxLayout;
    row4->addWidget(method);
    row4->addWidget(button(1011, "colours..."));
    col->addLayout(row4);
    auto* message = new QLineEdit(box);
    message->setObjectName(QStringLiteral("1009"));
    message->setReadOnly(true);
    controls_[1009] = message;
    col->addWidget(message);
    layout->addWidget(box);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, [this] { contextMenu(); });
    // The trajectories and chunks keep whether their rows are open across rebuilds.
    auto keepExpanded = [this](QTreeWidgetItem* item, uint8_t open) {
        const qlonglong i = item->data(0, Qt::UserRole).toLongLong();
        if (QDotTrackerT* t = tracker(); t && i >= 0 && size_t(i) < rows_.size()) {
            const QDotBrowserRow& r = rows_[size_t(i)];
            if (r.segmentOrdinal < 0)
                t->spots[size_t(r.spotOrdinal)].expanded = open;
            else
                t->spots[size_t(r.spotOrdinal)].segments[size_t(r.segmentOrdinal)].flags = open;
        }
    };
    connect(list_, &QTreeWidget::itemExpanded, this, [this, keepExpanded](QTreeWidgetItem* item) {
        keepExpanded(item, 1);
        // The outline holds the rows of open items only: a row opened for the first time gets
        // its children from a rebuild, once the list is done opening it.
        if (item->childCount() == 0)
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    connect(list_, &QTreeWidget::itemCollapsed, this, [keepExpanded](QTreeWidgetItem* item) { keepExpanded(item, 0); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        const qlonglong i = item->data(0, Qt::UserRole).toLongLong();
        QDotTrackerT* t = tracker();
        if (!t || i < 0 || size_t(i) >= rows_.size())
            return;
        const QDotBrowserRow r = rows_[size_t(i)];
        QDotTrackerT::View3DState& v = t->view3d;
        if (v.currentSpot == r.spotOrdinal && v.currentSegment == r.segmentOrdinal) {
            // A second look at the current chunk lets it go: nothing is current any more.
            v.currentSpot = v.currentSegment = v.currentPoint = -1;
            item->setSelected(false);
            if (gl_)
                gl_->dropLists();
            view_->update();
        } else {
            list_->clearSelection();
            list_->setCurrentItem(item);
            item->setSelected(true);
        }
        // The colour is the trajectory's: only its own row opens the selector.
        if (column != 0 || r.segmentOrdinal >= 0)
            return;
        const int32_t spot = r.spotOrdinal;
        if (runQDotColourSelector(*t, spot == t->garbageSpot ? -1 : spot, this, [this] { view_->update(); }) == 0)
            refreshQDotViews(image_);
    });
    setupParamBox();
    resize(800, 520);
}

QDotTracker3DWindow::~QDotTracker3DWindow()
{
    // The lists go with the view's context; the view object stays with its tracker.
    if (gl_) {
        gl_->dropLists();
        gl_->viewFlags = 0;
    }
    if (!view_->parent())
        delete view_;
}

void QDotTracker3DWindow::detach()
{
    gl_ = nullptr;
    view_->detach();
    rows_.clear();
    browser_.reset();
}

QDotTrackerT* QDotTracker3DWindow::tracker() const
{
    return gl_ ? gl_->tracker : nullptr;
}

QWidget* QDotTracker3DWindow::control(int tag) const
{
    auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

void QDotTracker3DWindow::setupParamBox()
{
    QDotTrackerT* t = tracker();
    auto* method = static_cast<QComboBox*>(controls_[1008]);
    const int n = t->params.msdFitPoints - 1;
    method->clear();
    method->addItem(QString::asprintf("D(2-%d) w/o D(0)", n), 1000);
    method->addItem(QString::asprintf("D(2-%d) w/ D(0)", n), 1001);
    method->addItem(QString::asprintf("D(1-%d) w/o D(0)", n), 200);
    method->setCurrentIndex(std::max(0, method->findData(qlonglong(t->params.dMethod))));
    static_cast<QLineEdit*>(controls_[1009])->clear();
    controls_[1007]->setEnabled(!t->synapseMask.empty());
}

void QDotTracker3DWindow::action(int tag)
{
    QDotTrackerT* t = tracker();
    if (!t)
        return;
    QDotTrackerT::View3DState& v = t->view3d;
    auto checked = [&](int k) { return static_cast<QCheckBox*>(controls_[k])->isChecked(); };
    switch (tag) {
    case 1001: {
        // The trajectories in the order the list shows them, their chunks by its sort column.
        std::vector<int32_t> order;
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            const qlonglong row = list_->topLevelItem(i)->data(0, Qt::UserRole).toLongLong();
            if (row >= 0 && size_t(row) < rows_.size() && rows_[size_t(row)].segmentOrdinal < 0)
                order.push_back(rows_[size_t(row)].spotOrdinal);
        }
        const int column = list_->sortColumn();
        std::vector<QDotReportSort> sorts;
        if (column >= 0 && size_t(column) < std::size(kColumns))
            sorts.push_back({kColumns[column], list_->header()->sortIndicatorOrder() == Qt::DescendingOrder});
        runQDotTextOutDialog(image_, order, false, this, sorts);
        return;
    }
    case 1002:
        // The synapse image, then the drawer with its map beside the image window.
        chooseQDotSynapseImage(image_, qdotImageWindowOf() ? qdotImageWindowOf()(image_) : nullptr);
        setupParamBox();
        gl_->dropLists();
        rebuild();
        return;
    case 1003:
    case 1004:
        v.singleSpot = false;
        v.showVerified = checked(1003);
        v.showUnverified = checked(1004);
        t->lasso.clear();
        refreshQDotViews(image_);
        return;
    case 1005:
        if (v.currentSpot >= 0 && size_t(v.currentSpot) < t->spots.size())
            t->spots[size_t(v.currentSpot)].verified = 0;
        refreshQDotViews(image_);
        return;
    case 1006:
    case 1007:
        if (tag == 1006)
            v.showFramePlane = checked(1006);
        else
            v.showSynapses = checked(1007);
        // The common redraw: every plane compiled anew, the view and the image drawn again.
        gl_->dropLists();
        gl_->redisplay(false);
        image_->dispBufferStale = true;
        image_->redrawImageView();
        return;
    case 1008: {
        const int64_t m = static_cast<QComboBox*>(controls_[1008])->currentData().toLongLong();
        if (m >= 1 && m != t->params.dMethod) {
            t->params.dMethod = m;
            refreshQDotViews(image_);
        }
        return;
    }
    case 1010:
        v.colourByD = checked(1010);
        image_->dispBufferStale = true;
        image_->redrawImageView();
        return;
    case 1011:
        if (runQDotColourSelector(*t, -2, this, [this] { view_->update(); }) == 0)
            refreshQDotViews(image_);
        return;
    default:
        return;
    }
}

void QDotTracker3DWindow::rebuild()
{
    QDotTrackerT* t = tracker();
    if (!t)
        return;
    rebuilding_ = true;
    const QSignalBlocker block(list_);
    list_->setSortingEnabled(false);
    list_->clear();
    if (!browser_ || browser_->tracker() != t)
        browser_ = std::make_unique<QDotBrowserT>(t);
    browser_->refresh();
    rows_ = browser_->rows();
    QDotTrackerT::View3DState& state = t->view3d;
    if (state.currentSpot >= int32_t(t->spots.size()))
        state.currentSpot = state.currentSegment = state.currentPoint = -1;
    const QDot3DOutline outline = qdot3DOutline(*t, rows_);
    std::map<int64_t, QTreeWidgetItem*> items;
    const QDotTrackerT::View3DState& v = t->view3d;
    QTreeWidgetItem* current = nullptr;
    for (const auto& [id, parent] : outline.items) {
        const QDotBrowserRow& r = rows_[size_t(id - 1)];
        auto* item = new View3DRowItem(t, browser_.get(), id);
        item->setData(0, Qt::UserRole, qlonglong(id - 1));
        for (size_t c = 1; c < std::size(kColumns); ++c) {
            QString text;
            if (!qdot3DItemText(*t, r, kColumns[c], &text))
                browser_->itemText(id, kColumns[c], &text);
            item->setText(int(c), text);
        }
        if (r.segmentOrdinal < 0) {
            uint16_t rgb[3];
            qdotTrajectoryColour(*t, r.spotOrdinal == t->garbageSpot ? -1 : r.spotOrdinal, rgb);
            item->setData(0, kDotColourRole, QColor::fromRgba64(rgb[0], rgb[1], rgb[2]));
        }
        // Trajectory and chunk rows open to their chunks and points.
        if (r.pointIndex < 0)
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        const spotT& s = t->spots[size_t(r.spotOrdinal)];
        const bool chunkOverlap = r.segmentOrdinal >= 0 && size_t(r.segmentOrdinal) < s.segments.size() &&
                                  s.segments[size_t(r.segmentOrdinal)].flag2;
        if (s.verified && s.overlap && (r.segmentOrdinal < 0 || chunkOverlap))
            item->setData(0, kOverlapRole, true);
        if (parent == 0)
            list_->addTopLevelItem(item);
        else if (items.count(parent))
            items[parent]->addChild(item);
        items[id] = item;
        if (r.spotOrdinal == v.currentSpot && r.segmentOrdinal == v.currentSegment && r.pointIndex == v.currentPoint)
            current = item;
    }
    for (auto& [id, item] : items) {
        const QDotBrowserRow& r = rows_[size_t(id - 1)];
        const spotT& s = t->spots[size_t(r.spotOrdinal)];
        if (r.segmentOrdinal < 0 ? s.expanded != 0
                                 : size_t(r.segmentOrdinal) < s.segments.size() && r.pointIndex < 0 &&
                                       s.segments[size_t(r.segmentOrdinal)].flags)
            item->setExpanded(true);
    }
    list_->setSortingEnabled(true);
    if (current) {
        current->setSelected(true);
        list_->scrollToItem(current);
    }
    controls_[1005]->setEnabled(v.currentSpot >= 0 && size_t(v.currentSpot) < t->spots.size() &&
                                t->spots[size_t(v.currentSpot)].verified);
    // The synapse plane follows the map, which the drawer builds and discards.
    controls_[1007]->setEnabled(!t->synapseMask.empty());
    static_cast<QCheckBox*>(controls_[1003])->setChecked(v.showVerified);
    static_cast<QCheckBox*>(controls_[1004])->setChecked(v.showUnverified);
    if (!outline.message.isEmpty())
        QApplication::beep();
    static_cast<QLineEdit*>(controls_[1009])->setText(outline.message);
    rebuilding_ = false;
    if (gl_->viewFlags & BioImage3D::kOpen)
        gl_->dropLists();
    gl_->redisplay(false);
}

void QDotTracker3DWindow::selectionChanged()
{
    QDotTrackerT* t = tracker();
    if (!t || rebuilding_)
        return;
    QDotTrackerT::View3DState& v = t->view3d;
    const QList<QTreeWidgetItem*> sel = list_->selectedItems();
    if (!sel.isEmpty()) {
        const qlonglong i = sel.front()->data(0, Qt::UserRole).toLongLong();
        if (i >= 0 && size_t(i) < rows_.size()) {
            const QDotBrowserRow& r = rows_[size_t(i)];
            v.currentSpot = r.spotOrdinal;
            v.currentSegment = r.segmentOrdinal;
            v.currentPoint = r.pointIndex;
            qdotShowPointRowFrame(image_, *t, r, false);
        }
    } else {
        v.currentSpot = v.currentSegment = v.currentPoint = -1;
    }
    controls_[1005]->setEnabled(v.currentSpot >= 0 && size_t(v.currentSpot) < t->spots.size() &&
                                t->spots[size_t(v.currentSpot)].verified);
    if (!sel.isEmpty())
        gl_->dropLists();
    gl_->redisplay(false);
    image_->dispBufferStale = true;
    image_->redrawImageView();
}

void qdotShowPointRowFrame(SeqImageOnDisk* image, const QDotTrackerT& tracker, const QDotBrowserRow& row, bool drawerRuns)
{
    if (!image || row.pointIndex < 0 || row.segmentOrdinal < 0 || row.spotOrdinal < 0 ||
        size_t(row.spotOrdinal) >= tracker.spots.size())
        return;
    const spotT& s = tracker.spots[size_t(row.spotOrdinal)];
    const std::vector<segmentT>& runs = drawerRuns ? s.segments2 : s.segments;
    if (size_t(row.segmentOrdinal) >= runs.size() || size_t(row.pointIndex) >= runs[size_t(row.segmentOrdinal)].points.size())
        return;
    // The image (and its side panel) goes to the point's frame.
    const int64_t frame = runs[size_t(row.segmentOrdinal)].points[size_t(row.pointIndex)].frame;
    if (frame >= 0 && frame < image->frameCount && frame != image->currentFrame)
        image->selectFrame(frame, true);
}

void qdotRedisplayTracker3D(SeqImageOnDisk* image)
{
    if (QDotTracker3D* gl = qdotTracker3DObjectOf(image)) {
        gl->dropLists();
        gl->redisplay(false);
    }
}

bool QDotTracker3DWindow::pick(double x, double y, bool option)
{
    QDotTrackerT* t = tracker();
    if (!t)
        return false;
    const auto [spot, chunk] = qdot3DPick(*t, sceneOf(*image_), view_->mvp(), x, y, view_->width(), view_->height());
    if (spot < 0)
        return false;
    QDotTrackerT::View3DState& v = t->view3d;
    if (option && v.currentSpot >= 0 && v.currentSpot != spot && size_t(v.currentSpot) < t->spots.size()) {
        QDotBrowserT mover(t);
        int64_t to = v.currentSpot;
        const size_t before = t->spots.size();
        mover.moveSegments(to, spot, chunk);
        if (t->spots.size() < before && spot < to)
            --to;
        v.currentSpot = int32_t(to);
        v.currentSegment = int32_t(t->spots[size_t(to)].segments.size()) - 1;
    } else {
        v.currentSpot = spot;
        v.currentSegment = chunk;
    }
    v.currentPoint = -1;
    const int32_t keepSpot = v.currentSpot, keepChunk = v.currentSegment;
    t->spots[size_t(v.currentSpot)].expanded = 1;
    refreshQDotViews(image_);
    v.currentSpot = keepSpot;
    v.currentSegment = keepChunk;
    rebuild();
    return true;
}

void QDotTracker3DWindow::closeEvent(QCloseEvent* e)
{
    // The window never closes itself: closing ends the tracker, which takes the view with it.
    e->ignore();
    if (!qdotTracker3DConfirmClose()())
        return;
    SeqImageOnDisk* image = image_;
    hide();
    // The tracker takes its view object with it, and this window once its close event is done.
    closing_ = true;
    if (gl_ && image->tracker.get() == gl_->tracker)
        image->tracker.reset();
    else
        deleteLater();
    image->dispBufferStale = true;
    image->redrawImageView();
}

std::vector<int64_t> QDotTracker3DWindow::selectedIds() const
{
    std::vector<int64_t> ids;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        bool underSelected = false;
        for (QTreeWidgetItem* up = item->parent(); up && !underSelected; up = up->parent())
            underSelected = up->isSelected();
        if (!underSelected)
            ids.push_back(item->data(0, Qt::UserRole).toLongLong() + 1);
    }
    return ids;
}

statusT QDotTracker3DWindow::discardSelection(bool split)
{
    QDotTrackerT* t = tracker();
    const std::vector<int64_t> ids = selectedIds();
    if (!t || ids.empty())
        return kErrGeneral;
    QDotBrowserT base(t);
    // The garbage trajectory's own row is deleted only when the user agrees.
    static bool refused = false;
    refused = false;
    base.shiftHeld = qdotTrajectoryListShiftNow;
    base.confirmDiscardGarbage = [] {
        const bool yes = qdotTracker3DConfirmGarbageDiscard()();
        refused = !yes;
        return yes;
    };
    const statusT st = base.discardItems(ids, split);
    // A discard that stopped part-way has still moved the rows before the stop: the lists show
    // where they went, or the next command would act on rows that are no longer there.
    if (st == 0 || base.discardMoved) {
        t->view3d.currentSpot = t->view3d.currentSegment = t->view3d.currentPoint = -1;
        refreshQDotViews(image_);
    }
    if (st != 0 && !refused) {
        systemBeep();   // a chunk of the garbage, or a whole trajectory to split: nothing done
    }
    return st;
}

void QDotTracker3DWindow::keyPressEvent(QKeyEvent* e)
{
    if (tracker() && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)) {
        // Shift splits the selected chunks off into trajectories of their own instead.
        if (!list_->selectedItems().isEmpty())
            (void)discardSelection(e->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    QWidget::keyPressEvent(e);
}

void QDotTracker3DWindow::contextMenu()
{
    QMenu menu(list_);
    addTrajectoryListCommands(menu, !list_->selectedItems().isEmpty(), this, [this](int code) { menuCommand(code); });
    qdotTracker3DMenuRunner()(menu);
}

void QDotTracker3DWindow::menuCommand(int code)
{
    QDotTrackerT* t = tracker();
    if (!t)
        return;
    const std::vector<int64_t> ids = selectedIds();
    switch (code) {
    case 1:
    case 2: {
        QDotBrowserT base(t);
        if (base.doMenuCommand(code, ids))
            refreshQDotViews(image_);
        return;
    }
    case 3:
        (void)discardSelection(false);
        return;
    case 4: {
        QDotBrowserT base(t);
        QApplication::clipboard()->setText(base.msdText(ids));
        return;
    }
    case 5: {
        QDotBrowserT base(t);
        statusT igor = 0;
        const QStringList lines = base.circularAnalysis(ids, qdotCircularImageBase(*image_),
                                                        qdotCircularInputs(*image_), &igor);
        // Each line ends with its own newline. The Log comes to the front with the results, so
        // that they are seen over the list they were asked from.
        if (!lines.isEmpty()) {
            if (MyTextEditWindow* log = logWindow())
                log->appendText(true, lines.join(QString()));
            else
                for (const QString& line : lines)
                    appendToLog(line);
        }
        // A hand-over that could not be written is told, as every Igor export tells it.
        alertErrorCode(igor);
        return;
    }
    default:
        return;
    }
}

std::function<void(QMenu& menu)>& qdotTracker3DMenuRunner()
{
    static std::function<void(QMenu&)> run = [](QMenu& menu) { menu.exec(QCursor::pos()); };
    return run;
}

QDotTracker3DWindow* openQDotTracker3D(SeqImageOnDisk* image, const rectT<double>* frame)
{
    if (!image || !image->tracker)
        return nullptr;
    QDotTrackerT* t = image->tracker.get();
    if (!t->view3dObject)
        t->view3dObject = std::make_unique<QDotTracker3D>(image, t);
    auto* gl = static_cast<QDotTracker3D*>(t->view3dObject.get());
    const bool made = !gl->trajectoryWindow();
    gl->openWindow(frame);
    QDotTracker3DWindow* view = gl->trajectoryWindow();
    // A new view binds its list: the tracker's derived values first.
    if (made)
        refreshQDotViews(image);
    else
        view->rebuild();
    return view;
}

QDotTracker3D* qdotTracker3DObjectOf(SeqImageOnDisk* image)
{
    if (!image || !image->tracker)
        return nullptr;
    return dynamic_cast<QDotTracker3D*>(image->tracker->view3dObject.get());
}

QDotTracker3DWindow* qdotTracker3DOf(SeqImageOnDisk* image)
{
    QDotTracker3D* gl = qdotTracker3DObjectOf(image);
    return gl ? gl->trajectoryWindow() : nullptr;
}

void refreshQDotViews(SeqImageOnDisk* image)
{
    if (!image || !image->tracker)
        return;
    QDotTrackerT& t = *image->tracker;
    // The drawer's rebuild refreshes the tables with its settings; without it, with the map the
    // tracker has.
    if (!rebuildQDotDrawer(image)) {
        QDotSynapseSettings s;
        s.classChoice = t.synClassChoice;
        s.permissibleFraction = t.display.drawerSetting17;
        if (t.hasSynapseData && !t.synapseMap.empty()) {
            s.map = &t.synapseMap;
            s.W = t.synapseMapW;
            s.H = t.synapseMapH;
        }
        qdotRefreshTrajectoryTables(t, s, image->frameCount);
    }
    if (QDotTracker3DWindow* w = qdotTracker3DOf(image))
        w->rebuild();
    image->dispBufferStale = true;
    image->redrawImageView();
}

bool qdotUsableFrame(const rectT<double>& frame, QSize least, const QList<QRect>& screens, QRect* place)
{
    const double x = frame.minX(), y = frame.minY(), w = std::fabs(frame.s.x), h = std::fabs(frame.s.y);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w < least.width() ||
        h < least.height() || std::fabs(x) > 1e6 || std::fabs(y) > 1e6 || w > 1e6 || h > 1e6)
        return false;
    const QRect r(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h)));
    // Its top-left corner on a screen: the title bar can be reached to move the window.
    for (const QRect& s : screens)
        if (s.contains(r.topLeft())) {
            *place = r;
            return true;
        }
    return false;
}

std::function<bool()>& qdotTracker3DConfirmGarbageDiscard()
{
    static std::function<bool()> ask = [] {
        return QMessageBox::warning(nullptr, QString(), QStringLiteral("discard gargage?"),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    return ask;
}

std::function<bool()>& qdotTracker3DConfirmClose()
{
    static std::function<bool()> ask = [] {
        return QMessageBox::warning(nullptr, QString(), QStringLiteral("Traking information is lost."),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    return ask;
}

namespace {

QDotEditContext editContext(SeqImageOnDisk* image)
{
    QDotEditContext ctx;
    ctx.tracker = image->tracker.get();
    ctx.drawer = qdotDrawerEditSelection(image);
    ctx.frame = image->currentFrame;
    ctx.refresh = [image] { refreshQDotViews(image); };
    ctx.selected = [image] {
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image))
            w->rebuild();
    };
    ctx.redisplay = [image] {
        image->dispBufferStale = true;
        image->redrawImageView();
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image))
            w->view()->update();
    };
    return ctx;
}

QDotTrackEditor& imageEditor()
{
    // One mouse interaction at a time in the whole program.
    static QDotTrackEditor editor;
    return editor;
}

} // namespace

bool qdotEditMouse(SeqImageOnDisk* image, int phase, vec2<double> pixel, double markerRadius)
{
    if (!image)
        return false;
    QDotEditContext ctx = editContext(image);
    QDotTrackEditor& e = imageEditor();
    if (phase == 3) {
        const CoordT* c = ctx.tracker ? qdotSelectedPoint(ctx) : nullptr;
        return c && c->frame == ctx.frame && std::fabs(c->x - pixel.x) <= markerRadius &&
               std::fabs(c->y - pixel.y) <= markerRadius;
    }
    switch (phase) {
    case 0: {
        if (!ctx.tracker)
            return false;
        const CoordT* c = qdotSelectedPoint(ctx);
        const bool onMarker =
            c && std::fabs(c->x - pixel.x) <= markerRadius && std::fabs(c->y - pixel.y) <= markerRadius;
        return e.mouseDown(ctx, pixel, onMarker);
    }
    case 1:
        return e.mouseDragged(ctx, pixel);
    default:
        return e.mouseUp(ctx);
    }
}

bool qdotEditPointKey(SeqImageOnDisk* image, vec2<double> pixel)
{
    if (!image)
        return false;
    // The view's position is in the frame's (binned) pixels, where the detections, the drawing
    // and the clicks place the points: the point goes there, within the binned frame.
    const double W = std::abs(image->fullRect.s.x) / std::max(1, image->binning.x);
    const double H = std::abs(image->fullRect.s.y) / std::max(1, image->binning.y);
    if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y) || pixel.x < 0 || pixel.y < 0 || pixel.x >= W ||
        pixel.y >= H)
        return false;
    if (!image->tracker) {
        // The first point entered makes the tracker and shows its 3-D view.
        image->tracker = std::make_unique<QDotTrackerT>(image);
        openQDotTracker3D(image);
        // The new view comes up in front; the image window goes back there, so that the next
        // arrow key enters the next point.
        if (QWidget* w = qdotImageWindowOf() ? qdotImageWindowOf()(image) : nullptr) {
            if (auto* win = qobject_cast<WindowNS*>(w)) {
                win->makeKeyAndOrderFront();
            } else {
                w->raise();
                w->activateWindow();
            }
        }
    }
    QDotEditContext ctx = editContext(image);
    return qdotAddPointAt(ctx, pixel.x, pixel.y, W, H);
}

void installQDotTracker3D()
{
    SeqTrackerFactories& f = seqTrackerFactories();
    f.qdotMouse = qdotEditMouse;
    f.qdotPointKey = qdotEditPointKey;
    f.qdotImageGone = [](SeqImageOnDisk* image) {
        // The view object goes with the tracker; its window goes now, while the image is whole.
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image))
            delete w;
        // So does the drawer, which shows the tracker's runs and reads the image.
        if (QWidget* d = qdotDrawerOf(image))
            delete d;
    };
    f.qdotTrackerGone = [](SeqImageOnDisk* image, const QDotTrackerT* tracker) {
        closeQDotDrawerOfTracker(image, tracker);
    };
    f.qdotOpenView = [](SeqImageOnDisk* image, const rectT<double>* frame) { openQDotTracker3D(image, frame); };
    f.qdotFrameRendered = [](SeqImageOnDisk* image) {
        if (QDotTracker3D* gl = qdotTracker3DObjectOf(image))
            gl->doCommand(31040, image);
    };
    f.qdotFrameShown = [](SeqImageOnDisk* image) {
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image)) {
            w->gl()->doCommand(31037, image);
            w->rebuild();
        } else {
            openQDotTracker3D(image);
        }
    };
}

std::function<QWidget*(SeqImageOnDisk* image)>& qdotImageWindowOf()
{
    static std::function<QWidget*(SeqImageOnDisk*)> of;
    return of;
}
