#include "ephys/windows/AdWindowSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads and writes fields of a record in the machine's byte order. Reads past the end of a
// short record give zero bytes, as if the record had been padded.
class RecordReader {
public:
    RecordReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    template <class T>
    T at(size_t offset) const
    {
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i)
            if (p_ && offset + i < n_)
                bytes[i] = p_[offset + i];
        T v;
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
    void copy(size_t offset, uint8_t* out, size_t len) const
    {
        for (size_t i = 0; i < len; ++i)
            out[i] = (p_ && offset + i < n_) ? p_[offset + i] : 0;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

template <class T>
void put(uint8_t* buffer, size_t offset, T v)
{
    std::memcpy(buffer + offset, &v, sizeof(T));
}

int16_t to16(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Truncation toward zero, then the low 16 bits, as the stored Rect always held them.
    return int16_t(uint16_t(int64_t(std::clamp(v, -9.0e18, 9.0e18))));
}

RGB16 rgb(uint16_t r, uint16_t g, uint16_t b) { return RGB16{r, g, b}; }

void readColors(const RecordReader& r, size_t offset, RGB16* out, int n)
{
    for (int i = 0; i < n; ++i) {
        out[i].red = r.at<uint16_t>(offset + 6 * i);
        out[i].green = r.at<uint16_t>(offset + 6 * i + 2);
        out[i].blue = r.at<uint16_t>(offset + 6 * i + 4);
    }
}

void writeColors(uint8_t* b, size_t offset, const RGB16* in, int n)
{
    for (int i = 0; i < n; ++i) {
        put<uint16_t>(b, offset + 6 * i, in[i].red);
        put<uint16_t>(b, offset + 6 * i + 2, in[i].green);
        put<uint16_t>(b, offset + 6 * i + 4, in[i].blue);
    }
}

} // namespace

std::array<RGB16, 8> AdWindowSettings::defaultChannelColors()
{
    return {rgb(0xffff, 0x0a00, 0x0a00), rgb(0x0c63, 0x56b7, 0x7684), rgb(0x0a00, 0x0a00, 0xffff),
            rgb(0xa000, 0xa000, 0x0000), rgb(0x8000, 0x8000, 0x8000), rgb(0x8000, 0x8000, 0x8000),
            rgb(0x8000, 0x8000, 0x8000), rgb(0x8000, 0x8000, 0x8000)};
}

AdWindowSettings& adWindowSettings()
{
    static AdWindowSettings s;
    return s;
}

std::array<int16_t, 4> classicRectOf(const rectT<double>& r)
{
    return {to16(r.minY()), to16(r.minX()), to16(r.maxY()), to16(r.maxX())};
}

void rectFromClassic(const std::array<int16_t, 4>& tlbr, rectT<double>* r)
{
    const double top = tlbr[0], left = tlbr[1], bottom = tlbr[2], right = tlbr[3];
    r->o = vec2<double>(std::min(left, right), std::min(top, bottom));
    r->s = vec2<double>(std::fabs(right - left), std::fabs(bottom - top));
    r->changed();
    r->changeEnded();
}

int64_t AdWindowSettings::load(const uint8_t* record, size_t size)
{
    const RecordReader r(record, size);
    rectFromClassic({r.at<int16_t>(312), r.at<int16_t>(314), r.at<int16_t>(316), r.at<int16_t>(318)},
                    &peakDialogFrame);
    keepDisplayOnRead = r.at<int16_t>(0) != 0;
    keepPeakSetOnRead = r.at<int16_t>(2) != 0;
    advanceAfterLog = r.at<int16_t>(4) != 0;
    usePrefPeakSet = r.at<int16_t>(102) != 0;
    autoSaveBackHeader = r.at<int16_t>(300) != 0;
    summaryItems = r.at<uint16_t>(302) & adSummary::kAll;
    readColors(r, 6, channelColors.data(), 8);
    readColors(r, 54, adPeakGlobals().peakColor, 4);
    readColors(r, 78, adPeakGlobals().baseColor, 4);
    r.copy(104, prefPeakSet.data(), prefPeakSet.size());
    rawGainFactor = r.at<double>(320);
    rawIntervalUs = r.at<int32_t>(328);
    rawWholeFile = r.at<uint8_t>(332) != 0;
    igorSetting = r.at<uint16_t>(336);
    igorFlags = r.at<uint16_t>(338) & 0x7f;
    igorValue = r.at<float>(340);
    textFlags1 = r.at<uint16_t>(344) & 0xff;
    textFlags2 = r.at<uint16_t>(346) & 0x3f;
    textCount = std::max<int32_t>(1, r.at<int32_t>(348));
    textWord = r.at<uint16_t>(352);
    const int16_t width = r.at<int16_t>(354);
    lineWidth = width < 2 ? 1 : width;
    extractTimeRangeOn = r.at<uint32_t>(364);
    extractStart = r.at<double>(372);
    extractEnd = r.at<double>(380);
    extractAveragingOn = r.at<uint32_t>(388);
    extractInterval = r.at<double>(396);
    extractWindow = r.at<double>(404);
    return 0;
}

void AdWindowSettings::save(uint8_t* b, const rectT<double>* currentPeakDialogFrame) const
{
    // Everything but the two ranges the record leaves alone (296-299 and 412-421) is written.
    uint8_t keep1[4], keep2[10];
    std::memcpy(keep1, b + 296, 4);
    std::memcpy(keep2, b + 412, 10);
    std::memset(b, 0, kRecordSize);
    std::memcpy(b + 296, keep1, 4);
    std::memcpy(b + 412, keep2, 10);

    put<int16_t>(b, 0, keepDisplayOnRead ? 1 : 0);
    put<int16_t>(b, 2, keepPeakSetOnRead ? 1 : 0);
    put<int16_t>(b, 4, advanceAfterLog ? 1 : 0);
    writeColors(b, 6, channelColors.data(), 8);
    writeColors(b, 54, adPeakGlobals().peakColor, 4);
    writeColors(b, 78, adPeakGlobals().baseColor, 4);
    put<int16_t>(b, 102, usePrefPeakSet ? 1 : 0);
    std::memcpy(b + 104, prefPeakSet.data(), prefPeakSet.size());
    put<int16_t>(b, 300, autoSaveBackHeader ? 1 : 0);
    put<uint16_t>(b, 302, summaryItems & adSummary::kAll);
    const std::array<int16_t, 4> r = classicRectOf(currentPeakDialogFrame ? *currentPeakDialogFrame : peakDialogFrame);
    for (int i = 0; i < 4; ++i)
        put<int16_t>(b, 312 + 2 * i, r[i]);
    put<double>(b, 320, rawGainFactor);
    put<int32_t>(b, 328, rawIntervalUs);
    put<uint8_t>(b, 332, rawWholeFile ? 1 : 0);
    put<uint16_t>(b, 336, igorSetting);
    put<uint16_t>(b, 338, igorFlags & 0x7f);
    put<float>(b, 340, igorValue);
    put<uint16_t>(b, 344, textFlags1 & 0xff);
    put<uint16_t>(b, 346, textFlags2 & 0x3f);
    put<int32_t>(b, 348, textCount);
    put<uint16_t>(b, 352, textWord);
    put<int16_t>(b, 354, int16_t(std::clamp<int32_t>(lineWidth, 1, kAdLineWidthMost)));
    put<uint32_t>(b, 364, extractTimeRangeOn);
    put<double>(b, 372, extractStart);
    put<double>(b, 380, extractEnd);
    put<uint32_t>(b, 388, extractAveragingOn);
    put<double>(b, 396, extractInterval);
    put<double>(b, 404, extractWindow);
}

int64_t AdWindowSettings::loadIgor(const uint8_t* record, size_t size)
{
    const RecordReader r(record, size);
    for (int u = 0; u < 8; ++u) {
        const size_t o = size_t(u) * 40;
        AdIgorSweepUnit& x = igorUnits[size_t(u)];
        x.enabled = r.at<uint16_t>(o) != 0;
        x.kind = uint16_t(std::clamp<int>(r.at<int16_t>(o + 2), 0, 2));
        x.first = uint16_t(std::clamp<int>(r.at<int16_t>(o + 4), 0, 100));
        x.second = uint16_t(std::clamp<int>(r.at<int16_t>(o + 6), 0, 100));
        const float v = r.at<float>(o + 8);
        x.value = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 10000.0f);
        x.word = r.at<uint32_t>(o + 12);
    }
    return 0;
}

