#pragma once
// Connected regions ("particles") of equal value in a byte volume, found and relabelled by a
// depth-first flood fill that keeps its own stack (two bytes per depth level), so regions of any
// size are filled without recursion. Neighbours are the six face neighbours; in a volume of
// depth 1 that is 4-neighbour connectivity in the plane.

#include "core/matT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class ParticleAnalysis {
public:
    // A particle: its seed (the first voxel met in z, y, x order) and its voxel count. A filled
    // voxel of a fill's voxel list: its position and 0.
    struct Record {
        int32_t x = 0, y = 0, z = 0, count = 0;
    };
    // One frame of the fill's work stack: the next direction to try (6: all tried) and the
    // direction by which the fill entered the voxel.
    struct UnitT {
        uint8_t next = 0;
        uint8_t entry = 0;
    };

    int32_t width = 0, height = 0, depth = 0;
    cubeT<unsigned char> volume;   // (x, y, z) at (z x height + y) x width + x
    std::vector<Record> particles;

    ParticleAnalysis() = default;
    ParticleAnalysis(const ParticleAnalysis&) = delete;
    ParticleAnalysis& operator=(const ParticleAnalysis&) = delete;

    // Every region of `oldValue` voxels becomes `newValue`, one particle record per region in the
    // order the regions' first voxels are met (x fastest). The regions are told apart only by
    // their records. 0; 256 when the two values are equal (a fill could never end).
    statusT labelParticles(uint8_t oldValue, uint8_t newValue);
    // Fills the region of `oldValue` voxels reached from the seed with `newValue`; `count` gets
    // the voxels changed, `voxels` (when given) their positions ordered by z, then y, then x. A
    // seed that is not `oldValue` still starts the walk. 0; 256 for a seed outside the volume or
    // equal values; -108 when the stack or the list cannot grow (what was filled stays filled).
    // With `ordered` false the voxels come in the order the walk meets them (for callers that
    // only sum over them), which spares sorting them.
    statusT floodFill(int32_t x, int32_t y, int32_t z, uint32_t* count, uint8_t oldValue, uint8_t newValue,
                      std::vector<Record>* voxels = nullptr, bool ordered = true);
    statusT floodFillCore(int32_t x, int32_t y, int32_t z, uint32_t* count, uint8_t oldValue, uint8_t newValue,
                          std::vector<Record>* voxels, std::vector<UnitT>& stack, bool ordered = true);
    // Largest particle first.
    void sortBySize();
};
