// The analysis of a time-course plot whose values are a few hundredths of a picounit (a float
// time lapse of currents in amperes): the Log's baseline keeps the digits its value range calls
// for and reads as numpy's mean of the frames in the baseline range the row names.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <functional>
#include <utility>

using namespace journey;

namespace qvj_journeysPlotAnalyseTinyValues {

// Twenty frames 1 s apart at 1.26e-14, the last two at 6.26e-14. The analyse dialog is taken as
// it opens (OK at once): the baseline row names its range, and its value lies within 0.5 % of
// numpy's mean over the frames of that range (cut to 15 decimals it was 0.000000000000013, 3 %
// off).
JOURNEY(plot_analyse_baseline_of_tiny_values_keeps_its_digits)
{
    const QString tif = journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("tinyvalues.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = numpy.full(20, 1.26e-14)\n"
                       "v[18:] = 6.26e-14\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((20, 48, 64))).astype(numpy.float32))\n"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:tinyvalues"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const std::pair<double, double> values = onMain([] {
        SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
        return w && w->plot() ? w->plot()->yRange() : std::pair<double, double>(NAN, NAN);
    });
    step(QStringLiteral("the plot's values run from %1 to %2").arg(values.first).arg(values.second));
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the analysis in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("base line")); });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("base line\\t\\[([-0-9.]+)-([-0-9.]+) (\\w+)\\]\\t([-0-9.e]+)"))
            .match(journeySteps::logText());
    check(m.hasMatch(), QStringLiteral("the Log has the baseline row"));
    const QString unit = m.captured(3);
    const double perUnit = unit == QStringLiteral("sec") ? 1.0
                           : unit == QStringLiteral("msec") ? 0.001
                           : unit == QStringLiteral("min")  ? 60.0
                                                            : NAN;
    check(std::isfinite(perUnit), QStringLiteral("the baseline row's time unit: ") + unit);
    const double want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                              "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                                              "u = float(sys.argv[4])\n"
                                              "a, b = float(sys.argv[2]) * u, float(sys.argv[3]) * u\n"
                                              "t = numpy.arange(len(m)) * 1.0\n"
                                              "print(repr(m[(t >= a - 1e-9) & (t <= b + 1e-9)].mean()))\n"),
                                {tif, m.captured(1), m.captured(2), QString::number(perUnit, 'g', 17)})
                             .trimmed()
                             .toDouble();
    const double got = m.captured(4).toDouble();
    step(QStringLiteral("the Log's baseline %1 over %2 to %3 %4, numpy's %5")
             .arg(m.captured(4), m.captured(1), m.captured(2), unit)
             .arg(want, 0, 'g', 6));
    check(want > 0 && std::abs(got - want) <= 0.005 * want,
          QStringLiteral("the baseline reads as numpy's mean to 0.5 %"));
    quit();
}

} // namespace qvj_journeysPlotAnalyseTinyValues
