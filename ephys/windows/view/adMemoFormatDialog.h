#pragma once
// The memo-format dialog ("DialogMemoFormat"): chooses the items of the A/D summary text and
// peak log for every A/D window (the program-wide summary items).

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class dialogT;

// The preference that adds each peak measure's kinetics to the peak log (off by default); the
// dialog's switch 21 shows and sets it.
inline constexpr const char* kAdLogPeakWithKineticsKey = "AdDialogLogPeakWithKinetics";
inline constexpr int64_t kAdMemoKineticsSwitch = 21;

// Runs the dialog modally. 0 with the choice taken (OK), 257 with nothing changed (Cancel),
// 256 when the dialog could not be made.
statusT adMemoFormatDialog();

// The same with each pass of the modal loop run by `pass` (it may change controls and answers
// the tag of the control that ended the pass); for scripted use and tests.
statusT adMemoFormatDialogWith(const std::function<int64_t(dialogT& dialog)>& pass);
