// The line-scan indicator on a sequence's reference image: its shared colour and thickness
// preferences with their defaults, the dialog's Cancel putting both back, its place on the scan
// line at the reference image's binning, that it cannot be moved, and its contextual-menu item as
// the view collects it (the grid's item too, now that the view asks every tool under the mouse).

#include "sequence/core/view/BioImageShowGrid.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/LineScanKnob.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/sequence/core/view/dialogPassScript.h"
#include "ui/dialogT.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKnobColourPref = QStringLiteral("knobForLinescanParent_color");
const QString kKnobThickPref = QStringLiteral("knobForLinescanParent_lineThick");

struct KnobPrefReset {
    KnobPrefReset() { clear(); }
    ~KnobPrefReset() { clear(); }
    static void clear()
    {
        Pref(kKnobColourPref).setValue(QVariant());
        Pref(kKnobThickPref).setValue(QVariant());
    }
};

struct KnobPickerGuard {
    std::function<bool(const QString&, QColor*)> saved = imageColourPicker();
    explicit KnobPickerGuard(QColor pick)
    {
        imageColourPicker() = [pick](const QString&, QColor* c) {
            *c = pick;
            return true;
        };
    }
    ~KnobPickerGuard() { imageColourPicker() = saved; }
};

// A line-scan sequence whose reference image is a w x h (binned) picture at `bin` x `bin`.
struct LineScanPair {
    SeqImageOffline seq;
    SeqImageOffline::RefImage* ref = nullptr;
    LineScanPair(int w, int h, int bin)
    {
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 8, 64, 1, 1, 1, nullptr, nullptr, 0), 0);
        seq.ratio.f0mode = 2;
        ref = seq.referenceImage();
        EXPECT_EQ(ref->setupNewImage(vec2<int>(bin, bin), 1, w, h, 1, 1, 1, nullptr, nullptr, 0), 0);
    }
};

void showKnobView(BioImageView& view)
{
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 200);
    view.show();
    view.setMagnification(100);
}

}  // namespace

