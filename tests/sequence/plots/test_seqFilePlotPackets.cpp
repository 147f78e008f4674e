// The file plot over a real image's own packets: the ten pages of an ImageJ TIFF read by the
// program's TIFF reader, one point per page at the record time plus the page counter, each
// ROI's mean checked against tifffile and numpy; the image left on the page it showed; a cancel
// keeping the points so far; other formats refused.

#include "BioImageTiff.h"
#include "PacketLocation.h"
#include "CalcMeanRec.h"
#include "SeqFilePlotPackets.h"
#include "fileT.h"
#include "pythonPeer.h"
#include "qvStatus.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <vector>

namespace {

const QString kPages = QStringLiteral("/tiff/ijtiff_2ch_ij_hyperstack.tif");  // 10 pages of 6 x 15, 8-bit

// The image on page 3, with two ROIs (x, y, width, height).
struct PagedImage : BioImageTiff {
  PagedImage() {
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(QString::fromUtf8(QV_SAMPLES_DIR) + kPages));
    EXPECT_EQ(open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(goToPacket(3, false), 0);
    roiList.add(Roi(rectT<double>(0, 0, 3, 5)));
    roiList.add(Roi(rectT<double>(2, 6, 4, 8)));
    installTimeCourseComputation();
  }
  ~PagedImage() override { SeqImage::hooks() = SeqImage::Hooks(); }
};

}  // namespace

TEST(SeqFilePlotPackets, EveryPageOfTheImageAgainstTifffile) {
  QV_REQUIRE_PYTHON_MODULES("numpy,tifffile");
  PagedImage img;
  ASSERT_EQ(img.packetCount(), 10);
  SeqFilePlot plot;
  std::vector<int64_t> shown;
  ASSERT_EQ(seqFilePlotCollect(plot, img, nullptr, [&](int64_t n) { shown.push_back(n); }), 0);
  ASSERT_EQ(plot.pointCount(), 10);
  EXPECT_EQ(plot.roiCount, 2);
  EXPECT_FALSE(plot.hasSecondDataSet());
  EXPECT_EQ(shown, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The pages share one record time: the counter keeps them a second apart.
  for (int64_t i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(plot.points[size_t(i)].timeMs, 1000.0 * double(i));
  EXPECT_EQ(plot.timeRange().second, 9.0);
  EXPECT_EQ(img.packetIndex(), 3);

  const QString out = pypeer::run(QStringLiteral("import sys, tifffile\n"
                                                 "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                                                 "  for p in t.pages:\n"
                                                 "    a = p.asarray().astype(float)\n"
                                                 "    print(a[0:5, 0:3].mean(), a[6:14, 2:6].mean())\n"),
                                  {QString::fromUtf8(QV_SAMPLES_DIR) + kPages});
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 10) << out.toStdString();
  for (int i = 0; i < 10; ++i) {
    const QStringList v = lines[i].split(' ');
    ASSERT_EQ(v.size(), 2);
    EXPECT_NEAR(plot.value(0, i, 0), v[0].toDouble(), 1e-6) << i;
    EXPECT_NEAR(plot.value(1, i, 0), v[1].toDouble(), 1e-6) << i;
  }
}

TEST(SeqFilePlotPackets, CancelKeepsThePointsSoFarAndOtherFormatsAreRefused) {
  PagedImage img;
  SeqFilePlot plot;
  int polls = 0;
  ASSERT_EQ(seqFilePlotCollect(plot, img, [&] { return ++polls == 4; }), 0);
  EXPECT_EQ(plot.pointCount(), 4);
  EXPECT_EQ(img.packetIndex(), 3);

  img.formatCode = 5;
  EXPECT_EQ(seqFilePlotCollect(plot, img), 266);
  EXPECT_EQ(currentErrorText(), QStringLiteral("File plot is not supported for this file format."));
  EXPECT_EQ(plot.pointCount(), 4);
}
