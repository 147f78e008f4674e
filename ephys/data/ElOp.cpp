#include "ephys/data/ElOp.h"

#include "ephys/data/aliasRecord.h"

#include "ephys/data/AdConv.h"
#include "ephys/data/MyFSRead.h"
#include "core/forkIO.h"
#include "core/checkedNumber.h"
#include "core/textFormat.h"
#include "platform/files/tempBeside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kUnknownCode = 0x3f3f3f3f;  // '????'
constexpr uint32_t kEventMarksTag = 10000;

OSStatus readAt(FSIORefNum fork, int64_t pos, void* buf, int64_t n) {
  // Headers and trailers are one positioned read; long blocks go through MyFSRead's pieces
  // with their Command-period checks.
  if (n >= 0 && n <= 65536) {
    uint64_t got = 0;
    const OSStatus err = FSReadFork(fork, fsFromStart, pos, uint64_t(n), buf, &got);
    // The end of the fork is a short read (260), as MyFSRead answers it.
    if (err != noErr && err != eofErr) return err;
    return int64_t(got) == n ? OSStatus(noErr) : OSStatus(kErrFileIO);
  }
  OSStatus err = FSSetForkPosition(fork, fsFromStart, pos);
  if (err != noErr) return err;
  return OSStatus(MyFSRead(fork, n, buf, true, nullptr, 0));
}

// A read inside readPacket: any failure, Command-period included, is a malformed packet.
statusT packetRead(FSIORefNum fork, int64_t pos, void* buf, int64_t n) {
  if (pos < 0) return kErrFileIO;
  return readAt(fork, pos, buf, n) == noErr ? 0 : kErrFileIO;
}

// The size at the start of a new-format header as a forward step, or 0 when it cannot be one: a
// packet holds at least its own header, so a smaller size would stay on (or go back into) the
// same packet and a walk over the file would never end.
int64_t forwardStep(const uint8_t* header) {
  const int64_t size = ElOp::loadU32(header, true);
  const int64_t own = std::max<int64_t>(ElOp::kCommonHeaderSize, int16_t(ElOp::loadU16(header + 4, true)));
  return size < own ? 0 : size;
}

// Reads a packet header at `pos`: up to `n` bytes, fewer when the file ends first (the last
// packet may be shorter than a full header read); the rest of `buf` is zeroed. At least
// `minimum` bytes must be there.
statusT headerRead(FSIORefNum fork, int64_t pos, uint8_t* buf, int64_t n, int64_t minimum) {
  int64_t fileSize = 0;
  if (FSGetForkSize(fork, &fileSize) != noErr || pos < 0 || pos > fileSize) return kErrFileIO;
  const int64_t available = std::min<int64_t>(n, fileSize - pos);
  if (available < minimum) return kErrFileIO;
  std::memset(buf, 0, size_t(n));
  return packetRead(fork, pos, buf, available);
}

// The read-aheads of this thread, innermost first.
thread_local ElOp::ReadAhead* tPacketReadAhead = nullptr;

// Opens an existing file's data fork for reading and writing without cutting it.
statusT openReadWrite(fileT& f) { return f.openForUpdate(); }

void copyField(char* dst, size_t dstSize, const char* src, size_t maxChars) {
  std::memset(dst, 0, dstSize);
  if (!src) return;
  for (size_t i = 0; i < maxChars && i < dstSize && src[i] != 0; ++i) dst[i] = src[i];
}

}  // namespace

// A classic alias record (version 2, big-endian) of the file at `target`, relative to the file
// at `from`: the fixed 150-byte part with the file name and the folder levels from `from` up to
// their common folder and from there down to `target`, then the POSIX path (tag 18), the mount
// point (tag 19) and the Unicode name (tag 14). Empty when either path is empty.
QByteArray aliasRecordOf(const QString& target, const QString& from) {
  if (target.isEmpty() || from.isEmpty()) return QByteArray();
  const QStringList t = target.split('/', Qt::SkipEmptyParts), f = from.split('/', Qt::SkipEmptyParts);
  if (t.isEmpty() || f.isEmpty()) return QByteArray();
  qsizetype common = 0;
  while (common < t.size() - 1 && common < f.size() - 1 && t[common] == f[common]) ++common;
  const int levelsFrom = int(f.size() - common), levelsTo = int(t.size() - common);
  QByteArray r(150, '\0');
  auto put16 = [](QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xff);
  };
  put16(r, 6, 2);  // version
  const QByteArray name = t.last().toUtf8().left(63);
  r[50] = char(name.size());
  std::memcpy(r.data() + 51, name.constData(), size_t(name.size()));
  put16(r, 130, uint16_t(levelsFrom));
  put16(r, 132, uint16_t(levelsTo));
  auto tag = [&](int16_t kind, const QByteArray& data) {
    QByteArray head(4, '\0');
    put16(head, 0, uint16_t(kind));
    put16(head, 2, uint16_t(data.size()));
    r += head;
    r += data;
    if (data.size() & 1) r += '\0';
  };
  const std::u16string u = t.last().toStdU16String();
  QByteArray unicode(qsizetype(2 + 2 * u.size()), '\0');
  put16(unicode, 0, uint16_t(u.size()));
  for (size_t i = 0; i < u.size(); ++i) put16(unicode, qsizetype(2 + 2 * i), uint16_t(u[i]));
  tag(14, unicode);
  tag(18, target.toUtf8());
  tag(19, QByteArray("/"));
  QByteArray end(4, '\0');
  put16(end, 0, 0xffff);
  r += end;
  put16(r, 4, uint16_t(r.size()));
  return r;
}

// ---- byte order ---------------------------------------------------------------------------------

uint16_t ElOp::loadU16(const void* p, bool le) {
  const auto* b = static_cast<const uint8_t*>(p);
  return le ? uint16_t(b[0] | (b[1] << 8)) : uint16_t((b[0] << 8) | b[1]);
}
uint32_t ElOp::loadU32(const void* p, bool le) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (le) return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return uint32_t(b[3]) | (uint32_t(b[2]) << 8) | (uint32_t(b[1]) << 16) | (uint32_t(b[0]) << 24);
}
uint64_t ElOp::loadU64(const void* p, bool le) {
  const auto* b = static_cast<const uint8_t*>(p);
  const uint64_t lo = loadU32(le ? b : b + 4, le), hi = loadU32(le ? b + 4 : b, le);
  return lo | (hi << 32);
}
void ElOp::storeU16(void* p, uint16_t v, bool le) {
  auto* b = static_cast<uint8_t*>(p);
  if (le) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
  } else {
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
  }
}
void ElOp::storeU32(void* p, uint32_t v, bool le) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[le ? i : 3 - i] = uint8_t(v >> (8 * i));
}
void ElOp::storeU64(void* p, uint64_t v, bool le) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[le ? i : 7 - i] = uint8_t(v >> (8 * i));
}

bool ElOp::isOldFormatHeader(const uint8_t* h) {
  return (h[0] == '1' || h[0] == '2') && h[1] == '.' && int16_t(loadU16(h + 4, true)) <= 0 && h[6] == 0;
}

// ---- the segment record -------------------------------------------------------------------------

ElOp::SeglistRec::SeglistRec() : dataID(int32_t(256)), comment(int32_t(256)), info(int32_t(256)) {}

ElOp::SeglistRec::SeglistRec(const SeglistRec& o)
    : location(o.location), packetSize(o.packetSize), expTime(o.expTime), dataID(o.dataID), comment(o.comment),
      info(o.info), extra(o.extra) {}

