#pragma once
// The static Huffman code over byte values that the lifetime section of native image files uses
// for its photon records and tables. A coded block is the code tree in pre-order (internal node:
// bit 1, then its left and right subtrees; leaf: bit 0 and the 8-bit value), then the code of
// every input byte (0 left, 1 right), bits filled into bytes from the most significant bit and
// the last byte padded with 0 bits. A block carries no length: the reader knows it.

#include "core/qvStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Codes `length` bytes. With `direct` the coded bytes go there (the caller makes room for at
// most length + 320 bytes, the worst a code of 256 values can need); without it they are
// appended to `out`. 0; 256 with neither output; -108 when `out` cannot grow. `written` (may be
// null) receives the number of coded bytes.
statusT encodeByteBlock(const uint8_t* data, size_t length, uint8_t* direct, std::vector<uint8_t>* out,
                        size_t* written = nullptr);

// Decodes exactly `outLength` bytes from `coded`. 0; 270 when the coded bytes end first (the
// output then holds what was decoded).
statusT decodeByteBlock(const uint8_t* coded, size_t codedLength, size_t outLength, uint8_t* out);
