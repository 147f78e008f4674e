#include "core/foundationExt.h"

#include "core/saturatingCast.h"

#include "platform/files/appleDouble.h"
#include "platform/files/macErrors.h"
#include "core/qvStatus.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <string>
#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

QByteArray cstr(const QString& s)
{
    return s.toUtf8();
}

int64_t indexOf(const QString& s, const QString& sub)
{
    return s.indexOf(sub, 0, Qt::CaseSensitive);
}

int64_t lastIndexOf(const QString& s, const QString& sub)
{
    return s.lastIndexOf(sub, -1, Qt::CaseSensitive);
}

QString substringFromIndexSafe(const QString& s, uint64_t index)
{
    if (index >= static_cast<uint64_t>(s.size()))
        return QString();
    return s.mid(static_cast<qsizetype>(index));
}

QString substringToIndexSafe(const QString& s, uint64_t index)
{
    uint64_t n = std::min<uint64_t>(index, static_cast<uint64_t>(s.size()));
    return s.left(static_cast<qsizetype>(n));
}

QString substringFrom(const QString& s, int64_t from, int64_t to)
{
    const int64_t len = s.size();
    from = std::max<int64_t>(from, 0);
    to = std::max<int64_t>(to, 0);
    int64_t start = std::min(from, len);
    int64_t end = std::min(std::max(to, start), len);
    return s.mid(start, end - start);
}

namespace {

bool readLocaleNumber(const QString& s, double* out)
{
    bool ok = false;
    const QString t = s.trimmed();
    double v = QLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) {
        *out = 0.0;
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int intVal(const QString& s)
{
    double v;
    readLocaleNumber(s, &v);
    return saturatingTrunc<int>(v);
}

int64_t integerVal(const QString& s)
{
    double v;
    readLocaleNumber(s, &v);
    return saturatingTrunc<int64_t>(v);
}

float floatVal(const QString& s)
{
    double v;
    readLocaleNumber(s, &v);
    return static_cast<float>(v);
}

double doubleVal(const QString& s)
{
    double v;
    readLocaleNumber(s, &v);
    return v;
}

namespace {

// The power of ten of the first significant digit of a decimal number ("123.4e5" gives 7,
// "0.05" gives -2): a number out of a double's range is too large when it is positive and too
// small (nearer to 0 than any double) when not.
int64_t decimalMagnitude(const char* p, const char* end)
{
    int64_t digitsBeforePoint = 0;
    int64_t zerosAfterPoint = 0;
    bool significant = false;
    bool point = false;
    for (; p < end && ((*p >= '0' && *p <= '9') || (*p == '.' && !point)); ++p) {
        if (*p == '.') {
            point = true;
        } else if (!point) {
            significant = significant || *p != '0';
            if (significant)
                ++digitsBeforePoint;
        } else if (!significant) {
            if (*p != '0')
                significant = true;
            else
                ++zerosAfterPoint;
        }
    }
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t(1) << 40);
        if (negativeExponent)
            exponent = -exponent;
    }
    const int64_t lead = digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -zerosAfterPoint - 1;
    return lead + exponent;
}

} // namespace

double leadingNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    double v = 0.0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        v = decimalMagnitude(s.data() + i, r.ptr) > 0 ? HUGE_VAL : 0.0;
    else if (r.ec != std::errc())
        v = 0.0;
    return negative ? -v : v;
}

int intVal(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return intVal(v.toString());
    bool ok = false;
    double d = v.toDouble(&ok);
    if (ok)
        return saturatingTrunc<int>(d);
    return v.toInt();
}

// ---- prefix search -----------------------------------------------------------------------

namespace {

bool hasPrefixNS(const QString& s, const QString& prefix)
{
    // The platform's prefix test never matches an empty prefix.
    return !prefix.isEmpty() && s.startsWith(prefix, Qt::CaseSensitive);
}

bool anyPrefixMatches(const QString& s, const QVariant& item)
{
    if (item.typeId() == QMetaType::QVariantList) {
        const QVariantList list = item.toList();
        for (const QVariant& e : list)
            if (anyPrefixMatches(s, e))
                return true;
        return false;
    }
    if (item.typeId() == QMetaType::QStringList) {
        const QStringList list = item.toStringList();
        for (const QString& e : list)
            if (hasPrefixNS(s, e))
                return true;
        return false;
    }
    if (item.typeId() == QMetaType::QString)
        return hasPrefixNS(s, item.toString());
    return false;
}

} // namespace

int64_t indexOfPrefixNS(const QString& s, const QString& prefix)
{
    return hasPrefixNS(s, prefix) ? 1 : 0;
}

int64_t indexOfPrefixNS(const QString& s, const QVariant& prefixes)
{
    if (prefixes.typeId() == QMetaType::QVariantList) {
        const QVariantList list = prefixes.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (anyPrefixMatches(s, list[i]))
                return i + 1;
        return 0;
    }
    if (prefixes.typeId() == QMetaType::QStringList) {
        const QStringList list = prefixes.toStringList();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (hasPrefixNS(s, list[i]))
                return i + 1;
        return 0;
    }
    if (prefixes.typeId() == QMetaType::QString)
        return indexOfPrefixNS(s, prefixes.toString());
    return 0;
}

