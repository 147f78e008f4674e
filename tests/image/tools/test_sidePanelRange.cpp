// The side panel's colour-table belt and range dialog on the current image's record: dragging
// a display limit, the histogram strip beside the belt, and the typed range of
// "DialogInputDispMinMax" reached through the range buttons.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/tools/ColorLutEditorDialog.h"
#include "core/pref.h"
#include "image/tools/DispMinMaxDialog.h"
#include "image/core/ImageBase.h"
#include "ui/dialogT.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> makeRangeImage(int type)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    auto fill = [type](SeqImageOnDisk* im) -> statusT {
        for (int i = 0; i < 24; ++i) {
            if (type == 6)
                static_cast<float*>(im->rawDataPtr(0, 0, 0))[i] = float(i) / 1000.0f;
            else
                static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0))[i] = uint16_t(10 * i);
        }
        return 0;
    };
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, 6, 4, 1, 1, 1, fill, nullptr, 0), 0);
    return img;
}

struct SidePanelRangeTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
    void TearDown() override
    {
        panel().dialogPass = nullptr;
        panel().questionPass = nullptr;
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static void click(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        ASSERT_NE(b, nullptr) << tag;
        b->click();
    }
    static QString title(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        return b ? b->text() : QString();
    }
    static void setRecord(SeqImageOffline& img, double dmin, double dmax, double lmin, double lmax)
    {
        DispLutRecord& r = *img.curDispRecord;
        r.dispMin = dmin;
        r.dispMax = dmax;
        r.lutMin = lmin;
        r.lutMax = lmax;
        r.inverted = false;
    }
};

TEST(DispRangeDecimals, FollowTheSpanOfTheRange)
{
    struct Case {
        double a, b;
        int digits, decimals;
    } cases[] = {
        {0, 0.01, 3, 5}, {0, 255, 3, 0}, {0, 1, 3, 3},      {0, 0.5, 3, 3},  {10, 10, 3, 3},
        {0, 1e-16, 3, 3}, {0, 2000, 3, 0}, {5, 4.9, 3, 4}, {0, 1e300, 3, 0}, {0, 0.011, 2, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dispRangeDecimals(c.a, c.b, c.digits), c.decimals) << c.a << " " << c.b;
        EXPECT_EQ(dispRangeDecimals(c.b, c.a, c.digits), c.decimals) << "reversed " << c.a << " " << c.b;
    }
    EXPECT_EQ(dispRangeFormat(0, 0.01, 3), QStringLiteral("%.5f"));
    EXPECT_EQ(dispRangeDecimals(0, std::nan(""), 3), 0);
}

// The dialog through the range buttons: each step of the script fills fields and answers a hit.
struct DialogStep {
    std::vector<std::pair<int64_t, const char*>> fields;
    int64_t hit;
};

struct DialogCase {
    const char* name;
    std::vector<DialogStep> steps;
    double dispMin, dispMax, lutMin, lutMax;
    bool inverted;
};

