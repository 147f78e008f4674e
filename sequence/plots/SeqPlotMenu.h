#pragma once
// The context menu of a time-course plot window as a list of items, built anew at every opening
// from the plot's state; the window turns it into its pop-up menu and the tags come back to it.

#include <QString>

#include <cstdint>
#include <vector>

struct SeqPlotMenuItem {
  int64_t tag = 0;
  QString title;
  bool enabled = true;
  bool checked = false;
  QString toolTip;
  // 0 a plain item; 1 the Export submenu; 2 the Time Unit submenu.
  int submenu = 0;
  // A key equivalent ("Y"), empty for none.
  QString key;
};

// What the menu depends on.
struct SeqPlotMenuState {
  // Items 100-103 of a sequence's own plots (not of file plots).
  bool sequencePlot = true;
  // "Smooth..." needs Igor Pro.
  bool igorInstalled = false;
  // Item 103 only on the owner's raw1, raw2, ratio, ratioF2 and ratioF3 plots.
  bool pixelCountPlotAllowed = false;
  QString filterName0, filterName1;  // digitalFilterName of each data set ("filter:none")
  bool hasSecondDataSet = false;
  bool hasDetectors = false;
  bool flashActiveRoi = false;
  bool showOnlyActive = false;
  bool showMean = false;
  bool showStdev = false;
  bool hideEach = false;
  bool showLinkedAd = false;
};

// The tags of the items and the commands they run.
namespace seqPlotTag {
inline constexpr int64_t exportSubmenu = 1, dispRange = 2, filter0 = 3, filter1 = 4, timeUnit = 5, options = 6,
                         analyze = 7, eventDetection = 8, searchEvents = 9, flashActive = 10, onlyActive = 11,
                         showMean = 12, showStdev = 13, hideEach = 14, linkedAd = 15, ensemble = 16,
                         histogram = 17, smooth = 100, differentiate = 101, integrate = 102, pixelCount = 103,
                         logInfo = 9998;
}

// The items in menu order. "To Layout..." and the window layer's export items are added by the
// window itself; they are not in this list.
std::vector<SeqPlotMenuItem> seqPlotContextMenu(const SeqPlotMenuState& s);
// The Time Unit submenu: -2 "µsec" .. 3 "day", the current unit ticked.
std::vector<SeqPlotMenuItem> seqPlotTimeUnitMenu(int currentUnit);
// The error text stored when the menu is built without Igor Pro.
inline constexpr const char* kSeqPlotIgorMissing = "Igor Pro is not found in this computer.";

// The title of the digital-filter dialog of data set 0 or 1 of the plot window titled so:
// "Filter: <window title>", the second data set's followed by " (back)", so that the two
// dialogs of a plot tell apart which curve they filter.
QString seqPlotFilterDialogTitle(const QString& windowTitle, int dataSet);

// The name of a plot kind ("plot raw1" .. "plot lambda ratio" for 1001-1013), null for others.
const char* seqPlotKindName(int32_t kind);

// The plot options are the sequence's (SeqImage.h).
struct SeqPlotOptions;
// OK of the plot options dialog: the boxes inverted, either line width below 2 stored as 1, the
// band edges as typed.
void storeSeqPlotOptionFields(SeqPlotOptions* o, bool box7, bool box8, int32_t field6, int32_t field4,
                              int32_t field10, int32_t field11);
