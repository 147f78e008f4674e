// A layout's print starts from the page set-up's shared page layout: its print panel comes up on
// that paper and orientation (with the layout's own 2-point margins), and a landscape page holds
// the whole sheet at the scale that fits it, as poppler reads the printed PDF back.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "core/pref.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PrintInfoNS.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cmath>

using namespace lvtest;

namespace {

// The first page's size as pdfinfo reads it, its rotation applied; empty when it cannot be read.
QSizeF pageSetupPdfPage(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("1"), pdf});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+([0-9.]+) x ([0-9.]+)")).match(out);
    if (!size.hasMatch())
        return {};
    const QRegularExpressionMatch rot = QRegularExpression(QStringLiteral("Page\\s+1 rot:\\s+([0-9]+)")).match(out);
    const bool turned = rot.hasMatch() && rot.captured(1).toInt() % 180 == 90;
    const double w = size.captured(1).toDouble(), h = size.captured(2).toDouble();
    return turned ? QSizeF(h, w) : QSizeF(w, h);
}

// The width of the word on the first page, as pdftotext's boxes give it; -1 when it is missing.
double pageSetupWordWidth(const QString& pdf, const QString& word)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    static const QRegularExpression words(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (auto it = words.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(3) == word)
            return m.captured(2).toDouble() - m.captured(1).toDouble();
    }
    return -1;
}

class LayoutPrintPageSetupTest : public LayoutFileFixture {
protected:
    QTemporaryDir dir;
    double nameOnScreen = 0;

    void SetUp() override
    {
        LayoutFileFixture::SetUp();
        const QString path = dir.filePath(QStringLiteral("cells.xyz"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, char(1)));
        f.close();
        // Option makes the dropped file a file element, which shows its name.
        NSApp()->overrideModifierFlags(int64_t(modNS::Option));
        LayoutElementRef e = view->addContentOfURL(QUrl::fromLocalFile(path), vec2<double>(30, 200));
        NSApp()->overrideModifierFlags(-1);
        auto* file = dynamic_cast<LayoutElementFile*>(e.get());
        ASSERT_NE(file, nullptr);
        nameOnScreen =
            QFontMetricsF(layoutFileNameFont(12.0, file->isAlias())).horizontalAdvance(QStringLiteral("cells.xyz"));
    }
    void TearDown() override
    {
        PrintInfoNS::setSharedPageLayout(QPageLayout());
        layout->setIsDirty(false);
        LayoutWindowFixture::TearDown();
    }
};

} // namespace

// The page set-up's landscape was never used: the layout printed on a portrait page whatever was
// set up. The print starts from the shared layout; the sheet fits the landscape page whole.
TEST_F(LayoutPrintPageSetupTest, RegressionThePrintIgnoredThePageSetup)
{
    const QPageSize paper(QPageSize::A4);
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(paper, QPageLayout::Landscape, QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    QPrinter printer(QPrinter::HighResolution);
    LayoutView::startPrintJob(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    // The layout prints with margins of its own.
    EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Point), QMarginsF(2, 2, 2, 2));
    // As the print panel's PDF choice does.
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_EQ(view->printPages(printer, 1.0), 0);

    const QSizeF page = pageSetupPdfPage(pdf);
    const QSizeF a4 = paper.size(QPageSize::Point);
    EXPECT_NEAR(page.width(), a4.height(), 1);
    EXPECT_NEAR(page.height(), a4.width(), 1);
    // The whole sheet fits the page: the height is what limits it.
    const double s = std::min((page.width() - 4) / LayoutController::kSheetWidth,
                              (page.height() - 4) / LayoutController::kSheetHeight);
    EXPECT_NEAR(s, (page.height() - 4) / LayoutController::kSheetHeight, 1e-9);
    EXPECT_NEAR(pageSetupWordWidth(pdf, QStringLiteral("cells.xyz")), nameOnScreen * s, 0.02 * nameOnScreen * s);
}

// File › Print...'s panel comes up on the page set-up's paper and orientation.
TEST_F(LayoutPrintPageSetupTest, ThePrintPanelComesUpOnThePageSetup)
{
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(), QPageLayout::Point));
    bool seen = false;
    QPageLayout offered;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!panel || seen)
            return;
        seen = true;
        offered = panel->printer()->pageLayout();
        panel->reject();
    });
    poll.start();
    view->print();
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(offered.orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(offered.pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
}

// The PDF export starts from a copy of the page set-up too: its pages take the set-up's paper and
// orientation (not its margins, the export's are 2 points), the sheet fitted whole.
TEST_F(LayoutPrintPageSetupTest, RegressionThePdfExportIgnoredThePageSetup)
{
    const QPageSize paper(QPageSize::Letter);
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(paper, QPageLayout::Landscape, QMarginsF(50, 50, 50, 50), QPageLayout::Point));
    const QString pdf = dir.filePath(QStringLiteral("export.pdf"));
    ASSERT_EQ(view->exportToPDF(QUrl::fromLocalFile(pdf), false), 0);
    const QSizeF page = pageSetupPdfPage(pdf);
    EXPECT_NEAR(page.width(), 792, 1);
    EXPECT_NEAR(page.height(), 612, 1);
    const double s = std::min((page.width() - 4) / LayoutController::kSheetWidth,
                              (page.height() - 4) / LayoutController::kSheetHeight);
    EXPECT_NEAR(pageSetupWordWidth(pdf, QStringLiteral("cells.xyz")), nameOnScreen * s, 0.02 * nameOnScreen * s);
}
