#include "core/rtfCodec.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// ==== document ==============================================================================

QString RtfDocument::plainText() const
{
    QString out;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        for (const RtfRun& r : paragraphs[i].runs)
            out += r.text;
    }
    return out;
}

const RtfAttachment* RtfDocument::attachmentNamed(const QString& name) const
{
    for (const RtfAttachment& a : attachments)
        if (a.fileName == name)
            return &a;
    return nullptr;
}

void RtfDocument::appendText(const QString& text, const RtfCharFormat& format, RtfAlignment alignment)
{
    if (paragraphs.isEmpty())
        paragraphs.append(RtfParagraph{alignment, {}});
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            paragraphs.append(RtfParagraph{alignment, {}});
        RtfParagraph& p = paragraphs.last();
        if (i > 0 || !parts[i].isEmpty())
            p.alignment = alignment;
        if (parts[i].isEmpty())
            continue;
        if (!p.runs.isEmpty() && !p.runs.last().isAttachment() && p.runs.last().format == format)
            p.runs.last().text += parts[i];
        else
            p.runs.append(RtfRun{parts[i], format, {}, 0.0, 0.0});
    }
}

// ==== code pages ============================================================================

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Mac OS Roman, 0x80-0xFF (older Mac-written RTF uses it).
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

char16_t decodeByte(uint8_t b, int codePage)
{
    if (b < 0x80)
        return b;
    if (codePage == 10000)
        return kMacRomanHigh[b - 0x80];
    if (codePage == 1252 && b < 0xA0)
        return kCp1252High[b - 0x80];
    return b; // Latin-1 for the rest and for code pages we do not carry
}

bool validAttachmentName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(kRtfdTextFileName);
}

// ==== reader ================================================================================

enum class Dest { Text, Skip, FontTable, ColorTable, Graphic, Pict };

enum class PictKind { None, Png, Jpeg, Other };

struct GroupState {
    Dest dest = Dest::Text;
    RtfCharFormat fmt;
    RtfAlignment align = RtfAlignment::Natural;
    int uc = 1;
    bool swallowAttachmentChar = false;
};

class RtfReader {
public:
    RtfReader(const QByteArray& data, RtfDocument* doc) : d_(data), doc_(doc) {}
    void run();

private:
    // input
    const QByteArray& d_;
    qsizetype pos_ = 0;
    RtfDocument* doc_;

    // groups
    std::vector<GroupState> stack_;
    GroupState st_;
    int overflowDepth_ = 0;
    static constexpr size_t kMaxDepth = 4096;
    bool starPending_ = false;
    int skipChars_ = 0;

    // tables
    int codePage_ = 1252;
    int deff_ = 0;
    QHash<int, QString> fonts_;
    int ftIndex_ = -1;
    QString ftName_;
    QList<std::optional<RtfColor>> colors_;
    int cRed_ = -1, cGreen_ = -1, cBlue_ = -1;

    // pictures
    QString graphicName_;
    double graphicW_ = 0, graphicH_ = 0;
    PictKind pictKind_ = PictKind::None;
    QByteArray pictHex_, pictBin_;
    double pictGoalW_ = 0, pictGoalH_ = 0, pictW_ = 0, pictH_ = 0;
    double pictScaleX_ = 100, pictScaleY_ = 100;
    int pictCount_ = 0;

    // output
    RtfParagraph para_;

    void openGroup();
    void closeGroup();
    void controlWord(const QByteArray& word, bool hasParam, int param);
    void controlSymbol(char c);
    void textChar(char16_t c);
    void textByte(uint8_t b) { textChar(decodeByte(b, codePage_)); }
    void emitText(char16_t c);
    void endParagraph();
    void commitFont();
    void finishGraphic();
    void finishPict();
    QString defaultFamily() const { return fonts_.value(deff_); }
    void addAttachmentRun(const QString& name, double w, double h);
};

