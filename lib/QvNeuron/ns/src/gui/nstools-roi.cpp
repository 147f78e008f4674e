#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The box's faces on the view's horizontal and vertical axes: XY (x, y), ZY (z, y), XZ (x, z).
struct ViewAxes {
    int16_t NsPoint3s::*h;
    int16_t NsPoint3s::*v;
};

ViewAxes viewAxes(int32_t plane)
{
    switch (plane) {
    case 1: return {&NsPoint3s::z, &NsPoint3s::y};
    case 2: return {&NsPoint3s::x, &NsPoint3s::z};
    default: return {&NsPoint3s::x, &NsPoint3s::y};
    }
}

double zoomOf(const PickView& v) { return v.zoom > 0 && std::isfinite(v.zoom) ? double(v.zoom) : 1.0; }

int32_t toView(int64_t pixel, int64_t scroll, double zoom) { return int32_t(std::trunc(double(pixel - scroll) * zoom)); }

// The display's own conversion, so a handle or corner is taken at the pixel drawn under the pointer.
int64_t toImage(int32_t viewPixel, int64_t scroll, double zoom)
{
    return displayImageCoord(viewPixel, float(zoom), scroll);
}

int16_t clamp16(int64_t v, int64_t lo, int64_t hi) { return int16_t(std::clamp(v, lo, std::max(lo, hi))); }

} // namespace

int32_t roiHitCursor(int32_t state)
{
    static constexpr int32_t cursors[11] = {32642, 32642, 32643, 32643, 32644, 32644, 32645, 32645, 32646, 32512, 32515};
    return state >= 0 && state <= 10 ? cursors[state] : 32512;
}

RoiViewRect roiViewRect(const PickView& view, const NsBox3s& box, bool wholeVoxels)
{
    const ViewAxes a = viewAxes(view.plane);
    const double z = zoomOf(view);
    RoiViewRect r = {toView(box.c1.*a.h, view.scrollX, z), toView(box.c1.*a.v, view.scrollY, z),
                     toView(box.c2.*a.h, view.scrollX, z), toView(box.c2.*a.v, view.scrollY, z)};
    if (wholeVoxels) {
        // The frame the display draws: one voxel's width in view pixels added to the high face,
        // less the last pixel, so the handles sit on the drawn corners.
        r.right += toView(1, view.scrollX, z) - toView(0, view.scrollX, z);
        r.bottom += toView(1, view.scrollY, z) - toView(0, view.scrollY, z);
        if (r.right > r.left)
            r.right -= 1;
        if (r.bottom > r.top)
            r.bottom -= 1;
    }
    return r;
}

int32_t roiHitTest(const RoiViewRect& r, int32_t x, int32_t y, bool option)
{
    if (option)
        return kRoiHitNewBox;
    const bool nearLeft = std::abs(x - r.left) < 6, nearRight = std::abs(r.right - x) < 6;
    const bool nearTop = std::abs(y - r.top) < 6, nearBottom = std::abs(y - r.bottom) < 6;
    const bool betweenX = r.left <= x && x <= r.right, betweenY = r.top <= y && y <= r.bottom;
    if (nearLeft) {
        if (nearTop)
            return 0;
        if (nearBottom)
            return 3;
        if (betweenY)
            return 4;
    } else if (nearRight) {
        if (nearTop)
            return 2;
        if (nearBottom)
            return 1;
        if (betweenY)
            return 5;
    } else if (nearTop && betweenX) {
        return 6;
    } else if (nearBottom && betweenX) {
        return 7;
    }
    return betweenX && betweenY ? kRoiHitInside : kRoiHitOutside;
}

void roiClampSeedToBox(RoiToolState& s)
{
    s.seed.x = clamp16(s.seed.x, s.roi.c1.x, s.roi.c2.x);
    s.seed.y = clamp16(s.seed.y, s.roi.c1.y, s.roi.c2.y);
    s.seed.z = clamp16(s.seed.z, s.roi.c1.z, s.roi.c2.z);
}

void roiClampSliceToBox(RoiToolState& s)
{
    if (s.currentSlice < s.roi.c1.z)
        s.currentSlice = s.roi.c1.z;
    else if (s.currentSlice > s.roi.c2.z)
        s.currentSlice = s.roi.c2.z;
}

