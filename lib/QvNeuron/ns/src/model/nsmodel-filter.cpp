#include "lib/QvNeuron/ns/src/model/nsmodel-filter.h"

#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-filter"

namespace {

enum : uint32_t { kWhiteVertex = 1, kGreyVertex = 2 };

bool editedOrOrigin(const NsModelVertex* v) { return ns_model_vertex_is_edited(v) || ns_model_vertex_is_origin(v); }

struct Line {
    NsModelVertex* n;
    double a[3];
    double d[3];
};

double footParameter(const Line& l, const float c[3])
{
    return (c[0] - l.a[0]) * l.d[0] + (c[1] - l.a[1]) * l.d[1] + (c[2] - l.a[2]) * l.d[2];
}

void setPosition(NsModelVertex* v, const double p[3])
{
    for (int k = 0; k < 3; ++k)
        v->position[k] = float(p[k]);
}

// Summed as it stands, not squared back from the distance, whose rounding would merge a neighbour
// lying exactly on the sphere (at (1, 1, 0) from a vertex of radius 1 with a scalar of 2).
float squaredDistance(const NsModelVertex* a, const NsModelVertex* b)
{
    const float dx = a->position[0] - b->position[0];
    const float dy = a->position[1] - b->position[1];
    const float dz = a->position[2] - b->position[2];
    return dx * dx + dy * dy + dz * dz;
}

// Absorbs into v, while there is one, the first neighbour that `pick` accepts.
template <typename Pick>
NsError absorbWhile(NsModel* model, NsModelVertex* v, Pick&& pick)
{
    for (;;) {
        NsModelVertex* chosen = nullptr;
        for (NsModelEdgeLink& e : v->edges)
            if (e.dest != v && pick(e.dest)) {
                chosen = e.dest;
                break;
            }
        if (!chosen)
            return 0;
        const NsError error = ns_model_vertex_absorb(model, v, chosen);
        if (ns_error_is_failure(error))
            return error;
    }
}

void setMinimumRadius(NsModel* model, const NsSettings* settings)
{
    const float tolerance = 0.5f * settings->voxel_info.min_size;
    ns_println("tolerance = %f", double(tolerance));
    for (const auto& v : model->vertices)
        if (!ns_model_vertex_is_edited(v.get()) && v->radius < tolerance)
            v->radius = tolerance;
}

float pathLength(const NsModelEdgeLink& e) { return e.data.threshold_sum; }
void setPathLength(NsModelEdgeLink* e, float l) { e->data.threshold_sum = e->mirror->data.threshold_sum = l; }
bool toContact(const NsModelEdgeLink& e) { return (e.data.flags & NS_MODEL_EDGE_FLAG_TO_CONTACT) != 0; }

// The path-length pass from v (no parent), post-order on an explicit stack.
void pathLengths(NsModelVertex* root)
{
    struct Frame {
        NsModelVertex* v;
        NsModelVertex* parent;
        NsModelEdgeList::iterator next;
        bool contact;
        float longest;
        NsModelEdgeLink* up;
    };
    std::unordered_set<NsModelVertex*> seen{root};
    std::vector<Frame> stack;
    auto push = [&](NsModelVertex* v, NsModelVertex* parent) {
        stack.push_back(Frame{v, parent, v->edges.begin(),
                              ns_model_vertex_is_contact(v) && v->edges.size() == 1, v->cluster_radius, nullptr});
    };
    push(root, nullptr);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next != f.v->edges.end()) {
            NsModelEdgeLink& e = *f.next++;
            if (e.dest == f.parent) {
                f.up = &e;
                continue;
            }
            if (!seen.insert(e.dest).second)
                continue;
            push(e.dest, f.v);
            continue;
        }
        // All children done: fold their results into this frame.
        Frame done = f;
        for (NsModelEdgeLink& e : done.v->edges) {
            if (e.dest == done.parent)
                continue;
            done.contact = done.contact || toContact(e);
            done.longest = std::max(done.longest, pathLength(e));
        }
        stack.pop_back();
        if (done.parent && done.up) {
            const float length = done.longest + ns_model_vertex_distance(done.v, done.parent);
            NsModelEdgeLink* back = done.up->mirror;   // the parent's edge down to v
            if (pathLength(*back) > length)
                setPathLength(back, length);
            ns_model_edge_set_to_contact(back, done.contact, true);
        }
    }
}

