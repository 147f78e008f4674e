// Saving and loading layout packages: the "parameters" stream (a 100-byte header and element
// records in three generations), the package folder, and the background read of version 4+.
#include "layout/LayoutController.h"

#include "core/saveFileCommit.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementText.h"
#include "platform/files/commandPeriod.h"
#include "core/fileT.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTooNew = "Layout format version too new!";
constexpr int64_t kPiece = int64_t(16) << 20;  // reads go in pieces of at most 16 MiB

int32_t le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

float lef(const uint8_t* p) {
  const uint32_t bits = uint32_t(le32(p));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads exactly n bytes in pieces, testing Command-period before each piece: 0, 257, or 260
// for a short read.
statusT readPieces(QFile& f, char* out, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    if (commandPeriodDown()) return kErrCancel;
    const int64_t want = std::min(kPiece, n - done);
    const int64_t got = f.read(out + done, want);
    if (got <= 0) return kErrFileIO;
    done += got;
  }
  return 0;
}

// The oldest record form: corners, the automatic flag, a font size, a QuickDraw picture or a text.
LayoutElementRef readVersion1Record(LayoutController* layout, const QByteArray& rec) {
  LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
  c.skip(4);  // the record length, already used
  const double x1 = c.readInt32(), y1 = c.readInt32(), x2 = c.readInt32(), y2 = c.readInt32();
  const bool autoPos = c.readInt32() != 0;
  const int32_t fontSize = c.readInt32();
  c.skip(56);
  const uint32_t P = c.readUInt32();
  if (c.overrun()) return nullptr;
  const rectT<double> spanned(std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
  const rectT<double> r(spanned.o.x * 0.12, spanned.o.y * 0.12, spanned.s.x * 0.12, spanned.s.y * 0.12);
  LayoutElementRef element;
  if (P > 0) {
    const QByteArray pict = c.readBytesRaw(P);
    if (c.overrun()) return nullptr;
    auto image = std::make_shared<LayoutElementImage>(layout);
    image->setWithPict(QByteArray(pict.constData(), pict.size()), double(P));
    element = image;
  } else {
    const int32_t T = c.readInt32();
    auto text = std::make_shared<LayoutElementText>(layout);
    if (T >= 5 && !c.overrun()) {
      const QByteArray raw = c.readBytesRaw(size_t(T - 4));
      if (!raw.isEmpty() && int8_t(raw[0]) >= 1) {
        const qsizetype end = raw.indexOf('\0');
        text->setPlainText(QString::fromUtf8(raw.constData(), end < 0 ? raw.size() : end));
        // Such a text is shown in the system font of the stored size (sizes an archived font
        // could not hold leave the default font).
        if (fontSize > 0 && fontSize < 10000)
          text->setTextFont(QString::fromLatin1(LayoutElementText::kSystemFontName), fontSize);
      } else {
        text->setTextArchive(QByteArray());
      }
    } else {
      text->setTextArchive(QByteArray());
    }
    element = text;
  }
  element->setDestRect(spanned);
  element->setDestRect(r);
  element->setAutoPosition(autoPos);
  return element;
}

}  // namespace

// ---- writing --------------------------------------------------------------------------------------

namespace {

// A package's files copied to a new package folder as a recursive copy of the folder would, each
// entry on a worker of its own: a figure package holds a file per picture, and copying them one
// after the other leaves the machine's other cores idle. The first failure is answered.
std::error_code copyPackageFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directory(to, from, ec);
  if (ec) return ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return ec;
  std::vector<std::error_code> errors(entries.size());
  dispatch_apply(entries.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
    fs::copy(entries[i], to / entries[i].filename(), fs::copy_options::recursive, errors[i]);
  });
  for (const std::error_code& e : errors)
    if (e) return e;
  return {};
}

}  // namespace

