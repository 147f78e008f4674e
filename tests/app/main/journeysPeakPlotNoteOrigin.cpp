// A data file of four sweeps 100 s apart whose first sweep has every measure off, so that its
// peak plot, replotted as the peak panel offers, begins at the second sweep. Edit › Log with the
// plot in front asks for the note; with the origin at the sweep the sheet names (the one shown,
// the first) and every sweep listed, each line gives its sweep's time after the first, as the
// file's headers have them, not its time on the plot's own scale.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPlotNoteOrigin {

JOURNEY(peak_plot_note_origin_by_data_id_counts_from_that_sweep)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("notes"), QStringLiteral("note"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(QStringLiteral("notes"));
    journeySteps::replotAsOffered();

    step(QStringLiteral("Edit › Log with the peak plot in front"));
    bringToFront(QStringLiteral("notes peak plot"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    const QString sheet = QStringLiteral("Peak plot note");
    waitWindow(sheet);
    const auto bySweep = [sheet] {
        auto* m = qobject_cast<MatrixNS*>(control(sheet, 4));
        return m ? static_cast<QWidget*>(m->cellAt(0, 0)) : nullptr;
    };
    clickAt(bySweep, onMain([bySweep] { return bySweep()->rect().center(); }));
    setChecked(sheet, 8, true);
    click(sheet, 1);
    waitWindowGone(sheet);
    waitFor(QStringLiteral("the note in the Log"), [before] {
        return journeySteps::logText().size() > before.size() && journeySteps::logText().contains(QStringLiteral("time[sec]\tpeak 1"));
    });
    const QString log = journeySteps::logText();
    const QString note = log.mid(log.lastIndexOf(QStringLiteral("time[sec]\tpeak 1")));
    const QStringList lines = note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    step(QStringLiteral("the note: ") + lines.join(QStringLiteral(" | ")));
    check(lines.size() >= 4, QStringLiteral("three sweeps listed"));
    const qint64 origin = stored[0].toLongLong();
    for (int k = 1; k <= 3 && k < lines.size(); ++k) {
        const qint64 expected = stored[k].toLongLong() - origin;
        check(lines[k].section(QLatin1Char('\t'), 0, 0).toLongLong() == expected &&
                  lines[k].startsWith(QString::number(expected) + QLatin1Char('\t')),
              QStringLiteral("sweep %1 listed %2 s after the origin sweep").arg(k + 1).arg(expected));
    }
    quit();
}

} // namespace qvj_journeysPeakPlotNoteOrigin
