#pragma once
// A test image held in memory: sub-regions, frames, channels and z slices as frame, z, channel
// planes one after another, read through rawDataPtr like a loaded image.
#include "image/core/BioImage.h"
#include "image/filters/correctionKernels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace planetest {

// An image of the given sub-regions, frames, channels and z slices, held as frame, z, channel
// planes one after another.
class PlaneImage : public BioImage {
public:
    int64_t frames = 1, chans = 1, curZ = 0;
    std::vector<rectT<int>> regions;
    std::vector<unsigned char> bytes;
    bool sequence = false;
    int rawReads = 0;

    PlaneImage(int type, std::vector<rectT<int>> r, int64_t f = 1, int64_t c = 1, int64_t z = 1)
        : frames(f), chans(c), regions(std::move(r))
    {
        pixelType = type;
        zCount = z;
        bytes.assign(size_t(planeSize() * f * c * z), 0);
    }
    int64_t planeSize() const
    {
        int64_t n = 0;
        return __builtin_mul_overflow(imageTotalPixelCount(), int64_t(qvkernel::elementBytesOf(pixelType)), &n)
                   ? INT64_MAX
                   : n;
    }
    int64_t storedFrameCount() const override { return frames; }
    int64_t channelCount() const override { return chans; }
    int64_t imageTotalPixelCount() const override
    {
        // Saturated, like any layout a damaged file can describe.
        int64_t n = 0;
        for (const auto& r : regions)
            if (__builtin_add_overflow(n, int64_t(std::abs(r.s.x)) * std::abs(r.s.y), &n))
                return INT64_MAX;
        return n;
    }
    int64_t subregionCount() const override { return int64_t(regions.size()); }
    rectT<int> subregionRect(int64_t k) const override
    {
        return k >= 0 && k < subregionCount() ? regions[size_t(k)] : rectT<int>(0, 0, 0, 0);
    }
    int64_t currentZSlice() const override { return curZ; }
    bool isSequenceImage() const override { return sequence; }
    void* rawDataPtr(int64_t f, int64_t c, int64_t z) override
    {
        ++rawReads;
        if (f < 0 || c < 0 || z < 0 || f >= frames || c >= chans || z >= zCount || bytes.empty())
            return nullptr;
        return bytes.data() + ((f * zCount + z) * chans + c) * planeSize();
    }
    template <typename T>
    T* plane(int64_t f, int64_t c, int64_t z)
    {
        return reinterpret_cast<T*>(bytes.data() + ((f * zCount + z) * chans + c) * planeSize());
    }
    template <typename T>
    void fill(int64_t f, int64_t c, int64_t z, std::vector<T> values)
    {
        std::memcpy(plane<T>(f, c, z), values.data(), values.size() * sizeof(T));
    }
};

template <typename T>
inline std::vector<T> read(const void* p, size_t n)
{
    std::vector<T> v(n);
    std::memcpy(v.data(), p, n * sizeof(T));
    return v;
}

inline rectT<int> box(int w, int h) { return rectT<int>(0, 0, w, h); }

} // namespace planetest
