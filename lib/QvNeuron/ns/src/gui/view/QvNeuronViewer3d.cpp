#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssplats-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "platform/gui/WindowNS.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

_WorkspaceResource* viewerWorkspace()
{
    tagMainWindow* r = mainWindowRecord();
    _WorkspaceResource* ws = r ? r->workspace : nullptr;
    if (!ws) {
        // A viewer opened on a workspace of its own (no tracer window has control).
        if (auto* host = dynamic_cast<NsWorkspaceThreeDHost*>(oglState().host))
            ws = host->workspace();
    }
    return ws && workspaceExists(ws) ? ws : nullptr;
}

Viewer3dRecordSettings& recordSettings() { return viewer3dRecordSettings(mainWindowRecord()); }

void colourOf(uint32_t c, float out[3])
{
    out[0] = float(c & 0xffu) / 255.0f;
    out[1] = float((c >> 8) & 0xffu) / 255.0f;
    out[2] = float((c >> 16) & 0xffu) / 255.0f;
}

void extentOf(_WorkspaceResource* ws, float out[3])
{
    double e[3] = {0, 0, 0};
    workspaceVolumeExtent(ws, e);
    for (int a = 0; a < 3; ++a)
        out[a] = float(e[a]);
}

bool displayOptionOn(int32_t command)
{
    NsCommandContext c;
    c.record = mainWindowRecord();
    c.workspace = c.record ? c.record->workspace : nullptr;
    c.command = command;
    return nsCommandChecked(NsCommandScope::Display, c).value_or(false);
}

bool tracingJobRuns() { return tracingGraftingRunning() || tracingSpinesRunning(); }

void drawGradientBackground(const float c[3])
{
    glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT | GL_ENABLE_BIT);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClear(GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, 1.0f);
    glVertex3f(-1, 1, -1);
    glColor4f(c[0] * 0.25f, c[1] * 0.25f, c[2] * 0.25f, 1.0f);
    glVertex3f(-1, -1, -1);
    glColor4f(c[0], c[1], c[2], 1.0f);
    glVertex3f(1, 1, -1);
    glColor4f(c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, 1.0f);
    glVertex3f(1, -1, -1);
    glEnd();
    glClear(GL_DEPTH_BUFFER_BIT);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void drawBoxEdges(const float mn[3], const float mx[3], const float colour[4])
{
    float corners[8][3];
    viewer3dBoxCorners(mn, mx, corners);
    glColor4fv(colour);
    glBegin(GL_LINES);
    for (uint32_t i : kViewer3dBoxEdges)
        glVertex3fv(corners[i]);
    glEnd();
}

void drawBoxFaces(const float mn[3], const float mx[3])
{
    float corners[8][3];
    viewer3dBoxCorners(mn, mx, corners);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.1f, 0.2f);
    glBegin(GL_QUADS);
    for (uint32_t i : kViewer3dBoxFaces)
        glVertex3fv(corners[i]);
    glEnd();
    glPopAttrib();
}

void roiBoxCorners(_WorkspaceResource* ws, float mn[3], float mx[3])
{
    const NsBox3s* roi = workspaceRoi(ws);
    const NsVoxelInfo* info = workspaceVoxelInfo(ws);
    const float size[3] = {info->size.x, info->size.y, info->size.z};
    const int16_t lo[3] = {roi->c1.x, roi->c1.y, roi->c1.z}, hi[3] = {roi->c2.x, roi->c2.y, roi->c2.z};
    for (int a = 0; a < 3; ++a) {
        mn[a] = float(lo[a]) * size[a];
        mx[a] = float(hi[a] + 1) * size[a];
    }
}

void stippledWhite()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(3, 0x5555);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void drawSeedMarker(_WorkspaceResource* ws, const float extent[3])
{
    NsPoint3s seed;
    workspaceSeed(ws, &seed);
    const NsVoxelInfo* info = workspaceVoxelInfo(ws);
    const float p[3] = {float(seed.x) * info->size.x, float(seed.y) * info->size.y, float(seed.z) * info->size.z};
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    stippledWhite();
    glBegin(GL_LINES);
    glVertex3f(0, p[1], p[2]);
    glVertex3f(extent[0], p[1], p[2]);
    glVertex3f(p[0], 0, p[2]);
    glVertex3f(p[0], extent[1], p[2]);
    glVertex3f(p[0], p[1], 0);
    glVertex3f(p[0], p[1], extent[2]);
    glEnd();
    glPopAttrib();
}

