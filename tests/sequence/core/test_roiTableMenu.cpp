// The ROI table editor (typed edges and sizes, adding, removing, Cancel, colours, text) and the
// ROI context menu (items by what lies under the mouse, and their actions).
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/SeqImageRoiTable.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

namespace {

struct RoiImage {
    SeqImageOffline img{1};
    std::vector<int64_t> posts;
    int redraws = 0;
    explicit RoiImage(int frames = 1, vec2<int> bin = vec2<int>(1, 1))
    {
        EXPECT_EQ(img.setupNewImage(bin, 2, 160, 120, 1, frames, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                    nullptr, 0),
                  0);
    }
    void addRect(double x, double y, double w, double h) { img.roiList.add(Roi(rectT<double>(x, y, w, h))); }
    void addPolygon(std::vector<vec2<double>> pts)
    {
        listT<vec2<double>> l;
        l.resize(int64_t(pts.size()));
        std::copy(pts.begin(), pts.end(), l.data());
        img.roiList.add(Roi(l, 0));
    }
    rectT<int> rect(int i) { return seqImageRoiRectInt(&img, i, -1); }
    void wire(SeqImageRoiTable& t)
    {
        t.postToWindows = [this](int64_t c) { posts.push_back(c); };
        t.redrawImage = [this] { ++redraws; };
    }
};

void expectTableRect(const rectT<int>& r, int x, int y, int w, int h)
{
    EXPECT_EQ(r.o.x, x);
    EXPECT_EQ(r.o.y, y);
    EXPECT_EQ(r.s.x, w);
    EXPECT_EQ(r.s.y, h);
}

} // namespace

TEST(RoiTable, CellsShowTheNormalisedIntegerRectangle)
{
    RoiImage f;
    f.addRect(10.9, 20.2, 30.5, -8.7);  // integer (10, 20, 30, -8): top 12, bottom 20
    SeqImageRoiTable t(&f.img);
    ASSERT_EQ(t.rowCount(), 1);
    const struct {
        int32_t col;
        const char* text;
    } cells[] = {{1001, "1"},  {1002, "10"}, {1003, "12"}, {1004, "40"}, {1005, "20"},
                 {1006, "30"}, {1007, "8"},  {1000, ""},   {1008, ""}};
    for (const auto& c : cells)
        EXPECT_EQ(t.text(c.col, 0), QString::fromLatin1(c.text)) << c.col;
    EXPECT_EQ(t.text(1002, 1), QString());
}

TEST(RoiTable, TypedValuesMoveEdgesOrSetSizes)
{
    struct Case {
        int32_t col, v;
        int x, y, w, h;
    };
    // The ROI spans 80 to 120 across and 30 to 60 down.
    const Case cases[] = {
        {1002, 90, 90, 30, 30, 30},   {1002, 130, 80, 30, 50, 30},  // left past the right edge
        {1003, 10, 80, 10, 40, 50},   {1003, 70, 80, 30, 40, 40},
        {1004, 150, 80, 30, 70, 30},  {1004, 50, 50, 30, 30, 30},   // right 50 left of 80: 50 to 80
        {1005, 45, 80, 30, 40, 15},   {1005, 20, 80, 20, 40, 10},
        {1006, 0, 80, 30, 0, 30},     {1007, 12, 80, 30, 40, 12},
    };
    for (const Case& c : cases) {
        RoiImage f;
        f.addRect(80, 30, 40, 30);
        SeqImageRoiTable t(&f.img);
        f.wire(t);
        EXPECT_TRUE(t.setValue(c.col, 0, c.v));
        expectTableRect(f.rect(0), c.x, c.y, c.w, c.h);
        EXPECT_EQ(f.redraws, 1);
    }
    RoiImage f;
    f.addRect(80, 30, 40, 30);
    SeqImageRoiTable t(&f.img);
    EXPECT_FALSE(t.setValue(1001, 0, 5));
    EXPECT_FALSE(t.setValue(1002, 3, 5));
    expectTableRect(f.rect(0), 80, 30, 40, 30);
}

