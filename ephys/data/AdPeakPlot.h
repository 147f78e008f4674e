#pragma once
// AdPeakPlot: the peak plot of an A/D window. One unit per measured sweep holds the four
// measures' values and baselines against the sweep's time since the first sweep plotted, so that
// the course of an amplitude or a slope over an experiment can be watched. This is the plot's
// model: units, ranges, the placing of markers and of the record cursor, the cursor drag that
// loads another sweep, the commands, and the note text with its time-window statistics. The
// window that draws it is view/AdPeakPlotView.h.

#include "ephys/data/AdPeak.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class cstring;

class AdPeakPlot {
 public:
  // One plotted sweep. The time is kept in 32 bits in memory: 16 bits wrapped after 18.2 hours
  // of recording and put later sweeps back at the start of the plot.
  struct Unit {
    uint8_t missing = 0;       // bit i: measure i has no value in this sweep
    uint32_t x = 0;            // seconds since the origin time
    float baselines[4] = {};
    float values[4] = {};
    char dataID[12] = {};
    int64_t packetPosition = 0;
  };
  struct Ranges {
    double peakMin = 0, peakMax = 0, baseMin = 0, baseMax = 0;
  };
  // One filled circle of the plot: measure, whether it is the baseline, and its centre.
  struct Marker {
    int measure = 0;
    bool base = false;
    double x = 0, y = 0;
  };

  bool enabled = false;
  AdPeak* owner = nullptr;
  std::vector<Unit> units;
  int64_t originTime = 0;
  double xMin = 0, xMax = 1800;
  std::array<Ranges, 4> ranges{};
  // Tells every window that measure i's default ranges changed (command 31023); set by the
  // window layer.
  std::function<void(AdPeakPlot*, int)> onDefaultRangesChanged;
  bool isOpen = false;                     // the window is open
  std::function<void()> invalidate;        // redraws the window
  // The plot's window (made by the window layer); declared last so that it goes before the
  // fields it clears.
  std::shared_ptr<void> window;

  explicit AdPeakPlot(AdPeak* owner = nullptr) : owner(owner) {}

  void clearData();
  // Appends the current results of the owner's measures for `record` (the owner's record holding
  // the sweep just measured). 256 when no measure is on; -108 when the unit cannot be kept.
  statusT addSweep(AdPeak& record);
  void setDefaultRanges(int i);
  // The baseline a unit stores for a measure, and the one the default ranges start from.
  static double unitBaseline(const AdPeak::Peak& p);
  static double rangeBaseline(const AdPeak::Peak& p);

  void fitXRange();
  // The smallest and largest end of the eight ranges.
  void fullYRange(double* lo, double* hi) const;

  // ---- placing, within the plot frame (y grows upward from frame.o.y) ----
  // Marker diameter: |frame height| / 50 within 2 .. 6.
  static double markerSize(const rectT<double>& frame);
  // The circles of the units inside the x range, measures 3 to 0, values then baselines.
  std::vector<Marker> markers(const rectT<double>& frame) const;
  // x of the record cursor: the owner's current sweep time since the origin.
  double recordCursorX(const rectT<double>& frame) const;
  bool nearRecordCursor(double mouseX, const rectT<double>& frame) const;
  // The first unit later than the time under x; -1 when none.
  int64_t unitAfter(double mouseX, const rectT<double>& frame) const;
  // Cursor drag: loads the sweep of the unit after x into the owner when it is another one
  // (readSweep with 1, 0, 0). Answers whether another sweep was asked for.
  bool dragRecordCursorTo(double mouseX, const rectT<double>& frame);

  // "%2d:%2d:%2d" of a time in seconds (hours modulo 100).
  static QString clockText(int64_t seconds);

  // ---- commands ----
  // 30059: 0. 30060: the note text into `text` (0, or the note's status). 31013: *self = this.
  // 31019: redraw, 256 when the window is not open. With an Igor export installed, 30019 (its
  // menu item's validation): 0, and 30020: the export and its status. Other codes: -9874
  // (not handled).
  statusT doCommand(int code, cstring* text = nullptr, AdPeakPlot** self = nullptr);
  // The export to Igor Pro behind command 30020; the window layer installs it (its dialog lives
  // there).
  using IgorExport = std::function<statusT(AdPeakPlot& plot)>;
  static void setIgorExport(IgorExport exporter);

  // ---- note output and time-window statistics ----
  struct NoteSettings {
    int originCell = 2;       // 1: the sweep with a data ID, 2: a time in seconds
    QString originDataID;
    int64_t originSeconds = 0;
    bool listEvery = false;
    bool statistics = true;
    int64_t windowSeconds = 120;
    bool means = true, counts = true, stdevs = true, cvs = false;
  };
  static NoteSettings& noteSettings();
  // The note dialog of a plot: fills the settings (the current sweep's data ID and time given);
  // false on Cancel. The window layer installs it.
  using NoteDialog = std::function<bool(AdPeakPlot* plot, NoteSettings* settings)>;
  static void setNoteDialog(NoteDialog dialog);
  static bool hasNoteDialog();
  // Runs the dialog and writes the note. 0, or 257 on Cancel (also without a dialog).
  statusT noteText(QString* text);
  // The note of the given settings.
  QString noteTextFor(const NoteSettings& settings);

  struct WindowStats {
    int32_t start = 0;
    double valueSum[4] = {}, valueSquares[4] = {};
    int64_t valueCount[4] = {};
    double baseSum[4] = {}, baseSquares[4] = {};
    int64_t baseCount[4] = {};
  };
  // Statistics per window of `length` seconds from `origin`; `flags` receives whether any
  // window holds a value of each measure.
  std::vector<WindowStats> analyzeForTimeWindows(int64_t length, int64_t origin, std::array<bool, 4>* flags) const;
  // The EPSP offset added to measure 0's values ("AdPeak_UseEpspOffset", "AdPeak_epspOffset").
  static float epspOffset();

  // Seconds from the first sweep of the owner's file to the sweep with the ID; 0 for an ID of
  // more than 10 characters or a file that cannot be read.
  int64_t timeOfDataId(const QString& dataId) const;
  // The recording times (exp_time) of the first sweep of the owner's file and of the sweep with
  // the ID: false for an ID of more than 10 characters, one not found or a file that cannot be read.
  bool recordingTimesOfDataId(const QString& dataId, int64_t* firstInFile, int64_t* sweep) const;
};

// The position of the first packet whose data ID matches `pattern` ('?' matches any character,
// letter case ignored, at most 10 characters); -1 when none does. 0, 256 or a file status.
statusT findPacketByDataId(const fileT& file, const char* pattern, int64_t* position);
// 0 when the record's data ID matches the pattern, else -1 or 1.
int compareDataId(const ElOp& record, const char* pattern);
