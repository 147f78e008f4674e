#pragma once
// The paste special dialog ("DialogBioImageCopyPasteSpecial"): fifteen check boxes, one per part
// of the kept settings, with buttons that tick all of them (15) or none (16). OK stores the
// choices and pastes; Cancel changes nothing.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class SeqImageOnDisk;
class dialogT;

// Runs the dialog, each pass of its modal loop run by `pass` (which may change controls and
// answers the tag of the control that ended the pass). 0 after OK (choices stored, pasted), 257
// after Cancel (nothing stored or pasted), 256 when the dialog could not be made.
statusT pasteSpecialDialogWith(SeqImageOnDisk& image, const uint8_t* record,
                               const std::function<int64_t(dialogT& dialog)>& pass);
// The same with the window layer's modal loop.
statusT pasteSpecialDialog(SeqImageOnDisk& image, const uint8_t* record);
