// One drawing routine for screen, PDF and image; the backing image for drawing outside a paint
// event; images; the pasteboard with several items; the keyed archive of a URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <plist/plist.h>

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/UrlArchiveNS.h"
#include "platform/gui/ViewNS.h"
#include "tests/platform/gui/qtPrinters.h"

namespace {

// Fills a 10 x 10 square at the view's origin and writes a text with its baseline at y = 20.
class SquareView : public ViewNS {
public:
    using ViewNS::ViewNS;
    bool flipped = false;
    bool isFlipped() const override { return flipped; }
    int draws = 0;
    GraphicsContextNS::Destination lastDestination = GraphicsContextNS::Destination::Screen;
    void drawRect(GraphicsContextNS& ctx, const QRectF&) override
    {
        ++draws;
        lastDestination = ctx.destination();
        ctx.painter().fillRect(QRectF(0, 0, 10, 10), Qt::red);
        if (withText) {
            QFont f;
            f.setPixelSize(12);
            ctx.drawText(QPointF(30, 20), QStringLiteral("Ab"), f, Qt::black);
        }
    }
    bool withText = false;
};

bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 && qAlpha(p) > 200; }

TEST(Drawing, TheOriginIsBottomLeftUnlessFlipped)
{
    QWidget parent;
    SquareView v(&parent);
    v.resize(40, 30);
    QImage up = v.renderImage(v.bounds());
    EXPECT_EQ(v.lastDestination, GraphicsContextNS::Destination::Image);
    ASSERT_EQ(up.size(), QSize(40, 30));
    EXPECT_TRUE(isRed(up.pixel(2, 27)));  // bottom-left in image rows
    EXPECT_FALSE(isRed(up.pixel(2, 2)));
    v.flipped = true;
    QImage down = v.renderImage(v.bounds());
    EXPECT_TRUE(isRed(down.pixel(2, 2)));
    EXPECT_FALSE(isRed(down.pixel(2, 27)));
}

TEST(Drawing, TextStaysUprightInAYUpView)
{
    QWidget parent;
    SquareView v(&parent);
    v.resize(80, 40);
    v.withText = true;
    QImage img = v.renderImage(v.bounds());
    // Baseline at view y = 20 is image row 20 from the bottom (row 19/20 from the top). Upright
    // glyphs put their ink above the baseline: in rows above row 20, not below.
    int above = 0, below = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 25; x < 80; ++x)
            if (qAlpha(img.pixel(x, y)) > 128)
                (y < 21 ? above : below)++;
    EXPECT_GT(above, 20);
    EXPECT_LT(below, above / 5); // descender-free text: almost nothing under the baseline
}

TEST(Drawing, DrawingOutsidePaintGoesToABackingImageUntilTheNextRedraw)
{
    QWidget parent;
    SquareView v(&parent);
    v.resize(40, 30);
    parent.show();
    GraphicsContextNS* ctx = v.lockFocus();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(GraphicsContextNS::current(), ctx);
    EXPECT_TRUE(ctx->isDrawingToScreen());
    ctx->painter().fillRect(QRectF(30, 20, 10, 10), Qt::blue); // top-right corner, y up
    EXPECT_EQ(v.lockFocus(), nullptr);                          // no nesting
    v.unlockFocus();
    ASSERT_TRUE(v.hasBackingImage());
    QImage shot = v.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(35, 5)), QColor(Qt::blue));
    EXPECT_TRUE(isRed(shot.pixel(2, 27))); // drawRect's drawing is underneath
    // A redraw through drawRect wipes what was drawn outside.
    v.setNeedsDisplay();
    EXPECT_FALSE(v.hasBackingImage());
    shot = v.grab().toImage();
    EXPECT_NE(QColor(shot.pixel(35, 5)), QColor(Qt::blue));
}

TEST(Drawing, PdfOfAViewHasOnePageOfTheRectanglesSize)
{
    QWidget parent;
    SquareView v(&parent);
    v.resize(120, 80);
    QByteArray pdf = v.pdfData(v.bounds());
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(v.lastDestination, GraphicsContextNS::Destination::PDF);
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 120.000000 80.000000]"));
    EXPECT_TRUE(v.pdfData(QRectF(0, 0, 0, 10)).isEmpty());
}

// A view that fills rectangles of its own coordinates and counts its drawings.
class SubviewInkView : public ViewNS {
public:
    using ViewNS::ViewNS;
    bool flipped = false;
    bool isFlipped() const override { return flipped; }
    std::vector<std::pair<QRectF, QColor>> fills;
    int draws = 0;
    void drawRect(GraphicsContextNS& ctx, const QRectF&) override
    {
        ++draws;
        for (const auto& [r, c] : fills)
            ctx.painter().fillRect(r, c);
    }
};

