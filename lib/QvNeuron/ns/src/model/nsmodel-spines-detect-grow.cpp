#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-detect-grow"

namespace spines_detect_grow {

// A layer being grown: its measures as they are kept in the spine, its voxels and their bounds.
struct Layer {
    NsSpineLayerCopy k;
    std::vector<_NsVoxel*> voxels;
    NsVector3f box_min = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    NsVector3f box_max = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    Layer() { k.floor = -3.4028235e38f; }
};

uint16_t& layerNumber()
{
    static uint16_t n = 0;
    return n;
}

void growBox(Layer& l, const NsVector3f& p) { ns_box_grow(&l.box_min, &l.box_max, &p, 0); }

double extentOf(const NsSpinesRun* run, const Layer& l)
{
    const NsVector3f& s = run->settings->voxel_info.size;
    const double dx = l.box_max.x - l.box_min.x + s.x, dy = l.box_max.y - l.box_min.y + s.y;
    double dz = (l.box_max.z - l.box_min.z + s.z) / run->spines->stretch_factor;
    if (run->use_2d_bbox)
        dz = 0;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool merges(const NsSpineClump* from, const NsSpineClump* into)
{
    return from && into && std::find(into->mergers.begin(), into->mergers.end(), from) != into->mergers.end();
}

NsVector4f centroidOf(const NsSpinesRun* run, const std::vector<_NsVoxel*>& voxels)
{
    double w = 0, x = 0, y = 0, z = 0;
    for (const _NsVoxel* v : voxels) {
        const double k = std::pow(double(v->intensity), 1.5);
        const NsVector3f p = ns_spines_voxel_position(run, v);
        w += k;
        x += k * p.x;
        y += k * p.y;
        z += k * p.z;
    }
    if (w <= 0)
        return {0, 0, 0, 0};
    return {float(x / w), float(y / w), float(z / w), 0};
}

void freeLayers(std::vector<Layer>& layers)
{
    for (Layer& l : layers)
        for (_NsVoxel* v : l.voxels)
            v->flags &= uint16_t(~(NS_SPINE_VOXEL_IN_LAYER | NS_SPINE_VOXEL_IN_FRONTIER));
    layers.clear();
}

// Grows the layers from the maximum; answers whether the last layer was cut off (border or spread).
bool grow(NsSpinesRun* run, _NsVoxel* max, std::vector<Layer>& layers)
{
    const NsVoxelTable* t = &run->spines->voxel_table;
    const NsPoint3s* n26 = ns_voxel_offsets_26();
    const NsSettings* st = run->settings;
    const float tip = ns_spine_voxel(max)->dts;
    bool touched = false, border = false, first = true;
    std::vector<_NsVoxel*> A, B;
    layers.emplace_back();
    layers.back().k.number = ++layerNumber();
    max->flags |= NS_SPINE_VOXEL_IN_LAYER | NS_SPINE_VOXEL_IN_FRONTIER;
    layers.back().voxels.push_back(max);
    A.push_back(max);
    growBox(layers.back(), ns_spines_voxel_position(run, max));
    for (;;) {
        Layer& L = layers.back();
        B.clear();
        for (_NsVoxel* v : A) {
            const NsSpineVoxel* rv = ns_spine_voxel(v);
            for (int i = 0; i < 26; ++i) {
                const int x = v->position.x + n26[i].x, y = v->position.y + n26[i].y;
                if (x < 0 || y < 0 || x >= run->width || y >= run->height)
                    border = true;
                const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(v->position.z + n26[i].z), 0};
                _NsVoxel* n = ns_voxel_table_find(t, &p);
                if (!n)
                    continue;
                const NsSpineVoxel* rn = ns_spine_voxel(n);
                if (rn->clump_id == 0)
                    touched = true;
                if ((n->flags & (NS_SPINE_VOXEL_IN_LAYER | NS_SPINE_VOXEL_IN_FRONTIER)) || rn->dts < L.k.floor || rn->owner)
                    continue;
                if (rn->clump_id == 0 || rn->clump_id == rv->clump_id || (first && touched) || merges(rv->clump, rn->clump)) {
                    n->flags |= NS_SPINE_VOXEL_IN_FRONTIER;
                    B.push_back(n);
                }
            }
        }
        for (_NsVoxel* v : A)
            v->flags &= uint16_t(~NS_SPINE_VOXEL_IN_FRONTIER);
        A.clear();
        if (!B.empty()) {
            if (L.k.floor == -3.4028235e38f) {
                float lowest = FLT_MAX;
                for (_NsVoxel* v : B)
                    lowest = std::min(lowest, ns_spine_voxel(v)->dts);
                L.k.floor = lowest - st->voxel_info.min_size / 20;
            }
            for (_NsVoxel* v : B) {
                v->flags |= NS_SPINE_VOXEL_IN_LAYER;
                L.voxels.push_back(v);
                growBox(L, ns_spines_voxel_position(run, v));
            }
            std::swap(A, B);
            if (extentOf(run, L) > st->spine.max_layer_spread || border) {
                for (_NsVoxel* v : A)
                    v->flags &= uint16_t(~NS_SPINE_VOXEL_IN_FRONTIER);
                return true;
            }
            border = false;
            continue;
        }
        // The layer is complete. A growth that runs out at the image's edge still met the edge on
        // its last expansion: its last layer is cut off there, not a detached tip.
        if (L.voxels.empty())
            return border;
        if (first) {
            const double ext = extentOf(run, L);
            first = ext != 0 && (tip - L.k.floor) / ext <= 2 * run->config.invalid_ratio;
        }
        const uint32_t next = L.k.index + 1;
        std::vector<_NsVoxel*> previous = L.voxels;
        layers.emplace_back();
        layers.back().k.index = next;
        layers.back().k.number = ++layerNumber();
        for (_NsVoxel* v : previous) {
            v->flags |= NS_SPINE_VOXEL_IN_FRONTIER;
            A.push_back(v);
        }
    }
}

void measure(NsSpinesRun* run, std::vector<Layer>& layers, float tip, bool cutOff)
{
    const NsSettings* st = run->settings;
    const float m = st->threshold.multiplier;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer& l = layers[i];
        if (l.voxels.empty()) {
            l.k.spread = l.k.diameter = st->voxel_info.size.x / 10;
            l.k.height = tip;
            l.k.valid = 0;
        } else {
            float lowest = FLT_MAX;
            for (const _NsVoxel* v : l.voxels)
                lowest = std::min(lowest, ns_spine_voxel(v)->dts);
            l.k.floor = lowest;
            l.k.height = tip - lowest;
            l.k.spread = extentOf(run, l);
            l.k.valid = 1;
        }
        if (i + 1 == layers.size() && (l.k.spread >= st->spine.max_layer_spread || cutOff)) {
            l.k.spread = 3.4028234663852886e38;
            l.k.valid = 0;
        }
        if (l.k.valid) {
            l.k.centroid = centroidOf(run, l.voxels);
            const NsVector3f g = {l.k.centroid.x, l.k.centroid.y, l.k.centroid.z};
            float t, c;
            ns_spines_nearest_threshold(run, &g, &t, &c);
            const float level = t - (1 - m) * c;
            l.k.diameter = 0;
            if (level > 0) {
                ns_rayburst_set_threshold(&run->widths, level);
                ns_rayburst_run(&run->widths, &g);
                NsPoint3f centre, a, b;
                float r;
                ns_rayburst_get_result(&run->widths, &centre, &a, &b, &r);
                l.k.diameter = 2 * r;
                if (run->config.save_layers) {
                    const float dz = st->voxel_info.size.z / 10;
                    l.k.width_end_a = {a.x, a.y, a.z - dz, 0};
                    l.k.width_end_b = {b.x, b.y, b.z - dz, 0};
                    l.k.width_mid = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2 - dz, 0};
                }
            }
            if (l.k.diameter < st->voxel_info.size.x / 10)
                l.k.diameter = float(l.k.spread);
        } else {
            l.k.diameter = float(l.k.spread);
        }
    }
    double sn = 0, ss = 0;
    for (Layer& l : layers) {
        sn += double(l.voxels.size());
        ss += l.k.spread;
        l.k.count_share = sn != 0 ? (l.k.index + 1) * double(l.voxels.size()) / sn : 0;
        l.k.spread_share = ss != 0 ? (l.k.index + 1) * l.k.spread / ss : 0;
    }
}

