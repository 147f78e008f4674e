#include "ephys/formats/edfExport.h"

#include "core/openSources.h"

#include "core/saveFileCommit.h"
#include "ephys/formats/EEGReaderSource.h"
#include "core/arrayT.h"
#include "core/saturatingCast.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kEdfDigitalMin = -32768;
constexpr int32_t kEdfDigitalMax = 32767;

// A header field: the text cut to the width, padded with blanks; only printable ASCII (other
// characters become '_', as the format allows nothing else).
void edfExportField(QByteArray& out, const QString& text, int width) {
  QByteArray field = text.toLatin1().left(width);
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '_';
  out += field;
  out += QByteArray(width - field.size(), ' ');
}

// A number in at most 8 characters, with "." whatever the locale: as many decimals as fit.
// Empty when even its integer part does not fit.
QByteArray edfExportNumber(double v) {
  for (int decimals = 6; decimals >= 0; --decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    QByteArray t(text);
    if (t.contains('.')) {
      while (t.endsWith('0')) t.chop(1);
      if (t.endsWith('.')) t.chop(1);
    }
    if (t == "-0") t = "0";
    if (t.size() <= 8) return t;
  }
  return QByteArray();
}

// A time of the annotations in seconds, with "." whatever the locale and no trailing zeros.
QByteArray edfExportTime(double seconds) {
  QByteArray t = QByteArray::number(std::isfinite(seconds) ? seconds : 0.0, 'f', 6);
  while (t.endsWith('0')) t.chop(1);
  if (t.endsWith('.')) t.chop(1);
  return t == "-0" ? QByteArray("0") : t;
}

// How one channel is written.
struct EdfExportSignal {
  const EEGChannelProtocol* channel = nullptr;
  int64_t perRecord = 0;
  int64_t count = 0;
  double digMin = 0, digMax = 0;    // the source's digital range
  int32_t outMin = 0, outMax = 0;   // the written digital range
  double physMin = 0, physMax = 0;  // the written physical range
};

// The duration of a data record in which every channel has a whole number of samples; 0 when
// none of the usual ones does.
double edfExportRecordDuration(const std::vector<EdfExportSignal>& edfSignals) {
  for (double d : {1.0, 0.1, 0.01, 0.001, 10.0, 0.5, 0.2, 2.0, 5.0}) {
    bool whole = true;
    for (const EdfExportSignal& s : edfSignals) {
      const double perRecord = d / s.channel->sampleSec();
      if (!(perRecord >= 1 && perRecord <= 1e6) || std::fabs(perRecord - std::round(perRecord)) > 1e-6 * perRecord) {
        whole = false;
        break;
      }
    }
    if (whole) return d;
  }
  return 0;
}

struct EdfExportIdentity {
  QByteArray patient, recording, date, time;
};

// The header's identification and start from the source's own, anonymous only where the source
// has none. An EDF+ file (one with annotations) needs EDF+'s subfields: a source's EDF+ fields go
// over as they are, a plain file's free text goes into the additional subfields after unknown
// ("X") ones. Without a calendar start the format's earliest date stands for "unknown".
EdfExportIdentity edfExportIdentity(const EEGReaderSource::Identity& source, bool plus) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const bool dated = source.year >= 1985 && source.year <= 2084 && source.month >= 1 && source.month <= 12 &&
                     source.day >= 1 && source.day <= 31 && source.hour >= 0 && source.hour <= 23 &&
                     source.minute >= 0 && source.minute <= 59 && source.second >= 0 && source.second <= 59;
  EdfExportIdentity id;
  char text[32];
  if (dated) {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", source.day, source.month, source.year % 100);
    id.date = text;
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", source.hour, source.minute, source.second);
    id.time = text;
  } else {
    id.date = "01.01.85";
    id.time = "00.00.00";
  }
  // Blank subfields would break EDF+'s rule of single blanks between them.
  auto freeText = [](const QByteArray& t) { return t.simplified(); };
  if (!plus) {
    id.patient = source.patient.isEmpty() ? QByteArray("X X X X") : source.patient;
    id.recording = source.recording.isEmpty() ? QByteArray("Startdate X X X X") : source.recording;
    return id;
  }
  if (source.plusFields && !source.patient.isEmpty() && !source.recording.isEmpty() && dated) {
    id.patient = source.patient;
    id.recording = source.recording;
    return id;
  }
  id.patient = "X X X X";
  if (!source.plusFields && !freeText(source.patient).isEmpty()) id.patient += " " + freeText(source.patient);
  if (dated) {
    std::snprintf(text, sizeof text, "Startdate %02d-%s-%04d", source.day, kMonths[source.month - 1], source.year);
    id.recording = text;
  } else {
    id.recording = "Startdate X";
  }
  id.recording += " X X X";
  if (!source.plusFields && !freeText(source.recording).isEmpty()) id.recording += " " + freeText(source.recording);
  return id;
}

}  // namespace

