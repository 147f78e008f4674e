// Element conversion used when elements move between arrays of different
// element types (copyFrom, assign, copyTo), and the byte-level block helpers
// behind heap arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace qvarray {

// True when S and T are the same element type once const/volatile are ignored,
// so a view over const memory copies into a plain array as a block.
template <class S, class T>
inline constexpr bool sameElement = std::is_same_v<std::remove_cv_t<S>, std::remove_cv_t<T>>;

// Plain numeric conversion of one value: sign or zero extension to a wider
// integer, the low-order bits to a narrower one, nearest value to floating
// point, truncation toward zero from floating point to an integer. A floating
// value outside the range of an integer destination gives whatever the
// processor's truncating conversion gives.
template <class D, class S>
inline D convertElement(const S& s)
{
    if constexpr (sameElement<S, D>)
        return s;
    else
        return static_cast<D>(s);
}

// Converts n values from a contiguous block to another contiguous block in
// increasing index order. Written as one tight loop so the compiler can use
// vector instructions.
template <class D, class S>
inline void convertBlock(D* __restrict dst, const S* __restrict src, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        dst[i] = static_cast<D>(src[i]);
}

// Blocks of heap arrays are aligned to 16 bytes in every state. The C library's
// malloc/realloc already guarantee that where max_align_t is 16-byte aligned
// (every 64-bit target we build for); elsewhere an aligned block is allocated
// and the preserved bytes copied over.
inline constexpr std::size_t kBlockAlign = 16;
inline constexpr bool kMallocIsAligned = alignof(std::max_align_t) >= kBlockAlign;

inline void* blockAlloc(std::size_t bytes, bool zero)
{
    if (bytes == 0)
        return nullptr;
    if constexpr (kMallocIsAligned) {
        return zero ? std::calloc(1, bytes) : std::malloc(bytes);
    } else {
        std::size_t rounded = (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
        if (rounded < bytes)
            return nullptr;
        void* p = std::aligned_alloc(kBlockAlign, rounded);
        if (p && zero)
            std::memset(p, 0, bytes);
        return p;
    }
}

inline void blockFree(void* p)
{
    std::free(p);
}

// Reallocates keeping the first min(oldBytes, newBytes) bytes. On failure
// returns null and the old block is untouched and still owned by the caller.
inline void* blockRealloc(void* p, std::size_t oldBytes, std::size_t newBytes)
{
    if (!p)
        return blockAlloc(newBytes, false);
    if constexpr (kMallocIsAligned) {
        return std::realloc(p, newBytes);
    } else {
        void* q = blockAlloc(newBytes, false);
        if (!q)
            return nullptr;
        std::memcpy(q, p, oldBytes < newBytes ? oldBytes : newBytes);
        std::free(p);
        return q;
    }
}

// Largest element count whose byte size still fits a signed pointer difference;
// larger requests are treated as out of memory instead of wrapping around.
template <class T>
inline constexpr int64_t maxElements = static_cast<int64_t>(PTRDIFF_MAX / sizeof(T));

} // namespace qvarray