TEST_F(SidePanelRangeTest, RangeDialogStoresTheTypedRangeKeptInOrder)
{
    const DialogCase cases[] = {
        {"typed", {{{{7, "100"}, {5, "900"}, {11, "50"}, {9, "1000"}}, 1}}, 100, 900, 50, 1000, false},
        // A bar range upside down becomes min .. min + 1, widened to the display range.
        {"bar upside down", {{{{7, "100"}, {5, "900"}, {11, "500"}, {9, "20"}}, 1}}, 100, 900, 100, 900, false},
        {"bar empty", {{{{7, "100"}, {5, "900"}, {11, ""}, {9, ""}}, 1}}, 100, 900, 0, 900, false},
        {"display reversed", {{{{7, "900"}, {5, "100"}, {11, "0"}, {9, "1000"}}, 1}}, 100, 900, 0, 1000, true},
        {"swap", {{{{7, "100"}, {5, "900"}, {11, "0"}, {9, "1000"}}, 3}, {{}, 1}}, 100, 900, 0, 1000, true},
        // The data range of the last render (0 .. 230) fills all four fields.
        {"data range", {{{}, 12}, {{}, 1}}, 0, 230, 0, 230, false},
        // The type range is for float images only: an integer image keeps its fields.
        {"type range ignored", {{{}, 13}, {{}, 1}}, 10, 20, 0, 255, false},
        {"cancel", {{{{7, "100"}, {5, "900"}}, 2}}, 10, 20, 0, 255, false},
    };
    for (const DialogCase& c : cases) {
        auto img = makeRangeImage(2);
        panel().attach(img.get());
        setRecord(*img, 10, 20, 0, 255);
        img->curDispRecord->dataMin = 0;
        img->curDispRecord->dataMax = 230;
        img->paramsChanged = false;
        size_t step = 0;
        std::vector<QString> shownMin;
        panel().dialogPass = [&](dialogT& d) -> int64_t {
            shownMin.push_back(d.getString(7));
            if (step >= c.steps.size())
                return 2;
            const DialogStep& s = c.steps[step++];
            for (const auto& [tag, text] : s.fields)
                d.setString(tag, QString::fromLatin1(text));
            return s.hit;
        };
        click(13);
        const DispLutRecord& r = *img->curDispRecord;
        EXPECT_EQ(step, c.steps.size()) << c.name;
        EXPECT_EQ(r.dispMin, c.dispMin) << c.name;
        EXPECT_EQ(r.dispMax, c.dispMax) << c.name;
        EXPECT_EQ(r.lutMin, c.lutMin) << c.name;
        EXPECT_EQ(r.lutMax, c.lutMax) << c.name;
        EXPECT_EQ(r.inverted, c.inverted) << c.name;
        EXPECT_TRUE(img->paramsChanged) << c.name;
        ASSERT_FALSE(shownMin.empty());
        EXPECT_EQ(shownMin.front(), QStringLiteral("10")) << c.name;
        // The range buttons name what was stored.
        EXPECT_EQ(title(13), QString::asprintf("%.0f/%.0f", r.dispMin, r.lutMin)) << c.name;
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
}

TEST_F(SidePanelRangeTest, FloatRangeDialogShowsDecimalsOfTheSpanAndOffersTheTypeRange)
{
    auto img = makeRangeImage(6);
    panel().attach(img.get());
    setRecord(*img, 0.5, 0.51, 0, 1);
    std::vector<std::pair<QString, QString>> shown;
    int pass = 0;
    panel().dialogPass = [&](dialogT& d) -> int64_t {
        shown.emplace_back(d.getString(7), d.getString(11));
        return ++pass == 1 ? 13 : 1;
    };
    click(12);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, QStringLiteral("0.50000"));   // span 0.01: five decimals
    EXPECT_EQ(shown[0].second, QStringLiteral("0.000"));    // span 1: three
    const DispLutRecord& r = *img->curDispRecord;
    EXPECT_EQ(r.dispMin, ImageBaseDtype::minValue(6));
    EXPECT_EQ(r.dispMax, ImageBaseDtype::maxValue(6));
    EXPECT_EQ(r.lutMin, r.dispMin);
    EXPECT_EQ(r.lutMax, r.dispMax);
}

