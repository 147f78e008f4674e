// A data file of four sweeps 100 s apart whose first sweep has every measure off, so that its
// peak plot, replotted as the peak panel offers, begins at the second sweep. "Export to Igor"
// from the plot's context menu with time zero at the data ID the dialog offers (the shown sweep,
// the file's first): the raw lapse wave of the Igor Text file gives each plotted sweep's time
// after that sweep, as the file's headers have them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPlotIgorTimeZeroDataId {

JOURNEY(peak_plot_export_to_igor_time_zero_at_a_data_id)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("zero"), QStringLiteral("zero"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(QStringLiteral("zero"));
    const QString plot = QStringLiteral("zero peak plot");
    journeySteps::replotAsOffered();

    step(QStringLiteral("Export to Igor with time zero at the offered data ID"));
    const QString dialog = journeySteps::exportPeakPlotToIgorFromItsMenu(plot);
    setChecked(dialog, 10, true);
    // The data ID field shows with its radio button.
    waitFor(QStringLiteral("the data ID field"), [dialog] { return qobject_cast<QLineEdit*>(control(dialog, 12)) != nullptr; });
    const QString offered = onMain([dialog] {
        auto* field = qobject_cast<QLineEdit*>(control(dialog, 12));
        return field ? field->text() : QString();
    });
    check(offered == QStringLiteral("zero000001"), QStringLiteral("the dialog offers the shown sweep's data ID, ") + offered);
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    QFile f(itx);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the Igor Text file opens"));
    const QString text = QString::fromUtf8(f.readAll());
    const QString head = QStringLiteral("\tzeroRawLapse1\nBEGIN\n");
    const qsizetype at = text.indexOf(head);
    check(at >= 0, QStringLiteral("the raw lapse wave is written"));
    const qsizetype end = text.indexOf(QStringLiteral("END\n"), at);
    const QStringList values = text.mid(at + head.size(), end - at - head.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    step(QStringLiteral("the raw lapses: ") + values.join(QLatin1Char(' ')));
    check(values.size() == 3, QStringLiteral("three plotted sweeps"));
    const qint64 origin = stored[0].toLongLong();
    for (int k = 1; k <= 3 && k - 1 < values.size(); ++k) {
        const qint64 expected = stored[k].toLongLong() - origin;
        check(values[k - 1].trimmed().toLongLong() == expected && values[k - 1].trimmed() == QString::number(expected),
              QStringLiteral("sweep %1 at %2 s after the named sweep").arg(k + 1).arg(expected));
    }
    quit();
}

} // namespace qvj_journeysPeakPlotIgorTimeZeroDataId
