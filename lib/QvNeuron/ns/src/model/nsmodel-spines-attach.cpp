#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-attach"

namespace {

NsVector3f at(const NsModelVertex* v) { return {v->position[0], v->position[1], v->position[2]}; }
double dot3(const NsVector3f& a, const NsVector3f& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
NsVector3f sub(const NsVector3f& a, const NsVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The frame of the three jobs: octree over the edges, then step(spine, leaves) per spine.
template <typename Step>
NsError eachSpine(NsModel* model, const NsSettings* settings, NsProgress* progress, const char* title, Step&& step)
{
    NsSpines* sp = model->spines;
    NsVector leaves;
    if (!ns_verify(!ns_error_is_failure(ns_vector_construct(&leaves, 0, nullptr))))
        return ns_error_nomem();
    sp->edge_margin = settings->spine.max_voxel_distance;
    sp->voxel_size = settings->voxel_info.size;
    ns_progress_set_title(progress, "Building Octree...");
    NsError e = ns_model_build_edge_octree(model, 32, 5, 32, ns_spines_octree_edge_test, progress,
                                           2.0 * settings->spine.max_voxel_distance, 4.0 * settings->voxel_info.max_size);
    if (!ns_error_is_failure(e)) {
        ns_progress_end(progress);
        ns_progress_set_title(progress, title);
        ns_progress_num_iters(progress, ns_model_num_spines(model));
        ns_progress_begin(progress);
        for (auto& s : sp->list) {
            if (ns_error_is_failure(e = step(*s, &leaves)))
                break;
            ns_progress_next_iter(progress);
        }
    }
    ns_progress_end(progress);
    ns_vector_destruct(&leaves);
    ns_octree_clear(&model->edge_octree);
    return e;
}

} // namespace

float ns_spine_edge_dts(const NsSpines* spines, const NsVector3f* P, const NsModelEdgeLink* edge, NsVector3f* closest,
                        float* threshold, float* contrast, const NsModelVertex** end_vertex, float* radius)
{
    const NsModelVertex *a = edge->src, *b = edge->dest;
    const NsVector3f A = at(a), B = at(b), D = sub(B, A);
    const double L = dot3(D, D);
    NsVector3f c;
    const NsModelVertex* end = nullptr;
    double r, th, co;
    if (L <= 1e-5) {
        end = a->radius <= b->radius ? b : a;
    } else {
        const double s = dot3(D, sub(*P, A));
        if (s < 0)
            end = a;
        else if (s > L)
            end = b;
    }
    if (end) {
        c = at(end);
        r = end->radius;
        th = end->threshold;
        co = end->contrast;
    } else {
        const NsVector3f PA = sub(*P, A);
        const double s = dot3(D, PA);
        const double h2 = std::max(0.0, dot3(PA, PA) - s * s / L);
        double t = std::sqrt(std::max(0.0, (dot3(PA, PA) - h2) / L));
        t = std::clamp(t, 0.0, 1.0);
        c = {float(A.x + t * D.x), float(A.y + t * D.y), float(A.z + t * D.z)};
        r = (1 - t) * a->radius + t * b->radius;
        if (spines && spines->use_edge_values) {
            // The edge's own value stands for its middle: from the first vertex to it, then on
            // to the second vertex.
            const double et = edge->data.threshold, ec = edge->data.contrast;
            if (t < 0.5) {
                const double w = 2 * t;
                th = (1 - w) * a->threshold + w * et;
                co = (1 - w) * a->contrast + w * ec;
            } else {
                const double w = 2 * t - 1;
                th = (1 - w) * et + w * b->threshold;
                co = (1 - w) * ec + w * b->contrast;
            }
        } else {
            th = (1 - t) * a->threshold + t * b->threshold;
            co = (1 - t) * a->contrast + t * b->contrast;
        }
    }
    NsVector3f diff = sub(*P, c);
    diff.z /= spines && spines->stretch_factor != 0 ? spines->stretch_factor : 1.0f;
    float result = float(std::sqrt(dot3(diff, diff)) - r);
    if (end) {
        // A point past the end belongs to the neighbouring edge it projects onto.
        for (const NsModelEdgeLink& f : end->edges) {
            if (&f == edge || &f == edge->mirror)
                continue;
            const NsVector3f E = sub(at(f.dest), at(end));
            const double len2 = dot3(E, E);
            const double proj = dot3(E, sub(*P, at(end)));
            if (len2 > 1e-5 && proj >= 0 && proj <= len2) {
                result = FLT_MAX;
                break;
            }
        }
    }
    if (closest)
        *closest = c;
    if (threshold)
        *threshold = float(th);
    if (contrast)
        *contrast = float(co);
    if (end_vertex)
        *end_vertex = end;
    if (radius)
        *radius = float(r);
    return result;
}

bool ns_spines_octree_edge_test(const void* object, const NsAABBox3d* box)
{
    const auto* e = static_cast<const NsModelEdgeLink*>(object);
    const NsModel* model = e->src->owner;
    const double d = model && model->spines ? model->spines->edge_margin : 0;
    NsConicalFrustumd f;
    ns_model_edge_to_frustum(e, &f);
    const double ra = f.r1 + d, rb = f.r2 + d;
    const double dx = f.C2.x - f.C1.x, dy = f.C2.y - f.C1.y, dz = f.C2.z - f.C1.z;
    const double L = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (L <= 1e-5) {
        const NsSphered s = ra <= rb ? NsSphered{f.C2, rb} : NsSphered{f.C1, ra};
        return ns_sphered_intersects_aabbox(&s, box);
    }
    // A tube thinner than a thousandth of the edge (a dendrite of no radius with no margin, or a
    // margin that takes away more than the radius) is walked as one that thick: its spheres still
    // follow the edge into every box it passes, and the walk ends within about two thousand steps.
    // Walked at its own thickness it would never end (no step at all) or stop at the edge's start,
    // leaving the spines along the rest of the edge without it.
    const double thinnest = L / 1024;
    for (double s = 0;;) {
        const double w = std::min(s / L, 1.0);
        const double r = std::max((1 - w) * ra + w * rb, thinnest);
        const NsSphered sphere = {{f.C1.x + s * dx / L, f.C1.y + s * dy / L, f.C1.z + s * dz / L}, 1.05 * r};
        if (ns_sphered_intersects_aabbox(&sphere, box))
            return true;
        if (s / L >= 1)
            return false;
        s += 0.5 * r;
    }
}

namespace {
NsVector3f& pointTestHalfVoxel()
{
    static NsVector3f h = {0.5f, 0.5f, 0.5f};
    return h;
}
} // namespace

void ns_spines_set_point_test_voxel(const NsVector3f* v) { pointTestHalfVoxel() = {v->x / 2, v->y / 2, v->z / 2}; }

bool ns_spines_octree_point_test(const void* object, const NsAABBox3d* b)
{
    const auto* p = static_cast<const NsVector3f*>(object);
    const NsVector3f& h = pointTestHalfVoxel();
    return p->x >= b->O.x - h.x && p->x < b->O.x + b->width + h.x && p->y <= b->O.y + h.y &&
           p->y > b->O.y - b->height - h.y && p->z <= b->O.z + h.z && p->z > b->O.z - b->length - h.z;
}

NsError ns_model_spines_find_edge(NsSpines* spines, NsSpine* spine, NsVector* leaves, const NsModelVertex** end_vertex,
                                  const NsModelEdgeLink** edge, NsVector3f* closest)
{
    *edge = nullptr;
    *end_vertex = nullptr;
    NsModel* model = spines->model;
    pointTestHalfVoxel() = {spines->voxel_size.x / 2, spines->voxel_size.y / 2, spines->voxel_size.z / 2};
    NsError e = ns_model_octree_intersect(model, NS_MODEL_EDGE_OCTREE, &spine->position, ns_spines_octree_point_test, leaves);
    if (ns_error_is_failure(e))
        return e;
    float best = FLT_MAX;
    for (uint64_t i = 0; i < ns_vector_size(leaves); ++i) {
        const auto* leaf = static_cast<const NsOctreeNode*>(ns_vector_at(leaves, i));
        for (uint64_t j = 0; j < ns_vector_size(&leaf->objects); ++j) {
            const auto* ed = static_cast<const NsModelEdgeLink*>(ns_vector_at(&leaf->objects, j));
            NsVector3f c;
            const NsModelVertex* end = nullptr;
            const float d = ns_spine_edge_dts(spines, &spine->position, ed, &c, nullptr, nullptr, &end, nullptr);
            if (!*edge || d < best) {
                best = d;
                *edge = ed;
                *end_vertex = end;
                if (closest)
                    *closest = c;
            }
        }
    }
    if (*edge)
        spine->branch_order = (*edge)->data.order;
    ns_vector_clear(leaves);
    return 0;
}

NsError ns_model_spines_recompute_attachments(NsModel* model, const NsSettings* settings, NsProgress* progress)
{
    return eachSpine(model, settings, progress, "Recomputing spine attachments...", [&](NsSpine& s, NsVector* leaves) {
        const NsModelVertex* end = nullptr;
        const NsModelEdgeLink* edge = nullptr;
        NsVector3f c;
        const NsError e = ns_model_spines_find_edge(model->spines, &s, leaves, &end, &edge, &c);
        if (!ns_error_is_failure(e) && edge)
            s.attach_point = c;
        return e;
    });
}

NsError ns_model_spines_select_on_selected_vertices(NsModel* model, const NsSettings* settings, NsProgress* progress)
{
    return eachSpine(model, settings, progress, "Examining spines...", [&](NsSpine& s, NsVector* leaves) {
        if (s.is_hidden)
            return NsError(0);
        const NsModelVertex* end = nullptr;
        const NsModelEdgeLink* edge = nullptr;
        const NsError e = ns_model_spines_find_edge(model->spines, &s, leaves, &end, &edge, nullptr);
        if (!ns_error_is_failure(e) && edge &&
            (end ? ns_model_vertex_is_selected(end)
                 : ns_model_vertex_is_selected(edge->src) && ns_model_vertex_is_selected(edge->dest)))
            s.is_selected = 1;
        return e;
    });
}

NsError ns_model_spines_set_swc_positions(NsModel* model, const NsSettings* settings, bool with_soma_distance,
                                          NsProgress* progress)
{
    ns_model_set_swc_numbers(model, false);
    return eachSpine(model, settings, progress, "Examining spines...", [&](NsSpine& s, NsVector* leaves) {
        const NsModelVertex* end = nullptr;
        const NsModelEdgeLink* edge = nullptr;
        NsVector3f c;
        const NsError e = ns_model_spines_find_edge(model->spines, &s, leaves, &end, &edge, &c);
        if (ns_error_is_failure(e) || !edge)
            return e;
        if (end) {
            s.swc_node_id = int64_t(end->scratch);
            s.swc_node_offset = 0;
            if (with_soma_distance)
                s.soma_distance = end->soma_distance;
            return e;
        }
        const NsModelVertex* C = edge->src->scratch > edge->dest->scratch ? edge->src : edge->dest;
        const NsModelVertex* Q = C == edge->src ? edge->dest : edge->src;
        const NsVector3f cq = sub(at(Q), at(C)), cc = sub(c, at(C));
        const double len = std::sqrt(dot3(cq, cq));
        const double offset = len > 0 ? std::clamp(std::sqrt(dot3(cc, cc)) / len, 0.0, 1.0) : 0.0;
        s.swc_node_id = int64_t(C->scratch);
        s.swc_node_offset = float(offset);
        if (with_soma_distance)
            s.soma_distance = float(Q->soma_distance + (1 - offset) * len);
        return e;
    });
}
