#include "lib/QvNeuron/ns/src/model/nssettings.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nssettings"

namespace {

// The stored fields, in file order, with how each travels between the record and its key.
enum class Field {
    AttachmentRatio, MinLength, VertexRadiusScalar, RandomSampling, RealignJunctions, SeedX, SeedY, SeedZ,
    MaxVoxelDistance, MaxLayerSpread, ElimHeight, MinAttached, MinDetached, ZSpreadDivisor, ZSpreadAutomated,
    VoxelX, VoxelY, VoxelZ, UseFixed, FixedValue, Multiplier, NeckRatio, ThinRatio, MushroomSize, VolumeLabeling,
    ResidualSmear,
};

struct Key {
    const char* name;
    uint32_t type;
    Field field;
};

const Key kKeys[26] = {
    {"nar", NS_CONFIG_DB_DOUBLE, Field::AttachmentRatio},   {"nml", NS_CONFIG_DB_DOUBLE, Field::MinLength},
    {"nvrs", NS_CONFIG_DB_DOUBLE, Field::VertexRadiusScalar}, {"nrs", NS_CONFIG_DB_BOOLEAN, Field::RandomSampling},
    {"nrj", NS_CONFIG_DB_BOOLEAN, Field::RealignJunctions}, {"nsx", NS_CONFIG_DB_INT, Field::SeedX},
    {"nsy", NS_CONFIG_DB_INT, Field::SeedY},                {"nsz", NS_CONFIG_DB_INT, Field::SeedZ},
    {"smvd", NS_CONFIG_DB_DOUBLE, Field::MaxVoxelDistance}, {"smls", NS_CONFIG_DB_DOUBLE, Field::MaxLayerSpread},
    {"seh", NS_CONFIG_DB_DOUBLE, Field::ElimHeight},        {"smav", NS_CONFIG_DB_INT, Field::MinAttached},
    {"smdv", NS_CONFIG_DB_INT, Field::MinDetached},         {"szsd", NS_CONFIG_DB_DOUBLE, Field::ZSpreadDivisor},
    {"szsa", NS_CONFIG_DB_BOOLEAN, Field::ZSpreadAutomated}, {"vsx", NS_CONFIG_DB_DOUBLE, Field::VoxelX},
    {"vsy", NS_CONFIG_DB_DOUBLE, Field::VoxelY},            {"vsz", NS_CONFIG_DB_DOUBLE, Field::VoxelZ},
    {"tuf", NS_CONFIG_DB_BOOLEAN, Field::UseFixed},         {"tfv", NS_CONFIG_DB_DOUBLE, Field::FixedValue},
    {"tm", NS_CONFIG_DB_DOUBLE, Field::Multiplier},         {"cnr", NS_CONFIG_DB_DOUBLE, Field::NeckRatio},
    {"ctr", NS_CONFIG_DB_DOUBLE, Field::ThinRatio},         {"cms", NS_CONFIG_DB_DOUBLE, Field::MushroomSize},
    {"vlt", NS_CONFIG_DB_INT, Field::VolumeLabeling},       {"vrst", NS_CONFIG_DB_INT, Field::ResidualSmear},
};

// The field's value as the key's type carries it (ints and booleans as doubles, exactly).
double fieldValue(const NsSettings& s, Field f)
{
    switch (f) {
    case Field::AttachmentRatio: return s.neurite.attachment_ratio;
    case Field::MinLength: return s.neurite.min_length;
    case Field::VertexRadiusScalar: return s.neurite.vertex_radius_scalar;
    case Field::RandomSampling: return s.neurite.use_random_sampling != 0;
    case Field::RealignJunctions: return s.neurite.realign_junctions != 0;
    case Field::SeedX: return s.neurite.seed.x;
    case Field::SeedY: return s.neurite.seed.y;
    case Field::SeedZ: return s.neurite.seed.z;
    case Field::MaxVoxelDistance: return s.spine.max_voxel_distance;
    case Field::MaxLayerSpread: return s.spine.max_layer_spread;
    case Field::ElimHeight: return s.spine.elim_height;
    // Counts travel as 32-bit ints: only the low 32 bits are stored.
    case Field::MinAttached: return int32_t(uint32_t(s.spines.min_attached_voxels));
    case Field::MinDetached: return int32_t(uint32_t(s.spines.min_detached_voxels));
    case Field::ZSpreadDivisor: return s.spines.z_spread_divisor;
    case Field::ZSpreadAutomated: return s.spines.z_spread_automated != 0;
    case Field::VoxelX: return s.voxel_info.size.x;
    case Field::VoxelY: return s.voxel_info.size.y;
    case Field::VoxelZ: return s.voxel_info.size.z;
    case Field::UseFixed: return s.threshold.use_fixed != 0;
    case Field::FixedValue: return s.threshold.fixed_value;
    case Field::Multiplier: return s.threshold.multiplier;
    case Field::NeckRatio: return s.spines.neck_ratio;
    case Field::ThinRatio: return s.spines.thin_ratio;
    case Field::MushroomSize: return s.spines.mushroom_size;
    case Field::VolumeLabeling: return s.volume.labeling_type;
    case Field::ResidualSmear: return s.volume.residual_smear_type;
    }
    return 0;
}

void setField(NsSettings& s, Field f, double v)
{
    // A whole number past the 32-bit range is held at its end (not a number: 0) rather than
    // converted, which would be undefined.
    const int32_t i = std::isnan(v) ? 0 : int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
    switch (f) {
    case Field::AttachmentRatio: s.neurite.attachment_ratio = float(v); break;
    case Field::MinLength: s.neurite.min_length = float(v); break;
    case Field::VertexRadiusScalar: s.neurite.vertex_radius_scalar = float(v); break;
    case Field::RandomSampling: s.neurite.use_random_sampling = i != 0; break;
    case Field::RealignJunctions: s.neurite.realign_junctions = i != 0; break;
    case Field::SeedX: s.neurite.seed.x = int16_t(uint16_t(uint32_t(i))); break;
    case Field::SeedY: s.neurite.seed.y = int16_t(uint16_t(uint32_t(i))); break;
    case Field::SeedZ: s.neurite.seed.z = int16_t(uint16_t(uint32_t(i))); break;
    case Field::MaxVoxelDistance: s.spine.max_voxel_distance = float(v); break;
    case Field::MaxLayerSpread: s.spine.max_layer_spread = float(v); break;
    case Field::ElimHeight: s.spine.elim_height = float(v); break;
    case Field::MinAttached: s.spines.min_attached_voxels = uint64_t(int64_t(i)); break;
    case Field::MinDetached: s.spines.min_detached_voxels = uint64_t(int64_t(i)); break;
    case Field::ZSpreadDivisor: s.spines.z_spread_divisor = float(v); break;
    case Field::ZSpreadAutomated: s.spines.z_spread_automated = i != 0; break;
    case Field::VoxelX: s.voxel_info.size.x = float(v); break;
    case Field::VoxelY: s.voxel_info.size.y = float(v); break;
    case Field::VoxelZ: s.voxel_info.size.z = float(v); break;
    case Field::UseFixed: s.threshold.use_fixed = i != 0; break;
    case Field::FixedValue: s.threshold.fixed_value = float(v); break;
    case Field::Multiplier: s.threshold.multiplier = float(v); break;
    case Field::NeckRatio: s.spines.neck_ratio = v; break;
    case Field::ThinRatio: s.spines.thin_ratio = v; break;
    case Field::MushroomSize: s.spines.mushroom_size = v; break;
    case Field::VolumeLabeling: s.volume.labeling_type = i; break;
    case Field::ResidualSmear: s.volume.residual_smear_type = i; break;
    }
}

NsSettings builtIn()
{
    NsSettings s;
    ns_settings_init(&s);
    return s;
}

NsSettings& currentDefaults()
{
    static NsSettings defaults = builtIn();
    return defaults;
}

NsError addKey(NsConfigDb* db, const char* group, const Key& k, double v)
{
    switch (k.type) {
    case NS_CONFIG_DB_INT: return ns_config_db_add_int(db, group, k.name, int32_t(v));
    case NS_CONFIG_DB_BOOLEAN: return ns_config_db_add_boolean(db, group, k.name, v != 0);
    default: return ns_config_db_add_double(db, group, k.name, v);
    }
}

// Stores v under the key with the key's type, replacing a value of another type.
NsError storeKey(NsConfigDb* db, const char* group, const Key& k, double v)
{
    if (ns_config_db_has_key(db, group, k.name) && ns_config_db_key_type(db, group, k.name) != k.type)
        ns_config_db_remove_key(db, group, k.name);
    if (!ns_config_db_has_key(db, group, k.name))
        return addKey(db, group, k, v);
    switch (k.type) {
    case NS_CONFIG_DB_INT: ns_config_db_set_int(db, group, k.name, int32_t(v)); break;
    case NS_CONFIG_DB_BOOLEAN: ns_config_db_set_boolean(db, group, k.name, v != 0); break;
    default: ns_config_db_set_double(db, group, k.name, v); break;
    }
    return 0;
}

// A key's value whatever number type the file gave it; false for text or a missing key.
bool readKey(const NsConfigDb* db, const char* group, const char* key, double* v)
{
    if (!ns_config_db_has_key(db, group, key))
        return false;
    switch (ns_config_db_key_type(db, group, key)) {
    case NS_CONFIG_DB_INT: *v = ns_config_db_get_int(db, group, key); return true;
    case NS_CONFIG_DB_BOOLEAN: *v = ns_config_db_get_boolean(db, group, key) ? 1 : 0; return true;
    case NS_CONFIG_DB_DOUBLE: *v = ns_config_db_get_double(db, group, key); return true;
    default: return false;
    }
}

bool isSettingsKey(const char* name)
{
    for (const Key& k : kKeys)
        if (std::strcmp(k.name, name) == 0)
            return true;
    return false;
}

// Reads the file (a failure is returned and nothing is written), gets the group ready, lets
// `store` fill it and writes the file back.
template <typename Store>
NsError writeGroup(const char* file_name, const char* group, Store&& store)
{
    NsConfigDb db;
    NsError e = ns_config_db_construct(&db);
    if (ns_error_is_failure(e))
        return e;
    e = ns_config_db_read(&db, file_name, nullptr);
    if (!ns_error_is_failure(e)) {
        if (!ns_config_db_has_group(&db, group))
            e = ns_config_db_add_group(&db, group);
        if (!ns_error_is_failure(e))
            e = ns_settings_complete_group(&db, group, true);
        if (!ns_error_is_failure(e))
            e = store(&db);
        if (!ns_error_is_failure(e))
            e = ns_config_db_write(&db, file_name);
    }
    ns_config_db_destruct(&db);
    return e;
}

} // namespace