QByteArray LayoutController::flattenDocument() {
  FlattenData out(0, 4096);
  // The header: version, single-page size, 72 dpi twice, zoom in per cent, window frame,
  // lab-notebook flag, element count, zeros.
  out.addInt32(kFileVersion);
  out.addInt32(int32_t(kSheetWidth));
  out.addInt32(int32_t(kSheetHeight));
  out.addFloat32(72.0f);
  out.addFloat32(72.0f);
  // A per cent beyond the field's 32 bits is stored as the largest (or smallest) it holds.
  out.addInt32(int32_t(std::clamp<long>(zoomPerCent(zoom_), INT32_MIN, INT32_MAX)));
  const rectT<double> frame = view_ ? view_->windowFrame() : rectT<double>();
  out.addFloat32(float(frame.o.x));
  out.addFloat32(float(frame.o.y));
  out.addFloat32(float(frame.s.x));
  out.addFloat32(float(frame.s.y));
  out.addInt32(isDizirez_ ? 1 : 0);
  out.addInt32(int32_t(elements_.size() + unreadRecords_.size()));
  const char zeros[52] = {};
  out.add(52, zeros);

  // Each unread record goes back after the nearest element read before it that is still in
  // the list; its original neighbour may have been deleted or grouped since.
  std::unordered_map<const LayoutElement*, size_t> position;
  for (size_t i = 0; i < elements_.size(); ++i) position.emplace(elements_[i].get(), i);
  std::vector<std::vector<const QByteArray*>> places(elements_.size() + 1);  // slot 0: at the back
  for (const LayoutUnreadRecord& r : unreadRecords_) {
    size_t slot = 0;
    for (size_t j = std::min(r.elementsBefore, readOrder_.size()); j-- > 0;) {
      const LayoutElementRef e = readOrder_[j].lock();
      const auto it = e ? position.find(e.get()) : position.end();
      if (it != position.end()) {
        slot = it->second + 1;
        break;
      }
    }
    places[slot].push_back(&r.bytes);
  }
  auto writeUnread = [&out](const std::vector<const QByteArray*>& records) {
    for (const QByteArray* bytes : records) {
      out.addInt32(int32_t(bytes->size()));
      out.add(*bytes);
    }
  };

  writeUnread(places[0]);
  for (size_t i = 0; i < elements_.size(); ++i) {
    FlattenData block(FlattenData::kLayoutElementTag, 1024);
    elements_[i]->saveWillStart();
    elements_[i]->flatten(block);
    // A record with a field left out (memory refused, or more than a block's length can count)
    // or longer than its int32 frame can say would break the framing of every record after it.
    if (block.failed() || uint64_t(block.payloadLength()) + 8 > uint64_t(INT32_MAX)) return QByteArray();
    out.addInt32(int32_t(block.payloadLength() + 8));
    out.add(int64_t(block.size()), block.bytes());
    writeUnread(places[i + 1]);
  }
  if (out.failed()) return QByteArray();
  return out.payload();
}

statusT LayoutController::writeParameters(const QUrl& stream) {
  const QByteArray bytes = flattenDocument();
  // No stream at all: the document could not be put into bytes whole, and the previous
  // "parameters" must stay as it is rather than be replaced by a broken one.
  if (bytes.isEmpty()) return kErrNoMemory;
  // The new stream goes to a temporary file that replaces "parameters" only once it is
  // complete, so a full disk or a crash never leaves a half-written document behind.
  QSaveFile f(stream.toLocalFile());
  if (!f.open(QIODevice::WriteOnly))
    return f.error() == QFileDevice::PermissionsError ? kErrAccessDenied : errorMessage("File creation failed! (\"%@\")", stream.toLocalFile());
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return kErrDiskFull;
  }
  if (!commitSaveFile(f)) return kErrDiskFull;
  fileT file(stream);
  file.create(kCreator, kFileType);
  return 0;
}