void RtfReader::run()
{
    const qsizetype n = d_.size();
    while (pos_ < n) {
        const char c = d_[pos_++];
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            if (stack_.empty() && overflowDepth_ == 0)
                break; // end of the document
            closeGroup();
        } else if (c == '\\') {
            if (pos_ >= n)
                break;
            const char c2 = d_[pos_];
            if ((c2 >= 'a' && c2 <= 'z') || (c2 >= 'A' && c2 <= 'Z')) {
                qsizetype start = pos_;
                while (pos_ < n && ((d_[pos_] >= 'a' && d_[pos_] <= 'z') || (d_[pos_] >= 'A' && d_[pos_] <= 'Z')) &&
                       pos_ - start < 32)
                    ++pos_;
                QByteArray word = d_.mid(start, pos_ - start);
                bool hasParam = false;
                bool neg = false;
                long long param = 0;
                if (pos_ < n && d_[pos_] == '-' && pos_ + 1 < n && d_[pos_ + 1] >= '0' && d_[pos_ + 1] <= '9') {
                    neg = true;
                    ++pos_;
                }
                int digits = 0;
                while (pos_ < n && d_[pos_] >= '0' && d_[pos_] <= '9') {
                    if (digits < 10)
                        param = param * 10 + (d_[pos_] - '0');
                    ++digits;
                    ++pos_;
                    hasParam = true;
                }
                if (pos_ < n && d_[pos_] == ' ')
                    ++pos_;
                if (param > 0x7fffffff)
                    param = 0x7fffffff;
                controlWord(word, hasParam, static_cast<int>(neg ? -param : param));
            } else {
                ++pos_;
                controlSymbol(c2);
            }
        } else if (c == '\r' || c == '\n' || c == '\0') {
            // line breaks of the file carry no meaning
        } else {
            textByte(static_cast<uint8_t>(c));
        }
    }
    // A truncated file keeps what was read; the alignment of the innermost text group in
    // force at the end belongs to the last paragraph.
    GroupState last = st_;
    if (last.dest != Dest::Text)
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (it->dest == Dest::Text) {
                last = *it;
                break;
            }
    para_.alignment = last.align;
    doc_->paragraphs.append(para_);
}

void RtfReader::openGroup()
{
    skipChars_ = 0;
    if (overflowDepth_ > 0 || stack_.size() >= kMaxDepth) {
        ++overflowDepth_;
        return;
    }
    stack_.push_back(st_);
    st_.swallowAttachmentChar = false;
    starPending_ = false;
}

void RtfReader::closeGroup()
{
    skipChars_ = 0;
    starPending_ = false;
    if (overflowDepth_ > 0) {
        --overflowDepth_;
        return;
    }
    const Dest closing = st_.dest;
    if (closing == Dest::FontTable)
        commitFont();
    st_ = stack_.back();
    stack_.pop_back();
    if (closing == Dest::Graphic && st_.dest == Dest::Graphic) {
        // a sub-group inside the reference: nothing to do
    } else if (closing == Dest::Graphic) {
        finishGraphic();
        st_.swallowAttachmentChar = true;
    } else if (closing == Dest::Pict && st_.dest != Dest::Pict) {
        finishPict();
    }
}

void RtfReader::commitFont()
{
    if (ftIndex_ >= 0) {
        QString name = ftName_.trimmed();
        if (!name.isEmpty() && !fonts_.contains(ftIndex_))
            fonts_.insert(ftIndex_, name);
    }
    ftIndex_ = -1;
    ftName_.clear();
}

void RtfReader::addAttachmentRun(const QString& name, double w, double h)
{
    RtfRun r;
    r.text = QString(QChar(0xFFFC));
    r.format = st_.fmt;
    if (r.format.fontFamily.isEmpty())
        r.format.fontFamily = defaultFamily();
    r.attachment = name;
    r.attachmentWidth = w;
    r.attachmentHeight = h;
    para_.runs.append(r);
}

void RtfReader::finishGraphic()
{
    QString name = graphicName_.trimmed();
    if (!name.isEmpty())
        addAttachmentRun(name, graphicW_, graphicH_);
    graphicName_.clear();
    graphicW_ = graphicH_ = 0;
}

