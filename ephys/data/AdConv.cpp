#include "ephys/data/AdConv.h"

#include "ephys/data/AdFilter.h"
#include "ephys/data/MyFSRead.h"
#include "ephys/data/NewFormatCodec.h"
#include "core/fileT.h"
#include "core/saturatingCast.h"
#include "core/taggedBlock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Field access in a stored header, by offset, in a given byte order.
struct HeaderBytes {
  uint8_t* b;
  bool le;
  void u16(size_t at, uint16_t v) const { ElOp::storeU16(b + at, v, le); }
  void i16(size_t at, int v) const { ElOp::storeU16(b + at, uint16_t(int16_t(v)), le); }
  void u32(size_t at, uint32_t v) const { ElOp::storeU32(b + at, v, le); }
  void f64(size_t at, double v) const {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    ElOp::storeU64(b + at, bits, le);
  }
};
struct ConstHeaderBytes {
  const uint8_t* b;
  bool le;
  uint16_t u16(size_t at) const { return ElOp::loadU16(b + at, le); }
  int16_t i16(size_t at) const { return int16_t(ElOp::loadU16(b + at, le)); }
  int32_t i32(size_t at) const { return int32_t(ElOp::loadU32(b + at, le)); }
  double f64(size_t at) const {
    const uint64_t bits = ElOp::loadU64(b + at, le);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  float f32(size_t at) const {
    const uint32_t bits = ElOp::loadU32(b + at, le);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
};

// Offsets within AdConvHeader of the fields of channel `ch` (0-based). Channels 0 and 1 use the
// two-element arrays, channels 2-7 the 32-byte units.
struct ChannelOffsets {
  size_t dmin, dmax, dispmin, dispmax, dispsw, scale, scale0, unit, scaleMode, gain, offset;
  bool swByte;  // dispsw is one byte (channels 1 and 2) or 16 bits (the units)
};
ChannelOffsets channelOffsets(int ch) {
  if (ch < 2) {
    const size_t i = size_t(ch);
    return {206 + 2 * i, 210 + 2 * i, 214 + 2 * i, 218 + 2 * i, 222 + i, 224 + 8 * i,
            240 + 2 * i, 244 + 6 * i, 256 + 2 * i, 260 + 2 * i, 264 + 2 * i, true};
  }
  const size_t u = 500 + 32 * size_t(ch - 2);
  return {u + 0, u + 2, u + 4, u + 6, u + 8, u + 10, u + 18, u + 20, u + 26, u + 28, u + 30, false};
}

constexpr size_t kSubsecOffset = 464;
constexpr size_t kFilterOffset = 472;

void readUnit(char dst[6], const uint8_t* src) {
  std::memset(dst, 0, 6);
  for (int i = 0; i < 5 && src[i] != 0; ++i) dst[i] = char(src[i]);
}

std::atomic<bool> gSampleCountAlertShown{false};

}  // namespace

// ---- the time base ---------------------------------------------------------------------------

void ElOpTemporalRec::setTimeBaseDefaults() {
  duration = 0.2;
  disp_starttime = 0;
  disp_stoptime = 0.2;
  interval_unit = 1;
  sampling_num = 1;
}

// ---- channels --------------------------------------------------------------------------------

statusT AdConvChannel::flatten(heapT<unsigned char>* block) const {
  if (!block) return kErrGeneral;
  if (int st = startTaggedBlock(*block, kSettingsTag, 1024); st != 0) return st;
  uint8_t p[kSettingsPayload];
  auto put32 = [&](size_t at, int32_t v) { ElOp::storeU32(p + at, uint32_t(v), true); };
  uint64_t bits;
  std::memcpy(&bits, &scale, 8);
  ElOp::storeU64(p, bits, true);
  put32(8, scale0);
  std::memcpy(p + 12, scaleUnit, 6);
  put32(18, dmin);
  put32(22, dmax);
  put32(26, scaleMode);
  put32(30, dispmin);
  put32(34, dispmax);
  put32(38, int32_t(uint32_t(gain)));
  put32(42, offset);
  put32(46, dispsw);
  appendToTaggedBlock(*block, kSettingsPayload, p);
  return taggedBlockLength(*block) == kSettingsPayload ? 0 : kErrNoMemory;
}

statusT AdConvChannel::deflatten(const unsigned char* payload, int64_t length) {
  if (!payload || length < kSettingsPayload) return kErrGeneral;
  auto get32 = [&](size_t at) { return int32_t(ElOp::loadU32(payload + at, true)); };
  const uint64_t bits = ElOp::loadU64(payload, true);
  std::memcpy(&scale, &bits, 8);
  scale0 = int16_t(get32(8));
  std::memcpy(scaleUnit, payload + 12, 6);
  scaleUnit[5] = 0;
  dmin = int16_t(get32(18));
  dmax = int16_t(get32(22));
  scaleMode = 1;
  dispmin = int16_t(get32(30));
  dispmax = int16_t(get32(34));
  gain = uint16_t(get32(38));
  offset = int16_t(get32(42));
  dispsw = get32(46) != 0 ? 1 : 0;
  return 0;
}

void AdConvChannel::reset() {
  scale = owner ? owner->defaultScale() : 1.0;
  scale0 = 0;
  setUnit("mV");
  scaleMode = 1;
}

statusT AdConvChannel::setOffset(int value) {
  offset = int16_t(std::clamp(value, -32767, 32767));
  if (owner) owner->channelOffsetChanged(index);
  return 0;
}

void AdConvChannel::autoRange() {
  if (!owner || !owner->databuf_valid || index >= owner->channel_num) return;
  const short* d = owner->channelData(index);
  const int64_t n = owner->sampleCount();
  if (!d || n < 1) return;
  const auto [lo, hi] = std::minmax_element(d, d + n);
  dmin = *lo;
  dmax = *hi;
}

void AdConvChannel::setUnit(const char* unit) {
  std::memset(scaleUnit, 0, sizeof scaleUnit);
  for (int i = 0; unit && i < 5 && unit[i]; ++i) scaleUnit[i] = unit[i];
}

QString AdConvChannel::unitText() const {
  return QString::fromLatin1(scaleUnit, qsizetype(strnlen(scaleUnit, sizeof scaleUnit)));
}

// ---- the record ------------------------------------------------------------------------------

AdConv::AdConv(int boardCode, const char* version, int modeValue)
    : ElOpTemporalRecCI(version ? version : "\x06\x00", modeValue), board(int16_t(boardCode)) {
  setTimeBaseDefaults();
  for (int i = 0; i < kMaxChannels; ++i) {
    channels[i].owner = this;
    channels[i].index = i;
  }
  resetChannels();
  headersize = AdConv::headerSize();
}

AdConv::~AdConv() {
  AdConv::releaseData();
  freeFilteredCopies();
  samples.setShape(0, 0);
}

void AdConv::resetChannels() {
  channel_num = 1;
  needsRerender = 1;
  for (auto& c : channels) {
    c.dmin = c.dmax = c.dispmin = c.dispmax = 0;
    c.gain = 65534;
    c.offset = -32767;
    c.dispsw = 1;
    c.reset();
  }
}

void AdConv::freeFilteredCopies() {
  for (auto& f : filteredCopies) f.resize(0);
}

int32_t AdConv::clear() {
  const int32_t size = ElOp::clear();
  setTimeBaseDefaults();
  resetChannels();
  return size;
}

int32_t AdConv::headerSize() const { return int32_t(sizeof(AdConvHeader)); }

namespace {
// Samples in `d` seconds at `interval` seconds (> 0), at least 1. A length that is a whole
// number of intervals can divide to just below that number (1.2 s / 0.1 ms = 11999.999...): it
// is that number, not one sample fewer. The slack is a billionth of the count but never more
// than a thousandth of a sample, far above the division's rounding yet far below a sample: a
// billionth of a long sweep's count is a sample or more, and every such sweep gained one. A
// damaged duration never becomes an undefined conversion: fmax answers 1 for NaN, and the
// count saturates far beyond any sweep.
int64_t adConvPointsInDuration(double d, double interval) {
  const double q = std::fmax(d / interval, 1.0);
  int64_t n = saturatingTrunc<int64_t>(q);
  const double slack = std::fmin(1e-9 * q, 1e-3);
  if (n < std::numeric_limits<int64_t>::max() && double(n + 1) - q < slack) ++n;
  return n;
}
}  // namespace

statusT AdConv::setIntervalUnits(int32_t u) {
  const int32_t units = std::clamp(u, minIntervalUnits(), maxIntervalUnits());
  const int32_t old = interval_unit;
  interval_unit = units;
  const double delta = units * intervalStep() * 0.001;
  const int64_t n = delta <= 0 ? 1 : adConvPointsInDuration(duration, delta);
  if (!isSampleCountAllowed(n) || n > 2147483647) {
    interval_unit = old;
    return kErrGeneral;
  }
  sampling_num = int32_t(n);
  return units == u ? 0 : kErrGeneral;
}

int64_t AdConv::dataSize(fileT*) const {
  return int64_t(std::max(sampling_num, 0)) * int64_t(std::max(channel_num, 0)) * 2;
}

statusT AdConv::checkDataFitsPacket() {
  if (!dataBlockIsCompressed()) return dataSize(nullptr) > packetBytesHeld() - headersize ? kErrFileIO : 0;
  // A compressed block: "newformat", a version word, then per channel a length and the coded
  // words. A channel whose tree is more than one leaf spends at least a bit on every sample, so
  // its words bound the sample count; a flat channel (one leaf) holds any count in two words.
  // When every channel is flat, nothing in the file bounds the count: such a sweep is read up
  // to kMaxFlatSweepBytes of samples (far beyond a sweep the boards record), so that a few
  // bytes cannot ask for gigabytes. What the decoder would refuse later is refused here, with
  // the same status, before the sweep is allocated.
  const FSIORefNum fork = loadFile.refnum;
  const bool le = isIntel;
  int64_t fileSize = 0;
  if (OSStatus err = FSGetForkSize(fork, &fileSize); err != noErr) return err;
  int64_t at = fpos + headersize + 10;
  uint8_t word[4];
  auto readAt = [&](int64_t pos, int64_t n) {
    return FSSetForkPosition(fork, fsFromStart, pos) == noErr && MyFSRead(fork, n, word, true, nullptr, 0) == 0;
  };
  if (!readAt(at, 4)) return kErrFileIO;
  if (ElOp::loadU32(word, le) != 1) return kErrNotSupported;
  at += 4;
  const int64_t samples = std::max(sampling_num, 0);
  bool everyChannelFlat = true;
  for (int ch = 0; ch < channel_num; ++ch) {
    if (!readAt(at, 4)) return kErrFileIO;
    const int64_t length = ElOp::loadU32(word, le);
    at += 4;
    if (length > fileSize - at) return kErrFileIO;
    if (samples > 0) {
      if (length < 4 || !readAt(at, 2)) return kErrNotSupported;  // not even a one-leaf tree
      const bool oneLeaf = (ElOp::loadU16(word, le) & 0x8000) == 0;
      if (!oneLeaf && samples > (length / 2) * 16) return kErrNotSupported;
      everyChannelFlat = everyChannelFlat && oneLeaf;
    }
    at += length;
  }
  if (everyChannelFlat && dataSize(nullptr) > kMaxFlatSweepBytes) return kErrNotSupported;
  return 0;
}

statusT AdConv::clearData() {
  statusT st = checkBusy();
  if (st == 0 && samples.setShape(std::max(sampling_num, 0), std::max(channel_num, 0), false) != 0) {
    samples.setShape(0, 0);
    st = kErrNoMemory;
  }
  freeFilteredCopies();
  setDataLoaded(false);
  return st;
}

statusT AdConv::releaseData() {
  if (statusT st = checkBusy(); st != 0) return st;
  saveBackHeader(false);
  samples.setShape(0, 0);
  freeFilteredCopies();
  setDataLoaded(false);
  return 0;
}

bool AdConv::isEmpty() const { return const_cast<AdConv*>(this)->channelData(0) == nullptr; }

const char* AdConv::defaultExtension() const { return "dta"; }

// ---- board table -----------------------------------------------------------------------------

QString AdConv::boardNameOf(int code) {
  switch (code) {
    case 0: return QStringLiteral("PCN2198");
    case 1: return QStringLiteral("ADM5198");
    case 2: return QStringLiteral("ITC16");
    case 3: return QStringLiteral("NIDAQ");
    case 4: return QStringLiteral("ITC18");
    case 7: return QStringLiteral("Dummy A/D");
    case 8: return QStringLiteral("NIDAQmx");
    case 9: return QStringLiteral("NISpeedy");
    default: return QStringLiteral("no card");
  }
}

double AdConv::intervalStepOf(int code, int channelCount) {
  switch (code) {
    case 0: return 0.02;
    case 1: return 0.01;
    case 2:
    case 3: return 0.001 * channelCount;
    case 4: return 0.00125 * channelCount;
    default: return 0.001;
  }
}

double AdConv::defaultScaleOf(int code) {
  switch (code) {
    case 0:
    case 1: return 4.8828125;
    case 2:
    case 4: return 0.3125;
    case 3: return 2.44140625;
    case 8: return 0.30518043793392846;
    case 9: return 0.30517578125;
    default: return 1.0;
  }
}

QString AdConv::boardName() const { return boardNameOf(board); }
double AdConv::intervalStep() const { return intervalStepOf(board, channel_num); }
double AdConv::defaultScale() const { return defaultScaleOf(board); }

int32_t AdConv::minIntervalUnits() const {
  switch (board) {
    case 0: return 0;
    case 2: return 5;
    case 4: return 4;
    default: return 1;
  }
}

int32_t AdConv::maxIntervalUnits() const {
  switch (board) {
    case 0: return 56;
    case 1:
    case 4: return 65535;
    case 2:
    case 3: return 32767;
    default: return 2147483647;
  }
}

int AdConv::maxChannels() const {
  switch (board) {
    case 0: return 16;
    case 1:
    case 3: return 2;
    default: return 8;
  }
}

bool AdConv::isSampleCountAllowed(int64_t n) const {
  if (n < 0) return false;
  if (board == 1 && n > 65536) return false;
  return true;
}

int64_t AdConv::sampleCount() const { return sampling_num; }

double AdConv::intervalSec() const { return double(interval_unit) * intervalStep() * 0.001; }

// ---- time base -------------------------------------------------------------------------------

statusT AdConv::setDuration(double d) {
  if (!(d > 0)) return kErrGeneral;
  const double interval = intervalSec();
  int64_t n = 1;
  if (interval > 0) {
    n = adConvPointsInDuration(d, interval);
  }
  if (!isSampleCountAllowed(n) || n > 2147483647) return kErrGeneral;
  sampling_num = int32_t(n);
  duration = d;
  setDisplayRange(disp_starttime, disp_stoptime);
  return 0;
}

statusT AdConv::setDisplayRange(double start, double stop) {
  const double lo = std::min(start, stop), hi = std::max(start, stop);
  const double limit = 100.0 * duration;
  const double a = std::clamp(lo, 0.0, limit), b = std::clamp(hi, 0.0, limit);
  disp_starttime = a;
  disp_stoptime = b;
  return (a == start && b == stop) ? 0 : kErrGeneral;
}

statusT AdConv::setSampleCount(int64_t n) {
  const double interval = intervalSec();
  if (!isSampleCountAllowed(n) || !(interval > 0) || n > 2147483647) return kErrGeneral;
  const double candidates[3] = {double(n) * interval, double(n) * interval + interval / 2,
                                double(n) * interval - interval / 2};
  double d = -1;
  for (double c : candidates) {
    if (int64_t(c / interval) == n) {
      d = c;
      break;
    }
  }
  if (d < 0) return kErrGeneral;
  duration = d;
  sampling_num = int32_t(n);
  setDisplayRange(disp_starttime, disp_stoptime);
  return 0;
}

// ---- samples ---------------------------------------------------------------------------------

statusT AdConv::setSamplingInterval(int64_t v) {
  if (board == 0) return kErrGeneral;
  const int64_t channels = std::max<int64_t>(1, channel_num);
  int64_t u = 0;
  switch (board) {
    case 1: u = v / 1000; break;
    case 2:
    case 3: u = v / (100 * channels); break;
    case 4: u = v / (125 * channels); break;
    default: u = v / 100; break;
  }
  const int32_t old = interval_unit;
  interval_unit = int32_t(std::clamp<int64_t>(u, minIntervalUnits(), maxIntervalUnits()));
  const double s = intervalSec();
  const int64_t n = s > 0 ? saturatingTrunc<int64_t>(std::max(duration / s, 1.0)) : 1;
  if (!isSampleCountAllowed(n) || n > INT32_MAX) {
    interval_unit = old;
    return kErrGeneral;
  }
  sampling_num = int32_t(n);
  return interval_unit == u ? 0 : kErrGeneral;
}

statusT AdConv::setChannelNum(int count) {
  if (count < 1 || count > std::min(maxChannels(), int(kMaxChannels))) return kErrGeneral;
  channel_num = count;
  if (board == 2 || board == 3 || board == 4 || board == 7) {
    const int32_t old = interval_unit;
    interval_unit = std::clamp(interval_unit, minIntervalUnits(), maxIntervalUnits());
    const double s = intervalSec();
    const int32_t n = s > 0 ? saturatingTrunc<int32_t>(std::max(duration / s, 1.0)) : 1;
    if (isSampleCountAllowed(n))
      sampling_num = n;
    else
      interval_unit = old;
  }
  for (int i = 0; i < kMaxChannels; ++i) channels[i].dispsw = i < count ? 1 : 0;
  return 0;
}

const short* AdConv::channelData(int channel) {
  if (samples.w_ <= 0 || channel < 0 || channel >= samples.h_ || !samples.data()) return nullptr;
  const short* row = samples.at(0, channel);
  const AdConvFilter& set = filters[channel];
  if (set.type == 0) {
    filterFailed[channel] = 0;
    return row;
  }
  // The filtered copy is made once and kept until the samples or the settings change (their
  // owners free it); a filter that fails shows the raw samples.
  heapT<short>& copy = filteredCopies[channel];
  const int64_t n = samples.w_;
  if (copy.count() == n) return copy.data();
  if (copy.resize(n) != 0 || copy.count() != n) return row;
  FilterRecord f;
  f.mode = set.type;
  f.k = set.k;
  for (int i = 0; i < 3; ++i) f.param[i] = set.param[i];
  f.waveletFamily = set.waveletFamily;
  f.waveletMember = set.waveletMember;
  const double interval = intervalSec();
  if (filterAdChannel(&f, row, copy.data(), n, interval > 0 ? 1.0 / interval : 0.0) != 0) {
    copy.resize(0);
    filterFailed[channel] = 1;
    return row;
  }
  filterFailed[channel] = 0;
  return copy.data();
}

// ---- the trace geometry ---------------------------------------------------------------------

int32_t AdConvChannel::displayLow() const { return scaleMode ? offset : dispmin; }

int32_t AdConvChannel::displayHigh() const {
  // The whole sum: a wide span moved up reaches past the 16 bits of a count (offset 0 with the
  // full span ends at 65,533), and a wrapped end would lie below the low end.
  return scaleMode ? int32_t(offset) + int32_t(gain) - 1 : dispmax;
}

double AdConvChannel::displayY(double count, double bottom, double top) const {
  const int32_t lo = displayLow(), hi = displayHigh();
  if (hi == lo) return bottom;
  return bottom + (count - lo) * (top - bottom) / double(hi - lo);
}

bool AdConv::displayedSamples(int64_t* first, int64_t* last) const {
  const int64_t n = sampleCount();
  if (n < 1) return false;
  const double interval = intervalSec();
  // Clamped as doubles first, so a window far past the sweep cannot overflow the index.
  auto index = [&](double t) {
    const double q = interval > 0 ? t / interval : 1.0;
    if (!(q > 0)) return int64_t(0);
    return int64_t(std::min(q, double(n - 1)));
  };
  *first = index(disp_starttime);
  *last = index(disp_stoptime);
  return *last > *first;
}

bool AdConv::sweepPath(int channel, const SweepFrame& frame, SweepPath* path, const short* data) {
  if (!path || !databuf_valid) return false;
  int64_t first = 0, last = 0;
  if (!displayedSamples(&first, &last)) return false;
  if (channel < 0 || channel >= std::clamp<int32_t>(channel_num, 0, kMaxChannels)) return !path->empty();
  const short* d = data;
  if (!d) {
    d = channelData(channel);
    if (!d) return false;
    // The matrix may be shorter than the sweep claims: never read past it.
    last = std::min<int64_t>(last, samples.w_ - 1);
    if (last <= first) return false;
  }
  const double interval = intervalSec();
  const double start = disp_starttime, span = disp_stoptime - disp_starttime;
  if (!(span > 0) || !(interval > 0)) return false;
  const double perSecond = (frame.right - frame.left) / span;
  auto offsetOf = [&](int64_t i) { return (double(i) * interval - start) * perSecond; };
  const AdConvChannel& ch = channels[channel];
  auto yOf = [&](short c) { return ch.displayY(c, frame.bottom, frame.top); };

  // Samples whose x falls into one point of width form a group; a group of several is drawn as
  // one vertical stroke between its extremes at the x of its first sample. The x of a sample
  // only grows (or only falls) with its index, so each group is a run of samples: its end is
  // estimated from the column's edge and settled with the same floor test per sample, and its
  // extremes come from a plain pass over the run.
  auto columnOf = [&](int64_t i) { return std::floor(offsetOf(i)); };
  const bool rising = perSecond > 0;
  int64_t i = first;
  bool firstGroup = true;
  while (i <= last) {
    const double column = columnOf(i);
    int64_t end = i;   // last sample of the group
    if (rising) {
      const double edge = (column + 1) / perSecond + start;   // time where the next column starts
      const double guess = std::floor(edge / interval);
      end = std::isfinite(guess) ? std::clamp<int64_t>(int64_t(std::clamp(guess, -9e18, 9e18)), i, last) : last;
      while (end > i && columnOf(end) != column) --end;
      while (end < last && columnOf(end + 1) == column) ++end;
    } else {
      while (end < last && columnOf(end + 1) == column) ++end;
    }
    const double groupX = frame.left + offsetOf(i);
    path->push_back({groupX, yOf(d[i]), firstGroup});
    firstGroup = false;
    if (end > i) {
      short lo = d[i], hi = d[i];
      for (int64_t k = i + 1; k <= end; ++k) {
        lo = std::min(lo, d[k]);
        hi = std::max(hi, d[k]);
      }
      path->push_back({groupX, yOf(lo), false});
      path->push_back({groupX, yOf(hi), false});
    }
    i = end + 1;
  }
  return !path->empty();
}

void AdConv::channelOffsetChanged(int) {}

statusT AdConv::readSweep(int64_t, int, int) { return kErrNotSupported; }

statusT AdConv::showRecord(int64_t recordNumber, int arg1, int arg2) { return readSweep(recordNumber, arg1, arg2); }

// ---- the stored header -----------------------------------------------------------------------

void AdConv::putHeader(ElOpHeader* h) {
  dataversion[0] = 6;
  ElOp::putHeader(h);
  auto* raw = reinterpret_cast<uint8_t*>(h);
  const HeaderBytes w{raw, isIntel};
  const double step = intervalStep();
  w.f64(156, duration);
  w.f64(164, disp_starttime);
  w.f64(172, disp_stoptime);
  w.u16(180, uint16_t(interval_unit & 0xffff));
  w.u32(182, uint32_t(sampling_num));
  const double intervalSeconds = double(interval_unit) * step * 0.001;
  w.f64(186, intervalSeconds > 0 ? 1.0 / intervalSeconds : 0.0);
  w.f64(194, double(interval_unit) * step * 1000.0);
  w.i16(202, board);
  w.i16(204, channel_num);
  w.u16(kSubsecOffset, exp_time_subsec);
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    const ChannelOffsets o = channelOffsets(ch);
    const AdConvChannel& c = channels[ch];
    w.i16(o.dmin, c.dmin);
    w.i16(o.dmax, c.dmax);
    w.f64(o.scale, c.scale);
    w.i16(o.scale0, c.scale0);
    std::memset(raw + o.unit, 0, 6);
    for (int i = 0; i < 5 && c.scaleUnit[i]; ++i) raw[o.unit + size_t(i)] = uint8_t(c.scaleUnit[i]);
  }
  // The filter settings are stored little-endian in either header order.
  for (int ch = 0; ch < 2; ++ch) {
    uint8_t* f = raw + kFilterOffset + 14 * size_t(ch);
    f[0] = uint8_t(filters[ch].type & 0xff);
    f[1] = uint8_t(filters[ch].k & 0xff);
    for (int i = 0; i < 3; ++i) {
      const float v = float(filters[ch].param[i]);
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      ElOp::storeU32(f + 2 + 4 * i, bits, true);
    }
  }
  toAdConvHeader(reinterpret_cast<AdConvHeader*>(h));
}

