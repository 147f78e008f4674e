#include "core/fileT.h"
#include "core/byteOrder.h"

#include "core/arrayT.h"
#include "core/cstring.h"
#include "core/forkIO.h"
#include "core/foundationExt.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Absolute, lexically normal, no trailing slash (except the root).
QString normalPath(const QString& path) {
  if (path.isEmpty()) return QString();
  std::string s = std::filesystem::path(utf8(path)).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return QString::fromStdString(s);
}

QString folderOf(const QString& path) {
  qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QString();
  if (slash == 0) return path == "/" ? QString() : QString("/");
  return path.left(slash);
}

QString lastComponent(const QString& path) {
  qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.mid(slash + 1);
}

// The name cut at its last "." (searching down to, not including, the first character):
// a name that starts with its only dot and a name without a dot stay whole.
QString cutExtension(const QString& name) {
  qsizetype dot = name.lastIndexOf('.');
  return dot >= 1 ? name.left(dot) : name;
}

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

uint64_t macSeconds(const UTCDateTime& t) { return (uint64_t(t.highSeconds) << 32) | t.lowSeconds; }

// A platform error for a failed operation through a URL, worded for the user.
statusT storePlatformError(OSStatus err, const QString& what, const QString& path) {
  QString reason;
  switch (err) {
    case fnfErr: reason = "it does not exist"; break;
    case dirNFErr: reason = "its folder does not exist"; break;
    case permErr:
    case wrPermErr:
    case afpAccessDenied: reason = "you do not have permission"; break;
    case wPrErr:
    case vLckdErr: reason = "the volume is read-only"; break;
    case fBsyErr: reason = "it is in use or not empty"; break;
    case dupFNErr: reason = "an item with that name already exists"; break;
    case dskFulErr: reason = "the disk is full"; break;
    default: reason = QString("error %1").arg(err); break;
  }
  PlatformError e;
  e.code = err;
  e.domain = "NSOSStatusErrorDomain";
  e.localizedDescription = QString("%1 “%2” failed because %3.").arg(what, path, reason);
  return errorMessage(e);
}

// ---- classic alias records ----------------------------------------------------------------------
//
// A version-2 alias record (big-endian): 150 fixed bytes (user type, size, version, kind,
// volume name and dates, parent folder id, file name (Pascal string of 63) at 50, file number,
// dates, type and creator, then the level counts from the base to the common folder (130) and
// down to the target (132)), followed by tagged items ending with tag -1. The tags used here:
// 2 the full HFS path ("Volume:folder:name"), 14 the Unicode file name, 18 the POSIX path from
// the volume's root, 19 the POSIX path of the volume's mount point.

struct AliasTarget {
  QString absolutePath;      // from the mount point and the POSIX path, empty when unknown
  QStringList components;    // the target's path below its volume's root, last one its name
  int levelsFromBase = -1;   // -1: the record was made without a base
  int levelsToTarget = -1;
};

bool parseAlias(const QByteArray& alias, AliasTarget* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(alias.constData());
  size_t size = size_t(alias.size());
  if (size < 150) return false;
  size_t recordSize = loadBe16(p + 4);
  if (loadBe16(p + 6) != 2 || recordSize < 150 || recordSize > size) return false;
  QString name;
  uint8_t nameLength = p[50];
  if (nameLength <= 63) name = QString::fromLatin1(reinterpret_cast<const char*>(p + 51), nameLength);
  int16_t from = int16_t(loadBe16(p + 130));
  int16_t to = int16_t(loadBe16(p + 132));
  out->levelsFromBase = from;
  out->levelsToTarget = to;

  QString hfsPath, posixPath, mountPoint, unicodeName;
  size_t at = 150;
  while (at + 4 <= recordSize) {
    int16_t tag = int16_t(loadBe16(p + at));
    size_t length = loadBe16(p + at + 2);
    at += 4;
    if (tag == -1) break;
    if (at + length > recordSize) return false;
    const char* data = reinterpret_cast<const char*>(p + at);
    switch (tag) {
      case 2: hfsPath = QString::fromLatin1(data, qsizetype(length)); break;
      case 14:
        if (length >= 2) {
          size_t chars = loadBe16(p + at);
          if (2 + 2 * chars <= length) {
            std::u16string u(chars, u'\0');
            for (size_t i = 0; i < chars; ++i) u[i] = char16_t(loadBe16(p + at + 2 + 2 * i));
            unicodeName = QString::fromStdU16String(u);
          }
        }
        break;
      case 18: posixPath = QString::fromUtf8(data, qsizetype(length)); break;
      case 19: mountPoint = QString::fromUtf8(data, qsizetype(length)); break;
      default: break;
    }
    at += length + (length & 1);
  }
  if (!unicodeName.isEmpty()) name = unicodeName;

  if (!posixPath.isEmpty()) {
    out->components = posixPath.split('/', Qt::SkipEmptyParts);
    QString mount = mountPoint.isEmpty() ? QString("/") : mountPoint;
    out->absolutePath = normalPath(joinPath(mount, posixPath.startsWith('/') ? posixPath.mid(1) : posixPath));
  } else if (!hfsPath.isEmpty()) {
    // HFS paths use ':' between names; a '/' inside a name is a ':' in POSIX terms.
    QStringList parts = hfsPath.split(':', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) parts.removeFirst();  // the volume name
    for (QString& part : parts) part.replace('/', ':');
    out->components = parts;
  } else if (!name.isEmpty()) {
    out->components = QStringList{name};
  }
  return !out->components.isEmpty() || !out->absolutePath.isEmpty();
}

