#pragma once
// The peak plot window's export to Igor Pro: its two commands and the dialog
// "AdPeakPlotIgorDialog" over AdPeakIgorDialogModel, which edits a working copy of the export
// settings and, on OK, stores it and runs the export.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class AdPeakPlot;
class cstring;
class dialogT;
struct RGB16;

class AdPeakPlotIgor {
 public:
  explicit AdPeakPlotIgor(AdPeakPlot& plot) : plot_(plot) {}

  // 30019 (the menu item's validation): 0. 30020: runExportDialog and its status. Every other
  // code goes to the peak plot's own handler.
  statusT doCommand(int code, cstring* text = nullptr, AdPeakPlot** self = nullptr);
  // 0 after a successful export (Igor Pro then comes to the front), 257 after Cancel, else the
  // export's status.
  statusT runExportDialog();
  // The export with the program's settings.
  statusT exportToIgor();

  // One pass of the dialog's item loop, answering the operated control's tag.
  using Pass = std::function<int64_t(dialogT& dialog)>;
  // The colour picker on a colour; true when the user confirmed a new one.
  using ColorPicker = std::function<bool(RGB16* color)>;
  statusT runExportDialogWith(const Pass& pass, const ColorPicker& pick);

  // Makes command 30020 of every peak plot run this dialog.
  static void install();

 private:
  AdPeakPlot& plot_;
};
