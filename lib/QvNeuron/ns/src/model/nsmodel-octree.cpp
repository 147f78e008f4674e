#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-octree"

namespace {

bool sphereTouches(double x, double y, double z, double r, const NsAABBox3d* box)
{
    const NsSphered s = {{x, y, z}, r};
    return ns_sphered_intersects_aabbox(&s, box);
}

NsOctree* octreeOf(NsModel* model, int which) { return which == NS_MODEL_EDGE_OCTREE ? &model->edge_octree : &model->vertex_octree; }

void prepare(NsOctree* o, const NsAABBox3d* box, uint64_t max_objects, uint64_t max_depth, uint64_t capacity,
             NsOctreeBoxFunc func)
{
    ns_octree_clear(o);
    ns_octree_set_box(o, box);
    ns_octree_set_max_objects(o, max_objects);
    ns_octree_set_max_depth(o, max_depth);
    ns_octree_set_capacity(o, capacity);
    ns_octree_set_func(o, func);
}

NsError addEdges(NsModel* model, NsOctree* o, NsProgress* progress)
{
    ns_progress_num_iters(progress, ns_model_num_edges(model));
    ns_progress_begin(progress);
    ns_model_next_render_stamp(model);
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges) {
            if (!ns_model_edge_visit_once(model, &e))
                continue;
            const NsError error = ns_octree_add(o, &e, nullptr);
            if (ns_error_is_failure(error))
                return error;
            ns_progress_next_iter(progress);
        }
    ns_progress_end(progress);
    return 0;
}

} // namespace

bool ns_model_edge_touches_box(const void* object, const NsAABBox3d* box)
{
    const auto* e = static_cast<const NsModelEdgeLink*>(object);
    const NsModel* model = e->src->owner;
    if (model && model->edge_octree_filter && !model->edge_octree_filter(e))
        return false;
    const double ax = e->src->position[0], ay = e->src->position[1], az = e->src->position[2];
    const double bx = e->dest->position[0], by = e->dest->position[1], bz = e->dest->position[2];
    const double ra = e->src->radius, rb = e->dest->radius;
    const double d = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay) + (bz - az) * (bz - az));
    if (d <= 0.00001)
        return ra > rb ? sphereTouches(ax, ay, az, ra, box) : sphereTouches(bx, by, bz, rb, box);
    for (double t = 0;;) {
        const double u = t / d;
        const double f = std::min(1.0, u);
        const double r = (1 - f) * ra + f * rb;
        if (sphereTouches(ax + (bx - ax) * u, ay + (by - ay) * u, az + (bz - az) * u, 1.05 * r, box))
            return true;
        if (std::fabs(r) <= 0.00001 || u >= 1)
            return false;
        t += r / 2;
    }
}

bool ns_model_vertex_touches_box(const void* object, const NsAABBox3d* box)
{
    const auto* v = static_cast<const NsModelVertex*>(object);
    if (v->owner && v->owner->vertex_octree_filter && !v->owner->vertex_octree_filter(v))
        return false;
    return sphereTouches(v->position[0], v->position[1], v->position[2], v->radius, box);
}

NsError ns_model_build_edge_octree(NsModel* model, uint64_t max_objects, uint64_t max_depth, uint64_t capacity,
                                   NsOctreeBoxFunc func, NsProgress* progress, double margin, double min_size)
{
    if (model->vertices.empty())
        return 0;
    NsAABBox3d box;
    ns_model_bounding_cube(model, &box);
    box.O.x -= margin;
    box.O.y += margin;
    box.O.z += margin;
    box.width += 2 * margin;
    box.height += 2 * margin;
    box.length += 2 * margin;
    model->edge_octree_box = box;
    prepare(&model->edge_octree, &box, max_objects, max_depth, capacity, func);
    ns_octree_set_min_size(&model->edge_octree, min_size);
    return addEdges(model, &model->edge_octree, progress);
}