void RtfReader::finishPict()
{
    QByteArray data = pictBin_;
    if (data.isEmpty())
        data = QByteArray::fromHex(pictHex_);
    const PictKind kind = pictKind_;
    pictKind_ = PictKind::None;
    pictHex_.clear();
    pictBin_.clear();
    if ((kind != PictKind::Png && kind != PictKind::Jpeg) || data.isEmpty())
        return; // metafiles and device bitmaps cannot be shown; they are dropped
    QString name;
    do {
        ++pictCount_;
        name = QStringLiteral("Picture %1.%2").arg(pictCount_).arg(kind == PictKind::Png ? "png" : "jpg");
    } while (doc_->attachmentNamed(name));
    doc_->attachments.append(RtfAttachment{name, data});
    double w = pictGoalW_ > 0 ? pictGoalW_ / 20.0 : 0.0;
    double h = pictGoalH_ > 0 ? pictGoalH_ / 20.0 : 0.0;
    w *= pictScaleX_ / 100.0;
    h *= pictScaleY_ / 100.0;
    addAttachmentRun(name, w, h);
}

void RtfReader::endParagraph()
{
    para_.alignment = st_.align;
    doc_->paragraphs.append(para_);
    para_ = RtfParagraph();
}

void RtfReader::emitText(char16_t c)
{
    if (st_.swallowAttachmentChar) {
        st_.swallowAttachmentChar = false;
        if (c == 0x00AC || c == 0xFFFC)
            return;
    }
    RtfCharFormat f = st_.fmt;
    if (f.fontFamily.isEmpty())
        f.fontFamily = defaultFamily();
    if (!para_.runs.isEmpty() && !para_.runs.last().isAttachment() && para_.runs.last().format == f)
        para_.runs.last().text += QChar(c);
    else
        para_.runs.append(RtfRun{QString(QChar(c)), f, {}, 0.0, 0.0});
}

void RtfReader::textChar(char16_t c)
{
    if (overflowDepth_ > 0)
        return; // text nested deeper than we follow is dropped
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    switch (st_.dest) {
    case Dest::Text:
        emitText(c);
        break;
    case Dest::FontTable:
        if (c == ';')
            commitFont();
        else
            ftName_ += QChar(c);
        break;
    case Dest::ColorTable:
        if (c == ';') {
            if (cRed_ < 0 && cGreen_ < 0 && cBlue_ < 0)
                colors_.append(std::nullopt);
            else
                colors_.append(RtfColor{uint8_t(std::max(cRed_, 0)), uint8_t(std::max(cGreen_, 0)),
                                        uint8_t(std::max(cBlue_, 0))});
            cRed_ = cGreen_ = cBlue_ = -1;
        }
        break;
    case Dest::Graphic:
        graphicName_ += QChar(c);
        break;
    case Dest::Pict:
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            pictHex_ += char(c);
        break;
    case Dest::Skip:
        break;
    }
}

void RtfReader::controlSymbol(char c)
{
    if (overflowDepth_ > 0)
        return;
    switch (c) {
    case '\\':
    case '{':
    case '}':
        textChar(char16_t(c));
        break;
    case '\'': {
        auto hexval = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        if (pos_ + 1 < d_.size()) {
            int hi = hexval(d_[pos_]), lo = hexval(d_[pos_ + 1]);
            if (hi >= 0 && lo >= 0) {
                pos_ += 2;
                textByte(static_cast<uint8_t>(hi * 16 + lo));
            }
        }
        break;
    }
    case '~':
        textChar(0x00A0);
        break;
    case '_':
        textChar(0x2011);
        break;
    case '-':
        if (skipChars_ > 0)
            --skipChars_;
        break; // optional hyphen: not shown
    case '*':
        starPending_ = true;
        break;
    case '\n':
    case '\r':
        if (skipChars_ > 0) {
            --skipChars_;
            break;
        }
        if (st_.dest == Dest::Text)
            endParagraph();
        break;
    default:
        if (skipChars_ > 0)
            --skipChars_;
        break;
    }
}

