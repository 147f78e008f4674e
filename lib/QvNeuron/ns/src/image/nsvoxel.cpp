#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include "lib/QvNeuron/ns/src/std/nshash.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsvoxel"

namespace {

inline uint8_t* voxelAddress(const NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z, int bytes)
{
    return static_cast<uint8_t*>(b->pixels) + uint64_t(z) * b->slice_bytes + uint64_t(y) * b->row_bytes + uint64_t(x) * bytes;
}

uint64_t voxelGet8(const NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z) { return *voxelAddress(b, x, y, z, 1); }
void voxelSet8(NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z, uint64_t v) { *voxelAddress(b, x, y, z, 1) = uint8_t(v); }
uint64_t voxelGet16(const NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z)
{
    uint16_t v;
    std::memcpy(&v, voxelAddress(b, x, y, z, 2), 2);
    return v;
}
void voxelSet16(NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z, uint64_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(voxelAddress(b, x, y, z, 2), &w, 2);
}

void voxelVisit(const NsVoxelBuffer* b, const NsBox3s* box, NsVoxelVisitCallback callback, void* user, NsProgress* progress)
{
    int32_t x1 = 0, y1 = 0, z1 = 0, x2 = b->width - 1, y2 = b->height - 1, z2 = b->length - 1;
    if (box) {
        x1 = std::min(box->c1.x, box->c2.x), x2 = std::max(box->c1.x, box->c2.x);
        y1 = std::min(box->c1.y, box->c2.y), y2 = std::max(box->c1.y, box->c2.y);
        z1 = std::min(box->c1.z, box->c2.z), z2 = std::max(box->c1.z, box->c2.z);
    }
    const int32_t depth = box ? ns_box3s_length(box) : b->length;
    ns_progress_update(progress, 0.0f);
    NsPoint3s p = {0, 0, 0, 0};
    for (int32_t z = z1; z <= z2; ++z) {
        if (progress) {
            if (ns_progress_cancelled(progress))
                return;
            ns_progress_update(progress, float(double(z - z1) / double(depth) * 100.0));
        }
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x) {
                p.x = int16_t(x);
                p.y = int16_t(y);
                p.z = int16_t(z);
                callback(&p, b->get(b, x, y, z), user);
            }
    }
    ns_progress_update(progress, 100.0f);
}

const NsPoint3s kOffsets26[26] = {
    {-1, -1, -1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0}, {-1, -1, 1, 0}, {1, -1, 1, 0}, {-1, 1, 1, 0},
    {1, 1, 1, 0},    {-1, -1, 0, 0}, {1, -1, 0, 0},  {-1, 1, 0, 0}, {1, 1, 0, 0},   {-1, 0, -1, 0}, {1, 0, -1, 0},
    {-1, 0, 1, 0},   {1, 0, 1, 0},   {0, -1, -1, 0}, {0, 1, -1, 0}, {0, -1, 1, 0},  {0, 1, 1, 0},   {-1, 0, 0, 0},
    {1, 0, 0, 0},    {0, -1, 0, 0},  {0, 1, 0, 0},   {0, 0, -1, 0}, {0, 0, 1, 0}};

struct VoxelPool {
    std::mutex lock;
    _NsVoxel* free = nullptr;
    void* blocks = nullptr;
    uint64_t numBlocks = 0;
};

VoxelPool& voxelPool()
{
    static VoxelPool pool;
    return pool;
}

_NsVoxel* voxelPoolTake()
{
    VoxelPool& pool = voxelPool();
    std::lock_guard<std::mutex> g(pool.lock);
    if (!pool.free) {
        auto* block = static_cast<uint8_t*>(std::malloc(8 + 1024 * sizeof(_NsVoxel)));
        if (!block)
            return nullptr;
        std::memcpy(block, &pool.blocks, sizeof(void*));
        pool.blocks = block;
        ++pool.numBlocks;
        auto* records = reinterpret_cast<_NsVoxel*>(block + 8);
        for (int i = 0; i < 1023; ++i) {
            records[i].next = pool.free;
            pool.free = &records[i];
        }
        return &records[1023];
    }
    _NsVoxel* v = pool.free;
    pool.free = v->next;
    return v;
}

