#include "layout/LayoutElementImage.h"

#include "layout/LayoutController.h"
#include "layout/layoutServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>

LayoutElementImage::LayoutElementImage(LayoutController* layout) : LayoutElement(layout) {}

LayoutElementImage::LayoutElementImage(LayoutController* layout, const LayoutPicture& image, const vec2<double>* loc,
                                       const char* pageTitle, bool autoPositionElement, const QUrl& url,
                                       int64_t fpos, const QString& dataID)
    : LayoutElement(layout), image_(image), url_(url), fpos_(fpos), dataID_(dataID) {
  placeAtCreation(loc, pageTitle);
  autoPosition_ = autoPositionElement;
}

LayoutElementImage::~LayoutElementImage() = default;

void LayoutElementImage::placeAtCreation(const vec2<double>* loc, const char* pageTitle) {
  if (loc || !layout_) {
    const vec2<double> o = loc ? *loc : vec2<double>(0, 0);
    setDestRect(rectT<double>(o.x, o.y, image_.size.x * 0.37, image_.size.y * 0.37));
  } else {
    setDestRect(layout_->calcAutomaticPosWithSize(image_.size, pageTitle));
  }
}

QString LayoutElementImage::filename() const {
  if (url_.isEmpty()) return QString();
  // A folder or package is stored with a closing '/': its name is the component before it.
  QString path = url_.path();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return QFileInfo(path).fileName();
}

void LayoutElementImage::setWithPict(const QByteArray& pict, double size) {
  if (size <= 0) return;
  LayoutPicture p;
  p.data = pict.left(qsizetype(size));
  // The picture frame of a PICT: bytes 2-9 after the length word hold top, left, bottom, right
  // (big-endian) in points.
  if (p.data.size() >= 10) {
    auto be16 = [&](int i) { return int16_t((uint8_t(p.data[i]) << 8) | uint8_t(p.data[i + 1])); };
    p.size = vec2<double>(std::abs(be16(8) - be16(4)), std::abs(be16(6) - be16(2)));
  }
  if (layoutPlatformHooks().pictureSize) {
    vec2<double> s;
    if (layoutPlatformHooks().pictureSize(p.data, &s)) p.size = s;
  }
  image_ = p;
}

QString LayoutElementImage::textForPlacard() const {
  if (url_.isEmpty()) return QString();
  if (!dataID_.isEmpty()) return QStringLiteral("%1 [%2]").arg(filename(), dataID_);
  return filename();
}

QUrl LayoutElementImage::findReferencedFile(const QUrl& url) {
  if (!url.isLocalFile()) return QUrl();
  const QFileInfo info(url.toLocalFile());
  if (info.fileName().isEmpty()) return QUrl();
  if (info.isFile()) return url;
  const QDir folder = info.absoluteDir();
  for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QFileInfo candidate(folder.filePath(sub + QLatin1Char('/') + info.fileName()));
    if (candidate.isFile()) return QUrl::fromLocalFile(candidate.absoluteFilePath());
  }
  return QUrl();
}

bool LayoutElementImage::handleDoubleClick() {
  if (url_.isEmpty()) return false;
  const QUrl found = findReferencedFile(url_);
  if (found.isEmpty()) return false;
  // The options carry what the source window needs to come back as it was (a 3-D view's state).
  OpenReferencedFile(found, fpos_, additionalData());
  return true;
}

void LayoutElementImage::flattenRest(FlattenData& out) {
  out.addFloat32(kClassVersion);
  if (!imageArchive_.isEmpty()) {
    out.add(imageArchive_);
  } else {
    const uint32_t before = out.payloadLength();
    out.addObject(image_.isNull() ? QVariant() : layoutPictureToArchiveObject(image_), true);
    if (!image_.isNull() && !out.failed())
      imageArchive_ = QByteArray(reinterpret_cast<const char*>(out.bytes() + FlattenData::kHeaderSize + before),
                                 qsizetype(out.payloadLength() - before));
  }
  out.addObject(url_.isEmpty() ? QVariant() : QVariant(url_), false);
  out.addInt64(fpos_);
  out.addObject(dataID_.isNull() ? QVariant() : QVariant(dataID_), false);
  // No bookmarks on this platform: the item is written empty and ignored on reading.
  out.addObject(QVariant(), false);
  QString rel;
  if (layout_ && !url_.isEmpty()) rel = layoutRelativePath(layout_->url(), url_);
  out.addObject(rel.isEmpty() ? QVariant() : QVariant(rel), false);
}

