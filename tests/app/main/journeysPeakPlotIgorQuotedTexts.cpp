// A data file whose name ends in a backslash (cell A\), its peak plot opened and replotted as the
// peak panel offers, "Export to Igor" from the plot's context menu with the first measure's peak
// label typed with a double quote (5" pulse), OK. In the Igor Text file the layout's title box,
// the axis label and the legend read, by Igor Pro's rules for quoted texts, the file's name and the
// label as they are, each text closed where it should be.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/igorStringLiterals.h"
#include "tests/support/itxReader.h"

#include <QStringList>

#include <string>
#include <vector>

using namespace journey;

namespace qvj_journeysPeakPlotIgorQuotedTexts {

JOURNEY(peak_plot_export_to_igor_keeps_backslashes_and_quotes_of_names_and_labels)
{
    const QString name = QStringLiteral("cell A\\");
    journeySteps::startAndOpenLevelSweeps(name, QStringLiteral("cell"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(name);
    journeySteps::replotAsOffered();

    step(QStringLiteral("Export to Igor from the peak plot's context menu, the first peak label typed"));
    const QString dialog = journeySteps::exportPeakPlotToIgorFromItsMenu(name + QStringLiteral(" peak plot"));
    const std::string label = "5\" pulse";
    type(dialog, 43, QString::fromStdString(label));
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    const ItxFile parsed = readItxFile(itx);
    check(parsed.valid, QStringLiteral("the Igor Text file reads: ") + QString::fromStdString(parsed.error));

    int titles = 0, labels = 0, legends = 0;
    for (const std::string& line : parsed.commands) {
        if (line.find("Textbox/F=0/A=LB/X=80/y=94") != std::string::npos) {
            const std::vector<std::string> texts = igorStringLiterals(line);
            check(texts.size() == 2 && texts[1] == "\\Z20\\f01" + name.toStdString(),
                  QStringLiteral("the layout's title box reads the file's name: ") + QString::fromStdString(line));
            ++titles;
        }
        for (size_t at = 0; (at = line.find("Label l1 ", at)) != std::string::npos; ++at) {
            const std::string command = line.substr(at, line.find(";ModifyGraph", at) - at);
            const std::vector<std::string> texts = igorStringLiterals(command);
            check(texts.size() == 1 && texts[0] == label,
                  QStringLiteral("the first peak axis reads the typed label: ") + QString::fromStdString(command));
            ++labels;
        }
        if (line.rfind("Legend ", 0) == 0) {
            const std::vector<std::string> texts = igorStringLiterals(line);
            check(texts.size() == 1 && texts[0].find(") " + label + "\n") != std::string::npos,
                  QStringLiteral("the legend names the trace by the typed label: ") + QString::fromStdString(line));
            ++legends;
        }
    }
    step(QStringLiteral("%1 title boxes, %2 first peak axes, %3 legends").arg(titles).arg(labels).arg(legends));
    check(titles == 1 && labels == 2 && legends == 2, QStringLiteral("one layout, the axis and legend of both graphs"));
    quit();
}

} // namespace qvj_journeysPeakPlotIgorQuotedTexts
