#include "image/core/linkRegistry.h"

#include <algorithm>

void LinkRecordRegistry::add(void* record)
{
    if (!record)
        return;
    const std::lock_guard<std::mutex> g(lock_);
    records_.push_back(record);
}

void LinkRecordRegistry::remove(void* record)
{
    const std::lock_guard<std::mutex> g(lock_);
    const auto at = std::find(records_.begin(), records_.end(), record);
    if (at != records_.end()) {
        *at = records_.back();
        records_.pop_back();
    }
}

bool LinkRecordRegistry::contains(const void* record) const
{
    const std::lock_guard<std::mutex> g(lock_);
    return record && std::find(records_.begin(), records_.end(), record) != records_.end();
}

std::vector<void*> LinkRecordRegistry::records() const
{
    const std::lock_guard<std::mutex> g(lock_);
    return records_;
}
