// Journey of a retype the neurite tool refuses: a traced cell read from an SWC file, its middle
// soma vertex banded with Option held and made an "Axon" from the view's contextual menu. The box
// says the soma cannot be divided, and every vertex and edge keeps the type it had: the edge from
// that soma vertex to its dendrite used to stay an axon edge after the refusal.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"


#include <algorithm>
#include <vector>

using namespace journey;

namespace qvj_journeysTracerRefusedRetype {

namespace refusedretype {

// Per vertex in list order, "vertex type:edge types" (the edges' sorted, so that the order the
// reader linked them in does not count): 1 soma, 2 basal dendrite, 4 axon.
QStringList typesOnMain()
{
    return onMain([] {
        QStringList out;
        if (NsModel* m = journeySteps::tracerModel())
            for (const auto& v : m->vertices) {
                std::vector<uint32_t> edges;
                for (const NsModelEdgeLink& e : v->edges)
                    edges.push_back(e.data.function_type);
                std::sort(edges.begin(), edges.end());
                QString s = QString::number(v->function_type) + QLatin1Char(':');
                for (uint32_t t : edges)
                    s += QString::number(t);
                out << s;
            }
        return out;
    });
}

// The Option key held or let go in the tracer window, as its key window takes it.
void optionKey(const QString& tracer, bool press)
{
    journeySteps::optionKeyIn(
        QStringLiteral("the tracer"), [tracer] { return journeySteps::tracerViewIn(tracer); }, press);
}

} // namespace refusedretype

// A soma of three in a row (the origin at x = 10, then 20 and 30) with a dendrite of two hanging
// from the middle one, written by hand; the middle soma vertex is the only one inside the band.
JOURNEY(tracer_refused_axon_retype_keeps_every_edge_type)
{
    const QString tracer = journeySteps::openHandWrittenTracing(
        QStringLiteral("soma.swc"),
        "1 1 10 32 4 2 -1\n2 1 20 32 4 2 1\n3 1 30 32 4 2 2\n4 3 20 44 4 1 2\n5 3 20 54 4 1 4\n", 5);
    // The file's types: soma, soma, soma, basal dendrite, basal dendrite; the edge between the
    // middle soma vertex and the dendrite is a dendrite edge, as any SWC reader takes it.
    const QStringList fromFile = {QStringLiteral("1:1"), QStringLiteral("1:112"), QStringLiteral("1:1"),
                                  QStringLiteral("2:22"), QStringLiteral("2:2")};
    const QStringList before = refusedretype::typesOnMain();
    step(QStringLiteral("types before: ") + before.join(QStringLiteral(" ")));
    check(before == fromFile, QStringLiteral("the tracer holds the file's vertex and edge types"));

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Neurite")});
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    const QPoint from = journeySteps::tracerViewPointOfPixel(16, 28);
    const QPoint to = journeySteps::tracerViewPointOfPixel(24, 36);
    refusedretype::optionKey(tracer, true);
    waitFor(QStringLiteral("Option held"), [] { return onMain([] { return displayState().optionDown == 1; }); });
    pressMouse(view, from, Qt::AltModifier);
    moveMouse(view, to, Qt::AltModifier);
    releaseMouse(view, to, Qt::AltModifier);
    waitFor(QStringLiteral("the middle soma vertex alone selected"),
            [] { return journeySteps::tracerSelection() == QStringLiteral("01000"); });
    refusedretype::optionKey(tracer, false);
    waitFor(QStringLiteral("Option let go"), [] { return onMain([] { return displayState().optionDown == 0; }); });

    const QStringList offered = chooseContextMenuItem(view, journeySteps::tracerViewPointOfPixel(20, 32),
                                                      QStringLiteral("Axon"));
    step(QStringLiteral("the contextual menu offered: ") + offered.join(QStringLiteral(", ")));
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said.contains(QStringLiteral("Dividing somas is not allowed.")), QStringLiteral("the refusal told: ") + said);
    journeySteps::waitForTracerJob();
    const QStringList after = refusedretype::typesOnMain();
    step(QStringLiteral("types after: ") + after.join(QStringLiteral(" ")));
    check(after == fromFile, QStringLiteral("every vertex and edge keeps its type"));
    quit();
}

} // namespace qvj_journeysTracerRefusedRetype
