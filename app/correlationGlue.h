#pragma once
// Correlation documents in the program: ".qvcor" files open in the correlation window through
// the document opener, and curves pasted as text (New and Import menus) become correlation
// windows.

#include "core/qvStatus.h"

#include <QString>

void installCorrelationGlue();

// New > "Correlation Viewer from data in clipboard": the header-named curve of lag (ms) and
// value pairs in the text becomes a correlation window. Returns 0.
statusT showClipboardCorrelation(const QString& text);

// Import > "auto correlation data as text": a curve of CR-ended "lag(s) 1+G" lines becomes a
// correlation window; text it cannot read builds nothing. Returns -9874 in both cases; `read`
// (when given) says whether a curve was read.
int64_t importAutocorrelationText(const QString& text, bool* read = nullptr);
// What the menu item says when the clipboard holds no curve it can read.
QString noAutocorrelationInClipboardText();