void AdConv::toAdConvHeader(AdConvHeader* h) {
  auto* raw = reinterpret_cast<uint8_t*>(h);
  const HeaderBytes w{raw, isIntel};
  std::memset(raw + 28, 0, 128);
  for (size_t i = 0; i < 127 && comment[i]; ++i) raw[28 + i] = uint8_t(comment[i]);
  w.f64(164, disp_starttime);
  w.f64(172, disp_stoptime);
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    const ChannelOffsets o = channelOffsets(ch);
    const AdConvChannel& c = channels[ch];
    w.i16(o.dispmin, c.dispmin);
    w.i16(o.dispmax, c.dispmax);
    if (o.swByte)
      raw[o.dispsw] = c.dispsw;
    else
      w.i16(o.dispsw, c.dispsw);
    w.i16(o.scaleMode, c.scaleMode);
    w.u16(o.gain, c.gain);
    w.i16(o.offset, c.offset);
  }
}

statusT AdConv::fromAdConvHeader(const AdConvHeader* h) {
  const auto* raw = reinterpret_cast<const uint8_t*>(h);
  const ConstHeaderBytes r{raw, isIntel};
  std::memcpy(comment, raw + 28, 127);
  comment[127] = 0;
  // An adjusted window is no failure here: the window is set again once the length is known.
  setDisplayRange(r.f64(164), r.f64(172));
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    const ChannelOffsets o = channelOffsets(ch);
    AdConvChannel& c = channels[ch];
    c.dispmin = r.i16(o.dispmin);
    c.dispmax = r.i16(o.dispmax);
    c.dispsw = (o.swByte ? raw[o.dispsw] != 0 : r.i16(o.dispsw) != 0) ? 1 : 0;
    c.gain = r.u16(o.gain);
    c.offset = r.i16(o.offset);
    c.scaleMode = ch < 2 ? r.i16(o.scaleMode) : int16_t(1);
    if (c.dispmin > c.dispmax) std::swap(c.dispmin, c.dispmax);
  }
  return 0;
}

