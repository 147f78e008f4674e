#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-zspread.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <new>
#include <string>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines"

namespace spines_detect_run {

struct DetectKey {
    const char* name;
    uint32_t type;
    bool required;
};

const DetectKey kDetectKeys[] = {
    {"invalid_ratio", NS_CONFIG_DB_DOUBLE, true}, {"remove_base_layers", NS_CONFIG_DB_BOOLEAN, true},
    {"enable_merging", NS_CONFIG_DB_BOOLEAN, true}, {"max_octree_recursion", NS_CONFIG_DB_INT, true},
    {"save_layers", NS_CONFIG_DB_BOOLEAN, true}, {"render_layer", NS_CONFIG_DB_INT, true},
    {"cutoff_layer", NS_CONFIG_DB_INT, true}, {"max_count_ratio", NS_CONFIG_DB_DOUBLE, true},
    {"max_spread_ratio", NS_CONFIG_DB_DOUBLE, true}, {"clump_dts_merge", NS_CONFIG_DB_DOUBLE, true},
    {"merge_value", NS_CONFIG_DB_DOUBLE, true}, {"merge_power", NS_CONFIG_DB_DOUBLE, true},
    {"thresh_is_2d", NS_CONFIG_DB_BOOLEAN, true}, {"thresh_aabbox_scalar", NS_CONFIG_DB_DOUBLE, true},
    {"thresh_min_window", NS_CONFIG_DB_INT, true}, {"clump_intensity_merge", NS_CONFIG_DB_DOUBLE, true},
    {"max_declumping_spread", NS_CONFIG_DB_DOUBLE, true}, {"axis_smoothing", NS_CONFIG_DB_INT, true},
    {"clump_merge_by_intensity", NS_CONFIG_DB_BOOLEAN, true}, {"clump_merge_by_dts", NS_CONFIG_DB_BOOLEAN, true},
    {"min_clump_connectivity", NS_CONFIG_DB_DOUBLE, true}, {"max_clump_pinch", NS_CONFIG_DB_DOUBLE, true},
    {"max_clump_dts_range", NS_CONFIG_DB_DOUBLE, true}, {"max_clump_intensity_range", NS_CONFIG_DB_DOUBLE, true},
};

NsVector3f detectSub(const NsVector3f& a, const NsVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double detectLen(const NsVector3f& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

} // namespace spines_detect_run

using namespace spines_detect_run;

NsError ns_spines_config_read(const char* path, NsSpinesConfig* out)
{
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE);
    const char* g = "spines";
    bool ok = path && !ns_error_is_failure(ns_config_db_read(&db, path, nullptr)) && ns_config_db_has_group(&db, g);
    for (const DetectKey& k : kDetectKeys)
        ok = ok && ns_config_db_has_key(&db, g, k.name);
    if (!ok) {
        ns_config_db_destruct(&db);
        return ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE);
    }
    auto d = [&](const char* k) { return ns_config_db_get_double(&db, g, k); };
    auto b = [&](const char* k) { return ns_config_db_get_boolean(&db, g, k); };
    auto i = [&](const char* k) { return ns_config_db_get_int(&db, g, k); };
    auto ob = [&](const char* k, bool dflt) { return ns_config_db_has_key(&db, g, k) ? b(k) : dflt; };
    NsSpinesConfig c;
    c.invalid_ratio = d("invalid_ratio");
    c.remove_base_layers = b("remove_base_layers");
    c.enable_merging = b("enable_merging");
    c.max_octree_recursion = i("max_octree_recursion");
    c.save_layers = b("save_layers");
    c.render_layer = i("render_layer");
    c.cutoff_layer = i("cutoff_layer");
    c.max_count_ratio = d("max_count_ratio");
    c.max_spread_ratio = d("max_spread_ratio");
    c.clump_dts_merge = float(d("clump_dts_merge"));
    c.merge_value = float(d("merge_value"));
    c.merge_power = float(d("merge_power"));
    c.thresh_is_2d = b("thresh_is_2d");
    c.thresh_aabbox_scalar = float(d("thresh_aabbox_scalar"));
    c.thresh_min_window = i("thresh_min_window");
    c.clump_intensity_merge = float(d("clump_intensity_merge"));
    c.max_declumping_spread = float(d("max_declumping_spread"));
    c.axis_smoothing = i("axis_smoothing");
    c.clump_merge_by_intensity = b("clump_merge_by_intensity");
    c.clump_merge_by_dts = b("clump_merge_by_dts");
    c.min_clump_connectivity = d("min_clump_connectivity");
    c.max_clump_pinch = d("max_clump_pinch");
    c.max_clump_dts_range = d("max_clump_dts_range");
    c.max_clump_intensity_range = d("max_clump_intensity_range");
    c.do_file = ob("do_file", false);
    c.active_render = ob("active_render", true);
    c.do_additional_graphics = ob("do_additional_graphics", false);
    c.optimize_isodata = ob("optimize_isodata", true);
    c.flatten_isodata = ob("flatten_isodata", true);
    c.do_edge_thresholds = ob("do_edge_thresholds", false);
    ns_config_db_destruct(&db);
    *out = c;
    return 0;
}

