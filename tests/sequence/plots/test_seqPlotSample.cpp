// A real sequence end to end: channel 0 of the 12-frame ImageJ hyperstack (32 x 32, 6 channels)
// read by the program's TIFF reader, ROI means computed, plotted raw and through a filter, and
// the text export read back by numpy.genfromtxt and compared with the ROI means that tifffile
// and scipy compute from the same file.

#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"
#include "image/formats/Tiff.h"
#include "core/fileT.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <vector>

namespace {

constexpr int kSide = 32, kChannels = 6, kFrames = 12;

// The first channel of every frame into a new 16-bit sequence.
statusT loadHyperstack(SeqImageOffline& img) {
  Tiff tiff;
  const QString path = QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif";
  if (statusT st = tiff.openFile(fileT(QUrl::fromLocalFile(path)))) return st;
  std::vector<std::vector<uint8_t>> planes(kFrames, std::vector<uint8_t>(kSide * kSide));
  for (int f = 0; f < kFrames; ++f) {
    const int page = f * kChannels;  // channels vary fastest in an ImageJ hyperstack
    for (int64_t k = tiff.highestIFD + 1; k <= page; ++k)
      if (statusT st = tiff.seekIFD(k)) return st;
    if (statusT st = tiff.readStrips(page, planes[size_t(f)].data(), nullptr, nullptr, planes[size_t(f)].size())) return st;
  }
  return img.setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, kFrames, 1,
                           [&](SeqImageOnDisk* im) -> statusT {
                             for (int64_t f = 0; f < im->frameCount; ++f) {
                               auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                               for (int i = 0; i < kSide * kSide; ++i) p[i] = planes[size_t(f)][size_t(i)];
                             }
                             return 0;
                           },
                           nullptr, 0);
}

}  // namespace

TEST(SeqPlotSample, hyperstackCoursesExportAndReadBack) {
  QV_REQUIRE_PYTHON_MODULES("numpy,scipy,tifffile");
  SeqImageOffline img(1);
  ASSERT_EQ(loadHyperstack(img), 0);
  const int rois[3][4] = {{0, 0, 8, 8}, {10, 4, 12, 6}, {20, 20, 10, 12}};  // x, y, width, height
  for (const auto& r : rois) img.roiList.add(Roi(rectT<double>(r[0], r[1], r[2], r[3])));
  img.lapseIntervalSet = true;
  img.lapseInterval = 250;
  img.timeUnitMs = 1;
  img.dataLoaded = true;
  installTimeCourseComputation();
  ASSERT_EQ(img.calcRoiTimeCourses(), 0);
  SeqImage::hooks() = SeqImage::Hooks();
  SeqPlot plot(&img, 0);
  ASSERT_EQ(plot.pointCount(), kFrames);
  ASSERT_EQ(plot.unitCount(), 3);  // the ROI means; a second data set of backgrounds follows them

  QTemporaryDir dir;
  const QString rawPath = dir.filePath(QStringLiteral("raw.txt")), medianPath = dir.filePath(QStringLiteral("median.txt"));
  ASSERT_EQ(plot.exportTextTable(rawPath), 0);
  plot.filter[0] = DigitalFilter{7, 3, {0, 0, 0, 0, 0}, 0};
  plot.dropFilteredCaches();
  ASSERT_EQ(plot.exportTextTable(medianPath), 0);

  // The reference: the same rectangles of channel 0 averaged by numpy; the running median of
  // three looking forward (scipy's centred window moved by one), the last value kept.
  const QString out = pypeer::run(
      QStringLiteral("import sys, numpy as np, tifffile\nfrom scipy import ndimage\n"
                     "a = tifffile.imread(sys.argv[1]).reshape(12, 6, 32, 32)[:, 0].astype(float)\n"
                     "rois = [(0, 0, 8, 8), (10, 4, 12, 6), (20, 20, 10, 12)]\n"
                     "m = np.array([[a[f, y:y + h, x:x + w].mean() for (x, y, w, h) in rois] for f in range(12)])\n"
                     "med = ndimage.median_filter(m, size=(3, 1), origin=(-1, 0), mode='nearest')\n"
                     "med[-1] = m[-1]\n"
                     "med[-2] = (m[-2] + m[-1]) / 2\n"
                     "for path, want in ((sys.argv[2], m), (sys.argv[3], med)):\n"
                     "    t = np.genfromtxt(path, delimiter='\\t', skip_header=1)\n"
                     "    assert t.shape[0] == 12, t.shape\n"
                     "    assert np.allclose(t[:, 0], np.arange(12) * 0.25), t[:, 0]\n"
                     "    print(float(np.abs(t[:, 1:4] - want).max()))\n"),
      {QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", rawPath, medianPath});
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out.toStdString();
  // The courses are kept as floats (a step of 1.5e-5 near 140) and written with six decimals.
  EXPECT_LT(lines[0].toDouble(), 3e-5) << "raw courses";
  EXPECT_LT(lines[1].toDouble(), 3e-5) << "median of three";
}