statusT AdConv::getHeader(const ElOpHeader* h) {
  releaseData();
  const auto* raw = reinterpret_cast<const uint8_t*>(h);
  if (is_old_version) return getLegacyHeader(raw);
  if (statusT st = ElOp::getHeader(h); st != 0) return st;
  const ConstHeaderBytes r{raw, isIntel};
  board = r.i16(202);
  // At most 8 channels; a count of 0 would leave a sweep with no channel to size or divide by.
  channel_num = std::clamp(int(r.u16(204) & 0x0fff), 1, kMaxChannels);
  exp_time_subsec = r.u16(kSubsecOffset);
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    const ChannelOffsets o = channelOffsets(ch);
    AdConvChannel& c = channels[ch];
    c.dmin = r.i16(o.dmin);
    c.dmax = r.i16(o.dmax);
    c.scale = r.f64(o.scale);
    c.scale0 = r.i16(o.scale0);
    readUnit(c.scaleUnit, raw + o.unit);
    if (c.dmin < -32767) c.dmin = -32767;
    if (c.dmax < -32767) c.dmax = -32767;
    if (c.dmin > c.dmax) std::swap(c.dmin, c.dmax);
  }
  if (statusT st = fromAdConvHeader(reinterpret_cast<const AdConvHeader*>(h)); st != 0) return st;

  // Time base: the interval units are taken from the stored microseconds unless the stored
  // units are close to them, then clamped to the board.
  const double storedDuration = r.f64(156);
  if (!(storedDuration > 0) || !std::isfinite(storedDuration)) return kErrGeneral;
  duration = storedDuration;
  setDisplayRange(r.f64(164), r.f64(172));
  const int32_t previousUnits = interval_unit;
  const double step = intervalStep();
  const double usec = r.f64(194);
  const int32_t storedUnits = r.u16(180);
  double uq = step > 0 && std::isfinite(usec) ? usec * 0.001 / step : 0;
  uq = std::clamp(uq, -2147483648.0, 2147483647.0);
  int64_t units = int64_t(uq);
  if (units - storedUnits < 6) units = storedUnits;
  const int64_t clamped = std::clamp<int64_t>(units, minIntervalUnits(), maxIntervalUnits());
  interval_unit = int32_t(clamped);
  const double interval = intervalSec();
  int64_t n = 1;
  if (interval > 0) n = int64_t(std::min(std::max(duration / interval, 1.0), 9.0e18));
  if (!isSampleCountAllowed(n)) {
    interval_unit = previousUnits;
    return kErrGeneral;
  }
  if (clamped != units) {
    sampling_num = int32_t(std::min<int64_t>(n, 2147483647));
    return kErrGeneral;
  }
  const int32_t storedSamples = r.i32(182);
  if (storedSamples < 0) return kErrGeneral;  // a negative count is no sweep
  sampling_num = storedSamples;

  if (sampling_num == 0) {
    int64_t bytes = int64_t(packetSizeInFile_) - headersize;
    if (bytes >= 5) {
      bytes -= 4;
      if (!gSampleCountAlertShown.exchange(true))
        alertError(QString(), 0,
                   "The data header of this file is incorrect, which is corrected by 'save back header' option on.  "
                   "Report the author about this message.");
      setSampleCount((bytes / channel_num) / 2);
      setDisplayRange(0, duration);
    }
  }
  if ((dataversion[0] & 0x7f) >= 5) {
    for (int ch = 0; ch < 2; ++ch) {
      const uint8_t* f = raw + kFilterOffset + 14 * size_t(ch);
      filters[ch].type = std::min<uint32_t>(f[0], 7);
      filters[ch].k = f[1];
      const ConstHeaderBytes le{f, true};
      for (int i = 0; i < 3; ++i) filters[ch].param[i] = double(le.f32(2 + 4 * size_t(i)));
    }
  }
  return 0;
}

