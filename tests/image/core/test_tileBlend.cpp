// Tile seam smoothing: strip weights, the corner mix and the element rules.
#include <gtest/gtest.h>

#include "image/core/tileBlend.h"

#include <vector>

namespace {

template <class T>
struct Tiles {
    std::vector<std::vector<T>> planes;
    std::vector<void*> pointers;
    Tiles(int count, int w, int h, const std::vector<T>& values)
    {
        for (int k = 0; k < count; ++k)
            planes.emplace_back(size_t(w * h), values[size_t(k)]);
        for (auto& p : planes)
            pointers.push_back(p.data());
    }
};

} // namespace

TEST(TileBlend, RightStripWeightsAndElementRules)
{
    TileLayout L{2, 1, 8, 3, 4, 0, 1, 1};
    Tiles<float> f(2, 8, 3, {0.0f, 100.0f});
    blendTileOverlaps(6, 0, f.pointers.data(), 2, L);
    const float want[8] = {0, 0, 0, 0, 0, 25, 50, 75};  // weights 1, 0.75, 0.5, 0.25
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_FLOAT_EQ(f.planes[0][size_t(y * 8 + x)], want[x]);
    for (float v : f.planes[1])
        EXPECT_EQ(v, 100.0f);  // neighbours are only read

    L.gapX = 2;
    L.h = 1;
    Tiles<uint8_t> b(2, 8, 1, {200, 100});
    blendTileOverlaps(1, 0, b.pointers.data(), 2, L);
    EXPECT_EQ(b.planes[0][6], 200);
    EXPECT_EQ(b.planes[0][7], 150);

    Tiles<uint16_t> t(2, 8, 1, {201, 100});  // 150.5 truncates
    blendTileOverlaps(2, 0, t.pointers.data(), 2, L);
    EXPECT_EQ(t.planes[0][7], 150);
    Tiles<float> g(2, 8, 1, {201.0f, 100.0f});
    blendTileOverlapsFloat(6, 0, reinterpret_cast<float* const*>(g.pointers.data()), 2, L);
    EXPECT_FLOAT_EQ(g.planes[0][7], 150.5f);
}

TEST(TileBlend, CornerMixesFourTiles)
{
    // 2 x 2 tiles of 6 x 6 with an overlap of 2 pixels each way (gap 4, binning 2).
    TileLayout L{2, 2, 6, 6, 4, 4, 2, 2};
    Tiles<float> f(4, 6, 6, {0.0f, 100.0f, 1000.0f, 10000.0f});
    blendTileOverlaps(6, 0, f.pointers.data(), 4, L);
    const auto& C = f.planes[0];
    EXPECT_FLOAT_EQ(C[0 * 6 + 5], 50.0f);     // right strip, a = 0.5
    EXPECT_FLOAT_EQ(C[5 * 6 + 0], 500.0f);    // bottom strip, b = 0.5
    EXPECT_FLOAT_EQ(C[4 * 6 + 4], 0.0f);      // a = b = 1 keeps the tile
    // j = 1, i = 1: a = b = 0.5: the four values in equal parts.
    EXPECT_FLOAT_EQ(C[5 * 6 + 5], (0 + 100 + 1000 + 10000) / 4.0f);
    // j = 0, i = 1: b = 1, a = 0.5.
    EXPECT_FLOAT_EQ(C[4 * 6 + 5], 50.0f);
    EXPECT_FLOAT_EQ(C[3 * 6 + 5], 50.0f);     // above the bottom strip: right strip only
}

TEST(TileBlend, TilesWithoutNeighboursOrOverlapStay)
{
    TileLayout L{2, 2, 4, 4, 2, 2, 1, 1};
    Tiles<int16_t> t(4, 4, 4, {1, 2, 3, -400});
    blendTileOverlaps(3, 3, t.pointers.data(), 4, L);  // last column and last row
    for (int16_t v : t.planes[3])
        EXPECT_EQ(v, -400);
    // A gap smaller than the binning gives no overlap.
    TileLayout small{2, 1, 4, 4, 1, 1, 2, 2};
    Tiles<int8_t> s(2, 4, 4, {10, -100});
    blendTileOverlaps(7, 0, s.pointers.data(), 2, small);
    for (int8_t v : s.planes[0])
        EXPECT_EQ(v, 10);
    blendTileOverlaps(9, 0, s.pointers.data(), 2, L);  // unknown type: nothing
    for (int8_t v : s.planes[0])
        EXPECT_EQ(v, 10);
    // An overlap wider than the tile is limited to the tile.
    TileLayout wide{2, 1, 4, 1, 40, 0, 1, 1};
    Tiles<float> f(2, 4, 1, {0.0f, 8.0f});
    blendTileOverlaps(6, 0, f.pointers.data(), 2, wide);
    EXPECT_FLOAT_EQ(f.planes[0][0], 0.0f);
    EXPECT_FLOAT_EQ(f.planes[0][3], 6.0f);
}
