#include "platform/files/fileManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/files/appleDouble.h"

namespace {

// A resource fork larger than this is refused: the companion that holds it must stay
// readable (appleDouble.h bounds what it reads).
constexpr uint64_t kMaxResourceFork = 128ull << 20;

struct Fork {
  ForkKind kind = ForkKind::data;
  int8_t permission = 0;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;                 // data fork
  std::vector<uint8_t> bytes;  // resource fork while open
  bool dirty = false;          // resource fork changed since it was read or flushed
  int64_t position = 0;
};

std::mutex gForkTableLock;
std::map<FSIORefNum, std::shared_ptr<Fork>> gForks;
FSIORefNum gNextRefNum = 1;

// Companions are read, changed and written back whole; one lock keeps two threads of
// this process from losing each other's change.
std::mutex gCompanionLock;

// Where an item's 32 bytes of Finder information (its type and creator codes first) live: an
// extended attribute in the user namespace, under the name macOS gives the same bytes. Linux
// programs copy, move and back up extended attributes with the file; an AppleDouble companion
// beside it is clutter that only a Mac reads.
constexpr const char* kFinderInfoAttribute = "user.com.apple.FinderInfo";

std::shared_ptr<Fork> findFork(FSIORefNum refNum) {
  std::lock_guard<std::mutex> lock(gForkTableLock);
  auto it = gForks.find(refNum);
  return it == gForks.end() ? nullptr : it->second;
}

bool anyForkOpen(const std::string& path, dev_t dev, ino_t ino, bool writersOnly, ForkKind kind, bool anyKind) {
  for (const auto& [num, fork] : gForks) {
    (void)num;
    if (!anyKind && fork->kind != kind) continue;
    if (writersOnly && !(fork->permission & fsWrPerm)) continue;
    if (fork->path == path || (fork->dev == dev && fork->ino == ino)) return true;
  }
  return false;
}

// A file-size limit (ulimit -f) makes the kernel signal SIGXFSZ, whose default action
// ends the program; ignoring it turns the write into an EFBIG failure, reported like a
// full disk, so nothing already in memory is lost.
void ignoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old;
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
  });
}

std::string normalPath(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) p = cwd / p;
  }
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string parentPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || path == "/") return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool validName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > NAME_MAX) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The error for a missing item: fnfErr when its folder exists, else dirNFErr.
OSStatus missingItemError(const std::string& path) {
  std::string parent = parentPath(path);
  struct stat st;
  if (parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return fnfErr;
  return dirNFErr;
}

OSStatus statItem(const std::string& path, struct stat* st) {
  if (::stat(path.c_str(), st) == 0) return noErr;
  if (errno == ENOENT) return missingItemError(path);
  return macErrorFromErrno(errno, MacErrContext::read);
}

UTCDateTime toUTCDateTime(int64_t seconds, uint32_t nanoseconds) {
  int64_t mac = seconds + kMacEpochOffset;
  if (mac < 0) mac = 0;
  UTCDateTime t;
  t.highSeconds = uint16_t(uint64_t(mac) >> 32);
  t.lowSeconds = uint32_t(uint64_t(mac) & 0xffffffffu);
  t.fraction = uint16_t((uint64_t(nanoseconds) * 65536u) / 1000000000u);
  return t;
}

OSStatus resolvePosition(const Fork& fork, int64_t size, uint16_t posMode, int64_t offset, int64_t* pos) {
  switch (posMode & 3) {
    case fsAtMark:
      *pos = fork.position;
      break;
    case fsFromStart:
      *pos = offset;
      break;
    case fsFromLEOF:
      *pos = size + offset;
      break;
    case fsFromMark:
      *pos = fork.position + offset;
      break;
  }
  return *pos < 0 ? posErr : noErr;
}

OSStatus forkSize(const Fork& fork, int64_t* size) {
  if (fork.kind == ForkKind::resource) {
    *size = int64_t(fork.bytes.size());
    return noErr;
  }
  struct stat st;
  if (::fstat(fork.fd, &st) != 0) return macErrorFromErrno(errno, MacErrContext::read);
  *size = st.st_size;
  return noErr;
}

OSStatus flushResourceFork(Fork& fork) {
  if (!fork.dirty) return noErr;
  std::lock_guard<std::mutex> lock(gCompanionLock);
  AppleDouble companion;
  bool exists = false;
  OSStatus err = readAppleDoubleCompanion(fork.path, &companion, &exists);
  if (err != noErr) return err;  // a damaged companion is not overwritten
  companion.setResourceFork(fork.bytes);
  err = writeAppleDoubleCompanion(fork.path, companion);
  if (err == noErr) fork.dirty = false;
  return err;
}

}  // namespace

