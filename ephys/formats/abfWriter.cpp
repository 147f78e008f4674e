#include "ephys/formats/abfWriter.h"

#include "ephys/data/AdConv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kDataBlock = 12;  // the samples start at byte 12 x 512 = 6,144

void zeroRange(AbfHeaderRec* h, size_t from, size_t to) { std::memset(h->bytes + from, 0, to - from + 1); }

bool fail(int* error, int code) {
  if (error) *error = code;
  return false;
}

}  // namespace

bool abfWriteHeader(abfFileT* file, const AbfHeaderRec* header) {
  AbfHeaderRec h = *header;
  std::memcpy(h.bytes + kAbfSignature, "ABF ", 4);
  abfSetFloat(&h, kAbfHeaderVersion, 1.8f);
  abfSetInt16(&h, kAbfFileType, 1);
  abfSetInt16(&h, 38, 0);
  int64_t size = abfGetInt32(&h, kAbfHeaderSizeField);
  const int32_t block = abfGetInt32(&h, kAbfDataSectionBlock);
  if (block > 0 && size > int64_t(block) * 512) size = int64_t(block) * 512;
  size = std::clamp<int64_t>(size, 0, int64_t(kAbfHeaderSize));
  abfRefreshCopiedFields(&h);
  if (!file->fork.seek(0, 0)) return false;
  return file->writeAll(h.bytes, size);
}

bool abfCreate(const std::string& path, int* fileNumber, uint32_t /*flags*/, AbfHeaderRec* header, int* error) {
  int slot = -1;
  if (!abfTakeSlot(&slot, error)) return false;
  abfFileT* file = abfFileOf(slot, error);
  if (!file->openForWriting(path)) {
    abfClose(slot, nullptr);
    return fail(error, kAbfErrCannotOpen);
  }
  AbfHeaderRec h = *header;
  abfSetInt32(&h, kAbfDataSectionBlock, kDataBlock);
  zeroRange(&h, 10, 19);
  zeroRange(&h, 44, 67);
  zeroRange(&h, 72, 87);
  zeroRange(&h, 92, 95);
  zeroRange(&h, 104, 111);
  zeroRange(&h, 2048, 2063);
  if (!abfWriteHeader(file, &h)) {
    const std::string written = file->path;
    abfClose(slot, nullptr);
    std::remove(written.c_str());
    return fail(error, kAbfErrDiskFull);
  }
  *header = h;
  *fileNumber = slot;
  return true;
}

bool abfAppend(int fileNumber, AbfHeaderRec* header, uint32_t /*flags*/, const int16_t* samples,
               uint32_t /*startTime*/, uint32_t count, int* error) {
  abfFileT* file = abfFileOf(fileNumber, error);
  if (!file) return false;
  // Stored little-endian whatever the machine.
  std::vector<unsigned char> bytes(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = uint16_t(samples[i]);
    bytes[2 * size_t(i)] = uint8_t(v);
    bytes[2 * size_t(i) + 1] = uint8_t(v >> 8);
  }
  if (!file->fork.seek(0, 2) || !file->writeAll(bytes.data(), int64_t(bytes.size())))
    return fail(error, kAbfErrDiskFull);
  file->episodes = 1;
  file->sampleTotal += count;
  abfSetInt32(header, 10, int32_t(file->sampleTotal));
  abfSetInt32(header, 16, int32_t(file->episodes));
  return true;
}

bool abfFinish(int fileNumber, AbfHeaderRec* header, int* error) {
  abfFileT* file = abfFileOf(fileNumber, error);
  if (!file) return false;
  AbfHeaderRec h = *header;
  for (size_t at : {44, 72, 80, 92, 108})
    if (abfGetInt32(&h, at) != 0) return true;
  const int64_t samples = std::max<int64_t>(0, (file->fork.size() - int64_t(kDataBlock) * 512) / 2);
  abfSetInt32(&h, 146, 1);
  abfSetInt32(&h, 150, 1);
  abfSetInt32(&h, 10, int32_t(std::min<int64_t>(samples, INT32_MAX)));
  const int64_t perEpisode = abfGetInt32(&h, kAbfSamplesPerEpisode);
  abfSetInt32(&h, 16, perEpisode > 0 ? int32_t(std::min<int64_t>((samples + perEpisode - 1) / perEpisode, INT32_MAX)) : 0);

  AbfHeaderRec stored;
  std::memset(stored.bytes, 0, kAbfHeaderSize);
  std::memcpy(stored.bytes + kAbfSignature, "ABF ", 4);
  abfSetFloat(&stored, kAbfFileVersion, 1.8f);
  abfSetInt32(&stored, kAbfHeaderSizeField, int32_t(kAbfHeaderSize));
  AbfHeaderRec onDisk;
  int64_t got = 0;
  if (file->fork.seek(0, 0) && file->fork.read(onDisk.bytes, int64_t(kAbfHeaderSize), &got))
    stored = onDisk;
  else
    file->lastError = kAbfErrHeaderRead;
  std::memcpy(h.bytes + 142, stored.bytes + 142, 4);
  std::memcpy(h.bytes + 164, stored.bytes + 164, 4);
  std::memcpy(h.bytes + 1394, stored.bytes + 1394, 16);
  std::memcpy(h.bytes + 1584, stored.bytes + 1584, 2);
  std::memcpy(h.bytes + 4576, stored.bytes + 4576, 64);
  if (!abfWriteHeader(file, &h)) return fail(error, kAbfErrDiskFull);
  *header = h;
  return true;
}

