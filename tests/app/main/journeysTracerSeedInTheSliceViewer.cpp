// The seed tool in the tracer's XY slice viewer (View › XY Slice Viewer, Edit › Mode › Seed): a
// click over a bright blob that lies in another slice puts the seed in the slice shown, not at
// the blob's depth.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <cstdlib>

using namespace journey;

namespace qvj_journeysTracerSeedInTheSliceViewer {

namespace tracerSliceSeedJourney {

// A blob of radius 3 pixels at (50, 48) in slice 12 of a 16-slice 8-bit stack of 100 x 96 on a
// dark background with a little camera noise (seeded), written by tifffile as a z stack.
QString writeStackWithDeepBlob()
{
    const QString path = folder() + QStringLiteral("/deepblob.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100].astype(float)\n"
                          "d = 20 + 200 * numpy.exp(-((x - 50) ** 2 + (y - 48) ** 2 + (z - 12) ** 2) / 9.0)\n"
                          "d += numpy.random.default_rng(7).normal(0, 2, d.shape)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 255).astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

struct SeedAndSlice {
    int x = -1, y = -1, z = -1;
    long long slice = -1;
    bool viewer = false;
};

SeedAndSlice seedAndSlice()
{
    return onMain([] {
        SeedAndSlice s;
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return s;
        NsPoint3s seed;
        workspaceSeed(r->workspace, &seed);
        s.x = seed.x;
        s.y = seed.y;
        s.z = seed.z;
        s.slice = (long long)workspaceOptions().currentSlice.load();
        s.viewer = workspaceOptions().sliceViewer.load();
        return s;
    });
}

} // namespace tracerSliceSeedJourney

using namespace tracerSliceSeedJourney;

JOURNEY(tracer_seed_clicked_in_the_slice_viewer_lies_in_the_slice_shown)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeStackWithDeepBlob());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer on"), [] { return seedAndSlice().viewer; });
    const long long shown = seedAndSlice().slice;
    step(QStringLiteral("the slice shown: %1").arg(shown));
    check(shown >= 0 && shown != 12, QStringLiteral("the slice shown is not the blob's"));

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    const SeedAndSlice before = seedAndSlice();
    clickAt(view, journeySteps::tracerViewPointOfPixel(50, 48));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the seed moved"), [before] {
        const SeedAndSlice s = seedAndSlice();
        return s.x != before.x || s.y != before.y || s.z != before.z;
    });
    const SeedAndSlice s = seedAndSlice();
    step(QStringLiteral("seed %1,%2,%3").arg(s.x).arg(s.y).arg(s.z));
    // The blob is 3 pixels wide: the seed lies on it whichever of its middle pixels the click hit.
    check(std::abs(s.x - 50) <= 1 && std::abs(s.y - 48) <= 1, QStringLiteral("the seed on the blob"));
    check(s.z == shown, QStringLiteral("the seed lies in the slice shown"));
    quit();
}

} // namespace qvj_journeysTracerSeedInTheSliceViewer
