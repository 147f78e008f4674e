#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include <algorithm>
#include <cmath>

namespace {

NsPoint2s magnetCorner(const PickView& v)
{
    return {int16_t(std::clamp<int64_t>(v.scrollX, -32768, 32767)), int16_t(std::clamp<int64_t>(v.scrollY, -32768, 32767))};
}

// The view pixel of a point in micrometres: its voxel's middle, on the view's two axes.
NsPoint2s magnetProject(const PickView& v, const NsVoxelInfo* info, const NsVector3f& centre)
{
    NsPoint3f voxel;
    ns_voxel_info_client_to_voxel(&centre, &voxel, info);
    const float c[3] = {voxel.x + 0.5f, voxel.y + 0.5f, voxel.z + 0.5f};
    const int h = v.plane == 1 ? 2 : 0;
    const int vv = v.plane == 2 ? 2 : 1;
    auto pixel = [&](float value, int64_t scroll) {
        return int16_t(std::clamp<double>(std::trunc((double(value) - double(scroll)) * double(v.zoom)), -32768, 32767));
    };
    return {pixel(c[h], v.scrollX), pixel(c[vv], v.scrollY)};
}

void magnetPlaceCentre(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info)
{
    const bool vertices = ns_model_transform_size(&g.vertexTransform) > 0;
    NsVector3f centre;
    float extents[3];
    if (vertices) {
        ns_model_transform_center(&g.vertexTransform, &centre);
        ns_model_transform_extents(&g.vertexTransform, extents);
    } else {
        ns_spines_transform_center(&g.spineTransform, &centre);
        ns_spines_transform_extents(&g.spineTransform, extents);
    }
    g.moveCenter = magnetProject(view, info, centre);
    const NsPoint3f e{extents[0], extents[1], extents[2]};
    NsPoint3f ev;
    ns_voxel_info_client_to_voxel(&e, &ev, info);
    g.moveRadius = int32_t(std::trunc(std::max({ev.x, ev.y, ev.z}) * view.zoom));
}

void magnetTranslate(MagnetGesture& g)
{
    const NsVector3f offset{g.point2.x - g.point1.x, g.point2.y - g.point1.y, g.point2.z - g.point1.z};
    ns_model_transform_translate(&g.vertexTransform, &offset);
    ns_spines_transform_translate(&g.spineTransform, &offset);
}

} // namespace

NsPoint3f magnetViewToClient(const PickView& view, const NsVoxelInfo* info, int32_t x, int32_t y)
{
    const NsPoint2s p{int16_t(std::clamp(x, -32768, 32767)), int16_t(std::clamp(y, -32768, 32767))};
    const NsPoint2s corner = magnetCorner(view);
    NsPoint3f out{0, 0, 0};
    ns_voxel_info_view_to_client(&p, &out, info, view.plane, &corner, view.zoom);
    return out;
}

bool magnetPress(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, NsModel* filtered, NsModel* model,
                 int32_t x, int32_t y)
{
    g.dragState = 0;
    const NsPoint2s a{int16_t(x), int16_t(y)}, b{int16_t(x + 1), int16_t(y + 1)};
    const NsPoint2s corner = magnetCorner(view);
    NsAABBox3d box;
    ns_model_box_from_drag(&a, &b, info, view.plane, &corner, view.zoom, &box);
    ns_model_select_all(filtered, false);
    uint64_t count = 0;
    ns_model_toggle_select_in_box(filtered, &box, &count);
    if (count == 0)
        return false;
    g.dragState = 1;
    g.moving = true;
    g.point1 = magnetViewToClient(view, info, x, y);
    g.point2 = g.point1;
    ns_model_transform_begin_translate(&g.vertexTransform, model);
    ns_spines_transform_begin_translate(&g.spineTransform, model);
    if (ns_model_transform_size(&g.vertexTransform) > 0) {
        // The spines move about the same centre as the vertices.
        g.spineTransform.center = g.vertexTransform.center;
        std::copy(std::begin(g.vertexTransform.extents), std::end(g.vertexTransform.extents), g.spineTransform.extents);
    }
    magnetPlaceCentre(g, view, info);
    return true;
}

