#include "layout/view/layoutDrawing.h"

#include "core/pref.h"
#include "platform/gui/ImageNS.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/PictureReaderNS.h"
#include "ui/MyTextEditRtf.h"
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextBlock>

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFile>
#include <QApplication>
#include <QFileIconProvider>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QScreen>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>

namespace {

// Largest side of a rendered PDF picture, in pixels: enough for a sharp page on screen and in
// print, small enough that a layout of many figures stays within memory.
constexpr int kMaxRenderSide = 4096;
constexpr size_t kCacheEntries = 48;
// A rendered page is up to 4096 x 4096 pixels (64 MiB): besides the count, the cache keeps at
// most this many bytes of bitmaps, the picture drawn last always kept.
constexpr qsizetype kCacheBytes = qsizetype(512) << 20;

struct CachedPicture {
    QByteArray data; // shares the bytes: identity by pointer and size stays valid
    double pixelsPerPoint = 0;
    QImage image;
};

std::list<CachedPicture>& pictureCache()
{
    static std::list<CachedPicture> cache;
    return cache;
}

bool isPdf(const QByteArray& data) { return data.startsWith("%PDF"); }

// QtPdf reads a document from a file reliably in one call; the bytes go through a temporary
// file that lives only for the decoding.
template <class F>
bool withPdfDocument(const QByteArray& data, F&& f)
{
    QTemporaryFile file;
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return false;
    QPdfDocument doc;
    if (doc.load(file.fileName()) != QPdfDocument::Error::None || doc.pageCount() < 1)
        return false;
    f(doc);
    return true;
}

QImage decode(const QByteArray& data, double pixelsPerPoint, vec2<double>* pointSize)
{
    QImage out;
    if (isPdf(data)) {
        withPdfDocument(data, [&](QPdfDocument& doc) {
            const QSizeF pt = doc.pagePointSize(0);
            if (pointSize)
                *pointSize = vec2<double>(pt.width(), pt.height());
            if (pixelsPerPoint <= 0 || pt.isEmpty())
                return;
            double k = pixelsPerPoint;
            const double side = std::max(pt.width(), pt.height()) * k;
            if (side > kMaxRenderSide)
                k *= kMaxRenderSide / side;
            const QSize px(std::max(1, int(std::lround(pt.width() * k))), std::max(1, int(std::lround(pt.height() * k))));
            out = doc.render(0, px);
        });
        return out;
    }
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    if (pixelsPerPoint <= 0) {
        const QSize s = reader.size();
        if (s.isValid() && pictureSizeAcceptable(s, reader.format(), data, data.size())) {
            if (pointSize)
                *pointSize = vec2<double>(s.width(), s.height());
            return QImage(1, 1, QImage::Format_ARGB32); // a marker: it decodes
        }
    }
    out = readPictureBounded(reader, data, data.size());
    if (!out.isNull() && pointSize) {
        // Pixels are points unless the file gives its resolution (72 dpi is one point a pixel).
        double w = out.width(), h = out.height();
        if (out.dotsPerMeterX() > 0 && out.dotsPerMeterY() > 0 && std::abs(out.dotsPerMeterX() - 2835) > 2) {
            w = out.width() * 72.0 / (out.dotsPerMeterX() * 0.0254);
            h = out.height() * 72.0 / (out.dotsPerMeterY() * 0.0254);
        }
        *pointSize = vec2<double>(w, h);
    }
    return out;
}

QByteArray jpegOf(const LayoutPicture& picture, double quality)
{
    QImage img = layoutPictureImage(picture, 1.0);
    if (img.isNull())
        return {};
    // JPEG has no alpha: transparent parts become white, as on paper.
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, img);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
    if (!w.write(flat))
        return {};
    return out;
}

QByteArray pdfOf(const LayoutPicture& picture)
{
    if (isPdf(picture.data))
        return picture.data;
    QImage img = layoutPictureImage(picture, 1.0);
    if (img.isNull())
        return {};
    QSizeF size(picture.size.x, picture.size.y);
    if (size.isEmpty())
        size = QSizeF(img.size());
    return pdfPageNS(size, [&](QPainter& p) { p.drawImage(QRectF(QPointF(0, 0), size), img); });
}

QRectF normalisedQRect(const rectT<double>& r)
{
    return QRectF(std::min(r.o.x, r.o.x + r.s.x), std::min(r.o.y, r.o.y + r.s.y), std::abs(r.s.x), std::abs(r.s.y));
}

