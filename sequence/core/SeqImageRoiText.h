#pragma once
// The ROI set of a sequence image as text on the general pasteboard: copied as one rectangle per
// line (one block per frame when a ROI changes shape along the frames), and replaced from such
// text after the user chose the record format (left, top, width, height, or left, top, right,
// bottom) and whether the records hold one block per frame. The window layer installs the
// pasteboard and the format dialog; without them nothing is copied and nothing can be pasted.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class SeqImage;

// The import-format dialog: `format` comes preset to the remembered format and `perFrame`
// off; the per-frame box is offered only when `perFrameEnabled`. False on Cancel.
using RoiImportFormatChooser = std::function<bool(int* format, bool* perFrame, bool perFrameEnabled)>;

struct RoiTextPasteboard {
    std::function<void(const QString& text)> setString;  // the pasteboard cleared, then the text
    std::function<QString()> string;                     // empty when it holds no text
    RoiImportFormatChooser chooseFormat;
};
RoiTextPasteboard& roiTextPasteboard();

// The record format last chosen (1 or 2), kept while the program runs; 1 at first.
int& roiTextImportFormat();
// The per-frame box is offered for an image of 2 frames or more whose text holds at least two
// records per frame.
bool roiTextPerFrameEnabled(int64_t records, int64_t frames);

// The ROI set's text (as roiListAsText over the image's frames).
QString roiSetText(const SeqImage* seq);
// Puts the text on the general pasteboard.
void roiSetCopyAsText(SeqImage* seq);
// Replaces the ROIs from the general pasteboard's text: 0; 257 when the dialog was cancelled;
// 266 with "No text data in the clipboard for ROI" for a text of fewer than four numbers, or
// with the message of a record that is not finite. Only a 0 changes the ROIs; their
// measurements are then brought up to date.
statusT roiSetPasteText(SeqImage* seq);
// The same from a given text and format chooser.
statusT roiSetPasteTextFrom(SeqImage* seq, const QString& text, const RoiImportFormatChooser& choose);
