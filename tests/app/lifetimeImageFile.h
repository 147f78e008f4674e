#pragma once
// A photon-counting image as the scanner writes it, for the tests that open one in its window.

#include "analysis/FlimImage.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/analysis/flimTestData.h"
#include "tests/app/nativeImageWindow.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

inline constexpr int kLtW = 16, kLtH = 12;
// The scanner's TAC range and gain: 50 ns / (2 x 4096) per bin, 25 ns over the histogram.
inline constexpr float kLtTacRange = 50.0f;
inline constexpr int16_t kLtTacGain = 2;

// A signed 16-bit AOD-2P image of one frame: pixels left of column 8 decay with 2 ns, the others
// with 4 ns, 300 photons each from channel 200 on; pixel (3, 3) holds -5 (no photons).
inline BioImageWindow* openLifetimeImage(const QString& path)
{
    SeqImageOffline seq(1);
    EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, kLtW, kLtH, 1, 1, 1, nullptr, nullptr, 0), 0);
    seq.stored.cameraType = 16;
    seq.stored.cameraLittleEndian = true;
    std::memcpy(seq.stored.cameraBytes + 20, &kLtTacRange, 4);
    std::memcpy(seq.stored.cameraBytes + 56, &kLtTacGain, 2);
    const double bin = double(kLtTacRange) / (double(kLtTacGain) * 4096.0);
    std::mt19937 rng(39);
    std::vector<int> samples;
    std::vector<uint32_t> first;
    auto* px = static_cast<int16_t*>(seq.rawDataPtr(0, 0, 0));
    for (int y = 0; y < kLtH; ++y)
        for (int x = 0; x < kLtW; ++x) {
            first.push_back(uint32_t(samples.size()));
            if (x == 3 && y == 3) {
                px[y * kLtW + x] = -5;
                continue;
            }
            std::exponential_distribution<double> decay(1.0 / (x < 8 ? 2.0 : 4.0));
            px[y * kLtW + x] = 300;
            for (int k = 0; k < 300; ++k)
                samples.push_back(std::min(4094, 200 + int(decay(rng) / bin)));
        }
    FlimImage flim;
    flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
    EXPECT_EQ(lifetimeSectionOf(flim, &seq.lifetimeSection), 0);
    return openNativeImageInWindow(seq, path);
}