QPainterPath painterPath(const LayoutPath& path)
{
    QPainterPath out;
    for (const QVPathElement& e : path.elements) {
        switch (e.kind) {
        case 1:
            out.moveTo(e.pt[0].x, e.pt[0].y);
            break;
        case 2:
            out.lineTo(e.pt[0].x, e.pt[0].y);
            break;
        case 3:
            out.quadTo(e.pt[1].x, e.pt[1].y, e.pt[0].x, e.pt[0].y);
            break;
        case 4:
            out.cubicTo(e.pt[0].x, e.pt[0].y, e.pt[1].x, e.pt[1].y, e.pt[2].x, e.pt[2].y);
            break;
        case 5:
            out.closeSubpath();
            break;
        default:
            break;
        }
    }
    return out;
}

QColor colorOf(const std::optional<LayoutColor>& c)
{
    if (!c)
        return Qt::black;
    return QColor::fromRgbF(std::clamp(c->r, 0.f, 1.f), std::clamp(c->g, 0.f, 1.f), std::clamp(c->b, 0.f, 1.f),
                            std::clamp(c->a, 0.f, 1.f));
}

void drawArrowHead(QPainter& p, const LayoutElementLine& line, const rectT<double>& rect, int end)
{
    const std::array<vec2<double>, 3> h = line.arrowHead(rect, end);
    QPainterPath head;
    head.moveTo(h[0].x, h[0].y);
    head.lineTo(h[1].x, h[1].y);
    head.lineTo(h[2].x, h[2].y);
    head.closeSubpath();
    // The element sets only its stroke colour; the head is filled in the same colour.
    if (!head.isEmpty())
        p.fillPath(head, p.pen().color());
}

void drawPicture(QPainter& p, const LayoutPicture& picture, const QRectF& r)
{
    if (picture.isNull() || r.isEmpty())
        return;
    // Enough pixels for the rectangle as the painter maps it (zoom, printing resolution).
    const QRectF dev = p.worldTransform().mapRect(r);
    double ppp = 2.0;
    if (picture.size.x > 0)
        ppp = std::max(1.0, std::min(4.0, dev.width() / picture.size.x * 1.5));
    const QImage img = layoutPictureImage(picture, ppp);
    if (img.isNull())
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(r, img);
    p.restore();
}

// The desktop's icon for files of the name's type; the plain file icon when the theme has none.
QIcon fileTypeIcon(const QString& name)
{
    static QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

} // namespace

void drawLayoutAliasBadge(QPainter& p, const QRectF& square)
{
    // The curved arrow of an alias in the square's lower-left quarter, black on a white disc so
    // it shows over any icon.
    const double u = square.width() / 16.0;
    const QRectF badge(square.left(), square.top() + 8 * u, 8 * u, 8 * u);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, std::max(0.5, u)));
    p.setBrush(Qt::white);
    p.drawRect(badge.adjusted(0, 0, -u, -u));
    QPainterPath arrow;
    arrow.moveTo(badge.left() + 2 * u, badge.bottom() - 2 * u);
    arrow.quadTo(badge.left() + 2 * u, badge.top() + 2 * u, badge.right() - 2 * u, badge.top() + 2 * u);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    p.drawLine(QPointF(badge.right() - 2 * u, badge.top() + 2 * u), QPointF(badge.right() - 4 * u, badge.top() + u));
    p.drawLine(QPointF(badge.right() - 2 * u, badge.top() + 2 * u), QPointF(badge.right() - 4 * u, badge.top() + 4 * u));
    p.restore();
}

void drawLayoutFileIconAndName(QPainter& p, const LayoutElementFile& f, const QRectF& r)
{
    QString name = QFileInfo(f.url().path()).fileName();
    if (name.isEmpty())
        name = f.originalFilename(); // records that kept no source location
    if (name.isEmpty())
        name = f.filenameInPackage();
    p.save();
    const QRectF square(r.left(), r.top(), 16, 16);
    const QIcon icon = fileTypeIcon(name);
    if (!icon.isNull()) {
        const double scale = std::max(1.0, p.worldTransform().m11());
        const int px = std::max(16, int(std::lround(16 * scale)));
        p.drawPixmap(square, icon.pixmap(QSize(px, px)), QRectF(0, 0, px, px));
    }
    if (f.isAlias())
        drawLayoutAliasBadge(p, square);
    if (!name.isEmpty()) {
        // The name keeps the size the screen shows it at, which its frame is measured for: set in
        // points on a printer or a PDF of another resolution, it came out at that device's size in
        // the layout's units (a 1200-dot printer's some 17 times as large).
        QFont font = layoutFileNameFont(12.0, f.isAlias());
        const QPaintDevice* device = p.device();
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (device && screen && device->logicalDpiY() > 0)
            font.setPointSizeF(font.pointSizeF() * screen->logicalDotsPerInchY() / device->logicalDpiY());
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetricsF m(font, device);
        // The name's vertical middle at y + 8 (the icon's middle).
        const QPointF at(r.left() + 20, r.top() + 8 - 12.0 / 2);
        p.drawText(QPointF(at.x(), at.y() + m.ascent() - (m.height() - 12.0) / 2), name);
    }
    p.restore();
}