void roiResize(RoiToolState& s, const PickView& view, const RoiViewRect& rect, uint32_t edges)
{
    const double z = zoomOf(view);
    const int64_t w = std::max<int64_t>(1, view.imageWidth), h = std::max<int64_t>(1, view.imageHeight);
    auto edge = [](int64_t v, int64_t size) { return std::clamp<int64_t>(v, 0, size - 1); };
    int64_t left = toImage(rect.left, view.scrollX, z), right = toImage(rect.right, view.scrollX, z);
    int64_t top = toImage(rect.top, view.scrollY, z), bottom = toImage(rect.bottom, view.scrollY, z);
    if (edges & 1)
        left = edge(left, w);
    if (edges & 4)
        right = edge(right, w);
    if (edges & 2)
        top = edge(top, h);
    if (edges & 8)
        bottom = edge(bottom, h);
    const ViewAxes a = viewAxes(view.plane);
    int16_t& lo1 = s.roi.c1.*a.h;
    int16_t& hi1 = s.roi.c2.*a.h;
    int16_t& lo2 = s.roi.c1.*a.v;
    int16_t& hi2 = s.roi.c2.*a.v;
    // A face may reach the opposite one but never pass it. Where both faces of an axis move (a
    // new box is drawn), the low one is held by the high one's new place, not its old one: a box
    // drawn beside the old one would otherwise keep a face of the old box.
    if (edges & 1)
        lo1 = int16_t(std::min<int64_t>(left, (edges & 4) ? right : hi1));
    if (edges & 4)
        hi1 = int16_t(std::max<int64_t>(right, lo1));
    if (edges & 2)
        lo2 = int16_t(std::min<int64_t>(top, (edges & 8) ? bottom : hi2));
    if (edges & 8)
        hi2 = int16_t(std::max<int64_t>(bottom, lo2));
    roiClampSliceToBox(s);
    roiClampSeedToBox(s);
}

void roiMove(RoiToolState& s, const PickView& view, int64_t dx, int64_t dy)
{
    const ViewAxes a = viewAxes(view.plane);
    auto move = [](int16_t& lo, int16_t& hi, int64_t d, int64_t n) {
        const int64_t size = int64_t(hi) - lo + 1;
        int64_t l = lo + d, hgh = hi + d;
        if (l < 0) {
            l = 0;
            hgh = size - 1;
        } else if (hgh >= n) {
            l = n - size;
            hgh = n - 1;
        }
        lo = int16_t(l);
        hi = int16_t(hgh);
    };
    if (dx != 0)
        move(s.roi.c1.*a.h, s.roi.c2.*a.h, dx, view.imageWidth);
    if (dy != 0)
        move(s.roi.c1.*a.v, s.roi.c2.*a.v, dy, view.imageHeight);
    roiClampSliceToBox(s);
    roiClampSeedToBox(s);
}

bool roiFullCommand(RoiToolState& s, int32_t tag, int64_t width, int64_t height, int64_t length)
{
    if (tag < 72845 || tag > 72848)
        return false;
    auto full = [](int16_t& lo, int16_t& hi, int64_t n) {
        lo = 0;
        hi = clamp16(n - 1, 0, 32767);
    };
    if (tag == 72845 || tag == 72848)
        full(s.roi.c1.x, s.roi.c2.x, width);
    if (tag == 72846 || tag == 72848)
        full(s.roi.c1.y, s.roi.c2.y, height);
    if (tag == 72847 || tag == 72848)
        full(s.roi.c1.z, s.roi.c2.z, length);
    return true;
}

void seedMoveTo(RoiToolState& s, const PickView& view, int32_t x, int32_t y)
{
    const double z = zoomOf(view);
    const int64_t i = std::clamp<int64_t>(toImage(x, view.scrollX, z), 0, std::max<int64_t>(0, view.imageWidth - 1));
    const int64_t j = std::clamp<int64_t>(toImage(y, view.scrollY, z), 0, std::max<int64_t>(0, view.imageHeight - 1));
    const ViewAxes a = viewAxes(view.plane);
    s.seed.*a.h = clamp16(i, -32768, 32767);
    s.seed.*a.v = clamp16(j, -32768, 32767);
    roiClampSeedToBox(s);
}

