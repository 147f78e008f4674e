#pragma once
// "line FRAP analysis" of a sequence: for each analysed channel a line image (from the line
// compression of the frames binned along the line, or from the rows of a line scan, shown beside
// the scan's window), its data matrix and times, the fit of the line FRAP model over it, and the
// report: the Log lines and the image of the best prediction ("fit result(<name>)", the name
// being the source file's without its extension).

#include "fitting/frap/FrapAnalysis.h"
#include "fitting/frap/lineFrap.h"

#include <QString>

class SeqImageOnDisk;

// The dialog's settings, kept for the run. Line and frame numbers 0-based.
struct LineFrapSettings {
    bool frameMode = true;             // image sequence (else line scan)
    bool vertical = false;
    bool subtractBackgroundRoi = true;
    bool fbaseLineFirst = false;
    int64_t postFirst = 2, postLast = 0;
    int64_t preLine = 1;               // the pre-bleach line, or the first pre-bleach frame
    int64_t firstPassCount = 1;
    int32_t binning = 1;
    bool smooth = false;
    bool highest = false;              // the mean of the 5 brightest, else the average
    bool ignoreMasked = false;
    bool bleachOnRoi2 = true;
    bool estimateTau = true;
    double tau = 1.0;
    int64_t estimateFirst = 2, estimateLast = 0;
    int32_t method = 1;
    int32_t xExponent = 4, timeExponent = 4;
    bool immobileFixed = false;
    double fixedImmobile = 0;
    bool opened = false;               // the ranges were set from an image once
};
LineFrapSettings& lineFrapSettings();

// 10^e, but 2000 for e = 3.
double lineFrapDivisionLimit(int32_t exponent);
// Frames (image sequence) or rows (line scan) the dialog's ranges run over.
int64_t lineFrapLineCount(SeqImageOnDisk& image, bool frameMode);

// Prepares and fits every channel with the settings: 0 when every fit ran (a failed fit is
// reported in the Log); 256 for a line scan whose first ROI is missing or outside the row; -108
// when the matrices or the fine grid of the division limit are beyond memory; the status of the
// line compression or of the bleach estimate. The channels are prepared from the last to the
// first: when one fails, those prepared before it are still fitted and reported, and its status
// is returned. With the estimate on, `estimatedTau` (may be null) receives the last bleach time
// constant estimated, in seconds, which the dialog then offers as its bleach tau.
statusT runLineFrapAnalysis(SeqImageOnDisk* image, const LineFrapSettings& settings, const FrapHost& host,
                            double* estimatedTau = nullptr);
