#include "ui/TextViewNS.h"

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPalette>
#include <QSet>
#include <QTextImageFormat>
#include <QUrl>
#include <QPointer>

#include <algorithm>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/gui/ProcessInfoNS.h"
#include "ui/QVControl.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

// Views are made on the main thread only, so the cached version needs no lock.
float gSystemVersion = 0.0f;

// The version from which text views map their colours for a dark appearance.
constexpr float kAdaptiveColorVersion = 1014.0f;

// The brush drawn for a stored brush under the mapping; false when it is drawn as it is
// (no brush, gradients and textures).
bool mappedBrush(const QBrush& stored, QBrush* shown)
{
    switch (stored.style()) {
    case Qt::NoBrush:
    case Qt::LinearGradientPattern:
    case Qt::RadialGradientPattern:
    case Qt::ConicalGradientPattern:
    case Qt::TexturePattern:
        return false;
    default:
        break;
    }
    *shown = stored;
    shown->setColor(TextViewNS::adaptiveColorForDarkAppearance(stored.color()));
    return true;
}

// One picture a pasteboard or a drop offers: the decoded image, and the file bytes worth keeping
// (PNG and JPEG, which a rich-text save writes as they are; other kinds are saved as PNG).
struct OfferedPicture {
    QImage image;
    QByteArray bytes;
    QString suffix;
};

// A picture of a known file kind from its bytes; a null image when they hold none.
OfferedPicture pictureFromBytes(const QByteArray& data)
{
    OfferedPicture p;
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    const QByteArray format = reader.format().toLower();
    p.image = reader.read();
    if (p.image.isNull())
        return p;
    if (format == "png" || format == "jpeg" || format == "jpg") {
        p.bytes = data;
        p.suffix = format == "png" ? QStringLiteral("png") : QStringLiteral("jpg");
    }
    return p;
}

// The image files among the local files a pasteboard or a drop names, as pictures; empty when
// any named item is no readable picture (a mix of files is taken as their names, as text).
QList<OfferedPicture> pictureFiles(const QMimeData* source)
{
    QList<OfferedPicture> out;
    if (!source->hasUrls())
        return out;
    for (const QUrl& url : source->urls()) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
            return {};
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        OfferedPicture p = pictureFromBytes(f.readAll());
        if (p.image.isNull())
            return {};
        out.append(p);
    }
    return out;
}

// Whether every item a pasteboard or a drop names is a local file that reads as a picture, asked
// of the files' headers only (a drag asks at every move).
bool offersPictureFiles(const QMimeData* source)
{
    if (!source->hasUrls())
        return false;
    const QList<QUrl> urls = source->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
            return false;
        QImageReader reader(url.toLocalFile());
        if (!reader.canRead())
            return false;
    }
    return !urls.isEmpty();
}

// Whether a pasteboard or a drop holds a picture itself (its bytes are decoded when it goes in).
bool offersPicture(const QMimeData* source)
{
    for (const char* type : {"image/png", "image/jpeg", "image/tiff"})
        if (source->hasFormat(QString::fromLatin1(type)))
            return true;
    return source->hasImage();
}

// The picture a pasteboard or a drop holds itself; a null image when it holds none.
OfferedPicture offeredPicture(const QMimeData* source)
{
    for (const char* type : {"image/png", "image/jpeg", "image/tiff"}) {
        const QString mime = QString::fromLatin1(type);
        if (!source->hasFormat(mime))
            continue;
        OfferedPicture p = pictureFromBytes(source->data(mime));
        if (!p.image.isNull())
            return p;
    }
    OfferedPicture p;
    if (source->hasImage())
        p.image = qvariant_cast<QImage>(source->imageData());
    return p;
}

// Rich text on the pasteboard goes in as Qt's view takes it, pictures of its own included.
bool offersRichText(const QMimeData* source)
{
    return source->hasHtml() || source->hasFormat(QStringLiteral("application/x-qrichtext")) ||
           source->hasFormat(QStringLiteral("application/x-qt-richtext"));
}

} // namespace

TextViewNS::TextViewNS(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (systemVersion() >= kAdaptiveColorVersion)
        setUsesAdaptiveColorMappingForDarkAppearance(true);
}

int64_t TextViewNS::tag() const
{
    return QVControl::tagOf(this);
}

void TextViewNS::setTag(int64_t tag)
{
    QVControl::setTag(this, tag);
}

void TextViewNS::appendText(const QString& text)
{
    if (qvIsMainThread()) {
        appendOnMain(text);
        return;
    }
    QPointer<TextViewNS> self(this);
    dispatch_async(dispatch_get_main_queue(), [self, text] {
        if (self)
            self->appendOnMain(text);
    });
}

