#pragma once
// The FRAP tests' sequence: 48 x 48 pixels of 100 outside a cell of 40 x 40 whose brightness
// decays with a bleach time constant of 20 s while a bleached Gaussian spot in its middle fills
// in as diffusion fills it (15 pixels^2/s, its depth falling as its width grows); 8
// frames 0.5 s apart, or (`f0`) the one pre-bleach frame. Written to a native file in `dir` and
// opened in its window as the program opens it.

#include "tests/app/nativeImageWindow.h"

#include <QTemporaryDir>

#include <cmath>

inline BioImageWindow* openFrapFixtureImage(QTemporaryDir& dir, const QString& name, bool f0, const char* dataId,
                                            int pixelType = 2)
{
    constexpr int kSide = 48;
    SeqImageOffline seq(1);
    const int64_t frames = f0 ? 1 : 8;
    EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), pixelType, kSide, kSide, 1, frames, 1,
                                [frames, f0](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t k = 0; k < frames; ++k) {
                                        auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                        const double t = 0.5 * double(k);
                                        for (int y = 0; y < kSide; ++y)
                                            for (int x = 0; x < kSide; ++x) {
                                                const double r2 = (x - 24) * (x - 24) + (y - 24) * (y - 24);
                                                const double w2 = 40 + 60 * t;   // 40 + 4 D t, D = 15
                                                const double depth = f0 ? 0 : 0.6 * 40 / w2 * std::exp(-r2 / w2);
                                                const bool cell = x >= 4 && x < 44 && y >= 4 && y < 44;
                                                d[y * kSide + x] =
                                                    uint16_t(100 + (cell ? 2000 * (1 - depth) * std::exp(-t / 20) : 0));
                                            }
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    seq.timeStamps.clear();
    for (int64_t k = 0; k < frames; ++k)
        seq.timeStamps.push_back(uint32_t(500 * k));
    seq.setDataID(dataId, false);
    return openNativeImageInWindow(seq, dir.filePath(name));
}