NsModelEdgeLink* bestEdge(NsModelVertex* v, NsModelVertex* exclude1, NsModelEdgeLink* exclude2, uint32_t onlyColour)
{
    NsModelEdgeLink* best = nullptr;
    for (NsModelEdgeLink& e : v->edges) {
        if (e.dest == exclude1 || &e == exclude2 || (onlyColour && e.dest->color != onlyColour))
            continue;
        if (toContact(e))
            return &e;
        if (!best || pathLength(e) > pathLength(*best))
            best = &e;
    }
    return best;
}

struct Step {
    NsModelVertex* v;
    NsModelVertex* parent;
};

// Pre-order pruning from the root over white vertices; `prune` decides, at each vertex, which of
// its edges to white children go.
template <typename Prune>
void pruneFrom(NsModelVertex* root, Prune&& prune)
{
    std::vector<Step> stack{{root, nullptr}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        s.v->color = kGreyVertex;
        std::vector<NsModelEdgeLink*> gone;
        prune(s.v, s.parent, &gone);
        for (NsModelEdgeLink* e : gone)
            ns_model_vertex_remove_edge(e);
        for (NsModelEdgeLink& e : s.v->edges)
            if (e.dest != s.parent && e.dest->color == kWhiteVertex)
                stack.push_back(Step{e.dest, s.v});
    }
}

// Depth first from the origin, each vertex's neighbours in the order of its edges. The walk holds
// only grey vertices, which no absorption takes, and looks for a vertex's next neighbour in its
// edges as they stand: an absorption further on may have moved or removed one of them (a loop
// leads back to a vertex on the walk), so no neighbour is kept from before.
NsError lineDiscretize(NsModel* model, NsModelVertex* origin, float scalar, NsProgress* progress)
{
    if (origin->color == kGreyVertex)
        return 0;
    auto enter = [&](NsModelVertex* v) -> NsError {
        v->color = kGreyVertex;
        ns_progress_next_iter(progress);
        if (ns_model_vertex_is_origin(v) || v->edges.size() != 2)
            return 0;
        const float limit = v->radius * v->radius * scalar;
        return absorbWhile(model, v, [&](const NsModelVertex* n) {
            return n->color == kWhiteVertex && !ns_model_vertex_is_origin(n) && n->edges.size() == 2 &&
                   squaredDistance(v, n) < limit;
        });
    };
    NsError e = enter(origin);
    if (ns_error_is_failure(e))
        return e;
    std::vector<NsModelVertex*> walk{origin};
    while (!walk.empty()) {
        NsModelVertex* next = nullptr;
        for (NsModelEdgeLink& edge : walk.back()->edges)
            if (edge.dest->color != kGreyVertex) {
                next = edge.dest;
                break;
            }
        if (!next) {
            walk.pop_back();
            continue;
        }
        if (ns_error_is_failure(e = enter(next)))
            return e;
        walk.push_back(next);
    }
    return 0;
}

