#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <new>
#include <unordered_set>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-passes"

namespace {

enum : uint32_t { kUnvisited = 1, kVisited = 2, kInTree = 3 };

void colourAll(NsModel* model, uint32_t colour)
{
    for (const auto& v : model->vertices)
        v->color = colour;
}

size_t degree(const NsModelVertex* v) { return v->edges.size(); }

// Depth first over edges from `start`: enter(e) when e's far vertex is reached; then, in edge-list
// order, each edge f of that vertex for which pick(e, f) answers true (asked when f's turn comes,
// so it sees what the walk beyond earlier edges did) is entered in turn; leave(e) after the last.
template <typename Enter, typename Pick, typename Leave>
void walkEdges(NsModelEdgeLink* start, Enter&& enter, Pick&& pick, Leave&& leave)
{
    struct Frame {
        NsModelEdgeLink* e;
        NsModelEdgeList::iterator next;
    };
    std::vector<Frame> stack;
    enter(start);
    stack.push_back(Frame{start, start->dest->edges.begin()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        NsModelEdgeLink* e = top.e;
        if (top.next == e->dest->edges.end()) {
            stack.pop_back();
            leave(e);
            continue;
        }
        NsModelEdgeLink* f = &*top.next++;
        if (!pick(e, f))
            continue;
        enter(f);
        // The vertices beyond f's far end are asked for together, before the walk reaches each
        // of them in turn (they lie anywhere in memory).
        for (const NsModelEdgeLink& g : f->dest->edges)
            __builtin_prefetch(g.dest);
        stack.push_back(Frame{f, f->dest->edges.begin()});
    }
}

template <typename Enter, typename Pick>
void walkEdges(NsModelEdgeLink* start, Enter&& enter, Pick&& pick)
{
    walkEdges(start, enter, pick, [](NsModelEdgeLink*) {});
}

bool unvisitedDest(NsModelEdgeLink*, NsModelEdgeLink* f) { return f->dest->color == kUnvisited; }

// Each unvisited vertex reachable from v, in the order of a depth-first walk that takes each
// vertex's edges in list order and walks each neighbour to its end before the next; every vertex
// reached is marked visited.
template <typename Visit>
void forEachDepthFirst(NsModelVertex* v, Visit&& visit)
{
    struct Frame {
        NsModelVertex* v;
        NsModelEdgeList::iterator next;
    };
    v->color = kVisited;
    visit(v);
    std::vector<Frame> stack{Frame{v, v->edges.begin()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.v->edges.end()) {
            stack.pop_back();
            continue;
        }
        NsModelVertex* u = (top.next++)->dest;
        if (u->color != kUnvisited)
            continue;
        u->color = kVisited;
        visit(u);
        stack.push_back(Frame{u, u->edges.begin()});
    }
}

// A set of vertices for the walks below: open addressing on the pointers, which a walk over a
// large tree fills many times faster than a node-based set. insert() answers whether it was new.
class VertexSet {
public:
    VertexSet(std::initializer_list<const NsModelVertex*> first)
    {
        for (const NsModelVertex* v : first)
            insert(v);
    }
    bool insert(const NsModelVertex* v)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash(v) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == v)
                return false;
            if (!slots_[at]) {
                slots_[at] = v;
                ++count_;
                return true;
            }
        }
    }

private:
    static size_t hash(const NsModelVertex* v)
    {
        uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(v));
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return size_t(x);
    }
    void grow()
    {
        std::vector<const NsModelVertex*> old(std::max<size_t>(64, 2 * slots_.size()), nullptr);
        old.swap(slots_);
        count_ = 0;
        for (const NsModelVertex* v : old)
            if (v)
                insert(v);
    }
    std::vector<const NsModelVertex*> slots_;
    size_t count_ = 0;
};

// Each vertex reachable from v once, marked in a set (the colours may be what is being set).
template <typename Visit>
void forEachReachable(NsModelVertex* v, Visit&& visit)
{
    VertexSet seen{v};
    std::vector<NsModelVertex*> stack{v};
    while (!stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        visit(u);
        for (NsModelEdgeLink& e : u->edges)
            if (seen.insert(e.dest))
                stack.push_back(e.dest);
    }
}

