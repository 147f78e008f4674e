#pragma once
// The ROI time courses of a time-course plot as a worksheet of a workbook (scripting/spreadsheet.h):
// a lapse-time column, one column per ROI, optionally the mean and standard deviation over the
// ROIs, and a scatter chart with one series per ROI.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <utility>

class SeqPlotBase;
class SpreadsheetWorkbook;

// The image's time-course switches that shape the sheet.
struct ExcelTimeCourseOptions {
    bool leaveOutSingleRois = false;  // "Hide Each Plot"
    bool mean = false;                // "Show Mean"
    bool stdev = false;               // "Show Stdev" (with the mean only)
};

// The x-axis title and the factor from seconds of a time unit index -4 to 3 ("psec" 1e12 ...
// "day" 1/86400), "frame" and 1 for frames (kAdTimeUnitFrames); an empty title and 1 for any
// other index.
std::pair<QString, double> excelTimeUnit(int unit);

// Writes the plot's time courses over the inclusive point `range` into a new sheet of `book`
// named `name` (cleaned as sheet names are): with a lapse title, column A holds each frame's time
// in the plot's unit (its frame number when the plot counts frames) under that title and a
// chart of the ROI series is made, its x axis spanning the plot's x range; then the
// ROI columns "roi 1", "roi 2" ... (all units, the last one left out unless `keepLastRoi`) unless
// single ROIs are left out; then "<name> mean" and "<name> std" over the plot's units (a
// background unit left out) with the options. Skipped points are left out. Chart width and height
// replace 400 × 300 when above 0; the ROI series get `lineWeight`. 0; 256 for an inverted or
// empty range (every point skipped) or a plot without data.
statusT excelExportTimeCourses(const SeqPlotBase& plot, SpreadsheetWorkbook& book, std::pair<int64_t, int64_t> range,
                               const QString& name, const QString& lapseTitle, const QString& yTitle,
                               bool keepLastRoi, int32_t chartWidth, int32_t chartHeight, double lineWeight,
                               const ExcelTimeCourseOptions& options);

// The sheet of the image's plot at `place` in the image's whole export, places 0-8 being raw 1,
// raw 2, ratio, ratio F2, raw 3, ratio F3, raw 4, ratio F4 and ratio F3/F4.
struct ExcelImagePlotInput {
    int place = 0;
    std::pair<int64_t, int64_t> plotRange{0, -1};  // the plot's own frame range
    QString unit;                                   // the plot's unit text
    QString ratioLabel;                             // "ratio:F/Fbase" ... (ratioPlotLabel)
    bool minusDisp = false;                         // the ratio's sign flag
    uint16_t frameLayoutFlags = 0;
    bool firstF2 = false;
    int lastF2 = 0;
    int64_t channels = 1, frames = 0;
};
struct ExcelImagePlotSheet {
    QString title;
    std::pair<int64_t, int64_t> range{0, -1};
    bool keepLastRoi = true;
};
// Raw plots: title "F<channel>", the plot's range, the last ROI kept. Ratio plots: "ratio
// F<channel> [<prefix><label><[unit]>]" (channel -1 for the ratio and the F3/F4 ratio; label
// "[F/Fbase]" for F3 and F4, "F3/F4" for the F3/F4 ratio, else the ratio label with "-" before it
// when the sign flag is set); the range after the frame layout's leading extra frames (one more
// for a one-channel image whose first frame is F2) to the last frame (one less when its last is
// F2); the last ROI left out when bit 1 of the frame-layout flags (a background frame) is set.
ExcelImagePlotSheet excelImagePlotSheet(const ExcelImagePlotInput& in);