NsSettings* ns_settings_init(NsSettings* s)
{
    std::memset(s, 0, sizeof *s);
    s->neurite.attachment_ratio = 1.3f;
    s->neurite.min_length = 3.0f;
    s->neurite.origin_radius_scalar = 1.0f;
    s->neurite.vertex_radius_scalar = 1.0f;
    s->neurite.smooth_count = 1;
    s->neurite.use_random_sampling = 1;
    s->neurite.realign_junctions = 1;
    s->spine.max_voxel_distance = 3.0f;
    s->spine.max_layer_spread = 3.0f;
    s->spine.elim_height = 0.2f;
    s->spines.min_attached_voxels = 10;
    s->spines.min_detached_voxels = 5;
    s->spines.z_spread_divisor = 1.0f;
    s->spines.z_spread_automated = 1;
    s->spines.neck_ratio = 1.1;
    s->spines.thin_ratio = 2.5;
    s->spines.mushroom_size = 0.35;
    s->threshold.fixed_value = 128.0f;
    s->threshold.multiplier = 1.0f;
    const NsVector3f size = {0.1f, 0.1f, 0.1f};
    ns_voxel_info_construct(&s->voxel_info, &size);
    return s;
}

void ns_settings_get_defaults(NsSettings* settings) { *settings = currentDefaults(); }
void ns_settings_set_defaults(const NsSettings* settings) { currentDefaults() = *settings; }

