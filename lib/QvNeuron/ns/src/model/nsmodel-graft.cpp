#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"

#include "lib/QvNeuron/ns/src/image/nsprofile.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <list>
#include <memory>
#include <new>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-graft"

namespace {

enum : uint16_t { kFrontFlag = 16384, kAssignedFlag = 32768, kLabelMask = 7 };

struct GraftNode {
    uint32_t id = 0;
    GraftNode* parent = nullptr;
    std::vector<_NsVoxel*> voxels;
    NsModelVertex* vertex = nullptr;
    NsModelEdgeLink* edge = nullptr;
    NsPoint3f centroid = {0, 0, 0};
    NsPoint3f position = {0, 0, 0};
    float radius_sq = 0, radius = 0, diagonal = 0;
    float threshold = 0, weight = 0, second_threshold = 0, contrast = 0;
    uint64_t sample_count = 0;
    bool low_confidence = false, ended = false;
    NsPoint3s window_min = {}, window_max = {};
    nssamplertype sample = nullptr;   // its window among the display samples (make images)
    NsVector3f extent = {0, 0, 0};
    float size_ratio = 1;
    uint16_t label = 0;
};

using NodeList = std::list<std::unique_ptr<GraftNode>>;

GraftNode* ownerOf(const _NsVoxel* v) { return reinterpret_cast<GraftNode*>(uintptr_t(v->value)); }
void setOwner(_NsVoxel* v, GraftNode* n) { v->value = uint64_t(reinterpret_cast<uintptr_t>(n)); }

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

struct NsGrafter {
    NsModel* raw = nullptr;
    NsModel* filtered = nullptr;
    const NsImage* image = nullptr;
    NsBox3s roi = {};
    NsSettings settings = {};
    NsVoxelInfo voxel_info = {};
    NsProgress* progress = nullptr;
    uint32_t node_counter = 0;
    double average_intensity = 0;
    float first_threshold = 0, first_contrast = 0, min_confidence = 0, update_rate = 0;
    bool make_images = false, use_2d_sampling = false;
    float aabbox_scalar = 3.0f;
    int32_t min_window = 7;
    NsVoxelBuffer voxels = {};
    NsPoint3s seed = {}, limits = {};
    NsRayburst rayburst = {};
    bool rayburst_made = false;
    std::vector<_NsVoxel*> front;
    NodeList new_nodes, previous, active, next;
    NsVoxelTable table = {};
    std::vector<float> threshold_values;
    const NsPoint3s* offsets = nullptr;
    bool split = false, running = false;
    int32_t labeling_type = 0, residual_smear_type = 0;
    NsVector3f scale = {1, 1, 1};
    uint16_t label_counter = 0;
    double elapsed[2] = {0, 0};
    NsModelVertex* vertex_chain = nullptr;
    // The display samples of "make images": the windows of the last wave's nodes, kept after the
    // run until the next one.
    NsSampler sampler = {};
};

namespace {

void clearGrafter(NsGrafter* g)
{
    for (_NsVoxel* v : g->front)
        v->flags &= uint16_t(~kFrontFlag);
    g->front.clear();
    g->new_nodes.clear();
    g->previous.clear();
    g->active.clear();
    g->next.clear();
    ns_voxel_table_clear(&g->table);
}

bool inRoi(const NsGrafter* g, int32_t x, int32_t y, int32_t z)
{
    return x >= g->roi.c1.x && x <= g->roi.c2.x && y >= g->roi.c1.y && y <= g->roi.c2.y && z >= g->roi.c1.z &&
           z <= g->roi.c2.z;
}

NsPoint3f clientOf(const NsGrafter* g, const NsPoint3s& p)
{
    return {p.x * g->voxel_info.size.x, p.y * g->voxel_info.size.y, p.z * g->voxel_info.size.z};
}

float scaledDistanceSq(const NsGrafter* g, const NsPoint3f& a, const NsPoint3f& b)
{
    const float dx = (a.x - b.x) * g->scale.x, dy = (a.y - b.y) * g->scale.y, dz = (a.z - b.z) * g->scale.z;
    return dx * dx + dy * dy + dz * dz;
}

// Enters a voxel into the table with its intensity (owner none).
NsError enter(NsGrafter* g, const NsPoint3s& p, _NsVoxel** out)
{
    const float intensity = float(ns_voxel_get(&g->voxels, p.x, p.y, p.z));
    return ns_voxel_table_add(&g->table, &p, 0, out, intensity);
}

void give(GraftNode* n, _NsVoxel* v)
{
    setOwner(v, n);
    n->voxels.push_back(v);
}

// Whether the sphere meets the filtered model: the solid of an edge, or the sphere of a vertex
// without edges. A failed query counts as inside.
bool insideFiltered(NsGrafter* g, const NsPoint3f& p, float r)
{
    NsModel* f = g->filtered;
    const NsSphered s = {{p.x, p.y, p.z}, r};
    auto sphereTest = [](const void* q, const NsAABBox3d* box) { return ns_sphered_intersects_aabbox(static_cast<const NsSphered*>(q), box); };
    NsModelLocker lock(f);
    for (int which : {NS_MODEL_EDGE_OCTREE, NS_MODEL_VERTEX_OCTREE}) {
        NsVector leaves;
        if (ns_error_is_failure(ns_vector_construct(&leaves, 0, nullptr)))
            return true;
        if (ns_error_is_failure(ns_model_octree_intersect(f, which, &s, sphereTest, &leaves))) {
            ns_vector_destruct(&leaves);
            return true;
        }
        bool hit = false;
        for (uint64_t i = 0; i < ns_vector_size(&leaves) && !hit; ++i) {
            const auto* leaf = static_cast<const NsOctreeNode*>(ns_vector_at(&leaves, i));
            for (uint64_t j = 0; j < ns_vector_size(&leaf->objects) && !hit; ++j) {
                const void* o = ns_vector_at(&leaf->objects, j);
                if (which == NS_MODEL_EDGE_OCTREE) {
                    NsConicalFrustumd cf;
                    ns_model_edge_to_frustum(static_cast<const NsModelEdgeLink*>(o), &cf);
                    hit = ns_sphered_intersects_conical_frustumd(&s, &cf);
                } else {
                    const auto* v = static_cast<const NsModelVertex*>(o);
                    const NsSphered t = {{v->position[0], v->position[1], v->position[2]}, v->radius};
                    hit = ns_sphered_intersects_sphered(&s, &t);
                }
            }
        }
        ns_vector_destruct(&leaves);
        if (hit)
            return true;
    }
    return false;
}

float vertexRadius(NsGrafter* g, const GraftNode* c, const NsPoint3f& p)
{
    ns_rayburst_set_threshold(&g->rayburst, c->second_threshold);
    ns_rayburst_run(&g->rayburst, &p);
    const float r = ns_rayburst_radius(&g->rayburst);
    if (!(c->diagonal > 0))
        return 0;
    return r / c->diagonal > 0.75f ? 0.5f * c->diagonal : r;
}

void geometry(NsGrafter* g, GraftNode* c, const GraftNode* p)
{
    double wsum = 0, w[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const _NsVoxel* v : c->voxels) {
        const NsPoint3f q = clientOf(g, v->position);
        const float xyz[3] = {q.x, q.y, q.z};
        for (int k = 0; k < 3; ++k) {
            plain[k] += xyz[k];
            lo[k] = std::min(lo[k], xyz[k]);
            hi[k] = std::max(hi[k], xyz[k]);
            if (v->intensity > 0)
                w[k] += double(v->intensity) * xyz[k];
        }
        if (v->intensity > 0)
            wsum += v->intensity;
    }
    const double n = double(c->voxels.size());
    for (int k = 0; k < 3; ++k)
        (&c->centroid.x)[k] = float(wsum > 0 ? w[k] / wsum : plain[k] / n);
    c->extent = {hi[0] - lo[0] + g->voxel_info.size.x, hi[1] - lo[1] + g->voxel_info.size.y, hi[2] - lo[2] + g->voxel_info.size.z};
    c->diagonal = std::sqrt(c->extent.x * c->extent.x + c->extent.y * c->extent.y + c->extent.z * c->extent.z);
    const float big = std::max(c->diagonal, p->diagonal), small = std::min(c->diagonal, p->diagonal);
    const float q = big > 0 ? small / big : 0;
    const float f = std::pow(0.5f, q);
    c->position = {p->position.x + f * (c->centroid.x - p->position.x), p->position.y + f * (c->centroid.y - p->position.y),
                   p->position.z + f * (c->centroid.z - p->position.z)};
    c->size_ratio = p->diagonal > 0 ? c->diagonal / p->diagonal : 1;
    c->radius_sq = 0;
    for (const _NsVoxel* v : c->voxels)
        c->radius_sq = std::max(c->radius_sq, scaledDistanceSq(g, clientOf(g, v->position), c->position));
    c->radius = std::sqrt(c->radius_sq);
}

void label(GraftNode* c, _NsVoxel* v)
{
    v->flags = uint16_t((v->flags & ~kLabelMask) | (c->label % 7) | kAssignedFlag);
}

NsError ballFill(NsGrafter* g, GraftNode* c, const GraftNode* p)
{
    std::vector<_NsVoxel*> queue = c->voxels, coming;
    while (!queue.empty()) {
        coming.clear();
        for (_NsVoxel* v : queue) {
            for (int k = 0; k < 26; ++k) {
                const NsPoint3s o = g->offsets[k];
                const int32_t x = v->position.x + o.x, y = v->position.y + o.y, z = v->position.z + o.z;
                const NsPoint3s np = {int16_t(x), int16_t(y), int16_t(z), 0};
                const bool within = scaledDistanceSq(g, clientOf(g, np), c->position) <= c->radius_sq;
                if (!within)
                    continue;
                if (!inRoi(g, x, y, z)) {
                    if (x < g->roi.c1.x || x > g->roi.c2.x || y < g->roi.c1.y || y > g->roi.c2.y)
                        c->ended = true;
                    continue;
                }
                if (ns_voxel_table_find(&g->table, &np))
                    continue;
                _NsVoxel* n = nullptr;
                const NsError e = enter(g, np, &n);
                if (ns_error_is_failure(e))
                    return e;
                if (n->intensity >= p->threshold) {
                    give(c, n);
                    label(c, n);
                    coming.push_back(n);
                }
            }
        }
        queue.swap(coming);
    }
    return 0;
}

void updateThreshold(NsGrafter* g, GraftNode* c, const GraftNode* p)
{
    const auto placed = std::chrono::steady_clock::now();
    const NsPoint3f centre = c->position;
    ns_grafting_window_around(&g->voxel_info, &centre, &g->limits, g->use_2d_sampling, g->min_window, c->radius,
                              g->aabbox_scalar, &c->window_min, &c->window_max);
    g->elapsed[1] += seconds(placed);
    if (g->make_images) {
        // A display sample only: when it cannot be made the tracing goes on without it.
        nssamplertype sample = nullptr;
        if (!ns_error_is_failure(ns_sampler_add(&g->sampler, &sample)) && sample) {
            ns_sample_set_threshold(sample, p->threshold);
            ns_sample_set_contrast(sample, p->contrast);
            ns_sample_set_box(sample, &c->window_min, &c->window_max);
            c->sample = sample;
        }
    }
    if (g->settings.threshold.use_fixed) {
        c->threshold = c->second_threshold = c->contrast = g->settings.threshold.fixed_value;
        return;
    }
    const NsPoint3s &lo = c->window_min, &hi = c->window_max;
    const uint64_t n = uint64_t(hi.x - lo.x + 1) * uint64_t(hi.y - lo.y + 1) * uint64_t(hi.z - lo.z + 1);
    c->sample_count = n;
    const uint64_t step = g->settings.neurite.use_random_sampling ? std::max<uint64_t>(1, n / 1000) : 1;
    std::vector<float>& values = g->threshold_values;
    uint64_t count = 0;
    if (step >= 2) {
        values.resize(std::max<size_t>(values.size(), 2000));
        const double keep = 1000.0 / double(n / step);
        uint64_t place = 0, pick = 0;
        for (int32_t z = lo.z; z <= hi.z; ++z)
            for (int32_t y = lo.y; y <= hi.y; ++y)
                for (int32_t x = lo.x; x <= hi.x; ++x, ++place) {
                    const uint64_t inBlock = place % step;
                    if (inBlock == 0) {
                        pick = uint64_t(ns_rand() & 0x7fff);
                        if (pick >= step)
                            pick %= step;
                    }
                    if (inBlock == pick && double(ns_random()) <= keep && count < values.size())
                        values[count++] = float(ns_voxel_get(&g->voxels, x, y, z));
                }
        c->sample_count = count;
    } else {
        values.resize(std::max<size_t>(values.size(), n));
        ns_grafting_window_values(&g->voxels, values.data(), &lo, &hi);
        count = n;
    }
    NsThresholdStats stats;
    floatTwoClassThreshold(values.data(), count, &stats, 1, double(g->voxels.max_value));
    float t = stats.threshold;
    if (g->labeling_type == 1)
        t = std::max(0.0f, stats.threshold - 0.5f * stats.half_separation);
    if (stats.contrast >= g->min_confidence) {
        c->contrast = stats.half_separation;
        const float a = (1 - g->update_rate) * p->weight, b = g->update_rate * float(c->sample_count);
        c->weight = a + b;
        if (a + b > 0) {
            c->threshold = (a * p->threshold + b * t) / (a + b);
            c->second_threshold = g->labeling_type == 1 ? (a * p->second_threshold + b * stats.threshold) / (a + b) : t;
        } else {
            c->threshold = t;
            c->second_threshold = g->labeling_type == 1 ? stats.threshold : t;
        }
    } else {
        c->low_confidence = true;
    }
}

// The 26-connected clusters of the front, as new nodes.
NsError clusterFront(NsGrafter* g)
{
    auto newNode = [g]() {
        g->new_nodes.push_back(std::make_unique<GraftNode>());
        GraftNode* n = g->new_nodes.back().get();
        n->id = g->node_counter++;
        return n;
    };
    for (_NsVoxel* f : g->front) {
        bool counted = false;
        for (int k = 0; k < 26; ++k) {
            const NsPoint3s o = g->offsets[k];
            const NsPoint3s q = {int16_t(f->position.x + o.x), int16_t(f->position.y + o.y), int16_t(f->position.z + o.z), 0};
            _NsVoxel* h = ns_voxel_table_find(&g->table, &q);
            if (!h || !(h->flags & kFrontFlag))
                continue;
            counted = true;
            GraftNode* a = ownerOf(f);
            GraftNode* b = ownerOf(h);
            if (!a && !b) {
                GraftNode* n = newNode();
                give(n, f);
                give(n, h);
            } else if (!b) {
                give(a, h);
            } else if (!a) {
                give(b, f);
            } else if (a != b) {
                GraftNode* keep = a->voxels.size() >= b->voxels.size() ? a : b;
                GraftNode* gone = keep == a ? b : a;
                for (_NsVoxel* v : gone->voxels)
                    give(keep, v);
                gone->voxels.clear();
            }
        }
        if (!counted && !ownerOf(f))
            give(newNode(), f);
    }
    g->new_nodes.remove_if([](const std::unique_ptr<GraftNode>& n) { return n->voxels.empty(); });
    for (_NsVoxel* v : g->front)
        v->flags &= uint16_t(~kFrontFlag);
    g->front.clear();
    return 0;
}

NsError makeVertices(NsGrafter* g, GraftNode* p)
{
    for (auto& owned : g->new_nodes) {
        GraftNode* c = owned.get();
        NsModelVertex* v = ns_model_new_vertex(g->raw);
        NsError e = ns_model_vertex_add_edge(v, p->vertex, &c->edge, nullptr);
        if (ns_error_is_failure(e)) {
            ns_model_remove_vertex(g->raw, v);
            return e;
        }
        c->vertex = v;
        v->position[0] = c->position.x;
        v->position[1] = c->position.y;
        v->position[2] = c->position.z;
        v->threshold = c->threshold;
        v->contrast = c->contrast;
        v->auto_iter = g->raw->auto_iter;
        v->cluster_radius = c->radius;
        v->radius = vertexRadius(g, c, c->position);
        if (insideFiltered(g, c->position, v->radius)) {
            ns_model_remove_vertex(g->raw, v);
            c->vertex = nullptr;
            c->edge = nullptr;
            c->ended = true;
            p->vertex->cluster_radius = c->radius;
        } else if (c->ended) {
            v->cluster_radius = c->radius;
            ns_model_vertex_set_contact(v, true);
        }
    }
    return 0;
}

// One wave step of node p.
NsError growNode(NsGrafter* g, GraftNode* p)
{
    for (_NsVoxel* v : p->voxels) {
        for (int k = 0; k < 26; ++k) {
            const NsPoint3s o = g->offsets[k];
            const int32_t x = v->position.x + o.x, y = v->position.y + o.y, z = v->position.z + o.z;
            if (!inRoi(g, x, y, z))
                continue;
            const NsPoint3s q = {int16_t(x), int16_t(y), int16_t(z), 0};
            if (ns_voxel_table_find(&g->table, &q))
                continue;
            _NsVoxel* n = nullptr;
            const NsError e = enter(g, q, &n);
            if (ns_error_is_failure(e))
                return e;
            if (n->intensity >= p->threshold) {
                n->flags |= kFrontFlag;
                g->front.push_back(n);
            }
        }
    }
    NsError e = clusterFront(g);
    for (auto it = g->new_nodes.begin(); !ns_error_is_failure(e) && it != g->new_nodes.end();) {
        if (ns_progress_cancelled(g->progress)) {
            // The clusters not yet measured have no position or radius: they get no vertex.
            g->new_nodes.erase(it, g->new_nodes.end());
            break;
        }
        GraftNode* c = it->get();
        c->parent = p;
        geometry(g, c, p);
        if (++g->label_counter % 7 == p->label % 7)
            ++g->label_counter;
        c->label = g->label_counter;
        for (_NsVoxel* v : c->voxels)
            label(c, v);
        e = ballFill(g, c, p);
        if (!g->split) {
            c->threshold = p->threshold;
            c->second_threshold = p->second_threshold;
            c->contrast = p->contrast;
            c->weight = 0;
        } else {
            updateThreshold(g, c, p);
        }
        if (c->low_confidence) {
            if (c->sample)
                ns_sampler_remove(&g->sampler, c->sample);
            it = g->new_nodes.erase(it);
        } else {
            it = std::next(it);
        }
    }
    if (!ns_error_is_failure(e))
        e = makeVertices(g, p);
    for (auto it = g->new_nodes.begin(); it != g->new_nodes.end();) {
        if ((*it)->ended)
            it = g->new_nodes.erase(it);
        else
            g->next.splice(g->next.end(), g->new_nodes, it++);
    }
    g->new_nodes.clear();
    return e;
}

const char* labelingName(int32_t t) { return ns_settings_volume_labeling_type_name(t); }

} // namespace

NsError ns_model_new_grafter(NsModel* model)
{
    auto* g = new (std::nothrow) NsGrafter;
    if (!g)
        return ns_error_nomem();
    const NsError e = ns_voxel_table_construct(&g->table, nullptr);
    if (ns_error_is_failure(e)) {
        delete g;
        return e;
    }
    g->raw = model;
    g->offsets = ns_voxel_offsets_26();
    ns_sampler_construct(&g->sampler);
    model->grafter = g;
    return 0;
}

void ns_model_delete_grafter(NsModel* model)
{
    NsGrafter* g = model->grafter;
    if (!g)
        return;
    clearGrafter(g);
    ns_voxel_table_destruct(&g->table);
    if (g->rayburst_made)
        ns_rayburst_destruct(&g->rayburst);
    ns_sampler_destruct(&g->sampler);
    delete g;
    model->grafter = nullptr;
}

const NsSampler* ns_model_grafter_sampler(const NsModel* model) { return model && model->grafter ? &model->grafter->sampler : nullptr; }

bool ns_model_grafter_is_running(const NsModel* model) { return model->grafter && model->grafter->running; }

void ns_model_grafter_clear_voxels(NsModel* model)
{
    if (model->grafter)
        ns_voxel_table_clear(&model->grafter->table);
}

NsModelVertex* ns_model_grafter_vertex_chain(const NsModel* model)
{
    return model->grafter ? model->grafter->vertex_chain : nullptr;
}

NsError ns_model_graft(NsModel* raw, const NsGraftArgs* args, int32_t* did_run)
{
    const NsSettings* settings = args->settings;
    const NsPoint3s seed0 = settings->neurite.seed;
    const NsBox3s& roi = args->roi;
    if (seed0.x < roi.c1.x || seed0.x > roi.c2.x || seed0.y < roi.c1.y || seed0.y > roi.c2.y ||
        (!args->use_proj_xy && (seed0.z < roi.c1.z || seed0.z > roi.c2.z)))
        return 0;
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/model/nsmodel-graft::ns_model_graft( raw_model=%s, filtered_model=%s, image=%p, "
                 "use_proj_xy=%d, first_threshold=%f, first_contrast=%f, average_intensity=%f, min_confidence=%f, "
                 "update_rate=%f, make_images=%d, use_2d_sampling=%d, aabbox_scalar=%f, min_window=%d, "
                 "labeling_type=%s, residual_smear_type=%s )",
                 raw->name.c_str(), args->filtered ? args->filtered->name.c_str() : "", static_cast<const void*>(args->image),
                 int(args->use_proj_xy), double(args->first_threshold), double(args->first_contrast), args->average_intensity,
                 double(args->min_confidence), double(args->update_rate), int(args->make_images),
                 int(args->use_2d_sampling), double(args->aabbox_scalar), args->min_window, labelingName(args->labeling_type),
                 ns_settings_residual_smear_type_name(args->residual_smear_type));
    if (!args->filtered || args->filtered == raw || !args->image)
        return ns_error_inval();
    if (!raw->grafter) {
        const NsError e = ns_model_new_grafter(raw);
        if (ns_error_is_failure(e))
            return e;
    }
    NsGrafter* g = raw->grafter;
    const NsImage* image = args->use_proj_xy ? args->proj_xy : args->image;
    if (!image)
        return ns_error_inval();
    NsError error = 0;
    {
        NsModelLocker lock(raw);
        clearGrafter(g);
        ns_println("interp type = %d", 0);
        const uint32_t kernel = settings->neurite.do_3d_radii ? NS_RAYBURST_KERNEL_3D_RADIUS_64 : NS_RAYBURST_KERNEL_2D_RADIUS_64;
        g->settings = *settings;
        g->voxel_info = settings->voxel_info;
        if (ns_image_length(image) == 1) {
            const NsVector3f size = {g->voxel_info.size.x, g->voxel_info.size.y,
                                     std::min(g->voxel_info.size.x, g->voxel_info.size.y)};
            if (ns_error_is_failure(error = ns_voxel_info_construct(&g->voxel_info, &size)))
                return error;
        }
        if (g->rayburst_made)
            ns_rayburst_destruct(&g->rayburst);
        g->rayburst_made = false;
        if (ns_error_is_failure(error = ns_rayburst_construct(&g->rayburst, kernel, args->labeling_type == 1 ? 1 : 0,
                                                              NS_RAYBURST_INTERP_BILINEAR, image, &g->voxel_info, nullptr)))
            return error;
        g->rayburst_made = true;
        g->filtered = args->filtered;
        g->image = image;
        g->roi = roi;
        g->progress = args->progress;
        g->node_counter = 0;
        g->label_counter = 0;
        g->vertex_chain = nullptr;
        g->average_intensity = args->average_intensity;
        g->first_threshold = args->first_threshold;
        g->first_contrast = args->first_contrast;
        g->min_confidence = args->min_confidence;
        g->update_rate = args->update_rate;
        g->make_images = args->make_images;
        g->use_2d_sampling = args->use_2d_sampling;
        g->aabbox_scalar = args->aabbox_scalar;
        g->min_window = args->min_window;
        g->labeling_type = args->labeling_type;
        g->residual_smear_type = args->residual_smear_type;
        g->scale = {1, 1, 1.0f / ns_settings_residual_smear_factor(args->residual_smear_type)};
        g->elapsed[0] = g->elapsed[1] = 0;
        if (ns_error_is_failure(error = ns_voxel_buffer_init(&g->voxels, image)))
            return error;
        ns_sampler_clear(&g->sampler);
        if (ns_error_is_failure(error = ns_sampler_init(&g->sampler, &g->voxel_info, image, args->proj_xy, nullptr, nullptr)))
            return error;
        ns_println("dynamic_range = %f", double(g->voxels.max_value));
        g->seed = seed0;
        if (args->use_proj_xy)
            g->seed.z = 0;
        g->limits = {int16_t(ns_image_width(image) - 1), int16_t(ns_image_height(image) - 1),
                     int16_t(ns_image_length(image) - 1), 0};
        if (g->seed.x > g->limits.x || g->seed.y > g->limits.y || g->seed.z > g->limits.z || g->seed.x < 0 ||
            g->seed.y < 0 || g->seed.z < 0)
            return ns_error_inval();
        g->split = false;
        g->running = true;
    }
    if (args->render)
        args->render(args->render_user);
    {
        NsModelLocker lr(raw);
        NsModelLocker lf(args->filtered);
        NsModel* f = args->filtered;
        NsAABBox3d box;
        const NsPoint3f lo = {0, 0, 0};
        const NsPoint3f hi = {float(ns_image_width(image)) * g->voxel_info.size.x, float(ns_image_height(image)) * g->voxel_info.size.y,
                              float(ns_image_length(image)) * g->voxel_info.size.z};
        ns_model_box_from_corners(&lo, &hi, &box);
        error = ns_model_build_edge_octree_in_box(f, &box, 16, 5, 32, nullptr, nullptr);
        if (!ns_error_is_failure(error))
            error = ns_model_build_vertex_octree_in_box(f, &box, 16, 5, 32,
                                                        [](const NsModelVertex* v) { return v->edges.empty(); }, nullptr);
        if (ns_error_is_failure(error)) {
            g->running = false;
            return error;
        }
        ns_println("\nEDGE OCTREE size = %llu VERTEX OCTREE size = %llu", static_cast<unsigned long long>(f->edge_octree.count),
                   static_cast<unsigned long long>(f->vertex_octree.count));
        ns_println("\nGRAFTING! Please wait...");
    }
    args->filtered->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    ++raw->auto_iter;
    const auto started = std::chrono::steady_clock::now();
    ns_progress_set_title(args->progress, "Grafting...");
    try {
        {
            NsModelLocker lock(raw);
            error = ns_voxel_table_set_dimensions(&g->table, ns_image_width(image), ns_image_height(image), ns_image_length(image));
            *did_run = 0;
            if (!ns_error_is_failure(error)) {
                g->active.push_back(std::make_unique<GraftNode>());
                GraftNode* s = g->active.back().get();
                s->id = g->node_counter++;
                _NsVoxel* sv = nullptr;
                if (!ns_error_is_failure(error = enter(g, g->seed, &sv))) {
                    give(s, sv);
                    NsModelVertex* v = ns_model_new_vertex(raw);
                    s->vertex = v;
                    s->centroid = s->position = clientOf(g, g->seed);
                    s->threshold = s->second_threshold = g->first_threshold;
                    s->contrast = g->first_contrast;
                    s->sample_count = 1;
                    v->position[0] = s->position.x;
                    v->position[1] = s->position.y;
                    v->position[2] = s->position.z;
                    v->threshold = g->first_threshold;
                    v->contrast = g->first_contrast;
                    v->auto_iter = raw->auto_iter;
                    v->radius = vertexRadius(g, s, s->position);
                    if (insideFiltered(g, s->position, v->radius)) {
                        ns_println("TERMINATING GRAFTING: SEED INSIDE MODEL!");
                        ns_model_remove_vertex(raw, v);
                        g->active.clear();
                    } else if (ns_error_is_failure(error = ns_model_add_seed(raw, v))) {
                        ns_model_remove_vertex(raw, v);
                        g->active.clear();
                    } else {
                        *did_run = 1;
                    }
                }
            }
            ns_println("Done initializing grafting.");
        }
        while (!ns_error_is_failure(error) && !g->active.empty()) {
            if (ns_progress_cancelled(args->progress))
                break;
            {
                NsModelLocker lock(raw);
                if (g->make_images)
                    ns_sampler_clear(&g->sampler);
                for (auto& p : g->active) {
                    if (ns_progress_cancelled(args->progress) || ns_error_is_failure(error))
                        break;
                    error = growNode(g, p.get());
                }
                g->previous.clear();
                if (g->next.size() > 1)
                    g->split = true;
                g->previous.swap(g->active);
                g->active.swap(g->next);
            }
            if (args->render)
                args->render(args->render_user);
        }
    } catch (const std::bad_alloc&) {
        error = ns_error_nomem();
    }
    {
        NsModelLocker lock(raw);
        g->previous.clear();
        g->elapsed[0] += seconds(started);
        ns_println("grafter->elapsed_time[0] = %f", g->elapsed[0]);
        ns_println("grafter->elapsed_time[1] = %f", g->elapsed[1]);
        ns_println("No. of voxels processed per second = %f",
                   g->elapsed[0] > 0 ? double(g->table.count) / g->elapsed[0] : 0.0);
        clearGrafter(g);
        if (g->rayburst_made)
            ns_rayburst_destruct(&g->rayburst);
        g->rayburst_made = false;
        g->running = false;
    }
    return error;
}
