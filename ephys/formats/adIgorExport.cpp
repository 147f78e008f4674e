#include "ephys/formats/adIgorExport.h"
#include "scripting/igorText.h"

#include "ephys/formats/AdIgor.h"
#include "ephys/formats/adTimeUnits.h"
#include "scripting/igorBridge.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
AdIgorExportSettings gExportSettings;

std::string utf8(const QString& s) { return s.toStdString(); }
}  // namespace

AdIgorExportSettings& adIgorExportSettings() { return gExportSettings; }

bool isIgorLayoutError(const QString& text) {
  return text.contains("there are no page layouts") || text.contains("This operation is for graphs or layouts only");
}

statusT igorTimeStampedFolderAt(const QDateTime& now, const QString& name, QString* folderName, QString* folderPath) {
  if (!igorHost().isInstalled()) return igorNotFound();
  const QDate d = now.date();
  const QTime t = now.time();
  IgorWaveName folder("f%02d%02d%02d_%02d%02d%02d%d", d.year() % 100, d.month(), d.day(), t.hour(), t.minute(),
                      t.second(), t.msec() / 100);
  if (!name.isEmpty()) folder.append(utf8("_" + name).c_str());
  const QString text = QString::fromUtf8(folder.text());
  const QString path = "root:" + text;
  if (folderName) *folderName = text;
  if (folderPath) *folderPath = path;
  return igorHost().doScript(sprintfNS("NewDataFolder /O %@; SetDataFolder %@", path, path));
}

statusT igorTimeStampedFolder(const QString& name, QString* folderName, QString* folderPath) {
  return igorTimeStampedFolderAt(QDateTime::currentDateTime(), name, folderName, folderPath);
}

