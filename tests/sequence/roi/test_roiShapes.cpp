// The shape operations of ROIs: the element in effect at a frame, integer rectangles, outlines
// and hit tests, vertex and corner moves, conversions, and per-frame shapes.
#include <gtest/gtest.h>

#include "sequence/roi/Roi.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

Roi rectRoi(double x, double y, double w, double h) { return Roi(rectT<double>(x, y, w, h)); }

Roi polygon(std::vector<vec2<double>> pts, int64_t start = 0)
{
    listT<vec2<double>> l;
    l.resize(int64_t(pts.size()));
    std::copy(pts.begin(), pts.end(), l.data());
    return Roi(l, start);
}

std::vector<int64_t> starts(const Roi& r)
{
    std::vector<int64_t> s;
    for (int64_t k = 0; k < r.elements.count(); ++k)
        s.push_back(r.elements.elementAt(k)->startFrame);
    return s;
}

Roi::Element elementFrom(int64_t start, rectT<double> r)
{
    Roi::Element e;
    e.startFrame = start;
    e.rect = r;
    return e;
}

} // namespace

TEST(RoiElements, ElementInEffectAndIntegerRectangles)
{
    Roi late = rectRoi(1, 2, 3, 4);
    late.elements.elementAt(0)->startFrame = 5;
    EXPECT_EQ(late.elementAt(4), nullptr);
    EXPECT_NE(late.elementAt(5), nullptr);
    EXPECT_NE(late.elementAt(1000), nullptr);

    Roi three = rectRoi(0, 0, 1, 1);
    three.addElement(elementFrom(10, {0, 0, 2, 2}));
    three.addElement(elementFrom(10, {0, 0, 3, 3}));
    EXPECT_EQ(three.elementAt(10), three.elements.elementAt(2));
    EXPECT_EQ(three.elementAt(9), three.elements.elementAt(0));

    refsT<Roi> rois{0, 100};
    EXPECT_EQ(roiRectInt(rois, 0, 0, 0).s, vec2<int>(0, 0));  // empty list
    EXPECT_EQ(roiRectInt(rois, 0, 0, 0).o, vec2<int>(0, 0));
    rois.add(rectRoi(10.9, 20.9, 5.9, -3.2));
    rois.add(late);
    rois.add(rectRoi(-1e20, 3e12, NAN, 1e30));
    struct Case {
        int32_t index;
        int64_t frame, current;
        rectT<int> expected;
    };
    const Case cases[] = {
        {0, 0, 0, {10, 20, 5, -3}},
        {-1, 0, 0, {0, 0, 0, 0}},
        {3, 0, 0, {0, 0, 0, 0}},
        {1, 4, 0, {-1000, -1000, 1, 1}},
        {1, -1, 7, {1, 2, 3, 4}},  // a negative frame: the current one
        // Values beyond the integer range keep to its ends; NaN gives 0.
        {2, 0, 0, {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, std::numeric_limits<int>::max()}},
    };
    for (const Case& c : cases) {
        const rectT<int> r = roiRectInt(rois, c.index, c.frame, c.current);
        EXPECT_EQ(r.o, c.expected.o) << c.index;
        EXPECT_EQ(r.s, c.expected.s) << c.index;
    }
}

TEST(RoiElements, PolygonWithoutVerticesKeepsItsStoredRectangle)
{
    Roi r = polygon({});
    Roi::Element* e = r.elements.elementAt(0);
    e->rect = rectT<double>(4, 5, 6, 7);
    const rectT<double> b = e->bounds();
    EXPECT_EQ(b.o, vec2<double>(4, 5));
    EXPECT_EQ(b.s, vec2<double>(6, 7));
    EXPECT_EQ(r.polygonAt(false, 0, true).size(), 0u);
    EXPECT_EQ(e->vertexAt(3), vec2<double>(4, 5));
}