NsError pruneModel(NsModel* model, const NsSettings* settings)
{
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges)
            e.data.threshold_sum = FLT_MAX;
    for (NsModelVertex* s : model->seeds)
        pathLengths(s);
    ns_println("# of SEEDS = %llu", static_cast<unsigned long long>(model->seeds.size()));
    for (NsModelVertex* seed : model->seeds) {
        NsModelVertex* far = seed;
        NsModelVertex* from = nullptr;
        std::unordered_set<NsModelVertex*> walked{seed};
        for (NsModelEdgeLink* e = bestEdge(seed, nullptr, nullptr, 0); e && walked.insert(e->dest).second;) {
            from = far;
            far = e->dest;
            e = bestEdge(far, from, nullptr, 0);
        }
        pathLengths(far);
        // The edge of the largest path length below the far end.
        NsModelEdgeLink* longest = nullptr;
        {
            std::unordered_set<NsModelVertex*> seen{far};
            std::vector<NsModelVertex*> stack{far};
            while (!stack.empty()) {
                NsModelVertex* u = stack.back();
                stack.pop_back();
                for (NsModelEdgeLink& e : u->edges) {
                    if (!seen.insert(e.dest).second)
                        continue;
                    if (!longest || pathLength(e) > pathLength(*longest))
                        longest = &e;
                    stack.push_back(e.dest);
                }
            }
        }
        NsModelVertex* root = far;
        if (longest)
            root = longest->src->cluster_radius > longest->dest->cluster_radius ? longest->src : longest->dest;
        const float ratio = settings->neurite.attachment_ratio;
        const float minLength = settings->neurite.min_length;
        ns_model_color_tree(root, kWhiteVertex);
        pruneFrom(root, [&](NsModelVertex* v, NsModelVertex* p, std::vector<NsModelEdgeLink*>* gone) {
            const float limit = v->cluster_radius * ratio;
            for (NsModelEdgeLink& e : v->edges)
                if (e.dest != p && e.dest->color == kWhiteVertex && pathLength(e) <= limit && !toContact(e))
                    gone->push_back(&e);
        });
        ns_model_color_tree(root, kWhiteVertex);
        pruneFrom(root, [&](NsModelVertex* v, NsModelVertex* p, std::vector<NsModelEdgeLink*>* gone) {
            NsModelEdgeLink* best = bestEdge(v, p, nullptr, kWhiteVertex);
            NsModelEdgeLink* second = v == root && best ? bestEdge(v, p, best, kWhiteVertex) : nullptr;
            for (NsModelEdgeLink& e : v->edges)
                if (&e != best && &e != second && e.dest != p && e.dest->color == kWhiteVertex &&
                    pathLength(e) - v->cluster_radius < minLength && !toContact(e))
                    gone->push_back(&e);
        });
    }
    for (NsModelConnComp& comp : model->conn_comps) {
        NsModelVertex* origin = comp.origin;
        if (!origin || ns_model_vertex_is_edited(origin) || origin->color != kWhiteVertex)
            continue;
        ns_println("Pruned off origin for connected component %llu", static_cast<unsigned long long>(comp.index));
        NsModelVertex* chosen = nullptr;
        double sum = 0;
        uint64_t n = 0;
        for (NsModelVertex* v = comp.first; v; v = v->next_in_comp) {
            if (v->color != kGreyVertex)
                continue;
            sum += v->cluster_radius;
            ++n;
            if (!chosen || v->cluster_radius > chosen->cluster_radius)
                chosen = v;
        }
        if (!chosen)
            continue;
        if (4 * (sum / double(n)) > chosen->cluster_radius)
            ns_model_vertex_set_origin_ok(chosen, false);
        for (auto it = model->origins.begin(); it != model->origins.end(); ++it)
            if (*it == origin) {
                ns_model_origin_set_vertex(model, it, chosen);
                break;
            }
        comp.origin = chosen;
    }
    for (auto it = model->seeds.begin(); it != model->seeds.end();) {
        auto next = std::next(it);
        if ((*it)->color == kWhiteVertex)
            ns_model_remove_seed(model, it);
        it = next;
    }
    uint64_t removed = 0;
    for (auto it = model->vertices.begin(); it != model->vertices.end();) {
        NsModelVertex* v = it->get();
        ++it;
        if (!ns_model_vertex_is_edited(v) && v->color == kWhiteVertex) {
            ns_model_remove_vertex(model, v);
            ++removed;
        }
    }
    ns_println("Pruned off %llu vertices.", static_cast<unsigned long long>(removed));
    ns_println("%s", "");
    return 0;
}

