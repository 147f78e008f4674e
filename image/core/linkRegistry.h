#pragma once
// Every live link record of one kind. Links are plain pointers between records of different
// windows, and several records may point at one target while the target names only its first
// linker; a record that goes away looks through this list to clear every pointer to itself.

#include <mutex>
#include <vector>

class LinkRecordRegistry {
public:
    void add(void* record);
    void remove(void* record);
    bool contains(const void* record) const;
    // A copy: callers change records (not the list) while they walk it.
    std::vector<void*> records() const;

private:
    mutable std::mutex lock_;
    std::vector<void*> records_;
};
