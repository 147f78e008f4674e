#pragma once
// iir::Filter's section loop as it was before its state moved into registers (state kept in
// memory, one section after the other), kept to compare the new loop with, bit for bit.

#include "core/iirFilter.h"

#include <cstdint>
#include <vector>

class FormerIirFilter {
 public:
  explicit FormerIirFilter(std::vector<iir::Biquad> sections)
      : sections_(std::move(sections)), w1_(sections_.size(), 0.0), w2_(sections_.size(), 0.0) {}
  void process(float* x, int64_t n) {
    const size_t ns = sections_.size();
    for (int64_t i = 0; i < n; ++i) {
      double v = x[i];
      for (size_t s = 0; s < ns; ++s) {
        const iir::Biquad& q = sections_[s];
        const double w = v - q.a1 * w1_[s] - q.a2 * w2_[s];
        v = q.b0 * w + q.b1 * w1_[s] + q.b2 * w2_[s];
        w2_[s] = w1_[s];
        w1_[s] = w;
      }
      x[i] = float(v);
    }
  }

 private:
  std::vector<iir::Biquad> sections_;
  std::vector<double> w1_, w2_;
};
