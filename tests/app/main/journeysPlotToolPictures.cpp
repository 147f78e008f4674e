// The tool buttons of a time-course plot window: the first ROI drawn on a time-lapse opens the
// raw1 plot, whose optimise-y, optimise-x and drag buttons show pictures, not text glyphs: the
// y button's picture stands upright between two bars, the x button's lies across, and the drag
// button's open hand fills far more of the button than a plus sign would.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QImage>

#include <algorithm>

using namespace journey;

namespace qvj_journeysPlotToolPictures {

namespace plotToolPicturesJourney {

// What the button shows as drawn: the extent and the count of its dark pixels inside its frame.
struct Ink {
    bool picture = false;  // the button has a picture and no text
    int width = 0, height = 0, pixels = 0;
};

Ink inkOf(const QString& plot, int tag)
{
    return onMain([plot, tag] {
        Ink ink;
        auto* b = qobject_cast<QAbstractButton*>(control(plot, tag));
        if (!b)
            return ink;
        ink.picture = !b->icon().isNull() && b->text().isEmpty();
        const QImage im = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int inset = 4;  // the button's own frame
        const QRgb backdrop = im.pixel(inset, im.height() / 2);
        const int light = qGray(backdrop);
        int x0 = im.width(), x1 = -1, y0 = im.height(), y1 = -1;
        for (int y = inset; y < im.height() - inset; ++y)
            for (int x = inset; x < im.width() - inset; ++x)
                if (light - qGray(im.pixel(x, y)) > 60) {
                    ++ink.pixels;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        if (x1 >= x0) {
            ink.width = x1 - x0 + 1;
            ink.height = y1 - y0 + 1;
        }
        return ink;
    });
}

} // namespace plotToolPicturesJourney

JOURNEY(plot_window_tool_buttons_show_their_pictures)
{
    using namespace plotToolPicturesJourney;
    const QString plot = journeySteps::startWithATwelveFrameLapsePlot(
        QStringLiteral("steps.tif"), QStringLiteral("100 + 10 * t"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);
    waitFor(QStringLiteral("the plot's tool buttons"), [plot] {
        return control(plot, 2) && control(plot, 3) && control(plot, 4);
    });

    const Ink y = inkOf(plot, 2), x = inkOf(plot, 3), hand = inkOf(plot, 4);
    step(QStringLiteral("optimise y: %1 x %2, %3 pixels; optimise x: %4 x %5, %6 pixels; drag: %7 x %8, %9 pixels")
             .arg(y.width).arg(y.height).arg(y.pixels)
             .arg(x.width).arg(x.height).arg(x.pixels)
             .arg(hand.width).arg(hand.height).arg(hand.pixels));
    check(y.picture && x.picture && hand.picture, QStringLiteral("the three buttons show pictures, without text"));
    check(y.height > y.width && y.width >= 7, QStringLiteral("the y button's picture stands upright between its bars"));
    check(x.width > x.height && x.height >= 7, QStringLiteral("the x button's picture lies across between its bars"));
    check(hand.pixels > 2 * y.pixels / 3 && hand.width >= 10 && hand.height >= 10,
          QStringLiteral("the drag button's open hand fills the button"));
    quit();
}

} // namespace qvj_journeysPlotToolPictures