ElOp::SeglistRec& ElOp::SeglistRec::operator=(const SeglistRec& o) {
  if (this != &o) {
    location = o.location;
    packetSize = o.packetSize;
    expTime = o.expTime;
    dataID = o.dataID;
    comment = o.comment;
    info = o.info;
    extra = o.extra;
  }
  return *this;
}

// ---- construction -------------------------------------------------------------------------------

ElOp::ElOp() { initFields(nullptr, 0); }

ElOp::ElOp(const char version[2], int modeValue) { initFields(version, modeValue); }

void ElOp::initFields(const char version[2], int modeValue) {
  if (version) {
    dataversion[0] = version[0];
    dataversion[1] = version[1];
  }
  mode = modeValue;
  eventMarks.eo = this;
  // Virtual calls in a constructor reach this class's versions; derived constructors clear again.
  ElOp::clear();
  isElopFormatFile_ = true;
}

ElOp::~ElOp() {
  // Only the base parts run here (derived destructors have finished): save back what they left.
  ElOp::saveBackHeader(true);
  ElOp::releaseData();
  seglist_.setCount(0);
}

namespace {
// 1904-01-01 00:00 UTC in seconds since 1970.
constexpr int64_t kUnixOf1904 = -2082844800;
}  // namespace

uint32_t ElOp::macTimeOf(int64_t unixTime) {
  const time_t t = time_t(unixTime);
  std::tm lt{};
  if (!localtime_r(&t, &lt)) return uint32_t(unixTime - kUnixOf1904);
  // The zone's offset at that moment: one fixed offset would put summer records an hour off,
  // and the zone's offset of 1904 (local mean time in many places) every record.
  return uint32_t(unixTime + int64_t(lt.tm_gmtoff) - kUnixOf1904);
}

int64_t ElOp::unixTimeOfMacTime(uint32_t stored) {
  const time_t wall = time_t(int64_t(stored) + kUnixOf1904);
  std::tm lt{};
  if (!gmtime_r(&wall, &lt)) return int64_t(wall);
  // The clock's fields as local time; the C library decides whether summer time held then.
  lt.tm_isdst = -1;
  const time_t t = std::mktime(&lt);
  return t == time_t(-1) ? int64_t(wall) : int64_t(t);
}

uint32_t ElOp::macTime() const { return macTimeOf(exp_time); }

int32_t ElOp::clear() {
  fpos = -1;
  datafile.reset();
  std::memset(data_id, 0, sizeof data_id);
  std::memset(comment, 0, sizeof comment);
  exp_time = 0;
  exp_time_subsec = 0;
  databuf_valid = false;
  header_overwritable = false;
  is_old_version = false;
  isIntel = true;
  saveBackHeaderNeeded_ = false;
  fileWriteProtectAlermed = false;
  criticalPeriodFlag = false;
  headersize = headerSize();
  packetSizeInFile_ = 0;
  isSeglistComplete = false;
  return headersize;
}

int32_t ElOp::headerSize() const { return 1024; }
int64_t ElOp::dataBufferSize() const { return dataSize(nullptr); }
int64_t ElOp::dataSize(fileT*) const { return 0; }
int64_t ElOp::packetSize(fileT* f) const { return dataSize(f) + headersize + 4; }
statusT ElOp::checkBusy() { return 0; }

statusT ElOp::clearData() {
  if (statusT st = checkBusy(); st != 0) return st;
  const int64_t n = dataBufferSize();
  if (elopDatabuf.count() != n) {
    elopDatabuf.resize(0);
    if (n > 0 && elopDatabuf.resize(n) != 0) {
      elopDatabuf.resize(0);
      return kErrNoMemory;
    }
  } else {
    setDataLoaded(false);
  }
  return 0;
}

statusT ElOp::releaseData() {
  if (statusT st = checkBusy(); st != 0) return st;
  saveBackHeader(false);
  elopDatabuf.resize(0);
  setDataLoaded(false);
  return 0;
}

bool ElOp::canSaveBack() const { return header_overwritable; }
bool ElOp::isHeaderWritable() const { return header_overwritable; }
bool ElOp::isSaveBackHeaderNeeded() const { return saveBackHeaderNeeded_; }

statusT ElOp::saveBackHeader(bool inDestructor) {
  statusT result = 0;
  if (!wasSavedBackInDestructor && databuf_valid && canSaveBack() && isHeaderWritable() && isSaveBackHeaderNeeded()) {
    const statusT st = saveToFile(1);
    if (st == 0) {
      saveBackHeaderNeeded_ = false;
    } else if (st == kErrMessage) {
      result = st;
    } else if (!fileWriteProtectAlermed) {
      // -61 is how the file system answers a data file without write permission here: as
      // write protected to the user as a locked file is.
      const bool protectedVolume = st == -44 || st == -45 || st == -46 || st == -54 || st == -61 || st == -5000;
      result = errorMessage("%@, \"save back parameters\" option is ignored.",
                            QString(protectedVolume ? "Since this file or disk is write protected, "
                                                    : "Writing back image header was failed, "));
      fileWriteProtectAlermed = true;
    } else {
      result = st;
    }
  }
  if (inDestructor) wasSavedBackInDestructor = true;
  return result;
}

void ElOp::setDataLoaded(bool loaded) {
  databuf_valid = loaded;
  if (!loaded) header_overwritable = false;
}

bool ElOp::isEmpty() const { return elopDatabuf.count() == 0; }
const char* ElOp::defaultExtension() const { return "dat"; }

void ElOp::setDefaultFile() {
  fileT current(datafile);
  current.setupURL();
  const QString path = current.url.isLocalFile() ? current.url.toLocalFile() : QString();
  if (path.contains(QLatin1Char('/'))) return;
  const QString stem = current.nameWOext();
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  const QString ext = QString::fromUtf8(defaultExtension() ? defaultExtension() : "");
  const QString name = (stem.isEmpty() ? QStringLiteral("untitled") : stem) + (ext.isEmpty() ? QString() : "." + ext);
  setFile(fileT(QUrl::fromLocalFile(QDir(folder).filePath(name))));
  fpos = -1;
}

void ElOp::setFile(const fileT& f) {
  // The same URL text is the same file, and a record without a file gets another one: neither
  // resolves a path (a scan copies one record per packet of its file).
  const bool sameText = !f.url.isEmpty() && f.url == datafile.url;
  const bool hadNone = datafile.url.isEmpty() && !datafile.isFrefValid && !datafile.isParentRefAndFnameValid;
  const bool getsNone = f.url.isEmpty() && !f.isFrefValid && !f.isParentRefAndFnameValid;
  if (hadNone || getsNone) {
    if (hadNone != getsNone) isSeglistComplete = false;
  } else if (!sameText) {
    fileT other(f);
    if (!(other == datafile)) isSeglistComplete = false;
  }
  datafile = f;
  fpos = -1;
  header_overwritable = false;
}

QString ElOp::infoText() const { return QString(""); }

void ElOp::putHeader(ElOpHeader* h) {
  auto* b = reinterpret_cast<uint8_t*>(h);
  storeU32(b, uint32_t(packetSizeInFile_ & 0xffffffffu), true);
  storeU16(b + 8, uint16_t((packetSizeInFile_ >> 32) & 0xffffu), true);
  b[6] = uint8_t((isIntel ? 0 : 0x80) | (dataversion[0] & 0x7f));
  b[7] = uint8_t(dataversion[1]);
  // `h` points into a byte buffer at any alignment: its fields are reached by offset only.
  copyField(reinterpret_cast<char*>(b + offsetof(ElOpHeader, data_id)), kDataIDLength, data_id, kDataIDLength);
  std::memcpy(b + offsetof(ElOpHeader, comment), commentField(), kCommentSize);
  storeU16(b + 10, uint16_t(mode & 0xffff), isIntel);
  storeU32(b + 12, macTime(), isIntel);
  storeU16(b + 16, 128, isIntel);
}

