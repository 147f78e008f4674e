// The drawn surfaces of the 3-D analysis: the threshold surface against an analytic sphere
// (area, enclosed volume, closed and outward), the naive faces of voxel blocks, and how the
// particle mask and the labels reach the triangles.

#include "view3d/StackSurfaceMesh.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <map>
#include <numbers>
#include <random>
#include <array>
#include <tuple>
#include <vector>

using namespace view3d;

namespace {

using MeshPointKey = std::tuple<float, float, float>;
using MeshEdgeKey = std::pair<MeshPointKey, MeshPointKey>;

MeshPointKey meshKey(const float* v) { return {v[0], v[1], v[2]}; }

// Every directed edge must be met once in the other direction: the surface is closed and its
// triangles turn the same way.
bool closedAndConsistent(const std::vector<SurfaceTriangle>& tris)
{
    std::map<MeshEdgeKey, int> edges;
    for (const SurfaceTriangle& t : tris)
        for (int k = 0; k < 3; ++k)
            ++edges[{meshKey(t.v[k]), meshKey(t.v[(k + 1) % 3])}];
    for (const auto& [e, n] : edges) {
        if (n != 1)
            return false;
        const auto back = edges.find({e.second, e.first});
        if (back == edges.end() || back->second != 1)
            return false;
    }
    return true;
}

std::vector<float> sphereField(int n, double cx, double cy, double cz, double r)
{
    std::vector<float> f(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                f[(size_t(z) * n + y) * n + x] =
                    float(r - std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)));
    return f;
}

struct MeshVolume {
    StackSurfaceSettings settings;
    StackSurfaceRun run;
    std::unique_ptr<EachStackSurface> surface;
    MeshVolume(int w, int h, int p, int32_t method) : run(settings, false, w, h, p, 0)
    {
        run.method = method;
        surface = newStackSurface(&run);
        surface->setup(0, 0.0f, -1);
    }
    uint8_t& mask(int x, int y, int z) { return *surface->particles.volume.at(x, y, z); }
    // A particle of label `label` filling x0 … x1, y and z 2 … 3, values 1 inside (0 elsewhere).
    void block(int x0, int x1, uint16_t label)
    {
        for (int z = 2; z <= 3; ++z)
            for (int y = 2; y <= 3; ++y)
                for (int x = x0; x <= x1; ++x)
                    mask(x, y, z) = 1, *surface->values.at(x, y, z) = 1.0f, *surface->labels.at(x, y, z) = label;
    }
};

} // namespace

TEST(StackSurfaceMesh, SphereMatchesItsAnalyticAreaAndVolume)
{
    // Radii from a few voxels to many, off the grid so no vertex falls on a voxel.
    const struct {
        double r;
        double areaTol, volumeTol;   // relative
    } cases[] = {{4.3, 0.06, 0.05}, {9.7, 0.03, 0.015}, {15.2, 0.02, 0.01}};
    for (const auto& c : cases) {
        const int n = int(2 * c.r) + 6;
        const double cx = n / 2.0 + 0.31, cy = n / 2.0 - 0.17, cz = n / 2.0 + 0.07;
        const std::vector<float> f = sphereField(n, cx, cy, cz, c.r);
        const std::vector<SurfaceTriangle> tris = isoSurface(f.data(), nullptr, n, n, n, 0.0f);
        const double area = surfaceArea(tris), vol = enclosedVolume(tris);
        const double area0 = 4 * std::numbers::pi * c.r * c.r, vol0 = 4.0 / 3.0 * std::numbers::pi * c.r * c.r * c.r;
        SCOPED_TRACE(c.r);
        EXPECT_NEAR(area / area0, 1.0, c.areaTol);
        EXPECT_NEAR(vol / vol0, 1.0, c.volumeTol);   // positive: the triangles face outward
        EXPECT_TRUE(closedAndConsistent(tris));
        // Every vertex lies on the sphere to well under a voxel.
        double worst = 0;
        for (const SurfaceTriangle& t : tris)
            for (const auto& v : t.v)
                worst = std::max(worst, std::abs(std::hypot(v[0] - cx, v[1] - cy, v[2] - cz) - c.r));
        EXPECT_LT(worst, 0.1);
    }
}

