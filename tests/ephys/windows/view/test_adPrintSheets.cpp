// Printing A/D windows to a PDF printer offscreen: the frames of the copy-to-layout button laid
// out columns x rows on each sheet, one page a sheet, and the pages read back with QtPdf.

#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdPrintSheets.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PrintInfoNS.h"
#include "ephys/data/PacketLocation.h"
#include "layout/LayoutController.h"
#include "ui/messageT.h"
#include "tests/ephys/windows/view/windowFixture.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfDocument>
#include <QPrinter>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Two channels of 400 samples (40 ms, 0.1 ms apart), a ramp each, so every frame has ink.
adfix::Packet printedPacket(const std::string& id)
{
    adfix::Packet p;
    p.id = id;
    std::vector<int16_t> up(400), down(400);
    for (int i = 0; i < 400; ++i) {
        up[size_t(i)] = int16_t(i * 10 - 2000);
        down[size_t(i)] = int16_t(2000 - i * 10);
    }
    p.channels = {up, down};
    return p;
}

// Share of the pixels of a page region that are not white.
double inkIn(const QImage& page, const QRectF& part)
{
    const QRect r = QRectF(part.x() * page.width(), part.y() * page.height(), part.width() * page.width(),
                           part.height() * page.height())
                        .toAlignedRect()
                        .intersected(page.rect());
    int64_t ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 200)
                ++ink;
    return r.isEmpty() ? 0.0 : double(ink) / (double(r.width()) * r.height());
}

struct PrintSheetsTest : adfix::WindowFixture {
    void SetUp() override
    {
        adfix::WindowFixture::SetUp();
        MacAdPrintDialog& print = adPrintSettings();
        savedPrint = print.fillPageSettings();
        savedCounter = print.frameCounter;
        print.frameGrid = true;
        print.pageLabel = true;
        print.frameBorder = false;
        adWindowSettings().advanceAfterLog = true;
    }
    void TearDown() override
    {
        setAdPrintDialogRunner({});
        adPrintSettings().takePageSettings(savedPrint);
        adPrintSettings().frameCounter = savedCounter;
        adfix::WindowFixture::TearDown();
    }
    std::unique_ptr<AdDialogOffline> open(int packets)
    {
        std::vector<adfix::Packet> list;
        for (int i = 0; i < packets; ++i)
            list.push_back(printedPacket("s" + std::to_string(i + 1)));
        const QString path = dir.filePath(QStringLiteral("day.DTA"));
        adfix::writeFile(path, list);
        auto w = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w.get(), &loc));
        return w;
    }
    // The print dialog confirmed with a PDF file as the printer.
    QString confirmToPdf()
    {
        const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
        setAdPrintDialogRunner([pdf](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        return pdf;
    }
    static void grid(int16_t columns, int16_t rows)
    {
        adPrintSettings().gridCounts[0] = columns;
        adPrintSettings().gridCounts[1] = rows;
    }
    static int64_t send(AdDialog& w, int64_t code)
    {
        messageT m;
        m.code = code;
        return w.doCommand(&m);
    }
    struct Pages {
        int count = 0;
        std::vector<QImage> images;
    };
    static Pages readPdf(const QString& path)
    {
        Pages out;
        QPdfDocument doc;
        if (doc.load(path) != QPdfDocument::Error::None)
            return out;
        out.count = doc.pageCount();
        for (int i = 0; i < out.count; ++i) {
            const QSizeF pt = doc.pagePointSize(i);
            out.images.push_back(
                doc.render(i, QSize(int(2 * pt.width()), int(2 * pt.height()))).convertToFormat(QImage::Format_RGB32));
        }
        return out;
    }

    QTemporaryDir dir;
    std::vector<uint8_t> savedPrint;
    int32_t savedCounter = 0;
};

} // namespace

