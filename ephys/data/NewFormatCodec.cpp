#include "ephys/data/NewFormatCodec.h"

#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <emmintrin.h>
#include <immintrin.h>
#include <bit>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// The decoder's hot steps are built twice from one body: for the baseline processor, and for
// processors with BMI2 and LZCNT (shifts by a count in any register, with no flags to merge,
// and a leading-zero count in one instruction), where those steps take about a tenth less time.
// Which copy runs is chosen at each decode.
#define QV_NEWFORMAT_BODY [[gnu::always_inline]] inline
#define QV_NEWFORMAT_WIDE __attribute__((target("bmi,bmi2,lzcnt")))

namespace {

constexpr int kMaxTableBits = 13;   // 8 KiB of lengths: the decoder's hot table stays in L1
constexpr int kMaxCodeBits = 58;    // what codes_ holds beside the 6-bit length
constexpr int kSubTableBits = 10;   // second-level look-ups: codes up to 23 bits
constexpr size_t kSubTableSize = size_t(1) << 18;
constexpr size_t kNoPattern = size_t(1) << kMaxTableBits;  // a first-table pattern past them all

// Writes bits from the most significant end of 16-bit words into a buffer sized beforehand
// with two words to spare: every step stores the next two words whether they are complete or
// not (a later step or finish() writes them again), so no branch waits on the bit count.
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

// Writes bits into bytes, the first bit at the top of the first byte, through a 64-bit word
// whose top `nb` bits wait; every flush stores all eight bytes (the buffer has eight to spare)
// and keeps the last incomplete byte's bits. Between flushes at most 56 bits are added, so no
// shift reaches 64. The bytes are made words by swapping each pair (swapBytePairs).
struct ByteBitWriter {
  uint64_t acc = 0;
  int nb = 0;  // at most 7 after a flush
  uint8_t* dst = nullptr;

  // `top` holds the `len` bits at its top, zeros below.
  void add(uint64_t top, int len) {
    acc |= top >> nb;
    nb += len;
  }
  void flush() {
    uint64_t out = acc;
    if constexpr (std::endian::native == std::endian::little) out = __builtin_bswap64(out);
    std::memcpy(dst, &out, 8);
    dst += nb >> 3;
    acc <<= nb & ~7;
    nb &= 7;
  }
};

// The value codes, K a flush (each code at most 56 / K bits; `codes` holds the code bits at the
// top, `lengths` their number).
template <int K>
void writeCodes(const int16_t* values, int64_t n, const uint64_t* codes, const uint8_t* lengths,
                ByteBitWriter* w) {
  ByteBitWriter b = *w;
  int64_t i = 0;
  for (; i + K <= n; i += K) {
    for (int k = 0; k < K; ++k) {
      const uint16_t v = uint16_t(values[i + k]);
      b.add(codes[v], lengths[v]);
    }
    b.flush();
  }
  for (; i < n; ++i) {
    const uint16_t v = uint16_t(values[i]);
    b.add(codes[v], lengths[v]);
    b.flush();
  }
  *w = b;
}

// Bytes written first-bit-at-the-top become 16-bit words filled from bit 15 down.
void swapBytePairs(uint16_t* words, size_t count) {
  if constexpr (std::endian::native != std::endian::little) return;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i x;
    std::memcpy(&x, words + i, 16);
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    std::memcpy(words + i, &x, 16);
  }
  for (; i < count; ++i) words[i] = uint16_t((words[i] << 8) | (words[i] >> 8));
}

}  // namespace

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

namespace {

// The four words at `w`, the first in the top bits: their order reversed in a vector register
// (three instructions, where the shifts and masks took nine).
inline uint64_t wordsAt(const uint16_t* w) {
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
    return uint64_t(_mm_cvtsi128_si64(_mm_shufflelo_epi16(x, 0x1b)));
  } else {
    uint64_t v;
    std::memcpy(&v, w, 8);
    return v;
  }
}

// Loads the next whole words into `r` (at least four must be left): every refill leaves 49
// real bits or more. Bits below the whole words taken are the next word's own bits, so
// or-ing them in now and again at the next refill changes nothing.
inline void refillFour(uint64_t& buf, int& cnt, const uint16_t*& in) {
  const uint64_t add = wordsAt(in);
  buf |= cnt < 64 ? add >> cnt : 0;
  const int words = (64 - cnt) >> 4;
  in += words;
  cnt += 16 * words;
}

// The same where fewer than 64 real bits wait (the same words taken), with no test on the count.
inline void refillBelow64(uint64_t& buf, int& cnt, const uint16_t*& in) {
  buf |= wordsAt(in) >> cnt;
  const int room = 64 - cnt;
  in += room >> 4;
  cnt = 64 - (room & 15);
}


// dst[i] = from + i for i < 8.
inline void storeCounting(uint32_t* dst, uint32_t from) {
  const __m128i v = _mm_add_epi32(_mm_set1_epi32(int(from)), _mm_setr_epi32(0, 1, 2, 3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_add_epi32(v, _mm_set1_epi32(4)));
}

// A table entry's one or two values (the first in the low half) in one store; the second is
// overwritten by the next value when the entry holds one.
inline void storePair(int16_t* dst, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = (v >> 16) | (v << 16);
  std::memcpy(dst, &v, 4);
}

}  // namespace

NewFormatCodec::NewFormatCodec() {
  try {
    counts_.assign(kNodes, 0);
    heap_.assign(kNodes + 1, HeapItem{});
    parent_.assign(kNodes, 0);
    left_.assign(kNodes, 0);
    right_.assign(kNodes, 0);
    path_.assign(65536, 0);
    codes_.assign(65536, 0);
    // Eight entries to spare: a code's fill stores eight entries whatever its count.
    tableLen_.assign((size_t(1) << kMaxTableBits) + 8, 0);
    tableSym_.assign((size_t(1) << kMaxTableBits) + 8, 0);
    tableOne_.assign(size_t(1) << kMaxTableBits, 0);
    tableCount_.assign(size_t(1) << kMaxTableBits, 1);
    tableOneSym_.assign(size_t(1) << kMaxTableBits, 0);
    tableValue_.assign(size_t(1) << kMaxTableBits, 0);
    subLen_.assign(kSubTableSize, 0);
    subSym_.assign(kSubTableSize, 0);
    height_.assign(kMaxInternal + 1, 0);  // values stay 0: leaves have no height
  } catch (const std::bad_alloc&) {
    counts_.clear();
    heap_.clear();
    parent_.clear();
    left_.clear();
    right_.clear();
    path_.clear();
    codes_.clear();
    tableLen_.clear();
    tableSym_.clear();
    tableOne_.clear();
    tableCount_.clear();
    tableOneSym_.clear();
    tableValue_.clear();
    subLen_.clear();
    subSym_.clear();
    height_.clear();
  }
}

NewFormatCodec::~NewFormatCodec() = default;

// Min-heap on counts, 1-based; each entry carries its count, so the sift never looks the node
// up. The smaller child moves up; on equal counts the left child (2k)
// wins, and an item equal to its child stays. These ties decide the code tree, so they are kept
// exactly: two coders must give identical words for identical input.
void NewFormatCodec::siftDown(int64_t k, int64_t m) {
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
uint32_t NewFormatCodec::buildTree(const int16_t* values, int64_t n) {
  uint32_t* counts = counts_.data();
  // Only the counts the last block met are set (internal nodes' counts are assigned, never
  // added to), unless that block stopped between counting and listing them.
  if (countsListed_) {
    for (uint32_t i = 0; i < presentCount_; ++i) counts[present_[i]] = 0;
  } else {
    std::fill(counts, counts + 65536, 0u);
  }
  countsListed_ = false;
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
  countsListed_ = true;
  int64_t m = 0;
  for (uint32_t i = 0; i < met; ++i) heap_[size_t(++m)] = {counts[present[i]], int32_t(present[i])};
  for (int64_t k = m / 2; k >= 1; --k) siftDown(k, m);
  uint32_t root = m >= 1 ? uint32_t(heap_[1].node) : 0u;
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
    root = node;
  }
  internal_ = next - 65537;
  return root;
}

// The parent links (a right child's negated) that only the walks for huge blocks and deep trees
// need; the root's is 0.
void NewFormatCodec::linkParents(uint32_t root) {
  parent_[root] = 0;
  for (uint32_t node = 65537; node < 65537 + internal_; ++node) {
    parent_[left_[node]] = int32_t(node);
    parent_[right_[node]] = -int32_t(node);
  }
}

