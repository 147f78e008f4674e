#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

NsRenderOptions* ns_render_options()
{
    static NsRenderOptions options;
    return &options;
}

namespace {

// The options toggled by their command numbers.
int32_t* renderOptionToggle(NsRenderOptions* o, uint32_t command)
{
    switch (command) {
    case 40154: return &o->sampler_labels;
    case 40123: return &o->grafter_switch;
    case 40252: return &o->grafter_chain_points;
    case 40232: return &o->spine_voxel_table;
    case 40255: return &o->sampler_boxes;
    case 40268: return &o->sampler_surfaces;
    case 40265: return &o->unassigned_maxima;
    case 40266: return &o->unassigned_all;
    case 40267: return &o->spare_option;
    case 40271: return &o->vertex_arrays;
    case 40249: return &o->shape_outlines;
    default: return nullptr;
    }
}

// The selector an identifier belongs to.
uint32_t* renderOptionSelector(NsRenderOptions* o, uint32_t id)
{
    NsRenderState ids;
    ns_render_state_init(&ids);
    ns_render_state_set_identifiers(&ids);
    auto in = [&](const auto& selector) {
        for (uint32_t k : selector.ids)
            if (k == id)
                return true;
        return false;
    };
    if (in(ids.vertex_shape))
        return &o->vertex_shape;
    if (in(ids.edge_shape))
        return &o->edge_shape;
    if (in(ids.spine_shape))
        return &o->spine_shape;
    if (in(ids.vertex_color_scheme))
        return &o->vertex_color_scheme;
    if (in(ids.edge_color_scheme))
        return &o->edge_color_scheme;
    if (in(ids.spine_color_scheme))
        return &o->spine_color_scheme;
    return nullptr;
}

} // namespace

bool ns_render_options_command(NsRenderOptions* o, uint32_t command)
{
    if (int32_t* t = renderOptionToggle(o, command)) {
        *t = *t ? 0 : 1;
        return true;
    }
    if (uint32_t* sel = renderOptionSelector(o, command)) {
        *sel = command;
        return true;
    }
    return false;
}

bool ns_render_options_checked(const NsRenderOptions* o, uint32_t command)
{
    auto* m = const_cast<NsRenderOptions*>(o);
    if (const int32_t* t = renderOptionToggle(m, command))
        return *t != 0;
    if (const uint32_t* sel = renderOptionSelector(m, command))
        return *sel == command;
    return false;
}

void ns_render_options_apply(const NsRenderOptions* o, NsRenderState* s)
{
    s->wait_for_lock = o->flicker_free;
    s->skip_model = o->flash_model;
    s->show_hidden = o->flash_hidden;
    s->draw_while_spines_run = 0;
    s->sampler_labels = o->sampler_labels;
    s->grafter_switch = o->grafter_switch;
    s->grafter_points_off = o->grafter_chain_points ? 0 : 1;
    s->spine_axes = o->spine_axes;
    s->spine_attachments = o->spine_attachments;
    s->spine_voxel_table = o->spine_voxel_table;
    s->sampler_boxes = o->sampler_boxes;
    s->sampler_surfaces = o->sampler_surfaces;
    s->unassigned_maxima = o->unassigned_maxima;
    s->unassigned_all = o->unassigned_all;
    s->spare_option = o->spare_option;
    s->vertex_arrays = o->vertex_arrays;
    s->vertex_shape.selected = o->vertex_shape;
    s->edge_shape.selected = o->edge_shape;
    s->spine_shape.selected = o->spine_shape;
    s->vertex_color_scheme.selected = o->vertex_color_scheme;
    s->edge_color_scheme.selected = o->edge_color_scheme;
    s->spine_color_scheme.selected = o->spine_color_scheme;
    s->smooth_lines = o->smooth_lines;
    if (s->dimensions == 2)
        s->shape_outlines = o->shape_outlines;
}

const uint32_t* ns_render_rainbow_palette()
{
    static const uint32_t colors[NS_RENDER_RAINBOW_COUNT] = {
        ns_color_pack(255, 0, 0, 255),   ns_color_pack(255, 165, 0, 255), ns_color_pack(255, 255, 0, 255),
        ns_color_pack(0, 255, 0, 255),   ns_color_pack(0, 0, 255, 255),   ns_color_pack(75, 0, 130, 255),
        ns_color_pack(238, 130, 238, 255)};
    return colors;
}

void ns_render_state_setup_tables(NsRenderState* s, NsRenderStateTables* t)
{
    ns_render_state_set_identifiers(s);
    s->edited_color = ns_palette_color(2);
    s->vertex_type_colors = {t->vertex_types, 4};
    s->spine_type_colors = {t->spine_types, 5};
    s->function_colors = {t->functions, 6};
    s->component_palette = s->order_palette = s->section_palette = {ns_render_rainbow_palette(), NS_RENDER_RAINBOW_COUNT};
    for (uint8_t& b : s->reserved)
        b = 0;
}

void ns_render_state_fill_colors(NsRenderState* s, NsRenderStateTables* t, const uint32_t* palette, const uint32_t* colours)
{
    s->vertex_color = palette[9];
    s->edge_color = palette[10];
    s->spine_color = palette[16];
    const uint32_t types[4] = {palette[8], palette[7], palette[6], palette[5]};
    for (int i = 0; i < 4; ++i)
        t->vertex_types[i] = types[i];
    t->spine_types[0] = ns_palette_color(0);
    for (int i = 1; i < 5; ++i)
        t->spine_types[i] = colours[i];
    t->functions[0] = ns_palette_color(0);
    for (int i = 1; i < 5; ++i)
        t->functions[i] = palette[i];
    t->functions[5] = 0;
    if (!ns_spines_colors())
        ns_spines_make_colors();
    s->random_colors = {ns_spines_colors(), ns_spines_color_count()};
}