// ---- references -----------------------------------------------------------------

OSStatus FSPathMakeRef(std::string_view path, FSRef* ref, bool* isDirectory) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return paramErr;
  std::string p = normalPath(path);
  struct stat st;
  OSStatus err = statItem(p, &st);
  if (err != noErr) return err;
  ref->path = p;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return noErr;
}

OSStatus FSMakeFSRefUnicode(const FSRef& parent, std::string_view name, FSRef* ref) {
  struct stat st;
  if (parent.path.empty() || ::stat(parent.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  if (!validName(name)) return bdNamErr;
  std::string path = parent.path;
  if (path != "/") path += '/';
  path += name;
  ref->path = path;
  if (::stat(path.c_str(), &st) == 0) return noErr;
  if (errno == ENOENT) return fnfErr;
  return macErrorFromErrno(errno, MacErrContext::read);
}

bool FSRefExists(const FSRef& ref) {
  struct stat st;
  return !ref.path.empty() && ::stat(ref.path.c_str(), &st) == 0;
}

OSStatus FSCompareFSRefs(const FSRef& a, const FSRef& b) {
  struct stat sa, sb;
  if (!a.path.empty() && !b.path.empty() && ::stat(a.path.c_str(), &sa) == 0 && ::stat(b.path.c_str(), &sb) == 0)
    return (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) ? noErr : errFSRefsDifferent;
  return a.path == b.path ? noErr : errFSRefsDifferent;
}

OSStatus FSGetItemName(const FSRef& ref, std::string* name) {
  if (ref.path.empty()) return paramErr;
  size_t slash = ref.path.find_last_of('/');
  *name = (slash == std::string::npos) ? ref.path : ref.path.substr(slash + 1);
  return noErr;
}

OSStatus FSGetParentRef(const FSRef& ref, FSRef* parent) {
  std::string p = parentPath(ref.path);
  if (p.empty()) return fnfErr;
  parent->path = p;
  return noErr;
}

// ---- catalog --------------------------------------------------------------------

OSStatus FSGetIsDirectory(const FSRef& ref, bool* isDirectory) {
  struct stat st;
  OSStatus err = statItem(ref.path, &st);
  if (err == noErr) *isDirectory = S_ISDIR(st.st_mode);
  return err;
}

OSStatus FSGetDataForkSize(const FSRef& ref, int64_t* size) {
  struct stat st;
  OSStatus err = statItem(ref.path, &st);
  if (err != noErr) return err;
  if (S_ISDIR(st.st_mode)) return notAFileErr;
  *size = st.st_size;
  return noErr;
}

OSStatus FSGetItemDates(const FSRef& ref, UTCDateTime* created, UTCDateTime* modified) {
  struct statx sx;
  if (::statx(AT_FDCWD, ref.path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) {
    if (errno == ENOENT) return missingItemError(ref.path);
    return macErrorFromErrno(errno, MacErrContext::read);
  }
  if (modified) *modified = toUTCDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (created) {
    if (sx.stx_mask & STATX_BTIME)
      *created = toUTCDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else
      *created = toUTCDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  }
  return noErr;
}

OSStatus FSSetContentModDate(const FSRef& ref, const UTCDateTime& modified) {
  int64_t mac = (int64_t(modified.highSeconds) << 32) | int64_t(modified.lowSeconds);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(mac - kMacEpochOffset);
  // Rounded up, so that reading the date back gives the same fraction.
  times[1].tv_nsec = long((uint64_t(modified.fraction) * 1000000000u + 65535u) / 65536u);
  if (::utimensat(AT_FDCWD, ref.path.c_str(), times, 0) != 0) {
    if (errno == ENOENT) return missingItemError(ref.path);
    return macErrorFromErrno(errno, MacErrContext::write);
  }
  return noErr;
}

OSStatus FSCatalogGetFinderInfo(const FSRef& ref, uint8_t finderInfo[32]) {
  std::memset(finderInfo, 0, AppleDouble::kFinderInfoSize);
  struct stat st;
  OSStatus err = statItem(ref.path, &st);
  if (err != noErr) return err;
  // The attribute first; a companion only for items written before the attribute (a Mac's
  // or an older Qorvane's).
  uint8_t attribute[AppleDouble::kFinderInfoSize];
  const ssize_t got = ::getxattr(ref.path.c_str(), kFinderInfoAttribute, attribute, sizeof attribute);
  if (got > 0) {
    std::memcpy(finderInfo, attribute, size_t(got));
    return noErr;
  }
  std::lock_guard<std::mutex> lock(gCompanionLock);
  AppleDouble companion;
  bool exists = false;
  err = readAppleDoubleCompanion(ref.path, &companion, &exists);
  if (err != noErr) return err;
  companion.finderInfo(finderInfo);
  return noErr;
}

OSStatus FSCatalogSetFinderInfo(const FSRef& ref, const uint8_t finderInfo[32]) {
  struct stat st;
  OSStatus err = statItem(ref.path, &st);
  if (err != noErr) return err;
  uint8_t old[AppleDouble::kFinderInfoSize];
  err = FSCatalogGetFinderInfo(ref, old);
  if (err == noErr && std::memcmp(old, finderInfo, AppleDouble::kFinderInfoSize) == 0 &&
      ::getxattr(ref.path.c_str(), kFinderInfoAttribute, nullptr, 0) >= 0)
    return noErr;
  if (::setxattr(ref.path.c_str(), kFinderInfoAttribute, finderInfo, AppleDouble::kFinderInfoSize, 0) == 0)
    return noErr;
  // A file system without user attributes keeps no codes: the file is whole without them, and
  // the program knows its files by their extensions as well.
  if (errno == ENOTSUP || errno == EOPNOTSUPP) return noErr;
  return macErrorFromErrno(errno, MacErrContext::write);
}

// ---- creating and deleting ------------------------------------------------------

OSStatus FSCreateFileUnicode(const FSRef& parent, std::string_view name, FSRef* ref) {
  FSRef item;
  OSStatus err = FSMakeFSRefUnicode(parent, name, &item);
  if (err == noErr) return dupFNErr;
  if (err != fnfErr) return err;
  int fd = ::open(item.path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? dupFNErr : macErrorFromErrno(errno, MacErrContext::write);
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(gCompanionLock);
    removeAppleDoubleCompanion(item.path);
  }
  if (ref) *ref = item;
  return noErr;
}

OSStatus FSCreateDirectoryUnicode(const FSRef& parent, std::string_view name, FSRef* ref) {
  FSRef item;
  OSStatus err = FSMakeFSRefUnicode(parent, name, &item);
  if (err == noErr) return dupFNErr;
  if (err != fnfErr) return err;
  if (::mkdir(item.path.c_str(), 0777) != 0)
    return errno == EEXIST ? dupFNErr : macErrorFromErrno(errno, MacErrContext::write);
  if (ref) *ref = item;
  return noErr;
}

OSStatus FSDeleteObject(const FSRef& ref) {
  struct stat st;
  if (ref.path.empty()) return paramErr;
  if (::lstat(ref.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return missingItemError(ref.path);
    return macErrorFromErrno(errno, MacErrContext::read);
  }
  {
    std::lock_guard<std::mutex> lock(gForkTableLock);
    if (anyForkOpen(ref.path, st.st_dev, st.st_ino, false, ForkKind::data, true)) return fBsyErr;
  }
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(ref.path.c_str()) : ::unlink(ref.path.c_str());
  if (rc != 0) return macErrorFromErrno(errno, MacErrContext::write);
  std::lock_guard<std::mutex> lock(gCompanionLock);
  return removeAppleDoubleCompanion(ref.path);
}

// ---- forks ----------------------------------------------------------------------

OSStatus FSOpenFork(const FSRef& ref, ForkKind kind, int8_t permission, FSIORefNum* refNum) {
  *refNum = 0;
  if (permission < fsRdPerm || permission > fsRdWrPerm) return paramErr;
  if (ref.path.empty()) return paramErr;
  bool writing = (permission & fsWrPerm) != 0;
  auto fork = std::make_shared<Fork>();
  fork->kind = kind;
  fork->permission = permission;
  fork->path = ref.path;

  struct stat st;
  if (kind == ForkKind::data) {
    int flags = O_CLOEXEC | (permission == fsRdPerm ? O_RDONLY : permission == fsWrPerm ? O_WRONLY : O_RDWR);
    int fd = ::open(ref.path.c_str(), flags);
    if (fd < 0) {
      if (errno == ENOENT) return missingItemError(ref.path);
      return macErrorFromErrno(errno, writing ? MacErrContext::write : MacErrContext::read);
    }
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return macErrorFromErrno(e);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return notAFileErr;
    }
    fork->fd = fd;
  } else {
    OSStatus err = statItem(ref.path, &st);
    if (err != noErr) return err;
    if (S_ISDIR(st.st_mode)) return notAFileErr;
    if (writing) {
      std::string folder = parentPath(ref.path);
      if (!folder.empty() && ::access(folder.c_str(), W_OK) != 0)
        return macErrorFromErrno(errno, MacErrContext::write);
    }
    std::lock_guard<std::mutex> lock(gCompanionLock);
    AppleDouble companion;
    bool exists = false;
    err = readAppleDoubleCompanion(ref.path, &companion, &exists);
    if (err != noErr) return err;
    try {
      fork->bytes = companion.resourceFork();
    } catch (const std::bad_alloc&) {
      return memFullErr;
    }
  }
  fork->dev = st.st_dev;
  fork->ino = st.st_ino;
  if (writing) ignoreFileSizeSignal();

  std::lock_guard<std::mutex> lock(gForkTableLock);
  if (writing && anyForkOpen(fork->path, fork->dev, fork->ino, true, kind, false)) {
    if (fork->fd >= 0) ::close(fork->fd);
    return opWrErr;
  }
  FSIORefNum num = gNextRefNum;
  while (gForks.count(num) != 0 || num <= 0) num = (num <= 0 || num == INT32_MAX) ? 1 : num + 1;
  gNextRefNum = (num == INT32_MAX) ? 1 : num + 1;
  gForks[num] = std::move(fork);
  *refNum = num;
  return noErr;
}

// The open fork a read or write of `count` bytes goes to, its size, and the position the transfer
// starts at; `deniedErr` when the fork was not opened with the `needed` access.
static OSStatus forkForTransfer(FSIORefNum refNum, int8_t needed, OSStatus deniedErr, uint64_t count,
                                const void* buffer, uint16_t posMode, int64_t posOffset,
                                std::shared_ptr<Fork>* fork, int64_t* size, int64_t* pos) {
  *fork = findFork(refNum);
  if (!*fork) return rfNumErr;
  if (!((*fork)->permission & needed)) return deniedErr;
  if (count > 0 && buffer == nullptr) return paramErr;
  OSStatus err = forkSize(**fork, size);
  if (err != noErr) return err;
  return resolvePosition(**fork, *size, posMode, posOffset, pos);
}

OSStatus FSReadFork(FSIORefNum refNum, uint16_t posMode, int64_t posOffset, uint64_t count, void* buffer,
                    uint64_t* actual, bool cacheHint) {
  if (actual) *actual = 0;
  std::shared_ptr<Fork> fork;
  int64_t size = 0, pos = 0;
  OSStatus err = forkForTransfer(refNum, fsRdPerm, permErr, count, buffer, posMode, posOffset, &fork, &size, &pos);
  if (err != noErr) return err;

  uint64_t done = 0;
  if (fork->kind == ForkKind::resource) {
    if (pos < size) done = std::min<uint64_t>(count, uint64_t(size - pos));
    if (done > 0) std::memcpy(buffer, fork->bytes.data() + pos, done);
  } else {
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
      size_t piece = size_t(std::min<uint64_t>(count - done, 0x40000000u));
      ssize_t r = ::pread(fork->fd, out + done, piece, off_t(pos + int64_t(done)));
      if (r < 0) {
        if (errno == EINTR) continue;
        err = macErrorFromErrno(errno, MacErrContext::read);
        break;
      }
      if (r == 0) break;
      done += uint64_t(r);
    }
    if (!cacheHint && done > 0) ::posix_fadvise(fork->fd, off_t(pos), off_t(done), POSIX_FADV_DONTNEED);
  }
  fork->position = pos + int64_t(done);
  if (actual) *actual = done;
  if (err == noErr && done < count) err = eofErr;
  return err;
}

OSStatus FSWriteFork(FSIORefNum refNum, uint16_t posMode, int64_t posOffset, uint64_t count, const void* buffer,
                     uint64_t* actual, bool cacheHint) {
  if (actual) *actual = 0;
  std::shared_ptr<Fork> fork;
  int64_t size = 0, pos = 0;
  OSStatus err = forkForTransfer(refNum, fsWrPerm, wrPermErr, count, buffer, posMode, posOffset, &fork, &size, &pos);
  if (err != noErr) return err;

  uint64_t done = 0;
  if (fork->kind == ForkKind::resource) {
    if (count > 0) {
      uint64_t end = uint64_t(pos) + count;
      if (end > kMaxResourceFork) return dskFulErr;
      try {
        if (end > fork->bytes.size()) fork->bytes.resize(size_t(end), 0);
      } catch (const std::bad_alloc&) {
        return memFullErr;
      }
      std::memcpy(fork->bytes.data() + pos, buffer, count);
      fork->dirty = true;
      done = count;
    }
  } else {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
      size_t piece = size_t(std::min<uint64_t>(count - done, 0x40000000u));
      ssize_t w = ::pwrite(fork->fd, in + done, piece, off_t(pos + int64_t(done)));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = macErrorFromErrno(errno, MacErrContext::write);
        break;
      }
      if (w == 0) break;  // nothing more goes in: the caller sees the short count
      done += uint64_t(w);
    }
    if (!cacheHint && done > 0) ::posix_fadvise(fork->fd, off_t(pos), off_t(done), POSIX_FADV_DONTNEED);
  }
  fork->position = pos + int64_t(done);
  if (actual) *actual = done;
  return err;
}