void moveMisplacedOrigins(NsModel* model)
{
    for (auto it = model->origins.begin(); it != model->origins.end(); ++it) {
        NsModelVertex* o = *it;
        if (ns_model_vertex_is_edited(o) || ns_model_vertex_is_origin_ok(o))
            continue;
        NsModelVertex* chosen = nullptr;
        std::unordered_set<NsModelVertex*> seen{o};
        std::vector<NsModelVertex*> stack{o};
        while (!stack.empty()) {
            NsModelVertex* u = stack.back();
            stack.pop_back();
            if (u->edges.size() <= 1 && u->radius > 0 && (!chosen || u->radius > chosen->radius))
                chosen = u;
            for (NsModelEdgeLink& e : u->edges)
                if (seen.insert(e.dest).second)
                    stack.push_back(e.dest);
        }
        if (!chosen || chosen == o)
            continue;
        ns_model_vertex_set_origin_ok(o, true);
        ns_model_origin_set_vertex(model, it, chosen);
    }
}

} // namespace

NsError ns_model_position_junction(NsModel* model, NsModelVertex* j, uint32_t iterations)
{
    for (;;) {
        std::vector<Line> lines;
        try {
            lines.reserve(j->edges.size());
        } catch (const std::bad_alloc&) {
            return ns_error_nomem();
        }
        for (NsModelEdgeLink& e : j->edges) {
            NsModelVertex* n = e.dest;
            Line l{n, {n->position[0], n->position[1], n->position[2]}, {0, 0, 0}};
            const NsModelVertex* from = j;
            if (!ns_model_vertex_is_origin(n) && n->edges.size() == 2) {
                const NsModelVertex* m = n->edges.front().dest == j ? n->edges.back().dest : n->edges.front().dest;
                for (int k = 0; k < 3; ++k)
                    l.d[k] = double(n->position[k]) - m->position[k];
            } else {
                for (int k = 0; k < 3; ++k)
                    l.d[k] = double(from->position[k]) - n->position[k];
            }
            const double len = std::sqrt(l.d[0] * l.d[0] + l.d[1] * l.d[1] + l.d[2] * l.d[2]);
            for (double& d : l.d)
                d = len > 0 ? d / len : 0;
            lines.push_back(l);
        }
        for (uint32_t i = 0; i < iterations; ++i) {
            double mean[3] = {0, 0, 0};
            int feet = 0;
            for (const Line& l : lines) {
                if (l.n->edges.size() >= 3)
                    continue;
                const double t = footParameter(l, j->position);
                for (int k = 0; k < 3; ++k)
                    mean[k] += l.a[k] + t * l.d[k];
                ++feet;
            }
            if (feet == 0)
                break;
            double move = 0;
            for (int k = 0; k < 3; ++k) {
                mean[k] /= feet;
                move += (mean[k] - j->position[k]) * (mean[k] - j->position[k]);
            }
            setPosition(j, mean);
            if (j->radius > 0 ? std::sqrt(move) / j->radius * 100 < 0.5 : move == 0)
                break;
        }
        const Line* nearest = nullptr;
        float best = FLT_MAX;
        for (const Line& l : lines) {
            const float d = ns_model_vertex_distance(j, l.n);
            if (d < best) {
                best = d;
                nearest = &l;
            }
        }
        if (!nearest)
            return 0;
        const double t = footParameter(*nearest, j->position);
        if (t <= 0) {
            NsModelVertex* n = nearest->n;
            const bool again = n->edges.size() > 2;
            for (int k = 0; k < 3; ++k)
                j->position[k] = n->position[k];
            const NsError e = ns_model_vertex_absorb(model, j, n);
            if (ns_error_is_failure(e) || !again)
                return e;
            continue;
        }
        if (nearest->n->edges.size() < 3) {
            const double foot[3] = {nearest->a[0] + t * nearest->d[0], nearest->a[1] + t * nearest->d[1],
                                    nearest->a[2] + t * nearest->d[2]};
            setPosition(j, foot);
        }
        return 0;
    }
}

