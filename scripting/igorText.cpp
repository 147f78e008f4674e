#include "scripting/igorText.h"

#include "platform/dispatch/qvDispatch.h"
#include "scripting/handOverFiles.h"
#include "scripting/igorBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <utility>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kIgorFolderPref = "igorTextFolder";

// An Igor string literal's body: the characters Igor reads as escapes are escaped, so a unit or
// a text value can never end the literal or the line.
void appendIgorStringBody(std::string* out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\': *out += "\\\\"; break;
        case '"': *out += "\\\""; break;
        case '\r': *out += "\\r"; break;
        case '\n': *out += "\\n"; break;
        case '\t': *out += "\\t"; break;
        default:
            if ((unsigned char)c >= 0x20)
                *out += c;
        }
    }
}

void appendNumber(std::string* out, double v)
{
    if (std::isnan(v)) {
        *out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        *out += v > 0 ? "INF" : "-INF";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

void appendFloat(std::string* out, float v)
{
    if (std::isnan(v) || std::isinf(v)) {
        appendNumber(out, double(v));
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

template <class I>
void appendInteger(std::string* out, I v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

template <class T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One point of a numeric wave, written in the number type's own form.
void appendPoint(std::string* out, int32_t type, const unsigned char* p)
{
    const bool u = (type & 64) != 0;
    if (type & 2)
        appendFloat(out, load<float>(p));
    else if (type & 4)
        appendNumber(out, load<double>(p));
    else if (type & 8)
        u ? appendInteger(out, load<uint8_t>(p)) : appendInteger(out, load<int8_t>(p));
    else if (type & 16)
        u ? appendInteger(out, load<uint16_t>(p)) : appendInteger(out, load<int16_t>(p));
    else if (type & 32)
        u ? appendInteger(out, load<uint32_t>(p)) : appendInteger(out, load<int32_t>(p));
}

void appendTextPoint(std::string* out, const QString& s)
{
    *out += '"';
    appendIgorStringBody(out, s);
    *out += '"';
}

std::string typeFlags(int32_t type)
{
    if (type == 0)
        return "/T";
    std::string f;
    if (type & 64)
        f += "/U";
    if (type & 2)
        f += "/S";
    else if (type & 4)
        f += "/D";
    else if (type & 8)
        f += "/B";
    else if (type & 16)
        f += "/W";
    else if (type & 32)
        f += "/I";
    return f;
}

void appendScale(std::string* out, const char* dim, double offset, double delta, const QString& units,
                 const std::string& name)
{
    *out += "SetScale/P ";
    *out += dim;
    *out += ' ';
    appendNumber(out, offset);
    *out += ',';
    appendNumber(out, delta);
    *out += ",\"";
    appendIgorStringBody(out, units);
    *out += "\", ";
    *out += name;
}

// The colon-separated form of a path that Igor Pro is handed (no volume name on Linux).
QString colonPath(const QString& posixPath) { return posixPath.split('/', Qt::SkipEmptyParts).join(':'); }

} // namespace

int64_t IgorTextWave::pointCount() const
{
    if (dims[0] <= 0)
        return 0;
    int64_t n = dims[0];
    for (int d = 1; d < 4; ++d)
        if (dims[d] > 0)
            n *= dims[d];
    return n;
}

int IgorTextWave::elementSize() const
{
    if (numberType & 2)
        return 4;
    if (numberType & 4)
        return 8;
    if (numberType & 8)
        return 1;
    if (numberType & 16)
        return 2;
    if (numberType & 32)
        return 4;
    return 0;
}

void IgorTextWave::setNumeric(int32_t type, int64_t points, const void* values)
{
    numberType = type;
    dims[0] = points;
    dims[1] = dims[2] = dims[3] = 0;
    const int64_t bytes = points * elementSize();
    const auto* p = static_cast<const unsigned char*>(values);
    if (p && bytes > 0)
        data.assign(p, p + bytes);
    else
        data.clear();
}

std::vector<std::string> igorTextCommandLines(const QString& command)
{
    std::vector<std::string> lines;
    std::string line;
    bool quoted = false;
    const QByteArray utf8 = command.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (quoted) {
            if (c == '\\' && i + 1 < utf8.size() && utf8[i + 1] != '\r' && utf8[i + 1] != '\n') {
                line += c;
                line += utf8[++i];
            } else if (c == '"') {
                quoted = false;
                line += c;
            } else if (c == '\r') {
                line += "\\r";
            } else if (c == '\n') {
                line += "\\n";
            } else if ((unsigned char)c >= 0x20 || c == '\t') {
                line += c;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(std::move(line));
            line.clear();
            continue;
        }
        if (c == '"')
            quoted = true;
        if ((unsigned char)c >= 0x20 || c == '\t')
            line += c;
    }
    // A literal left open would swallow what follows when Igor reads the file: close it.
    if (quoted)
        line += '"';
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

void appendIgorTextWave(std::string* out, const IgorTextWave& w)
{
    IgorWaveName legal("%s", w.name.isEmpty() ? "wave0" : w.name.toUtf8().constData());
    const std::string name = legal.text();
    const int64_t rows = std::max<int64_t>(w.dims[0], 0);
    int64_t size[4] = {rows, 1, 1, 1};
    int used = 1;
    for (int d = 1; d < 4; ++d)
        if (w.dims[d] > 0) {
            size[d] = w.dims[d];
            used = d + 1;
        }
    *out += "WAVES";
    *out += typeFlags(w.numberType);
    if (w.overwrite)
        *out += "/O";
    *out += "/N=(";
    for (int d = 0; d < used; ++d) {
        if (d)
            *out += ',';
        appendInteger(out, size[d]);
    }
    *out += ")\t";
    *out += name;
    *out += "\nBEGIN\n";
    const int es = w.elementSize();
    const bool text = w.numberType == 0;
    const int64_t cols = size[1], planes = size[2] * size[3];
    const int64_t plane = rows * cols;
    const unsigned char* base = w.data.data();
    if (rows > 0) {
        out->reserve(out->size() + size_t(plane * planes) * (text ? 8 : 12));
        for (int64_t p = 0; p < planes; ++p) {
            if (p > 0)
                *out += '\n';  // a blank line between layers
            for (int64_t r = 0; r < rows; ++r) {
                for (int64_t c = 0; c < cols; ++c) {
                    *out += '\t';
                    const int64_t index = r + c * rows + p * plane;
                    if (text)
                        appendTextPoint(out, index < w.text.size() ? w.text[index] : QString());
                    else
                        appendPoint(out, w.numberType, base + index * es);
                }
                *out += '\n';
            }
        }
    }
    *out += "END\nX ";
    appendScale(out, "x", w.xOffset, w.xDelta, w.xUnits, name);
    if (used > 1) {
        *out += "; ";
        appendScale(out, "y", w.yOffset, w.yDelta, w.yUnits, name);
    }
    if (w.fullScaleValid || !w.dataUnits.isEmpty()) {
        *out += "; SetScale d ";
        appendNumber(out, w.fullScaleValid ? w.fullScaleBottom : 0.0);
        *out += ',';
        appendNumber(out, w.fullScaleValid ? w.fullScaleTop : 0.0);
        *out += ",\"";
        appendIgorStringBody(out, w.dataUnits);
        *out += "\", ";
        *out += name;
    }
    *out += '\n';
}

QString igorTextSafeFileName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool bad = u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                         c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? QChar('_') : c;
    }
    while (!out.isEmpty() && (out.front() == '.' || out.front() == ' ' || out.front() == '-'))
        out.remove(0, 1);
    out = out.left(120).trimmed();
    return out.isEmpty() ? QStringLiteral("Igor export") : out;
}

IgorTextHandOver::IgorTextHandOver(QString title) : title_(std::move(title)) {}

bool IgorTextHandOver::foldRedimension(const QString& command)
{
    // The transfers send a wave as a plain list of points with the signed type of its width, then
    // reshape it and make it unsigned ("Redimension/W/U/N=(512,256,10) name"). When the command
    // only does that to a wave of this hand-over, the wave's block takes the type and dimensions
    // itself and the values stay exactly as they were; anything else stays a command.
    static const QRegularExpression re(
        QStringLiteral("^Redimension ?((?:/[BWIU])*)(?:/N=\\(([0-9 ,]+)\\))? (\\w+)$"));
    const QRegularExpressionMatch m = re.match(command);
    if (!m.hasMatch())
        return false;
    const QString flags = m.captured(1);
    const bool makeUnsigned = flags.contains(QLatin1Char('U'));
    int32_t width = 0;
    if (flags.contains(QLatin1Char('B')))
        width = 8;
    else if (flags.contains(QLatin1Char('W')))
        width = 16;
    else if (flags.contains(QLatin1Char('I')))
        width = 32;
    int64_t dims[4] = {0, 0, 0, 0};
    if (!m.captured(2).isEmpty()) {
        const QStringList parts = m.captured(2).split(QLatin1Char(','));
        if (parts.size() > 4)
            return false;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            bool ok = false;
            dims[i] = parts[i].trimmed().toLongLong(&ok);
            if (!ok || dims[i] < 1)
                return false;
        }
    }
    IgorWaveName legal("%s", m.captured(3).toUtf8().constData());
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (!it->isWave)
            continue;
        IgorTextWave& w = it->wave;
        if (w.name.toUtf8() != legal.text())
            continue;
        const int32_t own = w.numberType & ~64;
        const bool integer = own == 8 || own == 16 || own == 32;
        if ((width && width != own) || (makeUnsigned && !integer) || w.numberType == 0)
            return false;
        if (dims[0] > 0) {
            int64_t product = 1;
            for (int64_t d : dims)
                product *= d > 0 ? d : 1;
            if (product != w.pointCount())
                return false;
            std::copy(std::begin(dims), std::end(dims), std::begin(w.dims));
        }
        if (makeUnsigned)
            w.numberType |= 64;
        return true;
    }
    return false;
}

statusT IgorTextHandOver::addWave(IgorTextWave wave)
{
    const int64_t points = wave.pointCount();
    if (wave.numberType == 0) {
        if (wave.text.size() != points)
            return kErrGeneral;
    } else if (wave.elementSize() == 0 || int64_t(wave.data.size()) != points * wave.elementSize()) {
        return kErrGeneral;
    }
    Item item;
    item.isWave = true;
    item.wave = std::move(wave);
    IgorWaveName legal("%s", item.wave.name.isEmpty() ? "wave0" : item.wave.name.toUtf8().constData());
    item.wave.name = QString::fromUtf8(legal.text());
    items_.push_back(std::move(item));
    return 0;
}

void IgorTextHandOver::addCommand(const QString& command)
{
    if (foldRedimension(command))
        return;
    // The image senders reshape a wave and scale its dimensions in one line
    // ("Redimension/N=(4,3) w;SetScale/P y 0,1,\"\",w;DelayUpdate"): the reshape folds into the
    // wave's block, the rest stays a command.
    if (const qsizetype semicolon = command.indexOf(QLatin1Char(';'));
        semicolon > 0 && command.startsWith(QLatin1String("Redimension")) && foldRedimension(command.left(semicolon))) {
        const QString rest = command.mid(semicolon + 1).trimmed();
        if (!rest.isEmpty())
            addCommand(rest);
        return;
    }
    // Igor Pro reads the file later, with no layout of this export open: the first AppendToLayout
    // of a hand-over that made no layout yet would stop the file there. It makes the layout, as
    // the exports themselves do when Igor Pro answers that it has none.
    static const QRegularExpression append(QStringLiteral("^AppendToLayout\\b"));
    static const QRegularExpression makes(QStringLiteral("(^|;)\\s*Layout\\b"));
    if (!madeLayout_ && command.contains(append)) {
        madeLayout_ = true;
        addCommand(QStringLiteral("Layout /C=1") + command.mid(int(qstrlen("AppendToLayout"))));
        return;
    }
    if (command.contains(makes))
        madeLayout_ = true;
    Item item;
    item.lines = igorTextCommandLines(command);
    if (!item.lines.empty())
        items_.push_back(std::move(item));
}

QString IgorTextHandOver::addPicture(const QString& name, const QByteArray& pdf)
{
    QString base = igorTextSafeFileName(name.isEmpty() ? QStringLiteral("picture") : name);
    QString fileName = base + QStringLiteral(".pdf");
    // Two pictures of one hand-over under one name: the later one gets a number.
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const Picture& p : pictures_)
            taken = taken || p.fileName == fileName;
        if (!taken)
            break;
        fileName = QStringLiteral("%1 %2.pdf").arg(base).arg(n);
    }
    pictures_.push_back({fileName, pdf});
    return fileName;
}

