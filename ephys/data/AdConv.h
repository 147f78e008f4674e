#pragma once
// AdConv: the data record of one electrophysiological sweep: up to eight channels of signed
// 16-bit A/D counts at one common sampling interval, with a physical scale, display range and
// digital filter per channel. It is the ElOp record specialised for time series; its packets
// carry the 692-byte AdConvHeader and a data block of the samples ("newformat" coded).
//
// Class chain: ElOp <- ElOpTemporalRec <- ElOpTemporalRecCI <- AdConv. The temporal layers
// hold the time base. AdConv may be a virtual base (the A/D windows derive from it that way);
// its default arguments are those every caller passes (board 0, data version 6, mode 100).

#include "ephys/data/ElOp.h"
#include "core/arrayT.h"
#include "core/matT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- the stored A/D header ----------------------------------------------------------------------

#pragma pack(push, 2)
// Filter of one channel as stored: always little-endian.
struct DigitalFilterParam {
  uint8_t mode;     // filter type, 0 = none
  uint8_t k;
  float param[3];
};
// Channels 3-8 as stored (32 bytes each).
struct AdConvUnit {
  int16_t dmin;
  int16_t dmax;
  int16_t dispmin;
  int16_t dispmax;
  int16_t dispsw;
  double scale;
  int16_t scale0;
  char scaleUnit_[6];
  int16_t scaleMode;
  uint16_t gain_;
  int16_t offset_;
};
// The 692-byte header of every A/D packet. From offset 156 on every multi-byte field is in the
// record's byte order (ElOpHeader's flag), except `digitalFilter`, which is always little-endian.
struct AdConvHeader {
  ElOpHeader eh;
  double duration;           // 156 seconds
  double disp_starttime;     // 164
  double disp_stoptime;      // 172
  uint16_t interval_unit;    // 180 low 16 bits of the interval units
  int32_t sampling_num;      // 182 samples per channel
  double sampling_rate;      // 186 Hz; written, never read
  double interval_usec;      // 194 microseconds
  int16_t board;             // 202
  int16_t channel_num;       // 204 low 12 bits, at most 8
  int16_t dmin[2];           // 206
  int16_t dmax[2];           // 210
  int16_t dispmin[2];        // 214
  int16_t dispmax[2];        // 218
  uint8_t dispsw[2];         // 222
  double scale[2];           // 224
  int16_t scale0[2];         // 240
  char scaleUnit_[2][6];     // 244
  int16_t scaleMode[2];      // 256
  uint16_t gain_[2];         // 260
  int16_t offset_[2];        // 264
  uint8_t adpk[192];         // 268 peak-measurement settings (AdPeakSet)
  int16_t dialogPosX;        // 460
  int16_t dialogPosY;        // 462
  uint16_t exp_time_subsec;  // 464
  int16_t winwidth;          // 466
  int16_t winheight;         // 468
  uint16_t correlationFlag;  // 470
  DigitalFilterParam digitalFilter[2];  // 472
  AdConvUnit adunit[6];      // 500 channels 3 to 8
};
#pragma pack(pop)
static_assert(sizeof(DigitalFilterParam) == 14 && sizeof(AdConvUnit) == 32, "stored A/D parts");
static_assert(sizeof(AdConvHeader) == 692, "the stored A/D header is 692 bytes");
static_assert(offsetof(AdConvHeader, adpk) == 268 && offsetof(AdConvHeader, digitalFilter) == 472 &&
                  offsetof(AdConvHeader, adunit) == 500,
              "stored A/D offsets");

// ---- the time base ---------------------------------------------------------------------------

class ElOpTemporalRec : public ElOp {
 public:
  double duration = 0.2;         // sweep length, seconds
  double disp_starttime = 0;     // visible window, seconds, ordered, within 0 .. 100 x duration
  double disp_stoptime = 0.2;
  int32_t interval_unit = 1;     // sampling interval as a count of the board's interval step
  int32_t sampling_num = 1;      // samples per channel

  ElOpTemporalRec() = default;
  ElOpTemporalRec(const char version[2], int modeValue) : ElOp(version, modeValue) {}
  // The time-base defaults: 0.2 s, window 0 .. 0.2, 1 unit, 1 sample.
  void setTimeBaseDefaults();
};

class ElOpTemporalRecCI : public ElOpTemporalRec {
 public:
  ElOpTemporalRecCI() = default;
  ElOpTemporalRecCI(const char version[2], int modeValue) : ElOpTemporalRec(version, modeValue) {}
};

class AdConv;

