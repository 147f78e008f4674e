// The image mask: planes sized by the sub-region layout, painting, packing, growing and shrinking,
// the particle and outline operations and the stored entry. Erosion and dilation are checked
// against a literal scatter of the box over every source pixel.

#include "image/core/BioImage.h"
#include "image/core/BioImageMask.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// An image whose layout is a list of sub-region rectangles (binned pixels).
struct Layout : BioImage {
    std::vector<rectT<int>> rects;
    explicit Layout(std::vector<rectT<int>> r) : rects(std::move(r)) {}
    int64_t subregionCount() const override { return int64_t(rects.size()); }
    rectT<int> subregionRect(int64_t k) const override
    {
        return k >= 0 && k < int64_t(rects.size()) ? rects[size_t(k)] : rectT<int>(0, 0, 0, 0);
    }
};

// The bits of plane r as 0/1, row by row.
std::vector<int> bitsOf(const BioImageMask& m, int64_t r)
{
    std::vector<int> out;
    for (int64_t i = 0; i < m.pixelCount(r); ++i)
        out.push_back(m.bit(r, i) ? 1 : 0);
    return out;
}

void setBits(BioImageMask& m, int64_t r, const std::vector<int>& bits)
{
    std::vector<uint8_t> bytes(bits.begin(), bits.end());
    m.setPlaneFromBytes(bytes.data(), r);
}

// The scatter the mask editor describes: dilate clears and sets each masked source pixel's box;
// erode clears each unmasked source pixel's box; boxes clipped to the plane.
std::vector<int> scatterReference(const std::vector<int>& src, int W, int H, bool dilate, double sx, double sy)
{
    const int dx0 = int(-0.499 * sx), dx1 = int(0.5 * sx), dy0 = int(-0.499 * sy), dy1 = int(0.5 * sy);
    std::vector<int> out = dilate ? std::vector<int>(src.size(), 0) : src;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (src[size_t(y * W + x)] != (dilate ? 1 : 0))
                continue;
            for (int v = y + dy0; v <= y + dy1; ++v)
                for (int u = x + dx0; u <= x + dx1; ++u)
                    if (u >= 0 && v >= 0 && u < W && v < H)
                        out[size_t(v * W + u)] = dilate ? 1 : 0;
        }
    return out;
}

struct ShiftKey {
    bool held = false;
    ShiftKey() { BioImageMask::shiftKeyHeld() = [this] { return held; }; }
    ~ShiftKey() { BioImageMask::shiftKeyHeld() = nullptr; }
};

} // namespace

