// The plane overlay of a sequence: its outline and zero line over the frame, and its polygons in
// the 3-D view, recorded call by call. Expected corners are worked out by hand from the region,
// the region mode and the maps.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqPlaneOverlay.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct RecordingSink : PlaneOverlay3DSink {
    std::vector<std::string> calls;
    struct Polygon {
        Primitive kind;
        std::vector<std::array<float, 3>> vertices;
        std::array<uint16_t, 4> colour;
    };
    std::vector<Polygon> polygons;
    std::array<uint16_t, 4> colour{0, 0, 0, 0};
    void color(uint16_t r, uint16_t g, uint16_t b, uint16_t a) override
    {
        calls.push_back("color");
        colour = {r, g, b, a};
    }
    void blendSourceAlphaDestinationAlpha() override { calls.push_back("blend"); }
    void fillBothFaces() override { calls.push_back("fill"); }
    void begin(Primitive p) override
    {
        calls.push_back("begin");
        polygons.push_back(Polygon{p, {}, colour});
    }
    void vertex(float x, float y, float z) override
    {
        calls.push_back("vertex");
        polygons.back().vertices.push_back({x, y, z});
    }
    void end() override { calls.push_back("end"); }
};

// Identity maps: unbinned pixels and values land unchanged in the scene.
const mapT<int64_t, double> kIdentity{0, 1, 0, 1};
const mapT<double, double> kIdentityZ{0, 1, 0, 1};

SeqPlaneOverlay plane(rectT<int> region, double a, double b, double c)
{
    SeqPlaneOverlay p;
    p.show = true;
    p.region = region;
    p.a = a;
    p.b = b;
    p.c = c;
    return p;
}

using V = std::array<float, 3>;

std::array<int, 4> edges(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }

}  // namespace

