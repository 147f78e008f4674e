// A correlation file of two correlations, "timed" (50,000 samples a curve) and "untimed" (no
// sample count), each one point of two fitted curves, written field by field by Python's struct
// and opened with File › Open. The curve "timed-1" chosen in the browser and sent with File ›
// Export › to Igor gives the waves Igor Pro names after the correlation itself, "timed_lapseMsec"
// and "timed_1", with the lags and G values Python wrote (numpy reads the Igor Text); the names
// had an underscore too many ("timed__lapseMsec", "timed___1"). "copy fit results" of each curve
// ends its row in the photons per second: 150,000 over 50,000 samples of 0.01 ms are 3e+05, and a
// curve without a sample count has no rate, an empty field where it read 0.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationBrowser.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/itxCommandNames.h"
#include "tests/support/itxNumpy.h"

#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyDataBrowser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysCorrelationFileExportNames {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationFileExportNames {

using namespace correlationBrowser;

// One group (expanded) of one mean (expanded) of the correlations named in the arguments after
// the path, "name:samples" each; each one point of two fitted curves over twelve lags (0.01 ms
// doubling), 150,000 photons a curve, stored without a cross curve.
constexpr const char* kTimingWriter = R"PY(
def correlation(name, scale, samples):
    point = struct.pack('<IdII', 2, 1.1, 2, 0)
    point += unit((3171, 22199, 30340), 0.1 * scale, 0.5, samples) + unit((61440, 0, 0), 0.05 * scale, 0.8, samples)
    return framed_correlation(name, point)
pairs = [a.split(':') for a in sys.argv[2:]]
write_group(sys.argv[1], [correlation(n.encode(), 1 + k, int(s)) for k, (n, s) in enumerate(pairs)])
)PY";

// "copy fit results" of the chosen row from the browser's contextual menu: the text copied.
QString copiedFitResults(const QString& title, QPoint at)
{
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    chooseContextMenuItem([title] { return browserOf(title)->viewport(); }, at, QStringLiteral("copy fit results"));
    waitFor(QStringLiteral("the fit results on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->text().isEmpty(); }); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("copied: ") + text);
    return text;
}

// The last tab-separated field of the first line of a copied table.
QString lastField(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), -1);
}

// Python's lags and first curve (G0 0.1, tauD 0.5 ms) of a correlation.
std::vector<double> lagsWritten()
{
    std::vector<double> t;
    for (int i = 0; i < 12; ++i)
        t.push_back(0.01 * std::pow(2.0, i));
    return t;
}

// Python writes "timing.qvcor" in the journey's folder, a curve "timed" of 50,000 samples and a
// curve "untimed" without any; the program is started and opens it. Answers its window's title.
QString startAndOpenTimingFile()
{
    const QString path = folder() + QStringLiteral("/timing.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kTimingWriter), {path, QStringLiteral("timed:50000"), QStringLiteral("untimed:0")});
    return correlationBrowser::startAndOpen(path);
}

// File › Export › to Igor from the correlation window `title`; the Igor Text written as numpy
// reads it, checked to read.
ItxByNumpy exportToIgorAndRead(const QString& title)
{
    step(QStringLiteral("File › Export › to Igor"));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Igor/E")});
    const QString itx = journeySteps::igorTextWritten();
    const ItxByNumpy file = readItxWithNumpy(itx);
    check(file.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(file.error));
    return file;
}

// Checks that `values` hold, at each of Python's lags, the G the writer made of the first channel
// (G0 0.1, tauD 0.5 ms).
void checkFirstCurveAsWritten(const std::vector<double>& values)
{
    const std::vector<double> t = lagsWritten();
    check(values.size() == t.size(), QStringLiteral("the curve has Python's %1 lags").arg(t.size()));
    for (size_t i = 0; i < t.size(); ++i) {
        const double g = 0.1 / (1 + t[i] / 0.5) / std::sqrt(1 + t[i] / (400 * 0.5)) + 0.001;
        check(std::abs(values[i] - g) <= 1e-12 * g,
              QStringLiteral("G at %1 ms: %2, Python wrote %3").arg(t[i]).arg(values[i]).arg(g));
    }
}

} // namespace correlationFileExportNames

