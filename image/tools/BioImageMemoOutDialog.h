#pragma once
// The memo output options dialog ("DialogBioImageMemoOutOption"): chooses which items the
// information text of images holds when it is written into notes, and the separator that joins
// them. It edits the global MemoOutOption record; BioImage::memoOutDialog runs it.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class dialogT;

// Runs the dialog with each pass of its modal loop run by `pass` (it may change controls and
// answers the tag of the control that ended the pass); BioImage::memoOutDialog passes the
// window layer's modal loop, tests and scripts their own. 0 with the choice stored in the
// global record (OK), 257 with the record untouched (Cancel), 256 when the dialog could not be
// made. The with-date flag has no control and is never changed.
statusT memoOutDialogWith(const std::function<int64_t(dialogT& dialog)>& pass);
