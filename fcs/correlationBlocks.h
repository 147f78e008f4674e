#pragma once
// The byte layer of the correlation records: little-endian fields appended to a growable
// buffer, framed blocks (tag, payload length, payload) and a bounded read position.
//
// A read position never reads past its end. Running out of bytes marks the whole read as
// damaged (a shared flag), and a record of a newer version than this program writes marks it
// as too new; both end every further read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::corr {

// What a read found wrong; shared by every position made from the same data.
struct ReadState {
    bool damaged = false;   // a count or length ran past the data
    bool tooNew = false;    // a record of a newer version than can be read
    bool stopped() const { return damaged || tooNew; }
};

class ReadPosition {
public:
    ReadPosition(const uint8_t* begin, const uint8_t* end, ReadState* state) : at(begin), end(end), state(state) {}

    const uint8_t* at;
    const uint8_t* end;
    ReadState* state;

    size_t left() const { return at < end ? size_t(end - at) : 0; }
    bool stopped() const { return state->stopped(); }
    // Copies n bytes; false (and the read marked damaged) when fewer are left.
    bool take(void* out, size_t n)
    {
        if (stopped())
            return false;
        if (n > left()) {
            state->damaged = true;
            return false;
        }
        std::memcpy(out, at, n);
        at += n;
        return true;
    }
    template <class T>
    bool get(T& out)
    {
        return take(&out, sizeof(T));
    }
    // Looks at the next 32-bit word without consuming it.
    bool peekTag(uint32_t& tag) const
    {
        if (stopped() || left() < 4)
            return false;
        std::memcpy(&tag, at, 4);
        return true;
    }
    bool skip(size_t n)
    {
        if (stopped())
            return false;
        if (n > left()) {
            state->damaged = true;
            return false;
        }
        at += n;
        return true;
    }
    // Reads a framed block's header (tag already checked by peekTag): the position inside the
    // payload. The outer position is moved to the block's end. False when the payload runs
    // past this position's end.
    bool enterFrame(ReadPosition& inner)
    {
        uint32_t tag = 0, length = 0;
        if (!get(tag) || !get(length))
            return false;
        if (length > left()) {
            state->damaged = true;
            return false;
        }
        inner = ReadPosition(at, at + length, state);
        at += length;
        return true;
    }
};

// A growable buffer of little-endian fields.
class BlockBuffer {
public:
    std::vector<uint8_t> bytes;

    void put(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    template <class T>
    void put(T v)
    {
        put(&v, sizeof(T));
    }
    void putFlag(bool on) { put<uint32_t>(on ? 1u : 0u); }
    // Starts a framed block: returns where its header lies, for endFrame.
    size_t beginFrame(uint32_t tag)
    {
        const size_t at = bytes.size();
        put<uint32_t>(tag);
        put<uint32_t>(0);
        return at;
    }
    void endFrame(size_t at)
    {
        const uint32_t length = uint32_t(bytes.size() - at - 8);
        std::memcpy(bytes.data() + at + 4, &length, 4);
    }
};

} // namespace qv::corr