// A plain widget that paints itself blue.
class SubviewBlueBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::blue); }
};

// Regression: the vector picture of a view (a window's copy, its PDF export) held the view's own
// drawing alone: its subviews (a plot's core view with the data, a text box) were missing. They
// are drawn over it as the screen stacks them: in their places and scales, raised ones on top,
// clipped to their frames, each once, hidden ones not; a plain widget with its own children.
// Read back by poppler at 72 dpi, one pixel a point.
TEST(Drawing, RegressionAViewsPdfPictureHoldsItsSubviewsInTheirPlaces)
{
    SubviewInkView parent;
    parent.resize(120, 80);
    parent.fills = {{QRectF(20, 20, 80, 40), Qt::green}}; // y up: widget rows 20 to 60 too
    auto* a = new SubviewInkView(&parent);
    a->flipped = true;
    a->setGeometry(30, 10, 40, 30);
    a->setScale(QSizeF(2, 2)); // bounds of 20 x 15 units
    // Its left half red; a magenta strip left of its bounds, which the screen clips away.
    a->fills = {{QRectF(0, 0, 10, 15), Qt::red}, {QRectF(-5, 0, 5, 15), Qt::magenta}};
    auto* blue = new SubviewBlueBox(a);
    blue->setGeometry(24, 4, 10, 10); // window pixels 54-64, 14-24
    auto* b = new SubviewInkView(&parent);
    b->flipped = true;
    b->setGeometry(40, 30, 20, 20);
    b->fills = {{QRectF(0, 0, 20, 20), Qt::yellow}};
    a->raise(); // over b where they overlap
    auto* hidden = new SubviewInkView(&parent);
    hidden->setGeometry(80, 50, 20, 20);
    hidden->fills = {{QRectF(0, 0, 20, 20), Qt::black}};
    hidden->hide();

    const ImageNS picture = makeImageOfWidgetAsPDF(&parent);
    ASSERT_TRUE(picture.isVector());
    EXPECT_EQ(picture.size(), QSizeF(120, 80));
    EXPECT_EQ(parent.draws, 1);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(hidden->draws, 0);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("view.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(picture.pdfRepresentation());
    }
    const QString out = dir.filePath(QStringLiteral("page"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file, out});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page(out + QStringLiteral(".png"));
    ASSERT_EQ(page.size(), QSize(120, 80));
    const QColor white(Qt::white);
    const struct {
        QPoint at;
        QColor want;
        const char* what;
    } cases[] = {
        {{90, 50}, Qt::green, "the view's own drawing"},
        {{35, 15}, Qt::red, "the subview's drawing at its place and scale"},
        {{45, 35}, Qt::red, "the raised subview over its sibling"},
        {{55, 45}, Qt::yellow, "the sibling where the raised one is not"},
        {{65, 35}, Qt::green, "the view's drawing through the subview's empty half"},
        {{58, 18}, Qt::blue, "a plain widget inside the subview"},
        {{25, 25}, Qt::green, "the subview's ink outside its frame clipped away"},
        {{90, 55}, Qt::green, "a hidden subview left out"},
        {{90, 65}, white, "a hidden subview left out, on the empty page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor got = page.pixelColor(c.at);
        EXPECT_LE(std::abs(got.red() - c.want.red()) + std::abs(got.green() - c.want.green()) +
                      std::abs(got.blue() - c.want.blue()),
                  12)
            << got.name().toStdString() << " at " << c.at.x() << "," << c.at.y();
    }
}

// Regression: a recorded drawing played back into the 72-dpi PDF page came out at three quarters
// of its size (played back by the page's resolution over the screen's). Rendered by poppler at
// 72 and 144 dpi, the PDF of a 100 x 50 point rectangle on a 200 x 100 page covers 100 x 50 and
// 200 x 100 pixels; and the picture drawn into images of other resolutions fills its target.
TEST(ImageNS, RegressionAVectorPicturesPdfKeepsItsSize)
{
    const ImageNS vec = ImageNS::fromDrawing(QSizeF(200, 100), [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 50), Qt::black); });
    const QByteArray pdf = vec.pdfRepresentation();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rect.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    auto blackExtent = [](const QImage& img) {
        QSize e(0, 0);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    e = e.expandedTo(QSize(x + 1, y + 1));
        return e;
    };
    for (int dpi : {72, 144}) {
        SCOPED_TRACE(dpi);
        const QString out = dir.filePath(QStringLiteral("page%1").arg(dpi));
        QProcess render;
        render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                  QStringLiteral("-singlefile"), file, out});
        ASSERT_TRUE(render.waitForFinished(60000));
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        const QImage page(out + QStringLiteral(".png"));
        ASSERT_EQ(page.size(), QSize(200, 100) * dpi / 72);
        EXPECT_EQ(blackExtent(page), QSize(100, 50) * dpi / 72);
    }
    for (int dotsPerMeter : {2835, 3780, 7559}) {
        SCOPED_TRACE(dotsPerMeter);
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        {
            QPainter p(&img);
            vec.draw(p, QRectF(0, 0, 200, 100));
        }
        EXPECT_EQ(blackExtent(img), QSize(100, 50));
    }
}

