#pragma once
// The Igor Pro page layout of a sequence's export: the program-wide choices of what goes out
// (image, plots, A/D channels, title, note) and where each element sits on the page, what the
// export dialog does with them before they are written back, and the command texts the export
// sends for the layout and the A/D channels. Positions are in grid-cell units: one unit is one
// cell of the page grid; the page is addressed in percent.

#include "core/geometry.h"
#include "core/trackingRectT.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct IgorExportSettings {
  enum Element { Raw1, Raw2, Ratio, Ratio2, SeqImage, FullImage, Title, Note, ElementCount };
  bool withImage = true;
  bool imageAsPicture = true;
  bool imageAllFrames = false;
  bool imagePixelWaves = false;
  bool imageAsZStack = false;
  bool withFullImage = true;
  bool withRaw1 = true, withRaw2 = true, withRaw3 = true;
  bool withRatio = true, withRatioF2 = true, withRatioF3 = true;
  bool withSparsePlot = true;
  bool withAdChannels = true;
  bool makeLayout = true;
  bool layoutNamedByData = true;
  bool overlayAdChannels = true;
  int32_t adGraphCount = 0;
  bool withNote = true;
  bool noTimeWave = false;
  float lineSize = 0.1f;
  float adLineSize = 0.1f;
  int32_t noteFontSize = 12;
  std::array<rectT<double>, ElementCount> elementRects;
  int32_t gridColumns = 1, gridRows = 1;
  int32_t cellColumn = 0, cellRow = 0;

  IgorExportSettings();
};

// The record of the running program (main thread only).
IgorExportSettings& igorExportSettings();
// Default element rectangles, a 1 x 1 grid and cell (0, 0).
void resetIgorLayoutFrames(IgorExportSettings* s);

// The export choices in preference record 2204 (little-endian; bytes past `length` read as 0):
// the switches in the words at 2 and 4 (two of them stored inverted), the A/D graph count at 8,
// the two line sizes at 18 (at least 0.1 each), the note's font size at 26 (taken when positive,
// at most 72), the eight element frames at 32 as corners and the grid at 160 (columns, cell
// column, rows, cell row). A record whose frames are all zero (written before it carried these
// settings) changes nothing. Writing fills those fields of a 282-byte record.
void readIgorExportSettingsRecord(IgorExportSettings* s, const uint8_t* record, size_t length);
void writeIgorExportSettingsRecord(const IgorExportSettings& s, uint8_t* record);

// An element rectangle on the page in percent: grid values below 1 count as 1 and the cell is
// clamped into the grid.
struct IgorLayoutPlace {
  double left = 0, top = 0, width = 0, height = 0;
};
IgorLayoutPlace igorLayoutPlace(const IgorExportSettings& s, const rectT<double>& r);
// "AppendToLayout/R <graph> (l,t,r,b)/F=0/T=1" with the corners of the place, whatever the
// signs of its size.
QString igorAppendToLayoutCommand(const QString& graph, const IgorLayoutPlace& p);

// The plots of a sequence in the order the export sends them.
enum class SeqIgorPlot { Raw1, Raw2, Ratio, RatioF2, Raw3, RatioF3, Raw4, RatioF4, RatioF3F4, Sparse };
inline constexpr int kSeqIgorPlotCount = 10;
struct SeqIgorPlotInfo {
  SeqIgorPlot plot;
  bool ratioGraph;
  int fNumber;  // 0 for none
};
const SeqIgorPlotInfo& seqIgorPlotInfo(int order);
// Whether the export dialog's switch lets the plot out (plots without a switch always go).
bool seqIgorPlotSwitchedOn(const IgorExportSettings& s, SeqIgorPlot plot);
// The plot's rectangle in grid-cell units: its own, or raw1's moved (or, for the sparse-image
// plot, with 1.5 times raw1's absolute height).
rectT<double> seqIgorPlotRect(const IgorExportSettings& s, SeqIgorPlot plot);