// ---- bookmark data ----------------------------------------------------------------------------------
//
// Bookmark data as the Mac writes it (little-endian): "book", the total length, a version word
// and the length of the header, after which the data area begins. The area starts with the
// offset of the first table of contents; a table holds its length, the marker 0xFFFFFFFE, its
// id, the offset of the next table and a count of entries (key, offset of the item, a reserved
// word). An item is its length, its type and its bytes. Offsets count from the data area.
// Key 0x1004 is the target's path: an array (type 0x0601) of offsets of UTF-8 strings (type
// 0x0101), one per path component.

bool parseBookmarkPath(const QByteArray& data, QStringList* components) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
  const uint64_t size = uint64_t(data.size());
  if (size < 16 || std::memcmp(p, "book", 4) != 0) return false;
  const uint64_t base = loadLe32(p + 12);
  if (base < 16 || base + 4 > size) return false;
  // An item at `offset` of the data area: its type and its bytes, when both lie in the data.
  auto item = [&](uint64_t offset, uint32_t* type, const uint8_t** bytes, uint64_t* length) {
    const uint64_t at = base + offset;
    if (at + 8 > size) return false;
    *length = loadLe32(p + at);
    *type = loadLe32(p + at + 4);
    if (at + 8 + *length > size) return false;
    *bytes = p + at + 8;
    return true;
  };
  uint64_t toc = loadLe32(p + base);
  for (int tables = 0; toc != 0 && tables < 16; ++tables) {
    const uint64_t at = base + toc;
    if (at + 20 > size || loadLe32(p + at + 4) != 0xFFFFFFFEu) return false;
    const uint64_t count = loadLe32(p + at + 16);
    if (at + 20 + count * 12 > size) return false;
    for (uint64_t e = 0; e < count; ++e) {
      const uint8_t* entry = p + at + 20 + e * 12;
      if (loadLe32(entry) != 0x1004) continue;
      uint32_t type = 0;
      const uint8_t* bytes = nullptr;
      uint64_t length = 0;
      if (!item(loadLe32(entry + 4), &type, &bytes, &length) || type != 0x0601) return false;
      QStringList parts;
      for (uint64_t k = 0; k + 4 <= length; k += 4) {
        uint32_t partType = 0;
        const uint8_t* text = nullptr;
        uint64_t textLength = 0;
        if (!item(loadLe32(bytes + k), &partType, &text, &textLength) || partType != 0x0101) return false;
        parts << QString::fromUtf8(reinterpret_cast<const char*>(text), qsizetype(textLength));
      }
      if (parts.isEmpty()) return false;
      *components = parts;
      return true;
    }
    toc = loadLe32(p + at + 12);
  }
  return false;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

fileT::fileT(const QUrl& u) : url(u) {}

fileT::fileT(const fileT& other) { set(other); }

fileT& fileT::operator=(const fileT& other) {
  set(other);
  return *this;
}

fileT::~fileT() = default;