TEST(RoiTable, TypingIntoAPolygonOrPerFrameRoiMakesOneRectangle)
{
    RoiImage f(5);
    f.addPolygon({{10, 10}, {50, 12}, {30, 40}});
    Roi::Element e;
    e.startFrame = 3;
    e.outline = f.img.roiList.elementAt(0)->elements.elementAt(0)->outline;
    f.img.roiList.elementAt(0)->setShapeFrom(e, false, 5);
    SeqImageRoiTable t(&f.img);
    ASSERT_TRUE(t.setValue(1006, 0, 20));
    const Roi* r = f.img.roiList.elementAt(0);
    EXPECT_FALSE(r->isPolygon);
    EXPECT_EQ(r->elements.count(), 1);
    expectTableRect(f.rect(0), 10, 10, 20, 30);
}

TEST(RoiTable, AddRemoveAndCancelRestoresEverything)
{
    RoiImage f(4);
    for (int i = 0; i < 5; ++i)
        f.addRect(10 * i, 5, 8, 8);
    Roi::Element e;
    e.startFrame = 2;
    e.rect = rectT<double>(70, 70, 9, 9);
    e.rectDirty = false;
    f.img.roiList.elementAt(4)->setShapeFrom(e, false, 4);
    f.img.activeRoi = 4;
    SeqImageRoiTable t(&f.img);
    f.wire(t);
    t.removeRows({3, 1});
    ASSERT_EQ(f.img.roiList.count(), 3);
    EXPECT_EQ(f.rect(0).o.x, 0);
    EXPECT_EQ(f.rect(1).o.x, 20);
    EXPECT_EQ(f.rect(2).o.x, 40);
    ASSERT_EQ(t.addRoi(), 0);
    ASSERT_EQ(f.img.roiList.count(), 4);
    expectTableRect(f.rect(3), 10, 10, 40, 40);
    EXPECT_EQ(f.img.activeRoi, 3);
    EXPECT_EQ(f.posts.back(), kActiveRoiMayHaveChangedCommand);
    t.cancel();
    t.finish();
    ASSERT_EQ(f.img.roiList.count(), 5);
    EXPECT_EQ(f.img.roiList.elementAt(4)->elements.count(), 2);
    EXPECT_EQ(seqImageRoiRectInt(&f.img, 4, 3).o.x, 70);
    EXPECT_EQ(f.img.activeRoi, 4);  // the index noted at the opening
}

TEST(RoiTable, SelectionAndTheActiveRoiAtTheEnd)
{
    RoiImage f;
    for (int i = 0; i < 3; ++i)
        f.addRect(10 * i, 5, 8, 8);
    f.img.activeRoi = 7;  // not in the list: noted as none
    SeqImageRoiTable t(&f.img);
    f.wire(t);
    EXPECT_EQ(t.notedActive(), -1);
    t.selectRow(9);
    EXPECT_EQ(f.img.activeRoi, 2);
    t.selectRow(-1);
    EXPECT_EQ(f.img.activeRoi, -1);
    t.selectRow(1);
    t.removeRows({2});
    t.accept();
    EXPECT_EQ(t.notedActive(), 1);
    t.finish();
    EXPECT_EQ(f.img.activeRoi, 1);
    EXPECT_EQ(f.posts.size(), 4u);
}

// Regression: closing the table only recomputed the time courses, so the image was never marked
// for saving its parameters back and the ROIs typed, added or removed there were not written to
// its file (nor did the image's other windows hear of the change).
TEST(RoiTable, RegressionClosingTheTableMarksTheRoisForTheFile)
{
    for (const bool cancelled : {false, true}) {
        RoiImage f;
        f.addRect(10, 5, 8, 8);
        SeqImageRoiTable t(&f.img);
        f.wire(t);
        ASSERT_EQ(t.addRoi(), 0);
        f.img.headerNeedsSaving = false;
        if (cancelled)
            t.cancel();
        else
            t.accept();
        t.finish();
        EXPECT_TRUE(f.img.headerNeedsSaving) << cancelled;
        EXPECT_EQ(f.img.roiList.count(), cancelled ? 1 : 2);
    }
}

TEST(RoiTable, TextRoundTripAndBadPasteKeepsTheRois)
{
    RoiImage f;
    f.addRect(10, 20, 30, 40);
    f.addRect(5.7, 6.2, -3.9, 8.8);
    SeqImageRoiTable t(&f.img);
    EXPECT_EQ(t.copyText(), QStringLiteral("10\t20\t30\t40\n2\t6\t3\t8\n"));
    EXPECT_EQ(t.pasteText(QStringLiteral("1 2 3"), 1, false), 266);
    EXPECT_EQ(f.img.roiList.count(), 2);
    ASSERT_EQ(t.pasteText(QStringLiteral("10 10 50 60"), 2, false), 0);
    ASSERT_EQ(f.img.roiList.count(), 1);
    expectTableRect(f.rect(0), 10, 10, 40, 50);
}

