#pragma once
// Drawing of splat sets as points, viewer-facing sprites or translucent voxel cubes, back to
// front along the axis nearest the viewing direction. The drawing calls go through hooks that
// the 3-D view installs (its OpenGL context); the geometry here needs no context.

#include "lib/QvNeuron/ns/src/image/nssplats.h"

#include <cstdint>

enum : uint32_t {
    NS_SPLATS_RENDER_ALPHA = 1,
    NS_SPLATS_RENDER_PALETTE = 2,
    NS_SPLATS_RENDER_LIGHTING = 4,
    NS_SPLATS_RENDER_POINTS = 8,
};

enum : int32_t { NS_SPLATS_MODE_SPRITES = 0, NS_SPLATS_MODE_CUBES = 1 };

enum NsSplatsStyle : int32_t { NS_SPLATS_STYLE_POINTS = 0, NS_SPLATS_STYLE_SPRITES = 1, NS_SPLATS_STYLE_CUBES = 2 };

// What a drawing as points shows: two drawings with equal keys send the same points in the same
// order with the same colours (only the modelview differs), so a view may draw the points it
// kept from the first.
struct NsSplatsRenderKey {
    uint64_t generation;
    int32_t order, reverse;
    uint32_t flags;
    float colour[3];
    float alpha;
    int32_t clip, current_slice;
    uint64_t palette_hash;
    float size[3];
};
bool ns_splats_render_key_equal(const NsSplatsRenderKey* a, const NsSplatsRenderKey* b);

struct NsSplatsRenderHooks {
    void (*modelview)(float m[16]);
    void (*lighting)(bool on);
    void (*begin)(int32_t style);
    void (*end)(int32_t style);
    void (*point)(const int8_t* normal, const float* colour, const NsPoint3f* at);
    // The sprite's quad: at ± A and at ± B, textured with the sprite texture.
    void (*sprite)(const int8_t* normal, const float* colour, const NsPoint3f* at, const NsVector3f* a, const NsVector3f* b);
    void (*cube)(const NsPoint3f* corners, const uint32_t* indices, const float* colour);
    // Optional, for points: after begin, replay draws the points the view kept for an equal key
    // (true: none are sent); otherwise record announces the key of the points that follow.
    bool (*replay)(const NsSplatsRenderKey* key);
    void (*record)(const NsSplatsRenderKey* key);
};

void ns_splats_set_render_hooks(const NsSplatsRenderHooks* hooks);

void ns_splats_set_current_slice(NsSplats* splats, int32_t z);
void ns_splats_clear_current_slice(NsSplats* splats);
void ns_splats_render(const NsSplats* splats, const NsVoxelInfo* info, uint32_t flags, const uint8_t* palette, const float* colour,
                      int32_t mode, float alpha, int32_t clip);

// The sorted array (0 z, 1 y, 2 x) to draw for a modelview matrix, and whether to walk it
// backwards.
int ns_splats_draw_order(const float m[16], bool* reverse);
// The 16 x 16 RGBA sprite texture: a soft white disc around texel (8, 8).
void ns_sprite_texture_texels(uint8_t texels[16 * 16 * 4]);
// The sprite's corner vectors for a modelview matrix and half size.
void ns_sprite_corner_vectors(const float m[16], float half, NsVector3f* a, NsVector3f* b);
// The drawn colour of a splat; false when clipping skips it.
bool ns_splats_splat_colour(const NsSplats* splats, const NsSplat* splat, uint32_t flags, const uint8_t* palette,
                            const float* colour, float alpha, int32_t clip, bool cubeBytes, float out[4]);
extern const uint32_t ns_splats_cube_indices[24];
