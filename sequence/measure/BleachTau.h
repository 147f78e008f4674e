#pragma once
// The time constant with which a sequence's fluorescence decays by bleaching, for the FRAP
// results: over a range of frames (the whole frame's summed intensity or a ROI's mean) or over a
// range of lines of one line-scan frame (each line's summed intensity, or of the part a ROI
// covers), fitted with an exponential against time.

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

// Frames first .. last (inclusive) of `channel`; `roi` negative: the whole frame's sum (the
// first sub-region's), else the ROI's mean. Fits p0 + p1 exp(p2 t) over the frame times in ms
// and stores -1 / p2 in seconds into *tauSec. 256 for a range outside the frames, of fewer than
// two frames, or a channel the image does not have; 270 when the fit fails; -108 without
// memory. *tauSec is written only on success.
statusT seqFrameBleachTau(SeqImageOnDisk& image, double* tauSec, int64_t first, int64_t last, int channel, int roi);
// The values that fit takes: for frames first .. last their times (ms) and the whole frame's sum
// or the ROI's mean. Status as above (no fit, so never 270).
statusT seqFrameBleachSamples(SeqImageOnDisk& image, int64_t first, int64_t last, int channel, int roi,
                              std::vector<double>* timesMs, std::vector<double>* values);

// Lines first .. last (inclusive) of frame `frame`; the span is the whole line, or the ROI's
// bounding rectangle at the current frame in binned pixels (its left edge over |width|). Line l
// is at (l - first) x `BioImage::lineScanLineMs` (ms), the line time of the scan's readouts and
// of its line image's fit, whatever frame interval the image has. Fits a exp(b t) from a = the
// first line's sum and b = -1 / (lines x line time) and stores -1 / b in seconds. Status as
// above.
statusT seqLineBleachTau(SeqImageOnDisk& image, double* tauSec, int64_t frame, int64_t first, int64_t last, int channel,
                         int roi);
