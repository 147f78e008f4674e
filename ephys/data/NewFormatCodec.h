#pragma once
// The "newformat" block codec: lossless static Huffman coding of one block of 16-bit values
// into 16-bit words, the code tree first. Words are filled from bit 15 downward. The tree is
// written in pre-order: an internal node is the bit 1, its left subtree, then its right subtree;
// a leaf is the bit 0 and its 16-bit value (most significant bit first). A value's code is the
// path from the root (0 left, 1 right). No count and no end marker are stored: the caller knows
// the number of values and stores the word count itself. The last word is padded with zeros.
//
// The encoder's tie rules are fixed (see the .cpp) so that identical input gives identical
// words. A state serves one block at a time and may be reused.
//
// Speed: the encoder gives each node its code in passes over the merges, and writes through a
// 64-bit bit buffer without branches on the bit count; the decoder looks codes up in a table of
// the first bits (up to 13), then in a second table of up to 10 more bits, and walks the tree
// only for longer codes; on long blocks further readers decode from words spread over the
// codes at the same time (three from the quarter words, or one from the middle word on shorter
// blocks), each one's values used from the first code end it shares with the reader before it
// (see decodeLanes).
// Damaged words end in 270, never outside the given buffers.

#include "core/qvStatus.h"

#include <cstdint>
#include <memory>
#include <vector>

class NewFormatCodec {
 public:
  // A node met while reading the tree: its number, depth and code bits (the path so far).
  struct FillItem {
    uint32_t node;
    int depth;
    uint32_t code;
  };
  static constexpr uint32_t kNodes = 131072;
  static constexpr uint32_t kMaxInternal = 131071;

  NewFormatCodec();
  ~NewFormatCodec();
  NewFormatCodec(const NewFormatCodec&) = delete;
  NewFormatCodec& operator=(const NewFormatCodec&) = delete;

  // True when the tables could be had.
  bool isValid() const { return !left_.empty(); }

  // Codes `byteLength` / 2 values (an odd last byte is ignored) and appends the words to `out`.
  // wordsWritten() then tells how many. 0; -108 when the output cannot grow; 256 without output.
  statusT encode(const int16_t* values, int64_t byteLength, std::vector<uint16_t>* out);
  // Reads the tree and `outByteLength` / 2 values from `codedByteLength` / 2 words. 0, or 270
  // when the words end before the tree or the values are complete (values written so far stay,
  // the rest of `out` is untouched).
  statusT decode(const uint16_t* coded, int64_t codedByteLength, int64_t outByteLength, int16_t* out);

  int64_t wordsWritten() const { return wordsWritten_; }

 private:
  int codesByPasses(uint32_t root);
  void linkParents(uint32_t root);
  void siftDown(int64_t k, int64_t m);
  uint32_t buildTree(const int16_t* values, int64_t n);
  statusT readTree(struct BitReader* r, uint32_t* root, int* depth);
  bool readLeaves(struct BitReader* r, int* depth);
  bool readLeavesBody(struct BitReader* r, int* depth);
  bool readLeavesWide(struct BitReader* r, int* depth);
  statusT readLinkedTree(struct BitReader* r, uint32_t* root, int* depth);
  void linkTree();
  void buildTable(int depth);
  void buildTableBody(int depth);
  void buildTableWide(int depth);
  statusT decodeValues(struct BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out);
  statusT decodeValuesBody(struct BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out);
  statusT decodeValuesWide(struct BitReader* r, uint32_t root, int depth, int64_t n, int16_t* out);
  statusT decodeTwoWays(struct BitReader* r, int64_t n, int16_t* out, int64_t* done);
  template <int K, bool kPairs>
  statusT decodeLanes(struct BitReader* r, int64_t n, int16_t* out, int64_t* done, bool* alone);
  template <int K, bool kPairs>
  statusT decodeLanesBody(struct BitReader* r, int64_t n, int16_t* out, int64_t* done, bool* alone);
  template <int K, bool kPairs>
  statusT decodeLanesWide(struct BitReader* r, int64_t n, int16_t* out, int64_t* done, bool* alone);
  bool longCode(struct BitReader* r, uint32_t v, int16_t* dst);
  struct NewFormatLane longCodeLane(struct NewFormatLane l, const uint16_t* end);
  bool longCodeInto(struct NewFormatLane& l, const uint16_t* end);
  static constexpr int64_t kTwoWaysMarks = 512;
  static constexpr int64_t kProbeWords = 512;

