#pragma once
// The block encoder as it was before it was rebuilt for speed, kept word for word so the tests
// (and the benchmark) can hold the new one to the same words on every input.
#include "core/qvStatus.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace formerNewFormatEncoder {

constexpr int kMaxCodeBits = 58;    // what codes_ holds beside the 6-bit length

// Writes bits from the most significant end of 16-bit words into a buffer sized beforehand.
// Invariant between calls: fewer than 32 bits wait in `acc` (left-aligned).
struct BitWriter {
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
  void put32(uint64_t code, int len) {
    if (len == 0) return;
    acc |= code << (64 - nb - len);
    nb += len;
    if (nb >= 32) {
      dst[0] = uint16_t(acc >> 48);
      dst[1] = uint16_t(acc >> 32);
      dst += 2;
      acc <<= 32;
      nb -= 32;
    }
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


class FormerEncoder {
 public:
  static constexpr uint32_t kNodes = 131072;
  FormerEncoder() {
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
  bool assignCodes(uint32_t root);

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
  int64_t wordsWritten_ = 0;
};

// Min-heap on counts, 1-based; each entry carries its count, so the sift never looks the node
// up. The smaller child moves up; on equal counts the left child (2k)
// wins, and an item equal to its child stays. These ties decide the code tree, so they are kept
// exactly: two coders must give identical words for identical input.
inline void FormerEncoder::siftDown(int64_t k, int64_t m) {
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
// block holds one distinct value, 0 when it is empty).
inline uint32_t FormerEncoder::buildTree(const int16_t* values, int64_t n) {
  std::fill(counts_.begin(), counts_.begin() + 65536, 0u);
  for (int64_t i = 0; i < n; ++i) ++counts_[uint16_t(values[i])];
  int64_t m = 0;
  for (uint32_t v = 0; v < 65536; ++v)
    if (counts_[v] != 0) heap_[size_t(++m)] = {counts_[v], int32_t(v)};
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
    counts_[node] = a.count + b.count;
    heap_[1] = {counts_[node], int32_t(node)};
    siftDown(1, m);
    left_[node] = uint32_t(a.node);
    right_[node] = uint32_t(b.node);
    parent_[size_t(a.node)] = int32_t(node);
    parent_[size_t(b.node)] = -int32_t(node);
    parent_[node] = 0;
    root = node;
  }
  return root;
}

// One code per value present in the tree; false when a code would not fit codes_.
inline bool FormerEncoder::assignCodes(uint32_t root) {
  struct Item {
    uint32_t node;
    int depth;
    uint64_t code;
  };
  std::vector<Item> stack{{root, 0, 0}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (it.node < 65536) {
      codes_[it.node] = (it.code << 6) | uint64_t(it.depth);
    } else {
      if (it.depth >= kMaxCodeBits) return false;
      stack.push_back({right_[it.node], it.depth + 1, (it.code << 1) | 1u});
      stack.push_back({left_[it.node], it.depth + 1, it.code << 1});
    }
  }
  return true;
}

inline statusT FormerEncoder::encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out) {
  if (!out) return kErrGeneral;
  if (!isValid()) return kErrNoMemory;
  const int64_t n = byteLength / 2;
  wordsWritten_ = 0;
  try {
    const uint32_t root = buildTree(values, n);
    const bool fast = assignCodes(root);
    // Size of the stream: the tree (1 bit per internal node, 17 per leaf) and the codes.
    uint64_t bits = 0;
    uint32_t leaves = 0;
    if (root < 65536) {
      bits = 17;
    } else {
      for (uint32_t v = 0; v < 65536; ++v)
        if (counts_[v] != 0) {
          ++leaves;
          const uint32_t len = fast ? uint32_t(codes_[v] & 63u) : 0u;
          if (!fast) {
            for (int32_t node = int32_t(v); parent_[size_t(node)] != 0;) {
              const int32_t p = parent_[size_t(node)];
              node = p < 0 ? -p : p;
              bits += counts_[v];
            }
          } else {
            bits += uint64_t(counts_[v]) * len;
          }
        }
      bits += uint64_t(leaves) * 17 + (leaves - 1);
    }
    const size_t words = size_t((bits + 15) / 16);
    const size_t base = out->size();
    out->resize(base + words);
    BitWriter w;
    w.dst = out->data() + base;
    // The tree in pre-order, without recursion (a skewed tree may be thousands of levels deep).
    std::vector<uint32_t> stack{root};
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      if (node < 65536) {
        w.put(node, 17);
      } else {
        w.put(1, 1);
        stack.push_back(right_[node]);
        stack.push_back(left_[node]);
      }
    }
    if (root >= 65536) {
      if (fast) {
        const uint64_t* codes = codes_.data();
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
          while (len > 0) w.put(path_[size_t(--len)], 1);
        }
      }
    }
    w.finish();
    wordsWritten_ = int64_t(words);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  } catch (const std::length_error&) {
    return kErrNoMemory;
  }
  return 0;
}

}  // namespace formerNewFormatEncoder