// A trace as the sweep view strokes it: the first point is a move, every later point a line
// from the one before (a point with `move` set starts a new piece).
struct SweepPathPoint {
  double x = 0;
  double y = 0;
  bool move = false;
};
using SweepPath = std::vector<SweepPathPoint>;

// Where a trace is laid out: the horizontal extent, and the y of the edge that shows the low
// end of the display range (`bottom`) and of the edge that shows its high end (`top`). In a
// view whose y runs down, bottom is the larger value.
struct SweepFrame {
  double left = 0;
  double right = 0;
  double bottom = 0;
  double top = 0;
};

// Scale and display record of one channel. Physical value = (count - scale0) x scale.
class AdConvChannel {
 public:
  AdConv* owner = nullptr;
  int32_t index = 0;            // 0-7
  double scale = 1.0;           // physical units per count
  int16_t scale0 = 0;           // zero level in counts
  char scaleUnit[6] = {'m', 'V', 0, 0, 0, 0};
  int16_t dmin = 0, dmax = 0;   // data range in counts
  int16_t scaleMode = 1;        // 1: display range by gain/offset; 0: by dispmin/dispmax
  int16_t dispmin = 0, dispmax = 0;
  uint16_t gain = 65534;        // display width in counts (scaleMode 1)
  int16_t offset = -32767;      // lowest displayed count (scaleMode 1)
  uint8_t dispsw = 1;           // shown

  static constexpr uint32_t kSettingsTag = 1000;
  static constexpr int kSettingsPayload = 50;

  // The channel settings record: a tagged block (tag 1000) of 50 payload bytes, native order.
  statusT flatten(heapT<unsigned char>* block) const;
  // From a 50-byte payload; scaleMode becomes 1 whatever was stored. 0, or 256 when too short.
  statusT deflatten(const unsigned char* payload, int64_t length);
  // scale = the owner's default scale (1.0 without owner), zero level 0, unit "mV", scaleMode 1.
  void reset();
  // Stores the offset clamped to -32767 .. 32767 and tells the owner. 0.
  statusT setOffset(int value);
  // dmin/dmax = the range of the channel's samples, when the owner holds data for it.
  void autoRange();
  void setUnit(const char* unit);
  // The unit as the user reads it. Its bytes are Latin-1, one byte a character: the Mac
  // program's records hold µ as the single byte 0xB5 (the same in Mac Roman and Latin-1), and
  // the on-line window, the Igor import and the ABF export (Axon's readers) keep the bytes so.
  // Every window and every export reads them through here, so all show the same characters.
  QString unitText() const;
  // The raw display range: offset .. offset + gain - 1 by gain/offset (the upper end may pass
  // 32,767), else dispmin .. dispmax.
  int32_t displayLow() const;
  int32_t displayHigh() const;
  // The y of a count in a frame: the low end on the bottom edge, the high end on the top
  // edge; every count on the bottom edge when the range is empty.
  double displayY(double count, double bottom, double top) const;
};

// Digital filter settings of one channel (the filter itself is the filter routine's).
struct AdConvFilter {
  uint32_t type = 0;        // 0 = none
  int32_t k = 5;
  double param[3] = {0, 0, 0};
  double waveletFamily = 0;  // type 6 (its integer part); channels 1 and 2 do not store it
  double waveletMember = 0;
};

class AdConv : public ElOpTemporalRecCI {
 public:
  static constexpr int kMaxChannels = 8;

  int16_t board = 0;                       // index of the board table
  matT<short> samples;                     // one row per channel, one column per sample
  AdConvChannel channels[kMaxChannels];
  heapT<short> filteredCopies[kMaxChannels];  // filtered samples per channel, made when asked
  // Nonzero when the channel's last filtering failed (it then shows its raw samples).
  int32_t filterFailed[kMaxChannels] = {};
  AdConvFilter filters[kMaxChannels];
  int32_t channel_num = 1;                 // channels in use, 1-8
  int32_t needsRerender = 1;               // the sweep view renders its cached image again

  // `version`: two dataversion bytes (null: version 6).
  explicit AdConv(int boardCode = 0, const char* version = nullptr, int modeValue = 100);
  // Frees the filtered copies and the samples, then the record part.
  ~AdConv() override;

