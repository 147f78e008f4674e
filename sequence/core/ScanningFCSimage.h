#pragma once
// The scanning-FCS image: the raw line scan of a scanning-FCS correlation as an image (one column
// per group of lines, one row per sample of the line), with the band of the analysed lines and,
// when there is one, the second window's band outlined over it in red.

#include "sequence/core/SeqImageOffline.h"

#include <optional>
#include <vector>

class ScanningFCSimage : public SeqImageOffline {
public:
    // What the outlines are made from: the number of analysed lines L (rows of the image), the
    // second window's offset and the time of one row, both in milliseconds.
    struct Record {
        int64_t analysedLines = 0;
        double secondWindowOffsetMs = 0;
        double lineMs = 0;
    };

    ScanningFCSimage() : SeqImageOffline(1) {}

    // The analysed band: as wide as the frame (the first sub-region), L - 1 rows high, its top
    // at the frame's middle row less L / 2 (integer halves); then, when the second window's
    // offset is above 0, the same band moved down by offset / line time rows. In unbinned
    // pixels. 256 without a record.
    statusT frameOutlines(std::vector<rectT<double>>& bands) const override;

    std::optional<Record> record;
};
