#include "lib/QvNeuron/ns/src/image/nsrayburst.h"

#include <algorithm>
#include <tbb/parallel_for.h>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsrayburst"

namespace {

struct DirectionSet {
    std::vector<NsVector3f> directions;
    std::vector<uint16_t> triangles;
};

// Index by kernel type; types without a set stay empty.
DirectionSet directionSets[8];
std::once_flag directionSetsOnce;
NsError directionSetsError = 0;

const char* const kKernelNames[10] = {"3D-radius-64",   "2D-radius-64",     "2D-surface-64",     "3D-surface-42",
                                      "3D-surface-162", "3D-surface-2562", "3D-surface-10242", "2D-single",
                                      "3D-target",      nullptr};
const uint64_t kKernelDirections[8] = {0, 64, 64, 64, 42, 162, 2562, 10242};
const uint64_t kKernelTriangles[8] = {0, 0, 0, 0, 80, 320, 5120, 20480};

inline float rayInvSqrt(float x)
{
    const float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

struct GeodesicBuilder {
    std::vector<NsVector3f>* vertices;
    std::vector<uint16_t>* triangles;
    // The vertices by the cell of a grid of 1/4096 they lie in, far wider than the tolerance of a
    // match: a vertex within it of another lies in the same cell or a neighbouring one. Searched
    // through the whole list, the 10,242 directions took 30,000 scans of up to 10,000 vertices.
    std::unordered_map<uint64_t, std::vector<uint16_t>> cells;

    static int64_t cellOf(float c) { return int64_t(std::floor(double(c) * 4096.0)); }
    static uint64_t keyOf(int64_t x, int64_t y, int64_t z)
    {
        // Coordinates of unit vectors: cells -4096 ... 4096, 14 bits each once offset.
        return uint64_t(x + 8192) << 28 | uint64_t(y + 8192) << 14 | uint64_t(z + 8192);
    }

    // The first vertex (the lowest index) within 1e-5 of `v` on every axis, or `v` added.
    uint16_t find(const NsVector3f& v)
    {
        const int64_t cx = cellOf(v.x), cy = cellOf(v.y), cz = cellOf(v.z);
        size_t first = vertices->size();
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto cell = cells.find(keyOf(cx + dx, cy + dy, cz + dz));
                    if (cell == cells.end())
                        continue;
                    for (const uint16_t i : cell->second) {
                        const NsVector3f& w = (*vertices)[i];
                        if (i < first && std::fabs(w.x - v.x) <= 1e-5f && std::fabs(w.y - v.y) <= 1e-5f &&
                            std::fabs(w.z - v.z) <= 1e-5f)
                            first = i;
                    }
                }
        if (first < vertices->size())
            return uint16_t(first);
        vertices->push_back(v);
        const uint16_t added = uint16_t(vertices->size() - 1);
        cells[keyOf(cx, cy, cz)].push_back(added);
        return added;
    }

    uint16_t midpoint(uint16_t a, uint16_t b)
    {
        const NsVector3f& p = (*vertices)[a];
        const NsVector3f& q = (*vertices)[b];
        NsVector3f m = {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
        const float r = rayInvSqrt(m.x * m.x + m.y * m.y + m.z * m.z);
        m = {m.x * r, m.y * r, m.z * r};
        return find(m);
    }

    void subdivide(uint16_t a, uint16_t b, uint16_t c, int level)
    {
        if (level == 0) {
            triangles->insert(triangles->end(), {a, b, c});
            return;
        }
        const uint16_t ab = midpoint(a, b);
        const uint16_t bc = midpoint(b, c);
        const uint16_t ca = midpoint(c, a);
        subdivide(a, ab, ca, level - 1);
        subdivide(b, bc, ab, level - 1);
        subdivide(c, ca, bc, level - 1);
        subdivide(ab, bc, ca, level - 1);
    }
};

void buildGeodesic(DirectionSet* set, int level)
{
    const float a = 0.525731086730957f, b = 0.8506507873535156f;
    const NsVector3f base[12] = {{-a, 0, b}, {a, 0, b},  {-a, 0, -b}, {a, 0, -b}, {0, b, a},  {0, b, -a},
                                 {0, -b, a}, {0, -b, -a}, {b, a, 0},  {-b, a, 0}, {b, -a, 0}, {-b, -a, 0}};
    const uint16_t faces[20][3] = {{1, 4, 0},  {4, 9, 0},  {4, 5, 9},  {8, 5, 4},  {1, 8, 4},  {1, 10, 8}, {10, 3, 8},
                                   {8, 3, 5},  {3, 2, 5},  {3, 7, 2},  {3, 10, 7}, {10, 6, 7}, {6, 11, 7}, {6, 0, 11},
                                   {6, 1, 0},  {10, 1, 6}, {11, 0, 9}, {2, 11, 9}, {5, 2, 9},  {11, 2, 7}};
    set->directions.reserve(size_t(10 * (1 << (2 * level)) + 2));
    GeodesicBuilder builder{&set->directions, &set->triangles, {}};
    uint16_t index[12];
    for (int i = 0; i < 12; ++i)
        index[i] = builder.find(base[i]);
    for (const auto& f : faces)
        builder.subdivide(index[f[0]], index[f[1]], index[f[2]], level);
    NsMatrix44f m, r, t;
    ns_matrix44f_identity(&m);
    const float angles[4] = {0.564509332f, 0.138212621f, 2.69129777f, 5.0456233f};
    ns_matrix44f_rotation_x(&r, angles[0]);
    ns_matrix44f_mul(&t, &m, &r);
    m = t;
    ns_matrix44f_rotation_y(&r, angles[1]);
    ns_matrix44f_mul(&t, &m, &r);
    m = t;
    ns_matrix44f_rotation_x(&r, angles[2]);
    ns_matrix44f_mul(&t, &m, &r);
    m = t;
    ns_matrix44f_rotation_z(&r, angles[3]);
    ns_matrix44f_mul(&t, &m, &r);
    m = t;
    for (NsVector3f& d : set->directions) {
        NsPoint3f out;
        ns_matrix44f_transform_point3f(&out, &m, &d);
        d = out;
    }
}

void buildTables()
{
    try {
        DirectionSet& flat = directionSets[NS_RAYBURST_KERNEL_2D_RADIUS_64];
        for (int k = 0; k < 64; ++k) {
            const double angle = double(k) * 2.8125 * 0.017453292519943295;
            double c = std::cos(angle), s = std::sin(angle);
            if (std::fabs(c) <= 1e-5)
                c = 0.0;
            if (std::fabs(s) <= 1e-5)
                s = 0.0;
            flat.directions.push_back({float(c), float(s), 0.0f});
        }
        buildGeodesic(&directionSets[4], 1);
        buildGeodesic(&directionSets[5], 2);
        buildGeodesic(&directionSets[6], 4);
        buildGeodesic(&directionSets[7], 5);
    } catch (const std::bad_alloc&) {
        for (DirectionSet& s : directionSets)
            s = DirectionSet{};
        directionSetsError = ns_error_nomem();
    }
}

inline float rayAxis(const NsPoint3f& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }
inline void raySetAxis(NsPoint3f* p, int a, float v) { (a == 0 ? p->x : a == 1 ? p->y : p->z) = v; }

// A voxel through the caster's callback; supplied tells whether the callback gave it.
inline float rayVoxel(const NsRayburst* rb, int32_t x, int32_t y, int32_t z, bool* supplied)
{
    uint64_t value = 0;
    if (rb->voxel_func(rb->user_data, int16_t(x), int16_t(y), int16_t(z), &value)) {
        *supplied = true;
        return float(value);
    }
    return rb->voxels.get ? float(rb->voxels.get(&rb->voxels, x, y, z)) : 0.0f;
}

// Interpolated intensities; -1 outside. `supplied` is set when any voxel was supplied.
float rayTrilinear(const NsRayburst* rb, const NsPoint3f& q, bool* supplied)
{
    *supplied = false;
    const float fx = std::floor(q.x), fy = std::floor(q.y), fz = std::floor(q.z);
    if (!(fx >= 0.0f && fy >= 0.0f && fz >= 0.0f) || fx >= float(rb->width - 1) || fy >= float(rb->height - 1) ||
        fz >= float(rb->length - 1))
        return -1.0f;
    const int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    const float dx = q.x - fx, dy = q.y - fy, dz = q.z - fz;
    float v[8];
    for (int k = 0; k < 8; ++k)
        v[k] = rayVoxel(rb, ix + (k & 1), iy + ((k >> 1) & 1), iz + ((k >> 2) & 1), supplied);
    const float x00 = v[0] + (v[1] - v[0]) * dx, x10 = v[2] + (v[3] - v[2]) * dx;
    const float x01 = v[4] + (v[5] - v[4]) * dx, x11 = v[6] + (v[7] - v[6]) * dx;
    const float y0 = x00 + (x10 - x00) * dy, y1 = x01 + (x11 - x01) * dy;
    const float value = y0 + (y1 - y0) * dz;
    return (!*supplied && value >= rb->threshold) ? 0.0f : value;
}

// Bilinear on the voxel face whose own axis is `axis` (its coordinate is whole).
float rayFaceBilinear(const NsRayburst* rb, const NsPoint3f& q, int axis, bool* supplied)
{
    *supplied = false;
    const int32_t size[3] = {rb->width, rb->height, rb->length};
    float f[3] = {std::floor(q.x), std::floor(q.y), std::floor(q.z)};
    f[axis] = std::floor(rayAxis(q, axis) + 0.5f);
    for (int a = 0; a < 3; ++a) {
        if (!(f[a] >= 0.0f))
            return -1.0f;
        if (a == axis ? f[a] >= float(size[a]) : f[a] >= float(size[a] - 1))
            return -1.0f;
    }
    const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
    const float du = rayAxis(q, u) - f[u], dw = rayAxis(q, w) - f[w];
    int32_t i[3] = {int32_t(f[0]), int32_t(f[1]), int32_t(f[2])};
    float v[4];
    for (int k = 0; k < 4; ++k) {
        int32_t p[3] = {i[0], i[1], i[2]};
        p[u] += k & 1;
        p[w] += (k >> 1) & 1;
        v[k] = rayVoxel(rb, p[0], p[1], p[2], supplied);
    }
    const float a0 = v[0] + (v[1] - v[0]) * du, a1 = v[2] + (v[3] - v[2]) * du;
    const float value = a0 + (a1 - a0) * dw;
    return (!*supplied && value >= rb->threshold) ? 0.0f : value;
}

float rayBilinear2d(const NsRayburst* rb, const NsPoint3f& q, bool* supplied)
{
    *supplied = false;
    const float fx = std::floor(q.x), fy = std::floor(q.y), fz = std::floor(q.z);
    if (!(fx >= 0.0f && fy >= 0.0f && fz >= 0.0f) || fx >= float(rb->width - 1) || fy >= float(rb->height - 1) ||
        fz >= float(rb->length))
        return -1.0f;
    const int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    const float dx = q.x - fx, dy = q.y - fy;
    float v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = rayVoxel(rb, ix + (k & 1), iy + ((k >> 1) & 1), iz, supplied);
    const float a0 = v[0] + (v[1] - v[0]) * dx, a1 = v[2] + (v[3] - v[2]) * dx;
    return a0 + (a1 - a0) * dy;
}

inline bool rayIs2d(uint32_t type) { return type == 2 || type == 3 || type == 8; }

void rayAccept(NsRayburstHalf* h, float intensity)
{
    h->last = h->sample;
    h->last_intensity = intensity;
}

void rayStep(const NsRayburst* rb, NsRayburstHalf* h)
{
    const bool flat = rayIs2d(rb->kernel_type);
    bool supplied = false;
    if (rb->interp_type == NS_RAYBURST_INTERP_TRILINEAR) {
        NsPoint3f s = {h->last.x + 0.3f * h->direction.x, h->last.y + 0.3f * h->direction.y,
                       flat ? h->last.z : h->last.z + 0.3f * h->direction.z};
        h->sample = s;
        const float v = rayTrilinear(rb, s, &supplied);
        h->sample_intensity = v;
        if (v < 0.0f || !supplied || v < rb->threshold) {
            h->done = true;
            return;
        }
        rayAccept(h, v);
        return;
    }
    const int axes = flat ? 2 : 3;
    float t[3] = {INFINITY, INFINITY, INFINITY};
    for (int a = 0; a < axes; ++a) {
        const float d = rayAxis(h->direction, a);
        if (d != 0.0f)
            t[a] = (h->boundary[a] - rayAxis(h->last, a)) / d;
    }
    int best = 0;
    if (t[1] <= t[0])
        best = 1;
    if (axes == 3 && t[2] <= t[best])
        best = 2;
    if (!std::isfinite(t[best])) {
        h->done = true;
        h->sample_intensity = -1.0f;
        return;
    }
    NsPoint3f s = {h->last.x + t[best] * h->direction.x, h->last.y + t[best] * h->direction.y,
                   flat ? h->last.z : h->last.z + t[best] * h->direction.z};
    raySetAxis(&s, best, h->boundary[best]);
    h->sample = s;
    if (!flat) {
        const float v = rayFaceBilinear(rb, s, best, &supplied);
        h->sample_intensity = v;
        if (v < rb->threshold || !supplied) {
            h->done = true;
            return;
        }
        rayAccept(h, v);
        h->boundary[best] += h->steps[best];
        return;
    }
    const float v = rayBilinear2d(rb, s, &supplied);
    if (v == -1.0f) {
        h->sample_intensity = -1.0f;
        h->done = true;
        return;
    }
    if (!supplied && v >= rb->threshold) {
        h->sample_intensity = 0.0f;
        h->done = true;
        return;
    }
    h->sample_intensity = v;
    if (v >= 0.0f && supplied && (v >= rb->threshold || h->last_intensity < rb->threshold)) {
        rayAccept(h, v);
        h->boundary[best] += h->steps[best];
    } else {
        h->done = true;
    }
}

NsPoint3f rayInterpolate(const NsRayburst* rb, float i0, const NsPoint3f& p0, float i1, const NsPoint3f& p1)
{
    if (std::fabs(i0 - i1) <= 1e-5f)
        return p1;
    NsPoint3f e;
    for (int a = 0; a < 3; ++a) {
        NsLine2f line;
        ns_line2f_from_points(&line, i0, rayAxis(p0, a), i1, rayAxis(p1, a));
        raySetAxis(&e, a, ns_line2f_y_at(&line, rb->threshold));
    }
    return e;
}

// The end point of a done half in voxel space; sets its client-space length.
NsPoint3f rayEnd(const NsRayburst* rb, NsRayburstHalf* h)
{
    float i0 = h->last_intensity, i1 = h->sample_intensity;
    NsPoint3f p0 = h->last, p1 = h->sample;
    NsPoint3f end = rayInterpolate(rb, i0, p0, i1, p1);
    if (rayIs2d(rb->kernel_type)) {
        end.z = p1.z;
    } else if (std::fabs(i0 - i1) > 1e-5f) {
        bool supplied = false;
        const float v = rayTrilinear(rb, end, &supplied);
        if (v < rb->threshold) {
            i1 = v;
            p1 = end;
        } else {
            i0 = v;
            p0 = end;
        }
        end = rayInterpolate(rb, i0, p0, i1, p1);
    }
    NsPoint3f ce, co;
    ns_voxel_info_scale_point(&end, &ce, rb->voxel_info);
    ns_voxel_info_scale_point(&h->start, &co, rb->voxel_info);
    h->length = ns_point3f_distance(&ce, &co);
    return end;
}

void rayStepsAndOffsets(const NsVector3f& d, float* steps, float* offsets)
{
    const float c[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; ++a) {
        steps[a] = c[a] < 0.0f ? -1.0f : 1.0f;
        offsets[a] = c[a] < 0.0f ? 0.0f : 1.0f;
    }
}

void rayInitHalf(NsRayburstHalf* h, const NsPoint3f& origin, const NsVector3f& d, float intensity)
{
    float steps[3], offsets[3];
    rayStepsAndOffsets(d, steps, offsets);
    const float f[3] = {std::floor(origin.x), std::floor(origin.y), std::floor(origin.z)};
    h->start = origin;
    h->direction = d;
    for (int a = 0; a < 3; ++a) {
        h->steps[a] = steps[a];
        h->boundary[a] = f[a] + offsets[a];
    }
    h->done = false;
    h->last = h->sample = origin;
    h->last_intensity = intensity;
    h->sample_intensity = intensity;
    h->length = 0.0f;
}

inline NsRayburstRay* rayRecords(const NsRayburst* rb) { return reinterpret_cast<NsRayburstRay*>(rb->rays.data); }

void rayToClient(const NsRayburst* rb, const NsPoint3f& v, NsPoint3f* out) { ns_voxel_info_scale_point(&v, out, rb->voxel_info); }

float raySquaredVoxelDistance(const NsPoint3f& a, const NsPoint3f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

int rayDefaultVoxel(void* user, int16_t x, int16_t y, int16_t z, uint64_t* value)
{
    const auto* voxels = static_cast<const NsVoxelBuffer*>(user);
    *value = voxels->get ? voxels->get(voxels, x, y, z) : 0;
    return 1;
}

void rayResultRankPick(NsRayburst* rb)
{
    NsRayburstRay* rays = rayRecords(rb);
    std::vector<NsPoint3f> fwd(rb->num_rays), bwd(rb->num_rays);
    for (uint64_t i = 0; i < rb->num_rays; ++i) {
        while (!rays[i].forward.done)
            rayStep(rb, &rays[i].forward);
        while (!rays[i].backward.done)
            rayStep(rb, &rays[i].backward);
        fwd[i] = rayEnd(rb, &rays[i].forward);
        bwd[i] = rayEnd(rb, &rays[i].backward);
        rays[i].length = (rays[i].forward.length + rays[i].backward.length) * 0.5f;
    }
    std::vector<uint64_t> order(rb->num_rays);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [rays](uint64_t a, uint64_t b) { return rays[a].length < rays[b].length; });
    const uint64_t pick = order[std::min<uint64_t>(rb->rank_index, rb->num_rays - 1)];
    rayToClient(rb, fwd[pick], &rb->first);
    rayToClient(rb, bwd[pick], &rb->second);
    rb->radius = std::max(rays[pick].length, rb->voxel_info->half_min_size);
}

// The shortest line through the origin among the rays. All rays advance one step per pass. A
// ray is compared by its chord between its two interpolated end points once both halves are done;
// a ray still walking can end no shorter than the chord between its last accepted positions,
// since its end points lie beyond them. The search ends when the shortest finished chord is no
// longer than any walking ray can still become. (Comparing the rays by their sample positions,
// which overshoot the walls by anything up to a whole step, picked an oblique ray 10 % longer
// than the transverse one across a tube along a voxel axis.)
void rayResultShortestLine(NsRayburst* rb)
{
    NsRayburstRay* rays = rayRecords(rb);
    const uint64_t n = rb->num_rays;
    std::vector<NsPoint3f> endF(n), endB(n);
    std::vector<float> chord(n, FLT_MAX);
    NsPoint3f originClient;
    rayToClient(rb, rb->origin, &originClient);
    const auto reach = [&](const NsRayburstHalf& h) {
        NsPoint3f c;
        rayToClient(rb, h.last, &c);
        return ns_point3f_distance(&c, &originClient);
    };
    for (;;) {
        // Each ray steps on its own; the finished rays and the best of them are then taken in
        // ray order.
        tbb::parallel_for(uint64_t(0), n, [&](uint64_t i) {
            NsRayburstRay& r = rays[i];
            if (!r.forward.done)
                rayStep(rb, &r.forward);
            if (!r.backward.done)
                rayStep(rb, &r.backward);
            if (!(r.forward.done && r.backward.done) && rb->origin_below_threshold && r.forward.done != r.backward.done) {
                const float dF = raySquaredVoxelDistance(r.forward.sample, rb->origin);
                const float dB = raySquaredVoxelDistance(r.backward.sample, rb->origin);
                if ((r.forward.done && dF > 0.0f && dB / dF > 16.0f) || (r.backward.done && dB > 0.0f && dF / dB > 16.0f))
                    r.forward.done = r.backward.done = true;
            }
        });
        int64_t best = -1;
        float bestChord = FLT_MAX, bound = FLT_MAX;
        for (uint64_t i = 0; i < n; ++i) {
            NsRayburstRay& r = rays[i];
            if (r.forward.done && r.backward.done && !r.finished) {
                r.finished = true;
                ++rb->num_finished;
                endF[i] = rayEnd(rb, &r.forward);
                endB[i] = rayEnd(rb, &r.backward);
                chord[i] = r.forward.length + r.backward.length;
            }
            if (!r.finished)
                bound = std::min(bound, reach(r.forward) + reach(r.backward));
            else if (chord[i] < bestChord) {
                bestChord = chord[i];
                best = int64_t(i);
            }
        }
        if (best >= 0 && bestChord <= bound) {
            const NsRayburstRay& r = rays[best];
            rayToClient(rb, endF[size_t(best)], &rb->first);
            rayToClient(rb, endB[size_t(best)], &rb->second);
            rb->radius = std::max((r.forward.length + r.backward.length) * 0.5f, rb->voxel_info->half_min_size);
            return;
        }
        if (best < 0 && bound == FLT_MAX)
            return;
    }
}

void rayResultSurface(NsRayburst* rb)
{
    NsRayburstRay* rays = rayRecords(rb);
    NsPoint3f originClient;
    rayToClient(rb, rb->origin, &originClient);
    // Every ray touches only its own record, so the rays walk in parallel.
    tbb::parallel_for(uint64_t(0), rb->num_rays, [&](uint64_t i) {
        NsRayburstHalf* h = &rays[i].forward;
        while (!h->done) {
            rayStep(rb, h);
            if (rb->max_distance_enabled) {
                NsPoint3f s;
                rayToClient(rb, h->sample, &s);
                const float dx = s.x - originClient.x, dy = s.y - originClient.y, dz = s.z - originClient.z;
                if (double(dx * dx + dy * dy + dz * dz) >= rb->max_distance_squared)
                    h->done = true;
            }
            if (rb->step_callback)
                rb->step_callback(rb, rb->step_user);
        }
        rayEnd(rb, h);
        rays[i].length = h->length;
    });
    ns_rayburst_compute_volume_and_surface(rb, 1.0f);
}

void rayResultTarget(NsRayburst* rb)
{
    NsRayburstRay* rays = rayRecords(rb);
    NsRayburstHalf* h = &rays[0].forward;
    while (!h->done)
        rayStep(rb, h);
    const NsPoint3f end = rayEnd(rb, h);
    rays[0].length = h->length;
    rayToClient(rb, end, &rb->first);
    rb->target_reached = h->length >= rb->target_distance;
}

} // namespace

NsError ns_rayburst_init_tables()
{
    std::call_once(directionSetsOnce, buildTables);
    return directionSetsError;
}

const char* ns_rayburst_kernel_type_to_string(uint32_t type) { return type >= 1 && type <= 10 ? kKernelNames[type - 1] : nullptr; }

const char* ns_rayburst_interp_type_to_string(uint32_t type) { return type == 0 ? "bilinear" : "trilinear"; }

// The tables are built on their first use (a tenth of a second, not to be spent before it is needed).
const NsVector3f* ns_rayburst_kernel_type_directions(uint32_t type)
{
    ns_rayburst_init_tables();
    return type >= 1 && type <= 7 && !directionSets[type].directions.empty() ? directionSets[type].directions.data() : nullptr;
}

const uint16_t* ns_rayburst_kernel_type_triangles(uint32_t type)
{
    ns_rayburst_init_tables();
    return type >= 4 && type <= 7 && !directionSets[type].triangles.empty() ? directionSets[type].triangles.data() : nullptr;
}

uint64_t ns_rayburst_kernel_type_num_directions(uint32_t type) { return type >= 1 && type <= 7 ? kKernelDirections[type] : 0; }
uint64_t ns_rayburst_kernel_type_num_triangles(uint32_t type) { return type >= 4 && type <= 7 ? kKernelTriangles[type] : 0; }

NsError ns_rayburst_construct(NsRayburst* rb, uint32_t kernel_type, uint32_t mode, uint32_t interp_type, const NsImage* image,
                              const NsVoxelInfo* voxel_info, NsRayburstVoxelFunc voxel_func)
{
    std::memset(static_cast<void*>(rb), 0, sizeof *rb);
    ns_byte_array_construct(&rb->rays, 0);
    if (kernel_type < 1 || kernel_type > 10)
        return ns_error_inval();
    NsError e = ns_rayburst_init_tables();
    if (ns_error_is_failure(e))
        return e;
    // The 64-direction sets of types 1 and 3 are not defined: such a caster would cast no rays.
    if ((kernel_type <= 7) && !ns_rayburst_kernel_type_directions(kernel_type))
        return ns_error_noimp();
    rb->kernel_type = kernel_type;
    rb->mode = mode;
    rb->interp_type = interp_type;
    e = ns_voxel_buffer_init(&rb->voxels, image);
    if (ns_error_is_failure(e))
        return e;
    rb->width = rb->voxels.width;
    rb->height = rb->voxels.height;
    rb->length = rb->voxels.length;
    rb->voxel_info = voxel_info;
    rb->voxel_func = voxel_func ? voxel_func : rayDefaultVoxel;
    rb->user_data = voxel_func ? nullptr : &rb->voxels;
    rb->two_sided = kernel_type == 1 || kernel_type == 2 || kernel_type == 8 || kernel_type == 9;
    rb->rank_index = kernel_type == 1 ? 15 : 0;
    if (kernel_type <= 7) {
        rb->directions = ns_rayburst_kernel_type_directions(kernel_type);
        rb->num_rays = ns_rayburst_kernel_type_num_directions(kernel_type);
        rb->triangles = ns_rayburst_kernel_type_triangles(kernel_type);
        rb->num_triangles = ns_rayburst_kernel_type_num_triangles(kernel_type);
    } else {
        rb->num_rays = 1;
    }
    rb->normal = {1.0f, 0.0f, 0.0f};
    rayStepsAndOffsets(rb->normal, rb->normal_steps, rb->normal_offsets);
    return ns_byte_array_resize(&rb->rays, rb->num_rays * sizeof(NsRayburstRay));
}

void ns_rayburst_destruct(NsRayburst* rb) { ns_byte_array_destruct(&rb->rays); }
void ns_rayburst_set_threshold(NsRayburst* rb, float threshold) { rb->threshold = threshold; }

void ns_rayburst_set_normal(NsRayburst* rb, float x, float y, float z)
{
    rb->normal = {x, y, z};
    rayStepsAndOffsets(rb->normal, rb->normal_steps, rb->normal_offsets);
}

void ns_rayburst_set_normal_xy(NsRayburst* rb, float x, float y) { ns_rayburst_set_normal(rb, x, y, 0.0f); }
void ns_rayburst_set_user_data(NsRayburst* rb, void* data) { rb->user_data = data; }
void ns_rayburst_allow_dark_origin(NsRayburst* rb, bool flag) { rb->allow_dark_origin = flag; }

void ns_rayburst_set_max_distance(NsRayburst* rb, bool enabled, double squared_distance)
{
    rb->max_distance_enabled = enabled;
    rb->max_distance_squared = squared_distance;
}

void ns_rayburst_run(NsRayburst* rb, const NsPoint3f* point)
{
    if (!rb->rays.data || !rb->voxel_info)
        return;
    if (rb->kernel_type == NS_RAYBURST_KERNEL_TARGET) {
        NsVector3f d;
        ns_vector3f_sub(&d, &rb->target, point);
        rb->target_distance = ns_vector3f_mag(&d);
        rb->target_reached = false;
        if (rb->target_distance <= 1e-5f) {
            rb->target_reached = true;
            return;
        }
        // The direction in voxel space.
        NsVector3f v;
        ns_voxel_info_client_to_voxel(&d, &v, rb->voxel_info);
        ns_vector3f_normalize(&v);
        ns_rayburst_set_normal(rb, v.x, v.y, v.z);
    }
    ns_voxel_info_client_to_voxel(point, &rb->origin, rb->voxel_info);
    rb->origin_below_threshold = false;
    bool supplied = false;
    float intensity;
    if (rayIs2d(rb->kernel_type)) {
        NsPoint3f q = rb->origin;
        q.z = std::floor(q.z);
        intensity = rayBilinear2d(rb, q, &supplied);
        // As for every sample: an origin no voxel of which was supplied counts as dark.
        if (!supplied && intensity >= rb->threshold)
            intensity = 0.0f;
        if (intensity < rb->threshold && rb->allow_dark_origin) {
            rb->origin_below_threshold = true;
            intensity = 0.0f;
        }
    } else {
        intensity = rayTrilinear(rb, rb->origin, &supplied);
    }
    rb->origin_intensity = intensity;
    const bool starts = intensity >= rb->threshold || rb->origin_below_threshold;
    // A run that cannot start still sets its rays down at the origin with no length: the callers
    // read the ray lengths, end points and surface after every run, and would otherwise take
    // those of the previous point (or the storage's first contents) for this one's.
    NsRayburstRay* rays = rayRecords(rb);
    for (uint64_t i = 0; i < rb->num_rays; ++i) {
        const NsVector3f d = rb->kernel_type <= 7 ? rb->directions[i] : rb->normal;
        rayInitHalf(&rays[i].forward, rb->origin, d, intensity);
        const NsVector3f back = {-d.x, -d.y, -d.z};
        rayInitHalf(&rays[i].backward, rb->origin, back, intensity);
        rays[i].forward.done = !starts;
        rays[i].backward.done = !starts || !rb->two_sided;
        rays[i].length = 0.0f;
        rays[i].finished = false;
    }
    rb->num_finished = 0;
    if (!starts) {
        rb->radius = 0.0f;
        rayToClient(rb, rb->origin, &rb->first);
        rb->second = rb->first;
        rb->volume = rb->surface_area = 0.0;
        return;
    }
    switch (rb->kernel_type) {
    case 1:
    case 9: rayResultRankPick(rb); break;
    case 2:
    case 8: rayResultShortestLine(rb); break;
    case 10: rayResultTarget(rb); break;
    default: rayResultSurface(rb); break;
    }
}

void ns_rayburst_get_result(const NsRayburst* rb, NsPoint3f* centre, NsPoint3f* first, NsPoint3f* second, float* radius)
{
    if (first)
        *first = rb->first;
    if (second)
        *second = rb->second;
    if (centre && first && second)
        *centre = {(rb->first.x + rb->second.x) * 0.5f, (rb->first.y + rb->second.y) * 0.5f, (rb->first.z + rb->second.z) * 0.5f};
    if (radius)
        *radius = rb->radius;
}

void ns_rayburst_lengths(const NsRayburst* rb, int which, float* out)
{
    const NsRayburstRay* rays = rayRecords(rb);
    for (uint64_t i = 0; i < rb->num_rays; ++i)
        out[i] = which == 0 ? rays[i].forward.length : which == 1 ? rays[i].backward.length : rays[i].length;
}

void ns_rayburst_samples(const NsRayburst* rb, int forward, NsPoint3f* out)
{
    const NsRayburstRay* rays = rayRecords(rb);
    for (uint64_t i = 0; i < rb->num_rays; ++i)
        rayToClient(rb, forward ? rays[i].forward.sample : rays[i].backward.sample, &out[i]);
}

const NsRayburstRay* ns_rayburst_rays(const NsRayburst* rb) { return rb->rays.size ? rayRecords(rb) : nullptr; }

void ns_rayburst_compute_volume_and_surface(NsRayburst* rb, float z_factor)
{
    rb->volume = rb->surface_area = 0.0;
    if (!rb->triangles)
        return;
    const float s = 1.0f / z_factor;
    const NsRayburstRay* rays = rayRecords(rb);
    // Each triangle's share in its own slot, added up in triangle order afterwards.
    std::vector<double> areas(rb->num_triangles, 0.0), volumes(rb->num_triangles, 0.0);
    tbb::parallel_for(uint64_t(0), rb->num_triangles, [&](uint64_t t) {
        const uint16_t* tri = rb->triangles + 3 * t;
        NsVector3f v[3];
        for (int k = 0; k < 3; ++k) {
            const float len = rays[tri[k]].length;
            if (!(len > 0.0f))
                return;
            const NsVector3f& d = rays[tri[k]].forward.direction;
            v[k] = {len * d.x, len * d.y, len * s * d.z};
        }
        NsVector3f a, b, n;
        ns_vector3f_sub(&a, &v[1], &v[0]);
        ns_vector3f_sub(&b, &v[2], &v[0]);
        ns_vector3f_cross(&n, &a, &b);
        const float mag2 = ns_vector3f_dot(&n, &n);
        if (!(mag2 > 0.0f))
            return;
        const float r = rayInvSqrt(mag2);
        const double area = 0.5 * double(ns_vector3f_mag(&n));
        NsVector3f unit;
        ns_vector3f_scale(&unit, &n, r);
        areas[t] = area;
        volumes[t] = area * std::fabs(double(ns_vector3f_dot(&unit, &v[0]))) / 3.0;
    });
    for (uint64_t t = 0; t < rb->num_triangles; ++t) {
        rb->surface_area += areas[t];
        rb->volume += volumes[t];
    }
}
