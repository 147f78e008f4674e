#pragma once
// A little-endian byte writer for fixtures written field by field from a stored layout,
// independently of the program's own writers. Formats add their own string and record helpers
// by deriving from it.

#include <QtEndian>

#include <cstdint>
#include <string>
#include <vector>

template <class Self>
struct LeBytesT {
    std::vector<unsigned char> b;
    template <class T>
    Self& add(T v)
    {
        unsigned char t[sizeof(T)];
        qToLittleEndian(v, t);
        b.insert(b.end(), t, t + sizeof(T));
        return static_cast<Self&>(*this);
    }
    Self& u16(uint16_t v) { return add(v); }
    Self& u32(uint32_t v) { return add(v); }
    Self& i32(int32_t v) { return add(v); }
    Self& f32(float v) { return add(v); }
    Self& f64(double v) { return add(v); }
    Self& raw(const std::vector<unsigned char>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return static_cast<Self&>(*this);
    }
    Self& chars(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return static_cast<Self&>(*this);
    }
};

struct LeBytes : LeBytesT<LeBytes> {};
