#pragma once
// The "newformat" block codec as layout records use it: on byte blocks whose 16-bit values and
// coded words are little-endian, whatever the machine (pictures and old file wrappers inside
// records). The codec itself is the experiment-data library's (NewFormatCodec); each call uses
// a fresh codec state, made and discarded within the call.

#include "core/qvStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace layoutfmt {

// Codes byteLength / 2 little-endian 16-bit values (an odd last byte is ignored) and appends
// the words to `out`. 0; -108 when the output cannot grow; 256 without output.
statusT encodeNewFormatBlock(const uint8_t* values, size_t byteLength, std::vector<uint16_t>* out);

// Decodes outputByteLength / 2 values from codedByteLength / 2 words into `output`
// (little-endian 16-bit values). 0, or 270 when the words end before the tree or the values
// are complete (values decoded so far stay; the rest of the output is untouched).
statusT decodeNewFormatBlock(const uint16_t* coded, size_t codedByteLength, size_t outputByteLength,
                             uint8_t* output);

}  // namespace layoutfmt
