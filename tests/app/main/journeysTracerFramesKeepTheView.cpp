// A tracer window that takes the next frame of its time lapse keeps the zoom and the place its
// view shows: zoomed in with the Zoom tool on frame 1, the window shows the same place of frame 2
// after the image steps on and QvNeuron › show loads the window with the frame shown. The frames
// are one picture, so the view draws the same pixels on both.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QImage>

using namespace journey;

namespace qvj_journeysTracerFramesKeepTheView {

namespace tracerFramesKeepTheViewJourney {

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

QImage viewPicture(const QString& title)
{
    return onMain([title] {
        QWidget* v = journeySteps::tracerViewIn(title);
        return v ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
}

} // namespace tracerFramesKeepTheViewJourney

using namespace tracerFramesKeepTheViewJourney;

JOURNEY(tracer_window_taking_the_next_frame_keeps_its_zoom_and_place)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString name = QStringLiteral("steps.tif");
    // Five frames of one picture (three pages would open as three channels): a bright cross off the
    // centre on a dim ground.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.full((80, 96), 20, numpy.uint8)\n"
                          "f[30, 10:70] = 220\n"
                          "f[10:60, 40] = 220\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([f] * 5), metadata={'axes': 'TYX'})\n"),
           {folder() + QLatin1Char('/') + name});
    const QString first = journeySteps::showWrittenTimeLapseInTheTracer(name);
    const float fitted = onMain([] { return tracerZoom(); });
    step(QStringLiteral("the view's zoom as opened: %1").arg(double(fitted)));

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Zoom")});
    const QPoint at = onMain([first] {
        QWidget* v = journeySteps::tracerViewIn(first);
        return v ? QPoint(v->width() / 3, v->height() / 3) : QPoint();
    });
    clickAt([first] { return journeySteps::tracerViewIn(first); }, at);
    waitFor(QStringLiteral("the view zoomed in"), [fitted] { return onMain([] { return tracerZoom(); }) > fitted; });
    const float zoomed = onMain([] { return tracerZoom(); });
    const QImage before = viewPicture(first);
    check(!before.isNull(), QStringLiteral("the view's picture on frame 1"));

    journeySteps::bringImageWindowToFront(name);
    key(name, Qt::Key_Right);
    waitFor(QStringLiteral("the image on its second frame"), [] { return journeySteps::lastImage()->currentFrame == 1; });
    const QString second = journeySteps::showInTheTracer(name, 2);
    const float now = onMain([] { return tracerZoom(); });
    check(now == zoomed, QStringLiteral("the zoom %1 kept on frame 2 (now %2, opened at %3)")
                             .arg(double(zoomed))
                             .arg(double(now))
                             .arg(double(fitted)));
    // The view paints frame 2 once the window has taken it, on a later pass of the event loop than
    // the one that loaded it: its picture is looked at once it is the same (or after a generous
    // time, to say what it shows).
    QImage after;
    waitUntil([&] {
        after = viewPicture(second);
        return after.size() == before.size() && after == before;
    }, 20000);
    check(after.size() == before.size() && after == before,
          QStringLiteral("the view draws the same place of frame 2 as of frame 1 (%1 x %2 against %3 x %4)")
              .arg(after.width())
              .arg(after.height())
              .arg(before.width())
              .arg(before.height()));
    quit();
}

} // namespace qvj_journeysTracerFramesKeepTheView
