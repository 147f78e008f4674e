#pragma once
// The program-wide settings of the A/D record windows and their fixed preference records:
// (The colours of the peak measures' marks are the shared tables of the peak measures,
// adPeakGlobals(); record 2110 carries a copy of them.)
//
// 2110 (612 bytes, the A/D window settings), 2109 (360 bytes, the Igor Pro export settings of
// sweeps) and 2115 (54 bytes, the average window). All records are in the machine's byte
// order; a record shorter than its size is read as if padded with zero bytes.

#include "ephys/data/AdPeakGlobals.h"
#include "core/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Items of the summary text and the peak log (bit n = item n).
namespace adSummary {
inline constexpr uint16_t kDataID = 1u << 0;
inline constexpr uint16_t kDateTime = 1u << 1;
inline constexpr uint16_t kChannelCount = 1u << 2;
inline constexpr uint16_t kInterval = 1u << 3;
inline constexpr uint16_t kDuration = 1u << 4;
inline constexpr uint16_t kPeakValue = 1u << 5;
inline constexpr uint16_t kBase = 1u << 6;
inline constexpr uint16_t kEveryMeasure = 1u << 7;
inline constexpr uint16_t kFitAsTau = 1u << 8;
inline constexpr uint16_t kGains = 1u << 9;
inline constexpr uint16_t kAll = 0x3ff;
inline constexpr uint16_t kDefault = 0x17f;   // items 0-6 and 8
} // namespace adSummary

// One unit of the Igor Pro export settings of sweeps (record 2109).
struct AdIgorSweepUnit {
    bool enabled = false;
    uint16_t kind = 0;        // 0..2
    uint16_t first = 0;       // 0..100
    uint16_t second = 0;      // 0..100
    float value = 0;          // 0..10000
    uint32_t word = 0;
};

// The widest trace line the settings record holds (a 16-bit field).
constexpr int32_t kAdLineWidthMost = 32767;

struct AdWindowSettings {
    static constexpr size_t kRecordSize = 612;       // record 2110
    static constexpr size_t kIgorRecordSize = 360;   // record 2109
    static constexpr size_t kPeakSetSize = 192;

    bool keepDisplayOnRead = false;
    bool keepPeakSetOnRead = false;
    // After the log command the next sweep is read: the option "auto goto next packet".
    bool advanceAfterLog = true;
    std::array<RGB16, 8> channelColors = defaultChannelColors();
    bool usePrefPeakSet = false;
    std::array<uint8_t, kPeakSetSize> prefPeakSet{};
    bool autoSaveBackHeader = true;
    uint16_t summaryItems = adSummary::kDefault;
    rectT<double> peakDialogFrame;
    // The raw pulse-data reader: gain factor (scale = 0.3125 / gain, pA per count), sampling
    // interval in microseconds, and whether the whole file is read.
    double rawGainFactor = 100.0;
    int32_t rawIntervalUs = 100;
    bool rawWholeFile = true;
    uint16_t igorSetting = 0;
    uint16_t igorFlags = 0;    // bits 0-6
    float igorValue = 0;
    // The text export settings: flags (8 bits), flags (6 bits), a count (at least 1), a word.
    uint16_t textFlags1 = 0;
    uint16_t textFlags2 = 0;
    int32_t textCount = 1;
    uint16_t textWord = 0;
    int32_t lineWidth = 1;   // 1 ... kAdLineWidthMost
    uint32_t extractTimeRangeOn = 0;
    double extractStart = 0;
    double extractEnd = 0;
    // Stored as a 32-bit word of which only the low byte is the flag; the other bytes are
    // padding that earlier writers did not always clear.
    uint32_t extractAveragingOn = 0;
    double extractInterval = 0;
    double extractWindow = 0;
    std::array<AdIgorSweepUnit, 8> igorUnits{};

    static std::array<RGB16, 8> defaultChannelColors();

    bool hasSummaryItem(uint16_t item) const { return (summaryItems & item) != 0; }
    bool extractAveraging() const { return (extractAveragingOn & 0xffu) != 0; }

    // Record 2110. Loading never fails; a short record reads as zero-padded.
    int64_t load(const uint8_t* record, size_t size);
    // Fills a 612-byte buffer. Bytes 296-299 and 412-421 keep what the buffer holds. The peak
    // dialog's frame is `currentPeakDialogFrame` when given (its window exists), else the
    // stored one.
    void save(uint8_t* buffer, const rectT<double>* currentPeakDialogFrame = nullptr) const;

    // Record 2109. Out-of-range values are clamped on load (not on save).
    int64_t loadIgor(const uint8_t* record, size_t size);
    void saveIgor(uint8_t* buffer) const;
};

// The settings of the run.
AdWindowSettings& adWindowSettings();

// Record 2115 of the average window: its frame as a classic Rect (top, left, bottom, right,
// int16 each), then returnToSource, clearAfterTransfer, clearAfterLog (int16 0/1), then zero.
struct AdMeanWindowSettings {
    static constexpr size_t kRecordSize = 54;
    rectT<double> frame{50, 70, 250, 200};
    bool returnToSource = true;
    bool clearAfterTransfer = true;
    bool clearAfterLog = false;

    // `frame` is written with each edge truncated toward zero to 16 bits.
    std::vector<uint8_t> encode() const;
    // The frame's origin becomes the smaller edges and its size the absolute differences; the
    // frame's change hooks run. A short record reads as zero-padded. Returns 0.
    int64_t decode(const uint8_t* record, size_t size);
};

// A classic Rect of a rectangle (top, left, bottom, right), each edge truncated toward zero.
std::array<int16_t, 4> classicRectOf(const rectT<double>& r);
// A rectangle from a classic Rect: origin (min(left, right), min(top, bottom)), size the
// absolute differences.
void rectFromClassic(const std::array<int16_t, 4>& tlbr, rectT<double>* r);