uint32_t decideType(const NsSpinesRun* run, const NsSpineShape& shape, int32_t* neck)
{
    if (shape.shape_type == 0)
        return 0;
    if (ns_spines_classifier_current())
        return shape.shape_type;
    const NsSettings* st = run->settings;
    *neck = 0;
    if (shape.neck_diameter > 0 && shape.head_diameter / shape.neck_diameter >= st->spines.neck_ratio) {
        *neck = 1;
        return shape.head_diameter >= st->spines.mushroom_size ? NS_SPINE_MUSHROOM : NS_SPINE_THIN;
    }
    return shape.length_ratio >= st->spines.thin_ratio ? NS_SPINE_THIN : NS_SPINE_STUBBY;
}

NsVector3f detectUnit(const NsVector3f& v)
{
    const double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return l > 0 ? NsVector3f{float(v.x / l), float(v.y / l), float(v.z / l)} : NsVector3f{0, 0, 0};
}

// Creates the spine from the layers; false (nothing made) when it has no voxel left to own.
NsError create(NsSpinesRun* run, const NsSpineMaximum& mx, std::vector<Layer>& layers, uint32_t type, int32_t neck,
               const NsSpineShape& shape, bool* made)
{
    *made = false;
    uint64_t unowned = 0;
    for (const Layer& l : layers)
        for (const _NsVoxel* v : l.voxels)
            if (!ns_spine_voxel(v)->owner)
                ++unowned;
    // A spine without voxels cannot be measured: it is not made.
    if (unowned == 0)
        return 0;
    auto spine = std::unique_ptr<NsSpine>(new (std::nothrow) NsSpine);
    if (!spine)
        return ns_error_nomem();
    NsSpines* sp = run->spines;
    const NsVoxelInfo& vi = run->settings->voxel_info;
    NsModelLocker lock(run->model);
    try {
        spine->spines = sp;
        spine->type = type;
        spine->seed_voxel = mx.entry;
        spine->stretch_key = mx.stretch_key;
        spine->is_auto = 1;
        spine->id = sp->next_id++;
        NsSpine* s = spine.get();
        for (const Layer& l : layers)
            for (_NsVoxel* v : l.voxels) {
                NsSpineVoxel* r = ns_spine_voxel(v);
                if (r->owner)
                    continue;
                s->voxels.push_back(v);
                r->owner = s;
                const NsVector3f p = ns_spines_voxel_position(run, v);
                ns_box_grow(&s->extent_min, &s->extent_max, &p, 0);
            }
        const Layer& last = layers.back();
        s->is_attached = last.voxels.empty() ? 0 : 1;
        s->base_dts = last.k.floor;
        const Layer& base = last.voxels.empty() && layers.size() > 1 ? layers[layers.size() - 2] : last;
        for (_NsVoxel* v : base.voxels)
            if (ns_spine_voxel(v)->owner == s) {
                ns_spine_voxel(v)->base_distance = 0;
                v->flags |= NS_SPINE_VOXEL_BASE;
            }
        s->shape_type = shape.shape_type;
        s->shape_layer = shape.shape_layer;
        s->has_neck = neck;
        s->head_diameter = shape.head_diameter;
        s->head_layer = shape.head_layer;
        s->neck_diameter = shape.neck_diameter;
        s->neck_layer = shape.neck_layer;
        s->length_ratio = shape.length_ratio;
        s->length = shape.length;
        s->width = shape.width;
        const uint32_t baseLayer = shape.shape_layer;
        if (shape.head_layer < layers.size() && shape.head_layer <= baseLayer && !layers[shape.head_layer].voxels.empty()) {
            const NsVector4f& c = layers[shape.head_layer].k.centroid;
            s->head_center = {c.x, c.y, c.z};
            s->has_head_center = 1;
        }
        if (neck && shape.neck_layer < layers.size() && shape.neck_layer <= baseLayer) {
            const Layer& nl = layers[shape.neck_layer];
            if (!nl.voxels.empty()) {
                s->neck_center = {nl.k.centroid.x, nl.k.centroid.y, nl.k.centroid.z};
                s->has_neck_center = 1;
            } else if (nl.k.index > 0 && !layers[nl.k.index - 1].voxels.empty()) {
                const Layer& pl = layers[nl.k.index - 1];
                const NsVector3f g = {pl.k.centroid.x, pl.k.centroid.y, pl.k.centroid.z};
                NsVector3f C;
                float d;
                if (ns_spines_nearest_point(run, &g, &C, &d)) {
                    const NsVector3f u = detectUnit({C.x - g.x, C.y - g.y, C.z - g.z});
                    const float k = d - 0.5f * pl.k.floor;
                    s->neck_center = {g.x + k * u.x, g.y + k * u.y, g.z + k * u.z};
                    s->has_neck_center = 1;
                }
            }
        }
        s->position = ns_spines_voxel_position(run, mx.entry);
        s->volume = double(s->voxels.size()) * vi.volume;
        if (run->config.save_layers)
            for (const Layer& l : layers) {
                NsSpineLayerCopy c = l.k;
                if (!l.voxels.empty()) {
                    // The voxels' cells: the corner raised by a voxel in y and z (the box spans
                    // -y and -z from it) and each extent grown by a voxel, once.
                    ns_model_box_from_corners(&l.box_min, &l.box_max, &c.bounds);
                    c.bounds.O.y += vi.size.y;
                    c.bounds.O.z += vi.size.z;
                    c.bounds.width += vi.size.x;
                    c.bounds.height += vi.size.y;
                    c.bounds.length += vi.size.z;
                }
                s->layers.push_back(c);
            }
        sp->list.push_back(std::move(spine));
        s->node = std::prev(sp->list.end());
    } catch (const std::bad_alloc&) {
        if (spine)
            for (_NsVoxel* v : spine->voxels)
                ns_spine_voxel(v)->owner = nullptr;
        return ns_error_nomem();
    }
    *made = true;
    return 0;
}

} // namespace spines_detect_grow