TEST(RoiElements, OutlinesOfRectanglesWhateverTheirSign)
{
    Roi pos = rectRoi(2, 3, 4, 6), neg = rectRoi(6, 9, -4, -6);
    const std::vector<vec2<double>> corners{{2, 3}, {6, 3}, {6, 9}, {2, 9}};
    EXPECT_EQ(pos.polygonAt(false, 0, false), corners);
    EXPECT_EQ(neg.polygonAt(true, 0, false), corners);  // no handles: corners even for an oval
    const std::vector<vec2<double>> handles{{2, 3}, {4, 3}, {6, 3}, {6, 6}, {6, 9}, {4, 9}, {2, 9}, {2, 6}};
    EXPECT_EQ(pos.polygonAt(false, 0, true), handles);
    EXPECT_EQ(pos.elements.elementAt(0)->vertexAt(2), vec2<double>(6, 9));
}

TEST(RoiElements, OvalHandlesDivideThePerimeterIntoEqualArcs)
{
    // A circle: the points sit at every 22.5° from the top.
    const auto circle = rectRoi(0, 0, 20, 20).polygonAt(true, 0, true);
    ASSERT_EQ(circle.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        const double t = -M_PI / 2 + k * M_PI / 8;
        EXPECT_NEAR(circle[size_t(k)].x, 10 + 10 * std::cos(t), 1e-8);
        EXPECT_NEAR(circle[size_t(k)].y, 10 + 10 * std::sin(t), 1e-8);
    }
    // A flat ellipse: the arcs between neighbours, measured along a fine polyline, are equal.
    const auto pts = rectRoi(0, 0, 60, 10).polygonAt(true, 0, true);
    ASSERT_EQ(pts.size(), 16u);
    EXPECT_NEAR(pts[0].x, 30, 1e-9);
    EXPECT_NEAR(pts[0].y, 0, 1e-9);
    auto angleOf = [](const vec2<double>& p) { return std::atan2((p.y - 5) / 5, (p.x - 30) / 30); };
    auto polyArc = [](double t0, double t1) {
        if (t1 < t0)
            t1 += 2 * M_PI;
        const int n = 20000;
        double s = 0;
        for (int i = 0; i < n; ++i) {
            const double a = t0 + (t1 - t0) * i / n, b = t0 + (t1 - t0) * (i + 1) / n;
            s += std::hypot(30 * (std::cos(b) - std::cos(a)), 5 * (std::sin(b) - std::sin(a)));
        }
        return s;
    };
    const double quarter = polyArc(-M_PI / 2, 0);  // a quarter of the perimeter
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(polyArc(angleOf(pts[size_t(k)]), angleOf(pts[size_t((k + 1) % 16)])), quarter / 4, 1e-5) << k;
}

