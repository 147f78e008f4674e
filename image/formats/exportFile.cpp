#include "image/formats/exportFile.h"

#include "core/openSources.h"

#include "core/forkIO.h"
#include "platform/files/tempBeside.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

ExportFile::~ExportFile() { discard(); }

QString ExportFile::localPath(const fileT& file)
{
    fileT f(file);
    f.setupURL();
    return f.url.isLocalFile() ? f.url.toLocalFile() : QString();
}

statusT ExportFile::create(const fileT& target)
{
    discard();
    status = 0;
    pos = 0;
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
    f_ = fdopen(fd_, "w+b");
    if (!f_) {
        ::close(fd_);
        fd_ = -1;
        discard();
        return status = kErrNoMemory;
    }
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    return 0;
}

void ExportFile::write(const void* p, size_t n)
{
    if (status || n == 0)
        return;
    if (!f_) {
        status = kErrGeneral;
        return;
    }
    if (std::fwrite(p, 1, n, f_) != n) {
        status = kErrDiskFull;
        return;
    }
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
    if (status || !f_)
        return;
    const int64_t end = pos;
    if (fseeko(f_, off_t(at), SEEK_SET) != 0) {
        status = kErrDiskFull;
        return;
    }
    pos = at;
    write(p, n);
    if (!status && fseeko(f_, off_t(end), SEEK_SET) != 0)
        status = kErrDiskFull;
    pos = std::max(end, pos);
}

void ExportFile::patch32(int64_t at, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writeAt(at, b, 4);
}

statusT ExportFile::commit(uint32_t creator, uint32_t type)
{
    if (!f_)
        return status ? status : kErrGeneral;
    if (!status && std::fflush(f_) != 0)
        status = kErrDiskFull;
    if (!status && fsync(fd_) != 0)
        status = kErrDiskFull;
    if (std::fclose(f_) != 0 && !status)
        status = kErrDiskFull;
    f_ = nullptr;
    fd_ = -1;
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
    if (f_) {
        std::fclose(f_);
        f_ = nullptr;
        fd_ = -1;
    }
    if (!tmp_.empty()) {
        std::remove(tmp_.c_str());
        tmp_.clear();
    }
}