void fileT::reset() {
  url = QUrl();
  isFrefValid = false;
  isParentRefAndFnameValid = false;
  fname = QString();
}

statusT fileT::setURL(const QUrl& u) {
  reset();
  url = u;
  return 0;
}

void fileT::set(const fileT& other) {
  if (this == &other) return;
  reset();
  if (!other.url.isEmpty()) {
    url = other.url;
  } else if (other.isFrefValid) {
    fref = other.fref;
    isFrefValid = true;
  } else if (other.isParentRefAndFnameValid) {
    parentRef = other.parentRef;
    fname = other.fname;
    isParentRefAndFnameValid = true;
  }
}

statusT fileT::resolveAlias(const QByteArray& alias, fileT* relativeTo) {
  reset();
  FSRef base;
  bool haveBase = false;
  if (relativeTo) {
    relativeTo->setupFSRef();
    if (relativeTo->isFrefValid) {
      base = relativeTo->fref;
      haveBase = true;
    }
  }
  AliasTarget target;
  if (!parseAlias(alias, &target)) return paramErr;

  std::vector<QString> candidates;
  if (!target.absolutePath.isEmpty()) candidates.push_back(target.absolutePath);
  // The relative route: up from the base as many levels as the record counts to the common
  // folder, then down along the last components of the target's path. This finds files
  // that moved together with the file that refers to them (a Mac folder copied to Linux).
  if (haveBase && target.levelsFromBase >= 1 && target.levelsToTarget >= 1 &&
      target.levelsToTarget <= target.components.size()) {
    QString folder = QString::fromStdString(base.path);
    bool ok = true;
    for (int i = 0; i < target.levelsFromBase && ok; ++i) {
      folder = folderOf(folder);
      ok = !folder.isEmpty();
    }
    if (ok) {
      QString path = folder;
      for (qsizetype i = target.components.size() - target.levelsToTarget; i < target.components.size(); ++i)
        path = joinPath(path, target.components[i]);
      candidates.push_back(normalPath(path));
    }
  }
  for (const QString& candidate : candidates) {
    FSRef ref;
    if (FSPathMakeRef(utf8(candidate), &ref, nullptr) == noErr) {
      fref = ref;
      isFrefValid = true;
      return 0;
    }
  }
  return fnfErr;
}

statusT fileT::resolveBookmark(const QByteArray& bookmark, fileT* relativeTo) {
  reset();
  QString baseFolder;
  if (relativeTo) {
    relativeTo->setupFSRef();
    if (relativeTo->isFrefValid) baseFolder = folderOf(QString::fromStdString(relativeTo->fref.path));
  }
  QString path;
  QStringList components;
  if (parseBookmarkPath(bookmark, &components)) {
    path = "/" + components.join('/');
  } else if (!bookmark.startsWith("book") && !bookmark.contains('\0')) {
    // Written here: the path itself, relative to the referring file's folder.
    const QString text = QString::fromUtf8(bookmark);
    if (text.isEmpty() || text.toUtf8() != bookmark) return paramErr;
    path = text.startsWith('/') ? text : (baseFolder.isEmpty() ? QString() : joinPath(baseFolder, text));
  } else {
    return paramErr;
  }
  auto take = [this](const QString& candidate) {
    FSRef ref;
    if (candidate.isEmpty() || FSPathMakeRef(utf8(candidate), &ref, nullptr) != noErr) return false;
    fref = ref;
    isFrefValid = true;
    return true;
  };
  if (take(normalPath(path))) return 0;
  // Moved with the referring file (a Mac folder copied here): the same name in its folder or
  // a few levels below.
  const QString name = lastComponent(path);
  if (!baseFolder.isEmpty() && !name.isEmpty()) {
    const QUrl found = findFile(QUrl::fromLocalFile(baseFolder), name, 3);
    if (found.isLocalFile() && take(found.toLocalFile())) return 0;
  }
  return fnfErr;
}

// ---- conversion between forms ------------------------------------------------------------------

QString fileT::urlPath() const {
  if (url.isEmpty() || !url.isLocalFile()) return QString();
  return normalPath(url.toLocalFile());
}

