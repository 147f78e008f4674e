#pragma once
// The Analyze command of an image sequence: the program-wide choice of what the ROI analysis
// report holds, the pixel statistics of one ROI in one frame as a display mode shows it, and the
// tab-separated report itself (head, ROI geometry, per channel the statistics and the line
// regression of the in-range pixel positions).

#include <cstdint>
#include <vector>

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

class SeqImageOnDisk;

// What the report contains. One record for the program (seqImageAnalyzeParam); the report gets a
// copy. The five channel switches are reached by slot through channelSwitch rather than through
// stored addresses, so that a copy never points into the record it was copied from.
struct SeqImageAnalyzeParam {
    bool showDataId = true;
    bool showFrame = true;
    bool allZSlices = false;
    bool showRoiBounds = true;
    bool showRoiSize = true;
    bool showRoiArea = true;
    bool showRoiCenter = true;
    bool showPixelN = true;
    bool useF1 = true;
    bool useF2 = false;
    bool useF3 = false;
    bool useF4 = false;
    bool useRatio = false;
    bool showMean = true;
    bool showStdev = false;
    bool showMedian = false;
    bool showRms = false;
    bool showLineRegress = false;
    bool drawRegressionSegment = false;
    bool showMaxIntensity = false;
    bool analyzeParticles = false;
    bool listParticleArea = false;
    bool showMeanParticleArea = true;
    bool showStdevParticleArea = true;
    bool listParticlePixelSum = false;
    bool showMeanParticlePixelSum = true;
    bool showStdevParticlePixelSum = true;
    bool listParticlePosition = false;
    bool plotParticleN = false;
    bool plotParticleArea = false;
    bool plotParticlePixSum = false;
    bool plotParticlePixMean = false;
    bool makeParticleImage = false;

    // Channel slot 0 F1, 1 F2, 2 F3, 3 F4, 4 ratio (null outside).
    bool* channelSwitch(int slot);
    // The switch a dialog control edits (null for a tag that is no switch).
    bool* switchOfTag(int tag);
    const bool* switchOfTag(int tag) const { return const_cast<SeqImageAnalyzeParam*>(this)->switchOfTag(tag); }
    bool anyParticlePlot() const { return plotParticleN || plotParticleArea || plotParticlePixSum || plotParticlePixMean; }
};
SeqImageAnalyzeParam& seqImageAnalyzeParam();

// The stored form: bits of the 16-bit words at bytes 6, 266 and 174 of the sequence images'
// global settings record.
void seqImageAnalyzeParamToWords(const SeqImageAnalyzeParam& p, uint16_t* word6, uint16_t* word266, uint16_t* word174);
void seqImageAnalyzeParamFromWords(SeqImageAnalyzeParam* p, uint16_t word6, uint16_t word266, uint16_t word174);
// The same on the little-endian sequence settings record: the program-wide record from a record
// just read (a record too short for a word leaves its switches as they are), and its words
// written into a record being stored.
void readAnalyzeParamFromSettingsRecord(const std::vector<uint8_t>& record);
void writeAnalyzeParamIntoSettingsRecord(std::vector<uint8_t>* record);

// ---- the dialog's rules (display-free; the window is in view/) ----
// The control tags of the switches, in record order.
const std::vector<int>& seqAnalyzeDialogSwitchTags();
// What the dialog shows of the image.
struct SeqAnalyzeDialogContext {
    int64_t channels = 1;     // of the current frame
    int64_t zCount = 1;
    bool ovalRois = false;
    bool ignoreDividingUnderThreshold = false;
    bool ignoreUnderDisplayRange = false;
    bool ignoreMaskedPixels = false;
};
// Whether the control with `tag` is enabled while the dialog shows `shown`.
bool seqAnalyzeDialogEnabled(const SeqImageAnalyzeParam& shown, int tag, const SeqAnalyzeDialogContext& ctx);
// The texts of the three ignore labels (tags 45, 19, 20); empty for any other tag.
QString seqAnalyzeDialogIgnoreText(int tag, const SeqAnalyzeDialogContext& ctx);
// The output preferences "SeqImageAnalyzeOutputLog", "...Excel", "...Clipboard" (each written
// back when missing). With `ensureOne`, the Log output is switched on when all three are off.
struct SeqAnalyzeOutputs {
    bool log = true, excel = false, clipboard = false;
};
SeqAnalyzeOutputs seqAnalyzeOutputPrefs(bool ensureOne);
void setSeqAnalyzeOutputPrefs(const SeqAnalyzeOutputs& o);

// ---- pixel statistics of one ROI ----
struct SeqImageAnalyzeRoiParam {
    const double* enlargeFactor = nullptr;
    bool forceRange = false;      // apply the lower display limit whatever the mode says
    bool collectValues = false;   // keep the values for the median
    vec2<int> maxPos{0, 0};
    double maxValue = 0;
    double median = 0;
    double sum = 0;
    int64_t count = 0;
    double sumSq = 0;
    double sumX = 0, sumY = 0;
    int64_t countInRange = 0;
    double sumXX = 0, sumYY = 0, sumXY = 0;
};
// Statistics of ROI `roi` in `frame` as display mode `dispMode` shows the frame's first panel.
// 0; 270 for a sparse-pixel image; the status of the ROI location or of the display-mode frame;
// 256 when the mode has no display record.
statusT seqImageRoiPixelValues(SeqImageOnDisk* seq, int dispMode, int64_t frame, int32_t roi,
                               SeqImageAnalyzeRoiParam* param);
// The sample median (mean of the two middle values for an even count); 0 for none.
double seqAnalyzeMedian(std::vector<double> values);

// ---- the report ----
// The regression line of a ROI and channel (SeqImageLineBound): y = origin.y + direction.y * x
// for direction.x 1.
// The least-squares line through the in-range positions of the record (the zero line when there
// are none or all x are equal).
SeqImageLineBound seqAnalyzeRegressionLine(const SeqImageAnalyzeRoiParam& r);
// A, B, C, D of the report's rows from a stored line.
void seqAnalyzeRegressionCells(const SeqImageLineBound& line, double* A, double* B, double* C, double* D);

struct SeqImageAnalyzeResult {
    QString text;
    // A copy of the image's lines after the run (SeqAnalysisResults::lines): ROI count x 5
    // channel columns (element of ROI r, channel c at c x rows + r); columns of channels not
    // analysed keep their contents between runs of the same image.
    std::vector<SeqImageLineBound> lineBounds;
    // The status of the measurements themselves, before the text went to its outputs: a run
    // that measured everything shows its results although a chosen output then failed.
    statusT analysisStatus = 0;
};
// The report of every ROI at the current frame for the channels and slices `p` selects, with the
// particle rows of each channel when `analyzeParticles` is on. 0; the particle counting's status
// (the report stops, its text so far kept); with a particle plot switch on a sequence of several
// frames, each analysed channel's particle time course follows its particle rows (its statuses:
// SeqParticleTimeCourse.h); 257 when Command-period is down before a ROI is measured or its
// particles counted (the text so far kept). The image's two overlay switches become (status is 0); the
// current z slice is the same again afterwards. The image keeps the lines, the particle maps of
// every analysed channel and the run's drawing choices (SeqImage::analysisResults) to draw them.
statusT seqImageAnalyzeRois(SeqImageOnDisk* seq, SeqImageAnalyzeParam p, SeqImageAnalyzeResult* out);
