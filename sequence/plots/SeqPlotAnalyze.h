#pragma once
// The analysis of a time-course plot, without its dialog: the program-wide settings, one result
// per unit (baseline, maximum and minimum with their levels, steepest slope, fit, statistics,
// threshold events), and the tab-separated result text written in the same pass.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct SeqPlotAnalyzeStats {
  bool averageOn = false, stdevOn = false, semOn = false, rmsOn = false;
  double range[2] = {0.0, 2.0};
};

// Times in seconds; levels are fractions of the amplitude from the baseline to the extreme.
struct SeqPlotAnalyzeParam {
  bool maxOn = true;
  double maxRange[2] = {1.0, 2.0};
  float maxWindowBefore = 2.0f, maxWindowAfter = 2.0f;
  bool minOn = true;
  double minRange[2] = {1.0, 2.0};
  float minWindowBefore = 2.0f, minWindowAfter = 2.0f;
  bool showExtremePoint = true, showExtremeTime = true;
  bool durationOn = false;
  double durationLevel = 0.5;
  bool riseOn = false;
  double riseLevelFrom = 0.1, riseLevelTo = 0.9;
  bool decayOn = false;
  double decayLevelFrom = 0.1, decayLevelTo = 0.9;
  bool baselineOn = true;
  double baselineRange[2] = {0.0, 10.0};
  bool slopeOn = false;
  double slopeRange[2] = {1.0, 2.0};
  float slopeWindow = 10.0f;
  bool fitOn = false;
  int32_t fitKind = 1;  // 1 single exponential, 2 double exponential, 3 line regression
  double fitRange[2] = {0.0, 1.0};
  SeqPlotAnalyzeStats stats[2];
  bool eventDetectOn = false;
  double eventThreshold = 1.0, eventBaselineLength = 5.0;
  bool extraSwitch = false;
};

// The settings as the preference file keeps them: 178 bytes in this machine's byte order,
// switches as 16-bit words, doubles narrowed to floats, 32 zero bytes at the end.
constexpr int64_t kSeqPlotAnalyzeRecordSize = 178;
void writeAnalyzeParamRecord(const SeqPlotAnalyzeParam& param, uint8_t* record);
// Reads a stored record of `length` bytes (a shorter one as if zeros followed; bytes past 178 are
// not read). A non-zero word is true. When any of the four rise and decay levels is stored as 0
// (a record from before those fields), the fields from the duration switch on keep their values.
void readAnalyzeParamRecord(SeqPlotAnalyzeParam* param, const uint8_t* record, int64_t length);

// The settings every plot's analysis shares, for the whole program: made with the defaults at
// the first use (program start), edited by the analyse dialog, kept in the preference file.
SeqPlotAnalyzeParam& seqPlotAnalyzeParam();
// The preference file's record of the shared settings: read into them (readAnalyzeParamRecord)
// and written from them (writeAnalyzeParamRecord).
void loadSeqPlotAnalyzeParam(const uint8_t* record, int64_t length);
void storeSeqPlotAnalyzeParam(uint8_t* record);

struct SeqPlotExtremeResult {
  double average = 0;
  int64_t point = 0;
  // Times in seconds of the levels; each with a flag whether the curve reached that level (an
  // unmet level keeps time 0 and prints as a missing value).
  double durationStart = 0, durationEnd = 0, riseStart = 0, riseEnd = 0, decayStart = 0, decayEnd = 0;
  bool durationStartMet = false, durationEndMet = false, riseStartMet = false, riseEndMet = false,
       decayStartMet = false, decayEndMet = false;
};

struct SeqPlotAnalyzeEvent {
  double time = 0, duration = 0, baseline = 0, meanAmplitude = 0, peakAmplitude = 0;
};

struct SeqPlotAnalyzeResult {
  SeqPlotExtremeResult min, max;
  float baseline = 0;
  // Origin (time s, value) and step of the steepest slope measurement; `slopeFound` false when
  // no measurement fitted the range (the slope then prints as missing).
  double slopeOrigin[2] = {0, 0}, slopeStep[2] = {0, 0};
  bool slopeFound = false;
  bool fitOK = false;
  float fitParams[5] = {0, 0, 0, 0, 0};
  std::vector<SeqPlotAnalyzeEvent> events;
  double meanOfMeanAmplitudes = 0, meanOfPeakAmplitudes = 0, meanDuration = 0;
};

// The decimals shown for a span of `width` display units: 3 for a width at or below 1e-15, else
// the whole part of 3 - log10(width), at least 0.
int analysisDecimals(double width);
// The value step over the time step; 1e37 when the time step is at most 1e-37 in size.
double analysisLineSlope(double dt, double dv);

// Measures every unit of data set 0 as plotted, fills one result per unit and writes the text.
// `dataId` heads the measurement rows (its first 10 characters). 256 when the plot has no unit
// (results and text untouched), else 0.
statusT analyzePlot(SeqPlotBase& plot, const SeqPlotAnalyzeParam& param, const QString& dataId,
                    std::vector<SeqPlotAnalyzeResult>* results, QString* text);

// The points the fit of `param` covers on the plot (its fit range clipped to the point range),
// as analyzePlot fits them.
void analysisFitSpan(SeqPlotBase& plot, const SeqPlotAnalyzeParam& param, int64_t* first, int64_t* last);

// What an analysis leaves for the plot's Igor export: the settings it ran with, its results, the
// points its fit covered and the plot's time unit it fitted in (the unit of the fit's time
// constants, which a later choice in the plot's Time Unit submenu does not change).
struct SeqPlotFitsForIgor {
  SeqPlotAnalyzeParam param;
  std::vector<SeqPlotAnalyzeResult> results;
  int64_t first = 0, last = 0;
  int timeUnit = 0;
};

// The fitted curves of the last analysis into the plot's Igor Pro graph: per unit whose fit
// worked a 200-point wave "fit_<base>_<k + 1>" over the fit range (x in the owner's time unit),
// appended in the unit's colour as a dotted line; for exponential fits a text box of the time
// constants in ms, or in frames on a plot that counts frames ("fit failed" for a unit whose fit
// did not; lines that would make the Textbox command too long for the command buffer follow in
// AppendText commands); and a light yellow rectangle behind the traces over the fit range. The
// background unit is left out. The curves are computed and the time constants given in
// `fitTimeUnit`, the plot's time unit when the fit was made (the plot's present one when not
// given); the waves and the fit range lie in the plot's present unit, as its traces do. 0 when
// there is nothing to export (no results, fits off), else the first failing transfer's or
// command's status.
statusT exportFitsToIgor(SeqPlotBase& plot, const SeqPlotAnalyzeParam& param,
                         const std::vector<SeqPlotAnalyzeResult>& results, int64_t fitFirstPoint,
                         int64_t fitLastPoint, const char* waveNameBase,
                         std::optional<int> fitTimeUnit = std::nullopt);
