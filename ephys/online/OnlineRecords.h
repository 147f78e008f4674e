#pragma once
// The stored settings of the on-line recording window: the fixed 3200-byte AdOnlineParam, the
// output command of one stimulator output, the channel entries of the window with their
// stored block, the variable second settings block AdOnlineParam2, and the 538-byte
// event-detection record. Every stored number is in the machine's byte order, as in memory.
//
// Status codes: 0, 256 (a block runs past the data), -108 (a block cannot grow).

#include "ephys/data/AdConv.h"
#include "core/qvStatus.h"
#include "core/taggedBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#pragma pack(push, 2)
// A rectangle as stored: top, left, bottom, right.
struct OnlineRect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// The command of one stimulator output.
struct StimulatorParamUnitT {
    char cmdStr[256];   // waveform command, NUL-terminated, at most 255 characters
    int16_t useSw;      // the output is used
    int16_t dummy[20];  // zero
};

struct AdOnlineParam {
    int16_t onTrig;                          // 0
    int16_t autoTrig;                        // 2
    OnlineRect16 initialAdOnlineRect;        // 4
    OnlineRect16 initialOscilloPanelRect;    // 12 written 100, 100, 300, 400; never read
    OnlineRect16 initialStimulatorRect;      // 20
    int16_t autoScrollSw;                    // 28
    double autoScrollWidth;                  // 30 seconds
    StimulatorParamUnitT stimParamDA[4];     // 38
    StimulatorParamUnitT stimParamDOUT[4];   // 1230
    AdConvHeader stimParam;                  // 2422 header of the stimulator's record
    int16_t stimOn;                          // 3114
    int16_t isAdOnlineVisible;               // 3116
    int16_t isStimulatorVisible;             // 3118
    int16_t isFreeRun;                       // 3120
    int32_t trainN;                          // 3122
    double reserve2;                         // 3126 written 0; older files: the auto-trigger interval
    int16_t isPeakOn;                        // 3134
    int16_t isPlotting;                      // 3136
    int16_t isKeepGainAmongExperimentSet;    // 3138
    int16_t isAutoTrack;                     // 3140
    float userVar[3];                        // 3142 informative only, never read
    int16_t stimparamToCommentSw;            // 3154
    int16_t eventDetectSw;                   // 3156
    int16_t scrollSw;                        // 3158
    char autoTrigIntervalSec[30];            // 3160 NUL-terminated, at most 29 characters
    int16_t browserWidth;                    // 3190 written 150
    int16_t reserve[4];                      // 3192 written 0
};
#pragma pack(pop)

static_assert(sizeof(OnlineRect16) == 8 && sizeof(StimulatorParamUnitT) == 298, "stored stimulator command");
static_assert(sizeof(AdOnlineParam) == 3200, "the on-line settings record is 3200 bytes");
static_assert(offsetof(AdOnlineParam, autoScrollWidth) == 30 && offsetof(AdOnlineParam, stimParamDA) == 38 &&
                  offsetof(AdOnlineParam, stimParamDOUT) == 1230 && offsetof(AdOnlineParam, stimParam) == 2422 &&
                  offsetof(AdOnlineParam, stimOn) == 3114 && offsetof(AdOnlineParam, trainN) == 3122 &&
                  offsetof(AdOnlineParam, reserve2) == 3126 && offsetof(AdOnlineParam, userVar) == 3142 &&
                  offsetof(AdOnlineParam, autoTrigIntervalSec) == 3160 &&
                  offsetof(AdOnlineParam, browserWidth) == 3190,
              "stored on-line settings offsets");

// A channel entry of the on-line window: the channel's scale record and two flags.
class AdChanOnline : public AdConvChannel {
public:
    static constexpr uint32_t kEntryTag = 1001;
    static constexpr int kEntryPayload = 60;

    bool selected = false;   // the channel is recorded (stored)
    bool available = true;   // the channel menu lists it (not stored)

    // A reset channel record (scale 1.0, zero level 0, "mV", shown), not selected, available.
    AdChanOnline();

    // Copies what a stored entry carries: scale through dispsw, and selected.
    void copySettingsFrom(const AdChanOnline& src);
    // The scale record part only (scale through dispsw).
    void copyChannelFrom(const AdConvChannel& src);
    void copyChannelTo(AdConvChannel& dst) const;

    // Resets the block to tag 1001 and appends the 60-byte payload: the tag-1000 channel block
    // and `selected` as int16. 0, or -108.
    statusT flatten(taggedBlockT* block) const;
    // `block` is the tag-1000 block inside a tag-1001 payload, `end` the end of that payload.
    // 256, with nothing changed, when the 1000 block or the two bytes of `selected` after it
    // run past `end`; else 0.
    statusT deflatten(const uint8_t* block, const uint8_t* end);
};

// The second settings block: the stimulator's three user-variable texts and the channel
// entries of the eight inputs and the two counters.
class AdOnlineParam2 {
public:
    static constexpr uint32_t kBlockTag = 8;

    std::string userVar[3];
    std::vector<std::unique_ptr<AdChanOnline>> adCh;
    std::vector<std::unique_ptr<AdChanOnline>> counterCh;

    AdOnlineParam2() = default;
    AdOnlineParam2(const AdOnlineParam2& src);
    AdOnlineParam2& operator=(const AdOnlineParam2& src);

    // The block of tag 8 (8-byte header: tag, payload length; then the payload). 0 or -108.
    statusT flatten(taggedBlockT* block) const;
    // Reads a payload of `size` bytes. Items that run past the size end the walk; what was
    // read before stays. Answers 0.
    statusT deflatten(const uint8_t* payload, int64_t size);
};

// ---- the walk over the items of a stored payload ---------------------------------------------

// Calls f(tag, payload, length) for each item that lies whole within the size; the first
// item that does not ends the walk. The version item (tag 1) is passed on like any other.
template <class F>
void forEachTaggedItem(const uint8_t* p, int64_t size, F&& f)
{
    int64_t at = 0;
    while (p && size - at >= 8) {
        uint32_t tag = 0;
        uint32_t len = 0;
        std::memcpy(&tag, p + at, 4);
        std::memcpy(&len, p + at + 4, 4);
        if (int64_t(len) > size - at - 8)
            return;
        f(tag, p + at + 8, int64_t(len));
        at += 8 + int64_t(len);
    }
}

// Appends an item (tag, length, bytes) to the payload of `block`.
void appendTaggedItem(taggedBlockT& block, uint32_t tag, const void* bytes, int64_t length);
// Appends the version item: tag 1, length 8, the double 1.0.
void appendVersionItem(taggedBlockT& block);
// Appends a nested block (its tag, length and payload) to the payload of `block`.
void appendNestedBlock(taggedBlockT& block, const taggedBlockT& nested);
// The payload of a block as bytes (empty without a valid header).
std::vector<uint8_t> taggedBlockPayload(const taggedBlockT& block);

// ---- record 2118: event-detection settings ---------------------------------------------------

constexpr int kEventDetectRecSize = 282;
constexpr int kOnlineEventRecordSize = 538;
using EventDetectRecBytes = std::array<uint8_t, kEventDetectRecSize>;

// The 538-byte record: the detector's settings in bytes 0-281, zero after; all zero without
// a detector.
std::vector<uint8_t> makeOnlineEventRecord(const EventDetectRecBytes* detector);
// The detector's settings from a stored record: its first 282 bytes (missing bytes zero).
EventDetectRecBytes takeOnlineEventRecord(const std::vector<uint8_t>& record);
