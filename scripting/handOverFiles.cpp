#include "scripting/handOverFiles.h"

#include "core/pref.h"
#include "platform/files/tempBeside.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

statusT statusOfErrno(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return kErrDiskFull;
    if (err == EACCES || err == EPERM || err == EROFS)
        return kErrAccessDenied;
    return kErrWriteErr;
}

// Renames `tmp` to `target` unless a file stands there: 0, EEXIST, or another errno. `tmp` is
// left in place on failure.
int renameNoReplace(const std::string& tmp, const std::string& target)
{
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    // File systems without the no-replace rename: a hard link refuses an existing name too.
    if (::link(tmp.c_str(), target.c_str()) != 0)
        return errno;
    ::unlink(tmp.c_str());
    return 0;
}

QString candidate(const QString& folder, const QString& base, const QString& suffix, int n)
{
    return QDir(folder).filePath(n == 1 ? base + suffix : QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix));
}

constexpr int kMaxNumbered = 10000;

} // namespace

QString newFileBeside(const QString& target)
{
    std::string tmp;
    const int fd = openTempBeside(QFile::encodeName(target).toStdString(), &tmp, true);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(QByteArray::fromStdString(tmp));
}

statusT renameToUniqueFile(const QString& from, const QString& folder, const QString& base, const QString& suffix,
                           QString* written)
{
    const std::string tmp = QFile::encodeName(from).toStdString();
    for (int n = 1; n < kMaxNumbered; ++n) {
        const QString target = candidate(folder, base, suffix, n);
        const int err = renameNoReplace(tmp, QFile::encodeName(target).toStdString());
        if (err == 0) {
            *written = target;
            return 0;
        }
        if (err != EEXIST) {
            ::unlink(tmp.c_str());
            return statusOfErrno(err);
        }
    }
    ::unlink(tmp.c_str());
    return kErrGeneral;
}

statusT writeUniqueFile(const QString& folder, const QString& base, const QString& suffix, const char* bytes,
                        size_t size, QString* written)
{
    std::string tmp;
    const int fd = openTempBeside(QFile::encodeName(candidate(folder, base, suffix, 1)).toStdString(), &tmp, true);
    if (fd < 0)
        return statusOfErrno(errno);
    size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return statusOfErrno(err);
    }
    return renameToUniqueFile(QFile::decodeName(QByteArray::fromStdString(tmp)), folder, base, suffix, written);
}

QString documentsSubfolder(const QString& name)
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir(docs).filePath(name);
}

statusT chosenHandOverFolder(const QString& prefKey, const QString& defaultFolder,
                             const std::function<QString(const QString&)>& asker, QString* folder)
{
    Pref pref(prefKey);
    QString chosen = pref.value().toString();
    if (chosen.isEmpty()) {
        chosen = asker ? asker(defaultFolder) : defaultFolder;
        if (chosen.isEmpty())
            return kErrCancel;
        chosen = QDir(chosen).absolutePath();
        pref.setValue(chosen);
    }
    if (!QDir().mkpath(chosen))
        return kErrGeneral;
    *folder = chosen;
    return 0;
}
