// The depth-first and breadth-first sectioning and the tree building as they were before the
// tree check marked through the colours and the component numbering cleared the sections, kept
// verbatim (names prefixed) to compare the library's against.
#pragma once

#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <new>
#include <unordered_set>
#include <vector>

namespace former_sectioning {

enum : uint32_t { kFormerUnvisited = 1, kFormerVisited = 2 };

inline void formerColourAll(NsModel* model, uint32_t colour)
{
    for (const auto& v : model->vertices)
        v->color = colour;
}

inline size_t formerDegree(const NsModelVertex* v) { return v->edges.size(); }

// Depth first over edges from `start`: enter(e) when e's far vertex is reached; then, in edge-list
// order, each edge f of that vertex for which pick(e, f) answers true (asked when f's turn comes,
// so it sees what the walk beyond earlier edges did) is entered in turn; leave(e) after the last.
template <typename Enter, typename Pick, typename Leave>
void formerWalkEdges(NsModelEdgeLink* start, Enter&& enter, Pick&& pick, Leave&& leave)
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
        stack.push_back(Frame{f, f->dest->edges.begin()});
    }
}

template <typename Enter, typename Pick>
void formerWalkEdges(NsModelEdgeLink* start, Enter&& enter, Pick&& pick)
{
    formerWalkEdges(start, enter, pick, [](NsModelEdgeLink*) {});
}

// A set of vertices for the walks below: open addressing on the pointers, which a walk over a
// large tree fills many times faster than a node-based set. insert() answers whether it was new.
class FormerVertexSet {
public:
    FormerVertexSet(std::initializer_list<const NsModelVertex*> first)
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

inline uint32_t formerWithinSlot(uint32_t function)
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
inline bool formerTreeIsAll(NsModelVertex* soma, NsModelVertex* first, uint32_t function)
{
    FormerVertexSet seen{soma, first};
    std::vector<NsModelVertex*> stack{first};
    while (!stack.empty()) {
        NsModelVertex* u = stack.back();
        stack.pop_back();
        if (u->function_type != function)
            return false;
        for (NsModelEdgeLink& e : u->edges) {
            if (e.data.function_type != function)
                return false;
            if (seen.insert(e.dest))
                stack.push_back(e.dest);
        }
    }
    return true;
}

inline NsModelEdgeLink* formerTreeStem(const NsModelTree& t) { return ns_model_vertex_find_edge(t.soma_vertex, t.first_vertex); }

inline NsError formerCreateTrees(NsModel* model)
{
    ns_model_label_conn_comps(model);
    model->trees.clear();
    try {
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
                FormerVertexSet seen{origin, stem.dest};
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
                    const NsModelEdgeLink* e = formerTreeStem(t);
                    t.function = e ? e->data.function_type : NS_MODEL_FUNCTION_UNKNOWN;
                    if (!formerTreeIsAll(t.soma_vertex, t.first_vertex, t.function))
                        t.function = NS_MODEL_FUNCTION_MIXED;
                    if (t.function != NS_MODEL_FUNCTION_SOMA)
                        t.index_within_function = within[formerWithinSlot(t.function)]++;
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

inline NsError formerSection(NsModel* model, uint32_t type)
{
    model->sectioning_type = type;
    ns_model_set_all_sections(model, 0);
    model->flags &= uint8_t(~NS_MODEL_FLAG_SECTION_CENTERS);
    if (type == NS_MODEL_SECTIONING_NONE)
        return 0;
    const NsError error = formerCreateTrees(model);
    if (ns_error_is_failure(error))
        return error;
    uint64_t counter = 0;
    try {
        if (type == NS_MODEL_SECTIONING_DEPTH_FIRST) {
            formerColourAll(model, kFormerUnvisited);
            for (const NsModelTree& t : model->trees) {
                t.soma_vertex->color = kFormerVisited;
                NsModelEdgeLink* stem = formerTreeStem(t);
                if (!stem)
                    continue;
                ns_model_edge_set_section(stem, ++counter);
                formerWalkEdges(
                    stem, [](NsModelEdgeLink* e) { e->dest->color = kFormerVisited; },
                    [&](NsModelEdgeLink* e, NsModelEdgeLink* f) {
                        if (f->dest->color != kFormerUnvisited)
                            return false;
                        if (formerDegree(e->dest) >= 3)
                            ++counter;
                        ns_model_edge_set_section(f, counter);
                        return true;
                    });
            }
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
                    if (formerDegree(d) != 2)
                        break;
                    NsModelEdgeLink* next = &d->edges.front() == e->mirror ? &d->edges.back() : &d->edges.front();
                    if (done.count(next))
                        break;
                    e = next;
                }
                queue.push_back(e->dest);
            };
            for (const NsModelTree& t : model->trees) {
                NsModelEdgeLink* stem = formerTreeStem(t);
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
        return ns_error_nomem();
    }
    return 0;
}


} // namespace former_sectioning
