#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssplats-render.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

std::unordered_map<const tagMainWindow*, Viewer3dRecordSettings>& recordTable()
{
    static std::unordered_map<const tagMainWindow*, Viewer3dRecordSettings> table;
    return table;
}

Viewer3dHooks& viewerHooksSlot()
{
    static Viewer3dHooks hooks;
    return hooks;
}

void repaintViewer()
{
    if (viewerHooksSlot().repaint)
        viewerHooksSlot().repaint();
}

void checkViewerItem(int32_t command, bool on)
{
    if (viewerHooksSlot().checkItem)
        viewerHooksSlot().checkItem(command, on);
}

_OpenGLWindow* viewerRecord() { return viewerHooksSlot().viewerRecord ? viewerHooksSlot().viewerRecord() : nullptr; }

// Rotation 0.5 degree per pixel, translation half a voxel width per pixel.
void setCameraFactors(tagMainWindow& r)
{
    _OpenGLWindow* ogl = viewerRecord();
    if (!ogl)
        return;
    ns_gl_camera_set_rotate_speed(&ogl->camera, 0.5f);
    const NsVoxelInfo* info = r.workspace ? workspaceVoxelInfo(r.workspace) : nullptr;
    ns_gl_camera_set_translate_speed(&ogl->camera, 0.5f * (info ? info->size.x : 1.0f));
}

void setRecordDefaults(Viewer3dRecordSettings& s)
{
    const Viewer3dLight light = s.light;
    s = Viewer3dRecordSettings{};
    s.light = light;
    s.defaultsSet = true;
}

void setRunDefaults(Viewer3dRunSettings& s)
{
    const int32_t position = s.rotationPosition;
    s = Viewer3dRunSettings{};
    s.rotationPosition = position;
    s.defaultsSet = true;
}

constexpr Viewer3dLight kLight = {0x4000 /* GL_LIGHT0 */, {0, 1, 1, 0}, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 1}, {1, 1, 1, 1}};

// The viewer's "Mode" items and the display window's matching mode items.
constexpr int32_t kDisplayModeItems[6] = {40006, 40093, 40124, 40234, 40240, 40320};

void toggle(int32_t& flag, int32_t command)
{
    flag = flag ? 0 : 1;
    checkViewerItem(command, flag != 0);
}

} // namespace

Viewer3dRecordSettings& viewer3dRecordSettings(const tagMainWindow* record) { return recordTable()[record]; }
void viewer3dForgetRecord(const tagMainWindow* record) { recordTable().erase(record); }

Viewer3dRunSettings& viewer3dRun()
{
    static Viewer3dRunSettings run;
    return run;
}

Viewer3dSplatState& viewer3dSplats()
{
    static Viewer3dSplatState state;
    if (!state.constructed) {
        ns_splats_construct(&state.splats);
        state.constructed = true;
    }
    return state;
}

void viewer3dResetForTest()
{
    recordTable().clear();
    viewer3dRun() = Viewer3dRunSettings{};
    Viewer3dSplatState& s = viewer3dSplats();
    ns_splats_clear(&s.splats);
    s.ready = false;
    s.currentThreshold = s.defaultThreshold = 0;
    s.type = s.clip = s.creation = 0;
    s.thresholdsRead = true;
    s.regenerate = true;
}

void viewer3dSetHooks(const Viewer3dHooks* hooks) { viewerHooksSlot() = hooks ? *hooks : Viewer3dHooks{}; }
const Viewer3dHooks& viewer3dHooks() { return viewerHooksSlot(); }

QString viewer3dConfigPath()
{
    return viewerHooksSlot().configPath ? viewerHooksSlot().configPath() : mainTracerState().configPath;
}

void viewer3dFrameFrom(const double f[4], int32_t out[4])
{
    double x = f[0], y = f[1], w = f[2], h = f[3];
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    const int32_t ix = int32_t(x), iy = int32_t(y), iw = int32_t(w), ih = int32_t(h);
    out[0] = ix + 64;
    out[1] = iy + 128;
    out[2] = iw / 2;
    out[3] = ih / 2;
}