void TextViewNS::appendOnMain(const QString& text)
{
    if (text.isEmpty())
        return;
    QTextDocument* doc = document();
    // An append is not an edit of the user's: it leaves no undo record. The document keeps no
    // record while undo is off, and switching it off ends the history of earlier typing.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    doc->setUndoRedoEnabled(undo);
    scrollToEnd();
}

void TextViewNS::scrollToEnd()
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Asking for the end's rectangle lays the text out up to there, so the scroll range is
    // current.
    const QRect r = cursorRect(end);
    QScrollBar* sb = verticalScrollBar();
    const int overshoot = r.bottom() - viewport()->height() + 2;
    if (overshoot > 0)
        sb->setValue(std::min(sb->maximum(), sb->value() + overshoot));
    else if (r.top() < 0)
        sb->setValue(std::max(sb->minimum(), sb->value() + r.top()));
}

RtfDocument TextViewNS::richText()
{
    return rtfFromTextDocument(document(), &pictures_);
}

void TextViewNS::setRichText(const RtfDocument& doc)
{
    pictures_.clear();
    rtfToTextDocument(doc, document(), &pictures_);
}

bool TextViewNS::canInsertFromMimeData(const QMimeData* source) const
{
    if (!source)
        return false;
    if (isReadOnly())
        return QTextEdit::canInsertFromMimeData(source);
    return offersPicture(source) || offersPictureFiles(source) || QTextEdit::canInsertFromMimeData(source);
}

void TextViewNS::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly() || offersRichText(source)) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QList<OfferedPicture> pictures;
    if (OfferedPicture p = offeredPicture(source); !p.image.isNull())
        pictures.append(p);
    else
        pictures = pictureFiles(source);
    if (pictures.isEmpty()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor c = textCursor();
    c.beginEditBlock();
    for (const OfferedPicture& p : pictures)
        insertPicture(c, p.image, p.bytes, p.suffix);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

void TextViewNS::insertPicture(QTextCursor& cursor, const QImage& image, const QByteArray& bytes, const QString& suffix)
{
    // A name no picture of the text has: the view's pictures are told apart by name only.
    QTextDocument* doc = document();
    const QString ext = bytes.isEmpty() ? QStringLiteral("png") : suffix;
    QSet<QString> used(pictures_.keyBegin(), pictures_.keyEnd());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat())
                used.insert(f.toImageFormat().name());
    QString name = QStringLiteral("Pasted Graphic.%1").arg(ext);
    for (int n = 2; used.contains(name); ++n)
        name = QStringLiteral("Pasted Graphic %1.%2").arg(n).arg(ext);
    doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    if (!bytes.isEmpty())
        pictures_.insert(name, bytes);
    QTextImageFormat fmt;
    fmt.setName(name);
    fmt.setWidth(image.width());
    fmt.setHeight(image.height());
    cursor.insertImage(fmt);
}

// ---- adaptive colour mapping ----------------------------------------------------------------

float TextViewNS::systemVersion()
{
    if (gSystemVersion == 0.0f) {
        if (const auto v = ProcessInfoNS::operatingSystemVersion())
            gSystemVersion = static_cast<float>(double(v->majorVersion) * 100.0 + double(v->minorVersion) +
                                                double(v->patchVersion) / 100.0);
    }
    return gSystemVersion;
}

void TextViewNS::resetSystemVersion()
{
    gSystemVersion = 0.0f;
}

QColor TextViewNS::adaptiveColorForDarkAppearance(const QColor& color)
{
    if (!color.isValid())
        return color;
    float h = 0, s = 0, l = 0, a = 1;
    color.toHsl().getHslF(&h, &s, &l, &a);
    if (h < 0) { // achromatic: no hue to keep
        h = 0;
        s = 0;
    }
    return QColor::fromHslF(h, s, 1.0f - l, a).toRgb();
}

bool TextViewNS::isDarkPalette(const QPalette& p)
{
    return p.color(QPalette::Base).lightnessF() < p.color(QPalette::Text).lightnessF();
}

void TextViewNS::setUsesAdaptiveColorMappingForDarkAppearance(bool on)
{
    if (adaptive_ == on)
        return;
    adaptive_ = on;
    refreshAdaptiveColors();
    viewport()->update();
}

bool TextViewNS::showsMappedColors() const
{
    return adaptive_ && isDarkPalette(palette());
}

void TextViewNS::watchDocument()
{
    QTextDocument* doc = document();
    if (watched_ == doc)
        return;
    if (watched_)
        disconnect(watched_, &QTextDocument::contentsChange, this, &TextViewNS::documentContentsChanged);
    watched_ = doc;
    if (doc)
        connect(doc, &QTextDocument::contentsChange, this, &TextViewNS::documentContentsChanged);
    mapped_.clear();
    dirty_ = false;
    dirtyAll_ = true;
}

