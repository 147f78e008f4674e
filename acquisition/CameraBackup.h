#pragma once
// CameraBackupWriter: writes the frames of a running acquisition into a backup file while the
// run goes on, so that the frames taken so far survive a crash before the run is saved. The file
// is one packet of the program's native image format in its plain layout (header, one time stamp
// per planned frame, the frames, the packet length), sized for every planned frame when frame 0
// arrives; it opens as an image file.
//
// Frames are written straight from the image's data, in order, by one writer at a time on the
// global dispatch queue; the image's clearData and releaseData wait until the writer is idle, so
// the data never change or go under it (a run never rewrites a frame it handed over). The number
// of frames waiting is bounded: a caller that would exceed it waits, so that no frame is dropped. A frame past the sized area and every
// failed write are counted and the first failure is kept (`firstError`).

#include "core/qvStatus.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class BioImageOnline;

class CameraBackupWriter {
public:
    CameraBackupWriter(BioImageOnline& image, const QString& path, int64_t maxPending);
    CameraBackupWriter(const CameraBackupWriter&) = delete;
    CameraBackupWriter& operator=(const CameraBackupWriter&) = delete;
    ~CameraBackupWriter();

    // Makes the file header from the image as it stands (its layout and settings), on the
    // thread that changes them; frame 0 takes it while the image keeps that frame count, else
    // it makes the header itself when it is handed over.
    void prepareHeader();
    // Hands frame n of the image over (its time stamp is copied now, its pixels are written from
    // the image's data).
    void writeFrame(int64_t n);
    // Returns once every frame handed over has been written (or has failed).
    void waitIdle();

    statusT firstError() const { return locked(firstError_); }
    int64_t framesWritten() const { return locked(written_); }
    int64_t framesFailed() const { return locked(failed_); }
    int64_t pending() const { return locked(pending_); }
    int64_t mostPending() const { return locked(mostPending_); }
    const QString& path() const { return path_; }

    // Tests only (null in the program): called on the writer's thread before each frame is
    // written, outside the writer's lock; a test holds a write pending by not returning.
    static std::function<void(int64_t frame)>& beforeWrite();

private:
    struct Job {
        int64_t frame;
        uint32_t stamp;
        const uint8_t* bytes = nullptr;
        int64_t byteCount = 0;
        std::vector<uint8_t> header;   // frame 0: the file header; empty otherwise
        int64_t frameSlots = 0;        // frame 0: planned frames
    };
    void drain();
    template <class T>
    T locked(const T& value) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return value;
    }
    statusT write(const Job& job);
    void fail(statusT code);

    BioImageOnline& image_;
    QString path_;
    int64_t maxPending_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool draining_ = false;
    int64_t pending_ = 0, mostPending_ = 0;
    int64_t written_ = 0, failed_ = 0;
    statusT firstError_ = 0;
    // Writer state (only the one running drain touches it).
    int fd_ = -1;
    // The header prepareHeader made, for the frame count it was made with.
    std::vector<uint8_t> prepared_;
    int64_t preparedFrames_ = -1;
    int64_t frameSlots_ = 0, frameBytes_ = 0;
};

// The 1024-byte header of a native image packet that would hold the image's planned frames in
// the plain layout; `packetBytes` receives the packet's whole size. False for an image without
// pixels.
bool nativePacketHeaderFor(BioImageOnline& image, std::vector<uint8_t>* header, int64_t* packetBytes);
