#include "ephys/online/StimParam.h"

#include <algorithm>

#include "platform/resources/ResourceFork.h"

#include <cstring>

namespace {

// Starts a block of `tag` with its version item and, when given, its title (item 2).
statusT startStimBlock(taggedBlockT* block, uint32_t tag, const std::string* title)
{
    if (!block)
        return kErrGeneral;
    if (int st = startTaggedBlock(*block, tag, 1024); st != 0)
        return st;
    appendVersionItem(*block);
    if (title)
        appendTaggedItem(*block, 2, title->data(), int64_t(title->size()));
    return 0;
}

} // namespace

// ---- StimParamUnit ------------------------------------------------------------------------------

StimParamUnit::StimParamUnit()
{
    std::memset(&info1, 0, sizeof info1);
    std::memset(&info2, 0, sizeof info2);
}

statusT StimParamUnit::flatten(taggedBlockT* block) const
{
    if (statusT st = startStimBlock(block, kBlockTag, &title); st != 0)
        return st;
    appendTaggedItem(*block, 3, &info1, sizeof info1);
    appendTaggedItem(*block, 4, &info2, sizeof info2);
    taggedBlockT nested;
    if (info3.flatten(&nested) == 0)
        appendNestedBlock(*block, nested);
    return 0;
}

statusT StimParamUnit::deflatten(const uint8_t* payload, int64_t size)
{
    title.clear();
    std::memset(&info1, 0, sizeof info1);
    std::memset(&info2, 0, sizeof info2);
    forEachTaggedItem(payload, size, [&](uint32_t tag, const uint8_t* p, int64_t len) {
        switch (tag) {
        case 2:
            title.assign(reinterpret_cast<const char*>(p), size_t(len));
            break;
        case 3:
            if (len == int64_t(sizeof info1))
                std::memcpy(&info1, p, sizeof info1);
            break;
        case 4:
            if (len == int64_t(sizeof info2))
                std::memcpy(&info2, p, sizeof info2);
            break;
        case AdOnlineParam2::kBlockTag:
            info3.deflatten(p, len);
            break;
        default:
            break;
        }
    });
    return 0;
}

// ---- ParamBunch ---------------------------------------------------------------------------------

StimParamUnit* ParamBunch::childOfIndex(int64_t index) const
{
    if (index < 0 || index >= int64_t(units.size()))
        return nullptr;
    return units[size_t(index)].get();
}

statusT ParamBunch::flatten(taggedBlockT* block) const
{
    if (statusT st = startStimBlock(block, kBlockTag, &title); st != 0)
        return st;
    const uint32_t open = isContainerOpen ? 1 : 0;
    appendTaggedItem(*block, 7, &open, 4);
    for (const auto& unit : units) {
        taggedBlockT nested;
        if (unit->flatten(&nested) == 0)
            appendNestedBlock(*block, nested);
    }
    return 0;
}

statusT ParamBunch::deflatten(const uint8_t* payload, int64_t size)
{
    units.clear();
    title.clear();
    forEachTaggedItem(payload, size, [&](uint32_t tag, const uint8_t* p, int64_t len) {
        switch (tag) {
        case 2:
            title.assign(reinterpret_cast<const char*>(p), size_t(len));
            break;
        case 7:
            if (len >= 4) {
                uint32_t open = 0;
                std::memcpy(&open, p, 4);
                isContainerOpen = open != 0;
            }
            break;
        case StimParamUnit::kBlockTag: {
            auto unit = std::make_unique<StimParamUnit>();
            unit->deflatten(p, len);
            units.push_back(std::move(unit));
            break;
        }
        default:
            break;
        }
    });
    return 0;
}

// ---- StimParam ----------------------------------------------------------------------------------

ParamBunch* StimParam::newBunch()
{
    bunches.push_back(std::make_unique<ParamBunch>());
    return bunches.back().get();
}

ParamBunch* StimParam::findBunch(const StimParamUnit* unit) const
{
    for (const auto& bunch : bunches)
        for (const auto& u : bunch->units)
            if (u.get() == unit)
                return bunch.get();
    return nullptr;
}

