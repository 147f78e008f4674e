// ROI shapes as pixel lists inside a sub-region, and the ROI's place in a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/roiPixelMask.h"

namespace {

// (row, first column, last column) of every row of a pixel list, for a block of `width`.
std::vector<std::pair<int, std::pair<int, int>>> rowSpans(const listT<int>& list, int width)
{
    std::vector<std::pair<int, std::pair<int, int>>> spans;
    for (int64_t i = 0; i < list.count(); ++i) {
        const int o = list.data()[i], y = o / width, x = o % width;
        if (spans.empty() || spans.back().first != y)
            spans.push_back({y, {x, x}});
        else {
            EXPECT_EQ(spans.back().second.second + 1, x) << "row " << y << " is not one run";
            spans.back().second.second = x;
        }
    }
    return spans;
}

listT<int>* maskOf(Roi& roi, bool oval, int bin, const rectT<int>& sub, const unsigned char* exclude = nullptr)
{
    const vec2<int> b(bin, bin);
    return roiPixelMaskCached(roi.elements.elementAt(0), oval, &b, &sub, exclude);
}

Roi polygon(std::initializer_list<vec2<double>> pts)
{
    listT<vec2<double>> list;
    for (const auto& p : pts) {
        const int64_t n = list.count();
        EXPECT_EQ(list.resize(n + 1), 0);
        *list.elementAt(n) = p;
    }
    return Roi(list, 0);
}

} // namespace

TEST(RoiPixelMask, RectangleInsideAndPastTheEdge)
{
    const rectT<int> frame(0, 0, 20, 10);
    Roi inside(rectT<double>(3, 2, 4, 3));
    listT<int>* list = maskOf(inside, false, 1, frame);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 12);
    EXPECT_EQ(list->data()[0], 2 * 20 + 3);
    EXPECT_EQ(list->data()[11], 4 * 20 + 6);

    // a ROI past the right and bottom edges keeps only the pixels inside the frame
    Roi past(rectT<double>(17, 8, 6, 6));
    list = maskOf(past, false, 1, frame);
    ASSERT_EQ(list->count(), 3 * 2);
    for (int64_t i = 0; i < list->count(); ++i) {
        EXPECT_GE(list->data()[i] % 20, 17);
        EXPECT_LT(list->data()[i], 200);
    }

    // a rectangle dragged up and to the left (negative size) covers the same pixels
    Roi flipped(rectT<double>(7, 5, -4, -3));
    list = maskOf(flipped, false, 1, frame);
    ASSERT_EQ(list->count(), 12);
    EXPECT_EQ(list->data()[0], 2 * 20 + 3);

    // no overlap: empty
    Roi outside(rectT<double>(-1000, -1000, 1, 1));
    EXPECT_EQ(maskOf(outside, false, 1, frame)->count(), 0);
}

