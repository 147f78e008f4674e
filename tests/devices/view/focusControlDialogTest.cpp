// The focus control's window under the offscreen platform, over a simulated focus drive: the
// fields reach the model and show what it holds, the power fields and plot, the wheel.

#include "devices/view/FocusControlDialog.h"
#include "core/pref.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class FcvDrive : public FocusDrive {
public:
    float minValue() const override { return 0.0f; }
    float maxValue() const override { return 300.0f; }
    bool hasVariableExposure() const override { return true; }
};

struct FcvRig {
    FcvDrive drive;
    FocusControl model{nullptr};
    FcvRig()
    {
        for (const char* k : {"FocusControlExposeAdjustAlpha", "FocusControlExposeAdjustBeta",
                              "FocusControlExposeAdjustLambda", "FocusControlExposeAdjustFrom",
                              "FocusControlExposeAdjustTo"})
            Pref(QString::fromLatin1(k)).setValue(QVariant());
        FocusDrive::setShared(&drive);
        drive.connect();
    }
    ~FcvRig() { FocusDrive::setShared(nullptr); }
};

void typeInto(QWidget* w, const QString& text)
{
    if (auto* box = qobject_cast<QDoubleSpinBox*>(w)) {
        box->setValue(text.toDouble());
        Q_EMIT box->editingFinished();
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(text);
        Q_EMIT line->editingFinished();
    }
}

} // namespace

TEST(FocusControlDialogView, FieldsGoThroughTheModelAndShowItsAnswer)
{
    FcvRig rig;
    Pref(QStringLiteral("BioImageDialog_FocusControl_interval")).setValue(2.5);
    FocusControlDialog d(&rig.model, nullptr);
    EXPECT_TRUE(rig.model.windowOpen);
    EXPECT_TRUE(static_cast<QPushButton*>(d.control(1))->isChecked());
    EXPECT_TRUE(d.control(30)->isEnabled());
    EXPECT_EQ(static_cast<QDoubleSpinBox*>(d.control(11))->value(), 2.5);
    // The current height's range is the drive's.
    EXPECT_EQ(static_cast<QDoubleSpinBox*>(d.control(3))->maximum(), 300.0);

    typeInto(d.control(7), QStringLiteral("10"));
    EXPECT_EQ(rig.model.controls.end, 10.0);
    EXPECT_EQ(static_cast<QDoubleSpinBox*>(d.control(9))->value(), 4.0);

    static_cast<QCheckBox*>(d.control(21))->click();
    EXPECT_TRUE(rig.model.controls.withSequence);
    EXPECT_EQ(rig.model.prepareFocusSeries(FocusControl::SeriesImage::Sequence, 0).slices, 4);

    // The power fields: α, λ and the levels, then the fit from the start level.
    typeInto(d.control(53), QStringLiteral("10"));
    typeInto(d.control(52), QStringLiteral("%1").arg(10.0 + 20.0 * std::exp(0.1), 0, 'g', 12));
    typeInto(d.control(51), QStringLiteral("30"));
    EXPECT_NEAR(ExposeAdjust::lambda(), 100.0, 1e-3);
    EXPECT_NEAR(static_cast<QLineEdit*>(d.control(55))->text().toDouble(), 100.0, 1e-3);
    // A field holding no number stores nothing.
    typeInto(d.control(55), QStringLiteral("abc"));
    EXPECT_NEAR(ExposeAdjust::lambda(), 100.0, 1e-3);

    d.resize(400, 600);
    d.show();
    QApplication::processEvents();
    ASSERT_FALSE(d.powerPlot()->grab().isNull());
    graph::Graph* g = d.powerPlot()->graph();
    ASSERT_GE(g->plots.count(), 1);
    auto* curve = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0));
    ASSERT_TRUE(curve && curve->yData.count() == 1);
    const heapT<double>* ys = curve->yData.elementAt(0);
    ASSERT_EQ(ys->count(), d.powerPlot()->width());
    EXPECT_NEAR(*ys->elementAt(0), 30.0, 1e-3);
    EXPECT_NEAR(*ys->elementAt(ys->count() - 1), 10.0 + 20.0 * std::exp(0.1), 1e-3);

    static_cast<QPushButton*>(d.control(1))->click();
    EXPECT_FALSE(rig.drive.isOnline());
    EXPECT_FALSE(static_cast<QPushButton*>(d.control(1))->isChecked());
}

