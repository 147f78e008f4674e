// Journey of "Create Neurite Selection Paths" over a tracing with two forks, each with a tip
// beside the path: 1 - 2 - 4 - 5 - 6, with 3 hanging from 2 and 7 from 5. The second fork's
// children are transposed first ("Transpose Children of Selected Vertices"), then the two ends
// and the two side tips are banded one by one with Option held. Every vertex lies between two
// of them, so all seven end selected: the middle vertex 4 used to stay out, as the search from
// each end stopped at the side tip it met first.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

using namespace journey;

namespace qvj_journeysTracerSelectionPaths {

namespace selectionpaths {

// A band with Option held from image pixel `from` to `to` in the tracer's view; waits for the
// selection it toggles to read `expected`.
void band(const QString& tracer, QPoint from, QPoint to, const QString& expected)
{
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    journeySteps::optionKeyIn(QStringLiteral("the tracer"), view, true);
    waitFor(QStringLiteral("Option held"), [] { return onMain([] { return displayState().optionDown == 1; }); });
    const QPoint a = journeySteps::tracerViewPointOfPixel(from.x(), from.y());
    const QPoint b = journeySteps::tracerViewPointOfPixel(to.x(), to.y());
    pressMouse(view, a, Qt::AltModifier);
    moveMouse(view, b, Qt::AltModifier);
    releaseMouse(view, b, Qt::AltModifier);
    waitFor(QStringLiteral("the selection ") + expected, [expected] { return journeySteps::tracerSelection() == expected; });
    journeySteps::optionKeyIn(QStringLiteral("the tracer"), view, false);
    waitFor(QStringLiteral("Option let go"), [] { return onMain([] { return displayState().optionDown == 0; }); });
}

} // namespace selectionpaths

// The nodes 10 pixels apart (radius 1), so that a band of 8 pixels round one touches no other.
JOURNEY(tracer_selection_paths_fill_both_forks)
{
    const QString tracer = journeySteps::openHandWrittenTracing(
        QStringLiteral("forks.swc"),
        "1 3 10 32 4 1 -1\n2 3 20 32 4 1 1\n3 3 20 20 4 1 2\n4 3 30 32 4 1 2\n"
        "5 3 40 32 4 1 4\n6 3 50 32 4 1 5\n7 3 40 44 4 1 5\n",
        7);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Neurite")});

    // The second fork (node 5) takes its children the other way round.
    selectionpaths::band(tracer, {36, 28}, {44, 36}, QStringLiteral("0000100"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Transpose Children of Selected Vertices")});
    selectionpaths::band(tracer, {36, 28}, {44, 36}, QStringLiteral("0000000"));

    selectionpaths::band(tracer, {6, 28}, {14, 36}, QStringLiteral("1000000"));
    selectionpaths::band(tracer, {16, 16}, {24, 24}, QStringLiteral("1010000"));
    selectionpaths::band(tracer, {46, 28}, {54, 36}, QStringLiteral("1010010"));
    selectionpaths::band(tracer, {36, 40}, {44, 48}, QStringLiteral("1010011"));

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Create Neurite Selection Paths")});
    waitFor(QStringLiteral("the selection grown"), [] { return journeySteps::tracerSelection() != QStringLiteral("1010011"); });
    const QString after = journeySteps::tracerSelection();
    step(QStringLiteral("selected after the paths: ") + after);
    check(after == QStringLiteral("1111111"), QStringLiteral("every node between two selected ones is selected"));
    quit();
}

} // namespace qvj_journeysTracerSelectionPaths
