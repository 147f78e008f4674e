// The trajectory colour selector offscreen: a well gives the trajectory's palette slot its
// material at once, OK takes the mode and the D range, and Cancel takes back every live change.
#include "tracking/QDotColorCoding.h"
#include "tracking/view/QDotColourSelector.h"
#include "sequence/core/QDotTrajectories.h"

#include "tests/tracking/view/answerDialog.h"
#include "tests/tracking/qdotFixtures.h"
#include "image/core/ColorLut.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

// The gamma bar stands as a colour scale: table entry 0 (black in the grey table) along the
// bottom edge, the table's end (white) along the top; gamma 2 lifts the middle above mid-grey.
TEST(QDotColourSelector, gammaBarRunsFromTheBottomUp)
{
    // The image's own grey table 8000: entry i is grey i.
    QdotImage image(8, 8, 2, {}, 0);
    auto table = std::make_shared<ColorLut>(QStringLiteral("grey"), int16_t(8000));
    std::vector<ColorLut::Entry> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[size_t(i)] = ColorLut::Entry(uint16_t(i * 257), uint16_t(i * 257), uint16_t(i * 257));
    table->setRgbs(grey.data(), 256);
    image.ownLuts.push_back(table);
    QDotTrackerT t(&image);
    t.display.lutIndex = 8000;
    int bottom = -1, top = -1, middleGamma1 = -1, middleGamma2 = -1;
    answerSelector(
        [&](QDialog* d) {
            auto* bar = d->findChild<QWidget*>(QStringLiteral("lut"));
            ASSERT_TRUE(bar);
            bar->resize(40, 256);
            QImage img = bar->grab().toImage();
            const int h = img.height();
            bottom = qGray(img.pixel(img.width() / 2, h - 1));
            top = qGray(img.pixel(img.width() / 2, 0));
            middleGamma1 = qGray(img.pixel(img.width() / 2, h / 2));
            setField(d, 103, "2");
            img = bar->grab().toImage();
            middleGamma2 = qGray(img.pixel(img.width() / 2, h / 2));
        },
        false);
    runQDotColourSelector(t, -2, nullptr, nullptr);
    EXPECT_LT(bottom, 16);
    EXPECT_GT(top, 239);
    EXPECT_NEAR(middleGamma1, 128, 16);
    EXPECT_GT(middleGamma2, middleGamma1 + 32);
}
