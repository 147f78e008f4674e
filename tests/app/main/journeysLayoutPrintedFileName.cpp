// A file dropped on a layout and the layout printed through File › Print... to a PDF: the file's
// name comes out at the size the layout shows it on the screen, scaled with the sheet onto the
// paper, as poppler reads the page back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"

#include <QFile>
#include <QFontMetricsF>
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

    step(QStringLiteral("File › Print... to a PDF"));
    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(pdf);
    waitFileWritten(pdf, 1000);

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

} // namespace qvj_journeysLayoutPrintedFileName
