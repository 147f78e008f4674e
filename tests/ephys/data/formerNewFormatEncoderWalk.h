#pragma once
// The block encoder as it was before its tree and codes were written by straight passes over the
// merges (a code and a leaf rank per node, a byte-wide bit writer), kept word for word so the
// tests can hold the new one to the same words on every input (its names changed only where they
// would clash with the first former encoder's in one batch).
#include "core/qvStatus.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace formerNewFormatEncoderWalk {

constexpr int kWalkMaxCodeBits = 58;    // what codes_ holds beside the 6-bit length

// Writes bits from the most significant end of 16-bit words into a buffer sized beforehand
// with two words to spare: every step stores the next two words whether they are complete or
// not (a later step or finish() writes them again), so no branch waits on the bit count.
// Invariant between calls: fewer than 32 bits wait in `acc` (left-aligned).
struct WalkBitWriter {
  uint64_t acc = 0;
  int nb = 0;
  uint16_t* dst = nullptr;

  void put(uint64_t code, int len) {
    while (len > 32) {  // only trees deeper than the fast path allows
      len -= 32;
      put32(code >> len, 32);
      code &= (uint64_t(1) << len) - 1;
    }
    put32(code, len);
  }
  // 0 <= len <= 32, code below 2^len.
  void put32(uint64_t code, int len) {
    acc |= (code << 32) >> nb << (32 - len);
    nb += len;
    const int full = nb >> 5;  // 1 once 32 bits wait
    const uint32_t top = uint32_t(acc >> 32);
    const uint32_t pair = (top >> 16) | (top << 16);  // the first word first in memory
    std::memcpy(dst, &pair, 4);
    dst += 2 * full;
    acc <<= 32 * full;
    nb -= 32 * full;
  }
  void finish() {
    while (nb > 0) {
      *dst++ = uint16_t(acc >> 48);
      acc <<= 16;
      nb -= 16;
    }
    nb = 0;
  }
};

// The codes of `values` (each at most 32 bits long: code bits << 6 | length) through `w`. The
// bits gather at the low end of a local word, two codes a step when they fit in 32 bits
// together; the words come out as the writer would give them.
inline void walkShortCodes(const int16_t* values, int64_t n, const uint64_t* codes, WalkBitWriter* w) {
  uint64_t acc = w->nb != 0 ? w->acc >> (64 - w->nb) : 0;  // the low nb bits are the ones waiting
  int nb = w->nb;
  uint16_t* dst = w->dst;
  // Bits above the nb waiting ones are left over and never written.
  auto push = [&](uint64_t code, int len) {
    acc = (acc << len) | code;
    nb += len;
    const uint32_t top = uint32_t(acc >> ((nb - 32) & 63));
    const uint32_t pair = (top >> 16) | (top << 16);  // the first word first in memory
    std::memcpy(dst, &pair, 4);
    const int full = nb >> 5;
    dst += 2 * full;
    nb -= 32 * full;
  };
  int64_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const uint64_t a = codes[uint16_t(values[i])], b = codes[uint16_t(values[i + 1])];
    const int la = int(a & 63u), lb = int(b & 63u);
    if (la + lb <= 32) {
      push(((a >> 6) << lb) | (b >> 6), la + lb);
    } else {
      push(a >> 6, la);
      push(b >> 6, lb);
    }
  }
  if (i < n) {
    const uint64_t a = codes[uint16_t(values[i])];
    push(a >> 6, int(a & 63u));
  }
  w->acc = nb != 0 ? acc << (64 - nb) : 0;
  w->nb = nb;
  w->dst = dst;
}

