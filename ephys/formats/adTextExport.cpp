#include "ephys/formats/adTextExport.h"

#include "ephys/data/AdConv.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/windows/AdWindowSettings.h"
#include "core/fileT.h"
#include "platform/resources/ResourceFork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

AdTextExportOptions gOptions;

}  // namespace

AdTextExportOptions& adTextExportOptions() { return gOptions; }

void loadAdTextExportSettings(const AdWindowSettings& s) {
  gOptions.channels = s.textFlags1;
  gOptions.flags = s.textFlags2;
  gOptions.count = s.textCount < 2 ? 1 : s.textCount;
  gOptions.timeUnit = int16_t(s.textWord);
}

void storeAdTextExportSettings(AdWindowSettings* s) {
  s->textFlags1 = gOptions.channels;
  s->textFlags2 = gOptions.flags;
  s->textCount = gOptions.count;
  s->textWord = uint16_t(gOptions.timeUnit);
}

std::vector<uint8_t> adTextMarks(int64_t start, int64_t end, double dt, double recordStart,
                                 const AdTextSweepContext& context) {
  std::vector<uint8_t> marks(end >= start ? size_t(end - start + 1) : 0, 0);
  if (marks.empty()) return marks;
  for (double t : context.eventTimes) {
    int64_t i = 1;
    if (dt > 0) {
      // The point of a time is cut toward zero: a mark less than one interval before the start
      // lies on point 0.
      const double q = std::trunc(t / dt);
      if (!(q >= double(start) && q <= double(end))) continue;
      i = int64_t(q);
    }
    if (i >= start && i <= end) marks[size_t(i - start)] = 1;
  }
  if (!(dt > 0)) return marks;
  const double t0 = recordStart + double(start) * dt;
  const double t1 = recordStart + double(end) * dt;
  for (const AdTimeSpan& span : context.otherData) {
    const double lo = std::min(span.a, span.b), hi = std::max(span.a, span.b);
    const bool overlaps = lo > t0 ? lo < t1 : hi > t0;
    if (!overlaps) continue;
    const double from = std::trunc((std::max(lo, t0) - recordStart) / dt);
    const double to = std::trunc((std::min(hi, t1) - recordStart) / dt);
    for (double p = std::max(from, double(start)); p <= std::min(to, double(end)); p += 1)
      marks[size_t(int64_t(p) - start)] |= 2;
  }
  return marks;
}

std::string adTextFileContents(AdConv& record, const AdTextExportOptions& options, const AdTextSweepContext& context) {
  const int64_t points = std::max<int64_t>(record.sampling_num, 0);
  const double dt = record.intervalSec();
  int64_t start = 0, end = points - 1;
  if (!(options.flags & kAdTextWholeSweep)) {
    start = adPointOfTime(context.cursor1, dt, points);
    end = adPointOfTime(context.cursor2, dt, points);
  }
  const double recordStart = double(record.exp_time) + record.exp_time_subsec / 65535.0;
  const std::vector<uint8_t> marks = adTextMarks(start, end, dt, recordStart, context);
  const bool markColumn = std::any_of(marks.begin(), marks.end(), [](uint8_t m) { return m != 0; });
  const bool timeColumn = options.flags & kAdTextTimeColumn;

  std::vector<int> channels;
  std::vector<const short*> data;
  for (int k = 0; k < AdConv::kMaxChannels; ++k)
    if ((options.channels & (1u << k)) && k + 1 <= record.channel_num) {
      channels.push_back(k);
      data.push_back(record.channelData(k));
    }

  // Only the table's units: the code of frames (a unit of the image plots) is none here.
  const bool knownUnit = options.timeUnit >= -4 && options.timeUnit <= 3;
  std::string out;
  if (options.flags & kAdTextHeader) {
    const char* sep = "";
    if (timeColumn) {
      out += "lapse[";
      out += knownUnit ? adTimeUnitText(options.timeUnit) : "";
      out += "]";
      sep = "\t";
    }
    const std::string id(record.data_id, strnlen(record.data_id, ElOp::kDataIDLength));
    for (int k : channels) {
      const AdConvChannel& ch = record.channels[k];
      out += sep;
      out += id + "-" + std::to_string(k + 1) + "[" + std::string(ch.scaleUnit, strnlen(ch.scaleUnit, 6)) + "]";
      sep = "\t";
    }
    if (markColumn) {
      out += sep;
      out += "mark (1: mark, 2: overlap timing with other data";
    }
    out += "\n";
  }
  const double factor = knownUnit ? adTimeUnitFactor(options.timeUnit) : 1.0;
  for (int64_t i = start; i <= end; ++i) {
    const char* sep = "";
    if (timeColumn) {
      out += cFixed(double(i) * dt * factor, 6);
      sep = "\t";
    }
    for (size_t c = 0; c < channels.size(); ++c) {
      const AdConvChannel& ch = record.channels[channels[c]];
      const short* d = data[c];
      const double count = d && i < record.samples.w_ ? double(d[i]) : 0.0;
      out += sep;
      out += cFixed((count - ch.scale0) * ch.scale, 6);
      sep = "\t";
    }
    if (markColumn) {
      out += sep;
      out += char('0' + marks[size_t(i - start)]);
    }
    out += "\n";
  }
  return out;
}

