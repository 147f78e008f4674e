#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

NsError oglFindPointOnRay(const NsSplats* splats, const NsVoxelInfo* info, int32_t width, int32_t height,
                          int32_t length, const NsRay3d* ray, int16_t voxel[3], int32_t* found, NsProgress* progress)
{
    *found = 0;
    if (!splats || !info)
        return 0;
    NsPoint3d p;
    if (!ns_splats_pick(splats, info, ray, &p, progress))
        return 0;
    const double v[3] = {std::floor(p.x * info->one_over_size.x + 0.5), std::floor(p.y * info->one_over_size.y + 0.5),
                         std::floor(p.z * info->one_over_size.z + 0.5)};
    const int32_t dims[3] = {width, height, length};
    for (int a = 0; a < 3; ++a)
        if (!(v[a] >= 0.0) || !(v[a] < double(dims[a])))
            return 0;
    for (int a = 0; a < 3; ++a)
        voxel[a] = int16_t(std::min(v[a], 32767.0));
    *found = 1;
    return 0;
}

namespace {

enum class Pick { None, Outside, Inside };

// Runs the finder on the ray of (x, y). A finder that cannot run (another job holds the runner)
// or fails finds nothing: the previous pick is never taken for this one.
Pick pickAt(_OpenGLWindow* r, int32_t x, int32_t y, NsPoint3d* um)
{
    NsThreeDHost& host = oglHost();
    r->pickFound = 0;
    if (!oglRecordRayFromPoint(r, x, y))
        return Pick::None;
    if (!host.runFinderJob(r) || !r->pickFound)
        return Pick::None;
    const NsBox3s* roi = host.roi();
    const int16_t* v = r->pickVoxel;
    if (roi && (v[0] < roi->c1.x || v[0] > roi->c2.x || v[1] < roi->c1.y || v[1] > roi->c2.y || v[2] < roi->c1.z ||
                v[2] > roi->c2.z))
        return Pick::Outside;
    if (um) {
        const NsVoxelInfo* info = host.voxelInfo();
        if (!info)
            return Pick::None;
        *um = {double(v[0]) * info->size.x, double(v[1]) * info->size.y, double(v[2]) * info->size.z};
    }
    return Pick::Inside;
}

// The near plane of the projection the last frame was drawn with: the view's drawing sets a
// perspective of its own rather than the record's, and the band's projected spheres are sized by
// the near plane they were drawn through. The record's when the frame is no perspective.
double frameNearPlane(const _OpenGLWindow* r)
{
    const double* p = r->frameProjection;
    if (p[11] == -1.0 && p[15] == 0.0 && p[10] != 1.0) {
        const double n = p[14] / (p[10] - 1.0);
        if (n > 0.0 && std::isfinite(n))
            return n;
    }
    return double(r->nearPlane);
}

void releaseGesture(_OpenGLWindow* r)
{
    r->pressed = 0;
    r->captured = 0;
}

void bandSelect(int32_t tool, int32_t x, int32_t y)
{
    NsThreeDState& st = oglState();
    _OpenGLWindow* r = st.current;
    if (!r)
        return;
    if (r->captured)
        r->captured = 0;
    r->pressed = 0;
    st.threeDBand = 0;
    NsDragRect& b = r->band;
    ns_drag_rect_end(&b, x, y);
    if (!ns_drag_rect_is_big_enough(&b))
        return;
    ns_drag_rect_clamp(&b);
    ns_drag_rect_normalize(&b);
    if (!ns_drag_rect_is_big_enough(&b))
        return;
    NsProjector view;
    ns_projector_init(&view, r->frameModelview, r->frameProjection, r->frameViewport, r->height, frameNearPlane(r),
                      r->fieldOfView);
    const int32_t rect[4] = {b.startX, b.startY, b.endX, b.endY};
    oglHost().bandSelect(tool, rect, &view);
    oglHost().mainRedrawAll();
}

void pointMove(int32_t x, int32_t y, void* window)
{
    _OpenGLWindow* r = oglState().current;
    if (!r)
        return;
    if (oglState().threeDBand) {
        oglDrawBand(window, x, y);
    } else if (r->pressed) {
        if (oglUnprojectHalfDepth(r, x, y, &r->point2))
            oglWindowRedraw(r);
    }
}

// The end of a measure, spine or neurite click: the Option band's selection, or the tool's act
// unless the band was just abandoned (then the click only clears that).
void endClick(void* window, int32_t x, int32_t y, void (*select)(int32_t, int32_t),
              void (*act)(void* window, int32_t x, int32_t y))
{
    NsThreeDHost& host = oglHost();
    if (host.optionDown() && oglState().threeDBand)
        select(x, y);
    else if (!host.bandCancelled())
        act(window, x, y);
    host.setBandCancelled(false);
}

// The point of a measure or neurite click in the ROI, in micrometres, the gesture released.
bool clickedPoint(_OpenGLWindow** out, NsPoint3d* p)
{
    _OpenGLWindow* r = oglState().current;
    *out = r;
    if (!r)
        return false;
    releaseGesture(r);
    return pickAt(r, r->mouse[0], r->mouse[1], p) == Pick::Inside;
}

// One sample at p; a failure is logged and counts as none.
bool sampleAt(const NsPoint3d& p, NsThreeDSample* s)
{
    if (oglHost().sample(p, s) == 0)
        return true;
    oglHost().log("not enough memory to complete sample\n");
    return false;
}

void logSample(const NsThreeDSample& s)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "volume       = %f\nsurface_area = %f\nthreshold    = %f\nradius       = %f\nlength       = %f\n",
                  s.volume, s.surfaceArea, double(s.threshold), double(s.radius), double(s.length));
    oglHost().log(text);
}

} // namespace

