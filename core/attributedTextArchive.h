#pragma once
// Rich text in the shape a keyed archive gives an attributed string (a text storage): its
// string under "NSString", and its attributes either as one dictionary for the whole text or
// as a list of distinct dictionaries with "NSAttributeInfo", the runs as pairs of
// variable-length numbers (run length in UTF-16 units, index into the list).
//
// The attributes kept are those of the rich-text model: font family and size with bold and
// italic in the font's name ("Helvetica-BoldItalic"), text and background colours, underline,
// strike-out and paragraph alignment. Pictures are not archived here: their character stays
// in the text (the RTF record of the Log keeps the pictures themselves).

#include "core/rtfCodec.h"

#include <QStringList>
#include <QVariant>

// The archived object of a text: of class `classes[0]` (the list names the class chain).
QVariantMap attributedTextArchiveObject(const RtfDocument& doc, const QStringList& classes);

// The class chain of a text view's text storage.
QStringList textStorageClasses();

// Reads an archived attributed string (any class of the family). False when the object holds
// no string; attributes that are missing or damaged leave the text in the default format.
bool attributedTextFromArchiveObject(const QVariant& object, RtfDocument* doc);

// The attributes as they come back after a trip through the rich-text model (what an editor
// shows of them); two dictionaries with the same form show the same.
QVariantMap canonicalTextAttributes(const QVariantMap& attributes);
