// The side panel's file plot over the ten pages of a real TIFF (the image's own packets),
// offscreen: the panel's field 19 counts the pages as they are read, and a cancel key (Escape or
// Ctrl+period) pressed during the walk ends it with the points so far.

#include "image/formats/BioImageTiff.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/measure/CalcMeanRec.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "core/fileT.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QUrl>

namespace {

// The ten 6 x 15 pages, shown at page 3, with one ROI.
struct PanelWalkPages : BioImageTiff {
  PanelWalkPages() {
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(QString::fromUtf8(QV_SAMPLES_DIR) +
                                       QStringLiteral("/tiff/ijtiff_2ch_ij_hyperstack.tif")));
    EXPECT_EQ(open(&r, nullptr, false, 0), 0) << currentErrorText().toStdString();
    EXPECT_EQ(goToPacket(3, false), 0);
    roiList.add(Roi(rectT<double>(0, 0, 3, 5)));
    installTimeCourseComputation();
  }
  ~PanelWalkPages() override { SeqImage::hooks() = SeqImage::Hooks(); }
};

}  // namespace

TEST(SeqFilePlotPanelWalk, FieldCountsThePagesAndACancelKeyStopsTheWalk) {
  BioImageUtilDlg& panel = BioImageUtilDlg::shared();
  ASSERT_EQ(panel.openPanel(), 0);
  ASSERT_NE(panel.window(), nullptr);
  PanelWalkPages img;
  ASSERT_EQ(img.packetCount(), 10);

  SeqFilePlot plot;
  ASSERT_EQ(seqFilePlotCollectFromPanel(plot, img), 0);
  EXPECT_EQ(plot.pointCount(), 10);
  EXPECT_EQ(panel.getInt(19), 10);  // the last page read
  EXPECT_EQ(img.packetIndex(), 3);

  struct Key {
    int key;
    Qt::KeyboardModifiers mods;
  };
  for (const Key k : {Key{Qt::Key_Escape, Qt::NoModifier}, Key{Qt::Key_Period, Qt::ControlModifier}}) {
    SCOPED_TRACE(k.key);
    // Pressed before the walk: it is seen at the first look between pages, after page 1.
    QCoreApplication::postEvent(panel.window(), new QKeyEvent(QEvent::KeyPress, k.key, k.mods));
    ASSERT_EQ(seqFilePlotCollectFromPanel(plot, img), 0);
    EXPECT_EQ(plot.pointCount(), 1);
    EXPECT_EQ(panel.getInt(19), 1);
    EXPECT_EQ(img.packetIndex(), 3);
  }
  // The key does not linger: the next walk runs through.
  ASSERT_EQ(seqFilePlotCollectFromPanel(plot, img), 0);
  EXPECT_EQ(plot.pointCount(), 10);
}