TEST(RoiPixelMask, OvalRowSpans)
{
    struct Case {
        double w, h;
        std::vector<std::pair<int, int>> spans;
    };
    const std::vector<Case> cases = {
        {5, 5, {{2, 2}, {0, 3}, {0, 4}, {0, 3}, {2, 2}}},
        {4, 4, {{1, 1}, {0, 2}, {0, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        Roi roi(rectT<double>(0, 0, c.w, c.h));
        const listT<int>* list = maskOf(roi, true, 1, rectT<int>(0, 0, 10, 10));
        const auto spans = rowSpans(*list, 10);
        ASSERT_EQ(spans.size(), c.spans.size()) << c.w;
        for (size_t y = 0; y < spans.size(); ++y) {
            EXPECT_EQ(spans[y].first, int(y));
            EXPECT_EQ(spans[y].second, c.spans[y]) << c.w << " row " << y;
        }
    }
    // one pixel high: one pixel, at column floor(cx) = trunc(2) + (6 - 1) / 2 = 4.5 -> 4
    Roi thin(rectT<double>(2, 3, 6, 1));
    const listT<int>* list = maskOf(thin, true, 1, rectT<int>(0, 0, 10, 10));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->data()[0], 3 * 10 + 4);
}

TEST(RoiPixelMask, PolygonSquareAndTriangle)
{
    Roi square = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    listT<int>* list = maskOf(square, false, 1, rectT<int>(0, 0, 10, 10));
    const auto spans = rowSpans(*list, 10);
    ASSERT_EQ(list->count(), 16);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(spans[size_t(y)].second, std::make_pair(0, 3));

    Roi triangle = polygon({{0, 0}, {8, 0}, {0, 8}});
    list = maskOf(triangle, false, 1, rectT<int>(0, 0, 10, 10));
    const auto tri = rowSpans(*list, 10);
    ASSERT_EQ(tri.size(), 8u);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(tri[size_t(y)].second, std::make_pair(0, 7 - y)) << y;
}

TEST(RoiPixelMask, PolygonContainsPointsEdges)
{
    listT<vec2<double>> square;
    ASSERT_EQ(square.resize(4), 0);
    *square.elementAt(0) = {0, 0};
    *square.elementAt(1) = {4, 0};
    *square.elementAt(2) = {4, 4};
    *square.elementAt(3) = {0, 4};
    heapT<vec2<int>> pts(5, false);
    pts.data()[0] = {0, 0};   // top-left corner: inside (lower edges count)
    pts.data()[1] = {4, 2};   // right edge: outside
    pts.data()[2] = {2, 4};   // bottom edge: outside
    pts.data()[3] = {-1, 2};  // left of it
    pts.data()[4] = {3, 3};
    const heapT<bool> in = polygonContainsPoints(square, pts);
    EXPECT_TRUE(in.data()[0]);
    EXPECT_FALSE(in.data()[1]);
    EXPECT_FALSE(in.data()[2]);
    EXPECT_FALSE(in.data()[3]);
    EXPECT_TRUE(in.data()[4]);
}

TEST(RoiPixelMask, ExclusionMaskAndCache)
{
    const rectT<int> sub(0, 0, 8, 4);
    Roi roi(rectT<double>(0, 0, 4, 2));
    unsigned char mask[4] = {0, 0, 0, 0};
    mask[0] = 1 << 2;   // offset 2 excluded
    listT<int>* list = maskOf(roi, false, 1, sub, mask);
    ASSERT_EQ(list->count(), 7);
    for (int64_t i = 0; i < list->count(); ++i)
        EXPECT_NE(list->data()[i], 2);

    // the same key: the cached list comes back as it is (a marker shows that it was not rebuilt)
    list->data()[0] = -77;
    unsigned char same[4] = {1 << 2, 0, 0, 0};
    EXPECT_EQ(maskOf(roi, false, 1, sub, same)->data()[0], -77);
    // one bit more: rebuilt
    same[1] = 1 << 1;   // offset 9 (row 1, column 1)
    list = maskOf(roi, false, 1, sub, same);
    EXPECT_EQ(list->count(), 6);
    EXPECT_EQ(list->data()[0], 0);
    // no mask now: rebuilt with every pixel
    EXPECT_EQ(maskOf(roi, false, 1, sub)->count(), 8);
    // a shape change empties the cache
    list = maskOf(roi, false, 1, sub);
    list->data()[0] = -5;
    roi.elements.elementAt(0)->rect = rectT<double>(0, 0, 2, 2);
    roi.elements.elementAt(0)->shapeChanged();
    EXPECT_EQ(maskOf(roi, false, 1, sub)->count(), 4);
}

namespace {

// Where each run of consecutive offsets of a list ends, found one offset at a time.
std::vector<int32_t> runEndsOf(const listT<int>& list)
{
    std::vector<int32_t> ends;
    for (int64_t i = 1; i <= list.count(); ++i)
        if (i == list.count() || list.data()[i] != list.data()[i - 1] + 1)
            ends.push_back(int32_t(i));
    return ends;
}

const std::vector<int32_t>* runsOf(Roi& roi, bool oval, const rectT<int>& sub, const unsigned char* exclude = nullptr)
{
    const vec2<int> b(1, 1);
    const std::vector<int32_t>* runs = nullptr;
    EXPECT_NE(roiPixelMaskCached(roi.elements.elementAt(0), oval, &b, &sub, exclude, &runs), nullptr);
    return runs;
}

} // namespace

// The runs the cache keeps with a list: rows one run each, rows spanning the sub-region's width
// joined into one run, rows split by excluded pixels, and the runs of a rebuilt, shape-changed
// or copied shape following its list.
TEST(RoiPixelMask, RunEndsFollowTheCachedList)
{
    const rectT<int> sub(0, 0, 12, 9);
    unsigned char exclude[14] = {};
    exclude[3] = 1 << 2;   // offset 26: row 2, column 2
    exclude[5] = 1 << 0;   // offset 40: row 3, column 4
    struct Case {
        Roi roi;
        bool oval;
        const unsigned char* exclude;
    };
    Case cases[] = {
        {Roi(rectT<double>(2, 1, 5, 4)), false, nullptr},
        {Roi(rectT<double>(0, 2, 12, 5)), false, nullptr},
        {Roi(rectT<double>(0, 2, 12, 5)), false, exclude},
        {Roi(rectT<double>(1, 0, 9, 9)), true, nullptr},
        {Roi(rectT<double>(1, 0, 9, 9)), true, exclude},
        {polygon({{1, 1}, {10, 2}, {4, 8}}), false, nullptr},
    };
    for (Case& c : cases) {
        const std::vector<int32_t>* runs = runsOf(c.roi, c.oval, sub, c.exclude);
        ASSERT_NE(runs, nullptr);
        const listT<int>& list = c.roi.elements.elementAt(0)->mask.intList;
        ASSERT_GT(list.count(), 0);
        EXPECT_EQ(*runs, runEndsOf(list));
    }
    EXPECT_EQ(cases[1].roi.elements.elementAt(0)->mask.runEnds.size(), 1u) << "whole rows make one run";
    EXPECT_EQ(cases[2].roi.elements.elementAt(0)->mask.runEnds.size(), 3u);

    Roi roi(rectT<double>(2, 1, 5, 4));
    runsOf(roi, false, sub);
    const std::vector<int32_t> rebuilt = *runsOf(roi, false, sub, exclude);
    EXPECT_EQ(rebuilt, runEndsOf(roi.elements.elementAt(0)->mask.intList));
    EXPECT_EQ(rebuilt.size(), 5u) << "an excluded pixel splits its row";
    Roi copy = roi;
    EXPECT_EQ(copy.elements.elementAt(0)->mask.runEnds, roi.elements.elementAt(0)->mask.runEnds);
    roi.elements.elementAt(0)->rect = rectT<double>(0, 0, 12, 3);
    roi.elements.elementAt(0)->shapeChanged();
    EXPECT_TRUE(roi.elements.elementAt(0)->mask.runEnds.empty());
    EXPECT_EQ(*runsOf(roi, false, sub), std::vector<int32_t>{36});
}

TEST(RoiPixelMask, BinningDividesTheBounds)
{
    // unbinned (10, 10) size 7 x 7 at binning 2: binned (5, 5) to (8.5, 8.5) -> columns and rows 5..7
    Roi roi(rectT<double>(10, 10, 7, 7));
    const listT<int>* list = maskOf(roi, false, 2, rectT<int>(0, 0, 20, 20));
    ASSERT_EQ(list->count(), 9);
    EXPECT_EQ(list->data()[0], 5 * 20 + 5);
    EXPECT_EQ(list->data()[8], 7 * 20 + 7);
}

TEST(RoiLocation, LocateInFrame)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 30, 20, 1, 5, 1, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(4.7, 3.2, 5.9, 6)));
    img.roiList.add(Roi(rectT<double>(25, 15, 10, 10)));
    int32_t sub = 9, offset = 0, row = 0;
    rectT<int> r;
    ASSERT_EQ(img.locateRoiInFrame(0, 0, &sub, &offset, &r, &row), 0);
    EXPECT_EQ(sub, 0);
    EXPECT_TRUE(r.sameAs(rectT<int>(4, 3, 5, 6)));   // each value truncated
    EXPECT_EQ(offset, 4 + 3 * 30);
    EXPECT_EQ(row, 30);
    ASSERT_EQ(img.locateRoiInFrame(1, 0, &sub, &offset, &r, &row), 0);
    EXPECT_TRUE(r.sameAs(rectT<int>(25, 15, 5, 5)));  // ends at the frame's edges
    // a ROI number outside the list: the first sub-region whole
    ASSERT_EQ(img.locateRoiInFrame(-1, 0, &sub, &offset, &r, &row), 0);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_TRUE(r.sameAs(rectT<int>(0, 0, 30, 20)));
    // a frame before the ROI's first element: not located
    img.roiList.elementAt(0)->elements.elementAt(0)->startFrame = 3;
    EXPECT_EQ(img.locateRoiInFrame(0, 1, &sub, &offset, &r, &row), 256);
    EXPECT_EQ(sub, -1);
    EXPECT_EQ(img.locateRoiInFrame(0, 4, &sub, &offset, &r, &row), 0);
}