statusT LayoutElementImage::deflattenRest(LayoutRecordCursor& cursor, QString* textSink) {
  image_ = LayoutPicture();
  imageArchive_.clear();
  url_.clear();
  dataID_.clear();
  relativePath_.clear();
  fpos_ = 0;
  const float V = cursor.readFloat32();
  const double v = double(V);
  if (textSink) {
    // Collecting text: the picture is stepped over, never decoded (a damaged count could ask
    // for gigabytes, and the text needs none of it).
    skipArchivedItem(cursor, v > 3.09);
  } else if (v > 3.09) {
    QByteArray item;
    image_ = layoutPictureFromArchiveObject(deflatNS(cursor, true, &item));
    if (!image_.isNull()) imageArchive_ = item;
  } else {
    image_ = layoutPictureFromArchiveObject(deflatNS(cursor, false));
  }
  if (v > 2.95) {
    const QVariant u = deflatNS(cursor, false);
    if (u.typeId() == QMetaType::QUrl)
      url_ = u.toUrl();
    else if (u.typeId() == QMetaType::QString && !u.toString().isEmpty())
      url_ = QUrl(u.toString());
    if (textSink) {
      const QString name = filename();
      if (!name.isEmpty()) *textSink += name + QLatin1Char(' ');
    }
    fpos_ = cursor.readInt64();
    const QVariant id = deflatNS(cursor, false);
    if (id.typeId() == QMetaType::QString) dataID_ = id.toString();
    if (textSink && !dataID_.isEmpty()) *textSink += dataID_ + QLatin1Char(' ');
  }
  if (v <= 3.15) return 0;
  deflatArchive(cursor, false);  // the bookmark: none can be resolved here
  if (V > 3.25f) {
    const QVariant rel = deflatNS(cursor, false);
    if (rel.typeId() == QMetaType::QString) relativePath_ = rel.toString();
  }
  // Resolve the source: the stored URL when reachable, else the relative path from the
  // document's (possibly moved) location.
  auto reachable = [](const QUrl& u) {
    std::error_code ec;
    return u.isLocalFile() && std::filesystem::exists(u.toLocalFile().toStdString(), ec);
  };
  if (!reachable(url_) && !relativePath_.isEmpty() && layout_ && !layout_->url().isEmpty() &&
      layout_->url().isLocalFile()) {
    const QString path = QDir::cleanPath(QDir(layout_->url().toLocalFile()).filePath(relativePath_));
    const QUrl candidate = QUrl::fromLocalFile(path);
    if (reachable(candidate)) url_ = candidate;
  }
  return 0;
}

// ---- pictures as keyed-archive objects -------------------------------------------------------------

QVariant layoutPictureToArchiveObject(const LayoutPicture& picture) {
  if (picture.isNull()) return QVariant();
  QVariantMap m;
  m.insert(QStringLiteral("$classname"), QStringLiteral("NSImage"));
  m.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("NSImage"), QStringLiteral("NSObject")});
  m.insert(QStringLiteral("NSImageFlags"), qint64(0x20c00000));
  m.insert(QStringLiteral("NSSize"), layoutStringFromPoint(picture.size));
  QVariantList rep{qint64(0), picture.data};
  m.insert(QStringLiteral("NSReps"), QVariantList{QVariant(rep)});
  return m;
}

namespace {

// The first data member (depth first) that is a picture by its signature, else the first data.
void findData(const QVariant& v, QByteArray* best, QByteArray* first, int depth) {
  if (depth > 16 || !best->isEmpty()) return;
  if (v.typeId() == QMetaType::QByteArray) {
    const QByteArray d = v.toByteArray();
    if (!layoutPictureKind(d).isEmpty())
      *best = d;
    else if (first->isEmpty())
      *first = d;
    return;
  }
  if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
    for (const QVariant& e : v.toList()) findData(e, best, first, depth + 1);
    return;
  }
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (it.key().startsWith(QLatin1Char('$'))) continue;
      findData(it.value(), best, first, depth + 1);
    }
  }
}

}  // namespace

LayoutPicture layoutPictureFromArchiveObject(const QVariant& object) {
  LayoutPicture p;
  if (!object.isValid()) return p;
  QByteArray best, first;
  findData(object, &best, &first, 0);
  p.data = best.isEmpty() ? first : best;
  if (object.typeId() == QMetaType::QVariantMap) {
    const QVariant size = object.toMap().value(QStringLiteral("NSSize"));
    if (size.typeId() == QMetaType::QString) layoutPointFromString(size.toString(), &p.size);
  }
  if (p.size.x <= 0 || p.size.y <= 0) {
    vec2<double> s;
    if (layoutPlatformHooks().pictureSize && layoutPlatformHooks().pictureSize(p.data, &s)) p.size = s;
  }
  return p;
}

QString layoutRelativePath(const QUrl& base, const QUrl& target) {
  if (!base.isLocalFile() || !target.isLocalFile()) return QString();
  return QDir(base.toLocalFile()).relativeFilePath(target.toLocalFile());
}