NsError ns_model_position_junctions(NsModel* model, const NsSettings*, const NsModelFilterOptions* options, NsProgress* progress)
{
    ns_progress_set_title(progress, "Positioning junction vertices...");
    ns_progress_num_iters(progress, model->vertices.size());
    ns_progress_begin(progress);
    for (auto it = model->vertices.begin(); it != model->vertices.end();) {
        NsModelVertex* v = it->get();
        ++it;
        ns_progress_next_iter(progress);
        if (editedOrOrigin(v) || v->edges.size() < 3)
            continue;
        // Absorbing may remove the next vertex of the walk: resume after v, which stays.
        const NsError e = ns_model_position_junction(model, v, options->realign_iterations);
        if (ns_error_is_failure(e))
            return e;
        it = std::next(v->slot);
    }
    ns_progress_end(progress);
    return 0;
}

NsError ns_model_resize_junctions(NsModel* model, const NsSettings* settings, const NsModelFilterOptions* options,
                                  NsProgress* progress)
{
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    NsError e = ns_sampler_init(&sampler, &settings->voxel_info, options->image, options->proj_xy, options->proj_zy,
                                options->proj_xz);
    if (ns_error_is_failure(e)) {
        ns_sampler_destruct(&sampler);
        return e;
    }
    ns_progress_set_title(progress, "Resizing junction vertices...");
    ns_progress_num_iters(progress, model->vertices.size());
    ns_progress_begin(progress);
    const NsSamplerJitter still = {0, 0, 0};
    for (const auto& p : model->vertices) {
        NsModelVertex* v = p.get();
        ns_progress_next_iter(progress);
        if (editedOrOrigin(v) || v->edges.size() < 3)
            continue;
        const NsPoint3f at = {v->position[0], v->position[1], v->position[2]};
        float radius = 0, length = 0;
        int32_t valid = 0;
        e = ns_sampler_run(&sampler, options->image, &at, &at, 0, &settings->voxel_info, options->average_intensity, &still,
                           options->use_2d_sampling, options->aabbox_scalar, options->min_window,
                           settings->threshold.use_fixed, settings->threshold.fixed_value, &radius, &length, &valid);
        if (ns_error_is_failure(e)) {
            ns_sampler_destruct(&sampler);
            return e;
        }
        v->radius = radius;
    }
    ns_progress_end(progress);
    ns_sampler_destruct(&sampler);
    return 0;
}

NsError ns_model_discretize_junctions(NsModel* model, NsProgress* progress, float scalar)
{
    if (progress) {
        ns_progress_set_title(progress, "Discretizing junction vertices...");
        ns_progress_num_iters(progress, model->vertices.size());
    }
    for (auto it = model->vertices.begin(); it != model->vertices.end(); ++it) {
        NsModelVertex* v = it->get();
        ns_progress_next_iter(progress);
        if (editedOrOrigin(v) || v->edges.size() < 3)
            continue;
        const float limit = v->radius * v->radius * scalar;
        const NsError e = absorbWhile(model, v, [&](const NsModelVertex* n) {
            return !ns_model_vertex_is_origin(n) && n->edges.size() == 2 && squaredDistance(v, n) < limit;
        });
        if (ns_error_is_failure(e))
            return e;
        it = v->slot;
    }
    return 0;
}

