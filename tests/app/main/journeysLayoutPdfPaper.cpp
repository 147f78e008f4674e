// A layout exported as PDF by File › Export › a PDF file: its page is the paper a new print job
// starts with (the default printer's, else Qt's), not the layout's own sheet.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutPdfPaper {

JOURNEY(layout_pdf_export_is_on_the_default_paper)
{
    start();
    waitWindow(QStringLiteral("Log"));

    step(QStringLiteral("a new layout with a pasted text"));
    const QString layout = journeySteps::newLayoutWindow();
    bringToFront(layout);
    onMain([] { QApplication::clipboard()->setText(QStringLiteral("Paper test")); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the text on the page"), [&] {
        LayoutView* v = journeySteps::layoutViewIn(layout);
        return v && v->layout() && !v->layout()->elements().empty();
    });

    step(QStringLiteral("File › Export › a PDF file"));
    const QString pdf = folder() + QStringLiteral("/paper.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    answerSavePanel(pdf);
    waitFor(QStringLiteral("the PDF written"), [&] { return QFileInfo(pdf).size() > 0; });

    step(QStringLiteral("its page is the default paper, as pdfinfo reads it"));
    const QSizeF paper = onMain([] { return QPrinter().pageLayout().pageSize().sizePoints(); });
    const QString size = python(QStringLiteral("import subprocess, sys, re\n"
                                               "out = subprocess.run(['pdfinfo', sys.argv[1]], capture_output=True, text=True, check=True).stdout\n"
                                               "m = re.search(r'Page size:\\s*([0-9.]+) x ([0-9.]+) pts', out)\n"
                                               "print(m.group(1), m.group(2))\n"),
                                {pdf});
    const QStringList wh = size.trimmed().split(QLatin1Char(' '));
    check(wh.size() == 2 && std::abs(wh[0].toDouble() - paper.width()) < 0.5 &&
              std::abs(wh[1].toDouble() - paper.height()) < 0.5,
          QStringLiteral("the page is %1 x %2 points: ").arg(paper.width()).arg(paper.height()) + size);
    check(!(wh.size() == 2 && std::abs(wh[0].toDouble() - 566) < 1 && std::abs(wh[1].toDouble() - 813) < 1),
          QStringLiteral("not the layout's own sheet of 566 x 813 points"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysLayoutPdfPaper
