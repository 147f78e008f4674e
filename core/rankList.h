// Rank<T>: a list kept in ascending order for the rank filters. The element at
// position k is the value of rank k; clearing is resize(0).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/listT.h"

template <class T>
class Rank : public listT<T> {
public:
    Rank() : listT<T>(0, 1000) {}
    ~Rank() override {}

    // Puts v into its place: in front of every element equal to it, so only a
    // short move is needed instead of a sort. 0, or -108 when the list cannot
    // grow (the list is then unchanged).
    int insert(T v)
    {
        const int64_t n = this->count();
        int64_t stop = n - 1; // index of the first element (from the end) below v
        if (n > 0) {
            const T* base = this->data();
            while (stop >= 0 && !(base[stop] < v))
                --stop;
        }
        int st = this->resize(n + 1, false);
        if (st != 0)
            return st;
        T* base = this->data();
        const int64_t at = stop + 1;
        if (at < n)
            std::memmove(static_cast<void*>(base + at + 1), static_cast<const void*>(base + at),
                         static_cast<std::size_t>(n - at) * sizeof(T));
        base[at] = v;
        return 0;
    }
};
