#include "tempFile.h"

#include "fileT.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Transfer files keep fixed names, so they live in a folder of this user and this process
// inside the temporary folder: in a shared /tmp another user could otherwise put a link under
// that name beforehand, and two running copies (or test processes) would overwrite each
// other's files. Empty when the folder cannot be made or is not this user's own.
QString privateTempFolder()
{
    static const QString folder = [] {
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("qorvane-%1-%2").arg(::getuid()).arg(::getpid()));
        const QByteArray p = QFile::encodeName(path);
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return QString();
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return QString();
        return path;
    }();
    return folder;
}

} // namespace

statusT setupTempFile(const char* name, fileT* file) {
  const QString folder = privateTempFolder();
  file->reset();
  if (folder.isEmpty())
    return 256;
  const QString path = name && *name ? QDir(folder).filePath(QString::fromUtf8(name)) : folder;
  file->setURL(QUrl::fromLocalFile(path));
  return 0;
}
