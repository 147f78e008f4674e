#pragma once
// The TIFF LZW strip decoder as it was before its common path was narrowed to one test per code
// (Clear and End sent off it by their lengths, the code's bits turned round instead of shifted),
// kept word for word (but for a Clear right after a Clear, which both read as clearing the table
// again) so that the decoder can be compared with it byte for byte.

#include <cstddef>
#include <cstdint>

#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace formerTiffLzw {
namespace {

// Every string of the table is the previous emission followed by the first byte of the
// current one, which the output holds right behind it: an entry is where a string lies (in
// the output, or in the table of single bytes) and its length, made without copying, and
// emitting a string copies it from there.
struct LzwString {
    const uint8_t* at;
    size_t length;
};

// The 256 single-byte strings, with room behind them for the 16-byte copies below.
const uint8_t* lzwSingleBytes()
{
    static const auto bytes = [] {
        std::array<uint8_t, 256 + 16> b{};
        for (size_t i = 0; i < 256; ++i)
            b[i] = uint8_t(i);
        return b;
    }();
    return bytes.data();
}

enum class RunEnd { kClear, kEnd, kFault };

// Reads codes from bit `bit` on. `bits` holds `count` unread bits at its top; below them may
// lie further input bits already, which the next refill puts there again at the same places.
struct LzwBits {
    const uint8_t* in;
    size_t size;
    size_t pos;    // bytes taken into `bits`
    uint64_t bits = 0;
    int count = 0;

