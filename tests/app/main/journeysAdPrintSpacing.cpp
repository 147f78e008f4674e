// Printing an A/D sweep after the layout spacing was changed in "Layout › options...": the printed
// frame leaves half the new spacing free at its far edge, as the layout pictures of sweeps do.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysAdPrintSpacing {

namespace {

// The red trace's width in columns on the first page of each PDF (rendered by poppler at
// 100 dpi), printed as "w1 w2".
const char* const kTraceWidths = R"(
import sys, subprocess, numpy as np
def width(pdf, stem):
    subprocess.run(['pdftoppm', '-r', '100', '-f', '1', '-l', '1', '-singlefile', pdf, stem], check=True)
    raw = open(stem + '.ppm', 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace(): at += 1
        end = at
        while not raw[end:end + 1].isspace(): end += 1
        fields.append(raw[at:end]); at = end
    assert fields[0] == b'P6' and fields[3] == b'255', fields
    w, h = int(fields[1]), int(fields[2])
    a = np.frombuffer(raw[at + 1:at + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)
    trace = (a[..., 0] > 150) & (a[..., 1] < 110) & (a[..., 2] < 110)
    cols = np.flatnonzero(trace.any(axis=0))
    assert cols.size > 50, cols.size
    return cols[-1] - cols[0] + 1
print(width(sys.argv[1], sys.argv[3]), width(sys.argv[2], sys.argv[4]))
)";

} // namespace

// The tone record printed twice into the first cell of the print layout the program starts
// with (3 columns of 0.3 of the 1152-unit sheet after its 0.05 margin): once at the layout
// spacing it starts with, once after 300 was typed as the horizontal spacing. The cell's frame
// is 0.3 × 1152 less half the spacing wide, so the two traces' widths stand in the ratio
// (345.6 − 150) / (345.6 − s / 2), whatever the paper's size and margins.
JOURNEY(ad_printed_frame_leaves_half_the_layout_spacing)
{
    journeySteps::startAndOpenToneRecord();
    const double before = onMain([] { return LayoutController::spacing().x; });
    step(QStringLiteral("the layout spacing at start: %1").arg(before));

    const QString first = folder() + QStringLiteral("/first.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(first);
    waitFileWritten(first, 1000);

    const QString options = QStringLiteral("Layout options");
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("options...")});
    waitWindow(options);
    type(options, 6, QStringLiteral("300"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options, 20000);
    check(onMain([] { return LayoutController::spacing().x; }) == 300, QStringLiteral("the layout spacing is 300"));

    bringToFront(QStringLiteral("tone"));
    const QString second = folder() + QStringLiteral("/second.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(second);
    waitFileWritten(second, 1000);

    const QStringList widths =
        python(QString::fromLatin1(kTraceWidths),
               {first, second, folder() + QStringLiteral("/first"), folder() + QStringLiteral("/second")})
            .trimmed()
            .split(QLatin1Char(' '));
    check(widths.size() == 2, QStringLiteral("two trace widths: ") + widths.join(QLatin1Char(' ')));
    const double w1 = widths[0].toDouble(), w2 = widths[1].toDouble();
    const double want = (0.3 * 1152 - 300 / 2.0) / (0.3 * 1152 - before / 2);
    step(QStringLiteral("trace widths %1 and %2 columns: ratio %3, the frames' %4")
             .arg(w1)
             .arg(w2)
             .arg(w2 / w1, 0, 'f', 4)
             .arg(want, 0, 'f', 4));
    check(w1 > 0 && std::abs(w2 / w1 - want) < 0.02,
          QStringLiteral("the second frame is narrower by half the spacing added"));
    quit();
}

} // namespace qvj_journeysAdPrintSpacing