int32_t seedFindDepth(RoiToolState& s, int32_t plane, bool sliceViewer, const NsImage* volume, const PickJobRunner& run)
{
    if (plane == 0 && sliceViewer) {
        s.seed.z = clamp16(s.currentSlice, -32768, 32767);
        return 0;
    }
    PickFinderArgs f;
    f.image = volume;
    f.box = &s.roi;
    switch (plane) {
    case 1: f.axis = 0; f.a = s.seed.z; f.b = s.seed.y; break;
    case 2: f.axis = 1; f.a = s.seed.x; f.b = s.seed.z; break;
    default: f.axis = 2; f.a = s.seed.x; f.b = s.seed.y; break;
    }
    if (!run || run([&f](NsProgress* p) { return displaySeedFinderJob(f, p); }) == kPickJobBusy)
        return kPickJobBusy;
    if (f.found) {
        int16_t& depth = plane == 1 ? s.seed.x : plane == 2 ? s.seed.y : s.seed.z;
        depth = f.result;
    }
    return 0;
}

QString seedReadout(const NsPoint3s& seed, const NsVector3f& size)
{
    return QString::asprintf("seed{(x,y,z) = %d,%d,%d : %.4f,%.4f,%.4f}", seed.x, seed.y, seed.z,
                             double(seed.x * size.x), double(seed.y * size.y), double(seed.z * size.z))
        .left(255);
}

QString roiReadout(const NsBox3s& b)
{
    return QString::asprintf("roi{(x,y,z) = %d,%d,%d (w,h,l) = %d,%d,%d}", b.c1.x, b.c1.y, b.c1.z,
                             int(b.c2.x) - b.c1.x + 1, int(b.c2.y) - b.c1.y + 1, int(b.c2.z) - b.c1.z + 1)
        .left(255);
}

tagDisplayWindow* displayToolRecord(GuiWindow window)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    return r && r->workspace ? r : nullptr;
}

PickView displayRecordView(const tagDisplayWindow* r)
{
    PickView v;
    v.plane = int32_t(r->view);
    v.zoom = workspaceViewZoom(r->workspace, r->viewIndex, r->view);
    const WorkspaceScroll scroll = workspaceViewScroll(r->workspace, r->viewIndex, r->view);
    v.scrollX = scroll.x;
    v.scrollY = scroll.y;
    const NsImage* volume = workspaceVolume(r->workspace);
    const int64_t w = int64_t(ns_image_width(volume)), h = int64_t(ns_image_height(volume)),
                  d = int64_t(ns_image_length(volume));
    v.imageWidth = r->view == 1 ? d : w;
    v.imageHeight = r->view == 2 ? d : h;
    if (const NsSettings* s = workspaceSettings(r->workspace))
        v.voxelSize = s->voxel_info.size;
    return v;
}

namespace {

PickView seedToolView(const tagDisplayWindow* r) { return displayRecordView(r); }

// The 3-D view follows the seed and the box while they are dragged.
void redrawThreeDOf(_WorkspaceResource* ws)
{
    if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == ws)
        mainRedrawThreeD(*main);
}

RoiToolState seedToolState(_WorkspaceResource* ws)
{
    RoiToolState s;
    s.roi = *workspaceRoi(ws);
    workspaceSeed(ws, &s.seed);
    s.currentSlice = int64_t(workspaceOptions().currentSlice.load());
    return s;
}

void seedToolShow(tagDisplayWindow* r, const RoiToolState& s)
{
    workspaceSetSeed(r->workspace, s.seed.x, s.seed.y, s.seed.z);
    displaySeedReadout(r->workspace);
    displayRepaint(r);
}

tagDisplayWindow* seedToolRecord(GuiWindow window) { return displayToolRecord(window); }

void seedToolDown(GuiWindow window, int32_t, int32_t, uint64_t)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r)
        return;
    r->captured = 1;
    r->dragging = 1;
    NsPoint3s seed;
    workspaceSeed(r->workspace, &seed);
    r->seedBefore[0] = seed.x;
    r->seedBefore[1] = seed.y;
    r->seedBefore[2] = seed.z;
}

void seedToolMove(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r || !r->dragging)
        return;
    const PickView v = seedToolView(r);
    RoiToolState s = seedToolState(r->workspace);
    seedMoveTo(s, v, x, y);
    seedToolShow(r, s);
    redrawThreeDOf(r->workspace);
}

