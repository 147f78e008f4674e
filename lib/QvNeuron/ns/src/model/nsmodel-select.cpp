#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-select"

namespace {

void setFlag(NsModelVertex* v, uint64_t flag, bool on)
{
    if (on)
        v->flags |= flag;
    else
        v->flags &= ~flag;
}

bool hidden(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_HIDDEN) != 0; }
bool selected(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_SELECTED) != 0; }

// Every vertex reachable from v (v first), each once.
std::vector<NsModelVertex*> reachableFrom(NsModelVertex* v)
{
    std::vector<NsModelVertex*> out{v};
    std::unordered_set<NsModelVertex*> seen{v};
    for (size_t i = 0; i < out.size(); ++i)
        for (NsModelEdgeLink& e : out[i]->edges)
            if (seen.insert(e.dest).second)
                out.push_back(e.dest);
    return out;
}

// The first origin (in origin-list order) of v's component, or null.
NsModelVertex* originOfComponent(NsModel* model, NsModelVertex* v)
{
    const std::vector<NsModelVertex*> comp = reachableFrom(v);
    const std::unordered_set<NsModelVertex*> members(comp.begin(), comp.end());
    for (NsModelVertex* o : model->origins)
        if (members.count(o))
            return o;
    return nullptr;
}

std::vector<NsModelVertex*> selectedVertices(NsModel* model)
{
    std::vector<NsModelVertex*> out;
    for (const auto& v : model->vertices)
        if (selected(v.get()))
            out.push_back(v.get());
    return out;
}

// Floods from each neighbour of the seeds: unselected vertices become selected and pass the
// flood on, selected ones stop it; `blocks` vertices neither become selected nor pass it on.
template <typename Blocks>
void floodSelection(const std::vector<NsModelVertex*>& seeds, Blocks&& blocks)
{
    std::vector<NsModelVertex*> stack;
    for (NsModelVertex* s : seeds) {
        for (NsModelEdgeLink& e : s->edges)
            stack.push_back(e.dest);
        while (!stack.empty()) {
            NsModelVertex* w = stack.back();
            stack.pop_back();
            if (selected(w) || blocks(w))
                continue;
            w->flags |= NS_MODEL_VERTEX_FLAG_SELECTED;
            for (NsModelEdgeLink& e : w->edges)
                stack.push_back(e.dest);
        }
    }
}

// A vertex's edges take its function: soma only towards other soma vertices.
void edgesFromVertex(NsModelVertex* v)
{
    for (NsModelEdgeLink& e : v->edges) {
        if (v->function_type == NS_MODEL_FUNCTION_SOMA && e.dest->function_type != NS_MODEL_FUNCTION_SOMA)
            continue;
        ns_model_edge_set_function_type(&e, v->function_type);
    }
}

template <typename Toggle>
NsError toggleCollected(NsModel* model, uint64_t* count, Toggle&& touches)
{
    std::vector<NsModelVertex*> hit;
    try {
        for (const auto& v : model->vertices)
            if (!hidden(v.get()) && touches(v.get()))
                hit.push_back(v.get());
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    const bool any = std::any_of(hit.begin(), hit.end(), selected);
    for (NsModelVertex* v : hit)
        setFlag(v, NS_MODEL_VERTEX_FLAG_SELECTED, !any);
    if (count)
        *count = hit.size();
    return 0;
}

NsError pushNumber(NsList* list, uint64_t number)
{
    return ns_list_push_back(list, reinterpret_cast<void*>(uintptr_t(number)));
}

} // namespace

bool ns_model_vertex_is_selected(const NsModelVertex* v) { return selected(v); }
void ns_model_vertex_set_selected(NsModelVertex* v, bool on) { setFlag(v, NS_MODEL_VERTEX_FLAG_SELECTED, on); }
bool ns_model_vertex_is_origin_ok(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_ORIGIN_OK) != 0; }
void ns_model_vertex_set_origin_ok(NsModelVertex* v, bool on) { setFlag(v, NS_MODEL_VERTEX_FLAG_ORIGIN_OK, on); }
bool ns_model_vertex_is_edited(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_EDITED) != 0; }
void ns_model_vertex_set_edited(NsModelVertex* v, bool on) { setFlag(v, NS_MODEL_VERTEX_FLAG_EDITED, on); }
bool ns_model_vertex_is_unjoined(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_UNJOINED) != 0; }
void ns_model_vertex_set_unjoined(NsModelVertex* v, bool on) { setFlag(v, NS_MODEL_VERTEX_FLAG_UNJOINED, on); }
bool ns_model_vertex_is_contact(const NsModelVertex* v) { return (v->flags & NS_MODEL_VERTEX_FLAG_CONTACT) != 0; }
void ns_model_vertex_set_contact(NsModelVertex* v, bool on) { setFlag(v, NS_MODEL_VERTEX_FLAG_CONTACT, on); }
bool ns_model_vertex_is_hidden(const NsModelVertex* v) { return hidden(v); }
bool ns_model_edge_is_to_contact(const NsModelEdgeLink* e) { return (e->data.flags & NS_MODEL_EDGE_FLAG_TO_CONTACT) != 0; }

