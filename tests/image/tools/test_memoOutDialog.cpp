// The memo output options dialog: the global information-text record it shows and stores.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageMemoOutDialog.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "image/core/memoOut.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Plays a script of passes: each step may change controls and answers the item that ended it
// (Cancel once the script has run out).
struct Script {
    std::vector<std::function<int64_t(dialogT&)>> steps;
    size_t at = 0;
    int64_t operator()(dialogT& d) { return at < steps.size() ? steps[at++](d) : 2; }
};

bool sameRecord(const MemoOutOption& a, const MemoOutOption& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool enabled(dialogT& d, int64_t tag)
{
    QWidget* w = d.viewWithTag(tag);
    return w && w->isEnabled();
}

// The check box tags and the record offset of the flag each one shows.
constexpr struct {
    int64_t tag;
    size_t offset;
} kBoxes[] = {{5, 4},   {6, 5},   {7, 6},   {8, 7},   {9, 8},   {10, 9},  {11, 10}, {12, 11}, {13, 12}, {14, 13},
              {15, 14}, {26, 15}, {16, 16}, {17, 17}, {27, 18}, {18, 19}, {19, 20}, {29, 21}, {20, 22}, {28, 23}};

uint8_t& flagAt(MemoOutOption& o, size_t offset) { return reinterpret_cast<uint8_t*>(&o)[offset]; }

struct MemoOutDialogTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        saved = globalMemoOutOption();
    }
    void TearDown() override { globalMemoOutOption() = saved; }
    MemoOutOption saved;
};

} // namespace

TEST_F(MemoOutDialogTest, BoxesShowTheRecordAndOkStoresThem)
{
    MemoOutOption& g = globalMemoOutOption();
    g = MemoOutOption();
    // Every other box off, so that a box wired to the wrong flag shows.
    for (size_t i = 0; i < std::size(kBoxes); ++i)
        flagAt(g, kBoxes[i].offset) = i % 2 == 0 ? 0 : 1;
    g.delimiter = 2;
    Script s;
    s.steps.push_back([](dialogT& d) {
        for (size_t i = 0; i < std::size(kBoxes); ++i)
            EXPECT_EQ(d.isControlOn(kBoxes[i].tag), i % 2 == 1) << "tag " << kBoxes[i].tag;
        EXPECT_TRUE(d.isControlOn(21));   // tab
        EXPECT_FALSE(d.isControlOn(23));
        EXPECT_FALSE(d.isControlOn(24));
        EXPECT_FALSE(d.isControlOn(4));
        // Flip every box.
        for (const auto& b : kBoxes)
            d.turnControl(b.tag, !d.isControlOn(b.tag), true);
        return int64_t(24);   // space
    });
    s.steps.push_back([](dialogT& d) {
        EXPECT_TRUE(d.isControlOn(24));
        EXPECT_FALSE(d.isControlOn(21));
        return int64_t(1);
    });
    EXPECT_EQ(memoOutDialogWith(std::ref(s)), 0);
    for (size_t i = 0; i < std::size(kBoxes); ++i)
        EXPECT_EQ(flagAt(g, kBoxes[i].offset), i % 2 == 0 ? 1 : 0) << "tag " << kBoxes[i].tag;
    EXPECT_EQ(g.delimiter, 1);
}

TEST_F(MemoOutDialogTest, EachRadioButtonChoosesItsSeparator)
{
    const struct {
        int64_t tag;
        int32_t code;
    } cases[] = {{23, 0}, {24, 1}, {21, 2}, {4, 3}};
    for (const auto& k : cases) {
        globalMemoOutOption().delimiter = 7;
        Script s;
        const int64_t tag = k.tag;
        s.steps = {[tag](dialogT&) { return tag; },
                   [tag](dialogT& d) {
                       for (int64_t r : {23, 24, 21, 4})
                           EXPECT_EQ(d.isControlOn(r), r == tag) << r;
                       return int64_t(1);
                   }};
        EXPECT_EQ(memoOutDialogWith(std::ref(s)), 0);
        EXPECT_EQ(globalMemoOutOption().delimiter, k.code) << k.tag;
    }
}

