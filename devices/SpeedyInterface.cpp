#include "SpeedyInterface.h"

#include <algorithm>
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

int32_t speedyRunBlock(void* handle, const uint8_t* record)
{
    SpeedyConnection* c = speedyConnectionOf(handle);
    return c && record ? c->runBlock(record) : kSpeedyNoInterface;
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