TEST(FocusControlDialogView, WheelEventsMoveTheFocusOnTheMainThread)
{
    FcvRig rig;
    rig.drive.savePositionNames();  // off line: the value is taken without a move
    FocusControlDialog d(&rig.model, nullptr);
    ArduinoMouseEvent e;
    e.wheel = 7;
    d.arduinoMouseEvent(e);
    EXPECT_EQ(rig.drive.value(), 0.0f);  // not before the main thread runs it
    QApplication::processEvents();
    EXPECT_EQ(rig.drive.value(), 7.0f);
    EXPECT_EQ(static_cast<QDoubleSpinBox*>(d.control(3))->value(), 7.0);
}

// Regression: Return in a number field also pressed the dialog's first push button, "On line",
// which took the focus drive off line while a height was typed. Return ends the typing only.
TEST(FocusControlDialogView, RegressionReturnInAFieldLeavesTheDriveOnLine)
{
    FcvRig rig;
    FocusControlDialog d(&rig.model, nullptr);
    d.show();
    ASSERT_TRUE(rig.drive.isOnline());
    auto* from = static_cast<QDoubleSpinBox*>(d.control(5));
    from->setFocus();
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("12"));
    QTest::keyClick(from, Qt::Key_Return);
    EXPECT_TRUE(rig.drive.isOnline());
    EXPECT_TRUE(static_cast<QPushButton*>(d.control(1))->isChecked());
    EXPECT_EQ(rig.model.controls.start, 12.0);
    for (QPushButton* b : d.findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
}

// Regression: the height field showed 0 or the last height typed, never where the drive stood.
// It follows the drive at every idle tick, except while a height is being typed into it.
TEST(FocusControlDialogView, TheHeightFieldFollowsTheDriveButNotWhileAHeightIsTyped)
{
    FcvRig rig;
    FocusControlDialog d(&rig.model, nullptr);
    d.show();
    auto* height = static_cast<QDoubleSpinBox*>(d.control(3));
    rig.drive.setValueWithoutMove(123.5f);
    rig.model.idle();
    rig.model.waitForReads();
    EXPECT_EQ(height->value(), 123.5);

    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, QStringLiteral("5"));
    rig.drive.setValueWithoutMove(150.0f);
    rig.model.idle();
    rig.model.waitForReads();
    EXPECT_EQ(height->cleanText(), QStringLiteral("5"));
    QTest::keyClick(height, Qt::Key_Return);
    EXPECT_EQ(rig.model.controls.current, 5.0);
    for (int i = 0; i < 1000 && rig.drive.valueCue.busy(); ++i)
        QTest::qWait(2);
    EXPECT_FALSE(rig.drive.valueCue.busy());

    rig.drive.setValueWithoutMove(77.0f);
    rig.model.idle();
    rig.model.waitForReads();
    EXPECT_EQ(height->value(), 77.0);
    EXPECT_EQ(rig.model.controls.current, 77.0);
}

// Regression: closing the window while one of its fields had the keyboard ended the program. As
// the window went, the field lost the focus and ended its typing, and that reached the window's
// own handling after the window's part of it was gone.
TEST(FocusControlDialogView, RegressionClosingWithAFieldBeingTypedInTouchesNothingGone)
{
    FcvRig rig;
    auto d = std::make_unique<FocusControlDialog>(&rig.model, nullptr);
    d->show();
    QApplication::setActiveWindow(d.get());
    auto* height = static_cast<QDoubleSpinBox*>(d->control(3));
    height->setFocus();
    ASSERT_TRUE(height->hasFocus());
    QTest::keyClicks(height, QStringLiteral("5"));
    d.reset();
    // The model is left as the window left it, with no window to tell.
    EXPECT_FALSE(rig.model.windowOpen);
    EXPECT_FALSE(bool(rig.model.controlsChanged));
}