TEST(RoiColours, GapsFillWithGreyAndMissingEntriesDrawRed)
{
    RoiImage f;
    f.img.roiColors = {RGBColor{1, 2, 3}, RGBColor{4, 5, 6}};
    EXPECT_EQ(seqImageRoiColor(&f.img, 1), (RGBColor{4, 5, 6}));
    EXPECT_EQ(seqImageRoiColor(&f.img, 2), (RGBColor{61440, 0, 0}));
    seqImageSetRoiColor(&f.img, 5, RGBColor{7, 8, 9});
    ASSERT_EQ(f.img.roiColors.size(), 6u);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(f.img.roiColors[i], (RGBColor{24576, 24576, 24576}));
    EXPECT_EQ(f.img.roiColors[5], (RGBColor{7, 8, 9}));
}

namespace {

SeqImageRoiEditor hitAt(SeqImage* img, vec2<double> p)
{
    SeqImageRoiEditor ed(img);
    RoiEditorMouse m;
    m.view = p;
    ed.hitTest(m, false, false);
    return ed;
}

std::vector<int32_t> tags(const std::vector<RoiContextItem>& items)
{
    std::vector<int32_t> t;
    for (const auto& i : items)
        t.push_back(i.tag);
    return t;
}

} // namespace

TEST(RoiContextMenu, ItemsFollowWhatIsUnderTheMouse)
{
    RoiImage f;
    f.addRect(10, 10, 30, 30);                                    // 0
    f.addPolygon({{60, 10}, {90, 10}, {75, 40}});                 // 1: triangle
    f.addPolygon({{100, 60}, {140, 60}, {140, 100}, {100, 100}}); // 2: square, last
    struct Case {
        vec2<double> p;
        std::vector<int32_t> tags;
        bool setLastEnabled;
    };
    const Case cases[] = {
        {{150, 5}, {}, false},
        {{20, 20}, {4157, 0, 4160, 4161, 4162, 4163, 4164}, true},
        {{75, 20}, {4160, 4161, 4162, 4163, 4164}, true},  // a triangle offers no removal
        {{120, 80}, {4159, 0, 4160, 4161, 4162, 4163, 4164}, false},
        {{120, 60}, {4159, 4158, 0, 4160, 4161, 4162, 4163, 4164}, false},
    };
    for (const Case& c : cases) {
        const SeqImageRoiEditor ed = hitAt(&f.img, c.p);
        const auto items = roiContextItems(&f.img, ed, false);
        EXPECT_EQ(tags(items), c.tags) << c.p.x << "," << c.p.y;
        for (const auto& i : items) {
            if (i.tag == kRoiMenuSetLast) {
                EXPECT_EQ(i.enabled, c.setLastEnabled) << c.p.x << "," << c.p.y;
            }
        }
    }
    const auto ratio = roiContextItems(&f.img, hitAt(&f.img, {20, 20}), true);
    EXPECT_FALSE(ratio.back().enabled);
    EXPECT_EQ(ratio.back().title, QStringLiteral("profile a line (upper edge)"));
}

