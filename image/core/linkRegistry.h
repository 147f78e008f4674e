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

// Clears every pointer to `r` that the other records of the list hold in their two link fields
// (the record it links to and the record linking to it).
template <class Record>
void clearLinksTo(const LinkRecordRegistry& list, const Record* r, Record* Record::*to, Record* Record::*from)
{
    for (void* p : list.records()) {
        auto* other = static_cast<Record*>(p);
        if (other == r)
            continue;
        if (other->*to == r)
            other->*to = nullptr;
        if (other->*from == r)
            other->*from = nullptr;
    }
}
