#include "lib/QvNeuron/ns/src/image/nssplats.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nssplats"

namespace {

struct SplatBuild {
    NsSplats* s;
    uint64_t threshold;
    const NsVoxelTable* table;
    std::vector<NsSplat> splats;
    std::vector<std::vector<uint32_t>> zBuckets;
    bool failed = false;
};

bool splatInside(const NsSplats* s, int32_t x, int32_t y, int32_t z)
{
    return x >= 0 && y >= 0 && z >= 0 && x < s->width && y < s->height && z < s->length;
}

bool splatInTable(const NsVoxelTable* t, int32_t x, int32_t y, int32_t z)
{
    const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
    return ns_voxel_table_find(t, &p) != nullptr;
}

uint8_t splatValue(const NsSplats* s, int32_t x, int32_t y, int32_t z, uint64_t intensity)
{
    if (s->type == NS_SPLATS_VALUE_VOXEL || !s->xy.get || !s->zy.get || !s->xz.get)
        return ns_voxel_buffer_to_lum_u8(const_cast<NsVoxelBuffer*>(&s->volume), intensity);
    const uint64_t a = s->xy.get(&s->xy, x, y, 0);
    const uint64_t b = s->zy.get(&s->zy, z, y, 0);
    const uint64_t c = s->xz.get(&s->xz, x, s->xz.height - 1 - z, 0);
    uint64_t v = 0;
    if (s->type == NS_SPLATS_VALUE_MEAN)
        v = (a + b + c) / 3;
    else if (s->type == NS_SPLATS_VALUE_MAX)
        v = std::max(a, std::max(b, c));
    else
        v = std::min(a, std::min(b, c));
    // The combination is in the projections' scale: brought to 8 bits as the voxel's own value
    // is, since the low byte of a 12- or 16-bit intensity would make a bright region dim or
    // clear at random.
    return ns_voxel_buffer_to_lum_u8(const_cast<NsVoxelBuffer*>(&s->xy), v);
}

// A face whose gradient lies along -y or -z makes 128, one step beyond a signed byte: wrapped
// round it would be -128 and point the normal into the bright side, so it is held at 127.
inline int8_t splatNormalByte(float v) { return int8_t(std::clamp(v, -128.0f, 127.0f)); }

void splatAdd(SplatBuild& b, int32_t x, int32_t y, int32_t z, uint64_t intensity)
{
    NsSplats* s = b.s;
    bool surface = s->solid != 0;
    float f[8];
    for (int k = 0; k < 8; ++k) {
        const int32_t cx = x + s->corners[k].x, cy = y + s->corners[k].y, cz = z + s->corners[k].z;
        const bool inside = splatInside(s, cx, cy, cz);
        f[k] = inside ? float(s->volume.get(&s->volume, cx, cy, cz)) : 0.0f;
        if (!inside)
            surface = true;
        else if (b.table ? !splatInTable(b.table, cx, cy, cz) : s->volume.get(&s->volume, cx, cy, cz) < b.threshold)
            surface = true;
    }
    if (!surface)
        return;
    const float gx = f[1] + f[3] + f[5] + f[7] - f[0] - f[2] - f[4] - f[6];
    const float gy = f[2] + f[3] + f[6] + f[7] - f[0] - f[1] - f[4] - f[5];
    const float gz = f[4] + f[5] + f[6] + f[7] - f[0] - f[1] - f[2] - f[3];
    const float len = std::sqrt(gx * gx + gy * gy + gz * gz);
    float u = 0.0f, v = 0.0f, w = 1.0f;
    if (len >= 1.0f) {
        u = -gx / len;
        v = gy / len;
        w = gz / len;
    }
    NsSplat sp;
    sp.x = x;
    sp.y = y;
    sp.z = z;
    sp.normal[0] = splatNormalByte(-std::trunc(-127.5f * u + 0.5f));
    sp.normal[1] = splatNormalByte(std::trunc(-127.5f * v + 0.5f));
    sp.normal[2] = splatNormalByte(std::trunc(-127.5f * w + 0.5f));
    sp.normal[3] = 0;
    sp.value = splatValue(s, x, y, z, intensity);
    try {
        b.zBuckets[size_t(z)].push_back(uint32_t(b.splats.size()));
        b.splats.push_back(sp);
    } catch (const std::bad_alloc&) {
        // A splat that cannot be stored is left out.
    }
}

void splatVisitVoxel(const NsPoint3s* p, uint64_t value, void* user)
{
    auto* b = static_cast<SplatBuild*>(user);
    if (value >= b->threshold)
        splatAdd(*b, p->x, p->y, p->z, value);
}

// Orders by z, then by y, then by x, each from the bucket lists as heads push: within one
// coordinate the lists are walked from their heads (the latest pushed first).
NsError splatFinish(SplatBuild& b)
{
    NsSplats* s = b.s;
    const size_t n = b.splats.size();
    if (n == 0)
        return 0;
    for (NsSplat*& a : s->sorted) {
        a = static_cast<NsSplat*>(std::malloc(n * sizeof(NsSplat)));
        if (!a) {
            ns_splats_clear(s);
            return ns_error_nomem();
        }
    }
    try {
        std::vector<std::vector<uint32_t>> yBuckets(size_t(std::max(1, s->height))), xBuckets(size_t(std::max(1, s->width)));
        size_t k = 0;
        for (const auto& bucket : b.zBuckets)
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
                s->sorted[0][k++] = b.splats[*it];
                yBuckets[size_t(b.splats[*it].y)].push_back(*it);
            }
        k = 0;
        for (const auto& bucket : yBuckets)
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
                s->sorted[1][k++] = b.splats[*it];
                xBuckets[size_t(b.splats[*it].x)].push_back(*it);
            }
        k = 0;
        for (const auto& bucket : xBuckets)
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
                s->sorted[2][k++] = b.splats[*it];
    } catch (const std::bad_alloc&) {
        ns_splats_clear(s);
        return ns_error_nomem();
    }
    s->count = n;
    return 0;
}