// Five sweeps, two frames a sheet (one column, two rows): three pages, the last with its top cell
// printed and its bottom cell empty; every sheet has its label; the window moved on sweep by
// sweep as the copy to layout does.
TEST_F(PrintSheetsTest, thePrintCommandPrintsTheSweepsTwoASheet)
{
    auto w = open(5);
    w->layoutPageCount = 5;
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    grid(1, 2);
    adPrintSettings().frameCounter = 1;   // where copies to the layout stand
    const QString pdf = confirmToPdf();
    EXPECT_EQ(0, send(*w, cmd::print));
    const Pages pages = readPdf(pdf);
    ASSERT_EQ(3, pages.count);
    // The cells, as fractions of the sheet, which fills the page's width or height.
    for (int i = 0; i < 3; ++i) {
        const QImage& page = pages.images[size_t(i)];
        ASSERT_FALSE(page.isNull());
        EXPECT_GT(inkIn(page, QRectF(0.06, 0.06, 0.85, 0.35)), 0.001) << "top cell of page " << i + 1;
        const double bottom = inkIn(page, QRectF(0.06, 0.52, 0.85, 0.3));
        if (i < 2)
            EXPECT_GT(bottom, 0.001) << "bottom cell of page " << i + 1;
        else
            EXPECT_EQ(0.0, bottom) << "the last page has one frame";
    }
    EXPECT_EQ(QByteArray("s5"), w->dataIDString().toLatin1());
    // The print object goes on where the layout copies stood.
    EXPECT_EQ(1, adPrintSettings().frameCounter);
}

// The page set-up's landscape was never used: the sheets printed on a portrait page whatever was
// set up. The printer the print panel gets starts from the shared page layout, and the sheet,
// fitted to the landscape page, is drawn on it whole.
TEST_F(PrintSheetsTest, RegressionThePrintIgnoredThePageSetup)
{
    auto w = open(1);
    w->layoutPageCount = 1;
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    grid(1, 1);
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(20, 20, 20, 20), QPageLayout::Point));
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    QPageLayout offered;
    setAdPrintDialogRunner([pdf, &offered](QPrinter& printer, QWidget*) {
        offered = printer.pageLayout();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const int64_t st = send(*w, cmd::print);
    PrintInfoNS::setSharedPageLayout(QPageLayout());
    ASSERT_EQ(0, st);
    EXPECT_EQ(offered.orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(offered.pageSize().isEquivalentTo(QPageSize(QPageSize::A4)));
    EXPECT_EQ(offered.margins(QPageLayout::Point), QMarginsF(20, 20, 20, 20));

    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(1, doc.pageCount());
    const QSizeF page = doc.pagePointSize(0);
    EXPECT_NEAR(page.width(), 842, 1);
    EXPECT_NEAR(page.height(), 595, 1);
    // The 8 x 10 inch sheet fits the printable height (555 points): its white runs 444 points
    // from the left margin, 20 to 464 (the page beyond it is not painted, which the render shows
    // black); its frame has ink.
    const Pages pages = readPdf(pdf);
    ASSERT_EQ(1, pages.count);
    const QImage& drawn = pages.images[0];
    int lastWhite = -1;
    for (int x = 0; x < drawn.width(); ++x)
        if (qGray(drawn.pixel(x, drawn.height() / 2)) > 200)
            lastWhite = x;
    EXPECT_NEAR(lastWhite / 2.0, 464, 3);
    EXPECT_GT(inkIn(drawn, QRectF(40.0 / 842, 40.0 / 595, 380.0 / 842, 300.0 / 595)), 0.001);
}

// With the print-division box on the shown range is printed page by page to the sweep's end:
// 40 ms shown 12 ms at a time gives four frames, four to a sheet: one page.
TEST_F(PrintSheetsTest, withThePrintDivisionBoxTheRangeIsPrintedPageByPage)
{
    auto w = open(1);
    w->layoutPageCount = 10;
    w->turnControl(AdDialog::kTagPrintDiv, true, true);
    w->setDisplayRange(0, 0.012);
    grid(2, 2);
    const QString pdf = confirmToPdf();
    EXPECT_EQ(0, send(*w, cmd::print));
    const Pages pages = readPdf(pdf);
    ASSERT_EQ(1, pages.count);
    for (const QRectF& cell : {QRectF(0.06, 0.06, 0.4, 0.4), QRectF(0.52, 0.06, 0.4, 0.4), QRectF(0.06, 0.52, 0.4, 0.3),
                               QRectF(0.52, 0.52, 0.4, 0.3)})
        EXPECT_GT(inkIn(pages.images[0], cell), 0.001) << cell.x() << "," << cell.y();
    EXPECT_NEAR(0.036, w->disp_starttime, 1e-9);

    // One frame a sheet: the same four frames make four pages.
    w->setDisplayRange(0, 0.012);
    grid(1, 1);
    EXPECT_EQ(0, send(*w, cmd::print));
    EXPECT_EQ(4, readPdf(pdf).count);
}

// Cancelling the print dialog prints nothing and says so.
TEST_F(PrintSheetsTest, cancellingTheDialogPrintsNothing)
{
    auto w = open(2);
    setAdPrintDialogRunner([](QPrinter&, QWidget*) { return false; });
    EXPECT_EQ(kErrCancel, send(*w, cmd::print));
    EXPECT_EQ(QByteArray("s1"), w->dataIDString().toLatin1());

    // The standard dialog, cancelled by the user.
    setAdPrintDialogRunner({});
    bool sawDialog = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            sawDialog = true;
            d->reject();
        }
    });
    poll.start();
    EXPECT_EQ(kErrCancel, send(*w, cmd::print));
    poll.stop();
    EXPECT_TRUE(sawDialog);
}

