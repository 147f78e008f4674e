#pragma once
// The sampling grid of a subsample: the destination size for given scale factors, and the run of
// source slices that overlap the destination slice being built. A run adds source slices while
// `ns_grid_next_slice` offers them, builds the destination slice with a slice kernel, which then
// drops the source slices the next destination slice no longer needs. The subsample dialog of the
// tracer reads the destination size from a constructed grid.

#include <cstdint>

// One source slice in the grid's list, or the destination slice descriptor.
struct NsGridSlice {
    int32_t xdim;
    int32_t ydim;
    const void* pixels;
    NsGridSlice* next;
};

struct NsGridDest {
    int32_t xdim;
    int32_t ydim;
    void* pixels;
    NsGridDest* next;
};

struct NsGrid {
    int32_t xdim, ydim, zdim;
    // The requested scale factors until construction ends, then the actual ratios new / old.
    double xratio, yratio, zratio;
    int32_t newxdim, newydim, newzdim;
    // Source slices per destination slice, and the start of the current cell in source slices.
    double step;
    double position;
    int32_t last_added;
    int32_t current;
    int32_t count;
    NsGridSlice* head;
    NsGridSlice* tail;
    NsGridDest dest;
};

// Scales are fractions (1.0 keeps the size); each size is ceil(n × s), at least 1.
NsGrid* ns_grid_construct(NsGrid* grid, int32_t xdim, int32_t ydim, int32_t zdim, double sx, double sy, double sz);
// The next source slice the current destination slice needs, or -1 when it has them all.
int32_t ns_grid_next_slice(const NsGrid* grid);
// Appends the next source slice; -1 when none may be added or the node cannot be allocated.
int32_t ns_grid_add_slice(NsGrid* grid, const void* pixels);
void ns_grid_begin_slice(NsGrid* grid, void* pixels);
bool ns_grid_done(const NsGrid* grid);
void ns_grid_clear_slices(NsGrid* grid);

// Build the next destination slice (packed rows of newxdim) from the listed source slices with
// exact depth and area weights, then advance the grid; -1 when the list lacks a needed slice or
// the temporary plane cannot be allocated.
int32_t _ns_subsample_slice_lum_u8(NsGrid* grid, void* dest);
int32_t _ns_subsample_slice_lum_u12(NsGrid* grid, void* dest);
int32_t _ns_subsample_slice_lum_u16(NsGrid* grid, void* dest);

// Resample a packed plane of xdim × ydim onto newxdim × newydim by exact area weights.
void _ns_subsample_plane_lum_u8(const uint8_t* plane, int32_t xdim, int32_t ydim, uint8_t* dest, int32_t newxdim,
                                int32_t newydim);
void _ns_subsample_plane_lum_u12(const uint16_t* plane, int32_t xdim, int32_t ydim, uint16_t* dest, int32_t newxdim,
                                 int32_t newydim);
void _ns_subsample_plane_lum_u16(const uint16_t* plane, int32_t xdim, int32_t ydim, uint16_t* dest, int32_t newxdim,
                                 int32_t newydim);
