#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-detect-voxels"

namespace spines_detect_voxels {

int32_t toVoxelIndex(float c, float reciprocal) { return int32_t(std::floor(c * reciprocal + 0.5f)); }

// A level as a whole intensity. A vertex or edge whose threshold could not be measured (outside the
// image) holds the largest float, and the levels near it lie beyond every intensity: they must stay
// there, not wrap round to 0 and let every voxel in.
uint64_t toIntensityLevel(float level)
{
    if (!(level > 0))
        return 0;
    if (level >= 18446744073709551616.0f)   // 2^64
        return UINT64_MAX;
    return uint64_t(level);
}

bool inImage(const NsSpinesRun* run, int x, int y, int z)
{
    return x >= 0 && y >= 0 && z >= 0 && x < run->width && y < run->height && z < run->length;
}

// The edge of smallest DTS so far (a later edge replaces it only when strictly nearer).
struct NearestEdge {
    const NsModelEdgeLink* edge = nullptr;
    float dts = FLT_MAX, threshold = 0, contrast = 0;
    NsVector3f closest = {0, 0, 0};
    const NsModelVertex* end = nullptr;
};

void nearestInLeaf(const NsSpinesRun* run, const NsVector3f* P, const NsOctreeNode* leaf, NearestEdge* best)
{
    for (uint64_t j = 0; j < ns_vector_size(&leaf->objects); ++j) {
        const auto* ed = static_cast<const NsModelEdgeLink*>(ns_vector_at(&leaf->objects, j));
        NearestEdge here;
        here.edge = ed;
        here.dts = ns_spine_edge_dts(run->spines, P, ed, &here.closest, &here.threshold, &here.contrast, &here.end, nullptr);
        if (!best->edge || here.dts < best->dts)
            *best = here;
    }
}

} // namespace spines_detect_voxels

using namespace spines_detect_voxels;

NsVector3f ns_spines_voxel_position(const NsSpinesRun* run, const _NsVoxel* e)
{
    const NsVector3f& s = run->settings->voxel_info.size;
    return {e->position.x * s.x, e->position.y * s.y, e->position.z * s.z};
}

bool ns_spines_nearest(NsSpinesRun* run, const NsVector3f* P, NsVector3f* closest, float* dts, float* threshold,
                       float* contrast, const NsModelVertex** end_vertex, const NsModelEdgeLink** edge, uint64_t* num_leaves,
                       NsError* failure)
{
    if (num_leaves)
        *num_leaves = 0;
    if (failure)
        *failure = 0;
    NsVector leaves;
    NsError e = ns_vector_construct(&leaves, 0, nullptr);
    if (ns_error_is_failure(e)) {
        if (failure)
            *failure = e;
        return false;
    }
    ns_spines_set_point_test_voxel(&run->settings->voxel_info.size);
    NearestEdge best;
    if (!ns_error_is_failure(e = ns_model_octree_intersect(run->model, NS_MODEL_EDGE_OCTREE, P, ns_spines_octree_point_test, &leaves))) {
        if (num_leaves)
            *num_leaves = ns_vector_size(&leaves);
        for (uint64_t i = 0; i < ns_vector_size(&leaves); ++i)
            nearestInLeaf(run, P, static_cast<const NsOctreeNode*>(ns_vector_at(&leaves, i)), &best);
    } else if (failure) {
        *failure = e;
    }
    ns_vector_destruct(&leaves);
    if (!best.edge)
        return false;
    if (closest)
        *closest = best.closest;
    if (dts)
        *dts = best.dts;
    if (threshold)
        *threshold = best.threshold;
    if (contrast)
        *contrast = best.contrast;
    if (end_vertex)
        *end_vertex = best.end;
    if (edge)
        *edge = best.edge;
    return true;
}