NsError splatBegin(NsSplats* s, const NsImage* volume, const NsBox3s* region, const NsImage* xy, const NsImage* zy,
                   const NsImage* xz, uint32_t type, bool solid)
{
    ns_splats_clear(s);
    s->region = *region;
    s->type = type;
    s->solid = solid ? 1 : 0;
    NsError e = ns_voxel_buffer_init(&s->volume, volume);
    if (ns_error_is_failure(e))
        return e;
    if (!s->volume.get)
        return ns_error_noimp();
    s->width = s->volume.width;
    s->height = s->volume.height;
    s->length = s->volume.length;
    const NsImage* projections[3] = {xy, zy, xz};
    NsVoxelBuffer* buffers[3] = {&s->xy, &s->zy, &s->xz};
    for (int i = 0; i < 3; ++i)
        if (projections[i] && ns_error_is_failure(e = ns_voxel_buffer_init(buffers[i], projections[i])))
            return e;
    return 0;
}

void splatTitle(NsProgress* progress, uint64_t threshold)
{
    if (!progress)
        return;
    char title[128];
    ns_snprint(title, sizeof title, "Creating Volume Rendering at a threshold of %llu...", static_cast<unsigned long long>(threshold));
    ns_progress_set_title(progress, title);
}

// Generations are unique in the run, so a set made again at the same address is told apart.
uint64_t nextSplatsGeneration()
{
    static std::atomic<uint64_t> generation{0};
    return ++generation;
}

} // namespace

void ns_splats_construct(NsSplats* s)
{
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->corners = ns_voxel_offsets_8();
    s->current_slice = -1;
    s->generation = nextSplatsGeneration();
}

void ns_splats_clear(NsSplats* s)
{
    for (NsSplat*& a : s->sorted) {
        std::free(a);
        a = nullptr;
    }
    s->count = 0;
    s->threshold = 0;
    s->width = s->height = s->length = 0;
    s->current_slice = -1;
    s->corners = ns_voxel_offsets_8();
    s->generation = nextSplatsGeneration();
}

void ns_splats_destruct(NsSplats* s) { ns_splats_clear(s); }