JOURNEY(correlation_curve_sent_to_igor_keeps_the_correlations_name)
{
    using namespace correlationFileExportNames;
    const QString title = startAndOpenTimingFile();
    chooseRow(title, QStringLiteral("timed-1"));

    const ItxByNumpy file = exportToIgorAndRead(title);
    QStringList names;
    for (const auto& [name, values] : file.waves)
        names << QString::fromStdString(name);
    step(QStringLiteral("waves: ") + names.join(QStringLiteral(", ")));
    const auto lags = file.waves.find("timed_lapseMsec");
    check(lags != file.waves.end(), QStringLiteral("the lag wave timed_lapseMsec"));
    check(lags->second == lagsWritten(), QStringLiteral("the lag wave holds Python's lags"));
    const auto curve = file.waves.find("timed_1");
    check(curve != file.waves.end(), QStringLiteral("the curve's wave timed_1"));
    checkFirstCurveAsWritten(curve->second);
    quit();
}

JOURNEY(copied_fit_results_give_no_count_rate_for_a_curve_without_samples)
{
    using namespace correlationFileExportNames;
    const QString title = startAndOpenTimingFile();
    const QString timed = copiedFitResults(title, chooseRow(title, QStringLiteral("timed-1")));
    // 150,000 photons over 50,000 samples x 0.01 ms = 0.5 s.
    check(lastField(timed) == QStringLiteral("3e+05"), QStringLiteral("the timed curve's rate: ") + lastField(timed));
    const QString untimed = copiedFitResults(title, chooseRow(title, QStringLiteral("untimed-1")));
    check(untimed.startsWith(QStringLiteral("untimed")), QStringLiteral("the row of the curve without samples"));
    check(lastField(untimed).isEmpty(), QStringLiteral("no rate without samples: \"%1\"").arg(lastField(untimed)));
    quit();
}

// A correlation stored under a long dated name, "20270103 slice2 cell-A after wash-in", its row
// chosen and sent with File › Export › to Igor: every wave the graph commands name is a wave of
// the file (numpy reads it), under a standard Igor name, and the first graph's curve and lags hold
// what Python wrote for the first channel. The waves were cut to 31 characters only as they were written, the commands
// kept the long names, and the curve, its fit and its residual became one wave: no graph in Igor.
JOURNEY(correlation_curve_of_a_long_dated_name_reaches_igor_as_its_graph_names_it)
{
    using namespace correlationFileExportNames;
    const QString name = QStringLiteral("20270103 slice2 cell-A after wash-in");
    const QString path = folder() + QStringLiteral("/20270103 slice2.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kTimingWriter),
           {path, name + QStringLiteral(":50000")});
    const QString title = correlationBrowser::startAndOpen(path);
    chooseRow(title, name + QStringLiteral("-1"));

    const ItxByNumpy file = exportToIgorAndRead(title);
    QStringList held;
    for (const auto& [wave, values] : file.waves) {
        held << QString::fromStdString(wave);
        check(itxStandardName(wave), QStringLiteral("a standard Igor name: ") + QString::fromStdString(wave));
    }
    step(QStringLiteral("waves: ") + held.join(QStringLiteral(", ")));
    const ItxCommandNames named = itxCommandNames(file.commands);
    for (const std::string& wave : named.waves)
        check(file.waves.count(wave) == 1,
              QStringLiteral("the commands name %1, a wave of the file").arg(QString::fromStdString(wave)));
    // A graph for each curve of the correlation (its two channels).
    check(!named.graphs.empty(), QStringLiteral("the commands make a graph"));
    for (const std::string& graph : named.graphs)
        check(itxStandardName(graph), QStringLiteral("a graph's name is a standard Igor name: ") + QString::fromStdString(graph));

    // The first graph's curve, the first channel, against its lags: "Display /N=<graph> <curve> vs <lags>".
    std::string display;
    for (const std::string& command : file.commands)
        if (display.empty() && command.rfind("Display ", 0) == 0)
            display = command;
    step(QStringLiteral("graph: ") + QString::fromStdString(display));
    const size_t vs = display.find(" vs ");
    check(vs != std::string::npos && vs > 0, QStringLiteral("the Display names a curve against lags"));
    const std::string lagName = itxNameAt(display, vs + 4);
    const std::string curveName = itxNameAt(display, display.rfind(' ', vs - 1) + 1);
    const auto lags = file.waves.find(lagName);
    const auto curve = file.waves.find(curveName);
    check(lags != file.waves.end() && curve != file.waves.end(), QStringLiteral("the Display's waves are in the file"));
    check(lags->second == lagsWritten(), QStringLiteral("the lag wave holds Python's lags"));
    checkFirstCurveAsWritten(curve->second);
    // The fit and the residual are waves of their own beside the curve.
    check(file.waves.count(curveName + "_fit") == 1 && file.waves.count(curveName + "_residual") == 1,
          QStringLiteral("the fit and the residual beside the curve"));
    quit();
}

} // namespace qvj_journeysCorrelationFileExportNames
