#pragma once
// The extraction dialog ("DialogAdExtraction") and the window it makes: a part of the sweep of
// an A/D window, or the sweep averaged into bins at a new interval, in a new window titled
// with the record's data ID and " extracted".

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class AdDialog;
class AdDialogOffline;
class dialogT;

// Runs the dialog on the window's sweep and shows the new window. 0; 256 when there is
// nothing to extract (no new window); 257 after Cancel. `made` (may be null) receives the new
// window, owned by the window layer (it deletes itself when closed).
statusT adExtractionDialog(AdDialog& source, AdDialogOffline** made = nullptr);

// The same with each pass of the modal loop run by `pass` (it may change controls and answers
// the tag of the control that ended the pass); for scripted use and tests.
statusT adExtractionDialogWith(AdDialog& source, const std::function<int64_t(dialogT& dialog)>& pass,
                               AdDialogOffline** made = nullptr);