statusT ElOp::getHeader(const ElOpHeader* h) {
  const auto* b = reinterpret_cast<const uint8_t*>(h);
  if (is_old_version) {
    // The first 1024 bytes are an A/D header of the older layout: an A/D record reads it.
    AdConv tmp(0, "\x06\x00", 100);
    tmp.is_old_version = true;
    tmp.isIntel = true;
    tmp.headersize = 1024;
    const statusT st = tmp.getHeader(h);
    if (st == 0) {
      dataversion[0] = tmp.dataversion[0];
      dataversion[1] = tmp.dataversion[1];
      mode = tmp.mode;
      exp_time = tmp.exp_time;
      std::memcpy(comment, tmp.comment, sizeof comment);
      std::memcpy(data_id, tmp.data_id, sizeof data_id);
      isIntel = true;
      packetSizeInFile_ = uint64_t(tmp.headersize + tmp.dataSize(nullptr) + 4);
    }
    return st;
  }
  dataversion[0] = char(b[6] & 0x7f);
  dataversion[1] = char(b[7]);
  isIntel = (b[6] & 0x80) == 0;
  packetSizeInFile_ = claimedPacketSize(b);
  mode = loadU16(b + 10, isIntel);
  const uint32_t raw = loadU32(b + 12, isIntel);
  if (raw == 0) return kErrGeneral;
  exp_time = int32_t(unixTimeOfMacTime(raw));
  // The record may sit at any offset of a read buffer: its text fields are taken from an
  // aligned copy.
  ElOpHeader stored;
  std::memcpy(&stored, b, sizeof stored);
  std::memcpy(comment, stored.comment, 127);
  comment[127] = 0;
  std::memcpy(data_id, stored.data_id, 10);
  data_id[10] = 0;
  header_overwritable = false;
  return 0;
}

statusT ElOp::save_databuf(fileT* f) {
  const int64_t n = dataSize(f);
  if (n <= 0) return 0;
  if (elopDatabuf.count() < n) return kErrGeneral;
  return writeForkData(f, n, elopDatabuf.data());
}

statusT ElOp::load_databuf(fileT* f) {
  const int64_t n = dataSize(f);
  if (n <= 0) return 0;
  if (elopDatabuf.count() < n) return kErrGeneral;
  return MyFSRead(f->refnum, n, elopDatabuf.data(), true, nullptr, 0);
}

// ---- reading packets ----------------------------------------------------------------------------

ElOp::ReadAhead::ReadAhead(int32_t fork, int64_t windowBytes)
    : fork_(fork), windowBytes_(std::max<int64_t>(windowBytes, kHeaderReadSize)), outer_(tPacketReadAhead) {
  tPacketReadAhead = this;
}

ElOp::ReadAhead::~ReadAhead() {
  tPacketReadAhead = outer_;
  // The window was read past what the single reads would have read.
  if (position_ >= 0) FSSetForkPosition(fork_, fsFromStart, position_);
}

ElOp::ReadAhead* ElOp::ReadAhead::forFork(int32_t fork) {
  for (ReadAhead* r = tPacketReadAhead; r; r = r->outer_)
    if (r->fork_ == fork) return r;
  return nullptr;
}

int32_t ElOp::ReadAhead::refreshSize(int64_t* size) {
  const OSStatus err = FSGetForkSize(fork_, size);
  if (err != noErr) return err;
  size_ = *size;
  end_ = std::max(start_, std::min(end_, size_));
  return noErr;
}

statusT ElOp::ReadAhead::read(int64_t pos, void* out, int64_t n) {
  auto inWindow = [&] { return pos >= start_ && n <= end_ - pos; };
  if (pos >= 0 && n >= 0 && !inWindow() && n <= windowBytes_) {
    // A new window from pos on, as far as the file goes now.
    int64_t size = 0;
    start_ = end_ = pos;
    if (FSGetForkSize(fork_, &size) == noErr) {
      size_ = size;
      if (pos < size) {
        const int64_t want = std::min(windowBytes_, size - pos);
        if (int64_t(bytes_.size()) < want) bytes_.resize(size_t(want));
        uint64_t got = 0;
        const OSStatus err = FSReadFork(fork_, fsFromStart, pos, uint64_t(want), bytes_.data(), &got);
        if (err == noErr || err == eofErr) end_ = pos + int64_t(got);
        if (end_ < pos + want) size_ = end_;   // the file ended sooner than it said
      }
    } else {
      size_ = -1;
    }
    position_ = -1;
  }
  if (pos >= 0 && n >= 0 && inWindow()) {
    std::memcpy(out, bytes_.data() + (pos - start_), size_t(n));
    position_ = pos + n;
    return 0;
  }
  // The single read moves the fork's position itself.
  position_ = -1;
  return packetRead(fork_, pos, out, n);
}

statusT ElOp::openLoadFile(bool forkIsOpen) {
  if (forkIsOpen) return 0;
  loadFile = datafile;
  const statusT st = loadFile.open();
  if (st != 0) loadFile.refnum = 0;
  return st;
}

statusT ElOp::openLoadFileFork() {
  loadFile = datafile;
  if (loadFile.url.isEmpty() && !loadFile.isFrefValid && !loadFile.isParentRefAndFnameValid) return kErrGeneral;
  const statusT st = loadFile.open();
  if (st != 0) loadFile.refnum = 0;
  return st;
}

statusT ElOp::readPacket(int whence, int64_t count, bool forkIsOpen, uint8_t* header) {
  if ((whence == 1 && fpos < 0) || !isElopFormatFile_) return kErrGeneral;
  saveBackHeader(false);
  header_overwritable = false;
  if (statusT st = openLoadFile(forkIsOpen); st != 0) return st;
  statusT st = readPacketOpen(whence, count, header);
  if (!forkIsOpen) {
    const statusT closed = loadFile.close();
    if (st == 0) st = closed;
  }
  if (st != 0) {
    fpos = -1;
    header_overwritable = false;
    return st;
  }
  header_overwritable = true;
  fromFile_ = true;
  clearExternalParams();
  if (!noExternalPrefFiles) loadExternalPrefFile(nullptr, -1);  // a missing parameter file is normal
  return 0;
}

