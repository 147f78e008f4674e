#pragma once
// Export of a peak plot to Igor Pro: per-sweep waves of the peak and base values of up to four
// peak measures (the raw step), their means and standard deviations over consecutive time
// windows (the mean step), a graph of each, a table of the window means (file or pasteboard),
// and a page layout holding the graphs with a title and a note of the experiment time.
// The peak plot itself belongs to the A/D windows; the export reads what it needs from an
// AdPeakIgorSource the window fills.

#include "ephys/data/AdPeakGlobals.h"
#include "core/cstring.h"
#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

struct AdPeakIgorSettings {
  int16_t rawOn = 1;
  int16_t rawLayout = 1;
  int16_t meanOn = 1;
  int16_t meanLayout = 1;
  int16_t errorBars = 1;
  int16_t useColor = 1;
  int16_t timeZeroMode = 0;  // 0 first plotted sweep, 1 the record timeZeroDataID, 2 timeZeroSec
  char timeZeroDataID[20] = {};
  int32_t timeZeroSec = 0;
  int16_t meanWindowSec = 300;
  std::array<int16_t, 4> hidePeak{};
  std::array<int16_t, 4> hideBase{};
  char peakLabel[4][20] = {"peak1", "peak2", "peak3", "peak4"};
  char baseLabel[4][20] = {"base1", "base2", "base3", "base4"};
  int16_t saveTable = 0;
  int16_t copyTable = 0;
};

// The settings of the running program (never stored).
AdPeakIgorSettings& adPeakIgorSettings();

// One plotted sweep.
struct AdPeakPlotUnit {
  uint8_t flags = 0;  // bit u: unit u has no value in this sweep
  uint32_t time = 0;  // seconds from the first plotted sweep, as the plot keeps them
  float base[4] = {};
  float peak[4] = {};
};

// One mean window: its start (seconds after the offset) and per unit the sums of the values.
struct AdPeakTimeWindow {
  int32_t start = 0;
  double peakSum[4] = {}, peakSquares[4] = {};
  double baseSum[4] = {}, baseSquares[4] = {};
  int32_t count[4] = {};
};

// What the export reads of the peak plot and its record.
struct AdPeakIgorSource {
  std::vector<AdPeakPlotUnit> sweeps;  // in time order
  double yRange[4][4] = {};            // per unit: peak axis min, max, base axis min, max
  std::array<RGB16, 4> peakColor{};
  std::array<RGB16, 4> baseColor{};
  std::array<QString, 4> unitText;     // unit text of each unit's channel
  int32_t expTime = 0;                 // record start, seconds since 1970 (shown in local time)
  QString fileBaseName;                // the record file's name without extension
  QString folder;                      // the record file's folder (for the table file)
  // The time of the file's record with a data ID after the plot's first sweep (0 when not
  // found); the source of a peak plot asks the plot, which must outlive it.
  std::function<int32_t(const char* dataID)> timeOffsetOfDataID;
  // Puts the table text on the general pasteboard.
  std::function<void(const QString& text)> toPasteboard;
};

enum class AdPeakPart { Raw, Mean, Std, Layout };
enum class AdPeakKind { Lapse, Peak, Base, Graph, None };

// The name of a wave or window of the export: the file name without extension (its first 26
// characters when it has 27 or more) made a legal Igor Pro name and cut to
// kAdPeakNameBaseChars, the part and the kind with index + 1.
constexpr int kAdPeakNameBaseChars = 21;  // 31 less the longest part and kind, "MeanLapse1"
void adPeakWaveName(cstring* name, const QString& fileBaseName, AdPeakPart part, AdPeakKind kind, int index);

// Appends printf-style text to the NUL-terminated buffer of `size` bytes (0: no limit), cut to
// the room left; the new length.
template <class... A>
size_t appendFormatBounded(char* buffer, size_t size, const char* format, const A&... args);
size_t appendTextBounded(char* buffer, size_t size, const char* text);
template <class... A>
size_t appendFormatBounded(char* buffer, size_t size, const char* format, const A&... args) {
  if (!format) return std::strlen(buffer);
  cstring text(format, args...);
  return appendTextBounded(buffer, size, text.text());
}

// The windows of `length` seconds (at least 1) over the sweeps, their times taken after
// `offset`; windows without sweeps are left out. `epspOffset` is added to the peak values of
// unit 0. `hasValues` (may be null) flags the units that have values.
std::vector<AdPeakTimeWindow> adPeakTimeWindows(const std::vector<AdPeakPlotUnit>& sweeps, int length, double offset,
                                                float epspOffset, bool hasValues[4]);

// The mean table: a header and one line per window of the units with values.
QString adPeakMeanTable(const QString& fileBaseName, const std::vector<AdPeakTimeWindow>& windows,
                        const bool hasValues[4], const std::array<QString, 4>& unitText);

// Builds and sends the raw (mode 0) or mean (mode 1) graph; 256 when no trace is shown.
statusT adPeakSendGraph(const AdPeakIgorSource& source, int mode);

// The whole export with the current settings.
statusT adPeakExportToIgor(const AdPeakIgorSource& source);

class AdPeakPlot;
// What the export reads of a peak plot: its units, ranges and the colours and unit texts of the
// measures of the record it plots. The pasteboard hand-over is left to the window layer.
AdPeakIgorSource adPeakIgorSourceOf(const AdPeakPlot& plot);