NsError ns_settings_complete_group(NsConfigDb* db, const char* group, bool from_current_defaults)
{
    const NsSettings source = from_current_defaults ? currentDefaults() : builtIn();
    if (!ns_config_db_has_group(db, group))
        return ns_error_inval();
    // Collect first: removing while walking the key list would lose the walk's place.
    const nsconfigdbiter g = ns_config_db_find_group(db, group);
    std::vector<std::string> extra;
    for (nsconfigdbiter k = ns_config_db_begin_keys(g); k != ns_config_db_end_keys(g); k = ns_list_iter_next(k))
        if (!isSettingsKey(ns_config_db_key_name(k)))
            extra.emplace_back(ns_config_db_key_name(k));
    for (const std::string& k : extra)
        ns_config_db_remove_key(db, group, k.c_str());
    for (const Key& k : kKeys) {
        if (ns_config_db_has_key(db, group, k.name))
            continue;
        const NsError e = addKey(db, group, k, fieldValue(source, k.field));
        if (ns_error_is_failure(e))
            return e;
    }
    return 0;
}

NsError ns_settings_from_group(NsSettings* settings, const NsConfigDb* db, const char* group)
{
    NsSettings s = *settings;
    for (const Key& k : kKeys) {
        if (!ns_config_db_has_key(db, group, k.name))
            return ns_error_inval();
        // A key that holds text (an emptied value, a word) leaves its field as the record had
        // it, for the same reason as the voxel sizes below.
        double v = 0;
        if (readKey(db, group, k.name, &v))
            setField(s, k.field, v);
    }
    // Sizes that are not finite and above 0 would be inverted into infinities: they are refused
    // and the record keeps the voxel sizes it had. The group's other settings are still taken,
    // since refusing them all would put the defaults in their place and the next save would
    // write those over what the group held.
    const NsVector3f size = s.voxel_info.size;
    s.voxel_info = settings->voxel_info;
    ns_voxel_info_construct(&s.voxel_info, &size);
    *settings = s;
    return 0;
}