void launch3dViewer()
{
    tagMainWindow* rp = mainWindowRecord();
    if (!rp)
        return;
    tagMainWindow& r = *rp;
    Viewer3dRecordSettings& rs = viewer3dRecordSettings(rp);
    if (rs.launched)
        return;
    Viewer3dRunSettings& run = viewer3dRun();
    // The defaults first: the question below decides this launch's volume rendering.
    if (!rs.defaultsSet)
        setRecordDefaults(rs);
    if (!run.defaultsSet)
        setRunDefaults(run);
    run.volumeWanted = 1;
    if (r.workspace && !workspaceDisplayFlag(r.workspace, kWorkspaceImageLayer)) {
        const int32_t answer =
            r.host.messageBox ? r.host.messageBox(QStringLiteral("The menu item \"View >> Image\" is not checked.\n"
                                                                 "Do you want to generate the volume rendering?"),
                                                  QStringLiteral("QvNeuron"), 0x44)
                              : 7;
        run.volumeWanted = answer == 6 ? 1 : 0;
    }
    double mainFrame[4] = {0, 0, 0, 0};
    if (viewerHooksSlot().mainFrame)
        viewerHooksSlot().mainFrame(r, mainFrame);
    int32_t frame[4];
    viewer3dFrameFrom(mainFrame, frame);
    run.gridStep = -1.0f;
    rs.light = kLight;
    rs.complexity = 4;
    rs.complexityItem = kV3dComplexityLow;
    if (!viewerHooksSlot().openWindow || !viewerHooksSlot().openWindow(r, frame)) {
        if (r.host.messageBox)
            r.host.messageBox(QStringLiteral("Couldnt launch 3D viewer"), QStringLiteral("QvNeuron"), 0x10);
        return;
    }
    if (r.workspace)
        mainToolCommand(r, 0, 40006, kToolTrack, 0);
    checkViewerItem(kV3dModeTrack, true);
    setCameraFactors(r);
    rs.launched = 1;
    if (r.host.enableMenuItem)
        r.host.enableMenuItem(kV3dLaunch, false);
    for (int32_t k = kV3dOctreeOff; k <= kV3dOctreeAll; ++k)
        checkViewerItem(k, k == rs.octree);
    for (int32_t k = kV3dCenterImage; k <= kV3dCenterSeed; ++k)
        checkViewerItem(k, k == run.centreMode);
    checkViewerItem(kV3dAxes, rs.axes != 0);
    checkViewerItem(kV3dImageBox, rs.imageBox != 0);
    checkViewerItem(kV3dRoiBox, run.roiBox != 0);
    checkViewerItem(kV3dLighting, rs.lighting != 0);
    checkViewerItem(kV3dUsePalette, rs.usePalette != 0);
    checkViewerItem(kV3dAntiAliasing, run.antiAliasing != 0);
    checkViewerItem(kV3dShow, run.showVolume != 0);
    checkViewerItem(kV3dGrid, run.grid != 0);
    checkViewerItem(kV3dSolidBackground, run.solidBackground != 0);
    for (int32_t k : {kV3dComplexityLowest, kV3dComplexityLow, kV3dComplexityMedium, kV3dComplexityHigh,
                      kV3dComplexityHighest})
        checkViewerItem(k, k == kV3dComplexityLow);
    checkViewerItem(kV3dPointPreRendering, run.pointPreRendering != 0);
    checkViewerItem(kV3dSurfaceOnly, run.allLayers == 0);
    // The window made its splat set when it took the workspace; a viewer that has none yet (no
    // window side made it) makes it now.
    if (!viewer3dSplats().ready)
        buildSplats();
    repaintViewer();
}

int32_t viewer3dComplexityOf(int32_t command)
{
    switch (command) {
    case kV3dComplexityLowest: return 2;
    case kV3dComplexityLow: return 4;
    case kV3dComplexityMedium: return 8;
    case kV3dComplexityHigh: return 12;
    case kV3dComplexityHighest: return 16;
    default: return 0;
    }
}

