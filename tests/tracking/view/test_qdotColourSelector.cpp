// The trajectory colour selector offscreen: a well gives the trajectory's palette slot its
// material at once, OK takes the mode and the D range, and Cancel takes back every live change.
#include "tracking/QDotColorCoding.h"
#include "tracking/view/QDotColourSelector.h"
#include "sequence/core/QDotTrajectories.h"

#include "tests/tracking/view/answerDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

void answerSelector(std::function<void(QDialog*)> steps, bool ok)
{
    answerTrackerDialog(QStringLiteral("DialogQDTrackerColorSelector"), std::move(steps), ok);
}

void setField(QDialog* d, int tag, const QString& text)
{
    auto* f = d->findChild<QLineEdit*>(QString::number(tag));
    f->setText(text);
    emit f->editingFinished();
}

} // namespace

TEST(QDotColourSelector, wellsChangeTheSlotAtOnceAndOkTakesModeAndRange)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(120);
    int changes = 0;
    uint8_t seenLive = 0;
    answerSelector(
        [&](QDialog* d) {
            d->findChild<QPushButton*>("15")->click();   // material 5 for trajectory 99: slot 1
            seenLive = t.display.palette[1];
            d->findChild<QRadioButton*>("101.1")->click();
            setField(d, 106, "0.01");
            setField(d, 105, "0.5");
            setField(d, 103, "2");
            EXPECT_DOUBLE_EQ(t.display.gamma, 2.0);   // live
            EXPECT_EQ(t.display.codingMode, 0);      // not before OK
        },
        true);
    EXPECT_EQ(runQDotColourSelector(t, 99, nullptr, [&] { ++changes; }), 0);
    EXPECT_EQ(seenLive, 5);
    EXPECT_EQ(t.display.palette[1], 5);   // shared by trajectories 0 and 99
    EXPECT_EQ(t.display.codingMode, 1);
    EXPECT_DOUBLE_EQ(t.display.dMin, 0.01);
    EXPECT_DOUBLE_EQ(t.display.dMax, 0.5);
    EXPECT_DOUBLE_EQ(t.display.gamma, 2.0);
    EXPECT_GE(changes, 2);
}

TEST(QDotColourSelector, cancelTakesBackPaletteGammaAndTable)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(3);
    const QDotTrackerDisplay before = t.display;
    answerSelector(
        [&](QDialog* d) {
            d->findChild<QPushButton*>("20")->click();
            setField(d, 103, "3");
            EXPECT_EQ(t.display.palette[3], 10);
            EXPECT_DOUBLE_EQ(t.display.gamma, 3.0);
        },
        false);
    EXPECT_EQ(runQDotColourSelector(t, 2, nullptr, nullptr), 257);
    EXPECT_EQ(t.display.palette, before.palette);
    EXPECT_DOUBLE_EQ(t.display.gamma, before.gamma);
    EXPECT_EQ(t.display.lutIndex, before.lutIndex);
    // For no trajectory (-2) the wells change nothing; the garbage trajectory (-1) has slot 0.
    answerSelector([](QDialog* d) { d->findChild<QPushButton*>("12")->click(); }, true);
    EXPECT_EQ(runQDotColourSelector(t, -2, nullptr, nullptr), 0);
    EXPECT_EQ(t.display.palette, before.palette);
    answerSelector([](QDialog* d) { d->findChild<QPushButton*>("12")->click(); }, true);
    EXPECT_EQ(runQDotColourSelector(t, -1, nullptr, nullptr), 0);
    EXPECT_EQ(t.display.palette[0], 2);
}