TEST(StackSurfaceMesh, LevelAndMaskDecideWhatIsInside)
{
    const int n = 12;
    std::vector<float> f = sphereField(n, 5.5, 5.5, 5.5, 3.0);
    // Raising the level shrinks the surface: field r - d at level 1 is the sphere of radius 2.
    const double v2 = enclosedVolume(isoSurface(f.data(), nullptr, n, n, n, 1.0f));
    EXPECT_NEAR(v2 / (4.0 / 3.0 * std::numbers::pi * 8), 1.0, 0.15);
    // Without marked voxels nothing is drawn, whatever the values.
    std::vector<uint8_t> mask(f.size(), 0);
    EXPECT_TRUE(isoSurface(f.data(), mask.data(), n, n, n, 0.0f).empty());
    // A marked voxel below the level still gets a closed surface around it; an unmarked one
    // above the level gets none.
    std::vector<float> flat(f.size(), -1.0f);
    mask[(size_t(6) * n + 6) * n + 6] = 1;
    flat[(size_t(2) * n + 2) * n + 2] = 5.0f;
    const auto tris = isoSurface(flat.data(), mask.data(), n, n, n, 0.0f);
    ASSERT_FALSE(tris.empty());
    EXPECT_TRUE(closedAndConsistent(tris));
    for (const SurfaceTriangle& t : tris)
        for (const auto& v : t.v)
            for (float c : v)
                EXPECT_NEAR(c, 6.0f, 1.0f);
    // NaN values count as outside and never reach a vertex.
    std::vector<float> withNan = f;
    withNan[(size_t(5) * n + 5) * n + 9] = std::nanf("");
    for (const SurfaceTriangle& t : isoSurface(withNan.data(), nullptr, n, n, n, 0.0f))
        for (const auto& v : t.v)
            for (float c : v)
                ASSERT_TRUE(std::isfinite(c));
    // Too small a volume to hold a cell draws nothing.
    EXPECT_TRUE(isoSurface(f.data(), nullptr, 1, n, n, 0.0f).empty());
}

TEST(StackSurfaceMesh, NaiveFacesOfBlocksAreClosedBoxes)
{
    // Blocks inside a larger volume: area and volume are those of the block of unit voxels.
    const struct {
        int x0, y0, z0, w, h, d;
    } blocks[] = {{3, 3, 3, 1, 1, 1}, {2, 3, 4, 2, 3, 4}, {1, 1, 1, 6, 2, 1}};
    for (const auto& b : blocks) {
        MeshVolume v(9, 9, 9, 0);
        ASSERT_EQ(v.surface->status, 0);
        for (int z = b.z0; z < b.z0 + b.d; ++z)
            for (int y = b.y0; y < b.y0 + b.h; ++y)
                for (int x = b.x0; x < b.x0 + b.w; ++x) {
                    v.mask(x, y, z) = 1;
                    *v.surface->labels.at(x, y, z) = 7;
                }
        v.mask(b.x0, b.y0, b.z0) |= EachStackSurface::kKeepBit;
        v.surface->markFaces();
        v.surface->buildSurface();
        const auto& tris = v.surface->triangles;
        SCOPED_TRACE(b.w * 100 + b.h * 10 + b.d);
        EXPECT_DOUBLE_EQ(surfaceArea(tris), 2.0 * (b.w * b.h + b.h * b.d + b.w * b.d));
        EXPECT_NEAR(enclosedVolume(tris), double(b.w) * b.h * b.d, 1e-9);
        EXPECT_TRUE(closedAndConsistent(tris));
        int selected = 0;
        for (const SurfaceTriangle& t : tris) {
            EXPECT_EQ(t.colour, 7);
            selected += t.selected;
        }
        // The selected corner voxel shows three faces, and one more for each side of length 1.
        EXPECT_EQ(selected, 2 * (3 + (b.w == 1) + (b.h == 1) + (b.d == 1)));
    }
}