// A ratio display of an integer image colours ratios, reals such as 0.8 to 1.2: the range
// buttons and the dialog show them with decimals, and OK without an edit keeps the range. Shown
// as integers, OK put back 0 to 1 (and the buttons named 1/0 and 1/4).
TEST_F(SidePanelRangeTest, RegressionARatioRangeOfAnIntegerImageKeepsItsDecimals)
{
    struct Case {
        const char* name;
        int mode;
        std::vector<int64_t> hits;
        QString shownMin, shownMax, shownLutMin, shownLutMax;
        double dispMin, dispMax, lutMin, lutMax;
    } cases[] = {
        {"ratio, OK", dispModes::kRatio, {1}, "0.800", "1.200", "0.00", "4.00", 0.8, 1.2, 0, 4},
        {"ratio-intensity, OK", dispModes::kRatioIntensity, {1}, "0.800", "1.200", "0.00", "4.00", 0.8, 1.2, 0, 4},
        // The ratios are floats: the type range is the float type's.
        {"ratio, type range", dispModes::kRatio, {13, 1}, "0.800", "1.200", "0.00", "4.00",
         ImageBaseDtype::minValue(6), ImageBaseDtype::maxValue(6), ImageBaseDtype::minValue(6),
         ImageBaseDtype::maxValue(6)},
    };
    for (const Case& c : cases) {
        auto img = std::make_unique<SeqImageOffline>(2);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 24; ++i)
                    static_cast<uint16_t*>(im->rawDataPtr(0, ch, 0))[i] = uint16_t(ch == 0 ? 100 + i : 100);
            return 0;
        };
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 6, 4, 2, 1, 1, fill, nullptr, 0), 0) << c.name;
        img->ratio.ratioMode = 4;   // F1 / F2
        ASSERT_EQ(img->setDispMode(c.mode), 0) << c.name;
        ASSERT_EQ(img->curDispRecord - img->dispLut, dispModes::kRatioRecord) << c.name;
        panel().attach(img.get());
        setRecord(*img, 0.8, 1.2, 0, 4);
        size_t pass = 0;
        QStringList shown;
        panel().dialogPass = [&](dialogT& d) -> int64_t {
            if (pass == 0)
                shown = {d.getString(7), d.getString(5), d.getString(11), d.getString(9)};
            return pass < c.hits.size() ? c.hits[pass++] : 2;
        };
        click(12);
        EXPECT_EQ(pass, c.hits.size()) << c.name;
        EXPECT_EQ(shown.join(u' ').toStdString(),
                  QStringList({c.shownMin, c.shownMax, c.shownLutMin, c.shownLutMax}).join(u' ').toStdString())
            << c.name;
        const DispLutRecord& r = *img->curDispRecord;
        EXPECT_DOUBLE_EQ(r.dispMin, c.dispMin) << c.name;
        EXPECT_DOUBLE_EQ(r.dispMax, c.dispMax) << c.name;
        EXPECT_DOUBLE_EQ(r.lutMin, c.lutMin) << c.name;
        EXPECT_DOUBLE_EQ(r.lutMax, c.lutMax) << c.name;
        EXPECT_EQ(title(13).toStdString(), QString::asprintf("%.2f/%.2f", c.dispMin, c.lutMin).toStdString()) << c.name;
        EXPECT_EQ(title(12).toStdString(), QString::asprintf("%.2f/%.2f", c.dispMax, c.lutMax).toStdString()) << c.name;
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
}

// The range dialog opens beside the side panel once; moved by the user, it stays where it was put
// while its buttons are pressed. It went back beside the panel at every press (Swap, the ranges).
TEST_F(SidePanelRangeTest, TheRangeDialogStaysWhereItWasMovedWhileItsButtonsArePressed)
{
    auto img = makeRangeImage(2);
    panel().attach(img.get());
    setRecord(*img, 10, 20, 0, 255);
    auto dialogWindow = []() -> WindowNS* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* win = qobject_cast<WindowNS*>(top); win && win->isVisible() && win->title() == QStringLiteral("Display range"))
                return win;
        return nullptr;
    };
    auto press = [&](int64_t tag) {
        if (WindowNS* win = dialogWindow())
            for (auto* b : win->findChildren<QAbstractButton*>())
                if (QVControl::tagOf(b) == tag) {
                    b->click();
                    return true;
                }
        return false;
    };
    auto fieldText = [&](int64_t tag) {
        if (WindowNS* win = dialogWindow())
            for (auto* f : win->findChildren<QLineEdit*>())
                if (QVControl::tagOf(f) == tag)
                    return f->text();
        return QString();
    };
    // Only against a hang when the presses go astray.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { press(2); });
    guard.start(60000);
    // Timers run only inside the dialog's modal loop: a tick that sees the swapped fields runs in
    // the pass after the swap, where the dialog has been placed (or not) again.
    QRectF placed, moved, afterSwap;
    bool pressed = true;
    int stage = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        WindowNS* win = dialogWindow();
        if (!win)
            return;
        if (stage == 0) {
            placed = win->frame();
            // To the middle of the screen, where nothing keeps it from standing.
            const QScreen* screen = win->screen() ? win->screen() : QGuiApplication::primaryScreen();
            const QRectF area = geomNS::screenRectFromGlobal(QRectF(screen->availableGeometry()));
            QRectF target = placed;
            target.moveCenter(area.center());
            if (std::abs(target.x() - placed.x()) < 20)
                target.translate(40, 0);
            win->setFrame(target);
            moved = win->frame();
            pressed = press(3);
            stage = 1;
        } else if (stage == 1 && fieldText(7) == QStringLiteral("20")) {
            afterSwap = win->frame();
            pressed = pressed && press(2);
            stage = 2;
        }
    });
    poll.start(10);
    click(12);
    ASSERT_TRUE(pressed);
    ASSERT_NE(moved.topLeft(), placed.topLeft()) << "the window did not move";
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(afterSwap.topLeft(), moved.topLeft());
}

