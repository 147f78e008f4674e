#pragma once
// A small sparse image for the sparse plot tests: `points` points, `channels` channels and
// `frames` frames, element (frame i, channel c, point k) holding elementOf(i, c, k) in the
// pixel type (made positive for the unsigned types, +0.25 for floats).
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>

namespace sparsefix {

// A sparse image of `points` points, `channels` channels and `frames` frames; element
// (frame i, channel c, point k) holds elementOf(i, c, k) in the pixel type.
inline double elementOf(int64_t i, int64_t c, int64_t k) { return double(i * 20 + c * 7 + k) - 50.0; }

struct SparseImage : SeqImageOffline {
  SparseImage(int pixelType, int points, int channels, int frames, bool sparse = true) : SeqImageOffline(1) {
    EXPECT_EQ(setupNewImage(vec2<int>(1, 1), pixelType, points, 1, channels, frames, 1,
                            [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
              0);
    if (sparse) {
      for (int k = 0; k < points; ++k) sparsePixels.insert(sparsePixels.end(), {uint16_t(k), 0, 0});
      stored.sparsePixN = uint32_t(points);
    }
    const size_t bytes = pixelTypeBytes(pixelType);
    for (int64_t i = 0; i < frames; ++i)
      for (int64_t c = 0; c < channels; ++c) {
        auto* plane = static_cast<uint8_t*>(rawDataPtr(i, c, 0));
        for (int64_t k = 0; k < points; ++k) put(plane + k * bytes, pixelType, elementOf(i, c, k));
      }
  }
  static void put(uint8_t* p, int type, double v) {
    switch (type) {
      case 1: p[0] = uint8_t(std::fabs(v)); break;
      case 7: p[0] = uint8_t(int8_t(v)); break;
      case 3: { int16_t x = int16_t(v); std::memcpy(p, &x, 2); break; }
      case 6: { float x = float(v) + 0.25f; std::memcpy(p, &x, 4); break; }
      default: { uint16_t x = uint16_t(std::fabs(v)); std::memcpy(p, &x, 2); break; }
    }
  }
  static double expected(int type, double v) {
    switch (type) {
      case 3: case 7: return v;
      case 6: return v + 0.25;
      default: return std::fabs(v);
    }
  }
};

// A float sparse image of `points` points whose frames lie 1 ms apart (the correlation kernels'
// time step), each element settable.
struct KernelSparseImage : SparseImage {
  KernelSparseImage(int points, int channels, int frames) : SparseImage(6, points, channels, frames) {
    lapseIntervalSet = true;
    lapseInterval = 1;
    timeUnitMs = 1.0;
  }
  void set(int64_t frame, int64_t channel, int64_t point, float v) {
    std::memcpy(static_cast<uint8_t*>(rawDataPtr(frame, channel, 0)) + 4 * point, &v, 4);
  }
};

// Writes a kernel text file into `dir`; its path.
inline QString writeKernelText(const QString& dir, const QString& name, const QByteArray& text) {
  const QString path = dir + "/" + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  return path;
}

}  // namespace sparsefix

using sparsefix::elementOf;
using sparsefix::KernelSparseImage;
using sparsefix::SparseImage;
using sparsefix::writeKernelText;
