// The file plot's window, offscreen: its menu (no child plots), its Time Unit submenu, and
// "Export to Igor" through the layout choices dialog's real modal loop against the Igor stand-in:
// the named layout, the title and note boxes before the waves; Cancel and an empty plot send
// nothing. Its curves take the image's ROI colours and plot switches, as the image's other plots
// do.

#include "sequence/plots/view/SeqFilePlotWindow.h"

#include "tests/sequence/plots/igorStandIn.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "platform/gui/WindowNS.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "tests/sequence/plots/view/modalDialogPress.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kTitleField = 62;  // the dialog's title field

struct TwoPackets : SeqFilePlot::PacketWalk {
  int at = 0;
  statusT first(SeqFilePlot::Packet* p) override {
    at = 0;
    fill(p);
    return 0;
  }
  statusT next(SeqFilePlot::Packet* p) override {
    if (++at >= 2) return 256;
    fill(p);
    return 0;
  }
  void fill(SeqFilePlot::Packet* p) const {
    p->recordTimeSec = 60.0 * at;
    p->raw1 = {float(10 + at)};
    p->raw2.clear();
    p->hasSecondChannel = false;
  }
};

class SeqFilePlotWindowFixture : public ::testing::Test {
 protected:
  SeqIgorStandIn igor;
  SeqImageOffline img{1};
  SeqFilePlot plot;
  std::unique_ptr<SeqPlotWindowT> win;
  IgorExportSettings saved;

  void SetUp() override {
    saved = igorExportSettings();
    std::memcpy(img.dataID, "2026-12-18", 11);
    img.setComment("slice 4, bath 2 mM Ca");
    win = std::make_unique<SeqFilePlotWindow>(&plot, &img);
    IgorExportSettings& s = igorExportSettings();
    s.withImage = false;
    s.makeLayout = true;
    s.layoutNamedByData = true;
    s.withNote = true;
  }
  void TearDown() override {
    win.reset();
    igorExportSettings() = saved;
  }
  int64_t exportIgor() {
    messageT m;
    m.code = cmd::exportIgor;
    return win->doCommand(&m);
  }
};

}  // namespace

TEST_F(SeqFilePlotWindowFixture, MenuHasNoChildPlots) {
  for (const SeqPlotMenuItem& it : win->contextMenuItems()) {
    EXPECT_NE(it.tag, seqPlotTag::smooth);
    EXPECT_NE(it.tag, seqPlotTag::differentiate);
    EXPECT_NE(it.tag, seqPlotTag::integrate);
    EXPECT_NE(it.tag, seqPlotTag::pixelCount);
  }
}

TEST_F(SeqFilePlotWindowFixture, EmptyPlotAndCancelSendNothing) {
  EXPECT_EQ(exportIgor(), 256);
  EXPECT_TRUE(igor.igor.commands.isEmpty());
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, walk), 0);
  bool seen = false;
  whenDialogShows<DialogSeqPlotToIgor>(nullptr, 2, &seen);
  EXPECT_EQ(exportIgor(), 257);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(igor.igor.commands.isEmpty());
}

// OK: the layout named by the data ID, the title box (as edited in the dialog) and the note
// box go before the time wave and the graph.
TEST_F(SeqFilePlotWindowFixture, ExportSendsLayoutTitleAndNoteBeforeTheWaves) {
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, walk), 0);
  bool seen = false;
  QString imageWave;
  whenDialogShows<DialogSeqPlotToIgor>(
      [&imageWave](DialogSeqPlotToIgor& d) {
        // The title starts as the data ID's first 10 characters.
        d.setString(kTitleField, d.getString(kTitleField) + QStringLiteral(" series"));
        imageWave = d.getString(35);
      },
      1, &seen);
  ASSERT_EQ(exportIgor(), 0);
  ASSERT_TRUE(seen);
  // The image wave offered is named by the data ID, as the sequence's own export names it.
  EXPECT_EQ(imageWave, QStringLiteral("2026-12-18_img"));
  const QStringList got = igor.scripts();
  ASSERT_GE(got.size(), 4);
  EXPECT_EQ(got[0], QStringLiteral("Layout /C=1 as \"2026-12-18\""));
  EXPECT_TRUE(got[1].startsWith(QStringLiteral("Textbox/F=0/A=LB"))) << got[1].toStdString();
  EXPECT_TRUE(got[1].contains(QStringLiteral("2026-12-18 series"))) << got[1].toStdString();
  EXPECT_TRUE(got[2].contains(QStringLiteral("bath 2 mM Ca"))) << got[2].toStdString();
  EXPECT_TRUE(got[3].startsWith(QStringLiteral("Display "))) << got[3].toStdString();
  ASSERT_EQ(igor.waves.size(), 2u);
  EXPECT_EQ(igor.waves[0].values, (std::vector<float>{0, 60}));
  EXPECT_EQ(igor.waves[1].values, (std::vector<float>{10, 11}));
}