uint32_t withinSlot(uint32_t function)
{
    switch (function) {
    case NS_MODEL_FUNCTION_BASAL_DENDRITE: return 1;
    case NS_MODEL_FUNCTION_APICAL_DENDRITE: return 2;
    case NS_MODEL_FUNCTION_AXON: return 3;
    case NS_MODEL_FUNCTION_MIXED: return 4;
    default: return 0;
    }
}

// Whether first, everything beyond it (away from soma) and all their edges have the function.
// The walk marks through the colours (none of which may be kInTree) and puts each back;
// `marked` is its scratch list, kept between trees.
using MarkedColours = std::vector<std::pair<NsModelVertex*, uint32_t>>;
bool treeIsAll(NsModelVertex* soma, NsModelVertex* first, uint32_t function, MarkedColours& marked)
{
    marked.clear();
    const auto mark = [&marked](NsModelVertex* v) {
        marked.emplace_back(v, v->color);
        v->color = kInTree;
    };
    mark(soma);
    mark(first);
    std::vector<NsModelVertex*> stack{first};
    bool all = true;
    while (all && !stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        if (u->function_type != function) {
            all = false;
            break;
        }
        for (NsModelEdgeLink& e : u->edges) {
            if (e.data.function_type != function) {
                all = false;
                break;
            }
            if (e.dest->color != kInTree) {
                mark(e.dest);
                stack.push_back(e.dest);
            }
        }
    }
    // Backwards, so that a vertex marked twice (a loop at the soma) gets its first colour back.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        it->first->color = it->second;
    return all;
}

NsModelEdgeLink* treeStem(const NsModelTree& t) { return ns_model_vertex_find_edge(t.soma_vertex, t.first_vertex); }

// The centre passes: runs of edges walked from the origins, each closed run marking the edge at
// half its length. `splitOnOrder` also closes a run where the order changes at a line vertex.
NsError calcCenters(NsModel* model, uint64_t flag, bool splitOnOrder)
{
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges)
            e.data.flags &= ~flag;
    colourAll(model, kUnvisited);
    try {
        std::vector<NsModelEdgeLink*> run;
        double length = 0;
        auto close = [&]() {
            if (run.size() == 1) {
                run.front()->data.flags |= flag;
                run.front()->mirror->data.flags |= flag;
            } else if (!run.empty()) {
                double sum = 0;
                for (NsModelEdgeLink* e : run) {
                    sum += ns_model_vertex_distance(e->src, e->dest);
                    if (sum >= length / 2) {
                        e->data.flags |= flag;
                        e->mirror->data.flags |= flag;
                        break;
                    }
                }
            }
            run.clear();
            length = 0;
        };
        for (NsModelVertex* origin : model->origins) {
            origin->color = kVisited;
            for (NsModelEdgeLink& first : origin->edges) {
                if (first.dest->color != kUnvisited)
                    continue;
                run.clear();
                length = 0;
                walkEdges(
                    &first,
                    [&](NsModelEdgeLink* e) {
                        e->dest->color = kVisited;
                        run.push_back(e);
                        length += ns_model_vertex_distance(e->src, e->dest);
                        if (degree(e->dest) != 2)
                            close();
                    },
                    [&](NsModelEdgeLink* e, NsModelEdgeLink* f) {
                        if (f->dest->color != kUnvisited)
                            return false;
                        if (splitOnOrder && degree(e->dest) == 2 && f->data.order != e->data.order)
                            close();
                        return true;
                    });
            }
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

template <typename Label, typename Visitor>
void visitCenters(NsModel* model, uint64_t flag, Visitor visitor, void* user, Label label)
{
    ns_model_next_render_stamp(model);
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges) {
            if (!ns_model_edge_visit_once(model, &e) || !(e.data.flags & flag))
                continue;
            const NsVector4f mid = {(e.src->position[0] + e.dest->position[0]) / 2,
                                    (e.src->position[1] + e.dest->position[1]) / 2,
                                    (e.src->position[2] + e.dest->position[2]) / 2, 0};
            visitor(&mid, label(e), user);
        }
}

float pointSegmentDistance(const float p[3], const float a[3], const float b[3], bool flat)
{
    const int n = flat ? 2 : 3;
    double ab2 = 0, t = 0;
    for (int i = 0; i < n; ++i) {
        ab2 += double(b[i] - a[i]) * (b[i] - a[i]);
        t += double(p[i] - a[i]) * (b[i] - a[i]);
    }
    auto dist = [&](const float q[3]) {
        double s = 0;
        for (int i = 0; i < n; ++i)
            s += double(p[i] - q[i]) * (p[i] - q[i]);
        return std::sqrt(s);
    };
    if (ab2 > 0 && t >= 0 && t <= ab2) {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            const double foot = a[i] + (b[i] - a[i]) * (t / ab2);
            s += (p[i] - foot) * (p[i] - foot);
        }
        return float(std::sqrt(s));
    }
    return float(std::min(dist(a), dist(b)));
}

