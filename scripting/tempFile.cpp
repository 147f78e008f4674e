#include "tempFile.h"

#include "fileT.h"

#include <QDir>
#include <QUrl>

statusT setupTempFile(const char* name, fileT* file) {
  const QString folder = QDir::tempPath();
  const QString path = name && *name ? QDir(folder).filePath(QString::fromUtf8(name)) : folder;
  file->reset();
  file->setURL(QUrl::fromLocalFile(path));
  return 0;
}