statusT LayoutController::save(const QUrl& location, bool asDizirez, bool isSync) {
  if (asDizirez) isDizirez_ = true;
  const bool wasFileValid = isFileValid_;
  isFileValid_ = false;
  if (location.isEmpty()) {
    if (!view_) {
      isFileValid_ = wasFileValid;  // no panel, nothing changed
      return kErrCancel;
    }
    boundBeforePanel_ = wasFileValid;
    return view_->runSavePanel(isSync);
  }
  // A failed save leaves the document bound as it was: a lab notebook whose autosave failed
  // (a full disk, a volume gone for a while) is tried again on the next tick.
  auto failed = [this, wasFileValid](statusT st) {
    isFileValid_ = wasFileValid;
    return st;
  };
  if (!location.isLocalFile()) return failed(kErrGeneral);
  if (loading_.load()) {
    if (!qvIsMainThread()) return failed(kErrGeneral);
    waitUntilLoaded(600.0);
  }

  // The package folder.
  std::error_code ec;
  const fs::path dest = layoutLocalPath(location);
  // After a failed first save the temporary folder already lies at the location: it must be
  // neither removed nor moved onto itself.
  const bool tempIsHere = !tempFolder_.isEmpty() && layoutIsFolder(tempFolder_) && layoutIsFolder(location) &&
                          fs::equivalent(dest, layoutLocalPath(tempFolder_), ec);
  const bool samePackage = tempIsHere || (layoutIsFolder(location) && url_.isLocalFile() &&
                                          fs::equivalent(dest, layoutLocalPath(url_), ec));
  bool tempMovedHere = tempIsHere;
  if (!samePackage) {
    if (fs::exists(fs::symlink_status(dest, ec))) fs::remove_all(dest, ec);
    if (!tempFolder_.isEmpty()) {
      fs::rename(layoutLocalPath(tempFolder_), dest, ec);
      if (ec) {
        // Another file system: copy, then remove the temporary folder.
        ec.clear();
        fs::copy(layoutLocalPath(tempFolder_), dest, fs::copy_options::recursive, ec);
        if (ec) return failed(kErrGeneral);
        fs::remove_all(layoutLocalPath(tempFolder_), ec);
      }
      tempMovedHere = true;
    } else if (layoutIsFolder(url_)) {
      ec = copyPackageFiles(layoutLocalPath(url_), dest);
      if (ec) return failed(kErrGeneral);
    } else {
      fs::create_directories(dest, ec);
      if (ec) return failed(errorMessageText(QString::fromStdString(ec.message())));
    }
  }
  if (tempMovedHere) setTempFolder(QUrl());

  const QUrl previous = url_;
  setUrl(location);
  const QUrl stream = QUrl::fromLocalFile(QDir(location.toLocalFile()).filePath(QStringLiteral("parameters")));
  const statusT st = writeParameters(stream);
  // After a failed write the previous "parameters" is still in place and still names the
  // files it needs, so the package is only cleaned after a save that succeeded.
  if (st != 0) {
    // Back to the previous location. The files of a never-saved document now lie in the new
    // folder: it serves as the temporary folder until a save succeeds.
    if (tempMovedHere) setTempFolder(location);
    setUrl(previous);
    return failed(st);
  }
  cleanNotUsedFilesInPackage();

  isDirty_ = false;
  isDamaged_ = false;
  boundBeforePanel_ = false;
  if (isDizirez_ && !elements_.empty() && view_) {
    const QFileInfo info(location.toLocalFile());
    const QString pdf = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    view_->exportPDF(QUrl::fromLocalFile(pdf));
  }
  if (isDizirez_ && view_ && view_->isGeneralLayout()) {
    // The general layout window hands a saved lab notebook to a window of its own and stays
    // a plain layout.
    view_->openSavedLabNotebook(location);
    isDizirez_ = false;
    setUrl(previous);
  } else {
    isFileValid_ = true;
    if (view_) {
      view_->updateTitle();
      view_->fileWasSet();
    }
  }
  return 0;
}

void LayoutController::savePanelEnded(bool saved) {
  if (!saved && boundBeforePanel_ && !isFileValid_ && !url_.isEmpty()) isFileValid_ = true;
  boundBeforePanel_ = false;
}

void LayoutController::clearUnreadRecords() {
  unreadRecords_.clear();
  readOrder_.clear();
}

