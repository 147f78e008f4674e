#pragma once
// The event-search window of a time-course plot: Run/Stop (item 1), restore the ROIs of before
// and close (2), keep the selected squares and close (3), the detection settings (4), trim by
// square size (5) and by area under curve (6), the search preferences (7), the size being
// searched (tag 10), the progress (11) and the result tree (12): one row per square with its
// events as child rows. Delete removes the selected squares; undo and redo take back and redo
// deletions and trims.
//
// The scan is EventSearch's (a worker with a stop request); sizes, progress and candidates come
// back on the main queue. While the window is open only one exists; a second request brings it
// to the front.

#include "sequence/plots/SeqPlotSearchEvents.h"
#include "ui/dialogT.h"

#include <QMetaObject>
#include <QString>

#include <memory>
#include <vector>

class SeqPlotWindowT;
class QTreeWidget;

class SeqPlotSearchEventsWindow : public dialogT {
 public:
  static constexpr const char* kNib = "DialogSeqPlotSearchEvents";
  static void registerNibs();

  explicit SeqPlotSearchEventsWindow(SeqPlotWindowT* plotWindow);
  ~SeqPlotSearchEventsWindow() override;

  // Runs the search window of a plot window: 257 when it ended restoring the ROIs, else 0; a
  // window already open comes to the front and 0 is answered at once.
  static int64_t run(SeqPlotWindowT* plotWindow);
  static SeqPlotSearchEventsWindow* current();

  // The opening: a detector for the plot when it has none, the image's ROIs taken whole.
  void open();
  // One item: -1 to go on, else the window's answer after its ending was carried out.
  int64_t handleItem(int64_t item);
  // Starts a run (false when one runs or the image cannot be read).
  bool startRun();
  // From the start of a run until its finish has been handled on the main thread.
  bool isRunning() const { return running_; }
  // Waits for the run and delivers what it posted (tests and closing).
  void waitForRun();

  const SearchResultTree& tree() const { return tree_; }
  // The Run/Stop button's title.
  QString runTitle() const;
  // Selects the rows of these candidates (tests; the tree's own selection otherwise).
  void selectCandidates(const std::vector<int64_t>& rows);
  // The selection shown on the image, as every change of the tree's selection does: the first
  // selected row's square becomes the image's first ROI (the empty rectangle at the origin with
  // no selection), the time courses are computed again and the image moves to the frame of the
  // row's event (a square's row: its event of the largest absolute peak; frame 0 without one).
  void showSelection();

  // Undo (30049) and redo (30051) of the result tree, and their menu checks (30048, 30050: 0
  // when there is something to undo or redo, else 256); the rest as any dialog.
  int64_t doCommand(messageT* msg) override;
  // Delete with selected rows removes the selected squares (event rows stay) as one undoable
  // step; other keys as any dialog.
  bool keyDown(const EventNS& event) override;

  // The search preferences dialog (item 7): the five preferences, written on OK. 0 after OK,
  // 257 after Cancel.
  static int64_t runPrefsDialog();

 private:
  void addCandidate(const SearchCandidate& c);
  void finishRun(statusT st);
  void rebuildTree();
  void setRunTitle(const QString& title);
  std::vector<const SearchCandidate*> selectedCandidates() const;
  // The first selected row in the tree's order: its candidate (null for none) and the event it
  // shows (-1 for none).
  const SearchCandidate* firstSelected(int64_t* event) const;
  QTreeWidget* treeView() const;

  SeqPlotWindowT* plotWindow_;
  EventSearch search_;
  SearchResultTree tree_;
  SearchRoiSnapshot before_;
  // The candidate of each top-level row of the tree, in row order.
  std::vector<const SearchCandidate*> shownRows_;
  QMetaObject::Connection selectionWatch_;
  int64_t quitMode_ = 0;
  bool running_ = false;
  // Checked by what the run posts: the window may be gone when it arrives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
