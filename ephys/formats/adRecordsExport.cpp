#include "ephys/formats/adRecordsExport.h"

#include "ephys/data/AdConv.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/abfWriter.h"
#include "core/fileT.h"
#include "core/pref.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kCreatorQvRn = 0x7176526e;  // 'qvRn'
constexpr uint32_t kTypeText = 0x54455854;     // 'TEXT'
constexpr uint32_t kCreatorIgor = 0x49475230;  // 'IGR0'
constexpr uint32_t kTypePacked = 0x49477355;   // 'IGsU'

QString folderPath(const fileT& f) {
  fileT copy(f);
  copy.setupURL();
  return copy.url.toLocalFile();
}

fileT fileIn(const QString& folder, const QString& name) { return fileT(QUrl::fromLocalFile(QDir(folder).filePath(name))); }

// Channels whose samples the record holds.
int heldChannels(const AdConv& r) {
  return int(std::clamp<int64_t>(std::min<int64_t>(r.channel_num, r.samples.h_), 0, AdConv::kMaxChannels));
}
int64_t heldSamples(const AdConv& r) { return r.samples.data() ? r.samples.w_ : 0; }

// Creates a new file with the codes and writes the bytes; a failure removes the file again.
statusT writeNewFile(fileT* f, uint32_t creator, uint32_t type, const std::string& bytes) {
  statusT st = f->create(creator, type);
  if (st == 0) st = f->openDataFork();
  if (st == 0) {
    st = f->write(int64_t(bytes.size()), bytes.data());
    const statusT closed = f->close();
    if (st == 0) st = closed;
  }
  if (st != 0) {
    f->close();
    f->deleteFile();
  }
  return st;
}

void keepFirst(statusT* first, statusT st) {
  if (*first == 0 && st != 0) *first = st;
}

}  // namespace

QString adExportBaseName(const AdConv& record) {
  QString id = QString::fromUtf8(record.data_id, qsizetype(strnlen(record.data_id, ElOp::kDataIDLength)));
  // A data ID comes from the file: it names a file inside the chosen folder and nothing else.
  for (QChar& c : id)
    if (c == '/' || c == '\\' || c.unicode() < 32) c = '_';
  if (id.startsWith('.')) id.replace(0, 1, "_");
  if (id.isEmpty()) id = "untitled";
  return id;
}

QString adExportFreeName(const QString& folder, const QString& base, const QString& suffix) {
  QString name = base + suffix;
  for (int k = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++k) name = base + "_" + QString::number(k) + suffix;
  return name;
}

// ---- text -------------------------------------------------------------------------------------

AdTextRecordsOptions adTextRecordsOptionsFromPrefs() {
  AdTextRecordsOptions o;
  o.tab = Pref("ViewAdExportAsText_tab").getBool(false);
  o.singleFile = Pref("ViewAdExportAsText_singleFile").getBool(false);
  o.title = Pref("ViewAdExportAsText_titleAtTopLine").getBool(false);
  return o;
}

std::string adTextRecordsContents(AdConv& record, int channel, const QString& name, const AdTextRecordsOptions& o) {
  const char sep = o.tab ? '\t' : ',';
  const int n = heldChannels(record);
  const int64_t points = heldSamples(record);
  const QByteArray title = name.toUtf8();
  std::string out;
  if (channel < 0) {
    if (o.title)
      for (int k = 1; k <= n; ++k) {
        out.append(title.constData(), size_t(title.size()));
        out += '_';
        out += std::to_string(k);
        out += k == n ? '\n' : sep;
      }
    std::vector<const short*> data(static_cast<size_t>(n), nullptr);
    for (int c = 0; c < n; ++c) data[size_t(c)] = record.channelData(c);
    out.reserve(out.size() + size_t(points) * size_t(n) * 12);
    for (int64_t i = 0; i < points; ++i)
      for (int c = 0; c < n; ++c) {
        const AdConvChannel& ch = record.channels[c];
        out += cFixed(data[size_t(c)] ? (double(data[size_t(c)][i]) - ch.scale0) * ch.scale : 0.0, 6);
        out += c == n - 1 ? '\n' : sep;
      }
    return out;
  }
  if (o.title) {
    out.append(title.constData(), size_t(title.size()));
    out += '_';
    out += std::to_string(channel + 1);
    out += '\n';
  }
  const short* data = channel < n ? record.channelData(channel) : nullptr;
  const AdConvChannel& ch = record.channels[std::clamp(channel, 0, AdConv::kMaxChannels - 1)];
  out.reserve(out.size() + size_t(points) * 12);
  for (int64_t i = 0; i < points; ++i) {
    out += cFixed(data ? (double(data[i]) - ch.scale0) * ch.scale : 0.0, 6);
    out += '\n';
  }
  return out;
}

