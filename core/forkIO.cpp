#include "core/forkIO.h"
#include "core/byteOrder.h"

#include "platform/files/commandPeriod.h"
#include "core/cstring.h"
#include "core/fileT.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void putBe32(uint8_t* p, uint32_t x) {
  p[0] = uint8_t(x >> 24);
  p[1] = uint8_t(x >> 16);
  p[2] = uint8_t(x >> 8);
  p[3] = uint8_t(x);
}

}  // namespace

// ---- pieces ------------------------------------------------------------------------------------

statusT readForkPieces(FSIORefNum fork, void* buffer, int64_t count, int64_t* bytesRead) {
  return readForkPiecesAt(fork, -1, buffer, count, bytesRead);
}

statusT readForkPiecesAt(FSIORefNum fork, int64_t offset, void* buffer, int64_t count, int64_t* bytesRead) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t remaining = count;
  int64_t total = 0;
  statusT status = 0;
  while (remaining > 0) {
    if (commandPeriodDown()) {
      status = kErrCancel;
      break;
    }
    int64_t piece = remaining < kForkReadPiece ? remaining : kForkReadPiece;
    uint64_t got = 0;
    // The first piece from `offset`, the rest where it ended (the read leaves the mark there).
    OSStatus err = offset >= 0 ? FSReadFork(fork, fsFromStart, offset, uint64_t(piece), p, &got, true)
                               : FSReadFork(fork, fsAtMark, 0, uint64_t(piece), p, &got, true);
    offset = -1;
    total += int64_t(got);
    // The end of the fork is not a failure of the file system: it is a short piece.
    if (err != noErr && err != eofErr) {
      status = err;
      break;
    }
    if (int64_t(got) < piece) {
      status = kErrFileIO;
      break;
    }
    p += got;
    remaining -= piece;
  }
  if (status == 0 && count > 0 && total != count) status = kErrFileIO;
  if (bytesRead) *bytesRead = total;
  return status;
}

statusT writeForkPieces(FSIORefNum fork, const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t remaining = count;
  while (remaining > 0) {
    int64_t piece = remaining < kForkWritePiece ? remaining : kForkWritePiece;
    uint64_t put = 0;
    OSStatus err = FSWriteFork(fork, fsAtMark, 0, uint64_t(piece), p, &put, true);
    if (err != noErr) return err;
    if (int64_t(put) < piece) return kErrDiskFull;
    p += piece;
    remaining -= piece;
  }
  return 0;
}

bool ReadForkCounted(fileT* file, void* buffer, uint32_t count, uint32_t* bytesRead, void* /*overlapped*/) {
  if (bytesRead) *bytesRead = 0;
  if (!file) return false;
  int64_t before = 0, after = 0;
  if (FSGetForkPosition(file->refnum, &before) != noErr) return false;
  statusT status = readForkPieces(file->refnum, buffer, int64_t(count));
  if (FSGetForkPosition(file->refnum, &after) == noErr && bytesRead) *bytesRead = uint32_t(after - before);
  return status == 0;
}

// ---- catalog -----------------------------------------------------------------------------------

bool FSRefValid(const FSRef* ref) { return ref != nullptr && FSRefExists(*ref); }

statusT FSGetFinderInfo(const FSRef* ref, FileInfo* info, ExtendedFileInfo* extendedInfo, bool* isDirectory) {
  if (!ref) return paramErr;
  bool dir = false;
  OSStatus err = FSGetIsDirectory(*ref, &dir);
  if (err != noErr) return err;
  if (isDirectory) *isDirectory = dir;
  if (!info && !extendedInfo) return 0;
  uint8_t raw[32];
  err = FSCatalogGetFinderInfo(*ref, raw);
  if (err != noErr) return err;
  // Stored big-endian, handed out as numbers of this machine.
  if (info) {
    info->fileType = loadBe32(raw);
    info->fileCreator = loadBe32(raw + 4);
    info->finderFlags = loadBe16(raw + 8);
    info->locationV = int16_t(loadBe16(raw + 10));
    info->locationH = int16_t(loadBe16(raw + 12));
    info->reservedField = loadBe16(raw + 14);
  }
  if (extendedInfo) {
    for (int i = 0; i < 4; ++i) extendedInfo->reserved1[i] = int16_t(loadBe16(raw + 16 + 2 * i));
    extendedInfo->extendedFinderFlags = loadBe16(raw + 24);
    extendedInfo->reserved2 = int16_t(loadBe16(raw + 26));
    extendedInfo->putAwayFolderID = int32_t(loadBe32(raw + 28));
  }
  return 0;
}

