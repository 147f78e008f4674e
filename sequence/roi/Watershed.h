#pragma once
// Immersion watershed of a float plane (Vincent and Soille, 1991): flooding from the brightest
// level down with a first-in-first-out queue and a fictitious marker between distance waves, so
// every bright blob becomes a basin and the lines run along the dark valleys. The line mask
// marks watershed pixels that touch a basin; the regions between the lines become particles.
//
// The pixels are kept as four bytes each of sorted position and label (8 bytes per pixel, with
// the line mask 9), not as records with neighbour pointers: neighbours are found from the
// position, and the distance waves are carried by the queue and a "queued" label.
// Values that are not numbers sort and flood as the lowest level, so the order stays total.

#include "core/matT.h"

#include <cstdint>
#include <vector>

struct ParticleRecord {
    int32_t x = 0, y = 0, z = 0;  // a seed pixel
    int32_t count = 0;            // pixel count
};

struct ParticleSet {
    int64_t width = 0, height = 0, depth = 1;
    std::vector<uint8_t> mask;
    std::vector<ParticleRecord> particles;
};

template <class V>
class Watershed {
public:
    // Labels: -3 never touched, -2 masked, 0 watershed, 1 and up basins. The line mask (1 on
    // watershed pixels next to a basin) goes into `lines`, sized to the plane. 0, or -108.
    static int watershedLines(const matT<V>& plane, matT<uint8_t>& lines, std::vector<int32_t>* labels = nullptr);
    // Lines, then every 4-connected region between them as a particle, largest first. 0 or -108.
    static int segment(const matT<V>& plane, ParticleSet& particles, matT<uint8_t>* lines = nullptr);
};

// Floods every 4-connected region of `target` in the mask with `mark` and appends one record
// per region (the stack grows as needed: no region is too large).
int labelParticles(ParticleSet& set, uint8_t target, uint8_t mark);

// One frame plane as floats: pixel types 1 u8, 2/4/5 u16, 3 s16, 6 float, 7 s8. 0; 270 for
// another type (plane sized, contents unset); -108 without memory.
int planeAsFloat(int32_t pixelType, const void* pixels, int64_t width, int64_t height, matT<float>& plane);
