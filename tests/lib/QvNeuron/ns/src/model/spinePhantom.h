#pragma once
// What the spine detection tests and benchmark share: the "spines" group of a configuration file
// and a straight traced dendrite.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <iterator>
#include <string>

// Every required key (the last one, "max_clump_intensity_range", only when `complete`).
inline NsError writeSpineConfig(const std::string& path, bool complete, bool save_layers)
{
    NsConfigDb db;
    NsError e = ns_config_db_construct(&db);
    if (e)
        return e;
    const char* g = "spines";
    ns_config_db_add_group(&db, g);
    const char* doubles[] = {"invalid_ratio", "max_count_ratio", "max_spread_ratio", "clump_dts_merge", "merge_value",
                             "merge_power", "thresh_aabbox_scalar", "clump_intensity_merge", "max_declumping_spread",
                             "min_clump_connectivity", "max_clump_pinch", "max_clump_dts_range", "max_clump_intensity_range"};
    const double values[] = {0.1, 10, 10, 0, 1, 1, 1.5, 0, 0, 0, 0.5, 0.1, 0};
    for (size_t i = 0; i + (complete ? 0 : 1) < std::size(doubles); ++i)
        ns_config_db_add_double(&db, g, doubles[i], values[i]);
    for (const char* b : {"remove_base_layers", "enable_merging", "save_layers", "thresh_is_2d", "clump_merge_by_intensity",
                          "clump_merge_by_dts"})
        ns_config_db_add_boolean(&db, g, b, save_layers && std::string(b) == "save_layers");
    ns_config_db_add_int(&db, g, "max_octree_recursion", 6);
    ns_config_db_add_int(&db, g, "render_layer", -1);
    ns_config_db_add_int(&db, g, "cutoff_layer", 0);
    ns_config_db_add_int(&db, g, "thresh_min_window", 5);
    ns_config_db_add_int(&db, g, "axis_smoothing", 0);
    e = ns_config_db_write(&db, path.c_str());
    ns_config_db_destruct(&db);
    return e;
}

// A chain of vertices of the radius every 2 µm from x0 to x1 at (y, z).
inline void addTracedDendrite(NsModel* model, float x0, float x1, float y, float z, float radius)
{
    NsModelVertex* prev = nullptr;
    for (float x = x0; x <= x1 + 0.01f; x += 2) {
        NsModelVertex* v = ns_model_new_vertex(model);
        v->position[0] = x;
        v->position[1] = y;
        v->position[2] = z;
        v->radius = radius;
        if (prev)
            ns_model_vertex_add_edge(prev, v, nullptr, nullptr);
        prev = v;
    }
}
