#pragma once
// The spine drawings: each walks the model's spines (or the voxel table of the last detection)
// and emits primitives through the render state. The caller (the model's spine pass) holds the
// model lock and picks the drawing for the display's spine shape. In the 3-D view the two
// voxel-square drawings use the state's GL hooks directly; hollow spheres there become circles
// that face the viewer.

#include "lib/QvNeuron/ns/src/image/nsrender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

void ns_model_render_spines_mesh(NsModel* model, NsRenderState* state);
void ns_model_render_spines_volume_spheres(NsModel* model, NsRenderState* state);
void ns_model_render_spines_type_spheres(NsModel* model, NsRenderState* state);
void ns_model_render_spines_head_spheres(NsModel* model, NsRenderState* state);
void ns_model_render_spines_ball_and_stick(NsModel* model, NsRenderState* state);
void ns_model_render_spine_voxels(NsModel* model, NsRenderState* state);
void ns_model_render_spines_voxel_table(NsModel* model, NsRenderState* state);
void ns_model_render_voxel_table_points(NsModel* model, NsRenderState* state);
void ns_model_render_spine_voxel_cubes(NsModel* model, NsRenderState* state);
void ns_model_render_spines_cutoff(NsModel* model, NsRenderState* state);
void ns_model_render_unassigned_voxels(NsModel* model, NsRenderState* state);
void ns_model_render_spine_layers(NsModel* model, NsRenderState* state);
void ns_model_render_spine_attachments(NsModel* model, NsRenderState* state);
void ns_model_render_spine_axes(NsModel* model, NsRenderState* state);
void ns_model_render_selected_spine_boxes(NsModel* model, NsRenderState* state);

// One spine's voxels as cubes: in the colour, then outlined in palette 0.
void ns_spine_render_voxel_cubes(const NsSpine* spine, NsRenderState* state, uint32_t color);

// The sphere radius of a spine type (micrometres), and the neck and head radii of the
// ball-and-stick drawing (neck 0 where the type has none).
float ns_spine_type_sphere_radius(uint32_t type);
float ns_spine_type_neck_radius(uint32_t type);
float ns_spine_type_head_radius(uint32_t type);

// The display's slice filter of the voxel-table drawings: only voxels of slice z when on.
void ns_spines_render_set_slice_filter(bool on, int32_t z);
