// The tracer's Neurite tool (Edit › Mode › Neurite): a drag along a bright bar runs the neurite
// tracer from the press towards the release, and the path it traced becomes neurites of the model
// (no measurement samples are left over), lying on the bar's axis between the drag's two ends.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerNeuriteDrag {

namespace tracerNeuriteDragJourney {

// An 8-bit stack of 16 slices of 100 x 96: a bar along x (x 10 ... 89) of 200, rows 44 ... 52
// (axis on row 48), over a background of 20, written by tifffile as a z stack.
constexpr int kAxisRow = 48;
constexpr int kPressX = 25, kReleaseX = 70;

QString writeNeuriteBar()
{
    const QString path = folder() + QStringLiteral("/neuritebar.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100]\n"
                          "d = numpy.where((x >= 10) & (x <= 89) & (abs(y - 48) <= 4), 200, 20)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

struct ModelSpan {
    size_t vertices = 0;
    uint64_t samples = 0;
    double minX = 0, maxX = 0, worstOffAxis = 0;   // voxels
};

ModelSpan neuriteModelSpan()
{
    return onMain([] {
        ModelSpan s;
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return s;
        const NsVoxelInfo* info = workspaceVoxelInfo(r->workspace);
        s.samples = ns_sampler_size(workspaceSampler(r->workspace));
        const NsModel* m = workspaceFilteredModel(r->workspace);
        s.minX = 1e9;
        s.maxX = -1e9;
        for (const auto& v : m->vertices) {
            const double x = v->position[0] / info->size.x, y = v->position[1] / info->size.y;
            s.minX = std::min(s.minX, x);
            s.maxX = std::max(s.maxX, x);
            s.worstOffAxis = std::max(s.worstOffAxis, std::abs(y - kAxisRow));
        }
        s.vertices = m->vertices.size();
        return s;
    });
}

} // namespace tracerNeuriteDragJourney

JOURNEY(tracer_neurite_drag_along_a_bar_adds_its_path_to_the_model)
{
    namespace nd = tracerNeuriteDragJourney;
    const QString tracer = journeySteps::openStackInTheTracer(nd::writeNeuriteBar());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    check(nd::neuriteModelSpan().vertices == 0, QStringLiteral("the model starts empty"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Neurite")});
    drag(view, journeySteps::tracerViewPointOfPixel(nd::kPressX, nd::kAxisRow),
         journeySteps::tracerViewPointOfPixel(nd::kReleaseX, nd::kAxisRow));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the traced path in the model"), [] { return nd::neuriteModelSpan().vertices > 1; });
    const nd::ModelSpan s = nd::neuriteModelSpan();
    step(QStringLiteral("%1 vertices from x %2 to %3, at most %4 rows off the axis, %5 samples left")
             .arg(s.vertices)
             .arg(s.minX)
             .arg(s.maxX)
             .arg(s.worstOffAxis)
             .arg(s.samples));
    check(s.samples == 0, QStringLiteral("no measurement samples are left over"));
    // The path runs from the press towards the release along the bar, within the bar's half width.
    check(s.minX <= nd::kPressX + 3 && s.maxX >= nd::kReleaseX - 5, QStringLiteral("the neurites span the drag"));
    check(s.worstOffAxis <= 4.5, QStringLiteral("the neurites lie on the bar"));
    quit();
}

} // namespace qvj_journeysTracerNeuriteDrag