statusT adExportToIgor(AdIgor& r, int sweeps, const std::array<RGB16, 8>& colors, const QString& graphName,
                       const std::vector<QString>* waveNames, bool appendEachSweep) {
    // One export, one Igor Text hand-over.
    IgorHandOverScope handOver(graphName.isEmpty() ? QString::fromUtf8(r.data_id) : graphName);
    return handOver.end([&]() -> statusT {
      const AdIgorExportSettings& s = gExportSettings;
      const int channels = std::clamp(r.channel_num, 0, 8);
      int left = 0, right = 0;
      if (s.makeGraph)
        for (int k = 0; k < channels; ++k)
          if (s.channels[size_t(k)].selected) (s.channels[size_t(k)].axisSide == 0 ? left : right) += 1;
      if (statusT status = igorTimeStampedFolder(QString(), nullptr, nullptr); status != 0) return status;

      const std::string id(r.data_id, strnlen(r.data_id, 10));
      IgorWaveName graph(nullptr);
      if (graphName.isEmpty())
        graph.setf("plot%s", id);
      else
        graph.setf("%s", utf8(graphName));
      const std::string graphText = graph.text();
      const int64_t n = r.sampling_num;
      const double perPoint = r.intervalSec();
      const int unit = s.timeUnit >= -4 && s.timeUnit <= 3 ? int(s.timeUnit) : 99;
      const double unitFactor = adTimeUnitFactor(unit);
      char buffer[kIgorCommandBufferSize] = "";
      int exported = 0;
      double barX = 0;
      statusT status = 0;

      for (int k = 0; k < channels && status == 0; ++k) {
        const AdIgorExportChannel& c = s.channels[size_t(k)];
        if (!c.selected) continue;
        IgorWaveName wave(nullptr);
        if (waveNames && size_t(k) < waveNames->size() && !(*waveNames)[size_t(k)].isEmpty())
          wave.setf("%s", utf8((*waveNames)[size_t(k)]));
        else
          wave.setf("ad%s_%d", id, k + 1);
        const std::string w = wave.text();
        int64_t first = 0, last = n - 1;
        if (!s.wholeSweep) {
          first = adPointOfTime(r.disp_starttime, perPoint, n);
          last = adPointOfTime(r.disp_stoptime, perPoint, n);
        }
        status = r.sendToIgor(k, first, last, w.c_str(), true, c.valueFactor, 0, 0, 0.1f, false, graphText.c_str(), false,
                              false, s.timeUnit, nullptr, false);
        if (status != 0) break;
        if (s.makeGraph) {
          // With two or more channels on a side each gets an axis of its own ("l2", "r3").
          char axisText[16] = "", flagText[24] = "";
          if (c.axisSide == 0 || c.axisSide == 1) {
            const bool own = (c.axisSide == 0 ? left : right) >= 2;
            const char side = c.axisSide == 0 ? 'l' : 'r';
            if (own)
              std::snprintf(axisText, sizeof axisText, "%c%d", side, k + 1);
            else
              std::snprintf(axisText, sizeof axisText, "%s", c.axisSide == 0 ? "left" : "right");
            if (own)
              std::snprintf(flagText, sizeof flagText, "%c=%s", side == 'l' ? 'L' : 'R', axisText);
            else
              std::snprintf(flagText, sizeof flagText, "%c", side == 'l' ? 'L' : 'R');
          }
          const std::string axis = axisText, flag = flagText;
          if (sweeps < 1) return kErrGeneral;
          // Trace lists: one command each, kept under Igor Pro's command length.
          std::vector<std::string> lists;
          if (sweeps == 1) {
            lists.push_back(w);
          } else if (appendEachSweep) {
            for (int sweep = 1; sweep <= sweeps; ++sweep) lists.push_back(w + std::to_string(sweep));
          } else {
            std::string list;
            for (int sweep = 1; sweep <= sweeps; ++sweep) {
              if (list.empty()) {
                list = w + std::to_string(sweep);
              } else if (list.size() + w.size() <= 299) {
                list += "," + w + std::to_string(sweep);
              } else {
                lists.push_back(list);
                list = w + std::to_string(sweep);
              }
            }
            lists.push_back(list);
          }
          const RGB16 color = s.blackTraces ? RGB16{} : colors[size_t(k)];
          const std::string colorText = "=(" + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
                                        std::to_string(color.blue) + ")";
          for (size_t i = 0; i < lists.size() && status == 0; ++i) {
            if (exported == 0 && i == 0)
              status = addIgorCommandf(buffer, "Display/%s %s as \"%s\";DoWindow/C %s", flag, lists[i], graphText, graphText);
            else
              status = addIgorCommandf(buffer, "AppendToGraph/%s %s", flag, lists[i]);
            // Each appended sweep gets its colour and line size with it; the trace is named, since a
            // bare rgb= would colour every trace of the graph, the other channels' too.
            if (status == 0 && appendEachSweep && sweeps > 1)
              status = addIgorCommandf(buffer, "ModifyGraph rgb(%s)%s,lsize=0.1", lists[i], colorText);
          }
          const bool eachColored = appendEachSweep && sweeps > 1;
          std::string command = "ModifyGraph lsize=0.1";
          if (eachColored) {
            command.clear();
          } else if (sweeps == 1) {
            command += ",rgb(" + w + ")" + colorText;
          } else {
            for (int sweep = 1; sweep <= sweeps && status == 0; ++sweep) {
              const std::string item = "rgb(" + w + std::to_string(sweep) + ")" + colorText;
              if (command.size() + colorText.size() + w.size() >= 351) {
                status = addIgorCommand(buffer, true, command.c_str());
                command = "ModifyGraph " + item;
              } else {
                command += "," + item;
              }
            }
          }
          if (status == 0 && !command.empty()) status = addIgorCommand(buffer, true, command.c_str());
          if (status == 0) status = flushIgorCommands(buffer);
          if (status == 0 && (c.axisStart != 0 || c.axisEnd != 100))
            status = addIgorCommandRawf(buffer, "ModifyGraph axisEnab(%s)={%s,%s}", axis, cFixed(c.axisStart / 100.0, 2),
                                        cFixed(c.axisEnd / 100.0, 2));
          if (status == 0 && !s.showAxes) {
            status = addIgorCommandRawf(buffer, buffer[0] ? "," : "ModifyGraph ");
            if (status == 0 && exported == 0)
              status = addIgorCommandRawf(buffer, "tick(bottom)=3,noLabel(bottom)=2,axThick(bottom)=0,");
            if (status == 0) status = addIgorCommandRawf(buffer, "tick(%s)=3,noLabel(%s)=2,axThick(%s)=0", axis, axis, axis);
          }
          const AdConvChannel& ch = r.channels[k];
          const double low = ch.scale * double(ch.displayLow() - ch.scale0);
          const double high = ch.scale * double(ch.displayHigh() - ch.scale0);
          if (status == 0) status = addIgorCommandf(buffer, "SetAxis %s %s,%s", axis, cGeneral(low, 3), cGeneral(high, 3));
          if (status == 0 && s.scaleBars) {
            const double y = low + (high - low) / 10;
            if (exported == 0) {
              barX = (r.disp_stoptime + (r.disp_stoptime - r.disp_starttime) * -0.15) * unitFactor;
              status = addIgorCommandf(buffer, "SetDrawEnv xcoord=bottom,ycoord=%s,linethick=2,save", axis);
              if (status == 0)
                status = addIgorCommandf(buffer, "DrawLine %s,%s,%s,%s", cGeneral(barX, 3), cGeneral(y, 3),
                                         cGeneral(barX - s.timeBarLength * unitFactor, 3), cGeneral(y, 3));
            } else {
              status = addIgorCommandf(buffer, "SetDrawEnv ycoord=%s", axis);
            }
            if (status == 0)
              status = addIgorCommandf(buffer, "DrawLine %s,%s,%s,%s", cGeneral(barX, 3), cGeneral(y, 3), cGeneral(barX, 3),
                                       cGeneral(y + c.barHeight, 3));
          }
          if (status == 0) status = flushIgorCommands(buffer);
          if (status == 0) status = drawEventMarksInIgor(&r.eventMarks, s.timeUnit);
        }
        if (status == 0) ++exported;
      }
      if (status != 0) return status;
      if (exported > 0 && s.makeGraph && s.putOnLayout) {
        const QString g = QString::fromUtf8(graphText.c_str());
        const QString layout = sprintfNS("Layout /C=1 as \"%@\"", g);
        const QString append = sprintfNS("AppendToLayout/M %@ /F=0/T=1", g);
        if (s.newLayout) {
          status = igorHost().doScript(layout);
          if (status == 0) status = igorHost().doScript(append);
        } else {
          status = igorHost().doScript(append);
          if (status != 0 && isIgorLayoutError(errorMessageStore())) {
            status = igorHost().doScript(layout);
            if (status == 0) status = igorHost().doScript(append);
          }
        }
      }
      return status;
    }());
}

