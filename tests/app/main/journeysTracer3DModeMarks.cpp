// The tracer's 3-D viewer as a user picks its modes: the block opened in the tracer and its 3-D
// viewer, then Seed and Track chosen from the viewer's own View › Mode menu. The viewer's menu
// marks the mode chosen last, and only that one, as the tool buttons and the display window's
// menu do.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysTracer3DModeMarks {

namespace tracer3dModeMarksJourney {

const QStringList kModeNames = {QStringLiteral("Track"), QStringLiteral("Seed"), QStringLiteral("Measure"),
                                QStringLiteral("Spine"), QStringLiteral("Neurite"), QStringLiteral("ROI")};

// The items of the key window's View › Mode menu that show a check, as the menus show them now
// (their validation run first); "(no Mode menu)" without one. Main thread.
QString checkedModes()
{
    WindowNS* w = ApplicationNS::exists() ? NSApp()->keyWindow() : nullptr;
    QMenuBar* bar = w ? w->menuBarNS() : nullptr;
    if (!bar)
        return QStringLiteral("(no Mode menu)");
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text().remove(QLatin1Char('&')) != QStringLiteral("View"))
            continue;
        QAction* mode = journeySteps::shownMenuItem(top->menu(), QStringLiteral("Mode"));
        if (!mode || !mode->menu())
            continue;
        QStringList on;
        for (const QString& name : kModeNames)
            if (QAction* item = journeySteps::shownMenuItem(mode->menu(), name); item && item->isCheckable() && item->isChecked())
                on.push_back(name);
        return on.join(QLatin1Char(','));
    }
    return QStringLiteral("(no Mode menu)");
}

} // namespace tracer3dModeMarksJourney

using namespace tracer3dModeMarksJourney;

// needs: xvfb
JOURNEY(tracer3d_mode_menu_marks_the_mode_chosen_last)
{
    const QString title = journeySteps::openStackInTheTracer(journeySteps::writeBlockStack());
    check(title == QStringLiteral("block.tif fr1 ch1 - QvNeuron"), QStringLiteral("the block's tracer window"));
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();

    // The viewer is the key window now: its own menus.
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    const QString afterSeed = onMain([] { return checkedModes(); });
    step(QStringLiteral("modes checked after Seed: ") + afterSeed);
    check(afterSeed == QStringLiteral("Seed"), QStringLiteral("only Seed is checked in the viewer's Mode menu"));

    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Track")});
    const QString afterTrack = onMain([] { return checkedModes(); });
    step(QStringLiteral("modes checked after Track: ") + afterTrack);
    check(afterTrack == QStringLiteral("Track"), QStringLiteral("only Track is checked in the viewer's Mode menu"));
    quit();
}

} // namespace qvj_journeysTracer3DModeMarks
