#pragma once
// AdPeak: the A/D record with its four measures. Each measure (AdPeak::Peak) is evaluated on the
// sweep held in memory: a peak against a baseline, a level, a mean, the steepest rise or fall, an
// exponential or straight-line fit, a ratio of two measures or a count of events. Times are
// milliseconds from the start of the sweep; levels are raw A/D counts until measuredValue turns
// them into the channel's physical unit.
//
// AdConv is a virtual base: the A/D windows derive from AdPeak and share the one record part.

#include "ephys/data/AdConv.h"
#include "ephys/data/AdPeakGlobals.h"
#include "core/listT.h"
#include "core/qvStatus.h"
#include "core/refsT.h"

#include <cstddef>
#include <cstdint>

// ---- the stored measure settings ---------------------------------------------------------------
// The measures travel with every sweep in the 192-byte `adpk` block of AdConvHeader. Every
// multi-byte field is in the record's byte order (AdConvHeader's rule), so the structs are only
// a map of the bytes: they are read and written field by field through ElOp's byte helpers.

#pragma pack(push, 2)
// Settings and result of a measure of any mode but 5. The four window times use a signed
// encoding: a negative value -v is v microseconds, a value >= 0 is milliseconds.
struct AdPeakPkUnit {
  int32_t stim_time_ms;          // 6
  int32_t baseline_from_ms;      // 10
  int16_t baseline_width_ms;     // 14
  int16_t is_peak_manual;        // 16
  int32_t peak_search_from_ms;   // 18
  int16_t peak_search_width_ms;  // 22
  uint16_t peak_width_pre_100us; // 24
  uint16_t peak_width_post_100us;// 26
  int16_t base;                  // 28
  int32_t peak_time_u;           // 30
  int16_t peakval;               // 34
};
// A mode-5 measure: the fit window in plain milliseconds and the fit parameters.
struct AdPeakFitUnit {
  int16_t fitType;    // 6
  float fitFromMs;    // 8
  float fitWidthMs;   // 12
  float k[5];         // 16
};
struct AdPeakUnit {
  int16_t peakchan;   // 0
  int16_t ignore_me;  // 2 (0 or 1)
  int16_t peak_mode;  // 4
  union {
    AdPeakPkUnit pk;
    AdPeakFitUnit fit;
  } u;                // 6
};
struct AdPeakSet {
  int16_t peaksetsize;            // 0: 192
  int16_t peaksetnum;             // 2: 4
  int32_t exp_time_of_peak_calc;  // 4
  AdPeakUnit adpkunit[4];         // 8
  int16_t markedInPlot;           // 152
  int16_t smoothenForSlope;       // 154
  int16_t reserve[18];            // 156, zero
};
#pragma pack(pop)
static_assert(sizeof(AdPeakPkUnit) == 30 && sizeof(AdPeakFitUnit) == 30, "stored measure unions");
static_assert(sizeof(AdPeakUnit) == 36 && offsetof(AdPeakUnit, u) == 6, "stored measure");
static_assert(sizeof(AdPeakSet) == 192 && offsetof(AdPeakSet, adpkunit) == 8 &&
                  offsetof(AdPeakSet, markedInPlot) == 152 && offsetof(AdPeakSet, reserve) == 156,
              "stored measure settings");
static_assert(sizeof(AdPeakSet) == sizeof(AdConvHeader::adpk), "the adpk block holds one AdPeakSet");

// The stored time encoding of the `pk` fields. Starts above 1,000,000 ms and widths above 30 ms
// are kept in whole milliseconds, shorter ones in microseconds (as the negative count).
int32_t encodePeakStartMs(double ms);
int16_t encodePeakWidthMs(double ms);
// Decoded times: a start is at least 0 ms, a width at least 0.001 ms.
double decodePeakStartMs(int32_t stored);
double decodePeakWidthMs(int16_t stored);

class AdPeak : public virtual AdConv {
 public:
  // Kinds of measure (peak_mode).
  enum Mode : int32_t {
    kPeakMin = 0,       // baseline, then the minimum of the moving average
    kPeakMax = 1,       // baseline, then the maximum of the moving average
    kLevel = 2,         // a level held in peakval; nothing evaluated
    kMean = 3,          // baseline, then the mean of the search window
    kChannelRatio = 4,  // the display draws channel 0 / channel 1; nothing evaluated
    kTau = 5,           // curve fit in the search window
    kSlopeRise = 6,     // steepest rise over the lag
    kSlopeFall = 7,     // steepest fall over the lag
    kPeakBoth = 8,      // baseline, then the larger of both deflections
    kRatio = 9,         // value of measure 0 / value of measure 1 (measures 2 and 3 only)
    kCount = 10,        // events counted in the search window
  };
  static constexpr int kMaxMode = 10;
  static constexpr int kMeasureCount = 4;

  class Peak {
   public:
    AdPeak* owner = nullptr;
    int32_t index = 0;                  // 0-3 in the owner's list; picks the colour entries
    int64_t peak_time_u = 0;            // sample index of the found peak or steepest slope
    int16_t base = 0;                   // baseline level, counts
    int16_t peakval = 0;                // level, slope difference (counts) or event count
    int32_t peakchan = -1;              // channel 0-7, -1 none
    int32_t peak_mode = kPeakBoth;
    int32_t fitType = 0;                // 0 single exponential, 1 double, 2 straight line
    double k[5] = {0, 0, 0, 0, 0};
    int32_t stim_time_ms = 0;
    bool is_peak_manual = false;
    bool ignore_me = false;
    bool resultValid = true;
    uint16_t peak_width_pre_100us = 20;   // averaging width before the peak; slope lag (0.1 ms)
    uint16_t peak_width_post_100us = 20;  // averaging width after the peak (0.1 ms)
    double peak_search_from_ms = 0, peak_search_width_ms = 50;  // also the fit window
    double baseline_from_ms = 0, baseline_width_ms = 10;
    double ratio_min = 0, ratio_max = 3;  // vertical range of the channel-ratio trace (mode 4)
    listT<int> eventPositions{0, 1000};   // sample indexes of the events counted by mode 10
    RGB16* peakColor = nullptr;           // the entries of the global colour tables
    RGB16* baseColor = nullptr;