TEST(StackSurfaceMesh, RunMethodPicksTheSurfaceAndItsColours)
{
    MeshVolume naive(8, 8, 8, 0), cubes(8, 8, 8, 1);
    EXPECT_NE(dynamic_cast<EachStackSurface_naive*>(naive.surface.get()), nullptr);
    ASSERT_NE(dynamic_cast<EachStackSurface_marchingCube*>(cubes.surface.get()), nullptr);
    // Two particles of different colours: every triangle takes the colour of its own.
    EachStackSurface& s = *cubes.surface;
    ASSERT_NE(s.values.data(), nullptr);
    std::fill_n(s.values.data(), 8 * 8 * 8, 0.0f);
    for (int z = 2; z <= 3; ++z)
        for (int y = 2; y <= 3; ++y) {
            for (int x = 1; x <= 2; ++x)
                cubes.mask(x, y, z) = 1, *s.values.at(x, y, z) = 1.0f, *s.labels.at(x, y, z) = 1;
            for (int x = 5; x <= 6; ++x)
                cubes.mask(x, y, z) = 1, *s.values.at(x, y, z) = 1.0f, *s.labels.at(x, y, z) = 30;
        }
    s.threshold = 0.5f;
    s.markFaces();
    s.buildSurface();
    ASSERT_FALSE(s.triangles.empty());
    EXPECT_TRUE(closedAndConsistent(s.triangles));
    for (const SurfaceTriangle& t : s.triangles) {
        const double cx = (t.v[0][0] + t.v[1][0] + t.v[2][0]) / 3.0;
        EXPECT_EQ(t.colour, cx < 4 ? 1 : 30) << cx;
        EXPECT_EQ(t.particle, cx < 4 ? 1 : 30) << cx;
    }
    // A failed step before leaves no surface.
    s.status = EachStackSurface::kNoParticle;
    s.buildSurface();
    EXPECT_TRUE(s.triangles.empty());
}

namespace {

std::string meshRunPython(const std::string& script)
{
    std::string out;
    return ::runPython("-", script, &out) ? out : std::string();
}

} // namespace

TEST(StackSurfaceMesh, AreaAndVolumeAgreeWithScikitImage)
{
    // An ellipsoid off the grid: scikit-image's marching cubes over the same samples gives the
    // peer's area and volume (its triangles face the lower values, so its volume is negated).
    const int n = 30;
    const double cx = 14.6, cy = 15.2, cz = 13.9, a = 11.0, b = 8.0, c = 6.5;
    std::vector<float> f(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double q = std::sqrt(((x - cx) / a) * ((x - cx) / a) + ((y - cy) / b) * ((y - cy) / b)
                                           + ((z - cz) / c) * ((z - cz) / c));
                f[(size_t(z) * n + y) * n + x] = float(1.0 - q);
            }
    const std::string path = std::string(QV_BINARY_DIR) + "/stackSurfaceMeshField.f32";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size() * sizeof(float)));
    const std::string out = meshRunPython(
        "import numpy as np\n"
        "from skimage import measure\n"
        "v = np.fromfile('" + path + "', dtype=np.float32).reshape(" + std::to_string(n) + ", " +
        std::to_string(n) + ", " + std::to_string(n) + ")\n"
        "verts, faces, _, _ = measure.marching_cubes(v, level=0.0)\n"
        "t = verts[faces]\n"
        "vol = np.einsum('ij,ij->i', t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6.0\n"
        "print(repr(measure.mesh_surface_area(verts, faces)), repr(abs(vol)))\n");
    ASSERT_FALSE(out.empty()) << "python3-skimage is needed (scripts/debian-packages.txt)";
    double peerArea = 0, peerVolume = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &peerArea, &peerVolume), 2) << out;
    const std::vector<SurfaceTriangle> tris = isoSurface(f.data(), nullptr, n, n, n, 0.0f);
    EXPECT_NEAR(surfaceArea(tris) / peerArea, 1.0, 0.02);
    EXPECT_NEAR(enclosedVolume(tris) / peerVolume, 1.0, 0.01);
    // And the peer itself is near the ellipsoid's volume.
    EXPECT_NEAR(peerVolume / (4.0 / 3.0 * std::numbers::pi * a * b * c), 1.0, 0.02);
}

