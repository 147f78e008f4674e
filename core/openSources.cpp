#include "core/openSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>

#include <sys/stat.h>

namespace {

struct OpenSourceRegistry {
    std::mutex lock;
    int next = 1;
    std::map<int, std::function<QStringList()>> providers;
};

OpenSourceRegistry& openSourceRegistry()
{
    static OpenSourceRegistry r;
    return r;
}

bool statOfPath(const QString& path, struct stat* out)
{
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), out) == 0;
}

} // namespace

OpenSourceT::OpenSourceT(std::function<QStringList()> paths)
{
    OpenSourceRegistry& r = openSourceRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    id_ = r.next++;
    r.providers.emplace(id_, std::move(paths));
}

OpenSourceT::~OpenSourceT()
{
    OpenSourceRegistry& r = openSourceRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.providers.erase(id_);
}

bool isOpenSource(const QString& path)
{
    struct stat target {};
    if (!statOfPath(path, &target))
        return false;
    // Asked under the lock: a window that closes meanwhile waits, so no answer comes from a
    // window that is gone.
    OpenSourceRegistry& r = openSourceRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const auto& [id, provider] : r.providers) {
        if (!provider)
            continue;
        for (const QString& source : provider()) {
            struct stat s {};
            if (statOfPath(source, &s) && s.st_dev == target.st_dev && s.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

statusT refuseOpenSource(const QString& target)
{
    if (!isOpenSource(target))
        return 0;
    return errorMessage("\"%@\" is the file a window was read from: an export never replaces it. Choose another name.",
                        QFileInfo(target).fileName());
}

QString exportBaseName(const QString& name)
{
    // Only a short run of letters and digits after the last dot is an extension: "Plot 1.5 s"
    // keeps its name whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 5)
        return name;
    bool letter = false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return name;
        letter = letter || c.isLetter();
    }
    return letter ? name.left(dot) : name;
}

QString exportFileNameOf(const QString& name)
{
    QString n = name;
    return n.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString exportNameOfTitle(const QString& title, const QString& extension)
{
    const QString base = exportBaseName(exportFileNameOf(title));
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

QString exportNameBeside(const QString& source, const QString& extension)
{
    const QFileInfo info(source);
    const QDir folder = info.absoluteDir();
    const QString base = exportBaseName(info.fileName());
    const QString dotExt = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString name = folder.filePath(base + dotExt);
    for (int n = 1; isOpenSource(name) && n < 1000; ++n)
        name = folder.filePath(base + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n)) + dotExt);
    return name;
}