// A printer that cannot be written to fails with 256, and the print object is left as it was.
TEST_F(PrintSheetsTest, anUnwritablePrinterFails)
{
    auto w = open(1);
    w->layoutPageCount = 1;
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    adPrintSettings().frameCounter = 2;
    grid(2, 2);
    const QString pdf = dir.filePath(QStringLiteral("no/such/folder/printed.pdf"));
    setAdPrintDialogRunner([pdf](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    EXPECT_EQ(kErrGeneral, send(*w, cmd::print));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(2, adPrintSettings().frameCounter);
}

// The window's content bounds are its printed frame: the print object places the next frame;
// its picture is the sweep view, whichever view is asked for.
TEST_F(PrintSheetsTest, contentBoundsAreThePrintedFrameAndThePictureIsTheSweepView)
{
    auto w = open(1);
    grid(2, 3);
    adPrintSettings().layoutSpacing[0] = adPrintSettings().layoutSpacing[1] = 20;
    adPrintSettings().frameCounter = 3;
    adPrintSettings().setupSheet();
    const rectT<double> b = w->contentBounds();
    EXPECT_EQ(0, b.o.x);
    EXPECT_EQ(0, b.o.y);
    EXPECT_NEAR(0.95 * 1152 - 10, b.s.x, 1e-9);
    EXPECT_NEAR(0.65 * 1440 - 10, b.s.y, 1e-9);
    EXPECT_TRUE(b.sameAs(adPrintSettings().frame));

    auto* c = dynamic_cast<AdDialogNS*>(w->controller());
    ASSERT_TRUE(c && c->mainSweep);
    const ImageNS picture = w->makeImage(w->contentView());
    ASSERT_FALSE(picture.isNull());
    EXPECT_NEAR(c->mainSweep->width(), picture.size().width(), 1);
    EXPECT_NEAR(c->mainSweep->height(), picture.size().height(), 1);

    AdDialog closed;
    EXPECT_TRUE(closed.makeImage(nullptr).isNull());
}

// The printed frame keeps free half the element spacing the user set for layouts: 40 × 80
// leaves 20 and 40 at the far edges of the fourth cell of 2 × 3.
TEST_F(PrintSheetsTest, thePrintedFrameLeavesHalfTheLayoutSpacingTheUserSet)
{
    auto w = open(1);
    grid(2, 3);
    const vec2<double> savedSpacing = LayoutController::spacing();
    LayoutController::setSpacing(vec2<double>(40, 80));
    adPrintSettings().frameCounter = 3;
    adPrintSettings().setupSheet();
    const rectT<double> b = w->contentBounds();
    LayoutController::setSpacing(savedSpacing);
    EXPECT_NEAR(0.95 * 1152 - 20, b.s.x, 1e-9);
    EXPECT_NEAR(0.65 * 1440 - 40, b.s.y, 1e-9);
}

namespace {

// The words of a PDF page with their boxes, as poppler's pdftotext reads them.
struct PdfWord {
    QString text;
    double height = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points from the page's top left
};
std::vector<PdfWord> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    std::vector<PdfWord> words;
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return words;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (auto it = word.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words.push_back({m.captured(5), m.captured(4).toDouble() - m.captured(2).toDouble(), m.captured(1).toDouble(),
                         m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

// The rows of dark ink inside a word's box on a page rendered at `dpi`: from the first to the
// last row holding a dark pixel (0 when none does).
int inkRows(const QImage& page, const PdfWord& w, double dpi)
{
    const double k = dpi / 72.0;
    int top = -1, bottom = -1;
    for (int y = std::max(0, int(w.yMin * k)); y <= std::min(page.height() - 1, int(w.yMax * k)); ++y)
        for (int x = std::max(0, int(w.xMin * k)); x <= std::min(page.width() - 1, int(w.xMax * k)); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

// Regression: the printed labels are set in Geneva, which Linux does not have, so they fell back
// to the application's font and all came out at one size. In their stand-in they keep theirs: the
// data ID, set at 16 points, stands as many times taller than the frame's texts as 16 is to their
// size (pdftotext reads the boxes of the printed words).
TEST_F(PrintSheetsTest, printedLabelsKeepTheirFontSizes)
{
    auto w = open(1);
    w->layoutPageCount = 1;
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    grid(1, 1);
    adPrintSettings().pageLabel = false;
    const QString pdf = confirmToPdf();
    ASSERT_EQ(0, send(*w, cmd::print));
    const double f = adPrintSettings().fontSize > 0 ? adPrintSettings().fontSize : 9.0;
    ASSERT_GT(std::abs(16.0 / f - 1.0), 0.2) << "the frame's text size is too close to the ID's to tell them apart";
    const std::vector<PdfWord> words = pdfWords(pdf);
    ASSERT_FALSE(words.empty()) << "pdftotext read no words";
    double id = 0, other = 0;
    const PdfWord* idWord = nullptr;
    const PdfWord* otherWord = nullptr;
    for (const PdfWord& word : words) {
        if (word.text == QStringLiteral("s1")) {
            id = word.height;
            idWord = &word;
        } else if (other == 0 && word.text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
            other = word.height;   // the first line: the sweep's date and time
            otherWord = &word;
        }
    }
    ASSERT_GT(id, 0) << "the data ID was not printed";
    ASSERT_GT(other, 0);
    EXPECT_NEAR(id / other, 16.0 / f, 0.12 * 16.0 / f) << "ID " << id << ", text " << other << ", size " << f;

    // The page as a reader sees it (poppler's pdftoppm), kept in the build folder: the labels'
    // ink stands at the same ratio of sizes.
    constexpr double kDpi = 144;
    const QString png = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("printed_ad_sweep"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                                              pdf, png});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    const int idInk = inkRows(page, *idWord, kDpi), otherInk = inkRows(page, *otherWord, kDpi);
    ASSERT_GT(otherInk, 0) << "the frame's text did not render";
    EXPECT_NEAR(double(idInk) / otherInk, 16.0 / f, 0.15 * 16.0 / f)
        << "ink rows " << idInk << " and " << otherInk << " (" << otherWord->text.toStdString() << ")";
}

// The page label stands at the foot of the sheet, its baseline one label size above the sheet's
// bottom edge and its right end 5 mm inside the right edge, below every frame: a sheet reads
// from its first row of frames at the top down to the label at its foot.
TEST_F(PrintSheetsTest, thePageLabelStandsAtTheFootOfTheSheet)
{
    auto w = open(1);
    w->layoutPageCount = 1;
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    grid(1, 1);
    const QString pdf = dir.filePath(QStringLiteral("label.pdf"));
    QRectF paint;   // the printable area, in points from the page's top left
    setAdPrintDialogRunner([pdf, &paint](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        paint = printer.pageLayout().paintRectPoints();
        return true;
    });
    ASSERT_EQ(0, send(*w, cmd::print));
    ASSERT_FALSE(paint.isEmpty());
    const PdfWord* label = nullptr;
    const std::vector<PdfWord> words = pdfWords(pdf);
    for (const PdfWord& word : words)
        if (word.text == QStringLiteral("day"))
            label = &word;
    ASSERT_NE(nullptr, label) << "the label, the data file's name, was not printed";
    // The sheet (1152 x 1440 units) is scaled onto the printable area from its top left corner;
    // the label is set 6 mm high with its baseline 6 mm above the sheet's foot, and its box
    // reaches below the baseline by the font's descent only.
    const double scale = std::min(paint.width() / 1152.0, paint.height() / 1440.0);
    const double top = paint.top(), foot = paint.top() + 1440 * scale;
    const double size = 6 * 144 / 25.4 * scale;
    EXPECT_GT(label->yMin, top + 0.95 * 1440 * scale) << "the label stands above the last row of frames";
    EXPECT_LT(label->yMax, foot) << "the label runs past the sheet's foot";
    EXPECT_GT(label->yMax, foot - size) << "the label's baseline stands above " << foot - size;
    EXPECT_LT(label->yMax, foot - size + 0.4 * size) << "the label's baseline stands below " << foot - size;
}
