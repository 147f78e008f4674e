// A lasso drawn with the mouse round one of the tracked dots, as a user gathers a trajectory: the
// mouse-up gathers what the lasso holds into a new verified trajectory shown alone, and the red
// outline stays on the image, showing where it was gathered from, until the 3-D view's
// "verified" switch is turned on again, which takes the outline away.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTrackLassoOutlineStays {

namespace {

const QString kTitle = QStringLiteral("dots.tif");

SeqImageOnDisk* dots()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->frameCount == 30 ? im : nullptr;
}

BioImageView* dotsView()
{
    for (QWidget* w : windows(kTitle))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

// The share of the view's columns along the frame's pixel row y, from pixel x0 to x1, where the
// drawn picture is red (a red stroke, also one smoothed over two rows, over the dark frame): red
// well above green and blue. Main thread.
double redShareAlong(double x0, double x1, double y)
{
    BioImageView* view = dotsView();
    if (!view)
        return -1;
    const QPoint from = journeySteps::imageViewPointOfPixel(kTitle, x0, y);
    const QPoint to = journeySteps::imageViewPointOfPixel(kTitle, x1, y);
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double dpr = shot.devicePixelRatio();
    const int row = int(std::lround(from.y() * dpr));
    // The ends are left out: the strokes of the other sides meet there.
    int red = 0, columns = 0;
    for (int x = int(std::lround(from.x() * dpr)) + 3; x <= int(std::lround(to.x() * dpr)) - 3; ++x) {
        if (x < 0 || x >= shot.width())
            continue;
        bool hit = false;
        for (int dy = -2; dy <= 2; ++dy) {
            const int yy = row + dy;
            if (yy < 0 || yy >= shot.height())
                continue;
            const QColor c = QColor::fromRgb(shot.pixel(x, yy));
            hit = hit || (c.red() > 100 && c.red() > c.green() + 70 && c.red() > c.blue() + 70);
        }
        ++columns;
        red += hit ? 1 : 0;
    }
    return columns > 0 ? double(red) / columns : -1;
}

} // namespace

// needs: xvfb
JOURNEY(track_lasso_outline_stays_until_the_filters_change)
{
    // tifffile's three dots start at (16, 16), (46, 20) and (30, 46), each drifting a few pixels.
    journeySteps::trackMovingDots();
    waitWindowGone(QStringLiteral("QDot tracker"));
    bringToFront(kTitle);
    check(onMain([] { return dotsView() != nullptr; }), QStringLiteral("the image view of dots.tif"));
    const int before = onMain([] { return dots() && dots()->tracker ? int(dots()->tracker->spots.size()) : 0; });
    check(before >= 1, QStringLiteral("the run's trajectories"));

    step(QStringLiteral("a lasso round the third dot: its top side from (20, 36) to (40, 36), then down and back"));
    auto viewport = [] { return dotsView() ? dotsView()->viewport() : nullptr; };
    // Over the middle of each frame pixel, where the view draws it.
    auto at = [](double x, double y) {
        return onMain([x, y] { return journeySteps::imageViewPointOfPixel(kTitle, x + 0.5, y + 0.5); });
    };
    const QPoint a = at(20, 36), b = at(40, 36), c = at(40, 56), d = at(20, 56);
    check(onMain([&] { return viewport()->rect().contains(a) && viewport()->rect().contains(c); }),
          QStringLiteral("the lasso's corners in view"));
    pressMouse(viewport, a);
    for (QPoint p : {b, c, d})
        moveMouse(viewport, p);
    releaseMouse(viewport, d);
    waitFor(QStringLiteral("the gathered trajectory, verified, shown alone"), [] {
        SeqImageOnDisk* im = dots();
        if (!im || !im->tracker)
            return false;
        const QDotTrackerT& t = *im->tracker;
        const int32_t s = t.view3d.currentSpot;
        return t.view3d.singleSpot && !t.view3d.showVerified && !t.view3d.showUnverified && s >= 0 &&
               size_t(s) < t.spots.size() && t.spots[size_t(s)].verified;
    });

    step(QStringLiteral("the red outline is still drawn along the lasso's top side after the mouse-up"));
    waitFor(QStringLiteral("red along the top side (20, 36) .. (40, 36)"), [] { return redShareAlong(20, 40, 36) >= 0.8; });

    step(QStringLiteral("\"verified\" on in the 3-D view takes the outline away"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("verified"));
    waitFor(QStringLiteral("\"verified\" on"), [] {
        SeqImageOnDisk* im = dots();
        return im && im->tracker && im->tracker->view3d.showVerified && !im->tracker->view3d.singleSpot;
    });
    bringToFront(kTitle);
    waitFor(QStringLiteral("no red along the lasso's top side"), [] {
        const double share = redShareAlong(20, 40, 36);
        return share >= 0 && share <= 0.2;
    });
    quit();
}

} // namespace qvj_journeysTrackLassoOutlineStays
