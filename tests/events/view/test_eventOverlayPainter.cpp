// The detector overlay's dashed threshold and baseline lines as painted: 2 pixels on and 2 off
// along the line, whatever the width of the line, as a plot of its trace strokes them.
#include "events/eventDetectOverlayShapes.h"
#include "events/view/EventOverlayPainter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

namespace {

// The runs of line-coloured pixels along row y: their lengths in order, and the gaps between.
struct Runs {
    std::vector<int> on, off;
};

Runs runsAlongRow(const QImage& img, int y, int from, int to)
{
    Runs r;
    bool inOn = false;
    int length = 0;
    for (int x = from; x < to; ++x) {
        const bool ink = qBlue(img.pixel(x, y)) > 200 && qRed(img.pixel(x, y)) < 60;
        if (x > from && ink != inOn) {
            (inOn ? r.on : r.off).push_back(length);
            length = 0;
        }
        inOn = ink;
        ++length;
    }
    return r;
}

} // namespace

TEST(EventOverlayPainter, dashedLinesAreTwoPixelsOnAndTwoOff)
{
    EventOverlayShapes shapes;
    EventOverlayLine line;
    line.points = {{0, 10.5}, {200, 10.5}};
    line.colour = RGBColor{0, 0, 0xFFFF};
    line.dashed = true;
    shapes.lines.push_back(line);
    QImage img(200, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        paintEventOverlayShapes(p, shapes, false, Qt::white);
    }
    // Away from the line's ends: whole dashes and gaps only.
    const Runs r = runsAlongRow(img, 10, 20, 180);
    ASSERT_GT(r.on.size(), 20u);
    for (size_t k = 1; k < r.on.size(); ++k)
        EXPECT_EQ(r.on[k], 2) << "dash " << k;
    for (size_t k = 1; k < r.off.size(); ++k)
        EXPECT_EQ(r.off[k], 2) << "gap " << k;
}
