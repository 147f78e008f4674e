// The time-course analysis of raw1, from its context menu "Analyze...", read in the Log.
//
// A falling event found by the time-course analysis: raw1's context menu "Analyze...", a negative
// event threshold typed (the one number a user must give to look for falls), OK, and the Log's
// event peak is the event's deepest point below the flat level, as numpy finds it in the frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QLineEdit>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysPlotAnalyseResults {

JOURNEY(plot_analyse_finds_the_depth_of_a_falling_event)
{
    // Thirty uniform frames 1 s apart at 500, falling to 400, 100 and 300 in frames 20 to 22.
    const QString tif = folder() + QStringLiteral("/fall.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = numpy.full(30, 500)\n"
                          "v[20:23] = [400, 100, 300]\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((30, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("fall.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:fall"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    // The event threshold, in the curve's values: a negative one looks for falls.
    type(QStringLiteral("Analyze"), 39, QStringLiteral("-50"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the event rows in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("event detect average of peak amp")); });
    const QString log = journeySteps::logText();
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("event detect N\\t(\\d+)")).match(log);
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("event detect average of peak amp\\t(-?[0-9.]+)")).match(log);
    check(count.hasMatch() && peak.hasMatch(), QStringLiteral("the Log holds the event count and peak"));
    // numpy: the deepest frame below the level the curve sits at.
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                                               "print('%.3f' % (m.min() - numpy.median(m)))\n"),
                                {tif})
                             .trimmed();
    step(QStringLiteral("%1 event(s), peak %2; numpy's depth %3").arg(count.captured(1), peak.captured(1), want));
    check(count.captured(1) == QStringLiteral("1"), QStringLiteral("one falling event"));
    check(peak.captured(1) == want, QStringLiteral("the event's peak is its deepest point"));
    quit();
}

// The rise time at a level the user types: "rise time" ticked in the analyse dialog and 29 typed
// as its upper level; the Log's rise row names the 29 % typed (the level is kept in single
// precision, just below 0.29), and so does the dialog opened again.
JOURNEY(plot_analyse_names_the_rise_level_typed)
{
    const QString tif = folder() + QStringLiteral("/rise.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = numpy.full(30, 100)\n"
                          "v[10:20] = numpy.linspace(100, 1000, 10)\n"
                          "v[20:] = 1000\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((30, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rise.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:rise"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    setChecked(QStringLiteral("Analyze"), 60, true);
    type(QStringLiteral("Analyze"), 63, QStringLiteral("29"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the rise row in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("max rise time")); });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max rise time\\t\\[(\\d+)-(\\d+)% peak\\]")).match(journeySteps::logText());
    check(m.hasMatch(), QStringLiteral("the Log labels the rise row with its levels"));
    step(QStringLiteral("rise row labelled %1-%2 %").arg(m.captured(1), m.captured(2)));
    check(m.captured(1) == QStringLiteral("10") && m.captured(2) == QStringLiteral("29"),
          QStringLiteral("the rise row names the levels set"));
    // Opened again, the dialog shows the level typed.
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    const QString shown = onMain([] {
        auto* e = qobject_cast<QLineEdit*>(control(QStringLiteral("Analyze"), 63));
        return e ? e->text() : QString();
    });
    step(QStringLiteral("the upper rise level shows %1").arg(shown));
    check(shown == QStringLiteral("29"), QStringLiteral("the dialog shows the level typed"));
    click(QStringLiteral("Analyze"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Analyze"));
    quit();
}

} // namespace qvj_journeysPlotAnalyseResults