void fileT::setupURL() {
  if (!url.isEmpty()) return;
  if (setupFSRef() != 0) return;
  if (isFrefValid) {
    url = QUrl::fromLocalFile(QString::fromStdString(fref.path));
  } else if (isParentRefAndFnameValid && !fname.isEmpty()) {
    url = QUrl::fromLocalFile(joinPath(QString::fromStdString(parentRef.path), fname));
  }
}

statusT fileT::setupFSRef() {
  if (isFrefValid) return 0;
  if (isParentRefAndFnameValid) {
    // A file that does not exist keeps only the parent form.
    FSRef ref;
    if (FSMakeFSRefUnicode(parentRef, utf8(fname), &ref) == noErr) {
      fref = ref;
      isFrefValid = true;
    }
    return 0;
  }
  if (url.isEmpty()) return 0;
  isFrefValid = false;
  isParentRefAndFnameValid = false;
  fname = QString();
  QString path = urlPath();
  if (path.isEmpty()) return kErrGeneral;
  FSRef ref;
  ref.path = utf8(path);
  if (FSRefExists(ref)) {
    if (FSPathMakeRef(ref.path, &ref, nullptr) != noErr) return kErrGeneral;
    fref = ref;
    isFrefValid = true;
    return 0;
  }
  QString folder = folderOf(path);
  FSRef parent;
  bool isDirectory = false;
  if (folder.isEmpty() || FSPathMakeRef(utf8(folder), &parent, &isDirectory) != noErr || !isDirectory)
    return errorMessage("Directory \"%@\" does not exist.", folder);
  parentRef = parent;
  fname = lastComponent(path);
  isParentRefAndFnameValid = true;
  return 0;
}

statusT fileT::getParentDir(FSRef* out) {
  if (!url.isEmpty()) {
    QString folder = folderOf(urlPath());
    FSRef ref;
    bool isDirectory = false;
    if (folder.isEmpty() || FSPathMakeRef(utf8(folder), &ref, &isDirectory) != noErr || !isDirectory)
      return errorMessage("Directory \"%@\" does not exist.", folder);
    if (out) *out = ref;
    return 0;
  }
  if (isParentRefAndFnameValid) {
    if (out) *out = parentRef;
    return 0;
  }
  if (isFrefValid) {
    FSRef parent;
    OSStatus err = FSGetParentRef(fref, &parent);
    if (err == noErr && out) *out = parent;
    return err;
  }
  return 0;
}

// ---- names and paths ---------------------------------------------------------------------------

QString fileT::fileName() {
  if (!url.isEmpty()) {
    QString path = urlPath();
    return path.isEmpty() ? url.fileName() : lastComponent(path);
  }
  if (isParentRefAndFnameValid) return fname.isNull() ? QString("") : fname;
  if (isFrefValid) {
    std::string name;
    if (FSGetItemName(fref, &name) == noErr) return QString::fromStdString(name);
  }
  return QString("");
}

QString fileT::nameWOext() { return cutExtension(fileName()); }

statusT fileT::setName(const QString& name) {
  if (!url.isEmpty()) {
    QString path = urlPath();
    FSRef ref;
    bool isDirectory = false;
    if (!(FSPathMakeRef(utf8(path), &ref, &isDirectory) == noErr && isDirectory)) path = folderOf(path);
    if (!name.isEmpty()) path = appendPathComponentString(path, name);
    setURL(QUrl::fromLocalFile(path));
    return 0;
  }
  setupFSRef();
  if (isFrefValid && !isParentRefAndFnameValid) {
    FSRef parent;
    if (FSGetParentRef(fref, &parent) == noErr) {
      parentRef = parent;
      isParentRefAndFnameValid = true;
    }
  }
  fname = name;
  if (isParentRefAndFnameValid) isFrefValid = false;  // the file reference names another file now
  return 0;
}

statusT fileT::setName(const char* name) {
  if (!url.isEmpty()) return setName(QString::fromUtf8(name ? name : ""));
  setupFSRef();
  if (isFrefValid && !isParentRefAndFnameValid) {
    FSRef parent;
    if (FSGetParentRef(fref, &parent) == noErr) {
      parentRef = parent;
      isParentRefAndFnameValid = true;
    }
  }
  if (isParentRefAndFnameValid) {
    fname = QString::fromLocal8Bit(name ? name : "");
    isFrefValid = false;
  }
  return 0;
}

