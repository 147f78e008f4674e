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

#include "qvStatus.h"

#include <cstdint>
#include <vector>

class NewFormatCodec {
 public:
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
  void siftDown(int64_t k, int64_t m);
  void putBit(unsigned bit, std::vector<uint16_t>* out);
  int readBit();

  std::vector<uint32_t> counts_;
  std::vector<int32_t> heap_;
  std::vector<int32_t> parent_;
  std::vector<uint32_t> left_, right_;
  std::vector<uint8_t> path_;
  // bit writer / reader
  uint16_t word_ = 0;
  int bits_ = 0;  // free (writer) or unread (reader) bits of word_
  int64_t wordsWritten_ = 0;
  const uint16_t* in_ = nullptr;
  const uint16_t* inEnd_ = nullptr;
  statusT error_ = 0;
};

// The free-function form of the codec.
statusT encodeNewFormatBlock(NewFormatCodec* state, const int16_t* values, int64_t byteLength,
                             std::vector<uint16_t>* out);
statusT decodeNewFormatBlock(NewFormatCodec* state, const uint16_t* coded, int64_t codedByteLength,
                             int64_t outByteLength, int16_t* out);
