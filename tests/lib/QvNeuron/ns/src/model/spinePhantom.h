#pragma once
// What the spine detection tests and benchmark share: the "spines" group of a configuration file
// and a straight traced dendrite.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The bumpy dendrite of the detection tests, in micrometres: a cylinder of radius 1 along x from 1
// to 27 on the axis y = 10, z = 6, 200 on a background of 10, with four round bumps of radius 0.6
// at x = 5, 11, 17, 23 on alternating sides 1.5 off the axis, from 150 at the rim to 200 inside.
struct BumpyDendrite {
    static constexpr float axisY = 10, axisZ = 6, radius = 1.0f, bumpRadius = 0.6f, bumpOffset = 1.5f;
    static constexpr float bumpX[4] = {5, 11, 17, 23};
    static float bumpY(int i) { return axisY + (i % 2 ? -bumpOffset : bumpOffset); }
    static uint8_t value(float X, float Y, float Z)
    {
        double v = 10;
        if (std::hypot(Y - axisY, Z - axisZ) <= radius && X >= 1 && X <= 27)
            v = 200;
        for (int i = 0; i < 4; ++i) {
            const double d = std::sqrt((X - bumpX[i]) * (X - bumpX[i]) + (Y - bumpY(i)) * (Y - bumpY(i)) + (Z - axisZ) * (Z - axisZ));
            if (d <= bumpRadius)
                v = std::max(v, 150 + 50 * (1 - d / bumpRadius));
        }
        return uint8_t(v);
    }
};

// A 112 x 80 x 48 8-bit stack of the bumpy dendrite with cubic voxels of the size; 0 or the
// allocation's error.
inline NsError makeBumpyDendriteImage(NsImage* image, float voxel)
{
    ns_image_construct(image);
    if (const NsError e = ns_image_allocate(image, NS_PIXEL_LUM_U8, 112, 80, 48, 1))
        return e;
    auto* p = static_cast<uint8_t*>(ns_image_pixels(image));
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 112; ++x)
                p[z * image->slice_bytes + y * image->row_bytes + x] = BumpyDendrite::value(x * voxel, y * voxel, z * voxel);
    return 0;
}
