// The configuration dialog's calibration graph: the frame 1 inside the view always, the
// calibration's line only once one is set.

#include "devices/Mirror2Pcontrol.h"
#include "devices/view/Mirror2PconfigDialog.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QImage renderedGraph(AOMcalibrationGraphView& view)
{
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool darkAt(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

} // namespace

TEST(AOMcalibrationGraphView, drawsItsFrameAndTheCalibrationOnceSet)
{
    DialogMirror2Pconfig* dialog = openMirror2Pconfig();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(openMirror2Pconfig(), dialog);
    ASSERT_NE(dialog->aomGrafView(), nullptr);
    // Nothing in the program sets a calibration.
    EXPECT_EQ(dialog->aomGrafView()->calibration(), nullptr);
    // The view at a known size, outside the dialog's layout.
    AOMcalibrationGraphView standalone;
    AOMcalibrationGraphView* view = &standalone;
    view->resize(246, 166);  // at least its minimum size
    ASSERT_EQ(view->size(), QSize(246, 166));

    // Nothing set: the frame only.
    QImage plain = renderedGraph(*view);
    EXPECT_TRUE(darkAt(plain, 1, 50));
    EXPECT_TRUE(darkAt(plain, 100, 1));
    EXPECT_TRUE(darkAt(plain, 245, 100));
    EXPECT_FALSE(darkAt(plain, 0, 50));
    EXPECT_FALSE(darkAt(plain, 123, 83));

    // A straight calibration from the bottom left to the top right: the diagonal is drawn.
    AOMcalibrationT calibration{{0.0f, 1.0f}, {0.0f, 10.0f}};
    view->setAOMcalibrationT(&calibration);
    QImage drawn = renderedGraph(*view);
    // The points fill [3, 243] x [3, 163].
    EXPECT_TRUE(darkAt(drawn, 123, 83));
    EXPECT_TRUE(darkAt(drawn, 63, 123));
    EXPECT_FALSE(darkAt(drawn, 63, 43));
}