void drawDragBox(_OpenGLWindow* r, _WorkspaceResource* ws)
{
    NsThreeDHost& host = oglHost();
    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, workspaceRoi(ws), workspaceVolume(ws), workspaceVoxelInfo(ws), host.threeDFlag());
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    stippledWhite();
    const float white[4] = {1, 1, 1, 1};
    drawBoxEdges(h.min, h.max, white);
    glDisable(GL_LINE_STIPPLE);
    // A handle at each face's centre, outwards; the z faces' only with more than one slice.
    const int first = h.imageLength >= 2 ? 0 : 2;
    for (int i = first; i < 6; ++i) {
        const NsPoint3d& a = h.axes[i][0];
        const NsPoint3d& b = h.axes[i][1];
        const bool selected = (h.highlighted >> i) & 1u;
        const float grey = selected ? 1.0f : 0.75f;
        glColor3f(grey, grey, grey);
        glPushMatrix();
        glTranslated(a.x, a.y, a.z);
        // The tube and cone stand along +y: turn +y onto the handle's direction.
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        if (dx > 0)
            glRotatef(-90.0f, 0, 0, 1);
        else if (dx < 0)
            glRotatef(90.0f, 0, 0, 1);
        else if (dy < 0)
            glRotatef(180.0f, 0, 0, 1);
        else if (dz > 0)
            glRotatef(90.0f, 1, 0, 0);
        else if (dz < 0)
            glRotatef(-90.0f, 1, 0, 0);
        // The handle fills the box that picks it (2.5 units thick, 3.25 long): a stem of half a
        // unit from the face, then the cone.
        const float s = h.unit;
        oglWindowCylinder(r, 4, 0.75f * s, 0.75f * s, 0.5f * s, 1);
        glTranslatef(0, 0.5f * s, 0);
        oglWindowCone(r, 4, 1.25f * s, 2.75f * s);
        glPopMatrix();
    }
    // The face being dragged shows as a whole, filled in the library's second palette colour;
    // kViewer3dBoxFaces lists the faces z min, x max, z max, x min, y min, y max.
    if (h.highlighted & 63u) {
        static const int kFaceOfHandle[6] = {0, 2, 4, 5, 3, 1};
        float corners[8][3];
        viewer3dBoxCorners(h.min, h.max, corners);
        const uint32_t c = ns_palette_color(1);
        glColor4ub(GLubyte(c & 0xffu), GLubyte((c >> 8) & 0xffu), GLubyte((c >> 16) & 0xffu), GLubyte((c >> 24) & 0xffu));
        glBegin(GL_QUADS);
        for (int i = first; i < 6; ++i) {
            if (!((h.highlighted >> i) & 1u))
                continue;
            for (int k = 0; k < 4; ++k)
                glVertex3fv(corners[kViewer3dBoxFaces[4 * kFaceOfHandle[i] + k]]);
        }
        glEnd();
    }
    glPopAttrib();
}

void drawOctreeNode(const NsOctreeNode* node, int32_t choice)
{
    if (!node)
        return;
    const bool empty = ns_vector_size(&node->objects) == 0;
    const bool leaf = ns_octree_node_is_leaf(node);
    // Objects live in the leaves: the inner nodes count as empty.
    const bool skip = (empty && choice == kV3dOctreeNonEmpty) || (!empty && choice == kV3dOctreeEmpty);
    if (!skip) {
        // A box stands on its corner at the least x and the greatest y and z.
        NsPoint3d lo, hi;
        ns_aabbox3d_min(&node->box, &lo);
        ns_aabbox3d_max(&node->box, &hi);
        const float mn[3] = {float(lo.x), float(lo.y), float(lo.z)};
        const float mx[3] = {float(hi.x), float(hi.y), float(hi.z)};
        const float colour[4] = {empty ? 0.3f : 0.0f, empty ? 0.3f : 1.0f, empty ? 0.3f : 0.5f, 1.0f};
        drawBoxEdges(mn, mx, colour);
    }
    if (!leaf)
        for (const NsOctreeNode* child : node->children)
            drawOctreeNode(child, choice);
}

void drawGrid(const float extent[3])
{
    if (!viewer3dPrepareGrid(extent[0], extent[1], extent[2]))
        return;
    const std::vector<Viewer3dLine> lines = viewer3dGridLines(extent[0], extent[1], extent[2], viewer3dRun().gridStep);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    for (const Viewer3dLine& l : lines) {
        glVertex3fv(l.a);
        glVertex3fv(l.b);
    }
    glEnd();
    glPopAttrib();
}

