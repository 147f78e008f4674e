// The zoom tool's "Fit Image" centres the fitted image as the View menu's does, also with
// "Center && Limit Image" off (as it starts): the tracer window's image, zoomed in off its middle
// by a click of the Zoom tool and then fitted from the tool's context menu, is drawn with equal
// margins on either side, at the size the view's fit gives.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QImage>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace tracerZoomToolFitImageJourney {

constexpr int kWidth = 96, kHeight = 80, kGrey = 160;

// The zoom of the open tracer window's view (0 without one). Main thread.
float tracerZoom()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
            if (t->workspace())
                return workspaceViewZoom(t->workspace(), 0, 0);
    return 0.0f;
}

// The rectangle of the view's picture that the image covers, measured along the picture's middle
// row and middle column (clear of the projection axes drawn in the top-left corner): the pixels of
// the field's grey (the display range is the whole 8-bit range), not the black the view is filled
// with. Empty when the image does not cross the middle of the view.
QRect drawnImage(const QImage& picture)
{
    const auto isField = [&picture](int x, int y) { return std::abs(qGray(picture.pixel(x, y)) - kGrey) <= 8; };
    const int midX = picture.width() / 2, midY = picture.height() / 2;
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < picture.width(); ++x)
        if (isField(x, midY)) {
            if (left < 0)
                left = x;
            right = x;
        }
    for (int y = 0; y < picture.height(); ++y)
        if (isField(midX, y)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return left < 0 || top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace tracerZoomToolFitImageJourney

using namespace tracerZoomToolFitImageJourney;

JOURNEY(tracer_zoom_tools_fit_image_centres_the_image_with_center_and_limit_off)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString name = QStringLiteral("field.tif");
    // Five frames of an even grey field (three pages would open as three channels).
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.full((%1, %2), %3, numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([f] * 5), metadata={'axes': 'TYX'})\n")
               .arg(kHeight)
               .arg(kWidth)
               .arg(kGrey),
           {folder() + QLatin1Char('/') + name});
    journeySteps::openWrittenTimeLapse(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = name + QStringLiteral(" fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the tracer window loaded"), [] { return programIdle(); });
    bringToFront(tracer);

    // "Center && Limit Image" is off, as it starts.
    check(onMain([] { return displayState().centerAndLimit == 0; }), QStringLiteral("Center && Limit Image off"));

    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    const QSize viewSize = onMain([view] {
        QWidget* v = view();
        return v ? v->size() : QSize();
    });
    check(viewSize.width() > 0 && viewSize.height() > 0, QStringLiteral("the tracer's view has a size"));
    const float opened = onMain([] { return tracerZoom(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Zoom")});
    clickAt(view, QPoint(viewSize.width() / 5, viewSize.height() / 5));
    waitFor(QStringLiteral("the view zoomed in"), [opened] { return onMain([] { return tracerZoom(); }) > opened; });

    chooseContextMenuItem(view, QPoint(viewSize.width() / 2, viewSize.height() / 2), QStringLiteral("Fit Image"));
    // The fit of 96 x 80 pixels into the view, as the view's zoom rule gives it.
    const double fit = std::min(double(viewSize.width()) / kWidth, double(viewSize.height()) / kHeight);
    waitFor(QStringLiteral("the view fitted again"),
            [fit] { return std::abs(onMain([] { return double(tracerZoom()); }) - fit) < 1e-4 * fit; });
    check(onMain([] { return displayState().centerAndLimit == 0; }), QStringLiteral("Center && Limit Image still off"));
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });

    const QImage picture = onMain([view] {
        QWidget* v = view();
        return v ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    check(!picture.isNull(), QStringLiteral("the view's picture"));
    const QRect drawn = drawnImage(picture);
    step(QStringLiteral("the image drawn at %1,%2 size %3 x %4 in %5 x %6")
             .arg(drawn.left())
             .arg(drawn.top())
             .arg(drawn.width())
             .arg(drawn.height())
             .arg(picture.width())
             .arg(picture.height()));
    check(!drawn.isNull(), QStringLiteral("the image is drawn in the view"));
    const double scale = double(picture.width()) / viewSize.width();
    check(std::abs(drawn.width() - kWidth * fit * scale) <= 2 * scale + 1 &&
              std::abs(drawn.height() - kHeight * fit * scale) <= 2 * scale + 1,
          QStringLiteral("the whole image is drawn at the fitted size"));
    const int marginLeft = drawn.left(), marginRight = picture.width() - 1 - drawn.right();
    const int marginTop = drawn.top(), marginBottom = picture.height() - 1 - drawn.bottom();
    check(std::abs(marginLeft - marginRight) <= 2 * scale + 1 && std::abs(marginTop - marginBottom) <= 2 * scale + 1,
          QStringLiteral("the fitted image stands in the middle of the view (margins %1 / %2 and %3 / %4)")
              .arg(marginLeft)
              .arg(marginRight)
              .arg(marginTop)
              .arg(marginBottom));
    quit();
}
