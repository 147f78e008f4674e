#pragma once
// The fit results of one curve of a correlation as text, in five layouts:
//   0 an inline list; 1 a tab-separated table row with heading, settings and count rates;
//   2 the text of an Igor Pro text box (lines end in the two characters backslash and n);
//   3 a multi-line block; 4 and above an inline list with channel label and settings.

#include "fcs/Correlation.h"
#include "core/textFormat.h"

#include <cstdint>

namespace qv {

// unitIndex -1 is the point's FCCS unit. A unit whose refit is requested is fitted first.
AttributedString correlationFitText(Correlation& c, int64_t pointIndex, int64_t unitIndex, int layout,
                                    bool unicodeSymbols);

} // namespace qv
