// The synapse-image colour dialog offscreen: slots set from clicks on the table, a clash refused,
// the colour wells, OK storing and Cancel keeping the record.
#include "tracking/view/QDotSynapseColourDialog.h"

#include "tests/tracking/view/answerDialog.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Runs `steps` on the dialog once it shows, then OK or Cancel.
void answerSynColDialog(std::function<void(QDialog*)> steps, bool ok)
{
    answerTrackerDialog(QStringLiteral("DialogQdotSynapseImageColor"), std::move(steps), ok);
}

void clickCell(QDialog* d, int index)
{
    QWidget* table = d->findChild<QWidget*>(QStringLiteral("3"));
    ASSERT_NE(table, nullptr);
    const QPointF at((index % 32 + 0.5) * table->width() / 32.0, (index / 32 + 0.5) * table->height() / 8.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, table->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(table, &press);
}

void clickButton(QDialog* d, int tag) { d->findChild<QPushButton*>(QString::number(tag))->click(); }

int fieldValue(QDialog* d, int tag) { return d->findChild<QSpinBox*>(QString::number(tag))->value(); }

} // namespace

TEST(QDotSynapseColourDialog, clicksSetTheSelectedSlotAndOkStoresThem)
{
    QDotTrackerDisplay::SynCol record;
    bool checked = false;
    answerSynColDialog(
        [&](QDialog* d) {
            // The synaptic slot is selected first: only its field is live.
            EXPECT_TRUE(d->findChild<QSpinBox*>("17")->isEnabled());
            EXPECT_FALSE(d->findChild<QSpinBox*>("18")->isEnabled());
            clickCell(d, 121);   // its own index again: allowed
            EXPECT_EQ(fieldValue(d, 17), 121);
            clickButton(d, 7);   // extrasynaptic
            EXPECT_TRUE(d->findChild<QSpinBox*>("18")->isEnabled());
            clickCell(d, 121);   // the synaptic index: refused
            EXPECT_EQ(fieldValue(d, 18), 1);
            clickCell(d, 69);    // row 2, column 5
            EXPECT_EQ(fieldValue(d, 18), 69);
            clickButton(d, 9);   // outside
            clickCell(d, 255);
            EXPECT_EQ(fieldValue(d, 19), 255);
            checked = true;
        },
        true);
    EXPECT_EQ(runQDotSynapseColourDialog(record, nullptr), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(record.words[2], 69);
    EXPECT_EQ(record.words[1], 255);
    EXPECT_EQ(record.words[6], 121);
}

TEST(QDotSynapseColourDialog, cancelAfterChangesKeepsTheRecord)
{
    QDotTrackerDisplay::SynCol record;
    record.words[0] = 1;   // a table number no table has: the dialog shows another
    const QDotTrackerDisplay::SynCol before = record;
    auto saved = qdotSynColourPicker();
    qdotSynColourPicker() = [](uint16_t rgb[3], QWidget*) {
        rgb[0] = 1000;
        rgb[1] = 2000;
        rgb[2] = 3000;
        return true;
    };
    answerSynColDialog(
        [](QDialog* d) {
            clickButton(d, 13);
            clickCell(d, 7);
            clickButton(d, 28);
        },
        false);
    EXPECT_EQ(runQDotSynapseColourDialog(record, nullptr), 257);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    // OK after a colour choice stores it, and the table number stays the record's own.
    answerSynColDialog([](QDialog* d) { clickButton(d, 28); }, true);
    EXPECT_EQ(runQDotSynapseColourDialog(record, nullptr), 0);
    EXPECT_EQ(record.colours[2][0], 1000);
    EXPECT_EQ(record.colours[2][2], 3000);
    EXPECT_EQ(record.words[0], 1);
    qdotSynColourPicker() = saved;
}