class WalkEncoder {
 public:
  static constexpr uint32_t kNodes = 131072;
  WalkEncoder() {
    counts_.assign(kNodes, 0);
    heap_.assign(kNodes + 1, HeapItem{});
    parent_.assign(kNodes, 0);
    left_.assign(kNodes, 0);
    right_.assign(kNodes, 0);
    path_.assign(65536, 0);
    codes_.assign(65536, 0);
  }
  bool isValid() const { return !left_.empty(); }
  statusT encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out);
  int64_t wordsWritten() const { return wordsWritten_; }

 private:
  void siftDown(int64_t k, int64_t m);
  uint32_t buildTree(const int16_t* values, int64_t n);

  std::vector<uint32_t> counts_;
  struct HeapItem {
    uint32_t count = 0;
    int32_t node = 0;
  };
  std::vector<HeapItem> heap_;
  std::vector<int32_t> parent_;
  std::vector<uint32_t> left_, right_;
  std::vector<uint8_t> path_;
  std::vector<uint64_t> codes_;
  std::vector<uint32_t> present_;
  uint32_t presentCount_ = 0;
  uint32_t internal_ = 0;
  struct EncodeItem {
    uint64_t nodeDepth = 0;  // node | depth << 32, stored and read as one word
    uint64_t code = 0;
  };
  std::vector<EncodeItem> encodeStack_;
  int64_t wordsWritten_ = 0;
};

// Min-heap on counts, 1-based; each entry carries its count, so the sift never looks the node
// up. The smaller child moves up; on equal counts the left child (2k)
// wins, and an item equal to its child stays. These ties decide the code tree, so they are kept
// exactly: two coders must give identical words for identical input.
inline void WalkEncoder::siftDown(int64_t k, int64_t m) {
  HeapItem* h = heap_.data();
  const HeapItem item = h[k];
  // A largest count behind the last entry lets the child be chosen without a branch (it never
  // wins: the comparison is strict).
  h[m + 1] = {UINT32_MAX, 0};
  for (;;) {
    int64_t child = 2 * k;
    if (child > m) break;
    child += int64_t(h[child + 1].count < h[child].count);
    if (item.count <= h[child].count) break;
    h[k] = h[child];
    k = child;
  }
  h[k] = item;
}

// Counts the values and builds the tree with the heap; answers the root (a value when the
// block holds one distinct value, 0 when it is empty). present_ lists the values met, in
// ascending order, and internal_ the number of internal nodes made (65537 on).
inline uint32_t WalkEncoder::buildTree(const int16_t* values, int64_t n) {
  uint32_t* counts = counts_.data();
  std::fill(counts, counts + 65536, 0u);
  for (int64_t i = 0; i < n; ++i) ++counts[uint16_t(values[i])];
  // The values met in ascending order (the heap's first order): sixteen counts at a time, most
  // groups being all zero. (Made on the first block coded: states that only decode never need
  // it.)
  if (present_.size() < 65536) present_.assign(65536, 0);
  uint32_t* present = present_.data();
  uint32_t met = 0;
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t v = 0; v < 65536; v += 16) {
    __m128i q0, q1, q2, q3;
    std::memcpy(&q0, counts + v, 16);
    std::memcpy(&q1, counts + v + 4, 16);
    std::memcpy(&q2, counts + v + 8, 16);
    std::memcpy(&q3, counts + v + 12, 16);
    const __m128i any = _mm_or_si128(_mm_or_si128(q0, q1), _mm_or_si128(q2, q3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xffff) continue;
    // One byte per count, 0xff where it is zero, in the counts' order.
    const __m128i z01 = _mm_packs_epi32(_mm_cmpeq_epi32(q0, zero), _mm_cmpeq_epi32(q1, zero));
    const __m128i z23 = _mm_packs_epi32(_mm_cmpeq_epi32(q2, zero), _mm_cmpeq_epi32(q3, zero));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(z01, z23))) ^ 0xffffu;
    while (mask != 0) {
      present[met++] = v + uint32_t(std::countr_zero(mask));
      mask &= mask - 1;
    }
  }
  presentCount_ = met;
  int64_t m = 0;
  for (uint32_t i = 0; i < met; ++i) heap_[size_t(++m)] = {counts[present[i]], int32_t(present[i])};
  for (int64_t k = m / 2; k >= 1; --k) siftDown(k, m);
  uint32_t root = m >= 1 ? uint32_t(heap_[1].node) : 0u;
  if (m >= 1) parent_[root] = 0;
  uint32_t next = 65537;
  while (m > 1) {
    const HeapItem a = heap_[1];
    heap_[1] = heap_[size_t(m)];
    --m;
    siftDown(1, m);
    const HeapItem b = heap_[1];
    const uint32_t node = next++;
    counts[node] = a.count + b.count;
    heap_[1] = {counts[node], int32_t(node)};
    siftDown(1, m);
    left_[node] = uint32_t(a.node);
    right_[node] = uint32_t(b.node);
    parent_[size_t(a.node)] = int32_t(node);
    parent_[size_t(b.node)] = -int32_t(node);
    parent_[node] = 0;
    root = node;
  }
  internal_ = next - 65537;
  return root;
}

