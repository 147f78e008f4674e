// The ROI tool of the tracer's display window (Edit › Mode › ROI) with Option held: a first box
// drawn in the image's top-left corner, then a second one drawn right of and below it with a quick
// drag (one mouse move between press and release). The region of interest is then the second
// rectangle on all four faces, not stretched back to the first box's far corner.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <array>

using namespace journey;

namespace qvj_journeysTracerRoiNewBox {

namespace tracerRoiNewBoxJourney {

// x1, y1, x2, y2 of the workspace's region of interest; all -1 without a workspace.
std::array<int, 4> roiFaces()
{
    return onMain([] {
        std::array<int, 4> f = {-1, -1, -1, -1};
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return f;
        const NsBox3s& b = *workspaceRoi(r->workspace);
        f = {b.c1.x, b.c1.y, b.c2.x, b.c2.y};
        return f;
    });
}

} // namespace tracerRoiNewBoxJourney

using namespace tracerRoiNewBoxJourney;

JOURNEY(tracer_roi_new_box_drawn_beside_the_old_one_takes_the_drawn_rectangle)
{
    const QString tracer = journeySteps::openStackInTheTracer(journeySteps::writeBlockStack());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("ROI")});
    pressKey(tracer, Qt::Key_Alt, Qt::AltModifier);
    // The first box, across the whole-image region the tracer starts with. The pointer comes to
    // each box's first corner before the button goes down, as a hand brings it there.
    moveMouse(view, journeySteps::tracerViewPointOfPixel(5, 6), Qt::AltModifier);
    drag(view, journeySteps::tracerViewPointOfPixel(5, 6), journeySteps::tracerViewPointOfPixel(20, 22),
         Qt::AltModifier);
    waitFor(QStringLiteral("the first box drawn"), [] {
        const std::array<int, 4> f = roiFaces();
        return f[0] == 5 && f[1] == 6 && f[2] == 20 && f[3] == 22;
    });
    // The second, wholly right of and below the first, in one quick move.
    const QPoint from = journeySteps::tracerViewPointOfPixel(60, 50);
    const QPoint to = journeySteps::tracerViewPointOfPixel(85, 80);
    moveMouse(view, from, Qt::AltModifier);
    pressMouse(view, from, Qt::AltModifier);
    moveMouse(view, to, Qt::AltModifier);
    releaseMouse(view, to, Qt::AltModifier);
    releaseKey(tracer, Qt::Key_Alt);
    waitFor(QStringLiteral("the second box drawn"), [] { return roiFaces()[2] == 85 && roiFaces()[3] == 80; });
    const std::array<int, 4> f = roiFaces();
    step(QStringLiteral("roi %1,%2 .. %3,%4").arg(f[0]).arg(f[1]).arg(f[2]).arg(f[3]));
    check(f[0] == 60 && f[1] == 50, QStringLiteral("the new box's left and top faces where the drag began"));
    check(f[2] == 85 && f[3] == 80, QStringLiteral("the new box's right and bottom faces where it ended"));
    quit();
}

} // namespace qvj_journeysTracerRoiNewBox
