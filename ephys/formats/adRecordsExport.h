#pragma once
// Exports of several A/D records at once (the record browser's selection): as text files, as
// Igor Pro binary waves or packed experiments, and as one ABF 1.8 file. The save panels and the
// selection belong to the record browser window; these are the writers. Each record is loaded
// (readFromFile of its current packet) before it is written and its data released after, except
// for the ABF export, whose records keep their data.
//
// File names made from data IDs never leave the chosen folder (a "/" in an ID becomes "_"), and
// never replace an existing file (a number is added). A failure is reported by the first status
// met; a file whose writing failed is removed again rather than left cut short.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class AdConv;
class fileT;

// The data ID cut to 10 characters, safe as a file name part.
QString adExportBaseName(const AdConv& record);
// `base` + `suffix` (".txt"), or base_2, base_3, ... + suffix when that exists in `folder`.
QString adExportFreeName(const QString& folder, const QString& base, const QString& suffix);

// ---- text ----
struct AdTextRecordsOptions {
  bool tab = false;         // separator: tab, else comma
  bool singleFile = false;  // one file per record with all channels, else one per channel
  bool title = false;       // a title line first
};
// The options from "ViewAdExportAsText_tab", "_singleFile" and "_titleAtTopLine".
AdTextRecordsOptions adTextRecordsOptionsFromPrefs();
// The whole text of one file: all channels (channel < 0) or one channel, `name` in the titles.
std::string adTextRecordsContents(AdConv& record, int channel, const QString& name, const AdTextRecordsOptions& o);
// Writes the records into the folder `folder` (created when missing). A record that cannot be
// read ends the export with its status; otherwise the first write failure, or 0.
statusT exportAdRecordsAsText(const std::vector<AdConv*>& records, const fileT& folder, const AdTextRecordsOptions& o);

// ---- Igor Pro ----
// 0: binary waves in a folder; 1: a packed experiment per record in a folder; 2: one packed
// experiment for all records (`target` names it; its extension becomes "pxp").
int adIgorRecordsFileTypeFromPrefs();  // "ViewAdExportAsIgorBinary_fileType"
statusT exportAdRecordsToIgor(const std::vector<AdConv*>& records, const fileT& target, int fileType);
// The sweep a record holds now (nothing is read again, nothing released) as a packed experiment
// at exactly `path` (replaced once the whole file is written): one wave per channel as above,
// "<data ID>_<k>" for records of two or more channels. 0, 256 when the record holds no samples,
// or the writer's status (the old file then stays as it was).
statusT exportAdRecordToIgorPackedAt(AdConv& record, const QString& path);

// ---- ABF ----
struct AdAbfRecordsOptions {
  bool concatenate = false;  // all records side by side in one sweep, else one sweep per record
  bool channels[8] = {};     // channel k of every record is exported
};
AdAbfRecordsOptions adAbfRecordsOptionsFromPrefs();  // "exportABFconcat", "exportABFchan1" .. 8
// Sets "exportABFchan1Enabled" .. "exportABFchan8Enabled": channel k is offered when every
// record has at least k channels.
void adAbfPrepareChannelSwitches(const std::vector<AdConv*>& records);
// The number of ABF channels the options give for the records.
int adAbfRecordsChannelCount(const std::vector<AdConv*>& records, AdAbfRecordsOptions* o);
// Writes the file. 0, 256 when no channel is chosen or the file cannot be made, or the first
// record or write failure. One sweep per record writes an episodic file of equal sweeps (a
// shorter record is padded with zeros, a record that cannot be read is a sweep of zeros) whose
// channels each hold every record at one scale (abfExportScale); side by side, each record's
// channel has a scale of its own.
statusT exportAdRecordsAsAbf(const std::vector<AdConv*>& records, const QString& path, AdAbfRecordsOptions o);
