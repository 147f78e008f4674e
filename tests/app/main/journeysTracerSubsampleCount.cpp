// Run › Image Filter › Subsample... with a new width typed as a voxel count gives the volume that
// many columns: 7 of the 100 columns of a grey field (a count whose percentage, taken back to a
// count, lands a rounding error above 7) makes the volume 7 wide, with the height kept.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

using namespace journey;

namespace qvj_journeysTracerSubsampleCount {

namespace {

constexpr int kCountWidth = 100, kCountHeight = 80, kCountGrey = 160;

// The open tracer volume's width and height (0 x 0 without one). Main thread.
QSize tracerVolumeSize()
{
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    return ws ? QSize(int(ns_image_width(workspaceVolume(ws))), int(ns_image_height(workspaceVolume(ws)))) : QSize();
}

} // namespace

JOURNEY(tracer_subsample_to_a_typed_width_gives_that_width)
{
    journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), kCountWidth, kCountHeight, kCountGrey);
    check(onMain([] { return tracerVolumeSize(); }) == QSize(kCountWidth, kCountHeight),
          QStringLiteral("the volume opened at 100 x 80"));
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Subsample...")});
    const QString dialog = QStringLiteral("Subsample");
    waitWindow(dialog);
    type(dialog, 1010, QStringLiteral("7"));
    click(dialog, 1);
    waitWindowGone(dialog);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the volume subsampled"),
            [] { return onMain([] { return tracerVolumeSize().width(); }) != kCountWidth; });
    const QSize size = onMain([] { return tracerVolumeSize(); });
    step(QStringLiteral("the volume is %1 x %2").arg(size.width()).arg(size.height()));
    check(size == QSize(7, kCountHeight), QStringLiteral("the volume is 7 columns wide and keeps its 80 rows"));
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
    quit();
}

} // namespace qvj_journeysTracerSubsampleCount
