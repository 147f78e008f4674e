#include "scripting/tempFile.h"

#include "core/fileT.h"
#include "platform/files/privateFolder.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Transfer files keep fixed names, so they live in a folder of this user and this process
// inside the temporary folder: in a shared /tmp another user could otherwise put a link under
// that name beforehand, and two running copies (or test processes) would overwrite each
// other's files. Empty when the folder cannot be made or is not this user's own.
// The folder is this process's alone, so it goes when the process ends: without that every run
// left an empty folder behind in the temporary folder. Only an empty folder is removed; a transfer
// file still in it stays for the program it was handed to.
QString privateTempFolder()
{
    static const QString folder = [] {
        static std::string made;
        made = privateFolderIn(QFile::encodeName(QDir::tempPath()).toStdString(),
                               "qorvane-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid()));
        if (!made.empty())
            std::atexit([] { ::rmdir(made.c_str()); });
        return QFile::decodeName(QByteArray::fromStdString(made));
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