void RtfReader::controlWord(const QByteArray& w, bool hasParam, int param)
{
    if (overflowDepth_ > 0)
        return;
    const bool star = starPending_;
    starPending_ = false;

    // \bin carries raw bytes that must not be parsed.
    if (w == "bin") {
        qsizetype len = hasParam && param > 0 ? param : 0;
        len = std::min<qsizetype>(len, d_.size() - pos_);
        if (st_.dest == Dest::Pict)
            pictBin_.append(d_.mid(pos_, len));
        pos_ += len;
        return;
    }
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    if (st_.dest == Dest::Skip)
        return;

    // Destinations
    if (star && w != "shppict") {
        st_.dest = Dest::Skip;
        return;
    }
    static const char* const kSkipped[] = {
        "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "object", "fldinst", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
        "latentstyles", "datastore", "nonshppict", "filetbl", "pgdsctbl", "shp", "annotation",
        "atnauthor", "atnid", "atndate", "private", "txe", "xe", "tc", "bkmkstart", "bkmkend"};
    for (const char* s : kSkipped) {
        if (w == s) {
            st_.dest = Dest::Skip;
            return;
        }
    }

    if (st_.dest == Dest::FontTable) {
        if (w == "f") {
            commitFont();
            ftIndex_ = hasParam ? param : 0;
        }
        return; // font families, character sets, pitches: not needed
    }
    if (st_.dest == Dest::ColorTable) {
        if (w == "red") cRed_ = std::clamp(param, 0, 255);
        else if (w == "green") cGreen_ = std::clamp(param, 0, 255);
        else if (w == "blue") cBlue_ = std::clamp(param, 0, 255);
        return;
    }
    if (st_.dest == Dest::Graphic) {
        if (w == "width") graphicW_ = param / 20.0;
        else if (w == "height") graphicH_ = param / 20.0;
        return;
    }
    if (st_.dest == Dest::Pict) {
        if (w == "pngblip") pictKind_ = PictKind::Png;
        else if (w == "jpegblip") pictKind_ = PictKind::Jpeg;
        else if (w == "wmetafile" || w == "emfblip" || w == "macpict" || w == "dibitmap" || w == "wbitmap" ||
                 w == "pmmetafile")
            pictKind_ = PictKind::Other;
        else if (w == "picwgoal") pictGoalW_ = param;
        else if (w == "pichgoal") pictGoalH_ = param;
        else if (w == "picw") pictW_ = param;
        else if (w == "pich") pictH_ = param;
        else if (w == "picscalex") pictScaleX_ = param > 0 ? param : 100;
        else if (w == "picscaley") pictScaleY_ = param > 0 ? param : 100;
        return;
    }

    // Text destination
    if (w == "rtf" || w == "ansi") {
        if (w == "ansi") codePage_ = 1252;
    } else if (w == "mac") {
        codePage_ = 10000;
    } else if (w == "pc" || w == "pca") {
        codePage_ = 437;
    } else if (w == "ansicpg") {
        codePage_ = param;
    } else if (w == "deff") {
        deff_ = param;
    } else if (w == "uc") {
        st_.uc = std::clamp(param, 0, 8);
    } else if (w == "u") {
        int v = param;
        if (v < 0)
            v += 65536;
        textChar(static_cast<char16_t>(v & 0xFFFF));
        skipChars_ = st_.uc;
    } else if (w == "fonttbl") {
        st_.dest = Dest::FontTable;
        ftIndex_ = -1;
        ftName_.clear();
    } else if (w == "colortbl") {
        st_.dest = Dest::ColorTable;
        colors_.clear();
        cRed_ = cGreen_ = cBlue_ = -1;
    } else if (w == "NeXTGraphic") {
        st_.dest = Dest::Graphic;
        graphicName_.clear();
        graphicW_ = graphicH_ = 0;
    } else if (w == "pict") {
        st_.dest = Dest::Pict;
        pictKind_ = PictKind::None;
        pictHex_.clear();
        pictBin_.clear();
        pictGoalW_ = pictGoalH_ = pictW_ = pictH_ = 0;
        pictScaleX_ = pictScaleY_ = 100;
    } else if (w == "shppict") {
        // a destination of its own that holds a \pict: read it as text
    } else if (w == "plain") {
        st_.fmt = RtfCharFormat();
        st_.fmt.fontFamily = defaultFamily();
    } else if (w == "f") {
        st_.fmt.fontFamily = fonts_.value(hasParam ? param : 0);
    } else if (w == "fs") {
        st_.fmt.pointSize = hasParam && param > 0 ? param / 2.0 : 12.0;
    } else if (w == "b") {
        st_.fmt.bold = !hasParam || param != 0;
    } else if (w == "i") {
        st_.fmt.italic = !hasParam || param != 0;
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulth" || w == "ulw" || w == "ulwave" ||
               w == "uldashd" || w == "uldashdd") {
        st_.fmt.underline = !hasParam || param != 0;
    } else if (w == "ulnone") {
        st_.fmt.underline = false;
    } else if (w == "strike" || w == "striked") {
        st_.fmt.strikeOut = !hasParam || param != 0;
    } else if (w == "cf") {
        st_.fmt.color = (param > 0 && param < colors_.size()) ? colors_[param] : std::nullopt;
    } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
        st_.fmt.background = (param > 0 && param < colors_.size()) ? colors_[param] : std::nullopt;
    } else if (w == "pard") {
        st_.align = RtfAlignment::Natural;
    } else if (w == "pardirnatural") {
        st_.align = RtfAlignment::Natural;
    } else if (w == "ql") {
        st_.align = RtfAlignment::Left;
    } else if (w == "qc") {
        st_.align = RtfAlignment::Center;
    } else if (w == "qr") {
        st_.align = RtfAlignment::Right;
    } else if (w == "qj") {
        st_.align = RtfAlignment::Justified;
    } else if (w == "par" || w == "sect" || w == "page" || w == "row") {
        endParagraph();
    } else if (w == "line") {
        textChar(0x2028);
    } else if (w == "tab" || w == "cell") {
        textChar('\t');
    } else if (w == "emdash") {
        textChar(0x2014);
    } else if (w == "endash") {
        textChar(0x2013);
    } else if (w == "emspace") {
        textChar(0x2003);
    } else if (w == "enspace") {
        textChar(0x2002);
    } else if (w == "bullet") {
        textChar(0x2022);
    } else if (w == "lquote") {
        textChar(0x2018);
    } else if (w == "rquote") {
        textChar(0x2019);
    } else if (w == "ldblquote") {
        textChar(0x201C);
    } else if (w == "rdblquote") {
        textChar(0x201D);
    }
    // every other control word changes nothing we keep
}

