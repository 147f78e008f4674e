#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nshash.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel"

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

void dropFromOrigins(NsModel* model, NsModelVertex* v)
{
    if (!(v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN))
        return;
    for (auto it = model->origins.begin(); it != model->origins.end();) {
        if (*it == v)
            it = model->origins.erase(it);
        else
            ++it;
    }
    v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_ORIGIN);
    v->function_type = NS_MODEL_FUNCTION_UNKNOWN;
}

void dropFromSeeds(NsModel* model, NsModelVertex* v)
{
    if (!(v->flags & NS_MODEL_VERTEX_FLAG_SEED))
        return;
    for (auto it = model->seeds.begin(); it != model->seeds.end();) {
        if (*it == v)
            it = model->seeds.erase(it);
        else
            ++it;
    }
    v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_SEED);
}

// Unlinks every edge of v from its other end's list.
void unlinkEdges(NsModelVertex* v)
{
    for (NsModelEdgeLink& e : v->edges) {
        NsModelVertex* d = e.dest;
        if (d == v)
            continue;
        for (auto it = d->edges.begin(); it != d->edges.end(); ++it) {
            if (&*it == e.mirror) {
                d->edges.erase(it);
                break;
            }
        }
    }
    v->edges.clear();
}

void emptyModel(NsModel* model)
{
    // The origin finalizer's work is moot for vertices about to be freed.
    model->origins.clear();
    model->seeds.clear();
    model->vertices.clear();
    model->buffer.clear();
    model->conn_comps.clear();
    model->trees.clear();
    ns_octree_clear(&model->edge_octree);
    ns_octree_clear(&model->vertex_octree);
    model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    // With every vertex gone no piece is in use: the blocks go back to the system.
    if (model->pool->live() == 0)
        model->pool->release();
}

} // namespace


const char* ns_model_function_type_to_string(uint32_t type)
{
    static const char* const names[] = {"Unknown", "Soma", "Basal Dendrite", "Apical Dendrite", "Axon", "Mixed"};
    return type < 6 ? names[type] : nullptr;
}

NsModel::NsModel() { ns_model_construct(this); }
NsModel::~NsModel() { ns_model_destruct(this); }

void ns_model_construct(NsModel* model)
{
    model->name.clear();
    model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    ns_octree_construct(&model->edge_octree);
    ns_octree_construct(&model->vertex_octree);
    ns_mutex_zero(&model->mutex);
    NsError error = 0;
    ns_verify_call(error, ns_mutex_construct(&model->mutex));
    ns_verify_call(error, ns_model_new_grafter(model));
    ns_verify_call(error, ns_model_new_spines(model));
}

void ns_model_destruct(NsModel* model)
{
    emptyModel(model);
    model->name.clear();
    ns_octree_destruct(&model->edge_octree);
    ns_octree_destruct(&model->vertex_octree);
    ns_model_delete_grafter(model);
    ns_model_delete_spines(model);
    ns_mutex_destruct(&model->mutex);
}

void ns_model_lock(NsModel* model)
{
    if (!ns_mutex_is_constructed(&model->mutex) || ns_error_is_failure(ns_mutex_lock(&model->mutex)))
        ns_warning("<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::358 __FUNCTION__ failed.");
}

void ns_model_trylock(NsModel* model, bool* locked)
{
    *locked = false;
    if (!ns_mutex_is_constructed(&model->mutex) || ns_error_is_failure(ns_mutex_trylock(&model->mutex, locked)))
        ns_warning("<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::371 __FUNCTION__ failed.");
}

void ns_model_unlock(NsModel* model)
{
    if (!ns_mutex_is_constructed(&model->mutex) || ns_error_is_failure(ns_mutex_unlock(&model->mutex)))
        ns_warning("<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::385 __FUNCTION__ failed.");
}

bool ns_model_render_trylock(NsModel* model, bool wait)
{
    if (!ns_mutex_is_constructed(&model->mutex))
        return false;
    if (wait) {
        ns_model_lock(model);
        return true;
    }
    bool locked = false;
    ns_mutex_trylock(&model->mutex, &locked);
    return locked;
}

uint64_t ns_model_new_vertex_id() { return vertexIdCounter().fetch_add(1); }

void ns_model_clear(NsModel* model)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel::ns_model_clear( model=%s )",
                 model->name.c_str());
    NsModelLocker lock(model);
    emptyModel(model);
}