namespace {

} // namespace

// ---- pictures ----------------------------------------------------------------------------------------

bool layoutPictureSize(const QByteArray& data, vec2<double>* size)
{
    if (data.isEmpty())
        return false;
    vec2<double> s(0, 0);
    const QImage probe = decode(data, 0, &s);
    if (probe.isNull() && !(isPdf(data) && s.x > 0))
        return false;
    if (size)
        *size = s;
    return true;
}

QImage layoutPictureImage(const LayoutPicture& picture, double pixelsPerPoint)
{
    if (picture.isNull())
        return {};
    if (!isPdf(picture.data))
        pixelsPerPoint = 1.0; // a bitmap is what it is
    std::list<CachedPicture>& cache = pictureCache();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->data.constData() == picture.data.constData() && it->data.size() == picture.data.size() &&
            it->pixelsPerPoint >= pixelsPerPoint - 1e-9) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().image;
        }
    }
    CachedPicture c;
    c.data = picture.data;
    c.pixelsPerPoint = pixelsPerPoint;
    c.image = decode(picture.data, pixelsPerPoint, nullptr);
    if (c.image.isNull())
        return {};
    cache.push_front(c);
    qsizetype bytes = 0;
    for (const CachedPicture& kept : cache)
        bytes += kept.image.sizeInBytes();
    while (cache.size() > kCacheEntries || (cache.size() > 1 && bytes > kCacheBytes)) {
        bytes -= cache.back().image.sizeInBytes();
        cache.pop_back();
    }
    return cache.front().image;
}

void installLayoutPlatformHooks()
{
    LayoutPlatformHooks& h = layoutPlatformHooks();
    h.pictureSize = [](const QByteArray& data, vec2<double>* size) { return layoutPictureSize(data, size); };
    h.jpegData = [](const LayoutPicture& p, double q) { return jpegOf(p, q); };
    h.pdfData = [](const LayoutPicture& p) { return pdfOf(p); };
    h.measureText = [](const QString& text, double fontSize, bool italic) {
        // A file element's frame fits its name as it is drawn.
        const QFont f = layoutFileNameFont(fontSize > 0 ? fontSize : 12.0, italic);
        const QRectF r = QFontMetricsF(f).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
        return vec2<double>(r.width(), r.height());
    };
    h.measureTitle = [](const QString& text) { return layoutMeasureText(text); };
}

