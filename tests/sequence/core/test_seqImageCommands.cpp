// The sequence window's commands and keys: the ROI clipboard, the paste commands, notifications
// to the plots, the blink tick, ROI selection by key and the Delete key.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"

#include <cstring>
#include <vector>

namespace {

struct Sent {
    int64_t code, a;
};

// Counts redraws of its view.
struct CountingImage : SeqImageOffline {
    int redraws = 0;
    void markViewForRedraw() override { ++redraws; }
};

struct SeqImageCommandsTest : ::testing::Test {
    SeqImage::Hooks savedHooks;
    SeqPlotOptions savedOptions;
    std::vector<Sent> sent;
    std::vector<int64_t> options;
    void SetUp() override
    {
        savedHooks = SeqImage::hooks();
        savedOptions = seqPlotOptions();
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t a, int64_t, int64_t, bool) {
            sent.push_back({code, a});
        };
        SeqImage::hooks().optionMenu = [this](SeqImage*, int64_t tag) {
            options.push_back(tag);
            return true;
        };
        copiedImageSettings().hasParam = false;
        copiedImageSettings().rois.setCount(0);
    }
    void TearDown() override
    {
        SeqImage::hooks() = savedHooks;
        seqPlotOptions() = savedOptions;
        copiedImageSettings().hasParam = false;
        copiedImageSettings().rois.setCount(0);
        copiedImageSettings().activeRoi = -1;
    }
    bool sentCode(int64_t code) const
    {
        for (const Sent& s : sent)
            if (s.code == code)
                return true;
        return false;
    }
};

void addRois(SeqImage& image, int n)
{
    for (int i = 0; i < n; ++i)
        image.roiList.add(Roi(rectT<double>(10 * i, 0, 5, 5)));
}

} // namespace

TEST_F(SeqImageCommandsTest, ShiftArrowsStepTheActiveRoiAndWrap)
{
    struct Case {
        int rois;
        int32_t active;
        char16_t key;
        bool used;
        int32_t after;
    };
    const Case cases[] = {
        {3, 0, SeqImage::kRightArrowKey, true, 1}, {3, 2, SeqImage::kRightArrowKey, true, 0},
        {3, 0, SeqImage::kLeftArrowKey, true, 2},  {3, 1, SeqImage::kLeftArrowKey, true, 0},
        {1, 0, SeqImage::kRightArrowKey, false, 0},   // a single ROI
        {3, -1, SeqImage::kRightArrowKey, false, -1}, // none active
        {3, 1, u'x', false, 1},                        // another key
    };
    for (const Case& c : cases) {
        CountingImage image;
        addRois(image, c.rois);
        image.activeRoi = c.active;
        sent.clear();
        EXPECT_EQ(image.keyDown(SeqImage::kShiftKey, c.key), c.used) << c.rois << " " << c.active;
        EXPECT_EQ(image.activeRoi, c.after);
        EXPECT_EQ(image.redraws, c.used ? 1 : 0);
        EXPECT_EQ(sentCode(SeqImage::kFrameDataChangedCommand), c.used);
    }
    // Without Shift the arrows belong to the image document.
    CountingImage image;
    addRois(image, 3);
    image.activeRoi = 0;
    EXPECT_FALSE(image.keyDown(0, SeqImage::kRightArrowKey));
    EXPECT_EQ(image.activeRoi, 0);
}

TEST_F(SeqImageCommandsTest, CommandKeysChooseOptionCommandsInEitherCase)
{
    SeqImageOffline image;
    for (char16_t k : {u'F', u'f', u'R', u'r', u'T', u't'})
        EXPECT_TRUE(image.keyDown(SeqImage::kCommandKey, k)) << char(k);
    EXPECT_EQ(options, (std::vector<int64_t>{4048, 4048, 4047, 4047, 4103, 4103}));
    EXPECT_FALSE(image.keyDown(SeqImage::kCommandKey, u'G'));
    EXPECT_EQ(options.size(), 6u);
}

