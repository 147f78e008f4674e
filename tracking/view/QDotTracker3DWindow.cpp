#include "tracking/view/QDotTracker3DWindow.h"

#include "sequence/core/SeqImageOnDisk.h"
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
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

std::map<SeqImageOnDisk*, QPointer<QDotTracker3DWindow>>& openViews()
{
    static std::map<SeqImageOnDisk*, QPointer<QDotTracker3DWindow>> m;
    return m;
}

QDot3DScene sceneOf(const SeqImageOnDisk& image)
{
    return QDot3DScene::of(std::abs(image.fullRect.s.x), std::abs(image.fullRect.s.y), image.frameCount);
}

// The list's columns: colour dot, label, frames, points, D, synaptic ratio.
constexpr int kColumns[] = {1001, 1002, 1003, 1004, 1005, 1006};

// The trajectory's material: its palette material, or in D mode its colour-table colour.
QDotMaterial materialOf(const QDotTrackerT& t, int64_t spot)
{
    if (t.display.codingMode == 0) {
        const int slot = QDotColorCodingT::paletteSlot(spot);
        return QDotColorCodingT::material(t.display.palette[size_t(slot)] % QDotColorCodingT::kMaterials);
    }
    uint16_t rgb[3];
    qdotTrajectoryColour(t, spot, rgb);
    QDotMaterial m{};
    for (int k = 0; k < 3; ++k) {
        m.diffuse[k] = float(rgb[k]) / 65535.0f;
        m.ambient[k] = m.diffuse[k] * 0.3f;
        m.specular[k] = 0.3f;
    }
    m.ambient[3] = m.diffuse[3] = m.specular[3] = 1;
    m.shininess = 20;
    return m;
}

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

// A list row that sorts by the view's comparison of its column: the garbage trajectory last,
// the synaptic ratio by ratio, the rest as the common list.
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
        const double c = qdot3DCompare(*tracker_, *base_, id_, o->id_, kColumns[column]);
        return c != 0 ? c < 0 : id_ < o->id_;
    }

private:
    const QDotTrackerT* tracker_;
    const QDotBrowserT* base_;
    int64_t id_;
};

} // namespace

QDotTracker3DView::QDotTracker3DView(QDotTracker3DWindow* owner, QWidget* parent) : QOpenGLWidget(parent), owner_(owner)
{
    setObjectName(QStringLiteral("openglView"));
    setMinimumSize(300, 300);
    // Straight onto the stack from the front, a little raised.
    camera.eye[2] = 2.5f;
    camera.rotationY = 0;
    camera.rotationX = -20;
}

view3d::Mat4 QDotTracker3DView::mvp() const
{
    return view3d::multiply(view3d::perspective(60.0, 1.0, 0.01, 50.0),
                            view3d::sceneModelView(camera.eye, camera.lookAt, 1.0, camera.rotationY, camera.rotationX));
}

void QDotTracker3DView::dropPlanes()
{
    planesStale_ = true;
    update();
}

void QDotTracker3DView::initializeGL()
{
    glClearColor(0, 0, 0, 1);
}

void QDotTracker3DView::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SeqImageOnDisk* image = owner_->image();
    if (!image || !owner_->tracker())
        return;
    const QDot3DScene scene = sceneOf(*image);
    glMatrixMode(GL_PROJECTION);
    const view3d::Mat4 proj = view3d::perspective(60.0, 1.0, 0.01, 50.0);
    glLoadMatrixd(proj.data());
    glMatrixMode(GL_MODELVIEW);
    const view3d::Mat4 mv = view3d::sceneModelView(camera.eye, camera.lookAt, 1.0, camera.rotationY, camera.rotationX);
    glLoadMatrixd(mv.data());
    drawPlanes(scene);
    drawTrajectories(scene);
    glFlush();
}

