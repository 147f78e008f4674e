// File › Page Setup... with landscape chosen and OK, then a layout printed through File ›
// Print... to a PDF: the print starts from the page set-up's layout, so poppler reads a landscape
// page of the same paper, and the sheet, scaled to fit that page whole and centred, puts a
// pasted picture where the landscape page's scale and centring say.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/PrintInfoNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysPageSetupLandscape {

namespace {

// The first page's size as poppler shows it (its rotation applied) and the box of its blue pixels
// as pdftoppm draws it at 144 dpi, in points: "width height left top right bottom".
const char* const kLandscapePage = R"PY(
import sys, subprocess, re, numpy
from PIL import Image
info = subprocess.run(['pdfinfo', '-f', '1', '-l', '1', sys.argv[1]], check=True, capture_output=True, text=True).stdout
w, h = (float(v) for v in re.search(r'Page\s+1 size:\s+([\d.]+) x ([\d.]+)', info).groups())
rot = re.search(r'Page\s+1 rot:\s+(\d+)', info)
if rot and int(rot.group(1)) % 180 == 90:
    w, h = h, w
subprocess.run(['pdftoppm', '-r', '144', '-f', '1', '-l', '1', '-singlefile', '-png', sys.argv[1], sys.argv[2]], check=True)
a = numpy.asarray(Image.open(sys.argv[2] + '.png').convert('RGB')).astype(int)
blue = (a[:, :, 2] > 200) & (a[:, :, 0] < 60) & (a[:, :, 1] < 60)
ys, xs = numpy.nonzero(blue)
print(w, h, xs.min() / 2, ys.min() / 2, (xs.max() + 1) / 2, (ys.max() + 1) / 2)
)PY";

QPageSetupDialog* pageSetupPanel() { return qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget()); }

} // namespace

JOURNEY(page_setup_landscape_is_what_a_layout_prints_on)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The paper a print job starts with, portrait, as the print system offers it.
    const QSizeF paper = onMain([] {
        return QPrinter(QPrinter::HighResolution).pageLayout().pageSize().size(QPageSize::Point);
    });

    step(QStringLiteral("File › Page Setup..., landscape chosen, OK"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Page Setup...")});
    waitFor(QStringLiteral("the page set-up panel"), [] { return onMain([] { return pageSetupPanel() != nullptr; }); });
    post([] {
        QPageSetupDialog* panel = pageSetupPanel();
        if (!panel)
            return;
        // In the middle of its circle and title: a button the layout made wide takes no click in
        // the empty room beside its title.
        if (auto* landscape = panel->findChild<QRadioButton*>(QStringLiteral("landscape"))) {
            QStyleOptionButton option;
            option.initFrom(landscape);
            option.text = landscape->text();
            const QPoint middle =
                landscape->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, landscape).center();
            QTest::mouseClick(landscape, Qt::LeftButton, Qt::NoModifier, middle);
        }
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
            if (b->text().remove(QLatin1Char('&')).trimmed() == QStringLiteral("OK")) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    });
    waitFor(QStringLiteral("the page set-up panel closed"), [] { return onMain([] { return pageSetupPanel() == nullptr; }); });
    check(onMain([] { return PrintInfoNS::sharedPageLayout().orientation() == QPageLayout::Landscape; }),
          QStringLiteral("the page set-up keeps landscape"));

    const rectT<double> at = journeySteps::pasteABluePictureIntoANewLayout();
    check(at.s.x > 0 && at.s.y > 0, QStringLiteral("the picture lies on the sheet"));
    const double factor = onMain([] { return LayoutView::printScaleFactor(); });

    const QString pdf = folder() + QStringLiteral("/landscape.pdf");
    journeySteps::printToPdf(pdf);

    const QStringList got = python(QString::fromLatin1(kLandscapePage), {pdf, folder() + QStringLiteral("/landscape")})
                                .trimmed()
                                .split(QLatin1Char(' '));
    check(got.size() == 6, QStringLiteral("pdfinfo and pdftoppm read the page"));
    const double pageW = got[0].toDouble(), pageH = got[1].toDouble();
    step(QStringLiteral("a %1 × %2 pt page printed; the paper offered is %3 × %4 pt portrait")
             .arg(pageW)
             .arg(pageH)
             .arg(paper.width())
             .arg(paper.height()));
    check(pageW > pageH, QStringLiteral("the page is landscape"));
    check(std::abs(pageW - paper.height()) < 1 && std::abs(pageH - paper.width()) < 1,
          QStringLiteral("the page is the offered paper turned"));
    // The sheet fits the landscape page less 2-point margins whole, centred both ways.
    const double W = pageW - 4, H = pageH - 4;
    const double s = factor * std::min(W / LayoutController::kSheetWidth, H / LayoutController::kSheetHeight);
    const double left = 2 + (W - LayoutController::kSheetWidth * s) / 2 + at.minX() * s;
    const double top = 2 + (H - LayoutController::kSheetHeight * s) / 2 + at.minY() * s;
    step(QStringLiteral("the picture's blue from (%1, %2) to (%3, %4); expected from (%5, %6) at the scale %7")
             .arg(got[2], got[3], got[4], got[5])
             .arg(left)
             .arg(top)
             .arg(s));
    check(std::abs(got[2].toDouble() - left) < 1.5 && std::abs(got[3].toDouble() - top) < 1.5,
          QStringLiteral("the picture stands where the centred sheet puts it on the landscape page"));
    check(std::abs(got[4].toDouble() - got[2].toDouble() - at.s.x * s) < 1.5 &&
              std::abs(got[5].toDouble() - got[3].toDouble() - at.s.y * s) < 1.5,
          QStringLiteral("the picture keeps the scale that fits the sheet into the landscape page"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysPageSetupLandscape
