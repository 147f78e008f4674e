// The event-search window, offscreen, over a real image: a run finds the planted square, keeping
// the selected squares replaces the ROIs by them (each once), restoring brings back every ROI
// of before; a second request only brings the open window to the front.

#include "sequence/plots/view/SeqPlotSearchEventsWindow.h"

#include "tests/sequence/plots/view/modalDialogPress.h"

#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "core/pref.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <thread>

#include <memory>
#include <vector>

namespace {

constexpr int kSearchW = 24, kSearchH = 20, kSearchN = 12;

class SearchWindowFixture : public ::testing::Test {
 protected:
  std::unique_ptr<SeqImageOffline> img;
  std::unique_ptr<SeqPlot> plot;
  std::unique_ptr<SeqPlotWindowT> win;

  // A new image of one channel per block: in frames 5-7 the 6 x 6 block of channel c at
  // blocks[c] lights up to 400; everything else is 0.
  void makeLitImage(const std::vector<vec2<int>>& blocks) {
    img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, kSearchW, kSearchH, int64_t(blocks.size()), kSearchN, 1,
                                 [&blocks](SeqImageOnDisk* im) -> statusT {
                                   for (int64_t f = 0; f < im->frameCount; ++f)
                                     for (size_t c = 0; c < blocks.size(); ++c) {
                                       auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, int64_t(c), 0));
                                       const vec2<int> b = blocks[c];
                                       for (int i = 0; i < kSearchW * kSearchH; ++i) {
                                         const int x = i % kSearchW, y = i / kSearchW;
                                         const bool lit = f >= 5 && f <= 7 && x >= b.x && x < b.x + 6 && y >= b.y && y < b.y + 6;
                                         p[i] = lit ? 400 : 0;
                                       }
                                     }
                                   return 0;
                                 },
                                 nullptr, 0),
              0);
    img->dataLoaded = true;
    img->lapseInterval = 100;
    img->lapseIntervalSet = true;
  }

  // The 6 x 6 block at (10, 8) lights up twice: to 600 in frames 2-3, then to 250 in frames 8-9.
  void makeTwoPulseImage() {
    img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, kSearchW, kSearchH, 1, kSearchN, 1,
                                 [](SeqImageOnDisk* im) -> statusT {
                                   for (int64_t f = 0; f < im->frameCount; ++f) {
                                     auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                     const uint16_t level = f == 2 || f == 3 ? 600 : f == 8 || f == 9 ? 250 : 0;
                                     for (int i = 0; i < kSearchW * kSearchH; ++i) {
                                       const int x = i % kSearchW, y = i / kSearchW;
                                       p[i] = x >= 10 && x < 16 && y >= 8 && y < 14 ? level : 0;
                                     }
                                   }
                                   return 0;
                                 },
                                 nullptr, 0),
              0);
    img->dataLoaded = true;
    img->lapseInterval = 100;
    img->lapseIntervalSet = true;
  }

  void SetUp() override {
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMin")).setValue(4);
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMax")).setValue(6);
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeInc")).setValue(1);
    Pref(QStringLiteral("SeqPlotSearchEventRoiShift")).setValue(1.0);
    Pref(QStringLiteral("SeqPlotSearchEventTrimCond")).setValue(0);
    // A 6 x 6 block at (10, 8) lights up to 400 in frames 5-7; everything else is 0.
    makeLitImage({{10, 8}});
    installTimeCourseComputation();
    img->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
    img->roiList.add(Roi(rectT<double>(2, 5, 7, 4)));
    ASSERT_EQ(img->calcRoiTimeCourses(), 0);
    plot = std::make_unique<SeqPlot>(img.get(), 0);
    plot->kind = 1001;
    win = std::make_unique<SeqPlotWindowT>(plot.get(), img.get());
    ASSERT_EQ(win->openWindow(true), 0);
  }
  void TearDown() override {
    win.reset();
    plot.reset();
    img.reset();
    SeqImage::hooks() = SeqImage::Hooks();
  }
};

}  // namespace

TEST_F(SearchWindowFixture, runFindsThePlantedSquareAndKeepingItMakesItTheRoi) {
  SeqPlotSearchEventsWindow w(win.get());
  ASSERT_TRUE(w.isOpen());
  w.open();
  EXPECT_EQ(plot->detectors.size(), 1u);  // one made for the plot
  ASSERT_TRUE(w.startRun());
  EXPECT_EQ(w.runTitle(), QStringLiteral("Stop"));
  EXPECT_FALSE(w.startRun());  // one run at a time
  // While it runs the image holds only the temporary 1 x 1 ROI.
  EXPECT_EQ(img->roiList.count(), 1);
  w.waitForRun();
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.runTitle(), QStringLiteral("Run"));
  EXPECT_EQ(w.getString(10), QString());
  ASSERT_FALSE(w.tree().content.empty());
  // Sorted by peak value (ascending): the last row is a square wholly inside the block.
  const SearchCandidate& best = *w.tree().content.back();
  EXPECT_GE(best.x, 10);
  EXPECT_GE(best.y, 8);
  EXPECT_LE(best.x + best.size, 16);
  EXPECT_LE(best.y + best.size, 14);
  EXPECT_NEAR(best.peakAmp, 400.0, 1.0);
  auto* tree = dynamic_cast<QTreeWidget*>(w.viewWithTag(12));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->topLevelItemCount(), int(w.tree().content.size()));

  // The last row chosen, twice (its event row stands for it too): one ROI, the square.
  const int64_t last = int64_t(w.tree().content.size()) - 1;
  w.selectCandidates({last});
  tree->topLevelItem(int(last))->child(0)->setSelected(true);
  EXPECT_EQ(w.handleItem(3), 0);
  ASSERT_EQ(img->roiList.count(), 1);
  const rectT<int> r = seqImageRoiRectInt(img.get(), 0, 0);
  EXPECT_EQ(r.o.x, best.x);
  EXPECT_EQ(r.o.y, best.y);
  EXPECT_EQ(r.s.x, best.size);
  EXPECT_TRUE(plot->needsEventDetection);
}

// Selecting a row shows it on the image: the square becomes the first ROI (its time course the
// block's 400 inside it), and the image moves to the frame of the row's event, which lies in the
// frames 5-7 the block is lit; with no selection the first ROI is the empty rectangle at the
// origin and the image shows frame 0.
TEST_F(SearchWindowFixture, selectingARowShowsItsSquareAndEventOnTheImage) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  w.waitForRun();
  ASSERT_GE(w.tree().content.size(), 2u);
  auto* tree = dynamic_cast<QTreeWidget*>(w.viewWithTag(12));
  ASSERT_NE(tree, nullptr);
  const int64_t last = int64_t(w.tree().content.size()) - 1;
  const SearchCandidate best = *w.tree().content.back();
  ASSERT_FALSE(best.children.empty());

  w.selectCandidates({last});
  ASSERT_GE(img->roiList.count(), 1);
  rectT<int> r = seqImageRoiRectInt(img.get(), 0, 0);
  EXPECT_EQ(r.o.x, best.x);
  EXPECT_EQ(r.o.y, best.y);
  EXPECT_EQ(r.s.x, best.size);
  EXPECT_EQ(r.s.y, best.size);
  EXPECT_GE(img->currentFrame, 5);
  EXPECT_LE(img->currentFrame, 7);
  EXPECT_NEAR(plot->plotValue(0, 6, 0), 400.0f, 0.5f);  // the square lies inside the lit block
  EXPECT_NEAR(plot->plotValue(0, 2, 0), 0.0f, 0.5f);

  // An event row shows its own event's frame and its square.
  const SearchCandidate first = *w.tree().content.front();
  ASSERT_FALSE(first.children.empty());
  tree->clearSelection();
  tree->topLevelItem(0)->child(0)->setSelected(true);
  r = seqImageRoiRectInt(img.get(), 0, 0);
  EXPECT_EQ(r.o.x, first.x);
  EXPECT_EQ(r.o.y, first.y);
  EXPECT_EQ(img->currentFrame, first.children.front().peakPos);

  tree->clearSelection();
  r = seqImageRoiRectInt(img.get(), 0, 0);
  EXPECT_EQ(r.o.x, 0);
  EXPECT_EQ(r.o.y, 0);
  EXPECT_EQ(r.s.x, 0);
  EXPECT_EQ(img->currentFrame, 0);
}

// A square's event rows are listed by peak value like the squares: the later, smaller pulse comes
// first, and selecting a row shows the frame of the event that row lists.
TEST_F(SearchWindowFixture, eventRowsAreListedByPeakAndShowTheirOwnFrame) {
  win.reset();
  plot.reset();
  makeTwoPulseImage();
  img->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
  ASSERT_EQ(img->calcRoiTimeCourses(), 0);
  plot = std::make_unique<SeqPlot>(img.get(), 0);
  plot->kind = 1001;
  win = std::make_unique<SeqPlotWindowT>(plot.get(), img.get());
  ASSERT_EQ(win->openWindow(true), 0);

  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  w.waitForRun();
  auto* tree = dynamic_cast<QTreeWidget*>(w.viewWithTag(12));
  ASSERT_NE(tree, nullptr);
  ASSERT_FALSE(w.tree().content.empty());
  // The best square lies inside the block and holds both pulses, the larger one first in time.
  const int row = int(w.tree().content.size()) - 1;
  const SearchCandidate& best = *w.tree().content.back();
  ASSERT_EQ(best.children.size(), 2u);
  ASSERT_GT(best.children[0].peakAmp, best.children[1].peakAmp);
  QTreeWidgetItem* top = tree->topLevelItem(row);
  ASSERT_EQ(top->childCount(), 2);
  EXPECT_LT(top->child(0)->text(1).toDouble(), top->child(1)->text(1).toDouble());
  EXPECT_NEAR(top->child(0)->text(1).toDouble(), 250.0, 1.0);
  EXPECT_NEAR(top->child(1)->text(1).toDouble(), 600.0, 1.0);

  tree->clearSelection();
  top->child(0)->setSelected(true);
  EXPECT_GE(img->currentFrame, 8);
  EXPECT_LE(img->currentFrame, 9);
  tree->clearSelection();
  top->child(1)->setSelected(true);
  EXPECT_GE(img->currentFrame, 2);
  EXPECT_LE(img->currentFrame, 3);
  // The square's own row shows its largest event.
  tree->clearSelection();
  top->setSelected(true);
  EXPECT_GE(img->currentFrame, 2);
  EXPECT_LE(img->currentFrame, 3);
}

TEST_F(SearchWindowFixture, restoreBringsBackTheRoisOfBefore) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  EXPECT_EQ(w.handleItem(2), 257);  // stops the run, then restores
  EXPECT_FALSE(w.isRunning());
  ASSERT_EQ(img->roiList.count(), 2);
  const rectT<int> r = seqImageRoiRectInt(img.get(), 1, 0);
  EXPECT_EQ(r.o.x, 2);
  EXPECT_EQ(r.o.y, 5);
  EXPECT_EQ(r.s.x, 7);
  // Trim items work on the tree without ending the window.
  EXPECT_EQ(w.handleItem(5), -1);
  EXPECT_EQ(w.handleItem(6), -1);
}

// Regression: a run whose scan had ended on the worker but whose finish was still on its way to
// the main thread counted as over, so a second run could start and the late finish then
// trimmed and reset the new run's tree.
TEST_F(SearchWindowFixture, secondRunWaitsForTheFinishOfTheFirst) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  // The tiny image is scanned at once; nothing the scan posted has been handled yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(w.isRunning());
  EXPECT_FALSE(w.startRun());
  EXPECT_EQ(w.runTitle(), QStringLiteral("Stop"));
  w.waitForRun();
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.runTitle(), QStringLiteral("Run"));
  EXPECT_TRUE(w.startRun());
  w.waitForRun();
}

namespace {

EventNS searchDeleteKey(char16_t key = keyNS::Delete) {
  EventNS e;
  e.type = EventTypeNS::KeyDown;
  e.characters = e.charactersIgnoringModifiers = QString(QChar(key));
  return e;
}

int64_t searchCommand(windowT& w, int64_t code) {
  messageT m;
  m.code = code;
  return w.doCommand(&m);
}

}  // namespace

// Delete removes the selected squares only (an event row alone removes nothing); undo and redo
// take it back and do it again; what a run found is not itself undoable.
TEST_F(SearchWindowFixture, deleteUndoAndRedoOfTheResultTree) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  w.waitForRun();
  const std::vector<SearchResultTree::Item> found = w.tree().content;
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(searchCommand(w, 30048), 256);  // nothing to undo after a run
  EXPECT_EQ(searchCommand(w, 30049), 256);

  auto* tree = dynamic_cast<QTreeWidget*>(w.viewWithTag(12));
  ASSERT_NE(tree, nullptr);
  tree->clearSelection();
  tree->topLevelItem(2)->child(0)->setSelected(true);
  EXPECT_TRUE(w.keyDown(searchDeleteKey()));
  EXPECT_EQ(w.tree().content.size(), found.size());
  EXPECT_EQ(searchCommand(w, 30048), 256);

  w.selectCandidates({0, 1});
  tree->topLevelItem(2)->child(0)->setSelected(true);
  EXPECT_TRUE(w.keyDown(searchDeleteKey()));
  ASSERT_EQ(w.tree().content.size(), found.size() - 2);
  EXPECT_EQ(w.tree().content[0], found[2]);
  EXPECT_EQ(tree->topLevelItemCount(), int(found.size() - 2));

  EXPECT_EQ(searchCommand(w, 30048), 0);
  EXPECT_EQ(searchCommand(w, 30049), 0);
  EXPECT_EQ(w.tree().content.size(), found.size());
  EXPECT_EQ(tree->topLevelItemCount(), int(found.size()));
  EXPECT_EQ(searchCommand(w, 30050), 0);
  EXPECT_EQ(searchCommand(w, 30051), 0);
  EXPECT_EQ(w.tree().content.size(), found.size() - 2);
  EXPECT_EQ(searchCommand(w, 30050), 256);
}

// The Delete key of a PC keyboard removes the selected squares as Backspace does, as one
// undoable step; other keys remove nothing.
TEST_F(SearchWindowFixture, deleteKeyRemovesTheSelectedSquaresLikeBackspace) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  ASSERT_TRUE(w.startRun());
  w.waitForRun();
  const std::vector<SearchResultTree::Item> found = w.tree().content;
  ASSERT_GE(found.size(), 3u);
  struct Case { const char* what; char16_t key; size_t left; };
  const Case cases[] = {{"Delete", keyNS::ForwardDelete, found.size() - 1},
                        {"Backspace", keyNS::Delete, found.size() - 1},
                        {"a letter", u'x', found.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SearchResultTree::Item going = w.tree().content[1];
    w.selectCandidates({1});
    w.keyDown(searchDeleteKey(c.key));
    ASSERT_EQ(w.tree().content.size(), c.left);
    if (c.left < found.size()) {
      EXPECT_EQ(std::find(w.tree().content.begin(), w.tree().content.end(), going), w.tree().content.end());
      EXPECT_EQ(searchCommand(w, 30049), 0);  // undo
      ASSERT_EQ(w.tree().content.size(), found.size());
      EXPECT_NE(std::find(w.tree().content.begin(), w.tree().content.end(), going), w.tree().content.end());
    }
  }
}