NsError ns_model_build_edge_octree_in_box(NsModel* model, const NsAABBox3d* box, uint64_t max_objects, uint64_t max_depth,
                                          uint64_t capacity, NsModelEdgeFilter filter, NsProgress* progress)
{
    model->edge_octree_box = *box;
    model->edge_octree_filter = filter;
    prepare(&model->edge_octree, box, max_objects, max_depth, capacity, ns_model_edge_touches_box);
    return addEdges(model, &model->edge_octree, progress);
}

NsError ns_model_build_vertex_octree_in_box(NsModel* model, const NsAABBox3d* box, uint64_t max_objects,
                                            uint64_t max_depth, uint64_t capacity, NsModelVertexFilter filter,
                                            NsProgress* progress)
{
    model->vertex_octree_box = *box;
    model->vertex_octree_filter = filter;
    prepare(&model->vertex_octree, box, max_objects, max_depth, capacity, ns_model_vertex_touches_box);
    ns_progress_num_iters(progress, model->vertices.size());
    ns_progress_begin(progress);
    for (const auto& v : model->vertices) {
        const NsError error = ns_octree_add(&model->vertex_octree, v.get(), nullptr);
        if (ns_error_is_failure(error))
            return error;
        ns_progress_next_iter(progress);
    }
    ns_progress_end(progress);
    return 0;
}

NsError ns_model_octree_intersect(NsModel* model, int which, const void* query, NsOctreeBoxFunc func, NsVector* leaves)
{
    NsOctree* o = octreeOf(model, which);
    const NsOctreeBoxFunc own = ns_octree_get_func(o);
    ns_octree_set_func(o, func);
    const NsError error = ns_octree_intersect(o, query, leaves);
    ns_octree_set_func(o, own);
    return error;
}

void ns_model_octree_draw_leaves(NsModel* model, int which, void (*set_colour)(void* user, float r, float g, float b),
                                 void (*draw_leaf)(const NsOctreeNode* leaf, void* user), void* user)
{
    struct Pass {
        void (*set_colour)(void*, float, float, float);
        void (*draw_leaf)(const NsOctreeNode*, void*);
        void* user;
    } pass{set_colour, draw_leaf, user};
    ns_octree_visit_leaves(
        octreeOf(model, which),
        [](NsOctreeNode* leaf, void* p) {
            const Pass& x = *static_cast<Pass*>(p);
            if (ns_vector_size(&leaf->objects) > 0)
                x.set_colour(x.user, 1, 0, 0);
            else
                x.set_colour(x.user, 0, 0, 0.1f);
            x.draw_leaf(leaf, x.user);
        },
        &pass);
}

void ns_model_bounding_cube(const NsModel* model, NsAABBox3d* box)
{
    if (model->vertices.empty())
        return;
    NsPoint3f lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const auto& v : model->vertices) {
        const NsPoint3f p = {v->position[0], v->position[1], v->position[2]};
        ns_box_grow(&lo, &hi, &p, v->radius);
    }
    NsAABBox3d b;
    ns_model_box_from_corners(&lo, &hi, &b);
    const double s = std::max({b.width, b.height, b.length});
    ns_aabbox3d_set(box, b.O.x - (s - b.width) / 2, b.O.y + (s - b.height) / 2, b.O.z + (s - b.length) / 2, s, s, s);
}

void ns_model_box_from_corners(const NsPoint3f* min, const NsPoint3f* max, NsAABBox3d* box)
{
    ns_aabbox3d_set(box, min->x, max->y, max->z, double(max->x) - min->x, double(max->y) - min->y,
                    double(max->z) - min->z);
}

void ns_model_box_from_voxels(const NsPoint3s* c1, const NsPoint3s* c2, const NsVector3f* voxel_size, NsAABBox3d* box)
{
    const NsPoint3f a = {c1->x * voxel_size->x, c1->y * voxel_size->y, c1->z * voxel_size->z};
    const NsPoint3f b = {c2->x * voxel_size->x, c2->y * voxel_size->y, c2->z * voxel_size->z};
    const NsPoint3f lo = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const NsPoint3f hi = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    ns_model_box_from_corners(&lo, &hi, box);
}

