// The tracer window's view keeps its image in the middle where the display centres it, also with
// "Center && Limit Image" off (as it starts):
// - the zoom tool's "Fit Image" centres the fitted image as the View menu's does: the image,
//   zoomed in off its middle by a click of the Zoom tool and then fitted from the tool's context
//   menu, is drawn with equal margins on either side, at the size the view's fit gives;
// - Run › Image Filter › Resize... to half the width and height (the sizes the user puts in the
//   tracer's configuration file) shows the smaller image in the middle of the view, not in the
//   top-left part of where the larger image stood.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QImage>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerViewCentring {

namespace {

constexpr int kCentringWidth = 96, kCentringHeight = 80, kCentringGrey = 160;

// The zoom of the open tracer window's view (0 without one). Main thread.
float centringZoom()
{
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    return ws ? workspaceViewZoom(ws, 0, 0) : 0.0f;
}

// The rectangle of the view's picture that the image covers, measured along the picture's middle
// row and middle column (clear of the projection axes drawn in the top-left corner): the pixels of
// the field's grey (as light as the display range makes it), not the black the view is filled
// with. Empty when the image does not cross the middle of the view.
QRect centringDrawnImage(const QImage& picture)
{
    const auto isField = [&picture](int x, int y) {
        const int grey = qGray(picture.pixel(x, y));
        return grey > 60 && grey < 250;
    };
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

// The tracer window on the first frame of a written grey field, loaded; its title.
QString openFieldInTheTracer()
{
    const QString tracer =
        journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), kCentringWidth, kCentringHeight, kCentringGrey);
    // "Center && Limit Image" is off, as it starts.
    check(onMain([] { return displayState().centerAndLimit == 0; }), QStringLiteral("Center && Limit Image off"));
    return tracer;
}

// The view's picture (null without the view).
QImage centringViewPicture(const QString& tracer)
{
    return onMain([tracer] {
        QWidget* v = journeySteps::tracerViewIn(tracer);
        return v ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
}

// Checks that the image is drawn across the view's middle with about equal margins on either side
// and at `width` x `height` view pixels.
void checkDrawnInTheMiddle(const QImage& picture, double width, double height)
{
    check(!picture.isNull(), QStringLiteral("the view's picture"));
    const QRect drawn = centringDrawnImage(picture);
    step(QStringLiteral("the image drawn at %1,%2 size %3 x %4 in %5 x %6 (expected %7 x %8)")
             .arg(drawn.left())
             .arg(drawn.top())
             .arg(drawn.width())
             .arg(drawn.height())
             .arg(picture.width())
             .arg(picture.height())
             .arg(width)
             .arg(height));
    check(!drawn.isNull(), QStringLiteral("the image is drawn across the view's middle"));
    check(std::abs(drawn.width() - width) <= 3 && std::abs(drawn.height() - height) <= 3,
          QStringLiteral("the image is drawn at its size at the view's zoom"));
    const int marginLeft = drawn.left(), marginRight = picture.width() - 1 - drawn.right();
    const int marginTop = drawn.top(), marginBottom = picture.height() - 1 - drawn.bottom();
    check(std::abs(marginLeft - marginRight) <= 3 && std::abs(marginTop - marginBottom) <= 3,
          QStringLiteral("the image stands in the middle of the view (margins %1 / %2 and %3 / %4)")
              .arg(marginLeft)
              .arg(marginRight)
              .arg(marginTop)
              .arg(marginBottom));
}

} // namespace

JOURNEY(tracer_zoom_tools_fit_image_centres_the_image_with_center_and_limit_off)
{
    const QString tracer = openFieldInTheTracer();
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    const QSize viewSize = onMain([view] {
        QWidget* v = view();
        return v ? v->size() : QSize();
    });
    check(viewSize.width() > 0 && viewSize.height() > 0, QStringLiteral("the tracer's view has a size"));
    const float opened = onMain([] { return centringZoom(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Zoom")});
    clickAt(view, QPoint(viewSize.width() / 5, viewSize.height() / 5));
    waitFor(QStringLiteral("the view zoomed in"), [opened] { return onMain([] { return centringZoom(); }) > opened; });

    chooseContextMenuItem(view, QPoint(viewSize.width() / 2, viewSize.height() / 2), QStringLiteral("Fit Image"));
    // The fit of 96 x 80 pixels into the view, as the view's zoom rule gives it.
    const double fit =
        std::min(double(viewSize.width()) / kCentringWidth, double(viewSize.height()) / kCentringHeight);
    waitFor(QStringLiteral("the view fitted again"),
            [fit] { return std::abs(onMain([] { return double(centringZoom()); }) - fit) < 1e-4 * fit; });
    check(onMain([] { return displayState().centerAndLimit == 0; }), QStringLiteral("Center && Limit Image still off"));
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
    const QImage picture = centringViewPicture(tracer);
    const double scale = picture.isNull() ? 1.0 : double(picture.width()) / viewSize.width();
    checkDrawnInTheMiddle(picture, kCentringWidth * fit * scale, kCentringHeight * fit * scale);
    quit();
}

JOURNEY(tracer_resize_centres_the_smaller_image_with_center_and_limit_off)
{
    const QString tracer = openFieldInTheTracer();
    const float zoom = onMain([] { return centringZoom(); });
    // Half the size, in the configuration file's "resize" group.
    journeySteps::resizeTheTracerVolume(kCentringWidth / 2, kCentringHeight / 2);
    const QImage picture = centringViewPicture(tracer);
    const double scale = picture.isNull() ? 1.0 : double(picture.width()) / onMain([tracer] {
        QWidget* v = journeySteps::tracerViewIn(tracer);
        return v ? std::max(v->width(), 1) : 1;
    });
    checkDrawnInTheMiddle(picture, kCentringWidth / 2 * zoom * scale, kCentringHeight / 2 * zoom * scale);
    quit();
}

} // namespace qvj_journeysTracerViewCentring
