#pragma once
// The three fields of a histogram's bins.

class SlideTextEdit;

// The count slides by whole bins from 1 to 65535; the width and the start slide by decades from
// their lower limits to 1e16 and show two significant digits. Null fields are skipped.
void setupHistogramBinFields(SlideTextEdit* count, SlideTextEdit* width, SlideTextEdit* start, double widthMin,
                             double startMin);
