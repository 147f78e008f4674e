#include "zCompress.h"

#include "ImageBase.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// One slice into the running maximum. Branch-free bodies let the compiler compare 16 bytes of
// integers or several floats at a time.
template <class T>
void foldSlice(const T* __restrict s, T* __restrict d, int64_t n)
{
    if constexpr (std::is_floating_point_v<T>) {
        for (int64_t i = 0; i < n; ++i)
            d[i] = (s[i] > d[i] || d[i] != d[i]) ? s[i] : d[i];
    } else {
        for (int64_t i = 0; i < n; ++i)
            d[i] = s[i] > d[i] ? s[i] : d[i];
    }
}

template <class T>
void project(const void* const* slices, int64_t sliceCount, int64_t pixelCount, void* dest)
{
    zCompressMaxOf<T>(reinterpret_cast<const T* const*>(slices), sliceCount, pixelCount, static_cast<T*>(dest));
}

} // namespace

template <class T>
void zCompressMaxOf(const T* const* slices, int64_t sliceCount, int64_t pixelCount, T* dest)
{
    if (sliceCount < 1 || pixelCount < 1)
        return;
    std::memcpy(dest, slices[0], size_t(pixelCount) * sizeof(T));
    for (int64_t z = 1; z < sliceCount; ++z)
        foldSlice(slices[z], dest, pixelCount);
}

template void zCompressMaxOf<uint8_t>(const uint8_t* const*, int64_t, int64_t, uint8_t*);
template void zCompressMaxOf<int8_t>(const int8_t* const*, int64_t, int64_t, int8_t*);
template void zCompressMaxOf<uint16_t>(const uint16_t* const*, int64_t, int64_t, uint16_t*);
template void zCompressMaxOf<int16_t>(const int16_t* const*, int64_t, int64_t, int16_t*);
template void zCompressMaxOf<float>(const float* const*, int64_t, int64_t, float*);

statusT zCompressMax(int pixelType, const void* const* slices, int64_t sliceCount, int64_t pixelCount, void* dest)
{
    const size_t bytes = size_t(ImageBaseDtype::elementBytes(pixelType));
    if (!dest || pixelCount < 1)
        return kErrGeneral;
    bool haveSlices = slices && sliceCount >= 1;
    for (int64_t z = 0; haveSlices && z < sliceCount; ++z)
        haveSlices = slices[z] != nullptr;
    if (bytes == 0 || !haveSlices) {
        std::memset(dest, 0, size_t(pixelCount) * (bytes ? bytes : 1));
        return kErrGeneral;
    }
    switch (pixelType) {
    case 1:
        project<uint8_t>(slices, sliceCount, pixelCount, dest);
        break;
    case 7:
        project<int8_t>(slices, sliceCount, pixelCount, dest);
        break;
    case 3:
        project<int16_t>(slices, sliceCount, pixelCount, dest);
        break;
    case 6:
        project<float>(slices, sliceCount, pixelCount, dest);
        break;
    default:
        project<uint16_t>(slices, sliceCount, pixelCount, dest);
        break;
    }
    return 0;
}
