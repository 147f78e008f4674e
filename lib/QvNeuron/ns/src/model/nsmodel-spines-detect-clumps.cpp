#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <deque>
#include <new>
#include <thread>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-detect-clumps"

namespace spines_detect_clumps {

std::atomic<unsigned>& mergeTasks()
{
    static std::atomic<unsigned> n{0};
    return n;
}

unsigned processorCount()
{
    static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

_NsVoxel* neighbour(const NsVoxelTable* t, const _NsVoxel* v, const NsPoint3s& o)
{
    const NsPoint3s p = {int16_t(v->position.x + o.x), int16_t(v->position.y + o.y), int16_t(v->position.z + o.z), 0};
    return ns_voxel_table_find(t, &p);
}

bool positive(const _NsVoxel* v) { return ns_spine_voxel(v)->clump_id == 1; }

NsError addVoxel(NsSpineClump* c, _NsVoxel* e, int line)
{
    NsSpineVoxel* r = ns_spine_voxel(e);
    if (r->clump)
        ns_println("DUP VOXEL at %s::%d", "lib/QvNeuron/ns/src/model/nsmodel-spines-clumps", line);
    try {
        c->voxels.push_back(e);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    r->clump = c;
    c->min_intensity = std::min(c->min_intensity, e->intensity);
    c->max_intensity = std::max(c->max_intensity, e->intensity);
    if (r->dts < c->min_dts) {
        c->min_dts = r->dts;
        c->min_dts_voxel = e;
    }
    if (r->dts > c->max_dts) {
        c->max_dts = r->dts;
        c->max_dts_voxel = e;
    }
    return 0;
}

void freeClumps(std::vector<NsSpineClump*>& clumps)
{
    for (NsSpineClump* c : clumps)
        delete c;
    clumps.clear();
}

// One watershed walk over the table in descending key order. With `byIntensity` the key is the
// entry intensity (equal within 0.00001), the touching of the dendrite is recorded and the seed
// plateaus are marked as cores; otherwise the key is the DTS, equal only when exactly equal.
NsError watershed(NsSpinesRun* run, bool byIntensity)
{
    NsVoxelTable* t = &run->spines->voxel_table;
    const NsPoint3s* n26 = ns_voxel_offsets_26();
    std::vector<_NsVoxel*> all;
    try {
        all.reserve(t->count);
        for (uint64_t i = 0; i < t->num_buckets; ++i)
            for (_NsVoxel* v = t->buckets[i]; v; v = v->next) {
                NsSpineVoxel* r = ns_spine_voxel(v);
                r->clump = nullptr;
                r->clump_id = r->dts > 0 ? 1 : 0;
                if (!byIntensity)
                    r->dts_clump_id = 0;
                all.push_back(v);
            }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    auto key = [&](const _NsVoxel* v) { return byIntensity ? double(v->intensity) : double(ns_spine_voxel(v)->dts); };
    auto same = [&](double a, double b) { return byIntensity ? std::fabs(a - b) <= 0.00001 : a == b; };
    std::stable_sort(all.begin(), all.end(), [&](const _NsVoxel* a, const _NsVoxel* b) { return key(a) > key(b); });
    std::deque<_NsVoxel*> queue;
    NsError error = 0;
    auto touchesDendrite = [&](_NsVoxel* v, NsSpineClump* c) {
        if (!byIntensity || c->attached)
            return;
        for (int i = 25; i >= 0; --i) {
            _NsVoxel* n = neighbour(t, v, n26[i]);
            if (n && !positive(n)) {
                c->attached = 1;
                return;
            }
        }
    };
    // Floods from the queued voxels: neighbours without a clump whose key matches join.
    auto drain = [&](bool againstRun, double runKey, int line) {
        while (!queue.empty() && !error) {
            _NsVoxel* q = queue.front();
            queue.pop_front();
            NsSpineClump* c = ns_spine_voxel(q)->clump;
            touchesDendrite(q, c);
            const double k = againstRun ? runKey : key(q);
            for (int i = 25; i >= 0 && !error; --i) {
                _NsVoxel* n = neighbour(t, q, n26[i]);
                if (!n || !positive(n) || ns_spine_voxel(n)->clump || !same(key(n), k))
                    continue;
                if (ns_error_is_failure(error = addVoxel(c, n, line)))
                    break;
                if (byIntensity && !againstRun)
                    n->flags |= NS_SPINE_VOXEL_CORE;
                queue.push_back(n);
            }
        }
    };
    auto seedClump = [&](_NsVoxel* e) {
        auto* c = new (std::nothrow) NsSpineClump;
        if (!c)
            return error = ns_error_nomem();
        c->id = uint32_t(run->clumps.size() + 1);
        try {
            run->clumps.push_back(c);
        } catch (const std::bad_alloc&) {
            delete c;
            return error = ns_error_nomem();
        }
        if (ns_error_is_failure(error = addVoxel(c, e, byIntensity ? 314 : 1028)))
            return error;
        if (byIntensity) {
            e->flags |= NS_SPINE_VOXEL_CORE;
            c->seed = e;
        }
        queue.push_back(e);
        drain(false, 0, byIntensity ? 341 : 1056);
        return error;
    };
    double previous = -1.0;
    for (size_t i = 0; i < all.size() && !error; ++i) {
        _NsVoxel* e = all[i];
        if (!positive(e))
            continue;
        const double k = key(e);
        if (same(k, previous)) {
            if (!ns_spine_voxel(e)->clump)
                seedClump(e);
            previous = k;
            continue;
        }
        size_t end = i;
        while (end < all.size() && same(key(all[end]), k))
            ++end;
        for (size_t j = i; j < end && !error; ++j) {
            _NsVoxel* v = all[j];
            if (!positive(v) || ns_spine_voxel(v)->clump)
                continue;
            _NsVoxel* brightest = nullptr;
            bool touching = false;
            for (int o = 25; o >= 0; --o) {
                _NsVoxel* n = neighbour(t, v, n26[o]);
                if (!n)
                    continue;
                if (!positive(n)) {
                    touching = true;
                    continue;
                }
                if (ns_spine_voxel(n)->clump && (!brightest || n->intensity > brightest->intensity))
                    brightest = n;
            }
            if (!brightest)
                continue;
            NsSpineClump* c = ns_spine_voxel(brightest)->clump;
            if (ns_error_is_failure(error = addVoxel(c, v, byIntensity ? 248 : 961)))
                break;
            if (byIntensity && touching)
                c->attached = 1;
            queue.push_back(v);
        }
        drain(true, k, byIntensity ? 278 : 992);
        if (!error && !ns_spine_voxel(e)->clump)
            seedClump(e);
        previous = k;
    }
    return error;
}

// Numbers the voxels by their clumps; the rest joins clump 0. Empty clumps are dropped.
void finishPass(NsSpinesRun* run, bool byIntensity)
{
    NsVoxelTable* t = &run->spines->voxel_table;
    uint64_t zero = 0;
    for (uint64_t i = 0; i < t->num_buckets; ++i)
        for (_NsVoxel* v = t->buckets[i]; v; v = v->next) {
            NsSpineVoxel* r = ns_spine_voxel(v);
            if (r->clump_id == 1 && r->clump) {
                r->clump_id = r->clump->id;
                if (byIntensity) {
                    if (r->clump->attached)
                        v->flags |= NS_SPINE_VOXEL_ATTACHED;
                } else {
                    r->dts_clump_id = r->clump->id;
                }
            } else {
                r->clump = &run->clump0;
                r->clump_id = 0;
                if (!byIntensity)
                    r->dts_clump_id = 0;
                ++zero;
            }
        }
    ns_println("Clump-0 size = %llu", static_cast<unsigned long long>(zero));
    auto& c = run->clumps;
    c.erase(std::remove_if(c.begin(), c.end(),
                           [](NsSpineClump* k) {
                               if (!k->voxels.empty())
                                   return false;
                               delete k;
                               return true;
                           }),
            c.end());
}

} // namespace spines_detect_clumps

using namespace spines_detect_clumps;

void ns_spines_set_merge_concurrency(unsigned tasks) { mergeTasks() = tasks; }

void ns_spines_clumps_free(NsSpinesRun* run)
{
    if (run->spines && run->spines->clump_run == run)
        run->spines->clump_run = nullptr;
    NsVoxelTable* t = &run->spines->voxel_table;
    for (NsSpineClump* c : run->clumps)
        for (_NsVoxel* v : c->voxels)
            ns_spine_voxel(v)->clump = nullptr;
    if (t->buckets)
        for (uint64_t i = 0; i < t->num_buckets; ++i)
            for (_NsVoxel* v = t->buckets[i]; v; v = v->next)
                ns_spine_voxel(v)->clump = nullptr;
    freeClumps(run->clumps);
}

NsError ns_spines_clump_dts_pass(NsSpinesRun* run)
{
    ns_progress_set_title(run->progress, "Creating spine clumps...");
    const int64_t start = ns_clock_microseconds();
    freeClumps(run->clumps);
    const NsError e = watershed(run, false);
    if (!ns_error_is_failure(e))
        finishPass(run, false);
    ns_spines_clumps_free(run);
    ns_println("Spine DTS declumping took %f seconds.", ns_clock_elapsed(ns_clock_microseconds(), start));
    return e;
}

NsError ns_spines_clump_evaluate(NsSpinesRun* run, NsSpineClump* C, bool print, std::mutex* lock)
{
    if (C->voxels.empty())
        return 0;
    const NsVoxelTable* t = &run->spines->voxel_table;
    const NsPoint3s* n26 = ns_voxel_offsets_26();
    std::vector<_NsVoxel*> L1, L2;
    auto clear = [&] {
        for (_NsVoxel* v : L1)
            v->flags &= uint16_t(~NS_SPINE_VOXEL_INTERFACE);
        for (_NsVoxel* v : L2)
            v->flags &= uint16_t(~NS_SPINE_VOXEL_INTERFACE);
        L1.clear();
        L2.clear();
    };
    try {
        for (_NsVoxel* v : C->voxels)
            for (int o = 25; o >= 0; --o) {
                _NsVoxel* n = neighbour(t, v, n26[o]);
                if (!n)
                    continue;
                NsSpineClump* D = ns_spine_voxel(n)->clump;
                if (!D || D == &run->clump0 || D == C ||
                    std::find(C->neighbours.begin(), C->neighbours.end(), D) != C->neighbours.end())
                    continue;
                _NsVoxel* peak = nullptr;
                for (_NsVoxel* u : C->voxels)
                    for (int p = 25; p >= 0; --p) {
                        _NsVoxel* w = neighbour(t, u, n26[p]);
                        if (w && ns_spine_voxel(w)->clump == D) {
                            u->flags |= NS_SPINE_VOXEL_INTERFACE;
                            L1.push_back(u);
                            if (!peak || u->intensity > peak->intensity)
                                peak = u;
                            break;
                        }
                    }
                for (_NsVoxel* u : L1)
                    for (int p = 25; p >= 0; --p) {
                        _NsVoxel* w = neighbour(t, u, n26[p]);
                        if (w && ns_spine_voxel(w)->clump == C && !(w->flags & NS_SPINE_VOXEL_INTERFACE)) {
                            w->flags |= NS_SPINE_VOXEL_INTERFACE;
                            L2.push_back(w);
                        }
                    }
                double s1 = 0, s2 = 0;
                for (_NsVoxel* u : L1)
                    s1 += u->intensity;
                for (_NsVoxel* u : L2)
                    s2 += u->intensity;
                // An interface of no intensity under a brighter layer is the deepest pinch there is
                // (the ratio is infinite), and one without any intensity has no ratio: neither
                // merges by its pinch.
                const double ri = s1 != 0   ? s2 / s1
                                  : s2 != 0 ? std::copysign(std::numeric_limits<double>::infinity(), s2)
                                            : std::numeric_limits<double>::quiet_NaN();
                const NsSpineClump* A = C->max_dts > D->max_dts ? C : D;
                const NsSpineClump* B = C->min_dts < D->min_dts ? C : D;
                const double aMin = ns_spine_voxel(A->min_dts_voxel)->dts, aMax = ns_spine_voxel(A->max_dts_voxel)->dts;
                const double bMin = ns_spine_voxel(B->min_dts_voxel)->dts, bMax = ns_spine_voxel(B->max_dts_voxel)->dts;
                // A flat pair (no DTS range) gives no number, and no merge by DTS.
                const double rd = aMax - bMin != 0 ? std::fabs(aMin - bMax) / (aMax - bMin) : std::nan("");
                if (print)
                    ns_print(" %d(%f,%f,%f)", int(D->id), ri, rd,
                             C->max_intensity != C->min_intensity
                                 ? (C->max_intensity - peak->intensity) / (C->max_intensity - C->min_intensity)
                                 : 0.0);
                bool merge = ri < run->config.max_clump_pinch || rd < run->config.max_clump_dts_range;
                if (merge && C->attached && D->attached)
                    merge = C->seed && D->seed && ns_spine_voxel(C->seed)->dts_clump_id == ns_spine_voxel(D->seed)->dts_clump_id;
                clear();
                if (merge) {
                    std::unique_lock<std::mutex> held;
                    if (lock)
                        held = std::unique_lock<std::mutex>(*lock);
                    C->mergers.push_back(D);
                    D->mergers.push_back(C);
                }
                C->neighbours.push_back(D);
            }
    } catch (const std::bad_alloc&) {
        clear();
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_spines_clump_intensity_pass(NsSpinesRun* run)
{
    freeClumps(run->clumps);
    run->spines->clump_run = run;
    ns_progress_set_title(run->progress, "Creating spine clumps...");
    const int64_t start = ns_clock_microseconds();
    NsError e = watershed(run, true);
    if (!ns_error_is_failure(e)) {
        for (NsSpineClump* c : run->clumps) {
            c->neighbours.clear();
            c->mergers.clear();
        }
        ns_progress_set_title(run->progress, "Computing clump mergers...");
        ns_progress_num_iters(run->progress, run->clumps.size());
        ns_progress_begin(run->progress);
        const unsigned wanted = mergeTasks().load();
        tbb::task_arena arena(int(wanted ? std::min(wanted, processorCount()) : processorCount()));
        std::atomic<NsError> shared{0};
        std::mutex mergersLock;
        // The progress record counts in plain fields and calls the sheet's update: one task at a
        // time advances it.
        std::mutex progressLock;
        arena.execute([&] {
            tbb::task_group group;
            for (NsSpineClump* c : run->clumps) {
                if (shared.load() != 0)
                    break;
                group.run([&, c] {
                    const NsError r = ns_spines_clump_evaluate(run, c, false, &mergersLock);
                    if (ns_error_is_failure(r)) {
                        NsError none = 0;
                        shared.compare_exchange_strong(none, r);
                    }
                    const std::lock_guard<std::mutex> held(progressLock);
                    ns_progress_next_iter(run->progress);
                });
            }
            group.wait();
        });
        // The order of the partners depends on which task appended first; keep it by number so
        // that a run gives the same lists on any number of cores.
        for (NsSpineClump* c : run->clumps)
            std::sort(c->mergers.begin(), c->mergers.end(), [](const NsSpineClump* a, const NsSpineClump* b) { return a->id < b->id; });
        ns_progress_end(run->progress);
        e = shared.load();
        finishPass(run, true);
    }
    ns_println("Spine INTENSITY declumping took %f seconds.", ns_clock_elapsed(ns_clock_microseconds(), start));
    return e;
}

NsError ns_model_spines_reexamine_clump(NsModel* model, int32_t x, int32_t y, int32_t z)
{
    NsSpines* sp = model ? model->spines : nullptr;
    if (!sp || !sp->clump_run || !sp->voxel_table.buckets || x < INT16_MIN || x > INT16_MAX || y < INT16_MIN ||
        y > INT16_MAX || z < INT16_MIN || z > INT16_MAX)
        return 0;
    const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
    const _NsVoxel* v = ns_voxel_table_find(&sp->voxel_table, &p);
    NsSpineVoxel* record = v ? ns_spine_voxel(v) : nullptr;
    NsSpineClump* C = record ? record->clump : nullptr;
    if (!C || C == &sp->clump_run->clump0 || C->id == 0)
        return 0;
    C->neighbours.clear();
    C->mergers.clear();
    for (_NsVoxel* u : C->voxels)
        u->flags &= uint16_t(~NS_SPINE_VOXEL_INTERFACE);
    ns_print("%d :", int(C->id));
    const NsError e = ns_spines_clump_evaluate(sp->clump_run, C, true, nullptr);
    ns_print("\n");
    return e;
}
