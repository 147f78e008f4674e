#include "app/prefs/prefRecords.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace prefrec {

const std::vector<RecordEntry>& recordTable()
{
    using W = ReadWhen;
    static const std::vector<RecordEntry> t{
        {1000, kTypeStimulus, -1, W::Both, true, "stimulus parameters"},
        {2002, kTypeRecord, 8, W::Both, true, "modification time of the manual's history page"},
        {2003, kTypeRecord, -1, W::FullOnly, false, "Log text of older files (plain)"},
        {2005, kTypeRecord, -1, W::FullOnly, true, "Log text (rich text)"},
        {2006, kTypeRecord, -1, W::FullOnly, true, "Log text (keyed archive)"},
        {2099, kTypeRecord, -1, W::FullOnly, true, "on-line recording, second settings block"},
        {2109, kTypeRecord, 360, W::Both, true, "A/D window settings, second block"},
        {2110, kTypeRecord, 612, W::Both, true, "A/D window settings"},
        {2111, kTypeRecord, 82, W::FullOnly, true, "print buffer page settings"},
        {2112, kTypeRecord, 692, W::FullOnly, true, "on-line recording A/D header"},
        {2113, kTypeRecord, 3200, W::FullOnly, true, "on-line recording settings"},
        {2114, kTypeRecord, 428, W::Both, true, "A/D analysis settings"},
        {2115, kTypeRecord, 54, W::FullOnly, true, "averaged-sweeps window"},
        {2116, kTypeRecord, 50, W::FullOnly, true, "multi-sweep window"},
        {2118, kTypeRecord, 538, W::FullOnly, true, "on-line event detection"},
        {2120, kTypeRecord, 704, W::Both, true, "event detection settings"},
        {2201, kTypeRecord, 2766, W::FullOnly, true, "camera panel 0"},
        {2203, kTypeRecord, 278, W::Both, true, "image window settings"},
        {2204, kTypeRecord, 282, W::Both, true, "sequence image settings"},
        {2205, kTypeRecord, 232, W::Both, true, "3-D view settings"},
        {2206, kTypeRecord, 120, W::Both, true, "sequence image defaults"},
        {2207, kTypeRecord, 178, W::Both, true, "sequence image settings, second block"},
        {2208, kTypeRecord, 868, W::Both, true, "stored image parameter record"},
        {2209, kTypeRecord, 164, W::Both, true, "sequence picture options"},
        {2210, kTypeRecord, 648, W::Both, true, "image window settings, second block"},
        {2211, kTypeRecord, 2766, W::FullOnly, false, "third camera panel (dropped)"},
        {2215, kTypeRecord, 2766, W::FullOnly, true, "camera panel 1"},
        {2216, kTypeRecord, 2766, W::FullOnly, false, "fourth camera panel (dropped)"},
        {2220, kTypeRecord, 782, W::Both, true, "camera/A-D link dialog"},
        {2225, kTypeRecord, -1, W::Both, false, "camera experiment parameter sets of older files"},
        {2500, kTypeRecord, -1, W::Both, true, "particle-tracker settings"},
        {2800, kTypeRecord, -1, W::Both, true, "correlation settings"},
        {3001, kTypeRecord, -1, W::FullOnly, true, "keyed archive of the preference dictionary"},
    };
    return t;
}

const RecordEntry* recordEntry(uint32_t type, int16_t id)
{
    for (const auto& r : recordTable())
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

std::optional<std::vector<uint8_t>> fitStoredRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& stored)
{
    const RecordEntry* entry = recordEntry(type, id);
    if (!entry || entry->size < 0)
        return stored;
    // Older versions may have stored a shorter 3-D view record; its owner keeps its settings.
    if (type == kTypeRecord && id == 2205 && stored.size() < size_t(entry->size))
        return std::nullopt;
    std::vector<uint8_t> out(size_t(entry->size), 0);
    std::copy_n(stored.begin(), std::min(stored.size(), out.size()), out.begin());
    return out;
}

