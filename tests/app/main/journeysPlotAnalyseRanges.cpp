// The analyse dialog of a time-course plot with a range dragged on the plot: raw1's context menu
// "Analyze..." opens the dialog beside the plot, the maximum's band is dragged sideways past the
// first of two peaks with the mouse (the plot keeps taking the mouse, without its close box,
// while the dialog is up), its fields show the new range, and after OK the Log's maximum lies
// where numpy finds it among the frames of the range the dialog showed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "platform/gui/WindowNS.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPlotAnalyseRanges {

namespace plotAnalyseRangesJourney {

// The plot window's core view, where its curves and the analysis bands are drawn.
QWidget* coreViewOf(const QString& plot)
{
    QWidget* w = window(plot);
    return w ? static_cast<QWidget*>(w->findChild<PlotWindowCoreView*>()) : nullptr;
}

QString fieldText(int tag)
{
    return onMain([tag] {
        auto* f = qobject_cast<QLineEdit*>(control(QStringLiteral("Analyze"), tag));
        return f ? f->text() : QString();
    });
}

bool plotClosable(const QString& plot)
{
    return onMain([plot] {
        auto* w = qobject_cast<WindowNS*>(window(plot));
        return w && (w->styleMask() & WindowNS::Closable) != 0;
    });
}

} // namespace plotAnalyseRangesJourney

JOURNEY(plot_analyse_dialog_takes_the_range_dragged_on_the_plot)
{
    using namespace plotAnalyseRangesJourney;
    // Twenty uniform frames 1 s apart at 100, a high peak at frame 3 and a lower one at frame 14.
    const QString tif = folder() + QStringLiteral("/peaks.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = numpy.full(20, 100)\n"
                          "v[3] = 900\n"
                          "v[14] = 600\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((20, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("peaks.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:peaks"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    check(plotClosable(plot), QStringLiteral("the plot window has its close box before the dialog"));
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    check(!plotClosable(plot), QStringLiteral("the plot window has no close box while the dialog is up"));

    // The maximum's band, first of the bands, spans most of the plot: grabbed in its middle and
    // moved right by a third of the plot's width.
    const QString before = fieldText(21);
    const QSize core = onMain([plot] {
        QWidget* v = coreViewOf(plot);
        return v ? v->size() : QSize();
    });
    check(core.width() > 60, QStringLiteral("the plot's core view is shown"));
    const QPoint from(core.width() / 2, core.height() / 2);
    drag([plot] { return coreViewOf(plot); }, from, from + QPoint(core.width() / 3, 0));
    waitFor(QStringLiteral("the maximum's start field follows the band"), [before] { return fieldText(21) != before; });
    const QString start = fieldText(21), end = fieldText(22);
    // The fields are in the sequence's time unit, which the range label names.
    const QString unit = onMain([] {
        QWidget* label = control(QStringLiteral("Analyze"), 20);
        return label ? label->property("text").toString() : QString();
    });
    step(QStringLiteral("the maximum's range after the drag: %1 to %2, %3 (was from %4)").arg(start, end, unit, before));

    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the analysis in the Log"), [] { return journeySteps::logText().contains(QStringLiteral("max point")); });
    check(plotClosable(plot), QStringLiteral("the plot window has its close box again"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max point\\t\\[frame#\\]\\t(\\d+)")).match(journeySteps::logText());
    check(m.hasMatch(), QStringLiteral("the Log names the maximum's frame"));
    // numpy's maximum among the frames whose times lie in the range the dialog showed (1-based).
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "d = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "unit = {'range [sec]': 1.0, 'range [msec]': 0.001, 'range [min]': 60.0}[sys.argv[4]]\n"
                                               "a, b = float(sys.argv[2]) * unit, float(sys.argv[3]) * unit\n"
                                               "means = d.mean(axis=(1, 2))\n"
                                               "inside = [f for f in range(len(means)) if a <= f * 1.0 <= b]\n"
                                               "print(max(inside, key=lambda f: means[f]) + 1)\n"),
                                {tif, start, end, unit})
                             .trimmed();
    step(QStringLiteral("maximum at frame %1, numpy's %2").arg(m.captured(1), want));
    check(m.captured(1) == want, QStringLiteral("the analysis took the range dragged on the plot"));
    check(want == QStringLiteral("15"), QStringLiteral("the dragged range left the first peak out"));
    quit();
}

} // namespace qvj_journeysPlotAnalyseRanges