namespace {

// Moves element `from` of the vector to `to`, counted in the vector before the move (the
// element lands before what stood at `to`; an index past the end appends).
template <class T>
void moveWithin(std::vector<std::unique_ptr<T>>& v, size_t from, int64_t to)
{
    std::unique_ptr<T> item = std::move(v[from]);
    v.erase(v.begin() + int64_t(from));
    int64_t at = std::max<int64_t>(0, to);
    if (size_t(at) > from)
        --at;   // it came from an earlier position
    at = std::min<int64_t>(at, int64_t(v.size()));
    v.insert(v.begin() + at, std::move(item));
}

} // namespace

StimParamUnit* StimParam::addUnitToBunch(ParamBunch* bunch, std::unique_ptr<StimParamUnit> unit)
{
    if (!bunch)
        bunch = newBunch();
    bunch->units.push_back(std::move(unit));
    return bunch->units.back().get();
}

bool StimParam::removeItem(const void* item)
{
    for (auto& bunch : bunches) {
        auto& units = bunch->units;
        for (auto it = units.begin(); it != units.end(); ++it)
            if (it->get() == item) {
                units.erase(it);
                return true;
            }
    }
    for (auto it = bunches.begin(); it != bunches.end(); ++it)
        if (it->get() == item) {
            bunches.erase(it);
            return true;
        }
    return false;
}

bool StimParam::dropUnit(StimParamUnit* unit, ParamBunch* target, int64_t index)
{
    ParamBunch* from = findBunch(unit);
    const bool targetListed = std::any_of(bunches.begin(), bunches.end(), [&](const auto& b) { return b.get() == target; });
    if (!from || !target || !targetListed)
        return false;
    index = std::max<int64_t>(0, index);
    auto& src = from->units;
    const size_t at = size_t(std::find_if(src.begin(), src.end(), [&](const auto& u) { return u.get() == unit; }) - src.begin());
    if (from == target) {
        moveWithin(src, at, index);
        return true;
    }
    std::unique_ptr<StimParamUnit> moving = std::move(src[at]);
    src.erase(src.begin() + int64_t(at));
    auto& dst = target->units;
    dst.insert(dst.begin() + std::min<int64_t>(index, int64_t(dst.size())), std::move(moving));
    return true;
}

bool StimParam::dropBunch(ParamBunch* bunch, int64_t index)
{
    const auto it = std::find_if(bunches.begin(), bunches.end(), [&](const auto& b) { return b.get() == bunch; });
    if (it == bunches.end())
        return false;
    moveWithin(bunches, size_t(it - bunches.begin()), index);
    return true;
}

statusT StimParam::flatten(taggedBlockT* block) const
{
    if (statusT st = startStimBlock(block, kBlockTag, nullptr); st != 0)
        return st;
    int64_t expected = 16;
    for (const auto& bunch : bunches) {
        taggedBlockT nested;
        if (bunch->flatten(&nested) != 0)
            return kErrNoMemory;
        appendNestedBlock(*block, nested);
        expected += 8 + taggedBlockLength(nested);
    }
    // A list cut short by a block that could not grow is not to be stored as if whole.
    return taggedBlockLength(*block) == expected ? 0 : kErrNoMemory;
}

statusT StimParam::deflatten(const uint8_t* payload, int64_t size)
{
    bunches.clear();
    forEachTaggedItem(payload, size, [&](uint32_t tag, const uint8_t* p, int64_t len) {
        if (tag != ParamBunch::kBlockTag)
            return;
        auto bunch = std::make_unique<ParamBunch>();
        bunch->deflatten(p, len);
        bunches.push_back(std::move(bunch));
    });
    return 0;
}

statusT StimParam::readStimParamResource(const ResourceFork* fork)
{
    if (!fork)
        return 0;
    const ResourceEntry* r = fork->get(kResourceType, kResourceId);
    if (!r)
        return 0;
    return deflatten(r->data.data(), int64_t(r->data.size()));
}