NsError ns_model_filter_discretize(NsModel* model, const NsSettings* settings, NsProgress* progress)
{
    NsModelLocker lock(model);
    for (NsModelVertex* o : model->origins) {
        if (ns_model_vertex_is_edited(o))
            continue;
        const float limit = o->radius * o->radius * settings->neurite.origin_radius_scalar;
        const NsError e = absorbWhile(model, o, [&](const NsModelVertex* n) { return squaredDistance(o, n) < limit; });
        if (ns_error_is_failure(e))
            return e;
    }
    if (ns_progress_cancelled(progress))
        return 0;
    NsError e = ns_model_discretize_junctions(model, progress, settings->neurite.vertex_radius_scalar);
    if (ns_error_is_failure(e) || ns_progress_cancelled(progress))
        return e;
    if (progress) {
        ns_progress_set_title(progress, "Discretizing line vertices...");
        ns_progress_num_iters(progress, model->vertices.size());
    }
    for (const auto& v : model->vertices)
        v->color = kWhiteVertex;
    for (NsModelVertex* o : model->origins)
        if (!ns_model_vertex_is_edited(o) && ns_error_is_failure(e = lineDiscretize(model, o, settings->neurite.vertex_radius_scalar, progress)))
            return e;
    return 0;
}

void ns_model_clear_seeds(NsModel* model)
{
    NsModelLocker lock(model);
    for (NsModelVertex* s : model->seeds)
        s->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_SEED);
    model->seeds.clear();
}

NsError ns_model_filter(NsModel* model, const NsSettings* settings, const NsModelFilterOptions* options, NsProgress* progress)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel-filter::ns_model_filter( model=%s, settings=%p, progress=%p )",
                 model->name.c_str(), static_cast<const void*>(settings), static_cast<const void*>(progress));
    NsError error = 0;
    {
        NsModelLocker lock(model);
        model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
        setMinimumRadius(model, settings);
        ns_println("Creating Connected Components...");
        if (ns_error_is_failure(error = ns_model_create_conn_comps(model)))
            return error;
        for (const NsModelConnComp& comp : model->conn_comps) {
            NsModelVertex* o = comp.origin;
            if (!o || ns_model_vertex_is_edited(o))
                continue;
            double sum = 0;
            uint64_t n = 0;
            for (NsModelVertex* v = comp.first; v; v = v->next_in_comp)
                if (!ns_model_vertex_is_origin(v)) {
                    sum += v->radius;
                    ++n;
                }
            if (n > 0 && 4 * (sum / double(n)) > o->radius)
                ns_model_vertex_set_origin_ok(o, false);
        }
        ns_println("Pruning Model...");
        try {
            error = pruneModel(model, settings);
        } catch (const std::bad_alloc&) {
            error = ns_error_nomem();
        }
        moveMisplacedOrigins(model);
    }
    ns_model_clear_seeds(model);
    if (ns_error_is_failure(error))
        return error;
    if (ns_error_is_failure(error = ns_model_filter_discretize(model, settings, nullptr)))
        return error;
    if (settings->neurite.realign_junctions) {
        if (ns_error_is_failure(error = ns_model_position_junctions(model, settings, options, nullptr)) ||
            ns_error_is_failure(error = ns_model_resize_junctions(model, settings, options, nullptr)) ||
            ns_error_is_failure(error = ns_model_discretize_junctions(model, nullptr, settings->neurite.vertex_radius_scalar)))
            return error;
    }
    setMinimumRadius(model, settings);
    return 0;
}

void ns_model_translate(NsModel* model, const NsVector3f* by)
{
    for (const auto& v : model->vertices) {
        v->position[0] += by->x;
        v->position[1] += by->y;
        v->position[2] += by->z;
    }
}

void ns_model_apply_shrinkage(NsModel* model, const NsVector3f* pc)
{
    const float fx = 100.0f / (100.0f - pc->x), fy = 100.0f / (100.0f - pc->y), fz = 100.0f / (100.0f - pc->z);
    for (const auto& v : model->vertices) {
        v->position[0] *= fx;
        v->position[1] *= fy;
        v->position[2] *= fz;
        v->radius *= (fx + fy) / 2;
    }
}