TEST(RoiElements, HitTestPrefersVerticesThenEdgesThenInside)
{
    Roi r = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Roi::Element* e = r.elements.elementAt(0);
    struct Case {
        vec2<double> p;
        int32_t vertex, edge;
        bool inside;
    };
    const Case cases[] = {
        {{13, 0}, 1, -1, false},   // exactly one tolerance from vertex 1
        {{10, 0}, 1, -1, false},   // on a vertex that is also on two edges
        {{5, 0}, -1, 0, false},    // the top edge
        {{5, 10.5}, -1, 2, false}, // near the bottom edge
        {{5, 5}, -1, -1, true},
        {{20, 5}, -1, -1, false},
    };
    for (const Case& c : cases) {
        const Roi::TestResult t = e->hitTest(false, c.p, false, 3.0);
        EXPECT_EQ(t.vertex, c.vertex) << c.p.x << "," << c.p.y;
        EXPECT_EQ(t.edge, c.edge) << c.p.x << "," << c.p.y;
        EXPECT_EQ(t.inside, c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(t.size, 100.0);
    }
    EXPECT_FALSE(insideOutline(nullptr, 0, {0, 0}));
    // A concave outline: the notch is outside.
    const vec2<double> u[] = {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
    EXPECT_FALSE(insideOutline(u, 8, {4.5, 6}));
    EXPECT_TRUE(insideOutline(u, 8, {1.5, 6}));
}

TEST(RoiElements, VertexAndCornerMovesAndVertexEdits)
{
    Roi p = polygon({{0, 0}, {10, 0}, {12, 5}, {0, 8}});
    Roi::Element* e = p.elements.elementAt(0);
    EXPECT_EQ(e->bounds().s, vec2<double>(12, 8));
    p.removeVertex(2, 0);  // the rightmost vertex: the bounds shrink at the next request
    EXPECT_EQ(e->bounds().s, vec2<double>(10, 8));
    e->moveVertexTo(0, {-2, -1});
    EXPECT_EQ(e->bounds().o, vec2<double>(-2, -1));
    e->moveVertexTo(9, {100, 100});  // out of range: nothing
    EXPECT_EQ(e->bounds().s, vec2<double>(12, 9));
    p.insertVertices({{20, 4}}, 1, 0);
    EXPECT_EQ(e->outline.count(), 4);
    EXPECT_EQ(e->vertexAt(2), vec2<double>(20, 4));
    EXPECT_EQ(e->bounds().s.x, 22.0);
    p.moveBy({1, 1}, 0);
    EXPECT_EQ(e->vertexAt(0), vec2<double>(-1, 0));
    EXPECT_EQ(e->bounds().o, vec2<double>(-1, 0));

    Roi r = rectRoi(0, 0, 10, 10);
    Roi::Element* re = r.elements.elementAt(0);
    re->moveVertexTo(0, {15, 12});  // corner 0 past the fixed corner (10, 10)
    EXPECT_EQ(re->rect.o, vec2<double>(10, 10));
    EXPECT_EQ(re->rect.s, vec2<double>(5, 2));
    r.removeVertex(0, 0);  // not a polygon: nothing
    EXPECT_EQ(re->rect.s, vec2<double>(5, 2));
}

TEST(RoiElements, ConversionsBetweenPolygonAndRectangle)
{
    Roi oval = rectRoi(0, 0, 20, 10);
    oval.setPolygon(true, true);
    EXPECT_TRUE(oval.isPolygon);
    EXPECT_EQ(oval.elements.elementAt(0)->outline.count(), 16);
    Roi p = polygon({{1, 2}, {7, 3}, {4, 9}});
    p.setPolygon(false, false);
    EXPECT_FALSE(p.isPolygon);
    EXPECT_EQ(p.elements.elementAt(0)->outline.count(), 0);
    EXPECT_EQ(p.elements.elementAt(0)->bounds().o, vec2<double>(1, 2));
    EXPECT_EQ(p.elements.elementAt(0)->bounds().s, vec2<double>(6, 7));
}

TEST(RoiElements, ShapesPerFrame)
{
    struct Case {
        bool single;
        std::vector<int64_t> before;
        int64_t at;
        std::vector<int64_t> after;
    };
    const Case cases[] = {
        {true, {0}, 5, {0, 5, 6}},
        {false, {0, 8}, 5, {0, 5}},
        {true, {0, 6}, 5, {0, 5, 6}},  // frame 6 has its own shape: no copy
        {true, {0}, 9, {0, 9}},        // the last frame: nothing follows
        {false, {0, 5, 7}, 5, {0, 5}},
        {true, {3}, 1, {1, 3}},        // before the first: first in the list, nothing to keep
    };
    for (const Case& c : cases) {
        Roi r = rectRoi(0, 0, 4, 4);
        r.elements.elementAt(0)->startFrame = c.before[0];
        for (size_t k = 1; k < c.before.size(); ++k)
            r.addElement(elementFrom(c.before[k], {double(k), 0, 4, 4}));
        Roi::Element* placed = r.setShapeFrom(elementFrom(c.at, {50, 50, 2, 2}), c.single, 10);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(starts(r), c.after) << c.at;
        EXPECT_EQ(r.elementAt(c.at), placed);
        EXPECT_EQ(placed->owner, &r);
        EXPECT_EQ(r.elementAt(c.at)->rect.o, vec2<double>(50, 50));
    }
    // The kept copy holds the shape the later frames had.
    Roi r = rectRoi(1, 1, 4, 4);
    r.setShapeFrom(elementFrom(5, {50, 50, 2, 2}), true, 10);
    EXPECT_EQ(r.elementAt(6)->rect.o, vec2<double>(1, 1));
    EXPECT_EQ(r.elementAt(6)->owner, &r);
}