std::string IgorTextHandOver::text() const
{
    std::string out = "IGOR\n";
    for (const Item& item : items_) {
        if (item.isWave) {
            appendIgorTextWave(&out, item.wave);
            continue;
        }
        for (const std::string& line : item.lines) {
            out += "X ";
            out += line;
            out += '\n';
        }
    }
    return out;
}

statusT IgorTextHandOver::writeInto(const QString& folder, QString* path) const
{
    return writeFiles(folder, QString(), path);
}

statusT IgorTextHandOver::writeAt(const QString& path) const
{
    return writeFiles(QFileInfo(path).absolutePath(), path, nullptr);
}

statusT IgorTextHandOver::writeFiles(const QString& folder, const QString& exactPath, QString* path) const
{
    if (!QDir().mkpath(folder))
        return kErrGeneral;
    // Pictures first, each under a free name beside the file; commands that name a picture are
    // pointed at the file it really got.
    std::vector<QString> written;
    std::string body = text();
    auto removeWritten = [&written] {
        for (const QString& p : written)
            QFile::remove(p);
    };
    for (const Picture& p : pictures_) {
        const QString base = p.fileName.chopped(4);
        QString target;
        const statusT st = writeUniqueFile(folder, base, QStringLiteral(".pdf"), p.bytes.constData(), size_t(p.bytes.size()),
                                       &target);
        if (st != 0) {
            removeWritten();
            return st;
        }
        written.push_back(target);
        const std::string from = QStringLiteral("\"%1\"").arg(p.fileName).toStdString();
        const std::string to = QStringLiteral("\"%1\"").arg(colonPath(target)).toStdString();
        for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
            body.replace(at, from.size(), to);
    }
    QString target = exactPath;
    statusT st = 0;
    if (exactPath.isEmpty()) {
        st = writeUniqueFile(folder, igorTextSafeFileName(title_), QStringLiteral(".itx"), body.data(), body.size(), &target);
    } else {
        // Written aside and renamed over the path, so that a failure leaves what was there.
        const QString tmp = exactPath + QStringLiteral(".part");
        QFile out(tmp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(body.data(), qint64(body.size())) != qint64(body.size()) ||
            !out.flush())
            st = kErrWriteErr;
        out.close();
        if (st == 0 && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(exactPath).constData()) != 0)
            st = kErrWriteErr;
        if (st != 0)
            QFile::remove(tmp);
    }
    if (st != 0) {
        removeWritten();
        return st;
    }
    if (path)
        *path = target;
    return 0;
}

