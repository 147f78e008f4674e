#pragma once
// Splat sets of a volume: the surface voxels of the bright structure as small oriented points
// with a value, in three copies ordered along z, y and x for drawing back to front; and the
// splat nearest to a viewing ray.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cstdint>

enum NsSplatsValueType : uint32_t {
    NS_SPLATS_VALUE_VOXEL = 0,
    NS_SPLATS_VALUE_MEAN = 1,
    NS_SPLATS_VALUE_MAX = 2,
    NS_SPLATS_VALUE_MIN = 3,
};

struct NsSplat {
    int32_t x, y, z;
    int8_t normal[4];
    uint8_t value;
};

struct NsSplats {
    NsSplat* sorted[3]; // by z, by y, by x
    uint64_t count;
    uint64_t threshold;
    const NsPoint3s* corners;
    uint32_t type;
    int32_t solid;
    NsVoxelBuffer volume;
    NsBox3s region;
    NsVoxelBuffer xy, zy, xz;
    int32_t width, height, length;
    int32_t current_slice;
    // Changes whenever the set's splats change (made, cleared): drawings of equal generations
    // show the same splats.
    uint64_t generation;
};

void ns_splats_construct(NsSplats* splats);
void ns_splats_clear(NsSplats* splats);
void ns_splats_destruct(NsSplats* splats);
NsError ns_splats_create(NsSplats* splats, const NsImage* volume, const NsBox3s* region, const NsImage* xy, const NsImage* zy,
                         const NsImage* xz, uint32_t type, bool solid, uint64_t contrast, NsProgress* progress, double threshold);
NsError ns_splats_create_from_voxels(NsSplats* splats, const NsImage* volume, const NsBox3s* region, const NsVoxelTable* voxels,
                                     const NsImage* xy, const NsImage* zy, const NsImage* xz, uint32_t type, bool solid,
                                     NsProgress* progress);
bool ns_splats_pick(const NsSplats* splats, const NsVoxelInfo* info, const NsRay3d* ray, NsPoint3d* out, NsProgress* progress);