statusT FSChangeCreatorType(const FSRef* ref, OSType creator, OSType type) {
  if (!ref) return paramErr;
  bool dir = false;
  OSStatus err = FSGetIsDirectory(*ref, &dir);
  if (err != noErr) return err;
  if (dir) return notAFileErr;
  uint8_t raw[32];
  err = FSCatalogGetFinderInfo(*ref, raw);
  if (err != noErr) return err;
  uint8_t changed[32];
  std::memcpy(changed, raw, sizeof raw);
  if (type != 0) putBe32(changed, type);
  if (creator != 0) putBe32(changed + 4, creator);
  // Codes that stay as they are need no companion written. Nor do the "unknown" codes
  // ('????', what callers pass when they have none) on a file without Finder information:
  // a companion beside every exported file would only clutter the folder.
  static const uint8_t kZero[32] = {0};
  auto unknown = [](OSType code) { return code == 0 || code == 0x3F3F3F3Fu; };
  bool nothingToKeep = std::memcmp(raw, kZero, sizeof raw) == 0 && unknown(type) && unknown(creator);
  if (!nothingToKeep && std::memcmp(changed, raw, sizeof raw) != 0) {
    err = FSCatalogSetFinderInfo(*ref, changed);
    if (err != noErr) return err;
  }
  FSRef parent;
  if (FSGetParentRef(*ref, &parent) == noErr) FSBumpDate(&parent);
  return 0;
}

statusT FSBumpDateAt(const FSRef* ref, UTCDateTime now) {
  if (!ref) return paramErr;
  UTCDateTime old;
  OSStatus err = FSGetItemDates(*ref, nullptr, &old);
  if (err != noErr) return err;
  if (now.highSeconds == old.highSeconds && now.lowSeconds == old.lowSeconds && now.fraction == old.fraction) {
    now.lowSeconds += 1;
    if (now.lowSeconds == 0) now.highSeconds += 1;
  }
  // A date that cannot be written is no failure of the caller's change. There is no
  // Finder to tell that the folder changed.
  FSSetContentModDate(*ref, now);
  return 0;
}

statusT FSBumpDate(const FSRef* ref) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t mac = uint64_t(int64_t(ts.tv_sec) + kMacEpochOffset);
  UTCDateTime now;
  now.highSeconds = uint16_t(mac >> 32);
  now.lowSeconds = uint32_t(mac);
  now.fraction = uint16_t((uint64_t(ts.tv_nsec) * 65536u) / 1000000000u);
  return FSBumpDateAt(ref, now);
}

statusT GetFileName(const FSRef* ref, cstring* out) {
  if (!out) return paramErr;
  out->clear();
  if (!ref) return paramErr;
  if (!FSRefExists(*ref)) return fnfErr;
  std::string name;
  OSStatus err = FSGetItemName(*ref, &name);
  if (err != noErr) return err;
  return out->set(name.c_str()) == 0 ? 0 : kErrNoMemory;
}

// ---- utilities ---------------------------------------------------------------------------------

QString appendPathComponentString(const QString& base, const QString& component) {
  // No base at all is no path: a bare component would name an item in whatever folder the
  // program happens to run in.
  if (base.isNull()) return QString("");
  if (component.isEmpty()) return base;
  if (base.isEmpty()) return component;
  if (base.endsWith('/')) return base + component;
  return base + '/' + component;
}

unsigned MakeTempFileName(const char* folder, const char* prefix, unsigned unique, char* out) {
  std::string dir = folder ? folder : "";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!prefix) prefix = "";
  if (unique != 0) {
    std::snprintf(out, kTempPathCapacity, "%s%s%x", dir.c_str(), prefix, unique);
    return unique;
  }
  for (int attempt = 0; attempt < 10000; ++attempt) {
    unsigned drawn = unsigned(std::rand());
    if (drawn == 0) continue;  // 0 is the answer for failure
    int n = std::snprintf(out, kTempPathCapacity, "%s%s%x", dir.c_str(), prefix, drawn);
    // A cut path would name another item than the one the caller reads back.
    if (n < 0 || n >= kTempPathCapacity) return 0;
    struct stat st;
    if (::lstat(out, &st) == 0) continue;
    int fd = ::open(out, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return drawn;
    }
    if (errno != EEXIST) return 0;  // made by someone else meanwhile: draw again
  }
  return 0;
}

unsigned MakeTempFile(const char* prefix, unsigned unique, char* out) {
  std::error_code ec;
  std::string tmp = std::filesystem::temp_directory_path(ec).string();
  if (ec || tmp.empty() || tmp.size() >= 260) tmp = "/tmp";
  return MakeTempFileName(tmp.c_str(), prefix, unique, out);
}

void CopyPadded(char* dst, const char* src, int width) {
  if (width <= 0) return;
  int i = 0;
  if (src)
    for (; i < width && src[i] != 0; ++i) dst[i] = src[i];
  for (; i < width; ++i) dst[i] = ' ';
}
