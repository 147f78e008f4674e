#include "ephys/online/OnlineRecords.h"

#include <algorithm>
#include <cstring>

// ---- items --------------------------------------------------------------------------------------

void appendTaggedItem(taggedBlockT& block, uint32_t tag, const void* bytes, int64_t length)
{
    const uint32_t len = uint32_t(std::max<int64_t>(0, length));
    appendToTaggedBlock(block, 4, &tag);
    appendToTaggedBlock(block, 4, &len);
    if (len > 0)
        appendToTaggedBlock(block, len, bytes);
}

void appendVersionItem(taggedBlockT& block)
{
    const double version = 1.0;
    appendTaggedItem(block, 1, &version, 8);
}

void appendNestedBlock(taggedBlockT& block, const taggedBlockT& nested)
{
    const int32_t len = taggedBlockLength(nested);
    if (len < 0 || nested.count() < 8 + int64_t(len))
        return;
    appendTaggedItem(block, taggedBlockTag(nested), nested.data() + 8, len);
}

std::vector<uint8_t> taggedBlockPayload(const taggedBlockT& block)
{
    const int32_t len = taggedBlockLength(block);
    if (len <= 0 || block.count() < 8 + int64_t(len))
        return {};
    return std::vector<uint8_t>(block.data() + 8, block.data() + 8 + len);
}

namespace {

// A block is complete when every appended byte made it in (appends stop when memory runs out).
statusT completeOrNoMemory(const taggedBlockT& block, int64_t expected)
{
    return taggedBlockLength(block) == expected ? 0 : kErrNoMemory;
}

} // namespace

// ---- AdChanOnline -------------------------------------------------------------------------------

AdChanOnline::AdChanOnline()
{
    reset();
    dispsw = 1;
}

void AdChanOnline::copyChannelFrom(const AdConvChannel& src)
{
    scale = src.scale;
    scale0 = src.scale0;
    std::memcpy(scaleUnit, src.scaleUnit, sizeof scaleUnit);
    dmin = src.dmin;
    dmax = src.dmax;
    scaleMode = src.scaleMode;
    dispmin = src.dispmin;
    dispmax = src.dispmax;
    gain = src.gain;
    offset = src.offset;
    dispsw = src.dispsw;
}

void AdChanOnline::copyChannelTo(AdConvChannel& dst) const
{
    dst.scale = scale;
    dst.scale0 = scale0;
    std::memcpy(dst.scaleUnit, scaleUnit, sizeof scaleUnit);
    dst.dmin = dmin;
    dst.dmax = dmax;
    dst.scaleMode = scaleMode;
    dst.dispmin = dispmin;
    dst.dispmax = dispmax;
    dst.gain = gain;
    dst.offset = offset;
    dst.dispsw = dispsw;
}

void AdChanOnline::copySettingsFrom(const AdChanOnline& src)
{
    copyChannelFrom(src);
    selected = src.selected;
}

statusT AdChanOnline::flatten(taggedBlockT* block) const
{
    if (!block)
        return kErrGeneral;
    taggedBlockT channel;
    if (statusT st = AdConvChannel::flatten(&channel); st != 0)
        return st;
    if (int st = startTaggedBlock(*block, kEntryTag, 1024); st != 0)
        return st;
    appendToTaggedBlock(*block, 8 + kSettingsPayload, channel.data());
    const int16_t sel = selected ? 1 : 0;
    appendToTaggedBlock(*block, 2, &sel);
    return completeOrNoMemory(*block, kEntryPayload);
}

statusT AdChanOnline::deflatten(const uint8_t* block, const uint8_t* end)
{
    if (!block || !end || end - block < 8)
        return kErrGeneral;
    uint32_t len = 0;
    std::memcpy(&len, block + 4, 4);
    // The flag follows the channel block; both must lie within the data.
    if (int64_t(len) + 8 + 2 > end - block)
        return kErrGeneral;
    AdConvChannel read;
    read.owner = owner;
    read.index = index;
    copyChannelTo(read);
    if (statusT st = read.deflatten(block + 8, int64_t(len)); st != 0)
        return st;
    copyChannelFrom(read);
    int16_t sel = 0;
    std::memcpy(&sel, block + 8 + len, 2);
    selected = sel != 0;
    return 0;
}

