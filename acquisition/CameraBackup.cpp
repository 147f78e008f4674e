#include "acquisition/CameraBackup.h"

#include "acquisition/BioImageOnline.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/dispatch/qvDispatch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
statusT errnoStatus(int e) { return e == ENOSPC || e == EFBIG ? kErrDiskFull : kErrFileIO; }

bool pwriteAll(int fd, const void* p, size_t n, int64_t at)
{
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        const ssize_t k = ::pwrite(fd, b, n, off_t(at));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        b += k;
        n -= size_t(k);
        at += k;
    }
    return true;
}
}  // namespace

bool nativePacketHeaderFor(BioImageOnline& image, std::vector<uint8_t>* header, int64_t* packetBytes)
{
    if (image.planeBytes() <= 0)
        return false;
    // The header is the image's own, as its saved packet carries it: an image of the same
    // layout takes the image's settings (camera, exposure and interval counts, frame layout), so
    // that a backup opened after a crash says how its frames were taken.
    SeqImageOnDisk shape;
    shape.setDtype(image.pixelType, true);
    shape.resetImageArea(rectT<int>(0, 0, image.width, image.height), rectT<int>(0, 0, image.width, image.height),
                         vec2<int>(1, 1));
    shape.setChanN(image.chanN);
    shape.setFrameCount(image.imageFrameN);
    shape.zCount = image.zCount;
    shape.timeUnitMs = image.timeUnitMs;
    shape.recordTimeSec = image.recordTimeSec;
    shape.recordTimeFraction = image.recordTimeFraction;
    // Without its settings the frames are still worth keeping: the layout alone goes out.
    if (image.carrySettingsInto(shape) == 0) {
        shape.stored.frameLayoutFlags = image.frameLayoutWithLeadingPlanes();
        shape.stored.firstF2 = image.stored.firstF2;
        shape.stored.lastF2 = image.stored.lastF2;
    }
    NativeImagePacket rec(&shape);
    const int64_t data = 4 * image.imageFrameN + image.frameBytes() * image.imageFrameN;
    const int64_t total = ElOp::kHeaderReadSize + data + 4;
    rec.packetSizeInFile_ = uint64_t(total);
    rec.isIntel = true;
    rec.exp_time = int32_t(image.recordTimeSec);
    header->assign(ElOp::kHeaderReadSize, 0);
    // The header size goes into bytes 4-5 (little-endian), as a packet writer puts it.
    (*header)[4] = uint8_t(ElOp::kHeaderReadSize & 0xff);
    (*header)[5] = uint8_t(ElOp::kHeaderReadSize >> 8);
    rec.putHeader(reinterpret_cast<ElOpHeader*>(header->data()));
    *packetBytes = total;
    return true;
}

CameraBackupWriter::CameraBackupWriter(BioImageOnline& image, const QString& path, int64_t maxPending)
    : image_(image), path_(path), maxPending_(std::max<int64_t>(1, maxPending))
{
}

CameraBackupWriter::~CameraBackupWriter()
{
    waitIdle();
    if (fd_ >= 0)
        ::close(fd_);
}

void CameraBackupWriter::fail(statusT code)
{
    ++failed_;
    if (firstError_ == 0)
        firstError_ = code;
}

void CameraBackupWriter::prepareHeader()
{
    int64_t total = 0;
    prepared_.clear();
    if (nativePacketHeaderFor(image_, &prepared_, &total))
        preparedFrames_ = image_.imageFrameN;
}

void CameraBackupWriter::writeFrame(int64_t n)
{
    Job job;
    job.frame = n;
    if (n == 0 && !prepared_.empty() && preparedFrames_ == image_.imageFrameN) {
        job.header = prepared_;
        job.frameSlots = image_.imageFrameN;
    } else if (n == 0) {
        int64_t total = 0;
        if (!nativePacketHeaderFor(image_, &job.header, &total)) {
            std::lock_guard<std::mutex> lock(m_);
            fail(kErrGeneral);
            return;
        }
        job.frameSlots = image_.imageFrameN;
    }
    const uint8_t* p = image_.planeBytesAt(n, 0, 0);
    if (p && n < image_.imageFrameN) {
        job.bytes = p;
        job.byteCount = image_.frameBytes();
    }
    job.stamp = size_t(n) < image_.timeStamps.size() && n >= 0 ? image_.timeStamps[size_t(n)] : 0;

    std::unique_lock<std::mutex> lock(m_);
    // The caller waits while the writer lags by the bound: frames are never dropped.
    cv_.wait(lock, [&] { return pending_ < maxPending_; });
    jobs_.push_back(std::move(job));
    ++pending_;
    mostPending_ = std::max(mostPending_, pending_);
    if (!draining_) {
        draining_ = true;
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] { drain(); });
    }
}

std::function<void(int64_t)>& CameraBackupWriter::beforeWrite()
{
    static std::function<void(int64_t)> hook;
    return hook;
}

void CameraBackupWriter::drain()
{
    std::unique_lock<std::mutex> lock(m_);
    while (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        if (const auto& hold = beforeWrite())
            hold(job.frame);
        const statusT r = write(job);
        lock.lock();
        if (r != 0)
            fail(r);
        else
            ++written_;
        --pending_;
        cv_.notify_all();
    }
    draining_ = false;
    // Notified under the lock: a waiter that then destroys the writer finds this block done
    // with every member.
    cv_.notify_all();
}

statusT CameraBackupWriter::write(const Job& job)
{
    if (job.frame == 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return errnoStatus(errno);
        frameSlots_ = job.frameSlots;
        frameBytes_ = job.byteCount;
        const int64_t data = 4 * frameSlots_ + frameBytes_ * frameSlots_;
        const int64_t total = int64_t(job.header.size()) + data + 4;
        if (::ftruncate(fd_, off_t(total)) != 0)
            return errnoStatus(errno);
        const uint32_t total32 = uint32_t(total);
        if (!pwriteAll(fd_, job.header.data(), job.header.size(), 0) ||
            !pwriteAll(fd_, &total32, 4, total - 4))
            return errnoStatus(errno);
    }
    if (fd_ < 0)
        return kErrFileIO;
    if (job.frame < 0 || job.frame >= frameSlots_ || !job.bytes || job.byteCount != frameBytes_)
        return kErrGeneral;   // past the area sized at frame 0: refused, not written beyond it
    const int64_t header = ElOp::kHeaderReadSize;
    if (!pwriteAll(fd_, &job.stamp, 4, header + 4 * job.frame) ||
        !pwriteAll(fd_, job.bytes, size_t(job.byteCount), header + 4 * frameSlots_ + frameBytes_ * job.frame))
        return errnoStatus(errno);
    return 0;
}

void CameraBackupWriter::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return pending_ == 0 && !draining_; });
}
