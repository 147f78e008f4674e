#include "core/attributedTextArchive.h"

#include "core/saturatingCast.h"

#include <QList>

#include <algorithm>

namespace {

const QString kString = QStringLiteral("NSString");
const QString kAttributes = QStringLiteral("NSAttributes");
const QString kAttributeInfo = QStringLiteral("NSAttributeInfo");
const QString kFont = QStringLiteral("NSFont");
const QString kColor = QStringLiteral("NSColor");
const QString kBackground = QStringLiteral("NSBackgroundColor");
const QString kUnderline = QStringLiteral("NSUnderline");
const QString kStrike = QStringLiteral("NSStrikethrough");
const QString kParagraph = QStringLiteral("NSParagraphStyle");
const QString kAlignment = QStringLiteral("NSAlignment");

// Text alignment numbers as the platform's paragraph styles store them.
int alignmentNumber(RtfAlignment a)
{
    switch (a) {
    case RtfAlignment::Left: return 0;
    case RtfAlignment::Right: return 1;
    case RtfAlignment::Center: return 2;
    case RtfAlignment::Justified: return 3;
    case RtfAlignment::Natural: break;
    }
    return 4;
}

RtfAlignment alignmentOf(qint64 n)
{
    switch (n) {
    case 0: return RtfAlignment::Left;
    case 1: return RtfAlignment::Right;
    case 2: return RtfAlignment::Center;
    case 3: return RtfAlignment::Justified;
    default: return RtfAlignment::Natural;
    }
}

QVariantMap archivedObject(const QString& cls, QVariantMap values)
{
    values.insert(QStringLiteral("$classname"), cls);
    values.insert(QStringLiteral("$classes"), QStringList{cls, QStringLiteral("NSObject")});
    return values;
}

QVariantMap colorObject(const RtfColor& c)
{
    // Calibrated RGB (colour space 1), the components as text ending in a NUL byte.
    QByteArray rgb = QByteArray::number(c.r / 255.0, 'g', 6) + ' ' + QByteArray::number(c.g / 255.0, 'g', 6) + ' ' +
                     QByteArray::number(c.b / 255.0, 'g', 6);
    rgb.append('\0');
    return archivedObject(QStringLiteral("NSColor"), {{QStringLiteral("NSColorSpace"), 1}, {QStringLiteral("NSRGB"), rgb}});
}

uint8_t component(double v) { return saturatingTrunc<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

std::optional<RtfColor> colorFrom(const QVariant& v, int depth = 0)
{
    if (v.typeId() != QMetaType::QVariantMap || depth > 4)
        return std::nullopt;
    const QVariantMap m = v.toMap();
    const qint64 space = m.value(QStringLiteral("NSColorSpace")).toLongLong();
    auto numbers = [](const QVariant& text) {
        QList<double> out;
        for (const QByteArray& part : text.toByteArray().split(' ')) {
            bool ok = false;
            const double d = part.trimmed().replace('\0', "").toDouble(&ok);
            if (ok)
                out.append(d);
        }
        return out;
    };
    if (space == 1 || space == 2) {
        const QList<double> rgb = numbers(m.value(QStringLiteral("NSRGB")));
        if (rgb.size() >= 3)
            return RtfColor{component(rgb[0]), component(rgb[1]), component(rgb[2])};
    } else if (space == 3 || space == 4) {
        const QList<double> w = numbers(m.value(QStringLiteral("NSWhite")));
        if (!w.isEmpty())
            return RtfColor{component(w[0]), component(w[0]), component(w[0])};
    } else if (space == 6) {
        // A named colour carries its value as a colour of its own.
        return colorFrom(m.value(QStringLiteral("NSColor")), depth + 1);
    }
    return std::nullopt;
}

QString fontName(const RtfCharFormat& f)
{
    const QString family = f.fontFamily.isEmpty() ? QStringLiteral("Helvetica") : f.fontFamily;
    if (f.bold && f.italic)
        return family + QStringLiteral("-BoldItalic");
    if (f.bold)
        return family + QStringLiteral("-Bold");
    if (f.italic)
        return family + QStringLiteral("-Italic");
    return family;
}

void takeFontName(const QString& name, RtfCharFormat* f)
{
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    const QString style = dash > 0 ? name.mid(dash + 1) : QString();
    static const QStringList known{"Bold", "Italic", "Oblique", "BoldItalic", "BoldOblique", "Regular", "Roman", "Plain"};
    if (known.contains(style)) {
        f->fontFamily = name.left(dash);
        f->bold = style.startsWith(QLatin1String("Bold"));
        f->italic = style.contains(QLatin1String("Italic")) || style.contains(QLatin1String("Oblique"));
    } else {
        f->fontFamily = name;
    }
}

QVariantMap attributesOf(const RtfCharFormat& f, RtfAlignment alignment)
{
    QVariantMap a;
    a.insert(kFont, archivedObject(QStringLiteral("NSFont"), {{QStringLiteral("NSName"), fontName(f)},
                                                              {QStringLiteral("NSSize"), f.pointSize},
                                                              {QStringLiteral("NSfFlags"), 16}}));
    if (f.color)
        a.insert(kColor, colorObject(*f.color));
    if (f.background)
        a.insert(kBackground, colorObject(*f.background));
    if (f.underline)
        a.insert(kUnderline, 1);
    if (f.strikeOut)
        a.insert(kStrike, 1);
    if (alignment != RtfAlignment::Natural) {
        QVariantMap style = archivedObject(QStringLiteral("NSParagraphStyle"), {{kAlignment, alignmentNumber(alignment)}});
        a.insert(kParagraph, style);
    }
    return a;
}

void formatFrom(const QVariantMap& a, RtfCharFormat* f, RtfAlignment* alignment)
{
    const QVariantMap font = a.value(kFont).toMap();
    if (!font.isEmpty()) {
        takeFontName(font.value(QStringLiteral("NSName")).toString(), f);
        bool ok = false;
        const double size = font.value(QStringLiteral("NSSize")).toDouble(&ok);
        if (ok && size > 0 && size < 10000)
            f->pointSize = size;
    }
    f->color = colorFrom(a.value(kColor));
    f->background = colorFrom(a.value(kBackground));
    f->underline = a.value(kUnderline).toLongLong() != 0;
    f->strikeOut = a.value(kStrike).toLongLong() != 0;
    const QVariantMap style = a.value(kParagraph).toMap();
    *alignment = style.contains(kAlignment) ? alignmentOf(style.value(kAlignment).toLongLong()) : RtfAlignment::Natural;
}

void appendNumber(QByteArray& out, quint64 v)
{
    do {
        uint8_t b = uint8_t(v & 0x7f);
        v >>= 7;
        if (v)
            b |= 0x80;
        out.append(char(b));
    } while (v);
}

bool takeNumber(const QByteArray& in, qsizetype* at, quint64* v)
{
    *v = 0;
    for (int shift = 0; *at < in.size() && shift < 64; shift += 7) {
        const uint8_t b = uint8_t(in[(*at)++]);
        *v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

QStringList textStorageClasses()
{
    return {"NSTextStorage", "NSMutableAttributedString", "NSAttributedString", "NSObject"};
}

QVariantMap attributedTextArchiveObject(const RtfDocument& doc, const QStringList& classes)
{
    // The runs of the whole text; a paragraph's line feed takes the format of its last run.
    struct Span {
        qsizetype length;
        QVariantMap attributes;
    };
    QString text;
    QList<Span> spans;
    auto add = [&](const QString& piece, const QVariantMap& attributes) {
        if (piece.isEmpty())
            return;
        text += piece;
        if (!spans.isEmpty() && spans.last().attributes == attributes)
            spans.last().length += piece.size();
        else
            spans.append(Span{piece.size(), attributes});
    };
    for (qsizetype i = 0; i < doc.paragraphs.size(); ++i) {
        const RtfParagraph& p = doc.paragraphs[i];
        for (const RtfRun& r : p.runs)
            add(r.text, attributesOf(r.format, p.alignment));
        if (i + 1 < doc.paragraphs.size())
            add(QStringLiteral("\n"), attributesOf(p.runs.isEmpty() ? RtfCharFormat() : p.runs.last().format, p.alignment));
    }

    QVariantMap m;
    m.insert(QStringLiteral("$classname"), classes.value(0));
    m.insert(QStringLiteral("$classes"), classes);
    m.insert(kString, text);
    if (spans.size() == 1) {
        m.insert(kAttributes, spans.first().attributes);
    } else if (spans.size() > 1) {
        QVariantList distinct;
        QByteArray info;
        for (const Span& s : spans) {
            qsizetype index = distinct.indexOf(QVariant(s.attributes));
            if (index < 0) {
                index = distinct.size();
                distinct.append(s.attributes);
            }
            appendNumber(info, quint64(s.length));
            appendNumber(info, quint64(index));
        }
        m.insert(kAttributes, distinct);
        m.insert(kAttributeInfo, info);
    }
    return m;
}

bool attributedTextFromArchiveObject(const QVariant& object, RtfDocument* doc)
{
    *doc = RtfDocument();
    QString text;
    QVariantMap m;
    if (object.typeId() == QMetaType::QString) {
        text = object.toString();
    } else if (object.typeId() == QMetaType::QVariantMap) {
        m = object.toMap();
        const QVariant s = m.value(kString);
        if (s.typeId() == QMetaType::QString)
            text = s.toString();
        else if (s.typeId() == QMetaType::QVariantMap)
            text = s.toMap().value(QStringLiteral("NS.string")).toString();   // a mutable string
        else
            return false;
    } else {
        return false;
    }

    const QVariant attributes = m.value(kAttributes);
    QList<QVariantMap> distinct;
    if (attributes.typeId() == QMetaType::QVariantMap) {
        distinct.append(attributes.toMap());
    } else if (attributes.typeId() == QMetaType::QVariantList) {
        for (const QVariant& a : attributes.toList())
            distinct.append(a.toMap());
    }
    const QByteArray info = m.value(kAttributeInfo).toByteArray();

    qsizetype done = 0;
    auto appendSpan = [&](qsizetype length, const QVariantMap& a) {
        RtfCharFormat f;
        RtfAlignment alignment = RtfAlignment::Natural;
        formatFrom(a, &f, &alignment);
        doc->appendText(text.mid(done, length), f, alignment);
        done += length;
    };
    if (distinct.size() == 1 && info.isEmpty()) {
        appendSpan(text.size(), distinct.first());
    } else if (!distinct.isEmpty()) {
        qsizetype at = 0;
        quint64 length = 0, index = 0;
        while (done < text.size() && takeNumber(info, &at, &length) && takeNumber(info, &at, &index)) {
            if (length == 0 || index >= quint64(distinct.size()))
                break;   // damaged run list: the rest keeps the default format
            appendSpan(qsizetype(std::min<quint64>(length, quint64(text.size() - done))), distinct[qsizetype(index)]);
        }
    }
    if (done < text.size())
        doc->appendText(text.mid(done));
    return true;
}

QVariantMap canonicalTextAttributes(const QVariantMap& attributes)
{
    RtfCharFormat f;
    RtfAlignment alignment = RtfAlignment::Natural;
    formatFrom(attributes, &f, &alignment);
    return attributesOf(f, alignment);
}
