#include "lib/QvNeuron/ns/src/image/nsgrid.h"

#include "lib/QvNeuron/ns/src/image/nspixelproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Truncates toward zero and limits to the type's maximum. The weights of a cell add up to one only
// within rounding, so a sum a few units in the last place below a whole number is that number:
// without the allowance a constant volume would come out one level darker.
inline double gridTruncate(double sum, double maxValue)
{
    return std::min(std::trunc(sum + std::max(1.0, sum) * 1e-12), maxValue);
}

// The last source slice the current cell reaches: ceil(position + step) - 1, within the volume.
int32_t gridNeededLast(const NsGrid* grid)
{
    const double end = std::ceil(grid->position + grid->step) - 1.0;
    return int32_t(std::min(end, double(grid->zdim - 1)));
}

template <typename T>
void gridPlane(const T* plane, int32_t xdim, int32_t ydim, T* dest, int32_t nx, int32_t ny, double maxValue)
{
    const double rx = double(xdim) / double(nx), ry = double(ydim) / double(ny);
    for (int32_t j = 0; j < ny; ++j) {
        const double y0 = double(j) * ry, y1 = double(j + 1) * ry;
        const int32_t ya = int32_t(std::floor(y0));
        const int32_t yb = std::min(ydim, int32_t(std::ceil(y1)));
        for (int32_t i = 0; i < nx; ++i) {
            const double x0 = double(i) * rx, x1 = double(i + 1) * rx;
            const int32_t xa = int32_t(std::floor(x0));
            const int32_t xb = std::min(xdim, int32_t(std::ceil(x1)));
            double sum = 0.0;
            for (int32_t y = ya; y < yb; ++y) {
                const double wy = std::max(0.0, std::min(double(y + 1), y1) - std::max(double(y), y0));
                const T* row = plane + size_t(y) * size_t(xdim);
                for (int32_t x = xa; x < xb; ++x) {
                    const double wx = std::max(0.0, std::min(double(x + 1), x1) - std::max(double(x), x0));
                    sum += double(row[x]) * wx * wy;
                }
            }
            dest[size_t(j) * size_t(nx) + size_t(i)] = T(gridTruncate(sum / (rx * ry), maxValue));
        }
    }
}

template <typename T>
int32_t gridSlice(NsGrid* grid, void* dest, double maxValue)
{
    if (grid->last_added < 0 || !grid->head)
        return -1;
    if (grid->last_added != gridNeededLast(grid) && grid->last_added != grid->zdim - 1)
        return -1;
    const int32_t d = grid->current + 1;
    const double a = double(d) * grid->step, b = double(d + 1) * grid->step;
    const size_t planeSize = size_t(grid->xdim) * size_t(grid->ydim);
    T* plane = static_cast<T*>(std::malloc(planeSize * sizeof(T)));
    if (!plane)
        return -1;

    // Depth weights once per cell; the blend then runs over the plane.
    const int32_t firstListed = grid->last_added - grid->count + 1;
    double weights[64];
    double* w = grid->count <= 64 ? weights : static_cast<double*>(std::malloc(size_t(grid->count) * sizeof(double)));
    if (!w) {
        std::free(plane);
        return -1;
    }
    int32_t s = firstListed;
    for (const NsGridSlice* n = grid->head; n; n = n->next, ++s)
        w[s - firstListed] = std::max(0.0, std::min(double(s + 1), b) - std::max(double(s), a)) / grid->step;
    for (size_t p = 0; p < planeSize; ++p) {
        double sum = 0.0;
        int32_t k = 0;
        for (const NsGridSlice* n = grid->head; n; n = n->next, ++k)
            sum += w[k] * double(static_cast<const T*>(n->pixels)[p]);
        plane[p] = T(gridTruncate(sum, maxValue));
    }
    if (w != weights)
        std::free(w);

    gridPlane<T>(plane, grid->xdim, grid->ydim, static_cast<T*>(dest), grid->newxdim, grid->newydim, maxValue);
    std::free(plane);

    grid->current += 1;
    grid->position += grid->step;
    // Keep only the slices from the first one of the next cell on.
    const double nextFirst = std::floor(double(d + 1) * grid->step);
    while (grid->head && double(grid->last_added - grid->count + 1) < nextFirst) {
        NsGridSlice* n = grid->head;
        grid->head = n->next;
        std::free(n);
        grid->count -= 1;
    }
    if (!grid->head)
        grid->tail = nullptr;
    return 0;
}

} // namespace