QString mirrorKey(uint32_t type, int16_t id)
{
    return QString::asprintf("qvrnPref_%x_%d", unsigned(type), int(id));
}

namespace {

void put16(std::vector<uint8_t>& v, size_t at, int16_t x)
{
    std::memcpy(v.data() + at, &x, 2);   // the record holds the machine's byte order
}
int16_t get16(const std::vector<uint8_t>& v, size_t at)
{
    int16_t x;
    std::memcpy(&x, v.data() + at, 2);
    return x;
}

} // namespace

std::vector<uint8_t> encodeRecord2116(const Record2116& r)
{
    std::vector<uint8_t> b(50, 0);
    put16(b, 0, saturatingTrunc<int16_t>(r.minY));
    put16(b, 2, saturatingTrunc<int16_t>(r.minX));
    put16(b, 4, saturatingTrunc<int16_t>(r.maxY));
    put16(b, 6, saturatingTrunc<int16_t>(r.maxX));
    put16(b, 8, r.option ? 1 : 0);
    return b;
}

void decodeRecord2116(const std::vector<uint8_t>& b, double* x, double* y, double* w, double* h, bool* option)
{
    if (b.size() < 50)
        return;
    const int minY = get16(b, 0), minX = get16(b, 2), maxY = get16(b, 4), maxX = get16(b, 6);
    *x = std::min(minX, maxX);
    *y = std::min(minY, maxY);
    *w = std::abs(maxX - minX);
    *h = std::abs(maxY - minY);
    *option = get16(b, 8) != 0;
}

} // namespace prefrec

PrefRecordOwner::~PrefRecordOwner() = default;
PrefPathOwner::~PrefPathOwner() = default;
PrefLogOwner::~PrefLogOwner() = default;

// Holds what was read for an owner that is not there and writes it back as it was.
class PrefRecordRegistry::Keeper : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t type, int16_t, std::vector<uint8_t>& block) override
    {
        if (!held_)
            return false;
        if (type == prefrec::kTypeStimulus && held_->empty())
            return false;
        block = *held_;
        return true;
    }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override { held_ = block; }

private:
    std::optional<std::vector<uint8_t>> held_;
};

PrefRecordRegistry& PrefRecordRegistry::shared()
{
    // Never destroyed: the records it keeps live for the whole run and stay reachable from here
    // until the process ends, whatever order the other statics go in.
    static PrefRecordRegistry* r = new PrefRecordRegistry;
    return *r;
}

void PrefRecordRegistry::setOwner(uint32_t type, int16_t id, PrefRecordOwner* owner)
{
    if (owner)
        owners_[{type, id}] = owner;
    else
        owners_.erase({type, id});
}

void PrefRecordRegistry::removeOwner(PrefRecordOwner* owner)
{
    for (auto it = owners_.begin(); it != owners_.end();)
        it = (it->second == owner) ? owners_.erase(it) : std::next(it);
}

PrefRecordOwner* PrefRecordRegistry::owner(uint32_t type, int16_t id)
{
    if (auto it = owners_.find({type, id}); it != owners_.end())
        return it->second;
    Keeper*& k = keepers_[{type, id}];
    if (!k)
        k = new Keeper;   // lives for the run, like the records it keeps
    return k;
}

bool PrefRecordRegistry::hasRegisteredOwner(uint32_t type, int16_t id) const
{
    return owners_.count({type, id}) != 0;
}

void PrefRecordRegistry::setPathOwner(const QString& key, PrefPathOwner* owner)
{
    if (owner)
        paths_[key] = owner;
    else
        paths_.erase(key);
}

PrefPathOwner* PrefRecordRegistry::pathOwner(const QString& key) const
{
    auto it = paths_.find(key);
    return it == paths_.end() ? nullptr : it->second;
}

void PrefRecordRegistry::reset()
{
    owners_.clear();
    for (auto& [key, k] : keepers_)
        delete k;
    keepers_.clear();
    paths_.clear();
    log_ = nullptr;
}
