// A traced vertex held with the magnet while Build Neurites' key is pressed: the keys wait for
// the drag's release (a build then would rebuild the model under the vertices the drag holds),
// the vertex moves by the drag, and the key builds once the button is up.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerMagnetKeys {

namespace tracerMagnetKeysJourney {

// Two bright tubes of radius about 3 pixels along x, at y = 30 and y = 66 (z = 8), on a dark
// background with a little camera noise (seeded); 16-bit, written by tifffile as a z stack of
// 16 slices of 100 x 96.
QString writeTwoTubes()
{
    const QString path = folder() + QStringLiteral("/twotubes.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100].astype(float)\n"
                          "inside = (x > 8) & (x < 92)\n"
                          "d = 2800 * numpy.exp(-((y - 30) ** 2 + (z - 8) ** 2) / 18.0) * inside\n"
                          "d += 2800 * numpy.exp(-((y - 66) ** 2 + (z - 8) ** 2) / 18.0) * inside\n"
                          "d = numpy.clip(150 + d + numpy.random.default_rng(5).normal(0, 20, d.shape), 0, 65535)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

struct Vertex {
    const void* id = nullptr;
    float x = 0, y = 0, z = 0;
    int count = 0;   // vertices in the shown model
    float sx = 1, sy = 1;   // voxel sizes
    bool present = false;
};

// The shown model's vertex nearest to (x, y) micrometres, or the vertex `id` when given.
Vertex vertexNear(float x, float y, const void* id = nullptr)
{
    return onMain([x, y, id] {
        Vertex out;
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return out;
        const NsModel* m = workspaceFilteredModel(r->workspace);
        if (const NsSettings* s = workspaceSettings(r->workspace)) {
            out.sx = s->voxel_info.size.x;
            out.sy = s->voxel_info.size.y;
        }
        out.count = int(m->vertices.size());
        double best = 1e30;
        for (const auto& v : m->vertices) {
            const double d = std::hypot(v->position[0] - x, v->position[1] - y);
            if (id ? v.get() == id : d < best) {
                best = d;
                out.id = v.get();
                out.x = v->position[0];
                out.y = v->position[1];
                out.z = v->position[2];
                out.present = true;
            }
        }
        return out;
    });
}

// Build jobs started on the build's thread, counted by the tracer's job probe.
std::atomic<int> buildsStarted{0};

} // namespace tracerMagnetKeysJourney

using namespace tracerMagnetKeysJourney;

JOURNEY(tracer_keys_wait_while_the_magnet_moves_a_traced_vertex)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeTwoTubes());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

    // The upper tube traced from a seed on its axis; then the seed put on the lower tube, so
    // that the next build traces that one and rebuilds the shown model.
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    clickAt(view, journeySteps::tracerViewPointOfPixel(30, 30));
    journeySteps::waitForTracerJob();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Neurites")});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the upper tube traced"), [] {
        return onMain([] { return !tracingBuildRunning(); }) && vertexNear(40, 30).count > 0;
    });
    clickAt(view, journeySteps::tracerViewPointOfPixel(30, 66));
    journeySteps::waitForTracerJob();

    const Vertex before = vertexNear(40, 30);
    check(before.present && std::abs(before.y - 30 * before.sy) < 3 * before.sy,
          QStringLiteral("a traced vertex on the upper tube"));
    step(QStringLiteral("the vertex at (%1, %2) of %3").arg(before.x).arg(before.y).arg(before.count));
    const int px = int(std::lround(before.x / before.sx)), py = int(std::lround(before.y / before.sy));

    onMain([] { tracingSetBuildJobProbe([](const _WorkspaceResource*) { ++buildsStarted; }); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Magnet")});
    pressMouse(view, journeySteps::tracerViewPointOfPixel(px, py));
    moveMouse(view, journeySteps::tracerViewPointOfPixel(px + 2, py + 3));
    waitFor(QStringLiteral("the magnet holding the vertex"), [] { return onMain([] { return magnetIsMoving(); }); });
    key(tracer, Qt::Key_N);   // Build Neurites' key, while the button is down
    moveMouse(view, journeySteps::tracerViewPointOfPixel(px + 4, py + 6));
    releaseMouse(view, journeySteps::tracerViewPointOfPixel(px + 4, py + 6));
    waitFor(QStringLiteral("the drag released"), [] { return onMain([] { return !magnetIsMoving(); }); });
    journeySteps::waitForTracerJob();
    check(buildsStarted.load() == 0, QStringLiteral("no build started while the magnet held the vertex"));
    const Vertex moved = vertexNear(0, 0, before.id);
    check(moved.present, QStringLiteral("the held vertex is still in the model"));
    check(moved.count == before.count, QStringLiteral("the model kept its vertices: %1 of %2").arg(moved.count).arg(before.count));
    // Moved by the drag: the view points of pixels (px, py) and (px + 4, py + 6), one voxel's
    // width of rounding at the press.
    check(std::abs(moved.x - before.x - 4 * before.sx) <= before.sx && std::abs(moved.y - before.y - 6 * before.sy) <= before.sy &&
              moved.z == before.z,
          QStringLiteral("the vertex moved by the drag: (%1, %2) from (%3, %4)").arg(moved.x).arg(moved.y).arg(before.x).arg(before.y));

    // With the button up the key builds: the lower tube is traced too.
    key(tracer, Qt::Key_N);
    waitFor(QStringLiteral("the lower tube traced"), [] {
        if (buildsStarted.load() == 0 || onMain([] { return tracingBuildRunning() || tracingBuildJobPending(); }))
            return false;
        const Vertex lower = vertexNear(40, 66);
        return lower.present && std::abs(lower.y - 66 * lower.sy) < 3 * lower.sy;
    });
    journeySteps::waitForTracerJob();
    onMain([] { tracingSetBuildJobProbe(nullptr); });
    quit();
}

} // namespace qvj_journeysTracerMagnetKeys
