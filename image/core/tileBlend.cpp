#include "image/core/tileBlend.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <type_traits>

namespace {

template <class T>
T store(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return T(v);
    else
        return saturatingTrunc<T>(v);
}

template <class T>
void blend(int r, void* const* planes, int64_t count, const TileLayout& L)
{
    if (L.nx <= 0 || L.ny <= 0 || L.w <= 0 || L.h <= 0 || r < 0 || r >= count || !planes[r])
        return;
    const int w = L.w, h = L.h;
    // An overlap wider than the tile would reach outside it: it is limited to the tile.
    const int gx = std::min(w, L.binX > 0 ? L.gapX / L.binX : 0);
    const int gy = std::min(h, L.binY > 0 ? L.gapY / L.binY : 0);
    const int col = r % L.nx, row = r / L.nx;
    auto plane = [&](int64_t k) { return k < count ? static_cast<T*>(planes[k]) : nullptr; };
    T* C = static_cast<T*>(planes[r]);
    T* R = col < L.nx - 1 && gx >= 1 ? plane(r + 1) : nullptr;
    T* Lo = gy >= 1 && row < L.ny - 1 ? plane(int64_t(r) + L.nx) : nullptr;
    T* LR = R && Lo ? plane(int64_t(r) + L.nx + 1) : nullptr;
    if (R && Lo && !LR)
        return;  // a list without the diagonal neighbour cannot be blended consistently

    if (R) {
        const int hr = Lo ? h - gy : h;
        for (int y = 0; y < hr; ++y)
            for (int i = 0; i < gx; ++i) {
                const double a = 1.0 - double(i) / gx;
                T& c = C[int64_t(y) * w + (w - gx + i)];
                c = store<T>(double(c) * a + double(R[int64_t(y) * w + i]) * (1.0 - a));
            }
    }
    if (Lo) {
        const int n = R ? w - gx : w;
        for (int j = 0; j < gy; ++j) {
            const int y = h - gy + j;
            const double b = 1.0 - double(j) / gy;
            for (int x = 0; x < n; ++x) {
                T& c = C[int64_t(y) * w + x];
                c = store<T>(double(c) * b + double(Lo[int64_t(j) * w + x]) * (1.0 - b));
            }
            if (!R)
                continue;
            for (int i = 0; i < gx; ++i) {
                const int x = w - gx + i;
                const double a = 1.0 - double(i) / gx;
                T& c = C[int64_t(y) * w + x];
                c = store<T>((double(c) * b + double(Lo[int64_t(j) * w + x]) * (1.0 - b)) * a +
                             (1.0 - a) * double(R[int64_t(y) * w + i]) * b +
                             double(LR[int64_t(j) * w + i]) * (1.0 - b) * (1.0 - a));
            }
        }
    }
}

} // namespace

void blendTileOverlaps(int pixelType, int tile, void* const* planes, int64_t planeCount, const TileLayout& layout)
{
    if (!planes)
        return;
    switch (pixelType) {
    case 1: blend<uint8_t>(tile, planes, planeCount, layout); break;
    case 2: case 4: case 5: blend<uint16_t>(tile, planes, planeCount, layout); break;
    case 3: blend<int16_t>(tile, planes, planeCount, layout); break;
    case 6: blend<float>(tile, planes, planeCount, layout); break;
    case 7: blend<int8_t>(tile, planes, planeCount, layout); break;
    default: break;
    }
}

void blendTileOverlapsFloat(int pixelType, int tile, float* const* planes, int64_t planeCount,
                            const TileLayout& layout)
{
    if (!planes || pixelType < 1 || pixelType > 7)
        return;
    blend<float>(tile, reinterpret_cast<void* const*>(planes), planeCount, layout);
}