void seedToolUp(GuiWindow window, int32_t x, int32_t y, uint64_t wParam)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r)
        return;
    r->captured = 0;
    seedToolMove(window, x, y, wParam);
    r->dragging = 0;
    RoiToolState s = seedToolState(r->workspace);
    if (s.seed.x == r->seedBefore[0] && s.seed.y == r->seedBefore[1] && s.seed.z == r->seedBefore[2])
        return;
    // A search the runner refuses leaves the seed where the mouse put it. In the XY slice viewer
    // the seed lies in the slice shown.
    seedFindDepth(s, int32_t(r->view), workspaceOptions().sliceViewer.load(), workspaceVolume(r->workspace),
                  pickJobRunner(window));
    seedToolShow(r, s);
    // The spine layer prints how the clump under the new seed would merge (while detection holds
    // its clumps).
    ns_model_spines_reexamine_clump(workspaceModel(r->workspace), s.seed.x, s.seed.y, s.seed.z);
}

void roiToolShow(tagDisplayWindow* r, const RoiToolState& s)
{
    *workspaceRoi(r->workspace) = s.roi;
    workspaceSetSeed(r->workspace, s.seed.x, s.seed.y, s.seed.z);
    displaySetCurrentSlice(r->workspace, s.currentSlice);
    displayRoiReadout(r->workspace);
    displayRepaint(r);
}

void roiToolImagePixel(const PickView& v, int32_t x, int32_t y, int64_t out[2])
{
    const double z = zoomOf(v);
    out[0] = toImage(x, v.scrollX, z);
    out[1] = toImage(y, v.scrollY, z);
}

void roiToolMove(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r)
        return;
    const PickView v = seedToolView(r);
    RoiToolState s = seedToolState(r->workspace);
    if (!r->dragging) {
        // The cursor follows the hit state at once.
        const auto hit = uint32_t(roiHitTest(roiViewRect(v, s.roi, true), x, y, displayState().optionDown != 0));
        if (hit != r->roiHit && hit < uint32_t(DISPLAY_ROI_CURSORS)) {
            r->roiHit = hit;
            guiSetWindowLong(window, kNsWindowLongCursor, r->roiCursors[hit]);
        }
        return;
    }
    if (r->roiHit == uint32_t(kRoiHitOutside))
        return;
    int64_t current[2];
    roiToolImagePixel(v, x, y, current);
    RoiViewRect rect = roiViewRect(v, s.roi, false);
    uint32_t edges = 0;
    switch (r->roiHit) {
    case 0: rect.left = x; rect.top = y; edges = 3; break;
    case 1: rect.right = x; rect.bottom = y; edges = 12; break;
    case 2: rect.right = x; rect.top = y; edges = 6; break;
    case 3: rect.left = x; rect.bottom = y; edges = 9; break;
    case 4: rect.left = x; edges = 1; break;
    case 5: rect.right = x; edges = 4; break;
    case 6: rect.top = y; edges = 2; break;
    case 7: rect.bottom = y; edges = 8; break;
    case uint32_t(kRoiHitNewBox): {
        const int32_t px = int32_t(r->roiPress[0]), py = int32_t(r->roiPress[1]);
        rect = {std::min(x, px), std::min(y, py), std::max(x, px), std::max(y, py)};
        edges = 15;
        break;
    }
    default: break;
    }
    if (r->roiHit == uint32_t(kRoiHitInside)) {
        if (current[0] == r->roiPressImage[0] && current[1] == r->roiPressImage[1])
            return;
        roiMove(s, v, current[0] - r->roiPressImage[0], current[1] - r->roiPressImage[1]);
    } else {
        roiResize(s, v, rect, edges);
    }
    r->roiChanged = 1;
    roiToolShow(r, s);
    redrawThreeDOf(r->workspace);
    if (r->roiHit != uint32_t(kRoiHitNewBox)) {
        r->roiPress[0] = x;
        r->roiPress[1] = y;
        r->roiPressImage[0] = current[0];
        r->roiPressImage[1] = current[1];
    }
}

void roiToolDown(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r)
        return;
    r->roiChanged = 0;
    if (r->roiHit == uint32_t(kRoiHitOutside))
        return;
    r->roiPress[0] = x;
    r->roiPress[1] = y;
    roiToolImagePixel(seedToolView(r), x, y, r->roiPressImage);
    r->dragging = 1;
    // The 3-D view counts as interacting while the box is dragged.
    int32_t saved = 0;
    oglSaveInteracting(&saved);
    r->threeDFlagSaved = uint32_t(saved);
}

