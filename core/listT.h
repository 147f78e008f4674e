// listT: a growable list of plain values or pointers. It keeps the number of
// elements in use (nItem) apart from the allocated capacity (listH) and grows
// in steps of increaseNumForExpansion elements. Lowering the count never
// shrinks the storage, so an emptied and refilled list allocates nothing.
//
// Elements are moved as bytes and never constructed or destroyed; pointer
// elements do not own their pointees (see listRef for that).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/arrayT.h"

template <class T>
class listT : public mutableArrayT<T> {
public:
    heapT<T> listH;                         // storage; its count is the capacity
    int64_t nItem = 0;                      // elements in use
    int64_t increaseNumForExpansion = 1000; // growth step in elements

    // `initial` elements of storage at once (none when 0 or when the allocation
    // fails, which is not reported); `step` elements per growth.
    explicit listT(int64_t initial = 0, int64_t step = 1000) : listH(initial, false), increaseNumForExpansion(step) {}

    // The copy gets the source's count and step, and storage of the source's
    // capacity holding its whole storage byte for byte. When that storage cannot
    // be had the copy is empty.
    listT(const listT<T>& o) : mutableArrayT<T>(), nItem(o.nItem), increaseNumForExpansion(o.increaseNumForExpansion)
    {
        if (listH.assign(o.listH) != 0) {
            listH.resize(0);
            nItem = 0;
        }
    }

    // Same as the copy constructor; when the storage cannot be had this list
    // stays as it was.
    listT& operator=(const listT<T>& o)
    {
        if (this == &o)
            return *this;
        heapT<T> copy;
        if (copy.assign(o.listH) != 0)
            return *this;
        listH = static_cast<heapT<T>&&>(copy);
        nItem = o.nItem;
        increaseNumForExpansion = o.increaseNumForExpansion;
        return *this;
    }

    listT(listT<T>&& o) noexcept
        : mutableArrayT<T>(), listH(static_cast<heapT<T>&&>(o.listH)), nItem(o.nItem), increaseNumForExpansion(o.increaseNumForExpansion)
    {
        o.nItem = 0;
    }
    listT& operator=(listT<T>&& o) noexcept
    {
        if (this != &o) {
            listH = static_cast<heapT<T>&&>(o.listH);
            nItem = o.nItem;
            increaseNumForExpansion = o.increaseNumForExpansion;
            o.nItem = 0;
        }
        return *this;
    }

    // A list holding the elements of any array of the family, converted to T;
    // capacity and count are the source's count, the step 1000. Empty when the
    // storage cannot be had.
    template <class S>
    explicit listT(const arrayT<S>& src) : mutableArrayT<T>()
    {
        if (listH.assign(src) != 0) {
            listH.resize(0);
            return;
        }
        nItem = listH.count();
    }

    ~listT() override {}

    // Null when the list is empty, even when storage is allocated.
    T* data() const override { return nItem != 0 ? listH.data() : nullptr; }
    int64_t count() const override { return nItem; }

    // Number of elements the storage holds.
    int64_t capacity() const { return listH.count(); }

    // Sets the count to n. Shrinking never fails and keeps the storage. Growth
    // beyond the capacity reallocates to capacity + step (or n when larger);
    // -108 leaves the list exactly as it was. With zeroFill the elements from
    // the old count up to n-1 are zeroed, also those that held earlier values.
    int resize(int64_t n, bool zeroFill = false) override
    {
        if (n <= nItem) {
            nItem = n < 1 ? 0 : n;
            return 0;
        }
        int64_t cap = listH.count();
        if (cap < n) {
            int64_t newCap = cap;
            if (increaseNumForExpansion > 0 && cap <= INT64_MAX - increaseNumForExpansion)
                newCap = cap + increaseNumForExpansion;
            if (n > newCap)
                newCap = n;
            int st = listH.resize(newCap, false);
            if (st != 0)
                return st;
        }
        if (zeroFill)
            std::memset(static_cast<void*>(listH.data() + nItem), 0, static_cast<std::size_t>(n - nItem) * sizeof(T));
        nItem = n;
        return 0;
    }

    // Removes the first element bitwise equal to v. 0, or 256 when the list is
    // empty or holds no such element.
    int removeValue(const T& v)
    {
        T* base = data();
        if (!base)
            return 256;
        int64_t n = nItem;
        int64_t found = -1;
        for (int64_t i = 0; i < n; ++i) {
            if (std::memcmp(static_cast<const void*>(base + i), static_cast<const void*>(&v), sizeof(T)) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return 256;
        if (found < n - 1)
            std::memmove(static_cast<void*>(base + found), static_cast<const void*>(base + found + 1),
                         static_cast<std::size_t>(n - found - 1) * sizeof(T));
        return resize(n - 1, false);
    }
};

// Inserts every element of src (converted to T) into `list` after index
// `after`: -1 inserts at the front, 0..count-2 after that element, count-1 or
// any value below -1 at the end. An `after` at or beyond the count extends the
// list and zero-fills the elements between the old end and the inserted ones.
// Returns 0, -108 when the list cannot grow (the list is then unchanged), or
// 256 when src claims elements but has no data.
template <class T, class S>
int listInsertAll(mutableArrayT<T>& list, const arrayT<S>& src, int64_t after)
{
    const int64_t c = list.count();
    const int64_t k = src.count();
    if (k > 0 && !src.data())
        return 256;
    const int64_t p = after >= -1 ? after : c - 1;
    int st = list.resize(c + k, false);
    if (st != 0)
        return st;
    if (p < c - 1 && k > 0) {
        T* base = list.data();
        std::memmove(static_cast<void*>(base + p + 1 + k), static_cast<const void*>(base + p + 1),
                     static_cast<std::size_t>(c - 1 - p) * sizeof(T));
    }
    if (p + 1 + k > list.count()) {
        st = list.resize(p + 1 + k, false);
        if (st != 0) {
            list.resize(c, false);
            return st;
        }
    }
    if (p >= c) {
        // Elements between the old end and the insertion point are never
        // written by the copy below; give them defined contents.
        T* base = list.data();
        if (base)
            std::memset(static_cast<void*>(base + c), 0, static_cast<std::size_t>(p + 1 - c) * sizeof(T));
    }
    return list.copyFrom(src, p + 1, k);
}

// Compiled once, in core/arrayT.cpp, for code that is not optimised (see core/arrayT.h).
#ifndef __OPTIMIZE__
extern template class listT<int>;
extern template class listT<double>;
#endif
