// The file plot over a real image's own packets: the ten pages of an ImageJ TIFF read by the
// program's TIFF reader, one point per page at the record time plus the page counter, each
// ROI's mean checked against tifffile and numpy; the image left on the page it showed; a cancel
// keeping the points so far; other formats refused.

#include "image/formats/BioImageTiff.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/plots/SeqFilePlotPackets.h"
#include "core/fileT.h"
#include "tests/support/pythonPeer.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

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
  EXPECT_FALSE(plot.holdsSecondChannel());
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

// ---- the program's own data files, read through a second image ---------------------------------

namespace {

struct NativeFileSetup {
  NativeFileSetup() {
    installImageFileReaders();
    installTimeCourseComputation();
  }
  ~NativeFileSetup() { SeqImage::hooks() = SeqImage::Hooks(); }
};

// Packet k of 8 x 4 pixels, 8-bit: channel c at column x holds 10 (k + 1) + 3 c + x; recorded
// 60 s after packet k - 1; data ID "cell00000<k + 1>".
std::unique_ptr<SeqImageOffline> filePlotPacket(int k, int chans) {
  auto im = std::make_unique<SeqImageOffline>(1);
  auto fill = [&](SeqImageOnDisk* img) -> statusT {
    uint8_t* p = img->data.data();
    for (int c = 0; c < chans; ++c)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) p[c * 32 + y * 8 + x] = uint8_t(10 * (k + 1) + 3 * c + x);
    return 0;
  };
  EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), 1, 8, 4, chans, 1, 1, fill, nullptr, 0), 0);
  im->recordTimeSec = 1700000000u + 60u * unsigned(k);
  im->setDataID(QStringLiteral("cell00000%1").arg(k + 1).toUtf8().constData(), false);
  return im;
}

// A file of three packets (two channels, two channels, one), and the image showing `shown`
// with two ROIs: columns 0-1 and columns 2-5 of the top rows.
struct NativeFileImage {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("series.dts"));
  SeqImageOffline image{1};
  explicit NativeFileImage(int64_t shown) {
    const int chans[] = {2, 2, 1};
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(appendNativeImagePacket(filePlotPacket(k, chans[k]).get(), fileT(QUrl::fromLocalFile(path))), 0);
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    EXPECT_EQ(image.openDataFile(&at, false), 0);
    if (shown > 0) {
      EXPECT_EQ(image.goToPacket(shown, false), 0);
    }
    image.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    image.roiList.add(Roi(rectT<double>(2, 0, 4, 3)));
  }
  QByteArray bytes() const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

}  // namespace

TEST(SeqFilePlotPackets, ThePacketsOfANativeFileFromTheShownOneOn) {
  NativeFileSetup setup;
  struct Case {
    int64_t shown;
    std::vector<double> timesMs;
    std::vector<int64_t> numbers;
  };
  const Case cases[] = {{0, {0, 60000, 120000}, {1, 2, 3}}, {1, {0, 60000}, {2, 3}}};
  for (const Case& c : cases) {
    NativeFileImage f(c.shown);
    ASSERT_EQ(f.image.formatCode, 0u);
    SeqFilePlot plot;
    std::vector<int64_t> shown;
    ASSERT_EQ(seqFilePlotCollect(plot, f.image, nullptr, [&](int64_t n) { shown.push_back(n); }), 0) << c.shown;
    ASSERT_EQ(plot.pointCount(), int64_t(c.timesMs.size())) << c.shown;
    EXPECT_EQ(shown, c.numbers);
    EXPECT_EQ(plot.roiCount, 2);
    EXPECT_TRUE(plot.holdsSecondChannel());
    EXPECT_EQ(plot.timeRange().second, c.timesMs.back() / 1000.0);
    for (size_t i = 0; i < c.timesMs.size(); ++i) {
      const int k = int(c.shown) + int(i);
      EXPECT_DOUBLE_EQ(plot.points[i].timeMs, c.timesMs[i]);
      EXPECT_FLOAT_EQ(plot.points[i].raw1[0], 10.0f * float(k + 1) + 0.5f) << k;
      EXPECT_FLOAT_EQ(plot.points[i].raw1[1], 10.0f * float(k + 1) + 3.5f) << k;
      // The one-channel third packet plots no second channel: 0.
      EXPECT_FLOAT_EQ(plot.points[i].raw2[0], k < 2 ? 10.0f * float(k + 1) + 3.5f : 0.0f) << k;
      EXPECT_FLOAT_EQ(plot.points[i].raw2[1], k < 2 ? 10.0f * float(k + 1) + 6.5f : 0.0f) << k;
    }
    // The image itself never left its packet.
    EXPECT_EQ(f.image.packetIndex(), c.shown);
  }
}

TEST(SeqFilePlotPackets, ANativeFileWithoutPacketOrRoisIsRefused) {
  NativeFileSetup setup;
  SeqFilePlot plot;
  SeqImageOffline loose(1);
  loose.formatCode = 0;
  EXPECT_EQ(seqFilePlotCollect(plot, loose), 256);

  NativeFileImage f(0);
  f.image.roiList.setCount(0);
  EXPECT_EQ(seqFilePlotCollect(plot, f.image), 266);
  EXPECT_EQ(currentErrorText(), QStringLiteral("ROI is not set"));
  EXPECT_EQ(plot.pointCount(), 0);
}

// With "keep params among segments" on, stepping the second image marked each packet's header
// for writing back with the settings carried from the packet before: the walk rewrote the file.
TEST(SeqFilePlotPackets, TheWalkNeverWritesThePacketsHeadersBack) {
  NativeFileSetup setup;
  const BioImage::KeepParamSwitches saved = BioImage::keepParams;
  BioImage::keepParams.master = true;
  BioImage::keepParams.all = true;
  BioImage::keepParams.displayRange = true;
  {
    NativeFileImage f(0);
    const QByteArray before = f.bytes();
    SeqFilePlot plot;
    ASSERT_EQ(seqFilePlotCollect(plot, f.image), 0);
    EXPECT_EQ(plot.pointCount(), 3);
    EXPECT_TRUE(f.bytes() == before);
    EXPECT_TRUE(BioImage::keepParams.master);
    EXPECT_TRUE(BioImage::keepParams.all);
  }
  BioImage::keepParams = saved;
}

// The image's own changed settings go back into its packet before the walk reads the file, as
// far as "Save back parameters" allows; without a change nothing is written.
TEST(SeqFilePlotPackets, TheImagesChangedHeaderIsWrittenBackBeforeTheWalk) {
  NativeFileSetup setup;
  const ImageWindowSettings saved = imageWindowSettings();
  for (const bool saveBack : {true, false}) {
    imageWindowSettings().saveBackParams = saveBack;
    NativeFileImage f(1);
    const QByteArray before = f.bytes();
    const float storedPixelSize = f.image.pixelSizeUm;
    f.image.pixelSizeUm = 0.375f;
    f.image.saveBackHeaderNeeded = true;
    SeqFilePlot plot;
    ASSERT_EQ(seqFilePlotCollect(plot, f.image), 0) << saveBack;
    EXPECT_EQ(plot.pointCount(), 2);
    EXPECT_EQ(f.bytes() != before, saveBack);
    EXPECT_EQ(f.image.saveBackHeaderNeeded, !saveBack) << "a change not written stays pending";

    // The packet read again from the file.
    SeqImageOffline again(1);
    PacketLocation at(QUrl::fromLocalFile(f.path), f.image.packetPosition());
    ASSERT_GT(at.fpos, 0);
    ASSERT_EQ(again.openDataFile(&at, false), 0);
    EXPECT_EQ(again.pixelSizeUm, saveBack ? 0.375f : storedPixelSize) << saveBack;
    EXPECT_EQ(f.image.packetIndex(), 1);
  }
  imageWindowSettings() = saved;
}
