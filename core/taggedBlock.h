// Tagged byte blocks, the buffers into which stored records are flattened
// field by field, and the median of a float array.
//
// A tagged block is a heapT<unsigned char>: a 4-byte tag (the record kind),
// a 4-byte payload length, the payload (native byte order, no padding), then
// spare capacity that is never stored or copied.
#pragma once

#include <cstdint>

#include "core/arrayT.h"

using taggedBlockT = heapT<unsigned char>;

// Prepares a block for its first append: `initialBytes` of storage (at least
// the 8 header bytes), the tag, a length of 0. 0 or -108.
int startTaggedBlock(taggedBlockT& block, uint32_t tag, int64_t initialBytes = 1024);

uint32_t taggedBlockTag(const taggedBlockT& block);
// Payload length; 0 for a block without a header.
int32_t taggedBlockLength(const taggedBlockT& block);

// Appends n bytes to the payload and adds n to the length. The block grows by
// at least 1024 bytes at a time. Nothing happens when n <= 0, when the block
// has no valid header, or when it cannot grow (the writer then sees the missing
// bytes in the length).
void appendToTaggedBlock(taggedBlockT& block, int64_t n, const void* bytes);

// Median of the elements (any stride): the middle value for an odd count, the
// mean of the two middle values for an even count, 0 for an empty array.
// NaN when an element is not finite or the work copy cannot be allocated.
double floatArrayMedian(const arrayT<float>& array);
