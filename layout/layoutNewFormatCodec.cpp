#include "layout/layoutNewFormatCodec.h"

#include "ephys/data/NewFormatCodec.h"
#include "core/byteOrder.h"

#include <bit>
#include <cstring>
#include <new>

namespace layoutfmt {

namespace {
// Layout records are little-endian; the codec works on host-order 16-bit values.
constexpr bool kLittle = std::endian::native == std::endian::little;
}  // namespace

statusT encodeNewFormatBlock(const uint8_t* values, size_t byteLength, std::vector<uint16_t>* out) {
  if (!out) return 256;
  try {
    const size_t n = byteLength / 2;
    std::vector<int16_t> host(n);
    if (n) std::memcpy(host.data(), values, n * 2);
    if (!kLittle)
      for (auto& v : host) v = int16_t(swap16(uint16_t(v)));
    NewFormatCodec state;
    if (!state.isValid()) return -108;
    return ::encodeNewFormatBlock(&state, host.data(), int64_t(n * 2), out);
  } catch (const std::bad_alloc&) {
    return -108;
  }
}

statusT decodeNewFormatBlock(const uint16_t* coded, size_t codedByteLength, size_t outputByteLength,
                             uint8_t* output) {
  if (outputByteLength < 1) return 0;
  try {
    const size_t n = outputByteLength / 2;
    // Decode into a copy of the output, so values past a failure stay as they were.
    std::vector<int16_t> host(n);
    std::memcpy(host.data(), output, n * 2);
    if (!kLittle)
      for (auto& v : host) v = int16_t(swap16(uint16_t(v)));
    NewFormatCodec state;
    if (!state.isValid()) return -108;
    const statusT st = ::decodeNewFormatBlock(&state, coded, int64_t(codedByteLength / 2 * 2), int64_t(n * 2), host.data());
    if (!kLittle)
      for (auto& v : host) v = int16_t(swap16(uint16_t(v)));
    std::memcpy(output, host.data(), n * 2);
    return st;
  } catch (const std::bad_alloc&) {
    return -108;
  }
}

}  // namespace layoutfmt
