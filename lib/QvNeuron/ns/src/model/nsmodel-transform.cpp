#include "lib/QvNeuron/ns/src/model/nsmodel-transform.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include <algorithm>
#include <cmath>
#include <new>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-transform"

namespace {

// Weighted centre and extents of items given as (position, weight/radius) pairs.
template <typename Items>
void centreAndExtents(NsTransformState* t, const Items& items)
{
    double sum[3] = {0, 0, 0}, weight = 0, plain[3] = {0, 0, 0};
    for (const auto& [p, w] : items) {
        sum[0] += double(w) * p.x;
        sum[1] += double(w) * p.y;
        sum[2] += double(w) * p.z;
        weight += w;
        plain[0] += p.x;
        plain[1] += p.y;
        plain[2] += p.z;
    }
    if (weight == 0 && !items.empty()) {
        // Items without weight (radius-0 seed vertices, spines without a head) still have a
        // middle: their plain mean, so a rotation turns them about themselves and not about the
        // coordinate origin.
        weight = double(items.size());
        std::copy(plain, plain + 3, sum);
    } else if (weight == 0) {
        weight = 1;
    }
    t->center = {float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight), 0};
    float m[3] = {0, 0, 0};
    const float c[3] = {t->center.x, t->center.y, t->center.z};
    for (const auto& [p, w] : items) {
        const float q[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
            m[k] = std::max(m[k], (q[k] - c[k]) * (q[k] - c[k]) + w * w);
    }
    for (int k = 0; k < 3; ++k)
        t->extents[k] = std::sqrt(m[k]);
}

void beginRotate(NsTransformState* t, int32_t axis)
{
    if (axis == 0)
        t->rotation = ns_matrix44f_rotation_z;
    else if (axis == 1)
        t->rotation = ns_matrix44f_rotation_x;
    else if (axis == 2)
        t->rotation = ns_matrix44f_rotation_y;
    t->axis = axis;
    t->saved_center = t->center;
    t->has_previous = 0;
    t->angle = 0;
}

// The rotation of the accumulated angle after the mouse reached the point.
NsMatrix44f rotationTo(NsTransformState* t, const NsVector3f* point)
{
    float increment = 0;
    if (t->has_previous && t->axis >= 0 && t->axis <= 2) {
        const float p[3] = {point->x, point->y, point->z}, q[3] = {t->saved_center.x, t->saved_center.y, t->saved_center.z};
        const float c[3] = {t->center.x, t->center.y, t->center.z};
        const int a = t->axis == 0 ? 1 : t->axis == 1 ? 2 : 0, b = t->axis == 0 ? 0 : t->axis == 1 ? 1 : 2;
        increment = std::atan2(p[a] - c[a], p[b] - c[b]) - std::atan2(q[a] - c[a], q[b] - c[b]);
    }
    t->saved_center = {point->x, point->y, point->z, 0};
    t->has_previous = 1;
    t->angle += increment;
    NsMatrix44f m;
    ns_matrix44f_identity(&m);
    if (t->rotation)
        t->rotation(&m, t->angle);
    return m;
}

NsVector4f rotateAbout(const NsMatrix44f& m, const NsVector4f& c, const NsVector4f& p)
{
    const NsPoint3f rel = {p.x - c.x, p.y - c.y, p.z - c.z};
    NsPoint3f out;
    ns_matrix44f_transform_point3f(&out, &m, &rel);
    return {c.x + out.x, c.y + out.y, c.z + out.z, 0};
}

NsVector4f of(const float p[3]) { return {p[0], p[1], p[2], 0}; }
NsVector4f of(const NsVector3f& p) { return {p.x, p.y, p.z, 0}; }
void put(NsModelVertex* v, const NsVector4f& p)
{
    v->position[0] = p.x;
    v->position[1] = p.y;
    v->position[2] = p.z;
}

NsError initModel(NsModelTransform* t, NsModel* model)
{
    *t = NsModelTransform{};
    t->model = model;
    try {
        std::vector<std::pair<NsVector4f, float>> items;
        for (const auto& v : model->vertices)
            if (ns_model_vertex_is_selected(v.get())) {
                t->selection.push_back(v.get());
                t->lines.push_back(NsModelTransformLine{of(v->position), of(v->position)});
                items.emplace_back(of(v->position), v->radius);
            }
        t->active = 1;
        centreAndExtents(t, items);
    } catch (const std::bad_alloc&) {
        t->selection.clear();
        t->lines.clear();
        return ns_error_nomem();
    }
    return 0;
}

void placeSpine(NsSpinesTransformEntry& e, NsSpinePos s)
{
    ns_spine_set_position(s, e.current.x, e.current.y, e.current.z);
    (*s)->attach_point = {e.attach_current.x, e.attach_current.y, e.attach_current.z};
    ns_spine_set_bounds(s, &e.bounds);
    // The angle to the xy plane is made from the position and the attachment: a turn out of the
    // view plane changes it, and the spine table and the angle colours read it.
    ns_spine_set_xyplane_angle(s->get());
}

NsError initSpines(NsSpinesTransform* t, NsModel* model)
{
    *t = NsSpinesTransform{};
    t->model = model;
    try {
        std::vector<std::pair<NsVector4f, float>> items;
        for (auto s = ns_model_begin_spines(model); s != ns_model_end_spines(model); ++s)
            if ((*s)->is_selected) {
                t->selection.push_back(s);
                t->entries.push_back(NsSpinesTransformEntry{of((*s)->position), of((*s)->position), of((*s)->attach_point),
                                                            of((*s)->attach_point), (*s)->bounds});
                items.emplace_back(of((*s)->position), float((*s)->head_diameter));
            }
        t->active = 1;
        centreAndExtents(t, items);
    } catch (const std::bad_alloc&) {
        t->selection.clear();
        t->entries.clear();
        return ns_error_nomem();
    }
    return 0;
}

NsVector4f plus(const NsVector4f& a, const NsVector3f* d) { return {a.x + d->x, a.y + d->y, a.z + d->z, 0}; }

} // namespace