// The graph of the sparse-image plot's correlation curves, which goes right under the plot's
// own: its waves' name "<W>_autocorr" (W the plot's Igor window name), its graph name that name
// followed by the folder suffix, and its rectangle the sparse-image plot's moved down by its
// absolute height.
struct SeqIgorCorrelationGraph {
  QString name, graph;
  rectT<double> rect;
};
SeqIgorCorrelationGraph seqIgorCorrelationGraph(const IgorExportSettings& s, const QString& plotWindowName,
                                                const QString& folderSuffix);
// Sends the correlation curves that the image's sparse-image plot keeps to Igor Pro as the graph
// `g` and, with `makeLayout`, places it in the layout at `place`; only when those correlations
// match the image (frame count, sparse point count and channel count), 0 otherwise. The
// correlation windows' side installs it; none: the export sends no correlation graph.
class SeqImage;
using SeqIgorCorrelationExport =
    std::function<int64_t(SeqImage& image, const SeqIgorCorrelationGraph& g, bool makeLayout, const IgorLayoutPlace& place)>;
SeqIgorCorrelationExport& seqIgorCorrelationExport();
// The export's step after the sparse-image plot's graph: the correlation graph of the plot whose
// Igor window name is `plotWindowName` handed to the installed exporter with its place on the
// page; 0 when none is installed.
int64_t seqIgorSendCorrelationGraph(SeqImage& image, const IgorExportSettings& s, const QString& plotWindowName,
                                    const QString& folderSuffix);

// The commands that make a raw graph's text box and label, and those of a ratio graph (several
// commands joined by ";", empty for none). `ratioText` and `minusDisp` are the image's ratio
// label and its sign switch; `valueUnit` the plot's.
QString seqIgorRawGraphText(int fNumber);
QString seqIgorRatioGraphText(const SeqIgorPlotInfo& info, const QString& ratioText, bool minusDisp,
                              const QString& valueUnit);

// The A/D channel of a linked record as the layout export sends it.
struct SeqIgorAdChannel {
  bool shown = false;
  bool explicitLimits = false;
  int16_t lo = 0, hi = 0;         // the explicit limits
  int32_t start = 0, width = 0;   // otherwise: lo = start, hi = start + width - 1
  double offset = 0, gain = 1;
  uint16_t red = 0, green = 0, blue = 0;
};
// The channel's display range in its unit.
void seqIgorAdChannelRange(const SeqIgorAdChannel& c, float* minimum, float* maximum);
// The graph of its own that shows a sent A/D wave.
QString seqIgorAdGraphCommand(const QString& wave, const QString& graph, const SeqIgorAdChannel& c, float lineWidth,
                              float minimum, float maximum);
// The commands that add the shown channels under a graph's time courses (axis ad<c> per channel
// in the lower quarter). `names`, `minima` and `maxima` have one entry per channel.
std::vector<QString> seqIgorAdTraceCommands(const std::vector<SeqIgorAdChannel>& channels,
                                            const std::vector<QString>& names, const std::vector<float>& minima,
                                            const std::vector<float>& maxima, float lineWidth);

// ---- the export dialog without its window -------------------------------------------------

// What the caller can offer.
struct SeqIgorDialogOffer {
  bool raw1 = false, raw2 = false, raw3 = false, ratio = false, ratioF2 = false, ratioF3 = false;
  bool timeCourses = false;  // at least one of raw1, raw2 and ratio can plot
  bool adRecord = false, refImage = false, sparse = false;
  int64_t zSlices = 1;
};

struct SeqIgorControlState {
  int tag;
  bool on, enabled, hidden;
};

class SeqIgorDialogModel {
 public:
  // Works on a copy of `current`.
  SeqIgorDialogModel(const IgorExportSettings& current, const SeqIgorDialogOffer& offer);

