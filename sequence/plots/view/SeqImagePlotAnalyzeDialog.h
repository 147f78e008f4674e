#pragma once
// The analyse dialog of a time-course plot: which measurements the analysis makes and over
// which time ranges, edited in the shared analysis settings in place. It opens beside the plot
// window, which keeps showing the switched-on ranges as bands while it is up; the user drags a
// band sideways to move it and up or down to widen or narrow it, and its fields follow. The
// plot window's close box is off meanwhile. Cancel puts the
// settings back as they were when it opened; OK keeps the edits and reads back the fields that
// are only read at the end. The work is SeqPlotAnalyzeDialogModel's; this dialog shows and
// reads its controls by tag.
//
// Besides the model's tags: boxes 201-207 hold each range's fields and button (hidden while
// the range's switch is off), 301-303 the duration, rise-time and decay-time groups.

#include "sequence/plots/SeqPlotAnalyzeDialogModel.h"
#include "sequence/plots/SeqPlotRangePicker.h"
#include "ui/dialogT.h"

class SeqPlotWindowT;

class SeqImagePlotAnalyzeDialog : public dialogT {
 public:
  static constexpr const char* kNib = "DlgSeqImagePlotAnalyze";
  static void registerNibs();

  // Neither is owned; `param` is the settings every plot shares.
  SeqImagePlotAnalyzeDialog(SeqPlotWindowT* plotWindow, SeqPlotAnalyzeParam* param);
  ~SeqImagePlotAnalyzeDialog() override;

  // Runs the dialog beside the plot: 0 after OK (or item 90), 257 after Cancel, 256 when the
  // dialog cannot be made.
  static int64_t run(SeqPlotWindowT* plotWindow, SeqPlotAnalyzeParam* param);

  // The opening: the ranges checked against the shown time, every field and label filled, the
  // copy Cancel goes back to taken, the plot told that the dialog is up and given the range
  // picking, the controls refreshed.
  void open();
  // A range field or one of 10-13, 53, 41 shows its setting.
  void showField(int tag);
  // Toggles, boxes, enabling and the fit kind follow the settings; the plot is redrawn.
  void refreshControls();
  // One item that ended the modal loop: -1 to go on, else the dialog's answer (0 or 257), after
  // which the plot no longer shows the dialog's bands.
  int64_t handleItem(int64_t item);
  // A range field typed: stored in seconds when it differs.
  bool action(int64_t tag) override;

  SeqPlotAnalyzeDialogModel& model() { return model_; }

 private:
  void redrawPlot();
  void closedOnPlot();
  // Gives a numeric field the sliding the model says for it (fieldSlide).
  void applySlide(int tag, std::pair<double, double> dataExtent, double otherShown);

  SeqPlotWindowT* plotWindow_;
  SeqPlotAnalyzeDialogModel model_;
  SeqPlotRangePicker picker_;
};
