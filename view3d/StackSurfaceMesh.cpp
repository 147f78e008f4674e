#include "view3d/StackSurfaceMesh.h"

#include <algorithm>
#include <cmath>

namespace view3d {

namespace {

// Corners of a cell (x, y, plane offsets) and its six tetrahedra around the diagonal 0-6. Every
// face of the cell is cut along the same diagonal as the touching face of its neighbour, so the
// triangles of neighbouring cells meet edge to edge.
constexpr int kMeshCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kMeshTetra[6][4] = {{0, 6, 1, 2}, {0, 6, 2, 3}, {0, 6, 3, 7}, {0, 6, 7, 4}, {0, 6, 4, 5}, {0, 6, 5, 1}};

struct MeshCornerT {
    double p[3];
    double f;       // the field
    bool in;
    bool forced;    // counted on the other side of the level than its value lies (the mask)
    int64_t index;  // of the voxel
};

void meshEdgePoint(const MeshCornerT& a, const MeshCornerT& b, double level, float* out)
{
    // Where the mask overrules a value, the crossing lies half-way, as for a mask of 0 and 1.
    const double d = b.f - a.f;
    double t = a.forced || b.forced ? 0.5 : d != 0 ? (level - a.f) / d : 0.5;
    t = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        out[k] = float(a.p[k] + t * (b.p[k] - a.p[k]));
}

// Appends a triangle, turned so that its normal points from the inside corners to the outside.
void meshAddOriented(std::vector<SurfaceTriangle>* out, SurfaceTriangle t, const double* outward)
{
    const double e1[3] = {t.v[1][0] - t.v[0][0], t.v[1][1] - t.v[0][1], t.v[1][2] - t.v[0][2]};
    const double e2[3] = {t.v[2][0] - t.v[0][0], t.v[2][1] - t.v[0][1], t.v[2][2] - t.v[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double dot = n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2];
    if (n[0] == 0 && n[1] == 0 && n[2] == 0)
        return;   // a triangle squeezed to a line or a point draws nothing
    if (dot < 0)
        std::swap(t.v[1], t.v[2]);
    out->push_back(t);
}

void meshTetra(const MeshCornerT* c[4], double level, const SurfaceTriangle& style, std::vector<SurfaceTriangle>* out)
{
    const MeshCornerT* ins[4];
    const MeshCornerT* outs[4];
    int ni = 0, no = 0;
    for (int k = 0; k < 4; ++k)
        (c[k]->in ? ins[ni++] : outs[no++]) = c[k];
    if (ni == 0 || no == 0)
        return;
    double outward[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < no; ++j)
            outward[k] += outs[j]->p[k] / no;
        for (int j = 0; j < ni; ++j)
            outward[k] -= ins[j]->p[k] / ni;
    }
    SurfaceTriangle t = style;
    if (ni == 1 || no == 1) {
        const MeshCornerT* lone = ni == 1 ? ins[0] : outs[0];
        const MeshCornerT* const* rest = ni == 1 ? outs : ins;
        for (int k = 0; k < 3; ++k)
            meshEdgePoint(ni == 1 ? *lone : *rest[k], ni == 1 ? *rest[k] : *lone, level, t.v[k]);
        meshAddOriented(out, t, outward);
        return;
    }
    // Two inside, two outside: the cut is a quadrilateral a-c, a-d, b-d, b-c.
    float q[4][3];
    meshEdgePoint(*ins[0], *outs[0], level, q[0]);
    meshEdgePoint(*ins[0], *outs[1], level, q[1]);
    meshEdgePoint(*ins[1], *outs[1], level, q[2]);
    meshEdgePoint(*ins[1], *outs[0], level, q[3]);
    const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& h : halves) {
        for (int k = 0; k < 3; ++k)
            std::copy_n(q[h[k]], 3, t.v[k]);
        meshAddOriented(out, t, outward);
    }
}

} // namespace

std::vector<SurfaceTriangle> isoSurface(const float* field, const uint8_t* inside, int32_t width, int32_t height,
                                        int32_t planes, float level)
{
    std::vector<SurfaceTriangle> out;
    if (!field || width < 2 || height < 2 || planes < 2)
        return out;
    const int64_t W = width, H = height;
    auto cornerAt = [&](int64_t x, int64_t y, int64_t z) {
        MeshCornerT c;
        c.p[0] = double(x), c.p[1] = double(y), c.p[2] = double(z);
        c.index = (z * H + y) * W + x;
        const double f = double(field[c.index]);
        const bool marked = !inside || (inside[c.index] & 1);
        c.in = marked && (f >= level || inside);
        c.f = f;
        // A particle voxel below the level is inside, a voxel above it outside the particles
        // (or NaN) is outside.
        c.forced = c.in != (f >= level);
        return c;
    };
    MeshCornerT corners[8];
    for (int64_t z = 0; z + 1 < planes; ++z)
        for (int64_t y = 0; y + 1 < H; ++y)
            for (int64_t x = 0; x + 1 < W; ++x) {
                int ins = 0;
                for (int k = 0; k < 8; ++k) {
                    corners[k] = cornerAt(x + kMeshCorner[k][0], y + kMeshCorner[k][1], z + kMeshCorner[k][2]);
                    ins += corners[k].in;
                }
                if (ins == 0 || ins == 8)
                    continue;
                for (const auto& tet : kMeshTetra) {
                    const MeshCornerT* c[4] = {&corners[tet[0]], &corners[tet[1]], &corners[tet[2]], &corners[tet[3]]};
                    const size_t before = out.size();
                    meshTetra(c, level, SurfaceTriangle{}, &out);
                    // The selected particle's mark comes from the first inside corner.
                    const MeshCornerT* owner = nullptr;
                    for (const MeshCornerT* k : c)
                        if (k->in && !owner)
                            owner = k;
                    if (inside && owner)
                        for (size_t i = before; i < out.size(); ++i)
                            out[i].selected = (inside[owner->index] & EachStackSurface::kKeepBit) != 0;
                }
            }
    return out;
}