void NsModelVertexDelete::operator()(NsModelVertex* v) const noexcept
{
    // The pool is read before the vertex goes: its edge records return to the same pool.
    NsModelPool* pool = ns_model_pool_of(v->owner);
    v->~NsModelVertex();
    if (pool)
        pool->deallocate(v, sizeof(NsModelVertex));
    else
        ::operator delete(static_cast<void*>(v));
}

namespace {

// A zeroed vertex of the model, from its pool, not yet on its list.
NsModelVertexPtr makeVertex(NsModel* model)
{
    void* memory = model->pool->allocate(sizeof(NsModelVertex));
    NsModelVertexPtr v(new (memory) NsModelVertex());
    v->owner = model;
    return v;
}

} // namespace

NsModelVertex* ns_model_new_vertex(NsModel* model)
{
    NsModelVertexPtr v = makeVertex(model);
    v->flags = NS_MODEL_VERTEX_FLAG_ORIGIN_OK;
    v->id = ns_model_new_vertex_id();
    NsModelVertex* raw = v.get();
    model->vertices.push_back(std::move(v));
    raw->slot = std::prev(model->vertices.end());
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

void ns_model_remove_vertex(NsModel* model, NsModelVertex* v)
{
    dropFromOrigins(model, v);
    dropFromSeeds(model, v);
    unlinkEdges(v);
    model->vertices.erase(v->slot);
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
        return ns_error_nomem();
    }
    // A loop puts both sides on one list: the forward side is then the one before last.
    NsModelEdgeLink& f = from == to ? *std::prev(from->edges.end(), 2) : from->edges.back();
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

void ns_model_vertex_remove_edge(NsModelEdgeLink* edge)
{
    NsModelEdgeLink* mirror = edge->mirror;
    NsModelVertex* src = edge->src;
    NsModelVertex* dest = edge->dest;
    for (auto it = dest->edges.begin(); it != dest->edges.end(); ++it)
        if (&*it == mirror) {
            dest->edges.erase(it);
            break;
        }
    for (auto it = src->edges.begin(); it != src->edges.end(); ++it)
        if (&*it == edge) {
            src->edges.erase(it);
            break;
        }
}

NsModelEdgeLink* ns_model_vertex_find_edge(NsModelVertex* from, const NsModelVertex* to)
{
    for (NsModelEdgeLink& e : from->edges)
        if (e.dest == to)
            return &e;
    return nullptr;
}

bool ns_model_vertex_is_origin(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN) != 0; }

uint32_t ns_model_vertex_get_type(const NsModelVertex* v)
{
    if (ns_model_vertex_is_origin(v))
        return NS_MODEL_VERTEX_ORIGIN;
    const size_t n = v->edges.size();
    return n <= 1 ? NS_MODEL_VERTEX_EXTERNAL : n == 2 ? NS_MODEL_VERTEX_LINE : NS_MODEL_VERTEX_JUNCTION;
}