  // ---- ElOp operations ----
  int32_t clear() override;
  int32_t headerSize() const override;               // 692
  int64_t dataSize(fileT* file = nullptr) const override;  // samples x channels x 2
  // Raw samples take their full size in the packet (else 260). A compressed channel spends at
  // least a bit on every sample unless it is flat (one value, two words whatever its length):
  // fewer coded bits than samples gives 270, a length past the file 260. A block of flat
  // channels only is read up to kMaxFlatSweepBytes of samples (else 270).
  statusT checkDataFitsPacket() override;
  static constexpr int64_t kMaxFlatSweepBytes = int64_t(256) << 20;
  statusT clearData() override;
  statusT releaseData() override;
  bool isEmpty() const override;
  const char* defaultExtension() const override;     // "dta"
  void putHeader(ElOpHeader* h) override;            // h points at a whole AdConvHeader
  statusT getHeader(const ElOpHeader* h) override;   // h points at 692 (legacy: 1024) bytes
  statusT save_databuf(fileT* f) override;
  statusT load_databuf(fileT* f) override;

  // ---- AdConv's own operations, in their order ----
  // Sets the sweep length; 256 (nothing changes) for d <= 0 or a refused sample count.
  virtual statusT setDuration(double seconds);
  // Orders and clamps the window to 0 .. 100 x duration; 0 when stored as asked, else 256.
  virtual statusT setDisplayRange(double start, double stop);
  virtual int64_t sampleCount() const;
  // The board's interval step in milliseconds.
  virtual double intervalStep() const;
  virtual int32_t minIntervalUnits() const;
  virtual int32_t maxIntervalUnits() const;
  virtual bool isSampleCountAllowed(int64_t n) const;
  virtual int maxChannels() const;
  // The board's name; "no card" for codes 5, 6 and outside 0-9.
  virtual QString boardName() const;
  // The display part of the header conversions.
  virtual void toAdConvHeader(AdConvHeader* h);
  virtual statusT fromAdConvHeader(const AdConvHeader* h);
  // Reads another sweep of the same file: 270 (not supported) here; the A/D windows do it.
  virtual statusT readSweep(int64_t recordNumber, int arg1, int arg2);
  // The samples of a channel (filtered when its filter is on); null without data.
  virtual const short* channelData(int channel);
  virtual double defaultScale() const;
  virtual void channelOffsetChanged(int channel);
  // Shows another record of the same file in the record's window: readSweep here (270).
  virtual statusT showRecord(int64_t recordNumber, int arg1, int arg2);

  // ---- non-virtual ----
  // The trace of a channel in the frame, appended to `path`; the samples are `data` (as many as
  // the sweep has) or else the channel's own. Samples sharing one horizontal point of the frame
  // become one vertical stroke from their smallest to their largest value. Answers whether the
  // path is to be stroked: not without loaded data, with fewer than two displayed samples or
  // without samples; a channel outside the record strokes only what the path already held.
  bool sweepPath(int channel, const SweepFrame& frame, SweepPath* path, const short* data = nullptr);
  // First and last sample index of the displayed time range, clamped to the sweep; false when
  // the last is not above the first (nothing to draw).
  bool displayedSamples(int64_t* first, int64_t* last) const;

  // Makes the sweep exactly n samples long at the current interval. 0 or 256.
  statusT setSampleCount(int64_t n);
  // Sets the sampling interval to v x 10 ns by the board's interval units (truncated), clamped
  // to the board's limits, the samples per channel following the duration. 0; 256 when the
  // interval was clamped (it stands), refused by the sample count (nothing changes) or on
  // board 0 (nothing changes).
  statusT setSamplingInterval(int64_t v);
  // Sets the interval units, clamped to the board's limits, and the samples per channel for the
  // current duration. 0 when no clamping was needed; 256 when clamped or when the sample count
  // is refused (then the old units stay).
  statusT setIntervalUnits(int32_t units);
  // Sets the number of channels and keeps the timing valid for the board: on boards whose
  // interval step grows with the channel count (2, 3, 4, 7) the interval count is clamped to the
  // board's limits and the samples per channel follow the sweep duration (the old interval count
  // comes back when the board refuses that sample count). Channels 0 to count - 1 are shown, the
  // others hidden. 256, with nothing changed, for a count outside 1 to the board's maximum.
  statusT setChannelNum(int count);
  // Sampling interval in seconds (interval units x step x 0.001).
  double intervalSec() const;
  // Resets every channel (count 1, display defaults, unit, scale).
  void resetChannels();
  void freeFilteredCopies();

  // The board table, by code.
  static QString boardNameOf(int code);
  static double intervalStepOf(int code, int channelCount);
  static double defaultScaleOf(int code);

 protected:
  statusT getLegacyHeader(const uint8_t* h);
};
