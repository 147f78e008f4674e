#pragma once
// The baseline a detection run measures events against, estimated over a range of points of a
// trace by the detector's baseline method (moving linear regression, moving average, iterative
// envelope, or the penalised least-squares smoother in its two flavours; the fixed value needs
// nothing), the segments after abrupt level changes that must not bias it, and the noise level
// of the values or of their residuals on the baseline.
//
// The direction of the events, which decides the side of the envelope and of the smoother, is
// always that of set 0's threshold. The envelope's passes run on a grid of at least a
// millisecond (the means of the points in each step at faster sampling), so that its pass
// count means the same time at every rate.

#include "events/eventDetectRun.h"

#include <cstdint>

// Fills the shared baseline over first..last (the end clipped to the trace, written back) by the
// detector's method; points outside the range keep their values. 0, or 256 when the trace holds
// no data or the shared baseline has no storage (the fixed method answers 0 before asking).
statusT eventDetectEstimateBaseline(EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t& last);

// Refills the excluded segments from first..last: empty unless abrupt-change detection is on.
void eventDetectFindExcludedSegments(EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t last);

// The values of first..last; an excluded point takes the last valid value before it (the first
// valid value for those at the start). Empty for an empty range; zeros when every point is
// excluded.
heapT<float> eventDetectCopyDataSegment(const EventDetectTrace& trace, int64_t first, int64_t last);

// The population standard deviation used as noise level, over first..last (a `last` below 1
// becomes the trace's last point, written back). Raw (or with the fixed method): the values,
// with a limit only those within it of the fixed baseline value. Otherwise: the residuals on the
// shared baseline after the moving windows' first points, outside the excluded segments, with a
// limit only those within it of 0, with a side only those above (true) or not above (false) it.
// meanOut receives the mean of what was counted. 0 when nothing counts.
float eventDetectNoiseLevel(const EventDetect& d, const EventDetectTrace& trace, bool raw, int64_t first,
                            int64_t& last, const double* limit, const bool* side, double* meanOut);
