#include "events/eventDetectResult.h"

#include <cstring>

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

statusT eventDetectReadResult(EventDetect* detector, const uint8_t* bytes, int64_t length) {
    if (!bytes || length < int64_t(sizeof(EventDetectRec)))
        return kErrGeneral;
    EventDetectRec rec;
    std::memcpy(&rec, bytes, sizeof rec);
    detector->setParamFromRec(rec, true);
    int64_t at = int64_t(sizeof rec);
    statusT st = 0;
    for (EventDetectSet& set : detector->sets) {
        set.events.resize(0);
        if (st != 0)
            continue;
        if (length - at < 4) {
            st = kErrFileIO;
            continue;
        }
        uint32_t count;
        std::memcpy(&count, bytes + at, sizeof count);
        at += 4;
        const int64_t inside = (length - at) / int64_t(sizeof(EventDetectUnit));
        int64_t take = int64_t(count);
        if (take > inside) {
            take = inside;
            st = kErrFileIO;
        }
        if (set.events.resize(take) != 0) {
            st = kErrNoMemory;
            continue;
        }
        for (int64_t i = 0; i < take; ++i)
            std::memcpy(set.events.elementAt(i), bytes + at + i * int64_t(sizeof(EventDetectUnit)),
                        sizeof(EventDetectUnit));
        at += take * int64_t(sizeof(EventDetectUnit));
    }
    detector->resultsValid = st == 0;
    return st;
}