statusT exportAdRecordsAsText(const std::vector<AdConv*>& records, const fileT& folder, const AdTextRecordsOptions& o) {
  fileT dir(folder);
  if (!dir.isExist())
    if (statusT st = dir.createFolder(nullptr); st != 0) return st;
  const QString path = folderPath(folder);
  statusT first = 0;
  for (AdConv* rec : records) {
    if (statusT st = rec->readFromFile(1, 0, false); st != 0) return st;
    const int n = heldChannels(*rec);
    const QString base = adExportBaseName(*rec);
    const int files = o.singleFile ? 1 : n;
    for (int k = files; k >= 1; --k) {
      const QString tableName = (o.singleFile || n < 2) ? base : base + "_" + QString::number(k);
      fileT out = fileIn(path, adExportFreeName(path, tableName, ".txt"));
      keepFirst(&first, writeNewFile(&out, kCreatorQvRn, kTypeText,
                                     adTextRecordsContents(*rec, o.singleFile ? -1 : k - 1, tableName, o)));
    }
    rec->clearData();
  }
  return first;
}

// ---- Igor Pro -----------------------------------------------------------------------------------

int adIgorRecordsFileTypeFromPrefs() { return Pref("ViewAdExportAsIgorBinary_fileType").intValue(0); }

namespace {

// The wave of one channel and its 32-bit float values.
statusT channelWave(AdConv& rec, int c, const QString& name, IgorWave* wave, std::vector<float>* values) {
  const AdConvChannel& ch = rec.channels[c];
  const int64_t points = heldSamples(rec);
  char unit[7] = {};
  std::memcpy(unit, ch.scaleUnit, 6);
  // Shown by offset and span, the upper end is offset + span - 1 counts, which can lie beyond
  // the 16 bits of a count (an offset moved up with a wide span): the wave's full scale takes
  // the whole sum, never a wrapped one below its lower end.
  const double loCount = ch.scaleMode ? double(ch.offset) : double(ch.dispmin);
  const double hiCount = ch.scaleMode ? double(ch.offset) + double(ch.gain) - 1 : double(ch.dispmax);
  const double lo = (loCount - ch.scale0) * ch.scale;
  const double hi = (hiCount - ch.scale0) * ch.scale;
  const QByteArray n = name.toUtf8();
  if (statusT st = wave->set(n.constData(), kIgorFloat32, points, unit, "msec", rec.intervalSec() * 1000, 0, true, lo, hi);
      st != 0)
    return st;
  values->assign(size_t(points), 0.0f);
  if (const short* data = rec.channelData(c))
    for (int64_t i = 0; i < points; ++i) (*values)[size_t(i)] = float((double(data[i]) - ch.scale0) * ch.scale);
  return 0;
}

statusT openPacked(fileT* f) {
  statusT st = f->create(kCreatorIgor, kTypePacked);
  if (st == 0) st = f->openDataFork();
  return st;
}

statusT closePacked(fileT* f, statusT st) {
  const statusT closed = f->close();
  if (st == 0) st = closed;
  if (st != 0) f->deleteFile();
  return st;
}

}  // namespace

