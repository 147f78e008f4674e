#pragma once
// LZW strips of TIFF files (compression 5): codes packed from the most significant bit, 9 to
// 12 bits wide, the width growing one code early (at 511, 1023 and 2047 entries), Clear 256
// and End 257. Clear codes in a row clear the table once.

#include <cstddef>
#include <cstdint>

namespace tifflzw {

// Decodes one strip into out[0, outSize). What the strip does not give reads as 0: a strip
// that ends early, or one that is damaged (no leading Clear, a code not yet defined, a string
// that would run past the output) keeps what decoded before the fault. A long strip is cut at
// its Clear codes, after which the table starts afresh, and the pieces are decoded on every
// processor at once; `parallel` false decodes them one after the other (the same bytes).
void decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool parallel = true);

} // namespace tifflzw