statusT exportEEGToEDF(const EEGReaderSource& source, const QString& path) {
  // A BioSemi or EDF original written over by its 16-bit copy would lose its resolution and
  // its trigger channel's events.
  if (const statusT st = refuseOpenSource(path)) return st;
  std::vector<EdfExportSignal> edfSignals;
  for (int64_t i = 0; i < source.channelCount(); ++i) {
    EdfExportSignal s;
    s.channel = source.channelAt(i);
    if (!s.channel) continue;
    s.count = std::max<int64_t>(s.channel->sampleN(), 0);
    const double sec = s.channel->sampleSec();
    if (!(sec > 0) || !std::isfinite(sec))
      return errorMessage("Channel %d has no sampling interval and cannot be written as EDF.", int(i + 1));
    const vec2<int32_t> dig = s.channel->digRange();
    const vec2<double> phys = s.channel->physRange();
    s.digMin = dig.x;
    s.digMax = dig.y;
    s.physMin = phys.x;
    s.physMax = phys.y;
    if (s.digMax <= s.digMin || !(s.physMax != s.physMin) || !std::isfinite(s.physMin) || !std::isfinite(s.physMax)) {
      // A range that gives no scale: the values are written as they are, one unit per count.
      s.digMin = kEdfDigitalMin;
      s.digMax = kEdfDigitalMax;
      s.physMin = kEdfDigitalMin;
      s.physMax = kEdfDigitalMax;
    }
    s.outMin = int32_t(std::max<double>(s.digMin, kEdfDigitalMin));
    s.outMax = int32_t(std::min<double>(s.digMax, kEdfDigitalMax));
    if (s.outMin != s.digMin || s.outMax != s.digMax) {
      s.outMin = kEdfDigitalMin;
      s.outMax = kEdfDigitalMax;
    }
    edfSignals.push_back(s);
  }
  if (edfSignals.empty()) return errorMessage("The recording has no channels to write.");
  if (edfSignals.size() > 9999) return errorMessage("The recording has too many channels for EDF.");
  const double duration = edfExportRecordDuration(edfSignals);
  if (duration <= 0) return errorMessage("The sampling rates of the channels fit no EDF data record.");
  int64_t records = 0;
  for (EdfExportSignal& s : edfSignals) {
    s.perRecord = int64_t(std::llround(duration / s.channel->sampleSec()));
    records = std::max(records, (s.count + s.perRecord - 1) / s.perRecord);
  }
  if (records > 99999999) return errorMessage("The recording is too long for EDF.");

  // The annotations go into an EDF+ annotation signal: each record starts with its time-keeping
  // entry, and an annotation stands in the record its onset falls in.
  const bool annotated = !source.annotations.empty();
  std::vector<QByteArray> tals;
  int64_t annotationBytes = 0;
  if (annotated) {
    records = std::max<int64_t>(records, 1);
    tals.resize(size_t(records));
    for (int64_t r = 0; r < records; ++r)
      tals[size_t(r)] = "+" + edfExportTime(double(r) * duration) + QByteArray("\x14\x14\0", 3);
    for (const EEGAnnotation& a : source.annotations) {
      const double at = std::isfinite(a.onsetSec) ? std::floor(a.onsetSec / duration) : 0;
      const int64_t r = std::clamp<int64_t>(saturatingTrunc<int64_t>(at), 0, records - 1);
      // The blanks a reader's fixed-width field leaves around the text are no part of it.
      QByteArray text = a.text.trimmed().toUtf8();
      for (char& c : text)
        if (c == '\x14' || c == '\x15' || c == '\0') c = ' ';
      QByteArray tal = (a.onsetSec < 0 ? "" : "+") + edfExportTime(a.onsetSec);
      if (a.durationSec > 0) tal += '\x15' + edfExportTime(a.durationSec);
      tal += '\x14' + text + QByteArray("\x14\0", 2);
      tals[size_t(r)] += tal;
    }
    for (const QByteArray& t : tals) annotationBytes = std::max<int64_t>(annotationBytes, t.size());
    annotationBytes += annotationBytes % 2;
  }

  const int ns = int(edfSignals.size()) + (annotated ? 1 : 0);
  QByteArray header;
  const EdfExportIdentity id = edfExportIdentity(source.identity, annotated);
  edfExportField(header, QStringLiteral("0"), 8);
  edfExportField(header, QString::fromLatin1(id.patient), 80);
  edfExportField(header, QString::fromLatin1(id.recording), 80);
  edfExportField(header, QString::fromLatin1(id.date), 8);
  edfExportField(header, QString::fromLatin1(id.time), 8);
  edfExportField(header, QString::number(256 * (ns + 1)), 8);
  edfExportField(header, annotated ? QStringLiteral("EDF+C") : QString(), 44);
  edfExportField(header, QString::number(records), 8);
  edfExportField(header, QString::fromLatin1(edfExportNumber(duration)), 8);
  edfExportField(header, QString::number(ns), 4);
  // A field of every channel, then the annotation signal's.
  auto each = [&](int width, const auto& text, const char* annotationField = "") {
    for (const EdfExportSignal& s : edfSignals) edfExportField(header, text(s), width);
    if (annotated) edfExportField(header, QString::fromLatin1(annotationField), width);
  };
  each(16, [](const EdfExportSignal& s) { return s.channel->label(); }, "EDF Annotations");
  each(80, [](const EdfExportSignal&) { return QString(); });
  each(8, [](const EdfExportSignal& s) { return s.channel->unit(); });
  for (const EdfExportSignal& s : edfSignals)
    for (double v : {s.physMin, s.physMax})
      if (edfExportNumber(v).isEmpty())
        return errorMessage("The physical range of channel \"%@\" does not fit an EDF header.", s.channel->label());
  each(8, [](const EdfExportSignal& s) { return QString::fromLatin1(edfExportNumber(s.physMin)); }, "-1");
  each(8, [](const EdfExportSignal& s) { return QString::fromLatin1(edfExportNumber(s.physMax)); }, "1");
  each(8, [](const EdfExportSignal& s) { return QString::number(s.outMin); }, "-32768");
  each(8, [](const EdfExportSignal& s) { return QString::number(s.outMax); }, "32767");
  each(80, [](const EdfExportSignal&) { return QString(); });
  const QByteArray annotationSamples = QByteArray::number(annotationBytes / 2);
  each(8, [](const EdfExportSignal& s) { return QString::number(s.perRecord); }, annotationSamples.constData());
  each(32, [](const EdfExportSignal&) { return QString(); });

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return errorMessage("The file \"%@\" cannot be written: %@", path, file.errorString());
  if (file.write(header) != header.size()) return kErrDiskFull;

  // A block of records at a time: all channels' samples of those records.
  int64_t recordBytes = 0;
  for (const EdfExportSignal& s : edfSignals) recordBytes += 2 * s.perRecord;
  recordBytes += annotationBytes;
  const int64_t perBlock = std::max<int64_t>(1, (int64_t(4) << 20) / recordBytes);
  std::vector<char> block;
  heapT<double> values;
  for (int64_t first = 0; first < records; first += perBlock) {
    const int64_t n = std::min(perBlock, records - first);
    try {
      block.assign(size_t(n * recordBytes), 0);
    } catch (const std::bad_alloc&) {
      return kErrNoMemory;
    }
    int64_t offset = 0;  // of the channel's samples within a record
    for (const EdfExportSignal& s : edfSignals) {
      const int64_t start = first * s.perRecord;
      const int64_t want = std::clamp<int64_t>(s.count - start, 0, n * s.perRecord);
      if (want > 0) s.channel->readDataAt(start, want, values);
      const int64_t got = want > 0 ? std::min(want, values.count()) : 0;
      const double* v = got > 0 ? values.data() : nullptr;
      const bool rescale = s.outMin != s.digMin || s.outMax != s.digMax;
      const double factor = rescale ? (double(s.outMax) - s.outMin) / (s.digMax - s.digMin) : 1.0;
      for (int64_t k = 0; k < n * s.perRecord; ++k) {
        // Past the channel's end the record is filled with the value of 0 counts.
        double d = k < got ? v[k] : std::clamp(0.0, s.digMin, s.digMax);
        if (rescale) d = s.outMin + (d - s.digMin) * factor;
        const int32_t c = std::clamp(saturatingTrunc<int32_t>(std::round(d)), s.outMin, s.outMax);
        char* at = block.data() + (k / s.perRecord) * recordBytes + offset + 2 * (k % s.perRecord);
        at[0] = char(c & 0xff);
        at[1] = char((c >> 8) & 0xff);
      }
      offset += 2 * s.perRecord;
    }
    for (int64_t j = 0; j < n && annotated; ++j) {
      const QByteArray& t = tals[size_t(first + j)];
      std::copy(t.begin(), t.end(), block.begin() + (j * recordBytes + offset));
    }
    if (file.write(block.data(), qint64(block.size())) != qint64(block.size())) return kErrDiskFull;
  }
  if (!commitSaveFile(file)) return kErrDiskFull;
  return 0;
}
