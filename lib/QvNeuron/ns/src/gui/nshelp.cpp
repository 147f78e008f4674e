#include "lib/QvNeuron/ns/src/gui/nshelp.h"

#include "core/qvStatus.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

HelpOpener g_helpOpener = nullptr;

bool safeFile(const QFileInfo& f)
{
    const QString suffix = f.suffix().toLower();
    return f.exists() && f.isFile() && !f.isExecutable() && (suffix == QLatin1String("html") || suffix == QLatin1String("htm"));
}

} // namespace

QString helpContentsPath() { return QDir(resourcesFolder()).filePath(QStringLiteral("QvNeuron/help/index.html")); }

bool helpPageIsSafe(const QString& path)
{
    const QFileInfo named(path);
    if (!safeFile(named))
        return false;
    // A link named like a page may lead to a program or a launcher.
    const QString target = named.canonicalFilePath();
    return !target.isEmpty() && safeFile(QFileInfo(target));
}

void helpSetOpener(HelpOpener opener) { g_helpOpener = opener; }
HelpOpener helpOpener() { return g_helpOpener; }

bool openHelpContents()
{
    const QString path = helpContentsPath();
    if (!helpPageIsSafe(path)) {
        ns_println("The help page %s is missing or not a web page.", QFile::encodeName(path).constData());
        return false;
    }
    return g_helpOpener && g_helpOpener(QFileInfo(path).canonicalFilePath());
}