// Gives every node its code (bits at the top, length in the low 6 bits) and every value its
// place among the leaves in pre-order, by passes over the merges: leaves and height below each
// node upward, codes and ranks downward (a node is always made after its children). Answers the
// tree's height, or -1 when it is deeper than 56 levels (codes would not fit a byte writer's
// step), after which nothing of this is used.
int NewFormatCodec::codesByPasses(uint32_t root) {
  // (Made on the first block coded; a failed allocation leaves one of them short, so each is
  // checked.)
  if (encodeNodes_.size() < kNodes || order_.size() < 65536 || codeLengths_.size() < 65536) {
    encodeNodes_.assign(kNodes, EncodeNode{});
    for (uint32_t v = 0; v < 65536; ++v) encodeNodes_[v].below = 1u << 8;  // one leaf, height 0
    order_.assign(65536, 0);
    codeLengths_.assign(65536, 0);
  }
  EncodeNode* nodes = encodeNodes_.data();
  const uint32_t* left = left_.data();
  const uint32_t* right = right_.data();
  const uint32_t last = 65537 + internal_;
  for (uint32_t node = 65537; node < last; ++node) {
    const uint32_t a = nodes[left[node]].below, b = nodes[right[node]].below;
    const uint32_t h = std::min(255u, std::max(a & 255u, b & 255u) + 1u);
    nodes[node].below = ((a + b) & ~255u) | h;
  }
  const int height = int(nodes[root].below & 255u);
  if (height > 56) return -1;
  nodes[root].code = 0;
  nodes[root].rank = 0;
  for (uint32_t node = last; node-- > 65537;) {
    const uint64_t c = nodes[node].code;
    const uint32_t r = nodes[node].rank;
    const uint32_t d = uint32_t(c & 63u) + 1u;
    const uint64_t top = c & ~uint64_t(63);
    EncodeNode& a = nodes[left[node]];
    EncodeNode& b = nodes[right[node]];
    a.code = top | d;
    b.code = top | (uint64_t(1) << (64 - d)) | d;
    a.rank = r;
    b.rank = r + (a.below >> 8);
  }
  uint32_t* order = order_.data();
  uint64_t* codes = codes_.data();
  uint8_t* lengths = codeLengths_.data();
  const uint32_t* present = present_.data();
  const uint32_t met = presentCount_;
  for (uint32_t i = 0; i < met; ++i) {
    const uint32_t v = present[i];
    order[nodes[v].rank] = v;
    codes[v] = nodes[v].code & ~uint64_t(63);
    lengths[v] = uint8_t(nodes[v].code & 63u);
  }
  if (met <= 1) {  // an empty block writes the leaf 0, a block of one value its leaf
    order[0] = root;
    codes[root] = 0;
    lengths[root] = 0;
  }
  return height;
}

