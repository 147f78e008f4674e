// Spines read into a tracer window without a tracing of neurites stay with the window's frame: the
// image's QvNeuron › no show closes the tracer window, QvNeuron › show opens it again with them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QFile>

#include <algorithm>

using namespace journey;

namespace qvj_journeysTracerSpinesKept {

namespace tracerSpinesKeptJourney {

// The x positions of the spines of the open tracer window, sorted, joined by blanks ("-" without
// a window). Asked on the main thread.
QString spineXs()
{
    return onMain([] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
                if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model()) {
                    std::vector<double> xs;
                    for (auto s = ns_model_begin_spines(c->model()); s != ns_model_end_spines(c->model()); ++s)
                        xs.push_back(double((*s)->position.x));
                    std::sort(xs.begin(), xs.end());
                    QStringList out;
                    for (double x : xs)
                        out << QString::number(x, 'f', 3);
                    return out.join(QLatin1Char(' '));
                }
        return QStringLiteral("-");
    });
}

} // namespace tracerSpinesKeptJourney

JOURNEY(tracer_spines_without_neurites_come_back_with_the_window)
{
    const QString stack = journeySteps::writeTracerLineStack(QStringLiteral("spines.tif"));
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    const QString table = folder() + QStringLiteral("/marked.txt");
    {
        QFile f(table);
        const QByteArray text("              ID               X               Y               Z   XYPLANE-ANGLE\n"
                              "               0        4.000000       16.000000        4.000000        0.000000\n"
                              "               1       12.500000       16.000000        4.000000       30.000000\n"
                              "               2       20.250000       16.000000        4.000000      -45.000000\n");
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size(),
              QStringLiteral("write ") + table);
    }
    // The table's x column as numpy reads it.
    const QString planned = python(QStringLiteral("import sys, numpy\n"
                                                  "t = numpy.loadtxt(sys.argv[1], skiprows=1, ndmin=2)\n"
                                                  "print(' '.join('%.3f' % x for x in sorted(t[:, 1])))\n"),
                                   {table})
                                .trimmed();
    step(QStringLiteral("numpy: spines at x = ") + planned);

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("the table's spines in the tracer"), [&] { return tracerSpinesKeptJourney::spineXs() == planned; });

    const QString image = QStringLiteral("spines.tif");
    bringToFront(image);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("no show")});
    waitWindowGone(tracer);
    bringToFront(image);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    waitWindow(tracer);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the tracer window loaded"), [] { return programIdle(); });
    const QString back = tracerSpinesKeptJourney::spineXs();
    check(back == planned, QStringLiteral("the spines back at x = %1, the table's %2").arg(back, planned));
    quit();
}

} // namespace qvj_journeysTracerSpinesKept
