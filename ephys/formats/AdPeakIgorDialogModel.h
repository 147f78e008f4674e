#pragma once
// What the peak export dialog does, without its window: the working copy of the export
// settings, the effect of each control (addressed by its tag) and the state of every control
// before each wait for the user. The dialog window binds its controls to it; the colour wells
// (tags 20-27) open the colour picker on the unit's peak colours themselves.

#include "ephys/formats/AdPeakPlotIgor.h"

#include <QString>

#include <array>

struct AdPeakIgorDialogState {
  int timeZeroRadio = 102;      // 102 first sweep, 10 data ID, 11 seconds
  bool showDataID = false;      // field 12
  bool showSeconds = false;     // field 13
  bool rawOn = false;           // box 5
  bool showRawLayout = false;   // box 16
  bool rawLayout = false;
  bool meanOn = false;          // box 6
  bool showMeanControls = false;  // 17, 14, 15, 8 and 7
  bool blackTraces = false;     // radio 18 (else 19)
  std::array<bool, 4> unitEnabled{};  // 29 + u, 35 + u and 39 + u
  std::array<bool, 4> showPeak{};     // box 35 + u; field 43 + u shown
  std::array<bool, 4> showBase{};     // box 39 + u; field 47 + u shown
  std::array<bool, 4> peakWell{};     // well 20 + u shown
  std::array<bool, 4> baseWell{};     // well 24 + u shown
  bool showEpspNote = false;    // 52
};

class AdPeakIgorDialogModel {
 public:
  // The working copy of the program's settings, with the data ID (at most 10 characters) and
  // the seconds of time zero taken from the shown record.
  AdPeakIgorDialogModel(const char* dataID, int32_t recordLapseSec, const std::array<bool, 4>& present);

  AdPeakIgorSettings copy;
  std::array<bool, 4> present{};

  // The effect of an operated control; `text` is the text of a label field (tags 43-50).
  void item(int tag, const QString& text = QString());
  AdPeakIgorDialogState state() const;
  // OK: the fields read back into the copy, which becomes the program's settings.
  void accept(bool saveTable, bool copyTable, int meanWindowSec, const QString& dataID, int32_t timeZeroSec);
};