statusT exportAdRecordsToIgor(const std::vector<AdConv*>& records, const fileT& target, int fileType) {
  if (fileType != 1 && fileType != 2) fileType = 0;
  statusT first = 0;
  // The one packed experiment is removed only when writing into it failed: a record that cannot
  // be read is skipped, and the waves of the others stay.
  statusT packedStatus = 0;
  IgorPackedFile packed;
  QString folder;
  if (fileType == 2) {
    fileT named(target);
    named.setPathExtension("pxp");
    const QFileInfo info(folderPath(named));
    folder = info.absolutePath();
    packed = IgorPackedFile(fileIn(folder, adExportFreeName(folder, info.completeBaseName(), ".pxp")));
    if (statusT st = openPacked(&packed); st != 0) return closePacked(&packed, st);
  } else {
    fileT dir(target);
    if (!dir.isExist())
      if (statusT st = dir.createFolder(nullptr); st != 0) return st;
    folder = folderPath(target);
  }
  for (AdConv* rec : records) {
    if (statusT st = rec->readFromFile(1, 0, false); st != 0) {
      keepFirst(&first, st);  // the record is skipped, the others are written
      continue;
    }
    const int n = heldChannels(*rec);
    const QString base = adExportBaseName(*rec);
    IgorPackedFile perRecord;
    statusT recordStatus = 0;
    if (fileType == 1) {
      perRecord = IgorPackedFile(fileIn(folder, adExportFreeName(folder, base, ".pxp")));
      recordStatus = openPacked(&perRecord);
    }
    for (int k = n; k >= 1 && recordStatus == 0; --k) {
      // Waves of one record told apart by their channel also inside packed experiments.
      const QString name = n >= 2 ? base + "_" + QString::number(k) : base;
      IgorWave wave;
      std::vector<float> values;
      statusT st = channelWave(*rec, k - 1, name, &wave, &values);
      if (st == 0) {
        if (fileType == 0) {
          fileT out = fileIn(folder, adExportFreeName(folder, name, ".ibw"));
          st = igorWriteWaveFile(wave, &out, values.data());
          if (st != 0) out.deleteFile();
        } else {
          st = igorWritePackedWaveRecord(fileType == 1 ? &perRecord : &packed, wave, values.data());
          if (fileType == 1) recordStatus = st;
        }
      }
      keepFirst(&first, st);
      if (fileType == 2) keepFirst(&packedStatus, st);
      if (st != 0 && fileType == 2) break;
    }
    rec->clearData();
    if (fileType == 1) keepFirst(&first, closePacked(&perRecord, recordStatus));
    if (fileType == 2 && packedStatus != 0) break;
  }
  if (fileType == 2) keepFirst(&first, closePacked(&packed, packedStatus));
  return first;
}

statusT exportAdRecordToIgorPackedAt(AdConv& record, const QString& path) {
  const int n = heldChannels(record);
  if (n < 1 || heldSamples(record) < 1) return kErrGeneral;
  const QString tmp = path + QStringLiteral(".part");
  IgorPackedFile packed{fileT(QUrl::fromLocalFile(tmp))};
  QFile::remove(tmp);
  statusT st = openPacked(&packed);
  const QString base = adExportBaseName(record);
  for (int k = n; k >= 1 && st == 0; --k) {
    IgorWave wave;
    std::vector<float> values;
    st = channelWave(record, k - 1, n >= 2 ? base + "_" + QString::number(k) : base, &wave, &values);
    if (st == 0) st = igorWritePackedWaveRecord(&packed, wave, values.data());
  }
  st = closePacked(&packed, st);
  if (st == 0 && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(tmp);
    st = kErrWriteErr;
  }
  return st;
}

// ---- ABF ----------------------------------------------------------------------------------------

