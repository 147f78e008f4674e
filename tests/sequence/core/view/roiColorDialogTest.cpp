// The ROI colour dialog: picking a colour through any of its three items, the default colours
// shown (always 20 of them), the colours made the default even when the dialog is then
// cancelled, and OK giving the image the colours shown.

#include "sequence/core/view/RoiColorDialog.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "tests/sequence/core/view/dialogPassScript.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRectF>

#include <vector>

namespace {

struct RoiColorTestImage : SeqImage {
    std::vector<int64_t> childCommands;
    RoiColorTestImage() : SeqImage() {}
    ~RoiColorTestImage() override = default;
};

struct RoiColourPickerGuard {
    RoiColourPicker saved = roiColourPicker();
    std::vector<RGBColor> offered;
    explicit RoiColourPickerGuard(RGBColor pick)
    {
        roiColourPicker() = [this, pick](const RGBColor& current, RGBColor* chosen) {
            offered.push_back(current);
            *chosen = pick;
            return true;
        };
    }
    ~RoiColourPickerGuard() { roiColourPicker() = saved; }
};

struct DefaultTableGuard {
    std::vector<RGBColor> saved = globalRoiColorTable();
    ~DefaultTableGuard() { globalRoiColorTable() = saved; }
};

int64_t item(int64_t i) { return i; }

// A plot entry that is open and visible, and notes the commands its window gets.
struct RoiColorFakePlot : SeqImagePlotEntry {
    explicit RoiColorFakePlot(int32_t kind, std::vector<int64_t>* seen) : SeqImagePlotEntry(kind), seen(seen) {}
    std::vector<int64_t>* seen;
    bool hasData() const override { return true; }
    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void command(int64_t code, int64_t, int64_t) override { seen->push_back(code); }
    int64_t firstFrameAtOrAfter(float) const override { return 0; }
    int64_t lastFrameAtOrBefore(float) const override { return 0; }
};

}  // namespace

// OK redrew the image and its plot windows but not its open file plot, whose curves are drawn in
// the ROI colours as well (the file plot is not one of the image's child windows).
TEST(RoiColorDialog, OkLeftTheOpenFilePlotInTheOldColours)
{
    DefaultTableGuard table;
    RoiColourPickerGuard picker(RGBColor{4, 5, 6});
    const SeqImage::Hooks saved = SeqImage::hooks();
    static std::vector<int64_t> fileCommands;
    fileCommands.clear();
    SeqImage::hooks().makePlot = [](SeqImage*, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
        return kind == 1011 ? std::make_unique<RoiColorFakePlot>(kind, &fileCommands) : nullptr;
    };
    {
        RoiColorTestImage img;
        img.roiColors.assign(2, RGBColor{100, 100, 100});
        ASSERT_NE(img.filePlot(), nullptr);
        EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[](dialogT&) { return item(6); },
                                                              [](dialogT&) { return item(2); }})),
                  kErrCancel);
        EXPECT_TRUE(fileCommands.empty()) << "Cancel changes nothing";
        EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[](dialogT&) { return item(6); },
                                                              [](dialogT&) { return item(1); }})),
                  0);
        EXPECT_EQ(fileCommands, std::vector<int64_t>{SeqImage::kFrameDataChangedCommand});
    }
    SeqImage::hooks() = saved;
}

TEST(RoiColorDialog, EachOfAColoursItemsPicksItAndOkGivesTheImageTheColours)
{
    DefaultTableGuard table;
    const RGBColor picked{1, 2, 3};
    RoiColourPickerGuard picker(picked);
    RoiColorTestImage img;
    img.roiColors.assign(3, RGBColor{100, 100, 100});
    // Items 5, 6 and 7 all pick colour 0; 12 picks colour 3, beyond the image's three colours.
    const statusT st = roiColorDialogWith(&img, dialogPassScript({
        [](dialogT&) { return item(5); },
        [](dialogT&) { return item(7); },
        [](dialogT&) { return item(12); },
        [](dialogT&) { return item(1); },
    }));
    EXPECT_EQ(st, 0);
    ASSERT_EQ(img.roiColors.size(), 4u);
    EXPECT_EQ(img.roiColors[0], picked);
    EXPECT_EQ(img.roiColors[1], (RGBColor{100, 100, 100}));
    EXPECT_EQ(img.roiColors[3], picked);
    // The picker started from the colour shown: the image's, then the first pick, then red.
    ASSERT_EQ(picker.offered.size(), 3u);
    EXPECT_EQ(picker.offered[0], (RGBColor{100, 100, 100}));
    EXPECT_EQ(picker.offered[1], picked);
    EXPECT_EQ(picker.offered[2], (RGBColor{61440, 0, 0}));
}