// ==== writer ================================================================================

void appendEscaped(QByteArray& out, const QString& text, bool inName = false)
{
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (inName && c == ';') {
            out += ',';
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == 0x2028) {
            out += "\\line ";
        } else if (c == '\n' || c == '\r' || c == 0x2029) {
            out += "\\par\n";
        } else if (c == 0xFFFC) {
            // a picture stands in its own run
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (c < 0x20) {
            // other control characters are not text
        } else {
            out += "\\u";
            out += QByteArray::number(static_cast<int16_t>(c));
            out += ' ';
        }
    }
}

int halfPoints(double pt)
{
    long v = std::lround(pt * 2.0);
    return static_cast<int>(std::clamp<long>(v, 1, 32767 * 2));
}

bool isPng(const QByteArray& d) { return d.startsWith("\x89PNG\r\n\x1a\n"); }
bool isJpeg(const QByteArray& d) { return d.size() > 2 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8; }

} // namespace

QByteArray rtfWrite(const RtfDocument& doc, RtfPictures pictures)
{
    static const QString kDefaultFamily = QStringLiteral("Helvetica");
    // Tables: fonts and colours in order of first use.
    QStringList fonts;
    QList<RtfColor> colors;
    auto familyOf = [&](const RtfCharFormat& f) { return f.fontFamily.isEmpty() ? kDefaultFamily : f.fontFamily; };
    auto noteColor = [&](const std::optional<RtfColor>& c) {
        if (c && !colors.contains(*c))
            colors.append(*c);
    };
    fonts.append(kDefaultFamily);
    for (const RtfParagraph& p : doc.paragraphs)
        for (const RtfRun& r : p.runs) {
            const QString fam = familyOf(r.format);
            if (!fonts.contains(fam))
                fonts.append(fam);
            noteColor(r.format.color);
            noteColor(r.format.background);
        }

    QByteArray out;
    out += "{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0\n{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        appendEscaped(out, fonts[i], true);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (const RtfColor& c : colors)
        out += "\\red" + QByteArray::number(c.r) + "\\green" + QByteArray::number(c.g) + "\\blue" +
               QByteArray::number(c.b) + ";";
    out += "}\n";

    auto colorIndex = [&](const std::optional<RtfColor>& c) -> int {
        return c ? static_cast<int>(colors.indexOf(*c)) + 1 : 0;
    };

    // What a reader holds at the start: font 0, 12 points, nothing else.
    RtfCharFormat w;
    w.fontFamily = kDefaultFamily;
    auto writeFormat = [&](const RtfCharFormat& f) {
        QByteArray cw;
        const QString fam = familyOf(f);
        if (fam != w.fontFamily)
            cw += "\\f" + QByteArray::number(fonts.indexOf(fam));
        if (halfPoints(f.pointSize) != halfPoints(w.pointSize))
            cw += "\\fs" + QByteArray::number(halfPoints(f.pointSize));
        if (f.bold != w.bold)
            cw += f.bold ? "\\b" : "\\b0";
        if (f.italic != w.italic)
            cw += f.italic ? "\\i" : "\\i0";
        if (f.underline != w.underline)
            cw += f.underline ? "\\ul" : "\\ulnone";
        if (f.strikeOut != w.strikeOut)
            cw += f.strikeOut ? "\\strike" : "\\strike0";
        if (f.color != w.color)
            cw += "\\cf" + QByteArray::number(colorIndex(f.color));
        if (f.background != w.background)
            cw += "\\cb" + QByteArray::number(colorIndex(f.background));
        w = f;
        w.fontFamily = fam;
        if (!cw.isEmpty())
            out += cw + ' ';
    };

    for (qsizetype pi = 0; pi < doc.paragraphs.size(); ++pi) {
        const RtfParagraph& p = doc.paragraphs[pi];
        out += "\\pard";
        switch (p.alignment) {
        case RtfAlignment::Natural: out += "\\pardirnatural"; break;
        case RtfAlignment::Left: out += "\\ql"; break;
        case RtfAlignment::Center: out += "\\qc"; break;
        case RtfAlignment::Right: out += "\\qr"; break;
        case RtfAlignment::Justified: out += "\\qj"; break;
        }
        out += ' ';
        for (const RtfRun& r : p.runs) {
            writeFormat(r.format);
            if (r.isAttachment()) {
                const int tw = static_cast<int>(std::lround(r.attachmentWidth * 20.0));
                const int th = static_cast<int>(std::lround(r.attachmentHeight * 20.0));
                if (pictures == RtfPictures::Reference) {
                    out += "{{\\NeXTGraphic ";
                    appendEscaped(out, r.attachment);
                    if (tw > 0)
                        out += " \\width" + QByteArray::number(tw);
                    if (th > 0)
                        out += " \\height" + QByteArray::number(th);
                    out += "\n}\\'ac}";
                } else {
                    const RtfAttachment* a = doc.attachmentNamed(r.attachment);
                    if (!a || !(isPng(a->data) || isJpeg(a->data)))
                        continue; // only PNG and JPEG pictures can be embedded
                    out += isPng(a->data) ? "{\\pict\\pngblip" : "{\\pict\\jpegblip";
                    if (tw > 0)
                        out += "\\picwgoal" + QByteArray::number(tw);
                    if (th > 0)
                        out += "\\pichgoal" + QByteArray::number(th);
                    out += '\n';
                    const QByteArray hex = a->data.toHex();
                    for (qsizetype i = 0; i < hex.size(); i += 128) {
                        out += hex.mid(i, 128);
                        out += '\n';
                    }
                    out += '}';
                }
            } else {
                appendEscaped(out, r.text);
            }
        }
        if (pi + 1 < doc.paragraphs.size())
            out += "\\par\n";
    }
    out += "}\n";
    return out;
}