void ns_spine_set_xyplane_angle(NsSpine* s)
{
    const NsVector3f d = detectSub(s->position, s->attach_point), z = {0, 0, 1};
    s->xyplane_angle = double(ns_vector3f_angle(&d, &z)) * 57.29577951308232 - 90.0;
}

bool ns_model_spines_any_bad_angle(const NsModel* model)
{
    if (!model->spines)
        return false;
    for (const auto& s : model->spines->list)
        if (s->xyplane_angle < -90.0 || s->xyplane_angle > 90.0)
            return true;
    return false;
}

namespace spines_detect_run {

NsError buildOctree(NsSpinesRun* run, uint64_t depth)
{
    const NsSettings* st = run->settings;
    ns_progress_set_title(run->progress, "Building Octree...");
    run->spines->edge_margin = st->spine.max_voxel_distance;
    run->spines->voxel_size = st->voxel_info.size;
    const NsError e = ns_model_build_edge_octree(run->model, 0, depth, 32, ns_spines_octree_edge_test, run->progress,
                                                 2.0 * st->spine.max_voxel_distance, 4.0 * st->voxel_info.max_size);
    ns_progress_end(run->progress);
    return e;
}

int burstVoxel(void* user, int16_t x, int16_t y, int16_t z, uint64_t* value)
{
    auto* s = static_cast<NsSpine*>(user);
    if (!s || !s->spines)
        return 0;
    const NsPoint3s p = {x, y, z, 0};
    const _NsVoxel* e = ns_voxel_table_find(&s->spines->voxel_table, &p);
    if (!e || ns_spine_voxel(e)->owner != s)
        return 0;
    *value = ns_spine_voxel(e)->value;
    return 1;
}

_NsVoxel* neighbourOf(const NsSpinesRun* run, const _NsVoxel* v, int i)
{
    const NsPoint3s o = ns_voxel_offsets_26()[i];
    const NsPoint3s p = {int16_t(v->position.x + o.x), int16_t(v->position.y + o.y), int16_t(v->position.z + o.z), 0};
    return ns_voxel_table_find(&run->spines->voxel_table, &p);
}

double step(const NsSpinesRun* run, const _NsVoxel* a, const _NsVoxel* b, bool scaled)
{
    NsVector3f d = detectSub(ns_spines_voxel_position(run, a), ns_spines_voxel_position(run, b));
    if (scaled)
        d.z *= run->z_scale;
    return detectLen(d);
}

// Breadth waves from the queued voxels over the spine's voxels: each unfinalised neighbour is
// relaxed by `relax` and queued once into the next wave. With `fromFinal`, each wave after the
// first is first relaxed from its finalised neighbours, its own voxels among them: a voxel whose
// short way in arrives through a voxel of its own wave (one step more, but shorter) takes it, so
// the path lengths follow the shortest paths rather than the fewest steps. The first wave (the
// base) is left as it is, as its voxels start the paths.
template <typename Relax>
void waves(const NsSpinesRun* run, NsSpine* s, std::vector<_NsVoxel*> current, Relax&& relax, bool fromFinal = false)
{
    std::vector<_NsVoxel*> next;
    bool first = true;
    while (!current.empty()) {
        if (fromFinal && !first)
            for (_NsVoxel* w : current)
                for (int i = 25; i >= 0; --i) {
                    _NsVoxel* n = neighbourOf(run, w, i);
                    if (n && ns_spine_voxel(n)->owner == s && (n->flags & NS_SPINE_VOXEL_FINAL))
                        relax(w, n);
                }
        first = false;
        for (_NsVoxel* v : current)
            for (int i = 25; i >= 0; --i) {
                _NsVoxel* u = neighbourOf(run, v, i);
                if (!u || ns_spine_voxel(u)->owner != s || (u->flags & NS_SPINE_VOXEL_FINAL))
                    continue;
                relax(u, v);
                if (!(u->flags & NS_SPINE_VOXEL_QUEUED)) {
                    u->flags |= NS_SPINE_VOXEL_QUEUED;
                    next.push_back(u);
                }
            }
        for (_NsVoxel* v : next)
            v->flags |= NS_SPINE_VOXEL_FINAL;
        current.swap(next);
        next.clear();
    }
}

} // namespace spines_detect_run