void voxelPoolGive(_NsVoxel* v)
{
    VoxelPool& pool = voxelPool();
    std::lock_guard<std::mutex> g(pool.lock);
    v->next = pool.free;
    pool.free = v;
}

inline uint64_t voxelBucket(const NsVoxelTable* t, const NsPoint3s* p, uint64_t buckets)
{
    const int64_t h = int64_t(p->x) + int64_t(p->y) * t->width + int64_t(p->z) * int64_t(t->width_times_height);
    return uint64_t(h) % buckets;
}

} // namespace

NsError ns_voxel_buffer_init(NsVoxelBuffer* b, const NsImage* image)
{
    std::memset(b, 0, sizeof *b);
    if (image->width > NS_VOXEL_MAX_DIMENSION || image->height > NS_VOXEL_MAX_DIMENSION ||
        image->length > NS_VOXEL_MAX_DIMENSION)
        return ns_error_inval();
    b->pixels = image->pixels.data;
    b->width = int32_t(image->width);
    b->height = int32_t(image->height);
    b->length = int32_t(image->length);
    b->pixel_type = ns_image_pixel_type(image);
    b->row_bytes = ns_pixel_buffer_row_size(b->pixel_type, image->width, image->row_align);
    b->slice_bytes = b->row_bytes * image->height;
    ns_pixel_init(&b->pixel, b->pixel_type);
    switch (b->pixel_type) {
    case NS_PIXEL_LUM_U8:
        b->get = voxelGet8, b->set = voxelSet8, b->max_value = 255, b->num_levels = 256.0;
        break;
    case NS_PIXEL_LUM_U12:
        b->get = voxelGet16, b->set = voxelSet16, b->max_value = 4095, b->num_levels = 4096.0;
        break;
    case NS_PIXEL_LUM_U16:
        b->get = voxelGet16, b->set = voxelSet16, b->max_value = 65535, b->num_levels = 65536.0;
        break;
    default: return 0;
    }
    b->visit = voxelVisit;
    return 0;
}

uint8_t ns_voxel_buffer_to_lum_u8(NsVoxelBuffer* b, uint64_t value)
{
    ns_pixel_set_channel(&b->pixel, 0, uint32_t(value));
    uint8_t out = 0;
    ns_pixel_get_lum_u8(&b->pixel, &out);
    return out;
}

uint64_t ns_voxel_buffer_from_lum_u8(NsVoxelBuffer* b, uint8_t byte)
{
    ns_pixel_set_lum_u8(&b->pixel, &byte);
    return ns_pixel_get_channel(&b->pixel, 0);
}

float ns_pixel_convert_intensity(uint32_t from, uint32_t to, float value)
{
    if (from == NS_PIXEL_LUM_U8 && to == NS_PIXEL_LUM_U12)
        return value * 16.0f;
    if (from == NS_PIXEL_LUM_U8 && to == NS_PIXEL_LUM_U16)
        return value * 256.0f;
    if (from == NS_PIXEL_LUM_U12 && to == NS_PIXEL_LUM_U8)
        return value * 0.0625f;
    if (from == NS_PIXEL_LUM_U12 && to == NS_PIXEL_LUM_U16)
        return value * 16.0f;
    if (from == NS_PIXEL_LUM_U16 && to == NS_PIXEL_LUM_U8)
        return value * 0.00390625f;
    if (from == NS_PIXEL_LUM_U16 && to == NS_PIXEL_LUM_U12)
        return value * 0.0625f;
    return value;
}

const uint8_t* ns_voxel_intensity_curve()
{
    static const auto curve = [] {
        std::array<uint8_t, 256> c{};
        for (int i = 0; i < 256; ++i)
            c[size_t(i)] = uint8_t(std::lround(32.0 + 223.0 * (1.0 - std::cos(M_PI * i / 255.0)) / 2.0));
        return c;
    }();
    return curve.data();
}

const NsPoint3s* ns_voxel_offsets_26() { return kOffsets26; }
const NsPoint3s* ns_voxel_offsets_6() { return kOffsets26 + 20; }
const NsPoint3s* ns_voxel_offsets_8() { return kOffsets26; }