void QDotTracker3DView::drawPlanes(const QDot3DScene& scene)
{
    SeqImageOnDisk* image = owner_->image();
    QDotTrackerT* t = owner_->tracker();
    const QDotTrackerT::View3DState& v = t->view3d;
    const bool synapses = v.showSynapses && !t->synapseMask.empty();
    if (planesStale_) {
        if (!textures_[0])
            glGenTextures(2, textures_);
        // The frame shown, in its display range, as grey.
        const int32_t one[2] = {1, 1};
        view3d::PlaneBytes p;
        const rectT<int> region(0, 0, image->fullRect.s.x, image->fullRect.s.y);
        std::vector<uint8_t> rgba;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (view3d::planeBytes(image, image->currentFrame, 0, image->currentZslice(), region, one, &p) == 0) {
            rgba.resize(size_t(p.width) * size_t(p.height) * 4);
            for (size_t k = 0; k < p.bytes.size(); ++k) {
                rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = p.bytes[k];
                rgba[4 * k + 3] = 255;
            }
            glBindTexture(GL_TEXTURE_2D, textures_[0]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        if (!t->synapseMask.empty()) {
            // Synapses in the first synapse colour, the rest clear.
            const uint16_t* c = t->display.synCol.colours[0];
            rgba.assign(t->synapseMask.size() * 4, 0);
            for (size_t k = 0; k < t->synapseMask.size(); ++k)
                if (t->synapseMask[k] != 0) {
                    for (int j = 0; j < 3; ++j)
                        rgba[4 * k + size_t(j)] = uint8_t(c[j] >> 8);
                    rgba[4 * k + 3] = 160;
                }
            glBindTexture(GL_TEXTURE_2D, textures_[1]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->synapseMaskW, t->synapseMaskH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba.data());
        }
        planesStale_ = false;
    }
    const double x0 = scene.x.origin, x1 = scene.x.origin + scene.x.extent;
    const double y0 = scene.y.origin, y1 = scene.y.origin + scene.y.extent;
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    auto plane = [&](unsigned tex, double z) {
        glBindTexture(GL_TEXTURE_2D, tex);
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
    };
    if (v.showFramePlane)
        plane(textures_[0], scene.depth(double(image->currentFrame)));
    if (synapses)
        plane(textures_[1], scene.depth(-10));
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void QDotTracker3DView::drawTrajectories(const QDot3DScene& scene)
{
    QDotTrackerT* t = owner_->tracker();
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
        const QDotMaterial m = materialOf(*t, int64_t(s) == t->garbageSpot ? -1 : int64_t(s));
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
}

void QDotTracker3DView::mousePressEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (e->button() == Qt::LeftButton &&
        owner_->pick(p.x(), height() - p.y(), (e->modifiers() & Qt::AltModifier) != 0))
        return;
    dragging_ = true;
    prev_ = QPointF(p.x(), height() - p.y());
}

void QDotTracker3DView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const QPointF now(e->position().x(), height() - e->position().y());
    view3d::dragStep(&camera, 1.0, vec2<double>(prev_.x(), prev_.y()), vec2<double>(now.x(), now.y()),
                     (e->modifiers() & Qt::AltModifier) != 0);
    prev_ = now;
    update();
}

void QDotTracker3DView::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void QDotTracker3DView::wheelEvent(QWheelEvent* e)
{
    QDotTrackerT* t = owner_->tracker();
    const int delta = e->angleDelta().y() / 120;
    if (t && delta != 0 && owner_->image() &&
        qdot3DZoom(*t, sceneOf(*owner_->image()), double(delta), camera.eye, camera.lookAt)) {
        update();
        return;
    }
    QOpenGLWidget::wheelEvent(e);
}

QDotTracker3DWindow::QDotTracker3DWindow(SeqImageOnDisk* image) : QWidget(nullptr, Qt::Window), image_(image)
{
    setObjectName(QStringLiteral("BioImage3DWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Qdot3D"));
    auto* layout = new QHBoxLayout(this);
    // Without OpenGL (the headless platform) the window keeps its list and controls; the view
    // stays out of it, unshown, so the window needs no GL composition.
    static const bool gl = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    view_ = new QDotTracker3DView(this, gl ? this : nullptr);
    if (gl)
        layout->addWidget(view_, 1);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("qdotParamBox"));
    box->setFixedWidth(300);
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
        if (!browser_->acceptDrop(data, 0))
            return false;
        t->view3d.currentSpot = t->view3d.currentSegment = t->view3d.currentPoint = -1;
        refreshQDotViews(image_);
        return true;
    };
    list_->setObjectName(QStringLiteral("1000"));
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
    connect(list_, &QTreeWidget::itemExpanded, this, [keepExpanded](QTreeWidgetItem* item) { keepExpanded(item, 1); });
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
            view_->dropPlanes();
            view_->update();
        } else {
            list_->clearSelection();
            list_->setCurrentItem(item);
            item->setSelected(true);
        }
        if (column != 0)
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
    if (!view_->parent())
        delete view_;
    auto it = openViews().find(image_);
    if (it != openViews().end() && (!it->second || it->second == this))
        openViews().erase(it);
}

