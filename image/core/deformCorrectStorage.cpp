// The stored drift correction: the three fields of the image parameter record and parameter
// entry 3 of native image files and parameter files.
#include "image/core/BioImage.h"

#include "core/saturatingCast.h"

#include <cmath>
#include <cstring>

using Deform = BioImage::DeformCorrectT;

namespace {

constexpr double kDeformTwoPi = 6.283185307179586476925286766559;

bool storesSeveralFrames(const BioImage* im) { return im && (im->storedFrameCount() > 1 || im->zCount >= 2); }

template <typename T>
T fetch(const uint8_t* p, bool sameOrder)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if (!sameOrder)
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

template <typename T>
void put(uint8_t* p, T v, bool sameOrder)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (!sameOrder)
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
    std::memcpy(p, b, sizeof(T));
}

template <typename T>
void append(std::vector<uint8_t>& out, T v)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// The angle in [0, 2pi) as a 16-bit fraction of a turn (truncated; not a number gives 0).
uint16_t angleUnits(double angle)
{
    double a = std::fmod(angle, kDeformTwoPi);
    if (angle < 0)
        a += kDeformTwoPi;
    return saturatingTrunc<uint16_t>(a / kDeformTwoPi * 65535.0);
}

} // namespace

void Deform::writeParam(uint8_t* record, bool sameOrder) const
{
    if (!record)
        return;
    const bool single = !storesSeveralFrames(owner);
    // Whole pixels: truncated toward zero and kept within 16 bits; not a number is stored as
    // -32768, as the stored files of the format carry it.
    auto pixels = [](double v) { return std::isnan(v) ? int16_t(-32768) : saturatingTrunc<int16_t>(v); };
    put<int16_t>(record + kRecordDx, single ? pixels(dx) : int16_t(0), sameOrder);
    put<int16_t>(record + kRecordDy, single ? pixels(dy) : int16_t(0), sameOrder);
    put<uint16_t>(record + kRecordAngle, single ? angleUnits(angle) : uint16_t(0), sameOrder);
}

statusT Deform::readParam(const uint8_t* record, bool sameOrder)
{
    if (!record)
        return kErrGeneral;
    dx = fetch<int16_t>(record + kRecordDx, sameOrder);
    dy = fetch<int16_t>(record + kRecordDy, sameOrder);
    angle = fetch<uint16_t>(record + kRecordAngle, sameOrder) * kDeformTwoPi / 65535.0;
    return 0;
}

void Deform::paramEntryBytes(std::vector<uint8_t>& out) const
{
    std::vector<ShiftRotate> records;
    if (storesSeveralFrames(owner)) {
        if (!hasTable() || shifts.count() < shifts.w_ * shifts.h_)
            return;
        records.assign(shifts.data(), shifts.data() + shifts.w_ * shifts.h_);
    } else {
        if (dx == 0 && dy == 0 && angle == 0)
            return;
        records.push_back({dx, dy, angle});
    }
    append<uint32_t>(out, uint32_t(12 * records.size()));
    append<uint32_t>(out, kParamEntryId);
    for (const ShiftRotate& r : records) {
        append<float>(out, float(r.dx));
        append<float>(out, float(r.dy));
        append<float>(out, float(r.angle));
    }
}

statusT Deform::writeParamEntry(fileT& file) const
{
    std::vector<uint8_t> bytes;
    paramEntryBytes(bytes);
    if (bytes.empty())
        return 0;
    return file.write(int64_t(bytes.size()), bytes.data());
}

statusT Deform::readParamEntry(const uint8_t* data, int64_t length, bool sameOrder)
{
    update();
    if (!owner || length < 0 || (!data && length > 0))
        return kErrGeneral;
    const int64_t frames = std::max<int64_t>(1, owner->storedFrameCount());
    const int64_t zN = std::max<int64_t>(1, owner->zCount);
    auto floatRecord = [&](int64_t k) {
        const uint8_t* p = data + 12 * k;
        return ShiftRotate{fetch<float>(p, sameOrder), fetch<float>(p + 4, sameOrder), fetch<float>(p + 8, sameOrder)};
    };
    auto oldRecord = [&](int64_t k) {
        const uint8_t* p = data + 6 * k;
        return ShiftRotate{double(fetch<int16_t>(p, sameOrder)), double(fetch<int16_t>(p + 2, sameOrder)),
                           fetch<uint16_t>(p + 4, sameOrder) * kDeformTwoPi / 65535.0};
    };
    auto setGlobal = [&](const ShiftRotate& r) {
        dx = r.dx;
        dy = r.dy;
        angle = r.angle;
    };
    if (length == 12) {
        setGlobal(floatRecord(0));
        return 0;
    }
    if (frames <= 1 && zN < 2) {
        if (length != 6)
            return kErrGeneral;
        setGlobal(oldRecord(0));
        return 0;
    }
    // Table forms. update() built the table; without storage for it nothing can be read.
    if (!hasTable() || shifts.w_ != frames || shifts.h_ != zN) {
        clear();
        return kErrGeneral;
    }
    const int64_t n = frames * zN;
    if (length == 12 * n) {
        for (int64_t k = 0; k < n; ++k)
            shifts.data()[k] = floatRecord(k);
    } else if (length == 12 * frames || length == 6 * frames) {
        const bool old = length == 6 * frames;
        for (int64_t f = 0; f < frames; ++f) {
            const ShiftRotate r = old ? oldRecord(f) : floatRecord(f);
            for (int64_t z = 0; z < zN; ++z)
                *shifts.at(f, z) = r;
        }
    } else {
        clear();
        return kErrGeneral;
    }
    return 0;
}