// The file plot's current-frame marker stood at the point whose index was the image's current
// frame number, though the points are the file's packets: it stands at the packet the image
// shows, by the packet's record time against the first packet's.
TEST_F(SeqFilePlotWindowFixture, RegressionTheMarkerStandsAtThePacketTheImageShows) {
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, walk), 0);
  ASSERT_EQ(plot.pointCount(), 2);
  ASSERT_DOUBLE_EQ(plot.timeOfPoint(1), 60.0);
  img.currentFrame = 0;
  ASSERT_DOUBLE_EQ(img.frameTimeSec(img.leadingExtraFrames()), 0.0);
  img.recordTimeSec = 60;  // the image shows the second packet
  EXPECT_DOUBLE_EQ(win->currentTime(), plot.timeOfPoint(1));
  img.recordTimeSec = 0;
  EXPECT_DOUBLE_EQ(win->currentTime(), plot.timeOfPoint(0));
}

// The marker's place within the packet came out a thousand times too far on: the first data
// frame's time (kept in milliseconds) was added to the packet's record time in seconds. An image
// whose one leading extra frame comes before a data frame 250 ms into the packet puts the marker
// a quarter of a second after the packet's point.
TEST_F(SeqFilePlotWindowFixture, RegressionTheMarkerAddsTheFirstDataFramesTimeInSeconds) {
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, walk), 0);
  img.stored.frameLayoutFlags = 0x4;  // one extra frame ahead of the data
  img.lapseIntervalSet = true;
  img.lapseInterval = 1;
  img.timeUnitMs = 250.0;
  img.timeOffsetMs = 0.0;
  ASSERT_EQ(img.leadingExtraFrames(), 1);
  img.recordTimeSec = 60;
  EXPECT_DOUBLE_EQ(win->currentTime(), 60.25);
  img.recordTimeSec = 0;
  EXPECT_DOUBLE_EQ(win->currentTime(), 0.25);
}

// The file plot's Time Unit submenu changed nothing: its tick stayed on "sec" and the plot showed
// seconds whatever was chosen. The unit is the image's, as for its other plots: choosing "min"
// sets it, redraws the image's plots, and the packets a minute apart are 0 and 1 min apart.
TEST_F(SeqFilePlotWindowFixture, RegressionTheTimeUnitSubmenuShowsThePacketsInTheImagesUnit) {
  plot.owner = &img;
  std::vector<int64_t> childCodes;
  struct HooksBack {
    ~HooksBack() { SeqImage::hooks() = SeqImage::Hooks(); }
  } hooksBack;
  SeqImage::hooks().sendToChildWindows = [&childCodes](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
    childCodes.push_back(code);
  };
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, walk), 0);
  ASSERT_EQ(win->openWindow(true), 0);
  // The Time Unit submenu of the context menu as it is built now, with its ticked item.
  const auto unitMenu = [this]() -> QMenu* {
    menuT* popup = win->contextualMenu;
    if (!popup) return nullptr;
    popup->nsMenu->clear();
    popup->itemTags.resize(0);
    win->addExportItems(false, popup);
    for (QAction* a : popup->nsMenu->actions())
      if (a->text() == QStringLiteral("Time Unit")) return a->menu();
    return nullptr;
  };
  const auto ticked = [](QMenu* m) {
    QStringList on;
    for (QAction* a : m->actions())
      if (a->isChecked()) on << a->text();
    return on.join(QLatin1Char(','));
  };
  QMenu* units = unitMenu();
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(ticked(units), QStringLiteral("sec"));
  QAction* minutes = nullptr;
  for (QAction* a : units->actions())
    if (a->text() == QStringLiteral("min")) minutes = a;
  ASSERT_NE(minutes, nullptr);
  minutes->trigger();
  EXPECT_EQ(img.plotTimeUnit, 1);
  EXPECT_NE(std::find(childCodes.begin(), childCodes.end(), 31052), childCodes.end());
  units = unitMenu();
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(ticked(units), QStringLiteral("min"));
  // The table of the points: the lapse column in minutes.
  const QStringList lines = plot.textTable(true, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("lapse [min]"))) << lines[0].toStdString();
  EXPECT_DOUBLE_EQ(lines[1].section(QLatin1Char('\t'), 0, 0).toDouble(), 0.0);
  EXPECT_DOUBLE_EQ(lines[2].section(QLatin1Char('\t'), 0, 0).toDouble(), 1.0);
}