namespace {

// The episodes of a file of equal sweeps, as the synch array of ABF 1.8 lists them (start and
// length of each, in samples): readers that find no list take the whole file for one sweep.
bool writeSynchArray(int fileNumber, AbfHeaderRec* header, int32_t episodes, int64_t perEpisode, int* error) {
  abfFileT* f = abfFileOf(fileNumber, error);
  if (!f) return false;
  const int64_t end = f->fork.size();
  const int64_t block = (end + 511) / 512;
  std::vector<unsigned char> bytes(size_t(block * 512 - end) + size_t(episodes) * 8, 0);
  unsigned char* entry = bytes.data() + (block * 512 - end);
  for (int32_t e = 0; e < episodes; ++e) {
    const uint32_t start = uint32_t(int64_t(e) * perEpisode), length = uint32_t(perEpisode);
    for (int b = 0; b < 4; ++b) {
      entry[8 * size_t(e) + size_t(b)] = uint8_t(start >> (8 * b));
      entry[8 * size_t(e) + 4 + size_t(b)] = uint8_t(length >> (8 * b));
    }
  }
  if (!f->fork.seek(0, 2) || !f->writeAll(bytes.data(), int64_t(bytes.size()))) {
    if (error) *error = kAbfErrDiskFull;
    return false;
  }
  abfSetInt32(header, 92, int32_t(block));
  abfSetInt32(header, 96, episodes);
  abfSetInt32(header, 16, episodes);
  if (!abfWriteHeader(f, header)) {
    if (error) *error = kAbfErrDiskFull;
    return false;
  }
  return true;
}

}  // namespace

AdAbfRecordsOptions adAbfRecordsOptionsFromPrefs() {
  AdAbfRecordsOptions o;
  o.concatenate = Pref("exportABFconcat").intValue(0) != 0;
  for (int k = 0; k < 8; ++k) o.channels[k] = Pref(QString("exportABFchan%1").arg(k + 1)).getBool(false);
  return o;
}

void adAbfPrepareChannelSwitches(const std::vector<AdConv*>& records) {
  if (records.empty()) return;
  int m = AdConv::kMaxChannels;
  for (const AdConv* r : records) m = std::min(m, int(r->channel_num));
  for (int k = 1; k <= 8; ++k) Pref(QString("exportABFchan%1Enabled").arg(k)).setValue(m >= k);
}

int adAbfRecordsChannelCount(const std::vector<AdConv*>& records, AdAbfRecordsOptions* o) {
  int n = 0;
  if (!o->concatenate) {
    for (const AdConv* r : records)
      for (int c = std::max(0, int(r->channel_num)); c < 8; ++c) o->channels[c] = false;
    for (bool f : o->channels) n += f ? 1 : 0;
    return n;
  }
  for (const AdConv* r : records) {
    for (int c = 0; c < std::min(8, int(r->channel_num)); ++c) n += o->channels[c] ? 1 : 0;
    if (n > 15) return 16;
  }
  return n;
}