QDotTrackerT* QDotTracker3DWindow::tracker() const
{
    return image_ ? image_->tracker.get() : nullptr;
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
        std::vector<int32_t> order;
        for (const QDotBrowserRow& r : rows_)
            if (r.segmentOrdinal < 0)
                order.push_back(r.spotOrdinal);
        runQDotTextOutDialog(image_, order, false, this);
        return;
    }
    case 1002:
        // The synapse image, then the drawer with its map beside the image window.
        chooseQDotSynapseImage(image_, qdotImageWindowOf() ? qdotImageWindowOf()(image_) : nullptr);
        setupParamBox();
        view_->dropPlanes();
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
        view_->dropPlanes();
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
            item->setData(0, Qt::DecorationRole, QColor::fromRgba64(rgb[0], rgb[1], rgb[2]));
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        const spotT& s = t->spots[size_t(r.spotOrdinal)];
        const bool chunkOverlap = r.segmentOrdinal >= 0 && size_t(r.segmentOrdinal) < s.segments.size() &&
                                  s.segments[size_t(r.segmentOrdinal)].flag2;
        if (s.verified && s.overlap && (r.segmentOrdinal < 0 || chunkOverlap))
            item->setForeground(1, QColor(Qt::red));
        if (parent == 0)
            list_->addTopLevelItem(item);
        else if (items.count(parent))
            items[parent]->addChild(item);
        items[id] = item;
        if (r.spotOrdinal == v.currentSpot && r.segmentOrdinal == v.currentSegment && r.pointIndex < 0)
            current = item;
    }
    for (auto& [id, item] : items) {
        const QDotBrowserRow& r = rows_[size_t(id - 1)];
        const spotT& s = t->spots[size_t(r.spotOrdinal)];
        if (r.segmentOrdinal < 0 && s.expanded)
            item->setExpanded(true);
    }
    list_->setSortingEnabled(true);
    if (current) {
        current->setSelected(true);
        list_->scrollToItem(current);
    }
    controls_[1005]->setEnabled(v.currentSpot >= 0 && size_t(v.currentSpot) < t->spots.size() &&
                                t->spots[size_t(v.currentSpot)].verified);
    static_cast<QCheckBox*>(controls_[1003])->setChecked(v.showVerified);
    static_cast<QCheckBox*>(controls_[1004])->setChecked(v.showUnverified);
    if (!outline.message.isEmpty())
        QApplication::beep();
    static_cast<QLineEdit*>(controls_[1009])->setText(outline.message);
    rebuilding_ = false;
    view_->update();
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
        }
    } else {
        v.currentSpot = v.currentSegment = v.currentPoint = -1;
    }
    controls_[1005]->setEnabled(v.currentSpot >= 0 && size_t(v.currentSpot) < t->spots.size() &&
                                t->spots[size_t(v.currentSpot)].verified);
    view_->update();
    image_->dispBufferStale = true;
    image_->redrawImageView();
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
    openViews().erase(image);
    hide();
    deleteLater();
    image->tracker.reset();
    image->dispBufferStale = true;
    image->redrawImageView();
}

void QDotTracker3DWindow::keyPressEvent(QKeyEvent* e)
{
    QDotTrackerT* t = tracker();
    if (t && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)) {
        std::vector<int64_t> ids;
        for (QTreeWidgetItem* item : list_->selectedItems())
            ids.push_back(item->data(0, Qt::UserRole).toLongLong() + 1);
        if (ids.empty())
            return;
        QDotBrowserT base(t);
        if (base.discardItems(ids) == 0) {
            t->view3d.currentSpot = t->view3d.currentSegment = t->view3d.currentPoint = -1;
            refreshQDotViews(image_);
        }
        return;
    }
    QWidget::keyPressEvent(e);
}

QDotTracker3DWindow* openQDotTracker3D(SeqImageOnDisk* image)
{
    if (!image || !image->tracker)
        return nullptr;
    QPointer<QDotTracker3DWindow>& w = openViews()[image];
    const bool made = !w;
    if (made)
        w = new QDotTracker3DWindow(image);
    QDotTracker3DWindow* view = w;
    view->view()->dropPlanes();
    // A new view binds its list: the tracker's derived values first.
    if (made)
        refreshQDotViews(image);
    else
        view->rebuild();
    view->show();
    view->raise();
    return view;
}

QDotTracker3DWindow* qdotTracker3DOf(SeqImageOnDisk* image)
{
    auto it = openViews().find(image);
    return it == openViews().end() ? nullptr : it->second.data();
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
    const double W = std::abs(image->fullRect.s.x), H = std::abs(image->fullRect.s.y);
    if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y) || pixel.x < 0 || pixel.y < 0 || pixel.x >= W ||
        pixel.y >= H)
        return false;
    if (!image->tracker) {
        // The first point entered makes the tracker and shows its 3-D view.
        image->tracker = std::make_unique<QDotTrackerT>(image);
        openQDotTracker3D(image);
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
        auto it = openViews().find(image);
        if (it == openViews().end())
            return;
        QPointer<QDotTracker3DWindow> w = it->second;
        openViews().erase(it);
        if (w)
            delete w.data();
    };
    f.qdotFrameRendered = [](SeqImageOnDisk* image) {
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image))
            w->view()->dropPlanes();
    };
    f.qdotFrameShown = [](SeqImageOnDisk* image) {
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image)) {
            w->view()->dropPlanes();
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
