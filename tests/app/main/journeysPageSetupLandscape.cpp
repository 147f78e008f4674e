// File › Page Setup... with landscape chosen and OK, then a layout printed through File ›
// Print... to a PDF: the print starts from the page set-up's layout, so poppler reads a landscape
// page of the same paper, and the sheet, scaled to fit that page whole and centred, puts a
// pasted picture where the landscape page's scale and centring say. And a window with no print
// of its own, the Log, printed through File › Print... to a PDF: the page holds the window's
// picture as it shows it, with its proportions, never enlarged.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/PrintInfoNS.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPrintDialog>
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

// The non-white box of the window's picture (a PNG of what it shows) and of the first page as
// pdftoppm draws it at 72 dpi (one pixel a point), the scale between them and the mean difference
// of grey levels between the page's box and the picture's box brought to its size:
// "pages scaleX scaleY difference inkShare".
const char* const kPrintedWindow = R"PY(
import sys, subprocess, re, numpy
from PIL import Image
info = subprocess.run(['pdfinfo', sys.argv[1]], check=True, capture_output=True, text=True).stdout
pages = int(re.search(r'Pages:\s+(\d+)', info).group(1))
subprocess.run(['pdftoppm', '-r', '72', '-f', '1', '-l', '1', '-singlefile', '-png', sys.argv[1], sys.argv[2]], check=True)
def box(img):
    a = numpy.asarray(img.convert('L')).astype(int)
    ys, xs = numpy.nonzero(a < 245)
    return xs.min(), ys.min(), xs.max() + 1, ys.max() + 1
shown = Image.open(sys.argv[3])
page = Image.open(sys.argv[2] + '.png')
sx0, sy0, sx1, sy1 = box(shown)
px0, py0, px1, py1 = box(page)
scale_x = (px1 - px0) / (sx1 - sx0)
scale_y = (py1 - py0) / (sy1 - sy0)
want = numpy.asarray(shown.crop((sx0, sy0, sx1, sy1)).convert('L').resize((px1 - px0, py1 - py0), Image.BILINEAR)).astype(float)
got = numpy.asarray(page.crop((px0, py0, px1, py1)).convert('L')).astype(float)
print(pages, scale_x, scale_y, numpy.abs(want - got).mean(), (got < 128).mean())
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

JOURNEY(print_of_a_window_without_a_print_of_its_own)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("Log"));
    // What the Log shows, as the screen has it.
    const QString shown = folder() + QStringLiteral("/log shown.png");
    check(onMain([shown] {
              auto* w = qobject_cast<WindowNS*>(window(QStringLiteral("Log")));
              QWidget* content = w ? w->contentView() : nullptr;
              return content && content->grab().toImage().save(shown);
          }),
          QStringLiteral("the Log's picture taken"));

    const QString pdf = folder() + QStringLiteral("/log.pdf");
    journeySteps::printToPdf(pdf);
    waitFor(QStringLiteral("the print dialog gone"),
            [] { return onMain([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) == nullptr; }); });
    waitFor(QStringLiteral("the PDF complete"), [pdf] {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith("%%EOF");
    });
    const QStringList got =
        python(QString::fromLatin1(kPrintedWindow), {pdf, folder() + QStringLiteral("/log page"), shown}).trimmed().split(QLatin1Char(' '));
    check(got.size() == 5, QStringLiteral("pdfinfo and pdftoppm read the page"));
    step(QStringLiteral("%1 page(s); the picture at %2 × %3 of the Log's size, %4 grey levels from what it shows, %5 ink")
             .arg(got[0], got[1], got[2], got[3], got[4]));
    check(got[0].toInt() == 1, QStringLiteral("one page printed"));
    const double sx = got[1].toDouble(), sy = got[2].toDouble();
    check(std::abs(sx - sy) < 0.02 && sx > 0.3 && sx < 1.01, QStringLiteral("the Log's picture keeps its proportions, never enlarged"));
    check(got[3].toDouble() < 12, QStringLiteral("the page shows what the Log shows"));
    check(got[4].toDouble() > 0.001, QStringLiteral("the Log's text is on the page"));
    quit();
}

} // namespace qvj_journeysPageSetupLandscape