void ns_spines_nearest_threshold(NsSpinesRun* run, const NsVector3f* P, float* threshold, float* contrast)
{
    *threshold = *contrast = 0;
    ns_spines_nearest(run, P, nullptr, nullptr, threshold, contrast, nullptr, nullptr);
}

bool ns_spines_nearest_point(NsSpinesRun* run, const NsVector3f* P, NsVector3f* closest, float* dts)
{
    return ns_spines_nearest(run, P, closest, dts, nullptr, nullptr, nullptr, nullptr);
}

void ns_model_octree_leaf_thresholds(NsModel* model, const NsSettings* settings, bool use_edges)
{
    std::pair<float, bool> pass(settings->threshold.multiplier, use_edges);
    ns_octree_visit_leaves(
        &model->edge_octree,
        [](NsOctreeNode* leaf, void* user) {
            const auto [mm, edges] = *static_cast<std::pair<float, bool>*>(user);
            // The leaf's level must not exceed any voxel's inclusion level, and a voxel's level lies
            // between those of the vertices and (with edge thresholds) the edge it is nearest to: so
            // the end vertices always count, the edge record only when its values are used.
            float lowest = FLT_MAX;
            for (uint64_t j = 0; j < ns_vector_size(&leaf->objects); ++j) {
                const auto* e = static_cast<const NsModelEdgeLink*>(ns_vector_at(&leaf->objects, j));
                lowest = std::min(lowest, e->src->threshold - (1 - mm) * e->src->contrast);
                lowest = std::min(lowest, e->dest->threshold - (1 - mm) * e->dest->contrast);
                if (edges)
                    lowest = std::min(lowest, e->data.threshold - (1 - mm) * e->data.contrast);
            }
            leaf->has_min_threshold = true;
            leaf->min_threshold = lowest;
        },
        &pass);
}

namespace spines_detect_voxels {

void freeVoxel(uint64_t value) { delete reinterpret_cast<NsSpineVoxel*>(value); }

} // namespace spines_detect_voxels

NsError ns_spines_find_voxels(NsSpinesRun* run, NsOctreeNode* node)
{
    if (!node)
        return 0;
    if (!ns_octree_node_is_leaf(node)) {
        for (NsOctreeNode* child : node->children) {
            const NsError e = ns_spines_find_voxels(run, child);
            if (ns_error_is_failure(e))
                return e;
        }
        ns_progress_next_iter(run->progress);
        return 0;
    }
    if (ns_progress_cancelled(run->progress) || ns_vector_size(&node->objects) == 0)
        return 0;
    const NsSettings* st = run->settings;
    const NsVoxelInfo& vi = st->voxel_info;
    const float m = st->threshold.multiplier;
    const uint64_t L = toIntensityLevel(node->min_threshold);
    const double ex[3] = {(run->width - 1) * double(vi.size.x), (run->height - 1) * double(vi.size.y),
                          (run->length - 1) * double(vi.size.z)};
    const NsAABBox3d& b = node->box;
    double lo[3] = {b.O.x, b.O.y - b.height, b.O.z - b.length}, hi[3] = {b.O.x + b.width, b.O.y, b.O.z};
    int32_t vlo[3], vhi[3];
    const float rec[3] = {vi.one_over_size.x, vi.one_over_size.y, vi.one_over_size.z};
    for (int a = 0; a < 3; ++a) {
        if (lo[a] > ex[a] || hi[a] < 0)
            return 0;
        lo[a] = std::max(lo[a], 0.0);
        hi[a] = std::min(hi[a], ex[a]);
        vlo[a] = toVoxelIndex(float(lo[a]), rec[a]);
        vhi[a] = std::min(toVoxelIndex(float(hi[a]), rec[a]), a == 0 ? run->width - 1 : a == 1 ? run->height - 1 : run->length - 1);
        if (vlo[a] > vhi[a])
            return 0;
    }
    const NsBox3s* roi = run->roi;
    NsVoxelTable* table = &run->spines->voxel_table;
    for (int32_t z = vlo[2]; z <= vhi[2]; ++z)
        for (int32_t y = vlo[1]; y <= vhi[1]; ++y)
            for (int32_t x = vlo[0]; x <= vhi[0]; ++x) {
                if (roi && (x < roi->c1.x || x > roi->c2.x || y < roi->c1.y || y > roi->c2.y || z < roi->c1.z || z > roi->c2.z))
                    continue;
                const uint64_t V = ns_voxel_get(&run->voxels, x, y, z);
                if (V < L)
                    continue;
                const NsVector3f P = {x * vi.size.x, y * vi.size.y, z * vi.size.z};
                NearestEdge best;
                nearestInLeaf(run, &P, node, &best);
                // A candidate lies within reach of some edge, so of the nearest.
                if (!(best.dts <= st->spine.max_voxel_distance))
                    continue;
                const uint64_t T = toIntensityLevel(best.threshold + (m - 1) * best.contrast);
                const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
                if (V < T || ns_voxel_table_find(table, &p))
                    continue;
                auto* rec = new (std::nothrow) NsSpineVoxel;
                if (!rec)
                    return ns_error_nomem();
                rec->value = V;
                rec->dts = best.dts;
                _NsVoxel* entry = nullptr;
                const NsError e = ns_voxel_table_add(table, &p, reinterpret_cast<uint64_t>(rec), &entry, float(V));
                if (ns_error_is_failure(e)) {
                    delete rec;
                    return e;
                }
                if (best.dts < 0)
                    entry->flags |= NS_SPINE_VOXEL_INSIDE;
                if (best.end && best.end->edges.size() <= 1)
                    entry->flags |= NS_SPINE_VOXEL_AT_TERMINAL;
            }
    return 0;
}

namespace spines_detect_voxels {

template <typename F>
void eachEntry(NsVoxelTable* t, F&& f)
{
    for (uint64_t i = 0; i < t->num_buckets; ++i)
        for (_NsVoxel* v = t->buckets[i]; v; v = v->next)
            f(v);
}

} // namespace spines_detect_voxels

NsError ns_spines_find_maxima(NsSpinesRun* run)
{
    NsVoxelTable* t = &run->spines->voxel_table;
    const NsPoint3s* n26 = ns_voxel_offsets_26();
    ns_progress_set_title(run->progress, "Finding maxima...");
    uint64_t count = 0;
    eachEntry(t, [&](_NsVoxel* v) {
        if (v->flags & NS_SPINE_VOXEL_INSIDE)
            return;
        if (run->length > 1 && (v->position.z < 1 || v->position.z > run->length - 2))
            return;
        v->flags |= NS_SPINE_VOXEL_MAXIMUM;
        const float d = ns_spine_voxel(v)->dts;
        for (int i = 0; i < 26; ++i) {
            const NsPoint3s p = {int16_t(v->position.x + n26[i].x), int16_t(v->position.y + n26[i].y),
                                 int16_t(v->position.z + n26[i].z), 0};
            const _NsVoxel* n = ns_voxel_table_find(t, &p);
            if (n && ns_spine_voxel(n)->dts > d) {
                v->flags &= uint16_t(~NS_SPINE_VOXEL_MAXIMUM);
                break;
            }
        }
    });
    eachEntry(t, [&](_NsVoxel* v) {
        if ((v->flags & (NS_SPINE_VOXEL_MAXIMUM | NS_SPINE_VOXEL_AT_TERMINAL)) == (NS_SPINE_VOXEL_MAXIMUM | NS_SPINE_VOXEL_AT_TERMINAL))
            v->flags &= uint16_t(~NS_SPINE_VOXEL_MAXIMUM);
        if (v->flags & NS_SPINE_VOXEL_MAXIMUM)
            ++count;
    });
    ns_println("# of maxima = %llu", static_cast<unsigned long long>(count));
    ns_println("%s", "");
    ns_progress_set_title(run->progress, "Sorting maxima...");
    run->maxima.clear();
    try {
        run->maxima.reserve(count);
        const double s = run->spines->stretch_factor;
        eachEntry(t, [&](_NsVoxel* v) {
            if (!(v->flags & NS_SPINE_VOXEL_MAXIMUM))
                return;
            const NsVector3f P = ns_spines_voxel_position(run, v);
            NsVector3f C;
            double theta = 0;
            if (ns_spines_nearest_point(run, &P, &C, nullptr)) {
                const NsVector3f d = {P.x - C.x, P.y - C.y, P.z - C.z}, zAxis = {0, 0, 1};
                theta = std::clamp(double(ns_vector3f_angle(&d, &zAxis)), 0.0, M_PI);
                if (std::isnan(theta))
                    theta = 0;
            }
            run->maxima.push_back({v, std::sqrt(s * s * std::cos(theta) * std::cos(theta) + std::sin(theta) * std::sin(theta))});
        });
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    // Largest DTS x stretch key first, sorted as the library sorts its lists: equal keys come out in
    // the order that sort gives them, and the first of equal tips is the one a spine grows from.
    NsList order;
    ns_list_construct(&order, nullptr);
    for (NsSpineMaximum& mx : run->maxima)
        if (ns_error_is_failure(ns_list_push_back(&order, &mx))) {
            ns_list_destruct(&order);
            return ns_error_nomem();
        }
    ns_list_sort(&order, [](const void* a, const void* b) {
        const auto* x = static_cast<const NsSpineMaximum*>(a);
        const auto* y = static_cast<const NsSpineMaximum*>(b);
        return ns_spine_voxel(x->entry)->dts * x->stretch_key > ns_spine_voxel(y->entry)->dts * y->stretch_key;
    });
    try {
        std::vector<NsSpineMaximum> sorted;
        sorted.reserve(run->maxima.size());
        for (NsListNode* n = ns_list_begin(&order); n != ns_list_end(&order); n = ns_list_iter_next(n))
            sorted.push_back(*static_cast<const NsSpineMaximum*>(ns_list_iter_get_object(n)));
        run->maxima.swap(sorted);
    } catch (const std::bad_alloc&) {
        ns_list_destruct(&order);
        return ns_error_nomem();
    }
    ns_list_destruct(&order);
    ns_println("# of maxima = %llu", static_cast<unsigned long long>(run->maxima.size()));
    return 0;
}

void ns_spines_voxel_normals(NsSpinesRun* run)
{
    const NsPoint3s* n8 = ns_voxel_offsets_8();
    eachEntry(&run->spines->voxel_table, [&](_NsVoxel* v) {
        double g[3] = {0, 0, 0};
        for (int i = 0; i < 8; ++i) {
            const int x = v->position.x + n8[i].x, y = v->position.y + n8[i].y, z = v->position.z + n8[i].z;
            const double val = inImage(run, x, y, z) ? double(ns_voxel_get(&run->voxels, x, y, z)) : 0.0;
            g[0] += n8[i].x * val;
            g[1] += n8[i].y * val;
            g[2] += n8[i].z * val;
        }
        NsSpineVoxel* r = ns_spine_voxel(v);
        const double mag = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        if (mag < 1.0) {
            r->normal[0] = r->normal[1] = 0;
            r->normal[2] = -127;
            return;
        }
        // A gradient along one axis gives 128 there (127.5 + 0.5), beyond a signed byte: held
        // at 127, so that a face lit from its own side stays so.
        const auto toByte = [](double v) { return int8_t(std::clamp(v, -127.0, 127.0)); };
        r->normal[0] = toByte(-std::trunc(127.5 * g[0] / mag + 0.5));
        r->normal[1] = toByte(std::trunc(-127.5 * g[1] / mag + 0.5));
        r->normal[2] = toByte(std::trunc(-127.5 * g[2] / mag + 0.5));
    });
}

void ns_spines_voxel_table_own(NsSpinesRun* run) { run->spines->voxel_table.finalize = freeVoxel; }

bool ns_spines_voxel_table_holds_records(const NsSpines* spines)
{
    return spines && spines->voxel_table.finalize == freeVoxel;
}

NsError ns_spines_edge_thresholds(NsSpinesRun* run)
{
    NsModel* model = run->model;
    const NsSettings* st = run->settings;
    const NsVoxelInfo* info = &st->voxel_info;
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges) {
            e.data.threshold = -1;
            e.data.contrast = -1;
        }
    ns_progress_set_title(run->progress, "Establishing edge thresholds and contrasts...");
    ns_progress_num_iters(run->progress, ns_model_num_edges(model));
    ns_progress_begin(run->progress);
    NsAABBox3d roiBox{};
    if (run->roi)
        ns_model_box_from_voxels(&run->roi->c1, &run->roi->c2, &info->size, &roiBox);
    const NsPoint3s limits = {int16_t(run->width - 1), int16_t(run->height - 1), int16_t(run->length - 1), 0};
    std::vector<float> values;
    for (const auto& vp : model->vertices)
        for (NsModelEdgeLink& e : vp->edges) {
            if (e.data.threshold >= 0)
                continue;
            NsModelEdge& mirror = e.mirror->data;
            if (st->threshold.use_fixed) {
                // The mirror direction is set when its own vertex is visited.
                e.data.threshold = e.data.contrast = st->threshold.fixed_value;
                continue;
            }
            ns_progress_next_iter(run->progress);
            const NsPoint3f M = {(e.src->position[0] + e.dest->position[0]) / 2, (e.src->position[1] + e.dest->position[1]) / 2,
                                 (e.src->position[2] + e.dest->position[2]) / 2};
            const int32_t vx = toVoxelIndex(M.x, info->one_over_size.x), vy = toVoxelIndex(M.y, info->one_over_size.y),
                          vz = toVoxelIndex(M.z, info->one_over_size.z);
            if (!inImage(run, vx, vy, vz)) {
                e.data.threshold = mirror.threshold = 3.4028235e38f;
                e.data.contrast = mirror.contrast = 0;
                continue;
            }
            bool inside = true;
            float th = 0, co = 0;
            const NsError error = ns_threshold_window_around(&run->voxels, info, &M, &limits, run->config.thresh_is_2d,
                                                             run->config.thresh_min_window, (e.src->radius + e.dest->radius) * 0.5f,
                                                             run->config.thresh_aabbox_scalar, run->roi ? &roiBox : nullptr,
                                                             &values, &inside, &th, &co);
            if (ns_error_is_failure(error))
                return error;
            if (!inside)
                continue;
            e.data.threshold = mirror.threshold = th;
            e.data.contrast = mirror.contrast = co;
        }
    // Smoothing: each vertex and each edge takes the mean of itself and its neighbours.
    for (const auto& v : model->vertices) {
        v->threshold_sum = v->threshold;
        v->contrast_sum = v->contrast;
    }
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges) {
            e.data.threshold_sum = e.data.threshold + e.src->threshold + e.dest->threshold;
            e.data.contrast_sum = e.data.contrast + e.src->contrast + e.dest->contrast;
            v->threshold_sum += e.data.threshold;
            v->contrast_sum += e.data.contrast;
        }
    for (const auto& v : model->vertices) {
        const float n = float(v->edges.size() + 1);
        v->threshold = v->threshold_sum / n;
        v->contrast = v->contrast_sum / n;
        for (NsModelEdgeLink& e : v->edges) {
            e.data.threshold = e.data.threshold_sum / 3.0f;
            e.data.contrast = e.data.contrast_sum / 3.0f;
        }
    }
    ns_progress_end(run->progress);
    return 0;
}