TEST_F(MemoOutDialogTest, CancelLeavesTheRecordAlone)
{
    MemoOutOption& g = globalMemoOutOption();
    g = MemoOutOption();
    g.delimiter = 3;
    g.withDate = 0;
    const MemoOutOption before = g;
    Script s;
    s.steps = {[](dialogT& d) {
                   d.turnControl(5, false, true);
                   d.turnControl(29, true, true);
                   return int64_t(5);
               },
               [](dialogT&) { return int64_t(23); }, [](dialogT&) { return int64_t(2); }};
    EXPECT_EQ(memoOutDialogWith(std::ref(s)), 257);
    EXPECT_TRUE(sameRecord(g, before));
}

TEST_F(MemoOutDialogTest, AcquisitionBoxesTurnEachOtherOff)
{
    MemoOutOption& g = globalMemoOutOption();
    g = MemoOutOption();
    g.acquisition = 0;
    g.acquisitionVariant = 1;
    Script s;
    s.steps.push_back([](dialogT& d) {
        // 19 off: 29 keeps its state but cannot be used.
        EXPECT_FALSE(d.isControlOn(19));
        EXPECT_TRUE(d.isControlOn(29));
        EXPECT_FALSE(enabled(d, 29));
        d.turnControl(19, true, true);   // the user turns 19 on
        return int64_t(19);
    });
    s.steps.push_back([](dialogT& d) {
        EXPECT_TRUE(enabled(d, 29));
        EXPECT_FALSE(d.isControlOn(29));   // turned off with 19
        d.turnControl(29, true, true);   // the user turns 29 on
        return int64_t(29);
    });
    s.steps.push_back([](dialogT& d) {
        EXPECT_FALSE(d.isControlOn(19));   // turned off with 29
        EXPECT_TRUE(d.isControlOn(29));    // keeps its own state
        EXPECT_FALSE(enabled(d, 29));
        return int64_t(1);
    });
    EXPECT_EQ(memoOutDialogWith(std::ref(s)), 0);
    EXPECT_EQ(g.acquisition, 0);
    EXPECT_EQ(g.acquisitionVariant, 1);
}

TEST_F(MemoOutDialogTest, UnlistedSeparatorAndWithDateSurviveOk)
{
    MemoOutOption& g = globalMemoOutOption();
    g = MemoOutOption();
    g.delimiter = 7;
    for (uint8_t withDate : {uint8_t(0), uint8_t(1)}) {
        g.withDate = withDate;
        Script s;
        s.steps = {[](dialogT& d) {
                       for (int64_t r : {23, 24, 21, 4})
                           EXPECT_FALSE(d.isControlOn(r)) << r;
                       d.turnControl(6, false, true);
                       return int64_t(6);
                   },
                   [](dialogT& d) {
                       for (int64_t r : {23, 24, 21, 4})
                           EXPECT_FALSE(d.isControlOn(r)) << r;
                       return int64_t(1);
                   }};
        EXPECT_EQ(memoOutDialogWith(std::ref(s)), 0);
        EXPECT_EQ(g.delimiter, 7);
        EXPECT_EQ(g.withDate, withDate);
        EXPECT_EQ(g.recordingTime, 0);
        g.recordingTime = 1;
    }
}

TEST_F(MemoOutDialogTest, ModalLoopEndsWithTheClickedButtons)
{
    // Through the window layer's own loop: a click on a box ends one pass, OK ends the dialog.
    MemoOutOption& g = globalMemoOutOption();
    g = MemoOutOption();
    auto click = [](int64_t tag) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<WindowNS*>(top);
            if (!win || !win->isVisible() || win->title() != QStringLiteral("Image note format"))
                continue;
            for (auto* b : win->findChildren<QAbstractButton*>())
                if (QVControl::tagOf(b) == tag) {
                    b->click();
                    return true;
                }
        }
        return false;
    };
    // Only against a hang when the clicks go astray: Cancel ends the dialog then.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { click(2); });
    guard.start(60000);
    bool clickedBox = false, clickedOk = false;
    QTimer::singleShot(0, [&] {
        clickedBox = click(9);
        QTimer::singleShot(0, [&] { clickedOk = click(1); });
    });
    BioImage::memoOutDialog();
    EXPECT_TRUE(clickedBox);
    EXPECT_TRUE(clickedOk);
    EXPECT_EQ(g.pixelType, 0);
    EXPECT_EQ(g.dataId, 1);
}