void drawViewerSplats(_OpenGLWindow* r, _WorkspaceResource* ws, const Viewer3dRecordSettings& rs)
{
    Viewer3dSplatState& sp = viewer3dSplats();
    const Viewer3dRunSettings& run = viewer3dRun();
    if (!sp.ready || !run.showVolume)
        return;
    const bool moving = r->dragging || r->interacting || r->interacting2;
    const uint32_t flags = viewer3dSplatFlags(rs.lighting != 0, moving, tracingJobRuns());
    float colour[3];
    colourOf(workspacePaletteColor(ws, 11), colour);
    if (workspaceOptions().sliceViewer.load())
        ns_splats_set_current_slice(&sp.splats, int32_t(workspaceOptions().currentSlice.load()));
    else
        ns_splats_clear_current_slice(&sp.splats);
    qvNeuronGLRenderInstallHooks();
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glPointSize(2.0f);
    ns_splats_render(&sp.splats, workspaceVoxelInfo(ws), flags, reinterpret_cast<const uint8_t*>(workspacePalette(ws)),
                     colour, sp.type, run.opacity, sp.clip);
    glPopAttrib();
}

void drawModel(_WorkspaceResource* ws, const Viewer3dRecordSettings& rs)
{
    uint32_t palette[WORKSPACE_COLOURS], colours[5];
    for (uint32_t i = 0; i < WORKSPACE_COLOURS; ++i)
        palette[i] = workspacePaletteColor(ws, i);
    for (uint32_t k = 0; k < 5; ++k)
        colours[k] = workspaceColour(ws, k);
    NsRenderOptions* options = ns_render_options();
    options->flash_model = viewer3dRun().flashModel;
    options->flash_hidden = viewer3dRun().flashHidden;
    options->smooth_lines = viewer3dRun().antiAliasing;
    QvNeuronGLScene scene;
    scene.model = workspaceModel(ws);
    scene.sampler = workspaceSampler(ws);
    scene.voxel_info = workspaceVoxelInfo(ws);
    scene.settings = workspaceSettings(ws);
    // Spines "By Type" take the classifier's class colours, as in the slice views.
    scene.classifier = ns_spines_classifier_current();
    scene.volume = workspaceVolume(ws);
    scene.workspace_palette = palette;
    scene.workspace_colours = colours;
    scene.lighting = rs.lighting;
    scene.complexity = rs.complexity;
    // The display window's "Line / Point Size".
    if (const tagDisplayWindow* display = displayState().currentDisplay)
        scene.line_width = std::max<uint64_t>(1, display->lineWidth);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    qvNeuronGLRenderModel(scene);
    glPopAttrib();
}

} // namespace

void viewer3dLight(_OpenGLWindow*, void*)
{
    const Viewer3dLight& l = recordSettings().light;
    if (!l.id)
        return;
    OglLight light;
    light.id = l.id;
    std::copy(l.position, l.position + 4, light.position);
    std::copy(l.diffuse, l.diffuse + 4, light.diffuse);
    std::copy(l.ambient, l.ambient + 4, light.ambient);
    std::copy(l.specular, l.specular + 4, light.specular);
    oglWindowSetLight(&light);
}

