#pragma once
// The detected events of a detector as tables leaving the program: text files, one per detection
// set, and the scripts that put each set on a sheet of a new spreadsheet workbook. Also the peak
// graph's traces around the selected event (every event, their average, the event itself) with
// the average as text and the command texts that draw the traces in Igor Pro. No display.

#include "scripting/spreadsheet.h"
#include "scripting/igorText.h"
#include "events/eventDetect.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// ---- tables ----

// The sheet name of set k (1 to 4): "<data ID>(k)" for a data ID of fewer than 27 characters,
// else "<first 12>_<last 13>(k)"; every character a sheet cannot hold becomes "_". At most 29
// characters. The data ID is copied, never read as a format.
QString eventExcelSheetName(const QString& dataID, int k);

// One sheet of the spreadsheet export: its name and the table of the set it holds.
struct EventExcelSheet {
    int set = 0;   // 1 to 4
    QString name, table;
};
// The sheets, sets 1 to 4 in order, for every set whose event list is not empty.
std::vector<EventExcelSheet> eventExcelSheets(const EventDetect& d);
// The workbook of those sheets: one sheet per set, the tables' numbers as number cells.
SpreadsheetWorkbook eventExcelWorkbook(const EventDetect& d);
// Writes that workbook into the workbook folder, named after the data ID, and opens it: 0 and
// its path; 0 and no path when no set has events; the spreadsheet bridge's failure.
statusT eventExportToExcel(const EventDetect& d, QString* path = nullptr);

// Writes the table of every set that has one (eventTableText) to "<path>.<k>.txt" (k = 1 to 4) in
// UTF-8, replacing what was there: each file is written whole to a new file beside it that then
// takes its place, so a failure leaves the old file as it was. 0, or 1 when a file could not be
// written (the files written before it stay).
statusT eventExportTextFiles(const EventDetect& d, const QString& path);
// The texts of the save panel of the text export.
inline constexpr const char* kEventTextExportTitle = "Export to text files";
inline constexpr const char* kEventTextExportMessage = "Export detected events as text file(s).  '.txt' is added.";

// ---- the peak graph's traces ----

struct EventPeakTraceOptions {
    bool all = false;                  // every event of the set
    bool average = false;              // the average of all events of the set
    bool raw = false;                  // rawValueAt() instead of valueAt()
    bool baselineCorrection = false;   // minus the set's baseline at each point
    double x0 = -1, x1 = 1;            // the shown range around the peak, in the detector's unit
};

// One drawn trace: x relative to its event's peak in the detector's time unit.
struct EventPeakPass {
    enum Kind { Event, Average, Current };
    Kind kind = Current;
    int32_t event = 0;   // the event's index (the current one for the average)
    double dt = 0;       // one sample's span in the detector's time unit (0 without one)
    std::vector<double> x, y;
};

// The traces in drawing order: each event from the last to the first (with `all`, or only summed
// with `average`: then their lists stay empty), the average (with `average`), the current event.
// A trace covers the samples trunc(-x0/dt) before to trunc(x1/dt) after its peak (dt one
// sample's span in the unit); samples outside the data, ignored or not finite give no point. A
// point of the average that no event covers is 0. `averageText` (may be null) receives each
// average point as "%f\t%f\t" and a line feed. 256 without a set in range or a current event.
statusT eventPeakTraces(const EventDetect& d, const EventPeakTraceOptions& o, std::vector<EventPeakPass>* passes,
                        QString* averageText);

// The Igor Pro wave name of a pass: the data ID's first 20 characters, "_", then "raw" or
// "smooth" (current event, by `raw`), "mean" (average) or the event number from 1, made a legal
// Igor name (as the wave arrives).
QString eventPeakIgorWaveName(const QString& dataID, const EventPeakPass& p, bool raw);
// The commands that show the passes' waves: "Display <first>; ModifyGraph rgb=(r,g,b)", then
// "AppendToGraph <w>; ModifyGraph rgb(<w>)=(r,g,b)" for each later one; colours 16-bit, one per pass.
QStringList eventPeakIgorCommands(const QStringList& waveNames, const std::vector<RGBColor>& colors);