float ns_model_vertex_distance(const NsModelVertex* a, const NsModelVertex* b)
{
    const float dx = a->position[0] - b->position[0];
    const float dy = a->position[1] - b->position[1];
    const float dz = a->position[2] - b->position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ns_model_edge_set_section(NsModelEdgeLink* e, uint64_t section) { e->data.section = e->mirror->data.section = section; }
void ns_model_edge_set_order(NsModelEdgeLink* e, uint16_t order) { e->data.order = e->mirror->data.order = order; }
void ns_model_edge_set_function_type(NsModelEdgeLink* e, uint32_t type)
{
    e->data.function_type = e->mirror->data.function_type = type;
}

NsError ns_model_vertex_absorb(NsModel* model, NsModelVertex* keeper, NsModelVertex* absorbed)
{
    std::vector<NsModelVertex*> neighbours;
    try {
        for (const NsModelEdgeLink& e : absorbed->edges)
            neighbours.push_back(e.dest);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    for (NsModelVertex* d : neighbours) {
        if (d == keeper || d == absorbed || ns_model_vertex_find_edge(keeper, d))
            continue;
        const NsError error = ns_model_vertex_add_edge(keeper, d, nullptr, nullptr);
        if (ns_error_is_failure(error))
            return error;
    }
    ns_model_remove_vertex(model, absorbed);
    return 0;
}

NsModelVertex* ns_model_find_vertex_by_position(NsModel* model, const float point[3])
{
    for (auto it = model->vertices.rbegin(); it != model->vertices.rend(); ++it) {
        const float* p = (*it)->position;
        if (std::fabs(p[0] - point[0]) <= 0.00001f && std::fabs(p[1] - point[1]) <= 0.00001f &&
            std::fabs(p[2] - point[2]) <= 0.00001f)
            return it->get();
    }
    return nullptr;
}

NsError ns_model_add_origin(NsModel* model, NsModelVertex* v, NsModelOriginPos* position)
{
    try {
        model->origins.push_back(v);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    v->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
    v->function_type = NS_MODEL_FUNCTION_SOMA;
    if (position)
        *position = std::prev(model->origins.end());
    return 0;
}

NsModelOriginPos ns_model_find_origin_by_conn_comp(NsModel* model, uint64_t index)
{
    for (auto it = model->origins.begin(); it != model->origins.end(); ++it)
        if ((*it)->conn_comp == index)
            return it;
    return model->origins.end();
}

namespace {

void eraseOrigin(NsModel* model, NsModelOriginPos at)
{
    NsModelVertex* v = *at;
    model->origins.erase(at);
    v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_ORIGIN);
    v->function_type = NS_MODEL_FUNCTION_UNKNOWN;
}

void eraseSeed(NsModel* model, NsModelOriginPos at)
{
    NsModelVertex* v = *at;
    model->seeds.erase(at);
    v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_SEED);
}

} // namespace

void ns_model_remove_origin_by_conn_comp(NsModel* model, uint64_t index)
{
    const auto at = ns_model_find_origin_by_conn_comp(model, index);
    if (at != model->origins.end())
        eraseOrigin(model, at);
}

void ns_model_remove_origin(NsModel* model, NsModelVertex* v)
{
    for (auto it = model->origins.begin(); it != model->origins.end(); ++it)
        if (*it == v) {
            eraseOrigin(model, it);
            return;
        }
}

void ns_model_origin_set_vertex(NsModel*, NsModelOriginPos position, NsModelVertex* v)
{
    NsModelVertex* old = *position;
    old->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_ORIGIN);
    old->function_type = NS_MODEL_FUNCTION_UNKNOWN;
    *position = v;
    v->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
    v->function_type = NS_MODEL_FUNCTION_SOMA;
}