TEST(RoiColorDialog, DefaultsThenCancelLeaveTheImageAndDefaultShowsExactlyTwenty)
{
    DefaultTableGuard table;
    RoiColourPickerGuard picker(RGBColor{9, 9, 9});
    RoiColorTestImage img;
    img.roiColors.assign(25, RGBColor{7, 7, 7});
    const std::vector<RGBColor> before = img.roiColors;
    EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[](dialogT&) { return item(46); },
                                                         [](dialogT&) { return item(2); }})),
              kErrCancel);
    EXPECT_EQ(img.roiColors, before);
    // OK after "default": the image holds the 20 default colours.
    EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[](dialogT&) { return item(46); },
                                                         [](dialogT&) { return item(1); }})),
              0);
    ASSERT_EQ(img.roiColors.size(), 20u);
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(img.roiColors[k], globalRoiColorTable()[k]) << k;
}

TEST(RoiColorDialog, MakingTheColoursTheDefaultHoldsEvenAfterCancel)
{
    DefaultTableGuard table;
    RoiColourPickerGuard picker(RGBColor{4, 5, 6});
    RoiColorTestImage img;
    img.roiColors.assign(2, RGBColor{11, 12, 13});
    const std::vector<RGBColor> oldDefault = globalRoiColorTable();
    EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[](dialogT&) { return item(8); },
                                                         [](dialogT&) { return item(45); },
                                                         [](dialogT&) { return item(2); }})),
              kErrCancel);
    EXPECT_EQ(img.roiColors, std::vector<RGBColor>(2, RGBColor{11, 12, 13}));
    ASSERT_EQ(globalRoiColorTable().size(), oldDefault.size());
    EXPECT_EQ(globalRoiColorTable()[0], (RGBColor{11, 12, 13}));
    EXPECT_EQ(globalRoiColorTable()[1], (RGBColor{4, 5, 6}));
    for (size_t k = 2; k < oldDefault.size(); ++k)
        EXPECT_EQ(globalRoiColorTable()[k], oldDefault[k]) << k;
    // A new image takes the new default.
    RoiColorTestImage later;
    EXPECT_EQ(later.roiColors[1], (RGBColor{4, 5, 6}));
}

TEST(RoiColorDialog, NoImageIsRefused)
{
    EXPECT_EQ(roiColorDialogWith(nullptr, dialogPassScript({})), kErrGeneral);
}

// The dialog came up as a window of its own wherever the window layer put it, rather than
// hanging from the image's window as the image's other option sheets do; ended, it leaves the
// image window taking input again.
TEST(RoiColorDialog, HangsAsASheetFromTheImageWindow)
{
    DefaultTableGuard table;
    WindowNS imageWindow(QRectF(100, 100, 400, 300), WindowNS::Titled);
    imageWindow.makeKeyAndOrderFront();
    RoiColorTestImage img;
    img.roiColors.assign(2, RGBColor{100, 100, 100});
    bool sheet = false, onImage = false;
    EXPECT_EQ(roiColorDialogWith(&img, dialogPassScript({[&](dialogT& d) {
                                     sheet = d.window() && d.window()->isSheet();
                                     onImage = d.window() && d.window()->sheetParent() == &imageWindow;
                                     return item(2);
                                 }}),
                                 &imageWindow),
              kErrCancel);
    EXPECT_TRUE(sheet);
    EXPECT_TRUE(onImage);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_EQ(img.roiColors, std::vector<RGBColor>(2, RGBColor{100, 100, 100}));
}
