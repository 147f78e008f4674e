#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<uint64_t>& vertexIdCounter()
{
    static std::atomic<uint64_t> next{101};
    return next;
}

// The nearest distance from p to any vertex of the model (in the xy plane when flat).
double nearestDistance(const NsModelVertex& p, const NsModel& model, bool flat)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& v : model.vertices) {
        const double dx = double(p.position[0]) - v->position[0];
        const double dy = double(p.position[1]) - v->position[1];
        const double dz = flat ? 0.0 : double(p.position[2]) - v->position[2];
        best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    return std::sqrt(best);
}

double meanError(const NsModel* src, const NsModel* dst, bool flat)
{
    if (!src || !dst || src->vertices.empty() || dst->vertices.empty())
        return 0;
    double sum = 0;
    for (const auto& v : src->vertices)
        sum += nearestDistance(*v, *dst, flat);
    return sum / double(src->vertices.size());
}

} // namespace

uint64_t ns_model_new_vertex_id() { return vertexIdCounter().fetch_add(1); }

void ns_model_clear(NsModel* model)
{
    std::lock_guard<std::mutex> g(model->mutex);
    model->origins.clear();
    model->vertices.clear();
    model->flags &= uint8_t(~3u);
}

NsModelVertex* ns_model_new_vertex(NsModel* model)
{
    auto v = std::make_unique<NsModelVertex>();
    v->owner = model;
    v->flags = NS_MODEL_VERTEX_FLAG_ORIGIN_OK;
    v->id = ns_model_new_vertex_id();
    NsModelVertex* raw = v.get();
    model->vertices.push_back(std::move(v));
    return raw;
}

uint64_t ns_model_num_vertices(const NsModel* model) { return model->vertices.size(); }

uint64_t ns_model_num_edges(const NsModel* model)
{
    uint64_t n = 0;
    for (const auto& v : model->vertices)
        n += v->edges.size();
    return n / 2;
}

NsError ns_model_vertex_add_edge(NsModelVertex* from, NsModelVertex* to, NsModelEdgeLink** forward,
                                 NsModelEdgeLink** backward)
{
    try {
        from->edges.emplace_back();
        try {
            to->edges.emplace_back();
        } catch (const std::bad_alloc&) {
            from->edges.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_CRITICAL);
    }
    NsModelEdgeLink& f = from->edges.back();
    NsModelEdgeLink& b = to->edges.back();
    f.src = from;
    f.dest = to;
    f.mirror = &b;
    b.src = to;
    b.dest = from;
    b.mirror = &f;
    if (forward)
        *forward = &f;
    if (backward)
        *backward = &b;
    return 0;
}

NsModelEdgeLink* ns_model_vertex_find_edge(NsModelVertex* from, const NsModelVertex* to)
{
    for (NsModelEdgeLink& e : from->edges)
        if (e.dest == to)
            return &e;
    return nullptr;
}

bool ns_model_vertex_is_origin(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN) != 0; }

float ns_model_vertex_distance(const NsModelVertex* a, const NsModelVertex* b)
{
    const float dx = a->position[0] - b->position[0];
    const float dy = a->position[1] - b->position[1];
    const float dz = a->position[2] - b->position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

NsError ns_model_add_origin(NsModel* model, NsModelVertex* v)
{
    try {
        model->origins.push_back(v);
    } catch (const std::bad_alloc&) {
        return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_CRITICAL);
    }
    v->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
    v->function_type = NS_MODEL_FUNCTION_SOMA;
    return 0;
}

void ns_model_edges_function_from_vertices(NsModel* model)
{
    for (const auto& v : model->vertices) {
        for (NsModelEdgeLink& e : v->edges) {
            if (v->function_type == NS_MODEL_FUNCTION_SOMA) {
                if (e.dest->function_type != NS_MODEL_FUNCTION_SOMA)
                    continue;
            }
            e.data.function_type = v->function_type;
            e.mirror->data.function_type = v->function_type;
        }
    }
}