void viewer3dCommand(int32_t command)
{
    // Without a tracer window in control the viewer's own settings still change.
    tagMainWindow* rp = mainWindowRecord();
    Viewer3dRecordSettings& rs = viewer3dRecordSettings(rp);
    Viewer3dRunSettings& run = viewer3dRun();
    switch (command) {
    case kV3dLighting: toggle(rs.lighting, command); break;
    case kV3dAxes: toggle(rs.axes, command); break;
    case kV3dImageBox: toggle(rs.imageBox, command); break;
    case kV3dRoiBox: toggle(run.roiBox, command); break;
    case kV3dUsePalette: toggle(rs.usePalette, command); break;
    case kV3dAntiAliasing: toggle(run.antiAliasing, command); break;
    case kV3dShow: toggle(run.showVolume, command); break;
    case kV3dSolidBackground: toggle(run.solidBackground, command); break;
    case kV3dPointPreRendering: toggle(run.pointPreRendering, command); break;
    case kV3dSurfaceOnly:
        run.allLayers = run.allLayers ? 0 : 1;
        checkViewerItem(command, run.allLayers == 0);
        break;
    case kV3dGrid:
        toggle(run.grid, command);
        rs.caption = run.grid ? run.gridText : nullptr;
        break;
    case kV3dComplexityLowest:
    case kV3dComplexityLow:
    case kV3dComplexityMedium:
    case kV3dComplexityHigh:
    case kV3dComplexityHighest: {
        const int32_t level = viewer3dComplexityOf(command);
        if (level != rs.complexity) {
            if (viewerHooksSlot().deleteLists)
                viewerHooksSlot().deleteLists();
            checkViewerItem(rs.complexityItem, false);
            rs.complexity = level;
            rs.complexityItem = command;
            checkViewerItem(command, true);
        }
        break;
    }
    case kV3dOctreeOff:
    case kV3dOctreeEmpty:
    case kV3dOctreeNonEmpty:
    case kV3dOctreeAll:
        if (command != rs.octree) {
            checkViewerItem(rs.octree, false);
            rs.octree = command;
            checkViewerItem(command, true);
        }
        break;
    case kV3dCenterImage:
    case kV3dCenterRoi:
    case kV3dCenterSeed: viewer3dSetCenter(command); break;
    case kV3dResetXY:
    case kV3dResetZY:
    case kV3dResetXZ: {
        const int view = command == kV3dResetXY ? 0 : command == kV3dResetZY ? 1 : 2;
        if (rp) {
            cmdResetThreeDView(rp->workspace, view);
            setCameraFactors(*rp);
        }
        break;
    }
    case kV3dThreshold: runSplatsThresholdDialog(); break;
    case kV3dOpacity: runSplatsOpacityDialog(); break;
    case kV3dRegenerate: viewer3dRegenerate(); break;
    default:
        if (command >= kV3dModeTrack && command <= kV3dModeRoi && rp && rp->workspace) {
            const int32_t k = command - kV3dModeTrack + 1;
            mainToolCommand(*rp, 0, kDisplayModeItems[k - 1], k, 0);
        }
        break;
    }
    repaintViewer();
}

void viewer3dSetCenter(int32_t command)
{
    Viewer3dRunSettings& run = viewer3dRun();
    if (command == run.centreMode)
        return;
    checkViewerItem(run.centreMode, false);
    run.centreMode = command;
    checkViewerItem(command, true);
    repaintViewer();
}

void viewer3dAutoRotateTick(_OpenGLWindow* record, int32_t step)
{
    if (!record)
        return;
    _Interactor& c = record->camera;
    // A drag of the user's own is under way: the tick does not take it over.
    if (c.active)
        return;
    int32_t& position = viewer3dRun().rotationPosition;
    const int32_t y = c.lastY;
    ns_gl_camera_begin(&c, nullptr, position, y);
    position -= step;
    ns_gl_camera_motion(&c, position, y);
    ns_gl_camera_end(&c);
    oglWindowRedraw(record);
}

namespace {

// The flashes are display options of the whole program: the slice views draw from them as the
// 3-D view does, whether or not the 3-D viewer is open.
void flashOptionsFollow()
{
    NsRenderOptions* o = ns_render_options();
    o->flash_model = viewer3dRun().flashModel;
    o->flash_hidden = viewer3dRun().flashHidden;
}

void flashBy(tagMainWindow* record, int32_t& flag, int32_t timerId)
{
    tagMainWindow* current = mainWindowRecord();
    if (!record) {
        flag = 0;
        flashOptionsFollow();
        if (current)
            mainRedrawAll(*current);
        repaintViewer();
        return;
    }
    if (record != current || flag)
        return;
    flag = 1;
    flashOptionsFollow();
    mainRedrawAll(*record);
    repaintViewer();
    const bool started = viewerHooksSlot().startFlashTimer && viewerHooksSlot().startFlashTimer(*record, timerId);
    if (!started) {
        // Without a timer the flash would never end: it ends at once.
        flag = 0;
        flashOptionsFollow();
        mainRedrawAll(*record);
        repaintViewer();
    }
}

} // namespace