statusT fileT::setFilenameToDirectory(const QString& name) {
  if (!url.isEmpty()) {
    QString path = urlPath();
    if (!name.isEmpty()) path = appendPathComponentString(path, name);
    if (path.isEmpty()) return kErrGeneral;
    setURL(QUrl::fromLocalFile(path));
    return 0;
  }
  if (!isFrefValid && !isParentRefAndFnameValid) return 0;
  setupFSRef();
  if (!isFrefValid) return kErrGeneral;
  parentRef = fref;
  isFrefValid = false;
  isParentRefAndFnameValid = true;
  fname = name;
  return 0;
}

statusT fileT::setPathExtension(const char* extension) {
  setupURL();
  bool none = extension == nullptr || *extension == 0;
  if (!url.isEmpty()) {
    QString path = urlPath();
    QString base = cutExtension(lastComponent(path));
    if (!none) base += '.' + QString::fromUtf8(extension);
    setURL(QUrl::fromLocalFile(joinPath(folderOf(path), base)));
    return 0;
  }
  if (none) return 0;  // "name." would be no extension at all
  std::string name = utf8(fileName());
  return setNamef("%s.%s", name.c_str(), extension);
}

QString fileT::pathExtension() {
  if (!url.isEmpty()) {
    const QString name = lastComponent(urlPath().isEmpty() ? url.path() : urlPath());
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 1 ? name.mid(dot + 1) : QString("");
  }
  const QString name = fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot >= 0 ? name.mid(dot + 1) : QString("");
}

