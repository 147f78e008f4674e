// The file plot's Time Unit submenu: the plot of a native file of two packets recorded a minute
// apart, "min" chosen in its context menu's Time Unit submenu, then its raw data written as text
// through the context menu's Export submenu. Python reads the table: the lapse column names
// minutes and holds the packets 60 s / 60 apart. The choice used to change nothing (the table
// gave seconds, 0 and 60).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysFilePlotTimeUnit {

namespace filePlotTimeUnitJourney {

const char* const kRawTextItem = "Text as File (entire raw data (not filtered)";

// Python's verdict on the table: "ok" when the lapse heading names minutes and the lapse column
// holds the two packets' record times (60 s apart) in minutes from the first.
QString lapseVerdict(const QString& table)
{
    return python(QStringLiteral("import sys\n"
                                 "lines = [l for l in open(sys.argv[1], encoding='utf-8').read().split('\\n') if l]\n"
                                 "head = [i for i, l in enumerate(lines) if l.startswith('lapse [')]\n"
                                 "if not head:\n"
                                 "    print('no lapse heading: %r' % lines)\n"
                                 "    sys.exit(0)\n"
                                 "h = head[0]\n"
                                 "lapse = [float(l.split('\\t')[0]) for l in lines[h + 1:]]\n"
                                 "want = [0.0, 60.0 / 60.0]\n"
                                 "ok = lines[h].split('\\t')[0] == 'lapse [min]' and len(lapse) == 2 and "
                                 "all(abs(a - b) < 1e-4 for a, b in zip(lapse, want))\n"
                                 "print('ok' if ok else 'differs: %r %r against %r' % (lines[h], lapse, want))\n"),
                  {table})
        .trimmed();
}

} // namespace filePlotTimeUnitJourney

JOURNEY(file_plot_time_unit_submenu_shows_the_packets_in_minutes)
{
    using namespace filePlotTimeUnitJourney;
    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));
    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the two packets"),
            [title] { return journeySteps::filePlotPoints(title) == 2; });

    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    step(QStringLiteral("the file plot's context menu: Time Unit, min"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Time Unit"), QStringLiteral("min")});
    step(QStringLiteral("the file plot's context menu: Export, the raw data as text"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Export"), QString::fromUtf8(kRawTextItem)});
    const QString table = folder() + QStringLiteral("/filePlot.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = lapseVerdict(table);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the lapse column in minutes: ") + verdict);
    quit();
}

} // namespace qvj_journeysFilePlotTimeUnit
