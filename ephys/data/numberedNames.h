#pragma once
// Numbered file names, as series of recordings and exported files are named: the run of decimal
// digits that ends a name (before its extension) is its number. Stepping the number, writing
// another one into the name, and finding the run of existing files around one of them.

#include "core/qvStatus.h"

#include <QString>

class fileT;

// Splits the name without its extension into the text before its trailing digits and the number
// of those digits: true when there are any; false with the whole name (without extension) as
// prefix and 0 digits otherwise. prefix and digits may be null.
bool splitTrailingNumber(const QString& name, QString* prefix, int* digits);

// Steps the trailing number of *name by `step` and puts the extension back: written plainly, or
// zero-padded to the old digit count with keepWidth. 256 when the name has no trailing number
// (or one too long to be a number); *name is then unchanged.
statusT stepNameNumber(QString* name, long step, bool keepWidth);

// The name with its trailing number (or, without one, the end of its prefix) replaced by
// `number`: plain for width < 1, else zero-padded to width; the extension is kept.
QString nameWithNumber(const QString& name, long number, int width);

// The run of existing numbered files around *f. *f must name an existing file with a trailing
// number (else 256); *last holds that file's number on entry. On return *first and *last are the
// numbers of the first and last file of the unbroken run (never below 0), and *f names the first
// missing file above it. 0, or the failure of a naming step.
statusT findNumberedSeries(fileT* f, int* first, int* last, bool keepWidth);
