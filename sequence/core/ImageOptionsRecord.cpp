#include "sequence/core/ImageOptionsRecord.h"

#include "image/core/BioImage.h"
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/core/TimeStampFormat.h"
#include "image/core/memoOut.h"
#include "core/textFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The stored record padded with zeros to `size` bytes.
std::vector<uint8_t> paddedRecord(const uint8_t* record, size_t stored, size_t size)
{
    std::vector<uint8_t> r(size, 0);
    if (record)
        std::memcpy(r.data(), record, std::min(stored, size));
    return r;
}

template <class T>
T fieldAt(const std::vector<uint8_t>& r, size_t offset)
{
    T v;
    std::memcpy(&v, r.data() + offset, sizeof v);
    return v;
}

template <class T>
void putField(uint8_t* r, size_t offset, T v)
{
    std::memcpy(r + offset, &v, sizeof v);
}

int16_t savedShort(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The switches at offset 2 that belong to the image windows, by bit.
struct OptionSwitch {
    int bit;
    bool* value;
};
std::vector<OptionSwitch> imageOptionSwitches()
{
    BioImage::KeepParamSwitches& k = BioImage::keepParams;
    ImageWindowSettings& g = imageWindowSettings();
    return {{2, &g.saveBackParams}, {3, &k.displayRange}, {4, &k.windowPosition}, {5, &k.mask},
            {6, &k.background},     {8, &k.master},         {10, &g.cursorShapeFixed}, {12, &k.all}};
}

// The memo output's twenty switches are its flag bytes from the data ID on, in record order
// (the with-date flag after them is not stored).
constexpr size_t kMemoSwitches = 20;
uint8_t* memoSwitch(MemoOutOption& o, size_t k)
{
    return reinterpret_cast<uint8_t*>(&o) + offsetof(MemoOutOption, dataId) + k;
}
static_assert(offsetof(MemoOutOption, adComment) - offsetof(MemoOutOption, dataId) == kMemoSwitches - 1);

} // namespace

uint16_t currentImageOptionSwitches(uint16_t stored)
{
    using namespace imageoptionswitch;
    if (stored & kSwitchLayoutMoved)
        return stored;
    uint16_t w = uint16_t(stored & ~(kOldLayoutA | kOldLayoutB | kLayoutA | kLayoutB));
    if (stored & kOldLayoutA)
        w |= kLayoutA;
    if (stored & kOldLayoutB)
        w |= kLayoutB;
    return uint16_t(w | kSwitchLayoutMoved);
}

ImageExportStoredSettings& imageExportStoredSettings()
{
    static ImageExportStoredSettings s;
    return s;
}

void readImageOptions(const uint8_t* record, size_t size)
{
    const std::vector<uint8_t> r = paddedRecord(record, size, kImageOptionsRecordSize);
    const uint16_t a = fieldAt<uint16_t>(r, 2);
    // An older record's bit 6 is a layout option, not the keep-background switch.
    const bool backgroundStored = (a & imageoptionswitch::kSwitchLayoutMoved) != 0;
    for (const OptionSwitch& s : imageOptionSwitches())
        if (backgroundStored || s.value != &BioImage::keepParams.background)
            *s.value = (a >> s.bit) & 1;
    ImageExportStoredSettings& e = imageExportStoredSettings();
    const int16_t s12 = fieldAt<int16_t>(r, 12);
    e.setting12 = s12 <= 0 ? int16_t(100) : s12;
    const int32_t s38 = fieldAt<int32_t>(r, 38);
    e.setting38 = s38 < 2 ? 1 : s38;
    const int32_t s42 = fieldAt<int32_t>(r, 42);
    e.setting42 = s42 < 2 ? 1 : s42;
    const float rate = fieldAt<float>(r, 6);
    if (std::isfinite(rate) && rate > 0)
        imageWindowSettings().animationRate = rate;
    MemoOutOption& memo = globalMemoOutOption();
    const uint32_t b = fieldAt<uint32_t>(r, 16);
    for (size_t k = 0; k < kMemoSwitches; ++k)
        *memoSwitch(memo, k) = (b >> k) & 1;
    memo.delimiter = fieldAt<int16_t>(r, 20);
    const uint16_t labelSize = fieldAt<uint16_t>(r, 26);
    if (labelSize > 0) {
        const uint16_t colour[3] = {fieldAt<uint16_t>(r, 32), fieldAt<uint16_t>(r, 34), fieldAt<uint16_t>(r, 36)};
        applyStoredTimeStamp(timeStampFormat(), fieldAt<uint16_t>(r, 24), labelSize, fieldAt<int16_t>(r, 30), colour);
    }
}

