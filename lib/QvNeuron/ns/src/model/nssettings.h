#pragma once
// NsSettings: the record that drives every tracing, filtering and spine run, its built-in
// defaults, the process-wide current defaults, and its storage as one group of a configuration
// file (26 keys; the file keeps every digit a value needs, so values read back unchanged).
//
// Voxel sizes that are not finite and positive are refused before any reciprocal is taken: a
// record read from such a group keeps the voxel sizes it had and takes the group's other values.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <cstdint>

struct NsSettings {
    struct {
        float attachment_ratio;
        float min_length;
        int32_t labeling_type;
        int32_t do_3d_radii;
        float origin_radius_scalar;
        float vertex_radius_scalar;
        uint64_t smooth_count;
        int32_t use_random_sampling;
        int32_t realign_junctions;
        NsPoint3s seed;   // voxel coordinates
    } neurite;
    struct {
        float max_voxel_distance;
        float max_layer_spread;
        float elim_height;
    } spine;
    struct {
        uint64_t min_attached_voxels;
        uint64_t min_detached_voxels;
        float z_spread_divisor;
        int32_t z_spread_automated;
        double neck_ratio;
        double thin_ratio;
        double mushroom_size;
    } spines;
    struct {
        int32_t use_fixed;
        float fixed_value;   // on the 8-bit scale in the built-in defaults
        float multiplier;
    } threshold;
    struct {
        int32_t labeling_type;        // 0 "Intracellular", 1 "Membrane"
        int32_t residual_smear_type;  // 0 "None" .. 3 "High"
    } volume;
    NsVoxelInfo voxel_info;
};

NsSettings* ns_settings_init(NsSettings* settings);
void ns_settings_get_defaults(NsSettings* settings);
void ns_settings_set_defaults(const NsSettings* settings);
// Resets the current defaults to the built-in ones, then reads them from the group when the
// database has it (a missing group is no error).
NsError ns_settings_load_defaults(NsConfigDb* db, const char* group);
// found is 1 when the file has the group (the record is then read from it, completed against
// the current defaults), else 0 with the record untouched.
NsError ns_settings_read(const char* file_name, const char* group, NsSettings* settings, int32_t* found);
// Stores every stored field in the group (adding it or completing it) and writes the file back;
// a file that cannot be read is not written.
NsError ns_settings_write(const char* file_name, const char* group, const NsSettings* settings);
// The same with only "nar", "nml", "nvrs" and "nrj".
NsError ns_settings_write_neurite(const char* file_name, const char* group, const NsSettings* settings);
// Drops keys that are not settings keys and adds the missing ones with the built-in (false) or
// current (true) defaults. The group must exist.
NsError ns_settings_complete_group(NsConfigDb* db, const char* group, bool from_current_defaults);
// Reads a complete group into the record; (28, 2) with the record untouched when a key is
// missing. A key holding text instead of a number leaves its field as it was, and voxel sizes
// that are not finite and positive leave the record's own sizes.
NsError ns_settings_from_group(NsSettings* settings, const NsConfigDb* db, const char* group);

const char* ns_settings_volume_labeling_type_name(int32_t type);
const char* ns_settings_residual_smear_type_name(int32_t type);
float ns_settings_residual_smear_factor(int32_t type);
