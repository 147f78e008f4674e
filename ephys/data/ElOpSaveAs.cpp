#include "ephys/data/ElOpSaveAs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

ElOpSavePanel& savePanel() {
  static ElOpSavePanel panel;
  return panel;
}

QString localPath(const fileT& f) {
  fileT copy(f);
  copy.setupURL();
  return copy.url.toLocalFile();
}

}  // namespace

QString makeAutoFileName(const fileT& where, const char* extension, const QDate& today) {
  static const char kMonths[] = "123456789OND";
  const QString prefix = QString::asprintf("%1d%c%02d", today.year() % 10, kMonths[today.month() - 1], today.day());
  const QString path = localPath(where);
  const QFileInfo info(path);
  const QString folder = info.isDir() ? path : info.absolutePath();
  const QString ext = QString::fromUtf8(extension ? extension : "");
  auto candidate = [&](const QString& suffix) -> QString {
    const QString name = prefix + suffix + "." + ext;
    return QFileInfo::exists(QDir(folder).filePath(name)) ? QString() : name;
  };
  for (int i = 1; i <= 99; ++i)
    if (QString n = candidate(QString::asprintf("%02d", i)); !n.isEmpty()) return n;
  for (char c = 'a'; c <= 'z'; ++c)
    for (int d = 0; d <= 9; ++d)
      if (QString n = candidate(QString::asprintf("%c%d", c, d)); !n.isEmpty()) return n;
  return QString("");
}

namespace {

// The automatic name for a file at `file` (in Documents when it names no folder), with the
// extension given; the name of `file` itself when every name of the day is taken.
fileT autoNamedFile(const fileT& file, const char* extension, const QDate& today) {
  QString path = localPath(file);
  if (path.isEmpty() || !path.contains('/')) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    path = QDir(docs).filePath(path.isEmpty() ? QString("untitled") : path);
  }
  fileT where{QUrl::fromLocalFile(path)};
  const QString name = makeAutoFileName(where, extension, today);
  const QFileInfo info(path);
  const QString folder = info.isDir() ? path : info.absolutePath();
  fileT f{QUrl::fromLocalFile(QDir(folder).filePath(name.isEmpty() ? info.fileName() : name))};
  f.setPathExtension(extension);
  return f;
}

}  // namespace

void setAutoName(ElOp* eo, const QDate& today) {
  eo->setFile(autoNamedFile(eo->datafile, eo->defaultExtension(), today));
  eo->fpos = -1;
  eo->header_overwritable = false;
}

void setElOpSavePanel(ElOpSavePanel panel) { savePanel() = std::move(panel); }

statusT runElOpSaveAsPanel(ElOp* eo, fileT* out, bool selectPrompt, bool* compress) {
  ElOpSavePanelRequest request;
  request.prompt = selectPrompt ? "Select" : "Save";
  request.message = "Select (to append) or Input a file name";
  fileT data(eo->datafile);
  request.name = data.fileName();
  const QString path = localPath(data);
  request.directory = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
  request.allowedType = QString::fromUtf8(eo->defaultExtension() ? eo->defaultExtension() : "");
  request.compressEnabled = compress != nullptr;
  request.compress = compress ? *compress : false;
  // The button only names the file in the panel. The record stays on its own file until the
  // caller acts on a confirmed answer: moved onto a file that does not exist yet, a cancelled
  // panel left the record without its packet position and header write-back, and an append
  // looked for its packets under the new name instead of in the record's file.
  const auto autoName = [eo](const QString& folder) {
    const fileT where{QUrl::fromLocalFile(QDir(folder).filePath(eo->datafile.fileName()))};
    return autoNamedFile(where, eo->defaultExtension(), QDate::currentDate()).fileName();
  };
  ElOpSavePanelAnswer answer;
  const bool ok = savePanel() && savePanel()(request, autoName, &answer);
  if (!ok) {
    *out = eo->datafile;
    return kErrCancel;
  }
  if (compress) *compress = answer.compress;
  // Only the typed name is taken: a name with a folder part cannot lead outside the chosen folder.
  const QString name = QFileInfo(answer.fname).fileName();
  if (name.isEmpty() || name == "." || name == "..") {
    *out = eo->datafile;
    return kErrCancel;
  }
  out->setURL(QUrl::fromLocalFile(QDir(answer.directory).filePath(name)));
  if (out->isExist())
    return alertNote("", 1, "Appending the data to an existing file.") == kErrCancel ? kErrCancel : 0;
  return 0;
}

statusT saveAsWithPanel(ElOp* eo) {
  if (!eo) return kErrGeneral;
  const fileT previous(eo->datafile);
  fileT out;
  if (statusT st = runElOpSaveAsPanel(eo, &out, false, nullptr)) {
    // The panel's automatic name may have moved the record's file: put it back.
    eo->setFile(previous);
    return st;
  }
  eo->setFile(out);
  const QByteArray id = eo->fileDataID().toLatin1().left(ElOp::kDataIDLength);
  eo->setDataID(id.constData(), false);
  return 0;
}