// ---- the current hand-over ----

namespace {

struct HandOverState {
    std::recursive_mutex lock;
    int depth = 0;
    std::unique_ptr<IgorTextHandOver> scoped;
    QString scopedPath;   // the outermost scope's exact file, empty when it has none
    std::unique_ptr<IgorTextHandOver> gathered;
    bool flushPosted = false;
    statusT lastStatus = 0;
    std::function<QString(const QString&)> asker;
    std::function<void(const QString&)> logger;
};

HandOverState& state()
{
    static HandOverState s;
    return s;
}

// Writes a finished hand-over into the folder (or at the exact path) and names it in the Log.
statusT writeHandOver(const IgorTextHandOver& h, QString* path, const QString& exactPath = QString())
{
    if (path)
        path->clear();
    if (h.isEmpty())
        return 0;
    QString written = exactPath;
    statusT st = 0;
    if (!exactPath.isEmpty()) {
        st = h.writeAt(exactPath);
    } else {
        QString folder;
        st = igorTextFolder(&folder);
        if (st == 0)
            st = h.writeInto(folder, &written);
    }
    std::function<void(const QString&)> logger;
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        state().lastStatus = st;
        logger = state().logger;
    }
    if (st == 0) {
        if (logger)
            logger(igorTextLogLine(written));
        if (path)
            *path = written;
    }
    return st;
}