// Item 7: the five preferences in their dialog, through the real modal loop; OK writes them,
// Cancel leaves them.
TEST_F(SearchWindowFixture, preferencesDialogWritesOnOkOnly) {
  SeqPlotSearchEventsWindow w(win.get());
  w.open();
  for (const int item : {2, 1}) {
    SCOPED_TRACE(item);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* ns = qobject_cast<WindowNS*>(top);
        if (!ns || !ns->isVisible() || ns->title() != QStringLiteral("Search preferences")) continue;
        windowT* d = windowtOf(ns);
        if (!d) continue;
        seen = true;
        EXPECT_EQ(d->getString(20), QStringLiteral("4"));
        EXPECT_EQ(d->getString(23), QStringLiteral("1"));
        d->setString(20, QStringLiteral("10"));
        d->setString(21, QStringLiteral("30"));
        d->setString(22, QStringLiteral("3"));
        d->setString(23, QStringLiteral("2.5"));
        d->setString(24, QStringLiteral("2"));
        if (auto* b = qobject_cast<QAbstractButton*>(d->viewWithTag(item))) b->click();
        return;
      }
    });
    EXPECT_EQ(w.handleItem(7), -1);
    ASSERT_TRUE(seen);
    const SearchEventsPrefs p = loadSearchEventsPrefs();
    if (item == 2) {
      EXPECT_EQ(p.sizeMin, 4);
      EXPECT_EQ(p.trimCond, 0);
    } else {
      EXPECT_EQ(p.sizeMin, 10);
      EXPECT_EQ(p.sizeMax, 30);
      EXPECT_EQ(p.sizeInc, 3);
      EXPECT_FLOAT_EQ(p.shift, 2.5f);
      EXPECT_EQ(p.trimCond, 2);
    }
  }
}

// A search from the raw2 plot measured its squares in the first channel: it found the events
// of raw1's channel and none of its own. Each raw plot's search measures that plot's channel.
TEST_F(SearchWindowFixture, aSearchFromTheRaw2PlotFindsTheEventsOfTheSecondChannel) {
  win.reset();
  plot.reset();
  // Channel 1 lights a block at (2, 2), channel 2 one at (14, 10), both in frames 5-7.
  makeLitImage({{2, 2}, {14, 10}});
  img->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
  ASSERT_EQ(img->calcRoiTimeCourses(), 0);
  for (const int32_t kind : {1001, 1002}) {
    plot = std::make_unique<SeqPlot>(img.get(), kind - 1001);
    plot->kind = kind;
    win = std::make_unique<SeqPlotWindowT>(plot.get(), img.get());
    ASSERT_EQ(win->openWindow(true), 0);
    {
      SeqPlotSearchEventsWindow w(win.get());
      w.open();
      ASSERT_TRUE(w.startRun()) << kind;
      w.waitForRun();
      ASSERT_FALSE(w.tree().content.empty()) << kind;
      // Every square with events overlaps the block of the plot's own channel.
      const int bx = kind == 1001 ? 2 : 14, by = kind == 1001 ? 2 : 10;
      for (const auto& c : w.tree().content) {
        EXPECT_TRUE(c->x < bx + 6 && c->x + c->size > bx && c->y < by + 6 && c->y + c->size > by)
            << kind << ": a square at " << c->x << "," << c->y << " size " << c->size;
      }
      EXPECT_EQ(w.handleItem(2), 257);
    }
    win.reset();
    plot.reset();
  }
}

// While the search window runs, the plot window takes input beside it without its close box,
// which it gets back when the search window closes.
TEST_F(SearchWindowFixture, thePlotWindowStaysUsableWithoutItsCloseBox) {
  WindowNS* plotWin = win->window();
  ASSERT_NE(plotWin, nullptr);
  const uint32_t plotStyle = plotWin->styleMask();
  ASSERT_NE(plotStyle & WindowNS::Closable, 0u);
  bool seen = false;
  whenDialogShows<SeqPlotSearchEventsWindow>(
      [&](SeqPlotSearchEventsWindow& d) {
        const auto& also = d.alsoTakingInput;
        EXPECT_NE(std::find(also.begin(), also.end(), plotWin), also.end());
        EXPECT_EQ(plotWin->styleMask() & WindowNS::Closable, 0u);
      },
      2, &seen);
  EXPECT_EQ(SeqPlotSearchEventsWindow::run(win.get()), 257);
  ASSERT_TRUE(seen);
  EXPECT_EQ(plotWin->styleMask(), plotStyle);
}
