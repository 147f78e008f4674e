#pragma once
// Paste special: chosen parts of the settings kept by an image window's Copy command (the
// image's parameter record, its ROIs and its active ROI) applied to another sequence image.
// The kept settings and the choices live for the whole run; the preference file keeps the
// record (2208) and the choices (2209).

#include "sequence/roi/Roi.h"
#include "core/containers.h"
#include "core/qvStatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

// The choices record: fifteen 32-bit words (0 off, else on) and 104 bytes carried unchanged.
struct PasteSpecialChoices {
    static constexpr size_t kSize = 164;
    static constexpr int kWords = 15;
    // The words, numbered 1 to 15 in record order.
    enum Word : int {
        kBackground = 1, kRatio, kActiveRoi, kRoiShapes, kRoiColors, kRoiOval, kDisplayMode, kWholeRecord,
        kMagnification, kPixelSize, kScaleBar, kPlotRanges, kTimeRange, kPlotSizes, kCorrection
    };
    uint8_t bytes[kSize] = {};

    bool word(int k) const;
    void setWord(int k, bool on);
    // The dialog's check-box tag of a word.
    static int64_t tagOfWord(int k);
    // The tags in the order the dialog walks them to see whether all or none are on.
    static const int64_t kTagWalk[kWords];
};

struct CopiedImageSettings {
    static constexpr size_t kParamSize = 868;
    uint8_t param[kParamSize] = {};    // native byte order
    bool hasParam = false;
    refsT<Roi> rois{0, 100};
    int32_t activeRoi = -1;
};

PasteSpecialChoices& pasteSpecialChoices();
CopiedImageSettings& copiedImageSettings();

// The Copy command's part: the image's parameter record, copies of its ROIs and its active ROI.
// 0, or -108 when the ROIs cannot be copied (the kept ROIs are then those of before).
statusT copyImageSettings(SeqImageOnDisk& image);
// A stored record (preference record 2208) as the kept one: see readCopiedImageParamRecord.
void setCopiedImageParam(const uint8_t* bytes, size_t length);

// Preference record 2208 into `kept`: the parameter record, a shorter one filled up with zero
// bytes, a longer one cut; the kept record is then present. Its ROIs are not in the record.
void readCopiedImageParamRecord(CopiedImageSettings* kept, const uint8_t* record, size_t length);
// The 868-byte record of the kept parameter record.
std::vector<uint8_t> writeCopiedImageParamRecord(const CopiedImageSettings& kept);
// Preference record 2209 into `choices`: all 164 bytes, a shorter record filled up with zeros,
// a longer one cut.
void readPasteSpecialChoicesRecord(PasteSpecialChoices* choices, const uint8_t* record, size_t length);
// The 164-byte record of the choices.
std::vector<uint8_t> writePasteSpecialChoicesRecord(const PasteSpecialChoices& choices);

// Applies the chosen parts of `record` (a parameter record in native order) and the kept ROIs to
// the image. Always 0: the steps report nothing, and a ROI copy that fails ends the copying.
statusT pasteSpecial(SeqImageOnDisk& image, const uint8_t* record, const PasteSpecialChoices& choices);

// The time-course plots of an image as the paste reaches them (the window layer installs these;
// without them the plot words change nothing). `kind` names the plot: 1001 raw1, 1002 raw2,
// 1003 raw3, 1004 raw4, 1005 ratio, 1006 ratioF2, 1007 ratioF3, 1009 ratioF3F4.
struct PastePlotHooks {
    // The plot's y-axis range, bottom first.
    std::function<void(SeqImageOnDisk& image, int32_t kind, double bottom, double top)> setRange;
    // The plot window's content size.
    std::function<void(SeqImageOnDisk& image, int32_t kind, double width, double height)> setSize;
};
PastePlotHooks& pastePlotHooks();

// A compact display value of the sequence settings: 0 is 0; else bit 15 the sign, bits 5-14 a
// mantissa m over 1024, bit 4 a negative exponent, bits 0-3 its decimal magnitude n.
double seqCompactDisplayValue(uint16_t v);