NsError ns_model_add_seed(NsModel* model, NsModelVertex* v, NsModelOriginPos* position)
{
    try {
        model->seeds.push_back(v);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    v->flags |= NS_MODEL_VERTEX_FLAG_SEED;
    if (position)
        *position = std::prev(model->seeds.end());
    return 0;
}

void ns_model_remove_seed(NsModel* model, NsModelOriginPos position)
{
    ns_println("Removed seed from model \"%s\" with automatic iteration number %llu.", model->name.c_str(),
               static_cast<unsigned long long>((*position)->auto_iter));
    eraseSeed(model, position);
}

void ns_model_remove_conn_comp(NsModel* model, NsModelVertex* v)
{
    // Gather the component iteratively (marks stop at cycles), then free it from the far end.
    std::vector<NsModelVertex*> order;
    std::unordered_set<NsModelVertex*> seen;
    std::vector<NsModelVertex*> stack{v};
    seen.insert(v);
    while (!stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        order.push_back(u);
        for (NsModelEdgeLink& e : u->edges)
            if (seen.insert(e.dest).second)
                stack.push_back(e.dest);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        ns_model_remove_vertex(model, *it);
}

NsError ns_model_remove_auto_iterations(NsModel* model, const NsList* iterations)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/model/nsmodel::ns_model_remove_auto_iterations( model=%s, iterations=%p )",
                 model->name.c_str(), static_cast<const void*>(iterations));
    NsModelLocker lock(model);
    try {
        std::unordered_set<uint64_t> handled;
        for (NsListNode* n = ns_list_begin(iterations); n != ns_list_end(iterations); n = ns_list_iter_next(n)) {
            const uint64_t number = uint64_t(reinterpret_cast<uintptr_t>(ns_list_iter_get_object(n)));
            if (number == 0 || !handled.insert(number).second)
                continue;
            auto origin = model->origins.begin();
            while (origin != model->origins.end() && (*origin)->auto_iter != number)
                ++origin;
            if (origin == model->origins.end())
                continue;
            auto seed = model->seeds.begin();
            while (seed != model->seeds.end() && (*seed)->auto_iter != number)
                ++seed;
            NsModelVertex* root = *origin;
            eraseOrigin(model, origin);
            if (seed != model->seeds.end())
                ns_model_remove_seed(model, seed);
            ns_model_remove_conn_comp(model, root);
            ns_log_set_echo(true);
            ns_log_entry(NS_LOG_ENTRY_NOTE,
                         "lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__:: Removed connected component from model "
                         "\"%s\" with automatic iteration number %llu.",
                         model->name.c_str(), static_cast<unsigned long long>(number));
            ns_log_set_echo(false);
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

void ns_model_keep_edited(NsModel* model)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel::ns_model_keep_edited( model=%s )",
                 model->name.c_str());
    NsModelLocker lock(model);
    for (auto it = model->origins.begin(); it != model->origins.end();) {
        auto next = std::next(it);
        if (!((*it)->flags & NS_MODEL_VERTEX_FLAG_EDITED))
            eraseOrigin(model, it);
        it = next;
    }
    for (auto it = model->seeds.begin(); it != model->seeds.end();) {
        auto next = std::next(it);
        if (!((*it)->flags & NS_MODEL_VERTEX_FLAG_EDITED))
            eraseSeed(model, it);
        it = next;
    }
    for (auto it = model->vertices.begin(); it != model->vertices.end();) {
        NsModelVertex* v = it->get();
        ++it;
        if (!(v->flags & NS_MODEL_VERTEX_FLAG_EDITED))
            ns_model_remove_vertex(model, v);
    }
    model->buffer.clear();
    model->conn_comps.clear();
    ns_octree_clear(&model->edge_octree);
    ns_octree_clear(&model->vertex_octree);
}

uint16_t ns_model_next_render_stamp(NsModel* model)
{
    model->render_stamp = model->render_stamp >= 32767 ? 0 : uint16_t(model->render_stamp + 1);
    return model->render_stamp;
}

bool ns_model_edge_visit_once(NsModel* model, NsModelEdgeLink* e)
{
    if (e->data.stamp == model->render_stamp)
        return false;
    e->data.stamp = e->mirror->data.stamp = model->render_stamp;
    return true;
}

void ns_bits_clear(uint8_t* bits, uint64_t n)
{
    for (uint64_t i = 0; i < (n + 7) / 8; ++i)
        bits[i] = 0;
}

void ns_model_edges_function_from_vertices(NsModel* model)
{
    for (const auto& v : model->vertices) {
        for (NsModelEdgeLink& e : v->edges) {
            if (v->function_type == NS_MODEL_FUNCTION_SOMA) {
                if (e.dest->function_type != NS_MODEL_FUNCTION_SOMA)
                    continue;
            }
            ns_model_edge_set_function_type(&e, v->function_type);
        }
    }
}

NsError ns_model_merge(NsModel* dst, NsModel* src)
{
    if (!dst || !src || dst == src)
        return ns_error_inval();
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel::ns_model_merge( dst=%s, src=%s )",
                 dst->name.c_str(), src->name.c_str());
    NsModelLocker ld(dst);
    NsModelLocker ls(src);
    dst->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    try {
        std::unordered_map<const NsModelVertex*, NsModelVertex*> copies;
        std::unordered_map<const NsModelEdgeLink*, NsModelEdgeLink*> linkCopies;
        std::vector<NsModelVertexPtr> made;
        made.reserve(src->vertices.size());
        // Sized once: growing the tables was a fifth of merging a large import.
        copies.reserve(src->vertices.size());
        linkCopies.reserve(2 * ns_model_num_edges(src));
        // The copies and their edge records come from dst's pool: nothing of src's is kept.
        for (const auto& v : src->vertices) {
            NsModelVertexPtr c = makeVertex(dst);
            static_cast<NsModelVertexData&>(*c) = *v;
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
        std::vector<NsModelVertex*> newOrigins, newSeeds;
        for (const auto& v : src->vertices) {
            if (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN)
                newOrigins.push_back(copies[v.get()]);
            if (v->flags & NS_MODEL_VERTEX_FLAG_SEED)
                newSeeds.push_back(copies[v.get()]);
        }
        for (auto& c : made) {
            NsModelVertex* raw = c.get();
            dst->vertices.push_back(std::move(c));
            raw->slot = std::prev(dst->vertices.end());
        }
        for (NsModelVertex* o : newOrigins) {
            dst->origins.push_back(o);
            o->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
            o->function_type = NS_MODEL_FUNCTION_SOMA;
        }
        for (NsModelVertex* o : newSeeds) {
            dst->seeds.push_back(o);
            o->flags |= NS_MODEL_VERTEX_FLAG_SEED;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

namespace {

uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The bits of a coordinate with -0 taken as 0, so that equal floats give equal bits.
uint32_t coordinateBits(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool samePosition(const NsModelVertex* a, const NsModelVertex* b)
{
    return a->position[0] == b->position[0] && a->position[1] == b->position[1] && a->position[2] == b->position[2];
}

} // namespace

std::vector<std::pair<const NsModelVertex*, const NsModelVertex*>> ns_model_duplicate_vertices(const NsModel* model)
{
    std::vector<std::pair<const NsModelVertex*, const NsModelVertex*>> pairs;
    if (!model)
        return pairs;
    // A position's hash; false for a position with a coordinate that is not a number, which is
    // never equal to anything.
    const auto hashOf = [](const NsModelVertex& v, uint64_t* hash) {
        const float* p = v.position;
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            return false;
        const uint64_t zy = (uint64_t(coordinateBits(p[2])) << 32) | coordinateBits(p[1]);
        *hash = mix64(zy) ^ mix64(coordinateBits(p[0]) ^ 0x5bd1e995ull);
        return true;
    };
    // Most imports have no two vertices at one place: an open table of the hashes, filled on one
    // walk of the list, shows that without sorting or keeping anything else. A slot holding 0 is
    // free, so a hash of 0 goes in as 1: two hashes told apart by that alone only send the search
    // on to the sort below, which compares them whole.
    {
        size_t slots = 16;
        while (slots < 2 * model->vertices.size())
            slots *= 2;
        std::vector<uint64_t> table(slots, 0);
        bool shared = false;
        for (const auto& v : model->vertices) {
            uint64_t hash = 0;
            if (!hashOf(*v, &hash))
                continue;
            const uint64_t key = hash != 0 ? hash : 1;
            size_t at = size_t(key) & (slots - 1);
            while (table[at] != 0 && table[at] != key)
                at = (at + 1) & (slots - 1);
            if (table[at] != 0) {
                shared = true;
                break;
            }
            table[at] = key;
        }
        if (!shared)
            return pairs;
    }
    // Each position's hash with the vertex's list index, sorted: the vertices of one position
    // become neighbours in list order (among the few whose hashes collide, the positions are
    // compared themselves).
    struct Entry {
        uint64_t hash;
        size_t index;
    };
    std::vector<const NsModelVertex*> byIndex;
    byIndex.reserve(model->vertices.size());
    std::vector<Entry> entries;
    entries.reserve(model->vertices.size());
    for (const auto& v : model->vertices) {
        byIndex.push_back(v.get());
        uint64_t hash = 0;
        if (hashOf(*v, &hash))
            entries.push_back(Entry{hash, byIndex.size() - 1});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.hash != b.hash ? a.hash < b.hash : a.index < b.index; });
    // The group of each vertex that shares its position with another; most imports have none.
    constexpr size_t kNone = ~size_t(0);
    std::vector<size_t> groupOf;
    std::vector<std::vector<size_t>> groups;   // list indices, ascending
    for (size_t i = 0; i < entries.size();) {
        size_t j = i + 1;
        while (j < entries.size() && entries[j].hash == entries[i].hash)
            ++j;
        if (j - i > 1) {
            const size_t firstGroup = groups.size();
            for (size_t k = i; k < j; ++k) {
                const size_t index = entries[k].index;
                size_t g = firstGroup;
                while (g < groups.size() && !samePosition(byIndex[groups[g].front()], byIndex[index]))
                    ++g;
                if (g == groups.size())
                    groups.emplace_back();
                groups[g].push_back(index);
            }
            for (size_t g = firstGroup; g < groups.size(); ++g) {
                if (groups[g].size() < 2)
                    continue;
                if (groupOf.empty())
                    groupOf.assign(byIndex.size(), kNone);
                for (size_t index : groups[g])
                    groupOf[index] = g;
            }
        }
        i = j;
    }
    if (groupOf.empty())
        return pairs;
    for (size_t index = 0; index < byIndex.size(); ++index) {
        if (groupOf[index] == kNone)
            continue;
        for (size_t other : groups[groupOf[index]])
            if (other != index)
                pairs.emplace_back(byIndex[index], byIndex[other]);
    }
    return pairs;
}

void ns_model_absorb(NsModel* dst, NsModel* src, const NsModelRenumber* renumber)
{
    if (!dst || !src || dst == src)
        return;
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel::ns_model_absorb( dst=%s, src=%s )",
                 dst->name.c_str(), src->name.c_str());
    NsModelLocker ld(dst);
    NsModelLocker ls(src);
    dst->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    if (src->vertices.empty()) {
        emptyModel(src);
        return;
    }
    // Every piece of src (its vertices, their edge records, its list's nodes) becomes dst's pool's
    // to free, and every moved vertex dst's, together and before anything that could throw: a
    // vertex's edge list draws on its owner's pool, so owner and pool change as one. src's list,
    // empty after the splice, draws on its own pool again; for the splice both lists draw on one
    // pool, as splicing needs. The list nodes move with their iterators, so every vertex's slot
    // stays right.
    // The origins and seeds are gathered on the same walk, into room made before anything
    // changes (as many as src's lists hold; a flag without its list entry beyond that sends the
    // walk's end to the list again).
    std::vector<NsModelVertex*> marked;
    marked.reserve(src->origins.size() + src->seeds.size());
    bool overflow = false;
    const auto moved = src->vertices.begin();
    dst->pool->adopt(*src->pool);
    for (const auto& v : src->vertices) {
        v->owner = dst;
        if (renumber) {
            v->conn_comp += renumber->offset;
            v->color = renumber->colour;
        }
        if (v->flags & (NS_MODEL_VERTEX_FLAG_ORIGIN | NS_MODEL_VERTEX_FLAG_SEED)) {
            if (marked.size() < marked.capacity())
                marked.push_back(v.get());
            else
                overflow = true;
        }
    }
    src->pool = dst->pool;
    dst->vertices.splice(dst->vertices.end(), src->vertices);
    src->pool = &src->pool_storage;
    // Origins and seeds in vertex-list order, as the merge finds them by their flags.
    const auto add = [dst](NsModelVertex* v) {
        if (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN) {
            dst->origins.push_back(v);
            v->function_type = NS_MODEL_FUNCTION_SOMA;
        }
        if (v->flags & NS_MODEL_VERTEX_FLAG_SEED)
            dst->seeds.push_back(v);
    };
    if (!overflow) {
        for (NsModelVertex* v : marked)
            add(v);
    } else {
        for (auto it = moved; it != dst->vertices.end(); ++it)
            add(it->get());
    }
    emptyModel(src);
}

uint64_t ns_model_number_components(NsModel* model) { return ns_model_number_components_coloured(model, 1); }

uint64_t ns_model_number_components_coloured(NsModel* model, uint32_t colour, bool clearSections)
{
    // A component's number is the count of components met before its first vertex in list order,
    // whatever order its vertices are visited in. The edges are joined in list order (a walk that
    // follows the file's order, where a depth-first walk jumps about the memory), each vertex's
    // list index kept in its colour meanwhile.
    // Indices fit the 32-bit colour: 2^32 vertices would take several hundred gigabytes.
    // One walk of the list gives each vertex its index and joins each edge from its later end:
    // an edge's far vertex holds its index already exactly when its colour names a place taken
    // so far and that place holds it (an older colour may name a place, never one holding this
    // vertex). Each edge is on both ends' lists, so every edge is joined. A second walk over the
    // gathered vertices, whose addresses are then all known ahead, numbers them.
    const size_t n = model->vertices.size();
    std::vector<uint32_t> parent(n);
    std::vector<NsModelVertex*> byIndex;
    byIndex.reserve(n);
    const auto find = [&parent](uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    uint32_t index = 0;
    for (const auto& v : model->vertices) {
        parent[index] = index;
        v->color = index;
        byIndex.push_back(v.get());
        for (NsModelEdgeLink& e : v->edges) {
            if (clearSections)
                e.data.section = 0;
            const uint32_t other = e.dest->color;
            if (other >= index || byIndex[other] != e.dest)
                continue;   // a later vertex (or this one): joined from its own list
            const uint32_t a = find(index), b = find(other);
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
        ++index;
    }
    // Each root is its component's first vertex in list order (joins keep the smaller index).
    // There are no more components than vertices, so their numbers fit 32 bits as the indices do.
    constexpr uint32_t kUnnumbered = ~uint32_t(0);
    std::vector<uint32_t> number(n, kUnnumbered);
    uint32_t count = 0;
    for (uint32_t i = 0; i < index; ++i) {
        const uint32_t root = find(i);
        if (number[root] == kUnnumbered)
            number[root] = count++;
        byIndex[i]->conn_comp = number[root];
        byIndex[i]->color = colour;
    }
    return count;
}

double ns_model_mean_error_2d(const NsModel* src, const NsModel* dst) { return meanError(src, dst, true); }
double ns_model_mean_error_3d(const NsModel* src, const NsModel* dst) { return meanError(src, dst, false); }
