#pragma once
// The block decoder as it was before its tables were rebuilt for speed, kept word for word so
// the tests can hold the new one to the same values and the same status on every input.
#include "ephys/data/NewFormatCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace formerNewFormat {

constexpr int kMaxTableBits = 13;
constexpr int kSubTableBits = 10;
constexpr size_t kSubTableSize = size_t(1) << 18;

// Reads bits from the most significant end of 16-bit words. Only real words are ever loaded,
// so `cnt` is the number of real bits left in `buf` and a code is complete only when it fits
// in them; the bits below them are zeros or already the next word's.
struct BitReader {
  uint64_t buf = 0;
  int cnt = 0;
  const uint16_t* in = nullptr;
  const uint16_t* end = nullptr;

  void refill() {
    while (cnt <= 48 && in < end) {
      buf |= uint64_t(*in++) << (48 - cnt);
      cnt += 16;
    }
  }
  // n < 64: codes taken at once are at most two of the table's length.
  void skip(int n) {
    buf <<= n;
    cnt -= n;
  }
  // The next n (1-31) bits, or -1 when the words end first.
  int32_t take(int n) {
    if (cnt < n) refill();
    if (cnt < n) return -1;
    const int32_t v = int32_t(buf >> (64 - n));
    skip(n);
    return v;
  }
};

class FormerDecoder {
 public:
  static constexpr uint32_t kMaxInternal = NewFormatCodec::kMaxInternal;
  FormerDecoder() {
    left_.assign(NewFormatCodec::kNodes, 0);
    right_.assign(NewFormatCodec::kNodes, 0);
    tableLen_.assign(size_t(1) << kMaxTableBits, 0);
    tableSym_.assign(size_t(1) << kMaxTableBits, 0);
    tableOne_.assign(size_t(1) << kMaxTableBits, 0);
    tableCount_.assign(size_t(1) << kMaxTableBits, 1);
    tableOneSym_.assign(size_t(1) << kMaxTableBits, 0);
    subLen_.assign(kSubTableSize, 0);
    subSym_.assign(kSubTableSize, 0);
  }
  bool isValid() const { return !left_.empty(); }
  statusT decode(const uint16_t* coded, int64_t codedByteLength, int64_t outByteLength, int16_t* out);

 private:
  statusT readTree(BitReader* r, uint32_t* root, int* depth);
  void buildTable(uint32_t root, int depth);
  statusT decodeValues(BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out);

  std::vector<uint32_t> left_, right_;
  std::vector<uint8_t> tableLen_;
  std::vector<uint32_t> tableSym_;
  std::vector<uint8_t> tableCount_;
  std::vector<uint8_t> tableOne_;
  std::vector<uint32_t> tableOneSym_;
  std::vector<uint8_t> subLen_;
  std::vector<uint32_t> subSym_;
  int tableBits_ = 0;
};

// The tree in pre-order; a 1 bit takes the next internal number, and once they are used up
// the subtree is read as leaf 0 (only damaged words ask for more). `depth`: the deepest leaf.
inline statusT FormerDecoder::readTree(BitReader* r, uint32_t* root, int* depth) {
  uint32_t next = 65536;
  auto readNode = [&](uint32_t* node, bool* internal) -> bool {
    if (r->cnt < 17) r->refill();
    if (r->cnt < 1) return false;
    *internal = false;
    if ((r->buf >> 63) == 0) {
      const int32_t v = r->take(17);  // the 0 bit and the value
      if (v < 0) return false;
      *node = uint32_t(v);
      return true;
    }
    r->skip(1);
    if (next > kMaxInternal) {
      *node = 0;
    } else {
      *node = next++;
      *internal = true;
    }
    return true;
  };
  bool internal = false;
  *depth = 0;
  if (!readNode(root, &internal)) return kErrNotSupported;
  struct Pending {
    uint32_t node;
    int depth;
    bool rightSide;
  };
  // Internal nodes still waiting for a subtree (the stack is not the path: a node leaves it
  // when its right subtree begins), each with its own depth.
  std::vector<Pending> stack;
  if (internal) stack.push_back({*root, 0, false});
  while (!stack.empty()) {
    uint32_t child = 0;
    bool childInternal = false;
    if (!readNode(&child, &childInternal)) return kErrNotSupported;
    Pending& top = stack.back();
    const int childDepth = top.depth + 1;
    *depth = std::max(*depth, childDepth);
    if (!top.rightSide) {
      left_[top.node] = child;
      top.rightSide = true;
    } else {
      right_[top.node] = child;
      stack.pop_back();
    }
    if (childInternal) stack.push_back({child, childDepth, false});
  }
  return 0;
}