statusT fileT::incrementNameNumber(QString& name, long step, bool keepWidth) {
  const qsizetype dot = name.lastIndexOf('.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  qsizetype start = stem.size();
  while (start > 0 && stem[start - 1] >= QLatin1Char('0') && stem[start - 1] <= QLatin1Char('9')) --start;
  const qsizetype width = stem.size() - start;
  // More digits than a long holds would wrap around: such a name has no number to step.
  if (width == 0 || width > 18) return 256;
  const long value = stem.mid(start).toLong() + step;
  const QString number = keepWidth ? QString::asprintf("%0*ld", int(width), value) : QString::asprintf("%ld", value);
  name = stem.left(start) + number + ext;
  return 0;
}

statusT fileT::incrementNameNumber(long step) {
  QString name = fileName();
  if (name.isEmpty()) return 256;
  if (const statusT st = incrementNameNumber(name, step, true); st != 0) return st;
  return setName(name);
}

bool fileT::isFnameEnd(const char* suffix, bool ignoreCase) {
  QString s = QString::fromUtf8(suffix ? suffix : "");
  Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  if (!url.isEmpty()) {
    if (s.isEmpty()) return false;
    return urlPath().endsWith(s, cs);
  }
  if (!isFrefValid && !isParentRefAndFnameValid) return true;
  return fileName().endsWith(s, cs);
}

statusT fileT::getFullPath(cstring* out, char separator) {
  if (!out) return kErrGeneral;
  setupURL();
  QString path = urlPath();
  if (separator != ':') {
    out->set(path);
    return 0;
  }
  out->clear();
  FSRef ref;
  ref.path = utf8(path);
  if (path.isEmpty() || !FSRefExists(ref)) return 0;
  // Linux has no volume names: the path starts with the first folder below the root.
  out->set(path.split('/', Qt::SkipEmptyParts).join(':'));
  return 0;
}

namespace {
// The creation or modification date of the item at a path, in Mac seconds; 0 when it has none.
uint64_t itemDate(const QString& path, bool creation) {
  if (path.isEmpty()) return 0;
  FSRef ref;
  ref.path = utf8(path);
  UTCDateTime date;
  const OSStatus st = creation ? FSGetItemDates(ref, &date, nullptr) : FSGetItemDates(ref, nullptr, &date);
  return st == noErr ? macSeconds(date) : 0;
}
}  // namespace

uint64_t fileT::getCreationTime() {
  setupURL();
  return itemDate(urlPath(), true);
}

uint64_t fileT::getLastModificationTime() {
  setupURL();
  return itemDate(urlPath(), false);
}

int64_t fileT::dataForkSize() {
  if (!url.isEmpty()) {
    const QString path = urlPath();
    struct stat st {};
    if (path.isEmpty() || ::stat(utf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
  }
  int64_t size = 0;
  if (refnum == 0 || FSGetForkSize(refnum, &size) != noErr) return -1;
  return size;
}

// ---- existence and creation --------------------------------------------------------------------

bool fileT::isExist() {
  if (!url.isEmpty()) {
    FSRef ref;
    ref.path = utf8(urlPath());
    return FSRefExists(ref);
  }
  if (!isFrefValid && !isParentRefAndFnameValid) return false;
  setupFSRef();
  return isFrefValid && FSRefValid(&fref);
}

statusT fileT::create(uint32_t creator, uint32_t type) {
  if (isFrefValid) {
    FSChangeCreatorType(&fref, creator, type);
    return 0;
  }
  if (!isParentRefAndFnameValid) {
    statusT status = setupFSRef();
    if (status != 0) return status;
    if (isFrefValid) {
      FSChangeCreatorType(&fref, creator, type);
      return 0;
    }
    if (!isParentRefAndFnameValid) return 0;
  }
  statusT result = 0;
  FSRef created;
  OSStatus err = FSCreateFileUnicode(parentRef, utf8(fname), &created);
  if (err == noErr) {
    fref = created;
    isFrefValid = true;
  } else if (err == dupFNErr) {
    setupFSRef();
    result = isFrefValid ? 0 : kErrGeneral;
  } else if (isExist()) {
    result = err;
  } else {
    QString path = url.isEmpty() ? joinPath(QString::fromStdString(parentRef.path), fname) : urlPath();
    result = errorMessage("File creation failed! (\"%@\")", path);
  }
  if (isFrefValid) FSChangeCreatorType(&fref, creator, type);
  return result;
}

statusT fileT::createFolder(fileT* out) {
  if (!url.isEmpty()) {
    QString path = urlPath();
    std::error_code ec;
    std::filesystem::create_directories(utf8(path), ec);
    if (!ec && !std::filesystem::is_directory(utf8(path), ec)) ec = std::make_error_code(std::errc::file_exists);
    if (ec) {
      PlatformError e;
      e.code = ec.value();
      e.domain = "NSPOSIXErrorDomain";
      e.localizedDescription =
          QString("The folder “%1” could not be created: %2.").arg(path, QString::fromStdString(ec.message()));
      return errorMessage(e);
    }
    return 0;
  }
  if (isFrefValid) return 0;
  if (isParentRefAndFnameValid) {
    FSRef created;
    OSStatus err = FSCreateDirectoryUnicode(parentRef, utf8(fname), &created);
    if (err == noErr) {
      fref = created;
      isFrefValid = true;
      if (out) out->set(*this);
    }
    return err;
  }
  return kErrGeneral;
}

statusT fileT::deleteFile() {
  if (!url.isEmpty()) {
    QString path = urlPath();
    FSRef ref;
    ref.path = utf8(path);
    struct stat st;
    if (!path.isEmpty() && ::lstat(ref.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // A folder goes with everything in it, as the file manager removes it.
      std::error_code ec;
      std::filesystem::remove_all(ref.path, ec);
      if (ec) {
        PlatformError e;
        e.code = ec.value();
        e.domain = "NSPOSIXErrorDomain";
        e.localizedDescription =
            QString("The folder “%1” could not be removed: %2.").arg(path, QString::fromStdString(ec.message()));
        return errorMessage(e);
      }
      std::filesystem::remove(std::filesystem::path(ref.path).parent_path() /
                                  ("._" + std::filesystem::path(ref.path).filename().string()),
                              ec);
      return 0;
    }
    OSStatus err = path.isEmpty() ? fnfErr : FSDeleteObject(ref);
    if (err != noErr) return storePlatformError(err, "Removing", path);
    return 0;
  }
  if (isFrefValid || isParentRefAndFnameValid) {
    setupFSRef();
    if (isFrefValid) return FSDeleteObject(fref);
  }
  return kErrGeneral;
}

// ---- data fork ---------------------------------------------------------------------------------

// Makes sure `f.fref` names an existing item before a fork of it is opened; on a failed
// set-up the fork number is cleared so no stale number survives.
static statusT prepareForkOpen(fileT& f) {
  if (f.url.isEmpty() && !f.isFrefValid && !f.isParentRefAndFnameValid) return kErrGeneral;
  statusT status = f.setupFSRef();
  if (status != 0) {
    f.refnum = 0;
    return status;
  }
  if (!f.isFrefValid) return kErrGeneral;
  return 0;
}

statusT fileT::open() {
  statusT status = prepareForkOpen(*this);
  if (status != 0) return status;
  const OSStatus err = FSOpenFork(fref, ForkKind::data, fsRdPerm, &refnum);
  if (err != noErr) refnum = 0;
  return err;
}

statusT fileT::openForUpdate() {
  statusT status = prepareForkOpen(*this);
  if (status != 0) return status;
  const OSStatus err = FSOpenFork(fref, ForkKind::data, fsRdWrPerm, &refnum);
  if (err != noErr) refnum = 0;
  return err;
}

statusT fileT::openDataFork() {
  statusT status = prepareForkOpen(*this);
  if (status != 0) return status;
  OSStatus err = FSOpenFork(fref, ForkKind::data, fsRdWrPerm, &refnum);
  if (err != noErr) return err;
  err = FSSetForkSize(refnum, fsFromStart, 0);
  if (err != noErr) {
    FSCloseFork(refnum);
    refnum = 0;
  }
  return err;
}

statusT fileT::close() {
  if (refnum == 0) return 0;
  OSStatus err = FSCloseFork(refnum);
  refnum = 0;
  return err;
}

statusT fileT::write(int64_t count, const void* buffer) {
  if (count <= 0) return 0;
  return writeForkPieces(refnum, buffer, count);
}

char* fileT::formatBuffer() {
  thread_local std::unique_ptr<char[]> buffer(new char[kWritefBuffer]);
  return buffer.get();
}

statusT fileT::readStr(int64_t count, cstring* out) {
  if (!out) return kErrGeneral;
  if (count <= 0) {
    out->clear();
    return 0;
  }
  int status = out->setBufsize(count);
  if (status != 0) return status;
  // The bytes go straight behind the length byte, which stays 0; the NUL ends the text.
  out->buf.p_[0] = 0;
  char* text = out->text();
  int64_t got = 0;
  statusT result = readForkPieces(refnum, text, count, &got);
  text[got] = 0;
  return result;
}

statusT fileT::readEntireFile(heapT<unsigned char>* buf) {
  if (!buf) return kErrGeneral;
  if (url.isEmpty() && !isFrefValid && !isParentRefAndFnameValid) return kErrGeneral;
  statusT status = setupFSRef();
  if (status != 0) return status;
  if (!isFrefValid) return kErrGeneral;
  OSStatus err = FSOpenFork(fref, ForkKind::data, fsRdPerm, &refnum);
  if (err != noErr) {
    refnum = 0;
    return err;
  }
  int64_t length = -1;
  if (!url.isEmpty()) {
    FSRef ref;
    ref.path = utf8(urlPath());
    if (FSGetDataForkSize(ref, &length) != noErr) length = -1;
  } else if (FSGetForkSize(refnum, &length) != noErr) {
    length = -1;
  }
  if (buf->setSize(length < 0 ? 0 : length) != 0) {
    close();
    return kErrNoMemory;
  }
  status = readForkPieces(refnum, buf->data(), length < 0 ? 0 : length);
  close();
  return status;
}

bool fileT::operator==(fileT& other) {
  if (!url.isEmpty() || !other.url.isEmpty()) {
    setupURL();
    other.setupURL();
    if (!url.isEmpty() && !other.url.isEmpty()) {
      // Two references to one item are equal however they were made.
      QString a = urlPath(), b = other.urlPath();
      if (a.isEmpty() || b.isEmpty()) return url == other.url;
      FSRef ra, rb;
      ra.path = utf8(a);
      rb.path = utf8(b);
      return FSCompareFSRefs(ra, rb) == noErr;
    }
  }
  setupFSRef();
  other.setupFSRef();
  if (isFrefValid && other.isFrefValid) return FSCompareFSRefs(fref, other.fref) == noErr;
  if (isFrefValid != other.isFrefValid) return false;
  if (!isParentRefAndFnameValid && !other.isParentRefAndFnameValid) return true;
  if (isParentRefAndFnameValid != other.isParentRefAndFnameValid) return false;
  if (FSCompareFSRefs(parentRef, other.parentRef) != noErr) return false;
  return fname == other.fname;
}