TEST_F(SeqImageCommandsTest, CopyFillsTheClipboardAndEnablesThePasteCommands)
{
    SeqImageOffline empty;
    EXPECT_NE(empty.doMenuCommand(30038, 0, 0, nullptr), 0);   // nothing copied yet
    copiedImageSettings().rois.add(Roi(rectT<double>(1, 1, 1, 1)));
    copiedImageSettings().activeRoi = 0;
    EXPECT_EQ(empty.doMenuCommand(30031, 0, 0, nullptr), 0);
    // An image without ROIs empties the clipboard and has no active ROI.
    EXPECT_EQ(copiedImageSettings().rois.count(), 0);
    EXPECT_EQ(copiedImageSettings().activeRoi, -1);
    EXPECT_TRUE(copiedImageSettings().hasParam);
    EXPECT_EQ(empty.doMenuCommand(30038, 0, 0, nullptr), 0);
    EXPECT_EQ(empty.doMenuCommand(30040, 0, 0, nullptr), 0);

    SeqImageOffline source;
    addRois(source, 3);
    source.activeRoi = 2;
    source.pixelSizeUm = 0.125f;
    source.doMenuCommand(30031, 0, 0, nullptr);
    EXPECT_EQ(copiedImageSettings().rois.count(), 3);
    EXPECT_EQ(copiedImageSettings().activeRoi, 2);
    // The direct paste applies the stored choices.
    const PasteSpecialChoices saved = pasteSpecialChoices();
    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().setWord(PasteSpecialChoices::kRoiShapes, true);
    pasteSpecialChoices().setWord(PasteSpecialChoices::kPixelSize, true);
    SeqImageOffline target;
    EXPECT_EQ(target.doMenuCommand(30041, 0, 0, nullptr), 0);
    EXPECT_EQ(target.roiList.count(), 3);
    EXPECT_EQ(target.pixelSizeUm, 0.125f);
    pasteSpecialChoices() = saved;
    // The dialog goes through what the window layer installs.
    int dialogs = 0;
    SeqImage::hooks().pasteSpecialDialog = [&](SeqImage*, const uint8_t*) {
        ++dialogs;
        return statusT(257);
    };
    EXPECT_EQ(target.doMenuCommand(30039, 0, 0, nullptr), 257);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(SeqImageCommandsTest, BlinkTickRedrawsOnlyWithARoiToShowAndTellsThePlotsEachStep)
{
    struct Case {
        int rois;
        int32_t active, highlighted;
        bool flash, suppressed;
        int redraws;
        bool flashed;
    };
    const Case cases[] = {
        {3, -1, -1, true, false, 0, false}, {3, 1, -1, false, false, 1, false}, {3, -1, 0, true, false, 1, true},
        {3, 1, -1, true, true, 1, false},   {1, 0, -1, true, false, 1, false},
    };
    for (const Case& c : cases) {
        CountingImage image;
        addRois(image, c.rois);
        image.activeRoi = c.active;
        image.highlightedRoi = c.highlighted;
        image.blinkSuppressed = c.suppressed;
        seqPlotOptions().flashActiveRoi = c.flash;
        sent.clear();
        EXPECT_EQ(image.doMenuCommand(31035, 0, 0, nullptr), 0);
        EXPECT_EQ(image.redraws, c.redraws);
        // Every step reaches the plots (their selected events blink with it): 0 flashes the
        // active ROI, 1 leaves it alone.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, SeqImage::kFlashActiveRoiCommand);
        EXPECT_EQ(sent[0].a == 0, c.flashed);
    }
}

TEST_F(SeqImageCommandsTest, LinkedSweepNotificationsCompareTenCharactersWithoutCase)
{
    SeqImageOffline image;
    std::memcpy(image.stored.linkedAdDataId, "ab0001xyz9", 10);
    seqPlotOptions().showLinkedAd = true;
    SeqImage::hooks().linkedAdWindowOpen = [](SeqImage*) { return true; };
    QString sender;
    SeqImage::hooks().adWindowDataId = [&](int64_t) { return sender; };
    struct Case {
        const char* id;
        bool refreshed;
    };
    for (const Case& c : {Case{"AB0001XYZ9", true}, Case{"ab0001xyz9EXTRA", true}, Case{"ab0001xyz", false},
                          Case{"zz0001xyz9", false}}) {
        sender = QString::fromLatin1(c.id);
        sent.clear();
        EXPECT_EQ(image.doMenuCommand(31014, 1, 0, nullptr), 0);
        EXPECT_EQ(sentCode(SeqImage::kFrameDataChangedCommand), c.refreshed) << c.id;
    }
    seqPlotOptions().showLinkedAd = false;
    sent.clear();
    sender = "AB0001XYZ9";
    image.doMenuCommand(31015, 1, 0, nullptr);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SeqImageCommandsTest, DataChangedNotificationAndDelete)
{
    SeqImageOffline image;
    image.timeCoursesStale = false;
    image.doMenuCommand(31052, 0, 0, nullptr);
    EXPECT_FALSE(image.timeCoursesStale);
    EXPECT_TRUE(sentCode(31052));
    image.doMenuCommand(31052, 1, 0, nullptr);
    EXPECT_TRUE(image.timeCoursesStale);

    EXPECT_FALSE(image.deleteSelection());
    addRois(image, 3);
    image.activeRoi = 1;
    EXPECT_TRUE(image.deleteSelection());
    EXPECT_EQ(image.roiList.count(), 2);
    EXPECT_EQ(image.activeRoi, -1);
    EXPECT_EQ(image.roiList.elementAt(1)->elementAt(0)->bounds().o.x, 20.0);
    EXPECT_TRUE(image.headerNeedsSaving);
}

// The window layer's commands: each reaches its own step once with this image and answers that
// step's status; without the window layer the status ones answer 270 and the others do nothing.
TEST_F(SeqImageCommandsTest, WindowLayerCommandsReachTheirStepsAndAnswerTheirStatus)
{
    SeqImageOffline image;
    std::vector<std::pair<const char*, SeqImage*>> calls;
    auto record = [&](const char* what) {
        return [&calls, what](SeqImage* s) {
            calls.emplace_back(what, s);
            return statusT(257);   // a cancelled dialog is handed back unchanged
        };
    };
    SeqImage::hooks().exportToIgor = record("igor");
    SeqImage::hooks().exportToSpreadsheet = record("excel");
    SeqImage::hooks().pictureOptionsDialog = record("picture");
    SeqImage::hooks().arrangeChildWindows = [&](SeqImage* s) { calls.emplace_back("arrange", s); };
    SeqImage::hooks().copyToLayout = [&](SeqImage* s) { calls.emplace_back("layout", s); };
    int64_t sparseCode = 0, sparseArg = 0;
    SeqImage::hooks().sparsePixelCommand = [&](SeqImage* s, int64_t code, int64_t a, int64_t, int64_t*) {
        calls.emplace_back("sparse", s);
        sparseCode = code;
        sparseArg = a;
    };
    const struct {
        int64_t code;
        const char* step;
        statusT answer;
    } cases[] = {{30020, "igor", 257}, {30025, "excel", 257}, {30058, "picture", 257},
                 {30069, "layout", 0}, {31061, "sparse", 0}};
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(image.doMenuCommand(c.code, 7, 0, nullptr), c.answer) << c.code;
        ASSERT_EQ(calls.size(), 1u) << c.code;
        EXPECT_STREQ(calls[0].first, c.step);
        EXPECT_EQ(calls[0].second, &image);
    }
    EXPECT_EQ(sparseCode, 31061) << "the record goes on unchanged";
    EXPECT_EQ(sparseArg, 7);

    calls.clear();
    image.doMenuCommand(30001, 0, 0, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].first, "arrange");

    SeqImage::hooks() = savedHooks;
    for (const int64_t code : {30020, 30025, 30058})
        EXPECT_EQ(image.doMenuCommand(code, 0, 0, nullptr), 270) << code;
    EXPECT_EQ(image.doMenuCommand(30069, 0, 0, nullptr), 0);
    EXPECT_EQ(image.doMenuCommand(31061, 0, 0, nullptr), 0);
}