// Fills a table of 2^bits entries for the codes below `top`: each pattern gets the leaf it
// starts with and that leaf's depth below `top`, or length 0 and the internal node reached
// after `bits` bits (appended to `deeper` with its pattern).
inline void fillLevel(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, uint32_t top, int bits,
                      uint8_t* lens, uint32_t* syms, std::vector<std::pair<size_t, uint32_t>>* deeper) {
  struct Item {
    uint32_t node;
    int depth;
    uint32_t code;
  };
  std::vector<Item> stack{{top, 0, 0}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (it.node < 65536 || it.depth == bits) {
      const size_t first = size_t(it.code) << (bits - it.depth);
      const size_t count = size_t(1) << (bits - it.depth);
      const bool leaf = it.node < 65536;
      std::fill_n(lens + first, count, leaf ? uint8_t(it.depth) : uint8_t(0));
      std::fill_n(syms + first, count, it.node);
      if (!leaf && deeper) deeper->push_back({first, it.node});
    } else {
      stack.push_back({right[it.node], it.depth + 1, (it.code << 1) | 1u});
      stack.push_back({left[it.node], it.depth + 1, it.code << 1});
    }
  }
}

// Depth of the deepest leaf below `top`, counted up to `cap`.
inline int depthBelow(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, uint32_t top, int cap) {
  int deepest = 0;
  std::vector<std::pair<uint32_t, int>> stack{{top, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (node >= 65536 && depth < cap) {
      stack.push_back({right[node], depth + 1});
      stack.push_back({left[node], depth + 1});
    }
  }
  return deepest;
}

// The decoding tables. First level: for every pattern of the first tableBits_ bits, the bits
// of the one or two codes it starts with (tableLen_), how many (tableCount_) and their values
// (tableSym_: first value in the low, second in the high 16 bits). Two codes per
// look-up halve the work on quiet traces, whose codes are short. A pattern that starts a
// longer code has length 0; its tableSym_ is either a second-level table (bit 31, offset << 4,
// index bits) of the same kind for the next bits, or the internal node to walk on from.
inline void FormerDecoder::buildTable(uint32_t root, int depth) {
  tableBits_ = std::clamp(depth, 1, kMaxTableBits);
  const int k = tableBits_;
  std::vector<std::pair<size_t, uint32_t>> deeper;
  fillLevel(left_, right_, root, k, tableLen_.data(), tableSym_.data(), &deeper);
  size_t used = 0;
  for (const auto& [pattern, node] : deeper) {
    const int bits = depthBelow(left_, right_, node, kSubTableBits);
    const size_t size = size_t(1) << bits;
    if (used + size > subLen_.size()) continue;  // the walk takes the rest
    fillLevel(left_, right_, node, bits, subLen_.data() + used, subSym_.data() + used, nullptr);
    tableSym_[pattern] = 0x80000000u | uint32_t(used << 4) | uint32_t(bits);
    used += size;
  }
  // Pairs are read from the one-code lengths and values, kept apart while the table changes.
  const size_t size = size_t(1) << k;
  const size_t mask = size - 1;
  std::copy_n(tableLen_.begin(), size, tableOne_.begin());
  std::copy_n(tableSym_.begin(), size, tableOneSym_.begin());
  const uint8_t* one = tableOne_.data();
  const uint32_t* oneSym = tableOneSym_.data();
  uint8_t* lens = tableLen_.data();
  uint32_t* syms = tableSym_.data();
  uint8_t* counts = tableCount_.data();
  std::fill_n(counts, size, uint8_t(1));
  for (size_t idx = 0; idx < size; ++idx) {
    const int l1 = one[idx];
    if (l1 == 0 || l1 >= k) continue;
    const size_t rest = (idx << l1) & mask;
    const int l2 = one[rest];
    if (l2 == 0 || l1 + l2 > k) continue;
    lens[idx] = uint8_t(l1 + l2);
    counts[idx] = 2;
    syms[idx] = (oneSym[idx] & 0xffffu) | (oneSym[rest] << 16);
  }
}

inline statusT FormerDecoder::decodeValues(BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out) {
  buildTable(root, depth);
  const int k = tableBits_;
  const uint8_t* lens = tableLen_.data();
  const uint32_t* syms = tableSym_.data();
  const uint8_t* counts = tableCount_.data();
  const int shift = 64 - k;
  int64_t i = 0;
  // Codes longer than the first table: a second look-up, then (rarely) a walk down the tree.
  // Needs k + kSubTableBits real bits in the buffer for the look-up.
  const uint8_t* subLens = subLen_.data();
  const uint32_t* subSyms = subSym_.data();
  auto slow = [&](uint32_t v) -> bool {
    uint32_t node = v;
    if (v & 0x80000000u) {
      const int bits = int(v & 15u);
      const size_t at = size_t((v & 0x7fffffffu) >> 4) + size_t((r->buf << k) >> (64 - bits));
      const int len = subLens[at];
      if (len != 0) {
        out[i++] = int16_t(uint16_t(subSyms[at]));
        r->skip(k + len);
        return true;
      }
      node = subSyms[at];
      r->skip(k + bits);
    } else {
      r->skip(k);
    }
    while (node >= 65536) {
      const int32_t b = r->take(1);
      if (b < 0) return false;
      node = b ? right_[node] : left_[node];
    }
    out[i++] = int16_t(uint16_t(node));
    return true;
  };
  // Fast loop: with at least four words in reserve every refill leaves 49 real bits or more,
  // enough for three look-ups of up to 13 bits (six values), or two and a second-level
  // look-up of up to 23, without looking at the end.
  // The reader's state is kept in locals here (stores to `out` would otherwise make the
  // compiler write it back after every value).
  uint64_t buf = r->buf;
  int cnt = r->cnt;
  const uint16_t* in = r->in;
  const uint16_t* const end = r->end;
  while (n - i >= 6 && end - in >= 4) {
    // Four words, first word highest. Bits below the whole words taken are the next word's
    // own bits, so or-ing them in now and again at the next refill changes nothing.
    uint64_t add;
    std::memcpy(&add, in, 8);
    if constexpr (std::endian::native == std::endian::little) {
      add = (add >> 32) | (add << 32);
      add = ((add & 0xffff0000ffff0000ull) >> 16) | ((add & 0x0000ffff0000ffffull) << 16);
    }
    buf |= cnt < 64 ? add >> cnt : 0;
    const int words = (64 - cnt) >> 4;
    in += words;
    cnt += 16 * words;
    for (int s = 0; s < 3; ++s) {
      const size_t idx = size_t(buf >> shift);
      const unsigned e = lens[idx];
      if (e == 0) {
        r->buf = buf;
        r->cnt = cnt;
        r->in = in;
        if (!slow(syms[idx])) return kErrNotSupported;
        buf = r->buf;
        cnt = r->cnt;
        in = r->in;
        break;  // the walk may have used the reserve
      }
      const uint32_t v = syms[idx];
      out[i] = int16_t(uint16_t(v));
      out[i + 1] = int16_t(uint16_t(v >> 16));
      i += counts[idx];
      buf <<= e;
      cnt -= int(e);
    }
  }
  r->buf = buf;
  r->cnt = cnt;
  r->in = in;
  // The last few values (at most four words or six values are left): bit by bit down the
  // tree, so a code cut short by the end of the words is never taken.
  while (i < n) {
    uint32_t node = root;
    while (node >= 65536) {
      const int32_t b = r->take(1);
      if (b < 0) return kErrNotSupported;
      node = b ? right_[node] : left_[node];
    }
    out[i++] = int16_t(uint16_t(node));
  }
  return 0;
}

inline statusT FormerDecoder::decode(const uint16_t* coded, int64_t codedByteLength, int64_t outByteLength, int16_t* out) {
  if (outByteLength < 1) return 0;
  if (!isValid()) return kErrNoMemory;
  const int64_t n = outByteLength / 2;
  BitReader r;
  r.in = coded;
  r.end = coded + (codedByteLength > 0 ? codedByteLength / 2 : 0);
  try {
    uint32_t root = 0;
    int depth = 0;
    if (const statusT st = readTree(&r, &root, &depth); st != 0) return st;
    if (root < 65536) {
      std::fill_n(out, n, int16_t(uint16_t(root)));
      return 0;
    }
    return decodeValues(&r, root, depth, n, out);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

}  // namespace formerNewFormat