void magnetMove(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, int32_t x, int32_t y)
{
    if (g.dragState != 1)
        return;
    g.point2 = magnetViewToClient(view, info, x, y);
    magnetTranslate(g);
    magnetPlaceCentre(g, view, info);
}

NsError magnetRelease(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, NsModel* raw, int32_t x,
                      int32_t y)
{
    if (g.dragState != 1)
        return 0;
    g.point2 = magnetViewToClient(view, info, x, y);
    magnetTranslate(g);
    NsList iterations;
    ns_list_construct(&iterations, nullptr);
    NsError e = ns_model_transform_end(&g.vertexTransform, true, &iterations);
    const NsError es = ns_spines_transform_end(&g.spineTransform, true, nullptr);
    if (!ns_error_is_failure(e))
        e = es;
    if (!ns_error_is_failure(e) && raw)
        e = ns_model_remove_auto_iterations(raw, &iterations);
    ns_list_destruct(&iterations);
    g.moving = false;
    g.dragState = 0;
    return e;
}

namespace {

// One gesture at a time: the mouse belongs to one display window while a button is down.
MagnetGesture& magnetGesture()
{
    static MagnetGesture g;
    return g;
}

const NsVoxelInfo* magnetVoxelInfo(const tagDisplayWindow* r)
{
    return workspaceVoxelInfo(r->workspace);
}

void magnetShow(tagDisplayWindow* r, const MagnetGesture& g)
{
    r->moving = g.moving ? 1 : 0;
    r->moveCenter[0] = g.moveCenter.x;
    r->moveCenter[1] = g.moveCenter.y;
    r->moveRadius = g.moveRadius;
    if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == r->workspace)
        mainRedrawAll(*main);
    else
        displayRepaint(r);
}

void magnetToolDown(GuiWindow window, int32_t x, int32_t y, uint64_t wParam)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r)
        return;
    r->captured = 1;
    r->pressPoint[0] = x;
    r->pressPoint[1] = y;
    MagnetGesture& g = magnetGesture();
    if (magnetPress(g, displayRecordView(r), magnetVoxelInfo(r), workspaceFilteredModel(r->workspace),
                    workspaceModel(r->workspace), x, y)) {
        r->dragState = 1;
        magnetShow(r, g);
    } else {
        r->dragState = 0;
        if (const NsDisplayTool track = displayTool(DISPLAY_TOOL_TRACK); track.down)
            track.down(window, x, y, wParam);
    }
    r->dragging = 1;
}

void magnetToolMove(GuiWindow window, int32_t x, int32_t y, uint64_t wParam)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r || !r->dragging)
        return;
    if (r->dragState == 1) {
        MagnetGesture& g = magnetGesture();
        magnetMove(g, displayRecordView(r), magnetVoxelInfo(r), x, y);
        magnetShow(r, g);
    } else if (const NsDisplayTool track = displayTool(DISPLAY_TOOL_TRACK); track.move) {
        track.move(window, x, y, wParam);
    }
}

void magnetToolUp(GuiWindow window, int32_t x, int32_t y, uint64_t wParam)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r)
        return;
    if (r->captured) {
        r->captured = 0;
        if (r->dragState == 1) {
            MagnetGesture& g = magnetGesture();
            magnetRelease(g, displayRecordView(r), magnetVoxelInfo(r), workspaceRawModel(r->workspace), x, y);
            g.moving = false;
            magnetShow(r, g);
        } else if (const NsDisplayTool track = displayTool(DISPLAY_TOOL_TRACK); track.up) {
            track.up(window, x, y, wParam);
        }
    }
    r->dragState = 0;
    r->dragging = 0;
}

} // namespace

// Only while the magnet is the mouse tool: a release the window never heard of (a window closed
// under the drag) leaves the gesture moving, and choosing another tool then gives the keys back.
bool magnetIsMoving() { return displayState().mouseMode == DISPLAY_TOOL_MAGNET && magnetGesture().dragState == 1; }

void installMagnetTool()
{
    NsDisplayTool row = displayTool(DISPLAY_TOOL_MAGNET);
    row.down = magnetToolDown;
    row.move = magnetToolMove;
    row.up = magnetToolUp;
    displaySetTool(DISPLAY_TOOL_MAGNET, row);
}