statusT AdConv::getLegacyHeader(const uint8_t* h) {
  const ConstHeaderBytes r{h, true};
  dataversion[0] = char(h[0]);
  dataversion[1] = char(h[1]);
  // The version text "N.N" compared with "1.1".
  const bool before11 = std::memcmp(h, "1.1", 3) < 0;
  board = before11 ? int16_t(0) : int16_t(r.u16(16));
  setDuration(double(r.f32(18)));
  const int32_t previousUnits = interval_unit;
  interval_unit = std::clamp<int32_t>(h[22], minIntervalUnits(), maxIntervalUnits());
  const double interval = intervalSec();
  const int64_t n = interval > 0 ? int64_t(std::min(std::max(duration / interval, 1.0), 9.0e18)) : 1;
  if (!isSampleCountAllowed(n)) interval_unit = previousUnits;
  sampling_num = std::max(r.i32(28), 0);
  channel_num = std::clamp<int>(r.i16(32), 1, kMaxChannels);
  setDisplayRange(r.f64(572), r.f64(580));
  mode = r.i16(10);
  exp_time = r.i32(12);
  exp_time_subsec = 0;
  std::memcpy(comment, h + 58, 127);
  comment[127] = 0;
  char id[11] = {};
  std::memcpy(id, h + 588, 10);
  setDataID(id, true);
  for (int ch = 0; ch < 2; ++ch) {
    AdConvChannel& c = channels[ch];
    const size_t i = size_t(ch);
    c.dmin = r.i16(42 + 2 * i);
    c.dmax = r.i16(46 + 2 * i);
    c.dispmin = r.i16(50 + 2 * i);
    c.dispmax = r.i16(54 + 2 * i);
    c.dispsw = h[598 + i] != 0 ? 1 : 0;
    c.scale = r.f64(608 + 8 * i);
    c.scale0 = r.i16(624 + 2 * i);
    readUnit(c.scaleUnit, h + 628 + 2 * i);
    c.gain = r.u16(644 + 2 * i);
    c.offset = r.i16(648 + 2 * i);
    c.scaleMode = 1;
  }
  if (before11) {
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      AdConvChannel& c = channels[ch];
      c.reset();
      if (ch < channel_num) {
        c.scaleMode = 1;
        c.gain = uint16_t(c.dispmax - c.dispmin);
        c.offset = c.dispmin;
      }
    }
  }
  packetSizeInFile_ = uint64_t(packetSize(nullptr));
  return 0;
}