void ns_model_box_from_drag(const NsPoint2s* a, const NsPoint2s* b, const NsVoxelInfo* info, int axis,
                            const NsPoint2s* corner, float zoom, NsAABBox3d* box)
{
    NsPoint3f p, q;
    ns_voxel_info_view_to_client(a, &p, info, axis, corner, zoom);
    ns_voxel_info_view_to_client(b, &q, info, axis, corner, zoom);
    NsPoint3f lo = {std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)};
    NsPoint3f hi = {std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z)};
    const float far = 1.7014117e38f;
    float* los[3] = {&lo.z, &lo.x, &lo.y};
    float* his[3] = {&hi.z, &hi.x, &hi.y};
    if (axis >= 0 && axis < 3) {
        *los[axis] = -far;
        *his[axis] = far;
    }
    ns_model_box_from_corners(&lo, &hi, box);
}

void ns_model_box_from_center(const NsPoint3f* c, const NsVector3f* h, NsAABBox3d* box)
{
    ns_aabbox3d_set(box, double(c->x) - h->x, double(c->y) + h->y, double(c->z) + h->z, 2.0 * h->x, 2.0 * h->y, 2.0 * h->z);
}

void ns_model_cube_from_center(const NsPoint3d* c, double r, NsAABBox3d* box)
{
    ns_aabbox3d_set(box, c->x - r, c->y + r, c->z + r, 2 * r, 2 * r, 2 * r);
}

void ns_box_grow(NsPoint3f* min, NsPoint3f* max, const NsPoint3f* p, float r)
{
    min->x = std::min(min->x, p->x - r);
    min->y = std::min(min->y, p->y - r);
    min->z = std::min(min->z, p->z - r);
    max->x = std::max(max->x, p->x + r);
    max->y = std::max(max->y, p->y + r);
    max->z = std::max(max->z, p->z + r);
}

void ns_model_edge_to_frustum(const NsModelEdgeLink* e, NsConicalFrustumd* f)
{
    f->C1 = {e->src->position[0], e->src->position[1], e->src->position[2]};
    f->C2 = {e->dest->position[0], e->dest->position[1], e->dest->position[2]};
    f->r1 = e->src->radius;
    f->r2 = e->dest->radius;
}

bool ns_lines_closest_points(const NsLine3d* a, const NsLine3d* b, NsLine3d* segment)
{
    const NsPoint3d &p1 = a->P1, &p2 = a->P2, &p3 = b->P1, &p4 = b->P2;
    auto dot = [](const NsPoint3d& x, const NsPoint3d& y, const NsPoint3d& z, const NsPoint3d& w) {
        return (x.x - y.x) * (z.x - w.x) + (x.y - y.y) * (z.y - w.y) + (x.z - y.z) * (z.z - w.z);
    };
    const double d1343 = dot(p1, p3, p4, p3), d4321 = dot(p4, p3, p2, p1), d1321 = dot(p1, p3, p2, p1);
    const double d4343 = dot(p4, p3, p4, p3), d2121 = dot(p2, p1, p2, p1);
    const double denominator = d2121 * d4343 - d4321 * d4321;
    // Parallel lines (or a line given by one point twice) have no single closest pair: 0 / 0.
    const double scale = d2121 * d4343;
    if (!(d4343 > 0) || !(d2121 > 0) || std::fabs(denominator) <= 1e-12 * scale)
        return false;
    const double s = (d1343 * d4321 - d1321 * d4343) / denominator;
    const double t = (d1343 + s * d4321) / d4343;
    segment->P1 = {p1.x + s * (p2.x - p1.x), p1.y + s * (p2.y - p1.y), p1.z + s * (p2.z - p1.z)};
    segment->P2 = {p3.x + t * (p4.x - p3.x), p3.y + t * (p4.y - p3.y), p3.z + t * (p4.z - p3.z)};
    return true;
}