// The Copy Special validation hands back the submenu the window layer built, each time the same,
// and passes no address where the record carries no result word.
TEST_F(SeqImageCommandsTest, CopySpecialValidationHandsBackTheSubmenu)
{
    SeqImageOffline image;
    int built = 0;
    static int menu = 0;
    SeqImage::hooks().copySpecialMenu = [&] {
        ++built;
        return int64_t(reinterpret_cast<intptr_t>(&menu));
    };
    int64_t result = 0;
    EXPECT_EQ(image.doMenuCommand(30034, 0, 0, &result), 0);
    EXPECT_EQ(result, int64_t(reinterpret_cast<intptr_t>(&menu)));
    result = 0;
    EXPECT_EQ(image.doMenuCommand(30034, 0, 0, &result), 0);
    EXPECT_EQ(result, int64_t(reinterpret_cast<intptr_t>(&menu)));
    EXPECT_EQ(image.doMenuCommand(30034, 0, 0, nullptr), 0);
    EXPECT_EQ(built, 2);
}

// With dim pixels cut off, the ratio values and the ROI time courses depend on the first
// channel's display minimum: moving it told the plots nothing, which kept their old values.
TEST_F(SeqImageCommandsTest, DisplayMinimumUnderTheDimPixelCutOffLeftThePlotsStale)
{
    struct Case {
        bool cutOff;
        int record;          // the display record changed: 0 the first channel's, 1 the second's
        bool minimumMoves;
        bool told;
    } cases[] = {
        {true, 0, true, true}, {true, 0, false, false}, {false, 0, true, false}, {true, 1, true, false},
    };
    for (const Case& c : cases) {
        SeqImageOffline image;
        ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 2, 2, 1, nullptr, nullptr, 0), 0);
        image.ratio.cutoffDimmPixel = c.cutOff;
        image.curDispRecord = &image.dispLut[c.record];
        image.curDispRecord->dispMin = 100;
        image.curDispRecord->dispMax = 900;
        sent.clear();
        if (c.minimumMoves) {
            EXPECT_EQ(image.setDispMin(150), 0);
        } else {
            vec2<double> range(100, 800);
            EXPECT_EQ(image.setDispRange(range), 0);
        }
        EXPECT_EQ(sentCode(SeqImage::kFrameDataChangedCommand), c.told)
            << c.cutOff << " " << c.record << " " << c.minimumMoves;
    }
    // The range rule still holds: reversed bounds swap and toggle the inversion.
    SeqImageOffline image;
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    image.curDispRecord = &image.dispLut[0];
    const bool inverted = image.curDispRecord->inverted;
    vec2<double> reversed(100, 50);
    EXPECT_EQ(image.setDispRange(reversed), 256);
    EXPECT_EQ(image.curDispRecord->dispMin, 50);
    EXPECT_EQ(image.curDispRecord->dispMax, 100);
    EXPECT_NE(image.curDispRecord->inverted, inverted);
}