TEST_F(SidePanelRangeTest, DraggingTheMaximumBelowTheMinimumSwapsAndRetitles)
{
    auto img = makeRangeImage(2);
    panel().attach(img.get());
    setRecord(*img, 50, 200, 0, 255);
    img->paramsChanged = false;
    UtilPanelLutBelt& belt = panel().lutBelt();
    ASSERT_TRUE(belt.load());
    EXPECT_EQ(belt.lutRange.x, 0);
    EXPECT_EQ(belt.lutRange.y, 255);
    ASSERT_TRUE(belt.mouseDown(vec2<double>(5, belt.beltMaxY())));
    ASSERT_TRUE(belt.isMax);
    // 20 rows up the 256-row belt over 0 .. 255 is value 20 x 255 / 256, under the minimum.
    const double y = belt.beltFrame().maxY() - 20;
    belt.mouseDragged(vec2<double>(5, y));
    panel().lutDragStep();
    const DispLutRecord& r = *img->curDispRecord;
    EXPECT_DOUBLE_EQ(r.dispMin, 20 * 255.0 / 256.0);
    EXPECT_EQ(r.dispMax, 50);
    EXPECT_TRUE(r.inverted);
    EXPECT_TRUE(belt.isMin) << "the drag goes on with the other handle";
    EXPECT_TRUE(img->paramsChanged);
    EXPECT_EQ(title(13), QStringLiteral("20/0"));
    EXPECT_EQ(title(12), QStringLiteral("50/255"));
    belt.mouseUp();
    panel().lutDragDone();
    EXPECT_EQ(r.lutMin, 0);
    EXPECT_EQ(r.lutMax, 255);
}

TEST_F(SidePanelRangeTest, DraggingTheBarEndStoresTheBarRangeOnRelease)
{
    auto img = makeRangeImage(2);
    panel().attach(img.get());
    setRecord(*img, 50, 200, 0, 255);
    UtilPanelLutBelt& belt = panel().lutBelt();
    ASSERT_TRUE(belt.load());
    const rectT<double> f = belt.beltFrame();
    ASSERT_TRUE(belt.mouseDown(vec2<double>(5, f.minY())));
    ASSERT_TRUE(belt.isLutMax);
    // Up by 255 rows: the bar's top row (256 rows over 0 .. 255) goes to 256 + 255 rows.
    belt.mouseDragged(vec2<double>(5, f.minY() - 255));
    belt.mouseUp();
    panel().lutDragDone();
    EXPECT_EQ(img->curDispRecord->lutMax, 511);
    EXPECT_EQ(img->curDispRecord->dispMax, 200);
}

TEST_F(SidePanelRangeTest, BeltWithoutAnImageTakesNothing)
{
    panel().attach(nullptr);
    UtilPanelLutBelt& belt = panel().lutBelt();
    EXPECT_FALSE(belt.load());
    EXPECT_EQ(belt.setDispMax(10), 256);
    panel().lutDragStep();   // no image: nothing to note, no crash
}