TEST(ImageNS, VectorAndBitmapImagesKeepTheirPointSize)
{
    ImageNS vec = ImageNS::fromDrawing(QSizeF(50, 20), [](QPainter& p) { p.fillRect(0, 0, 50, 20, Qt::green); });
    ASSERT_FALSE(vec.isNull());
    EXPECT_TRUE(vec.isVector());
    EXPECT_EQ(vec.size(), QSizeF(50, 20));
    EXPECT_EQ(vec.toImage(2.0).size(), QSize(100, 40));
    EXPECT_TRUE(vec.pdfRepresentation().contains("/MediaBox [0 0 50.000000 20.000000]"));

    QImage px(200, 200, QImage::Format_RGB32);
    px.fill(Qt::white);
    ImageNS thumb = ImageNS::fromImage(px, QSizeF(100, 100));
    QByteArray tiff = thumb.tiffRepresentation();
    ASSERT_FALSE(tiff.isEmpty());
    ImageNS back = ImageNS::fromData(tiff);
    ASSERT_FALSE(back.isNull());
    EXPECT_NEAR(back.size().width(), 100.0, 0.5); // 200 pixels at 144 dpi
    EXPECT_TRUE(ImageNS().isNull());
    EXPECT_TRUE(ImageNS::fromData("not a picture").isNull());
}

// ---- pasteboard ---------------------------------------------------------------------------
TEST(Pasteboard, SeveralItemsRoundTripThroughTheClipboard)
{
    PasteboardNS& pb = PasteboardNS::general();
    const QString custom = pbNS::programType(".test.one");
    PasteboardItemNS a;
    a.setString("42", custom);
    a.setData(QByteArray("\x00\x01\x02", 3), pbNS::programType(".test.bytes"));
    ImageNS img = ImageNS::fromDrawing(QSizeF(10, 10), [](QPainter& p) { p.fillRect(0, 0, 10, 10, Qt::red); });
    const int64_t before = pb.changeCount();
    pb.clearContents();
    EXPECT_GT(pb.changeCount(), before);
    ASSERT_TRUE(pb.writeObjects({PasteboardWriterNS::item(a), PasteboardWriterNS::string("hello"),
                                 PasteboardWriterNS::image(img)}));
    QList<PasteboardItemNS> items = pb.pasteboardItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], a);
    EXPECT_EQ(items[0].dataForType(pbNS::programType(".test.bytes")), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(items[1].stringForType(pbNS::String), "hello");
    EXPECT_TRUE(items[2].types().contains(pbNS::PDF));
    EXPECT_TRUE(items[2].types().contains(pbNS::TIFF));
    EXPECT_EQ(pb.readImages().size(), 1);
    // Other programs see the standard flavours.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), "hello");
    EXPECT_TRUE(mime->hasFormat("application/pdf"));
    EXPECT_TRUE(mime->hasFormat("image/png"));
    // Clearing empties it.
    pb.clearContents();
    EXPECT_TRUE(pb.pasteboardItems().isEmpty());
}

TEST(Pasteboard, ContentOfOtherProgramsReadsAsStandardItems)
{
    QMimeData mime;
    mime.setText("some text");
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.tif"), QUrl("https://example.org/x")});
    QList<PasteboardItemNS> items = PasteboardNS::itemsFromMimeData(&mime);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].stringForType(pbNS::String), "some text");
    EXPECT_EQ(items[0].stringForType(pbNS::FileURL), "file:///tmp/a.tif");
    EXPECT_EQ(items[1].stringForType(pbNS::URL), "https://example.org/x");
    // A damaged container is not trusted: the standard flavours are read instead.
    QMimeData bad;
    bad.setData(pbNS::ContainerMime, QByteArray("QVPB\xff\xff\xff\xff garbage"));
    bad.setText("fallback");
    items = PasteboardNS::itemsFromMimeData(&bad);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].stringForType(pbNS::String), "fallback");
}

