#pragma once
// The first channel of each of the 12 frames of the real ImageJ hyperstack sample (channels vary
// fastest in an ImageJ hyperstack), 32 x 32 unsigned 8-bit pixels each.

#include "core/fileT.h"
#include "image/formats/Tiff.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/support/testPaths.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<std::vector<uint8_t>> ijHyperstackFirstChannel()
{
    const QString path = QDir(QV_SAMPLES_DIR).filePath("tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif");
    Tiff tiff;
    EXPECT_EQ(tiff.openFile(fileT(QUrl::fromLocalFile(path))), 0);
    std::vector<std::vector<uint8_t>> planes(12, std::vector<uint8_t>(32 * 32));
    for (int f = 0; f < 12; ++f) {
        for (int64_t k = tiff.highestIFD + 1; k <= f * 6; ++k)
            EXPECT_EQ(tiff.seekIFD(k), 0);
        EXPECT_EQ(tiff.readStrips(f * 6, planes[size_t(f)].data(), nullptr, nullptr, planes[size_t(f)].size()), 0);
    }
    return planes;
}

// `image` made a 32 x 32 unsigned 8-bit sequence of the planes, one frame each.
inline void fillFromPlanes(SeqImageOnDisk& image, const std::vector<std::vector<uint8_t>>& planes)
{
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 1, 32, 32, 1, int64_t(planes.size()), 1,
                                  [&](SeqImageOnDisk* im) -> statusT {
                                      for (size_t f = 0; f < planes.size(); ++f)
                                          std::memcpy(im->rawDataPtr(int64_t(f), 0, 0), planes[f].data(), 32 * 32);
                                      return 0;
                                  },
                                  nullptr, 0),
              0);
}