NsError ns_splats_create(NsSplats* s, const NsImage* volume, const NsBox3s* region, const NsImage* xy, const NsImage* zy,
                         const NsImage* xz, uint32_t type, bool solid, uint64_t contrast, NsProgress* progress, double threshold)
{
    NsError e = splatBegin(s, volume, region, xy, zy, xz, type, solid);
    if (ns_error_is_failure(e))
        return e;
    ns_println("splats: passed threshold (N-bit) = %f", threshold);
    ns_println("splats: passed contrast (8-bit) = %llu", static_cast<unsigned long long>(contrast));
    uint64_t t8 = ns_voxel_buffer_to_lum_u8(&s->volume, threshold > 0.0 ? uint64_t(threshold) : 0);
    ns_println("splats: passed threshold (8-bit) = %llu", static_cast<unsigned long long>(t8));
    t8 = std::min<uint64_t>(t8 + contrast, 255);
    ns_println("splats: actual threshold (8-bit) = %llu", static_cast<unsigned long long>(t8));
    s->threshold = ns_voxel_buffer_from_lum_u8(&s->volume, uint8_t(t8));
    ns_println("splats: actual threshold (N-bit) = %llu", static_cast<unsigned long long>(s->threshold));
    splatTitle(progress, s->threshold);
    SplatBuild b{s, s->threshold, nullptr, {}, {}};
    try {
        b.zBuckets.resize(size_t(std::max(1, s->length)));
    } catch (const std::bad_alloc&) {
        ns_splats_clear(s);
        return ns_error_nomem();
    }
    s->volume.visit(&s->volume, region, splatVisitVoxel, &b, progress);
    if (ns_progress_cancelled(progress)) {
        ns_splats_clear(s);
        return 0;
    }
    s->generation = nextSplatsGeneration();
    return splatFinish(b);
}

NsError ns_splats_create_from_voxels(NsSplats* s, const NsImage* volume, const NsBox3s* region, const NsVoxelTable* voxels,
                                     const NsImage* xy, const NsImage* zy, const NsImage* xz, uint32_t type, bool solid,
                                     NsProgress* progress)
{
    NsError e = splatBegin(s, volume, region, xy, zy, xz, type, solid);
    if (ns_error_is_failure(e))
        return e;
    splatTitle(progress, 0);
    SplatBuild b{s, 0, voxels, {}, {}};
    try {
        b.zBuckets.resize(size_t(std::max(1, s->length)));
    } catch (const std::bad_alloc&) {
        ns_splats_clear(s);
        return ns_error_nomem();
    }
    for (uint64_t i = 0; i < voxels->num_buckets; ++i)
        for (const _NsVoxel* v = voxels->buckets[i]; v; v = v->next) {
            if (!splatInside(s, v->position.x, v->position.y, v->position.z))
                continue;
            const double snapped = std::floor(std::floor(double(v->intensity) * 65536.0 + 0.5) / 65536.0);
            splatAdd(b, v->position.x, v->position.y, v->position.z, uint64_t(std::max(0.0, snapped)));
        }
    if (ns_progress_cancelled(progress)) {
        ns_splats_clear(s);
        return 0;
    }
    s->generation = nextSplatsGeneration();
    return splatFinish(b);
}

bool ns_splats_pick(const NsSplats* s, const NsVoxelInfo* info, const NsRay3d* ray, NsPoint3d* out, NsProgress* progress)
{
    if (s->count == 0)
        return false;
    ns_progress_num_iters(progress, s->count);
    ns_progress_begin(progress);
    const double r = double(info->max_size) * 3.0 * 0.5;
    bool found = false;
    double best = 0.0;
    for (uint64_t i = 0; i < s->count; ++i) {
        const NsSplat& sp = s->sorted[0][i];
        NsSphered sphere;
        ns_sphered_set(&sphere, double(sp.x) * info->size.x, double(sp.y) * info->size.y, double(sp.z) * info->size.z, r);
        NsPoint3d hit;
        if (ns_ray3d_intersects_sphered(ray, &sphere, &hit)) {
            const double d = std::sqrt((hit.x - ray->O.x) * (hit.x - ray->O.x) + (hit.y - ray->O.y) * (hit.y - ray->O.y) +
                                       (hit.z - ray->O.z) * (hit.z - ray->O.z));
            if (!found || d < best) {
                found = true;
                best = d;
                *out = sphere.O;
            }
        }
        ns_progress_next_iter(progress);
    }
    ns_progress_end(progress);
    return found;
}
