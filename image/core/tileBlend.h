#pragma once
// Seams of a tiled frame: before a tile is drawn, the strips where it overlaps its right, lower
// and lower-right neighbours are blended linearly toward the neighbours, so the picture shows a
// smooth transition instead of an edge. Works in place on the render's private copies of the
// tile planes (row-major, w elements per row); only tile `tile` is written.

#include <cstdint>

struct TileLayout {
    int nx = 0, ny = 0;         // tiles per row, rows of tiles
    int w = 0, h = 0;           // tile size in display pixels
    int gapX = 0, gapY = 0;     // overlap of neighbours in sensor pixels
    int binX = 1, binY = 1;     // binning: the overlap in display pixels is gap / binning
};

// Planes whose elements have the pixel type (1 to 7); any other type does nothing. Results are
// truncated toward zero and kept within the type's range.
void blendTileOverlaps(int pixelType, int tile, void* const* planes, int64_t planeCount, const TileLayout& layout);
// Float planes (the render's mean and ratio planes), computed in double precision.
void blendTileOverlapsFloat(int pixelType, int tile, float* const* planes, int64_t planeCount,
                            const TileLayout& layout);
