#pragma once
// Shared pieces of the layout model tests: a preference delegate, a fixed clock, a temporary
// folder, a recording view, and little-endian readers for checking stored bytes.

#include "layout/LayoutController.h"
#include "core/keyValueCoding.h"
#include "layout/layoutServices.h"
#include "platform/dispatch/qvDispatch.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace layouttest {

inline int32_t i32(const QByteArray& b, qsizetype at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return int32_t(v);
}

inline float f32(const QByteArray& b, qsizetype at) {
  const uint32_t v = uint32_t(i32(b, at));
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

inline int64_t i64(const QByteArray& b, qsizetype at) {
  return int64_t(uint32_t(i32(b, at))) | (int64_t(uint32_t(i32(b, at + 4))) << 32);
}

inline double f64(const QByteArray& b, qsizetype at) {
  const int64_t v = i64(b, at);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// A view that records what the model asks of it.
class RecordingView : public LayoutViewHooks {
 public:
  rectT<double> frame_{0, 0, 566, 813};
  bool inWindow = true;
  bool general = false;
  int adjustCount = 0;
  QString magnification;
  std::vector<QUrl> pdfs;
  std::vector<QUrl> handedOver;
  vec2<double> frameOrigin{-1, -1};
  rectT<double> window{10, 20, 600, 700};

  rectT<double> frame() const override;
  void setFrameOrigin(const vec2<double>& o) override { frameOrigin = o; }
  bool isInWindow() const override { return inWindow; }
  void adjustFrameSize() override { ++adjustCount; }
  void setMagnificationText(const QString& t) override { magnification = t; }
  bool keepsFileWhenEmpty() const override { return !general; }
  bool isGeneralLayout() const override { return general; }
  statusT exportPDF(const QUrl& url) override;
  void openSavedLabNotebook(const QUrl& url) override { handedOver.push_back(url); }
  rectT<double> windowFrame() const override { return window; }
  void setWindowFrame(const rectT<double>& f) override { window = f; }
};

// Preferences in a delegate of their own and a clock that stands still at kNow.
class LayoutTest : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1800000000;

  void SetUp() override;
  void TearDown() override;

  QString path(const QString& name) const { return dir.filePath(name); }
  QUrl url(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

  int64_t now = kNow;
  QVAppController delegate;
  QTemporaryDir dir;
  QByteArray savedTmp;
};

}  // namespace layouttest