statusT NewFormatCodec::encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out) {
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
        linkParents(root);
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
    const int height = codesByPasses(root);
    if (height >= 0) {
      out->resize(base + words + 4);  // the byte writer's last store reaches 8 bytes on
      ByteBitWriter w;
      w.dst = reinterpret_cast<uint8_t*>(out->data() + base);
      // The tree: before each leaf (in pre-order) the internal nodes down to it, as many as
      // its code's trailing zeros (its depth for the first leaf), then 0 and its value.
      const uint64_t* codes = codes_.data();
      const uint8_t* lengths = codeLengths_.data();
      const uint32_t* order = order_.data();
      const uint32_t treeLeaves = std::max(presentCount_, 1u);
      for (uint32_t i = 0; i < treeLeaves; ++i) {
        const uint32_t v = order[i];
        const int depth = lengths[v];
        const uint64_t bitsOf = codes[v];
        int ones = bitsOf != 0 ? std::countr_zero(bitsOf) - (64 - depth) : depth;
        while (ones > 32) {
          w.add(~uint64_t(0) << 32, 32);
          w.flush();
          ones -= 32;
        }
        const uint64_t run = ones != 0 ? ~uint64_t(0) << (64 - ones) : 0;
        w.add(run | (uint64_t(v) << (47 - ones)), ones + 17);
        w.flush();
      }
      if (root >= 65536) {
        switch (std::min(8, 56 / std::max(height, 1))) {
        case 8: writeCodes<8>(values, n, codes, lengths, &w); break;
        case 7: writeCodes<7>(values, n, codes, lengths, &w); break;
        case 6: writeCodes<6>(values, n, codes, lengths, &w); break;
        case 5: writeCodes<5>(values, n, codes, lengths, &w); break;
        case 4: writeCodes<4>(values, n, codes, lengths, &w); break;
        case 3: writeCodes<3>(values, n, codes, lengths, &w); break;
        case 2: writeCodes<2>(values, n, codes, lengths, &w); break;
        default: writeCodes<1>(values, n, codes, lengths, &w); break;
        }
      }
      swapBytePairs(out->data() + base, words);
      out->resize(base + words);
      wordsWritten_ = int64_t(words);
      return 0;
    }
    // Trees deeper than the byte writer takes (blocks of hundreds of millions of values).
    linkParents(root);
    out->resize(base + words + 2);  // the writer's two spare words
    BitWriter w;
    w.dst = out->data() + base;
    // The tree in pre-order, without recursion (a skewed tree may be thousands of levels deep);
    // on the way every value gets its code, unless one would not fit codes_.
    bool fast = true;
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
        if (depth >= kMaxCodeBits) fast = false;
        ++depth;
        stack[top++] = {uint64_t(right_[node]) | uint64_t(depth) << 32, (code << 1) | 1u};
        node = left_[node];
        code <<= 1;
      }
      w.put32(node, 17);
      codes[node] = (code << 6) | uint64_t(depth);
    }
    if (root >= 65536) {
      if (fast) {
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

// The tree in pre-order; a 1 bit takes the next internal number, and once they are used up
// the subtree is read as leaf 0 (only damaged words ask for more). `depth`: the deepest leaf,
// counted up to kMaxTableBits (all the tables need). What the tables need is the leaves and
// the level ends alone; the node links only a walk needs (codes longer than the tables, the
// last values of a block) are read when one first asks (linkTree). Trees the leaves-only read
// does not finish, and short blocks, are read with their links at once.
statusT NewFormatCodec::readTree(BitReader* r, uint32_t* root, int* depth) {
  constexpr int64_t kLeavesOnlyWords = 256;
  // Sized once for the largest tree (every list holds at most one entry per node).
  // Left uninitialised: only the entries a tree uses are ever touched.
  if (!pending_) {
    pending_.reset(new FillItem[kNodes]);
    deepest_.reset(new uint8_t[kNoPattern + 1]);
    leaves_.reset(new FillItem[kNodes]);
    deepLeaves_.reset(new FillItem[kNodes]);
    marks_.reset(new FillItem[kNodes]);
  }
  linksPending_ = false;
  if (r->cnt == 0 && r->end - r->in >= kLeavesOnlyWords && readLeaves(r, depth)) {
    *root = 65536;
    return 0;
  }
  return readLinkedTree(r, root, depth);
}

// The node links of a tree readLeaves read: the tree read again from its first word with them
// (its lists come out as they were; the tables made from them are already built).
void NewFormatCodec::linkTree() {
  linksPending_ = false;
  BitReader again;
  again.in = treeIn_;
  again.end = treeEnd_;
  uint32_t root = 0;
  int depth = 0;
  readLinkedTree(&again, &root, &depth);
}

// The tree as its leaves, by arithmetic on their codes: in pre-order the bits are runs of 1s
// (internal nodes, each the left child of the one before) each ended by a leaf (a 0 and its 16
// bits), and the node after a leaf is its code plus one with the trailing zeros dropped (up as
// many levels), so the leaves' codes and depths follow one from the other. Internal numbers are
// counted, not stored: a level end's number is its run's first plus its depth there. False,
// with nothing of `r` used, for a tree this does not read to its end: a leaf at the root,
// runs longer than 32, trees deeper than 62, a tree ending within about four words of the
// words' end (where a refill would load past them) or using the last 80 internal numbers.
QV_NEWFORMAT_BODY bool NewFormatCodec::readLeavesBody(BitReader* r, int* depth) {
  constexpr int kReach = kMaxTableBits + kSubTableBits;
  const uint16_t* const first = r->in;
  const uint16_t* const end = r->end;
  if ((first[0] & 0x8000u) == 0) return false;
  FillItem* leaf = leaves_.get();      // down to the first table's reach
  FillItem* deep = deepLeaves_.get();  // below it, down to the second's
  FillItem* mark = marks_.get();
  uint8_t* const deepest = deepest_.get();
  uint32_t next = 65536;  // the number of the run's first node
  // The code of the run's first node with its depth in one: the code's bits at the top of 64,
  // its last 1 at bit 64 - depth (the node after a leaf is always a right child, so its code
  // ends in 1). The node after a leaf at depth dl is then this plus 2^(64 - dl): the lowest
  // set bit shifted down by the run, an add (where the code and depth apart took a shift, an
  // add, a count of trailing zeros and a shift, all on the chain from leaf to leaf). The sum
  // wraps to 0 after the last leaf. The root's run, the one at depth 0, comes first, apart.
  uint64_t k = 0;
  auto depthOf = [](uint64_t code) { return 64 - std::countr_zero(code); };  // 0 for the root
  // One run and its leaf, `step` its leaf's 2^(64 - depth); true once the tree is complete.
  // Every value this loop carries is kept in a register: one spilled to the stack put a store
  // and a load on the chain from one leaf to the next. (So the deepest leaf is found from the
  // lists afterwards.)
  auto run = [&](int a, uint32_t v, uint64_t step) __attribute__((always_inline)) -> bool {
    const int d = depthOf(k);
    const int dl = d + a;  // 1 or more
    const uint32_t cl = uint32_t(k >> (64 - dl));
    // Leaves of the first table's reach and deeper ones come in long stretches of the
    // pre-order (a subtree's leaves are consecutive), so the branch on which it is is
    // foreseen and spares the selects of a branch-free store.
    if (dl <= kMaxTableBits) {
      *leaf++ = {v, dl, cl};
    } else {
      // The run's nodes where the first and second tables end, if it has them (only a run
      // reaching past the first table's width can): their codes are the first 13 or 23 bits.
      if (d <= kReach) {
        const int to13 = kMaxTableBits - d, to23 = kReach - d;
        *mark = {next + uint32_t(to13), kMaxTableBits, uint32_t(k >> (64 - kMaxTableBits))};
        mark += int(to13 >= 0);
        *mark = {next + uint32_t(to23), kReach, uint32_t(k >> (64 - kReach))};
        mark += int(to23 < a);
      }
      // (A leaf deeper than both is written where the next deep leaf goes and overwritten.)
      *deep = {v, dl, cl};
      deep += int(dl <= kReach);
    }
    next += uint32_t(a);
    k += step;
    return k == 0;
  };
  bool finished = false;
  // The bits from the next run on, in a buffer refilled from words loaded ahead (so the next
  // run waits on the shifts, not on a load at the bit position).
  uint64_t win = 0;
  int real = 0;
  const uint16_t* ahead = first;
  if (end - ahead < 4) return false;
  refillBelow64(win, real, ahead);
  {
    const int a = std::countl_zero(~win);  // the first bit is 1
    if (a > 32) return false;
    const uint32_t v = uint32_t((win << a) >> 47);
    win <<= a + 17;
    real -= a + 17;
    run(a, v, uint64_t(1) << (64 - a));
  }
  // Four words left to load leave four after the bits read as well, which are fewer; the
  // refill's copy is the one test of the words left.
  while (next <= kMaxInternal + 1 - 48 - 32 && end - ahead >= 4) {
    // Every run takes 17 bits or more, so fewer than 64 real bits wait at each refill.
    refillBelow64(win, real, ahead);       // at least 49 real bits
    const int a = std::countl_zero(~win);  // 64 for all ones: too long a run anyway
    if (a > 32 || depthOf(k) + a > 62) break;
    const uint32_t v = uint32_t((win << a) >> 47);
    win <<= a + 17;
    real -= a + 17;
    if (run(a, v, (k & (0 - k)) >> a)) {
      finished = true;
      break;
    }
    // The next run and leaf from the same bits when they end within the real ones (as they
    // mostly do): then the next refill waits on two counts, not on one each. (A run that fits
    // is at most 29 long, and the loop's head keeps the last 48 internal numbers from two.
    // Its bits are real ones, so near the words' end as well.)
    const int a2 = std::countl_zero(~win);
    if (a2 + 17 > real) continue;
    if (depthOf(k) + a2 > 62) break;
    const uint32_t v2 = uint32_t((win << a2) >> 47);
    win <<= a2 + 17;
    real -= a2 + 17;
    if (run(a2, v2, (k & (0 - k)) >> a2)) {
      finished = true;
      break;
    }
  }
  if (!finished) return false;
  const int64_t p = 16 * (ahead - first) - real;  // the tree's bits
  // A leaf deeper than the first table lies below a node at its end, which is marked; without
  // one the deepest leaf is among the first table's.
  int deepestLeaf = kMaxTableBits;
  if (mark == marks_.get()) {
    deepestLeaf = 0;
    for (const FillItem& l : std::span(leaves_.get(), leaf)) deepestLeaf = std::max(deepestLeaf, l.depth);
  }
  // Each table-wide node's deepest leaf, from the leaves below it (in the second table's
  // reach) and the level ends below them (whose leaves are deeper than the table reaches).
  for (const FillItem& m : std::span(marks_.get(), mark))
    if (m.depth == kMaxTableBits) deepest[m.code] = 0;
  for (const FillItem& l : std::span(deepLeaves_.get(), deep)) {
    uint8_t& e = deepest[l.code >> (l.depth - kMaxTableBits)];
    e = std::max(e, uint8_t(l.depth));
  }
  for (const FillItem& m : std::span(marks_.get(), mark))
    if (m.depth == kReach) deepest[m.code >> kSubTableBits] = uint8_t(kReach + 1);
  // The reader at bit p: the rest of its word, then whole words.
  const uint16_t* in = first + (p >> 4);
  uint64_t buf = 0;
  int cnt = 0;
  if ((p & 15) != 0) {
    buf = uint64_t(*in++) << (48 + (p & 15));
    cnt = 16 - int(p & 15);
  }
  if (end - in >= 4) refillFour(buf, cnt, in);
  r->buf = buf;
  r->cnt = cnt;
  r->in = in;
  leafCount_ = size_t(leaf - leaves_.get());
  deepLeafCount_ = size_t(deep - deepLeaves_.get());
  markCount_ = size_t(mark - marks_.get());
  *depth = std::min(deepestLeaf, kMaxTableBits);
  treeIn_ = first;
  treeEnd_ = end;
  linksPending_ = true;
  return true;
}

// The tree with its node links, as readTree describes it.
statusT NewFormatCodec::readLinkedTree(BitReader* r, uint32_t* root, int* depth) {
  // The reader's state in locals: the node stores would otherwise make the compiler write it
  // back after every node.
  uint64_t buf = r->buf;
  int cnt = r->cnt;
  const uint16_t* in = r->in;
  const uint16_t* const end = r->end;
  const uint16_t* const first = in;
  uint32_t next = 65536;
  // A node: false when the words end first (a leaf needs its 17 bits).
  auto readNode = [&](uint32_t* node, bool* internal) -> bool {
    if (cnt < 17) {
      while (cnt <= 48 && in < end) {
        buf |= uint64_t(*in++) << (48 - cnt);
        cnt += 16;
      }
      if (cnt < 1) return false;
    }
    *internal = false;
    if ((buf >> 63) == 0) {
      if (cnt < 17) return false;
      *node = uint32_t(buf >> 47);
      buf <<= 17;
      cnt -= 17;
      return true;
    }
    buf <<= 1;
    cnt -= 1;
    if (next > kMaxInternal) {
      *node = 0;
    } else {
      *node = next++;
      *internal = true;
    }
    return true;
  };
  auto done = [&](statusT st) {
    r->buf = buf;
    r->cnt = cnt;
    r->in = in;
    return st;
  };
  bool internal = false;
  *depth = 0;
  if (!readNode(root, &internal)) return done(kErrNotSupported);
  // Internal nodes still waiting for a subtree (the stack is not the path: a node leaves it
  // when its right subtree begins), with bit 31 set once the left one is read, their depth and
  // code bits. On the way the tables' raw material is kept: the leaves down to the second
  // level's reach and the internal nodes where each level ends, in pre-order.
  constexpr int kReach = kMaxTableBits + kSubTableBits;
  // Every list is kept in a local pointer: push_back would store each list's end back after
  // every node.
  FillItem* const stackBase = pending_.get();
  FillItem* stack = stackBase;  // one past the top
  FillItem* leaf = leaves_.get();    // down to the first table's reach
  FillItem* deep = deepLeaves_.get();  // below it, down to the second's
  FillItem* mark = marks_.get();
  uint32_t* const left = left_.data();
  uint32_t* const right = right_.data();
  auto keep = [&](statusT st) {
    leafCount_ = size_t(leaf - leaves_.get());
    deepLeafCount_ = size_t(deep - deepLeaves_.get());
    markCount_ = size_t(mark - marks_.get());
    return done(st);
  };
  // Without a stack first: in pre-order the node after an internal one is its left child, and
  // the node after a leaf ends the leaf's code plus one with its trailing zeros dropped (up as
  // many levels as there are zeros). The internal nodes on the way down are kept by depth, so a
  // child finds its parent there. Then no step waits on a stack entry written the step before.
  // Codes are held in 64 bits: a deeper tree, or one whose words end within four words of its
  // end (short or damaged blocks), is read again from its root the way below.
  bool byRuns = false;
  int deepestLeaf = 0;
  if (internal) {
    const uint64_t buf0 = buf;
    const int cnt0 = cnt;
    const uint16_t* const in0 = in;
    const uint32_t next0 = next;
    uint32_t anc[96];  // room for a run of 32 stored past depth 62
    anc[0] = *root;
    int d = 1;
    uint64_t c = 0;
    bool finished = false;
    // Whole runs at once: the bits are runs of 1s (internal nodes, each the left child of the
    // one before) each ended by a leaf (a 0 and its 16 bits), so one count of leading ones reads
    // a run and its leaf, and a step waits only on the bit position of the one before. A run's
    // left links and its nodes in `anc` are consecutive numbers, stored 8 at a time: entries
    // past the run belong to nodes still to come, written again before they are read (every
    // node's left child is the node after it). Runs longer than 32, trees deeper than 62 and
    // the last four words go node by node below; so do the last 48 internal numbers (where
    // damaged words may use them up). On the way each table-wide node notes its deepest leaf
    // (for the size of its second-level table), and the tree its deepest leaf.
    const int64_t total = end - first;
    uint8_t* const deepest = deepest_.get();
    int64_t p = 16 * (in - first) - cnt;
    // One run and its leaf; true once the tree is complete.
    auto run = [&](int a, uint32_t v) -> bool {
      ((c & 1u) ? right : left)[anc[d - 1]] = a > 0 ? next : v;
      storeCounting(left + next, next + 1);
      storeCounting(anc + d, next);
      for (int i = 8; i < a; i += 8) {
        storeCounting(left + next + uint32_t(i), next + uint32_t(i) + 1);
        storeCounting(anc + d + i, next + uint32_t(i));
      }
      left[a > 0 ? next + uint32_t(a) - 1 : 0u] = v;  // (entry 0 is a value's: never read)
      // The run's nodes where the first and second tables end, if it has them (only a run
      // reaching past the first table's width can).
      if (d + a > kMaxTableBits && d <= kReach) {
        const int to13 = kMaxTableBits - d, to23 = kReach - d;
        const bool has13 = to13 >= 0;
        const uint32_t c13 = uint32_t(c << (to13 & 63));
        *mark = {next + uint32_t(to13), kMaxTableBits, c13};
        mark += int(has13);
        deepest[has13 ? c13 : kNoPattern] = 0;
        *mark = {next + uint32_t(to23), kReach, uint32_t(c << (to23 & 63))};
        mark += int(to23 < a);
      }
      const int dl = d + a;
      const uint64_t cl = c << a;
      *leaf = {v, dl, uint32_t(cl)};
      leaf += int(dl <= kMaxTableBits);
      *deep = {v, dl, uint32_t(cl)};
      deep += int(dl > kMaxTableBits && dl <= kReach);
      const size_t below = dl > kMaxTableBits ? size_t(cl >> ((dl - kMaxTableBits) & 63)) : kNoPattern;
      deepest[below] = std::max(deepest[below], uint8_t(dl));
      deepestLeaf = std::max(deepestLeaf, dl);
      p += a + 17;
      next += uint32_t(a);
      const uint64_t up = cl + 1;
      const int t = std::countr_zero(up);
      d = dl - t;
      c = up >> t;
      return d == 0;
    };
    bool ok = true;
    while (ok && next <= kMaxInternal + 1 - 48 && (p >> 4) + 4 <= total) {
      const int skew = int(p & 15);
      const uint64_t win = wordsAt(first + (p >> 4)) << skew;  // at least 49 real bits
      const int a = std::countl_zero(~win | 1u);  // 63 for all ones: too long a run anyway
      if (a > 32 || d + a > 62) break;
      const uint32_t v = uint32_t((win << a) >> 47);
      // The next run and leaf from the same window when they end within its real bits (as
      // they mostly do): then the next step's load waits on two counts, not on one each.
      const uint64_t win2 = win << (a + 17);
      const int a2 = std::countl_zero(~win2 | 1u);
      const uint32_t v2 = uint32_t((win2 << a2) >> 47);
      const bool two = a2 + 17 <= 64 - skew - (a + 17);
      if (run(a, v)) {
        finished = true;
        break;
      }
      if (!two) continue;
      ok = next <= kMaxInternal + 1 - 48 && (p >> 4) + 4 <= total && a2 <= 32 && d + a2 <= 62;
      if (ok && run(a2, v2)) {
        finished = true;
        break;
      }
    }
    byRuns = finished;
    // The reader at bit p: the rest of its word, then whole words.
    in = first + (p >> 4);
    buf = 0;
    cnt = 0;
    if ((p & 15) != 0) {
      buf = uint64_t(*in++) << (48 + (p & 15));
      cnt = 16 - int(p & 15);
    }
    if (end - in >= 4) refillFour(buf, cnt, in);
    while (!finished && end - in >= 4) {
      refillFour(buf, cnt, in);
      const bool one = (buf >> 63) != 0;
      const bool childInternal = one && next <= kMaxInternal;
      const uint32_t child = childInternal ? next : one ? 0u : uint32_t(buf >> 47);
      const int used = one ? 1 : 17;
      buf <<= used;
      cnt -= used;
      next += uint32_t(childInternal);
      uint32_t* const side = (c & 1u) ? right : left;
      side[anc[d - 1]] = child;
      anc[d] = child;  // read only below an internal node
      *leaf = {child, d, uint32_t(c)};
      leaf += int(!childInternal && d <= kMaxTableBits);
      *deep = {child, d, uint32_t(c)};
      deep += int(!childInternal && d > kMaxTableBits && d <= kReach);
      *mark = {child, d, uint32_t(c)};
      mark += int(childInternal && (d == kMaxTableBits || d == kReach));
      const uint64_t up = c + 1;
      const int t = std::countr_zero(up);
      d = childInternal ? d + 1 : d - t;
      c = childInternal ? c << 1 : up >> t;
      if (d == 0) {
        finished = true;
        break;
      }
      if (d > 62) break;
    }
    if (finished) {
      stack = stackBase;
    } else {
      buf = buf0;
      cnt = cnt0;
      in = in0;
      next = next0;
      leaf = leaves_.get();
      deep = deepLeaves_.get();
      mark = marks_.get();
      *stack++ = {*root, 0, 0};
    }
  }
  // While four words are left, node by node without a branch on its kind (pre-order kinds
  // follow no pattern a predictor could learn): every list gets the node written one past its
  // end and moves on only when it keeps it.
  while (stack != stackBase && end - in >= 4) {
    refillFour(buf, cnt, in);
    const bool one = (buf >> 63) != 0;
    const bool childInternal = one && next <= kMaxInternal;
    const uint32_t child = childInternal ? next : one ? 0u : uint32_t(buf >> 47);
    const int used = one ? 1 : 17;
    buf <<= used;
    cnt -= used;
    next += uint32_t(childInternal);
    FillItem& top = stack[-1];
    const bool isRight = (top.node >> 31) != 0;
    const int d = top.depth + 1;
    const uint32_t code = (top.code << 1) | uint32_t(isRight);
    (isRight ? right : left)[top.node & 0x7fffffffu] = child;
    top.node |= 0x80000000u;
    stack -= int(isRight);
    *stack = {child, d, code};
    stack += int(childInternal);
    *leaf = {child, d, code};
    leaf += int(!childInternal && d <= kMaxTableBits);
    *deep = {child, d, code};
    deep += int(!childInternal && d > kMaxTableBits && d <= kReach);
    *mark = {child, d, code};
    mark += int(childInternal && (d == kMaxTableBits || d == kReach));
  }
  while (stack != stackBase) {
    uint32_t child = 0;
    bool childInternal = false;
    if (!readNode(&child, &childInternal)) return keep(kErrNotSupported);
    FillItem& top = stack[-1];
    const int d = top.depth + 1;
    uint32_t code = top.code << 1;
    if (!(top.node & 0x80000000u)) {
      left[top.node] = child;
      top.node |= 0x80000000u;
    } else {
      right[top.node & 0x7fffffffu] = child;
      code |= 1u;
      --stack;
    }
    if (childInternal) {
      *stack++ = {child, d, code};
      if (d == kMaxTableBits || d == kReach) *mark++ = {child, d, code};
    } else if (d <= kMaxTableBits) {
      *leaf++ = {child, d, code};
    } else if (d <= kReach) {
      *deep++ = {child, d, code};
    }
  }
  if (byRuns) {
    *depth = std::min(deepestLeaf, kMaxTableBits);
    return keep(0);
  }
  // Internal numbers follow the pre-order, so every child has a larger number than its parent:
  // one pass downward gives each subtree's height (capped, the tables look no deeper).
  uint8_t* h = height_.data();
  for (uint32_t node = next; node-- > 65536;) {
    const uint32_t a = left_[node], b = right_[node];
    h[node] = uint8_t(std::min(std::max(h[a], h[b]) + 1, 255));
  }
  for (const FillItem& m : std::span(marks_.get(), mark))
    if (m.depth == kMaxTableBits) deepest_[m.code] = uint8_t(std::min(kMaxTableBits + h[m.node], 255));
  *depth = *root < 65536 ? 0 : std::min(int(h[*root]), kMaxTableBits);
  return keep(0);
}

namespace {

// `count` table entries of one code. Most codes fill one to eight entries: stored directly,
// since a library fill's call costs more than the stores.
inline void fillEntries(uint8_t* lens, uint32_t* syms, size_t count, uint8_t len, uint32_t sym) {
  if (count > 8) {
    std::fill_n(lens, count, len);
    std::fill_n(syms, count, sym);
    return;
  }
  for (size_t c = 0; c < count; ++c) {
    lens[c] = len;
    syms[c] = sym;
  }
}

// The same where the codes come in ascending order and at least eight entries are left from
// `lens`: a code of up to eight entries takes one store of lengths and two of values, the
// entries past it being the next codes' (written again by them, or by the level ends after).
inline void fillAscending(uint8_t* lens, uint32_t* syms, size_t count, uint8_t len, uint32_t sym, bool room) {
  if (count > 8 || !room) {
    fillEntries(lens, syms, count, len, sym);
    return;
  }
  const uint64_t eight = 0x0101010101010101ull * len;
  std::memcpy(lens, &eight, 8);
  const __m128i v = _mm_set1_epi32(int(sym));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(syms), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(syms + 4), v);
}

}  // namespace

// The decoding tables. First level: for every pattern of the first tableBits_ bits, the bits
// of the one or two codes it starts with (tableLen_), how many (tableCount_) and their values
// (tableSym_: first value in the low, second in the high 16 bits). Two codes per
// look-up halve the work on quiet traces, whose codes are short. A pattern that starts a
// longer code has length 0; its tableSym_ is either a second-level table (bit 31, offset << 4,
// index bits) of the same kind for the next bits, or the internal node to walk on from.
// Filled from the leaves and level ends readTree kept, without walking the tree again.
QV_NEWFORMAT_BODY void NewFormatCodec::buildTableBody(int depth) {
  tableBits_ = std::clamp(depth, 1, kMaxTableBits);
  const int k = tableBits_;
  uint8_t* lens = tableLen_.data();
  uint32_t* syms = tableSym_.data();
  const FillItem* const leaves = leaves_.get();
  const FillItem* const leavesEnd = leaves + leafCount_;
  const FillItem* const marks = marks_.get();
  const FillItem* const marksEnd = marks + markCount_;
  int shortest = k;  // the shortest code's length, or k
  // (Every fill has its eight entries: the tables have eight to spare past the largest.)
  for (const FillItem& leaf : std::span(leaves, leavesEnd)) {  // none deeper than k
    shortest = std::min(shortest, leaf.depth);
    const size_t first = size_t(leaf.code) << (k - leaf.depth);
    const size_t count = size_t(1) << (k - leaf.depth);
    fillAscending(lens + first, syms + first, count, uint8_t(leaf.depth), leaf.node, true);
  }
  // Internal nodes at the first level's end exist only when k is kMaxTableBits.
  uint8_t* subLens = subLen_.data();
  uint32_t* subSyms = subSym_.data();
  size_t used = 0;
  for (const FillItem& m : std::span(marks, marksEnd)) {
    if (m.depth != k) continue;
    lens[m.code] = 0;
    syms[m.code] = m.node;
    const int bits = std::min(int(deepest_[m.code]) - kMaxTableBits, kSubTableBits);
    const size_t size = size_t(1) << bits;
    if (used + size > subLen_.size()) continue;  // the walk takes the rest
    syms[m.code] = 0x80000000u | uint32_t(used << 4) | uint32_t(bits);
    used += size;
  }
  if (used != 0) {
    // Second level: the leaves (and the level's own ends) below each pattern that has a table.
    auto subAt = [&](const FillItem& it, int* bits) -> uint32_t* {
      const uint32_t v = syms[it.code >> (it.depth - k)];
      if (!(v & 0x80000000u)) return nullptr;
      *bits = int(v & 15u);
      return subSyms + ((v & 0x7fffffffu) >> 4);
    };
    for (const FillItem& leaf : std::span(deepLeaves_.get(), deepLeafCount_)) {
      int bits = 0;
      uint32_t* base = subAt(leaf, &bits);
      const int rel = leaf.depth - k;
      if (!base || rel > bits) continue;
      const size_t first = size_t(leaf.code & ((1u << rel) - 1u)) << (bits - rel);
      const size_t count = size_t(1) << (bits - rel);
      const size_t at = size_t(base - subSyms) + first;
      fillAscending(subLens + at, subSyms + at, count, uint8_t(rel), leaf.node, at + 8 <= kSubTableSize);
    }
    for (const FillItem& m : std::span(marks, marksEnd)) {
      if (m.depth != k + kSubTableBits) continue;
      int bits = 0;
      uint32_t* base = subAt(m, &bits);
      if (!base || bits != kSubTableBits) continue;
      const size_t at = size_t(base - subSyms) + (m.code & ((1u << kSubTableBits) - 1u));
      subLens[at] = 0;
      subSyms[at] = m.node;
    }
  }
  // Pairs are read from the one-code lengths and values, kept apart while the table changes.
  // With no two codes short enough to share a pattern there are none to look for.
  const size_t size = size_t(1) << k;
  const size_t mask = size - 1;
  uint8_t* counts = tableCount_.data();
  std::fill_n(counts, size, uint8_t(1));
  pairs_ = 2 * shortest <= k;
  if (!pairs_) return;
  std::copy_n(tableLen_.begin(), size, tableOne_.begin());
  std::copy_n(tableSym_.begin(), size, tableOneSym_.begin());
  const uint8_t* one = tableOne_.data();
  const uint32_t* oneSym = tableOneSym_.data();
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

// A code longer than the first table, whose entry is `v`: a second look-up, then (rarely) a
// walk down the tree. Needs k + kSubTableBits real bits in the buffer for the look-up. Writes
// the value to *dst; false when the words end first.
bool NewFormatCodec::longCode(BitReader* r, uint32_t v, int16_t* dst) {
  const int k = tableBits_;
  uint32_t node = v;
  if (v & 0x80000000u) {
    const int bits = int(v & 15u);
    const size_t at = size_t((v & 0x7fffffffu) >> 4) + size_t((r->buf << k) >> (64 - bits));
    const int len = subLen_[at];
    if (len != 0) {
      *dst = int16_t(uint16_t(subSym_[at]));
      r->skip(k + len);
      return true;
    }
    node = subSym_[at];
    r->skip(k + bits);
  } else {
    r->skip(k);
  }
  if (linksPending_) linkTree();
  while (node >= 65536) {
    const int32_t b = r->take(1);
    if (b < 0) return false;
    node = b ? right_[node] : left_[node];
  }
  *dst = int16_t(uint16_t(node));
  return true;
}

namespace {

}  // namespace

QV_NEWFORMAT_BODY statusT NewFormatCodec::decodeValuesBody(BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out) {
  buildTable(depth);
  int64_t i = 0;
  if (const statusT st = decodeTwoWays(r, n, out, &i); st != 0) return st;
  const int k = tableBits_;
  const uint8_t* lens = tableLen_.data();
  const uint32_t* syms = tableSym_.data();
  const uint8_t* counts = tableCount_.data();
  const int shift = 64 - k;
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
    refillFour(buf, cnt, in);
    for (int s = 0; s < 3; ++s) {
      const size_t idx = size_t(buf >> shift);
      const unsigned e = lens[idx];
      if (e == 0) {
        r->buf = buf;
        r->cnt = cnt;
        r->in = in;
        if (!longCode(r, syms[idx], out + i)) return kErrNotSupported;
        ++i;
        buf = r->buf;
        cnt = r->cnt;
        in = r->in;
        break;  // the walk may have used the reserve
      }
      storePair(out + i, syms[idx]);
      i += counts[idx];
      buf <<= e;
      cnt -= int(e);
    }
  }
  r->buf = buf;
  r->cnt = cnt;
  r->in = in;
  // The last few values (at most four words or six values are left), one code at a time: a
  // code is taken only when it fits in the real bits left (the bits below them are zeros or
  // the next word's, so the look-up finds the one code the bits begin with), as a walk down
  // the tree bit by bit would; codes the tables do not end are walked.
  const uint8_t* oneLens = pairs_ ? tableOne_.data() : lens;
  const uint32_t* oneSyms = pairs_ ? tableOneSym_.data() : syms;
  while (i < n) {
    r->refill();
    const size_t idx = size_t(r->buf >> shift);
    int len = oneLens[idx];
    uint32_t v = oneSyms[idx];
    if (len == 0 && (v & 0x80000000u)) {
      const int bits = int(v & 15u);
      const size_t at = size_t((v & 0x7fffffffu) >> 4) + size_t((r->buf << k) >> (64 - bits));
      if (subLen_[at] != 0) {
        len = k + subLen_[at];
        v = subSym_[at];
      }
    }
    if (len != 0) {
      if (len > r->cnt) return kErrNotSupported;
      out[i++] = int16_t(uint16_t(v));
      r->skip(len);
      continue;
    }
    if (linksPending_) linkTree();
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

// One reader's state in the two-way loop.
struct NewFormatLane {
  uint64_t buf;
  int cnt;
  const uint16_t* in;
  int16_t* out;  // the next value's place
};

namespace {
using Lane = NewFormatLane;

constexpr int kTwoWayShift = 64 - kMaxTableBits;

// The words as bytes in the order of their bits (each word's high byte first) and eight zero
// bytes after them, so that the 64 bits from any byte are one load and a byte swap.
void copyStreamBytes(const uint16_t* words, size_t count, uint8_t* dst) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= count; i += 8) {
      __m128i x;
      std::memcpy(&x, words + i, 16);
      x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
      std::memcpy(dst + 2 * i, &x, 16);
    }
  }
  for (; i < count; ++i) {
    dst[2 * i] = uint8_t(words[i] >> 8);
    dst[2 * i + 1] = uint8_t(words[i]);
  }
  std::memset(dst + 2 * count, 0, 8);
}

// The same, 32 bytes a step, for processors whose vector kernels take their AVX2 paths (the
// copy is a share of a long block's decode that grows with it: a load and a store of each word).
__attribute__((target("avx2"))) void copyStreamBytesWide(const uint16_t* words, size_t count, uint8_t* dst) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 16 <= count; i += 16) {
      __m256i x;
      std::memcpy(&x, words + i, 32);
      x = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
      std::memcpy(dst + 2 * i, &x, 32);
    }
  }
  copyStreamBytes(words + i, count - i, dst + 2 * i);
}

