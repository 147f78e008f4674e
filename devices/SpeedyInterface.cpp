#include "devices/SpeedyInterface.h"

#include "devices/MirrorPath.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>
#include <vector>

SpeedyInterfaceRecord gSpeedyInterface;

namespace {
std::mutex gConnectionsLock;
std::vector<SpeedyConnection*>& connections()
{
    static std::vector<SpeedyConnection*> list;
    return list;
}
} // namespace

int32_t speedyOpenInterface()
{
    // No user client of the scanner driver exists on Linux.
    return kSpeedyNoInterface;
}

namespace {
// The registered connection behind a handle, or null.
SpeedyConnection* speedyConnectionOf(void* handle)
{
    std::lock_guard<std::mutex> g(gConnectionsLock);
    auto& list = connections();
    auto it = std::find(list.begin(), list.end(), static_cast<SpeedyConnection*>(handle));
    return handle == nullptr || it == list.end() ? nullptr : *it;
}
} // namespace

int32_t speedySetDigitalLine(void* handle, uint32_t line, uint32_t value)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c ? c->setDigitalLine(line, value) : kSpeedyNoInterface;
}

int32_t speedyConfigure(void* handle, const uint8_t* record)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c ? c->configure(record) : kSpeedyNoInterface;
}

int32_t speedyRelease(void* handle)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c ? c->release() : kSpeedyNoInterface;
}

int32_t speedyRun(void* handle)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c ? c->run() : kSpeedyNoInterface;
}

int32_t speedyLock(void* handle, uint8_t* status)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    uint8_t scratch = 0;
    return c ? c->lock(status ? status : &scratch) : kSpeedyNoInterface;
}

int32_t speedyConfigureLine(void* handle, uint32_t line, uint32_t mode)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c ? c->configureLine(line, mode) : kSpeedyNoInterface;
}

int32_t speedyReadLine(void* handle, uint32_t line, uint32_t* value)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    uint32_t scratch = 0;
    return c ? c->readLine(line, value ? value : &scratch) : kSpeedyNoInterface;
}

int32_t speedyConfigureRetry(void* handle, const uint8_t* record)
{
    const int32_t st = speedyConfigure(handle, record);
    return st == -6003 ? speedyConfigure(handle, record) : st;
}

int32_t speedyLockStatus(void* handle, uint8_t* status) { return speedyLock(handle, status); }

namespace {
// Lock, configure (once more after -6004) and, when that worked, run; release after a lock.
// `released` (may be null) receives the release's answer.
int32_t speedyLockedRun(void* handle, const uint8_t* record, int32_t* released = nullptr)
{
    int32_t st = speedyLock(handle, nullptr);
    if (st == -7)
        return kSpeedyBusy;
    if (st != 0)
        return st;
    if (record) {
        st = speedyConfigure(handle, record);
        if (st == -6004)
            st = speedyConfigure(handle, record);
    }
    if (st == 0)
        st = speedyRun(handle);
    const int32_t r = speedyRelease(handle);
    if (released)
        *released = r;
    return st;
}

template <class T>
void speedyPut(uint8_t* r, size_t offset, T v)
{
    std::memcpy(r + offset, &v, sizeof v);
}
} // namespace

int32_t speedyRunBlock(void* handle, const uint8_t* record) { return speedyLockedRun(handle, record); }

void speedyAcquisitionRecord(uint8_t* r, int32_t channels, int32_t samples, int32_t second, int32_t third, float rate,
                             const float* buffer)
{
    std::memset(r, 0, 308);
    speedyPut<uint32_t>(r, 0, uint32_t(samples));
    speedyPut<double>(r, 4, double(rate));
    const double share = std::clamp(double(samples) * double(rate) / 1000.0 / 100.0, 0.0, 100.0);
    speedyPut<int32_t>(r, 12, saturatingTrunc<int32_t>(share));
    speedyPut<int32_t>(r, 76, 1);
    speedyPut<int32_t>(r, 80, channels);
    speedyPut<int32_t>(r, 84, 0);
    speedyPut<int32_t>(r, 92, third);
    speedyPut<int32_t>(r, 96, second);
    speedyPut<uint64_t>(r, 100, uint64_t(reinterpret_cast<uintptr_t>(buffer)));
}

int32_t speedyAcquireAverage(void* handle, float* out, int32_t channels, int32_t samples, int32_t second,
                             int32_t third, float rate)
{
    // Nothing to acquire leaves `out` unwritten: a failure, never a success.
    if (channels < 1 || samples < 1)
        return int32_t(kErrGeneral);
    std::vector<float> buffer;
    try {
        buffer.assign(size_t(channels) * size_t(samples), 0.0f);
    } catch (const std::bad_alloc&) {
        return int32_t(kErrNoMemory);
    }
    uint8_t record[308];
    speedyAcquisitionRecord(record, channels, samples, second, third, rate, buffer.data());
    int32_t released = 0;
    int32_t st = speedyLockedRun(handle, record, &released);
    // A device that could not be released may not have ended the acquisition cleanly: no average.
    if (st == 0)
        st = released;
    if (st != 0)
        return st;
    // Rows 2 … N added into row 1, then the mean.
    for (int32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int32_t i = 0; i < samples; ++i)
            sum += double(buffer[size_t(i) * size_t(channels) + size_t(c)]);
        out[c] = float(sum / double(samples));
    }
    return 0;
}

void speedyMoveMirrorsTo(void* handle, double x, double y)
{
    float where[4] = {0, 0, 0, 0};
    MirrorPoint start;
    if (speedyAcquireAverage(handle, where, 4, 100, 1, 1, 100.0f) == 0)
        start = MirrorPoint{double(where[2]), double(where[3])};
    std::vector<uint8_t>& wave = gSpeedyInterface.waveform;
    try {
        if (wave.size() != 4000)
            wave.assign(4000, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint8_t* cursor = wave.data();
    makeMirrorPath(500, nullptr, &cursor, start, MirrorPoint{x, y});
    uint8_t move[308] = {};
    speedyPut<int32_t>(move, 0, 500);
    speedyPut<double>(move, 4, 8.0);
    speedyRunBlock(handle, move);
    const double target[2] = {x, y};
    speedySetStaticOutput(handle, 2, target);
}

void* speedyRegisterConnection(SpeedyConnection* connection)
{
    if (!connection)
        return nullptr;
    std::lock_guard<std::mutex> g(gConnectionsLock);
    auto& list = connections();
    if (std::find(list.begin(), list.end(), connection) == list.end())
        list.push_back(connection);
    return connection;
}

void speedyUnregisterConnection(SpeedyConnection* connection)
{
    std::lock_guard<std::mutex> g(gConnectionsLock);
    auto& list = connections();
    list.erase(std::remove(list.begin(), list.end(), connection), list.end());
}

int speedyPrepareMirrorSamples()
{
    if (gSpeedyInterface.samples2.count() == 1000)
        return 0;
    return gSpeedyInterface.samples2.resize(1000, true);
}
