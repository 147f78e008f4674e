#include "NewFormatCodec.h"

#include <algorithm>
#include <new>

NewFormatCodec::NewFormatCodec() {
  try {
    counts_.assign(kNodes, 0);
    heap_.assign(kNodes, 0);
    parent_.assign(kNodes, 0);
    left_.assign(kNodes, 0);
    right_.assign(kNodes, 0);
    path_.assign(65536, 0);
  } catch (const std::bad_alloc&) {
    counts_.clear();
    heap_.clear();
    parent_.clear();
    left_.clear();
    right_.clear();
    path_.clear();
  }
}

NewFormatCodec::~NewFormatCodec() = default;

// Min-heap on counts, 1-based. The smaller child moves up; on equal counts the left child (2k)
// wins, and an item equal to its child stays. These ties decide the code tree, so they are kept
// exactly: two coders must give identical words for identical input.
void NewFormatCodec::siftDown(int64_t k, int64_t m) {
  const int32_t item = heap_[size_t(k)];
  for (;;) {
    int64_t child = 2 * k;
    if (child > m) break;
    if (child + 1 <= m && counts_[size_t(heap_[size_t(child + 1)])] < counts_[size_t(heap_[size_t(child)])]) ++child;
    if (counts_[size_t(item)] <= counts_[size_t(heap_[size_t(child)])]) break;
    heap_[size_t(k)] = heap_[size_t(child)];
    k = child;
  }
  heap_[size_t(k)] = item;
}

void NewFormatCodec::putBit(unsigned bit, std::vector<uint16_t>* out) {
  if (bit) word_ = uint16_t(word_ | (1u << (bits_ - 1)));
  if (--bits_ == 0) {
    out->push_back(word_);
    ++wordsWritten_;
    word_ = 0;
    bits_ = 16;
  }
}

statusT NewFormatCodec::encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out) {
  if (!out) return kErrGeneral;
  if (!isValid()) return kErrNoMemory;
  const int64_t n = byteLength / 2;
  wordsWritten_ = 0;
  word_ = 0;
  bits_ = 16;
  std::fill(counts_.begin(), counts_.end(), 0u);
  std::fill(parent_.begin(), parent_.end(), 0);
  for (int64_t i = 0; i < n; ++i) ++counts_[uint16_t(values[i])];
  int64_t m = 0;
  for (uint32_t v = 0; v < 65536; ++v)
    if (counts_[v] != 0) heap_[size_t(++m)] = int32_t(v);
  for (int64_t k = m / 2; k >= 1; --k) siftDown(k, m);
  uint32_t root = m >= 1 ? uint32_t(heap_[1]) : 0u;
  uint32_t next = 65537;
  while (m > 1) {
    const int32_t a = heap_[1];
    heap_[1] = heap_[size_t(m)];
    --m;
    siftDown(1, m);
    const int32_t b = heap_[1];
    const uint32_t node = next++;
    counts_[node] = counts_[size_t(a)] + counts_[size_t(b)];
    heap_[1] = int32_t(node);
    siftDown(1, m);
    left_[node] = uint32_t(a);
    right_[node] = uint32_t(b);
    parent_[size_t(a)] = int32_t(node);
    parent_[size_t(b)] = -int32_t(node);
    root = node;
  }
  try {
    // The tree in pre-order, without recursion (a skewed tree is 65,535 levels deep).
    std::vector<uint32_t> stack;
    stack.push_back(root);
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      if (node < 65536) {
        putBit(0, out);
        for (int b = 15; b >= 0; --b) putBit((node >> b) & 1u, out);
      } else {
        putBit(1, out);
        stack.push_back(right_[node]);
        stack.push_back(left_[node]);
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      int64_t len = 0;
      int32_t node = uint16_t(values[i]);
      while (parent_[size_t(node)] != 0) {
        const int32_t p = parent_[size_t(node)];
        path_[size_t(len++)] = p < 0 ? 1 : 0;
        node = p < 0 ? -p : p;
      }
      while (len > 0) putBit(path_[size_t(--len)], out);
    }
    if (bits_ < 16) {
      out->push_back(word_);
      ++wordsWritten_;
      word_ = 0;
      bits_ = 16;
    }
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return 0;
}

int NewFormatCodec::readBit() {
  if (bits_ == 0) {
    if (in_ >= inEnd_) {
      error_ = kErrNotSupported;
      return -1;
    }
    word_ = *in_++;
    bits_ = 16;
  }
  --bits_;
  return (word_ >> bits_) & 1;
}

statusT NewFormatCodec::decode(const uint16_t* coded, int64_t codedByteLength, int64_t outByteLength, int16_t* out) {
  if (outByteLength < 1) return 0;
  if (!isValid()) return kErrNoMemory;
  const int64_t n = outByteLength / 2;
  in_ = coded;
  inEnd_ = coded + (codedByteLength > 0 ? codedByteLength / 2 : 0);
  bits_ = 0;
  error_ = 0;
  uint32_t next = 65536;
  // One node: 0 and a 16-bit value is a leaf; 1 takes the next internal number (a stream that
  // asks for more internal nodes than there are gets leaf 0 there).
  auto readNode = [&](uint32_t* node, bool* internal) -> bool {
    const int bit = readBit();
    if (bit < 0) return false;
    *internal = false;
    if (bit == 0) {
      uint32_t v = 0;
      for (int i = 0; i < 16; ++i) {
        const int b = readBit();
        if (b < 0) return false;
        v = (v << 1) | uint32_t(b);
      }
      *node = v;
    } else if (next > kMaxInternal) {
      *node = 0;
    } else {
      *node = next++;
      *internal = true;
    }
    return true;
  };
  uint32_t root = 0;
  bool internal = false;
  try {
    if (!readNode(&root, &internal)) return kErrNotSupported;
    struct Pending {
      uint32_t node;
      bool rightSide;
    };
    std::vector<Pending> stack;
    if (internal) stack.push_back({root, false});
    while (!stack.empty()) {
      uint32_t child = 0;
      bool childInternal = false;
      if (!readNode(&child, &childInternal)) return kErrNotSupported;
      Pending& top = stack.back();
      if (!top.rightSide) {
        left_[top.node] = child;
        top.rightSide = true;
      } else {
        right_[top.node] = child;
        stack.pop_back();
      }
      if (childInternal) stack.push_back({child, false});
    }
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  if (root < 65536) {
    for (int64_t i = 0; i < n; ++i) out[i] = int16_t(uint16_t(root));
    return 0;
  }
  for (int64_t i = 0; i < n; ++i) {
    uint32_t node = root;
    while (node >= 65536) {
      const int b = readBit();
      if (b < 0) return kErrNotSupported;
      node = b ? right_[node] : left_[node];
    }
    out[i] = int16_t(uint16_t(node));
  }
  return 0;
}

statusT encodeNewFormatBlock(NewFormatCodec* state, const int16_t* values, int64_t byteLength,
                             std::vector<uint16_t>* out) {
  if (!state) return kErrGeneral;
  return state->encode(values, byteLength, out);
}

statusT decodeNewFormatBlock(NewFormatCodec* state, const uint16_t* coded, int64_t codedByteLength,
                             int64_t outByteLength, int16_t* out) {
  if (!state) return kErrGeneral;
  return state->decode(coded, codedByteLength, outByteLength, out);
}