NsGrid* ns_grid_construct(NsGrid* grid, int32_t xdim, int32_t ydim, int32_t zdim, double sx, double sy, double sz)
{
    grid->xdim = xdim;
    grid->ydim = ydim;
    grid->zdim = zdim;
    grid->xratio = sx;
    grid->yratio = sy;
    grid->zratio = sz;
    uint64_t w = 0, h = 0, l = 0;
    ns_subsample_dims(uint64_t(std::max(xdim, 0)), uint64_t(std::max(ydim, 0)), uint64_t(std::max(zdim, 0)), &w, &h, &l,
                      sx, sy, sz);
    // Scales above 1 could ask for more than a signed size holds.
    grid->newxdim = int32_t(std::min<uint64_t>(w, INT32_MAX));
    grid->newydim = int32_t(std::min<uint64_t>(h, INT32_MAX));
    grid->newzdim = int32_t(std::min<uint64_t>(l, INT32_MAX));
    grid->xratio = double(grid->newxdim) / double(xdim);
    grid->yratio = double(grid->newydim) / double(ydim);
    grid->zratio = double(grid->newzdim) / double(zdim);
    grid->step = double(zdim) / double(grid->newzdim);
    grid->position = 0.0;
    grid->last_added = -1;
    grid->current = -1;
    grid->count = 0;
    grid->head = nullptr;
    grid->tail = nullptr;
    grid->dest = {grid->newxdim, grid->newydim, nullptr, nullptr};
    return grid;
}

int32_t ns_grid_next_slice(const NsGrid* grid)
{
    if (grid->last_added < 0)
        return grid->zdim > 0 ? 0 : -1;
    if (grid->last_added >= grid->zdim - 1 || grid->last_added >= gridNeededLast(grid))
        return -1;
    return grid->last_added + 1;
}

int32_t ns_grid_add_slice(NsGrid* grid, const void* pixels)
{
    if (ns_grid_next_slice(grid) < 0)
        return -1;
    auto* node = static_cast<NsGridSlice*>(std::malloc(sizeof(NsGridSlice)));
    if (!node)
        return -1;
    *node = {grid->xdim, grid->ydim, pixels, nullptr};
    if (grid->tail)
        grid->tail->next = node;
    else
        grid->head = node;
    grid->tail = node;
    grid->last_added += 1;
    grid->count += 1;
    return 0;
}

void ns_grid_begin_slice(NsGrid* grid, void* pixels) { grid->dest = {grid->newxdim, grid->newydim, pixels, nullptr}; }

bool ns_grid_done(const NsGrid* grid) { return grid->current == grid->newzdim - 1; }

void ns_grid_clear_slices(NsGrid* grid)
{
    while (grid->head) {
        NsGridSlice* n = grid->head;
        grid->head = n->next;
        std::free(n);
    }
    grid->tail = nullptr;
    grid->count = 0;
}

int32_t _ns_subsample_slice_lum_u8(NsGrid* grid, void* dest) { return gridSlice<uint8_t>(grid, dest, 255.0); }
int32_t _ns_subsample_slice_lum_u12(NsGrid* grid, void* dest) { return gridSlice<uint16_t>(grid, dest, 4095.0); }
int32_t _ns_subsample_slice_lum_u16(NsGrid* grid, void* dest) { return gridSlice<uint16_t>(grid, dest, 65535.0); }

void _ns_subsample_plane_lum_u8(const uint8_t* plane, int32_t xdim, int32_t ydim, uint8_t* dest, int32_t newxdim,
                                int32_t newydim)
{
    gridPlane<uint8_t>(plane, xdim, ydim, dest, newxdim, newydim, 255.0);
}

void _ns_subsample_plane_lum_u12(const uint16_t* plane, int32_t xdim, int32_t ydim, uint16_t* dest, int32_t newxdim,
                                 int32_t newydim)
{
    gridPlane<uint16_t>(plane, xdim, ydim, dest, newxdim, newydim, 4095.0);
}

void _ns_subsample_plane_lum_u16(const uint16_t* plane, int32_t xdim, int32_t ydim, uint16_t* dest, int32_t newxdim,
                                 int32_t newydim)
{
    gridPlane<uint16_t>(plane, xdim, ydim, dest, newxdim, newydim, 65535.0);
}
