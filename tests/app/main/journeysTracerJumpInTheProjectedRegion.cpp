// The track tool's double-click after the ROI was edited and not yet visualized: a stack with one
// bright spot at depth 21, shown in the tracer; in View › "XZ Projection (Side)" the ROI tool drags
// the region's bottom face up to slice 9, above the spot, and in View › "XY Projection (Axial)"
// the track tool (Edit › Mode › Track) double-clicks the spot the projection still shows. The
// depth is found within the region the projections were made of, so the side view, shown again,
// draws the spot in its middle.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerJumpInTheProjectedRegion {

namespace {

constexpr int kSpotX = 20, kSpotY = 16, kSpotZ = 21;

// 30 slices of 48 x 40 at 10 with a spot of 210 round (20, 16, 21), written by tifffile.
QString writeSpotStack()
{
    const QString path = folder() + QStringLiteral("/spot.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:30, 0:40, 0:48]\n"
                          "r2 = (x - 20) ** 2 + (y - 16) ** 2 + (z - 21) ** 2\n"
                          "d = 10 + 200 * numpy.exp(-r2 / 4.5)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

_WorkspaceResource* jumpWorkspace()
{
    tagMainWindow* r = mainWindowRecord();
    return r ? r->workspace : nullptr;
}

uint32_t shownPlane()
{
    return onMain([] {
        const uint32_t* plane = displayState().currentViewPlane;
        return plane ? *plane : 99u;
    });
}

// The view point over image pixel (i, j) of a view plane: inside the pixel's span, where the
// display reads it back.
QPoint jumpViewPoint(uint32_t plane, int i, int j)
{
    return onMain([plane, i, j] {
        _WorkspaceResource* ws = jumpWorkspace();
        if (!ws)
            return QPoint(i, j);
        const float zoom = workspaceViewZoom(ws, 0, plane);
        const WorkspaceScroll s = workspaceViewScroll(ws, 0, plane);
        const auto along = [zoom](int p, int64_t scroll) {
            int64_t v = int64_t(std::floor((double(p - scroll) + 0.5) * double(zoom)));
            for (int k = 0; k < 3 && displayImageCoord(v, zoom, scroll) < p; ++k)
                ++v;
            for (int k = 0; k < 3 && displayImageCoord(v, zoom, scroll) > p; ++k)
                --v;
            return int(v);
        };
        return QPoint(along(i, s.x), along(j, s.y));
    });
}

int roiBottom()
{
    return onMain([] {
        _WorkspaceResource* ws = jumpWorkspace();
        return ws ? int(workspaceRoi(ws)->c2.z) : -1;
    });
}

// The centre of the bright grey pixels (above 120) of the view's picture, in view pixels, leaving
// out the projection axes drawn in the top-left corner; (-1, -1) without any.
QPointF brightCentre(const QImage& picture, double scale)
{
    double sx = 0, sy = 0;
    int n = 0;
    const int axesRight = int(80 * scale), axesBottom = int(60 * scale);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (x < axesRight && y < axesBottom)
                continue;
            const QRgb c = picture.pixel(x, y);
            if (qGray(c) > 120 && std::abs(qRed(c) - qBlue(c)) < 16 && std::abs(qRed(c) - qGreen(c)) < 16) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? QPointF(sx / n / scale, sy / n / scale) : QPointF(-1, -1);
}

} // namespace

JOURNEY(tracer_track_double_click_finds_the_depth_in_the_projected_region)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeSpotStack());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

    chooseMenu({QStringLiteral("View"), QStringLiteral("XZ Projection (Side)")});
    waitFor(QStringLiteral("the side view XZ shown"), [] { return shownPlane() == DISPLAY_VIEW_XZ; });
    chooseMenu({QStringLiteral("View"), QStringLiteral("Fit Image")});
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
    check(roiBottom() == 29, QStringLiteral("the region starts over all 30 slices"));

    // The bottom face, drawn on the last view row of slice 29, dragged up into slice 9.
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("ROI")});
    const QPoint face = onMain([] {
        _WorkspaceResource* ws = jumpWorkspace();
        const float zoom = ws ? workspaceViewZoom(ws, 0, DISPLAY_VIEW_XZ) : 1.0f;
        const WorkspaceScroll s = ws ? workspaceViewScroll(ws, 0, DISPLAY_VIEW_XZ) : WorkspaceScroll{};
        return QPoint(int(displayViewCoord(24, zoom, s.x)), int(displayViewCoord(30, zoom, s.y)) - 1);
    });
    const QPoint above = jumpViewPoint(DISPLAY_VIEW_XZ, 24, 9);
    moveMouse(view, face);
    drag(view, face, above);
    waitFor(QStringLiteral("the region's bottom face at slice 9"), [] { return roiBottom() == 9; });

    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Projection (Axial)")});
    waitFor(QStringLiteral("the view XY shown"), [] { return shownPlane() == DISPLAY_VIEW_XY; });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Track")});
    const auto sideScroll = [] {
        return onMain([] {
            _WorkspaceResource* ws = jumpWorkspace();
            const WorkspaceScroll s = ws ? workspaceViewScroll(ws, 0, DISPLAY_VIEW_XZ) : WorkspaceScroll{};
            return QPoint(int(s.x), int(s.y));
        });
    };
    const QPoint before = sideScroll();
    doubleClickAt(view, jumpViewPoint(DISPLAY_VIEW_XY, kSpotX, kSpotY));
    waitFor(QStringLiteral("the views moved to the double-clicked spot"),
            [before, sideScroll] { return sideScroll() != before; });
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });

    chooseMenu({QStringLiteral("View"), QStringLiteral("XZ Projection (Side)")});
    waitFor(QStringLiteral("the side view XZ shown again"), [] { return shownPlane() == DISPLAY_VIEW_XZ; });
    waitFor(QStringLiteral("the side view redrawn"), [] { return programIdle(); });
    const QImage picture = onMain([view] {
        QWidget* v = view();
        return v ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    check(!picture.isNull(), QStringLiteral("the view's picture"));
    const QSize size = onMain([view] {
        QWidget* v = view();
        return v ? v->size() : QSize();
    });
    const double scale = size.width() > 0 ? double(picture.width()) / size.width() : 1.0;
    const float zoom = onMain([] {
        _WorkspaceResource* ws = jumpWorkspace();
        return ws ? workspaceViewZoom(ws, 0, DISPLAY_VIEW_XZ) : 0.0f;
    });
    const QPointF spot = brightCentre(picture, scale);
    step(QStringLiteral("the spot drawn at %1,%2 in a view of %3 x %4 at zoom %5")
             .arg(spot.x())
             .arg(spot.y())
             .arg(size.width())
             .arg(size.height())
             .arg(zoom));
    // The spot's pixel spans one zoom step from the centre's pixel on.
    const double slack = 2.0 * zoom + 2;
    check(std::abs(spot.x() - size.width() / 2.0) <= slack && std::abs(spot.y() - size.height() / 2.0) <= slack,
          QStringLiteral("the side view shows the spot (x %1, z %2) in its middle").arg(kSpotX).arg(kSpotZ));
    quit();
}

} // namespace qvj_journeysTracerJumpInTheProjectedRegion