void abfSetExportChannel(AbfHeaderRec* header, int n, const char* unit, double scale) {
  if (n < 0 || n > 15) return;
  abfSetInt16(header, kAbfSamplingSequence + 2 * size_t(n), int16_t(n));
  abfSetChannelUnits(header, uint32_t(n), unit);
  abfSetFloat(header, kAbfInstrumentScale + 4 * size_t(n), scale != 0 ? float(1.0 / scale) : 1.0f);
  abfSetFloat(header, kAbfInstrumentOffset + 4 * size_t(n), 0.0f);
}

int16_t abfExportSample(int count, int zero) {
  return int16_t(std::clamp(count - zero, -32768, 32767));
}

namespace {

// The physical units per count a record channel's samples are exported with.
double sourceScale(double scale) { return std::isfinite(scale) && scale != 0 ? scale : 1.0; }

}  // namespace

int16_t abfExportSample(int count, int zero, double scale, double fileScale) {
  const double own = sourceScale(scale);
  if (own == fileScale || !(std::isfinite(fileScale) && fileScale != 0)) return abfExportSample(count, zero);
  const double counts = std::round(double(count - zero) * own / fileScale);
  return int16_t(std::clamp(counts, -32768.0, 32767.0));
}

double abfExportScale(const std::vector<AdConv*>& records, int channel, int64_t points) {
  if (records.empty()) return 1.0;
  const double first = sourceScale(records.front()->channels[std::clamp(channel, 0, AdConv::kMaxChannels - 1)].scale);
  double finest = 0, largest = 0;  // |scale| and the largest |physical value|
  bool oneScale = true;            // every record's scale is the first's
  int lowest = 0, highest = 0;     // the counts moved by the zero levels
  for (AdConv* rec : records) {
    const int64_t held = rec->samples.data() ? rec->samples.w_ : 0;
    const int64_t n = points < 0 ? held : std::min(points, held);
    const short* data = n > 0 && channel >= 0 && channel < rec->samples.h_ ? rec->channelData(channel) : nullptr;
    if (!data) continue;
    const double own = sourceScale(rec->channels[channel].scale);
    oneScale = oneScale && own == first;
    finest = finest == 0 ? std::fabs(own) : std::min(finest, std::fabs(own));
    const int zero = rec->channels[channel].scale0;
    int lo = 0, hi = 0;
    for (int64_t t = 0; t < n; ++t) {
      lo = std::min(lo, int(data[t]) - zero);
      hi = std::max(hi, int(data[t]) - zero);
    }
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
    largest = std::max(largest, double(std::max(-lo, hi)) * std::fabs(own));
  }
  if (finest == 0) return first;
  // Counts of one scale that fit are stored as they are. Rescaled counts stay within ±32766:
  // Stimfit reads 32767, -32767 and -32768 as the marks of a saturated input.
  if (oneScale && lowest >= -32768 && highest <= 32767) return first;
  if (largest / finest > 32766.0) finest = largest / 32766.0;
  return std::copysign(finest, first);
}

bool abfExportAdRecords(const std::string& path, const std::vector<AdConv*>& records, const std::vector<int>& channels,
                        int* error) {
  if (records.empty() || channels.empty() || channels.size() > 16) return fail(error, kAbfErrCannotOpen);
  const int n = int(channels.size());
  abfResetTable();
  AbfHeaderRec header;
  abfHeaderInit(&header);
  abfSetInt16(&header, kAbfChannelCount, int16_t(n));
  abfSetInt16(&header, kAbfADCChannelCount, int16_t(n));
  abfSetFloat(&header, kAbfSampleInterval, float(records.front()->intervalSec() * 1e6 / n));
  abfSetFloat(&header, kAbfADCRange, float(abfGetInt32(&header, kAbfADCResolution)));
  std::vector<double> scales(size_t(n), 1.0);
  for (int k = 0; k < n; ++k) {
    const int c = std::clamp(channels[size_t(k)], 0, AdConv::kMaxChannels - 1);
    const AdConvChannel& ch = records.front()->channels[c];
    char unit[7] = {};
    std::memcpy(unit, ch.scaleUnit, 6);
    scales[size_t(k)] = abfExportScale(records, channels[size_t(k)]);
    abfSetExportChannel(&header, k, unit, scales[size_t(k)]);
  }
  int file = -1;
  if (!abfCreate(path, &file, 0, &header, error)) {
    abfCloseAll();
    return false;
  }
  bool ok = true;
  std::vector<int16_t> block;
  for (AdConv* rec : records) {
    const int64_t points = rec->samples.w_;
    if (points <= 0 || !rec->samples.data()) continue;
    block.assign(size_t(points) * size_t(n), 0);
    for (int k = 0; k < n && ok; ++k) {
      const int c = channels[size_t(k)];
      const short* data = c >= 0 && c < rec->samples.h_ ? rec->channelData(c) : nullptr;
      if (!data) continue;
      const int zero = rec->channels[c].scale0;
      const double scale = rec->channels[c].scale;
      for (int64_t t = 0; t < points; ++t)
        block[size_t(t) * size_t(n) + size_t(k)] = abfExportSample(data[t], zero, scale, scales[size_t(k)]);
    }
    if (!abfAppend(file, &header, 2, block.data(), 0, uint32_t(block.size()), error)) {
      ok = false;
      break;
    }
  }
  if (ok) ok = abfFinish(file, &header, error);
  abfClose(file, nullptr);
  abfCloseAll();
  return ok;
}
