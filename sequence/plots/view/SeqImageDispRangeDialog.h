#pragma once
// The display-range dialog of a time-course plot ("Disp Range..."): the shown time range typed
// in the image's time unit (its width optionally locked), the value range typed, flipped or
// fitted, the time range reset to the data, and the image's time offset. Changes apply at once;
// Cancel puts back what the dialog changed. The work is SeqPlotDispRange's; this dialog fills
// and reads its fields by tag.

#include "sequence/plots/SeqPlotDispRange.h"
#include "ui/dialogT.h"

class SeqPlotWindowT;

class SeqImageDispRangeDialog : public dialogT {
 public:
  static constexpr const char* kNib = "DlgSeqImagePlotDispRange";
  static void registerNibs();

  explicit SeqImageDispRangeDialog(SeqPlotWindowT* plotWindow);
  ~SeqImageDispRangeDialog() override;

  // Opens the dialog beside the plot and runs it: 0 after OK, 257 after Cancel, 256 when the
  // dialog cannot be made.
  static int64_t run(SeqPlotWindowT* plotWindow);

  // Fills the labels and the value range (the time fields come with the next refresh).
  void fill();
  // Fields 8, 9 and 19 from the plot when a refresh is due.
  void refreshIfDue();
  // Fields 8, 9, 19 (time format) and 10, 11 (value format) slide within -1e10 .. 1e10.
  void setupSlideFields();
  // One item that ended the modal loop: -1 to go on, else the dialog's answer (0 or 257).
  int64_t handleItem(int64_t item);
  // A field or box changed (tags 8-11, 17, 19); then the dialog layer's own handling.
  bool action(int64_t tag) override;

  SeqPlotDispRange& model() { return model_; }

 private:
  void showYFields();
  void redrawPlot();

  SeqPlotWindowT* plotWindow_;
  SeqPlotDispRange model_;
  bool refresh_ = true;
};
