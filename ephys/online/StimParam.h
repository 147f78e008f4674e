#pragma once
// The stimulus protocol list of the on-line recording window: named groups of stored set-ups,
// each set-up a full copy of the on-line settings (the A/D header, AdOnlineParam and
// AdOnlineParam2). Stored as nested tagged blocks; the preference file keeps the payload of
// the list's block as resource 'qvsP' 1000.
//
// Block tags: list 0, group 6, unit 5, second settings block 8. Items: 1 version (the double
// 1.0), 2 title, 3 A/D header, 4 settings, 7 group open flag, 9 user text, 10 inputs,
// 11 counters. Reading never fails: it ends where the data end, keeping what was read.

#include "ephys/data/AdConv.h"
#include "ephys/online/OnlineRecords.h"
#include "core/qvStatus.h"
#include "core/taggedBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ResourceFork;

class StimParamUnit {
public:
    static constexpr uint32_t kBlockTag = 5;

    std::string title = "untitled";   // UTF-8
    AdConvHeader info1;                // zero for a new unit
    AdOnlineParam info2;               // zero for a new unit
    AdOnlineParam2 info3;

    StimParamUnit();

    int64_t numberOfChildren() const { return 0; }
    bool isExpandable() const { return false; }

    statusT flatten(taggedBlockT* block) const;
    // Empties the title and zeroes info1 and info2 first; items 3 and 4 are taken only at
    // exactly 692 and 3200 bytes. Answers 0.
    statusT deflatten(const uint8_t* payload, int64_t size);
};

class ParamBunch {
public:
    static constexpr uint32_t kBlockTag = 6;

    std::string title = "untitled group";
    bool isContainerOpen = true;
    std::vector<std::unique_ptr<StimParamUnit>> units;

    int64_t numberOfChildren() const { return int64_t(units.size()); }
    // The unit at the index; null outside 0 .. count - 1.
    StimParamUnit* childOfIndex(int64_t index) const;
    bool isExpandable() const { return true; }
    void expanded() { isContainerOpen = true; }
    void collapsed() { isContainerOpen = false; }

    statusT flatten(taggedBlockT* block) const;
    // Removes every unit and empties the title first. Answers 0.
    statusT deflatten(const uint8_t* payload, int64_t size);
};

class StimParam {
public:
    static constexpr uint32_t kBlockTag = 0;
    static constexpr uint32_t kResourceType = 0x71767350;   // 'qvsP'
    static constexpr int16_t kResourceId = 1000;

    std::vector<std::unique_ptr<ParamBunch>> bunches;

    // A new empty group appended to the list.
    ParamBunch* newBunch();
    // The group that holds that very unit, or null.
    ParamBunch* findBunch(const StimParamUnit* unit) const;

    // ---- what the protocol outline does with the list ----
    // Appends the unit to the group, or to a new group when the group is null; answers the
    // unit (now owned by the list).
    StimParamUnit* addUnitToBunch(ParamBunch* bunch, std::unique_ptr<StimParamUnit> unit);
    // Removes the unit from its group, or else the group (with its units) from the list;
    // false when the item is in neither.
    bool removeItem(const void* item);
    // A dragged unit dropped into a group at a child index (negative: onto the group, index
    // 0): moved there from its old group, or within its own group. False, with nothing moved,
    // for a unit that is not in the list or a target that is not one of its groups.
    bool dropUnit(StimParamUnit* unit, ParamBunch* target, int64_t index);
    // A dragged group dropped at the top level at an index: moved within the list.
    bool dropBunch(ParamBunch* bunch, int64_t index);

    // The list's block (tag 0): version item and one group block per group. Answers 0, or
    // -108 when the block could not grow.
    statusT flatten(taggedBlockT* block) const;
    // Removes every group first. Answers 0.
    statusT deflatten(const uint8_t* payload, int64_t size);
    // Reads resource 'qvsP' 1000 of the fork: the list is replaced by what it holds; without
    // that resource (or without a fork) the list is left unchanged. Answers 0.
    statusT readStimParamResource(const ResourceFork* fork);
};