// The cells used to be cut into six tetrahedra (three times the triangles of marching cubes).
// Every case of the cube table now closes up with its neighbours: on a seeded random field each
// triangle side is met by exactly one other triangle, running the other way.
TEST(StackSurfaceMesh, MarchingCubesCasesCloseUpWithTheirNeighbours)
{
    const int n = 12;
    std::vector<float> f(size_t(n) * n * n, 0.0f);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0, 1);
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x)
                f[(size_t(z) * n + size_t(y)) * n + size_t(x)] = u(rng);
    const auto tris = isoSurface(f.data(), nullptr, n, n, n, 0.5f);
    ASSERT_FALSE(tris.empty());
    using P = std::array<float, 3>;
    std::map<std::pair<P, P>, int> sides;
    for (const SurfaceTriangle& t : tris)
        for (int k = 0; k < 3; ++k) {
            const P a{t.v[k][0], t.v[k][1], t.v[k][2]}, b{t.v[(k + 1) % 3][0], t.v[(k + 1) % 3][1], t.v[(k + 1) % 3][2]};
            ++sides[{a, b}];
        }
    int open = 0;
    for (const auto& [side, count] : sides) {
        const auto back = sides.find({side.second, side.first});
        const bool bad = count != 1 || back == sides.end() || back->second != 1;
        if (bad && open < 6)
            ADD_FAILURE() << side.first[0] << " " << side.first[1] << " " << side.first[2] << " - " << side.second[0]
                          << " " << side.second[1] << " " << side.second[2] << " count " << count << " back "
                          << (back == sides.end() ? 0 : back->second);
        open += bad;
    }
    EXPECT_EQ(open, 0) << "of " << sides.size() << " sides";
    EXPECT_GT(enclosedVolume(tris), 0.0);

    // One inside corner: one triangle; a single voxel above the level gives eight cells of one
    // triangle each, a closed octahedron around it.
    std::vector<float> one(27, 0.0f);
    one[13] = 1.0f;
    const auto dot = isoSurface(one.data(), nullptr, 3, 3, 3, 0.5f);
    EXPECT_EQ(dot.size(), 8u);
    EXPECT_NEAR(enclosedVolume(dot), 4.0 / 3.0 * 0.125, 1e-6);   // |x|+|y|+|z| <= 1/2
}

// Smooth normals of a sphere point along the radius at every vertex, and a place shared by
// several triangles gets one normal whichever triangle draws it.
TEST(StackSurfaceMesh, VertexNormalsOfASpherePointOutwardAndAgreeAtSharedVertices)
{
    const int n = 26;
    const double cx = 13.31, cy = 12.83, cz = 13.07, r = 9.7;
    const std::vector<float> f = sphereField(n, cx, cy, cz, r);
    const std::vector<SurfaceTriangle> tris = isoSurface(f.data(), nullptr, n, n, n, 0.0f);
    const std::vector<VertexNormals> normals = smoothVertexNormals(tris);
    ASSERT_EQ(normals.size(), tris.size());
    std::map<MeshPointKey, std::array<float, 3>> seen;
    double worst = 1.0;
    for (size_t t = 0; t < tris.size(); ++t)
        for (int j = 0; j < 3; ++j) {
            const float* v = tris[t].v[j];
            const auto& nv = normals[t][size_t(j)];
            const double len = std::hypot(nv[0], nv[1], nv[2]);
            ASSERT_GT(len, 0.0);
            const double rx = v[0] - cx, ry = v[1] - cy, rz = v[2] - cz, rl = std::hypot(rx, ry, rz);
            worst = std::min(worst, (nv[0] * rx + nv[1] * ry + nv[2] * rz) / (len * rl));
            const auto [it, fresh] = seen.try_emplace(meshKey(v), nv);
            if (!fresh) {
                ASSERT_EQ(it->second, nv) << "one normal per place";
            }
        }
    EXPECT_GT(worst, 0.98) << "outward along the radius";
}

