#pragma once
// Export of an A/D record to Igor Pro: a new time-stamped data folder, one wave per chosen
// channel, and a graph with per-channel axes, colours, axis ranges and scale bars, optionally on
// a page layout. The dialog that edits the settings belongs to the A/D windows; this is the
// export step they and the record browser run.

#include "ephys/data/AdPeakGlobals.h"
#include "core/qvStatus.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class AdIgor;

struct AdIgorExportChannel {
  int16_t selected = 1;
  int16_t axisSide = 0;    // 0 left, 1 right
  int16_t axisStart = 0;   // percent of the graph height
  int16_t axisEnd = 100;
  float valueFactor = 1.0f;
  float barHeight = 1.0f;  // channel unit
};

struct AdIgorExportSettings {
  bool wholeSweep = true;
  bool makeGraph = true;
  bool scaleBars = true;
  bool showAxes = false;
  bool blackTraces = false;
  bool putOnLayout = false;
  bool newLayout = false;
  int64_t timeUnit = -1;        // milliseconds
  float timeBarLength = 0.1f;   // seconds
  std::array<AdIgorExportChannel, 8> channels{};
};

// The settings of the running program (never stored).
AdIgorExportSettings& adIgorExportSettings();

// Creates and enters a new data folder "root:fYYMMDD_HHMMSSt" (local time, t the tenths of the
// second), with "_" and `name` appended when given and not empty. `folderName` and `folderPath`
// (may be null) receive the folder's name and path.
statusT igorTimeStampedFolder(const QString& name, QString* folderName, QString* folderPath);
statusT igorTimeStampedFolderAt(const QDateTime& now, const QString& name, QString* folderName, QString* folderPath);

// True when Igor Pro's error text says that there is no page layout.
bool isIgorLayoutError(const QString& text);

// The export with the current settings. `sweeps` is the number of sweeps the window holds,
// `colors` the A/D windows' trace colours of channels 0 to 7. `graphName` empty: "plot" and the
// data ID; `waveNames` null: "ad<data ID>_<k + 1>" (an empty entry also takes that name).
// With appendEachSweep (the overlay window's groups) the graph shows the first sweep and each
// further one is appended by a command of its own with its colour and line size.
statusT adExportToIgor(AdIgor& record, int sweeps, const std::array<RGB16, 8>& colors, const QString& graphName,
                       const std::vector<QString>* waveNames, bool appendEachSweep = false);

// The channels of an A/D record linked to an image, as the image's layout export sends them.
// Per channel (at most 8): the wave name (empty for a channel not shown or not sent) and the
// display range in the channel's unit.
struct AdLinkedIgorWaves {
  std::array<QString, 8> names{};
  std::array<float, 8> minima{};
  std::array<float, 8> maxima{};
};

// Sends every shown channel c of the record, samples 0 .. count - 1, as the wave
// "<data ID (10)>_ad<c>" with x in `timeUnit`, and makes `graphCount` graphs of each,
// "plot<wave>_<g>", in the channel's colour and line width with the display range as the left
// axis. Fills `waves`. The last status (the first failure ends the channels).
// When the record stands on a packet of a file of several packets, the channels sent are those
// of the packet whose data ID is the image's (`imageDataID`, letter case ignored): the record is
// moved there and read for the export, and afterwards put back on its packet and read again. A
// data ID not in the file ends the export with 256 before anything is sent.
statusT exportAdChannelsToIgor(AdIgor& record, const QString& imageDataID, int64_t timeUnit,
                               const std::array<RGB16, 8>& colors, int graphCount, float lineWidth,
                               AdLinkedIgorWaves* waves);
// Whether the record stands on a packet of a packet file that holds more than one packet.
bool adRecordInFileOfSeveralPackets(AdIgor& record);
// The commands that put the sent channels under the time courses of a graph: the time courses
// keep the upper 74 %, each channel gets an axis of its own in the lower 24 %.
QString adLinkedTracesIgorText(const AdLinkedIgorWaves& waves, const std::array<RGB16, 8>& colors, float lineWidth);