using namespace spines_detect_grow;

NsError ns_spines_grow(NsSpinesRun* run)
{
    const NsSettings* st = run->settings;
    ns_progress_set_title(run->progress, "Creating spine events...");
    ns_progress_num_iters(run->progress, run->maxima.size());
    ns_progress_begin(run->progress);
    NsError error = 0;
    std::vector<Layer> layers;
    for (const NsSpineMaximum& mx : run->maxima) {
        ns_progress_next_iter(run->progress);
        NsSpineVoxel* r = ns_spine_voxel(mx.entry);
        if (r->dts * mx.stretch_key > st->spine.max_voxel_distance)
            continue;
        if (ns_progress_cancelled(run->progress))
            break;
        if (r->owner || r->clump_id == 0)
            continue;
        try {
            const bool cutOff = grow(run, mx.entry, layers);
            measure(run, layers, r->dts, cutOff);
            std::vector<NsSpineLayerEntry> profile;
            for (const Layer& l : layers)
                profile.push_back({l.k.height * mx.stretch_key, l.k.spread, l.k.diameter, l.k.count_share, l.k.spread_share,
                                   uint64_t(l.voxels.size())});
            NsSpineShape shape;
            ns_spine_decide_shape(profile.data(), profile.size(), &shape);
            int32_t neck = shape.has_neck;
            const uint32_t type = decideType(run, shape, &neck);
            if (std::FILE* f = run->profiles[std::min<uint32_t>(type, 4)]) {
                for (const Layer& l : layers)
                    std::fprintf(f, "%f ", l.k.diameter >= 3.4028235e38f ? double(st->voxel_info.max_size) * 100.0 : double(l.k.diameter));
                std::fprintf(f, "\n");
            }
            if (type != 0) {
                if (run->config.remove_base_layers && shape.shape_layer + 1 < layers.size()) {
                    for (size_t i = shape.shape_layer + 1; i < layers.size(); ++i)
                        for (_NsVoxel* v : layers[i].voxels)
                            v->flags &= uint16_t(~NS_SPINE_VOXEL_IN_LAYER);
                    layers.resize(shape.shape_layer + 1);
                }
                const Layer& before = layers.size() > 1 ? layers[layers.size() - 2] : layers.back();
                const NsVector3f g = {before.k.centroid.x, before.k.centroid.y, before.k.centroid.z};
                NsVector3f C;
                if (ns_spines_nearest_point(run, &g, &C, nullptr)) {
                    const NsVector3f dir = {g.x - C.x, g.y - C.y, g.z - C.z};
                    auto& lv = layers.back().voxels;
                    for (_NsVoxel* v : lv) {
                        const NsVector3f p = ns_spines_voxel_position(run, v), d = {p.x - C.x, p.y - C.y, p.z - C.z};
                        if (double(ns_vector3f_angle(&d, &dir)) > M_PI / 4)
                            v->flags |= NS_SPINE_VOXEL_OFF_AXIS;
                    }
                    lv.erase(std::remove_if(lv.begin(), lv.end(),
                                            [](_NsVoxel* v) {
                                                if (!(v->flags & NS_SPINE_VOXEL_OFF_AXIS))
                                                    return false;
                                                v->flags &= uint16_t(~NS_SPINE_VOXEL_IN_LAYER);
                                                return true;
                                            }),
                             lv.end());
                }
                uint64_t N = 0;
                for (const Layer& l : layers)
                    N += l.voxels.size();
                const bool attached = !layers.back().voxels.empty();
                if (N >= (attached ? st->spines.min_attached_voxels : st->spines.min_detached_voxels)) {
                    bool made = false;
                    if (ns_error_is_failure(error = create(run, mx, layers, type, neck, shape, &made)))
                        break;
                    if (made && run->config.active_render && run->render)
                        run->render(run->render_data);
                }
            }
        } catch (const std::bad_alloc&) {
            error = ns_error_nomem();
        }
        freeLayers(layers);
        if (ns_error_is_failure(error))
            break;
    }
    freeLayers(layers);
    ns_progress_end(run->progress);
    ns_spines_clumps_free(run);
    return error;
}
