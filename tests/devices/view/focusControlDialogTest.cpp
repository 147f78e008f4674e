// The focus control's window under the offscreen platform, over a simulated focus drive: the
// fields reach the model and show what it holds, the power fields and plot, the wheel.

#include "devices/view/FocusControlDialog.h"
#include "core/pref.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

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
    const QPolygonF curve = d.powerPlot()->curvePoints();
    ASSERT_EQ(curve.size(), d.powerPlot()->width());
    const double h = d.powerPlot()->height();
    EXPECT_NEAR(curve.first().y(), h - 0.30 * h, 1e-3);
    EXPECT_NEAR(curve.last().y(), h - (10.0 + 20.0 * std::exp(0.1)) / 100.0 * h, 1e-3);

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
