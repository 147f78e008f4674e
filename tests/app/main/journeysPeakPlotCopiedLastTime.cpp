// A peak plot clicked and copied with Edit › Copy: the picture on the pasteboard is a PDF, and in
// it the last plotted sweep's time ends where the window sets it, 19 points inside the plot
// frame's right edge, as poppler reads the picture back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/AdPeakPlot.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "platform/gui/PasteboardNS.h"

#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysPeakPlotCopiedLastTime {

namespace {

// The right end of the last of the words `argv[2]` (separated by spaces) where they follow each
// other on one line of the PDF's first page, as pdftotext -bbox reads it; "none" without them.
const char* const kLastTimeRight = R"PY(
import sys, subprocess, re, html
out = subprocess.run(['pdftotext', '-f', '1', '-l', '1', '-bbox', sys.argv[1], '-'],
                     check=True, capture_output=True, text=True).stdout
words = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w in
         re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
want = sys.argv[2].split()
found = 'none'
for i in range(len(words) - len(want) + 1):
    run = words[i:i + len(want)]
    if [w[4] for w in run] == want and all(abs(w[1] - run[0][1]) < 1 for w in run):
        found = '%.3f' % run[-1][2]
print(found)
)PY";

// What the copy holds and where the window sets the last time (in the picture's points: the plot
// view at one point a unit).
struct CopiedPeakPlot {
    QByteArray pdf;
    QString lastTime;
    double wantRight = 0;
};

} // namespace

JOURNEY(peak_plot_copied_sets_its_last_time_in_its_place)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("timed"), QStringLiteral("timd"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));

    step(QStringLiteral("the peak box, the plot switch and Replot as offered"));
    journeySteps::openPeakPlotOf(QStringLiteral("timed"));
    journeySteps::replotAsOffered();
    waitFor(QStringLiteral("three sweeps plotted"), [ad] { return onMain([ad] { return ad->peakPlot.units.size() == 3; }); });

    step(QStringLiteral("the peak plot in front, a click in it away from the record cursor, then Edit › Copy"));
    bringToFront(QStringLiteral("timed peak plot"));
    // The plot frame's middle height, a quarter of its width from the side the cursor is not on.
    const QPoint inPlot = onMain([ad] {
        auto* w = static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get());
        const rectT<double> f = w->plotFrame();
        const double cursor = ad->peakPlot.recordCursorX(f);
        const double x = cursor < f.o.x + f.s.x / 2 ? f.o.x + 0.75 * f.s.x : f.o.x + 0.25 * f.s.x;
        return QPoint(int(x), int(f.o.y + f.s.y / 2));
    });
    clickAt([ad] {
        auto* w = static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get());
        return static_cast<QWidget*>(w ? w->coreView() : nullptr);
    }, inPlot);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});

    const CopiedPeakPlot copied = onMain([ad] {
        CopiedPeakPlot out;
        for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems())
            if (out.pdf.isEmpty() && item.hasType(pbNS::PDF))
                out.pdf = item.dataForType(pbNS::PDF);
        auto* w = static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get());
        if (w && w->coreView() && w->plotView() && !ad->peakPlot.units.empty()) {
            out.lastTime = AdPeakPlot::clockText(int64_t(ad->peakPlot.units.back().x));
            const rectT<double> f = w->plotFrame();
            out.wantRight = w->coreView()->mapTo(w->plotView(), QPoint(0, 0)).x() + f.o.x + f.s.x - 19;
        }
        return out;
    });
    check(copied.pdf.startsWith("%PDF"), QStringLiteral("the pasteboard holds the plot's PDF"));
    check(!copied.lastTime.trimmed().isEmpty(), QStringLiteral("the plot shows a last time"));
    const QString pdf = folder() + QStringLiteral("/copied.pdf");
    QFile out(pdf);
    check(out.open(QIODevice::WriteOnly) && out.write(copied.pdf) == copied.pdf.size(),
          QStringLiteral("the picture written to a file"));
    out.close();

    const QString right = python(QString::fromLatin1(kLastTimeRight), {pdf, copied.lastTime}).trimmed();
    step(QStringLiteral("the last time \"%1\" ends at %2 pt; its place is %3 pt")
             .arg(copied.lastTime, right)
             .arg(copied.wantRight));
    check(right != QStringLiteral("none"), QStringLiteral("the picture shows the last time"));
    check(std::abs(right.toDouble() - copied.wantRight) < 1.5,
          QStringLiteral("the last time ends 19 points inside the frame's right edge"));
    quit();
}

} // namespace qvj_journeysPeakPlotCopiedLastTime