void TextViewNS::documentContentsChanged(int position, int, int added)
{
    if (!shown_ || dirtyAll_)
        return; // the next refresh looks at every block anyway
    QTextDocument* doc = document();
    const int last = std::max(0, doc->characterCount() - 1);
    const int from = std::clamp(position, 0, last);
    const int to = std::clamp(position + added, 0, last);
    if (!dirty_) {
        dirtyStart_ = QTextCursor(doc);
        dirtyStart_.setKeepPositionOnInsert(true);
        dirtyStart_.setPosition(from);
        dirtyEnd_ = QTextCursor(doc);
        dirtyEnd_.setPosition(to);
        dirty_ = true;
        return;
    }
    // The two cursors have followed the edit; widen the range to take it in.
    if (from < dirtyStart_.position())
        dirtyStart_.setPosition(from);
    if (to > dirtyEnd_.position())
        dirtyEnd_.setPosition(to);
}

void TextViewNS::refreshAdaptiveColors()
{
    watchDocument();
    QTextDocument* doc = document();
    if (!doc || !showsMappedColors()) {
        shown_ = false;
        dirty_ = false;
        dirtyAll_ = true;
        if (!mapped_.isEmpty()) {
            mapped_.clear();
            QTextEdit::setExtraSelections(mapped_);
        }
        return;
    }
    if (!shown_)
        dirtyAll_ = true;
    shown_ = true;
    if (!dirtyAll_ && !dirty_)
        return;

    // Whole blocks from the one holding the first changed character to the one holding the last.
    int from = 0;
    int to = doc->characterCount();
    if (!dirtyAll_) {
        from = doc->findBlock(dirtyStart_.position()).position();
        const QTextBlock endBlock = doc->findBlock(dirtyEnd_.position());
        to = endBlock.isValid() ? endBlock.position() + endBlock.length() : doc->characterCount();
        // Selections over text that is gone have collapsed; those over the range are made anew.
        mapped_.erase(std::remove_if(mapped_.begin(), mapped_.end(),
                                     [from, to](const QTextEdit::ExtraSelection& s) {
                                         const int a = s.cursor.selectionStart();
                                         const int b = s.cursor.selectionEnd();
                                         return a == b || (a < to && b > from);
                                     }),
                      mapped_.end());
    } else {
        mapped_.clear();
    }

    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            const QTextCharFormat stored = f.charFormat();
            if (stored.isImageFormat())
                continue;
            QTextCharFormat shown;
            bool any = false;
            QBrush brush;
            if (stored.hasProperty(QTextFormat::ForegroundBrush) && mappedBrush(stored.foreground(), &brush)) {
                shown.setForeground(brush);
                any = true;
            }
            if (stored.hasProperty(QTextFormat::BackgroundBrush) && mappedBrush(stored.background(), &brush)) {
                shown.setBackground(brush);
                any = true;
            }
            if (!any)
                continue; // drawn in the palette's colours, which already suit it
            QTextEdit::ExtraSelection sel;
            sel.cursor = QTextCursor(doc);
            sel.cursor.setPosition(f.position());
            sel.cursor.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            sel.format = shown;
            mapped_.append(sel);
        }
    }
    dirty_ = false;
    dirtyAll_ = false;
    QTextEdit::setExtraSelections(mapped_);
}

QTextCharFormat TextViewNS::displayedCharFormat(int position)
{
    refreshAdaptiveColors();
    QTextCharFormat fmt;
    const QTextBlock b = document()->findBlock(position);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.isValid() && f.contains(position)) {
            fmt = f.charFormat();
            break;
        }
    }
    if (!shown_)
        return fmt;
    for (const QTextEdit::ExtraSelection& s : mapped_)
        if (s.cursor.selectionStart() <= position && position < s.cursor.selectionEnd())
            fmt.merge(s.format);
    return fmt;
}

void TextViewNS::paintEvent(QPaintEvent* e)
{
    // Edits since the last drawing are taken in here, once per drawing, rather than once per edit
    // (the Log may be appended to many times between two drawings).
    refreshAdaptiveColors();
    QTextEdit::paintEvent(e);
}

void TextViewNS::changeEvent(QEvent* e)
{
    QTextEdit::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        refreshAdaptiveColors();
        viewport()->update();
    }
}

// ---- what every text view gains ---------------------------------------------------------------

void appendText(QTextEdit* view, const QString& text)
{
    if (!view)
        return;
    if (auto* tv = qobject_cast<TextViewNS*>(view)) {
        tv->appendText(text);
        return;
    }
    QTextCursor c(view->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

void setText(QTextEdit* view, const QString& text)
{
    if (!view)
        return;
    QTextCursor c(view->document());
    c.select(QTextCursor::Document);
    c.insertText(text);
}
