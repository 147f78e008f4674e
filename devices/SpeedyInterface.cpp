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

int32_t speedySetDigitalLine(void* handle, uint32_t line, uint32_t value)
{
    SpeedyConnection* c = nullptr;
    {
        std::lock_guard<std::mutex> g(gConnectionsLock);
        auto& list = connections();
        auto it = std::find(list.begin(), list.end(), static_cast<SpeedyConnection*>(handle));
        if (handle == nullptr || it == list.end())
            return kSpeedyNoInterface;
        c = *it;
    }
    return c->setDigitalLine(line, value);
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