TEST(PlaneOverlay3D, SwitchedOffMakesNoCallAtAll)
{
    SeqPlaneOverlay p = plane(rectT<int>(1, 2, 3, 4), 1, 1, 1);
    p.show = false;
    RecordingSink sink;
    EXPECT_EQ(drawPlaneOverlay3D(p, 0, vec2<int>(1, 1), rectT<int>(0, 0, 10, 10), kIdentity, kIdentity, kIdentityZ, sink),
              0);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(PlaneOverlay3D, EachModeLeavesOutItsCornerOfTheRegion)
{
    // Region (2, 3)-(6, 8); plane z = 1 + x + 10 y, so each corner's height names it.
    const SeqPlaneOverlay p = plane(rectT<int>(2, 3, 4, 5), 1, 1, 10);
    const V lt{2, 3, 33}, rt{6, 3, 37}, rb{6, 8, 87}, lb{2, 8, 83};
    const struct {
        int32_t mode;
        PlaneOverlay3DSink::Primitive kind;
        std::vector<V> corners;
    } cases[] = {
        {0, PlaneOverlay3DSink::kQuads, {lt, rt, rb, lb}},     {1, PlaneOverlay3DSink::kTriangles, {rt, rb, lb}},
        {2, PlaneOverlay3DSink::kTriangles, {lt, rb, lb}},     {3, PlaneOverlay3DSink::kTriangles, {lt, rt, lb}},
        {4, PlaneOverlay3DSink::kTriangles, {lt, rt, rb}},     {7, PlaneOverlay3DSink::kQuads, {lt, rt, rb, lb}},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        drawPlaneOverlay3D(p, c.mode, vec2<int>(1, 1), rectT<int>(0, 0, 10, 10), kIdentity, kIdentity, kIdentityZ, sink);
        ASSERT_EQ(sink.polygons.size(), 3u) << c.mode;
        EXPECT_EQ(sink.polygons[0].kind, c.kind) << c.mode;
        EXPECT_EQ(sink.polygons[0].vertices, c.corners) << c.mode;
        EXPECT_EQ(sink.polygons[0].colour, (std::array<uint16_t, 4>{39168, 39168, 0, 32767}));
    }
}

TEST(PlaneOverlay3D, FramePlaneAndZeroLevelFollowTheRegion)
{
    const SeqPlaneOverlay p = plane(rectT<int>(2, 3, 4, 5), 1, 1, 10);
    RecordingSink sink;
    drawPlaneOverlay3D(p, 0, vec2<int>(1, 1), rectT<int>(0, 0, 10, 20), kIdentity, kIdentity, kIdentityZ, sink);
    const std::vector<std::string> order{"color", "blend", "fill", "begin", "vertex", "vertex", "vertex", "vertex",
                                         "end",   "color", "begin", "vertex", "vertex", "vertex", "vertex", "end",
                                         "color", "begin", "vertex", "vertex", "vertex", "vertex", "end"};
    EXPECT_EQ(sink.calls, order);
    ASSERT_EQ(sink.polygons.size(), 3u);
    // Over the frame: (L,T), (L,B), (R,B), (R,T) at the plane's value, then the same at 0.
    EXPECT_EQ(sink.polygons[1].vertices, (std::vector<V>{{0, 0, 1}, {0, 20, 201}, {10, 20, 211}, {10, 0, 11}}));
    EXPECT_EQ(sink.polygons[1].colour, (std::array<uint16_t, 4>{39168, 39168, 0, 16383}));
    EXPECT_EQ(sink.polygons[2].vertices, (std::vector<V>{{0, 0, 0}, {0, 20, 0}, {10, 20, 0}, {10, 0, 0}}));
    EXPECT_EQ(sink.polygons[2].colour, (std::array<uint16_t, 4>{2048, 2048, 65535, 16383}));
}

TEST(PlaneOverlay3D, RegionDraggedLeftAndUpGivesThePositiveRectangle)
{
    RecordingSink forward, backward;
    drawPlaneOverlay3D(plane(rectT<int>(2, 3, 4, 5), 0, 1, 1), 2, vec2<int>(1, 1), rectT<int>(0, 0, 9, 9), kIdentity,
                       kIdentity, kIdentityZ, forward);
    drawPlaneOverlay3D(plane(rectT<int>(6, 8, -4, -5), 0, 1, 1), 2, vec2<int>(1, 1), rectT<int>(0, 0, 9, 9), kIdentity,
                       kIdentity, kIdentityZ, backward);
    EXPECT_EQ(forward.polygons[0].vertices, backward.polygons[0].vertices);
}

TEST(PlaneOverlay3D, FlatHeightMapPutsEveryPolygonOnOneLevel)
{
    const mapT<double, double> flat{100, 0, 0.25, 3};
    RecordingSink sink;
    drawPlaneOverlay3D(plane(rectT<int>(1, 1, 5, 5), 7, 2, -3), 0, vec2<int>(1, 1), rectT<int>(0, 0, 8, 8), kIdentity,
                       kIdentity, flat, sink);
    for (const auto& poly : sink.polygons)
        for (const V& v : poly.vertices)
            EXPECT_FLOAT_EQ(v[2], 0.25f);
}

TEST(PlaneOverlay3D, BinnedCornerLiesAtItsUnbinnedPixelWithItsBinnedValue)
{
    // The scene maps unbinned x 0..100 to 0..1 and y 0..50 to 0..2; heights: values 0..1000 to 0..10.
    const mapT<int64_t, double> x{0, 100, 0, 1}, y{0, 50, 0, 2};
    const mapT<double, double> z{0, 1000, 0, 10};
    RecordingSink sink;
    drawPlaneOverlay3D(plane(rectT<int>(10, 5, 3, 2), 0, 10, 100), 0, vec2<int>(2, 2), rectT<int>(0, 0, 40, 20), x, y, z,
                       sink);
    // Corner (10, 5): unbinned (20, 10) -> (0.2, 0.4); value 0 + 10·10 + 100·5 = 600 -> 6.
    const V first = sink.polygons[0].vertices[0];
    EXPECT_FLOAT_EQ(first[0], 0.2f);
    EXPECT_FLOAT_EQ(first[1], 0.4f);
    EXPECT_FLOAT_EQ(first[2], 6.0f);
}

TEST(PlaneOverlay3D, TiledImageSpansTheFirstTileFromTheOrigin)
{
    struct Tiled : SeqImageOnDisk {
        Tiled()
        {
            EXPECT_EQ(setupNewImage(vec2<int>(2, 2), 1, 64, 40, 1, 1, 1, nullptr, nullptr, 0), 0);
        }
    } img;
    // 64 x 40 binned pixels (a sensor frame of 128 x 80): the whole frame.
    ASSERT_EQ(edges(img.fullRect), (std::array<int, 4>{0, 0, 128, 80}));
    EXPECT_EQ(edges(planeOverlayFrameArea(img)), (std::array<int, 4>{0, 0, 64, 40}));
    img.subRects = {rectT<int>(8, 4, 20, 10), rectT<int>(40, 20, 20, 10)};
    EXPECT_EQ(edges(planeOverlayFrameArea(img)), (std::array<int, 4>{4, 2, 10, 5}));
    img.stored.tiled = true;
    img.stored.tileColumns = 2;
    img.stored.tileRows = 2;
    EXPECT_EQ(edges(planeOverlayFrameArea(img)), (std::array<int, 4>{0, 0, 10, 5}));

    img.planeOverlay = plane(rectT<int>(1, 1, 2, 2), 0, 0, 0);
    RecordingSink sink;
    img.drawPlaneOverlay3D(kIdentity, kIdentity, kIdentityZ, sink);
    ASSERT_EQ(sink.polygons.size(), 3u);
    // Frame corners (0,0), (0,5), (10,5), (10,0) in binned pixels, placed at binning 2.
    EXPECT_EQ(sink.polygons[1].vertices, (std::vector<V>{{0, 0, 0}, {0, 10, 0}, {20, 10, 0}, {20, 0, 0}}));
}

TEST(PlaneOverlayOutline, ModesStrokeTheRectangleOrTheirTriangle)
{
    const SeqPlaneOverlay p = plane(rectT<int>(1, 2, 3, 4), 0, 0, 0);
    using P = vec2<double>;
    const P lt(2, 4), rt(8, 4), rb(8, 12), lb(2, 12);   // binning 2
    const struct {
        int32_t mode;
        std::vector<P> outline;
    } cases[] = {{0, {lt, rt, rb, lb, lt}}, {1, {lb, rb, rt, lb}}, {2, {lt, lb, rb, lt}},
                 {3, {lt, lb, rt, lt}},     {4, {lt, rb, rt, lt}}};
    for (const auto& c : cases) {
        const PlaneOverlayOutline o = planeOverlayOutline(p, c.mode, vec2<int>(2, 2), rectT<int>(0, 0, 20, 20));
        EXPECT_EQ(o.outline, c.outline) << c.mode;
        EXPECT_FALSE(o.hasZeroLine);   // a flat plane crosses 0 nowhere in particular
    }
    SeqPlaneOverlay off = p;
    off.show = false;
    EXPECT_TRUE(planeOverlayOutline(off, 0, vec2<int>(1, 1), rectT<int>(0, 0, 9, 9)).outline.empty());
}

TEST(PlaneOverlayOutline, ZeroLineRunsAcrossTheSourceOrDownItWhenThePlaneIsVertical)
{
    using P = vec2<double>;
    // c != 0: y = trunc(-(a + b x) / c) at the source's left and right edges (x 0 and 10).
    PlaneOverlayOutline o = planeOverlayOutline(plane(rectT<int>(0, 0, 1, 1), -5, 1, 2), 0, vec2<int>(2, 3),
                                                rectT<int>(0, 0, 10, 7));
    ASSERT_TRUE(o.hasZeroLine);
    EXPECT_EQ(o.zeroLine[0], P(0, 2 * 3));      // trunc(5 / 2) = 2
    EXPECT_EQ(o.zeroLine[1], P(20, -2 * 3));    // trunc(-5 / 2) = -2
    // c == 0, b != 0: x = trunc(-a / b), from the source's top to its bottom.
    o = planeOverlayOutline(plane(rectT<int>(0, 0, 1, 1), -7, 2, 0), 0, vec2<int>(2, 3), rectT<int>(0, 1, 10, 7));
    ASSERT_TRUE(o.hasZeroLine);
    EXPECT_EQ(o.zeroLine[0], P(3 * 2, 1 * 3));
    EXPECT_EQ(o.zeroLine[1], P(3 * 2, 8 * 3));
}