  std::vector<uint32_t> counts_;
  struct HeapItem {
    uint32_t count = 0;
    int32_t node = 0;
  };
  std::vector<HeapItem> heap_;
  std::vector<int32_t> parent_;
  std::vector<uint32_t> left_, right_;
  std::vector<uint8_t> path_;
  // Encoder: code bits << 6 | length, per value (lengths up to 58 bits; longer trees take the
  // parent links).
  std::vector<uint64_t> codes_;
  // Decoder: for every pattern of the first tableBits_ bits, the bits of the one or two codes
  // it starts with and their values (see buildTable).
  std::vector<uint8_t> tableLen_;
  std::vector<uint32_t> tableSym_;
  std::vector<uint8_t> tableCount_;
  std::vector<uint8_t> tableOne_;
  std::vector<uint32_t> tableOneSym_;
  std::vector<uint16_t> tableValue_;  // without pairs, for long blocks: tableSym_'s low halves
  std::vector<uint8_t> subLen_;
  std::vector<uint32_t> subSym_;
  // Encoder: the values met in ascending order, the internal nodes made, the tree walk.
  std::vector<uint32_t> present_;
  uint32_t presentCount_ = 0;
  uint32_t internal_ = 0;
  // Encoder: whether counts_ holds only the values present_ lists (so only those are cleared);
  // per node its code (bits at the top, length in the low 6 bits), the leaves before it in
  // pre-order and the leaves below it << 8 | its height (capped at 255); the values in
  // pre-order.
  bool countsListed_ = false;
  struct EncodeNode {
    uint64_t code = 0;
    uint32_t rank = 0;
    uint32_t below = 0;
  };
  std::vector<EncodeNode> encodeNodes_;
  std::vector<uint32_t> order_;
  // Beside codes_, which for trees up to 56 levels holds the code bits at the top instead.
  std::vector<uint8_t> codeLengths_;
  struct EncodeItem {
    uint64_t nodeDepth = 0;  // node | depth << 32, stored and read as one word
    uint64_t code = 0;
  };
  std::vector<EncodeItem> encodeStack_;
  // Height of each node's subtree (capped at 255; 0 for every value), and scratch kept
  // between blocks.
  std::vector<uint8_t> height_;
  std::unique_ptr<FillItem[]> pending_;
  // What readTree keeps for the tables: leaves down to 13 bits and from there to 23 bits,
  // internal nodes at 13 and 23.
  std::unique_ptr<FillItem[]> leaves_, deepLeaves_;
  std::unique_ptr<FillItem[]> marks_;
  size_t leafCount_ = 0, deepLeafCount_ = 0, markCount_ = 0;
  // The deepest leaf below each internal node at the first table's end, by its code (one
  // entry past them for nodes elsewhere).
  std::unique_ptr<uint8_t[]> deepest_;
  // A tree read for its leaves alone has no node links yet: they are read from the tree's
  // first word (kept here for the block being decoded) when a code first needs the walk.
  bool linksPending_ = false;
  const uint16_t* treeIn_ = nullptr;
  const uint16_t* treeEnd_ = nullptr;
  // Values of the further readers (see decodeLanes), kept between blocks.
  std::vector<int16_t> aside_;
  // The four readers' words as bytes in the order of their bits, kept between blocks.
  std::vector<uint8_t> streamBytes_;
  int tableBits_ = 0;
  bool pairs_ = true;  // some first-table entries may hold two values
  // The decode takes the decoding steps' copies built for BMI2 and LZCNT (see the .cpp).
  bool wideBits_ = false;
  int64_t wordsWritten_ = 0;
};

// One state per thread for readers that decode block after block: its tables take megabytes to
// set up, more than decoding a block of a few thousand values costs, and every decode builds the
// tree and tables it uses from the words alone.
NewFormatCodec& threadDecodingState();

// The free-function form of the codec.
statusT encodeNewFormatBlock(NewFormatCodec* state, const int16_t* values, int64_t byteLength,
                             std::vector<uint16_t>* out);
statusT decodeNewFormatBlock(NewFormatCodec* state, const uint16_t* coded, int64_t codedByteLength,
                             int64_t outByteLength, int16_t* out);
