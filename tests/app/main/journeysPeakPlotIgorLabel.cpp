// The peak plot of an A/D data file offers "Export to Igor" in its context menu: a file of four
// sweeps 100 s apart measuring a level, its peak plot opened and replotted as the peak panel
// offers, the export dialog taken as it comes with only the first measure's peak label typed (no
// Return), OK; the Igor Text file labels the measure's axis with the typed text.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPlotIgorLabel {

JOURNEY(peak_plot_export_to_igor_takes_the_typed_label)
{
    journeySteps::startAndOpenLevelSweeps(QStringLiteral("levels"), QStringLiteral("peak"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(QStringLiteral("levels"));
    const QString plot = QStringLiteral("levels peak plot");
    journeySteps::replotAsOffered();

    step(QStringLiteral("Export to Igor from the peak plot's context menu"));
    const QString dialog = journeySteps::exportPeakPlotToIgorFromItsMenu(plot);
    const QString label = QStringLiteral("level (pA)");
    type(dialog, 43, label);
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    QFile f(itx);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the Igor Text file opens"));
    const QString text = QString::fromUtf8(f.readAll());
    step(QStringLiteral("the Igor Text file: %1 bytes").arg(text.size()));
    check(text.contains(QStringLiteral("Label l1 \"%1\"").arg(label)),
          QStringLiteral("the first measure's axis is labelled \"%1\"").arg(label));
    check(!text.contains(QStringLiteral("\"peak1\"")), QStringLiteral("the old label is gone"));
    quit();
}

} // namespace qvj_journeysPeakPlotIgorLabel
