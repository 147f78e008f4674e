#pragma once
// The format of ROI text being pasted ("DialogSeqImageRoiImportFormat"): radio matrix 3 with
// cells 1 (left, top, width, height) and 2 (left, top, right, bottom), check box 4 (the records
// hold one block per frame; enabled only when offered), OK 1, Cancel 2. And the installation of
// the general pasteboard and this dialog as the program's ROI text exchange.

#include "sequence/core/view/ImageOptionDialogs.h"

// `format` preset (1 or 2) and set from the matrix after OK, `perFrame` from the box (never on
// when not offered). True after OK, false after Cancel or without a window.
bool roiImportFormatDialogWith(int* format, bool* perFrame, bool perFrameEnabled, const ImageDialogPass& pass);

// The ROI set's copy and paste go through the system clipboard and the dialog above.
void installRoiTextPasteboard();
