#pragma once
// The drawn surfaces of the 3-D analysis, built on the channel's worker from the face-marked
// mask and kept with the view for drawing, free of OpenGL. Coordinates are voxel coordinates
// (x, y, plane) with voxel centres at integers.
//
// `EachStackSurface_naive` draws every exposed voxel face as a square, so the surface is the
// blocky outline of the mask. `EachStackSurface_marchingCube` draws the smooth surface where the
// values cross the channel's threshold, over the cells that touch a particle voxel, by the
// marching-cubes cases of the cell's eight corners (neighbouring cells meet edge to edge).

#include "view3d/StackSurface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace view3d {

// Triangles of the surface where `field` crosses `level`, outward (from the side at or above the
// level to the side below) by the right-hand rule. Without `inside` a corner is inside when its
// field is at least `level`; with it, when its byte there has bit 0 set, so the surface follows
// the particles found. Only cells with inside and outside corners give triangles. Where the mask
// overrules a value (a particle voxel below the level, a voxel above it outside every particle)
// the surface crosses the edge half-way; elsewhere it crosses at an end within 0.00001 of the
// level, or where the line between the two values reaches it. Triangles squeezed to a line or a
// point are left out; `cut`, when given, gets the count the cells' cases gave, those included.
// `field` and `inside` are (z x height + y) x width + x.
std::vector<SurfaceTriangle> isoSurface(const float* field, const uint8_t* inside, int32_t width, int32_t height,
                                        int32_t planes, float level, int64_t* cut = nullptr);
// The colour index of a particle label: 1 … 30 repeating, 0 for none.
inline uint8_t particleColourIndex(uint16_t label) { return label == 0 ? 0 : uint8_t((label - 1) % 30 + 1); }

// Area and enclosed volume (divergence theorem; exact for a closed outward surface).
double surfaceArea(const std::vector<SurfaceTriangle>& tris);
double enclosedVolume(const std::vector<SurfaceTriangle>& tris);

// Smooth vertex normals: for each triangle, the normal of each of its three vertices is the sum
// of the face normals (q1 - q0) x (q2 - q0) of every triangle that has a vertex at exactly that
// place, unnormalised, so each contributes by its area. Neighbouring cells cut a shared edge at
// the same place, so the normals run smoothly across cells.
using VertexNormals = std::array<std::array<float, 3>, 3>;
std::vector<VertexNormals> smoothVertexNormals(const std::vector<SurfaceTriangle>& tris);

// The drawing groups of a surface by particle label: labels 0 and 1 share group 0, label k
// goes to group k - 1, labels from kSurfaceGroupLimit on share the last group (so that a
// group's display-list number stays inside its channel's hundred). Groups exist only up to the
// highest one used.
constexpr int32_t kSurfaceGroupLimit = 99;
inline int32_t surfaceGroupOf(uint16_t label)
{
    return std::min<int32_t>(std::max<int32_t>(label, 1), kSurfaceGroupLimit) - 1;
}
// The indices of the triangles of each group, in triangle order.
std::vector<std::vector<uint32_t>> surfaceGroups(const std::vector<SurfaceTriangle>& tris);

class EachStackSurface_naive : public EachStackSurface {
public:
    using EachStackSurface::EachStackSurface;
    // Two triangles per exposed face of each marked voxel (faces on the volume's border count
    // only through the marks markFaces made), each with the voxel's colour, their shared
    // diagonal marked as an inner edge. In slices thinner than 0.01 scene units (the run's
    // plane depth) a top face is left out when a bottom face lies within trunc(0.01 / depth)
    // planes below it, the voxel's own included.
    void buildSurface() override;
};

// The message of a volume without an iso-surface; one %f, the threshold.
inline constexpr const char* kNoPixelAboveThreshold = "No pixel was above threshold (%f)";

class EachStackSurface_marchingCube : public EachStackSurface {
public:
    using EachStackSurface::EachStackSurface;
    // The threshold surface of the values around the particle voxels (mask bit 0). A voxel of a
    // particle whose value is below the threshold (the standard-deviation masks) still counts as
    // inside. A volume (at least 2 voxels on every axis) whose cells yield no triangle at all
    // (not even one squeezed onto voxels at the threshold) stores kNoPixelAboveThreshold with
    // the threshold as the current error and takes its status, 266.
    // A single plane or row has no volume to triangulate: it keeps its status, so its plane fit
    // and its particles stay.
    void buildSurface() override;
    // Per triangle, its vertices' smooth normals (voxel coordinates), and the triangles of each
    // particle group; both made with the surface.
    std::vector<VertexNormals> normals;
    std::vector<std::vector<uint32_t>> groups;
};

// The surface class of a run's method: 1 marching cubes, else the naive one.
std::unique_ptr<EachStackSurface> newStackSurface(StackSurfaceRun* run);

} // namespace view3d