TEST(LineScanKnob, FirstIndicatorStoresAndUsesTheDefaults)
{
    KnobPrefReset prefs;
    LineScanKnob knob(nullptr);
    const QColor c = knob.knobColor;
    EXPECT_DOUBLE_EQ(c.redF(), 1.0);
    EXPECT_NEAR(c.greenF(), 39168.0 / 65535.0, 1e-6);
    EXPECT_DOUBLE_EQ(c.blueF(), 1.0);
    EXPECT_NEAR(c.alphaF(), 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(knob.lineWidth, 1.0);
    // Both defaults are now in the preferences.
    const std::optional<QColor> stored = colorFromPrefValue(Pref(kKnobColourPref).value());
    ASSERT_TRUE(stored.has_value());
    EXPECT_NEAR(stored->greenF(), 39168.0 / 65535.0, 1e-6);
    EXPECT_DOUBLE_EQ(Pref(kKnobThickPref).value().toDouble(), 1.0);
}

TEST(LineScanKnob, CancelAfterChangingColourAndThicknessPutsBothBack)
{
    KnobPrefReset prefs;
    KnobPickerGuard picker(QColor(10, 200, 30));
    LineScanKnob knob(nullptr);
    const bool ok = knob.colorAndThickness(dialogPassScript({
        [](dialogT&) { return int64_t(3); },   // the colour button: the picker's colour is stored
        [](dialogT& d) {
            d.setString(4, QStringLiteral("7.5"));
            return int64_t(4);
        },
        [](dialogT&) {
            // The preferences follow the controls while the dialog is open.
            EXPECT_DOUBLE_EQ(LineScanKnob::lineWidthPreference(), 7.5);
            EXPECT_EQ(LineScanKnob::colorPreference().green(), 200);
            return int64_t(2);
        },
    }));
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(LineScanKnob::lineWidthPreference(), 1.0);
    EXPECT_NEAR(LineScanKnob::colorPreference().greenF(), 39168.0 / 65535.0, 1e-6);
}

TEST(LineScanKnob, OkKeepsTheNewSettingsForEveryIndicatorAtItsNextDrawing)
{
    KnobPrefReset prefs;
    KnobPickerGuard picker(QColor(0, 0, 255));
    LineScanKnob a(nullptr), b(nullptr);
    const double limits[][2] = {{250, 100}, {0.01, 0.1}, {3, 3}};
    for (const auto& l : limits) {
        EXPECT_TRUE(a.colorAndThickness(dialogPassScript({
            [](dialogT&) { return int64_t(3); },
            [&](dialogT& d) {
                d.setStringf(4, "%g", l[0]);
                return int64_t(1);
            },
        })));
        EXPECT_DOUBLE_EQ(LineScanKnob::lineWidthPreference(), l[1]) << l[0];
    }
    QImage canvas(10, 10, QImage::Format_ARGB32);
    QPainter p(&canvas);
    b.drawInImage(p, vec2<double>(0, 0));
    EXPECT_EQ(b.knobColor, QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(b.lineWidth, 3);
}

TEST(KnobForLinescanParent, LiesOnTheScanLineAtTheReferenceBinningAndCannotBeMoved)
{
    KnobPrefReset prefs;
    LineScanPair pair(50, 40, 2);
    // The scan line in the sequence's binned pixels; odd ends show the whole-pixel division.
    const int32_t line[4] = {11, 7, 41, 30};
    std::copy(std::begin(line), std::end(line), pair.seq.ratio.scanLine);
    BioImageView view(pair.ref);
    showKnobView(view);
    std::unique_ptr<KnobForLinescanParent> knob = makeLineScanKnob(pair.ref, &view);
    ASSERT_TRUE(knob);
    EXPECT_FALSE(knob->showCircles);
    const vec2<vec2<double>> at = knob->binnedPos();
    EXPECT_EQ(at.x, vec2<double>(5, 3));
    EXPECT_EQ(at.y, vec2<double>(20, 15));
    // Over the line the menu cursor shows; a press, drag and release there are not taken.
    const vec2<double> mid(12.5, 9);
    EXPECT_NE(knob->testMouse(mid), 0);
    EXPECT_TRUE(knob->mouseMovedInImage(mid));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(knob->mouseDownInImage(mid));
    EXPECT_FALSE(knob->mouseDraggedInImage(vec2<double>(10, 10)));
    EXPECT_FALSE(knob->mouseUpInImage());
    EXPECT_EQ(knob->binnedPos().x, vec2<double>(5, 3));
    EXPECT_EQ(knob->binnedPos().y, vec2<double>(20, 15));
    // Away from it the cursor goes back.
    EXPECT_FALSE(knob->mouseMovedInImage(vec2<double>(40, 2)));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(KnobForLinescanParent, OnlyALineBandSequenceGetsOne)
{
    LineScanPair pair(20, 20, 1);
    BioImageView view(pair.ref);
    for (const auto& [mode, made] : {std::pair<int32_t, bool>{0, false}, {1, false}, {2, true}, {3, false}}) {
        pair.seq.ratio.f0mode = mode;
        EXPECT_EQ(bool(makeLineScanKnob(pair.ref, &view)), made) << mode;
    }
    EXPECT_FALSE(makeLineScanKnob(nullptr, &view));
    EXPECT_FALSE(makeLineScanKnob(pair.ref, nullptr));
}

TEST(KnobForLinescanParent, ContextMenuOverTheLineOffersOnlyItsItem)
{
    KnobPrefReset prefs;
    LineScanPair pair(60, 60, 1);
    const int32_t line[4] = {10, 10, 50, 10};
    std::copy(std::begin(line), std::end(line), pair.seq.ratio.scanLine);
    BioImageView view(pair.ref);
    showKnobView(view);
    std::unique_ptr<KnobForLinescanParent> knob = makeLineScanKnob(pair.ref, &view);
    QMenu menu;
    menu.addAction(QStringLiteral("something else"));
    ASSERT_TRUE(view.adjustContextualMenu(&menu, vec2<double>(30, 10)));
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("color and thickness of linescan indicator..."));
    QMenu away;
    EXPECT_FALSE(view.adjustContextualMenu(&away, vec2<double>(30, 40)));
    EXPECT_TRUE(away.actions().isEmpty());
}

TEST(BioImageView, ContextMenuOverTheGridOffersTheGridItem)
{
    // The grid's item reaches the menu through the view's collection of tools under the mouse.
    for (const char* k : {"BioImageShowGrid_ColN", "BioImageShowGrid_RowN", "BioImageShowGrid_Interval"})
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    LineScanPair pair(200, 200, 1);
    BioImageView view(pair.ref);
    showKnobView(view);
    BioImageShowGrid grid(&view);
    ASSERT_FALSE(grid.dots().empty());
    const vec2<double> dot = grid.dots().front();
    ASSERT_NE(grid.testMouse(dot), 0);
    QMenu menu;
    ASSERT_TRUE(view.adjustContextualMenu(&menu, dot));
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_TRUE(menu.actions()[0]->text().startsWith(QStringLiteral("Grid ("))) << menu.actions()[0]->text().toStdString();
}