QFont layoutFileNameFont(double size, bool italic)
{
    // The system font, italic for a file referenced where it lies.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family().isEmpty())
        font = QFont(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    font.setItalic(italic);
    return font;
}

QFont layoutDefaultFont()
{
    QFont f(QStringLiteral("Helvetica"));
    f.setPointSizeF(12);
    return f;
}

namespace {

QFont fontNamed(const QString& name, double size)
{
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    const QString style = dash > 0 ? name.mid(dash + 1) : QString();
    static const QStringList known{"Bold", "Italic", "Oblique", "BoldItalic", "BoldOblique", "Regular", "Roman", "Plain"};
    QFont f(known.contains(style) ? name.left(dash) : name);
    f.setBold(known.contains(style) && style.startsWith(QLatin1String("Bold")));
    f.setItalic(style.contains(QLatin1String("Italic")) || style.contains(QLatin1String("Oblique")));
    f.setPointSizeF(size);
    return f;
}

} // namespace

QFont layoutTextFont(const LayoutElementText& text)
{
    QString name;
    double size = 0;
    return text.textFont(&name, &size) ? fontNamed(name, size) : layoutDefaultFont();
}

QString layoutFontName(const QFont& font)
{
    const QString style = font.bold() && font.italic() ? QStringLiteral("-BoldItalic")
                          : font.bold()                ? QStringLiteral("-Bold")
                          : font.italic()              ? QStringLiteral("-Italic")
                                                       : QString();
    return font.family() + style;
}

QFont layoutChosenTextFont()
{
    QString name;
    double size = 0;
    LayoutElementText::defaultFont(&name, &size);
    return fontNamed(name, size);
}

void setLayoutChosenTextFont(const QFont& font)
{
    Pref(QStringLiteral("LayoutElementTextDefaultFont"))
        .setValue(QVariantMap{{QStringLiteral("NSName"), layoutFontName(font)}, {QStringLiteral("NSSize"), font.pointSizeF()}});
}

namespace {

// Sizes times the factor, kept to a thousandth of a point so that a trip through the editor
// at any zoom gives the stored sizes back.
void scaleTextSizes(RtfDocument& doc, double factor)
{
    for (RtfParagraph& p : doc.paragraphs)
        for (RtfRun& r : p.runs)
            r.format.pointSize = std::round(r.format.pointSize * factor * 1000.0) / 1000.0;
}

} // namespace

void layoutTextToDocument(const LayoutElementText& text, QTextDocument* document, double zoom)
{
    RtfDocument doc = text.richText();
    for (RtfParagraph& p : doc.paragraphs)
        for (RtfRun& r : p.runs)
            if (r.format.fontFamily.isEmpty())
                r.format.fontFamily = layoutDefaultFont().family();
    scaleTextSizes(doc, zoom > 0 ? zoom : 1.0);
    // What is typed where no run says otherwise (all of a new, empty text) is in the text's font.
    QFont base = layoutTextFont(text);
    base.setPointSizeF(base.pointSizeF() * (zoom > 0 ? zoom : 1.0));
    document->setDefaultFont(base);
    document->setDocumentMargin(2);
    rtfToTextDocument(doc, document, nullptr);
}

RtfDocument layoutTextFromDocument(const QTextDocument* document, double zoom)
{
    RtfDocument doc = rtfFromTextDocument(document, nullptr);
    // A paragraph the editor gave no alignment keeps the natural one (the stored default).
    qsizetype i = 0;
    for (QTextBlock b = document->begin(); b.isValid() && i < doc.paragraphs.size(); b = b.next(), ++i)
        if (b.blockFormat().intProperty(QTextFormat::BlockAlignment) == 0)
            doc.paragraphs[i].alignment = RtfAlignment::Natural;
    scaleTextSizes(doc, 1.0 / (zoom > 0 ? zoom : 1.0));
    return doc;
}

double layoutTextHeight(const LayoutElementText& text, double width)
{
    QTextDocument doc;
    layoutTextToDocument(text, &doc);
    doc.setTextWidth(std::max(1.0, width));
    return doc.size().height();
}

vec2<double> layoutMeasureText(const QString& text)
{
    const QRectF r =
        QFontMetricsF(layoutChosenTextFont()).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
    return vec2<double>(r.width(), r.height());
}

// ---- web archives ------------------------------------------------------------------------------------

namespace {
LayoutWebArchiveDrawer& webArchiveDrawer()
{
    static LayoutWebArchiveDrawer drawer;
    return drawer;
}
} // namespace

void setLayoutWebArchiveDrawer(LayoutWebArchiveDrawer drawer) { webArchiveDrawer() = std::move(drawer); }

// ---- elements ----------------------------------------------------------------------------------------

void drawLayoutTextFrame(QPainter& p, const LayoutElementText& text, const rectT<double>& rect)
{
    if (!text.frameSw() || !text.hasTextView())
        return;
    p.save();
    // The default line width of a stroked path: one point.
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(normalisedQRect(rect));
    p.restore();
}

void drawLayoutElement(QPainter& p, LayoutElement& element, const rectT<double>& rect)
{
    const QRectF r = normalisedQRect(rect);
    if (auto* g = dynamic_cast<LayoutElementGroup*>(&element)) {
        // Members keep their place inside the group's rectangle.
        const rectT<double> from = g->destRect();
        for (const LayoutElementRef& m : g->member())
            if (m)
                drawLayoutElementWithRotation(p, *m, layoutMapRect(m->destRect(), from, rect));
        return;
    }
    if (auto* line = dynamic_cast<LayoutElementLine*>(&element)) {
        const auto ends = line->endPoints(rect);
        p.save();
        p.setPen(QPen(colorOf(line->color()), std::max(0.1, line->path().lineWidth), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(ends[0].x, ends[0].y), QPointF(ends[1].x, ends[1].y));
        if (line->arrowAtStart())
            drawArrowHead(p, *line, rect, 0);
        if (line->arrowAtEnd())
            drawArrowHead(p, *line, rect, 1);
        p.restore();
        return;
    }
    if (auto* d = dynamic_cast<LayoutElementDraw*>(&element)) {
        p.save();
        // A stroked path's default ends and corners: flat ends at the path's ends, mitred
        // corners cut to a bevel only beyond ten line widths, so a box keeps sharp corners.
        QPen pen(colorOf(d->color()), std::max(0.1, d->path().lineWidth), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(painterPath(d->finalPath(rect)));
        p.restore();
        return;
    }
    if (auto* t = dynamic_cast<LayoutElementText*>(&element)) {
        if (!t->hasTextView())
            return;
        p.save();
        drawLayoutTextFrame(p, *t, rect);
        // Every run in its own font, size, colour and style; runs without a colour in black.
        QTextDocument doc;
        layoutTextToDocument(*t, &doc);
        doc.setTextWidth(std::max(1.0, r.width()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        p.translate(r.topLeft());
        doc.documentLayout()->draw(&p, context);
        p.restore();
        return;
    }
    if (auto* f = dynamic_cast<LayoutElementFile*>(&element)) {
        if (f->isWebarchive() && webArchiveDrawer()) {
            const LayoutController* layout = f->layout();
            QWidget* editor = layout ? dynamic_cast<QWidget*>(layout->view()) : nullptr;
            const bool inEditor = editor && p.device() == static_cast<QPaintDevice*>(editor);
            if (webArchiveDrawer()(p, *f, r, inEditor))
                return;
        }
        const bool hadPicture = !f->image().isNull();
        const LayoutPicture pic = f->loadImageIfNecessary();
        // What the package file proved to be is kept: a record that carried no word for it (the
        // older file records) learns here that its file is a picture, which keeps the picture's
        // shape when it is resized and lets its record store no copy.
        if (!hadPicture && !f->filenameInPackage().isEmpty())
            f->setFileHoldsImage(!pic.isNull());
        if (!pic.isNull())
            drawPicture(p, pic, r);
        else
            drawLayoutFileIconAndName(p, *f, r);
        return;
    }
    if (auto* im = dynamic_cast<LayoutElementImage*>(&element)) {
        if (!im->image().isNull()) {
            drawPicture(p, im->image(), r);
            return;
        }
        // A picture referenced where it lies (dropped with Shift and Option) is read from its
        // file for this drawing only: the element keeps no copy, so the page follows the file.
        if (im->url().isLocalFile()) {
            QFile file(im->url().toLocalFile());
            LayoutPicture fromFile;
            if (file.open(QIODevice::ReadOnly))
                fromFile.data = file.readAll();
            if (layoutPictureSize(fromFile.data, &fromFile.size))
                drawPicture(p, fromFile, r);
        }
        return;
    }
}

void drawLayoutElementWithRotation(QPainter& p, LayoutElement& element, const rectT<double>& rect)
{
    const double deg = element.rotationDeg();
    if (deg == 0) {
        drawLayoutElement(p, element, rect);
        return;
    }
    const QPointF c = normalisedQRect(rect).center();
    p.save();
    p.translate(c);
    p.rotate(deg);
    p.translate(-c);
    drawLayoutElement(p, element, rect);
    p.restore();
}

QByteArray layoutPdfOfElements(const std::vector<LayoutElementRef>& elements)
{
    if (elements.empty())
        return {};
    const rectT<double> c = LayoutController::circumscribingRect(elements);
    const QSizeF size(std::max(1.0, std::abs(c.s.x)), std::max(1.0, std::abs(c.s.y)));
    return pdfPageNS(size, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const LayoutElementRef& e : elements) {
            if (!e)
                continue;
            rectT<double> r = e->destRect();
            r.o = r.o - c.o;
            drawLayoutElement(p, *e, r);
        }
    });
}

LayoutPicture layoutPictureFromItem(const PasteboardItemNS& item)
{
    for (const QString& type : {pbNS::PDF, pbNS::PNG, pbNS::TIFF}) {
        if (!item.hasType(type))
            continue;
        LayoutPicture p;
        p.data = item.dataForType(type);
        if (layoutPictureSize(p.data, &p.size))
            return p;
    }
    // Other picture types the item may carry (JPEG, GIF ... from other programs).
    for (const QString& type : item.types()) {
        if (type == pbNS::String || type == pbNS::FileURL || type == pbNS::URL || type == pbNS::RTF ||
            type == pbNS::HTML || type.startsWith(pbNS::bundleIdentifier()))
            continue;
        LayoutPicture p;
        p.data = item.dataForType(type);
        if (!layoutPictureKind(p.data).isEmpty() && layoutPictureSize(p.data, &p.size))
            return p;
    }
    return {};
}
