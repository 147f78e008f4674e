#pragma once
// qsort comparator of doubles used by the event-ensemble statistics
// (EventEnsembleDetectSet, EventEnsembleExp): -1 when b > a, 0 when a == b,
// +1 otherwise, so values sort ascending and a NaN on either side compares +1.
int eventEnsembleCompareDoubles(const void* a, const void* b);
