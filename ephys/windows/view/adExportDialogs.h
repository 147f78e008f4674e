#pragma once
// The export dialogs of one A/D window: the save panel of the text export with its options
// accessory ("ViewAdExportText"), and the Igor Pro export dialog ("DialogAdExportToIgor").
// Both edit the running export settings and hand the work to the exports in ephys/formats.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class AdDialog;
class AdIgor;
class QWidget;
class dialogT;

// Tags of the text export's accessory.
namespace adTextAccessory {
enum : int64_t {
    kChannel1 = 2,       // 2-9: channels 1 to 8
    kTimeUnit = 10,      // pop-up, item index = unit code + 2
    kRange = 11,         // matrix: cell 1 whole sweep, cell 2 between the cursors
    kCount = 14,
    kHeader = 15,
    kToLast = 17,        // radio pair with 19
    kFrom = 18,          // matrix: cell 1 first sweep of the file, cell 2 current sweep
    kCountRadio = 19,
    kTimeColumn = 20,
    kNameByID = 22,
    kPoints = 23,
    kCursorPoints = 24,
};
// A matrix's selected cell (1 or 2; 0 when none), and selecting one.
int matrixCell(QWidget* matrix);
void setMatrixCell(QWidget* matrix, int cell);
} // namespace adTextAccessory

// The save panel of the text export with its accessory; on confirmation the options are taken
// back into the running options and the window's settings, and the sweeps are written
// (exportAdTextSweeps). 257 after Cancel.
statusT adExportTextPanel(AdDialog& ad);

// What the Igor Pro dialog hands to the export: the record, the graph name and one wave name
// per channel of the record (empty for channels not chosen).
using AdIgorExporter =
    std::function<statusT(AdDialog& ad, const QString& graphName, const std::vector<QString>& waveNames)>;
// The dialog: `pass` runs one pass of its item loop and answers the item. 257 after Cancel
// (the settings unchanged); else the exporter's status.
statusT adExportToIgorDialogWith(AdDialog& ad, const std::function<int64_t(dialogT&)>& pass,
                                 const AdIgorExporter& exporter);
// With the modal loop and the export of ephys/formats.
statusT adExportToIgorDialog(AdDialog& ad);
// The export step itself with the running settings, on a copy of the window's record: the
// graph name and wave names as adExportToIgor takes them (empty, null: the defaults).
statusT adExportRecordToIgor(AdDialog& ad, const QString& graphName, const std::vector<QString>* waveNames);
// The export part works on a record of its own: a copy of the window's header and samples (of
// an overlay window, which holds none of its own, the trace it shows). 0, or the header's
// status, or -108.
statusT adIgorRecordOf(AdDialog& ad, AdIgor& record);

// Tags of the Igor Pro dialog.
namespace adIgorDialog {
enum : int64_t {
    kOK = 1,
    kCancel = 2,
    kWhole = 5,
    kShown = 6,
    kMakeGraph = 8,
    kScaleBars = 9,
    kTimeBar = 10,
    kTimeBarUnit = 11,
    kShowAxes = 12,
    kBlack = 14,
    kOnLayout = 15,
    kFrontLayout = 16,
    kUnitPopup = 19,
    kScaleBarLabel = 21,
    kChannelBase = 22,   // + 9k: box of channel k; +1 wave name, +2 axis side, +3 axis start,
                         // +5 axis end, +6 bar height, +7 unit text, +8 value factor
    kGraphNameLabel = 94,
    kGraphName = 95,
};
}
