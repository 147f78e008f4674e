// The colour-table belt as a widget on its own (as the time-frequency chart shows it): the rows it
// paints, the marks it keeps when the display range has no width, and a press that misses every
// handle, which must leave both ranges alone.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "sequence/core/view/LUTView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace lutViewBeltTest {

void sendToBelt(LUTView& v, QEvent::Type type, QPointF pos)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, v.mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &e);
}

// 256 colours none of which is black, white or grey, so a painted row is told from a mark and
// from the background: colour k is (k, 255 − k, 90).
std::vector<uint32_t> rampColours()
{
    std::vector<uint32_t> c(256);
    for (uint32_t k = 0; k < 256; ++k)
        c[k] = (k << 16) | ((255 - k) << 8) | 90;
    return c;
}

struct LutViewBelt : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
};

// The belt of a view whose bounds start at 0 lies 10 below its top, 256 high: with the LUT and
// display ranges both 0 … 255, row i (at y 266 − i) shows colour i. With a display range of no
// width no row is painted, but the display-limit lines and the two belt edges still are.
TEST_F(LutViewBelt, PaintsTheRowsAndKeepsTheMarksWithoutADisplayWidth)
{
    LUTView v;
    v.resize(48, 280);
    v.colours = rampColours();
    v.belt().lutRange = vec2<double>(0, 255);
    v.belt().setDispRange(vec2<double>(0, 255));
    QImage shown = v.grab().toImage();
    const QRgb background = shown.pixel(40, 140);
    for (int i : {3, 64, 128, 200, 250}) {
        const QRgb p = shown.pixel(7, 266 - i);
        EXPECT_EQ(qRed(p), i) << "row " << i;
        EXPECT_EQ(qGreen(p), 255 - i) << "row " << i;
        EXPECT_EQ(qBlue(p), 90) << "row " << i;
    }
    v.belt().setDispRange(vec2<double>(100, 100));
    shown = v.grab().toImage();
    for (int y : {30, 100, 140, 200, 250})
        EXPECT_EQ(shown.pixel(7, y), background) << "no row at y " << y;
    // The limit line of value 100 (row 100), the top edge and the bottom edge across the belt.
    for (int y : {266 - 100, 10, 266}) {
        EXPECT_NE(shown.pixel(7, y), background) << "a mark at y " << y;
        EXPECT_EQ(qBlue(shown.pixel(7, y)), qRed(shown.pixel(7, y))) << "drawn in the text colour at y " << y;
    }
}

// A press away from the handles and the belt ends starts no drag: moving on with the button
// held changes neither the LUT range nor the display range and tells the delegate nothing. (Taken
// as a drag of no handle, the move would pull the belt's bottom end up to the display minimum.)
// A press on the top end afterwards still drags it.
TEST_F(LutViewBelt, APressThatMissesEveryHandleDragsNothing)
{
    LUTView v;
    v.resize(48, 280);
    int changes = 0;
    v.changing = [&](LUTView*) { ++changes; };
    LutBelt& b = v.belt();
    b.lutRange = vec2<double>(0, 100);
    b.setDispRange(vec2<double>(20, 80));
    // The display lines lie at 266 − 51 = 215 and 266 − 204 = 62; y 138 is far from all four.
    sendToBelt(v, QEvent::MouseButtonPress, QPointF(5, 138));
    for (double y : {120.0, 100.0, 40.0, 5.0, 270.0})
        sendToBelt(v, QEvent::MouseMove, QPointF(5, y));
    sendToBelt(v, QEvent::MouseButtonRelease, QPointF(5, 270));
    EXPECT_EQ(b.lutRange, vec2<double>(0, 100));
    EXPECT_EQ(b.dispRange(), vec2<double>(20, 80));
    EXPECT_EQ(changes, 0);
    // The top end, dragged 10 up: belt index 256 + 10 through the range 0 … 100.
    sendToBelt(v, QEvent::MouseButtonPress, QPointF(5, 10));
    sendToBelt(v, QEvent::MouseMove, QPointF(5, 0));
    sendToBelt(v, QEvent::MouseButtonRelease, QPointF(5, 0));
    EXPECT_NEAR(b.lutRange.y, 266 * 100 / 255.0, 1e-9);
    EXPECT_EQ(b.lutRange.x, 0);
    EXPECT_EQ(b.dispRange(), vec2<double>(20, 80));
}

} // namespace lutViewBeltTest