TEST(ImageMask, PlanesFollowTheSubRegionLayout)
{
    Layout img({rectT<int>(0, 0, 10, 3), rectT<int>(20, 0, 8, 8), rectT<int>(0, 10, 1, 1)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    ASSERT_EQ(img.mask.planeCount(), 3);
    EXPECT_EQ(img.mask.planeBytes(0), 30 / 8 + 4);   // 7
    EXPECT_EQ(img.mask.planeBytes(1), 64 / 8 + 4);
    EXPECT_EQ(img.mask.planeBytes(2), 4);
    EXPECT_TRUE(img.mask.isValid());
    EXPECT_NE(img.mask.bitPlane(0), nullptr);
    // Bits survive a second allocation; a layout change makes the mask invalid and drops it.
    setBits(img.mask, 0, std::vector<int>(30, 1));
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    EXPECT_TRUE(img.mask.bit(0, 29));
    img.rects.resize(1);
    EXPECT_EQ(img.mask.bitPlane(1), nullptr);
    EXPECT_FALSE(img.mask.isValid());
    EXPECT_EQ(img.mask.planeCount(), 0);
    // A sparse image keeps its listed pixels in plane 0.
    img.stored.sparsePixN = 100;
    EXPECT_EQ(img.mask.pixelCount(0), 100);
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    EXPECT_EQ(img.mask.planeBytes(0), 16);
}

TEST(ImageMask, PaintingAndGrowingLeaveTheListedPointsOfASparseImage)
{
    // A 10 x 10 frame of which 20 points are listed: the plane numbers the points, so frame
    // rows laid on it would mark other points and reach past its 20 bits.
    ShiftKey shift;
    const std::vector<int> listed = {1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1};
    const std::function<void(BioImageMask&)> edits[] = {
        [](BioImageMask& m) { m.paintSquare(5, 5, 6, rectT<int>(0, 0, 10, 10), 0, false); },
        [](BioImageMask& m) { m.paintSquare(5, 5, 6, rectT<int>(0, 0, 10, 10), 0, true); },
        [](BioImageMask& m) {
            m.paintBox(vec2<double>(0, 0), vec2<double>(10, 10), 100, 100, vec2<int>(1, 1), rectT<double>(0, 0, 10, 10), 0);
        },
        [](BioImageMask& m) {
            m.lastPenSubregion = 0;
            m.paintStroke(vec2<int>(0, 0), vec2<int>(9, 9), 3);
        },
        [](BioImageMask& m) { m.erodeOrDilate(true, 3, 3); },
        [](BioImageMask& m) { m.erodeOrDilate(false, 3, 3); },
    };
    int k = 0;
    for (const auto& edit : edits) {
        Layout img({rectT<int>(0, 0, 10, 10)});
        img.stored.sparsePixN = 20;
        ASSERT_EQ(img.mask.allocatePlanes(), 0);
        setBits(img.mask, 0, listed);
        edit(img.mask);
        EXPECT_EQ(bitsOf(img.mask, 0), listed) << "edit " << k;
        const uint8_t* p = img.mask.planeData(0);
        for (int64_t b = 20 / 8 + 1; b < img.mask.planeBytes(0); ++b)
            EXPECT_EQ(p[b], 0) << "edit " << k << ", byte " << b;
        ++k;
    }
}

TEST(ImageMask, BytesArePackedLeastSignificantBitFirst)
{
    Layout img({rectT<int>(0, 0, 10, 1)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    setBits(img.mask, 0, {1, 0, 0, 0, 0, 0, 0, 0, 5, 0});
    const uint8_t* p = img.mask.planeData(0);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[1], 0x01);
    // The word view the drawing reads agrees with the bytes.
    EXPECT_EQ(img.mask.bitPlane(0)[0] & 0x3ff, uint64_t(0x101));
}

TEST(ImageMask, SquaresAreClippedToTheirSubRegionAndShiftTurnsThePenIntoAnEraser)
{
    Layout img({rectT<int>(0, 0, 6, 4), rectT<int>(10, 10, 4, 4)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    ShiftKey shift;
    // A pencil of 4 at (0, 0) reaches from -2 to 1: only 2 x 2 pixels lie inside.
    img.mask.paintSquare(0, 0, 4, img.rects[0], 0, false);
    EXPECT_EQ(bitsOf(img.mask, 0), (std::vector<int>{1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0}));
    // Image coordinates of the second sub-region: (13, 13) is its last pixel.
    img.mask.paintSquare(13, 13, 3, img.rects[1], 1, false);
    std::vector<int> expected(16, 0);
    expected[10] = expected[11] = expected[14] = expected[15] = 1;
    EXPECT_EQ(bitsOf(img.mask, 1), expected);

    struct Case {
        bool shift, eraser, sets;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        img.mask.clear();
        if (!c.sets)
            setBits(img.mask, 0, std::vector<int>(24, 1));
        shift.held = c.shift;
        img.mask.paintSquare(3, 2, 1, img.rects[0], 0, c.eraser);
        EXPECT_EQ(img.mask.bit(0, 2 * 6 + 3), c.sets) << c.shift << c.eraser;
    }
}

TEST(ImageMask, PenStrokesFillTheGapWithinOneSubRegion)
{
    Layout img({rectT<int>(0, 0, 8, 4), rectT<int>(10, 0, 4, 4)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    img.mask.lastPenSubregion = -1;
    EXPECT_EQ(img.mask.paintStroke(vec2<int>(0, 0), vec2<int>(0, 0), 1), 0);
    EXPECT_EQ(img.mask.paintStroke(vec2<int>(0, 0), vec2<int>(6, 3), 1), 0);
    // x from 1 to 5: y = 3x / 6 truncated.
    const std::vector<int> expected = {1, 1, 0, 0, 0, 0, 0, 0,  //
                                       0, 0, 1, 1, 0, 0, 0, 0,  //
                                       0, 0, 0, 0, 1, 1, 0, 0,  //
                                       0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(bitsOf(img.mask, 0), expected);
    // Into the other sub-region: no gap is filled across, only the new point.
    EXPECT_EQ(img.mask.paintStroke(vec2<int>(6, 3), vec2<int>(11, 0), 1), 1);
    EXPECT_EQ(bitsOf(img.mask, 0), expected);
    EXPECT_TRUE(img.mask.bit(1, 1));
    EXPECT_EQ(img.mask.paintStroke(vec2<int>(11, 0), vec2<int>(9, 0), 1), -1);   // between sub-regions
    EXPECT_EQ(img.mask.lastPenSubregion, 1);
}

TEST(ImageMask, BoxesCountViewUnitsByZoomAndBinning)
{
    Layout img({rectT<int>(0, 0, 10, 10)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    // 200 % zoom, aspect 100 %, binning 1: a box of 6 x 4 view units covers 3 x 2 pixels.
    img.mask.paintBox(vec2<double>(8, 1), vec2<double>(6, 4), 200, 100, vec2<int>(1, 1), rectT<double>(0, 0, 10, 10), 0);
    int set = 0;
    for (int i = 0; i < 100; ++i)
        set += img.mask.bit(0, i);
    EXPECT_EQ(set, 2 * 2);   // columns 8 and 9 (clipped), rows 1 and 2
    EXPECT_TRUE(img.mask.bit(0, 1 * 10 + 8));
    EXPECT_TRUE(img.mask.bit(0, 2 * 10 + 9));
}

TEST(ImageMask, DilateAndErodeMatchTheScatteredBox)
{
    EXPECT_EQ(scatterReference({0, 0, 0, 1, 0}, 5, 1, true, 3, 1), (std::vector<int>{0, 0, 1, 1, 1}));
    std::mt19937 rng(7);
    struct Case {
        int W, H;
        double sx, sy, density;
    };
    const Case cases[] = {{17, 9, 10, 10, 0.02}, {17, 9, 3, 1, 0.3}, {5, 13, 1, 4, 0.5},
                          {30, 20, 7.5, 2, 0.9}, {8, 8, 0, 0, 0.5}, {12, 7, 40, 40, 0.05}};
    for (const Case& c : cases)
        for (bool dilate : {true, false}) {
            Layout img({rectT<int>(3, 4, c.W, c.H)});
            ASSERT_EQ(img.mask.allocatePlanes(), 0);
            std::bernoulli_distribution on(c.density);
            std::vector<int> src(size_t(c.W * c.H));
            for (int& b : src)
                b = on(rng);
            setBits(img.mask, 0, src);
            img.mask.erodeOrDilate(dilate, c.sx, c.sy);
            EXPECT_EQ(bitsOf(img.mask, 0), scatterReference(src, c.W, c.H, dilate, c.sx, c.sy))
                << c.W << "x" << c.H << " box " << c.sx << "x" << c.sy << (dilate ? " dilate" : " erode");
        }
    // One masked pixel dilated by 10: offsets -4 to +5.
    Layout one({rectT<int>(0, 0, 20, 20)});
    ASSERT_EQ(one.mask.allocatePlanes(), 0);
    std::vector<int> src(400, 0);
    src[10 * 20 + 10] = 1;
    setBits(one.mask, 0, src);
    one.mask.erodeOrDilate(true, 10, 10);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(one.mask.bit(0, y * 20 + x), x >= 6 && x <= 15 && y >= 6 && y <= 15) << x << "," << y;
}

TEST(ImageMask, LargestBackgroundAreaAloneIsMasked)
{
    // A 40 x 25 overlay: a particle wall at column 30 splits the background into 30 x 25 = 750 and
    // 9 x 25 = 225 pixels.
    const int W = 40, H = 25;
    std::vector<uint8_t> overlay(size_t(W * H), 0);
    for (int y = 0; y < H; ++y)
        overlay[size_t(y * W + 30)] = 1;
    Layout img({rectT<int>(0, 0, W, H)});
    ASSERT_EQ(img.mask.maskLargestBackground(overlay.data(), W, H), 0);
    int masked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            masked += img.mask.bit(0, y * W + x);
            EXPECT_EQ(img.mask.bit(0, y * W + x), x < 30) << x << "," << y;
        }
    EXPECT_EQ(masked, 750);
    // Outside particles: every background pixel, particles left as they were.
    img.mask.clear();
    ASSERT_EQ(img.mask.maskOutsideParticles(overlay.data(), W, H), 0);
    EXPECT_TRUE(img.mask.bit(0, 35));
    EXPECT_FALSE(img.mask.bit(0, 30));
    // Nothing but particles: no background to mask.
    std::vector<uint8_t> full(size_t(W * H), 1);
    EXPECT_EQ(img.mask.maskLargestBackground(full.data(), W, H), 256);
}

TEST(ImageMask, RoiEdgeBandsStayUnmasked)
{
    Layout img({rectT<int>(0, 0, 40, 40)});
    const std::vector<std::vector<vec2<double>>> square = {
        {vec2<double>(10, 10), vec2<double>(30, 10), vec2<double>(30, 30), vec2<double>(10, 30)}};
    ASSERT_EQ(img.mask.maskByRoiEdges(square, 40, 40, 4, 4), 0);
    struct Case {
        int x, y;
        bool masked;
    };
    const Case cases[] = {{20, 10, false}, {20, 12, false}, {20, 8, false}, {10, 20, false}, {30, 30, false},
                          {20, 20, true},  {20, 15, true},  {2, 2, true},   {20, 4, true}};
    for (const Case& c : cases)
        EXPECT_EQ(img.mask.bit(0, c.y * 40 + c.x), c.masked) << c.x << "," << c.y;
    EXPECT_EQ(img.mask.maskByRoiEdges({}, 40, 40, 4, 4), 256);
}

namespace {
// Distance from pixel centre (x, y) to the nearest edge of a closed outline.
double maskOutlineDistance(const std::vector<vec2<double>>& poly, double x, double y)
{
    double best = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < poly.size(); ++k) {
        const vec2<double> a = poly[(k + poly.size() - 1) % poly.size()], b = poly[k];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
    }
    return best;
}
} // namespace

TEST(ImageMask, SlantedRoiEdgesLeaveTheirWholeBandUnmasked)
{
    // Against the distance of each pixel centre to the outline: well inside the band (half the
    // width less half a pixel) unmasked, well outside (a pixel and a half beyond) masked.
    struct Case {
        std::vector<vec2<double>> outline;
        double width;
    };
    const Case cases[] = {
        {{vec2<double>(10, 10), vec2<double>(50, 50), vec2<double>(10, 60)}, 6},   // 45 degrees
        {{vec2<double>(10, 10), vec2<double>(50, 50), vec2<double>(10, 60)}, 3},
        {{vec2<double>(10.3, 12.7), vec2<double>(55.1, 31.9), vec2<double>(20.2, 58.4)}, 8},
        {{vec2<double>(35, 5), vec2<double>(64, 35), vec2<double>(35, 64), vec2<double>(5, 35)}, 10},
        {{vec2<double>(10, 10), vec2<double>(50, 10), vec2<double>(50, 50), vec2<double>(10, 50)}, 4},
    };
    const int W = 70, H = 70;
    for (const Case& c : cases) {
        Layout img({rectT<int>(0, 0, W, H)});
        ASSERT_EQ(img.mask.maskByRoiEdges({c.outline}, W, H, c.width, c.width), 0);
        int inBandMasked = 0, outsideUnmasked = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double d = maskOutlineDistance(c.outline, x, y);
                const bool masked = img.mask.bit(0, y * W + x);
                inBandMasked += d <= c.width / 2 - 0.5 && masked;
                outsideUnmasked += d > c.width / 2 + 1.5 && !masked;
            }
        EXPECT_EQ(inBandMasked, 0) << "width " << c.width << ", first vertex " << c.outline[0].x;
        EXPECT_EQ(outsideUnmasked, 0) << "width " << c.width << ", first vertex " << c.outline[0].x;
    }
}

TEST(ImageMask, StoredEntryRoundTripsAndBadEntriesLeaveTheMask)
{
    Layout img({rectT<int>(0, 0, 10, 3), rectT<int>(0, 5, 4, 4)});
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<int> a(30, 0), b(16, 0);
    a[7] = a[29] = 1;
    b[15] = 1;
    setBits(img.mask, 0, a);
    setBits(img.mask, 1, b);
    std::vector<uint8_t> entry;
    img.mask.paramEntryBytes(entry);
    uint32_t words[4];
    std::memcpy(words, entry.data(), 16);
    EXPECT_EQ(words[0], entry.size() - 8);   // length counts from the version word on
    EXPECT_EQ(words[1], 22u);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 2u);

    Layout other({rectT<int>(0, 0, 10, 3), rectT<int>(0, 5, 4, 4)});
    ASSERT_EQ(other.mask.readParamEntry(entry.data() + 8, int64_t(entry.size() - 8)), 0);
    EXPECT_EQ(bitsOf(other.mask, 0), a);
    EXPECT_EQ(bitsOf(other.mask, 1), b);

    // A newer version is skipped, a truncated entry refused: the planes stay.
    std::vector<uint8_t> newer(entry.begin() + 8, entry.end());
    newer[0] = 2;
    EXPECT_EQ(other.mask.readParamEntry(newer.data(), int64_t(newer.size())), 0);
    EXPECT_EQ(bitsOf(other.mask, 0), a);
    for (int64_t cut : {int64_t(0), int64_t(6), int64_t(entry.size() - 9)})
        EXPECT_EQ(other.mask.readParamEntry(entry.data() + 8, cut), 256) << cut;
    EXPECT_EQ(bitsOf(other.mask, 1), b);
    // Planes that do not fit another layout are dropped.
    Layout smaller({rectT<int>(0, 0, 10, 2), rectT<int>(0, 5, 4, 4)});
    ASSERT_EQ(smaller.mask.readParamEntry(entry.data() + 8, int64_t(entry.size() - 8)), 0);
    EXPECT_EQ(smaller.mask.planeCount(), 0);
}

TEST(ImageMask, EditPreferencesGetTheirDefaultsAndLengthsConvertPerAxis)
{
    const char* keys[] = {"BioImageMask_isEraserMode", "BioImageMask_boxOrPen", "BioImageMask_pencilSize",
                          "BioImageMask_thresChan", "BioImageMask_excludingROIedge_isPix",
                          "BioImageMask_excludingROIedge_wPix", "BioImageMask_excludingROIedge_wUm",
                          "BioImageMask_erodePix", "BioImageMask_erodeSizePix", "BioImageMask_erodeSizeUm"};
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    EXPECT_FALSE(BioImageMask::eraserModePref());
    EXPECT_EQ(BioImageMask::boxOrPenPref(), 0);
    EXPECT_EQ(BioImageMask::pencilSize(), 1);
    EXPECT_EQ(BioImageMask::thresholdChannelPref(), 0);
    BioImageMask::readEditPreferences();
    for (const char* k : keys)
        EXPECT_TRUE(Pref(QString::fromLatin1(k)).value().isValid()) << k << " was stored on first read";

    // Micrometres over the pixel size (1 when not positive), then over each axis's binning.
    struct Case {
        double um, pixelSize;
        vec2<int> bin;
        double wx, wy;
    };
    const Case cases[] = {
        {3.0, 0.5, {1, 1}, 6.0, 6.0},
        {3.0, 0.5, {2, 3}, 3.0, 2.0},
        {3.0, 0.0, {1, 1}, 3.0, 3.0},
        {3.0, -2.0, {1, 2}, 3.0, 1.5},
        {3.0, 1.0, {0, 0}, 3.0, 3.0},   // a damaged binning of 0 does not divide by zero
    };
    for (const Case& c : cases) {
        const vec2<double> w = BioImageMask::micronsToPixels(c.um, c.pixelSize, c.bin);
        EXPECT_DOUBLE_EQ(w.x, c.wx) << c.pixelSize << " " << c.bin.x;
        EXPECT_DOUBLE_EQ(w.y, c.wy) << c.pixelSize << " " << c.bin.y;
    }
    // The defaults: 3 um at 0.25 um per pixel; in pixel mode the pixel width on both axes.
    EXPECT_DOUBLE_EQ(BioImageMask::erodeSizePixels(0.25, {1, 2}).x, 12.0);
    EXPECT_DOUBLE_EQ(BioImageMask::erodeSizePixels(0.25, {1, 2}).y, 6.0);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).setValue(true);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).setValue(7);
    EXPECT_DOUBLE_EQ(BioImageMask::roiEdgeWidthPixels(0.25, {2, 2}).x, 7.0);
    EXPECT_DOUBLE_EQ(BioImageMask::roiEdgeWidthPixels(0.25, {2, 2}).y, 7.0);
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}
