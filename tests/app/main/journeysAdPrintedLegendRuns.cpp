// Printing an A/D sweep through File › Print...: each channel's legend line is one run of text,
// its label, gain and range set one after the other, and the page label ends where it is aligned,
// as poppler reads the page back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"

#include <QStringList>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdPrintedLegendRuns {

namespace {

// The words of the first page (poppler's pdftotext -bbox): the left end of "channel[1]", the
// right ends of the data ID and of the page label, then for the word "gain:" the gap to the
// next word and that word's height, then the words that follow it on the line, printed as
// "left idRight labelRight gap height word word ...".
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
left = next(w[0] for w in words if w[4] == 'channel[1]')
idRight = next(w[2] for w in words if w[4] == sys.argv[2])
labelRight = next(w[2] for w in words if w[4] == sys.argv[3])
print('%.3f %.3f %.3f %.3f %.3f %s' % (left, idRight, labelRight, nxt[0] - g[2], nxt[3] - nxt[1],
                                       ' '.join(w[4] for w in line)))
)PY";

} // namespace

// The tone record (65534 counts of 0.01 mV shown: 65.5 mV a division) printed with the print
// layout the program starts with. Its legend reads "channel[1] gain: 65.500 mV/div range:...":
// the unit and "/div" one word, and the gain a space after "gain:", not a piece's width away.
// The page label, the file's name, ends 5 mm (28.35 sheet units) inside the sheet's right edge:
// the sheet's scale and left edge on the page follow from the first frame's legend (3 units
// inside its cell, which starts 0.05 of the 1152-unit sheet in) and its data ID (right-aligned
// at the cell's far edge, 0.35 of the sheet less half the layout spacing).
JOURNEY(ad_printed_legend_runs_on)
{
    journeySteps::startAndOpenToneRecord();

    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(pdf);
    waitFileWritten(pdf, 1000);

    const double spacing = onMain([] { return LayoutController::spacing().x; });
    const QStringList words = python(QString::fromLatin1(kLegendWords), {pdf, QStringLiteral("17o05028"),
                                                                          QStringLiteral("tone")})
                                  .trimmed()
                                  .split(QLatin1Char(' '));
    step(QStringLiteral("legend, data ID, label and after \"gain:\": ") + words.join(QLatin1Char(' ')));
    check(words.size() >= 7, QStringLiteral("the legend line has words after \"gain:\""));
    const double left = words[0].toDouble(), idRight = words[1].toDouble(), labelRight = words[2].toDouble();
    const double gap = words[3].toDouble(), height = words[4].toDouble();
    check(words[5] == QStringLiteral("65.500"), QStringLiteral("the gain per division follows \"gain:\""));
    check(words[6] == QStringLiteral("mV/div"), QStringLiteral("the unit and \"/div\" are one word"));
    check(height > 0 && gap < height, QStringLiteral("the gain stands a space after \"gain:\""));
    const double scale = (idRight - left) / (0.35 * 1152 - spacing / 2 - (0.05 * 1152 + 3));
    const double sheetLeft = left - (0.05 * 1152 + 3) * scale;
    const double wantLabel = sheetLeft + (1152 - 5 * 144 / 25.4) * scale;
    step(QStringLiteral("the sheet's scale %1, its left edge at %2 pt: the label should end at %3 pt")
             .arg(scale)
             .arg(sheetLeft)
             .arg(wantLabel));
    check(scale > 0 && std::abs(labelRight - wantLabel) < 3,
          QStringLiteral("the page label ends 5 mm inside the sheet's right edge"));
    quit();
}

} // namespace qvj_journeysAdPrintedLegendRuns