    LzwBits(const uint8_t* data, size_t n, size_t bit) : in(data), size(n), pos(bit >> 3)
    {
        const int skip = int(bit & 7);
        refill();
        if (count >= skip) {
            bits <<= skip;
            count -= skip;
        } else {
            count = 0;
        }
    }
    bool wide() const { return pos + 8 <= size; }
    // At least 56 bits while 8 bytes of input are left; near the end what there is.
    void refill()
    {
        if (wide()) {
            uint64_t piece;
            std::memcpy(&piece, in + pos, 8);
            if constexpr (std::endian::native == std::endian::little)
                piece = __builtin_bswap64(piece);
            bits |= piece >> count;
            const int take = (63 - count) >> 3;
            pos += size_t(take);
            count += 8 * take;
        } else {
            while (count <= 56 && pos < size) {
                bits |= uint64_t(in[pos++]) << (56 - count);
                count += 8;
            }
        }
    }
    uint32_t take(int width)
    {
        const uint32_t v = uint32_t(bits >> (64 - width));
        bits <<= width;
        count -= width;
        return v;
    }
    size_t bitPosition() const { return pos * 8 - size_t(count); }
};

// The table of a run: entries 0-255 are the single bytes and never change, so one table serves
// run after run. Entry 4096 is written, never read, once the table is full.
struct LzwTable {
    LzwString entry[4097];
    LzwTable()
    {
        const uint8_t* single = lzwSingleBytes();
        for (size_t c = 0; c < 256; ++c)
            entry[c] = {single + c, 1};
    }
};

// Decodes one run: the codes from bit `bit` (just after a Clear) up to the next Clear (the bit
// after it left in *clearEnd), the End code or the end of the data, into out[0, capacity).
// *written: the bytes written. The state lives in locals: a store of output bytes may alias
// anything in memory, so state kept in an object would be reloaded after each one.
RunEnd decodeRun(LzwString* table, const uint8_t* in, size_t inSize, size_t bit, uint8_t* out, size_t capacity,
                 size_t* written, size_t* clearEnd)
{
    size_t o = 0;
    int width = 9;
    uint32_t next = 0;       // 0 until the run's first code: every code takes the slow path
    uint32_t widen = 511;    // where the width grows next
    const uint8_t* prevAt = nullptr;
    size_t prevLength = 0;
    RunEnd end = RunEnd::kEnd;

    auto grow = [&]() {
        table[next] = {prevAt, prevLength + 1};
        if (next < 4096) {
            ++next;
            if (next == widen) {
                ++width;
                widen = widen == 511 ? 1023 : widen == 1023 ? 2047 : 0;
            }
        }
    };
    // One code; false ends the run with `end` set.
    auto code = [&](uint32_t c) -> bool {
        if (c < next && (c & ~1u) != 256) [[likely]] {
            const LzwString s = table[c];
            uint8_t* const to = out + o;
            if (o + s.length + 16 <= capacity) [[likely]] {
                // The string lies wholly before `to`: whole pieces read only bytes already
                // there (past its end, bytes that later strings overwrite).
                uint64_t a, b;
                std::memcpy(&a, s.at, 8);
                std::memcpy(&b, s.at + 8, 8);
                std::memcpy(to, &a, 8);
                std::memcpy(to + 8, &b, 8);
                for (size_t k = 16; k < s.length; k += 8) {
                    std::memcpy(&a, s.at + k, 8);
                    std::memcpy(to + k, &a, 8);
                }
            } else {
                if (o + s.length > capacity) {
                    end = RunEnd::kFault;
                    return false;
                }
                std::memcpy(to, s.at, s.length);
            }
            grow();
            prevAt = to;
            prevLength = s.length;
            o += s.length;
            return true;
        }
        if (next == 0) {
            // The first code after a Clear: a single byte; another Clear clears it again.
            if (c > 255 || o >= capacity) {
                end = c == 257 ? RunEnd::kEnd : c == 256 ? RunEnd::kClear : RunEnd::kFault;
                return false;
            }
            out[o] = uint8_t(c);
            prevAt = out + o;
            prevLength = 1;
            ++o;
            next = 258;
            return true;
        }
        if (c == 256 || c == 257) {
            end = c == 256 ? RunEnd::kClear : RunEnd::kEnd;
            return false;
        }
        // The code being defined: the previous string and its own first byte, which lands
        // right behind it. A code beyond it is not defined: the strip is damaged.
        if (c != next || o + prevLength + 1 > capacity) {
            end = RunEnd::kFault;
            return false;
        }
        uint8_t* const to = out + o;
        std::memcpy(to, prevAt, prevLength);
        to[prevLength] = prevAt[0];
        grow();
        prevAt = to;
        prevLength += 1;
        o += prevLength;
        return true;
    };

    LzwBits r(in, inSize, bit);
    bool going = true;
    while (going && r.wide()) {
        r.refill();
        // At least 56 bits: four codes of at most 12 bits.
        for (int k = 0; k < 4 && going; ++k)
            going = code(r.take(width));
    }
    while (going) {
        r.refill();
        if (r.count < width) {
            end = RunEnd::kEnd;
            break;
        }
        going = code(r.take(width));
    }
    *written = o;
    *clearEnd = r.bitPosition();
    return end;
}

// The runs one after the other, from bit `bit` (just after a Clear), into out[o, outSize).
size_t decodeRunsFrom(const uint8_t* in, size_t inSize, size_t bit, uint8_t* out, size_t o, size_t outSize)
{
    auto table = std::make_unique<LzwTable>();
    for (;;) {
        size_t written = 0, clearEnd = bit;
        const RunEnd end = decodeRun(table->entry, in, inSize, bit, out + o, outSize - o, &written, &clearEnd);
        o += written;
        if (end != RunEnd::kClear)
            return o;
        bit = clearEnd;
    }
}

// The widths of a run's codes: the first code and 253 more of 9 bits, then 512 of 10, 1024 of
// 11 and the rest of 12 (as long as no code is damaged).
int runCodeWidth(size_t index) { return index < 254 ? 9 : index < 766 ? 10 : index < 1790 ? 11 : 12; }
size_t runCodeBits(size_t codes)
{
    const size_t phase[3] = {254, 512, 1024};
    size_t bits = 0;
    int width = 9;
    for (size_t p : phase) {
        const size_t n = std::min(codes, p);
        bits += n * size_t(width);
        codes -= n;
        ++width;
    }
    return bits + codes * 12;
}

// Reads the codes of one run from bit `bit` up to a Clear or End code: that code (0 at the end
// of the data), with the codes before it in *codes and the bit after it in *after.
uint32_t scanRun(const uint8_t* in, size_t inSize, size_t bit, size_t* codes, size_t* after)
{
    LzwBits r(in, inSize, bit);
    size_t n = 0;
    uint32_t found = 0;
    for (;;) {
        const int width = runCodeWidth(n);
        // Codes of one width, four a refill, while the data last.
        const size_t phaseEnd = n < 254 ? 254 : n < 766 ? 766 : n < 1790 ? 1790 : SIZE_MAX;
        while (phaseEnd - n >= 4 && r.wide()) {
            r.refill();
            for (int k = 0; k < 4; ++k) {
                const uint32_t c = r.take(width);
                if ((c & ~1u) == 256) [[unlikely]] {
                    found = c;
                    break;
                }
                ++n;
            }
            if (found)
                break;
        }
        if (!found) {
            for (; n < phaseEnd && (phaseEnd - n < 4 || !r.wide()); ++n) {
                r.refill();
                if (r.count < width)
                    break;
                const uint32_t c = r.take(width);
                if ((c & ~1u) == 256) {
                    found = c;
                    break;
                }
            }
        }
        if (found || (n < phaseEnd && r.count < width)) {
            *codes = n;
            *after = r.bitPosition();
            return found;
        }
    }
}

// Where the runs start: the bit after each Clear. An encoder clears its table at the same
// fill every time, so the Clear is looked for where the last run had it first (one code read);
// only when it is not there are the codes read one by one. The starts are read as if each run
// were whole: a run that ends elsewhere, at a Clear not found or because it is damaged, is
// caught by its decoding, which then goes on one run after the other from there.
void scanRunStarts(const uint8_t* in, size_t inSize, size_t bit, std::vector<size_t>* starts)
{
    size_t habit = 0;   // codes of the last run read one by one
    for (;;) {
        starts->push_back(bit);
        if (habit > 0) {
            const size_t at = bit + runCodeBits(habit);
            const int width = runCodeWidth(habit);
            if (at + size_t(width) <= inSize * 8) {
                LzwBits r(in, inSize, at);
                if (r.count >= width && r.take(width) == 256) {
                    bit = at + size_t(width);
                    continue;
                }
            }
        }
        size_t codes = 0, after = 0;
        if (scanRun(in, inSize, bit, &codes, &after) != 256)
            return;
        habit = codes;
        bit = after;
    }
}

// Strips below this many coded bytes are decoded one run after the other.
constexpr size_t kParallelFrom = 64 * 1024;

// The runs of a long strip (its first Clear read) decoded side by side; the bytes written.
// Each run goes into a scratch piece of its own, sized for the expansion that real data show,
// and the pieces then go in order into the output. A run that fills its piece, a damaged run or
// one that does not fit the output ends the side-by-side part: the decoding goes on one run
// after the other from there, as it would have anyway. Few runs, or so many tiny runs (a
// damaged or odd strip) that their pieces would cost more than the decoding is worth, are
// decoded one after the other from the start.
size_t decodeSideBySide(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    std::vector<size_t> starts;
    scanRunStarts(in, inSize, 9, &starts);
    const size_t runs = starts.size();
    std::vector<size_t> pieceAt(runs + 1, 0);
    for (size_t k = 0; k < runs; ++k) {
        const size_t coded = (k + 1 < runs ? starts[k + 1] : inSize * 8) - starts[k];
        pieceAt[k + 1] = pieceAt[k] + std::min(outSize, coded / 8 * 4 + 64);
    }
    if (runs < 4 || pieceAt[runs] > outSize * 8 + (size_t(1) << 20))
        return decodeRunsFrom(in, inSize, 9, out, 0, outSize);

    // Kept for the next strip of this thread (the pages of a file follow each other): growing
    // it anew for every strip would cost more than decoding into it. A thread that waits in the
    // apply below may be given another strip's decoding meanwhile: that one takes a buffer of
    // its own.
    thread_local std::vector<uint8_t> kept;
    thread_local bool keptInUse = false;
    std::vector<uint8_t> own;
    const bool useKept = !keptInUse;
    std::vector<uint8_t>& scratch = useKept ? kept : own;
    try {
        if (scratch.size() < pieceAt[runs])
            scratch.resize(pieceAt[runs]);
    } catch (const std::bad_alloc&) {
        return decodeRunsFrom(in, inSize, 9, out, 0, outSize);
    }
    if (useKept)
        keptInUse = true;
    // The workers name the caller's buffer (a thread_local named inside them would be their own).
    uint8_t* const pieces = scratch.data();
    std::vector<size_t> length(runs, 0);
    std::vector<RunEnd> ends(runs, RunEnd::kFault);
    dispatch_apply(runs, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t k) {
        // One table a thread, kept: its single-byte entries never change.
        thread_local std::unique_ptr<LzwTable> table;
        if (!table)
            table = std::make_unique<LzwTable>();
        size_t clearEnd = 0;
        ends[k] = decodeRun(table->entry, in, inSize, starts[k], pieces + pieceAt[k], pieceAt[k + 1] - pieceAt[k],
                            &length[k], &clearEnd);
        // A run ends at the next start only when its codes were read as the scan read them;
        // otherwise its end is not where the next run begins.
        if (ends[k] == RunEnd::kClear && (k + 1 == runs || clearEnd != starts[k + 1]))
            ends[k] = RunEnd::kFault;
    });
    size_t o = 0, k = 0;
    for (; k < runs; ++k) {
        const bool whole = ends[k] == RunEnd::kClear || ends[k] == RunEnd::kEnd;
        if (!whole || o + length[k] > outSize)
            break;
        std::memcpy(out + o, pieces + pieceAt[k], length[k]);
        o += length[k];
        if (ends[k] == RunEnd::kEnd) {
            k = runs;   // the strip ends here
            break;
        }
    }
    if (k < runs)
        o = decodeRunsFrom(in, inSize, starts[k], out, o, outSize);
    if (useKept) {
        if (kept.size() > (size_t(64) << 20))
            std::vector<uint8_t>().swap(kept);   // a rare huge strip does not keep its memory
        keptInUse = false;
    }
    return o;
}

} // namespace

inline void decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool parallel = true)
{
    size_t o = 0;
    // Data without a leading Clear decode to nothing.
    LzwBits head(in, inSize, 0);
    if (head.count >= 9 && head.take(9) == 256)
        o = parallel && inSize >= kParallelFrom ? decodeSideBySide(in, inSize, out, outSize)
                                                : decodeRunsFrom(in, inSize, 9, out, 0, outSize);
    std::memset(out + o, 0, outSize - o);
}

} // namespace formerTiffLzw