void ns_spines_find_axis(NsSpinesRun* run, NsSpine* s)
{
    constexpr uint16_t marks = NS_SPINE_VOXEL_FINAL | NS_SPINE_VOXEL_QUEUED;
    std::vector<_NsVoxel*> start;
    // Distance to the spine's boundary.
    for (_NsVoxel* v : s->voxels) {
        v->flags &= uint16_t(~marks);
        NsSpineVoxel* r = ns_spine_voxel(v);
        for (int i = 25; i >= 0; --i) {
            const NsPoint3s o = ns_voxel_offsets_26()[i];
            const int x = v->position.x + o.x, y = v->position.y + o.y, z = v->position.z + o.z;
            if (x < 0 || y < 0 || z < 0 || x >= run->width || y >= run->height || z >= run->length)
                continue;
            const _NsVoxel* n = neighbourOf(run, v, i);
            if (n && (ns_spine_voxel(n)->clump_id == 0 || ns_spine_voxel(n)->clump_id == r->clump_id))
                continue;
            const float d = float(n ? step(run, n, v, false) : detectLen({float(o.x) * run->settings->voxel_info.size.x,
                                                                   float(o.y) * run->settings->voxel_info.size.y,
                                                                   float(o.z) * run->settings->voxel_info.size.z}));
            if (r->boundary_distance < 0 || r->boundary_distance > d)
                r->boundary_distance = d;
        }
        if (r->boundary_distance >= 0) {
            v->flags |= marks;
            start.push_back(v);
        }
    }
    waves(run, s, start, [&](_NsVoxel* u, _NsVoxel* v) {
        NsSpineVoxel* ru = ns_spine_voxel(u);
        const float d = float(step(run, u, v, false)) + ns_spine_voxel(v)->boundary_distance;
        if (ru->boundary_distance < 0 || ru->boundary_distance > d)
            ru->boundary_distance = d;
    });
    // Pass 2, the plain path from the base: its far end is the spine's tip.
    auto fromBase = [&](bool centred) {
        start.clear();
        for (_NsVoxel* v : s->voxels) {
            NsSpineVoxel* r = ns_spine_voxel(v);
            v->flags &= uint16_t(~marks);
            if (centred) {
                r->path_cost = 0;
                r->predecessor = nullptr;
                r->base_distance = (v->flags & NS_SPINE_VOXEL_BASE) ? 0.0f : -1.0f;
            }
            if (r->base_distance >= 0 && (!centred || (v->flags & NS_SPINE_VOXEL_BASE))) {
                v->flags |= marks;
                start.push_back(v);
            }
        }
        waves(run, s, start, [&](_NsVoxel* u, _NsVoxel* v) {
            NsSpineVoxel *ru = ns_spine_voxel(u), *rv = ns_spine_voxel(v);
            const double L = step(run, u, v, true);
            const double through = double(ru->boundary_distance) + rv->boundary_distance;
            const float cost = float(rv->path_cost + L + (centred && through > 0 ? L / through : 0.0));
            if (ru->path_cost == 0 || ru->path_cost > cost) {
                ru->path_cost = cost;
                ru->base_distance = float(rv->base_distance + L);
                ru->predecessor = v;
            }
        }, true);
    };
    fromBase(false);
    _NsVoxel* far = nullptr;
    for (_NsVoxel* v : s->voxels)
        if (!far || ns_spine_voxel(v)->base_distance > ns_spine_voxel(far)->base_distance)
            far = v;
    // Pass 3, the path through the middle of the spine, cheaper far from its boundary.
    fromBase(true);
    s->axis_points.clear();
    if (!far)
        return;
    s->max_dts_point = ns_spines_voxel_position(run, far);
    s->max_dts_voxel = far;
    for (_NsVoxel* v = far; v; v = ns_spine_voxel(v)->predecessor) {
        s->axis_points.push_back(ns_spines_voxel_position(run, v));
        if (s->axis_points.size() > s->voxels.size())
            break;
    }
    for (int round = 0; round < run->config.axis_smoothing; ++round)
        for (size_t i = 1; i + 1 < s->axis_points.size(); ++i) {
            const NsVector3f &p = s->axis_points[i - 1], &n = s->axis_points[i + 1];
            NsVector3f& c = s->axis_points[i];
            c = {(p.x + n.x + 2 * c.x) * 0.25f, (p.y + n.y + 2 * c.y) * 0.25f, (p.z + n.z + 2 * c.z) * 0.25f};
        }
}

