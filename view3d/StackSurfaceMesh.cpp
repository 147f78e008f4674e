#include "view3d/StackSurfaceMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace view3d {

namespace {

// Corners of a cell (x, y, plane offsets), its twelve edges (corner pairs) and its six faces,
// each face's corners counter-clockwise seen from outside the cell.
constexpr int kMeshCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kMeshEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr int kMeshFace[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// The marching-cubes cases: for each of the 256 inside patterns (bit c: corner c inside), the
// triangles as edge triples. Each is worked out from the cell's faces: on a face, a cut runs
// from an edge where the counter-clockwise walk leaves the inside to the next edge where it
// comes back, so that a face with two diagonal outside corners cuts each of them off alone, and
// the cell on the other side of the face, which sees it the other way round, makes the same
// cut; neighbouring cells therefore meet edge to edge. The cuts chain into closed loops, each
// fanned into triangles whose normals point from the inside to the outside.
struct MeshCaseTable {
    uint8_t count[256] = {};
    int8_t edges[256][36] = {};
    MeshCaseTable()
    {
        int edgeOf[8][8];
        for (auto& row : edgeOf)
            std::fill(row, row + 8, -1);
        for (int e = 0; e < 12; ++e) {
            edgeOf[kMeshEdge[e][0]][kMeshEdge[e][1]] = e;
            edgeOf[kMeshEdge[e][1]][kMeshEdge[e][0]] = e;
        }
        auto onOneFace = [](int e1, int e2) {
            for (const auto& f : kMeshFace) {
                int hits = 0;
                for (int e : {e1, e2})
                    for (int i = 0; i < 4; ++i) {
                        const int a = f[i], b = f[(i + 1) % 4];
                        if ((kMeshEdge[e][0] == a && kMeshEdge[e][1] == b) || (kMeshEdge[e][0] == b && kMeshEdge[e][1] == a))
                            ++hits;
                    }
                if (hits == 2)
                    return true;
            }
            return false;
        };
        for (int c = 0; c < 256; ++c) {
            auto in = [c](int k) { return (c >> k & 1) != 0; };
            int next[12];
            std::fill(next, next + 12, -1);
            for (const auto& f : kMeshFace)
                for (int i = 0; i < 4; ++i) {
                    if (!in(f[i]) || in(f[(i + 1) % 4]))
                        continue;
                    for (int j = 1; j < 4; ++j) {
                        const int a = f[(i + j) % 4], b = f[(i + j + 1) % 4];
                        if (!in(a) && in(b)) {
                            next[edgeOf[f[i]][f[(i + 1) % 4]]] = edgeOf[a][b];
                            break;
                        }
                    }
                }
            bool used[12] = {};
            int n = 0;
            for (int e0 = 0; e0 < 12; ++e0) {
                if (next[e0] < 0 || used[e0])
                    continue;
                int loop[12], len = 0;
                for (int e = e0; e >= 0 && !used[e] && len < 12; e = next[e]) {
                    used[e] = true;
                    loop[len++] = e;
                }
                // The fan starts where none of its diagonals joins two edges of one face: such a
                // diagonal would lie in the face and cross the cut the neighbour makes there.
                int start = 0;
                for (int s0 = 0; s0 < len; ++s0) {
                    bool clear = true;
                    for (int k = 2; k + 1 < len && clear; ++k)
                        clear = !onOneFace(loop[s0], loop[(s0 + k) % len]);
                    if (clear) {
                        start = s0;
                        break;
                    }
                }
                // The walk runs clockwise seen from the outside: the fan is laid the other way.
                for (int k = 1; k + 1 < len && n < 12; ++k, ++n) {
                    edges[c][3 * n] = int8_t(loop[start]);
                    edges[c][3 * n + 1] = int8_t(loop[(start + k + 1) % len]);
                    edges[c][3 * n + 2] = int8_t(loop[(start + k) % len]);
                }
            }
            count[c] = uint8_t(n);
        }
    }
};

const MeshCaseTable& meshCases()
{
    static const MeshCaseTable t;
    return t;
}

struct MeshCornerT {
    double p[3];
    double f;       // the field
    bool in;
    bool forced;    // counted on the other side of the level than its value lies (the mask)
    int64_t index;  // of the voxel
};

void meshEdgePoint(const MeshCornerT& first, const MeshCornerT& second, double level, float* out)
{
    // The two cells on either side of an edge see its corners in either order: the point is
    // worked out from the lower voxel so that both land on the very same floats.
    const MeshCornerT& a = first.index <= second.index ? first : second;
    const MeshCornerT& b = first.index <= second.index ? second : first;
    // Where the mask overrules a value, the crossing lies half-way, as for a mask of 0 and 1.
    // An end within kOnLevel of the level is where the surface passes (the lower voxel when
    // both are), so values a rounding error either side of the level do not move it half-way.
    constexpr double kOnLevel = 0.00001;
    const double d = b.f - a.f;
    double t = 0.5;
    if (!a.forced && !b.forced) {
        if (std::abs(level - a.f) < kOnLevel)
            t = 0.0;
        else if (std::abs(level - b.f) < kOnLevel)
            t = 1.0;
        else if (d != 0)
            t = (level - a.f) / d;
    }
    t = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        out[k] = float(a.p[k] + t * (b.p[k] - a.p[k]));
}

bool meshDegenerate(const SurfaceTriangle& t)
{
    const double e1[3] = {t.v[1][0] - t.v[0][0], t.v[1][1] - t.v[0][1], t.v[1][2] - t.v[0][2]};
    const double e2[3] = {t.v[2][0] - t.v[0][0], t.v[2][1] - t.v[0][1], t.v[2][2] - t.v[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return n[0] == 0 && n[1] == 0 && n[2] == 0;
}

} // namespace

std::vector<SurfaceTriangle> isoSurface(const float* field, const uint8_t* inside, int32_t width, int32_t height,
                                        int32_t planes, float level, int64_t* cut)
{
    std::vector<SurfaceTriangle> out;
    if (cut)
        *cut = 0;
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
    // Which voxels are inside, worked out once: most cells are wholly in or out and are passed
    // over from these bytes alone.
    const int64_t total = W * H * int64_t(planes);
    std::vector<uint8_t> in(static_cast<size_t>(total));
    for (int64_t i = 0; i < total; ++i) {
        const bool marked = !inside || (inside[i] & 1);
        in[size_t(i)] = marked && (double(field[i]) >= level || inside);
    }
    const int64_t cornerOffset[8] = {0, 1, W + 1, W, W * H, W * H + 1, W * H + W + 1, W * H + W};
    for (int64_t z = 0; z + 1 < planes; ++z)
        for (int64_t y = 0; y + 1 < H; ++y)
            for (int64_t x = 0; x + 1 < W; ++x) {
                const uint8_t* c0 = in.data() + (z * H + y) * W + x;
                int pattern = 0;
                for (int k = 0; k < 8; ++k)
                    pattern |= int(c0[cornerOffset[k]]) << k;
                if (pattern == 0 || pattern == 255)
                    continue;
                for (int k = 0; k < 8; ++k)
                    corners[k] = cornerAt(x + kMeshCorner[k][0], y + kMeshCorner[k][1], z + kMeshCorner[k][2]);
                // The selected particle's mark comes from the first inside corner.
                SurfaceTriangle style;
                for (const MeshCornerT& k : corners)
                    if (k.in) {
                        style.selected = inside && (inside[k.index] & EachStackSurface::kKeepBit) != 0;
                        break;
                    }
                const MeshCaseTable& cases = meshCases();
                if (cut)
                    *cut += cases.count[pattern];
                for (int t = 0; t < cases.count[pattern]; ++t) {
                    SurfaceTriangle tri = style;
                    for (int j = 0; j < 3; ++j) {
                        const int e = cases.edges[pattern][3 * t + j];
                        meshEdgePoint(corners[kMeshEdge[e][0]], corners[kMeshEdge[e][1]], level, tri.v[j]);
                    }
                    // A triangle squeezed to a line or a point draws nothing.
                    if (!meshDegenerate(tri))
                        out.push_back(tri);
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
    // In slices thinner than 0.01 scene units a top face lies so close over a bottom face that
    // the two fight in the depth buffer: the top face is left out when a bottom face lies within
    // `close` planes below it, the voxel's own included. Thicker slices draw every face.
    const double dz = run ? run->planeDepth : 0.0;
    const int64_t close = dz > 0 ? int64_t(std::min(std::trunc(0.01 / dz), double(D))) : 0;
    const auto bottomFaceBelow = [&](int64_t i, int64_t z) {
        for (int64_t k = 0; k < std::min(z + 1, close); ++k)
            if (mask[i - k * W * H] & 0x20)
                return true;
        return false;
    };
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
                    if (!(m & (2 << k)) || (k == 5 && bottomFaceBelow(i, z)))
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
                        int corner[3];
                        for (int j = 0; j < 3; ++j) {
                            corner[j] = faces[k].side > 0 ? h[j] : h[2 - j];
                            std::copy_n(q[corner[j]], 3, t.v[j]);
                        }
                        // The halves meet along the diagonal from corner 0 to corner 2.
                        for (int j = 0; j < 3; ++j)
                            if (corner[j] + corner[(j + 1) % 3] == 2)
                                t.innerEdges |= uint8_t(1 << j);
                        triangles.push_back(t);
                    }
                }
            }
}

void EachStackSurface_marchingCube::buildSurface()
{
    triangles.clear();
    normals.clear();
    groups.clear();
    const uint8_t* mask = particles.volume.data();
    if (status != 0 || !mask || !values.data())
        return;
    int64_t cut = 0;
    triangles = isoSurface(values.data(), mask, dims[0], dims[1], dims[2], threshold, &cut);
    // Each triangle belongs to the particle of the nearest particle voxel.
    const uint16_t* lab = labels.data();
    const int64_t W = dims[0], H = dims[1], D = dims[2];
    for (SurfaceTriangle& t : triangles) {
        if (!lab)
            break;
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
    if (triangles.empty()) {
        // Cells whose triangles all shrank onto voxels at the threshold (a particle one voxel
        // thin) did reach it: there is nothing to draw, but nothing failed.
        if (W >= 2 && H >= 2 && D >= 2 && cut == 0)
            status = errorMessage(kNoPixelAboveThreshold, double(threshold));
        return;
    }
    normals = smoothVertexNormals(triangles);
    groups = surfaceGroups(triangles);
}

std::vector<VertexNormals> smoothVertexNormals(const std::vector<SurfaceTriangle>& tris)
{
    // Vertices are matched by their exact bits: the cells that share an edge compute its
    // crossing from the same two corners, so equal places are equal floats.
    struct Key {
        uint32_t b[3];
        bool operator==(const Key& o) const { return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2]; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = 1469598103934665603ull;
            for (uint32_t v : k.b)
                h = (h ^ v) * 1099511628211ull;
            return size_t(h);
        }
    };
    const auto keyOf = [](const float* v) {
        Key k;
        for (int i = 0; i < 3; ++i) {
            const float f = v[i] == 0.0f ? 0.0f : v[i];   // -0 and +0 are one place
            std::memcpy(&k.b[i], &f, sizeof f);
        }
        return k;
    };
    std::unordered_map<Key, std::array<double, 3>, KeyHash> sums;
    sums.reserve(tris.size() * 2);
    std::vector<std::array<double, 3>> face(tris.size());
    for (size_t t = 0; t < tris.size(); ++t) {
        const float* a = tris[t].v[0];
        const float* b = tris[t].v[1];
        const float* c = tris[t].v[2];
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        face[t] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (const auto& v : tris[t].v) {
            auto& s = sums.try_emplace(keyOf(v), std::array<double, 3>{0, 0, 0}).first->second;
            for (int k = 0; k < 3; ++k)
                s[k] += face[t][k];
        }
    }
    std::vector<VertexNormals> out(tris.size());
    for (size_t t = 0; t < tris.size(); ++t)
        for (int j = 0; j < 3; ++j) {
            const auto& s = sums.at(keyOf(tris[t].v[j]));
            for (int k = 0; k < 3; ++k)
                out[t][size_t(j)][size_t(k)] = float(s[k]);
        }
    return out;
}

std::vector<std::vector<uint32_t>> surfaceGroups(const std::vector<SurfaceTriangle>& tris)
{
    std::vector<std::vector<uint32_t>> groups;
    for (size_t t = 0; t < tris.size(); ++t) {
        const size_t g = size_t(surfaceGroupOf(tris[t].particle));
        if (g >= groups.size())
            groups.resize(g + 1);
        groups[g].push_back(uint32_t(t));
    }
    return groups;
}

std::unique_ptr<EachStackSurface> newStackSurface(StackSurfaceRun* run)
{
    if (run && run->method == 1)
        return std::make_unique<EachStackSurface_marchingCube>(run);
    return std::make_unique<EachStackSurface_naive>(run);
}

} // namespace view3d