NsError ns_voxel_table_construct(NsVoxelTable* t, void (*finalize)(uint64_t value))
{
    std::memset(t, 0, sizeof *t);
    t->num_buckets = ns_hash_prime(0);
    t->grow_limit = 3 * t->num_buckets;
    t->finalize = finalize;
    t->buckets = static_cast<_NsVoxel**>(std::calloc(size_t(t->num_buckets), sizeof(_NsVoxel*)));
    if (!t->buckets) {
        t->num_buckets = 0;
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_voxel_table_set_dimensions(NsVoxelTable* t, uint64_t width, uint64_t height, uint64_t length)
{
    if (width > NS_VOXEL_MAX_DIMENSION || height > NS_VOXEL_MAX_DIMENSION || length > NS_VOXEL_MAX_DIMENSION)
        return ns_error_inval();
    t->width = int32_t(width);
    t->height = int32_t(height);
    t->length = int32_t(length);
    t->width_times_height = width * height;
    return 0;
}

void ns_voxel_table_use_pool(NsVoxelTable* t, bool flag) { t->use_pool = flag ? 1 : 0; }

NsError ns_voxel_table_add(NsVoxelTable* t, const NsPoint3s* position, uint64_t value, _NsVoxel** out, float intensity)
{
    _NsVoxel* v = t->use_pool ? voxelPoolTake() : static_cast<_NsVoxel*>(std::malloc(sizeof(_NsVoxel)));
    if (!v)
        return ns_error_nomem();
    v->position = *position;
    v->flags = 0;
    v->intensity = intensity;
    v->value = value;
    const uint64_t b = voxelBucket(t, position, t->num_buckets);
    v->next = t->buckets[b];
    t->buckets[b] = v;
    ++t->count;
    if (t->count >= t->grow_limit) {
        const uint64_t n = ns_hash_prime(ns_hash_prime_index(t->count));
        if (n != t->num_buckets) {
            auto** fresh = static_cast<_NsVoxel**>(std::calloc(size_t(n), sizeof(_NsVoxel*)));
            if (fresh) {
                for (uint64_t i = 0; i < t->num_buckets; ++i) {
                    _NsVoxel* c = t->buckets[i];
                    while (c) {
                        _NsVoxel* next = c->next;
                        const uint64_t nb = voxelBucket(t, &c->position, n);
                        c->next = fresh[nb];
                        fresh[nb] = c;
                        c = next;
                    }
                }
                std::free(t->buckets);
                t->buckets = fresh;
                t->num_buckets = n;
                t->grow_limit = 3 * n;
            }
        }
    }
    if (out)
        *out = v;
    return 0;
}

_NsVoxel* ns_voxel_table_find(const NsVoxelTable* t, const NsPoint3s* p)
{
    for (_NsVoxel* v = t->buckets[voxelBucket(t, p, t->num_buckets)]; v; v = v->next)
        if (v->position.x == p->x && v->position.y == p->y && v->position.z == p->z)
            return v;
    return nullptr;
}

void ns_voxel_table_clear(NsVoxelTable* t)
{
    if (!t->buckets)
        return;
    if (!t->finalize && !t->use_pool) {
        // Freeing a large table's records is moved off the calling thread, to the pool, which
        // the program's quit waits for.
        auto** chains = static_cast<_NsVoxel**>(std::malloc(size_t(t->num_buckets) * sizeof(_NsVoxel*)));
        if (chains) {
            std::memcpy(chains, t->buckets, size_t(t->num_buckets) * sizeof(_NsVoxel*));
            const uint64_t n = t->num_buckets;
            std::memset(t->buckets, 0, size_t(n) * sizeof(_NsVoxel*));
            t->count = 0;
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [chains, n] {
                for (uint64_t i = n; i-- > 0;) {
                    _NsVoxel* v = chains[i];
                    while (v) {
                        _NsVoxel* next = v->next;
                        std::free(v);
                        v = next;
                    }
                }
                std::free(chains);
            });
            return;
        }
    }
    for (uint64_t i = 0; i < t->num_buckets; ++i) {
        _NsVoxel* v = t->buckets[i];
        while (v) {
            _NsVoxel* next = v->next;
            if (t->finalize)
                t->finalize(v->value);
            if (t->use_pool)
                voxelPoolGive(v);
            else
                std::free(v);
            v = next;
        }
        t->buckets[i] = nullptr;
    }
    t->count = 0;
}

void ns_voxel_table_destruct(NsVoxelTable* t)
{
    ns_voxel_table_clear(t);
    std::free(t->buckets);
    t->buckets = nullptr;
    t->num_buckets = 0;
}

uint64_t ns_voxel_pool_num_blocks()
{
    VoxelPool& pool = voxelPool();
    std::lock_guard<std::mutex> g(pool.lock);
    return pool.numBlocks;
}

NsError ns_voxel_info_construct(NsVoxelInfo* info, const NsVector3f* size)
{
    for (float s : {size->x, size->y, size->z})
        if (!(s > 0.0f) || !std::isfinite(s))
            return ns_error_inval();
    const float x = size->x, y = size->y, z = size->z;
    info->size = *size;
    info->one_over_size = {1.0f / x, 1.0f / y, 1.0f / z};
    info->min_size = std::min(x, std::min(y, z));
    info->max_size = std::max(x, std::max(y, z));
    info->volume = x * y * z;
    info->surface_area = 2.0f * (x * y + y * z + x * z);
    info->half_min_size = info->min_size / 2.0f;
    info->half_max_size = info->max_size / 2.0f;
    info->one_hundredth_min_size = info->min_size / 100.0f;
    info->max_size_xy = std::max(x, y);
    info->max_size_zy = std::max(y, z);
    info->max_size_xz = std::max(x, z);
    info->diagonal = std::sqrt(x * x + y * y + z * z);
    return 0;
}

NsPoint3f* ns_voxel_info_scale_point(const NsPoint3f* p, NsPoint3f* out, const NsVoxelInfo* info)
{
    return &(*out = {p->x * info->size.x, p->y * info->size.y, p->z * info->size.z});
}

NsPoint3f* ns_voxel_info_client_to_voxel(const NsPoint3f* p, NsPoint3f* out, const NsVoxelInfo* info)
{
    return &(*out = {p->x * info->one_over_size.x, p->y * info->one_over_size.y, p->z * info->one_over_size.z});
}

float ns_voxel_info_scale_axis(const NsVoxelInfo* info, int axis, float value)
{
    switch (axis) {
    case 0: return value * info->size.x;
    case 1: return value * info->size.y;
    case 2: return value * info->size.z;
    default: return 0.0f;
    }
}

float ns_voxel_info_index_to_client(int32_t index, const NsVoxelInfo* info, int axis)
{
    return ns_voxel_info_scale_axis(info, axis, float(index));
}

int32_t ns_voxel_info_client_to_index(const NsVoxelInfo* info, int axis, float value)
{
    float r;
    switch (axis) {
    case 0: r = info->one_over_size.x; break;
    case 1: r = info->one_over_size.y; break;
    case 2: r = info->one_over_size.z; break;
    default: return 0;
    }
    const double v = double(value * r + 0.5f);
    const double snapped = std::floor(std::floor(v * 65536.0 + 0.5) / 65536.0);
    // Far points saturate instead of wrapping.
    if (!(snapped > -2147483648.0))
        return INT32_MIN;
    if (snapped >= 2147483647.0)
        return INT32_MAX;
    return int32_t(snapped);
}

NsPoint3f* ns_voxel_info_view_to_client(const NsPoint2s* view_point, NsPoint3f* out, const NsVoxelInfo* info, int view,
                                        const NsPoint2s* corner, float zoom)
{
    const float u = float(view_point->x) / zoom + float(corner->x) - 0.5f;
    const float v = float(view_point->y) / zoom + float(corner->y) - 0.5f;
    NsPoint3f p = {u, v, 0.0f};
    if (view == 1)
        p = {0.0f, v, u};
    else if (view == 2)
        p = {u, 0.0f, v};
    return ns_voxel_info_scale_point(&p, out, info);
}