inline statusT WalkEncoder::encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out) {
  if (!out) return kErrGeneral;
  if (!isValid()) return kErrNoMemory;
  const int64_t n = byteLength / 2;
  wordsWritten_ = 0;
  try {
    const uint32_t root = buildTree(values, n);
    // Size of the stream: the tree (1 bit per internal node, 17 per leaf) and the codes. The
    // code bits are the sum of count x depth over the values, which is the sum of the counts of
    // the internal nodes (each counts every value below it once); with counts that may have
    // wrapped (2^32 values or more) the depths are walked instead.
    uint64_t bits = 0;
    const uint64_t leaves = presentCount_;
    if (root < 65536) {
      bits = 17;
    } else {
      if (uint64_t(n) <= UINT32_MAX) {
        for (uint32_t node = 65537; node < 65537 + internal_; ++node) bits += counts_[node];
      } else {
        for (uint32_t i = 0; i < presentCount_; ++i)
          for (int32_t node = int32_t(present_[i]); parent_[size_t(node)] != 0;) {
            const int32_t p = parent_[size_t(node)];
            node = p < 0 ? -p : p;
            bits += counts_[present_[i]];
          }
      }
      bits += leaves * 17 + (leaves - 1);
    }
    const size_t words = size_t((bits + 15) / 16);
    const size_t base = out->size();
    out->resize(base + words + 2);  // the writer's two spare words
    WalkBitWriter w;
    w.dst = out->data() + base;
    // The tree in pre-order, without recursion (a skewed tree may be thousands of levels deep);
    // on the way every value gets its code, unless one would not fit codes_.
    bool fast = true;
    int longest = 0;
    // At most one entry per level of the tree and a last one: never more than the leaves.
    if (encodeStack_.size() < leaves + 1) encodeStack_.resize(size_t(leaves) + 1);
    EncodeItem* stack = encodeStack_.data();
    size_t top = 0;
    stack[top++] = {root, 0};
    uint64_t* codes = codes_.data();
    while (top != 0) {
      const EncodeItem it = stack[--top];
      uint32_t node = uint32_t(it.nodeDepth);
      int depth = int(it.nodeDepth >> 32);
      uint64_t code = it.code;
      // Down the left edge, the right subtrees waiting on the stack.
      while (node >= 65536) {
        w.put32(1, 1);
        if (depth >= kWalkMaxCodeBits) fast = false;
        ++depth;
        stack[top++] = {uint64_t(right_[node]) | uint64_t(depth) << 32, (code << 1) | 1u};
        node = left_[node];
        code <<= 1;
      }
      w.put32(node, 17);
      codes[node] = (code << 6) | uint64_t(depth);
      longest = std::max(longest, depth);
    }
    if (root >= 65536) {
      if (fast && longest <= 32) {
        walkShortCodes(values, n, codes, &w);
      } else if (fast) {
        for (int64_t i = 0; i < n; ++i) {
          const uint64_t c = codes[uint16_t(values[i])];
          w.put(c >> 6, int(c & 63u));
        }
      } else {
        for (int64_t i = 0; i < n; ++i) {
          int64_t len = 0;
          int32_t node = uint16_t(values[i]);
          while (parent_[size_t(node)] != 0) {
            const int32_t p = parent_[size_t(node)];
            path_[size_t(len++)] = p < 0 ? 1 : 0;
            node = p < 0 ? -p : p;
          }
          while (len > 0) w.put32(path_[size_t(--len)], 1);
        }
      }
    }
    w.finish();
    out->resize(base + words);
    wordsWritten_ = int64_t(words);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  } catch (const std::length_error&) {
    return kErrNoMemory;
  }
  return 0;
}

}  // namespace formerNewFormatEncoderWalk