NsError ns_model_merge(NsModel* dst, NsModel* src)
{
    if (!dst || !src || dst == src)
        return ns_error_make(NS_ERROR_INVAL, NS_ERROR_LEVEL_RECOVERABLE);
    std::lock_guard<std::mutex> gd(dst->mutex);
    std::lock_guard<std::mutex> gs(src->mutex);
    dst->flags &= uint8_t(~3u);
    try {
        std::unordered_map<const NsModelVertex*, NsModelVertex*> copies;
        std::unordered_map<const NsModelEdgeLink*, NsModelEdgeLink*> linkCopies;
        std::vector<std::unique_ptr<NsModelVertex>> made;
        made.reserve(src->vertices.size());
        for (const auto& v : src->vertices) {
            auto c = std::make_unique<NsModelVertex>();
            *c = NsModelVertex{v->id, v->file_num, dst, {v->position[0], v->position[1], v->position[2]}, v->radius,
                               v->flags, v->conn_comp, v->auto_iter, v->function_type, v->scratch, v->color, v->threshold,
                               v->contrast, {}};
            copies[v.get()] = c.get();
            made.push_back(std::move(c));
        }
        // Edge records are copied whole and in each vertex's list order; mirrors are joined after.
        for (const auto& v : src->vertices) {
            NsModelVertex* c = copies[v.get()];
            for (const NsModelEdgeLink& e : v->edges) {
                c->edges.push_back(NsModelEdgeLink{c, copies[e.dest], nullptr, e.data});
                linkCopies[&e] = &c->edges.back();
            }
        }
        for (const auto& v : src->vertices)
            for (const NsModelEdgeLink& e : v->edges)
                linkCopies[&e]->mirror = linkCopies[e.mirror];
        std::vector<NsModelVertex*> newOrigins;
        for (const auto& v : src->vertices)
            if (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN)
                newOrigins.push_back(copies[v.get()]);
        for (auto& c : made)
            dst->vertices.push_back(std::move(c));
        for (NsModelVertex* o : newOrigins) {
            dst->origins.push_back(o);
            o->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
            o->function_type = NS_MODEL_FUNCTION_SOMA;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_CRITICAL);
    }
    return 0;
}

uint64_t ns_model_number_components(NsModel* model)
{
    for (const auto& v : model->vertices)
        v->color = 0;
    uint64_t count = 0;
    std::vector<NsModelVertex*> stack;
    for (const auto& start : model->vertices) {
        if (start->color != 0)
            continue;
        start->color = 1;
        stack.push_back(start.get());
        while (!stack.empty()) {
            NsModelVertex* v = stack.back();
            stack.pop_back();
            v->conn_comp = count;
            for (NsModelEdgeLink& e : v->edges) {
                if (e.dest->color == 0) {
                    e.dest->color = 1;
                    stack.push_back(e.dest);
                }
            }
        }
        ++count;
    }
    return count;
}

double ns_model_mean_error_2d(const NsModel* src, const NsModel* dst) { return meanError(src, dst, true); }
double ns_model_mean_error_3d(const NsModel* src, const NsModel* dst) { return meanError(src, dst, false); }

NsError ns_model_create_origins(NsModel* model)
{
    for (NsModelVertex* v : model->origins)
        v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_ORIGIN);
    model->origins.clear();
    const uint64_t components = ns_model_number_components(model);
    std::vector<NsModelVertex*> largest(components, nullptr);
    for (const auto& v : model->vertices) {
        NsModelVertex*& best = largest[v->conn_comp];
        if (!best || v->radius > best->radius)
            best = v.get();
    }
    std::lock_guard<std::mutex> g(model->mutex);
    for (NsModelVertex* v : largest) {
        const NsError e = ns_model_add_origin(model, v);
        if (ns_error_is_failure(e))
            return e;
    }
    return 0;
}
