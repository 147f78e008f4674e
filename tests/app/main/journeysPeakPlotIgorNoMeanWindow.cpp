// "Export to Igor" from the peak plot of four level sweeps with the mean window typed as 0 s, the
// rest as the dialog offers: no window can form, so the export sends the raw step alone. Every
// wave the graphs name is a wave of the Igor Text file, no mean graph is made, and the layout
// holds the raw graph.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/itxReader.h"

#include "ephys/windows/view/AdDialog.h"

#include <QRegularExpression>
#include <QStringList>

#include <set>
#include <string>

using namespace journey;

namespace qvj_journeysPeakPlotIgorNoMeanWindow {

JOURNEY(peak_plot_export_to_igor_mean_window_of_0_s)
{
    journeySteps::startAndOpenLevelSweeps(QStringLiteral("nowin"), QStringLiteral("peak"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(QStringLiteral("nowin"));
    journeySteps::replotAsOffered();

    step(QStringLiteral("Export to Igor with a mean window of 0 s"));
    const QString dialog = journeySteps::exportPeakPlotToIgorFromItsMenu(QStringLiteral("nowin peak plot"));
    type(dialog, 8, QStringLiteral("0"));
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    const ItxFile parsed = readItxFile(itx);
    check(parsed.valid, QStringLiteral("the Igor Text file reads: ") + QString::fromStdString(parsed.error));
    std::set<std::string> waves;
    for (const ItxWave& w : parsed.waves)
        waves.insert(w.name);
    step(QStringLiteral("%1 waves").arg(waves.size()));
    check(waves.count("nowinRawPeak1") == 1 && waves.count("nowinRawLapse1") == 1, QStringLiteral("the raw waves are written"));

    const QRegularExpression trace(QStringLiteral("^(?:Display|AppendToGraph)\\S*\\s+(\\S+)\\s+vs\\s+(\\S+)"));
    int traces = 0;
    QStringList layouts;
    for (const std::string& line : parsed.commands)
        for (const QString& part : QString::fromStdString(line).split(QLatin1Char(';'))) {
            const QString command = part.trimmed();
            journeySteps::checkTraceWavesWritten(trace, command, waves, &traces);
            check(!command.contains(QStringLiteral("MeanGraph")), QStringLiteral("no mean graph: ") + command);
            if (command.startsWith(QStringLiteral("Layout")) || command.startsWith(QStringLiteral("AppendToLayout")))
                layouts << command;
        }
    step(QStringLiteral("%1 traces; layout: %2").arg(traces).arg(layouts.join(QStringLiteral(" | "))));
    check(traces >= 1, QStringLiteral("the raw graph is drawn"));
    check(layouts.size() == 1 && layouts[0].contains(QStringLiteral(" nowinRawGraph ")), QStringLiteral("the layout holds the raw graph"));
    quit();
}

} // namespace qvj_journeysPeakPlotIgorNoMeanWindow
