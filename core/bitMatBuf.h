// Bit arrays in 64-bit words and the bit matrix that marks which cells of a
// grid are taken (point thinning of plots). Bit (x, y) is bit i = y*bitsPerRow
// + x: bit (i mod 64) of word (i div 64), bit 0 the least significant.
#pragma once

#include <atomic>
#include <cstdint>

#include "arrayT.h"

class BitArray : public heapT<uint64_t> {
public:
    BitArray() = default;
    explicit BitArray(int64_t words, bool zeroFill = true) : heapT<uint64_t>(words, zeroFill) {}
    ~BitArray() override {}

    // Bits beyond the block are never written and read as clear.
    void setBit(int64_t i)
    {
        if (i >= 0 && (i >> 6) < count())
            data()[i >> 6] |= uint64_t(1) << (i & 63);
    }
    bool testBit(int64_t i) const { return i >= 0 && (i >> 6) < count() && (data()[i >> 6] >> (i & 63)) & 1u; }
};

class BitMatBuf : public BitArray {
public:
    int64_t bitsPerRow = 0;

    BitMatBuf() = default;
    // (bitsPerRow x rows) div 64 + 1 zeroed words; no block when that size is
    // not positive or cannot be had.
    BitMatBuf(int64_t bitsPerRow_, int64_t rows) : BitArray(wordsFor(bitsPerRow_, rows), true), bitsPerRow(bitsPerRow_) {}
    ~BitMatBuf() override {}

    void set(int64_t x, int64_t y) { setBit(y * bitsPerRow + x); }
    bool test(int64_t x, int64_t y) const { return testBit(y * bitsPerRow + x); }
    // Sets the cell and answers whether it was already set, in one atomic step,
    // so that threads drawing parts of one plot may share the matrix. Cells
    // outside the block are never set and answer false.
    bool testAndSet(int64_t x, int64_t y)
    {
        const int64_t i = y * bitsPerRow + x;
        if (x < 0 || y < 0 || (i >> 6) >= count())
            return false;
        const uint64_t bit = uint64_t(1) << (i & 63);
        std::atomic_ref<uint64_t> w(data()[i >> 6]);
        return (w.fetch_or(bit, std::memory_order_relaxed) & bit) != 0;
    }

private:
    static int64_t wordsFor(int64_t bitsPerRow_, int64_t rows)
    {
        if (bitsPerRow_ < 0 || rows < 0)
            return 0;
        int64_t bits = 0;
        // A grid whose bit count does not fit 64 bits cannot be had.
        if (__builtin_mul_overflow(bitsPerRow_, rows, &bits))
            return 0;
        return bits / 64 + 1;
    }
};