// The 64 bits from byte `at` of copyStreamBytes' output, the first at the top.
inline uint64_t streamBitsAt(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// One look-up: false for a code longer than the table (nothing taken).
inline bool shortCode(Lane& l, const uint8_t* lens, const uint32_t* syms, const uint8_t* counts) {
  const size_t idx = size_t(l.buf >> kTwoWayShift);
  const unsigned e = lens[idx];
  if (e == 0) return false;
  storePair(l.out, syms[idx]);
  l.out += counts[idx];
  l.buf <<= e;
  l.cnt -= int(e);
  return true;
}

}  // namespace

// The lane after a code longer than the table, or one whose `out` is null when the words end
// first. (By value: a lane whose address escaped would live in memory in the loops.)
NewFormatLane NewFormatCodec::longCodeLane(NewFormatLane l, const uint16_t* end) {
  BitReader r{l.buf, l.cnt, l.in, end};
  const uint32_t v = tableSym_[size_t(l.buf >> kTwoWayShift)];
  if (!longCode(&r, v, l.out)) return {0, 0, nullptr, nullptr};
  return {r.buf, r.cnt, r.in, l.out + 1};
}

// Takes a long code into `l`; false (l unchanged) when the words end first.
inline bool NewFormatCodec::longCodeInto(NewFormatLane& l, const uint16_t* end) {
  const NewFormatLane next = longCodeLane(l, end);
  if (!next.out) return false;
  l = next;
  return true;
}