TEST(Pasteboard, StyledTextTravelsAsRtfAndHtml)
{
    // A word processor offers RTF under either MIME name, a browser HTML.
    const QByteArray rtf("{\\rtf1\\ansi {\\b bold}}");
    for (const char* type : {"text/rtf", "application/rtf"}) {
        QMimeData mime;
        mime.setText("bold");
        mime.setData(type, rtf);
        const QList<PasteboardItemNS> items = PasteboardNS::itemsFromMimeData(&mime);
        ASSERT_EQ(items.size(), 1) << type;
        EXPECT_EQ(items[0].dataForType(pbNS::RTF), rtf) << type;
        EXPECT_EQ(items[0].stringForType(pbNS::String), "bold") << type;
    }
    QMimeData browser;
    browser.setHtml("<p style=\"color:#f00\">red</p>");
    const QList<PasteboardItemNS> fromBrowser = PasteboardNS::itemsFromMimeData(&browser);
    ASSERT_EQ(fromBrowser.size(), 1);
    EXPECT_EQ(fromBrowser[0].stringForType(pbNS::HTML), "<p style=\"color:#f00\">red</p>");
    // What the program copies offers its styled text to other programs in the same forms.
    PasteboardItemNS item;
    item.setData(rtf, pbNS::RTF);
    item.setString("<b>x</b>", pbNS::HTML);
    std::unique_ptr<QMimeData> out(PasteboardNS::mimeDataForItems({item}));
    EXPECT_EQ(out->data("text/rtf"), rtf);
    EXPECT_EQ(out->html(), "<b>x</b>");
}

TEST(Pasteboard, DeclaredTypesAndAPrivatePasteboard)
{
    auto pb = PasteboardNS::makeUnique();
    pb->declareTypes({pbNS::TIFF});
    EXPECT_TRUE(pb->setData("tiffdata", pbNS::TIFF));
    EXPECT_EQ(pb->types(), QStringList{pbNS::TIFF});
    EXPECT_EQ(pb->dataForType(pbNS::TIFF), "tiffdata");
    EXPECT_EQ(pb->availableTypeFromArray({pbNS::PDF, pbNS::TIFF}), pbNS::TIFF);
    EXPECT_FALSE(pb->writeObjects({}));
}

// ---- URL archive -------------------------------------------------------------------------------
TEST(UrlArchive, RoundTripAndDamagedData)
{
    const QUrl url = QUrl::fromLocalFile("/data/cell 3/rec #1.dta");
    QByteArray a = keyedArchiveURLNS(url);
    ASSERT_TRUE(a.startsWith("bplist00"));
    EXPECT_EQ(keyedUnarchiveURLNS(a), url);
    EXPECT_TRUE(keyedArchiveURLNS(QUrl()).isEmpty());
    EXPECT_FALSE(keyedUnarchiveURLNS("bplist00 truncated").isValid());
    EXPECT_FALSE(keyedUnarchiveURLNS(a.left(a.size() / 2)).isValid());
    EXPECT_FALSE(keyedUnarchiveURLNS(QByteArray()).isValid());
}

TEST(UrlArchive, ARelativeURLWithABaseIsResolved)
{
    // The shape the Mac writes for [NSURL URLWithString:@"b.dta" relativeToURL:base].
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_t objs = plist_new_array();
    plist_array_append_item(objs, plist_new_string("$null"));
    plist_t rel = plist_new_dict();
    plist_dict_set_item(rel, "NS.base", plist_new_uid(3));
    plist_dict_set_item(rel, "NS.relative", plist_new_uid(2));
    plist_dict_set_item(rel, "$class", plist_new_uid(5));
    plist_array_append_item(objs, rel);
    plist_array_append_item(objs, plist_new_string("b.dta"));
    plist_t base = plist_new_dict();
    plist_dict_set_item(base, "NS.base", plist_new_uid(0));
    plist_dict_set_item(base, "NS.relative", plist_new_uid(4));
    plist_dict_set_item(base, "$class", plist_new_uid(5));
    plist_array_append_item(objs, base);
    plist_array_append_item(objs, plist_new_string("file:///data/run/"));
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string("NSURL"));
    plist_array_append_item(objs, cls);
    plist_dict_set_item(root, "$objects", objs);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    QByteArray data(bin, qsizetype(len));
    plist_to_bin_free(bin);
    plist_free(root);
    EXPECT_EQ(keyedUnarchiveURLNS(data), QUrl::fromLocalFile("/data/run/b.dta"));
}

} // namespace