void AdWindowSettings::saveIgor(uint8_t* b) const
{
    std::memset(b, 0, kIgorRecordSize);
    for (int u = 0; u < 8; ++u) {
        const size_t o = size_t(u) * 40;
        const AdIgorSweepUnit& x = igorUnits[size_t(u)];
        put<uint16_t>(b, o, x.enabled ? 1 : 0);
        put<uint16_t>(b, o + 2, x.kind);
        put<uint16_t>(b, o + 4, x.first);
        put<uint16_t>(b, o + 6, x.second);
        put<float>(b, o + 8, x.value);
        put<uint32_t>(b, o + 12, x.word);
    }
}

std::vector<uint8_t> AdMeanWindowSettings::encode() const
{
    std::vector<uint8_t> b(kRecordSize, 0);
    const std::array<int16_t, 4> r = classicRectOf(frame);
    for (int i = 0; i < 4; ++i)
        put<int16_t>(b.data(), 2 * size_t(i), r[size_t(i)]);
    put<int16_t>(b.data(), 8, returnToSource ? 1 : 0);
    put<int16_t>(b.data(), 10, clearAfterTransfer ? 1 : 0);
    put<int16_t>(b.data(), 12, clearAfterLog ? 1 : 0);
    return b;
}

int64_t AdMeanWindowSettings::decode(const uint8_t* record, size_t size)
{
    const RecordReader r(record, size);
    rectFromClassic({r.at<int16_t>(0), r.at<int16_t>(2), r.at<int16_t>(4), r.at<int16_t>(6)}, &frame);
    returnToSource = r.at<int16_t>(8) != 0;
    clearAfterTransfer = r.at<int16_t>(10) != 0;
    clearAfterLog = r.at<int16_t>(12) != 0;
    return 0;
}
