#pragma once
// The Igor layout export dialog: what a sequence sends to Igor Pro (image and its form, the
// plots, the A/D channels, title and note), the line sizes and the page grid. It works on a
// copy of the program-wide export choices and writes them back only on OK, with the title and
// the image wave name. The work is SeqIgorDialogModel's; this dialog shows it by tag, beside the
// page preview that places the elements.

#include "sequence/plots/SeqIgorLayout.h"
#include "ui/dialogT.h"

class SeqImage;

class DialogSeqPlotToIgor : public dialogT {
 public:
  static constexpr const char* kNib = "DialogSeqPlotToIgor";
  // The window's content width while the page preview shows.
  static constexpr int kWidthWithPreview = 760;
  static void registerNibs();

  // `image` is the sequence whose export the dialog prepares (its picture options are the ones
  // item 14 edits); none: that item does nothing.
  explicit DialogSeqPlotToIgor(const SeqIgorDialogOffer& offer, SeqImage* image = nullptr);
  ~DialogSeqPlotToIgor() override;

  // Runs the dialog: 0 after OK (title, wave name and the program's choices replaced), 257
  // after Cancel, 256 when it cannot be made.
  static int64_t run(const SeqIgorDialogOffer& offer, QString* title, QString* imageWaveName,
                     SeqImage* image = nullptr);

  // The fields from the working copy, the title and the proposed wave name.
  void fill(const QString& title, const QString& imageWaveName);
  // The grid kept in range and every switch shown as the working copy has it.
  void applyStates();
  // One item that ended the modal loop: -1 to go on, else 0 (OK) or 257 (Cancel). On OK the
  // choices go to `out` and the texts to `title` and `imageWaveName`. The note options (13) and
  // the picture options (14) run their own dialogs.
  int64_t handleItem(int64_t item, IgorExportSettings* out, QString* title, QString* imageWaveName);

  SeqIgorDialogModel& model() { return model_; }
  // The page preview (shown with a layout only).
  class SeqIgorLayoutPreviewView* previewView() const;

 private:
  SeqImage* image_;
  SeqIgorDialogModel model_;
  SeqIgorLayoutPreview preview_;
  bool previewPlaced_ = false;
};
