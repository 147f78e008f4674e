#pragma once
// The tracer's display options that reach the render states (program-wide, set from the display
// menus), with their initial values, and the colour tables both render-state owners fill: the
// seven-colour palette of components, orders and sections, and the per-state tables of vertex
// types, spine types and function types taken from the workspace palette.

#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include <cstdint>

struct NsRenderOptions {
    int32_t flicker_free = 1;   // "Flicker Free (Slower)": wait for the model lock
    int32_t flash_model = 0;
    int32_t flash_hidden = 0;
    int32_t sampler_labels = 0;
    int32_t grafter_switch = 1;
    int32_t grafter_chain_points = 1;   // inverted into the state's "grafter points off"
    int32_t spine_axes = 0;
    int32_t spine_attachments = 0;
    int32_t spine_voxel_table = 0;
    int32_t sampler_boxes = 0;
    int32_t sampler_surfaces = 1;
    int32_t unassigned_maxima = 0;
    int32_t unassigned_all = 0;
    int32_t spare_option = 0;
    int32_t vertex_arrays = 0;
    uint32_t vertex_shape = NS_RENDER_ID_VERTEX_SOLID_ELLIPSE;
    uint32_t edge_shape = NS_RENDER_ID_EDGE_LINE;
    uint32_t spine_shape = NS_RENDER_ID_SPINE_SOLID_ELLIPSE;
    uint32_t vertex_color_scheme = NS_RENDER_ID_VERTEX_COLOR_TYPE;
    uint32_t edge_color_scheme = NS_RENDER_ID_EDGE_COLOR_SINGLE;
    uint32_t spine_color_scheme = NS_RENDER_ID_SPINE_COLOR_TYPE;
    int32_t shape_outlines = 1;   // slice views
    int32_t smooth_lines = 0;     // 3-D view "Anti-Aliasing"
};

// The program's options, initially as above.
NsRenderOptions* ns_render_options();

// A display menu command: a shape or colour identifier selects it, an option's command number
// toggles it. False when the command is none of them.
bool ns_render_options_command(NsRenderOptions* options, uint32_t command);
// Whether the command's menu item carries a check mark.
bool ns_render_options_checked(const NsRenderOptions* options, uint32_t command);

// Copies the options into the state's option fields and selectors.
void ns_render_options_apply(const NsRenderOptions* options, NsRenderState* state);

// Red, orange, yellow, green, blue, indigo, violet, opaque.
const uint32_t* ns_render_rainbow_palette();
constexpr uint64_t NS_RENDER_RAINBOW_COUNT = 7;

// The storage of one state's three small tables.
struct NsRenderStateTables {
    uint32_t vertex_types[4];
    uint32_t spine_types[5];
    uint32_t functions[6];
};

// Once per run: identifiers, the edited colour, the table pointers and counts, the palettes.
void ns_render_state_setup_tables(NsRenderState* state, NsRenderStateTables* tables);
// Every drawing: the entries from the workspace palette (indices 0..16) and workspace colours
// (indices 0..4), and the single colours; palette and colours are colour words.
void ns_render_state_fill_colors(NsRenderState* state, NsRenderStateTables* tables, const uint32_t* workspace_palette,
                                 const uint32_t* workspace_colours);
