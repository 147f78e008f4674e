#include "events/eventDetectResult.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

void eventDetectWriteResult(const EventDetect& detector, std::vector<uint8_t>* out) {
    EventDetectRec rec;
    detector.getParamToRec(rec, true);
    const auto* r = reinterpret_cast<const uint8_t*>(&rec);
    out->insert(out->end(), r, r + sizeof rec);
    for (const EventDetectSet& set : detector.sets) {
        const int64_t n = set.events.count();
        const uint32_t count = uint32_t(n);
        const auto* c = reinterpret_cast<const uint8_t*>(&count);
        out->insert(out->end(), c, c + sizeof count);
        for (int64_t i = 0; i < n; ++i) {
            const auto* e = reinterpret_cast<const uint8_t*>(set.events.elementAt(i));
            out->insert(out->end(), e, e + sizeof(EventDetectUnit));
        }
    }
}

namespace {

// Stored positions index the trace: a block or file written for other data, or damaged, must
// not send the readers past it.
void eventResultBoundPositions(EventDetectUnit& u, int64_t points)
{
    const int32_t last = int32_t(std::min<int64_t>(points - 1, INT32_MAX));
    for (int32_t* p : {&u.peakPos, &u.startPos, &u.endPos})
        *p = std::clamp(*p, 0, last);
    for (int32_t* p : {&u.userPeakPos, &u.userStartPos, &u.userEndPos})
        if (*p >= 0)
            *p = std::min(*p, last);
        else
            *p = -1;
}

} // namespace

statusT eventDetectReadResult(EventDetect* detector, const uint8_t* bytes, int64_t length) {
    if (!detector || !bytes || length < int64_t(sizeof(EventDetectRec)))
        return kErrGeneral;
    EventDetectRec rec;
    std::memcpy(&rec, bytes, sizeof rec);
    // The block is read aside, as into a scratch detector: the detector takes the block's
    // settings and events only once all of it has been read, so a cut-off or damaged block
    // (a stored file, a plot's or window's stored parameters) never leaves it half read and
    // never loses the events it had.
    const int64_t points = detector->hasData() ? detector->pointCount() : 0;
    std::vector<EventDetectUnit> read[4];
    const int sets = std::clamp<int>(rec.detectSetNum, 0, 4);
    int64_t at = int64_t(sizeof rec);
    for (int k = 0; k < sets; ++k) {
        if (length - at < 4)
            return kErrGeneral;
        int32_t count;
        std::memcpy(&count, bytes + at, sizeof count);
        at += 4;
        if (count <= 0)
            continue;
        // A count is believed only as far as the bytes that follow hold its records, so a
        // damaged count never asks for storage the block cannot fill.
        const int64_t inside = (length - at) / int64_t(sizeof(EventDetectUnit));
        if (int64_t(count) > inside)
            return kErrGeneral;
        std::vector<EventDetectUnit>& events = read[k];
        try {
            events.resize(size_t(count));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        for (int64_t i = 0; i < count; ++i) {
            std::memcpy(&events[size_t(i)], bytes + at + i * int64_t(sizeof(EventDetectUnit)), sizeof(EventDetectUnit));
            if (points > 0)
                eventResultBoundPositions(events[size_t(i)], points);
        }
        at += int64_t(count) * int64_t(sizeof(EventDetectUnit));
    }
    listT<EventDetectUnit> lists[4];
    for (int k = 0; k < 4; ++k) {
        if (lists[k].resize(int64_t(read[k].size())) != 0)
            return kErrNoMemory;
        if (!read[k].empty())
            std::memcpy(lists[k].data(), read[k].data(), read[k].size() * sizeof(EventDetectUnit));
    }
    detector->setParamFromRec(rec, true);
    for (int k = 0; k < 4; ++k)
        detector->sets[k].events = std::move(lists[k]);
    detector->resultsValid = true;
    return 0;
}