OSStatus FSGetForkPosition(FSIORefNum refNum, int64_t* position) {
  std::shared_ptr<Fork> fork = findFork(refNum);
  if (!fork) return rfNumErr;
  *position = fork->position;
  return noErr;
}

OSStatus FSSetForkPosition(FSIORefNum refNum, uint16_t posMode, int64_t posOffset) {
  std::shared_ptr<Fork> fork = findFork(refNum);
  if (!fork) return rfNumErr;
  int64_t size = 0;
  OSStatus err = forkSize(*fork, &size);
  if (err != noErr) return err;
  int64_t pos = 0;
  err = resolvePosition(*fork, size, posMode, posOffset, &pos);
  if (err != noErr) return err;
  fork->position = pos;
  return noErr;
}

OSStatus FSGetForkSize(FSIORefNum refNum, int64_t* size) {
  std::shared_ptr<Fork> fork = findFork(refNum);
  if (!fork) return rfNumErr;
  return forkSize(*fork, size);
}

OSStatus FSSetForkSize(FSIORefNum refNum, uint16_t posMode, int64_t posOffset) {
  std::shared_ptr<Fork> fork = findFork(refNum);
  if (!fork) return rfNumErr;
  if (!(fork->permission & fsWrPerm)) return wrPermErr;
  int64_t size = 0;
  OSStatus err = forkSize(*fork, &size);
  if (err != noErr) return err;
  int64_t newSize = 0;
  err = resolvePosition(*fork, size, posMode, posOffset, &newSize);
  if (err != noErr) return err;
  if (fork->kind == ForkKind::resource) {
    if (uint64_t(newSize) > kMaxResourceFork) return dskFulErr;
    try {
      fork->bytes.resize(size_t(newSize), 0);
    } catch (const std::bad_alloc&) {
      return memFullErr;
    }
    fork->dirty = true;
  } else if (::ftruncate(fork->fd, off_t(newSize)) != 0) {
    return macErrorFromErrno(errno, MacErrContext::write);
  }
  if (fork->position > newSize) fork->position = newSize;
  return noErr;
}

OSStatus FSFlushFork(FSIORefNum refNum) {
  std::shared_ptr<Fork> fork = findFork(refNum);
  if (!fork) return rfNumErr;
  if (fork->kind == ForkKind::resource) return flushResourceFork(*fork);
  if ((fork->permission & fsWrPerm) && ::fdatasync(fork->fd) != 0 && errno != EINVAL)
    return macErrorFromErrno(errno, MacErrContext::write);
  return noErr;
}

OSStatus FSCloseFork(FSIORefNum refNum) {
  std::shared_ptr<Fork> fork;
  {
    std::lock_guard<std::mutex> lock(gForkTableLock);
    auto it = gForks.find(refNum);
    if (it == gForks.end()) return rfNumErr;
    fork = std::move(it->second);
    gForks.erase(it);
  }
  OSStatus err = noErr;
  if (fork->kind == ForkKind::resource) {
    err = flushResourceFork(*fork);
  } else if (::close(fork->fd) != 0 && errno != EINTR) {
    // A delayed write error (NFS, a full disk found late) shows up here.
    err = macErrorFromErrno(errno, MacErrContext::write);
  }
  fork->fd = -1;
  return err;
}
