#include "app/model/layoutOptionFlags.h"

#include <algorithm>
#include <cstring>

LayoutOptionFlags& LayoutOptionFlags::shared()
{
    static LayoutOptionFlags f;
    return f;
}

LayoutOptionRecordKeeper& LayoutOptionRecordKeeper::shared()
{
    static LayoutOptionRecordKeeper k;
    return k;
}

void LayoutOptionRecordKeeper::registerForRecord()
{
    PrefRecordRegistry& r = PrefRecordRegistry::shared();
    if (!r.hasRegisteredOwner(prefrec::kTypeRecord, kRecordId))
        r.setOwner(prefrec::kTypeRecord, kRecordId, &shared());
}

bool LayoutOptionRecordKeeper::fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block)
{
    const LayoutOptionFlags& f = LayoutOptionFlags::shared();
    if (!held_ && !f.optionA && !f.optionB)
        return false;
    if (held_)
        std::copy_n(held_->begin(), std::min(held_->size(), block.size()), block.begin());
    if (block.size() < kFlagsOffset + 2)
        block.resize(kFlagsOffset + 2, 0);
    uint16_t word = 0;
    std::memcpy(&word, block.data() + kFlagsOffset, 2);
    word = currentImageOptionSwitches(word);
    word = uint16_t((word & ~(kOptionABit | kOptionBBit)) | (f.optionA ? kOptionABit : 0) | (f.optionB ? kOptionBBit : 0));
    std::memcpy(block.data() + kFlagsOffset, &word, 2);
    held_ = block;
    return true;
}

void LayoutOptionRecordKeeper::takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block)
{
    held_ = block;
    uint16_t word = 0;
    if (block.size() >= kFlagsOffset + 2)
        std::memcpy(&word, block.data() + kFlagsOffset, 2);
    word = currentImageOptionSwitches(word);
    LayoutOptionFlags& f = LayoutOptionFlags::shared();
    f.optionA = (word & kOptionABit) != 0;
    f.optionB = (word & kOptionBBit) != 0;
}