statusT ElOp::readPacketOpen(int whence, int64_t count, uint8_t* header) {
  const FSIORefNum fork = loadFile.refnum;
  // A forward walk under a read-ahead takes the size its window was read at; wherever that
  // size decides something (within a header read of its end) the file is asked again, so a
  // file that grew meanwhile is walked on as the single reads would.
  ReadAhead* ahead = whence == 0 || whence == 1 ? ReadAhead::forFork(fork) : nullptr;
  int64_t fileSize = 0;
  bool sizeFromWindow = ahead && ahead->knownSize() >= 0;
  if (sizeFromWindow)
    fileSize = ahead->knownSize();
  else if (OSStatus err = FSGetForkSize(fork, &fileSize); err != noErr)
    return err;
  auto askSizeNear = [&](int64_t p) -> OSStatus {
    if (!sizeFromWindow || p <= fileSize - kHeaderReadSize) return noErr;
    sizeFromWindow = false;
    return ahead->refreshSize(&fileSize);
  };
  auto readBytes = [&](FSIORefNum f, int64_t p, void* out, int64_t n) -> statusT {
    return ahead ? ahead->read(p, out, n) : packetRead(f, p, out, n);
  };
  uint8_t buf[kHeaderReadSize];
  int64_t pos = 0;
  switch (whence) {
    case 0:
      pos = 0;
      break;
    case 1:
      pos = fpos;
      // An old-format header holds no packet size at its start: such a packet is stepped over
      // by reading its header below.
      if (count >= 1 && header && !isOldFormatHeader(header)) {
        if (loadU16(header + 8, true) != 0) return kErrFileIO;
        const int64_t step = forwardStep(header);
        if (step == 0) return kErrFileIO;
        pos = fpos + step;
        --count;
        if (OSStatus err = askSizeNear(pos); err != noErr) return err;
        // Jumping over the current packet onto the end of the file is a move past the last packet.
        if (pos == fileSize) return kErrBeep;
      }
      break;
    case 2: {
      if (fileSize < 4 || readBytes(fork, fileSize - 4, buf, 4) != 0) return kErrFileIO;
      const int64_t trailer = loadU32(buf, true);
      // A trailer of 0 (a packet of 4 GiB or more) or one longer than the file cannot be followed.
      if (trailer < 1 || trailer > fileSize) return kErrFileIO;
      pos = fileSize - trailer;
      break;
    }
    default:
      if (OSStatus err = FSGetForkPosition(fork, &pos); err != noErr) return err;
      break;
  }
  for (; count < 0; ++count) {
    if (pos < 4) return kErrBeep;
    if (readBytes(fork, pos - 4, buf, 4) != 0) return kErrFileIO;
    const int64_t trailer = loadU32(buf, true);
    if (trailer < 1 || trailer > pos) return kErrFileIO;
    pos -= trailer;
  }
  for (; count > 0; --count) {
    if (readBytes(fork, pos, buf, kCommonHeaderSize) != 0) return kErrFileIO;
    int64_t next = 0;
    if (loadU16(buf + 8, true) != 0) return kErrBeep;
    if (isOldFormatHeader(buf)) {
      if (readBytes(fork, pos + kCommonHeaderSize, buf + kCommonHeaderSize, kHeaderReadSize - kCommonHeaderSize) != 0)
        return kErrFileIO;
      headersize = kHeaderReadSize;
      is_old_version = true;
      isIntel = true;
      if (getHeader(reinterpret_cast<const ElOpHeader*>(buf)) != 0) return kErrFileIO;
      // The base record has no data size of its own: it knows the old packet's size from the header.
      const int64_t size = dataSize(nullptr) > 0 ? packetSize(nullptr) : int64_t(packetSizeInFile_);
      if (size <= 0) return kErrFileIO;
      next = pos + size;
    } else {
      const int64_t size = forwardStep(buf);
      if (size == 0) return kErrFileIO;
      next = pos + size;
    }
    if (OSStatus err = askSizeNear(next); err != noErr) return err;
    if (next == fileSize) return kErrBeep;
    pos = next;
  }
  fpos = pos;
  // A packet with a header shorter than the read size may end the file (a short record this
  // program wrote itself): read what is there, never past the end, and let the header's own
  // size decide whether it is whole.
  if (OSStatus err = askSizeNear(pos); err != noErr) return err;
  const int64_t available = std::min<int64_t>(kHeaderReadSize, fileSize - pos);
  if (available < kCommonHeaderSize) return kErrFileIO;
  std::memset(buf, 0, sizeof buf);
  if (readBytes(fork, pos, buf, available) != 0) return kErrFileIO;
  if (header) std::memcpy(header, buf, kHeaderReadSize);
  if (isOldFormatHeader(buf)) {
    if (available < kHeaderReadSize) return kErrFileIO;
    headersize = kHeaderReadSize;
    is_old_version = true;
    isIntel = true;
  } else {
    is_old_version = false;
    headersize = int16_t(loadU16(buf + 4, true));
    if (headersize < 1 || headersize > available) return kErrFileIO;
  }
  if (getHeader(reinterpret_cast<const ElOpHeader*>(buf)) != 0) return kErrFileIO;
  return 0;
}

statusT ElOp::readFromFile(int whence, int64_t count, bool forkIsOpen) {
  releaseData();
  if (statusT st = openLoadFile(forkIsOpen); st != 0) return st;
  auto fail = [&](statusT st) {
    if (!forkIsOpen) loadFile.close();
    releaseData();
    return st;
  };
  statusT st = readPacket(whence, count, true, nullptr);
  if (st != 0) return fail(st);
  if ((st = checkDataFitsPacket()) != 0) return fail(st);
  if ((st = clearData()) != 0) return fail(st);
  if (OSStatus err = FSSetForkPosition(loadFile.refnum, fsFromStart, fpos + headersize); err != noErr) return fail(err);
  if ((st = load_databuf(&loadFile)) != 0) return fail(st);
  if (!forkIsOpen) {
    if ((st = loadFile.close()) != 0) {
      releaseData();
      return st;
    }
  }
  setDataLoaded(true);
  header_overwritable = true;
  return 0;
}

int64_t ElOp::packetBytesHeld() {
  int64_t fileSize = 0;
  if (fpos < 0 || FSGetForkSize(loadFile.refnum, &fileSize) != noErr || fileSize < fpos) return 0;
  const int64_t held = fileSize - fpos;
  return packetSizeInFile_ > 0 && int64_t(packetSizeInFile_) < held ? int64_t(packetSizeInFile_) : held;
}

bool ElOp::dataBlockIsCompressed() {
  char tag[9] = {};
  return packetBytesHeld() - headersize >= int64_t(sizeof tag) &&
         readAt(loadFile.refnum, fpos + headersize, tag, sizeof tag) == noErr &&
         std::memcmp(tag, "newformat", sizeof tag) == 0;
}

statusT ElOp::checkDataFitsPacket() { return 0; }

statusT ElOp::readStoredHeaderSize(fileT* f) {
  if (fpos < 0) return kErrGeneral;
  uint8_t buf[kCommonHeaderSize];
  if (OSStatus err = readAt(f->refnum, fpos, buf, kCommonHeaderSize); err != noErr) return err;
  headersize = int16_t(loadU16(buf + 4, true));
  return 0;
}

statusT ElOp::writeRecordSize(fileT* f) {
  uint8_t lo[4], hi[2];
  storeU32(lo, uint32_t(packetSizeInFile_ & 0xffffffffu), true);
  storeU16(hi, uint16_t((packetSizeInFile_ >> 32) & 0xffffu), true);
  int64_t at = 0;
  if (OSStatus err = FSGetForkPosition(f->refnum, &at); err != noErr) return err;
  if (statusT st = f->write(4, lo); st != 0) return st;
  if (OSStatus err = FSSetForkPosition(f->refnum, fsFromStart, at + 8); err != noErr) return err;
  return f->write(2, hi);
}

int64_t ElOp::readRecordSize(fileT* f) {
  uint8_t lo[4], hi[2];
  if (MyFSRead(f->refnum, 4, lo, true, nullptr, 0) != 0) return -1;
  if (FSSetForkPosition(f->refnum, fsFromMark, 4) != noErr) return -1;
  if (MyFSRead(f->refnum, 2, hi, true, nullptr, 0) != 0) return -1;
  return int64_t(loadU32(lo, true)) | (int64_t(loadU16(hi, true)) << 32);
}