double modelDistance(const NsModel* a, const NsModel* b, bool flat)
{
    if (b->vertices.empty() || a->vertices.empty())
        return 0;
    double sum = 0;
    std::unordered_set<const NsModelVertex*> seen;
    for (NsModelVertex* origin : a->origins) {
        if (!seen.insert(origin).second)
            continue;
        std::vector<const NsModelVertex*> stack{origin};
        while (!stack.empty()) {
            const NsModelVertex* u = stack.back();
            stack.pop_back();
            for (const NsModelEdgeLink& e : u->edges) {
                const NsModelVertex* v = e.dest;
                if (!seen.insert(v).second)
                    continue;
                stack.push_back(v);
                if (ns_model_vertex_is_origin(v))
                    continue;
                float best = FLT_MAX;
                for (const auto& w : b->vertices)
                    for (const NsModelEdgeLink& f : w->edges)
                        if (f.data.section == e.data.section)
                            best = std::min(best, pointSegmentDistance(v->position, f.src->position, f.dest->position, flat));
                sum += best;
            }
        }
    }
    return sum / double(a->vertices.size());
}

} // namespace

NsError ns_model_create_conn_comps(NsModel* model)
{
    model->conn_comps.clear();
    colourAll(model, kUnvisited);
    try {
        for (const auto& start : model->vertices) {
            if (start->color != kUnvisited)
                continue;
            model->conn_comps.push_back(NsModelConnComp{model->conn_comps.size(), nullptr, nullptr});
            NsModelConnComp& comp = model->conn_comps.back();
            // Depth first in edge-list order, each neighbour walked to its end before the next:
            // the filter reads the chain in this order (the first vertex of largest radius along
            // it takes a pruned origin's place) and takes the origin reached last as the
            // component's, so another walk would give another origin.
            forEachDepthFirst(start.get(), [&](NsModelVertex* v) {
                v->next_in_comp = comp.first;
                comp.first = v;
                v->conn_comp = comp.index;
                if (ns_model_vertex_is_origin(v))
                    comp.origin = v;
            });
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

uint64_t ns_model_label_conn_comps(NsModel* model)
{
    // The same numbers as a flood from each unvisited vertex in list order, found by joining the
    // edges in list order (see ns_model_number_components); every vertex ends visited.
    return ns_model_number_components_coloured(model, kVisited);
}

void ns_model_vertex_label_conn_comp(NsModelVertex* v, uint64_t index)
{
    forEachReachable(v, [index](NsModelVertex* u) { u->conn_comp = index; });
}

void ns_model_color_tree(NsModelVertex* v, uint32_t color)
{
    forEachReachable(v, [color](NsModelVertex* u) { u->color = color; });
}

namespace {

// Each tree's function and its index among the trees of that function, from whether everything
// beyond its stem has the stem's function (all[k] for the k-th tree; trees are told apart by
// origin through their index, 0 for the first of each origin).
void finishTreeFunctions(NsModel* model, const std::vector<char>& all)
{
    uint64_t within[5] = {0, 0, 0, 0, 0};
    size_t k = 0;
    for (NsModelTree& t : model->trees) {
        if (t.index == 0)
            std::fill(std::begin(within), std::end(within), 0);
        if (!all[k++])
            t.function = NS_MODEL_FUNCTION_MIXED;
        if (t.function != NS_MODEL_FUNCTION_SOMA)
            t.index_within_function = within[withinSlot(t.function)]++;
    }
}

// The trees, with every vertex left in `colour` (not kInTree); with `clearSections` every edge's
// section is set to 0 by the same walk that numbers the components. Without `checkFunctions`
// each tree keeps its stem's function and no index within it: the caller finishes them.
NsError createTrees(NsModel* model, uint32_t colour, bool clearSections = false, bool checkFunctions = true)
{
    ns_model_number_components_coloured(model, colour, clearSections);
    model->trees.clear();
    try {
        MarkedColours marked;
        uint64_t number = 0;
        for (NsModelVertex* origin : model->origins) {
            if (origin->edges.empty())
                continue;
            uint64_t index = 0;
            uint64_t within[5] = {0, 0, 0, 0, 0};
            for (NsModelEdgeLink& stem : origin->edges) {
                struct Step {
                    NsModelVertex* v;
                    NsModelVertex* from;
                };
                std::vector<Step> stack{{stem.dest, origin}};
                VertexSet seen{origin, stem.dest};
                std::vector<NsModelTree> found;
                while (!stack.empty()) {
                    const Step s = stack.back();
                    stack.pop_back();
                    if (s.v->function_type != NS_MODEL_FUNCTION_SOMA) {
                        NsModelTree t;
                        t.soma_vertex = s.from;
                        t.first_vertex = s.v;
                        found.push_back(t);
                        continue;
                    }
                    // Reverse order on the stack keeps the edge-list order of discovery.
                    for (auto it = s.v->edges.rbegin(); it != s.v->edges.rend(); ++it)
                        if (it->dest != s.from && seen.insert(it->dest))
                            stack.push_back(Step{it->dest, s.v});
                }
                for (NsModelTree& t : found) {
                    const NsModelEdgeLink* e = treeStem(t);
                    t.function = e ? e->data.function_type : NS_MODEL_FUNCTION_UNKNOWN;
                    if (checkFunctions) {
                        if (!treeIsAll(t.soma_vertex, t.first_vertex, t.function, marked))
                            t.function = NS_MODEL_FUNCTION_MIXED;
                        if (t.function != NS_MODEL_FUNCTION_SOMA)
                            t.index_within_function = within[withinSlot(t.function)]++;
                    }
                    t.conn_comp = origin->conn_comp;
                    t.number = number++;
                    t.index = index++;
                    t.done = 1;
                    model->trees.push_back(t);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

} // namespace

NsError ns_model_create_trees(NsModel* model)
{
    // Every vertex ends visited, as after ns_model_label_conn_comps.
    return createTrees(model, kVisited);
}

NsError ns_model_label_edges(NsModel* model, uint32_t type)
{
    model->edge_labeling = type;
    ns_model_set_all_orders(model, 0);
    model->flags &= uint8_t(~NS_MODEL_FLAG_ORDER_CENTERS);
    if (type == NS_MODEL_EDGE_LABELING_NONE)
        return 0;
    const NsError error = ns_model_create_trees(model);
    if (ns_error_is_failure(error))
        return error;
    colourAll(model, kUnvisited);
    try {
        for (const NsModelTree& t : model->trees) {
            t.soma_vertex->color = kVisited;
            NsModelEdgeLink* stem = treeStem(t);
            if (!stem)
                continue;
            if (type == NS_MODEL_EDGE_LABELING_CENTRIFUGAL) {
                ns_model_edge_set_order(stem, 1);
                walkEdges(
                    stem, [](NsModelEdgeLink* e) { e->dest->color = kVisited; },
                    [](NsModelEdgeLink* e, NsModelEdgeLink* f) {
                        if (f->dest->color != kUnvisited)
                            return false;
                        ns_model_edge_set_order(f, uint16_t(e->data.order + (degree(e->dest) >= 3 ? 1 : 0)));
                        return true;
                    });
            } else if (type == NS_MODEL_EDGE_LABELING_CENTRIPETAL) {
                walkEdges(
                    stem, [](NsModelEdgeLink* e) { e->dest->color = kVisited; }, unvisitedDest,
                    [](NsModelEdgeLink* e) {
                        NsModelVertex* d = e->dest;
                        if (degree(d) < 2) {
                            ns_model_edge_set_order(e, 1);
                            return;
                        }
                        uint16_t m = 0;
                        for (const NsModelEdgeLink& f : d->edges)
                            m = std::max(m, f.data.order);
                        int c = 0;
                        for (const NsModelEdgeLink& f : d->edges)
                            if (f.data.order == m && c < 2)
                                ++c;
                        ns_model_edge_set_order(e, uint16_t(m + c - 1));
                    });
            }
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_model_section(NsModel* model, uint32_t type, NsProgress*)
{
    model->sectioning_type = type;
    model->flags &= uint8_t(~NS_MODEL_FLAG_SECTION_CENTERS);
    if (type == NS_MODEL_SECTIONING_NONE) {
        ns_model_set_all_sections(model, 0);
        return 0;
    }
    // Every section starts at 0 and the depth-first walk from every vertex unvisited: the trees
    // leave them so. The depth-first walk also checks each tree's functions (see below).
    const bool depthFirst = type == NS_MODEL_SECTIONING_DEPTH_FIRST;
    const NsError error = createTrees(model, depthFirst ? kUnvisited : kVisited, true, !depthFirst);
    // Whether each tree is all of its stem's function, by the check of the tree building.
    std::vector<char> all;
    const auto checkEachTree = [&all, model]() {
        MarkedColours marked;
        all.clear();
        for (const NsModelTree& t : model->trees)
            all.push_back(treeIsAll(t.soma_vertex, t.first_vertex, t.function, marked));
        finishTreeFunctions(model, all);
    };
    if (ns_error_is_failure(error)) {
        if (depthFirst)
            checkEachTree();
        return error;
    }
    uint64_t counter = 0;
    try {
        if (depthFirst) {
            // Where every tree is a tree (the walk meets no visited vertex but the one it came
            // from), a walk enters exactly what the tree building's check would look at beyond
            // the stem: the check is made on the way. Otherwise it is made afterwards, apart.
            bool plain = true;
            all.reserve(model->trees.size());
            for (const NsModelTree& t : model->trees) {
                t.soma_vertex->color = kVisited;
                NsModelEdgeLink* stem = treeStem(t);
                if (!stem || t.first_vertex->color != kUnvisited) {
                    plain = false;
                    if (!stem)
                        continue;
                }
                const uint32_t function = t.function;
                bool same = true;
                ns_model_edge_set_section(stem, ++counter);
                walkEdges(
                    stem,
                    [&same, function](NsModelEdgeLink* e) {
                        e->dest->color = kVisited;
                        same = same && e->dest->function_type == function;
                    },
                    [&](NsModelEdgeLink* e, NsModelEdgeLink* f) {
                        same = same && f->data.function_type == function;
                        if (f->dest->color != kUnvisited) {
                            plain = plain && f == e->mirror;
                            return false;
                        }
                        if (degree(e->dest) >= 3)
                            ++counter;
                        ns_model_edge_set_section(f, counter);
                        return true;
                    });
                all.push_back(same);
            }
            if (plain)
                finishTreeFunctions(model, all);
            else
                checkEachTree();
        } else if (type == NS_MODEL_SECTIONING_BREADTH_FIRST) {
            std::unordered_set<const NsModelEdgeLink*> done;
            std::list<NsModelVertex*> queue;
            // Labels the chain that starts with e, and queues the vertex where it stops.
            auto chain = [&](NsModelEdgeLink* e) {
                ++counter;
                for (;;) {
                    ns_model_edge_set_section(e, counter);
                    done.insert(e);
                    done.insert(e->mirror);
                    NsModelVertex* d = e->dest;
                    if (degree(d) != 2)
                        break;
                    NsModelEdgeLink* next = &d->edges.front() == e->mirror ? &d->edges.back() : &d->edges.front();
                    if (done.count(next))
                        break;
                    e = next;
                }
                queue.push_back(e->dest);
            };
            for (const NsModelTree& t : model->trees) {
                NsModelEdgeLink* stem = treeStem(t);
                if (!stem || done.count(stem))
                    continue;
                chain(stem);
                while (!queue.empty()) {
                    NsModelVertex* v = queue.front();
                    queue.pop_front();
                    for (NsModelEdgeLink& e : v->edges)
                        if (!done.count(&e))
                            chain(&e);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The trees' functions as the tree building would have left them, when memory allows.
        if (depthFirst) {
            try {
                checkEachTree();
            } catch (const std::bad_alloc&) {
            }
        }
        return ns_error_nomem();
    }
    return 0;
}

const char* ns_model_section_type_to_string(uint32_t type)
{
    static const char* const names[] = {"none", "depth-first", "breadth-first"};
    return type < 3 ? names[type] : nullptr;
}

NsError ns_model_calc_edge_order_centers(NsModel* model)
{
    ns_print("Calculating edge order centers...");
    const NsError error = calcCenters(model, NS_MODEL_EDGE_FLAG_ORDER_CENTER, true);
    if (ns_error_is_failure(error))
        return error;
    model->flags |= NS_MODEL_FLAG_ORDER_CENTERS;
    ns_println(" done");
    return 0;
}

NsError ns_model_calc_edge_section_centers(NsModel* model)
{
    ns_print("Calculating edge section centers...");
    const NsError error = calcCenters(model, NS_MODEL_EDGE_FLAG_SECTION_CENTER, false);
    if (ns_error_is_failure(error))
        return error;
    model->flags |= NS_MODEL_FLAG_SECTION_CENTERS;
    ns_println(" done");
    return 0;
}

void ns_model_visit_order_centers(NsModel* model, NsModelOrderVisitor visitor, void* user)
{
    visitCenters(model, NS_MODEL_EDGE_FLAG_ORDER_CENTER, visitor, user,
                 [](const NsModelEdgeLink& e) { return e.data.order; });
}

void ns_model_visit_section_centers(NsModel* model, NsModelSectionVisitor visitor, void* user)
{
    visitCenters(model, NS_MODEL_EDGE_FLAG_SECTION_CENTER, visitor, user,
                 [](const NsModelEdgeLink& e) { return e.data.section; });
}

void ns_model_set_all_orders(NsModel* model, uint16_t order)
{
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges)
            e.data.order = order;
}

void ns_model_set_all_sections(NsModel* model, uint64_t section)
{
    for (const auto& v : model->vertices)
        for (NsModelEdgeLink& e : v->edges)
            e.data.section = section;
}

uint64_t ns_model_max_section(const NsModel* model)
{
    uint64_t s = 0;
    for (const auto& v : model->vertices)
        for (const NsModelEdgeLink& e : v->edges)
            s = std::max(s, e.data.section);
    return s;
}

NsError ns_model_calc_section_lengths(NsModel* model)
{
    const uint64_t top = ns_model_max_section(model);
    try {
        model->section_lengths.assign(top + 1, 0.0f);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    for (const auto& v : model->vertices)
        for (const NsModelEdgeLink& e : v->edges)
            model->section_lengths[e.data.section] += ns_model_vertex_distance(e.src, e.dest);
    for (float& l : model->section_lengths)
        l /= 2;
    return 0;
}

float ns_model_section_length(const NsModel* model, uint64_t section)
{
    return section < model->section_lengths.size() ? model->section_lengths[section] : 0.0f;
}

void ns_model_set_soma_distances(NsModel* model)
{
    ns_print("Setting soma distances...");
    colourAll(model, kUnvisited);
    for (NsModelVertex* origin : model->origins) {
        origin->soma_distance = 0;
        origin->color = kVisited;
        for (NsModelEdgeLink& first : origin->edges) {
            if (first.dest->color != kUnvisited)
                continue;
            walkEdges(
                &first,
                [](NsModelEdgeLink* e) {
                    NsModelVertex* v = e->dest;
                    v->color = kVisited;
                    v->soma_distance = e->src->soma_distance +
                                       (v->function_type == NS_MODEL_FUNCTION_SOMA ? 0.0f : ns_model_vertex_distance(v, e->src));
                },
                unvisitedDest);
        }
    }
    ns_println(" done");
}

void ns_model_weighted_center(const NsModel* model, NsVector4f* center)
{
    double sum[3] = {0, 0, 0}, weight = 0;
    for (const auto& v : model->vertices) {
        for (int i = 0; i < 3; ++i)
            sum[i] += double(v->radius) * v->position[i];
        weight += v->radius;
    }
    if (weight == 0)
        weight = 1;   // no radii: no centre to weigh, and no division by zero
    *center = NsVector4f{float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight), 0};
}

double ns_model_distance_2d(const NsModel* a, const NsModel* b) { return modelDistance(a, b, true); }
double ns_model_distance_3d(const NsModel* a, const NsModel* b) { return modelDistance(a, b, false); }

NsError ns_model_join(NsModel* destination, NsModel* source, NsList* iterations)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel-passes::ns_model_join( dst=%s, src=%s )",
                 destination->name.c_str(), source->name.c_str());
    for (const auto& v : source->vertices)
        v->flags |= NS_MODEL_VERTEX_FLAG_UNJOINED;
    NsError error = ns_model_merge(destination, source);
    if (ns_error_is_failure(error))
        return error;
    NsModelLocker lock(destination);
    try {
        const uint64_t n = ns_model_label_conn_comps(destination);
        std::vector<NsModelVertex*> bestVertex(n, nullptr);
        std::vector<float> bestDistance(n, FLT_MAX);
        struct Pair {
            NsModelVertex* first;
            NsModelVertex* second;
            float d;
        };
        std::vector<Pair> pairs;
        for (const auto& p : destination->vertices) {
            NsModelVertex* v = p.get();
            if (!(v->flags & NS_MODEL_VERTEX_FLAG_UNJOINED))
                continue;
            v->flags &= ~uint64_t(NS_MODEL_VERTEX_FLAG_UNJOINED);
            std::fill(bestVertex.begin(), bestVertex.end(), nullptr);
            std::fill(bestDistance.begin(), bestDistance.end(), FLT_MAX);
            for (const auto& q : destination->vertices) {
                NsModelVertex* u = q.get();
                if (u->conn_comp == v->conn_comp)
                    continue;
                const float centres = ns_model_vertex_distance(u, v);
                const float reach = u->radius + v->radius;
                if (centres * centres >= reach * reach)
                    continue;
                const float d = std::fabs(centres) - v->radius - u->radius;
                if (!bestVertex[u->conn_comp] || bestDistance[u->conn_comp] > d) {
                    bestVertex[u->conn_comp] = u;
                    bestDistance[u->conn_comp] = d;
                }
            }
            for (uint64_t k = 0; k < n; ++k) {
                NsModelVertex* u = bestVertex[k];
                if (!u)
                    continue;
                auto same = std::find_if(pairs.begin(), pairs.end(), [u](const Pair& x) { return x.second == u; });
                if (same == pairs.end())
                    pairs.push_back(Pair{v, u, bestDistance[k]});
                else if (same->d > bestDistance[k]) {
                    same->first = v;
                    same->d = bestDistance[k];
                }
            }
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            NsModelVertex* first = pairs[i].first;
            NsModelVertex* second = pairs[i].second;
            if (!first || !second || first->conn_comp == second->conn_comp)
                continue;
            const bool edited = (first->flags & NS_MODEL_VERTEX_FLAG_EDITED) != 0;
            ns_model_remove_origin_by_conn_comp(destination, first->conn_comp);
            const float d = ns_model_vertex_distance(first, second);
            if (d * d <= second->radius * second->radius) {
                error = ns_model_vertex_absorb(destination, second, first);
                for (Pair& x : pairs) {
                    if (x.first == first)
                        x.first = nullptr;
                    if (x.second == first)
                        x.second = nullptr;
                }
            } else {
                error = ns_model_vertex_add_edge(first, second, nullptr, nullptr);
            }
            if (ns_error_is_failure(error))
                break;
            ns_model_vertex_label_conn_comp(second, second->conn_comp);
            if (edited)
                ns_model_vertex_set_edited_tree(second, true);
            error = ns_list_push_back(iterations, reinterpret_cast<void*>(uintptr_t(second->auto_iter)));
            if (ns_error_is_failure(error))
                break;
        }
    } catch (const std::bad_alloc&) {
        error = ns_error_nomem();
    }
    return error;
}
