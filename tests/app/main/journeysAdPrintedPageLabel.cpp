// Printing an A/D sweep with the print layout the program starts with (its page label on): the
// label, the data file's name, stands at the foot of the sheet, below every text of the frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysAdPrintedPageLabel {

namespace {

// The words of the PDF's first page as poppler's pdftotext places them: printed as "top of the
// label 'tone', lowest bottom of every other word, the page's height" (points from the top).
const char* const kLabelPlace = R"PY(
import sys, re, subprocess
out = subprocess.run(['pdftotext', '-bbox', '-f', '1', '-l', '1', sys.argv[1], '-'],
                     check=True, capture_output=True, text=True).stdout
page = re.search(r'<page width="([0-9.]+)" height="([0-9.]+)"', out)
words = [(float(a), float(b), float(c), float(d), t) for a, b, c, d, t in
         re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>', out)]
label = [w for w in words if w[4] == 'tone']
others = [w for w in words if w[4] != 'tone']
assert len(label) == 1 and others, (label, len(others))
print(label[0][1], max(w[3] for w in others), page.group(2))
)PY";

} // namespace

JOURNEY(ad_printed_page_label_at_the_foot_of_the_sheet)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kAdToneRecord), {record});
    journeySteps::startAndOpenInFront(record, QStringLiteral("tone"));
    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    journeySteps::printToPdf(pdf);

    const QStringList place = python(QString::fromLatin1(kLabelPlace), {pdf}).trimmed().split(QLatin1Char(' '));
    check(place.size() == 3, QStringLiteral("the label's place: ") + place.join(QLatin1Char(' ')));
    const double labelTop = place[0].toDouble(), othersBottom = place[1].toDouble(), page = place[2].toDouble();
    step(QStringLiteral("the label's top at %1 pt, the frame's texts down to %2 pt, the page %3 pt high")
             .arg(labelTop)
             .arg(othersBottom)
             .arg(page));
    check(page > 0 && labelTop > 0.5 * page, QStringLiteral("the label stands in the lower half of the page"));
    check(labelTop > othersBottom, QStringLiteral("the label stands below every text of the frame"));
    quit();
}

} // namespace qvj_journeysAdPrintedPageLabel
