#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cstdlib>
#include <cstring>
#include <new>

void ns_render_state_init(NsRenderState* state)
{
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    state->radius_scale = 1.0f;
}

void ns_render_state_default_passes(NsRenderState* state)
{
    for (uint32_t i = 0; i < NS_RENDER_NUM_PASSES; ++i)
        state->pass_order[i] = i;
}

void ns_render_state_set_pass(NsRenderState* state, uint32_t index, uint32_t pass)
{
    if (index < NS_RENDER_NUM_PASSES)
        state->pass_order[index] = pass;
}

namespace {

template <int N>
void renderSetIds(NsRenderSelector<N>& s, const uint32_t (&ids)[N])
{
    for (int i = 0; i < N; ++i)
        s.ids[i] = ids[i];
}

} // namespace

void ns_render_state_set_identifiers(NsRenderState* state)
{
    renderSetIds(state->vertex_shape, {NS_RENDER_ID_VERTEX_OFF, NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE, NS_RENDER_ID_VERTEX_SOLID_ELLIPSE,
                                       NS_RENDER_ID_VERTEX_POINT});
    renderSetIds(state->edge_shape, {NS_RENDER_ID_EDGE_OFF, NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM, NS_RENDER_ID_EDGE_SOLID_FRUSTUM,
                                     NS_RENDER_ID_EDGE_LINE});
    renderSetIds(state->spine_shape,
                 {NS_RENDER_ID_SPINE_OFF, NS_RENDER_ID_SPINE_VOXELS, NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES,
                  NS_RENDER_ID_SPINE_HOLLOW_VOXEL_CUBES, NS_RENDER_ID_SPINE_SOLID_VOLUME, NS_RENDER_ID_SPINE_HOLLOW_VOLUME,
                  NS_RENDER_ID_SPINE_SOLID_SURFACE, NS_RENDER_ID_SPINE_HOLLOW_SURFACE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE,
                  NS_RENDER_ID_SPINE_HOLLOW_ELLIPSE, NS_RENDER_ID_SPINE_SOLID_BALL_AND_STICK,
                  NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK, NS_RENDER_ID_SPINE_SOLID_HEAD_ELLIPSE,
                  NS_RENDER_ID_SPINE_HOLLOW_HEAD_ELLIPSE, NS_RENDER_ID_SPINE_VOXEL_TABLE});
    renderSetIds(state->vertex_color_scheme,
                 {NS_RENDER_ID_VERTEX_COLOR_SINGLE, NS_RENDER_ID_VERTEX_COLOR_FUNCTION, NS_RENDER_ID_VERTEX_COLOR_TYPE,
                  NS_RENDER_ID_VERTEX_COLOR_COMPONENT, NS_RENDER_ID_VERTEX_COLOR_FILE_NUMBER, NS_RENDER_ID_VERTEX_COLOR_EDITED,
                  NS_RENDER_ID_VERTEX_COLOR_ORDER, NS_RENDER_ID_VERTEX_COLOR_SECTION});
    renderSetIds(state->edge_color_scheme, {NS_RENDER_ID_EDGE_COLOR_SINGLE, NS_RENDER_ID_EDGE_COLOR_FUNCTION,
                                            NS_RENDER_ID_EDGE_COLOR_COMPONENT, NS_RENDER_ID_EDGE_COLOR_ORDER,
                                            NS_RENDER_ID_EDGE_COLOR_SECTION});
    renderSetIds(state->spine_color_scheme, {NS_RENDER_ID_SPINE_COLOR_SINGLE, NS_RENDER_ID_SPINE_COLOR_TYPE,
                                             NS_RENDER_ID_SPINE_COLOR_RANDOM, NS_RENDER_ID_SPINE_COLOR_MANUAL,
                                             NS_RENDER_ID_SPINE_COLOR_ANGLE});
}

void ns_render_state_set_color(NsRenderState* state, uint32_t color)
{
    state->color[0] = uint8_t(ns_color_red(color));
    state->color[1] = uint8_t(ns_color_green(color));
    state->color[2] = uint8_t(ns_color_blue(color));
    state->color[3] = uint8_t(ns_color_alpha(color));
}

uint32_t ns_render_state_get_color(const NsRenderState* state)
{
    return ns_color_pack(state->color[0], state->color[1], state->color[2], state->color[3]);
}

namespace {

struct CallbackRecord {
    void* value;
    void (*destroy)(void*);
};

uint64_t callbackKeyHash(const void* key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }
bool callbackKeyEqual(const void* a, const void* b) { return a == b; }

void callbackRecordFree(void* data)
{
    auto* r = static_cast<CallbackRecord*>(data);
    if (r->destroy)
        r->destroy(r->value);
    std::free(r);
}

void* callbackKey(uint32_t key) { return reinterpret_cast<void*>(uintptr_t(key)); }

NsRenderGlHooks g_renderGlHooks = {};

} // namespace

NsError ns_callback_table_construct(NsCallbackTable* table)
{
    return ns_hash_table_construct(table, callbackKeyHash, callbackKeyEqual, nullptr, callbackRecordFree);
}

void ns_callback_table_destruct(NsCallbackTable* table) { ns_hash_table_destruct(table); }

void* ns_callback_table_lookup(NsCallbackTable* table, uint32_t key)
{
    void* found = nullptr;
    if (!ns_hash_table_lookup(table, callbackKey(key), &found) || !found)
        return nullptr;
    return static_cast<CallbackRecord*>(found)->value;
}

void ns_callback_table_add(NsCallbackTable* table, uint32_t key, void* value, void (*destroy)(void*))
{
    auto* r = static_cast<CallbackRecord*>(std::malloc(sizeof(CallbackRecord)));
    if (!r)
        return;
    r->value = value;
    r->destroy = destroy;
    if (ns_error_is_failure(ns_hash_table_add(table, callbackKey(key), r)))
        std::free(r);
}

void ns_render_set_gl_hooks(const NsRenderGlHooks* hooks) { g_renderGlHooks = hooks ? *hooks : NsRenderGlHooks{}; }

const NsRenderGlHooks* ns_render_gl_hooks() { return &g_renderGlHooks; }
