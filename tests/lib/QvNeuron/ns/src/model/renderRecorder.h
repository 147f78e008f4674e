#pragma once
// A render state whose callbacks record every call (group, begin / draw / end, the kind and
// colour in force, the solid flag and the draw's numbers), so that the passes can be checked
// without a display.

#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include <cstdint>
#include <string>
#include <vector>

namespace renderrec {

enum Phase { Begin, Draw, End };

struct Call {
    std::string group;
    Phase phase;
    int32_t kind;
    uint32_t color;
    int32_t solid;
    std::vector<double> values;   // the draw's positions (x, y, z per point) and radii
};

inline std::vector<Call>& calls()
{
    static std::vector<Call> all;
    return all;
}

inline void record(NsRenderState* s, const char* group, Phase phase, std::vector<double> values = {})
{
    calls().push_back({group, phase, s->kind, ns_render_state_get_color(s), s->solid, std::move(values)});
}

inline void pushPoint(std::vector<double>& v, const NsVector4f* p)
{
    v.insert(v.end(), {double(p->x), double(p->y), double(p->z)});
}

#define RENDERREC_BEGIN_END(name)                                                                                      \
    inline void name##Begin(NsRenderState* s) { record(s, #name, Begin); }                                            \
    inline void name##End(NsRenderState* s) { record(s, #name, End); }
RENDERREC_BEGIN_END(voxelBoxes)
RENDERREC_BEGIN_END(points)
RENDERREC_BEGIN_END(lines)
RENDERREC_BEGIN_END(text)
RENDERREC_BEGIN_END(triangles)
RENDERREC_BEGIN_END(spheres)
RENDERREC_BEGIN_END(ellipsoids)
RENDERREC_BEGIN_END(boxes)
RENDERREC_BEGIN_END(frusta)
RENDERREC_BEGIN_END(voxelCubes)
#undef RENDERREC_BEGIN_END

inline void voxelBox(NsRenderState* s, const NsPoint3s* a, const NsPoint3s* b)
{
    record(s, "voxelBoxes", Draw, {double(a->x), double(a->y), double(a->z), double(b->x), double(b->y), double(b->z)});
}
inline void point(NsRenderState* s, const int8_t*, const NsVector4f* at, const void*)
{
    std::vector<double> v;
    pushPoint(v, at);
    record(s, "points", Draw, v);
}
inline void line(NsRenderState* s, const NsVector4f* a, const NsVector4f* b, const void*)
{
    std::vector<double> v;
    pushPoint(v, a);
    pushPoint(v, b);
    record(s, "lines", Draw, v);
}
inline void text(NsRenderState* s, const NsVector4f* at, const char*)
{
    std::vector<double> v;
    pushPoint(v, at);
    record(s, "text", Draw, v);
}
inline void triangle(NsRenderState* s, const NsVector4f*, const NsVector4f* v1, const NsVector4f*, const NsVector4f* v2,
                     const NsVector4f*, const NsVector4f* v3)
{
    std::vector<double> v;
    pushPoint(v, v1);
    pushPoint(v, v2);
    pushPoint(v, v3);
    record(s, "triangles", Draw, v);
}
inline void sphere(NsRenderState* s, const NsVector4f* c, float r)
{
    std::vector<double> v;
    pushPoint(v, c);
    v.push_back(r);
    record(s, "spheres", Draw, v);
}
inline void ellipsoid(NsRenderState* s, const NsVector4f* c, const NsVector4f* r)
{
    std::vector<double> v;
    pushPoint(v, c);
    pushPoint(v, r);
    record(s, "ellipsoids", Draw, v);
}
inline void box(NsRenderState* s, const NsAABBox3d* b)
{
    record(s, "boxes", Draw, {b->O.x, b->O.y, b->O.z, b->width, b->height, b->length});
}
inline void frustum(NsRenderState* s, const NsVector4f* a, float ra, const NsVector4f* b, float rb, const void*)
{
    std::vector<double> v;
    pushPoint(v, a);
    v.push_back(ra);
    pushPoint(v, b);
    v.push_back(rb);
    record(s, "frusta", Draw, v);
}
inline void voxelCube(NsRenderState* s, const NsVector4f* a, const NsVector4f* b)
{
    std::vector<double> v;
    pushPoint(v, a);
    pushPoint(v, b);
    record(s, "voxelCubes", Draw, v);
}

inline void install(NsRenderState* s)
{
    NsRenderCallbacks& c = s->callbacks;
    c.voxel_boxes = {voxelBoxesBegin, voxelBox, voxelBoxesEnd};
    c.points = {pointsBegin, point, pointsEnd};
    c.lines = {linesBegin, line, linesEnd};
    c.text = {textBegin, text, textEnd};
    c.triangles = {trianglesBegin, triangle, trianglesEnd};
    c.spheres = {spheresBegin, sphere, spheresEnd};
    c.ellipsoids = {ellipsoidsBegin, ellipsoid, ellipsoidsEnd};
    c.boxes = {boxesBegin, box, boxesEnd};
    c.frusta = {frustaBegin, frustum, frustaEnd};
    c.voxel_cubes = {voxelCubesBegin, voxelCube, voxelCubesEnd};
}

// "spheres<", "spheres", "spheres>" per call: begin, draw, end.
inline std::vector<std::string> trace()
{
    std::vector<std::string> t;
    for (const Call& c : calls())
        t.push_back(c.group + (c.phase == Begin ? "<" : c.phase == End ? ">" : ""));
    return t;
}

inline std::vector<Call> draws(const std::string& group)
{
    std::vector<Call> d;
    for (const Call& c : calls())
        if (c.group == group && c.phase == Draw)
            d.push_back(c);
    return d;
}

} // namespace renderrec