statusT writeAdTextFile(AdConv& record, const AdTextExportOptions& options, const AdTextSweepContext& context,
                        fileT* file) {
  if (file->create(fourCharCode("XCEL"), fourCharCode("TEXT")) != 0 || file->openDataFork() != 0) {
    file->close();
    return kErrGeneral;
  }
  const std::string text = adTextFileContents(record, options, context);
  const statusT status = file->write(int64_t(text.size()), text.data());
  file->close();
  return status;
}

QString adTextOutputName(const AdTextExportOptions& options, const QString& chosenName, const QString& base,
                         const char* dataID, int index) {
  if (options.flags & kAdTextNameByID) {
    // The ID comes from the data file: it may only name a file in the chosen folder.
    QString id = QString::fromUtf8(dataID, qsizetype(strnlen(dataID, ElOp::kDataIDLength)));
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    return id + ".txt";
  }
  const bool several = options.count > 1 || ((options.flags & kAdTextFromFirst) && (options.flags & kAdTextToLast));
  if (several) return base + QString::number(index) + ".txt";
  return chosenName;
}

statusT exportAdTextSweeps(AdConv& record, const AdTextExportOptions& options, const fileT& chosen,
                           const std::function<statusT(int mode, int offset)>& loadSweep,
                           const std::function<AdTextSweepContext()>& context) {
  if ((options.channels & 0xFF) == 0) return errorMessage("No channel is selected.");
  fileT out(chosen);
  const QString chosenName = out.fileName();
  const QString base = out.nameWOext();
  const int64_t remembered = record.fpos;
  const bool fromFirst = options.flags & kAdTextFromFirst;
  const int32_t count = std::max(options.count, 1);

  auto writeOne = [&](int index) {
    out.set(chosen);
    if (out.setName(adTextOutputName(options, chosenName, base, record.data_id, index)) != 0) return false;
    return writeAdTextFile(record, options, context ? context() : AdTextSweepContext{}, &out) == 0;
  };

  if (!fromFirst || loadSweep(0, 0) == 0) {
    if (fromFirst && (options.flags & kAdTextToLast)) {
      for (int index = 1; writeOne(index) && loadSweep(1, 1) == 0; ++index) {
      }
    } else {
      for (int index = 1; index <= count; ++index) {
        if (!writeOne(index)) break;
        if (count > 1 && index < count && loadSweep(1, 1) != 0) break;
      }
    }
  }
  if (fromFirst || count > 1) {
    record.fpos = remembered;
    record.saveNeededFlag = false;
    loadSweep(1, 0);
  }
  return 0;
}

bool adTextExportConsistency(bool senderIsToLast, bool toLast, bool fromFirst, bool* toLastEnabled,
                             bool* countHidden) {
  if (senderIsToLast) toLast = true;
  const bool all = toLast && fromFirst;
  if (toLastEnabled) *toLastEnabled = fromFirst;
  if (countHidden) *countHidden = all;
  return all;
}