// Each vertex's normal is the area-weighted sum of its triangles' normals: a vertex shared by
// a big and a small triangle at right angles leans towards the big one by their areas.
TEST(StackSurfaceMesh, VertexNormalsWeighTheirTrianglesByArea)
{
    SurfaceTriangle big, small;
    const float b[3][3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};   // area 8, normal +z
    const float s[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};   // area 0.5, normal +y
    std::memcpy(big.v, b, sizeof b);
    std::memcpy(small.v, s, sizeof s);
    const auto normals = smoothVertexNormals({big, small});
    ASSERT_EQ(normals.size(), 2u);
    EXPECT_EQ(normals[0][0], (std::array<float, 3>{0, 1, 16})) << "the shared origin";
    EXPECT_EQ(normals[1][0], (std::array<float, 3>{0, 1, 16}));
    EXPECT_EQ(normals[0][2], (std::array<float, 3>{0, 0, 16})) << "only the big triangle's";
    EXPECT_EQ(normals[1][1], (std::array<float, 3>{0, 1, 0})) << "only the small triangle's";
    EXPECT_TRUE(smoothVertexNormals({}).empty());
}

TEST(StackSurfaceMesh, ParticleLabelsGoToTheirDrawingGroups)
{
    const struct {
        uint16_t label;
        int32_t group;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {30, 29}, {31, 30}, {40, 39}, {99, 98}, {100, 98}, {65535, 98}};
    for (const auto& c : cases)
        EXPECT_EQ(surfaceGroupOf(c.label), c.group) << c.label;
    // Groups are made up to the highest one used, the triangles kept in order.
    std::vector<SurfaceTriangle> tris(4);
    tris[0].particle = 3;
    tris[1].particle = 0;
    tris[2].particle = 3;
    tris[3].particle = 1;
    const auto groups = surfaceGroups(tris);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(groups[1].empty());
    EXPECT_EQ(groups[2], (std::vector<uint32_t>{0, 2}));
}

// The marching-cubes surface comes with its normals and groups: particles 1 and 40 (past the
// thirtieth, which once shared a group with every later one) each fill their own group.
TEST(StackSurfaceMesh, MarchingCubesSurfaceKeepsNormalsAndGroupsPerParticle)
{
    MeshVolume cubes(10, 8, 8, 1);
    EachStackSurface& s = *cubes.surface;
    std::fill_n(s.values.data(), 10 * 8 * 8, 0.0f);
    cubes.block(1, 2, 1);
    cubes.block(6, 7, 40);
    s.threshold = 0.5f;
    s.markFaces();
    s.buildSurface();
    auto& mc = dynamic_cast<EachStackSurface_marchingCube&>(s);
    ASSERT_FALSE(s.triangles.empty());
    EXPECT_EQ(mc.normals.size(), s.triangles.size());
    ASSERT_EQ(mc.groups.size(), 40u);
    size_t total = 0;
    for (size_t g = 0; g < mc.groups.size(); ++g) {
        total += mc.groups[g].size();
        if (g != 0 && g != 39) {
            EXPECT_TRUE(mc.groups[g].empty()) << g;
        }
        for (uint32_t t : mc.groups[g])
            EXPECT_EQ(s.triangles[t].particle, g == 0 ? 1 : 40);
    }
    EXPECT_EQ(total, s.triangles.size());
    EXPECT_FALSE(mc.groups[0].empty());
    EXPECT_FALSE(mc.groups[39].empty());
    s.status = EachStackSurface::kNoParticle;
    s.buildSurface();
    EXPECT_TRUE(mc.normals.empty());
    EXPECT_TRUE(mc.groups.empty());
}

