// Layouts printed through File › Print... to a PDF, as poppler reads the page back: a dropped
// file's name comes out at the size the layout shows it on the screen, scaled with the sheet onto
// the paper, and a pasted picture stands where the sheet, centred on the paper, puts it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutPrintedFileName {

namespace {

// The page size of the PDF's first page (pdfinfo) and the width of the word argv[2] on it
// (pdftotext -bbox), as "width height wordWidth"; the word's width -1 when it is missing.
const char* const kPrintedName = R"PY(
import sys, subprocess, re
info = subprocess.run(['pdfinfo', '-f', '1', '-l', '1', sys.argv[1]], check=True, capture_output=True, text=True).stdout
w, h = re.search(r'Page\s+1 size:\s+([\d.]+) x ([\d.]+)', info).groups()
out = subprocess.run(['pdftotext', '-f', '1', '-l', '1', '-bbox', sys.argv[1], '-'],
                     check=True, capture_output=True, text=True).stdout
width = -1
for a, c, word in re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', out):
    if word == sys.argv[2]:
        width = float(c) - float(a)
print(w, h, width)
)PY";

// The page size of the PDF's first page (pdfinfo) and the box of its blue pixels as pdftoppm draws
// it at 144 dpi, in points: "width height left top right bottom".
const char* const kPrintedBlue = R"PY(
import sys, subprocess, re, numpy
from PIL import Image
info = subprocess.run(['pdfinfo', '-f', '1', '-l', '1', sys.argv[1]], check=True, capture_output=True, text=True).stdout
w, h = re.search(r'Page\s+1 size:\s+([\d.]+) x ([\d.]+)', info).groups()
subprocess.run(['pdftoppm', '-r', '144', '-f', '1', '-l', '1', '-singlefile', '-png', sys.argv[1], sys.argv[2]], check=True)
a = numpy.asarray(Image.open(sys.argv[2] + '.png').convert('RGB')).astype(int)
blue = (a[:, :, 2] > 200) & (a[:, :, 0] < 60) & (a[:, :, 1] < 60)
ys, xs = numpy.nonzero(blue)
print(w, h, xs.min() / 2, ys.min() / 2, (xs.max() + 1) / 2, (ys.max() + 1) / 2)
)PY";

} // namespace

JOURNEY(layout_printed_file_name_keeps_its_screen_size)
{
    const QString dropped = folder() + QStringLiteral("/cells.xyz");
    {
        QFile f(dropped);
        check(f.open(QIODevice::WriteOnly) && f.write(QByteArray(64, char(1))) == 64, QStringLiteral("a file to drop"));
    }
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the file dropped on a new layout"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(journeySteps::layoutViewIn(title)); };
    dropFiles(view, QPoint(60, 80), {dropped});
    waitFor(QStringLiteral("the file element on the page"), [&] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1 &&
               dynamic_cast<LayoutElementFile*>(v->layout()->elements()[0].get()) != nullptr;
    });
    // The name's width as the screen sets it, in the layout's units, and the print scale the
    // user's print settings hold (a fraction).
    const double onScreen = onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        auto* file = dynamic_cast<LayoutElementFile*>(v->layout()->elements()[0].get());
        return QFontMetricsF(layoutFileNameFont(12.0, file->isAlias())).horizontalAdvance(QStringLiteral("cells.xyz"));
    });
    const double factor = onMain([] { return LayoutView::printScaleFactor(); });

    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    journeySteps::printToPdf(pdf);

    const QStringList got =
        python(QString::fromLatin1(kPrintedName), {pdf, QStringLiteral("cells.xyz")}).trimmed().split(QLatin1Char(' '));
    check(got.size() == 3, QStringLiteral("pdfinfo and pdftotext read the page"));
    // The sheet fills the paper less 2-point margins, at the print scale.
    const double paperW = got[0].toDouble(), paperH = got[1].toDouble(), width = got[2].toDouble();
    const double scale = factor * std::min((paperW - 4) / LayoutController::kSheetWidth,
                                           (paperH - 4) / LayoutController::kSheetHeight);
    step(QStringLiteral("the printed name is %1 pt wide on a %2 × %3 pt page; the screen's %4 at the sheet's scale %5")
             .arg(width)
             .arg(paperW)
             .arg(paperH)
             .arg(onScreen)
             .arg(scale));
    check(width > 0, QStringLiteral("the page shows the file's name whole"));
    check(std::abs(width - onScreen * scale) < 0.03 * onScreen * scale,
          QStringLiteral("the name keeps the width the screen shows it at"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

// A picture copied in another program and pasted into a new layout, printed with the print
// panel's values: the sheet is centred on the paper both ways at the scale that fits it into the
// paper less 2-point margins, so the picture stands that far in from the page's corner.
JOURNEY(layout_printed_sheet_is_centred_on_the_paper)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const rectT<double> at = journeySteps::pasteABluePictureIntoANewLayout();
    check(at.minX() >= 0 && at.maxX() <= LayoutController::kSheetWidth && at.minY() >= 0 &&
              at.maxY() <= LayoutController::kSheetHeight && at.s.x > 0 && at.s.y > 0,
          QStringLiteral("the picture lies on the first sheet"));
    const double factor = onMain([] { return LayoutView::printScaleFactor(); });

    const QString pdf = folder() + QStringLiteral("/centred.pdf");
    journeySteps::printToPdf(pdf);

    const QStringList got = python(QString::fromLatin1(kPrintedBlue), {pdf, folder() + QStringLiteral("/centred")})
                                .trimmed()
                                .split(QLatin1Char(' '));
    check(got.size() == 6, QStringLiteral("pdfinfo and pdftoppm read the page"));
    const double W = got[0].toDouble() - 4, H = got[1].toDouble() - 4;
    const double s = factor * std::min(W / LayoutController::kSheetWidth, H / LayoutController::kSheetHeight);
    const double left = 2 + (W - LayoutController::kSheetWidth * s) / 2 + at.minX() * s;
    const double top = 2 + (H - LayoutController::kSheetHeight * s) / 2 + at.minY() * s;
    step(QStringLiteral("the picture's blue from (%1, %2) to (%3, %4) on a %5 × %6 pt page; expected from (%7, %8)")
             .arg(got[2], got[3], got[4], got[5], got[0], got[1])
             .arg(left)
             .arg(top));
    check(std::abs(got[2].toDouble() - left) < 1.5 && std::abs(got[3].toDouble() - top) < 1.5,
          QStringLiteral("the picture stands where the centred sheet puts it"));
    check(std::abs(got[4].toDouble() - got[2].toDouble() - at.s.x * s) < 1.5 &&
              std::abs(got[5].toDouble() - got[3].toDouble() - at.s.y * s) < 1.5,
          QStringLiteral("the picture keeps the sheet's scale"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysLayoutPrintedFileName
