#pragma once
// Field-by-field access to stored records for the tests, written from the record layouts
// independently of the program's own record code. Records lie in the machine's byte order.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct RawRecord {
    std::vector<uint8_t> b;
    explicit RawRecord(size_t size) : b(size, 0) {}
    template <class T>
    void put(size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
    template <class T>
    T at(size_t off) const
    {
        T v;
        std::memcpy(&v, b.data() + off, sizeof v);
        return v;
    }
    int16_t s16(size_t off) const { return at<int16_t>(off); }
    void text(size_t off, const std::string& s) { std::memcpy(b.data() + off, s.data(), s.size()); }
};
