// The peak plot of the four level sweeps (100 s apart, the first with every measure off, so the
// replotted plot holds the last three). Edit › Log with the plot in front asks for the note; the
// origin typed as a number of seconds further back than a 64-bit count reaches, every sweep
// listed and the statistics per time window as offered. The listed times keep the spacing the
// file's headers give the sweeps, and the time windows count each listed sweep once.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/AdPeakPlot.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QRegularExpression>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPlotNoteFarOrigin {

JOURNEY(peak_plot_note_origin_typed_far_out_keeps_the_sweeps_spacing)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("faro"), QStringLiteral("faro"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    journeySteps::openPeakPlotOf(QStringLiteral("faro"));
    journeySteps::replotAsOffered();
    waitFor(QStringLiteral("three sweeps plotted"), [ad] { return onMain([ad] { return ad->peakPlot.units.size() == 3; }); });

    step(QStringLiteral("Edit › Log with the peak plot in front"));
    bringToFront(QStringLiteral("faro peak plot"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    const QString sheet = QStringLiteral("Peak plot note");
    waitWindow(sheet);
    type(sheet, 7, QStringLiteral("-10000000000000000000"));
    setChecked(sheet, 8, true);
    click(sheet, 1);
    waitWindowGone(sheet);
    waitFor(QStringLiteral("the note in the Log"), [before] {
        const QString log = journeySteps::logText();
        return log.size() > before.size() && log.contains(QStringLiteral("time[sec]\tpeak 1"));
    });
    const QString log = journeySteps::logText();
    const QString note = log.mid(log.lastIndexOf(QStringLiteral("time[sec]\tpeak 1")));
    const QStringList lines = note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    step(QStringLiteral("the note: ") + lines.join(QStringLiteral(" | ")));
    qsizetype statsHeader = -1;
    for (qsizetype k = 0; k < lines.size() && statsHeader < 0; ++k)
        if (lines[k].startsWith(QStringLiteral("time[sec]\tn"))) statsHeader = k;
    check(statsHeader == 4, QStringLiteral("three sweeps listed before the statistics"));
    for (int k = 2; k <= 3 && k < lines.size(); ++k) {
        const qint64 expected = stored[k].toLongLong() - stored[k - 1].toLongLong();
        const qint64 got = lines[k].section(QLatin1Char('\t'), 0, 0).toLongLong() -
                           lines[k - 1].section(QLatin1Char('\t'), 0, 0).toLongLong();
        check(got == expected, QStringLiteral("sweep %1 listed %2 s after the one before").arg(k + 1).arg(expected));
    }
    const qint64 first = lines.size() > 1 ? lines[1].section(QLatin1Char('\t'), 0, 0).toLongLong() : 0;
    check(first >= 1000000000, QStringLiteral("the first sweep listed over 30 years after the typed origin"));
    const qint64 start = statsHeader > 0 && statsHeader + 1 < lines.size()
                             ? lines[statsHeader + 1].section(QLatin1Char('\t'), 0, 0).toLongLong() : 0;
    check(start % 120 == 0 && start <= first && start > first - 120,
          QStringLiteral("the first 120 s window starts at the multiple of 120 s at or before the first sweep"));
    int counted = 0;
    // The window lines follow their header: a start in seconds, then the count.
    const QRegularExpression windowLine(QStringLiteral("^-?\\d+\\t\\d+\\t"));
    for (qsizetype k = statsHeader + 1; statsHeader > 0 && k < lines.size() && windowLine.match(lines[k]).hasMatch(); ++k)
        counted += lines[k].section(QLatin1Char('\t'), 1, 1).toInt();
    check(counted == 3, QStringLiteral("the time windows count each listed sweep once"));
    quit();
}

} // namespace qvj_journeysPeakPlotNoteFarOrigin