namespace {

statusT sendLinkedAdChannels(AdIgor& r, int64_t timeUnit, const std::array<RGB16, 8>& colors, int graphCount,
                             float lineWidth, AdLinkedIgorWaves* waves);

}  // namespace

bool adRecordInFileOfSeveralPackets(AdIgor& r) {
  if (!r.isElopFormatFile_ || r.fpos < 0) return false;
  // A header-only walk on a record of its own: the caller's record stays where it is.
  ElOp walker;
  walker.setFile(r.datafile);
  walker.noExternalPrefFiles = true;
  if (walker.readPacket(0, 0, false, nullptr) != 0) return false;
  return walker.readPacket(0, 1, false, nullptr) == 0;
}

statusT exportAdChannelsToIgor(AdIgor& r, const QString& imageDataID, int64_t timeUnit,
                               const std::array<RGB16, 8>& colors, int graphCount, float lineWidth,
                               AdLinkedIgorWaves* waves) {
  if (!adRecordInFileOfSeveralPackets(r))
    return sendLinkedAdChannels(r, timeUnit, colors, graphCount, lineWidth, waves);
  // The record the image was taken with, which need not be the packet the record shows now.
  const int64_t shown = r.fpos;
  const QByteArray id = imageDataID.left(int(ElOp::kDataIDLength)).toLatin1();
  statusT status = r.seekDataID(id.constData(), true);
  if (status == 0) status = r.readFromFile(1, 0, false);
  if (status == 0) status = sendLinkedAdChannels(r, timeUnit, colors, graphCount, lineWidth, waves);
  else if (waves) *waves = AdLinkedIgorWaves();
  // Back on the packet it showed, with that packet's data.
  if (r.fpos != shown || !r.databuf_valid) {
    r.fpos = shown;
    r.header_overwritable = false;
    r.readFromFile(1, 0, false);
  }
  return status;
}