void writeImageOptions(uint8_t* r)
{
    uint16_t a = 0;
    std::memcpy(&a, r + 2, 2);
    a = currentImageOptionSwitches(a);
    for (const OptionSwitch& s : imageOptionSwitches())
        a = uint16_t(*s.value ? (a | (1u << s.bit)) : (a & ~(1u << s.bit)));
    putField<uint16_t>(r, 0, 0);
    putField<uint16_t>(r, 2, a);
    putField<uint16_t>(r, 4, 0);
    putField<float>(r, 6, imageWindowSettings().animationRate);
    putField<uint16_t>(r, 10, 0);
    const ImageExportStoredSettings& e = imageExportStoredSettings();
    putField<int16_t>(r, 12, e.setting12);
    putField<uint16_t>(r, 14, 0);
    MemoOutOption& memo = globalMemoOutOption();
    uint32_t b = 0;
    for (size_t k = 0; k < kMemoSwitches; ++k)
        b |= uint32_t(*memoSwitch(memo, k) != 0) << k;
    putField<uint32_t>(r, 16, b);
    putField<int16_t>(r, 20, savedShort(memo.delimiter));
    const TimeStampFormat& t = timeStampFormat();
    putField<uint16_t>(r, 24, timeStampFlags(t));
    putField<uint16_t>(r, 26, uint16_t(std::clamp<int32_t>(t.fontSize, 1, 65535)));
    putField<uint16_t>(r, 28, 0);
    putField<int16_t>(r, 30, savedShort(t.decimals));
    for (int k = 0; k < 3; ++k)
        putField<uint16_t>(r, 32 + 2 * size_t(k), t.color[k]);
    putField<int32_t>(r, 38, e.setting38);
    putField<int32_t>(r, 42, e.setting42);
    std::memset(r + 48, 0, kImageOptionsRecordSize - 48);
}

void readFilterSettings(const uint8_t* record, size_t size)
{
    const std::vector<uint8_t> r = paddedRecord(record, size, kFilterSettingsRecordSize);
    BioImageFilterParam& p = bioImageFilterSettings();
    p.kind = fieldAt<int16_t>(r, 0);
    p.sizeX = std::max<int32_t>(1, fieldAt<int16_t>(r, 2));
    p.sizeY = std::max<int32_t>(1, fieldAt<int16_t>(r, 4));
    const int16_t average = fieldAt<int16_t>(r, 6);
    p.averageFrames = average < 2 ? 1 : average;
    std::memset(p.formula, 0, sizeof p.formula);
    const char* text = reinterpret_cast<const char*>(r.data() + 8);
    std::memcpy(p.formula, text, utf8PrefixBytes(text, 127));
    p.frameMode = fieldAt<int16_t>(r, 136);
    p.frameCount = fieldAt<int16_t>(r, 138);
}

void writeFilterSettings(uint8_t* r)
{
    const BioImageFilterParam& p = bioImageFilterSettings();
    putField<int16_t>(r, 0, savedShort(p.kind));
    putField<int16_t>(r, 2, savedShort(p.sizeX));
    putField<int16_t>(r, 4, savedShort(p.sizeY));
    putField<int16_t>(r, 6, savedShort(p.averageFrames));
    std::memset(r + 8, 0, 128);
    std::memcpy(r + 8, p.formula, utf8PrefixBytes(p.formula, 127));
    putField<int16_t>(r, 136, savedShort(p.frameMode));
    putField<int16_t>(r, 138, savedShort(p.frameCount));
    std::memset(r + 140, 0, kFilterSettingsRecordSize - 140);
}
