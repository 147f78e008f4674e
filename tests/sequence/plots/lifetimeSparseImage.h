#pragma once
// A sparse image with photon data for the lifetime tests of the sparse plot and its window.
#include "tests/analysis/flimTestData.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "tests/sequence/plots/sparseImageFixture.h"

#include <cmath>
#include <memory>
#include <vector>

namespace sparsefix {

// The lifetime a point's photons decay with: per point, channel and block of two frames.
inline double sparseTau(int64_t k, int64_t c, int64_t block) { return 1.0 + 0.5 * double(k) + double(c) + 0.25 * double(block); }

// A 16-bit sparse image of 2 points, 2 channels and 4 frames whose stored values count the
// photons of each (frame, channel, point); the photons of a block of two frames follow an
// exponential decay of sparseTau from channel 300, alternately given to the two frames.
struct LifetimeSparseImage : SparseImage {
  std::shared_ptr<FlimImage> photonData = std::make_shared<FlimImage>();
  LifetimeSparseImage() : SparseImage(2, 2, 2, 4) {
    std::vector<std::vector<int>> perElement(16);
    for (int64_t block = 0; block < 2; ++block)
      for (int64_t c = 0; c < 2; ++c)
        for (int64_t k = 0; k < 2; ++k) {
          int given = 0;
          for (int ch = 300; ch < 4095; ++ch) {
            const int n = int(std::lround(200 * std::exp(-double(ch - 300) * kFlimDefaultBinWidthNs / sparseTau(k, c, block))));
            for (int p = 0; p < n; ++p, ++given) {
              const int64_t f = 2 * block + given % 2;
              perElement[size_t(f * 4 + c * 2 + k)].push_back(ch);
            }
          }
        }
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (size_t e = 0; e < perElement.size(); ++e) {
      first.push_back(uint32_t(all.size()));
      all.insert(all.end(), perElement[e].begin(), perElement[e].end());
      const int64_t f = int64_t(e) / 4, c = int64_t(e) / 2 % 2, k = int64_t(e) % 2;
      static_cast<uint16_t*>(rawDataPtr(f, c, 0))[k] = uint16_t(perElement[e].size());
    }
    photonData->setPhotons({flimPackSamples(all)}, {}, first, 1);
    flim = photonData;
    dataLoaded = true;
  }
};

}  // namespace sparsefix

using sparsefix::LifetimeSparseImage;
using sparsefix::sparseTau;