void LayoutController::clearUnreadRecordsUndoably() {
  if (unreadRecords_.empty()) return;
  std::vector<LayoutUnreadRecord> records;
  std::vector<std::weak_ptr<LayoutElement>> order;
  records.swap(unreadRecords_);
  order.swap(readOrder_);
  undo_.registerUndo(
      this,
      [this, records, order]() {
        unreadRecords_ = records;
        readOrder_ = order;
        undo_.registerUndo(this, [this]() { clearUnreadRecordsUndoably(); }, QStringLiteral("delete element"));
      },
      QStringLiteral("delete element"));
}

void LayoutController::cleanNotUsedFilesInPackage() {
  if (!layoutIsFolder(url_)) return;
  // A record this program could not read may name package files of its own.
  if (!unreadRecords_.empty()) return;
  QStringList entries = QDir(url_.toLocalFile()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries.removeAll(QStringLiteral("parameters"));
  // The companion of "parameters" holds its creator and type codes.
  entries.removeAll(QStringLiteral("._parameters"));
  QStringList named;
  for (auto& e : elements_) e->collectPackageFileNames(&named);
  for (const QString& n : named) {
    entries.removeOne(n);
    entries.removeOne(QStringLiteral("._") + n);
  }
  std::error_code ec;
  for (const QString& n : entries) fs::remove_all(layoutLocalPath(url_) / n.toStdString(), ec);
}

// ---- reading --------------------------------------------------------------------------------------

statusT LayoutController::load(const QUrl& location, bool dontChangeWindowShape) {
  if (loading_.load() && qvIsMainThread()) waitUntilLoaded(600.0);
  elements_.clear();
  clearUnreadRecords();
  undo_.removeAllActions();
  isDamaged_ = false;
  setUrl(location);
  const QUrl stream = layoutIsFolder(location)
                          ? QUrl::fromLocalFile(QDir(location.toLocalFile()).filePath(QStringLiteral("parameters")))
                          : location;
  const statusT st = readLayoutDocument(this, stream, dontChangeWindowShape);
  if (st != 0) return st;
  isDirty_ = !tempFolder_.isEmpty();
  if (view_) {
    view_->deselectAll();
    view_->adjustFrameSize();
  }
  isFileValid_ = true;
  return 0;
}

void LayoutController::markDamaged(int32_t read, int32_t count) {
  isDamaged_ = true;
  isDirty_ = true;
  isFileValid_ = false;
  const QString name = QFileInfo(layoutIsFolder(url_) ? QDir(url_.toLocalFile()).absolutePath() : url_.toLocalFile()).fileName();
  const QString message =
      sprintfNS("The document \"%@\" is damaged: only %ld of its %ld elements could be read. It will not be saved "
                "over unasked; use Save As to keep what was read.",
                name, long(read), long(count));
  errorMessageText(message);
  if (view_) {
    view_->updateTitle();
    view_->documentIsDamaged(message);
  }
}

void LayoutController::applyHeaderFrame(const uint8_t* h, bool keepWindowShape) {
  setZoom(double(le32(h + 20)) * 0.01);
  if (!keepWindowShape && view_)
    view_->setWindowFrame(rectT<double>(lef(h + 24), lef(h + 28), lef(h + 32), lef(h + 36)));
  isDizirez_ = le32(h + 40) != 0;
}

statusT LayoutController::readLayoutDocument(LayoutController* layout, const QUrl& stream, bool keepWindowShape) {
  if (!layout || stream.isEmpty() || !stream.isLocalFile()) return kErrGeneral;
  auto file = std::make_shared<QFile>(stream.toLocalFile());
  if (!file->open(QIODevice::ReadOnly)) return file->exists() ? kErrAccessDenied : -43;  // fnfErr
  if (commandPeriodDown()) return kErrCancel;
  uint8_t header[kHeaderSize];
  if (file->read(reinterpret_cast<char*>(header), kHeaderSize) != int64_t(kHeaderSize)) return kErrFileIO;
  const uint32_t version = uint32_t(le32(header));
  if (version == 0) return errorMessageText(QString::fromLatin1(kTooNew));

  if (version == 1) {
    const int64_t size = file->size();
    while (file->pos() < size) {
      uint8_t lenBytes[4];
      if (file->read(reinterpret_cast<char*>(lenBytes), 4) != 4) return kErrFileIO;
      const int32_t len = le32(lenBytes);
      if (len < 4 || int64_t(len) - 4 > size - file->pos()) return kErrFileIO;
      QByteArray rec(len, '\0');
      std::memcpy(rec.data(), lenBytes, 4);
      const statusT st = readPieces(*file, rec.data() + 4, len - 4);
      if (st != 0) return st;
      LayoutElementRef e = readVersion1Record(layout, rec);
      if (!e) return kErrFileIO;
      layout->addElement(e, false, false, false);
    }
    return 0;
  }

  if (version >= 3) layout->applyHeaderFrame(header, keepWindowShape);

  if (version == 2 || version == 3) {
    uint8_t lenBytes[4];
    if (file->read(reinterpret_cast<char*>(lenBytes), 4) != 4) return kErrFileIO;
    const int32_t L = le32(lenBytes);
    if (L < 12 || int64_t(L) > file->size() - file->pos()) return kErrFileIO;
    QByteArray block(L, '\0');
    const statusT st = readPieces(*file, block.data(), L);
    if (st != 0) return st;
    LayoutRecordCursor c(block.constData() + 8, size_t(L) - 8);
    const int32_t N = c.readInt32();
    for (int32_t i = 0; i < N; ++i) {
      LayoutElementRef e = DeflattenLayoutElement(c, layout, true, nullptr);
      if (!e) return kErrGeneral;
      layout->addElement(e, false, false, false);
    }
    return 0;
  }

  // Version 4 and later: framed records, read on a global queue; each element is built and
  // added on the main thread, in file order, while `loading` is set.
  const int32_t count = le32(header + 44);
  layout->setLoading(true);
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [layout, file, count]() {
    const int64_t size = file->size();
    // Records go to the main thread in batches (in file order, each batch waited for): one
    // hand-over per record costs two thread switches, more than building a small element.
    constexpr size_t kBatchRecords = 64;
    constexpr int64_t kBatchBytes = int64_t(4) << 20;
    auto batch = std::make_shared<std::vector<QByteArray>>();
    int64_t batchBytes = 0;
    auto handOver = [layout, &batch, &batchBytes]() {
      if (batch->empty()) return;
      qvRunOnMainSync([layout, records = batch]() {
        for (const QByteArray& buffer : *records) {
          LayoutRecordCursor c(buffer.constData() + 8, size_t(buffer.size()) - 8);
          LayoutElementRef e = DeflattenLayoutElement(c, layout, true, nullptr);
          if (!e) {
            errorMessageText(QString::fromLatin1(kTooNew));
            // The frame was read whole, so the record can go back into the file as it came,
            // whatever made it unreadable here.
            layout->unreadRecords_.push_back(LayoutUnreadRecord{buffer, layout->readOrder_.size()});
            continue;
          }
          layout->addElement(e, false, false, false);
          layout->readOrder_.push_back(e);
        }
      });
      batch = std::make_shared<std::vector<QByteArray>>();
      batchBytes = 0;
    };
    int32_t framesRead = 0;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t lenBytes[4];
      if (file->read(reinterpret_cast<char*>(lenBytes), 4) != 4) break;
      const int32_t L = le32(lenBytes);
      // A length the file cannot hold is a short read: the loop ends as on any read error.
      if (L < 8 || int64_t(L) > size - file->pos()) break;
      QByteArray buffer;
      try {
        buffer.resize(L);
      } catch (const std::bad_alloc&) {
        break;
      }
      if (readPieces(*file, buffer.data(), L) != 0) break;
      batchBytes += L;
      ++framesRead;
      batch->push_back(std::move(buffer));
      if (batch->size() >= kBatchRecords || batchBytes >= kBatchBytes) handOver();
    }
    handOver();
    file->close();
    // A read that ended before the header's count lost the records after the break: marked
    // clean, the next save or the lab notebook's autosave would write that loss over the file.
    const bool damaged = framesRead < count;
    qvRunOnMainSync([layout, damaged, framesRead, count]() {
      if (damaged)
        layout->markDamaged(framesRead, count);
      else
        layout->setIsDirty(false);
    });
    layout->setLoading(false);
  });
  return 0;
}