void oglSeedUp(void*, int32_t, int32_t, uint32_t)
{
    _OpenGLWindow* r = oglState().current;
    if (!r || pickAt(r, r->mouse[0], r->mouse[1], nullptr) != Pick::Inside)
        return;
    NsThreeDHost& host = oglHost();
    host.setSeed(r->pickVoxel);
    host.displaySeedReadout();
    host.mainRedrawAll();
    host.reexamineClumpAtSeed();
}

void oglBandDown(void*, int32_t x, int32_t y, uint32_t)
{
    _OpenGLWindow* r = oglState().current;
    if (!r || !oglHost().optionDown())
        return;
    oglState().threeDBand = 1;
    NsDragRect& b = r->band;
    ns_drag_rect_set_widest_bounds(&b);
    r->captured = 1;
    ns_drag_rect_begin(&b, x, y);
    ns_drag_rect_set_min_size(&b, 0);
    r->releasePoint[0] = x;
    r->releasePoint[1] = y;
    r->pressed = 1;
}

void oglDrawBand(void*, int32_t x, int32_t y)
{
    _OpenGLWindow* r = oglState().current;
    if (!r || !r->pressed)
        return;
    // The view paints the band over a fresh frame from the start corner to this point.
    r->releasePoint[0] = x;
    r->releasePoint[1] = y;
    oglWindowRedraw(r);
}

void oglCancelBand()
{
    NsThreeDState& st = oglState();
    if (!st.threeDBand)
        return;
    st.threeDBand = 0;
    if (_OpenGLWindow* r = st.current) {
        r->captured = 0;
        r->pressed = 0;
    }
    oglHost().setBandCancelled(true);
    oglHost().mainRedrawThreeD();
}

void oglSpineBandSelect(int32_t x, int32_t y) { bandSelect(OGL_TOOL_SPINE, x, y); }
void oglNeuriteBandSelect(int32_t x, int32_t y) { bandSelect(OGL_TOOL_NEURITE, x, y); }
void oglMeasureBandSelect(int32_t x, int32_t y) { bandSelect(OGL_TOOL_MEASURE, x, y); }

void oglMeasureMove(void* window, int32_t x, int32_t y, uint32_t) { pointMove(x, y, window); }
void oglSpineMove(void* window, int32_t x, int32_t y, uint32_t) { pointMove(x, y, window); }

void oglNeuriteMove(void* window, int32_t x, int32_t y, uint32_t)
{
    if (oglState().threeDBand)
        oglDrawBand(window, x, y);
}

void oglSpineDown(void* window, int32_t x, int32_t y, uint32_t keyState)
{
    _OpenGLWindow* r = oglState().current;
    NsThreeDHost& host = oglHost();
    if (!r)
        return;
    if (host.optionDown()) {
        oglBandDown(window, x, y, keyState);
        return;
    }
    if (host.bandCancelled())
        return;
    oglUnprojectHalfDepth(r, x, y, &r->point1);
    r->point2 = r->point1;
    r->pressPoint[0] = x;
    r->pressPoint[1] = y;
    r->pressed = 1;
    r->captured = 1;
    r->interacting = 1;
}

void oglSpineUp(void* window, int32_t x, int32_t y, uint32_t)
{
    endClick(window, x, y, oglSpineBandSelect, oglPlaceSpine);
}

void oglPlaceSpine(void*, int32_t x, int32_t y)
{
    _OpenGLWindow* r = oglState().current;
    NsThreeDHost& host = oglHost();
    if (!r || !r->pressed)
        return;
    r->pressed = 0;
    r->captured = 0;
    r->interacting = 0;
    r->releasePoint[0] = x;
    r->releasePoint[1] = y;
    NsPoint3d centre, base;
    if (pickAt(r, r->pressPoint[0], r->pressPoint[1], &centre) != Pick::Inside) {
        oglWindowRedraw(r);
        return;
    }
    const Pick end = pickAt(r, r->releasePoint[0], r->releasePoint[1], &base);
    if (end == Pick::Outside) {
        oglWindowRedraw(r);
        return;
    }
    host.log("\n");
    host.createSpine(centre, end == Pick::Inside ? &base : nullptr);
}

void oglMeasureUp(void* window, int32_t x, int32_t y, uint32_t)
{
    endClick(window, x, y, oglMeasureBandSelect, [](void* w, int32_t, int32_t) { oglMeasureSample(w); });
}

void oglMeasureSample(void*)
{
    _OpenGLWindow* r;
    NsPoint3d p;
    NsThreeDSample s;
    if (!clickedPoint(&r, &p) || !sampleAt(p, &s) || !s.added)
        return;
    logSample(s);
    oglHost().mainRedrawAll();
    oglHost().mainShowMeasurement();
}

void oglNeuriteUp(void* window, int32_t x, int32_t y, uint32_t)
{
    endClick(window, x, y, oglNeuriteBandSelect, [](void* w, int32_t, int32_t) { oglNeuriteSample(w); });
    if (_OpenGLWindow* r = oglState().current)
        r->pressed = 0;
}

void oglNeuriteSample(void* window)
{
    _OpenGLWindow* r;
    NsPoint3d p;
    if (!clickedPoint(&r, &p))
        return;
    NsThreeDHost& host = oglHost();
    if (host.samplerSize() != 0 &&
        host.messageBox(window, "Existing measurements may not be connected properly. Proceed?", "QvNeuron", 36) == 7)
        return;
    NsThreeDSample s;
    if (!sampleAt(p, &s))
        return;
    host.tracerPathToModel();
    host.mainRedrawAll();
}
