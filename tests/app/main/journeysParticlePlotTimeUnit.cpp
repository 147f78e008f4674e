// The particle-number plot that Analyze... opens with "particle analysis" and "plot particle
// number" ticked, then "msec" in the Time Unit submenu of the plot's context menu: the raw data
// the plot writes through its context menu's Export submenu give the frames, recorded 1 s apart,
// in milliseconds, as Python reads the table. The particle plot's submenu used to change nothing
// (the table gave seconds).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysParticlePlotTimeUnit {

namespace particlePlotTimeUnitJourney {

const char* const kRawTextItem = "Text as File (entire raw data (not filtered)";

// Python's verdict on the table: "ok" when the lapse heading names milliseconds and the lapse
// column holds the `frames` frames 1 s apart in milliseconds.
QString lapseVerdict(const QString& table, int frames)
{
    return python(QStringLiteral("import sys\n"
                                 "lines = [l for l in open(sys.argv[1], encoding='utf-8').read().split('\\n') if l]\n"
                                 "head = [i for i, l in enumerate(lines) if l.startswith('lapse [')]\n"
                                 "if not head:\n"
                                 "    print('no lapse heading: %r' % lines)\n"
                                 "    sys.exit(0)\n"
                                 "h = head[0]\n"
                                 "lapse = [float(l.split('\\t')[0]) for l in lines[h + 1:]]\n"
                                 "want = [1000.0 * k for k in range(int(sys.argv[2]))]\n"
                                 "ok = lines[h].split('\\t')[0] == 'lapse [msec]' and len(lapse) == len(want) and "
                                 "all(abs(a - b) < 1e-3 for a, b in zip(lapse, want))\n"
                                 "print('ok' if ok else 'differs: %r %r against %r' % (lines[h], lapse, want))\n"),
                  {table, QString::number(frames)})
        .trimmed();
}

} // namespace particlePlotTimeUnitJourney

JOURNEY(particle_plot_time_unit_submenu_gives_its_times_in_milliseconds)
{
    using namespace particlePlotTimeUnitJourney;
    // Eight frames 1 s apart, dark with 1 to 4 bright squares apart from each other.
    const QString tif = folder() + QStringLiteral("/spots.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.full((8, 48, 64), 10, numpy.uint16)\n"
                          "for k in range(8):\n"
                          "    for s in range(k % 4 + 1):\n"
                          "        f[k, 10:14, 6 + 12 * s:10 + 12 * s] = 3000\n"
                          "tifffile.imwrite(sys.argv[1], f)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("spots.tif"), QStringLiteral("1"));
    journeySteps::drawFirstRoi(QStringLiteral("re:spots"), QPoint(2, 2), QPoint(60, 44));
    journeySteps::bringImageWindowToFront(QStringLiteral("spots.tif"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("particle analysis"));
    click(QStringLiteral("Analyze"), QStringLiteral("plot particle number"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    const QString plot = QStringLiteral("re:^particleN\\[f1\\]$");
    waitWindow(plot);
    waitFor(QStringLiteral("the report done, the program idle"), [] { return programIdle(); });

    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    step(QStringLiteral("the particle plot's context menu: Time Unit, msec"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Time Unit"), QStringLiteral("msec")});
    step(QStringLiteral("the particle plot's context menu: Export, the raw data as text"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Export"), QString::fromUtf8(kRawTextItem)});
    const QString table = folder() + QStringLiteral("/particles.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = lapseVerdict(table, 8);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the lapse column in milliseconds: ") + verdict);
    quit();
}

} // namespace qvj_journeysParticlePlotTimeUnit
