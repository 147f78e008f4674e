#pragma once
// Export of A/D sweeps as tab-separated text that a spreadsheet opens directly: one file per
// sweep, one line per sample point, one column per chosen channel, optionally a time column, a
// header line and a mark column (event marks, and times at which other acquisitions ran).
// The save panel and its accessory view belong to the A/D windows; this is the part without a
// display: the options, the file naming, the writing of one sweep and the sweep loop.
// Numbers are written with "." whatever the locale.

#include "ephys/formats/adTimeUnits.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class AdConv;
class fileT;
struct AdWindowSettings;

// Option bits.
enum : uint16_t {
  kAdTextWholeSweep = 1,   // clear: only between the cursors
  kAdTextTimeColumn = 2,
  kAdTextHeader = 4,
  kAdTextFromFirst = 8,    // start at the first sweep of the file (clear: the current sweep)
  kAdTextToLast = 16,      // continue to the last sweep
  kAdTextNameByID = 32,    // name the output files by the data ID
};

struct AdTextExportOptions {
  uint16_t channels = 1;  // bit k: channel k + 1 is exported (channels 1 to 8)
  uint16_t flags = 0;
  int32_t count = 1;      // sweeps to export, at least 1
  int16_t timeUnit = 0;   // -4 (ps) .. 3 (d)
};

// The options of the running program (they start from the A/D window's stored settings).
AdTextExportOptions& adTextExportOptions();
// Copies the four stored fields into the running options (a count below 2 becomes 1), and back.
void loadAdTextExportSettings(const AdWindowSettings& settings);
void storeAdTextExportSettings(AdWindowSettings* settings);

// A span of time of other data, in seconds on the clock of the record's recording start.
struct AdTimeSpan {
  double a = 0, b = 0;
};

// What one sweep's file needs beside the record: the cursors (seconds from the sweep start),
// the event-mark times and the time spans of other data (the A/D window collects them with
// command 31009).
struct AdTextSweepContext {
  double cursor1 = 0, cursor2 = 0;
  std::vector<double> eventTimes;
  std::vector<AdTimeSpan> otherData;
};

// Marks of the points start .. end (one per point): 1 for an event mark, 2 added where other
// data overlap. `recordStart` is the record's recording start in seconds.
std::vector<uint8_t> adTextMarks(int64_t start, int64_t end, double dt, double recordStart,
                                 const AdTextSweepContext& context);

// The whole text of one sweep's file.
std::string adTextFileContents(AdConv& record, const AdTextExportOptions& options, const AdTextSweepContext& context);

// Writes one file from the record's current sweep (creator "XCEL", type "TEXT"; an existing
// file is reused and emptied). 0, or 256 when the file cannot be opened for writing.
statusT writeAdTextFile(AdConv& record, const AdTextExportOptions& options, const AdTextSweepContext& context,
                        fileT* file);

// The name of output file number `index` (1, 2, ...): the data ID and ".txt" when naming by ID;
// base + index + ".txt" when several files are written; else the chosen name.
QString adTextOutputName(const AdTextExportOptions& options, const QString& chosenName, const QString& base,
                         const char* dataID, int index);

// The sweep loop after the user confirmed: `chosen` is the file the save panel returned.
// `loadSweep(mode, offset)` is the A/D window's sweep loading (mode 0 offset 0: the first sweep
// of the file; mode 1 offset 1: the next; mode 1 offset 0: the current one again); `context`
// gives the context of the sweep loaded now. The sweep shown before is restored after a
// multi-sweep export. 0, or 266 with "No channel is selected." when no channel is chosen.
statusT exportAdTextSweeps(AdConv& record, const AdTextExportOptions& options, const fileT& chosen,
                           const std::function<statusT(int mode, int offset)>& loadSweep,
                           const std::function<AdTextSweepContext()>& context);

// The accessory's consistency rule: continuing to the last sweep needs the start at the first
// sweep. `toLast` is the state of the "to last" radio, `fromFirst` that of the start matrix.
// Answers the new "to last" state; *toLastEnabled and *countHidden follow it.
bool adTextExportConsistency(bool senderIsToLast, bool toLast, bool fromFirst, bool* toLastEnabled,
                             bool* countHidden);