// The file plot's close box closes its window and empties the plot, which the side panel
// collects anew; File > Close is enabled for it.
TEST_F(SeqFilePlotWindowFixture, TheCloseBoxClosesTheWindowAndEmptiesThePlot) {
  TwoPackets walk;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatOwnPackets, walk), 0);
  ASSERT_EQ(plot.pointCount(), 2);
  ASSERT_EQ(win->openWindow(true), 0);
  EXPECT_TRUE(win->hasOwnClose());
  WindowNS* w = win->window();
  ASSERT_NE(w, nullptr);
  w->performClose();
  QApplication::processEvents();
  EXPECT_FALSE(win->isOpen());
  EXPECT_EQ(plot.pointCount(), 0);
  EXPECT_EQ(plot.unitCount(), 0);
  EXPECT_FALSE(plot.canPlot());
  // Collected again, the points are the packets' alone and the window opens anew.
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatOwnPackets, walk), 0);
  EXPECT_EQ(plot.pointCount(), 2);
  EXPECT_EQ(win->openWindow(true), 0);
  EXPECT_TRUE(win->isOpen());
}

// The file plot drew every curve red whatever the image's ROI colours, ignored "Hide Each Plot",
// "Show Mean" and the active ROI, and left the background ROI in its mean.
TEST(SeqFilePlotDrawing, RegressionCurvesTakeTheImagesRoiColoursAndSwitches) {
  SeqImageOffline img(1);
  for (int k = 0; k < 3; ++k) img.roiList.add(Roi(rectT<double>(2 * k, 0, 2, 2)));
  img.roiColors = {{0, 65535, 0}, {0, 0, 65535}, {65535, 0, 65535}};
  SeqFilePlot plot;
  plot.owner = &img;
  // Three ROIs at 1, 3 and 4 (ROI 3 the background) over four packets a minute apart.
  const float values[3] = {1, 3, 4};
  for (int i = 0; i < 4; ++i) plot.appendPoint(60000.0 * i, values, nullptr, 3);
  plot.setYRange(0, 5);

  // Pixels of a colour, or with `reddish` the pixels of a red with no green or blue.
  const auto count = [&plot](QColor ink, bool reddish = false) {
    QImage im(600, 300, QImage::Format_RGB32);
    im.fill(Qt::white);
    {
      QPainter p(&im);
      paintSeqPlotCurves(p, plot, QRect(40, 10, 550, 270), nullptr, {}, false, nullptr, -1, false, nullptr, false);
    }
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
      for (int x = 0; x < im.width(); ++x) {
        const QColor c = im.pixelColor(x, y);
        n += reddish ? c.red() > 128 && c.green() == 0 && c.blue() == 0 : c == ink;
      }
    return n;
  };
  const QColor green(0, 255, 0), blue(0, 0, 255), magenta(255, 0, 255);
  EXPECT_GT(count(green), 400);
  EXPECT_GT(count(blue), 400);
  EXPECT_GT(count(magenta), 400);
  EXPECT_EQ(count(QColor(), true), 0);

  // The curves hidden, the mean shown: black rings only, at the mean of the ROIs.
  img.plotHideEach = true;
  img.plotShowMean = true;
  EXPECT_EQ(count(green), 0);
  EXPECT_EQ(count(blue), 0);
  EXPECT_GT(count(Qt::black), 20);
  double mean = 0, spread = 0;
  unitMeanAndSpread(plot, 0, 0, &mean, &spread);
  EXPECT_DOUBLE_EQ(mean, 8.0 / 3.0);
  // The last ROI as background leaves the mean: (1 + 3) / 2, spread 1.
  img.stored.frameLayoutFlags |= BioImage::kBackgroundRoiLayoutBit;
  EXPECT_TRUE(plot.hasBackgroundUnit());
  unitMeanAndSpread(plot, 0, 0, &mean, &spread);
  EXPECT_DOUBLE_EQ(mean, 2.0);
  EXPECT_DOUBLE_EQ(spread, 1.0);

  img.activeRoi = 1;
  EXPECT_EQ(plot.activeUnit(), 1);
  img.plotOnlyActive = true;
  EXPECT_TRUE(plot.showsOnlyActive());
}
