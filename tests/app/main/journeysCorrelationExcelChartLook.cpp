// A correlation file of one correlation "timed" (one point of two fitted curves, written field by
// field by Python's struct) opened with File › Open; the curve "timed-1" chosen in the browser and
// sent with the browser's "export G values to Excel" (the workbook folder answered once). Python
// reads the workbook: the sheet holds the G values Python wrote, and the chart part, read by
// Python's XML reader, has its axis titles "[ms]" and "G" and its legend in plain type (they came
// out bold) and the legend framed in blue {0, 0, 255} like the plot area (it had no frame).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationBrowser.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyDataBrowser.h"

#include <QDir>
#include <QTreeView>

#include <algorithm>
#include <functional>

using namespace journey;

namespace qvj_journeysCorrelationExcelChartLook {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationExcelChartLook {

// One group of one mean of the correlation "timed": one point of two fitted curves over twelve
// lags (0.01 ms doubling), 50,000 samples and 150,000 photons a curve.
constexpr const char* kWriter = R"PY(
point = struct.pack('<IdII', 2, 1.1, 2, 0)
point += unit((3171, 22199, 30340), 0.1, 0.5, 50000) + unit((61440, 0, 0), 0.05, 0.8, 50000)
write_group(sys.argv[1], [framed_correlation(b'timed', point)])
)PY";

// The workbook as Python reads it: the largest difference between column B from row 3 on and the
// G values the writer made of the first curve (G0 0.1, tauD 0.5 ms) with six decimals, then the
// chart part's bold attributes of the axis titles and the legend and the colours of the plot
// area's and the legend's frames.
constexpr const char* kReader = R"PY(
import sys, zipfile, openpyxl
import xml.etree.ElementTree as ET
path = sys.argv[1]
taus = [0.01 * 2 ** i for i in range(12)]
# The table goes in as the browser copies it, each number with six decimals.
g = [float('%f' % (0.1 / (1 + t / 0.5) / (1 + t / (400 * 0.5)) ** 0.5 + 0.001)) for t in taus]
ws = openpyxl.load_workbook(path).worksheets[0]
got = [ws.cell(row=3 + i, column=2).value for i in range(12)]
diff = max(abs(float(a) - b) for a, b in zip(got, g)) if all(isinstance(v, (int, float)) for v in got) else -1
ns = {"c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
      "a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
with zipfile.ZipFile(path) as z:
    charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
    root = ET.fromstring(z.read(charts[0]))
chart = root.find("c:chart", ns)
def bold(el):
    if el is None:
        return "missing"
    for p in list(el.iter("{%s}rPr" % ns["a"])) + list(el.iter("{%s}defRPr" % ns["a"])):
        if "b" in p.attrib:
            return p.attrib["b"]
    return "unsaid"
def frame(el):
    c = None if el is None else el.find("c:spPr/a:ln/a:solidFill/a:srgbClr", ns)
    return c.attrib["val"] if c is not None else "none"
titles = []
for ax in chart.find("c:plotArea", ns).findall("c:valAx", ns):
    t = ax.find("c:title", ns)
    text = "".join(x.text or "" for x in t.iter("{%s}t" % ns["a"])) if t is not None else ""
    titles.append(text + "=" + bold(t))
print(len(charts), diff, " ".join(titles), "legend=" + bold(chart.find("c:legend", ns)),
      frame(chart.find("c:plotArea", ns)), frame(chart.find("c:legend", ns)))
)PY";

} // namespace correlationExcelChartLook

JOURNEY(correlation_g_values_chart_in_excel_has_plain_titles_and_a_framed_legend)
{
    using namespace correlationExcelChartLook;
    const QString path = folder() + QStringLiteral("/look.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    const QString title = correlationBrowser::startAndOpen(path);
    const QPoint at = correlationBrowser::chooseRow(title, QStringLiteral("timed-1"));

    step(QStringLiteral("the browser's \"export G values to Excel\""));
    const QString excel = folder() + QStringLiteral("/excel");
    QDir().mkpath(excel);
    const auto workbooks = [excel] { return QDir(excel).entryList({QStringLiteral("*.xlsx")}); };
    chooseContextMenuItem([title] { return correlationBrowser::browserOf(title)->viewport(); }, at,
                          QStringLiteral("export G values to Excel"));
    waitFor(QStringLiteral("the folder asked for"),
            [] { return window(QStringLiteral("Choose the folder for Excel workbooks")) != nullptr; });
    answerFolderPanel(QStringLiteral("Choose the folder for Excel workbooks"), excel);
    waitFor(QStringLiteral("the workbook written"), [workbooks] { return !workbooks().isEmpty(); });
    const QString book = excel + QLatin1Char('/') + workbooks().first();
    waitFileWritten(book);
    waitFor(QStringLiteral("the export ended"), [] { return programIdle(); });

    const QString read = python(QString::fromLatin1(kReader), {book}).trimmed();
    step(QStringLiteral("the workbook as Python reads it: ") + read);
    const QStringList f = read.split(QLatin1Char(' '));
    check(f.size() == 7, QStringLiteral("the workbook and its chart read"));
    check(f[0] == QStringLiteral("1"), QStringLiteral("one chart"));
    bool ok = false;
    const double diff = f[1].toDouble(&ok);
    check(ok && diff >= 0 && diff < 1e-12, QStringLiteral("the sheet holds the G values Python wrote (largest difference %1)").arg(f[1]));
    check(f[2] == QStringLiteral("[ms]=0") && f[3] == QStringLiteral("G=0"),
          QStringLiteral("the axis titles [ms] and G in plain type (%1 %2)").arg(f[2], f[3]));
    check(f[4] == QStringLiteral("legend=0"), QStringLiteral("the legend in plain type (%1)").arg(f[4]));
    check(f[5] == QStringLiteral("0000FF"), QStringLiteral("the plot area framed in blue (%1)").arg(f[5]));
    check(f[6] == QStringLiteral("0000FF"), QStringLiteral("the legend framed in blue (%1)").arg(f[6]));
    quit();
}

} // namespace qvj_journeysCorrelationExcelChartLook