TEST(RoiLocation, SecondSubRectangle)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 10, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 20, 10), rectT<int>(20, 0, 20, 10)};
    img.roiList.add(Roi(rectT<double>(25, 2, 3, 3)));
    int32_t sub = 0, offset = 0, row = 0;
    rectT<int> r;
    ASSERT_EQ(img.locateRoiInFrame(0, 0, &sub, &offset, &r, &row), 0);
    EXPECT_EQ(sub, 1);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(offset, (25 - 20) + 2 * 20);   // counted from the tile's top-left pixel
}

// At binning 2 x 2 the ROI's integer rectangle is divided per axis, toward zero: unbinned
// (10, 10) 7 x 7 is binned (5, 5) 3 x 3.
TEST(RoiLocation, BinningDividesTheIntegerRectangle)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 20, 20, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(10, 10, 7, 7)));
    int32_t sub = 9, offset = 0, row = 0;
    rectT<int> r;
    ASSERT_EQ(img.locateRoiInFrame(0, 0, &sub, &offset, &r, &row), 0);
    EXPECT_EQ(sub, 0);
    EXPECT_TRUE(r.sameAs(rectT<int>(5, 5, 3, 3)));
    EXPECT_EQ(offset, 5 + 5 * 20);
    EXPECT_EQ(row, 20);
}