// Regression: the power plot drew its curve on a bare white box, with no scale to read heights or
// power from. Its graph shows the series' start to end height across and 0 to 100 up, and holds
// one value per column of the view, on the curve α + β · exp(z / λ) at evenly spaced heights.
TEST(FocusControlDialogView, RegressionThePowerPlotShowsTheSeriesRangeAndThePowerScale)
{
    FcvRig rig;
    // α 10, β 20, λ 100 and the levels the curve has at 0 and 100 µm, so a new range keeps β.
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(10.0);
    Pref(QStringLiteral("FocusControlExposeAdjustBeta")).setValue(20.0);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(100.0);
    Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(30.0);
    Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(10.0 + 20.0 * std::exp(1.0));
    FocusControlDialog d(&rig.model, nullptr);
    d.resize(400, 700);
    d.show();
    auto* view = d.findChild<GraphViewNS*>(QStringLiteral("aomPlot"));
    ASSERT_NE(view, nullptr);
    typeInto(d.control(7), QStringLiteral("100"));
    ASSERT_NEAR(ExposeAdjust::beta(), 20.0, 1e-3);

    struct Case {
        const char* end;
        double z1;
    } const cases[] = {{"100", 100.0}, {"250", 250.0}, {"40", 40.0}};
    for (const Case& c : cases) {
        typeInto(d.control(7), QString::fromLatin1(c.end));
        ASSERT_FALSE(view->grab().isNull());
        graph::Graph* g = view->graph();
        ASSERT_GE(g->xAxes.count(), 1);
        ASSERT_GE(g->yAxes.count(), 1);
        const graph::Axis* x = g->xAxes.elementAt(0);
        const graph::Axis* y = g->yAxes.elementAt(0);
        EXPECT_DOUBLE_EQ(x->start, 0.0) << c.end;
        EXPECT_DOUBLE_EQ(x->start + x->length, c.z1) << c.end;
        EXPECT_DOUBLE_EQ(y->start, 0.0) << c.end;
        EXPECT_DOUBLE_EQ(y->start + y->length, 100.0) << c.end;
        ASSERT_GE(g->plots.count(), 1);
        auto* curve = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0));
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->yData.count(), 1);
        const heapT<double>* ys = curve->yData.elementAt(0);
        const heapT<double>* zs = curve->xData.count() > 0 ? curve->xData.elementAt(0) : nullptr;
        ASSERT_NE(zs, nullptr);
        const int64_t n = view->width();
        ASSERT_EQ(ys->count(), n) << c.end;
        ASSERT_EQ(zs->count(), n) << c.end;
        const double beta = ExposeAdjust::beta();
        for (int64_t i : {int64_t(0), n / 3, n - 1}) {
            const double z = double(i) * c.z1 / double(n - 1);
            EXPECT_NEAR(*zs->elementAt(i), z, 1e-9) << c.end << " at " << i;
            EXPECT_NEAR(*ys->elementAt(i), 10.0 + beta * std::exp(z / 100.0), 1e-6) << c.end << " at " << i;
        }
    }
}

// Regression: the step field took one decimal only, so a step of 0.25 µm typed into it became
// 0.2 (the field refused the last digit) and the series took 5 slices where 4 were asked. A step
// is typed to the thousandth of a µm; it shows one decimal unless it was typed finer.
TEST(FocusControlDialogView, RegressionTheStepFieldTakesAStepTypedFinerThanOneDecimal)
{
    FcvRig rig;
    FocusControlDialog d(&rig.model, nullptr);
    d.show();
    typeInto(d.control(7), QStringLiteral("1"));
    struct Case {
        const char* typed;
        double step;
        const char* shown;
        double steps;
    } const cases[] = {
        {"0.25", 0.25, "0.25", 4},
        {"0.125", 0.125, "0.125", 8},
        {"0.5", 0.5, "0.5", 2},
        {"0.3", 0.3, "0.3", 3},
    };
    auto* box = static_cast<QDoubleSpinBox*>(d.control(11));
    for (const Case& c : cases) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(rig.model.controls.step, c.step) << c.typed;
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(rig.model.controls.steps, c.steps) << c.typed;
        EXPECT_EQ(FocusControl::storedInterval(), c.step) << c.typed;
    }
}