// ---- AdOnlineParam2 -----------------------------------------------------------------------------

AdOnlineParam2::AdOnlineParam2(const AdOnlineParam2& src) { *this = src; }

AdOnlineParam2& AdOnlineParam2::operator=(const AdOnlineParam2& src)
{
    if (this == &src)
        return *this;
    for (int i = 0; i < 3; ++i)
        userVar[i] = src.userVar[i];
    auto copyList = [](const std::vector<std::unique_ptr<AdChanOnline>>& from,
                       std::vector<std::unique_ptr<AdChanOnline>>& to) {
        to.clear();
        for (const auto& e : from)
            to.push_back(std::make_unique<AdChanOnline>(*e));
    };
    copyList(src.adCh, adCh);
    copyList(src.counterCh, counterCh);
    return *this;
}

namespace {

void appendChannelList(taggedBlockT& block, uint32_t tag, const std::vector<std::unique_ptr<AdChanOnline>>& list)
{
    taggedBlockT item;
    if (startTaggedBlock(item, tag) != 0)
        return;
    const uint32_t count = uint32_t(list.size());
    appendToTaggedBlock(item, 4, &count);
    for (const auto& e : list) {
        taggedBlockT entry;
        if (e->flatten(&entry) == 0)
            appendNestedBlock(item, entry);
    }
    appendNestedBlock(block, item);
}

void readChannelList(const uint8_t* p, int64_t size, std::vector<std::unique_ptr<AdChanOnline>>& list)
{
    list.clear();
    if (size < 4)
        return;
    uint32_t count = 0;
    std::memcpy(&count, p, 4);
    uint32_t taken = 0;
    bool stop = false;
    forEachTaggedItem(p + 4, size - 4, [&](uint32_t tag, const uint8_t* payload, int64_t len) {
        if (stop || taken >= count)
            return;
        if (tag != AdChanOnline::kEntryTag) {
            stop = true;
            return;
        }
        auto entry = std::make_unique<AdChanOnline>();
        if (entry->deflatten(payload, payload + len) != 0) {
            stop = true;
            return;
        }
        list.push_back(std::move(entry));
        ++taken;
    });
}

} // namespace

statusT AdOnlineParam2::flatten(taggedBlockT* block) const
{
    if (!block)
        return kErrGeneral;
    if (int st = startTaggedBlock(*block, kBlockTag, 1024); st != 0)
        return st;
    appendVersionItem(*block);
    for (const std::string& text : userVar)
        appendTaggedItem(*block, 9, text.data(), int64_t(text.size()));
    appendChannelList(*block, 10, adCh);
    appendChannelList(*block, 11, counterCh);
    // What the items need: the version (16), three texts, two lists (8 + 4 + 68 per entry).
    int64_t expected = 16 + 3 * 8 + 2 * 12 + 68 * int64_t(adCh.size() + counterCh.size());
    for (const std::string& text : userVar)
        expected += int64_t(text.size());
    return completeOrNoMemory(*block, expected);
}

statusT AdOnlineParam2::deflatten(const uint8_t* payload, int64_t size)
{
    for (std::string& text : userVar)
        text.clear();
    int texts = 0;
    forEachTaggedItem(payload, size, [&](uint32_t tag, const uint8_t* p, int64_t len) {
        switch (tag) {
        case 9:
            if (texts < 3)
                userVar[texts++].assign(reinterpret_cast<const char*>(p), size_t(len));
            break;
        case 10:
            readChannelList(p, len, adCh);
            break;
        case 11:
            readChannelList(p, len, counterCh);
            break;
        default:
            break;
        }
    });
    return 0;
}

// ---- record 2118 --------------------------------------------------------------------------------

std::vector<uint8_t> makeOnlineEventRecord(const EventDetectRecBytes* detector)
{
    std::vector<uint8_t> record(kOnlineEventRecordSize, 0);
    if (detector)
        std::memcpy(record.data(), detector->data(), kEventDetectRecSize);
    return record;
}

EventDetectRecBytes takeOnlineEventRecord(const std::vector<uint8_t>& record)
{
    EventDetectRecBytes rec{};
    std::memcpy(rec.data(), record.data(), std::min<size_t>(record.size(), kEventDetectRecSize));
    return rec;
}
