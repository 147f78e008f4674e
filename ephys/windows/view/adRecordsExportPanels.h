#pragma once
// The save panels of the record browser's exports of several records (text files, Igor Pro
// binary waves or packed experiments, one ABF file), each with its options accessory bound to
// the export's preferences. The browser hands the selected records and the window whose data
// file and data ID give the panel's folder and name; the writers are those of ephys/formats.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class AdConv;
class AdDialog;

// Tags of the accessories' controls.
namespace adRecordsAccessory {
enum : int64_t {
    kTextTab = 1,          // "ViewAdExportAsText": tab separator, one file per record, titles
    kTextSingleFile = 2,
    kTextTitle = 3,
    kIgorFileType = 1,     // "ViewAdExportAsIgorBinary": pop-up of the three outputs
    kAbfConcat = 1,        // "ViewExportABF": all records in one sweep; channels 1-8 at 2-9
    kAbfChannel1 = 2,
};
}

// "<data file name without extension>_<data ID>": the name every panel suggests.
QString adRecordsExportName(AdDialog& window);

// Each runs its panel; 257 after Cancel (nothing written, preferences unchanged), else the
// status of the export (for the ABF export: 0, or 256 when no channel is chosen).
statusT adRecordsExportTextPanel(AdDialog& window, const std::vector<AdConv*>& records);
statusT adRecordsExportIgorPanel(AdDialog& window, const std::vector<AdConv*>& records);
statusT adRecordsExportAbfPanel(AdDialog& window, const std::vector<AdConv*>& records);
