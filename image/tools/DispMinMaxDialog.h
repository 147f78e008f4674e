#pragma once
// The display-range dialog ("DialogInputDispMinMax") of the image side panel's range buttons:
// the display minimum (7) and maximum (5) and the colour-table bar's minimum (11) and maximum
// (9) of the record the image shows, typed as numbers. Buttons: 1 OK, 2 Cancel, 3 swaps the two
// display fields, 12 fills all four with the data range, 13 (float images) with the pixel
// type's range.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class dialogT;
class ImageBase;

// Decimals that show a range (a, b) to about `digits` significant places:
// max(0, trunc(digits - log10|a - b|)), or `digits` when |a - b| <= 1e-15.
int dispRangeDecimals(double a, double b, int digits);
// printf format with those decimals ("%.5f" for a span of 0.01 and three digits).
QString dispRangeFormat(double a, double b, int digits);

// Runs the dialog on the image's record in force, each pass of the modal loop run by `pass`
// (it may change fields and answers the hit). 0 after OK with the range stored, 257 after
// Cancel with the record untouched, 256 when the dialog cannot be made.
statusT dispMinMaxDialogWith(ImageBase& image, const std::function<int64_t(dialogT& dialog)>& pass);
