#pragma once
// The layout dialog of printed A/D pages ("DialogLayoutAD"): frames per sheet (columns and
// rows), the line width and the parts a printed frame shows, on the shared print settings.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class dialogT;
class MacAdPrintDialog;

// Runs the dialog modally on the settings. 0 with the entries taken (OK), 257 with nothing
// changed (Cancel), 256 when the dialog could not be made. Columns and rows below 1 are taken
// as 1: the frame placement divides by both.
statusT adLayoutDialog(MacAdPrintDialog& settings);

// The same with each pass of the modal loop run by `pass` (it may change controls and answers
// the tag of the control that ended the pass); for scripted use and tests.
statusT adLayoutDialogWith(MacAdPrintDialog& settings, const std::function<int64_t(dialogT& dialog)>& pass);