// Each value's code waits on the length of the one before, so one reader is bound by the
// latency of its look-ups. Further readers start at words spread over the codes (K - 1 of them,
// at the 1/K marks), not knowing whether a code begins there; each writes its values aside and
// notes where each of its first kTwoWaysMarks codes ends. Codes of a Huffman tree fall back into
// step within a few codes, so once the reader before, past that word, ends a code exactly where
// the next one ended one, both read the same codes from there on: the next reader's values from
// that point are the sequential ones, and the joined reader goes on from where that one
// stopped. Where two never meet (or the block is short) nothing from there on is used and one
// reader takes the rest. Either way `out` and the status come out as one reader gives them; on
// return *done values are written and `r` stands after them (*alone set when a probe away from
// the middle found its reader would not fall into step, so that the first one stopped early,
// having read alone, and two readers may still do).
// Only full-width first tables (deep trees, long codes: where one value per look-up is the
// rule) go this way.
template <int K, bool kPairs>
QV_NEWFORMAT_BODY statusT NewFormatCodec::decodeLanesBody(BitReader* r, int64_t n, int16_t* out, int64_t* done, bool* alone) {
  constexpr int64_t kMinWords = 2048;
  const uint16_t* const begin = r->in;
  const uint16_t* const end = r->end;
  const uint8_t* lens = tableLen_.data();
  const uint32_t* syms = tableSym_.data();
  const uint8_t* counts = tableCount_.data();
  const uint8_t* subLens = subLen_.data();
  const uint32_t* subSyms = subSym_.data();
  // Where each reader starts; start[K] is the end of the words.
  const uint16_t* start[K + 1];
  for (int j = 0; j < K; ++j) start[j] = begin + (end - begin) * j / K;
  start[K] = end;
  // Room for each further reader's values: twice its share, so a part of denser codes fits; a
  // reader that fills its room stops early, which only costs speed. Without room at all the
  // first reader reads alone, as before.
  const int64_t cap = std::min(n, 2 * (n / K) + kMinWords);
  try {
    if (aside_.size() < size_t(cap) * (K - 1)) aside_.resize(size_t(cap) * (K - 1));
    if (K >= 4 && streamBytes_.size() < 2 * size_t(end - begin) + 8) streamBytes_.resize(2 * size_t(end - begin) + 8);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  const uint16_t* const endStop = end - 4;
  // Where reader j's first codes end, as bit positions from start[j] times two; the second
  // value of a pair gets an odd mark below its pair's end, which no code end equals.
  uint64_t marks[K][kTwoWaysMarks + 8];  // a round may pass the limit by five
  int64_t marked[K] = {};
  Lane l[K];
  int16_t* base[K];
  int16_t* stop[K];  // the last place a round may start writing
  bool going[K];     // the reader has neither failed nor filled its room
  for (int j = 0; j < K; ++j) {
    base[j] = j == 0 ? out : aside_.data() + size_t(cap) * size_t(j - 1);
    stop[j] = base[j] + (j == 0 ? n : cap) - 6;
    l[j] = {0, 0, start[j], base[j]};
    going[j] = true;
  }
  l[0].buf = r->buf;
  l[0].cnt = r->cnt;
  auto bitsFrom = [&](const Lane& x, int j) { return 16 * (x.in - start[j]) - x.cnt; };
  // Up to three codes of reader j, one round; false when the first reader's words end first
  // (a further reader then stops: going[j] false).
  auto round = [&](int j) -> bool {
    refillFour(l[j].buf, l[j].cnt, l[j].in);
    for (int s = 0; s < 3; ++s)
      if (!shortCode(l[j], lens, syms, counts)) {
        if (longCodeInto(l[j], end)) return true;
        going[j] = false;
        return j != 0;
      }
    return true;
  };
  // Every reader, the further ones' first codes marked. The readers are copied to locals
  // here, each one's steps written out, so that their state stays in registers.
  {
    Lane m[K];
    bool go[K];
    for (int j = 0; j < K; ++j) {
      m[j] = l[j];
      go[j] = going[j];
    }
    bool failed = false;
    for (;;) {
      bool all = m[0].in < start[1] && m[0].out <= stop[0];
#pragma GCC unroll 8
      for (int j = 1; j < K; ++j)
        all = all && go[j] && m[j].in <= endStop && m[j].out <= stop[j] && m[j].out - base[j] < kTwoWaysMarks;
      if (!all) break;
#pragma GCC unroll 8
      for (int j = 1; j < K; ++j) {
        Lane& b = m[j];
        refillFour(b.buf, b.cnt, b.in);
        for (int s = 0; s < 3; ++s) {
          const int64_t before = b.out - base[j];
          if (!shortCode(b, lens, syms, counts) && !longCodeInto(b, end)) {
            go[j] = false;
            break;
          }
          const uint64_t at = 2 * uint64_t(16 * (b.in - start[j]) - b.cnt);
          marks[j][before] = at - 1;
          marks[j][b.out - base[j] - 1] = at;
          if (b.cnt < 26) break;  // a long code used the reserve
        }
      }
      // The first reader's round: up to three codes, a long one ending it.
      Lane& a = m[0];
      refillFour(a.buf, a.cnt, a.in);
      for (int s = 0; s < 3; ++s)
        if (!shortCode(a, lens, syms, counts)) {
          failed = !longCodeInto(a, end);
          break;
        }
      if (failed) break;
    }
    for (int j = 0; j < K; ++j) {
      l[j] = m[j];
      going[j] = go[j];
    }
    if (failed) return kErrNotSupported;
  }
  bool together = true;
  for (int j = 1; j < K; ++j) {
    marked[j] = std::min<int64_t>(l[j].out - base[j], kTwoWaysMarks);
    together = together && going[j];
  }
  // Some streams never fall back into step (codes repeating with a period, as in a flat
  // recording). A probe started some way before each further reader's word (its values thrown
  // away) tells early whether that reader's marks are met at all; if one is not, the first
  // reader goes on alone now instead of after its part. Only the speed depends on the probes,
  // never the values. Every probe's codes up to its reader's word are read side by side (each
  // step waits on one look-up of each probe, not on several in a row: the two beside the middle
  // one's cost it almost nothing, where read after it they took as long again); from there each
  // probe goes on in turn, as it would alone, the middle reader's first: where it finds no step,
  // two readers would not either.
  constexpr int kProbes = K - 1;
  int probeOf[kProbes];
  uint64_t pBuf[kProbes];
  int pCnt[kProbes];
  const uint16_t* pIn[kProbes];
  int pCodes[kProbes];
  int pState[kProbes];  // 0 reading, 1 at its reader's word, 2 failed first, 3 at a walked
                        // code
  int16_t thrown[2];
  for (int q = 0; q < kProbes; ++q) {
    const int j = q == 0 ? K / 2 : q < K / 2 ? q : q + 1;
    probeOf[q] = j;
    pBuf[q] = 0;
    pCnt[q] = 0;
    pIn[q] = start[j] - kProbeWords;  // far enough back to fall into step itself
    pCodes[q] = 0;
    pState[q] = !together || marked[j] == 0 ? 2 : 0;
  }
  auto upToWords = [&]() __attribute__((always_inline)) {
    for (bool any = true; any;) {
      any = false;
      bool walks = false;
#pragma GCC unroll 4
      for (int q = 0; q < kProbes; ++q) {
        if (pState[q] != 0) continue;
        any = true;
        if (pCodes[q] >= 8 * kTwoWaysMarks || pIn[q] > endStop) {
          pState[q] = 2;
          continue;
        }
        if (pCnt[q] < 32) refillFour(pBuf[q], pCnt[q], pIn[q]);
        // At least 32 real bits wait: enough for a second-level look-up.
        const size_t idx = size_t(pBuf[q] >> kTwoWayShift);
        unsigned e = lens[idx];
        if (e == 0) {
          const uint32_t v = syms[idx];
          if (v & 0x80000000u) {
            const size_t at = size_t((v & 0x7fffffffu) >> 4) + size_t((pBuf[q] << kMaxTableBits) >> (64 - int(v & 15u)));
            e = subLens[at] != 0 ? kMaxTableBits + subLens[at] : 0u;
          }
          if (e == 0) {
            pState[q] = 3;  // walked below, out of this loop
            walks = true;
            continue;
          }
        }
        pBuf[q] <<= e;
        pCnt[q] -= int(e);
        if (16 * (pIn[q] - start[probeOf[q]]) - pCnt[q] >= 0)
          pState[q] = 1;  // that code's end is looked for among the marks below
        else
          ++pCodes[q];
      }
      for (int q = 0; q < kProbes && walks; ++q) {
        if (pState[q] != 3) continue;
        any = true;
        const Lane after = longCodeLane({pBuf[q], pCnt[q], pIn[q], thrown}, end);
        if (!after.out) {
          pState[q] = 2;
          continue;
        }
        pBuf[q] = after.buf;
        pCnt[q] = after.cnt;
        pIn[q] = after.in;
        const bool reached = 16 * (pIn[q] - start[probeOf[q]]) - pCnt[q] >= 0;
        pState[q] = reached ? 1 : 0;
        pCodes[q] += int(!reached);
      }
    }
  };
  // Whether probe q meets its reader's marks.
  auto meets = [&](int q) {
    const int j = probeOf[q];
    if (marked[j] == 0) return true;
    if (pState[q] != 1) return false;
    Lane p{pBuf[q], pCnt[q], pIn[q], thrown};
    int64_t pm = 0;
    for (int codes = pCodes[q], taken = 1; taken || (codes < 8 * kTwoWaysMarks && p.in <= endStop && pm < marked[j]);
         ++codes, taken = 0) {
      if (!taken) {
        if (p.cnt < 32) refillFour(p.buf, p.cnt, p.in);
        p.out = thrown;
        if (!shortCode(p, lens, syms, counts) && !longCodeInto(p, end)) return false;
      }
      const int64_t pos = bitsFrom(p, j);
      if (pos < 0) continue;
      while (pm < marked[j] && marks[j][pm] < 2 * uint64_t(pos)) ++pm;
      if (pm < marked[j] && marks[j][pm] == 2 * uint64_t(pos)) return true;
    }
    return false;
  };
  if (together) upToWords();
  for (int q = 0; q < kProbes && together; ++q) {
    if (!meets(q)) {
      *alone = probeOf[q] != K / 2;
      r->buf = l[0].buf;
      r->cnt = l[0].cnt;
      r->in = l[0].in;
      *done = l[0].out - out;
      return 0;
    }
  }
  // Every reader on, in runs of rounds that cannot pass a limit (a round reads four words and
  // moves a reader by at most 52 bits and eight values), so the loop checks one count; a long code
  // ends the run. (The last reader's part ends with the words.) Four readers: in a run each
  // reader is its place alone, in bits from the first reader's first word (below it for the
  // bits that reader was given), and its next value's place; every round loads the 64 bits at
  // the place's byte afresh from a copy of the words in the order of their bits (one load and a
  // byte swap: a round waits on that load, where putting four words in order in a vector register
  // took half as long again), so no bit count or word pointer is carried from one round to the
  // next and the eight places stay in registers beside the tables. The readers' states are made again
  // from their places at the run's end. A reader that reaches its limit leaves the runs; the
  // others go on together without it (rather than each alone).
  // A code longer than the first table in a run, its entry `v`, with at least 23 real bits in
  // `b`: its length past the first table when the second table ends it (its value written at
  // dst, which moves on), or 0 for a code the tables do not end (nothing taken).
  auto secondTable = [&](uint64_t b, uint32_t v, int16_t*& dst) __attribute__((always_inline)) -> unsigned {
    if (!(v & 0x80000000u)) return 0;
    const size_t at = size_t((v & 0x7fffffffu) >> 4) + size_t((b << kMaxTableBits) >> (64 - int(v & 15u)));
    const unsigned len = subLens[at];
    if (len != 0) *dst++ = int16_t(uint16_t(subSyms[at]));
    return len;
  };
  // Without pairs the runs take each entry's value from a table of them alone: with half the
  // bytes of tableSym_, the lengths and values looked up stay in the first-level cache beside
  // the words and the output. (Made here, once the readers go on together: only long blocks
  // that get this far repay it.)
  if (K >= 4 && together && !kPairs) {
    uint16_t* shortValues = tableValue_.data();
    for (size_t idx = 0; idx < kNoPattern; ++idx) shortValues[idx] = uint16_t(syms[idx]);
  }
  if (K >= 4 && together) {
    if (wideBits_)
      copyStreamBytesWide(begin, size_t(end - begin), streamBytes_.data());
    else
      copyStreamBytes(begin, size_t(end - begin), streamBytes_.data());
  }
  const uint8_t* const stream = streamBytes_.data();
  const uint16_t* const shortValues = tableValue_.data();
  // The rounds' shift to a code's table index, held in a register: with BMI2 the shift then
  // takes its count from it and writes the index beside the bits (one instruction), where a
  // shift by a constant overwrites its operand and needs a copy of the bits first.
  int indexShift = kTwoWayShift;
  asm("" : "+r"(indexShift));
  while (K >= 4 && together) {
    int64_t rounds = INT64_MAX;
    int64_t pos[K];
    int16_t* o[K];
    unsigned live = 0;
    for (int j = 0; j < K; ++j) {
      const int64_t limit = (j + 1 < K ? start[j + 1] : endStop) - begin;
      pos[j] = 16 * (l[j].in - begin) - l[j].cnt;
      o[j] = l[j].out;
      // Round r starts at most 52 r bits on: its four words end at or before the limit (its
      // eight bytes at most one byte further, which the copy holds).
      const int64_t room = 16 * (limit - 4) - pos[j];
      const int64_t mine = std::min(room < 0 ? int64_t(0) : room / 52 + 1, (stop[j] - o[j]) / (kPairs ? 8 : 4));
      // (The copy begins at the first reader's first word: a place before it, in bits that
      // reader was given, stays out of the run. After the marking rounds none is there.)
      if (mine <= 0 || pos[j] < 0) continue;
      live |= 1u << j;
      rounds = std::min(rounds, mine);
    }
    if (live == 0) break;
    // Up to four codes of one reader from its place; true at a code the tables do not hold
    // (not taken). A code found in the second table ends the reader's round: at least 23 real
    // bits wait before the third code, enough for one second-level look-up, not for more; 18
    // wait before the fourth, enough for a first-table code alone (a longer one is left for the
    // next round).
    auto four = [&](int64_t& p, int16_t*& dst) __attribute__((always_inline)) {
      uint64_t b = streamBitsAt(stream + (p >> 3)) << (p & 7);  // at least 57 real bits
      // (One value an entry: the s-th value goes to dst[s], and dst moves once a round.)
      for (int s = 0; s < 4; ++s) {
        const size_t idx = size_t(b >> indexShift);
        const unsigned e = lens[idx];
        if (e == 0) {
          if constexpr (!kPairs) dst += s;
          if (s == 3) return false;
          const unsigned len = secondTable(b, syms[idx], dst);
          if (len == 0) return true;
          p += kMaxTableBits + len;
          return false;
        }
        if constexpr (kPairs) {
          storePair(dst, syms[idx]);
          dst += counts[idx];
        } else {
          dst[s] = int16_t(shortValues[idx]);
        }
        b <<= e;
        p += e;
      }
      if constexpr (!kPairs) dst += 4;
      return false;
    };
    unsigned longs = 0;
    if (live == (1u << K) - 1 && !kPairs) {
      // (A code the tables do not hold is rare: its branch is laid out of the way, and the
      // round's test is one of the count. With pairs the flag or-ed in each round lays the
      // loop out better.)
      for (; rounds > 0; --rounds) {
#pragma GCC unroll 8
        for (int j = 0; j < K; ++j)
          if (four(pos[j], o[j])) [[unlikely]]
            longs |= 1u << j;
        if (longs != 0) [[unlikely]]
          break;
      }
    } else if (live == (1u << K) - 1) {
      for (; rounds > 0 && longs == 0; --rounds) {
#pragma GCC unroll 8
        for (int j = 0; j < K; ++j) longs |= unsigned(four(pos[j], o[j])) << j;
      }
    } else {
      for (; rounds > 0 && longs == 0; --rounds) {
#pragma GCC unroll 8
        for (int j = 0; j < K; ++j)
          if ((live >> j) & 1u) longs |= unsigned(four(pos[j], o[j])) << j;
      }
    }
    // Each reader's state again: the four words at its place loaded (they lie before its
    // limit's four), at least 49 real bits, so a long code can be taken at once.
    for (int j = 0; j < K; ++j) {
      if (!((live >> j) & 1u)) continue;
      const uint16_t* at = begin + (pos[j] >> 4);
      l[j] = {wordsAt(at) << (pos[j] & 15), 64 - int(pos[j] & 15), at + 4, o[j]};
    }
    if ((longs & 1u) && !longCodeInto(l[0], end)) return kErrNotSupported;
    for (int j = 1; j < K; ++j)
      if (((longs >> j) & 1u) && !longCodeInto(l[j], end)) together = false, going[j] = false;
  }
  // Two readers keep their bit buffers from round to round: each round's words are then loaded
  // from an address known a round ahead, off the chain of look-ups, which two readers alone
  // cannot hide behind each other as four do. In runs of rounds that cannot pass a limit (a
  // round takes at most four words and six values a reader), so the loop checks one count; a
  // long code ends the run. (The last reader's part ends with the words.)
  while (K < 4 && together) {
    int64_t rounds = INT64_MAX;
    for (int j = 0; j < K; ++j) {
      const uint16_t* limit = j + 1 < K ? start[j + 1] : endStop;
      rounds = std::min({rounds, (limit - l[j].in) / 4, (stop[j] - l[j].out) / 6});
    }
    if (rounds <= 0) break;
    uint64_t buf[K];
    int cnt[K];
    const uint16_t* in[K];
    int16_t* o[K];
    for (int j = 0; j < K; ++j) {
      buf[j] = l[j].buf;
      cnt[j] = l[j].cnt;
      in[j] = l[j].in;
      o[j] = l[j].out;
    }
    // Up to three codes of one reader; true at a code the tables do not hold (not taken). A
    // code found in the second table ends the reader's round: at least 23 real bits wait
    // before the third code, enough for one second-level look-up, not for more.
    auto three = [&](uint64_t& b, int& c, int16_t*& dst) {
      for (int s = 0; s < 3; ++s) {
        const size_t idx = size_t(b >> kTwoWayShift);
        const unsigned e = lens[idx];
        if (e == 0) {
          const unsigned len = secondTable(b, syms[idx], dst);
          if (len == 0) return true;
          b <<= kMaxTableBits + len;
          c -= kMaxTableBits + int(len);
          return false;
        }
        if constexpr (kPairs) {
          storePair(dst, syms[idx]);
          dst += counts[idx];
        } else {
          *dst++ = int16_t(uint16_t(syms[idx]));
        }
        b <<= e;
        c -= int(e);
      }
      return false;
    };
    // After the first round every reader has taken a code or more, so fewer than 64 real bits
    // wait at each refill after it: those refills take the shorter form.
    unsigned longs = 0;
#pragma GCC unroll 8
    for (int j = 0; j < K; ++j) refillFour(buf[j], cnt[j], in[j]);
#pragma GCC unroll 8
    for (int j = 0; j < K; ++j) longs |= unsigned(three(buf[j], cnt[j], o[j])) << j;
    for (--rounds; rounds > 0 && longs == 0; --rounds) {
#pragma GCC unroll 8
      for (int j = 0; j < K; ++j) refillBelow64(buf[j], cnt[j], in[j]);
#pragma GCC unroll 8
      for (int j = 0; j < K; ++j) longs |= unsigned(three(buf[j], cnt[j], o[j])) << j;
    }
    for (int j = 0; j < K; ++j) l[j] = {buf[j], cnt[j], in[j], o[j]};
    // At least 23 real bits wait before each: enough for a second-level look-up.
    if ((longs & 1u) && !longCodeInto(l[0], end)) return kErrNotSupported;
    for (int j = 1; j < K; ++j)
      if (((longs >> j) & 1u) && !longCodeInto(l[j], end)) together = false, going[j] = false;
  }
  // Each further reader alone to the end of its part (the last one to the end of the words),
  // limits checked every round.
  for (int j = 1; j < K && together; ++j) {
    const uint16_t* limit = j + 1 < K ? start[j + 1] : endStop + 1;
    while (going[j] && l[j].in < limit && l[j].out <= stop[j] && l[j].in <= endStop) round(j);
    if (!going[j]) break;  // the ones after it are never reached
  }
  // The first reader alone to its part's end. Then the readers joined in order: the one so
  // far goes on code by code until it ends one where the next did, takes that one's values and
  // goes on from where it stopped.
  while (l[0].in < start[1] && l[0].out <= stop[0])
    if (!round(0)) return kErrNotSupported;
  Lane a = l[0];
  int64_t i = a.out - out;
  for (int j = 1; j < K && together; ++j) {
    int64_t m = 0;
    bool met = false;
    while (m < marked[j] && a.out - out <= n - 2 && a.in <= endStop) {
      if (a.cnt < 32) refillFour(a.buf, a.cnt, a.in);
      if (!shortCode(a, lens, syms, counts) && !longCodeInto(a, end)) return kErrNotSupported;
      const int64_t pos = bitsFrom(a, j);
      if (pos < 0) continue;
      const uint64_t at = 2 * uint64_t(pos);
      while (m < marked[j] && marks[j][m] < at) ++m;
      if (m < marked[j] && marks[j][m] == at) {
        met = true;
        break;
      }
    }
    i = a.out - out;
    if (!met) break;
    // Reader j's values after mark m are the next ones.
    const int64_t take = std::min(int64_t(l[j].out - base[j]) - (m + 1), n - i);
    std::copy_n(base[j] + m + 1, take, out + i);
    i += take;
    a = l[j];
    a.out = out + i;
    if (i >= n) break;
  }
  r->buf = a.buf;
  r->cnt = a.cnt;
  r->in = a.in;
  *done = i;
  return 0;
}

// Four readers on long blocks, two on shorter ones (each part at least kMinWords words). Where
// four do not fall into step (a part of a recording may repeat with a period) the rest goes to
// two readers, from where the first one stands.
statusT NewFormatCodec::decodeTwoWays(BitReader* r, int64_t n, int16_t* out, int64_t* done) {
  constexpr int64_t kMinWords = 2048;
  if (tableBits_ != kMaxTableBits) return 0;
  int64_t i = 0;
  bool alone = false;
  if (r->end - r->in >= 4 * kMinWords && n >= 4 * kMinWords) {
    // Tables whose codes are too long to share an entry hold one value an entry throughout.
    const statusT st = pairs_ ? decodeLanes<4, true>(r, n, out, &i, &alone)
                              : decodeLanes<4, false>(r, n, out, &i, &alone);
    *done = i;
    if (st != 0 || !alone) return st;
  }
  if (r->end - r->in < kMinWords || n - i < kMinWords) return 0;
  int64_t more = 0;
  alone = false;
  const statusT st = pairs_ ? decodeLanes<2, true>(r, n - i, out + i, &more, &alone)
                            : decodeLanes<2, false>(r, n - i, out + i, &more, &alone);
  *done = i + more;
  return st;
}

namespace {

// Whether the processor has BMI2 and LZCNT, and the vector kernels take their AVX2 paths (a
// test forcing the baseline lanes gets the baseline copies here too).
bool wideBitOps() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
    return lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  }();
  return has && qvkernel::useAvx2();
#else
  return false;
#endif
}

}  // namespace

