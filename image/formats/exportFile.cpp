#include "image/formats/exportFile.h"

#include "core/openSources.h"

#include "core/forkIO.h"
#include "platform/files/tempBeside.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

ExportFile::~ExportFile() { discard(); }

QString ExportFile::localPath(const fileT& file)
{
    fileT f(file);
    f.setupURL();
    return f.url.isLocalFile() ? f.url.toLocalFile() : QString();
}

namespace {

// Small writes (tags, dates, descriptions) gather up to this before they go to the file.
constexpr size_t kBufferBytes = size_t(1) << 20;
// A write this large (a page of pixels) goes out from the caller's memory, without a copy.
constexpr size_t kDirectBytes = size_t(64) << 10;
// The disk is set writing in stretches of this size, the newest stretch left alone.
constexpr int64_t kWritebackStep = int64_t(16) << 20;

} // namespace

statusT ExportFile::create(const fileT& target)
{
    discard();
    status = 0;
    pos = 0;
    bufAt_ = 0;
    kicked_ = 0;
    target_ = localPath(target);
    if (target_.isEmpty())
        return status = kErrGeneral;
    // The file a window was read from stays as it is, whatever the export.
    if (const statusT st = refuseOpenSource(target_))
        return status = st;
    std::string tmp;
    fd_ = openTempBeside(target_.toStdString(), &tmp);
    if (fd_ < 0)
        return status = errno == ENOSPC ? kErrDiskFull : kErrGeneral;
    tmp_ = tmp;
    try {
        buf_.reserve(kBufferBytes);
    } catch (const std::bad_alloc&) {
        discard();
        return status = kErrNoMemory;
    }
    return 0;
}

bool ExportFile::put(int64_t at, const void* p, size_t n, bool withBuffer)
{
    iovec parts[2];
    int count = 0;
    off_t off = off_t(at);
    if (withBuffer && !buf_.empty()) {
        parts[count++] = iovec{buf_.data(), buf_.size()};
        off = off_t(bufAt_);
    }
    if (n > 0)
        parts[count++] = iovec{const_cast<void*>(p), n};
    iovec* next = parts;
    while (count > 0) {
        const ssize_t done = ::pwritev(fd_, next, count, off);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        off += done;
        // A short write goes on from where it stopped.
        size_t left = size_t(done);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

bool ExportFile::flushBuffer()
{
    if (buf_.empty())
        return true;
    if (!put(bufAt_, nullptr, 0, true))
        return false;
    bufAt_ += int64_t(buf_.size());
    buf_.clear();
    return true;
}

void ExportFile::startWriteback()
{
#if defined(__linux__)
    // Only a start: the commit's fsync still waits for every byte and reports any failure.
    const int64_t upto = bufAt_ - kWritebackStep;
    if (upto - kicked_ >= kWritebackStep) {
        ::sync_file_range(fd_, off_t(kicked_), off_t(upto - kicked_), SYNC_FILE_RANGE_WRITE);
        kicked_ = upto;
    }
#endif
}

void ExportFile::write(const void* p, size_t n)
{
    if (status || n == 0)
        return;
    if (fd_ < 0) {
        status = kErrGeneral;
        return;
    }
    if (n >= kDirectBytes) {
        // What the buffer holds and the large block go out in one call.
        if (!put(pos, p, n, true)) {
            status = kErrDiskFull;
            return;
        }
        buf_.clear();
        pos += int64_t(n);
        bufAt_ = pos;
        startWriteback();
        return;
    }
    if (buf_.size() + n > kBufferBytes) {
        if (!flushBuffer()) {
            status = kErrDiskFull;
            return;
        }
        startWriteback();
    }
    const auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
    pos += int64_t(n);
}

void ExportFile::u16(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    write(b, 2);
}

void ExportFile::u32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    write(b, 4);
}

void ExportFile::writeAt(int64_t at, const void* p, size_t n)
{
    if (status || fd_ < 0 || n == 0)
        return;
    if (at < 0) {
        status = kErrDiskFull;
        return;
    }
    const int64_t end = at + int64_t(n);
    if (at >= bufAt_ && end <= pos) {
        // Bytes still in the buffer are patched there.
        std::memcpy(buf_.data() + (at - bufAt_), p, n);
        return;
    }
    if (end > bufAt_ && !flushBuffer()) {
        status = kErrDiskFull;
        return;
    }
    if (!put(at, p, n, false)) {
        status = kErrDiskFull;
        return;
    }
    // Bytes past the end extend the file; the next write follows them.
    if (end > pos) {
        pos = end;
        bufAt_ = end;
    }
}

void ExportFile::patch32(int64_t at, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writeAt(at, b, 4);
}

statusT ExportFile::commit(uint32_t creator, uint32_t type)
{
    if (fd_ < 0)
        return status ? status : kErrGeneral;
    if (!status && !flushBuffer())
        status = kErrDiskFull;
    if (!status && fsync(fd_) != 0)
        status = kErrDiskFull;
    if (::close(fd_) != 0 && !status)
        status = kErrDiskFull;
    fd_ = -1;
    buf_.clear();
    if (!status && std::rename(tmp_.c_str(), target_.toStdString().c_str()) != 0)
        status = kErrGeneral;
    if (status) {
        discard();
        return status;
    }
    tmp_.clear();
    fileT written(QUrl::fromLocalFile(target_));
    if (written.setupFSRef() == 0)
        FSChangeCreatorType(&written.fref, creator, type);
    return 0;
}

void ExportFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buf_.clear();
    if (!tmp_.empty()) {
        std::remove(tmp_.c_str());
        tmp_.clear();
    }
}