    Peak() = default;
    Peak(AdPeak* owner, int32_t index);

    // Defaults of a cleared measure; ignore_me is kept.
    void clear();

    // Evaluates the measure on the owner's sweep. 0 also when switched off or when the search
    // found nothing (resultValid false then); 256 when not valid or no samples are loaded;
    // -108 when memory runs out; the status of countEvents for mode 10.
    statusT measure();
    // The channel exists, the mode is known and no window the mode uses ends before it starts.
    bool isValid() const;
    // The value in the channel's physical unit (per ms for slopes, ms for fits).
    double measuredValue() const;
    // The base level in the channel's physical unit; 0 without a channel.
    double baseValue() const;
    // The mode-5 fit over the search window. 0, 256 (nothing to fit, or a fit type other than
    // the three with a model) or curveFit's status.
    statusT fitCurve();
    // The two averaging widths in samples (1 each when the interval is not positive).
    void averagingWidths(int16_t* pre, int16_t* post) const;

   private:
    // Sample index of a time; 1 when the interval is not positive.
    int64_t timeIndex(double ms) const;
    // The window clamped to the sweep: start >= 0, end <= last sample.
    void clampedWindow(double from, double width, int64_t* start, int64_t* end) const;
    double channelScale() const;
    int16_t channelZero() const;
  };

  refsT<Peak> peaks{0, 4};    // exactly four, owned (room for four pointers: a record browser keeps a copy per packet)
  bool smoothenForSlope = true;
  int32_t exp_time_of_peak_calc = 0;  // recording time of the sweep last evaluated
  bool markedInPlot = false;

  // `version`: two dataversion bytes as AdConv takes them (null: version 6).
  explicit AdPeak(int modeValue = 100, const char* version = nullptr);
  // A copy's measures would point back at the source record: records copy their measures
  // explicitly instead (AdDialog::copyRecord).
  AdPeak(const AdPeak&) = delete;
  AdPeak& operator=(const AdPeak&) = delete;
  ~AdPeak() override;

  int32_t clear() override;
  // AdConv's header plus, once more, the fit fields of every mode-5 measure.
  void putHeader(ElOpHeader* h) override;
  // AdConv's reader (which reads the measures through fromAdConvHeader), then the measures of
  // the older layout, the record mode 200 read as 103 and the fit fields of mode-5 measures.
  statusT getHeader(const ElOpHeader* h) override;
  // AdConv's display part, then the measures into the header's adpk block.
  void toAdConvHeader(AdConvHeader* h) override;
  // AdConv's display part (its status ends the call), then the measures from the adpk block.
  statusT fromAdConvHeader(const AdConvHeader* h) override;

  // The measures -> a stored set, in the record's byte order (isIntel).
  virtual void toPeakSet(AdPeakSet* set);
  // A stored set (record's byte order) -> the measures. keepIgnore: the measures' ignore_me
  // switches stay as they are. A block that is not a set of four measures (its size or count
  // fields differ, as in a header whose block was never written) changes nothing. 0.
  virtual statusT fromPeakSet(const AdPeakSet* set, bool keepIgnore);

  // Measure i (0-3), null outside.
  Peak* peak(int i) const { return peaks.elementAt(i); }

  // Evaluates a mode-10 measure: 270 (not supported) here; the A/D windows count events.
  virtual statusT countEvents(Peak& p);
  // Whether a peak plot draws its current-record cursor for this record.
  virtual bool showsRecordCursor() const { return true; }
  // Called after the measures changed.
  virtual void peaksUpdated() {}
  // Called when the window of this record's peak plot becomes the main window.
  virtual void peakPlotBecameMain() {}

  // Evaluates every valid measure; a measure that is not valid gets resultValid false.
  // 0 when at least one evaluation gave 0, else 256.
  statusT measureAll();

  // Number of samples per channel that are really held in memory.
  // Virtual: a record whose samples live elsewhere (the overlay window's current trace) answers
  // for them.
  virtual int64_t heldSampleCount() const;
  // Sampling interval in milliseconds.
  double intervalMs() const;
};

// The moving-average extremum over x[lo .. hi]: windows of pre + post + 1 samples centred from
// max(lo + pre, searchStart) on, the newest sample running up to min(searchEnd + post, hi).
// 0 with *value (the best average truncated to 16 bits) and *position (its centre), or 256 when
// there is no window.
statusT searchAveragedExtremum(const short* x, bool findMax, int64_t lo, int64_t hi, int64_t searchStart,
                               int64_t searchEnd, int pre, int post, int16_t* value, int64_t* position);

// The largest x[i + lag] - x[i] (its negation when rising is false) over every i with
// i + lag <= count - 1; the first i wins ties. Without such an i (or with a negative lag) the
// value is 0 and *index is left as it is.
int32_t maxSlopeOverLag(const short* x, int64_t count, int64_t lag, bool rising, int64_t* index);
