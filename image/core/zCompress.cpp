#include "image/core/zCompress.h"

#include "image/core/ImageBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The larger of a running maximum and a slice value; a NaN maximum takes the value, a NaN value
// never replaces a number.
template <class T>
inline T maxOf(T d, T s)
{
    if constexpr (std::is_floating_point_v<T>)
        return (s > d || d != d) ? s : d;
    else
        return s > d ? s : d;
}

// K slices (1 to 4) folded into the running maximum in one pass: the maximum is loaded and
// stored once for K slices, so the pass reads little more than the slices themselves.
// Branch-free bodies let the compiler compare 16 bytes at a time.
template <int K, class T>
void foldSlices(const T* const* slices, int64_t offset, T* __restrict d, int64_t n)
{
    const T* __restrict s[K];
    for (int k = 0; k < K; ++k)
        s[k] = slices[k] + offset;
    int64_t i = 0;
#if defined(__SSE2__)
    // SSE2 has no unsigned 16-bit maximum: max(d, s) = s + (d - s saturated at 0).
    if constexpr (std::is_same_v<T, uint16_t>) {
        for (; i + 8 <= n; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            for (int k = 0; k < K; ++k) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[k] + i));
                a = _mm_adds_epu16(_mm_subs_epu16(a, b), b);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
        }
    }
#endif
    for (; i < n; ++i) {
        T v = d[i];
        for (int k = 0; k < K; ++k)
            v = maxOf(v, s[k][i]);
        d[i] = v;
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
    // Blocks of 512 KiB of the maximum, each through every slice before the next block, keep
    // the maximum in the cache; the slices are read once, four at a time.
    constexpr int64_t kBlock = int64_t(512 * 1024 / sizeof(T));
    for (int64_t b = 0; b < pixelCount; b += kBlock) {
        const int64_t m = std::min(kBlock, pixelCount - b);
        std::memcpy(dest + b, slices[0] + b, size_t(m) * sizeof(T));
        int64_t z = 1;
        for (; z + 4 <= sliceCount; z += 4)
            foldSlices<4>(slices + z, b, dest + b, m);
        switch (sliceCount - z) {
        case 3:
            foldSlices<3>(slices + z, b, dest + b, m);
            break;
        case 2:
            foldSlices<2>(slices + z, b, dest + b, m);
            break;
        case 1:
            foldSlices<1>(slices + z, b, dest + b, m);
            break;
        default:
            break;
        }
    }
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