// ---- the detection overlay in an Igor Pro graph ----

// A float wave for Igor Pro: its name, values, data unit (at most three characters) and x scaling.
struct EventIgorWave {
    QString name;
    std::vector<float> values;
    QString dataUnit;
    double dx = 1, x0 = 0;
};
// One item of the overlay: the waves it sends, then its commands, in order.
struct EventIgorItem {
    enum Kind { Baseline, Threshold, Peaks };
    Kind kind = Baseline;
    int set = 0;   // 1 to 4
    std::vector<EventIgorWave> waves;
    QStringList commands;
};
// What appending the detection results to the top Igor Pro graph sends, for each set in use: the
// baseline (`showBaseline`; one only when the sets share it) and the threshold (`showThres`) as
// dashed lines named from `baseName`, the peaks as markers (when shown in the plot), peak times
// in the plot's time unit (`timeScale` of them a second of the data's own time, a frame where the
// detector counts frames) and in reverse event order.
std::vector<EventIgorItem> eventDetectIgorOverlay(const EventDetect& d, const QString& baseName, double timeScale,
                                                  bool showBaseline, bool showThres);
// Sends the overlay to Igor Pro's top graph, item by item: its waves (replacing waves of the same
// names), then its commands, each step only after the one before succeeded. A failed baseline
// also skips its set's threshold; a set whose last step failed ends the call with that status.
// 0 when every item was sent or there was nothing to send: without Igor Pro (as on Linux) the
// whole overlay is one Igor Text hand-over named after the base name. The preferences choose the lines.
statusT eventDetectAppendToIgorGraph(const EventDetect& d, const QString& baseName, double timeScale);

// ---- a set's event measures in Igor Pro (the export dialog's OK) ----

// The unit of exported times by its code (-4 ps, -3 ns, -2 us, -1 ms, 0 s, 1 min, 2 h, 3 d):
// seconds per unit and its name; another code gives 1 and no name.
double eventIgorTimeUnitSeconds(int code, QString* name = nullptr);
// What the export of set `set` (0 to 3) hands over, in order, under names from the detector's
// data name (made legal for Igor; n the set's number from 1): "<name>_n_lapse", the effective
// peak times, always; then as the settings switch them on "_peak" (peak values), "_base"
// (baseline at each peak), "_opentm" (the time of the event's span), "_closetm" (the time from
// the previous event's end to the event's start, the first from point 0), "_slope" (the value
// change over the slope width from the start, per ms), "_pulsecount" (the peak times) and
// "_maxamp" (the peak values). Times in the settings' unit (seconds when the code is not
// one). With `histogramOn`, after each wave but the first, the Igor commands that make
// "<wave>_hist" from the smallest value in bins of the measure's width (by width; pulse counts
// always by the detector's pulse-count window) or in its count of bins across the values'
// range, display it in the set's colour, with `gaussFitOn` (not for pulse counts) fitted with a
// Gaussian into "<wave>_fit", and title the graph with the wave's name; fewer than two bins
// make no histogram. `log` receives a line per wave: its name, count, mean and standard
// deviation. Nothing for a set without events.
struct EventIgorSetExport {
    struct Step {
        bool isWave = false;
        IgorTextWave wave;
        QString command;
    };
    std::vector<Step> steps;
    QString log;
};
EventIgorSetExport eventDetectSetIgorExport(const EventDetect& d, int set, const EventDetectIgorSettings& s);
// Hands the set's export over to Igor Pro (into the current Igor Text hand-over), appending its
// log lines to `log`: 0, or the status of the first wave or command that failed.
statusT eventDetectExportSetToIgor(const EventDetect& d, int set, const EventDetectIgorSettings& s, QString* log);