// ---- URLs --------------------------------------------------------------------------------

namespace {

fs::path toPath(const QUrl& url)
{
    return fs::path(url.toLocalFile().toStdString());
}

QUrl toUrl(const fs::path& p)
{
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

// Resolves "." and ".." lexically, as a standardised URL does; a trailing slash is dropped.
QString cleanPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList out;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (!out.isEmpty() && out.last() != QLatin1String(".."))
                out.removeLast();
            else if (!absolute)
                out.append(p);
            continue;
        }
        out.append(p);
    }
    QString joined = out.join(QLatin1Char('/'));
    if (absolute)
        return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QUrl standardized(const QUrl& url)
{
    if (url.isLocalFile())
        return QUrl::fromLocalFile(cleanPath(url.toLocalFile()));
    QUrl u = url;
    u.setPath(cleanPath(url.path()));
    return u;
}

QUrl appendingPath(const QUrl& url, const QString& rel)
{
    QString base = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString joined = base + rel;
    if (url.isLocalFile())
        return QUrl::fromLocalFile(joined);
    QUrl u = url;
    u.setPath(joined);
    return u;
}

QUrl deletingLastComponent(const QUrl& url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString parent = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
    if (url.isLocalFile())
        return QUrl::fromLocalFile(parent);
    QUrl u = url;
    u.setPath(parent);
    return u;
}

QUrl findFileIn(const fs::path& dir, const QString& name, int level, std::set<fs::path>& visited)
{
    std::error_code ec;
    fs::path canon = fs::canonical(dir, ec);
    if (!ec) {
        // A folder reached twice through links would be searched forever.
        if (!visited.insert(canon).second)
            return QUrl();
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());

    std::vector<fs::path> folders;
    for (const fs::path& e : entries) {
        const bool match = QString::fromStdString(e.filename().string()) == name;
        if (level >= 1) {
            std::error_code dec;
            if (fs::is_directory(e, dec)) {
                folders.push_back(e);
                continue;
            }
        }
        if (match)
            return toUrl(e);
    }
    for (const fs::path& f : folders) {
        QUrl found = findFileIn(f, name, level - 1, visited);
        if (!found.isEmpty())
            return found;
    }
    return QUrl();
}

} // namespace

QStringList urlPathComponents(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    QStringList comps;
    if (path.startsWith(QLatin1Char('/')))
        comps.append(QStringLiteral("/"));
    comps.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return comps;
}

QUrl findFile(const QUrl& dir, const QString& name, int subdirLevel)
{
    if (!dir.isLocalFile() || name.isEmpty())
        return QUrl();
    std::set<fs::path> visited;
    return findFileIn(toPath(dir), name, subdirLevel, visited);
}

bool isActuallyEqual(const QUrl& a, const QUrl& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return standardized(a) == standardized(b);
}

QString relativePathTo(const QUrl& from, const QUrl& to)
{
    const QStringList A = urlPathComponents(from);
    const QStringList B = urlPathComponents(to);
    qsizetype n = 0;
    while (n < A.size() && n < B.size() && A[n] == B[n])
        ++n;
    QString rel;
    if (n == A.size()) {
        rel = QStringLiteral(".");
    } else {
        rel = QStringLiteral("..");
        for (qsizetype i = n + 1; i < A.size(); ++i)
            rel += QStringLiteral("/..");
    }
    for (qsizetype i = n; i < B.size(); ++i)
        rel += QLatin1Char('/') + B[i];
    return rel;
}

QUrl URLByAppendingRelativePath(const QUrl& base, const QString& rel)
{
    std::error_code ec;
    if (base.isLocalFile() && fs::is_directory(toPath(base), ec)) {
        if (rel.isEmpty())
            return standardized(base);
        return standardized(appendingPath(base, rel));
    }
    // A file's path relative to itself is "."; it names the file, not its folder.
    if (rel == QLatin1String("."))
        return standardized(base);
    QString rest = rel;
    if (indexOfPrefixNS(rel, QStringLiteral("../")) != 0)
        rest = rel.mid(3);
    QUrl parent = deletingLastComponent(base);
    if (rest.isEmpty())
        return standardized(parent);
    return standardized(appendingPath(parent, rest));
}

int64_t remove(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    std::error_code ec;
    PlatformError err;
    err.domain = QStringLiteral("NSCocoaErrorDomain");
    const QString name = url.fileName();
    if (path.isEmpty() || !fs::exists(fs::symlink_status(path.toStdString(), ec))) {
        err.code = fnfErr;
        err.localizedDescription =
            sprintfNS("\u201c%@\u201d couldn\u2019t be removed because it doesn\u2019t exist.", name);
        return errorMessage(err);
    }
    fs::remove_all(path.toStdString(), ec);
    if (ec) {
        err.code = macErrorFromErrno(ec.value(), MacErrContext::write);
        err.localizedDescription = sprintfNS("\u201c%@\u201d couldn\u2019t be removed: %@", name,
                                             QString::fromStdString(ec.message()));
        return errorMessage(err);
    }
    std::error_code ignored;
    fs::remove(appleDoubleCompanionPath(path.toStdString()), ignored);
    return 0;
}