void ns_model_edge_set_to_contact(NsModelEdgeLink* e, bool on, bool also_mirror)
{
    for (NsModelEdgeLink* x : {e, also_mirror ? e->mirror : nullptr}) {
        if (!x)
            continue;
        if (on)
            x->data.flags |= NS_MODEL_EDGE_FLAG_TO_CONTACT;
        else
            x->data.flags &= ~uint64_t(NS_MODEL_EDGE_FLAG_TO_CONTACT);
    }
}

uint32_t ns_model_vertex_file_number(const NsModelVertex* v) { return v->file_num; }

void ns_model_set_file_number_all(NsModel* model, uint32_t number)
{
    for (const auto& v : model->vertices)
        v->file_num = number;
}

uint32_t ns_model_vertex_type(const NsModelVertex* v) { return ns_model_vertex_get_type(v); }

void ns_model_set_edited_all(NsModel* model, bool on)
{
    for (const auto& v : model->vertices)
        setFlag(v.get(), NS_MODEL_VERTEX_FLAG_EDITED, on);
}

void ns_model_set_hidden_all(NsModel* model, bool on)
{
    for (const auto& v : model->vertices)
        setFlag(v.get(), NS_MODEL_VERTEX_FLAG_HIDDEN, on);
}

void ns_model_set_unjoined_all(NsModel* model, bool on)
{
    for (const auto& v : model->vertices)
        setFlag(v.get(), NS_MODEL_VERTEX_FLAG_UNJOINED, on);
}

void ns_model_hide_selected(NsModel* model, bool on)
{
    for (const auto& v : model->vertices)
        if (selected(v.get())) {
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_SELECTED, false);
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_HIDDEN, on);
        }
}

void ns_model_vertex_set_edited_tree(NsModelVertex* v, bool on)
{
    for (NsModelVertex* w : reachableFrom(v))
        setFlag(w, NS_MODEL_VERTEX_FLAG_EDITED, on);
}

void ns_model_select_all(NsModel* model, bool on)
{
    for (const auto& v : model->vertices)
        if (!hidden(v.get()))
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_SELECTED, on);
}

void ns_model_deselect_hidden(NsModel* model)
{
    for (const auto& v : model->vertices)
        if (hidden(v.get()))
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_SELECTED, false);
}

void ns_model_select_by_type(NsModel* model, uint32_t type)
{
    for (const auto& v : model->vertices)
        if (!hidden(v.get()))
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_SELECTED, ns_model_vertex_get_type(v.get()) == type);
}

void ns_model_select_by_function(NsModel* model, uint32_t function)
{
    for (const auto& v : model->vertices)
        if (!hidden(v.get()))
            setFlag(v.get(), NS_MODEL_VERTEX_FLAG_SELECTED, v->function_type == function);
}

NsError ns_model_toggle_select_in_box(NsModel* model, const NsAABBox3d* box, uint64_t* count)
{
    return toggleCollected(model, count, [box](const NsModelVertex* v) {
        const NsSphered s = {{double(v->position[0]), double(v->position[1]), double(v->position[2])}, double(v->radius)};
        return ns_sphered_intersects_aabbox(&s, box);
    });
}

NsError ns_model_toggle_select_projected(NsModel* model, const int32_t* region, const NsProjector* view)
{
    return toggleCollected(model, nullptr, [region, view](const NsModelVertex* v) {
        const NsSphered s = {{double(v->position[0]), double(v->position[1]), double(v->position[2])}, double(v->radius)};
        return ns_projector_sphere_intersects_rect(&s, region, view);
    });
}

bool ns_model_get_selected(NsModel* model, NsModelVertex** array, uint64_t n)
{
    uint64_t found = 0;
    for (const auto& v : model->vertices) {
        if (!selected(v.get()))
            continue;
        if (found < n)
            array[found] = v.get();
        if (++found > n)
            break;
    }
    return found == n;
}

NsError ns_model_list_selected(NsModel* model, NsList* list)
{
    for (const auto& v : model->vertices)
        if (selected(v.get())) {
            const NsError e = ns_list_push_back(list, v.get());
            if (ns_error_is_failure(e))
                return e;
        }
    return 0;
}