void roiToolUp(GuiWindow window, int32_t, int32_t, uint64_t)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (!r)
        return;
    const bool wasDragging = r->dragging != 0;
    r->dragging = 0;
    if (wasDragging)
        oglRestoreInteracting(int32_t(r->threeDFlagSaved));
    if (r->roiHit != uint32_t(kRoiHitOutside) && r->roiChanged)
        redrawThreeDOf(r->workspace);
    r->roiChanged = 0;
}

void seedToolEnter(GuiWindow window)
{
    displaySetCursor(window, "SEED_TOOL_CURSOR", true);
    if (tagDisplayWindow* r = seedToolRecord(window))
        seedToolShow(r, seedToolState(r->workspace));
}

void roiToolEnter(GuiWindow window)
{
    tagDisplayWindow* r = seedToolRecord(window);
    if (r)
        for (int32_t i = 0; i < DISPLAY_ROI_CURSORS; ++i)
            r->roiCursors[i] = guiLoadCursor(nullptr, int64_t(roiHitCursor(i)));
    displaySetCursor(window, nullptr, true);
    if (!r)
        return;
    r->roiHit = uint32_t(kRoiHitOutside);
    roiToolShow(r, seedToolState(r->workspace));
}

void roiToolCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag) { displayRoiCommand(window, ws, tag); }

} // namespace

void displaySetCurrentSlice(_WorkspaceResource* ws, int64_t slice)
{
    WorkspaceOptions& o = workspaceOptions();
    const auto z = uint64_t(std::max<int64_t>(0, slice));
    if (o.currentSlice.load() == z)
        return;
    o.currentSlice = z;
    // The slice viewer's picture is of the slice: it is made again for the new one.
    if (o.sliceViewer.load() && ws && z < ns_image_length(workspaceVolume(ws)))
        workspaceBuildSlice(ws, z);
}

void displaySeedReadout(_WorkspaceResource* ws)
{
    if (!ws || !displayHooks().statusField)
        return;
    NsPoint3s seed;
    workspaceSeed(ws, &seed);
    NsVector3f size{1, 1, 1};
    if (const NsSettings* s = workspaceSettings(ws))
        size = s->voxel_info.size;
    displayHooks().statusField(seedReadout(seed, size).toUtf8().constData(), 5);
}

void displayRoiReadout(_WorkspaceResource* ws)
{
    if (ws && displayHooks().statusField)
        displayHooks().statusField(roiReadout(*workspaceRoi(ws)).toUtf8().constData(), 5);
}

void displayClampSliceToRoi(_WorkspaceResource* ws, const NsBox3s& box)
{
    RoiToolState s;
    s.roi = box;
    s.currentSlice = int64_t(workspaceOptions().currentSlice.load());
    roiClampSliceToBox(s);
    displaySetCurrentSlice(ws, s.currentSlice);
}

void displayRoiCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag)
{
    if (!ws)
        return;
    if (tag >= 72845 && tag <= 72848) {
        RoiToolState s = seedToolState(ws);
        const NsImage* volume = workspaceVolume(ws);
        roiFullCommand(s, int32_t(tag), int64_t(ns_image_width(volume)), int64_t(ns_image_height(volume)),
                       int64_t(ns_image_length(volume)));
        *workspaceRoi(ws) = s.roi;
        displayRoiReadout(ws);
    } else if (tag == 72849) {
        workspaceRebuildProjections(ws);
    } else if (tag == 72850 || tag == 72851) {
        // The build commands as their keys ask for them, "N" and "S".
        guiSendMessage(window, nsMsg::KeyDown, tag == 72850 ? 'N' : 'S', 0);
        if (tag == 72851)
            return;
    } else {
        return;
    }
    if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == ws)
        mainRedrawAll(*main);
}

void installRoiTool()
{
    NsDisplayTool row = displayTool(DISPLAY_TOOL_ROI);
    row.move = roiToolMove;
    row.down = roiToolDown;
    row.up = roiToolUp;
    row.enter = roiToolEnter;
    row.command = roiToolCommand;
    displaySetTool(DISPLAY_TOOL_ROI, row);
}

void installSeedTool()
{
    NsDisplayTool row = displayTool(DISPLAY_TOOL_SEED);
    row.down = seedToolDown;
    row.move = seedToolMove;
    row.up = seedToolUp;
    row.enter = seedToolEnter;
    displaySetTool(DISPLAY_TOOL_SEED, row);
}
