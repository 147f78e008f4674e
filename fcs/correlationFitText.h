#pragma once
// The fit results of one curve of a correlation as text, in five layouts:
//   0 an inline list; 1 a tab-separated table row with heading, settings and count rates;
//   2 the text of an Igor Pro text box (lines end in the two characters backslash and n);
//   3 a multi-line block; 4 and above an inline list with channel label and settings.

#include "fcs/Correlation.h"
#include "core/geometry.h"
#include "core/textFormat.h"

#include <cstdint>
#include <functional>

namespace qv {

// unitIndex -1 is the point's FCCS unit. A unit whose refit is requested is fitted first. With
// `lagsInFrames` (curves of an image whose frames have no times) the diffusion times are in frames
// and no diffusion coefficient is given (FcsUnit::appendFitText).
AttributedString correlationFitText(Correlation& c, int64_t pointIndex, int64_t unitIndex, int layout,
                                    bool unicodeSymbols, bool lagsInFrames = false);

// Sends one curve to Igor Pro (through the Igor hand-over of the scripting layer): the lag wave
// "<data name>_lapseMsec", the curve (with its deviations as "std<name>"), and when fitted its
// component curves, residual and fit, displayed in a new graph named `graphName` (or
// "g<data name>") with the shaded fit range, a title and the fit results in a text box.
// `counter` places the text boxes and counts the exports. With `appendToLayout` the graph goes on
// Igor Pro's page layout: in `layoutRect` (layout points) when one is given, which then moves
// down by its height and `layoutRectChanged` runs; else where Igor Pro puts it. 0; 256 for a
// point or unit that is not there; else the hand-over's status. With `lagsInFrames` (curves of an
// image whose frames have no times) the lag axis and the waves' x unit say frames, not ms, and the
// fit results give the diffusion times in frames and no diffusion coefficient.
// Every name is a standard Igor name, the same in the waves and the commands: a data name that is
// no plain identifier is cleaned first, one that starts with no letter gets an "a" in front, and a
// long one is cut so that each wave's suffix and the whole name still fit in 31 characters.
statusT exportCorrelationToIgor(Correlation& c, int64_t pointIndex, int64_t unitIndex, const QString& graphName,
                                int32_t& counter, bool normalize, bool appendToLayout = false,
                                rectT<double>* layoutRect = nullptr,
                                const std::function<void()>& layoutRectChanged = {}, bool lagsInFrames = false);

} // namespace qv
