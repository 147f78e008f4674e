#pragma once
// The bridge between a text view's document and the RTF codec: what the view shows (fonts,
// sizes, bold, italic, underline, strike-out, colours, paragraph alignment, pictures) becomes
// an RtfDocument to save, and a read RtfDocument becomes the view's document.
//
// Pictures keep their file bytes: the store maps a picture's name to the bytes it came with,
// so a picture that was read is written back unchanged. A picture without stored bytes (pasted
// or inserted in the view) is written as PNG under a fresh name.

#include <QByteArray>
#include <QHash>
#include <QString>

#include "core/rtfCodec.h"

class QTextDocument;

using RtfPictureStore = QHash<QString, QByteArray>;

// The document as rich text; `store` (may be null) gives picture bytes and receives the PNG
// bytes of pictures that had none.
RtfDocument rtfFromTextDocument(const QTextDocument* document, RtfPictureStore* store);

// Replaces the document's content; the pictures' bytes go into `store` (may be null).
void rtfToTextDocument(const RtfDocument& rtf, QTextDocument* document, RtfPictureStore* store);