// ---- the data block --------------------------------------------------------------------------

statusT AdConv::save_databuf(fileT* f) {
  const bool le = isIntel;
  uint8_t head[14];
  std::memcpy(head, "newformat", 10);
  ElOp::storeU32(head + 10, 1, le);
  if (statusT st = writeForkData(f, 14, head); st != 0) return st;
  NewFormatCodec codec;
  if (!codec.isValid()) return kErrNoMemory;
  std::vector<uint16_t> words;
  std::vector<uint8_t> bytes;
  try {
    words.reserve(size_t(std::max<int64_t>(1000, sampling_num)));
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  for (int ch = 0; ch < channel_num; ++ch) {
    const short* row = (ch < samples.h_ && samples.data()) ? samples.at(0, ch) : nullptr;
    if (!row && sampling_num > 0) return kErrGeneral;
    int64_t lengthAt = 0;
    if (OSStatus err = FSGetForkPosition(f->refnum, &lengthAt); err != noErr) return err;
    const uint8_t zero[4] = {0, 0, 0, 0};
    if (statusT st = writeForkData(f, 4, zero); st != 0) return st;
    words.clear();
    if (statusT st = codec.encode(row, int64_t(sampling_num) * 2, &words); st != 0) return st;
    try {
      bytes.resize(words.size() * 2);
    } catch (const std::bad_alloc&) {
      return kErrNoMemory;
    }
    for (size_t i = 0; i < words.size(); ++i) ElOp::storeU16(bytes.data() + 2 * i, words[i], le);
    if (statusT st = writeForkData(f, int64_t(bytes.size()), bytes.data()); st != 0) return st;
    int64_t end = 0;
    if (OSStatus err = FSGetForkPosition(f->refnum, &end); err != noErr) return err;
    uint8_t len[4];
    ElOp::storeU32(len, uint32_t(bytes.size()), le);
    if (OSStatus err = FSSetForkPosition(f->refnum, fsFromStart, lengthAt); err != noErr) return err;
    if (statusT st = writeForkData(f, 4, len); st != 0) return st;
    if (OSStatus err = FSSetForkPosition(f->refnum, fsFromStart, end); err != noErr) return err;
  }
  return 0;
}

statusT AdConv::load_databuf(fileT* f) {
  const bool le = isIntel;
  const int64_t perChannel = int64_t(std::max(sampling_num, 0)) * 2;
  if (channel_num > 0 && perChannel > 0 && (samples.h_ < channel_num || samples.w_ < sampling_num || !samples.data()))
    return kErrGeneral;
  int64_t p = 0;
  if (OSStatus err = FSGetForkPosition(f->refnum, &p); err != noErr) return err;
  uint8_t head[10];
  const statusT headStatus = MyFSRead(f->refnum, 10, head, true, nullptr, 0);
  if (headStatus == 0 && std::memcmp(head, "newformat", 9) == 0) {
    uint8_t word[4];
    if (statusT st = MyFSRead(f->refnum, 4, word, true, nullptr, 0); st != 0) return st;
    if (ElOp::loadU32(word, le) != 1) return kErrNotSupported;
    int64_t fileSize = 0;
    FSGetForkSize(f->refnum, &fileSize);
    NewFormatCodec& codec = threadDecodingState();
    if (!codec.isValid()) return kErrNoMemory;
    std::vector<uint16_t> coded;
    std::vector<uint8_t> bytes;
    for (int ch = 0; ch < channel_num; ++ch) {
      if (statusT st = MyFSRead(f->refnum, 4, word, true, nullptr, 0); st != 0) return st;
      const int64_t length = ElOp::loadU32(word, le);
      int64_t at = 0;
      FSGetForkPosition(f->refnum, &at);
      // A length past the end of the file is a short read, found before anything is allocated.
      if (length > fileSize - at) return kErrFileIO;
      try {
        bytes.resize(size_t(length));
        coded.resize(size_t(length / 2));
      } catch (const std::bad_alloc&) {
        return kErrNoMemory;
      }
      if (statusT st = MyFSRead(f->refnum, length, bytes.data(), true, nullptr, 0); st != 0) return st;
      for (size_t i = 0; i < coded.size(); ++i) coded[i] = ElOp::loadU16(bytes.data() + 2 * i, le);
      if (perChannel > 0) {
        if (statusT st = codec.decode(coded.data(), length, perChannel, samples.at(0, ch)); st != 0) return st;
      }
    }
    return 0;
  }
  if (OSStatus err = FSSetForkPosition(f->refnum, fsFromStart, p); err != noErr) return err;
  if (headStatus != 0) return headStatus;
  for (int ch = 0; ch < channel_num && perChannel > 0; ++ch) {
    short* row = samples.at(0, ch);
    if (statusT st = MyFSRead(f->refnum, perChannel, row, true, nullptr, 0); st != 0) return st;
    for (int64_t i = 0; i < sampling_num; ++i) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(row + i);
      row[i] = short(ElOp::loadU16(b, le));
    }
  }
  return 0;
}