  IgorExportSettings& work() { return work_; }
  const SeqIgorDialogOffer& offer() const { return offer_; }
  // Every switch's on state, enabling and hiding as the dialog shows them now.
  std::vector<SeqIgorControlState> controlStates() const;
  // With a layout: grid values below 1 become 1 and the cell is clamped into the grid.
  void normalizeGrid();
  // An item of the dialog; `fieldValue` is the integer of fields 39 and 41. False for items it
  // does not handle (OK, Cancel, the option dialogs 13 and 14).
  bool item(int tag, int64_t fieldValue = 0);
  // OK: the typed numbers clamped into their ranges, then the copy written to `out`.
  void accept(double lineSize, double adLineSize, int64_t adGraphCount, int64_t noteFontSize,
              IgorExportSettings* out);

 private:
  bool* switchOf(int tag);
  IgorExportSettings work_;
  SeqIgorDialogOffer offer_;
};

// The image wave name: the data ID, "_<current frame>" for an image of two or more frames, "_img".
QString seqIgorImageWaveName(const QString& dataId, int64_t frames, int64_t currentFrame);

// ---- the page preview of the export dialog --------------------------------------------------

// The page preview: the grid's cells and, relative to the chosen cell, one rectangle per element
// the export will place. Plots are moved or resized at a corner, the image-like elements moved;
// releasing the mouse chooses the cell under it. Coordinates are the view's, y running down.
class SeqIgorLayoutPreview {
 public:
  struct Shown {
    IgorExportSettings::Element element;
    const char* label;
    bool resizable;  // plots
  };
  // Works on the dialog's working copy (not owned).
  SeqIgorLayoutPreview(IgorExportSettings* options, const SeqIgorDialogOffer& offer);

  // The elements drawn, in hit-test order: raw1, raw2, ratio, ratio2 (as the caller offers
  // them and their switches let them out), seq image, full image (with a reference image),
  // title (always), note.
  std::vector<Shown> shownElements() const;
  // The x of each vertical and the y of each horizontal grid line inside `bounds`.
  std::vector<double> gridLinesX(const rectT<double>& bounds) const;
  std::vector<double> gridLinesY(const rectT<double>& bounds) const;
  // A rectangle in grid-cell units in the view, and back.
  rectT<double> toView(const rectT<double>& cellRect, const rectT<double>& bounds) const;
  rectT<double> fromView(const rectT<double>& viewRect, const rectT<double>& bounds) const;
  // The first element whose view rectangle grown by 8 holds the mouse (an index into
  // shownElements(), -1 for none); `marquee` tells whether a plot is grabbed at a corner.
  int hit(vec2<double> mouse, const rectT<double>& bounds, bool* marquee) const;
  // The cursor over the preview: 8002 (resize) or 8003 (move) over an element, else 0.
  int cursorAt(vec2<double> mouse, const rectT<double>& bounds) const;
  // A press: the element under the mouse is taken (true; its cursor is 8006), else false.
  bool mouseDown(vec2<double> mouse, const rectT<double>& bounds);
  // The taken element follows the mouse: moved, or its grabbed edges dragged.
  void mouseDragged(vec2<double> mouse, const rectT<double>& bounds);
  // The release after a press that took an element: the cell under the mouse becomes the
  // chosen cell (clamped into the grid; one column or row leaves that coordinate alone).
  void mouseUp(vec2<double> mouse, const rectT<double>& bounds);
  bool isTracking() const { return tracking_; }
  bool isTrackMarquee() const { return marquee_; }
  const IgorExportSettings& work() const { return *options_; }

 private:
  vec2<int> grid() const;
  vec2<int> cell() const;
  IgorExportSettings* options_;
  SeqIgorDialogOffer offer_;
  bool tracking_ = false;
  bool marquee_ = false;
  IgorExportSettings::Element target_ = IgorExportSettings::Raw1;
  rectT<double> r0_;
  vec2<double> mouse0_;
  trackingRectT<double> tracked_;  // the element's view rectangle with its grabbed edges
};