// ---- writing packets ----------------------------------------------------------------------------

statusT ElOp::saveToFile(int whence) {
  if (is_old_version) return kErrGeneral;
  if (isElopFormatFile_ && !(whence == 1 && fpos < 0)) {
    if (statusT st = saveToFileBody(whence); st != 0) return st;
  }
  saveNeededFlag = false;
  fileT pf;
  const bool params = hasExternalParams();
  if (externalPrefFileName(&pf, params) != 0) return 0;
  if (params) return writeExternalPrefFile(&pf, kUnknownCode, kUnknownCode);
  if (pf.isExist()) pf.deleteFile();  // a missing file is no error, a stale one goes
  return 0;
}

statusT ElOp::saveToFileBody(int whence) {
  uint8_t buf[kHeaderReadSize];
  std::memset(buf, 0, sizeof buf);
  fileT& f = datafile;
  if (whence == 2) {
    if (!databuf_valid) return kErrGeneral;
    isIntel = true;
    headersize = headerSize();
    fpos = -1;
    header_overwritable = false;
    if (!f.isExist()) return kErrGeneral;
    if (statusT st = openReadWrite(f); st != 0) return st;
    int64_t end = 0;
    if (OSStatus err = FSGetForkSize(f.refnum, &end); err != noErr) {
      f.close();
      return err;
    }
    if (packetSize(&f) >= int64_t(0xF8000001LL) && end != 0) {
      f.close();
      return errorMessage("Data size is too large to be concatenated to an existing file. Select a new file.");
    }
    if (OSStatus err = FSSetForkPosition(f.refnum, fsFromStart, end); err != noErr) {
      f.close();
      return err;
    }
    fpos = end;
  } else if (whence == 1) {
    if (!canSaveBack()) return kErrGeneral;
    if (statusT st = openReadWrite(f); st != 0) return st;
    int64_t size = 0;
    bool same = FSGetForkSize(f.refnum, &size) == noErr && size >= fpos;
    uint8_t stored[kCommonHeaderSize];
    if (same) same = readAt(f.refnum, fpos, stored, kCommonHeaderSize) == noErr;
    if (same) {
      const bool le = (stored[6] & 0x80) == 0;
      const uint64_t storedSize = uint64_t(loadU32(stored, true)) | (uint64_t(loadU16(stored + 8, true)) << 32);
      same = storedSize == packetSizeInFile_ && int16_t(loadU16(stored + 4, true)) == headersize &&
             loadU32(stored + 12, le) == macTime();
    }
    // The rewrite starts from the stored header, so that what this program does not keep (the
    // peak settings of other versions, fields it does not know) is written back unchanged
    // instead of being zeroed.
    if (same) {
      const int64_t stored = std::min<int64_t>({int64_t(headersize), int64_t(sizeof buf), size - fpos});
      same = stored >= kCommonHeaderSize && readAt(f.refnum, fpos, buf, stored) == noErr;
    }
    if (!same || FSSetForkPosition(f.refnum, fsFromStart, fpos) != noErr) {
      f.close();
      return kErrGeneral;
    }
  } else {
    return kErrGeneral;
  }
  // The stored header size goes with the header in both cases: a rewrite that left bytes 4-5
  // zero would make the packet unreadable.
  storeU16(buf + 4, uint16_t(headersize), true);
  putHeader(reinterpret_cast<ElOpHeader*>(buf));
  const int64_t p0 = fpos;
  statusT st = f.write(headersize, buf);
  if (whence == 2) {
    if (st == 0) st = save_databuf(&f);
    if (st == 0) {
      int64_t at = 0;
      st = FSGetForkPosition(f.refnum, &at);
      if (st == 0) {
        const int64_t size = at - fpos + 4;
        packetSizeInFile_ = uint64_t(size);
        uint8_t trailer[4];
        storeU32(trailer, size < (int64_t(1) << 32) ? uint32_t(size) : 0u, true);
        st = f.write(4, trailer);
      }
    }
    if (st == 0) st = FSSetForkPosition(f.refnum, fsFromStart, fpos);
    if (st == 0) st = writeRecordSize(&f);
    if (st == 0 && (isSeglistComplete || fpos == 0)) {
      storeU32(buf, uint32_t(packetSizeInFile_ & 0xffffffffu), true);
      storeU16(buf + 8, uint16_t((packetSizeInFile_ >> 32) & 0xffffu), true);
      auto rec = std::make_unique<SeglistRec>();
      st = makeSeglistRec(rec.get(), PacketLocation(*this), reinterpret_cast<const ElOpHeader*>(buf));
      if (st == 0) {
        if (seglist_.add(*rec)) {
          isSeglistComplete = true;
        } else {
          st = kErrNoMemory;
        }
      }
    }
    if (st != 0) {
      // A failed append leaves the file as it was.
      if (p0 == 0) {
        f.close();
        f.deleteFile();
      } else {
        FSSetForkSize(f.refnum, fsFromStart, p0);
        f.close();
      }
      fpos = -1;
      header_overwritable = false;
      return st;
    }
  } else if (st == 0 && isSeglistComplete) {
    SeglistRec rec;
    if (makeSeglistRec(&rec, PacketLocation(*this), reinterpret_cast<const ElOpHeader*>(buf)) == 0) {
      bool replaced = false;
      for (int64_t i = 0; i < seglist_.count(); ++i) {
        SeglistRec* e = seglist_.elementAt(i);
        if (e && e->location.fpos == fpos) {
          *e = rec;
          replaced = true;
          break;
        }
      }
      if (!replaced) isSeglistComplete = false;
    }
  }
  const statusT closed = f.close();
  if (st == 0) st = closed;
  header_overwritable = st == 0;
  return st;
}

// ---- data IDs -----------------------------------------------------------------------------------

void ElOp::setDataID(const char* id, bool makeFromTime) {
  if ((!id || !*id) && makeFromTime) {
    const time_t t = time_t(exp_time);
    std::tm lt{};
    localtime_r(&t, &lt);
    const int month = lt.tm_mon + 1;
    const char m = month <= 9 ? char('0' + month) : char('A' + month - 10);
    const char d = lt.tm_mday <= 9 ? char('0' + lt.tm_mday) : char('A' + lt.tm_mday - 10);
    // The tenths of the second, rounded, never more than one digit.
    double tenths = std::round(double(exp_time_subsec) / 65535.0 * 10.0);
    if (tenths > 9) tenths = 9;
    char out[32];
    std::snprintf(out, sizeof out, "%01d%c%c%02d%02d%02d%01.0f", (lt.tm_year + 1900) % 10, m, d, lt.tm_hour, lt.tm_min,
                  lt.tm_sec, tenths);
    copyField(data_id, sizeof data_id, out, kDataIDLength);
    return;
  }
  // Ten bytes hold the ID: a letter that would be cut in two there is left out whole.
  copyField(data_id, sizeof data_id, id, utf8PrefixBytes(id, kDataIDLength));
}

QString ElOp::dataIDString() const { return QString::fromUtf8(data_id, qsizetype(strnlen(data_id, kDataIDLength))); }

QString ElOp::commentString() const {
  const char* text = commentField();
  return QString::fromUtf8(text, qsizetype(strnlen(text, 127)));
}

void ElOp::setComment(const char* text) { copyField(commentField(), kCommentSize, text, 127); }

char* ElOp::commentField() { return comment; }