// A volume with nothing at or above the threshold has no iso-surface: the build says so with the
// threshold and leaves nothing to draw. A single plane has no volume to triangulate; that is no
// failure, and its plane fit is still drawn.
TEST(StackSurfaceMesh, AVolumeBelowTheThresholdStoresItsMessage)
{
    const struct {
        int planes;
        float threshold;
        statusT status;
        const char* message;
    } cases[] = {{6, 0.5f, kErrMessage, "No pixel was above threshold (0.500000)"},
                 {6, 1234.25f, kErrMessage, "No pixel was above threshold (1234.250000)"},
                 {1, 0.5f, 0, "untouched"}};
    for (const auto& c : cases) {
        MeshVolume cube(6, 6, c.planes, 1);
        cube.run.fitPlaneOn = true;
        EachStackSurface& s = *cube.surface;
        std::fill_n(s.values.data(), 6 * 6 * c.planes, 0.25f);
        if (c.planes == 1)
            for (int y = 2; y <= 3; ++y)
                for (int x = 2; x <= 3; ++x)
                    cube.mask(x, y, 0) = 1, *s.values.at(x, y, 0) = 1.0f, *s.labels.at(x, y, 0) = 1;
        s.threshold = c.threshold;
        s.markFaces();
        errorMessageText(QStringLiteral("untouched"));
        s.buildSurface();
        auto& mc = dynamic_cast<EachStackSurface_marchingCube&>(s);
        EXPECT_EQ(s.status, c.status) << c.planes;
        EXPECT_EQ(currentErrorText(), QString::fromUtf8(c.message));
        EXPECT_TRUE(s.triangles.empty());
        EXPECT_TRUE(mc.normals.empty());
        EXPECT_TRUE(mc.groups.empty());
        EXPECT_EQ(s.fitPlane(), c.status == 0) << c.planes;
        EXPECT_EQ(s.drawPlane(nullptr), c.status == 0) << c.planes;
        // A failed build stays failed and keeps the message.
        s.buildSurface();
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(currentErrorText(), QString::fromUtf8(c.message));
    }
    errorMessage(nullptr);
}

// Regression: in slices thinner than 0.01 scene units every top face was drawn over the bottom
// face just below it. A top face is left out when a bottom face lies within trunc(0.01 / dz)
// planes below it (the voxel's own included); thicker slices keep every face. Cases: a lone
// voxel (six faces) and a column of three voxels (fourteen), its bottom two planes below its top.
TEST(StackSurfaceMesh, RegressionThinSlicesDrewTopFacesOverTheBottomFacesBelow)
{
    const struct {
        int height;          // voxels in the column, from plane 3 up
        double planeDepth;   // scene units a plane; 0 not drawn in a scene
        int faces;
    } cases[] = {
        {1, 0.0, 6},  {1, 0.02, 6},  {1, 0.0105, 6}, {1, 0.01, 5}, {1, 0.0005, 5},
        {3, 0.02, 14}, {3, 0.004, 14}, {3, 0.0033, 13}, {3, 0.0005, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height * 1000 + c.planeDepth);
        MeshVolume v(7, 7, 9, 0);
        v.run.planeDepth = c.planeDepth;
        for (int z = 3; z < 3 + c.height; ++z)
            v.mask(3, 3, z) = 1, *v.surface->labels.at(3, 3, z) = 1;
        v.surface->markFaces();
        v.surface->buildSurface();
        const auto& tris = v.surface->triangles;
        ASSERT_EQ(tris.size() % 2, 0u);
        EXPECT_EQ(int(tris.size() / 2), c.faces);
        // What goes is the top face only: the bottom face and the sides stay.
        int bottom = 0, top = 0;
        for (const SurfaceTriangle& t : tris) {
            bottom += t.v[0][2] == 2.5f && t.v[1][2] == 2.5f && t.v[2][2] == 2.5f;
            top += t.v[0][2] == 2.5f + c.height && t.v[1][2] == 2.5f + c.height && t.v[2][2] == 2.5f + c.height;
        }
        EXPECT_EQ(bottom, 2);
        EXPECT_EQ(top, c.faces == 4 * c.height + 2 ? 2 : 0);
    }
}


