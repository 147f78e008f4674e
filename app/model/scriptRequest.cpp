#include "app/model/scriptRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

void setError(ScriptRequest* r, const QString& name, const QString& text)
{
    r->errorName = name;
    r->errorText = text;
}

int64_t listOf(const QString& kind)
{
    return kind == QLatin1String("images") ? kScriptImages : kind == QLatin1String("ads") ? kScriptAds : kScriptDocuments;
}

const char* const kTiffFormatNames[] = {"gray 8", "index 8", "gray 16", "color 8", "color 16", "gray 32 float"};

// The stored forms of "tiffFormat"; anything else lets the writer choose (0).
int tiffFormatCode(const QString& name)
{
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kTiffFormatNames[i]))
            return i + 1;
    return 0;
}

// "export" (file type, file[, options]): the file, when given, must be an absolute path.
void readExport(ScriptRequest* r, const QString& path, const QList<QVariant>& args)
{
    const bool withOptions = args.size() == 3 && args[2].metaType() == QMetaType::fromType<QVariantMap>();
    if (args.size() != 2 && !withOptions) {
        setError(r, kInvalidArgs, QStringLiteral("export takes a file type, a file and options"));
        return;
    }
    r->exportType = args[0].toString();
    r->exportFile = args[1].toString();
    if (!r->exportFile.isEmpty() && !QDir::isAbsolutePath(r->exportFile)) {
        setError(r, kInvalidArgs, QStringLiteral("The file must be an absolute path."));
        return;
    }
    if (withOptions) {
        const QVariantMap options = args[2].toMap();
        r->tiffFormat = tiffFormatCode(options.value(QStringLiteral("tiffFormat")).toString());
        r->separatedSegment = options.value(QStringLiteral("separatedSegment")).toBool();
        r->combinedSegments = options.value(QStringLiteral("combinedSegments")).toBool();
        const float speed = options.value(QStringLiteral("speed")).toFloat();
        r->speed = speed > 0 ? speed : 1.0f;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    r->list = listOf(parts.value(0));
    bool ok = false;
    r->index = parts.size() == 2 ? parts[1].toLongLong(&ok) : -1;
    if (!ok || r->index < 0)
        setNoSuchObject(r, scriptElementNoun(r->list));
}

} // namespace

const char* scriptElementNoun(int64_t list)
{
    return list == kScriptImages ? "image" : list == kScriptAds ? "A/D window" : "document";
}

void setNoSuchObject(ScriptRequest* r, const char* what)
{
    r->index = -1;
    setError(r, QStringLiteral("org.qorvane.Qorvane.Error.NoSuchObject"), QStringLiteral("-1728 No such %1.").arg(QLatin1String(what)));
}

ScriptRequest readScriptRequest(const QString& path, const QString& method, const QList<QVariant>& args)
{
    ScriptRequest r;
    r.method = method;
    r.value = args.isEmpty() ? 0 : args.front().toInt();
    if (method == QLatin1String("export")) {
        readExport(&r, path, args);
        return r;
    }
    if (path == QLatin1String("/")) {
        if (method != QLatin1String("documents") && method != QLatin1String("images") && method != QLatin1String("ads") &&
            method != QLatin1String("print"))
            setError(&r, kUnknownMethod, method);
        return r;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool ok = false;
    r.index = parts.size() == 2 || parts.size() == 4 ? parts[1].toLongLong(&ok) : -1;
    r.list = listOf(parts.value(0));
    if (parts.size() == 4) {
        if (r.list != kScriptImages || parts[2] != QLatin1String("plots"))
            ok = false;
        r.plot = parts[3];
    }
    if (!ok || r.index < 0)
        setNoSuchObject(&r, scriptElementNoun(r.list));
    return r;
}

QString scriptPathElementOf(const QString& name)
{
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString scriptExportBase(const QString& file, const QString& dataFile, const QString& desktop, const QString& plotName)
{
    if (!file.isEmpty()) {
        const QFileInfo info(QDir::cleanPath(file));
        return QDir(info.absolutePath()).filePath(info.completeBaseName());
    }
    if (!dataFile.isEmpty()) {
        const QFileInfo info(dataFile);
        const QString base = QDir(info.absolutePath()).filePath(info.completeBaseName());
        return plotName.isEmpty() ? base : base + QLatin1Char('.') + plotName;
    }
    return QDir(desktop).filePath(QStringLiteral("qvrn output"));
}

QString scriptTiffFormatName(int code)
{
    return code >= 1 && code <= 6 ? QString::fromLatin1(kTiffFormatNames[code - 1]) : QString();
}

int scriptTiffType(int pixelType, int channels, int dispMode)
{
    // Three channels shown as RGB are an RGB picture of the stored width; anything else keeps
    // its channels apart, as stored.
    constexpr int kRgbDisplay = 8;
    if (channels == 3 && dispMode == kRgbDisplay) {
        if (pixelType == 1 || pixelType == 7)
            return 4;
        if (pixelType >= 2 && pixelType <= 5)
            return 5;
    }
    return 0;
}