// The hand-over the next wave or command goes to.
IgorTextHandOver& current()
{
    HandOverState& s = state();
    if (s.depth > 0)
        return *s.scoped;
    if (!s.gathered) {
        s.gathered = std::make_unique<IgorTextHandOver>(QStringLiteral("Igor export"));
        if (QCoreApplication::instance() && !s.flushPosted) {
            s.flushPosted = true;
            dispatch_async(dispatch_get_main_queue(), [] { igorTextFlush(); });
        }
    }
    return *s.gathered;
}

// Without a main loop nothing would write the gathered hand-over: it is written at once.
statusT flushUnlessLooping()
{
    if (state().depth == 0 && !QCoreApplication::instance())
        return igorTextFlush();
    return 0;
}

} // namespace

IgorHandOverScope::IgorHandOverScope(const QString& title) : IgorHandOverScope(title, QString()) {}

IgorHandOverScope::IgorHandOverScope(const QString& title, const QString& path)
{
    HandOverState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.depth++ == 0) {
        s.scoped = std::make_unique<IgorTextHandOver>(title);
        s.scopedPath = path;
    }
}

IgorHandOverScope::~IgorHandOverScope()
{
    if (open_)
        finish();
}

statusT IgorHandOverScope::finish(QString* path)
{
    if (path)
        path->clear();
    if (!open_)
        return 0;
    open_ = false;
    std::unique_ptr<IgorTextHandOver> done;
    QString exactPath;
    {
        HandOverState& s = state();
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (--s.depth > 0)
            return 0;
        done = std::move(s.scoped);
        exactPath = std::exchange(s.scopedPath, QString());
    }
    return done ? writeHandOver(*done, path, exactPath) : 0;
}

