// A data file named as labs name them, a date first with a space and a dash ("20270103 cell-A"),
// its four level sweeps' peak plot opened and replotted as the peak panel offers, and "Export to
// Igor" from the plot's context menu taken as it comes. Every wave the graphs and the error bars
// name is a wave of the Igor Text file, each under a name Igor Pro takes, and the layout holds the
// graphs as they were named; the layout's title keeps the file's own name.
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

namespace qvj_journeysPeakPlotIgorFileNames {

JOURNEY(peak_plot_export_to_igor_names_of_a_dated_file)
{
    const QString name = QStringLiteral("20270103 cell-A");
    journeySteps::startAndOpenLevelSweeps(name, QStringLiteral("cell"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(name);
    journeySteps::replotAsOffered();

    step(QStringLiteral("Export to Igor from the peak plot's context menu, as offered"));
    const QString dialog = journeySteps::exportPeakPlotToIgorFromItsMenu(name + QStringLiteral(" peak plot"));
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    const ItxFile parsed = readItxFile(itx);
    check(parsed.valid, QStringLiteral("the Igor Text file reads: ") + QString::fromStdString(parsed.error));

    // Igor Pro's rule for a plain name: a letter, then letters, digits and _, 31 at most.
    const QRegularExpression legal(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,30}$"));
    std::set<std::string> waves;
    for (const ItxWave& w : parsed.waves) {
        check(legal.match(QString::fromStdString(w.name)).hasMatch(), QStringLiteral("a legal wave name: ") + QString::fromStdString(w.name));
        waves.insert(w.name);
    }
    step(QStringLiteral("%1 waves").arg(waves.size()));
    check(waves.size() >= 3, QStringLiteral("the raw lapse, peak and base waves are written"));

    const QRegularExpression trace(QStringLiteral("^(?:Display|AppendToGraph)\\S*\\s+(.+?)\\s+vs\\s+(.+?)(?:\\s+as\\s+\".*\")?$"));
    const QRegularExpression errorBars(QStringLiteral("^ErrorBars (.+?) Y, wave=\\(([^,]+),([^,]+)\\)$"));
    const QRegularExpression rename(QStringLiteral("^DoWindow /C (.+)$"));
    const QRegularExpression layout(QStringLiteral("^(?:Layout/M/W=\\([^)]*\\)(?:/C=1)?|AppendToLayout/M) (.+?) \\("));
    std::set<std::string> graphs;
    int traces = 0, laidOut = 0;
    bool titled = false;
    for (const std::string& line : parsed.commands) {
        titled |= QString::fromStdString(line).contains(QStringLiteral("\\f01") + name + QLatin1Char('"'));
        for (const QString& part : QString::fromStdString(line).split(QLatin1Char(';'))) {
            const QString command = part.trimmed();
            journeySteps::checkTraceWavesWritten(trace, command, waves, &traces);
            if (const auto m = errorBars.match(command); m.hasMatch()) {
                for (int k = 1; k <= 3; ++k)
                    check(waves.count(m.captured(k).toStdString()) == 1, QStringLiteral("the error bars' wave is written: ") + command);
            }
            if (const auto m = rename.match(command); m.hasMatch())
                graphs.insert(m.captured(1).toStdString());
            if (const auto m = layout.match(command); m.hasMatch()) {
                ++laidOut;
                check(graphs.count(m.captured(1).toStdString()) == 1, QStringLiteral("the layout holds a graph made: ") + command);
            }
        }
    }
    step(QStringLiteral("%1 traces in %2 graphs, %3 laid out").arg(traces).arg(graphs.size()).arg(laidOut));
    check(traces >= 2 && graphs.size() == 2 && laidOut == 2, QStringLiteral("both graphs drawn and laid out"));
    check(titled, QStringLiteral("the layout's title is the file's name"));
    quit();
}

} // namespace qvj_journeysPeakPlotIgorFileNames