int ElOp::dataNumber() const {
  const size_t n = strnlen(data_id, kDataIDLength);
  if (n < 8) return 0;
  if (is_old_version) return int(clampedInteger(std::string(data_id + 5, n - 5).c_str(), INT_MIN, INT_MAX));
  const char c = data_id[n - 4];
  // The counter's text read as a number: white space before the digits is skipped, as in an ID
  // taken from a name such as "Image 123", and so is a '+'. A '-' is the separator of a name such
  // as "cell-123", not a minus sign: read as one, the IDs of such a series would count down.
  auto digits = [&](size_t from) {
    size_t i = from;
    while (i < n && std::isspace(static_cast<unsigned char>(data_id[i]))) ++i;
    if (i < n && data_id[i] == '+') ++i;
    int v = 0;
    for (; i < n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(data_id[i]))) break;
      v = v * 10 + (data_id[i] - '0');
    }
    return v;
  };
  if (c >= 'a' && c <= 'z') return int(c) * 1000 + digits(n - 3) - 87000;
  if (c >= 'A' && c <= 'Z') return int(c) * 1000 + digits(n - 3) - 29000;
  return digits(n - 4);
}

void ElOp::nextDataID() {
  char id[32];
  if (data_id[0] == 0) {
    // One '_' for each character of the name that is not an ASCII letter or digit: a letter
    // outside ASCII is one character of the name, however many bytes it takes.
    char stem[7];
    const QList<uint> name = datafile.nameWOext().toUcs4();
    for (int i = 0; i < 6; ++i) {
      const uint c = i < name.size() ? name[i] : uint('_');
      stem[i] = c < 0x80 && std::isalnum(int(c)) ? char(c) : '_';
    }
    stem[6] = 0;
    std::snprintf(id, sizeof id, "%s%0*d", stem, 4, 1);
  } else {
    const int n = dataNumber();
    const int m = n + 1;
    char counter[16];
    if (n < 9999)
      std::snprintf(counter, sizeof counter, "%0*d", 4, m);
    else if (n < 35999)
      std::snprintf(counter, sizeof counter, "%c%0*d", char('a' + (m - 10000) / 1000), 3, m % 1000);
    else if (m < 62000)
      std::snprintf(counter, sizeof counter, "%c%0*d", char('A' + (m - 36000) / 1000), 3, m % 1000);
    else
      std::snprintf(counter, sizeof counter, "%0*d", 4, 1);  // past Z999 the counter starts again
    std::snprintf(id, sizeof id, "%-*.*s%s", 6, 6, data_id, counter);
  }
  setDataID(id, true);
}

QString ElOp::fileDataID() {
  if (!isElopFormatFile_) return QString("");
  ElOp tmp;
  tmp.setFile(datafile);
  if (tmp.readPacket(2, 0, false, nullptr) != 0) return QString("");
  return tmp.dataIDString();
}

