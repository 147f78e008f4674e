// The tracer's mouse read-out at a zoom a float does not hold exactly: with Edit › Mode › Zoom,
// the view's contextual "Actual Pixels" and then "Zoom Out" show the image at 2/3, where every
// two view pixels span three image pixels; the pointer over an even view column and row then reads
// out the image pixel one and a half times as far from the view's corner, plus the scroll, not
// the pixel before it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>
#include <optional>

using namespace journey;

namespace qvj_journeysTracerZoomedOutReadout {

namespace {

// The zoom of the open tracer window's XY view (0 without one). Main thread.
float readoutZoom()
{
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    return ws ? workspaceViewZoom(ws, 0, 0) : 0.0f;
}

// The image pixel the status bar's mouse read-out names ("mouse{(x,y) = 60,45 : ...}"), or none.
std::optional<QPoint> readoutPixel()
{
    return onMain([]() -> std::optional<QPoint> {
        static const QRegularExpression readout(QStringLiteral("mouse\\{\\(x,y\\) = (-?[0-9]+),(-?[0-9]+) :"));
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QLabel* label : top->findChildren<QLabel*>())
                if (const auto m = readout.match(label->text()); m.hasMatch())
                    return QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        return std::nullopt;
    });
}

} // namespace

JOURNEY(tracer_readout_at_two_thirds_names_the_pixel_under_the_pointer)
{
    const QString tracer =
        journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), 96, 80, 160);
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    const QSize viewSize = onMain([view] {
        QWidget* v = view();
        return v ? v->size() : QSize();
    });
    check(viewSize.width() > 100 && viewSize.height() > 100, QStringLiteral("the tracer's view has room"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Zoom")});
    const QPoint middle(viewSize.width() / 2, viewSize.height() / 2);
    chooseContextMenuItem(view, middle, QStringLiteral("Actual Pixels"));
    waitFor(QStringLiteral("the view at zoom 1"), [] { return onMain([] { return readoutZoom(); }) == 1.0f; });
    chooseContextMenuItem(view, middle, QStringLiteral("Zoom Out"));
    waitFor(QStringLiteral("the view at zoom 2/3"),
            [] { return std::abs(onMain([] { return readoutZoom(); }) - 2.0f / 3) < 1e-6f; });
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });

    const QPoint scroll = onMain([] {
        _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
        const WorkspaceScroll s = ws ? workspaceViewScroll(ws, 0, 0) : WorkspaceScroll{};
        return QPoint(int(s.x), int(s.y));
    });
    // Two view pixels show three image pixels: view (40, 30) lies over image pixels 60 and 45 on
    // from the scroll.
    const QPoint at(40, 30), expected(scroll.x() + 60, scroll.y() + 45);
    moveMouse(view, at);
    step(QStringLiteral("the scroll is %1,%2; the read-out should name %3,%4")
             .arg(scroll.x())
             .arg(scroll.y())
             .arg(expected.x())
             .arg(expected.y()));
    waitFor(QStringLiteral("the read-out of the pointer's pixel"), [expected] { return readoutPixel() == expected; });
    quit();
}

} // namespace qvj_journeysTracerZoomedOutReadout