namespace spines_detect_run {

void surface(NsSpinesRun* run, NsSpine* s, std::vector<NsPoint3f>& ends, std::vector<NsPoint3f>& samples)
{
    const NsSettings* st = run->settings;
    s->volume = s->surface_area = 0;
    s->stretch_factor = run->spines->stretch_factor;
    s->spines = run->spines;
    NsRayburst* rb = &run->surface;
    ns_rayburst_set_user_data(rb, s);
    float t, c;
    ns_spines_nearest_threshold(run, &s->position, &t, &c);
    const float level = t - (1 - st->threshold.multiplier) * c;
    ns_rayburst_set_threshold(rb, level);
    s->threshold = level > 0 ? uint64_t(level) : 0;
    ns_rayburst_run(rb, &s->ray_origin);
    ns_rayburst_compute_volume_and_surface(rb, s->stretch_factor);
    s->volume = ns_rayburst_volume(rb);
    s->surface_area = ns_rayburst_surface_area(rb);
    s->ray_directions = rb->directions;
    s->ray_count = rb->num_rays;
    s->ray_triangles = rb->triangles;
    s->triangle_count = rb->num_triangles;
    s->ray_distances.assign(rb->num_rays, 0);
    ns_rayburst_lengths(rb, 2, s->ray_distances.data());
    s->attach_sa = 0;
    s->ray_flags.assign((rb->num_rays + 7) / 8, 0);
    const NsVoxelInfo& vi = st->voxel_info;
    // Where each ray stopped in the image decides whether it ends on the attachment; the z stretch
    // only reshapes the triangles whose areas are summed.
    ns_rayburst_samples(rb, 1, samples.data());
    for (uint64_t i = 0; i < rb->num_rays; ++i) {
        const NsVector3f& d = rb->directions[i];
        const float l = s->ray_distances[i];
        ends[i] = {s->ray_origin.x + l * d.x, s->ray_origin.y + l * d.y, s->ray_origin.z + l * d.z / s->stretch_factor};
        const NsPoint3f& E = samples[i];
        if (!(E.x > 0 && E.y > 0 && E.z > 0))
            continue;
        const NsPoint3s V = {int16_t(std::floor(E.x * vi.one_over_size.x + 0.5f)), int16_t(std::floor(E.y * vi.one_over_size.y + 0.5f)),
                             int16_t(std::floor(E.z * vi.one_over_size.z + 0.5f)), 0};
        bool bright = true;
        for (int k = 0; k < 6 && bright; ++k) {
            const NsPoint3s o = ns_voxel_offsets_6()[k];
            const int x = V.x + o.x, y = V.y + o.y, z = V.z + o.z;
            bright = x >= 0 && y >= 0 && z >= 0 && x < run->width && y < run->height && z < run->length &&
                     ns_voxel_get(&run->voxels, x, y, z) >= s->threshold;
        }
        const _NsVoxel* e = bright ? ns_voxel_table_find(&run->spines->voxel_table, &V) : nullptr;
        if (e && std::fabs(s->min_dts - ns_spine_voxel(e)->dts) <= 2.0f * vi.max_size)
            s->ray_flags[i / 8] |= uint8_t(1u << (i % 8));
    }
    double any = 0, all = 0;
    for (uint64_t k = 0; k < rb->num_triangles; ++k) {
        const uint16_t* tri = rb->triangles + 3 * k;
        const NsPoint3f &a = ends[tri[0]], &b = ends[tri[1]], &c3 = ends[tri[2]];
        const NsVector3f u = detectSub(b, a), w = detectSub(c3, a);
        const NsVector3f x = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double area = 0.5 * detectLen(x);
        int n = 0;
        for (int j = 0; j < 3; ++j)
            n += (s->ray_flags[tri[j] / 8] >> (tri[j] % 8)) & 1;
        if (n > 0)
            any += area;
        if (n == 3)
            all += area;
    }
    s->attach_sa = 0.5 * (any + all);
    s->non_attach_sa = s->surface_area - s->attach_sa;
    s->voxel_volume = double(s->voxels.size()) * vi.volume;
}

} // namespace spines_detect_run