void flashModel(tagMainWindow* record) { flashBy(record, viewer3dRun().flashModel, 79); }
void flashHidden(tagMainWindow* record) { flashBy(record, viewer3dRun().flashHidden, 89); }

void viewer3dFlashTimerFired(tagMainWindow* record, int32_t id)
{
    int32_t& flag = id == 79 ? viewer3dRun().flashModel : viewer3dRun().flashHidden;
    flag = 0;
    flashOptionsFollow();
    if (record)
        mainRedrawAll(*record);
    repaintViewer();
}

void viewer3dWorkspaceClosed(tagMainWindow* record)
{
    viewer3dRecordSettings(record).launched = 0;
    Viewer3dSplatState& sp = viewer3dSplats();
    ns_splats_clear(&sp.splats);
    sp.ready = false;
}

void viewer3dViewerGone()
{
    for (auto& entry : recordTable())
        entry.second.launched = 0;
    Viewer3dSplatState& sp = viewer3dSplats();
    ns_splats_clear(&sp.splats);
    sp.ready = false;
}

// ---- grid ----

float viewer3dChooseGridStep(float x, float y, float z)
{
    for (const float e : {x, y, z})
        if (!(e > 0.0f) || !std::isfinite(e))
            return 0.0f;
    const float d = std::min({x, y, z});
    ns_println("dim = %f", double(d));
    float step = d;
    if (d >= 0.01f) {
        static const float candidates[] = {0.01f, 0.025f, 0.05f, 0.1f, 0.25f, 0.5f, 1,   2.5f,
                                           5,     10,     25,    50,   100,   250,  500, 1000};
        float best = -1.0f;
        double bestScore = 0.0;
        for (float c : candidates) {
            if (!(d >= c))
                continue;
            const double score = std::fabs(10.0 - double(d) / double(c));
            if (best < 0.0f || score < bestScore) {
                best = c;
                bestScore = score;
            }
        }
        step = best;
    }
    ns_println("step size was chosen to be %f", double(step));
    return step;
}