TEST(RoiContextMenu, ShapeActions)
{
    RoiImage f;
    f.addPolygon({{100, 60}, {140, 60}, {140, 100}, {100, 100}});
    f.addRect(10, 10, 30, 30);
    f.img.ovalRois = true;
    RoiContextHost host;
    int changes = 0;
    host.dataChanged = [&] { ++changes; };
    // Add a vertex on the top edge at the click point, then remove it again.
    EXPECT_EQ(roiContextAction(&f.img, hitAt(&f.img, {120, 61}), kRoiMenuAddVertex, host), 0);
    const auto& o = f.img.roiList.elementAt(0)->elements.elementAt(0)->outline;
    ASSERT_EQ(o.count(), 5);
    EXPECT_EQ(o.data()[1], vec2<double>(120, 61));
    EXPECT_EQ(roiContextAction(&f.img, hitAt(&f.img, {120, 61}), kRoiMenuRemoveVertex, host), 0);
    EXPECT_EQ(f.img.roiList.elementAt(0)->elements.elementAt(0)->outline.count(), 4);
    // Nothing to act on: passed on.
    EXPECT_EQ(roiContextAction(&f.img, hitAt(&f.img, {120, 80}), kRoiMenuRemoveVertex, host), 270);
    EXPECT_EQ(roiContextAction(&f.img, hitAt(&f.img, {120, 80}), 4200, host), 270);
    // An oval becomes its 16-point polygon.
    EXPECT_EQ(roiContextAction(&f.img, hitAt(&f.img, {25, 25}), kRoiMenuToPolygon, host), 0);
    EXPECT_TRUE(f.img.roiList.elementAt(1)->isPolygon);
    EXPECT_EQ(f.img.roiList.elementAt(1)->elements.elementAt(0)->outline.count(), 16);
    EXPECT_EQ(changes, 3);
}

TEST(RoiContextMenu, LastRemoveColourAndFullFrame)
{
    RoiImage f(1, vec2<int>(2, 2));
    f.addPolygon({{10.5, 10}, {50, 12}, {30, 40.7}});
    f.addRect(60, 10, 20, 20);
    f.addRect(100, 10, 20, 20);
    RoiContextHost host;
    std::vector<int64_t> posts;
    host.postToWindows = [&](int64_t c) { posts.push_back(c); };
    ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {30, 20}), kRoiMenuSetLast, host), 0);
    ASSERT_EQ(f.img.roiList.count(), 3);
    EXPECT_FALSE(f.img.roiList.elementAt(2)->isPolygon);
    expectTableRect(f.rect(2), 10, 10, 39, 30);  // bounds 10.5 to 50 by 10 to 40.7, truncated
    EXPECT_EQ(f.img.activeRoi, 2);
    EXPECT_EQ(posts, (std::vector<int64_t>{kActiveRoiMayHaveChangedCommand}));

    // Colour of ROI 2 with an empty colour list: the picker sees red, the gap turns grey. (A new
    // image starts with the program-wide table; this one is emptied.)
    f.img.roiColors.clear();
    RGBColor seen;
    host.pickColour = [&](const RGBColor& cur, RGBColor* out) {
        seen = cur;
        *out = RGBColor{1, 2, 3};
        return true;
    };
    ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {30, 20}), kRoiMenuColour, host), 0);
    EXPECT_EQ(seen, (RGBColor{61440, 0, 0}));
    ASSERT_EQ(f.img.roiColors.size(), 3u);
    EXPECT_EQ(f.img.roiColors[0], (RGBColor{24576, 24576, 24576}));
    EXPECT_EQ(f.img.roiColors[2], (RGBColor{1, 2, 3}));
    host.pickColour = [](const RGBColor&, RGBColor* out) {
        *out = RGBColor{9, 9, 9};
        return false;
    };
    ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {30, 20}), kRoiMenuColour, host), 0);
    EXPECT_EQ(f.img.roiColors[2], (RGBColor{1, 2, 3}));

    // Full frame on a 2 x 2 binned image: the unbinned sensor size.
    ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {70, 20}), kRoiMenuFullFrame, host), 0);
    expectTableRect(f.rect(0), 0, 0, 320, 240);

    ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {110, 20}), kRoiMenuRemove, host), 0);
    EXPECT_EQ(f.img.roiList.count(), 2);
}

// Regression: making a ROI the last one, removing it or expanding it to the full frame from the
// context menu left the image unmarked for saving its parameters back, so the changed ROIs were
// not written to its file.
TEST(RoiContextMenu, RegressionRoiChangesAreMarkedForTheFile)
{
    const int32_t actions[] = {kRoiMenuSetLast, kRoiMenuRemove, kRoiMenuFullFrame};
    for (const int32_t tag : actions) {
        RoiImage f;
        f.addRect(10, 10, 20, 20);
        f.addRect(60, 10, 20, 20);
        RoiContextHost host;
        int changes = 0;
        host.dataChanged = [&] { ++changes; };
        f.img.headerNeedsSaving = false;
        ASSERT_EQ(roiContextAction(&f.img, hitAt(&f.img, {20, 20}), tag, host), 0) << tag;
        EXPECT_TRUE(f.img.headerNeedsSaving) << tag;
        EXPECT_EQ(changes, 1) << tag;
    }
}

