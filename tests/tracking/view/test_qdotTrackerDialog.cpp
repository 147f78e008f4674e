// The quantum-dot tracker dialog offscreen: where it opens beside the image window it previews on;
// the tracking options as a sheet on the image window.
#include "tests/tracking/qdotFixtures.h"
#include "tests/tracking/view/answerDialog.h"
#include "tracking/view/QDotTrackerDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRect>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One bright spot in each of three frames, so that the preview has a detection to draw.
struct TrackerDialogImage : QdotImage {
    TrackerDialogImage() : QdotImage(24, 24, 3, {{0, 12, 12}, {1, 12, 12}, {2, 12, 12}}, 0) {}
};

} // namespace

// Opened over the image window (Qt's place for a dialog with a parent), the dialog hid the frame
// whose detections it previews as the threshold is edited.
TEST(QDotTrackerDialog, opensBesideTheImageWindowWithTheirTopsLevel)
{
    TrackerDialogImage image;
    QWidget imageWindow;
    imageWindow.setGeometry(60, 80, 240, 200);
    imageWindow.show();
    QRect shown;
    bool seen = false;
    answerTrackerDialog(
        QStringLiteral("DialogQdotTracker"),
        [&](QDialog* d) {
            seen = true;
            shown = d->frameGeometry();
        },
        false);
    EXPECT_EQ(runQDotTrackerDialog(&image, &imageWindow), 257);
    ASSERT_TRUE(seen);
    const QRect window = imageWindow.frameGeometry();
    EXPECT_FALSE(shown.intersects(window)) << shown.x() << "," << shown.y() << " over " << window.x() << ","
                                           << window.y() << " " << window.width() << "x" << window.height();
    EXPECT_GT(shown.left(), window.right());
    EXPECT_LE(shown.left() - window.right(), 10);
    EXPECT_EQ(shown.top(), window.top());
}

// The options came up application-modal and centred over the image window: every other window,
// the 3-D trajectory view with them, was locked while they were up. A sheet holds its own window
// only and hangs from the top of it, centred.
TEST(QDotTrackerDialog, optionsAreASheetOnTheImageWindow)
{
    TrackerDialogImage image;
    QWidget imageWindow;
    imageWindow.setGeometry(60, 80, 400, 300);
    imageWindow.show();
    struct Seen {
        bool shown = false;
        Qt::WindowType type = Qt::Widget;
        Qt::WindowModality modality = Qt::NonModal;
        const QWidget* over = nullptr;
        QRect frame;
        bool tails = true;
        int frames = 0;
    } seen;
    answerTrackerDialog(
        QStringLiteral("DialogQdotTrackerOptions"),
        [&](QDialog* d) {
            seen.shown = true;
            seen.type = d->windowType();
            seen.modality = d->windowModality();
            seen.over = d->parentWidget() ? d->parentWidget()->window() : nullptr;
            seen.frame = d->frameGeometry();
            auto* tails = d->findChild<QCheckBox*>(QStringLiteral("10"));
            auto* frames = d->findChild<QSpinBox*>(QStringLiteral("11"));
            ASSERT_TRUE(tails && frames);
            seen.tails = tails->isChecked();
            seen.frames = frames->value();
            tails->setChecked(true);
        },
        true);
    EXPECT_EQ(runQDotTrackerOptions(&image, &imageWindow), 1);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.type, Qt::Sheet);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.over, &imageWindow);
    const QRect window = imageWindow.geometry();
    EXPECT_EQ(seen.frame.top(), window.top());
    // Centred but for the frame's border (placed before the window system gives it one).
    EXPECT_LE(std::abs(seen.frame.center().x() - window.center().x()), 4)
        << seen.frame.center().x() << " against " << window.center().x();
    // The image's own settings offered (all of each trajectory, 50 frames), and OK takes the switch.
    EXPECT_FALSE(seen.tails);
    EXPECT_EQ(seen.frames, 50);
    EXPECT_TRUE(image.showTails);
    EXPECT_EQ(image.tailFrames, 50);
}

// The sheet holds only its own window, so that window can close while the sheet is up: the
// sheet goes with it, and the image keeps its settings.
TEST(QDotTrackerDialog, optionsSheetGoesWithItsWindow)
{
    TrackerDialogImage image;
    auto* imageWindow = new QWidget;
    imageWindow->setGeometry(60, 80, 400, 300);
    imageWindow->show();
    bool closed = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(top);
            if (!d || !d->isVisible() || d->objectName() != QStringLiteral("DialogQdotTrackerOptions"))
                continue;
            poll->stop();
            poll->deleteLater();
            d->findChild<QCheckBox*>(QStringLiteral("10"))->setChecked(true);
            delete imageWindow;
            closed = true;
            return;
        }
    });
    poll->start(10);
    EXPECT_EQ(runQDotTrackerOptions(&image, imageWindow), 1);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(image.showTails);
    EXPECT_EQ(image.tailFrames, 50);
}