bool NewFormatCodec::readLeaves(BitReader* r, int* depth) {
  return wideBits_ ? readLeavesWide(r, depth) : readLeavesBody(r, depth);
}

QV_NEWFORMAT_WIDE bool NewFormatCodec::readLeavesWide(BitReader* r, int* depth) { return readLeavesBody(r, depth); }

void NewFormatCodec::buildTable(int depth) { wideBits_ ? buildTableWide(depth) : buildTableBody(depth); }

QV_NEWFORMAT_WIDE void NewFormatCodec::buildTableWide(int depth) { buildTableBody(depth); }

statusT NewFormatCodec::decodeValues(BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out) {
  return wideBits_ ? decodeValuesWide(r, root, depth, n, out) : decodeValuesBody(r, root, depth, n, out);
}

QV_NEWFORMAT_WIDE statusT NewFormatCodec::decodeValuesWide(BitReader* r, uint32_t root, int depth, int64_t n,
                                                             int16_t* out) {
  return decodeValuesBody(r, root, depth, n, out);
}

template <int K, bool kPairs>
statusT NewFormatCodec::decodeLanes(BitReader* r, int64_t n, int16_t* out, int64_t* done, bool* alone) {
  return wideBits_ ? decodeLanesWide<K, kPairs>(r, n, out, done, alone)
                   : decodeLanesBody<K, kPairs>(r, n, out, done, alone);
}

template <int K, bool kPairs>
QV_NEWFORMAT_WIDE statusT NewFormatCodec::decodeLanesWide(BitReader* r, int64_t n, int16_t* out, int64_t* done,
                                                            bool* alone) {
  return decodeLanesBody<K, kPairs>(r, n, out, done, alone);
}

statusT NewFormatCodec::decode(const uint16_t* coded, int64_t codedByteLength, int64_t outByteLength, int16_t* out) {
  if (outByteLength < 1) return 0;
  if (!isValid()) return kErrNoMemory;
  wideBits_ = wideBitOps();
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

NewFormatCodec& threadDecodingState() {
  thread_local NewFormatCodec state;
  return state;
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

#undef QV_NEWFORMAT_BODY
#undef QV_NEWFORMAT_WIDE
