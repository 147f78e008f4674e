#include "platform/files/appleDouble.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// What macOS writes into the filler of the companions it makes.
constexpr char kMacFiller[16] = {'M', 'a', 'c', ' ', 'O', 'S', ' ', 'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

AppleDouble::AppleDouble() { std::memcpy(filler_, kMacFiller, sizeof filler_); }

bool AppleDouble::parse(const uint8_t* bytes, size_t size) {
  entries_.clear();
  std::memcpy(filler_, kMacFiller, sizeof filler_);
  if (bytes == nullptr || size < kHeaderSize) return false;
  if (get32(bytes) != kMagic) return false;
  uint32_t version = get32(bytes + 4);
  if (version != kVersion1 && version != kVersion2) return false;
  size_t count = get16(bytes + 24);
  if (kHeaderSize + count * kEntrySize > size) return false;
  std::vector<AppleDoubleEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes + kHeaderSize + i * kEntrySize;
    uint32_t id = get32(e);
    uint64_t offset = get32(e + 4);
    uint64_t length = get32(e + 8);
    if (id == 0 || offset + length > size) return false;
    for (const AppleDoubleEntry& seen : entries)
      if (seen.id == id) return false;
    AppleDoubleEntry entry;
    entry.id = id;
    entry.data.assign(bytes + offset, bytes + offset + length);
    entries.push_back(std::move(entry));
  }
  // A version-1 filler names the home file system; what we write is version 2.
  if (version == kVersion2) std::memcpy(filler_, bytes + 8, sizeof filler_);
  entries_ = std::move(entries);
  return true;
}

std::vector<uint8_t> AppleDouble::serialize() const {
  std::vector<uint8_t> out;
  size_t total = kHeaderSize + entries_.size() * kEntrySize;
  for (const AppleDoubleEntry& e : entries_) total += e.data.size();
  out.reserve(total);
  put32(out, kMagic);
  put32(out, kVersion2);
  out.insert(out.end(), filler_, filler_ + sizeof filler_);
  put16(out, uint16_t(entries_.size()));
  uint64_t offset = kHeaderSize + entries_.size() * kEntrySize;
  for (const AppleDoubleEntry& e : entries_) {
    put32(out, e.id);
    put32(out, uint32_t(offset));
    put32(out, uint32_t(e.data.size()));
    offset += e.data.size();
  }
  for (const AppleDoubleEntry& e : entries_) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

const std::vector<uint8_t>* AppleDouble::entry(uint32_t id) const {
  for (const AppleDoubleEntry& e : entries_)
    if (e.id == id) return &e.data;
  return nullptr;
}

std::vector<uint8_t>& AppleDouble::entryForWriting(uint32_t id) {
  for (AppleDoubleEntry& e : entries_)
    if (e.id == id) return e.data;
  entries_.push_back(AppleDoubleEntry{id, {}});
  return entries_.back().data;
}

void AppleDouble::finderInfo(uint8_t out[kFinderInfoSize]) const {
  std::memset(out, 0, kFinderInfoSize);
  // An entry of length 0 has no storage at all (data() may be null): nothing to copy.
  const std::vector<uint8_t>* e = entry(kFinderInfoId);
  if (e != nullptr && !e->empty()) std::memcpy(out, e->data(), std::min(e->size(), kFinderInfoSize));
}

void AppleDouble::setFinderInfo(const uint8_t in[kFinderInfoSize]) {
  // The Finder information goes first in the table, as macOS writes it, so that a
  // companion made here has the layout a Mac expects.
  if (entry(kFinderInfoId) == nullptr) entries_.insert(entries_.begin(), AppleDoubleEntry{kFinderInfoId, {}});
  std::vector<uint8_t>& e = entryForWriting(kFinderInfoId);
  if (e.size() < kFinderInfoSize) e.resize(kFinderInfoSize, 0);
  std::memcpy(e.data(), in, kFinderInfoSize);
}

std::vector<uint8_t> AppleDouble::resourceFork() const {
  const std::vector<uint8_t>* e = entry(kResourceForkId);
  return e ? *e : std::vector<uint8_t>();
}

void AppleDouble::setResourceFork(std::vector<uint8_t> bytes) { entryForWriting(kResourceForkId) = std::move(bytes); }

std::string appleDoubleCompanionPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "._" + path;
  return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

bool isAppleDoubleCompanionName(std::string_view name) { return name.size() > 2 && name.substr(0, 2) == "._"; }

OSStatus readAppleDoubleCompanion(const std::string& path, AppleDouble* out, bool* exists) {
  *out = AppleDouble();
  *exists = false;
  std::string companion = appleDoubleCompanionPath(path);
  int fd = ::open(companion.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return noErr;
    return macErrorFromErrno(errno, MacErrContext::read);
  }
  *exists = true;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return macErrorFromErrno(e, MacErrContext::read);
  }
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > AppleDouble::kMaxCompanionSize) {
    ::close(fd);
    return ioErr;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return macErrorFromErrno(e, MacErrContext::read);
    }
    if (r == 0) break;
    got += size_t(r);
  }
  ::close(fd);
  if (!out->parse(bytes.data(), got)) return ioErr;
  return noErr;
}

OSStatus writeAppleDoubleCompanion(const std::string& path, const AppleDouble& companion) {
  std::vector<uint8_t> bytes = companion.serialize();
  std::string tmpl = folderOf(path) + "/.qv-companion-XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return macErrorFromErrno(errno, MacErrContext::write);
  mode_t mode = 0644;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 0666;
  int err = 0;
  if (!writeAll(fd, bytes.data(), bytes.size()) || ::fchmod(fd, mode) != 0 || ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmpl.c_str(), appleDoubleCompanionPath(path).c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmpl.c_str());
    return macErrorFromErrno(err, MacErrContext::write);
  }
  return noErr;
}

OSStatus removeAppleDoubleCompanion(const std::string& path) {
  if (::unlink(appleDoubleCompanionPath(path).c_str()) != 0 && errno != ENOENT)
    return macErrorFromErrno(errno, MacErrContext::write);
  return noErr;
}
