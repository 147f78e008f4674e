#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include <new>
#include <unordered_set>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-origins"

namespace {

// The component of v in depth-first order from v, each vertex once: the order of a recursive walk
// that goes into each neighbour in edge order, so that ties in a ring go to the vertex that walk
// meets first. A vertex counts as met when it is taken off the stack, not when it is put on: in a
// ring the walk reaches it round the ring before it comes back to the edge that put it there.
std::vector<NsModelVertex*> componentFrom(NsModelVertex* v)
{
    std::vector<NsModelVertex*> order;
    std::unordered_set<NsModelVertex*> seen;
    std::vector<NsModelVertex*> stack{v};
    while (!stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        if (!seen.insert(u).second)
            continue;
        order.push_back(u);
        for (auto it = u->edges.rbegin(); it != u->edges.rend(); ++it)
            if (!seen.count(it->dest))
                stack.push_back(it->dest);
    }
    return order;
}

NsModelVertex* thickestOf(const std::vector<NsModelVertex*>& comp)
{
    NsModelVertex* best = comp.front();
    for (NsModelVertex* u : comp)
        if (u->radius > best->radius)
            best = u;
    return best;
}

NsModelVertex* originOf(NsModel* model, uint64_t comp)
{
    const auto at = ns_model_find_origin_by_conn_comp(model, comp);
    return at == model->origins.end() ? nullptr : *at;
}

void markEdited(NsModelVertex* v)
{
    if (!ns_model_vertex_is_edited(v))
        ns_model_vertex_set_edited_tree(v, true);
}

NsError markBothEdited(NsModelVertex* a, NsModelVertex* b)
{
    try {
        markEdited(a);
        markEdited(b);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

} // namespace

NsError ns_model_append_auto_iter(NsList* iterations, const NsModelVertex* v)
{
    return ns_list_push_back(iterations, reinterpret_cast<void*>(uintptr_t(v->auto_iter)));
}

NsError ns_model_create_origins(NsModel* model, NsProgress* progress)
{
    if (progress)
        ns_progress_set_title(progress, "Creating Origins...");
    NsModelLocker lock(model);
    while (!model->origins.empty())
        ns_model_remove_origin(model, model->origins.front());
    try {
        std::unordered_set<NsModelVertex*> done;
        for (const auto& p : model->vertices) {
            if (done.count(p.get()))
                continue;
            const std::vector<NsModelVertex*> comp = componentFrom(p.get());
            done.insert(comp.begin(), comp.end());
            const NsError error = ns_model_add_origin(model, thickestOf(comp));
            if (ns_error_is_failure(error))
                return error;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_model_ensure_origin(NsModel* model, NsModelVertex* v)
{
    if (originOf(model, v->conn_comp))
        return 0;
    try {
        const std::vector<NsModelVertex*> comp = componentFrom(v);
        double sum = 0;
        for (NsModelVertex* u : comp)
            sum += u->radius;
        NsModelVertex* thickest = thickestOf(comp);
        NsModelOriginPos at;
        const NsError error = ns_model_add_origin(model, thickest, &at);
        if (ns_error_is_failure(error))
            return error;
        const double r = thickest->radius;
        const size_t n = comp.size();
        // Not clearly a soma: four times the others' mean radius is above its own.
        if (n > 1 && (sum - r) / double(n - 1) * 4 > r) {
            NsModelVertex* end = nullptr;
            for (NsModelVertex* u : comp)
                if (u->edges.size() < 2 && (!end || u->radius > end->radius))
                    end = u;
            if (end && end != thickest)
                ns_model_origin_set_vertex(model, at, end);
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_model_delete_selected(NsModel* model, NsList* iterations)
{
    model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    NsModelLocker lock(model);
    try {
        for (auto it = model->vertices.begin(); it != model->vertices.end();) {
            NsModelVertex* v = it->get();
            ++it;
            if (!ns_model_vertex_is_selected(v))
                continue;
            const NsError error = ns_model_append_auto_iter(iterations, v);
            if (ns_error_is_failure(error))
                return error;
            markEdited(v);
            // Removing the vertex also drops its origin and seed entries.
            ns_model_remove_vertex(model, v);
        }
        std::vector<NsModelVertex*> firsts;
        std::unordered_set<NsModelVertex*> done;
        uint64_t index = 0;
        for (const auto& p : model->vertices) {
            if (done.count(p.get()))
                continue;
            for (NsModelVertex* u : componentFrom(p.get())) {
                u->conn_comp = index;
                done.insert(u);
            }
            ++index;
            firsts.push_back(p.get());
        }
        for (NsModelVertex* v : firsts) {
            const NsError error = ns_model_ensure_origin(model, v);
            if (ns_error_is_failure(error))
                return error;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

void ns_model_merge_origins(NsModel* model, NsModelVertex* a, NsModelVertex* b)
{
    NsModelVertex* oa = originOf(model, a->conn_comp);
    NsModelVertex* ob = originOf(model, b->conn_comp);
    if (oa && ob && oa != ob) {
        if (oa->radius > ob->radius)
            ns_model_remove_origin(model, ob);
        else
            ns_model_remove_origin(model, oa);
    }
    ns_model_label_conn_comps(model);
}

NsError ns_model_connect_selected(NsModel* model, NsList* iterations, NsModelVertex* a, NsModelVertex* b, bool* done)
{
    *done = false;
    if (a->conn_comp == b->conn_comp || ns_model_vertex_find_edge(a, b))
        return 0;
    NsError error = markBothEdited(a, b);
    if (ns_error_is_failure(error) || ns_error_is_failure(error = ns_model_vertex_add_edge(a, b, nullptr, nullptr)))
        return error;
    *done = true;
    ns_model_merge_origins(model, a, b);
    if (ns_error_is_failure(error = ns_model_append_auto_iter(iterations, a)))
        return error;
    return ns_model_append_auto_iter(iterations, b);
}

NsError ns_model_disconnect_selected(NsModel* model, NsList* iterations, NsModelVertex* a, NsModelVertex* b, bool* done)
{
    *done = false;
    NsModelEdgeLink* e = ns_model_vertex_find_edge(a, b);
    if (a->conn_comp != b->conn_comp || !e)
        return 0;
    NsError error = markBothEdited(a, b);
    if (ns_error_is_failure(error))
        return error;
    ns_model_vertex_remove_edge(e);
    *done = true;
    ns_model_label_conn_comps(model);
    error = ns_model_ensure_origin(model, a);
    if (!ns_error_is_failure(error))
        error = ns_model_ensure_origin(model, b);
    if (!ns_error_is_failure(error))
        error = ns_model_append_auto_iter(iterations, a);
    if (!ns_error_is_failure(error))
        error = ns_model_append_auto_iter(iterations, b);
    return error;
}

NsError ns_model_toggle_selected_edge(NsModel* model, NsList* iterations)
{
    NsModelLocker lock(model);
    model->flags &= uint8_t(~(NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS));
    NsModelVertex* pair[2] = {nullptr, nullptr};
    if (!ns_model_get_selected(model, pair, 2))
        return 0;
    // Stale component labels would let a connection close a ring inside one component.
    ns_model_label_conn_comps(model);
    bool done = false;
    const NsError error = ns_model_connect_selected(model, iterations, pair[0], pair[1], &done);
    if (ns_error_is_failure(error) || done)
        return error;
    return ns_model_disconnect_selected(model, iterations, pair[0], pair[1], &done);
}