NsError ns_settings_load_defaults(NsConfigDb* db, const char* group)
{
    currentDefaults() = builtIn();
    if (!ns_config_db_has_group(db, group))
        return 0;
    NsError e = ns_settings_complete_group(db, group, false);
    if (!ns_error_is_failure(e))
        e = ns_settings_from_group(&currentDefaults(), db, group);
    return e;
}

NsError ns_settings_read(const char* file_name, const char* group, NsSettings* settings, int32_t* found)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nssettings::ns_settings_read( file_name=\"%s\", group=\"%s\" )",
                 file_name, group);
    *found = 0;
    NsConfigDb db;
    NsError e = ns_config_db_construct(&db);
    if (ns_error_is_failure(e))
        return e;
    e = ns_config_db_read(&db, file_name, nullptr);
    if (!ns_error_is_failure(e) && ns_config_db_has_group(&db, group)) {
        e = ns_settings_complete_group(&db, group, true);
        if (!ns_error_is_failure(e))
            e = ns_settings_from_group(settings, &db, group);
        if (!ns_error_is_failure(e))
            *found = 1;
    }
    ns_config_db_destruct(&db);
    return e;
}

NsError ns_settings_write(const char* file_name, const char* group, const NsSettings* settings)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nssettings::ns_settings_write( file_name=\"%s\", group=\"%s\" )",
                 file_name, group);
    return writeGroup(file_name, group, [&](NsConfigDb* db) {
        for (const Key& k : kKeys) {
            const NsError e = storeKey(db, group, k, fieldValue(*settings, k.field));
            if (ns_error_is_failure(e))
                return e;
        }
        return NsError(0);
    });
}

NsError ns_settings_write_neurite(const char* file_name, const char* group, const NsSettings* settings)
{
    return writeGroup(file_name, group, [&](NsConfigDb* db) {
        for (const Key& k : kKeys) {
            if (k.field != Field::AttachmentRatio && k.field != Field::MinLength && k.field != Field::VertexRadiusScalar &&
                k.field != Field::RealignJunctions)
                continue;
            const NsError e = storeKey(db, group, k, fieldValue(*settings, k.field));
            if (ns_error_is_failure(e))
                return e;
        }
        return NsError(0);
    });
}

const char* ns_settings_volume_labeling_type_name(int32_t type) { return type == 1 ? "Membrane" : "Intracellular"; }

const char* ns_settings_residual_smear_type_name(int32_t type)
{
    static const char* const names[] = {"None", "Low", "Medium", "High"};
    return type >= 0 && type < 4 ? names[type] : names[0];
}

float ns_settings_residual_smear_factor(int32_t type)
{
    static const float factors[] = {1.0f, 1.2f, 1.5f, 1.9f};
    return type >= 0 && type < 4 ? factors[type] : 1.0f;
}
