#include "core/taggedBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr int64_t kHeaderBytes = 8;
constexpr int64_t kGrowStep = 1024;
} // namespace

int startTaggedBlock(taggedBlockT& block, uint32_t tag, int64_t initialBytes)
{
    if (initialBytes < kHeaderBytes)
        initialBytes = kHeaderBytes;
    int st = block.setSize(initialBytes);
    if (st != 0)
        return st;
    int32_t length = 0;
    std::memcpy(block.data(), &tag, 4);
    std::memcpy(block.data() + 4, &length, 4);
    return 0;
}

uint32_t taggedBlockTag(const taggedBlockT& block)
{
    uint32_t tag = 0;
    if (block.count() >= kHeaderBytes)
        std::memcpy(&tag, block.data(), 4);
    return tag;
}

int32_t taggedBlockLength(const taggedBlockT& block)
{
    int32_t length = 0;
    if (block.count() >= kHeaderBytes)
        std::memcpy(&length, block.data() + 4, 4);
    return length;
}

void appendToTaggedBlock(taggedBlockT& block, int64_t n, const void* bytes)
{
    if (n <= 0 || !bytes)
        return;
    // A block without its header, or with a length that is already negative,
    // has nowhere sound to put the bytes.
    if (block.count() < kHeaderBytes)
        return;
    const int32_t length = taggedBlockLength(block);
    if (length < 0)
        return;
    // The stored length is a 32-bit count; a payload that would not fit it
    // could not be read back.
    if (n > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) - length)
        return;
    const int64_t needed = n + length + kHeaderBytes;
    const int64_t size = block.count();
    if (size < needed) {
        const int64_t newSize = std::max(size + kGrowStep, needed);
        if (block.resize(newSize, false) != 0)
            return;
    }
    std::memcpy(block.data() + kHeaderBytes + length, bytes, static_cast<std::size_t>(n));
    const int32_t newLength = static_cast<int32_t>(length + n);
    std::memcpy(block.data() + 4, &newLength, 4);
}

double floatArrayMedian(const arrayT<float>& array)
{
    const int64_t n = array.count();
    if (n <= 0)
        return 0.0;
    heapT<double> values(n, false);
    if (values.count() != n)
        return std::numeric_limits<double>::quiet_NaN();
    double* v = values.data();
    if (array.interval_ == 1) {
        const float* src = array.data();
        if (!src)
            return 0.0;
        for (int64_t i = 0; i < n; ++i)
            v[i] = src[i];
    } else {
        for (int64_t i = 0; i < n; ++i) {
            const float* e = array.elementAt(i);
            if (!e)
                return std::numeric_limits<double>::quiet_NaN();
            v[i] = *e;
        }
    }
    for (int64_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return std::numeric_limits<double>::quiet_NaN();
    const int64_t k = n / 2;
    std::nth_element(v, v + k, v + n);
    const double upper = v[k];
    if (n % 2 == 1)
        return upper;
    // The lower middle value is the largest of the elements left of k.
    const double lower = *std::max_element(v, v + k);
    return 0.5 * (lower + upper);
}
