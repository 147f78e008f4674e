#pragma once
// Consecutive indexes as doubles, in a loop the compiler can put on vector lanes: SSE2 converts
// 32-bit integers to doubles but not 64-bit ones, so a block's indexes are made from its first
// index plus a 32-bit count. Below 2^53 every index and that sum are exact, so each double is
// the index's own, as double(index) gives it; further out each index is converted by itself.

#include <algorithm>
#include <cstdint>

// f(j, double(first + j)) for j = 0 .. count - 1, in order.
template <class F>
inline void forIndexesAsDoubles(int64_t first, int64_t count, F&& f) {
  constexpr int64_t kExact = int64_t(1) << 53, kPiece = int64_t(1) << 30;
  if (count <= 0) return;
  if (first <= -kExact || first >= kExact - count) {
    for (int64_t j = 0; j < count; ++j) f(j, double(first + j));
    return;
  }
  for (int64_t j0 = 0; j0 < count; j0 += kPiece) {
    const double base = double(first + j0);
    const int32_t m = int32_t(std::min(kPiece, count - j0));
    for (int32_t j = 0; j < m; ++j) f(j0 + j, base + double(j));
  }
}