namespace {

statusT sendLinkedAdChannels(AdIgor& r, int64_t timeUnit, const std::array<RGB16, 8>& colors, int graphCount,
                             float lineWidth, AdLinkedIgorWaves* waves) {
  AdLinkedIgorWaves sent;
  const QString id = r.dataIDString().left(10);
  const int64_t n = r.sampleCount();
  const int channels = std::clamp(r.channel_num, 0, 8);
  statusT status = 0;
  for (int c = 0; c < channels && status == 0; ++c) {
    const AdConvChannel& ch = r.channels[c];
    if (!ch.dispsw) continue;
    // The name Igor Pro stores the wave under: a time-based ID starts with a digit, which the
    // stored name has a letter before, and the graph and trace commands must name that wave.
    const QString name = igorLegalNameWithSuffix(id, QStringLiteral("_ad%1").arg(c));
    const std::string nameText = utf8(name);
    status = r.sendToIgor(c, 0, n - 1, nameText.c_str(), false, 1.0, 0, 0, lineWidth, false, nullptr, false, false,
                          timeUnit, nullptr, false);
    if (status != 0) break;
    sent.names[size_t(c)] = name;
    // The display range in the channel's unit: physical = (count - zero level) x scale.
    sent.minima[size_t(c)] = float((ch.displayLow() - ch.scale0) * ch.scale);
    sent.maxima[size_t(c)] = float((ch.displayHigh() - ch.scale0) * ch.scale);
    for (int g = 0; g < graphCount && status == 0; ++g) {
      const QString graph = QStringLiteral("plot%1_%2").arg(name).arg(g);
      const RGB16& col = colors[size_t(c)];
      status = igorHost().doScript(
          QStringLiteral("Display %1 as \"%2\";DoWindow/C %2;").arg(name, graph) +
          QString::asprintf("ModifyGraph rgb=(%u,%u,%u),lsize=%.1f;SetAxis left %.3g,%.3g", unsigned(col.red),
                            unsigned(col.green), unsigned(col.blue), double(lineWidth),
                            double(sent.minima[size_t(c)]), double(sent.maxima[size_t(c)])));
    }
  }
  if (waves) *waves = sent;
  return status;
}

}  // namespace

QString adLinkedTracesIgorText(const AdLinkedIgorWaves& waves, const std::array<RGB16, 8>& colors, float lineWidth) {
  QString text = QStringLiteral("ModifyGraph axisEnab(left)={0.26,1}");
  for (size_t c = 0; c < waves.names.size(); ++c) {
    const QString& name = waves.names[c];
    if (name.isEmpty()) continue;
    const RGB16& col = colors[c];
    text += QString::asprintf(";AppendToGraph /L=ad%d /C=(%hu,%hu,%hu) ", int(c), col.red, col.green, col.blue) + name;
    text += QString::asprintf(";SetAxis ad%d %.3g,%.3g", int(c), double(waves.minima[c]), double(waves.maxima[c]));
    text += QString::asprintf(";ModifyGraph freePos(ad%d)=%d,axisEnab(ad%d)={0, 0.24},lsize(", int(c), 20 * int(c),
                              int(c)) +
            name + QString::asprintf(")=%.1f", double(lineWidth));
  }
  return text;
}

