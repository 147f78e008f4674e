#include "ui/MyTextEditRtf.h"

#include "platform/gui/PictureReaderNS.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <cmath>

namespace {

RtfAlignment alignmentOf(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return RtfAlignment::Center;
    if (a & Qt::AlignJustify)
        return RtfAlignment::Justified;
    if (a & Qt::AlignRight)
        return RtfAlignment::Right;
    if (a & Qt::AlignLeft)
        return RtfAlignment::Left;
    return RtfAlignment::Natural;
}

Qt::Alignment qtAlignment(RtfAlignment a)
{
    switch (a) {
    case RtfAlignment::Left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case RtfAlignment::Center: return Qt::AlignHCenter;
    case RtfAlignment::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case RtfAlignment::Justified: return Qt::AlignJustify;
    case RtfAlignment::Natural: break;
    }
    return Qt::Alignment();
}

std::optional<RtfColor> colorOf(const QBrush& b)
{
    if (b.style() == Qt::NoBrush)
        return std::nullopt;
    const QColor c = b.color().toRgb();
    return RtfColor{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
}

RtfCharFormat formatOf(const QTextCharFormat& f, const QFont& defaultFont)
{
    RtfCharFormat r;
    const QStringList families = f.fontFamilies().toStringList();
    r.fontFamily = !families.isEmpty() ? families.first() : defaultFont.family();
    const double pt = f.fontPointSize();
    r.pointSize = pt > 0 ? pt : (defaultFont.pointSizeF() > 0 ? defaultFont.pointSizeF() : 12.0);
    r.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : defaultFont.bold();
    r.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : defaultFont.italic();
    r.underline = f.fontUnderline();
    r.strikeOut = f.fontStrikeOut();
    r.color = colorOf(f.foreground());
    r.background = colorOf(f.background());
    return r;
}

QTextCharFormat qtFormat(const RtfCharFormat& r)
{
    QTextCharFormat f;
    if (!r.fontFamily.isEmpty())
        f.setFontFamilies(QStringList{r.fontFamily});
    if (r.pointSize > 0)
        f.setFontPointSize(r.pointSize);
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    f.setFontStrikeOut(r.strikeOut);
    if (r.color)
        f.setForeground(QColor(r.color->r, r.color->g, r.color->b));
    if (r.background)
        f.setBackground(QColor(r.background->r, r.background->g, r.background->b));
    return f;
}

// A plain file name for a picture, unique within the document.
QString pictureName(const QString& wanted, const RtfDocument& doc, const QString& ext)
{
    QString base = wanted.mid(wanted.lastIndexOf(QLatin1Char('/')) + 1);
    base.remove(QChar(0));
    if (wanted.startsWith(QLatin1String("data:")) || base.isEmpty() || base == QLatin1String(".") ||
        base == QLatin1String("..") || base == QLatin1String(kRtfdTextFileName))
        base = QStringLiteral("Attachment.") + ext;
    if (!doc.attachmentNamed(base))
        return base;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? base.left(dot) : base;
    const QString suffix = dot > 0 ? base.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(suffix);
        if (!doc.attachmentNamed(candidate))
            return candidate;
    }
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return bytes;
}

} // namespace

RtfDocument rtfFromTextDocument(const QTextDocument* document, RtfPictureStore* store)
{
    RtfDocument out;
    if (!document)
        return out;
    const QFont defaultFont = document->defaultFont();
    QHash<QString, QString> renamed; // image name in the document -> attachment name
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        RtfParagraph para;
        para.alignment = alignmentOf(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QTextCharFormat cf = frag.charFormat();
            const RtfCharFormat rf = formatOf(cf, defaultFont);
            if (cf.isImageFormat()) {
                const QTextImageFormat img = cf.toImageFormat();
                const QString docName = img.name();
                // One fragment may hold several identical pictures in a row.
                for (int k = 0; k < frag.length(); ++k) {
                    QString name = renamed.value(docName);
                    if (name.isEmpty()) {
                        QByteArray bytes = store ? store->value(docName) : QByteArray();
                        QString ext = QStringLiteral("png");
                        bool fromImage = false;
                        if (bytes.isEmpty()) {
                            fromImage = true;
                            const QVariant res = document->resource(QTextDocument::ImageResource, QUrl(docName));
                            QImage image = res.value<QImage>();
                            if (image.isNull())
                                image = readPictureData(res.toByteArray());
                            if (image.isNull())
                                continue; // nothing to write
                            bytes = pngOf(image);
                        } else {
                            const int dot = docName.lastIndexOf(QLatin1Char('.'));
                            if (dot > 0)
                                ext = docName.mid(dot + 1);
                        }
                        QString wanted = docName;
                        if (fromImage && !wanted.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                            wanted += QStringLiteral(".png");
                        name = pictureName(wanted, out, ext);
                        out.attachments.append(RtfAttachment{name, bytes});
                        renamed.insert(docName, name);
                        if (store && !store->contains(docName))
                            store->insert(docName, bytes);
                    }
                    RtfRun run;
                    run.text = QString(QChar(0xFFFC));
                    run.format = rf;
                    run.attachment = name;
                    run.attachmentWidth = img.width() > 0 ? img.width() : 0.0;
                    run.attachmentHeight = img.height() > 0 ? img.height() : 0.0;
                    para.runs.append(run);
                }
                continue;
            }
            QString text = frag.text();
            // Line breaks inside a paragraph stay line breaks; nothing else splits it.
            if (!para.runs.isEmpty() && !para.runs.last().isAttachment() && para.runs.last().format == rf)
                para.runs.last().text += text;
            else
                para.runs.append(RtfRun{text, rf, {}, 0.0, 0.0});
        }
        out.paragraphs.append(para);
    }
    return out;
}

void rtfToTextDocument(const RtfDocument& rtf, QTextDocument* document, RtfPictureStore* store)
{
    if (!document)
        return;
    document->clear();
    QTextCursor c(document);
    c.beginEditBlock();
    for (qsizetype p = 0; p < rtf.paragraphs.size(); ++p) {
        const RtfParagraph& para = rtf.paragraphs[p];
        QTextBlockFormat bf;
        bf.setAlignment(qtAlignment(para.alignment));
        if (p == 0)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf, para.runs.isEmpty() ? QTextCharFormat() : qtFormat(para.runs.first().format));
        for (const RtfRun& run : para.runs) {
            const QTextCharFormat f = qtFormat(run.format);
            if (!run.isAttachment()) {
                c.insertText(run.text, f);
                continue;
            }
            const RtfAttachment* a = rtf.attachmentNamed(run.attachment);
            const QByteArray bytes = a ? a->data : QByteArray();
            if (store && !bytes.isEmpty())
                store->insert(run.attachment, bytes);
            const QImage image = readPictureData(bytes);
            if (!image.isNull())
                document->addResource(QTextDocument::ImageResource, QUrl(run.attachment), image);
            QTextImageFormat img;
            img.merge(f);
            img.setName(run.attachment);
            if (run.attachmentWidth > 0)
                img.setWidth(run.attachmentWidth);
            if (run.attachmentHeight > 0)
                img.setHeight(run.attachmentHeight);
            c.insertImage(img);
        }
    }
    c.endEditBlock();
}