NsError ns_model_select_components(NsModel* model)
{
    try {
        floodSelection(selectedVertices(model), [](const NsModelVertex*) { return false; });
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_model_deselect_hidden(model);
    return 0;
}

NsError ns_model_select_branches(NsModel* model)
{
    try {
        std::vector<NsModelVertex*> seeds;
        for (NsModelVertex* v : selectedVertices(model))
            if (v->function_type != NS_MODEL_FUNCTION_SOMA)
                seeds.push_back(v);
        floodSelection(seeds, [](const NsModelVertex* w) { return w->function_type == NS_MODEL_FUNCTION_SOMA; });
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_model_deselect_hidden(model);
    return 0;
}

NsError ns_model_select_paths(NsModel* model)
{
    // The vertices between selected ones are those on the paths from one selected vertex of a
    // component to all the others: walked from that vertex, a vertex belongs when anything
    // selected lies beyond it. Every branch is searched to its end, so a selected tip met first
    // on a fork does not hide the path that goes on past the fork. The visit marks keep a cycle
    // left by editing from ending the walk.
    try {
        struct Frame {
            NsModelVertex* v;
            NsModelEdgeList::iterator next;
        };
        std::unordered_set<NsModelVertex*> seen, leadsToSelected;
        std::vector<Frame> stack;
        for (NsModelVertex* root : selectedVertices(model)) {
            if (!seen.insert(root).second)
                continue;
            stack.push_back(Frame{root, root->edges.begin()});
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next != f.v->edges.end()) {
                    NsModelVertex* w = (f.next++)->dest;
                    if (seen.insert(w).second)
                        stack.push_back(Frame{w, w->edges.begin()});
                    continue;
                }
                NsModelVertex* done = f.v;
                stack.pop_back();
                if (selected(done) || leadsToSelected.count(done)) {
                    if (!stack.empty())
                        leadsToSelected.insert(stack.back().v);
                }
            }
        }
        for (NsModelVertex* v : leadsToSelected)
            v->flags |= NS_MODEL_VERTEX_FLAG_SELECTED;
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_model_deselect_hidden(model);
    return 0;
}

void ns_model_vertex_set_function_tree(NsModelVertex* v, uint32_t function)
{
    for (NsModelVertex* w : reachableFrom(v)) {
        w->function_type = function;
        for (NsModelEdgeLink& e : w->edges)
            ns_model_edge_set_function_type(&e, function);
    }
}

bool ns_model_functions_known(const NsModel* model)
{
    for (const auto& v : model->vertices) {
        if (v->function_type == NS_MODEL_FUNCTION_UNKNOWN)
            return false;
        for (const NsModelEdgeLink& e : v->edges)
            if (e.data.function_type == NS_MODEL_FUNCTION_UNKNOWN)
                return false;
    }
    return true;
}

bool ns_model_vertex_soma_connected(NsModelVertex* v, NsModelVertex* target, uint32_t function)
{
    if (v->function_type != function || target->function_type != function)
        return false;
    std::unordered_map<NsModelVertex*, NsModelVertex*> cameFrom{{v, nullptr}};
    std::vector<NsModelVertex*> stack{v};
    while (!stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        if (u == target) {
            for (NsModelVertex* p = u; p; p = cameFrom[p])
                p->scratch = 1;
            return true;
        }
        for (NsModelEdgeLink& e : u->edges) {
            if (e.data.function_type != function || e.dest->function_type != function || cameFrom.count(e.dest))
                continue;
            cameFrom[e.dest] = u;
            stack.push_back(e.dest);
        }
    }
    return false;
}

NsError ns_model_retype_selected(NsModel* model, uint32_t function, int32_t* result)
{
    *result = 0;
    try {
        const std::vector<NsModelVertex*> chosen = selectedVertices(model);
        for (const auto& v : model->vertices)
            v->scratch = 0;
        for (NsModelVertex* v : chosen)
            v->saved_function = v->function_type;
        // Both records of every edge the retype may touch, so that a refused retype gives them
        // back as they were: recomputing them from the vertices would keep the new type on a
        // soma vertex's edge to a dendrite, and turn an edge typed otherwise into its vertex's.
        std::vector<std::pair<NsModelEdgeLink*, uint32_t>> edgeTypes;
        for (NsModelVertex* v : chosen)
            for (NsModelEdgeLink& e : v->edges) {
                edgeTypes.emplace_back(&e, e.data.function_type);
                edgeTypes.emplace_back(e.mirror, e.mirror->data.function_type);
            }
        for (NsModelVertex* v : chosen)
            if (!ns_model_vertex_is_origin(v))
                v->function_type = function;
        for (NsModelVertex* v : chosen)
            edgesFromVertex(v);
        if (function == NS_MODEL_FUNCTION_SOMA && !chosen.empty()) {
            const std::vector<NsModelVertex*> comp = reachableFrom(chosen.front());
            const std::unordered_set<NsModelVertex*> members(comp.begin(), comp.end());
            NsModelVertex* origin = originOfComponent(model, chosen.front());
            if (!origin || origin->function_type != NS_MODEL_FUNCTION_SOMA)
                *result = 1;
            for (NsModelVertex* v : chosen) {
                if (*result != 0)
                    break;
                if (!members.count(v))
                    *result = 1;
                else if (v->scratch == 0 && v != origin && !ns_model_vertex_soma_connected(origin, v, NS_MODEL_FUNCTION_SOMA))
                    *result = 1;
            }
            if (*result == 0)
                origin->scratch = 1;
        } else if (function != NS_MODEL_FUNCTION_SOMA) {
            for (NsModelVertex* v : chosen) {
                if (*result != 0)
                    break;
                if (v->saved_function != NS_MODEL_FUNCTION_SOMA)
                    continue;
                NsModelVertex* origin = originOfComponent(model, v);
                for (NsModelVertex* w : reachableFrom(v)) {
                    if (w->function_type != NS_MODEL_FUNCTION_SOMA || w->scratch != 0)
                        continue;
                    if (!origin || origin->function_type != NS_MODEL_FUNCTION_SOMA ||
                        !ns_model_vertex_soma_connected(origin, w, NS_MODEL_FUNCTION_SOMA)) {
                        *result = 2;
                        break;
                    }
                }
            }
        }
        if (*result != 0) {
            for (NsModelVertex* v : chosen)
                if (!ns_model_vertex_is_origin(v))
                    v->function_type = uint32_t(v->saved_function);
            for (const auto& [e, type] : edgeTypes)
                e->data.function_type = type;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_model_scale_selected_radii(NsModel* model, NsList* iterations, float percent, float minimum)
{
    for (const auto& p : model->vertices) {
        NsModelVertex* v = p.get();
        if (!selected(v))
            continue;
        try {
            if (!ns_model_vertex_is_edited(v))
                ns_model_vertex_set_edited_tree(v, true);
        } catch (const std::bad_alloc&) {
            return ns_error_nomem();
        }
        v->radius = std::max(minimum, v->radius * percent / 100.0f);
        const NsError e = pushNumber(iterations, v->auto_iter);
        if (ns_error_is_failure(e))
            return e;
    }
    return 0;
}

NsError ns_model_selected_to_origin(NsModel* model, NsList* iterations)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel-select::ns_model_selected_to_origin( model=%s )",
                 model->name.c_str());
    NsModelLocker lock(model);
    model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    NsModelVertex* v = nullptr;
    if (!ns_model_get_selected(model, &v, 1) || ns_model_vertex_is_origin(v))
        return 0;
    try {
        if (!ns_model_vertex_is_edited(v))
            ns_model_vertex_set_edited_tree(v, true);
        NsModelVertex* old = originOfComponent(model, v);
        if (!old)
            return 0;   // a component without an origin has nothing to move
        if (v->function_type != NS_MODEL_FUNCTION_SOMA) {
            ns_model_vertex_set_function_tree(old, NS_MODEL_FUNCTION_UNKNOWN);
            old->function_type = NS_MODEL_FUNCTION_SOMA;
        }
        const bool joined = ns_model_vertex_soma_connected(v, old, NS_MODEL_FUNCTION_SOMA);
        for (auto it = model->origins.begin(); it != model->origins.end(); ++it)
            if (*it == old) {
                ns_model_origin_set_vertex(model, it, v);
                break;
            }
        if (joined)
            old->function_type = NS_MODEL_FUNCTION_SOMA;
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return pushNumber(iterations, v->auto_iter);
}

NsError ns_model_selected_max_order(NsModel* model, uint16_t* order)
{
    *order = 0;
    for (const auto& v : model->vertices)
        if (selected(v.get()))
            for (const NsModelEdgeLink& e : v->edges)
                if (selected(e.dest))
                    *order = std::max(*order, e.data.order);
    return 0;
}

NsError ns_model_set_selected_order(NsModel* model, uint16_t order)
{
    model->flags &= uint8_t(~NS_MODEL_FLAG_ORDER_CENTERS);
    for (const auto& v : model->vertices)
        if (selected(v.get()))
            for (NsModelEdgeLink& e : v->edges)
                if (selected(e.dest))
                    ns_model_edge_set_order(&e, order);
    return 0;
}

void ns_model_reverse_selected_children(NsModel* model)
{
    std::unordered_set<NsModelVertex*> seen;
    for (NsModelVertex* origin : model->origins) {
        if (!seen.insert(origin).second)
            continue;
        std::vector<NsModelVertex*> stack{origin};
        while (!stack.empty()) {
            NsModelVertex* v = stack.back();
            stack.pop_back();
            if (selected(v) && !ns_model_vertex_is_origin(v))
                v->edges.reverse();   // nodes stay where they are, so mirrors stay valid
            for (NsModelEdgeLink& e : v->edges)
                if (seen.insert(e.dest).second)
                    stack.push_back(e.dest);
        }
    }
}