// Regression: "profile a line (upper edge)" answered that Igor Pro is not available instead of
// sending the profile: the displayed channel's values along the ROI's top row, from its left
// edge to its right one, in a wave named after the image and the ROI.
TEST(RoiContextMenu, RegressionTheUpperEdgeProfileIsSentToIgor)
{
    SeqImageOffline img{1};
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 160, 120, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int y = 0; y < 120; ++y)
                                            for (int x = 0; x < 160; ++x)
                                                p[y * 160 + x] = uint16_t(40000 * c + 100 * y + x);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.setDataID("experiment_long_name", false);
    img.roiList.add(Roi(rectT<double>(52, 40, -40, -10)));   // dragged up and left: 12, 30, 40 x 10
    std::vector<RoiProfile> sent;
    roiProfileSender() = [&](const RoiProfile& p) {
        sent.push_back(p);
        return statusT(0);
    };
    RoiContextHost host;
    ASSERT_EQ(roiContextAction(&img, hitAt(&img, {20, 35}), kRoiMenuProfile, host), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, QStringLiteral("experiment_12_30_40"));
    EXPECT_EQ(sent[0].pixelType, 2);
    ASSERT_EQ(sent[0].points, 40);
    ASSERT_EQ(sent[0].samples.size(), 80u);
    const auto* v = reinterpret_cast<const uint16_t*>(sent[0].samples.data());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(v[i], 100 * 30 + 12 + i) << i;
    // A ratio display has no profile; the tag goes on to the option menu.
    host.ratioDisplay = true;
    EXPECT_EQ(roiContextAction(&img, hitAt(&img, {20, 35}), kRoiMenuProfile, host), 270);
    EXPECT_EQ(sent.size(), 1u);
    roiProfileSender() = nullptr;
    EXPECT_EQ(roiProfileWaveName(QStringLiteral("a"), rectT<int>(52, 40, -40, -10)), QStringLiteral("a_12_30_40"));
}

namespace {

// An image whose ROIs cannot be measured once asked not to be (as a camera sequence that has no
// frames to measure them in).
class UnmeasurableImage : public SeqImageOffline {
public:
    UnmeasurableImage() : SeqImageOffline(1) {}
    bool failing = false;
    statusT calcRoiTimeCourses() override { return failing ? kErrGeneral : SeqImageOffline::calcRoiTimeCourses(); }
};

} // namespace

// "set this as Last ROI" takes the ROI out and puts its rectangle at the end; when the image
// cannot measure the new list, the rectangle is taken back, and the ROI itself stood lost.
TEST(RoiContextMenu, RegressionSetAsLastKeepsTheRoiWhenTheListCannotBeMeasured)
{
    UnmeasurableImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 160, 120, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                nullptr, 0),
              0);
    listT<vec2<double>> triangle;
    triangle.resize(3);
    triangle.data()[0] = {10.5, 10};
    triangle.data()[1] = {50, 12};
    triangle.data()[2] = {30, 40.7};
    img.roiList.add(Roi(triangle, 0));
    img.roiList.add(Roi(rectT<double>(60, 10, 20, 20)));
    img.roiList.add(Roi(rectT<double>(100, 10, 20, 20)));
    img.failing = true;
    RoiContextHost host;
    int posts = 0;
    host.postToWindows = [&](int64_t) { ++posts; };
    EXPECT_NE(roiContextAction(&img, hitAt(&img, {30, 20}), kRoiMenuSetLast, host), 0);
    ASSERT_EQ(img.roiList.count(), 3);
    const Roi* first = img.roiList.elementAt(0);
    ASSERT_TRUE(first->isPolygon);
    const auto& outline = first->elements.elementAt(0)->outline;
    ASSERT_EQ(outline.count(), 3);
    EXPECT_EQ(outline.data()[0], vec2<double>(10.5, 10));
    EXPECT_EQ(outline.data()[2], vec2<double>(30, 40.7));
    expectTableRect(seqImageRoiRectInt(&img, 1, -1), 60, 10, 20, 20);
    expectTableRect(seqImageRoiRectInt(&img, 2, -1), 100, 10, 20, 20);
    EXPECT_EQ(posts, 0);
}