statusT igorTextCommand(const QString& command)
{
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        current().addCommand(command);
    }
    return flushUnlessLooping();
}

statusT igorTextWave(IgorTextWave wave)
{
    statusT st;
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        st = current().addWave(std::move(wave));
    }
    return st != 0 ? st : flushUnlessLooping();
}

QString igorTextPicture(const QString& name, const QByteArray& pdf)
{
    std::lock_guard<std::recursive_mutex> g(state().lock);
    return current().addPicture(name, pdf);
}

statusT igorTextFlush(QString* path)
{
    std::unique_ptr<IgorTextHandOver> done;
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        state().flushPosted = false;
        done = std::move(state().gathered);
    }
    if (path)
        path->clear();
    return done ? writeHandOver(*done, path) : 0;
}

QString igorTextDefaultFolder() { return documentsSubfolder(QStringLiteral("Qorvane Igor")); }

statusT igorTextFolder(QString* folder)
{
    std::function<QString(const QString&)> asker;
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        asker = state().asker;
    }
    return chosenHandOverFolder(QString::fromLatin1(kIgorFolderPref), igorTextDefaultFolder(), asker, folder);
}

void setIgorTextFolderAsker(std::function<QString(const QString&)> asker)
{
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().asker = std::move(asker);
}

void setIgorTextLogger(std::function<void(const QString&)> logger)
{
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().logger = std::move(logger);
}

QString igorTextLogLine(const QString& path) { return QStringLiteral("\n[to Igor Pro: '%1']").arg(path); }

statusT igorTextLastWriteStatus()
{
    std::lock_guard<std::recursive_mutex> g(state().lock);
    return state().lastStatus;
}