TEST_F(SidePanelRangeTest, EditLutItemRunsTheEditorAndTheNewTableJoinsThePopUp)
{
    Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{});
    auto img = makeRangeImage(2);
    panel().attach(img.get());
    auto* popUp = qobject_cast<QComboBox*>(panel().viewWithTag(14));
    ASSERT_NE(popUp, nullptr);
    const int editItem = popUp->findData(QVariant::fromValue(UtilPanelControls::kEditLutItem));
    ASSERT_GE(editItem, 0);
    EXPECT_EQ(popUp->itemText(editItem), QStringLiteral("edit LUT.."));
    int step = 0;
    int questions = 0;
    panel().questionPass = [&](const QString&) -> statusT { ++questions; return 257; };
    panel().dialogPass = [&](dialogT& d) -> int64_t {
        switch (step++) {
        case 0:
            d.setString(editClut::kIndex, QStringLiteral("7321"));
            d.setString(editClut::kName, QStringLiteral("my table"));
            return editClut::kIndex;
        case 1:
            EXPECT_EQ(d.getString(editClut::kCategory), QStringLiteral("not registered"));
            return 1;   // unstored changes: the question is answered Cancel, the editor stays
        case 2: return editClut::kPutToUser;
        case 3:
            EXPECT_EQ(d.getString(editClut::kCategory), QStringLiteral("user pref"));
            return 1;
        default: return 2;
        }
    };
    popUp->setCurrentIndex(editItem);
    Q_EMIT popUp->activated(editItem);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(questions, 1);
    const ColorLutList user = ColorLut::lutsUserPref();
    ASSERT_EQ(user.size(), 1);
    EXPECT_EQ(user[0]->index, 7321);
    EXPECT_EQ(user[0]->name, QStringLiteral("my table"));
    EXPECT_GE(popUp->findData(QVariant::fromValue(int64_t(7321))), 0) << "the pop-up lists the new table";
    panel().questionPass = nullptr;
    Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{});
}

TEST(LutHistogramStrip, LinesScaleToTheLargestBinBesideTheBelt)
{
    std::vector<int> counts(256, 0);
    counts[0] = 10;
    counts[3] = 5;
    counts[255] = 1;
    const rectT<double> frame(0, 10, 15, 256);
    const std::vector<LutHistogramLine> lines = lutHistogramLines(counts.data(), 256, frame);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].x, frame.maxX() + 1);
    EXPECT_EQ(lines[0].y, frame.maxY());
    EXPECT_DOUBLE_EQ(lines[0].length, 19.0);
    EXPECT_EQ(lines[1].y, frame.maxY() - 3);
    EXPECT_DOUBLE_EQ(lines[1].length, 9.5);
    EXPECT_EQ(lines[2].y, frame.maxY() - 255);
    EXPECT_DOUBLE_EQ(lines[2].length, 1.9);
    // An empty histogram (largest bin 0) draws nothing, as do no bins.
    EXPECT_TRUE(lutHistogramLines(std::vector<int>(256, 0).data(), 256, frame).empty());
    EXPECT_TRUE(lutHistogramLines(nullptr, 0, frame).empty());
}

} // namespace

// Regression: a file's own colour tables are numbered -1, -2, ... (one per channel, as LSM and
// Fluoview files bring them), the numbers the pop-up once used for its separators and its
// "edit LUT.." item: the first table showed as a separator and choosing the second opened the
// editor. Both are items like any other now, and choosing one draws with it.
TEST_F(SidePanelRangeTest, AFilesOwnTablesAreChosenFromThePopUpLikeAnyOther)
{
    auto img = makeRangeImage(2);
    for (int16_t index : {int16_t(-1), int16_t(-2)}) {
        auto lut = std::make_shared<ColorLut>(QStringLiteral("own %1").arg(-index), index);
        std::vector<ColorLut::Entry> ramp(256);
        for (int i = 0; i < 256; ++i)
            ramp[size_t(i)] = ColorLut::Entry(uint16_t(index == -1 ? i * 257 : 0), uint16_t(index == -2 ? i * 257 : 0), 0);
        lut->setRgbs(ramp.data(), 256);
        img->ownLuts.append(lut);
    }
    img->curDispRecord->lutID = -1;
    panel().attach(img.get());
    auto* popUp = qobject_cast<QComboBox*>(panel().viewWithTag(14));
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->currentData().toLongLong(), -1) << "the table in force is the selected item";
    int edits = 0;
    panel().dialogPass = [&](dialogT&) -> int64_t {
        ++edits;
        return 2;
    };
    for (int64_t index : {int64_t(-2), int64_t(-1)}) {
        const int item = popUp->findData(QVariant::fromValue(index));
        ASSERT_GE(item, 0) << index;
        EXPECT_TRUE(popUp->itemText(item).endsWith(QStringLiteral("own %1").arg(-index))) << index;
        popUp->setCurrentIndex(item);
        Q_EMIT popUp->activated(item);
        EXPECT_EQ(img->curDispRecord->lutID, index);
        EXPECT_EQ(popUp->currentData().toLongLong(), index);
    }
    EXPECT_EQ(edits, 0) << "choosing an own table opens no editor";
}