// Regression: the outline of a voxel face showed the diagonal its two triangles share. Each
// half marks exactly that diagonal (length √2) as its inner edge; its other two edges are sides
// of the square (length 1), so the outlines of a block are the 4 sides of each of its faces.
TEST(StackSurfaceMesh, RegressionOutlinesDrewTheDiagonalOfEveryVoxelFace)
{
    MeshVolume v(7, 7, 7, 0);
    for (int z = 2; z <= 3; ++z)
        for (int x = 2; x <= 4; ++x)
            v.mask(x, 3, z) = 1, *v.surface->labels.at(x, 3, z) = 1;
    v.surface->markFaces();
    v.surface->buildSurface();
    const auto& tris = v.surface->triangles;
    ASSERT_EQ(tris.size(), 2u * (2 * (3 * 2 + 3 * 1 + 2 * 1)));
    std::map<MeshEdgeKey, int> outline;
    for (const SurfaceTriangle& t : tris) {
        int inner = 0;
        for (int j = 0; j < 3; ++j) {
            const float* a = t.v[j];
            const float* b = t.v[(j + 1) % 3];
            const double len = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            if (t.innerEdges >> j & 1) {
                ++inner;
                EXPECT_NEAR(len, std::sqrt(2.0), 1e-6);
            } else {
                EXPECT_NEAR(len, 1.0, 1e-6);
                ++outline[std::minmax(meshKey(a), meshKey(b))];
            }
        }
        EXPECT_EQ(inner, 1);
        EXPECT_EQ(t.innerEdges >> 3, 0);
    }
    // Each side of the block's 22 faces is drawn by the one face it bounds on either side.
    for (const auto& [e, n] : outline)
        EXPECT_EQ(n, 2);
    EXPECT_EQ(outline.size(), size_t(22 * 4 / 2));
}

// Regression: an end of an edge lying within 0.00001 of the level is where the surface crosses
// that edge; the crossing was interpolated, so values a hair either side of the level put it
// half-way. One cell whose lower plane lies on one side of the level and whose upper plane on
// the other gives one square at the crossing height.
TEST(StackSurfaceMesh, RegressionAnEndOnTheLevelWasNotWhereTheSurfaceCrossed)
{
    const float level = 0.5f;
    // Where the square lies; kCrossing: where the straight line between the two values crosses
    // the level.
    constexpr double kCrossing = -1;
    const struct {
        float lower, upper;   // the values of the cell's four lower and four upper corners
        double z;
    } cases[] = {
        {level - 4e-6f, level + 4e-6f, 0.0},   // both ends on the level: the lower one
        {level - 4e-6f, 0.8f, 0.0},
        {0.2f, level + 4e-6f, 1.0},
        {0.8f, level - 4e-6f, 1.0},
        {level, 0.2f, 0.0},                    // a value at the level is on the upper side
        {0.2f, level, 1.0},
        {0.2f, 0.8f, kCrossing},               // clear of the level
        {level - 2e-5f, level + 2e-5f, kCrossing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " / " << c.upper);
        const double z = c.z == kCrossing ? (double(level) - c.lower) / (double(c.upper) - c.lower) : c.z;
        std::vector<float> cell(8, c.lower);
        std::fill(cell.begin() + 4, cell.end(), c.upper);
        const auto tris = isoSurface(cell.data(), nullptr, 2, 2, 2, level);
        ASSERT_EQ(tris.size(), 2u);
        double worst = 0;
        for (const SurfaceTriangle& t : tris)
            for (const auto& v : t.v)
                worst = std::max(worst, std::abs(v[2] - z));
        EXPECT_LT(worst, 1e-6) << "at " << z;
        EXPECT_NEAR(surfaceArea(tris), 1.0, 1e-6);
    }
}

// Regression: a particle whose voxels all lie at the threshold, one voxel thin, has cells whose
// triangles all shrink onto its voxels; with none left to draw the build reported "No pixel was
// above threshold" and dropped the channel's plane fit, though its voxels reach the threshold.
TEST(StackSurfaceMesh, RegressionAThinParticleAtTheThresholdWasReportedAsNoPixelAbove)
{
    const struct {
        int length;   // voxels in a row along x from (2, 3, 3)
    } cases[] = {{1}, {3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        MeshVolume v(7, 7, 7, 1);
        EachStackSurface& s = *v.surface;
        std::fill_n(s.values.data(), 7 * 7 * 7, 0.0f);
        for (int x = 2; x < 2 + c.length; ++x)
            v.mask(x, 3, 3) = 1, *s.values.at(x, 3, 3) = 0.5f, *s.labels.at(x, 3, 3) = 1;
        s.threshold = 0.5f;
        s.markFaces();
        errorMessageText(QStringLiteral("untouched"));
        s.buildSurface();
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(currentErrorText().toStdString(), "untouched");
        EXPECT_TRUE(s.triangles.empty());
    }
    errorMessage(nullptr);
}
