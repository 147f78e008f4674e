// The layers the sequence window draws under its ROIs: the comment's pixel marks, the camera
// sub-region borders with the conditions that hide them, and the plus-shaped mark.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqOverlayLayers.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

std::array<int, 4> rectEdges(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }

struct BorderImage : SeqImageOnDisk {
    BorderImage() { EXPECT_EQ(setupNewImage(vec2<int>(2, 2), 1, 40, 30, 1, 1, 1, nullptr, nullptr, 0), 0); }
};

struct SubrectPrefReset {
    SubrectPrefReset() { Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant()); }
    ~SubrectPrefReset() { Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant()); }
};

}  // namespace

TEST(OverlayLayers, CommentMarksSkipWhatDoesNotParse)
{
    const struct {
        const char* comment;
        std::vector<vec2<int>> marks;
    } cases[] = {
        {"cell pix(10,20) then pix(x,3) and pix(3,4)", {vec2<int>(10, 20), vec2<int>(3, 4)}},
        {"pix(-5,7)pix(8,9)", {vec2<int>(-5, 7), vec2<int>(8, 9)}},
        {"pix(12) pix(", {}},
        {"no marks", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commentPixelMarks(QString::fromLatin1(c.comment)), c.marks) << c.comment;
}

TEST(OverlayLayers, SubregionBordersNeedTwoRegionsAndTheSwitch)
{
    SubrectPrefReset prefs;
    BorderImage img;
    EXPECT_TRUE(subregionBorders(img, 2).empty()) << "no sub-rectangles";
    img.subRects = {rectT<int>(0, 0, 20, 10)};
    EXPECT_TRUE(subregionBorders(img, 2).empty()) << "one sub-region";
    img.subRects = {rectT<int>(0, 0, 20, 10), rectT<int>(40, 20, 30, 12)};
    std::vector<rectT<int>> b = subregionBorders(img, 2);
    ASSERT_EQ(b.size(), 2u);
    // Last first, in sensor pixels.
    EXPECT_EQ(rectEdges(b[0]), (std::array<int, 4>{40, 20, 30, 12}));
    EXPECT_EQ(rectEdges(b[1]), (std::array<int, 4>{0, 0, 20, 10}));
    // The switch was missing: its default (on) is written back.
    EXPECT_TRUE(Pref(QStringLiteral("BioImage_showSubrectBoundary")).value().toBool());
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(false);
    EXPECT_TRUE(subregionBorders(img, 2).empty()) << "switched off";
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(true);
    img.ratio.f0mode = 2;
    EXPECT_TRUE(subregionBorders(img, 2).empty()) << "a line band";
    img.ratio.f0mode = 0;
    // A tile grid counts its tiles.
    img.subRects = {rectT<int>(0, 0, 20, 10)};
    img.stored.tiled = true;
    img.stored.tileColumns = 3;
    img.stored.tileRows = 1;
    EXPECT_EQ(subregionBorders(img, 2).size(), 3u);
    EXPECT_TRUE(subregionBorders(img, 4).empty());
}

TEST(OverlayLayers, MarkIsTwoBarsOfFiveCellsAndRotationHidesTheRoiLayers)
{
    const std::vector<rectT<int>> cells = pixelMarkCells(vec2<int>(10, 20));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(rectEdges(cells[0]), (std::array<int, 4>{8, 20, 5, 1}));
    EXPECT_EQ(rectEdges(cells[1]), (std::array<int, 4>{10, 18, 1, 5}));
    BorderImage img;
    EXPECT_TRUE(roiLayersShown(img));
    img.stored.subrectRotateDegree = 12.5f;
    EXPECT_FALSE(roiLayersShown(img));
}

// A refresh draws an overlay part only where it reaches: grown by its stroke's reach, it must
// overlap the dirty rectangle (no dirty rectangle: everything is drawn).
TEST(OverlayLayers, APartIsDrawnOnlyWhenItsReachMeetsTheDirtyRectangle)
{
    const rectT<double> dirty(10, 10, 20, 20);   // 10..30 in x and y
    struct Case {
        const char* what;
        rectT<double> part;
        double reach;
        bool drawn;
    } cases[] = {
        {"inside", {12, 12, 4, 4}, 0, true},
        {"around it", {0, 0, 50, 50}, 0, true},
        {"left of it", {0, 12, 5, 4}, 0, false},
        {"left of it, its stroke reaching in", {0, 12, 8, 4}, 3, true},
        {"touching its right edge only", {30, 12, 5, 4}, 0, false},
        {"touching it, with a line's reach", {30, 12, 5, 4}, 1, true},
        {"below it, sizes negative", {20, 45, -4, -5}, 2, false},
        {"reaching up into it, sizes negative", {20, 45, -4, -16}, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlayPartInDirty(c.part, &dirty, c.reach), c.drawn) << c.what;
        EXPECT_TRUE(overlayPartInDirty(c.part, nullptr, c.reach)) << c.what;
    }
    const rectT<double> empty(10, 10, 0, 20);
    EXPECT_FALSE(overlayPartInDirty(rectT<double>(0, 0, 50, 50), &empty, 5));
}
