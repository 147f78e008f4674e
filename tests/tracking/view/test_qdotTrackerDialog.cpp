// The quantum-dot tracker dialog offscreen: where it opens beside the image window it previews on.
#include "tests/tracking/qdotFixtures.h"
#include "tests/tracking/view/answerDialog.h"
#include "tracking/view/QDotTrackerDialog.h"

#include <QDialog>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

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