std::vector<Viewer3dLine> viewer3dGridLines(float x, float y, float z, float s)
{
    std::vector<Viewer3dLine> lines;
    if (!(s > 0.0f) || !std::isfinite(s) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return lines;
    // Each run draws floor(extent / step) + 2 lines; a grid finer than the cap is not drawn.
    const double count = std::floor(std::max(0.0f, x) / s) * 2.0 + std::floor(std::max(0.0f, y) / s) +
                         std::floor(std::max(0.0f, z) / s) + 8.0;
    if (count > double(kViewer3dGridMaxLines))
        return lines;
    lines.reserve(size_t(count));
    auto run = [&](float extent, auto&& line) {
        // The position is a multiple of the step, so no rounding drifts over a long run.
        for (uint64_t k = 0;; ++k) {
            const float t = float(double(k) * double(s));
            if (!(t <= extent))
                break;
            line(t);
        }
        line(extent);
    };
    run(x, [&](float t) { lines.push_back({{t, y, z}, {t, 0, z}}); });
    run(y, [&](float t) { lines.push_back({{0, t, z}, {x, t, z}}); });
    run(x, [&](float t) { lines.push_back({{t, y, 0}, {t, y, z}}); });
    run(z, [&](float t) { lines.push_back({{0, y, t}, {x, y, t}}); });
    return lines;
}

bool viewer3dPrepareGrid(float x, float y, float z)
{
    Viewer3dRunSettings& run = viewer3dRun();
    if (!(run.gridStep > 0.0f))
        run.gridStep = viewer3dChooseGridStep(x, y, z);
    if (!(run.gridStep > 0.0f))
        return false;
    std::snprintf(run.gridText, sizeof run.gridText, "Grip Step: %.1f \xc2\xb5m", double(run.gridStep));
    return true;
}

// ---- boxes ----

void viewer3dBoxCorners(const float mn[3], const float mx[3], float out[8][3])
{
    for (int i = 0; i < 8; ++i) {
        out[i][0] = (i & 1) ? mx[0] : mn[0];
        out[i][1] = (i & 2) ? mx[1] : mn[1];
        out[i][2] = (i & 4) ? mx[2] : mn[2];
    }
}

const uint32_t kViewer3dBoxEdges[32] = {0, 1, 1, 3, 3, 2, 2, 0, 1, 3, 3, 7, 7, 5, 5, 1,
                                        5, 4, 4, 6, 6, 7, 7, 5, 4, 0, 0, 2, 2, 6, 6, 4};
const uint32_t kViewer3dBoxFaces[32] = {0, 2, 3, 1, 1, 3, 7, 5, 5, 7, 6, 4, 4, 6, 2, 0,
                                        4, 0, 1, 5, 2, 6, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// ---- volume rendering ----

bool viewer3dReadSplatConfig(const char* path)
{
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return false;
    const bool read = path && *path && !ns_error_is_failure(ns_config_db_read(&db, path, nullptr));
    Viewer3dSplatState& s = viewer3dSplats();
    if (read && ns_config_db_has_group(&db, "splats")) {
        auto intOr = [&](const char* key, int32_t fallback) {
            return ns_config_db_has_key(&db, "splats", key) ? ns_config_db_get_int(&db, "splats", key) : fallback;
        };
        s.creation = intOr("create", 0);
        s.type = intOr("type", 0);
        s.clip = ns_config_db_has_key(&db, "splats", "clip") ? (ns_config_db_get_boolean(&db, "splats", "clip") ? 1 : 0) : 0;
        if (s.thresholdsRead) {
            // Negative values in the file are taken as 0 rather than wrapping round.
            s.defaultThreshold = uint64_t(std::clamp(intOr("default_threshold", 20), 0, 255));
            s.currentThreshold = uint64_t(std::clamp(intOr("current_threshold", 20), 0, 255));
        }
    }
    if (read)
        s.thresholdsRead = false;
    ns_config_db_destruct(&db);
    return read;
}

void viewer3dCreateSplats(_WorkspaceResource* ws, NsProgress* progress)
{
    Viewer3dSplatState& s = viewer3dSplats();
    const QByteArray config = QFile::encodeName(viewer3dConfigPath());
    if (!viewer3dReadSplatConfig(config.constData()))
        return;
    if (!ws || !workspaceExists(ws) || !workspaceVolume(ws) || ns_image_width(workspaceVolume(ws)) == 0)
        return;
    const NsBox3s* roi = workspaceRoi(ws);
    const NsVoxelInfo* info = workspaceVoxelInfo(ws);
    const float lo[3] = {float(roi->c1.x) * info->size.x, float(roi->c1.y) * info->size.y, float(roi->c1.z) * info->size.z};
    const float hi[3] = {float(roi->c2.x) * info->size.x, float(roi->c2.y) * info->size.y, float(roi->c2.z) * info->size.z};
    for (int a = 0; a < 3; ++a)
        s.roiCentre[a] = lo[a] + (hi[a] - lo[a]) * 0.5f;
    ns_println("splats_create = %d", s.creation);
    const auto t0 = std::chrono::steady_clock::now();
    // The projections stay put while the creator reads them.
    WorkspaceImageLock lock(ws);
    const NsImage* xy = workspaceViewImage(ws, 0);
    const NsImage* zy = workspaceViewImage(ws, 1);
    const NsImage* xz = workspaceViewImage(ws, 2);
    const NsError e = ns_splats_create(&s.splats, workspaceVolume(ws), roi, xy, zy, xz, uint32_t(s.creation),
                                       viewer3dRun().allLayers != 0, s.currentThreshold, progress,
                                       std::ceil(nsRenderingThreshold(ws)));
    if (!ns_error_is_failure(e))
        s.ready = s.splats.count > 0 && !ns_progress_cancelled(progress);
    else
        ns_println("couldnt allocate splats!");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ns_println("time to create splats = %f seconds.", seconds);
}

namespace {

void splatsJob(GuiProgressJob* job)
{
    void *a1 = nullptr, *a2 = nullptr;
    NsProgress progress;
    guiJobBegin(job, &a1, &a2, &progress);
    viewer3dCreateSplats(static_cast<_WorkspaceResource*>(a1), &progress);
    guiProgressJobExit(job, 0);
}

} // namespace

uint32_t viewer3dRunSplatsJob(_WorkspaceResource* ws, void* window)
{
    if (!viewer3dRun().volumeWanted)
        return 0;
    Viewer3dSplatState& s = viewer3dSplats();
    s.ready = false;
    ns_splats_clear(&s.splats);
    return guiRunProgressJob(window, 0, splatsJob, ws, nullptr, nullptr);
}

void buildSplats()
{
    if (!viewer3dRun().volumeWanted)
        return;
    tagMainWindow* r = mainWindowRecord();
    _OpenGLWindow* ogl = viewerRecord();
    // The viewer is disabled while its splats are made.
    if (viewerHooksSlot().enableViewer)
        viewerHooksSlot().enableViewer(false);
    viewer3dRunSplatsJob(r ? r->workspace : nullptr, ogl ? ogl->window : nullptr);
    if (viewerHooksSlot().enableViewer)
        viewerHooksSlot().enableViewer(true);
    repaintViewer();
}

bool viewer3dSendCommand(int32_t command)
{
    _OpenGLWindow* ogl = viewerRecord();
    if (!ogl || !ogl->window)
        return false;
    NsCommandContext c;
    c.window = ogl->window;
    c.record = mainWindowRecord();
    c.workspace = c.record ? c.record->workspace : nullptr;
    c.command = command;
    return nsDispatchCommand(NsCommandScope::ThreeD, c);
}

void viewer3dRegenerate()
{
    Viewer3dSplatState& s = viewer3dSplats();
    s.ready = false;
    ns_splats_clear(&s.splats);
    buildSplats();
}

uint32_t viewer3dSplatFlags(bool lighting, bool moving, bool jobRunning)
{
    const Viewer3dRunSettings& run = viewer3dRun();
    const Viewer3dRecordSettings* rs = mainWindowRecord() ? &viewer3dRecordSettings(mainWindowRecord()) : nullptr;
    uint32_t flags = 0;
    if (run.opacityOn)
        flags |= NS_SPLATS_RENDER_ALPHA;
    if (rs && rs->usePalette)
        flags |= NS_SPLATS_RENDER_PALETTE;
    if (lighting)
        flags |= NS_SPLATS_RENDER_LIGHTING;
    if (run.pointPreRendering && (moving || jobRunning))
        flags |= NS_SPLATS_RENDER_POINTS;
    return flags;
}

uint64_t viewer3dThresholdFromText(const QString& text)
{
    // At most 63 characters, read as a signed 32-bit decimal number.
    const QByteArray bytes = text.left(63).toLatin1();
    const long v = std::strtol(bytes.constData(), nullptr, 10);
    const int32_t t = int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    const uint64_t widened = uint64_t(int64_t(t));
    return widened > 255 ? 255 : widened;
}

void viewer3dApplyThreshold(uint64_t value, bool regenerate)
{
    Viewer3dSplatState& s = viewer3dSplats();
    const uint64_t old = s.currentThreshold;
    s.regenerate = regenerate;
    if (value > 255)
        value = 255;
    ns_println("regenerate: %s", regenerate ? "yes" : "no");
    ns_println("current T : %llu", static_cast<unsigned long long>(value));
    ns_println("old     T : %llu", static_cast<unsigned long long>(old));
    if (value == old)
        return;
    s.currentThreshold = value;
    ns_println("saved T: %llu", static_cast<unsigned long long>(value));
    writeSplatsThreshold();
    if (regenerate)
        viewer3dRegenerate();
}

void writeSplatsThreshold()
{
    const QByteArray path = QFile::encodeName(viewer3dConfigPath());
    if (path.isEmpty())
        return;
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return;
    if (!ns_error_is_failure(ns_config_db_read(&db, path.constData(), nullptr)) &&
        ns_config_db_has_key(&db, "splats", "current_threshold")) {
        const uint64_t t = viewer3dSplats().currentThreshold;
        ns_println("Writing splats current threshold of %llu to configuration file...", static_cast<unsigned long long>(t));
        ns_config_db_set_int(&db, "splats", "current_threshold", int32_t(t));
        if (ns_error_is_failure(ns_config_db_write(&db, path.constData())))
            ns_println("The configuration file %s could not be written.", path.constData());
    }
    ns_config_db_destruct(&db);
}

void runSplatsThresholdDialog()
{
    if (viewerHooksSlot().thresholdDialog)
        viewerHooksSlot().thresholdDialog();
}

void runSplatsOpacityDialog()
{
    if (viewerHooksSlot().opacityDialog)
        viewerHooksSlot().opacityDialog();
    repaintViewer();
}

float viewer3dOpacityFromSlider(int32_t value) { return std::clamp(float(value) / 100.0f, 0.0f, 1.0f); }

QString viewer3dOpacityText(float opacity)
{
    return QString::asprintf("%.0f%%", std::min(100.0, double(opacity) * 100.0));
}

int32_t viewer3dSliderFromOpacity(float opacity) { return std::min(100, int32_t(opacity * 100.0f)); }
