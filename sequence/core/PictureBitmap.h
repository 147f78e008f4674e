#pragma once
// A picture's bitmap as the platform's picture decoder gives it, in its own colour depth: the
// samples of each pixel side by side (meshed) or one plane per sample, rows `bytesPerRow` apart
// (rows may be padded past the pixels they hold).

#include <cstdint>
#include <vector>

struct PictureBitmap {
    int width = 0, height = 0;       // pixels
    int bitsPerSample = 8;           // 8, 12, 14 or 16 in whole bytes or words; 32: floats
    int samplesPerPixel = 4;         // 1 grey, 2 grey with alpha, 3 RGB, 4 RGB with alpha
    bool alphaFirst = false;         // four samples with alpha before the colours
    bool planar = false;             // one plane per sample, each height x bytesPerRow bytes
    bool floatSamples = false;       // 32-bit samples are floats (else unsigned integers)
    int64_t bytesPerRow = 0;
    std::vector<uint8_t> data;

    // Bytes one sample takes in the data: 1 up to 8 bits, 2 up to 16, 4 up to 32; 0 otherwise.
    int sampleBytes() const { return bitsPerSample < 1 ? 0 : bitsPerSample <= 8 ? 1 : bitsPerSample <= 16 ? 2 : bitsPerSample <= 32 ? 4 : 0; }
    // Whether the sizes agree with each other and with the data.
    bool consistent() const
    {
        const int sb = sampleBytes();
        if (width < 1 || height < 1 || sb == 0 || samplesPerPixel < 1 || samplesPerPixel > 5 || bytesPerRow < 1)
            return false;
        const int64_t rowNeed = int64_t(width) * sb * (planar ? 1 : samplesPerPixel);
        const int64_t planes = planar ? samplesPerPixel : 1;
        return bytesPerRow >= rowNeed && bytesPerRow <= (int64_t(1) << 40) / height &&
               int64_t(data.size()) / planes / height >= bytesPerRow;
    }
};
