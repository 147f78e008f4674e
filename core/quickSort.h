// quickSortBlock: in-place quicksort of 8-byte slots (pointers or 64-bit
// integers) with a caller's comparator. The comparator is called with the
// addresses of the two slots, first and second, and answers > 0 when the first
// belongs after the second, < 0 when before, 0 when equal. It must answer 0
// for a slot compared with itself and be consistent. Not stable.
#pragma once

#include <cstdint>
#include <utility>

namespace qvsort {

// Median-of-three Hoare partition of slot[0..n-1], n >= 2. Returns the first
// index of the upper part, 1 <= s <= n-1. The pivot is tracked as the slot
// that holds it, never copied.
template <class Slot, class Cmp>
uint64_t partitionSlots(Slot* slot, uint64_t n, Cmp& cmp)
{
    uint64_t m = (n - 1) / 2;
    uint64_t h = n - 1;
    if (cmp(&slot[0], &slot[m]) > 0)
        std::swap(slot[0], slot[m]);
    if (cmp(&slot[m], &slot[h]) > 0) {
        std::swap(slot[m], slot[h]);
        if (cmp(&slot[0], &slot[m]) > 0)
            std::swap(slot[0], slot[m]);
    }
    uint64_t pivot = m;
    int64_t i = 0;
    int64_t j = static_cast<int64_t>(h);
    for (;;) {
        while (cmp(&slot[i], &slot[pivot]) < 0)
            ++i;
        while (cmp(&slot[pivot], &slot[j]) < 0)
            --j;
        if (i >= j)
            return static_cast<uint64_t>(j + 1);
        std::swap(slot[i], slot[j]);
        if (static_cast<uint64_t>(j) == pivot)
            pivot = static_cast<uint64_t>(i);
        else if (static_cast<uint64_t>(i) == pivot)
            pivot = static_cast<uint64_t>(j);
        ++i;
        --j;
    }
}

} // namespace qvsort

// Sorts the n slots from `first` into ascending order of the comparator.
// The smaller part is sorted by recursion and the larger one in the loop, so
// the stack stays logarithmic even for inputs that defeat the median of three;
// the resulting order is the same as sorting the lower part first.
template <class Slot, class Cmp>
void quickSortBlock(Slot* first, uint64_t n, Cmp&& comparator)
{
    static_assert(sizeof(Slot) == 8, "quickSortBlock sorts 8-byte slots");
    while (n >= 2) {
        uint64_t s = qvsort::partitionSlots(first, n, comparator);
        if (s <= n - s) {
            quickSortBlock(first, s, comparator);
            first += s;
            n -= s;
        } else {
            quickSortBlock(first + s, n - s, comparator);
            n = s;
        }
    }
}