NsError ns_model_transform_begin_translate(NsModelTransform* t, NsModel* model)
{
    const NsError e = initModel(t, model);
    t->saved_center = t->center;
    return e;
}

NsError ns_model_transform_begin_rotate(NsModelTransform* t, NsModel* model, int32_t axis)
{
    const NsError e = initModel(t, model);
    beginRotate(t, axis);
    return e;
}

void ns_model_transform_translate(NsModelTransform* t, const NsVector3f* offset)
{
    if (!t->active || t->lines.empty())
        return;
    t->center = plus(t->saved_center, offset);
    for (size_t i = 0; i < t->lines.size(); ++i) {
        t->lines[i].current = plus(t->lines[i].start, offset);
        put(t->selection[i], t->lines[i].current);
    }
}

void ns_model_transform_rotate(NsModelTransform* t, const NsVector3f* point)
{
    if (!t->active || t->lines.empty())
        return;
    const NsMatrix44f m = rotationTo(t, point);
    for (size_t i = 0; i < t->lines.size(); ++i) {
        t->lines[i].current = rotateAbout(m, t->center, t->lines[i].start);
        put(t->selection[i], t->lines[i].current);
    }
}

NsError ns_model_transform_end(NsModelTransform* t, bool commit, NsList* iterations)
{
    if (!t->active)
        return 0;
    NsError e = 0;
    for (size_t i = 0; i < t->selection.size() && !ns_error_is_failure(e); ++i) {
        NsModelVertex* v = t->selection[i];
        if (commit) {
            if (!ns_model_vertex_is_edited(v))
                ns_model_vertex_set_edited_tree(v, true);
            e = ns_list_push_back(iterations, reinterpret_cast<void*>(uintptr_t(v->auto_iter)));
        } else {
            put(v, t->lines[i].start);
        }
    }
    t->selection.clear();
    t->lines.clear();
    return e;
}

void ns_model_transform_center(const NsModelTransform* t, NsVector3f* out) { *out = {t->center.x, t->center.y, t->center.z}; }
void ns_model_transform_extents(const NsModelTransform* t, float out[3]) { std::copy(t->extents, t->extents + 3, out); }
uint64_t ns_model_transform_size(const NsModelTransform* t) { return t->selection.size(); }

NsError ns_spines_transform_begin_translate(NsSpinesTransform* t, NsModel* model)
{
    const NsError e = initSpines(t, model);
    t->saved_center = t->center;
    return e;
}

NsError ns_spines_transform_begin_rotate(NsSpinesTransform* t, NsModel* model, int32_t axis)
{
    const NsError e = initSpines(t, model);
    beginRotate(t, axis);
    return e;
}

void ns_spines_transform_translate(NsSpinesTransform* t, const NsVector3f* offset)
{
    if (!t->active || t->entries.empty())
        return;
    t->center = plus(t->saved_center, offset);
    for (size_t i = 0; i < t->entries.size(); ++i) {
        NsSpinesTransformEntry& e = t->entries[i];
        e.current = plus(e.start, offset);
        e.attach_current = plus(e.attach_start, offset);
        NsAABBox3d b = e.bounds;
        b.O = {e.bounds.O.x + offset->x, e.bounds.O.y + offset->y, e.bounds.O.z + offset->z};
        NsSpinesTransformEntry moved = e;
        moved.bounds = b;
        placeSpine(moved, t->selection[i]);
    }
}

void ns_spines_transform_rotate(NsSpinesTransform* t, const NsVector3f* point)
{
    if (!t->active || t->entries.empty())
        return;
    const NsMatrix44f m = rotationTo(t, point);
    for (size_t i = 0; i < t->entries.size(); ++i) {
        NsSpinesTransformEntry& e = t->entries[i];
        e.current = rotateAbout(m, t->center, e.start);
        e.attach_current = rotateAbout(m, t->center, e.attach_start);
        NsSpinesTransformEntry moved = e;
        const NsVector4f corner = rotateAbout(m, t->center, NsVector4f{float(e.bounds.O.x), float(e.bounds.O.y), float(e.bounds.O.z), 0});
        moved.bounds.O = {corner.x, corner.y, corner.z};
        placeSpine(moved, t->selection[i]);
    }
}

NsError ns_spines_transform_end(NsSpinesTransform* t, bool commit, NsList*)
{
    if (!t->active)
        return 0;
    if (!commit)
        for (size_t i = 0; i < t->entries.size(); ++i) {
            NsSpinesTransformEntry back = t->entries[i];
            back.current = back.start;
            back.attach_current = back.attach_start;
            placeSpine(back, t->selection[i]);
        }
    t->selection.clear();
    t->entries.clear();
    return 0;
}

void ns_spines_transform_center(const NsSpinesTransform* t, NsVector3f* out) { *out = {t->center.x, t->center.y, t->center.z}; }
void ns_spines_transform_extents(const NsSpinesTransform* t, float out[3]) { std::copy(t->extents, t->extents + 3, out); }
