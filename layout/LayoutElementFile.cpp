#include "layout/LayoutElementFile.h"

#include "layout/LayoutController.h"
#include "layout/layoutNewFormatCodec.h"
#include "layout/layoutWebArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

fs::path layoutLocalPath(const QUrl& u) { return fs::path(u.toLocalFile().toStdString()); }

bool layoutIsFolder(const QUrl& u) {
  std::error_code ec;
  return u.isLocalFile() && fs::is_directory(layoutLocalPath(u), ec);
}

namespace {

QByteArray readFile(const QUrl& u) {
  QFile f(u.toLocalFile());
  if (!u.isLocalFile() || !f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// True when the bytes are a picture: by the drawing layer when it is installed, else by the
// signature of the formats pictures are kept in.
bool readsAsPicture(const QByteArray& data, vec2<double>* size) {
  if (data.isEmpty()) return false;
  if (layoutPlatformHooks().pictureSize) return layoutPlatformHooks().pictureSize(data, size);
  return !layoutPictureKind(data).isEmpty();
}

bool isWebURL(const QUrl& u) {
  const QString ext = QFileInfo(u.path()).suffix();
  const QString scheme = u.scheme();
  return ext.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
         ext.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

}  // namespace

LayoutElementFile::LayoutElementFile(LayoutController* layout) : LayoutElementImage(layout) {}

LayoutElementFile::LayoutElementFile(LayoutController* layout, const LayoutPicture& image, const vec2<double>* loc,
                                     const char* pageTitle, bool autoPositionElement, const QUrl& url, int64_t fpos,
                                     const QString& dataID, bool asJpeg)
    : LayoutElementImage(layout, image, loc, pageTitle, autoPositionElement, url, fpos, dataID), storeAsJpeg_(asJpeg) {
  storeInFilePackage();
}

LayoutElementFile::~LayoutElementFile() {
  if (!deleteFileOnDeallocFlag_ || !fileInPackage__.isLocalFile()) return;
  // Only a file of an unsaved layout's temporary folder goes with its element. A saved package
  // still names the file in its "parameters" until the next save, which cleans the package
  // itself; deleting it here would break the saved document when its window closes unsaved.
  // And only while the layout still holds that folder: a removed element can outlive its
  // layout (an undo step, a test's reference), and by then the folder's number may have been
  // taken by another document, whose file of the same name this would delete.
  if (tempFolderClaim_.expired()) return;
  std::error_code ec;
  const fs::path file = layoutLocalPath(fileInPackage__);
  const fs::path folder = file.parent_path();
  if (folder.parent_path() == fs::temp_directory_path(ec) &&
      folder.filename().string().rfind("qvrn layout temp folder", 0) == 0)
    fs::remove(file, ec);
}


bool LayoutElementFile::handleDoubleClick() {
  if (url_.isLocalFile() && !isWebURL(url_)) {
    const QUrl found = findReferencedFile(url_);
    if (!found.isEmpty() && OpenReferencedFile(found, fpos_, additionalData()) == 0) return true;
    const QUrl own = urlInFilePackage();
    if (!own.isEmpty()) OpenReferencedFile(own, 0, QVariantMap());
    return true;
  }
  if (url_.isLocalFile()) {
    OpenReferencedFile(url_, 0, QVariantMap());  // a saved page: the desktop's browser shows it
    return true;
  }
  if (!url_.isEmpty()) {
    openLayoutWebPage(url_);
    return true;
  }
  const QUrl own = urlInFilePackage();
  if (!own.isEmpty()) OpenReferencedFile(own, 0, QVariantMap());
  return true;
}

bool LayoutElementFile::isAlias() const { return wrapArchive_.isEmpty() && filenameInPackage_.isEmpty(); }

bool LayoutElementFile::isWebarchive() const { return QFileInfo(filenameInPackage_).suffix() == QLatin1String("webarchive"); }

bool LayoutElementFile::isNSImageFile() {
  const QUrl u = urlInFilePackage();
  return !u.isEmpty() && QFileInfo(u.path()).suffix() == QLatin1String("nsimage");
}

QUrl LayoutElementFile::packageFolder() {
  if (!layout_) return QUrl();
  if (layoutIsFolder(layout_->url())) return layout_->url();
  if (!layout_->tempFolder().isEmpty()) return layout_->tempFolder();
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return QUrl();
  for (int n = 0; n < 100000; ++n) {
    const fs::path candidate = tmp / QStringLiteral("qvrn layout temp folder %1").arg(n).toStdString();
    if (fs::exists(candidate, ec)) continue;
    // The folder is claimed by creating it: another copy of the program (or another user) may
    // have taken the same number since the check, and then the next number is tried.
    if (!fs::create_directory(candidate, ec)) {
      if (ec) return QUrl();
      continue;
    }
    const QUrl u = QUrl::fromLocalFile(QString::fromStdString(candidate.string()));
    layout_->setTempFolder(u);
    return u;
  }
  return QUrl();
}

bool isPlainPackageFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QUrl LayoutElementFile::urlInFilePackage() {
  if (filenameInPackage_.isNull()) return QUrl();
  // A stored name is only ever a name inside the package folder: one naming a path ("../x",
  // "a/b") would let writes and removals reach outside the package, so it names no file.
  if (!filenameInPackage_.isEmpty() && !isPlainPackageFileName(filenameInPackage_)) {
    fileInPackage__ = QUrl();
    return QUrl();
  }
  const QUrl folder = packageFolder();
  if (folder.isEmpty()) return QUrl();
  tempFolderClaim_ = layout_ && !layout_->tempFolder().isEmpty() && folder == layout_->tempFolder()
                         ? layout_->tempFolderClaim()
                         : std::weak_ptr<const void>();
  fileInPackage__ = filenameInPackage_.isEmpty()
                        ? folder
                        : QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(filenameInPackage_));
  return fileInPackage__;
}

QUrl LayoutElementFile::adjustUrlInFilePackage(const QString& given) {
  // Only the last component of a name that came with a file (a wrapper's, a pasted URL's).
  QString filename = given.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
  filename.remove(QChar(0));
  if (!isPlainPackageFileName(filename)) filename = QStringLiteral("file");
  const QUrl folder = packageFolder();
  originalFilename_ = filename;
  filenameInPackage_ = filename;
  const QFileInfo info(filename);
  const QString base = info.completeBaseName();
  const QString ext = info.suffix();
  QStringList entries;
  if (folder.isLocalFile()) entries = QDir(folder.toLocalFile()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  int counter = 0;
  // Walk the listing; every clash raises the number and starts the walk again, so the name
  // chosen matches no entry ("data 1.txt", "notes 1").
  for (bool clash = true; clash;) {
    clash = false;
    for (const QString& e : entries) {
      if (e == filenameInPackage_) {
        ++counter;
        filenameInPackage_ = ext.isEmpty() ? QStringLiteral("%1 %2").arg(filename).arg(counter)
                                           : QStringLiteral("%1 %2.%3").arg(base).arg(counter).arg(ext);
        clash = true;
        break;
      }
    }
  }
  return urlInFilePackage();
}

statusT LayoutElementFile::putDataToFilePackage(const QByteArray& data, const QString& filename) {
  if (data.isEmpty()) return 256;
  const QUrl target = adjustUrlInFilePackage(filename);
  if (!target.isLocalFile()) return 256;
  std::error_code ec;
  if (fs::exists(layoutLocalPath(target), ec) && !fs::remove_all(layoutLocalPath(target), ec))
    errorMessageText(QString::fromStdString(ec.message()));
  QFile f(target.toLocalFile());
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 256;
  f.close();
  testHoldingImage(target);
  return 0;
}

statusT LayoutElementFile::putFileToFilePackage(const QUrl& url) {
  if (url.isEmpty() || !url.isLocalFile()) return 256;
  testHoldingImage(url);
  const QUrl target = adjustUrlInFilePackage(QFileInfo(url.toLocalFile()).fileName());
  if (!target.isLocalFile()) return 256;
  std::error_code ec;
  fs::copy(layoutLocalPath(url), layoutLocalPath(target), fs::copy_options::recursive, ec);
  if (ec) return ec.value() == ENOENT ? -43 : 256;
  return 0;
}

void LayoutElementFile::testHoldingImage(const QUrl& url) {
  fileHoldsImage_ = readsAsPicture(readFile(url), nullptr);
  if (fileHoldsImage_) {
    image_ = LayoutPicture();
    imageArchive_.clear();
  }
}

LayoutPicture LayoutElementFile::loadImageIfNecessary() {
  if (!image_.isNull()) return image_;
  if (filenameInPackage_.isEmpty()) return LayoutPicture();
  const QUrl u = urlInFilePackage();
  const QByteArray bytes = readFile(u);
  LayoutPicture p;
  if (isNSImageFile()) return layoutPictureFromArchiveObject(layoutUnarchive(bytes));
  vec2<double> size;
  if (!readsAsPicture(bytes, &size)) return LayoutPicture();
  p.data = bytes;
  p.size = size;
  return p;
}

void LayoutElementFile::storeInFilePackage() {
  const LayoutPicture picture = loadImageIfNecessary();
  if (picture.isNull()) return;
  QByteArray data;
  QString name;
  const LayoutPlatformHooks& hooks = layoutPlatformHooks();
  if (storeAsJpeg_) {
    data = picture.kind() == QLatin1String("jpeg") ? picture.data
                                                    : (hooks.jpegData ? hooks.jpegData(picture, 0.7) : QByteArray());
    name = QStringLiteral("image.jpeg");
  } else {
    data = picture.kind() == QLatin1String("pdf") ? picture.data
                                                   : (hooks.pdfData ? hooks.pdfData(picture) : QByteArray());
    name = QStringLiteral("image.pdf");
  }
  if (data.isEmpty()) {
    // Without the drawing layer's converter the picture is kept in its own format.
    data = picture.data;
    name = QStringLiteral("image.") + picture.extension();
  }
  const QUrl target = adjustUrlInFilePackage(name);
  QFile f(target.toLocalFile());
  if (!target.isLocalFile() || !f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
    // The picture stays in memory (and in the record) when its file could not be written.
    filenameInPackage_.clear();
    originalFilename_.clear();
    return;
  }
  f.close();
  image_ = LayoutPicture();
  imageArchive_.clear();
  fileHoldsImage_ = true;
}

void LayoutElementFile::putFile(const QUrl& url, bool asAlias, const std::function<void(bool ok)>& done) {
  url_ = url;
  wrapArchive_.clear();
  filenameInPackage_ = QString();
  originalFilename_ = QString();
  if (isWebURL(url)) {
    // The page loads in the web engine; the element lives on in the loading until it is ready.
    const auto& load = layoutWebHooks().loadWebArchive;
    std::shared_ptr<LayoutElementFile> self = std::dynamic_pointer_cast<LayoutElementFile>(weak_from_this().lock());
    if (!load || !self) {
      if (done) done(false);
      return;
    }
    loadingWebPage_ = true;
    load(url, layout_, [self, asAlias, done](const QByteArray& archive, const LayoutPicture& snapshot) {
      self->loadingWebPage_ = false;
      if (archive.isEmpty()) {
        if (done) done(false);
        return;
      }
      if (!asAlias) self->putDataToFilePackage(archive, webArchiveFileNameForURL(self->url_));
      self->image_ = snapshot;
      self->finishPutFile(done);
    });
    return;
  }
  if (QFileInfo(url.path()).suffix() == QLatin1String("webarchive")) {
    putFileToFilePackage(url);
    destRect_ = rectT<double>(destRect_.o.x, destRect_.o.y, 200, 300);
    if (done) done(true);
    return;
  }
  if (!asAlias) putFileToFilePackage(url);
  finishPutFile(done);
}

void LayoutElementFile::finishPutFile(const std::function<void(bool ok)>& done) {
  if (image_.isNull()) {
    vec2<double> size;
    const QByteArray bytes = readFile(url_);
    if (readsAsPicture(bytes, &size)) {
      image_.data = bytes;
      image_.size = size;
    }
  }
  if (!image_.isNull()) {
    const double longer = std::max(image_.size.x, image_.size.y);
    if (longer > 400) {
      image_.size.x *= 400 / longer;
      image_.size.y *= 400 / longer;
    }
  } else {
    const QString name = QFileInfo(url_.path()).fileName();
    vec2<double> m(7.0 * name.size(), 14.0);
    if (layoutPlatformHooks().measureText) m = layoutPlatformHooks().measureText(name, 12.0, isAlias());
    destRect_ = rectT<double>(destRect_.o.x, destRect_.o.y, m.x + 36, std::max(16.0, m.y) + 2);
  }
  if (done) done(true);
}

void LayoutElementFile::releaseReconstructableImage() {
  if (!filenameInPackage_.isEmpty() && fileHoldsImage_) image_ = LayoutPicture();
}

void LayoutElementFile::saveWillStart() {
  if (!isNSImageFile()) return;
  const LayoutPicture picture = loadImageIfNecessary();
  if (picture.isNull()) return;
  const LayoutPlatformHooks& hooks = layoutPlatformHooks();
  QByteArray data = storeAsJpeg_ ? (hooks.jpegData ? hooks.jpegData(picture, 0.7) : QByteArray())
                                 : (hooks.pdfData ? hooks.pdfData(picture) : QByteArray());
  QString ext = storeAsJpeg_ ? QStringLiteral("jpeg") : QStringLiteral("pdf");
  if (data.isEmpty()) {
    if (picture.kind().isEmpty()) return;  // nothing this platform can store it as
    data = picture.data;
    ext = picture.extension();
  }
  const QString name = QFileInfo(urlInFilePackage().toLocalFile()).completeBaseName() + QLatin1Char('.') + ext;
  const QUrl target = adjustUrlInFilePackage(name);
  QFile f(target.toLocalFile());
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

bool LayoutElementFile::keepShapeInDrag() const {
  if (QFileInfo(filenameInPackage_).suffix() == QLatin1String("nsimage")) return true;
  if (image_.isNull() && !fileHoldsImage_) return false;
  return !isWebarchive();
}

statusT LayoutElementFile::exportToFile(const QUrl& url) {
  if (isNSImageFile()) {
    const LayoutPicture p = loadImageIfNecessary();
    QByteArray pdf = p.kind() == QLatin1String("pdf") ? p.data
                                                       : (layoutPlatformHooks().pdfData ? layoutPlatformHooks().pdfData(p) : QByteArray());
    QFile f(url.toLocalFile());
    if (pdf.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return 256;
    return 0;
  }
  const QUrl source = urlInFilePackage();
  if (!source.isLocalFile() || !url.isLocalFile()) return 256;
  std::error_code ec;
  fs::copy(layoutLocalPath(source), layoutLocalPath(url), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return ec.value() == ENOENT ? -43 : 256;
  return 0;
}

QString LayoutElementFile::defaultExportPathExtension() const {
  if (QFileInfo(filenameInPackage_).suffix() == QLatin1String("nsimage")) return QStringLiteral("pdf");
  const QString ext = QFileInfo(originalFilename_).suffix();
  return ext.isEmpty() ? LayoutElement::defaultExportPathExtension() : ext;
}

QString LayoutElementFile::textForPlacard() const {
  if (dataID_.isEmpty()) return originalFilename_;
  return LayoutElementImage::textForPlacard();
}

void LayoutElementFile::flattenRest(FlattenData& out) {
  if (fileHoldsImage_) {
    image_ = LayoutPicture();
    imageArchive_.clear();
  }
  LayoutElementImage::flattenRest(out);
  out.addFloat32(kClassVersion);
  out.addObject(originalFilename_.isEmpty() ? QVariant() : QVariant(originalFilename_), false);
  out.addObject(filenameInPackage_.isNull() ? QVariant() : QVariant(filenameInPackage_), false);
  out.addInt32(fileHoldsImage_ ? 1 : 0);
}

statusT LayoutElementFile::deflattenRest(LayoutRecordCursor& cursor, QString* textSink) {
  const statusT st = LayoutElementImage::deflattenRest(cursor, textSink);
  imageArchive_.clear();
  if (st != 0) return st;
  const double v = double(cursor.readFloat32());
  if (v > 1.9) {
    const QVariant name = deflatNS(cursor, false);
    originalFilename_ = name.typeId() == QMetaType::QString ? name.toString() : QString();
    const QVariant pkg = deflatNS(cursor, false);
    filenameInPackage_ = pkg.typeId() == QMetaType::QString ? pkg.toString() : QString();
    if (v > 2.0) fileHoldsImage_ = cursor.readInt32() != 0;
    return 0;
  }
  compressionType_ = cursor.readInt32();
  const int32_t n = cursor.readInt32();
  if (n > 0) {
    // The n bytes are a keyed archive whose object is the wrap-archive data; nothing when the
    // count ran past the record or the archive holds no data.
    const QByteArray raw = cursor.readBytesRaw(size_t(n));
    const QVariant data = cursor.overrun() ? QVariant() : layoutUnarchive(QByteArray(raw.constData(), raw.size()));
    if (data.typeId() == QMetaType::QByteArray) wrapArchive_ = data.toByteArray();
  }
  if (!textSink && !wrapArchive_.isEmpty() && !cursor.overrun()) {
    if (putWrapperArchiveToFilePackage(wrapArchive_) == 0) wrapArchive_.clear();
  }
  return 0;
}

statusT LayoutElementFile::putWrapperArchiveToFilePackage(const QByteArray& stored) {
  QByteArray archive = stored;
  if (compressionType_ == 1) {
    // int64 length, then the coded words.
    LayoutRecordCursor c(stored.constData(), size_t(stored.size()));
    const int64_t L = c.readInt64();
    // As for compressed archive items: every code tree but a one-leaf one spends a bit on each
    // 16-bit value, so a length beyond 16 values a word is damage, not an archive.
    if (L <= 0 || L > (int64_t(1) << 31) || c.overrun() || uint64_t(L) > 16 * uint64_t(c.remaining()) + 2)
      return 256;
    const size_t even = size_t(L + (L & 1));
    std::vector<uint16_t> words(c.remaining() / 2);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint8_t* p = c.pos() + 2 * i;
      words[i] = uint16_t(p[0] | (p[1] << 8));
    }
    archive.resize(qsizetype(even));
    if (layoutfmt::decodeNewFormatBlock(words.data(), words.size() * 2, even,
                                        reinterpret_cast<uint8_t*>(archive.data())) != 0)
      return 256;
    archive.truncate(qsizetype(L));
  }
  // A file wrapper's archive: its preferred name and its contents are the members it holds.
  const QVariant wrapper = layoutUnarchive(archive);
  if (wrapper.typeId() != QMetaType::QVariantMap) return 256;
  const QVariantMap m = wrapper.toMap();
  QString name;
  QByteArray contents;
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (it.key().contains(QLatin1String("Filename"), Qt::CaseInsensitive) && it.value().typeId() == QMetaType::QString &&
        name.isEmpty())
      name = it.value().toString();
    if (it.value().typeId() == QMetaType::QByteArray && contents.isEmpty()) contents = it.value().toByteArray();
  }
  if (name.isEmpty() || contents.isEmpty()) return 256;
  return putDataToFilePackage(contents, QFileInfo(name).fileName());
}

statusT LayoutElementFile::deflattenRestForLayoutElementImage(LayoutRecordCursor& cursor, QString* textSink) {
  const statusT st = LayoutElementImage::deflattenRest(cursor, textSink);
  imageArchive_.clear();
  if (st == 0 && !image_.isNull() && !textSink) storeInFilePackage();
  return st;
}

void LayoutElementFile::flattenMoreForPasteboard(FlattenData& out) {
  const QUrl u = urlInFilePackage();
  out.addObject(u.isEmpty() ? QVariant() : QVariant(u), false);
}

statusT LayoutElementFile::deflatMoreForPasteboard(LayoutRecordCursor& cursor) {
  const QVariant v = deflatNS(cursor, false);
  const QUrl u = v.toUrl();
  std::error_code ec;
  if (u.isLocalFile() && fs::exists(layoutLocalPath(u), ec)) {
    const QUrl keptUrl = url_;
    const vec2<double> keptSize = destRect_.s;
    putFile(u, false, [this, keptUrl, keptSize](bool) {
      url_ = keptUrl;
      destRect_ = rectT<double>(destRect_.o, keptSize);
    });
  }
  return 0;
}

void LayoutElementFile::collectPackageFileNames(QStringList* names) const {
  if (!filenameInPackage_.isEmpty()) names->append(filenameInPackage_);
}