statusT exportAdRecordsAsAbf(const std::vector<AdConv*>& records, const QString& path, AdAbfRecordsOptions o) {
  if (records.empty()) return kErrGeneral;
  // Every record is loaded first: its channel count decides the channels, and the sweeps of an
  // episodic file share one length.
  std::vector<statusT> loaded(records.size());
  for (size_t r = 0; r < records.size(); ++r) loaded[r] = records[r]->readFromFile(1, 0, false);
  statusT first = 0;
  for (statusT st : loaded) keepFirst(&first, st);
  const int n = adAbfRecordsChannelCount(records, &o);
  if (n <= 0) return kErrGeneral;

  abfResetTable();
  AbfHeaderRec header;
  abfHeaderInit(&header);
  abfSetInt16(&header, kAbfChannelCount, int16_t(n));
  abfSetInt16(&header, kAbfADCChannelCount, int16_t(n));
  abfSetFloat(&header, kAbfADCRange, float(abfGetInt32(&header, kAbfADCResolution)));
  abfSetSampleInterval(&header, float(records.front()->intervalSec() * 1e6 / n));
  // The file's scale of each ABF channel; the samples are rescaled to it.
  std::vector<double> scales(size_t(n), 1.0);
  auto setChannel = [&](int a, const AdConvChannel& ch, double scale) {
    char unit[7] = {};
    std::memcpy(unit, ch.scaleUnit, 6);
    scales[size_t(a)] = scale;
    abfSetExportChannel(&header, a, unit, scale);
  };

  std::vector<int16_t> buffer;
  int64_t points = 0;
  if (o.concatenate) {
    points = INT64_MAX;
    for (size_t r = 0; r < records.size(); ++r) points = std::min(points, loaded[r] == 0 ? heldSamples(*records[r]) : 0);
    buffer.assign(size_t(points) * size_t(n), 0);
    int a = 0;
    for (size_t r = 0; r < records.size() && a < n; ++r) {
      if (loaded[r] != 0) break;  // a record that cannot be read ends the filling
      AdConv* rec = records[r];
      for (int c = 0; c < std::min(8, heldChannels(*rec)) && a < n; ++c) {
        if (!o.channels[c]) continue;
        const AdConvChannel& ch = rec->channels[c];
        setChannel(a, ch, abfExportScale({rec}, c, points));
        if (const short* d = rec->channelData(c))
          for (int64_t i = 0; i < points; ++i)
            buffer[size_t(i) * size_t(n) + size_t(a)] = abfExportSample(d[i], ch.scale0, ch.scale, scales[size_t(a)]);
        ++a;
      }
    }
  } else {
    for (size_t r = 0; r < records.size(); ++r)
      if (loaded[r] == 0) points = std::max(points, heldSamples(*records[r]));
    // The sweeps share each channel's scale; only the records that were read count for it.
    std::vector<AdConv*> read;
    for (size_t r = 0; r < records.size(); ++r)
      if (loaded[r] == 0) read.push_back(records[r]);
    int a = 0;
    for (int c = 0; c < 8; ++c)
      if (o.channels[c]) setChannel(a++, records.front()->channels[c], abfExportScale(read, c));
    abfSetInt16(&header, kAbfOperationMode, 5);
    abfSetInt32(&header, kAbfSamplesPerEpisode, int32_t(std::min<int64_t>(points * n, INT32_MAX)));
  }
  if (points <= 0 || points * n > INT32_MAX) {
    keepFirst(&first, kErrGeneral);
    return first;
  }

  int file = -1, error = 0;
  if (!abfCreate(path.toStdString(), &file, 0, &header, &error)) {
    abfCloseAll();
    keepFirst(&first, kErrGeneral);
    return first;
  }
  bool ok = true;
  if (o.concatenate) {
    ok = abfAppend(file, &header, 2, buffer.data(), 0, uint32_t(buffer.size()), &error);
  } else {
    for (size_t r = 0; r < records.size() && ok; ++r) {
      buffer.assign(size_t(points) * size_t(n), 0);
      AdConv* rec = records[r];
      if (loaded[r] == 0) {
        int a = 0;
        for (int c = 0; c < 8; ++c) {
          if (!o.channels[c]) continue;
          const AdConvChannel& ch = rec->channels[c];
          if (const short* d = c < heldChannels(*rec) ? rec->channelData(c) : nullptr)
            for (int64_t i = 0; i < heldSamples(*rec); ++i)
              buffer[size_t(i) * size_t(n) + size_t(a)] = abfExportSample(d[i], ch.scale0, ch.scale, scales[size_t(a)]);
          ++a;
        }
      }
      ok = abfAppend(file, &header, 2, buffer.data(), 0, uint32_t(buffer.size()), &error);
    }
  }
  if (ok) ok = abfFinish(file, &header, &error);
  if (ok && !o.concatenate) ok = writeSynchArray(file, &header, int32_t(records.size()), points * n, &error);
  abfClose(file, nullptr);
  abfCloseAll();
  if (!ok) {
    std::remove(path.toLocal8Bit().constData());
    keepFirst(&first, error == kAbfErrDiskFull ? kErrDiskFull : kErrGeneral);
  }
  return first;
}