double surfaceArea(const std::vector<SurfaceTriangle>& tris)
{
    double a = 0;
    for (const SurfaceTriangle& t : tris) {
        const double e1[3] = {t.v[1][0] - t.v[0][0], t.v[1][1] - t.v[0][1], t.v[1][2] - t.v[0][2]};
        const double e2[3] = {t.v[2][0] - t.v[0][0], t.v[2][1] - t.v[0][1], t.v[2][2] - t.v[0][2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        a += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return a;
}

double enclosedVolume(const std::vector<SurfaceTriangle>& tris)
{
    double v = 0;
    for (const SurfaceTriangle& t : tris) {
        const float* a = t.v[0];
        const float* b = t.v[1];
        const float* c = t.v[2];
        v += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1])
             - double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0])
             + double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return v / 6.0;
}

void EachStackSurface_naive::buildSurface()
{
    triangles.clear();
    const uint8_t* mask = particles.volume.data();
    if (status != 0 || !mask)
        return;
    const int64_t W = dims[0], H = dims[1], D = dims[2];
    const uint16_t* lab = labels.data();
    // Face bit k (1 … 6): the axis and the side it looks to.
    struct FaceT {
        int axis;
        int side;
    };
    const FaceT faces[6] = {{0, -1}, {0, 1}, {1, -1}, {1, 1}, {2, -1}, {2, 1}};
    for (int64_t z = 0; z < D; ++z)
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) {
                const int64_t i = (z * H + y) * W + x;
                const uint8_t m = mask[i];
                if (!(m & 1))
                    continue;
                const double c[3] = {double(x), double(y), double(z)};
                SurfaceTriangle style;
                style.particle = lab ? lab[i] : 0;
                style.colour = particleColourIndex(style.particle);
                style.selected = (m & kKeepBit) != 0;
                for (int k = 0; k < 6; ++k) {
                    if (!(m & (2 << k)))
                        continue;
                    const int a = faces[k].axis, u = (a + 1) % 3, v = (a + 2) % 3;
                    float q[4][3];
                    const double su[4] = {-0.5, 0.5, 0.5, -0.5}, sv[4] = {-0.5, -0.5, 0.5, 0.5};
                    for (int j = 0; j < 4; ++j) {
                        q[j][a] = float(c[a] + 0.5 * faces[k].side);
                        q[j][u] = float(c[u] + su[j]);
                        q[j][v] = float(c[v] + sv[j]);
                    }
                    // (u, v, a) is right-handed, so q runs counter-clockwise seen from +a.
                    const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    for (const auto& h : halves) {
                        SurfaceTriangle t = style;
                        for (int j = 0; j < 3; ++j)
                            std::copy_n(q[faces[k].side > 0 ? h[j] : h[2 - j]], 3, t.v[j]);
                        triangles.push_back(t);
                    }
                }
            }
}

void EachStackSurface_marchingCube::buildSurface()
{
    triangles.clear();
    const uint8_t* mask = particles.volume.data();
    if (status != 0 || !mask || !values.data())
        return;
    triangles = isoSurface(values.data(), mask, dims[0], dims[1], dims[2], threshold);
    // Each triangle belongs to the particle of the nearest particle voxel.
    const uint16_t* lab = labels.data();
    if (!lab)
        return;
    const int64_t W = dims[0], H = dims[1], D = dims[2];
    for (SurfaceTriangle& t : triangles) {
        double c[3] = {0, 0, 0};
        for (const auto& v : t.v)
            for (int k = 0; k < 3; ++k)
                c[k] += v[k] / 3.0;
        uint16_t best = 0;
        double bestD = HUGE_VAL;
        for (int dz = 0; dz <= 1; ++dz)
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx) {
                    const int64_t x = std::min<int64_t>(W - 1, int64_t(std::floor(c[0])) + dx);
                    const int64_t y = std::min<int64_t>(H - 1, int64_t(std::floor(c[1])) + dy);
                    const int64_t z = std::min<int64_t>(D - 1, int64_t(std::floor(c[2])) + dz);
                    const int64_t i = (z * H + y) * W + x;
                    const double d = (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]);
                    if ((mask[i] & 1) && d < bestD)
                        bestD = d, best = lab[i];
                }
        t.particle = best;
        t.colour = particleColourIndex(best);
    }
}

std::unique_ptr<EachStackSurface> newStackSurface(StackSurfaceRun* run)
{
    if (run && run->method == 1)
        return std::make_unique<EachStackSurface_marchingCube>(run);
    return std::make_unique<EachStackSurface_naive>(run);
}

} // namespace view3d
