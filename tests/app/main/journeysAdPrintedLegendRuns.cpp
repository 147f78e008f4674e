// Printing an A/D sweep through File › Print...: each channel's legend line is one run of text,
// its label, gain and range set one after the other, as poppler reads the page back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysAdPrintedLegendRuns {

namespace {

// The words of the first page (poppler's pdftotext -bbox): for the word "gain:" the gap to
// the next word and that word's height, then the words that follow it on the line, printed as
// "gap height word word ...".
const char* const kLegendWords = R"PY(
import sys, subprocess, re, html
out = subprocess.run(['pdftotext', '-f', '1', '-l', '1', '-bbox', sys.argv[1], '-'],
                     check=True, capture_output=True, text=True).stdout
words = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w in
         re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
at = next(i for i, w in enumerate(words) if w[4] == 'gain:')
g = words[at]
line = [w for w in words[at + 1:] if abs(w[1] - g[1]) < (g[3] - g[1]) and w[0] > g[0]]
nxt = line[0]
print('%.3f %.3f %s' % (nxt[0] - g[2], nxt[3] - nxt[1], ' '.join(w[4] for w in line)))
)PY";

} // namespace

// The tone record (65534 counts of 0.01 mV shown: 65.5 mV a division) printed with the print
// layout the program starts with. Its legend reads "channel[1] gain: 65.500 mV/div range:...":
// the unit and "/div" one word, and the gain a space after "gain:", not a piece's width away.
JOURNEY(ad_printed_legend_runs_on)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kAdToneRecord), {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    bringToFront(QStringLiteral("tone"));

    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(pdf);
    waitFileWritten(pdf, 1000);

    const QStringList words = python(QString::fromLatin1(kLegendWords), {pdf}).trimmed().split(QLatin1Char(' '));
    step(QStringLiteral("after \"gain:\": ") + words.join(QLatin1Char(' ')));
    check(words.size() >= 4, QStringLiteral("the legend line has words after \"gain:\""));
    const double gap = words[0].toDouble(), height = words[1].toDouble();
    check(words[2] == QStringLiteral("65.500"), QStringLiteral("the gain per division follows \"gain:\""));
    check(words[3] == QStringLiteral("mV/div"), QStringLiteral("the unit and \"/div\" are one word"));
    check(height > 0 && gap < height, QStringLiteral("the gain stands a space after \"gain:\""));
    quit();
}

} // namespace qvj_journeysAdPrintedLegendRuns
