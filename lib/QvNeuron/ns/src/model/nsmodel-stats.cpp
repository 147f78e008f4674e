#include "lib/QvNeuron/ns/src/model/nsmodel-stats.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsnumericlocale.h"
#include "lib/QvNeuron/ns/src/model/nsfileprinter.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cmath>
#include <new>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-stats"

namespace {

struct BranchState {
    float previous[3];
    uint64_t count;
    float length;
    float diameters;
};

struct Walk {
    NsModelVertex* v;
    uint64_t order;
    BranchState state;
};

float meanDiameter(const BranchState& s) { return s.count ? s.diameters / float(s.count) : 0.0f; }

// The walk of one tree from its first vertex, on an explicit stack in the order the branch
// records come out of the recursive walk.
void walkBranches(NsModelVertex* first, uint64_t order, const float start[3], std::vector<NsModelStatsBranch>* list)
{
    std::vector<Walk> stack{{first, order, {{start[0], start[1], start[2]}, 0, 0, 0}}};
    while (!stack.empty()) {
        Walk w = stack.back();
        stack.pop_back();
        NsModelVertex* v = w.v;
        if (v->color != 1)
            continue;   // reached twice: a ring left by editing
        v->color = 2;
        BranchState& s = w.state;
        const float dx = s.previous[0] - v->position[0], dy = s.previous[1] - v->position[1], dz = s.previous[2] - v->position[2];
        s.length += std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!ns_model_vertex_is_origin(v)) {
            ++s.count;
            s.diameters += 2 * v->radius;
        }
        for (int k = 0; k < 3; ++k)
            s.previous[k] = v->position[k];
        if (v->edges.size() < 2) {
            list->push_back(NsModelStatsBranch{w.order, s.length + v->radius, meanDiameter(s)});
            continue;
        }
        std::vector<Walk> next;
        for (NsModelEdgeLink& e : v->edges)
            if (e.dest->color == 1 && e.data.order == w.order)
                next.push_back(Walk{e.dest, w.order, s});
        if (next.size() >= 2)
            ns_warning("<2>ns::lib/QvNeuron/ns/src/model/nsmodel-stats::__FUNCTION__()::182 Loop detected.");
        const bool continued = !next.empty();
        bool ended = false;
        for (NsModelEdgeLink& e : v->edges) {
            if (e.dest->color != 1 || e.data.order == w.order)
                continue;
            if (!continued && !ended) {
                list->push_back(NsModelStatsBranch{w.order, s.length, meanDiameter(s)});
                ended = true;
            }
            next.push_back(Walk{e.dest, e.data.order, {{v->position[0], v->position[1], v->position[2]}, 0, 0, 0}});
        }
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

} // namespace

NsError ns_model_stats_construct(NsModelStats* stats, NsModel* model)
{
    try {
        stats->lists.assign(model->origins.size(), {});
        NsError e = ns_model_create_trees(model);
        if (ns_error_is_failure(e)) {
            stats->lists.clear();
            return e;
        }
        for (const auto& v : model->vertices)
            v->color = 1;
        for (const NsModelTree& t : model->trees) {
            t.soma_vertex->color = 2;
            const NsModelEdgeLink* stem = ns_model_vertex_find_edge(t.soma_vertex, t.first_vertex);
            if (!stem)
                continue;
            // A component without an origin of its own still keeps its branches.
            if (t.conn_comp >= stats->lists.size())
                stats->lists.resize(t.conn_comp + 1);
            walkBranches(t.first_vertex, stem->data.order, t.soma_vertex->position, &stats->lists[t.conn_comp]);
        }
    } catch (const std::bad_alloc&) {
        stats->lists.clear();
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_model_stats_write(const NsModelStats* stats, const char* file_name)
{
    NsFile file;
    NsError e = ns_file_open_for_writing(&file, file_name);
    if (ns_error_is_failure(e))
        return e;
    NsCNumericScope numeric;
    NsFilePrinter print(&file);
    print("%*s\t%*s\t%*s\t%*s\t%*s\t%*s\t%*s\n", 6, "CONCOM", 6, "ORDER", 6, "COUNT", 10, "AVGLEN", 10, "STDDEVLEN", 10,
          "AVGDIAM", 10, "STDDEVDIAM");
    for (size_t i = 0; i < stats->lists.size(); ++i) {
        const auto& list = stats->lists[i];
        if (list.empty())
            continue;
        uint64_t lo = list.front().order, hi = lo;
        for (const NsModelStatsBranch& b : list) {
            lo = std::min(lo, b.order);
            hi = std::max(hi, b.order);
        }
        for (uint64_t k = lo; k <= hi; ++k) {
            uint64_t n = 0;
            float sl = 0, sd = 0;
            for (const NsModelStatsBranch& b : list)
                if (b.order == k) {
                    ++n;
                    sl += b.length;
                    sd += b.mean_diameter;
                }
            const float ml = n ? sl / float(n) : 0, md = n ? sd / float(n) : 0;
            float vl = 0, vd = 0;
            for (const NsModelStatsBranch& b : list)
                if (b.order == k) {
                    vl += (b.length - ml) * (b.length - ml);
                    vd += (b.mean_diameter - md) * (b.mean_diameter - md);
                }
            const float dl = n ? std::sqrt(vl / float(n)) : 0, dd = n ? std::sqrt(vd / float(n)) : 0;
            print("%*llu\t%*lld\t%*llu\t%*.*f\t%*.*f\t%*.*f\t%*.*f\n", 6, (unsigned long long)i, 6, (long long)k, 6,
                  (unsigned long long)n, 10, 2, double(ml), 10, 2, double(dl), 10, 2, double(md), 10, 2, double(dd));
        }
    }
    print("\n%*s\t%*s\t%*s\t%*s\n", 6, "CONCOM", 6, "ORDER", 10, "LENGTH", 10, "AVGDIAM");
    for (size_t i = 0; i < stats->lists.size(); ++i)
        for (const NsModelStatsBranch& b : stats->lists[i])
            print("%*llu\t%*lld\t%*.*f\t%*.*f\n", 6, (unsigned long long)i, 6, (long long)b.order, 10, 2, double(b.length), 10,
                  2, double(b.mean_diameter));
    e = print.error();
    const NsError closed = ns_file_close(&file);
    return ns_error_is_failure(e) ? e : closed;
}

void ns_model_stats_destruct(NsModelStats* stats) { stats->lists.clear(); }