int64_t rtfRead(const QByteArray& data, RtfDocument* doc)
{
    if (!doc)
        return 256;
    qsizetype start = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\r' || data[start] == '\n' || data[start] == '\t'))
        ++start;
    if (data.mid(start, 5) != "{\\rtf")
        return 256;
    *doc = RtfDocument();
    const QByteArray body = data.mid(start + 1); // the outer brace opens the document
    RtfReader reader(body, doc);
    reader.run();
    return 0;
}

// ==== files =================================================================================

namespace {

bool readWholeFile(const fs::path& p, QByteArray* out)
{
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return false;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    const auto size = fs::file_size(p, ec);
    if (ec)
        return false;
    QByteArray buf;
    buf.resize(static_cast<qsizetype>(size));
    if (size > 0 && !in.read(buf.data(), static_cast<std::streamsize>(size)))
        return false;
    *out = buf;
    return true;
}

bool writeWholeFile(const fs::path& p, const QByteArray& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(data.constData(), data.size());
    out.flush();
    return static_cast<bool>(out);
}

fs::path uniqueSibling(const fs::path& target, const char* tag)
{
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (;;) {
        fs::path p = dir / (target.filename().string() + "." + tag + "-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec)))
            return p;
    }
}

// Puts `fresh` where `target` is; the old item is removed only after the new one stands.
bool replaceWith(const fs::path& fresh, const fs::path& target)
{
    std::error_code ec;
    const bool hadOld = fs::exists(fs::symlink_status(target, ec));
    fs::path backup;
    if (hadOld) {
        backup = uniqueSibling(target, "old");
        fs::rename(target, backup, ec);
        if (ec)
            return false;
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        if (hadOld) {
            std::error_code ec2;
            fs::rename(backup, target, ec2);
        }
        return false;
    }
    if (hadOld)
        fs::remove_all(backup, ec);
    return true;
}

} // namespace

int64_t rtfdWritePackage(const std::string& path, const RtfDocument& doc)
{
    if (path.empty())
        return 256;
    for (const RtfAttachment& a : doc.attachments)
        if (!validAttachmentName(a.fileName))
            return 256;
    const fs::path target(path);
    const fs::path tmp = uniqueSibling(target, "new");
    std::error_code ec;
    if (!fs::create_directory(tmp, ec) || ec)
        return 256;
    bool ok = writeWholeFile(tmp / kRtfdTextFileName, rtfWrite(doc, RtfPictures::Reference));
    for (const RtfAttachment& a : doc.attachments) {
        if (!ok)
            break;
        ok = writeWholeFile(tmp / a.fileName.toStdString(), a.data);
    }
    if (!ok || !replaceWith(tmp, target)) {
        fs::remove_all(tmp, ec);
        return 256;
    }
    return 0;
}

int64_t rtfdReadPackage(const std::string& path, RtfDocument* doc)
{
    if (!doc)
        return 256;
    const fs::path dir(path);
    QByteArray text;
    if (!readWholeFile(dir / kRtfdTextFileName, &text))
        return 256;
    RtfDocument d;
    if (rtfRead(text, &d) != 0)
        return 256;
    for (const RtfParagraph& p : d.paragraphs)
        for (const RtfRun& r : p.runs) {
            if (!r.isAttachment() || d.attachmentNamed(r.attachment))
                continue;
            if (!validAttachmentName(r.attachment))
                continue; // a name that would reach outside the package
            QByteArray bytes;
            if (readWholeFile(dir / r.attachment.toStdString(), &bytes))
                d.attachments.append(RtfAttachment{r.attachment, bytes});
        }
    *doc = d;
    return 0;
}

int64_t rtfReadFile(const std::string& path, RtfDocument* doc)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return rtfdReadPackage(path, doc);
    QByteArray data;
    if (!readWholeFile(path, &data))
        return 256;
    return rtfRead(data, doc);
}

int64_t rtfWriteFile(const std::string& path, const RtfDocument& doc)
{
    if (path.empty())
        return 256;
    const fs::path target(path);
    const fs::path tmp = uniqueSibling(target, "new");
    if (!writeWholeFile(tmp, rtfWrite(doc, RtfPictures::Embed)) || !replaceWith(tmp, target)) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return 256;
    }
    return 0;
}