void viewer3dPreDraw(_OpenGLWindow* r, void* user)
{
    _WorkspaceResource* ws = viewerWorkspace();
    if (!ws) {
        glClearColor(r->clearColor[0], r->clearColor[1], r->clearColor[2], r->clearColor[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    float c[3];
    colourOf(workspacePaletteColor(ws, 0), c);
    const Viewer3dRecordSettings& rs = recordSettings();
    if (viewer3dRun().solidBackground) {
        glClearColor(c[0], c[1], c[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
        drawGradientBackground(c);
    }
    viewer3dLight(r, user);
    (void)rs;
}

void viewer3dDraw(_OpenGLWindow* r, void*)
{
    _WorkspaceResource* ws = viewerWorkspace();
    if (!ws)
        return;
    const Viewer3dRecordSettings& rs = recordSettings();
    const Viewer3dRunSettings& run = viewer3dRun();
    const NsVoxelInfo* info = workspaceVoxelInfo(ws);
    float extent[3];
    extentOf(ws, extent);
    // The projection: near plane one voxel deep, far 32,000 voxels.
    double projection[16];
    const double aspect = double(std::max(1, r->viewport[2])) / double(std::max(1, r->viewport[3]));
    const double depth = info->size.z > 0 ? double(info->size.z) : 1.0;
    ns_matrix44d_perspective(projection, double(r->fieldOfView), aspect, depth, 32000.0 * depth);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // y and z change sign; then the centre of the chosen object goes to the origin.
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    if (run.centreMode == kV3dCenterRoi) {
        const float* c = viewer3dSplats().roiCentre;
        glTranslatef(-c[0], -c[1], -c[2]);
    } else if (run.centreMode == kV3dCenterSeed) {
        NsPoint3s seed;
        workspaceSeed(ws, &seed);
        glTranslatef(-float(seed.x) * info->size.x, -float(seed.y) * info->size.y, -float(seed.z) * info->size.z);
    } else {
        glTranslatef(-0.5f * extent[0], -0.5f * extent[1], -0.5f * extent[2]);
    }
    glDisable(GL_CULL_FACE);
    if (rs.axes) {
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glBegin(GL_LINES);
        glColor3f(1, 0, 0);
        glVertex3f(0, 0, 0);
        glVertex3f(extent[0], 0, 0);
        glColor3f(0, 1, 0);
        glVertex3f(0, 0, 0);
        glVertex3f(0, extent[1], 0);
        glColor3f(0, 0, 1);
        glVertex3f(0, 0, 0);
        glVertex3f(0, 0, extent[2]);
        glEnd();
        glPopAttrib();
    }
    if (rs.lighting) {
        glEnable(GL_NORMALIZE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        const float specular[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 50.0f);
    }
    // Picks unproject into the volume's micrometres.
    oglCaptureFrame(r);
    drawModel(ws, rs);
    const int32_t mode = oglState().threeDTool;
    const bool jobs = tracingJobRuns();
    if ((mode == kToolSeed || displayOptionOn(40321)) && !jobs)
        drawSeedMarker(ws, extent);
    if ((mode == kToolRoi || displayOptionOn(40322)) && !jobs)
        drawDragBox(r, ws);
    if (rs.octree != kV3dOctreeOff) {
        if (NsModel* model = workspaceModel(ws)) {
            glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
            glDisable(GL_LIGHTING);
            drawOctreeNode(model->edge_octree.root, rs.octree);
            glPopAttrib();
        }
    }
    if (run.grid)
        drawGrid(extent);
    const float darkGrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float roiMin[3], roiMax[3];
    roiBoxCorners(ws, roiMin, roiMax);
    const float origin[3] = {0, 0, 0};
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    if (run.roiBox)
        drawBoxEdges(roiMin, roiMax, darkGrey);
    if (rs.imageBox)
        drawBoxEdges(origin, extent, darkGrey);
    // The pick line of the measure, spine and neurite tools while their gesture runs (only the
    // spine tool's sets its ends). An Option band holds the button too: it draws only itself, not
    // the line an earlier gesture left.
    if (mode >= kToolMeasure && mode <= kToolNeurite && r->pressed && !oglState().threeDBand) {
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_LINES);
        glVertex3d(r->point1.x, r->point1.y, r->point1.z);
        glVertex3d(r->point2.x, r->point2.y, r->point2.z);
        glEnd();
    }
    glPopAttrib();
    drawViewerSplats(r, ws, rs);
    if (run.roiBox)
        drawBoxFaces(roiMin, roiMax);
    if (rs.imageBox)
        drawBoxFaces(origin, extent);
    if (rs.lighting) {
        glDisable(GL_NORMALIZE);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_COLOR_MATERIAL);
    }
    glEnable(GL_CULL_FACE);
    glPopMatrix();
    r->texts[0] = rs.caption;
}

void viewer3dTimer(_OpenGLWindow* r, void*) { viewer3dAutoRotateTick(r, oglState().spinSpeed); }

void viewer3dMenuCommand(_OpenGLWindow* r, void*)
{
    NsCommandContext c;
    c.window = r->window;
    c.record = mainWindowRecord();
    c.workspace = c.record ? c.record->workspace : nullptr;
    c.command = r->commandId;
    if (!nsDispatchCommand(NsCommandScope::ThreeD, c))
        oglWindowRedraw(r);
}

// ---- dialogs ---------------------------------------------------------------------------------

namespace {

Viewer3dDialogProbe g_probe = nullptr;

void runProbe(QDialog* d)
{
    if (g_probe)
        QTimer::singleShot(0, d, [d] { g_probe(d); });
}

_OpenGLWindow* shownRecord();

void repaintViewerNow()
{
    if (QvNeuronOpenGLWindowController* c = oglControllerOf(shownRecord()))
        if (c->oglview())
            c->oglview()->repaint();
}

} // namespace

void viewer3dSetDialogProbe(Viewer3dDialogProbe probe) { g_probe = probe; }

int32_t viewer3dRunThresholdDialog()
{
    Viewer3dSplatState& s = viewer3dSplats();
    QDialog d;
    d.setWindowTitle(QStringLiteral("Threshold"));
    auto* layout = new QVBoxLayout(&d);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Threshold (0-255):"), &d));
    auto* field = new QLineEdit(&d);
    field->setObjectName(QStringLiteral("1125"));
    field->setMaxLength(63);
    row->addWidget(field);
    auto* byDefault = new QPushButton(QStringLiteral("Default"), &d);
    byDefault->setObjectName(QStringLiteral("1123"));
    byDefault->setAutoDefault(false);
    row->addWidget(byDefault);
    layout->addLayout(row);
    auto* regenerate = new QCheckBox(QStringLiteral("Regenerate"), &d);
    regenerate->setObjectName(QStringLiteral("1124"));
    layout->addWidget(regenerate);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons);
    field->setText(QString::number(qulonglong(s.currentThreshold)));
    regenerate->setChecked(s.regenerate);
    QObject::connect(byDefault, &QPushButton::clicked, &d,
                     [&] { field->setText(QString::number(qulonglong(s.defaultThreshold))); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    runProbe(&d);
    if (d.exec() != QDialog::Accepted)
        return 0;
    viewer3dApplyThreshold(viewer3dThresholdFromText(field->text()), regenerate->isChecked());
    return 1;
}

int32_t viewer3dRunOpacityDialog()
{
    Viewer3dRunSettings& run = viewer3dRun();
    const int32_t oldMode = run.opacityOn;
    const float oldOpacity = run.opacity;
    QDialog d;
    d.setWindowTitle(QStringLiteral("Opacity"));
    auto* layout = new QVBoxLayout(&d);
    auto* opaque = new QCheckBox(QStringLiteral("Opaque"), &d);
    opaque->setObjectName(QStringLiteral("1117"));
    layout->addWidget(opaque);
    auto* row = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, &d);
    slider->setObjectName(QStringLiteral("1150"));
    slider->setRange(0, 100);
    row->addWidget(slider);
    auto* text = new QLabel(&d);
    text->setObjectName(QStringLiteral("1102"));
    row->addWidget(text);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons);
    opaque->setChecked(run.opacityOn == 0);
    text->setText(viewer3dOpacityText(run.opacity));
    slider->setValue(viewer3dSliderFromOpacity(run.opacity));
    auto enableControls = [&] {
        slider->setEnabled(run.opacityOn != 0);
        text->setEnabled(run.opacityOn != 0);
    };
    enableControls();
    QObject::connect(slider, &QSlider::valueChanged, &d, [&](int value) {
        run.opacity = viewer3dOpacityFromSlider(value);
        text->setText(viewer3dOpacityText(run.opacity));
        repaintViewerNow();
    });
    QObject::connect(opaque, &QCheckBox::toggled, &d, [&](bool) {
        run.opacityOn = run.opacityOn ? 0 : 1;
        enableControls();
        repaintViewerNow();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    runProbe(&d);
    const bool ok = d.exec() == QDialog::Accepted;
    if (!ok) {
        run.opacityOn = oldMode;
        run.opacity = oldOpacity;
    }
    oglWindowRedraw(shownRecord());
    return ok ? 1 : 0;
}

// ---- commands --------------------------------------------------------------------------------

namespace {

// The window the launch came from, for its frame.
QPointer<QObject> g_launchWindow;

// The viewer shown: the record whose window last took control, else the tracer's one record.
_OpenGLWindow* shownRecord()
{
    _OpenGLWindow* current = oglState().current;
    return current && oglControllerOf(current) ? current : &qvNeuronThreeDRecord();
}

void installViewerHooks()
{
    Viewer3dHooks h;
    h.mainFrame = [](tagMainWindow&, double frame[4]) {
        QObject* o = g_launchWindow.data();
        WindowNS* w = qobject_cast<WindowNS*>(o);
        if (!w)
            if (auto* c = qobject_cast<WindowControllerNS*>(o))
                w = c->window();
        if (!w)
            return false;
        const QRectF f = w->frame();
        frame[0] = f.x();
        frame[1] = f.y();
        frame[2] = f.width();
        frame[3] = f.height();
        return true;
    };
    h.openWindow = [](tagMainWindow& record, const int32_t frame[4]) {
        _OpenGLWindow& r = qvNeuronThreeDRecord();
        if (!oglControllerOf(&r) && frame[2] > 64 && frame[3] > 64) {
            r.x = frame[0];
            r.y = frame[1];
            r.width = frame[2];
            r.height = frame[3];
        }
        return qvNeuronAttachThreeDView(record, nullptr) != nullptr;
    };
    h.viewerRecord = [] { return shownRecord(); };
    h.checkItem = [](int32_t command, bool checked) { oglWindowCheckMenuItem(shownRecord(), command, checked); };
    h.repaint = [] { oglWindowRedraw(shownRecord()); };
    h.deleteLists = [] {
        _OpenGLWindow* r = shownRecord();
        QvNeuronOpenGLWindowController* c = oglControllerOf(r);
        if (c && c->oglview() && c->oglview()->context()) {
            c->oglview()->makeCurrent();
            for (int32_t k = 0; k < 3; ++k)
                oglWindowDeleteList(r, k);
        }
    };
    h.enableViewer = [](bool enabled) {
        QvNeuronOpenGLWindowController* c = oglControllerOf(shownRecord());
        if (c && c->window())
            c->window()->setEnabled(enabled);
    };
    h.configPath = [] {
        const QString& path = mainTracerState().configPath;
        return path.isEmpty() ? QvNeuronDisplayWindow::configPath() : path;
    };
    h.thresholdDialog = viewer3dRunThresholdDialog;
    h.opacityDialog = viewer3dRunOpacityDialog;
    h.startFlashTimer = [](tagMainWindow& record, int32_t id) {
        QObject* owner = g_launchWindow.data();
        if (!owner)
            return false;
        tagMainWindow* rp = &record;
        // The flash shows for one period of the timer.
        QTimer::singleShot(500, owner, [rp, id] { viewer3dFlashTimerFired(rp, id); });
        return true;
    };
    viewer3dSetHooks(&h);
}

void fromWindow(const NsCommandContext& c) { g_launchWindow = guiObjectOf(c.window); }

} // namespace

void installViewer3dCommands()
{
    installViewerHooks();
    // F11 starts the automatic rotation (a further F11 doubles its step), F12 stops it.
    NsKeyHooks& keys = nsKeyHooks();
    keys.startSpin = [] { oglWindowStartSpin(&qvNeuronThreeDRecord(), 20); };
    keys.stopSpin = [] { oglWindowStopSpin(&qvNeuronThreeDRecord()); };
    const auto display = NsCommandScope::Display;
    NsCommand launch;
    launch.owner = "viewer";
    launch.run = [](const NsCommandContext& c) {
        fromWindow(c);
        launch3dViewer();
    };
    // Disabled while the record's viewer is open, and like every item of the window while it has
    // no image: the window's enabling asks this query after it has disabled the items.
    launch.enabled = [](const NsCommandContext& c) {
        return c.workspace && (!c.record || !viewer3dRecordSettings(c.record).launched);
    };
    nsRegisterCommand(display, kV3dLaunch, launch);
    nsRegisterCommand(display, kV3dFlashModel, "viewer", [](const NsCommandContext& c) {
        fromWindow(c);
        flashModel(c.record);
    });
    nsRegisterCommand(display, kV3dFlashHidden, "viewer", [](const NsCommandContext& c) {
        fromWindow(c);
        flashHidden(c.record);
    });
    const std::initializer_list<int32_t> viewerItems = {
        kV3dLighting,        kV3dAxes,          kV3dImageBox,        kV3dRoiBox,         kV3dUsePalette,
        kV3dAntiAliasing,    kV3dShow,          kV3dSolidBackground, kV3dPointPreRendering, kV3dSurfaceOnly,
        kV3dGrid,            kV3dComplexityLowest, kV3dComplexityLow, kV3dComplexityMedium, kV3dComplexityHigh,
        kV3dComplexityHighest, kV3dOctreeOff,   kV3dOctreeEmpty,     kV3dOctreeNonEmpty, kV3dOctreeAll,
        kV3dCenterImage,     kV3dCenterRoi,     kV3dCenterSeed,      kV3dResetXY,        kV3dResetZY,
        kV3dResetXZ,         kV3dThreshold,     kV3dOpacity,         kV3dRegenerate,     40378,
        40379,               40380,             40381,               40382,              40383};
    NsCommand entry;
    entry.owner = "viewer";
    entry.run = [](const NsCommandContext& c) { viewer3dCommand(c.command); };
    nsRegisterCommands(NsCommandScope::ThreeD, viewerItems, entry);
}
