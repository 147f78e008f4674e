// Bit arrays in 64-bit words and the bit matrix that marks which cells of a
// grid are taken (point thinning of plots). Bit (x, y) is bit i = y*bitsPerRow
// + x: bit (i mod 64) of word (i div 64), bit 0 the least significant.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/arrayT.h"

class BitArray : public heapT<uint64_t> {
public:
    BitArray() = default;
    explicit BitArray(int64_t words, bool zeroFill = true) : heapT<uint64_t>(words, zeroFill) {}
    ~BitArray() override {}

    // Bits beyond the block are never written and read as clear.
    void setBit(int64_t i)
    {
        if (i >= 0 && (i >> 6) < wordCount())
            words()[i >> 6] |= uint64_t(1) << (i & 63);
    }
    bool testBit(int64_t i) const { return i >= 0 && (i >> 6) < wordCount() && (words()[i >> 6] >> (i & 63)) & 1u; }

protected:
    // The block itself, not through the overridable accessors: the bounds test
    // and the access must see the same block.
    int64_t wordCount() const { return static_cast<int64_t>(bytesize_ / sizeof(uint64_t)); }
    uint64_t* words() const { return reinterpret_cast<uint64_t*>(p_); }
};

class BitMatBuf : public BitArray {
public:
    int64_t bitsPerRow = 0;

    BitMatBuf() = default;
    // (bitsPerRow x rows) div 64 + 1 zeroed words; no block when that size is
    // not positive or cannot be had.
    BitMatBuf(int64_t bitsPerRow_, int64_t rows) : BitArray(wordsFor(bitsPerRow_, rows), true), bitsPerRow(bitsPerRow_) {}
    ~BitMatBuf() override {}

    // Cells outside the grid (a column outside the row, a negative or too
    // large row) are never set and read as clear.
    void set(int64_t x, int64_t y) { setBit(bitIndex(x, y)); }
    bool test(int64_t x, int64_t y) const { return testBit(bitIndex(x, y)); }
    // Sets the cell and answers whether it was already set, in one atomic step,
    // so that threads drawing parts of one plot may share the matrix. Cells
    // outside the grid are never set and answer false.
    bool testAndSet(int64_t x, int64_t y)
    {
        const int64_t i = bitIndex(x, y);
        if (i < 0)
            return false;
        const uint64_t bit = uint64_t(1) << (i & 63);
        std::atomic_ref<uint64_t> w(words()[i >> 6]);
        return (w.fetch_or(bit, std::memory_order_relaxed) & bit) != 0;
    }

private:
    // Bit of cell (x, y), or -1 outside the block. A column beyond the row
    // would otherwise land in the next row, and a huge row would overflow.
    int64_t bitIndex(int64_t x, int64_t y) const
    {
        int64_t i = 0;
        if (x < 0 || y < 0 || x >= bitsPerRow || __builtin_mul_overflow(y, bitsPerRow, &i) ||
            __builtin_add_overflow(i, x, &i) || (i >> 6) >= wordCount())
            return -1;
        return i;
    }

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