namespace {

// Data IDs compared as their first 10 characters with ASCII letters folded to upper case.
int compareIDs(const char* a, const char* b) {
  for (size_t i = 0; i < ElOp::kDataIDLength; ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

statusT ElOp::seekDataID(const char* id, bool restoreOnFail) {
  if (!isElopFormatFile_) return kErrGeneral;
  const int64_t start = fpos;
  if (statusT st = readPacket(1, 0, false, nullptr); st != 0) return st;
  if (id && compareIDs(id, data_id) == 0) return 0;
  const int direction = (!id || compareIDs(id, data_id) < 0) ? -1 : 1;
  bool passed = false;
  int64_t last = fpos;
  for (;;) {
    if (readPacket(1, direction, false, nullptr) != 0) break;
    last = fpos;
    if (!id) continue;
    const int c = compareIDs(id, data_id);
    if (c == 0) return 0;
    if ((c < 0 ? -1 : 1) != direction) {
      passed = true;
      break;
    }
  }
  if (restoreOnFail) {
    fpos = start;
    header_overwritable = false;
    readPacket(1, 0, false, nullptr);
  } else if (passed) {
    // The record stands on the packet where the comparison turned.
  } else {
    fpos = last;
    readPacket(1, 0, false, nullptr);  // the first (going back) or last (going on) packet
  }
  return kErrGeneral;
}

int ElOp::fileDataNumber() {
  ElOp tmp;
  tmp.setFile(datafile);
  if (!isElopFormatFile_ || tmp.readPacket(2, 0, false, nullptr) != 0) return 0;
  return tmp.dataNumber();
}

// ---- segment lists and packet lists -------------------------------------------------------------

refsT<ElOp::SeglistRec>* ElOp::seglist() { return &seglist_; }

statusT ElOp::makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header) {
  rec->location = loc;
  ElOp tmp;
  const bool ok = tmp.ElOp::getHeader(header) == 0;
  rec->packetSize = ok ? uint32_t(tmp.packetSizeInFile_ & 0xffffffffu) : 0;
  rec->expTime = ok ? tmp.exp_time : 0;
  rec->dataID.clear();
  rec->dataID.appendStr(tmp.data_id, int64_t(strnlen(tmp.data_id, kDataIDLength)));
  rec->comment.clear();
  rec->comment.appendStr(tmp.comment, int64_t(strnlen(tmp.comment, 127)));
  rec->info.clear();
  rec->extra.resize(0);
  return 0;
}

ElOp::SeglistRec* ElOp::appendSeglistRec(const SeglistRec& rec) { return seglist_.add(rec); }

ElOp::SeglistRec* ElOp::findSeglistRecByPosition(int64_t pos) const {
  for (int64_t i = 0; i < seglist_.count(); ++i) {
    SeglistRec* e = seglist_.elementAt(i);
    if (e && e->location.fpos == pos) return e;
  }
  return nullptr;
}

ElOp::SeglistRec* ElOp::selectCurrentSegment(bool keepCached) {
  if (!keepCached) thisSeglistRecCache = findSeglistRecByPosition(fpos);
  return thisSeglistRecCache;
}

statusT ElOp::probeStep(int64_t count) const {
  if (!isElopFormatFile_ || fpos < 0) return kErrGeneral;
  ElOp tmp;
  tmp.setFile(datafile);
  tmp.loadFile = datafile;
  if (statusT st = tmp.loadFile.open(); st != 0) return st;
  tmp.fpos = fpos;
  const statusT st = tmp.readPacketOpen(1, count, nullptr);
  tmp.loadFile.close();
  return st;
}

statusT ElOp::makeSeglist() {
  isSeglistComplete = false;
  thisSeglistRecCache = nullptr;
  while (seglist_.count() > 0) seglist_.deleteAt(seglist_.count() - 1);
  if (!isElopFormatFile_) {
    ElOpHeader zero{};
    std::memset(&zero, 0, sizeof zero);
    auto rec = std::make_unique<SeglistRec>();
    PacketLocation loc(*this);
    makeSeglistRec(rec.get(), loc, &zero);
    if (!seglist_.add(*rec)) return kErrNoMemory;
    isSeglistComplete = true;
    return 0;
  }
  ElOp tmp;
  tmp.setFile(datafile);
  tmp.loadFile = datafile;
  if (statusT st = tmp.loadFile.open(); st != 0) return st;
  bool backward = false;
  statusT st = tmp.readPacket(0, 0, true, nullptr);
  if (st != 0) {
    st = tmp.readPacket(2, 0, true, nullptr);
    backward = true;
    if (st != 0) {
      tmp.loadFile.close();
      return st;
    }
  }
  uint8_t header[kHeaderReadSize];
  statusT result = 0;
  for (;;) {
    if (headerRead(tmp.loadFile.refnum, tmp.fpos, header, kHeaderReadSize, kCommonHeaderSize) != 0) {
      result = kErrFileIO;
      break;
    }
    PacketLocation loc(tmp);
    SeglistRec rec;
    if ((result = makeSeglistRec(&rec, loc, reinterpret_cast<const ElOpHeader*>(header))) != 0) break;
    if (!seglist_.insert(rec, backward ? -1 : -2)) {
      result = kErrNoMemory;
      break;
    }
    if (tmp.readPacket(1, backward ? -1 : 1, true, nullptr) != 0) break;
  }
  tmp.loadFile.close();
  if (result == 0) isSeglistComplete = true;
  return result;
}

void ElOp::formatPacketText(char out[128], const char* dataID, int64_t unixTime, const char* comment) {
  const time_t t = time_t(unixTime);
  std::tm lt{};
  localtime_r(&t, &lt);
  char id[11] = {};
  copyField(id, sizeof id, dataID, kDataIDLength);
  std::snprintf(out, 128, "%s %02d%s%02d%s%02d%s %s", id, lt.tm_hour, ":", lt.tm_min, ":", lt.tm_sec, "",
                comment ? comment : "");
}

ElOp::ElopPacketInfo ElOp::packetInfo() const {
  ElopPacketInfo info;
  info.position = fpos;
  formatPacketText(info.text, data_id, exp_time, commentField());
  return info;
}

statusT ElOp::listPackets(listT<ElopPacketInfo>* out, bool (*filter)(const uint8_t* header)) {
  if (!isElopFormatFile_) return kErrGeneral;
  ElOp tmp;
  tmp.setFile(datafile);
  out->resize(0);
  tmp.loadFile = datafile;
  if (statusT st = tmp.loadFile.open(); st != 0) return st;
  uint8_t header[kHeaderReadSize];
  statusT result = 0;
  statusT st = tmp.readPacket(0, 0, true, header);
  while (st == 0) {
    if (!filter || filter(header)) {
      const int64_t n = out->count();
      if (out->resize(n + 1) != 0) {
        result = kErrNoMemory;
        break;
      }
      *out->elementAt(n) = tmp.packetInfo();
    }
    st = tmp.readPacket(1, 1, true, header);
  }
  tmp.loadFile.close();
  return result;
}

namespace {
ElOp::PacketSelectionDialog& packetSelectionDialog() {
  static ElOp::PacketSelectionDialog dialog;
  return dialog;
}
}  // namespace

void ElOp::setPacketSelectionDialog(PacketSelectionDialog dialog) { packetSelectionDialog() = std::move(dialog); }

statusT ElOp::selectPackets(listT<int64_t>* positions, bool single) {
  listT<ElopPacketInfo> packets(0, 1000);
  if (statusT st = listPackets(&packets, nullptr); st != 0) return st;
  positions->resize(0);
  int64_t selected = -1;
  for (int64_t i = packets.count() - 1; i >= 0; --i) {
    if (packets.elementAt(i)->position == fpos) {
      selected = i;
      break;
    }
  }
  const PacketSelectionDialog& dialog = packetSelectionDialog();
  if (!dialog) return kErrCancel;
  std::vector<int64_t> rows;
  if (statusT st = dialog(packets, selected, single, &rows); st != 0) return st;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (single && rows.size() > 1) rows.erase(rows.begin() + 1, rows.end());
  for (int64_t row : rows) {
    if (row < 0 || row >= packets.count()) continue;
    const int64_t n = positions->count();
    if (positions->resize(n + 1) != 0) return kErrNoMemory;
    *positions->elementAt(n) = packets.elementAt(row)->position;
  }
  return 0;
}

statusT ElOp::appendSegmentsToFile(fileT* dest, uint32_t creator, uint32_t type) {
  if (!isElopFormatFile_) return kErrGeneral;
  listT<int64_t> positions(0, 1000);
  if (statusT st = selectPackets(&positions, false); st != 0) return st;
  return appendPacketsToFile(dest, creator, type, positions);
}

statusT ElOp::appendSegmentsFromFiles(fileT* dest, uint32_t creator, uint32_t type) {
  if (!isElopFormatFile_ || fpos < 0) return kErrGeneral;
  listT<int64_t> positions(0, 1);
  if (positions.resize(1) != 0) return kErrNoMemory;
  *positions.elementAt(0) = fpos;
  return appendPacketsToFile(dest, creator, type, positions);
}

statusT ElOp::appendPacketsToFile(fileT* dest, uint32_t creator, uint32_t type, const listT<int64_t>& positions) {
  if (!isElopFormatFile_ || !dest) return kErrGeneral;
  heapT<unsigned char> buffer;
  int64_t bufferSize = 0;
  for (int64_t size : {int64_t(1000000), int64_t(128000), int64_t(30000)}) {
    if (buffer.resize(size) == 0) {
      bufferSize = size;
      break;
    }
  }
  if (bufferSize == 0) return kErrNoMemory;
  const bool existed = dest->isExist();
  if (existed) {
    dest->setupFSRef();
    FileInfo info;
    bool folder = false;
    if (dest->isFrefValid && FSGetFinderInfo(&dest->fref, &info, nullptr, &folder) == 0 &&
        (info.fileCreator != creator || info.fileType != type)) {
      if (alertNote("", 1, "File type and/or creator is different from the current file. Appending the segments anyway?") ==
          kErrCancel)
        return kErrCancel;
    }
  } else if (statusT st = dest->create(creator, type); st != 0) {
    return st;
  }
  if (statusT st = dest->openForUpdate(); st != 0) {
    if (!existed) dest->deleteFile();
    return st;
  }
  int64_t original = 0;
  statusT result = FSGetForkSize(dest->refnum, &original);
  if (result == 0) result = FSSetForkPosition(dest->refnum, fsFromStart, original);
  fileT source(datafile);
  if (result == 0) result = source.open();
  int64_t sourceSize = 0;
  if (result == 0) result = FSGetForkSize(source.refnum, &sourceSize);
  for (int64_t i = 0; result == 0 && i < positions.count(); ++i) {
    const int64_t at = *positions.elementAt(i);
    if (at < 0 || at >= sourceSize || FSSetForkPosition(source.refnum, fsFromStart, at) != noErr) {
      result = kErrFileIO;
      break;
    }
    const int64_t size = readRecordSize(&source);
    // A size smaller than the common header or past the file's end is a damaged packet: copying
    // it would leave the destination with a packet its readers cannot walk past.
    if (size < kCommonHeaderSize || size > sourceSize - at) {
      result = kErrFileIO;
      break;
    }
    if (OSStatus err = FSSetForkPosition(source.refnum, fsFromStart, at); err != noErr) {
      result = err;
      break;
    }
    for (int64_t left = size; left > 0 && result == 0;) {
      const int64_t n = std::min(left, bufferSize);
      result = MyFSRead(source.refnum, n, buffer.data(), true, nullptr, 0);
      if (result == 0) result = dest->write(n, buffer.data());
      left -= n;
    }
  }
  source.close();
  if (result != 0) {
    FSSetForkSize(dest->refnum, fsFromStart, original);
    dest->close();
    if (!existed) dest->deleteFile();
    return result;
  }
  return dest->close();
}

// ---- event marks and parameter files ------------------------------------------------------------

bool ElOp::hasEventMarks() const { return eventMarks.count() > 0; }
bool ElOp::usesParamFolder() const { return false; }
bool ElOp::isFromFile() const { return fromFile_; }

QString ElOp::paramFileNameFor(const QString& n, const char* dataId, bool elopFormat) {
  if (!elopFormat && dataId[0] == 0) return n + ".qvprm";
  QByteArray id(dataId, qsizetype(strnlen(dataId, kDataIDLength)));
  for (char& c : id)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n + "_" + QString::fromLatin1(id) + ".qvprm";
}

statusT ElOp::externalPrefFileName(fileT* out, bool createFolder) {
  *out = datafile;
  const QString n = out->fileName();
  if (n.isEmpty() || n == ".") return kErrGeneral;
  const QString name = paramFileNameFor(n, data_id, isElopFormatFile_);
  if (!usesParamFolder()) return out->setName(name) == 0 ? 0 : kErrGeneral;
  if (out->setName(n + ".qvprm") != 0) return kErrGeneral;
  if (createFolder && !out->isExist()) out->createFolder(nullptr);
  return out->setFilenameToDirectory(name) == 0 ? 0 : kErrGeneral;
}

statusT ElOp::writeExternalPrefFile(fileT* f, uint32_t creator, uint32_t type) {
  // The blocks go to a new file beside the parameter file, which takes its place only when
  // every block was written: a failed write leaves the previous file as it was instead of a
  // file cut off in the middle of a block.
  fileT target(*f);
  target.setupURL();
  const QString path = target.url.toLocalFile();
  if (path.isEmpty()) return kErrGeneral;
  std::string tmpName;
  const int fd = openTempBeside(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(), &tmpName, true);
  if (fd < 0) return errno == ENOSPC ? kErrDiskFull : kErrFileIO;
  ::close(fd);
  const QByteArray pattern(tmpName.c_str());
  const QString tmpPath = QFile::decodeName(pattern);
  fileT tmp{QUrl::fromLocalFile(tmpPath)};
  statusT st = tmp.openDataFork();
  if (st == 0) {
    st = saveExternalPrefFile(&tmp);
    const statusT closed = tmp.close();
    if (st == 0) st = closed;
  }
  if (st == 0 && ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
    st = errno == ENOSPC ? kErrDiskFull : kErrFileIO;
  if (st != 0) {
    ::unlink(pattern.constData());
    return st;
  }
  fileT done{QUrl::fromLocalFile(path)};
  return done.create(creator, type);
}

statusT ElOp::saveExternalPrefFile(fileT* f) {
  auto block = [&](uint32_t tag, const void* payload, uint32_t length) -> statusT {
    uint8_t head[8];
    storeU32(head, length, true);
    storeU32(head + 4, tag, true);
    if (statusT st = f->write(8, head); st != 0) return st;
    return f->write(length, payload);
  };
  // Bookmark data (block 16) is a macOS facility that this system cannot make; the data file is
  // named by an alias record relative to the parameter file, and by the packet position.
  fileT data(datafile);
  if (data.setupFSRef() == 0 && data.isFrefValid) {
    fileT self(*f);
    self.setupURL();
    const QByteArray alias = aliasRecordOf(QString::fromStdString(data.fref.path), self.url.toLocalFile());
    if (!alias.isEmpty()) {
      if (statusT st = block(5, alias.constData(), uint32_t(alias.size())); st != 0) return st;
    }
  }
  uint8_t pos32[4], pos64[8];
  storeU32(pos32, uint32_t(uint64_t(fpos) & 0xffffffffu), true);
  storeU64(pos64, uint64_t(fpos), true);
  if (statusT st = block(6, pos32, 4); st != 0) return st;
  if (statusT st = block(15, pos64, 8); st != 0) return st;
  if (!hasEventMarks()) return 0;
  const int64_t n = eventMarks.count();
  std::vector<uint8_t> inner(size_t(8 + 8 + 36 * n));
  storeU32(inner.data(), kEventMarksTag, true);
  storeU32(inner.data() + 4, uint32_t(8 + 36 * n), true);
  storeU32(inner.data() + 8, 2, true);
  storeU32(inner.data() + 12, uint32_t(n), true);
  for (int64_t i = 0; i < n; ++i) {
    const EventMark* m = eventMarks.at(i);
    uint8_t* p = inner.data() + 16 + 36 * i;
    uint64_t bits;
    std::memcpy(&bits, &m->time, 8);
    storeU64(p, bits, true);
    std::memcpy(&bits, &m->value, 8);
    storeU64(p + 8, bits, true);
    storeU64(p + 16, m->kind, true);
    storeU32(p + 24, m->skip ? 1 : 0, true);
    std::memcpy(&bits, &m->depth, 8);
    storeU64(p + 28, bits, true);
  }
  return block(kEventMarksTag, inner.data(), uint32_t(inner.size()));
}

statusT ElOp::loadExternalPrefFile(fileT* f, int tag) {
  fileT local;
  if (!f) {
    if (statusT st = externalPrefFileName(&local, false); st != 0) return st;
    f = &local;
  }
  f->setupURL();
  if (!f->isExist()) return kErrGeneral;
  ExternalPrefFile pf;
  pf.read(f->url, {}, false);
  if (pf.params.empty()) return kErrGeneral;
  bool any = false;
  for (auto& p : pf.params) {
    if (tag >= 0 && int(p.tag) != tag) continue;
    any = true;
    if (statusT st = applyExternalParam(&p, true); st != 0) return st;
  }
  return (tag >= 0 && !any) ? kErrGeneral : 0;
}

void ElOp::nameExternalParams(ExternalPrefFile* pf, bool) {
  for (auto& p : pf->params)
    if (const char* n = externalParamName(int(p.tag)); n && *n) p.name = QString::fromUtf8(n);
}

statusT ElOp::applyExternalParam(ExternalPrefFile::Param* p, bool) {
  if (p->tag != kEventMarksTag || p->blocks.empty()) return 0;
  const auto& bytes = p->blocks.front().bytes;
  const bool le = p->littleEndian;
  if (bytes.size() < 8) return kErrGeneral;
  const uint64_t innerLength = loadU32(bytes.data() + 4, le);
  if (innerLength + 8 > bytes.size()) return kErrGeneral;
  const uint8_t* q = bytes.data() + 8;
  if (innerLength < 8) return kErrGeneral;
  const uint32_t version = loadU32(q, le);
  const uint32_t count = loadU32(q + 4, le);
  if (version != 1 && version != 2) return kErrNotSupported;
  if (count < 1) return 0;
  const uint64_t per = version == 2 ? 36 : 24;
  const uint64_t fits = (innerLength - 8) / per;
  for (uint64_t i = 0; i < count && i < fits; ++i) {
    const uint8_t* m = q + 8 + per * i;
    EventMark mark;
    uint64_t bits = loadU64(m, le);
    std::memcpy(&mark.time, &bits, 8);
    bits = loadU64(m + 8, le);
    std::memcpy(&mark.value, &bits, 8);
    mark.kind = loadU64(m + 16, le);
    if (version == 2) {
      mark.skip = loadU32(m + 24, le) != 0;
      bits = loadU64(m + 28, le);
      std::memcpy(&mark.depth, &bits, 8);
    }
    if (!eventMarks.append(mark)) return kErrNoMemory;
  }
  return 0;
}

bool ElOp::hasExternalParams() const { return hasEventMarks(); }

// The list marks of a record come from its packet's parameter file only: a packet read again,
// or another packet, starts without the marks an earlier read gave.
void ElOp::clearExternalParams() { eventMarks.clear(); }

const char* ElOp::externalParamName(int tag) const { return tag == int(kEventMarksTag) ? "event marks" : nullptr; }
