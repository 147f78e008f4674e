#include "lib/QvNeuron/ns/src/image/nssplats-render.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<const NsSplatsRenderHooks*> splatHooks{nullptr};
NsSplatsRenderHooks splatHooksCopy;

} // namespace

const uint32_t ns_splats_cube_indices[24] = {0, 2, 3, 1, 1, 3, 7, 5, 5, 7, 6, 4, 4, 6, 2, 0, 4, 0, 1, 5, 2, 6, 7, 3};

void ns_splats_set_render_hooks(const NsSplatsRenderHooks* hooks)
{
    if (hooks) {
        splatHooksCopy = *hooks;
        splatHooks = &splatHooksCopy;
    } else {
        splatHooks = nullptr;
    }
}

bool ns_splats_render_key_equal(const NsSplatsRenderKey* a, const NsSplatsRenderKey* b)
{
    return a->generation == b->generation && a->order == b->order && a->reverse == b->reverse && a->flags == b->flags &&
           std::memcmp(a->colour, b->colour, sizeof a->colour) == 0 && a->alpha == b->alpha && a->clip == b->clip &&
           a->current_slice == b->current_slice && a->palette_hash == b->palette_hash &&
           std::memcmp(a->size, b->size, sizeof a->size) == 0;
}

void ns_splats_set_current_slice(NsSplats* splats, int32_t z) { splats->current_slice = z; }
void ns_splats_clear_current_slice(NsSplats* splats) { splats->current_slice = -1; }

int ns_splats_draw_order(const float m[16], bool* reverse)
{
    const float wx = std::fabs(m[2]), wy = std::fabs(m[6]), wz = std::fabs(m[10]);
    int axis = 0; // z
    float signedWeight = m[10];
    if (wz >= wy && wz >= wx) {
        axis = 0;
        signedWeight = m[10];
    } else if (wy >= wx) {
        axis = 1;
        signedWeight = m[6];
    } else {
        axis = 2;
        signedWeight = m[2];
    }
    *reverse = signedWeight < 0.0f;
    return axis;
}

void ns_sprite_texture_texels(uint8_t texels[16 * 16 * 4])
{
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            uint8_t* t = texels + (j * 16 + i) * 4;
            t[0] = t[1] = t[2] = 255;
            const float d = std::sqrt(float((i - 8) * (i - 8) + (j - 8) * (j - 8)));
            t[3] = d > 8.0f ? 0 : uint8_t(int(float(std::cos(double(d) * 3.141593 * 0.125)) * 127.0f + 128.0f));
        }
}

void ns_sprite_corner_vectors(const float m[16], float half, NsVector3f* a, NsVector3f* b)
{
    *a = {half * (m[0] - m[1]), half * (m[4] - m[5]), half * (m[8] - m[9])};
    *b = {half * (m[0] + m[1]), half * (m[4] + m[5]), half * (m[8] + m[9])};
}

bool ns_splats_splat_colour(const NsSplats* splats, const NsSplat* s, uint32_t flags, const uint8_t* palette, const float* colour,
                            float alpha, int32_t clip, bool cubeBytes, float out[4])
{
    if (clip && s->z < splats->current_slice)
        return false;
    if ((flags & NS_SPLATS_RENDER_PALETTE) && palette) {
        const uint8_t* e = palette + 4 * s->value;
        out[0] = float(e[cubeBytes ? 0 : 2]) / 255.0f;
        out[1] = float(e[1]) / 255.0f;
        out[2] = float(e[cubeBytes ? 2 : 0]) / 255.0f;
    } else {
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
    }
    out[3] = (flags & NS_SPLATS_RENDER_ALPHA) ? alpha : float(s->value) / 255.0f;
    if (s->z == splats->current_slice) {
        out[0] = 1.0f - out[0];
        out[1] = 1.0f - out[1];
        out[2] = 1.0f - out[2];
        out[3] = 1.0f;
    }
    return true;
}

void ns_splats_render(const NsSplats* splats, const NsVoxelInfo* info, uint32_t flags, const uint8_t* palette, const float* colour,
                      int32_t mode, float alpha, int32_t clip)
{
    const NsSplatsRenderHooks* h = splatHooks.load();
    if (!h || splats->count == 0)
        return;
    int32_t style;
    if (flags & NS_SPLATS_RENDER_POINTS)
        style = NS_SPLATS_STYLE_POINTS;
    else if (mode == NS_SPLATS_MODE_SPRITES)
        style = NS_SPLATS_STYLE_SPRITES;
    else if (mode == NS_SPLATS_MODE_CUBES)
        style = NS_SPLATS_STYLE_CUBES;
    else
        return;
    const bool lit = (flags & NS_SPLATS_RENDER_LIGHTING) != 0;
    if (lit && h->lighting)
        h->lighting(true);
    if (h->begin)
        h->begin(style);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (h->modelview)
        h->modelview(m);
    NsVector3f a{}, b{};
    if (style == NS_SPLATS_STYLE_SPRITES)
        ns_sprite_corner_vectors(m, info->max_size * 3.0f * 0.5f, &a, &b);
    bool reverse = false;
    const int order = ns_splats_draw_order(m, &reverse);
    const NsSplat* array = splats->sorted[order];
    if (style == NS_SPLATS_STYLE_POINTS && h->replay && h->record) {
        NsSplatsRenderKey key{};
        key.generation = splats->generation;
        key.order = order;
        key.reverse = reverse ? 1 : 0;
        key.flags = flags;
        if (colour)
            std::memcpy(key.colour, colour, sizeof key.colour);
        key.alpha = alpha;
        key.clip = clip;
        key.current_slice = splats->current_slice;
        // The palette's contents (FNV-1a), for it changes in place.
        uint64_t hash = 1469598103934665603ull;
        if ((flags & NS_SPLATS_RENDER_PALETTE) && palette)
            for (int i = 0; i < 1024; ++i)
                hash = (hash ^ palette[i]) * 1099511628211ull;
        key.palette_hash = hash;
        key.size[0] = info->size.x, key.size[1] = info->size.y, key.size[2] = info->size.z;
        if (h->replay(&key)) {
            if (h->end)
                h->end(style);
            if (lit && h->lighting)
                h->lighting(false);
            return;
        }
        h->record(&key);
    }
    for (uint64_t k = 0; k < splats->count; ++k) {
        const NsSplat& s = array[reverse ? splats->count - 1 - k : k];
        float c[4];
        if (!ns_splats_splat_colour(splats, &s, flags, palette, colour, alpha, clip, style == NS_SPLATS_STYLE_CUBES, c))
            continue;
        const NsPoint3f P = {float(s.x) * info->size.x, float(s.y) * info->size.y, float(s.z) * info->size.z};
        if (style == NS_SPLATS_STYLE_POINTS && h->point) {
            h->point(s.normal, c, &P);
        } else if (style == NS_SPLATS_STYLE_SPRITES && h->sprite) {
            h->sprite(s.normal, c, &P, &a, &b);
        } else if (style == NS_SPLATS_STYLE_CUBES && h->cube) {
            NsPoint3f corners[8];
            for (int q = 0; q < 8; ++q)
                corners[q] = {P.x + ((q & 1) ? info->size.x : 0.0f), P.y + ((q & 2) ? info->size.y : 0.0f),
                              P.z + ((q & 4) ? info->size.z : 0.0f)};
            h->cube(corners, ns_splats_cube_indices, c);
        }
    }
    if (h->end)
        h->end(style);
    if (lit && h->lighting)
        h->lighting(false);
}
