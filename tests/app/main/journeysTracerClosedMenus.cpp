// The neuron tracer's File › Close leaves a window without an image: of its menus only
// "Open..." and the help's items can then be chosen, "3D Viewer..." included among those
// that cannot, as it could be chosen over the open stack before. None of its items shows a check
// mark then, though the palette, the projection and the line size showed theirs over the stack.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysTracerClosedMenus {

namespace tracerClosedMenusJourney {

bool tracerHasImage()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace && workspaceVolume(r->workspace)->length > 0;
    });
}

} // namespace tracerClosedMenusJourney

using namespace tracerClosedMenusJourney;

JOURNEY(tracer_close_leaves_only_open_and_the_help_items_enabled)
{
    journeySteps::openStackInTheTracer(journeySteps::writeTracerLineStack(QStringLiteral("closed.tif")));
    waitFor(QStringLiteral("the stack in the tracer"), [] { return tracerHasImage(); });
    const QStringList viewer{QStringLiteral("View"), QStringLiteral("3D Viewer...")};
    check(menuItemEnabled(viewer), QStringLiteral("View › 3D Viewer... over the open stack"));
    const QList<QStringList> marked = {
        {QStringLiteral("View"), QStringLiteral("Palette"), QStringLiteral("Standard")},
        {QStringLiteral("View"), QStringLiteral("Line / Point Size"), QStringLiteral("1 px")},
        {QStringLiteral("View"), QStringLiteral("XY Projection (Axial)")},
    };
    for (const QStringList& item : marked)
        check(menuItemChecked(item), item.join(QStringLiteral(" › ")) + QStringLiteral(" checked over the open stack"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return !tracerHasImage(); });
    const QStringList view = menuItems({QStringLiteral("View")});
    step(QStringLiteral("View: ") + view.join(QStringLiteral(", ")));
    check(view.contains(QStringLiteral("3D Viewer... (disabled)")), QStringLiteral("View › 3D Viewer... disabled"));
    check(!menuItemEnabled(viewer), QStringLiteral("View › 3D Viewer... cannot be chosen"));
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Open...")}), QStringLiteral("File › Open..."));
    check(menuItemEnabled({QStringLiteral("Help"), QStringLiteral("Contents...")}), QStringLiteral("Help › Contents..."));
    for (const QStringList& item : marked)
        check(!menuItemChecked(item), item.join(QStringLiteral(" › ")) + QStringLiteral(" not checked without an image"));
    quit();
}

} // namespace qvj_journeysTracerClosedMenus