// A sparse-pixel image: the stored pixels whose binned place lies in the ROI's binned rectangle,
// its four edges included, numbered as the image lists them.
TEST(RoiLocation, SparsePixelsOnTheRectangleEdgesAreIncluded)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 6, 1, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.sparsePixN = 6;
    // binned (2, 2), (5, 5), (5, 6), (1, 3), (6, 5), (3, 4)
    img.sparsePixels = {2, 2, 0, 5, 5, 0, 5, 6, 0, 1, 3, 0, 6, 5, 0, 3, 4, 0};
    ASSERT_TRUE(img.isSparse());
    img.roiList.add(Roi(rectT<double>(4, 4, 6, 6)));   // binned (2, 2) 3 x 3: edges 2 and 5
    int32_t sub = 9, offset = 9, row = 0;
    rectT<int> r;
    listT<int> points;
    ASSERT_EQ(img.locateRoiInFrame(0, 0, &sub, &offset, &r, &row, &points), 0);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(points.count(), 3);
    EXPECT_EQ(points.data()[0], 0);
    EXPECT_EQ(points.data()[1], 1);
    EXPECT_EQ(points.data()[2], 5);
}

// A negative position appends; position 0 puts the new ROI first and moves the others up.
TEST(RoiSet, AddRectAtAPosition)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 30, 20, 1, 1, 1, nullptr, nullptr, 0), 0);
    const rectT<double> a(1, 1, 4, 4), b(10, 2, 5, 5), c(20, 10, 3, 6);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &b, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &c, 0), 0);
    ASSERT_EQ(img.roiList.count(), 3);
    const rectT<double> want[3] = {c, a, b};
    for (int i = 0; i < 3; ++i) {
        Roi* roi = img.roiList.elementAt(i);
        ASSERT_EQ(roi->elements.count(), 1) << i;
        EXPECT_EQ(roi->elements.elementAt(0)->startFrame, 0) << i;
        EXPECT_EQ(roi->elements.elementAt(0)->owner, roi) << i;
        EXPECT_TRUE(roi->elementAt(0)->bounds().sameAs(want[i])) << i;
    }
}