NsError ns_spines_measure(NsSpinesRun* run)
{
    NsSpines* sp = run->spines;
    auto fresh = [&](NsSpine& s) { return !s.is_analyzed && !s.voxels.empty(); };
    ns_progress_set_title(run->progress, "Analyzing spine shapes...");
    ns_progress_begin(run->progress);
    for (auto& p : sp->list) {
        if (ns_progress_cancelled(run->progress))
            return 0;
        NsSpine& s = *p;
        if (!fresh(s))
            continue;
        s.min_dts = FLT_MAX;
        s.peak_dts = -FLT_MAX;
        for (_NsVoxel* v : s.voxels) {
            const float d = ns_spine_voxel(v)->dts;
            if (d < s.min_dts) {
                s.min_dts = d;
                s.min_dts_voxel = v;
            }
            if (d > s.peak_dts) {
                s.peak_dts = d;
                s.max_dts_voxel = v;
            }
        }
        s.max_dts_point = ns_spines_voxel_position(run, s.max_dts_voxel);
        s.min_dts_point = ns_spines_voxel_position(run, s.min_dts_voxel);
        const float cut = s.min_dts + 0.2f * (s.peak_dts - s.min_dts);
        double w[2] = {0, 0}, x[2][3] = {{0, 0, 0}, {0, 0, 0}};
        for (_NsVoxel* v : s.voxels) {
            const double k = std::pow(double(v->intensity), 1.5);
            const NsVector3f q = ns_spines_voxel_position(run, v);
            const float d = ns_spine_voxel(v)->dts;
            for (int side = 0; side < 2; ++side)
                if (side == 0 ? d >= cut : d <= cut) {
                    w[side] += k;
                    x[side][0] += k * q.x;
                    x[side][1] += k * q.y;
                    x[side][2] += k * q.z;
                }
        }
        if (w[0] > 0)
            s.position = {float(x[0][0] / w[0]), float(x[0][1] / w[0]), float(x[0][2] / w[0])};
        if (w[1] > 0)
            s.center = {float(x[1][0] / w[1]), float(x[1][1] / w[1]), float(x[1][2] / w[1])};
        s.ray_origin = s.position;
        const double a = s.min_dts * s.stretch_key, b = s.peak_dts * s.stretch_key, h = (b - a) * 0.5;
        s.max_dts = float(a + h + h / sp->stretch_factor);
    }
    ns_progress_end(run->progress);
    ns_println("** spine analysis BEFORE rayburst's took %f seconds.", ns_clock_elapsed(ns_clock_microseconds(), run->start));
    ns_println("\n\nattachment surface area scalar = %f\n", 2.0);

    ns_progress_set_title(run->progress, "Creating spine surfaces...");
    ns_progress_num_iters(run->progress, sp->list.size());
    ns_progress_begin(run->progress);
    try {
        std::vector<NsPoint3f> ends(run->surface.num_rays), samples(run->surface.num_rays);
        for (auto& p : sp->list) {
            if (ns_progress_cancelled(run->progress))
                break;
            if (fresh(*p))
                surface(run, p.get(), ends, samples);
            ns_progress_next_iter(run->progress);
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_progress_end(run->progress);
    ns_println("** spine analysis AFTER rayburst's took %f seconds.", ns_clock_elapsed(ns_clock_microseconds(), run->start));
    if (ns_progress_cancelled(run->progress))
        return 0;
    for (auto& p : sp->list)
        if (fresh(*p)) {
            const NsPoint3d c = {p->position.x, p->position.y, p->position.z};
            ns_model_cube_from_center(&c, 0.15, &p->bounds);
        }

    ns_progress_set_title(run->progress, "Finding spine axes...");
    ns_progress_num_iters(run->progress, sp->list.size());
    ns_progress_begin(run->progress);
    bool cancelled = false;
    try {
        for (auto& p : sp->list) {
            if ((cancelled = ns_progress_cancelled(run->progress)))
                break;
            if (fresh(*p))
                ns_spines_find_axis(run, p.get());
            ns_progress_next_iter(run->progress);
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_progress_end(run->progress);

    ns_progress_set_title(run->progress, "Calculating spine attachments...");
    ns_progress_begin(run->progress);
    for (auto& p : sp->list) {
        if (cancelled || ns_progress_cancelled(run->progress))
            break;
        NsSpine& s = *p;
        if (!fresh(s))
            continue;
        const NsVector3f Q = s.axis_points.empty() ? s.position : s.axis_points.back();
        NsVector3f C;
        const NsModelEdgeLink* edge = nullptr;
        // A query that could not allocate is a failed run, not a spine without a dendrite near it:
        // the end step then removes the region's partial spines.
        NsError failure = 0;
        if (!ns_spines_nearest(run, &Q, &C, nullptr, nullptr, nullptr, nullptr, &edge, nullptr, &failure)) {
            if (ns_error_is_failure(failure))
                return failure;
            continue;
        }
        s.attach_point = C;
        s.section_number = edge->data.section;
        s.branch_order = edge->data.order;
        s.section_length = ns_model_section_length(run->model, edge->data.section);
        const NsVector3f u = detectSub(s.attach_point, s.max_dts_point);
        const double l = detectLen(u);
        if (l > 0) {
            s.axis_end = {float(s.max_dts_point.x + s.peak_dts * u.x / l), float(s.max_dts_point.y + s.peak_dts * u.y / l),
                          float(s.max_dts_point.z + s.peak_dts * u.z / l)};
            const NsVector3f a = detectSub(s.axis_end, s.max_dts_point);
            const double al = detectLen(a);
            s.axis = al > 0 ? NsVector3f{float(a.x / al), float(a.y / al), float(a.z / al)} : NsVector3f{0, 0, 0};
        }
    }
    ns_progress_end(run->progress);
    for (auto& p : sp->list)
        if (fresh(*p))
            ns_spine_set_xyplane_angle(p.get());
    if (ns_progress_cancelled(run->progress))
        return 0;
    if (NsSpinesClassifier* c = ns_spines_classifier_current())
        return ns_model_spines_classify(run->model, c, run->progress);
    return 0;
}

NsError ns_model_spines_repair_angles(NsModel* model, const NsSettings* settings, NsProgress* progress)
{
    NsSpinesRun run;
    run.model = model;
    run.spines = model->spines;
    run.settings = settings;
    run.progress = progress;
    NsError e = buildOctree(&run, 5);
    if (ns_error_is_failure(e))
        return e;
    for (auto& p : model->spines->list) {
        NsSpine& s = *p;
        if (!(s.xyplane_angle < -90.0 || s.xyplane_angle > 90.0))
            continue;
        // A spine in a part of the octree that holds no dendrite keeps its attachment point and
        // takes its angle from it, so it has an angle in range from then on.
        NsVector3f C;
        uint64_t leaves = 0;
        if (ns_spines_nearest(&run, &s.position, &C, nullptr, nullptr, nullptr, nullptr, nullptr, &leaves, &e))
            s.attach_point = C;
        if (ns_error_is_failure(e)) {
            ns_octree_clear(&model->edge_octree);
            return e;
        }
        if (leaves > 0)
            ns_spine_set_xyplane_angle(&s);
    }
    ns_octree_clear(&model->edge_octree);
    return 0;
}

namespace spines_detect_run {

void forgetVoxels(NsSpines* sp)
{
    for (auto& s : sp->list) {
        s->voxels.clear();
        s->layers.clear();
        s->seed_voxel = s->max_dts_voxel = s->min_dts_voxel = nullptr;
    }
}

void openProfiles(NsSpinesRun* run, const char* folder)
{
    static const char* const names[] = {"ns-profiles-invalid.txt", "ns-profiles-stubby.txt", "ns-profiles-thin.txt",
                                        "ns-profiles-mushroom.txt", "ns-profiles-other.txt"};
    if (!run->config.do_file || !folder || !*folder)
        return;
    for (int i = 0; i < 5; ++i)
        run->profiles[i] = std::fopen((std::string(folder) + "/" + names[i]).c_str(), "w");
}

void closeProfiles(NsSpinesRun* run)
{
    for (std::FILE*& f : run->profiles)
        if (f) {
            std::fclose(f);
            f = nullptr;
        }
}

NsError stages(NsSpinesRun* run, const char* profile_folder)
{
    NsModel* model = run->model;
    NsSpines* sp = run->spines;
    const NsSettings* st = run->settings;
    const NsSpinesConfig& c = run->config;
    auto cancelled = [&] { return ns_progress_cancelled(run->progress); };
    if (st->spines.z_spread_automated) {
        float divisor = 1.0f;
        ns_model_compute_z_spread_divisor(model, st, run->image, run->roi, c.thresh_is_2d, c.thresh_min_window, &divisor,
                                          run->progress, c.thresh_aabbox_scalar);
        sp->stretch_factor = divisor;
        if (run->settings_out)
            run->settings_out->spines.z_spread_divisor = divisor;
    } else {
        sp->stretch_factor = st->spines.z_spread_divisor;
    }
    ns_println("spines->stretch_factor = %f", double(sp->stretch_factor));
    if (cancelled())
        return 0;
    NsError e = ns_model_establish_thresholds(st, run->image, run->roi, c.thresh_is_2d, c.thresh_min_window,
                                              c.thresh_aabbox_scalar, model, run->progress);
    if (ns_error_is_failure(e) || cancelled())
        return e;
    if (c.do_edge_thresholds && (ns_error_is_failure(e = ns_spines_edge_thresholds(run)) || cancelled()))
        return e;
    if (ns_error_is_failure(e = ns_model_section(model, NS_MODEL_SECTIONING_DEPTH_FIRST, run->progress)) ||
        ns_error_is_failure(e = ns_model_calc_section_lengths(model)))
        return e;
    // The depth limit as configured, 0 keeping the whole model in one leaf (one level for every
    // leaf's threshold); a negative one counts as 0 rather than lifting the limit altogether.
    if (ns_error_is_failure(e = buildOctree(run, uint64_t(std::max(0, c.max_octree_recursion)))) || cancelled())
        return e;
    ns_model_octree_leaf_thresholds(model, st, c.do_edge_thresholds);
    ns_progress_set_title(run->progress, "Finding spine voxels...");
    if (ns_error_is_failure(e = ns_spines_find_voxels(run, model->edge_octree.root)))
        return e;
    ns_println("\n# of voxels in spines->voxel_table = %llu", static_cast<unsigned long long>(sp->voxel_table.count));
    ns_println("%s", "");
    if (cancelled())
        return 0;
    if (ns_error_is_failure(e = ns_spines_find_maxima(run)) || cancelled())
        return e;
    ns_spines_make_colors();
    if (ns_error_is_failure(e = ns_spines_clump_dts_pass(run)) || ns_error_is_failure(e = ns_spines_clump_intensity_pass(run)) ||
        cancelled())
        return e;
    openProfiles(run, profile_folder);
    e = ns_spines_grow(run);
    closeProfiles(run);
    if (ns_error_is_failure(e) || cancelled())
        return e;
    return ns_spines_measure(run);
}

} // namespace spines_detect_run

NsError ns_model_spines_analyze(NsModel* model, NsSettings* settings, const NsImage* image, const NsBox3s* roi,
                                uint32_t interp_type, bool use_2d_bbox, double average_intensity, uint32_t kernel_type,
                                NsProgress* progress, void (*render)(void*), void* render_data, bool keep_voxels, const char* config_file,
                                int32_t residual_smear_type, const char* profile_folder)
{
    ns_log_entry(1,
                 NS_MODULE "::__FUNCTION__( model=\"%s\", settings=%p, image=%p, roi=%p, pixel_proc_db=%p, interp_type=\"%s\", "
                           "use_2d_bbox=%d, average_intensity=%f, kernel_type=\"%s\", progress=%p, render_func=%p, "
                           "keep_voxels=%d, config_file=\"%s\", residual_smear_type=\"%s\" )",
                 model->name.c_str(), static_cast<const void*>(settings), static_cast<const void*>(image),
                 static_cast<const void*>(roi), static_cast<const void*>(nullptr), ns_rayburst_interp_type_to_string(interp_type),
                 int(use_2d_bbox), average_intensity, ns_rayburst_kernel_type_to_string(kernel_type),
                 static_cast<const void*>(progress), reinterpret_cast<const void*>(render), int(keep_voxels),
                 config_file ? config_file : "", ns_settings_residual_smear_type_name(residual_smear_type));
    // The configuration is checked before anything of the model is touched.
    auto run = std::make_unique<NsSpinesRun>();
    NsError error = ns_spines_config_read(config_file, &run->config);
    if (ns_error_is_failure(error)) {
        ns_println("MUST SPECIFY SPINE CONSTANTS IN CONFIGURATION FILE!!!");
        return error;
    }
    NsSpines* sp = model->spines;
    run->spines = sp;
    ns_spines_voxel_table_own(run.get());
    forgetVoxels(sp);
    ns_model_clear_spines(model, &settings->voxel_info.size, roi);
    const NsSpinesConfig& c = run->config;
    NsSpineClassConstants& k = *ns_spine_class_constants();
    k.thin_ratio = settings->spines.thin_ratio;
    k.neck_ratio = settings->spines.neck_ratio;
    k.mushroom_size = settings->spines.mushroom_size;
    k.elim_height = settings->spine.elim_height;
    k.invalid_ratio = c.invalid_ratio;
    k.max_count_ratio = c.max_count_ratio;
    k.max_spread_ratio = c.max_spread_ratio;
    sp->use_edge_values = c.do_edge_thresholds;
    sp->merge_value = c.merge_value;
    sp->merge_power = c.merge_power;
    sp->render_layer = c.render_layer;
    sp->cutoff_layer = c.cutoff_layer;
    auto tf = [](bool b) { return b ? "true" : "false"; };
    ns_println("thin_ratio                = %f", k.thin_ratio);
    ns_println("invalid_ratio             = %f", k.invalid_ratio);
    ns_println("neck_ratio                = %f", k.neck_ratio);
    ns_println("mushroom_size             = %f", k.mushroom_size);
    ns_println("remove_base_layers        = %d", int(c.remove_base_layers));
    ns_println("enable_merging            = %d", int(c.enable_merging));
    ns_println("max_octree_recursion      = %llu", static_cast<unsigned long long>(c.max_octree_recursion));
    ns_println("save_layers               = %d", int(c.save_layers));
    ns_println("render_layer              = %d", c.render_layer);
    ns_println("cutoff_layer              = %d", c.cutoff_layer);
    ns_println("max_count_ratio           = %f", c.max_count_ratio);
    ns_println("max_spread_ratio          = %f", c.max_spread_ratio);
    ns_println("merge_value               = %f", double(c.merge_value));
    ns_println("merge_power               = %f", double(c.merge_power));
    ns_println("active_render             = %d", int(c.active_render));
    ns_println("do_additional_graphics    = %d", int(c.do_additional_graphics));
    ns_println("use_2d_sampling           = %s", tf(c.thresh_is_2d));
    ns_println("aabbox_scalar             = %f", double(c.thresh_aabbox_scalar));
    ns_println("min_window                = %d", c.thresh_min_window);
    ns_println("optimize_isodata          = %s", tf(c.optimize_isodata));
    ns_println("flatten_isodata           = %s", tf(c.flatten_isodata));
    ns_println("clump_intensity_merge     = %f", double(c.clump_intensity_merge));
    ns_println("clump_dts_merge           = %f", double(c.clump_dts_merge));
    ns_println("max_declumping_spread     = %f", double(c.max_declumping_spread));
    ns_println("axis_smoothing            = %d", c.axis_smoothing);
    ns_println("do_edge_thresholds        = %s", tf(c.do_edge_thresholds));
    ns_println("clump_merge_by_intensity  = %d", int(c.clump_merge_by_intensity));
    ns_println("clump_merge_by_dts        = %d", int(c.clump_merge_by_dts));
    ns_println("min_clump_connectivity    = %f", c.min_clump_connectivity);
    ns_println("max_clump_pinch           = %f", c.max_clump_pinch);
    ns_println("max_clump_dts_range       = %f", c.max_clump_dts_range);
    ns_println("max_clump_intensity_range = %f", c.max_clump_intensity_range);
    ns_println("interp type       = %d", int(interp_type));
    ns_println("use_2d_bbox       = %d", int(use_2d_bbox));
    ns_println("average_intensity = %f", average_intensity);
    ns_println("multiplier        = %f", double(settings->threshold.multiplier));

    run->model = model;
    run->spines = sp;
    run->settings = settings;
    run->settings_out = settings;
    run->image = image;
    run->roi = roi;
    run->progress = progress;
    run->render = render;
    run->render_data = render_data;
    run->use_2d_bbox = use_2d_bbox;
    run->z_scale = 1.0f / ns_settings_residual_smear_factor(residual_smear_type);
    if (!std::isfinite(run->z_scale) || run->z_scale <= 0)
        run->z_scale = 1.0f;
    if (ns_error_is_failure(error = ns_rayburst_construct(&run->surface, kernel_type, 0, interp_type, image,
                                                          &settings->voxel_info, burstVoxel)))
        return error;
    if (ns_error_is_failure(error = ns_rayburst_construct(&run->widths, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1,
                                                          NS_RAYBURST_INTERP_BILINEAR, image, &settings->voxel_info, nullptr))) {
        ns_rayburst_destruct(&run->surface);
        return error;
    }
    run->width = int32_t(ns_image_width(image));
    run->height = int32_t(ns_image_height(image));
    run->length = int32_t(ns_image_length(image));
    if (ns_error_is_failure(error = ns_voxel_buffer_init(&run->voxels, image)) ||
        ns_error_is_failure(error = ns_voxel_table_set_dimensions(&sp->voxel_table, run->width, run->height, run->length))) {
        ns_rayburst_destruct(&run->widths);
        ns_rayburst_destruct(&run->surface);
        return error;
    }
    sp->is_running = 1;
    if (render)
        render(render_data);
    run->start = ns_clock_microseconds();
    const uint32_t sectioning = model->sectioning_type;
    model->thresholds_set = 0;

    error = stages(run.get(), profile_folder);

    ns_spines_clumps_free(run.get());
    if (ns_error_is_failure(error))
        ns_model_clear_spines(model, &settings->voxel_info.size, roi);
    if (sectioning != NS_MODEL_SECTIONING_DEPTH_FIRST) {
        const NsError restored = ns_model_section(model, sectioning, progress);
        // The run's own failure is what the caller must see.
        if (!ns_error_is_failure(error))
            error = restored;
    }
    {
        NsModelLocker lock(model);
        if (keep_voxels) {
            ns_spines_voxel_normals(run.get());
        } else {
            ns_println("Deleting voxels...");
            forgetVoxels(sp);
            ns_voxel_table_clear(&sp->voxel_table);
        }
        for (auto& s : sp->list)
            s->is_analyzed = 1;
    }
    ns_println("THRESH_COUNT = %u", model->thresholds_set);
    model->thresholds_set = 0;
    run->maxima.clear();
    ns_rayburst_destruct(&run->widths);
    ns_rayburst_destruct(&run->surface);
    sp->is_running = 0;
    ns_println("** spine analysis took %f seconds.", ns_clock_elapsed(ns_clock_microseconds(), run->start));
    return error;
}
