// After Run › Image Filter › Resize... has made the tracer's volume smaller (to the sizes the user
// puts in the tracer's configuration file), the view shows the resized image, drawn from
// projections built again over the new volume, at the grey the field had before; and a filter
// chosen afterwards (Run › Image Filter › Invert - MP) runs over the whole new volume, so the
// field's 60 becomes 255 - 60 = 195 at its corners as in its middle.
// Run › Image Filter › Noise... with the configuration file the tracer ships (no "noise" group, so
// no iterations) changes nothing and says why in the Log, with no out-of-memory alert.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QImage>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysTracerResizedProjections {

namespace {

constexpr int kResizedWidth = 96, kResizedHeight = 80, kResizedGrey = 60;

// The grey of the view's picture at its middle (-1 without the view). Main thread.
int resizedMiddleGrey(const QString& tracer)
{
    QWidget* v = journeySteps::tracerViewIn(tracer);
    if (!v)
        return -1;
    const QImage picture = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return picture.isNull() ? -1 : qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
}

// The volume's voxel (x, y, 0) (-1 outside it or without a workspace). Main thread.
int resizedVoxel(uint64_t x, uint64_t y)
{
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    if (!ws)
        return -1;
    WorkspaceImageLock lock(ws);
    const NsImage* v = workspaceVolume(ws);
    if (!ns_image_pixels(v) || x >= v->width || y >= v->height)
        return -1;
    return static_cast<const uint8_t*>(ns_image_pixels(v))[y * v->row_bytes + x];
}

// The tracer window on the first frame of a written field of kResizedGrey, loaded and drawn; its
// title.
QString resizedOpenField()
{
    const QString tracer =
        journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field60.tif"), kResizedWidth, kResizedHeight, kResizedGrey);
    waitFor(QStringLiteral("the field drawn"), [tracer] { return onMain([tracer] { return resizedMiddleGrey(tracer); }) > 0; });
    return tracer;
}

} // namespace

JOURNEY(tracer_resize_builds_the_projections_of_the_new_volume_and_filters_cover_it)
{
    const QString tracer = resizedOpenField();
    const int before = onMain([tracer] { return resizedMiddleGrey(tracer); });
    step(QStringLiteral("the field drawn at grey %1").arg(before));

    // Half the size, in the configuration file's "resize" group.
    journeySteps::resizeTheTracerVolume(kResizedWidth / 2, kResizedHeight / 2);
    // The projections of the resized field: its grey as before, not what freshly allocated
    // memory holds.
    waitFor(QStringLiteral("the resized field drawn at the grey it had"), [tracer, before] {
        return std::abs(onMain([tracer] { return resizedMiddleGrey(tracer); }) - before) <= 2;
    });

    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Invert - MP")});
    journeySteps::waitForTracerJob();
    const int inverted = 255 - kResizedGrey;
    waitFor(QStringLiteral("the whole resized volume inverted"), [inverted] {
        return onMain([inverted] {
            return resizedVoxel(0, 0) == inverted && resizedVoxel(kResizedWidth / 4, kResizedHeight / 4) == inverted &&
                   resizedVoxel(kResizedWidth / 2 - 1, kResizedHeight / 2 - 1) == inverted;
        });
    });
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
    waitFor(QStringLiteral("the inverted field drawn lighter than before"), [tracer, before] {
        return onMain([tracer] { return resizedMiddleGrey(tracer); }) > before + 20;
    });
    quit();
}

JOURNEY(tracer_noise_without_iterations_changes_nothing_and_says_why_in_the_log)
{
    resizedOpenField();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Noise...")});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the refusal in the Log"),
            [] { return onMain([] { return journeySteps::logText(); }).contains(QStringLiteral("Noise: Invalid argument.")); });
    waitFor(QStringLiteral("the tracer idle"), [] { return programIdle(); });
    check(onMain([] { return resizedVoxel(0, 0) == kResizedGrey && resizedVoxel(kResizedWidth - 1, kResizedHeight - 1) == kResizedGrey; }),
          QStringLiteral("the volume unchanged"));
    quit();
}

} // namespace qvj_journeysTracerResizedProjections
