#include "acquisition/SimulatedCamera.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

double SimulatedCamera::pixel(int type, int64_t shot, int32_t channel, int64_t x, int64_t y)
{
    // A ramp that moves three pixels to the right per shot, offset per channel.
    const int64_t v = (x + 3 * shot) * 7 + y * 13 + int64_t(channel) * 1000;
    switch (type) {
    case BioImage::kPixelU8: return double(v % 256);
    case BioImage::kPixelS8: return double(v % 256) - 128.0;
    case BioImage::kPixelS16: return double(v % 65536) - 32768.0;
    case BioImage::kPixel12Bit: return double(v % 4096);
    case BioImage::kPixel14Bit: return double(v % 16384);
    case BioImage::kPixelFloat: return double(v % 100000) * 0.25 + 0.125;
    default: return double(v % 65536);
    }
}

statusT SimulatedCamera::fault(Hook hook)
{
    const int64_t call = calls_[int(hook)]++;
    for (const Fault& f : faults)
        if (f.hook == hook && f.atCall == call)
            return f.code;
    return 0;
}

statusT SimulatedCamera::start(BioImageOnline&, bool, float)
{
    std::lock_guard<std::mutex> lock(m_);
    ++starts_;
    return fault(Hook::Start);
}

statusT SimulatedCamera::startExposure(BioImageOnline& image, int64_t frame, int32_t channel)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const statusT r = fault(Hook::StartExposure); r != 0)
        return r;
    const double ms = double(image.exposureCount()) * image.timeUnitMs;
    if (ms < minimumExposureMs)
        return 9999;
    curShot_ = shots_++;
    curFrame_ = frame;
    curChannel_ = channel;
    rowsDone_ = 0;
    exposureTimes_.push_back(ms);
    expStart_ = clock();
    expEnd_ = expStart_ + ms * 1e-3;
    image.lineCount = 0;
    return 0;
}

void SimulatedCamera::fillRows(BioImageOnline& image, int64_t upTo)
{
    // The plane being read is the first z slice of the frame: the exposure cycle copies it to
    // its own slice when a stack is built slice by slice.
    uint8_t* plane = image.planeBytesAt(curFrame_, curChannel_, 0);
    upTo = std::min<int64_t>(upTo, image.height);
    if (!plane) {
        rowsDone_ = upTo;
        return;
    }
    const int bpp = BioImageOnline::bytesPerPixelOf(image.pixelType);
    const int type = image.pixelType;
    // The integer patterns wrap at a power of two: each row is filled by stepping the raw value
    // and masking, which gives `pixel` without a division per pixel.
    int64_t mask = 0, offset = 0;
    switch (type) {
    case BioImage::kPixelU8: mask = 255; break;
    case BioImage::kPixelS8: mask = 255, offset = 128; break;
    case BioImage::kPixelS16: mask = 65535, offset = 32768; break;
    case BioImage::kPixel12Bit: mask = 4095; break;
    case BioImage::kPixel14Bit: mask = 16383; break;
    case BioImage::kPixelFloat: break;
    default: mask = 65535; break;
    }
    for (int64_t y = rowsDone_; y < upTo; ++y) {
        uint8_t* row = plane + y * image.width * bpp;
        int64_t v = 3 * curShot_ * 7 + y * 13 + int64_t(curChannel_) * 1000;
        if (bpp == 2 && mask != 0) {
            for (int64_t x = 0; x < image.width; ++x, v += 7) {
                const uint16_t s = uint16_t((v & mask) - offset);
                std::memcpy(row + 2 * x, &s, 2);
            }
        } else if (bpp == 1 && mask != 0) {
            for (int64_t x = 0; x < image.width; ++x, v += 7)
                row[x] = uint8_t((v & mask) - offset);
        } else {
            for (int64_t x = 0; x < image.width; ++x) {
                const float f = float(pixel(type, curShot_, curChannel_, x, y));
                std::memcpy(row + 4 * x, &f, 4);
            }
        }
        image.lineCount = y + 1;
    }
    rowsDone_ = std::max(rowsDone_, upTo);
}

statusT SimulatedCamera::pollExposure(BioImageOnline& image, bool* running)
{
    std::unique_lock<std::mutex> lock(m_);
    if (const statusT r = fault(Hook::Poll); r != 0)
        return r;
    const double t = clock();
    if (neverEnds || t < expEnd_) {
        // Lines arrive in proportion to the time the exposure has run.
        const double span = std::max(expEnd_ - expStart_, 1e-9);
        if (!neverEnds)
            fillRows(image, int64_t(double(image.height) * std::clamp((t - expStart_) / span, 0.0, 1.0)));
        *running = true;
        const double wait = (neverEnds ? 0.002 : std::min(expEnd_ - t, 0.002)) + pollHoldMs * 1e-3;
        lock.unlock();
        // Sleeps rather than spins: the camera thread must not starve the others.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(wait, 0.0)));
        return 0;
    }
    *running = false;
    return 0;
}

statusT SimulatedCamera::readChannel(BioImageOnline& image, int64_t frame, int32_t channel)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const statusT r = fault(Hook::Read); r != 0)
        return r;
    if (curShot_ < 0)
        return kErrGeneral;
    // A camera that captures every channel at once is read once per channel of the shot.
    curFrame_ = frame;
    if (channel != curChannel_) {
        curChannel_ = channel;
        rowsDone_ = 0;
    }
    fillRows(image, image.height);
    readouts_.push_back({frame, channel, image.zIndex.load(), curShot_});
    return 0;
}

statusT SimulatedCamera::stop(BioImageOnline&)
{
    std::lock_guard<std::mutex> lock(m_);
    return fault(Hook::Stop);
}

statusT SimulatedCamera::abort(BioImageOnline&)
{
    std::lock_guard<std::mutex> lock(m_);
    ++aborts_;
    return 0;
}

void SimulatedCamera::bracket(BioImageOnline&, bool begin, bool multi)
{
    std::lock_guard<std::mutex> lock(m_);
    brackets_.emplace_back(begin, multi);
}

statusT SimulatedCamera::acquireLineScan(BioImageOnline& image)
{
    const double lineMs = double(image.exposureCount()) * image.timeUnitMs;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (const statusT r = fault(Hook::StartExposure); r != 0)
            return r;
        curShot_ = shots_++;
        curFrame_ = 0;
        curChannel_ = 0;
        rowsDone_ = 0;
        exposureTimes_.push_back(lineMs);
        image.lineCount = 0;
    }
    for (int64_t y = 0; y < image.height; ++y) {
        if (const statusT r = image.stopCheck(); r != 0)
            return r;
        std::this_thread::sleep_for(std::chrono::duration<double>(lineMs * 1e-3));
        std::lock_guard<std::mutex> lock(m_);
        fillRows(image, y + 1);
    }
    std::lock_guard<std::mutex> lock(m_);
    readouts_.push_back({0, 0, 0, curShot_});
    return 0;
}
