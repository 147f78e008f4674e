#pragma once
// The correlation-coefficient plot of a sparse-image plot, without its window: every curve of
// the source turned into the Pearson coefficient, at every point, of the curve's values in a
// window around the point and a kernel (a short waveform read from text as pairs of time in ms
// and value). One shared kernel serves every curve; a curve (a unit of a data set) can have a
// kernel of its own. The kernels are kept in the plot state.

#include "sequence/plots/SeqPlotKernelAdjust.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class SparseImagePlot;

class SparseImageCorrelationPlot : public SeqPlotWithCorrelation {
 public:
  static constexpr int32_t kKind = 1014;
  static constexpr int32_t kStateTag = 2003;
  // Row menu items of the correlation browser and the plot's menu item of the shared kernel.
  static constexpr int32_t kPasteKernelItem = 1500, kAdjustKernelItem = 1501, kAdjustSharedItem = 105;

  // Made by the source (which owns it among its children, SparseImagePlot::addCorrelationPlot).
  explicit SparseImageCorrelationPlot(SparseImagePlot* source);

  SparseImagePlot* source() const { return source_; }
  // The detectors of the coefficients read their raw values from the curves they were computed
  // from. The source owns this plot among its children, so it is there as long as the plot is.
  SeqPlotBase* sourcePlot() override;

  CorrelationKernel sharedKernel;
  // The per-curve kernels: rows = data sets (1, or 2 with a second data set), columns = units;
  // null: the shared kernel. 0 x 0 until a kernel was read.
  int32_t kernelRows() const { return rows_; }
  int32_t kernelColumns() const { return columns_; }
  CorrelationKernel* cellKernel(int d, int32_t unit) const;
  void resizeKernels(int32_t rows, int32_t columns);
  // The kernel curve (d, unit) uses.
  const CorrelationKernel& kernelOf(int d, int32_t unit) const;

  // Reads a kernel: the text of the file at `path` when given and readable, else the pasteboard
  // string (256 when there is none). 256 for fewer than 3 pairs. The name is the file's last
  // path component or "clipboard", pre = -(first time), post = last time.
  static statusT readKernel(CorrelationKernel* kernel, const QString& path, const QString* pasteboard);
  // The preference that remembers the last kernel file, as a URL string.
  static constexpr const char* kKernelPathPref = "SparseImageCorrelationCoefPath";
  // The open panel's message.
  static QString kernelPanelMessage();
  // Where the kernel panel starts for the remembered string: its folder (all but the last
  // component) and its file name. A plain path is taken as well; a URL of another scheme gives
  // neither (the panel starts where it likes).
  static std::pair<QString, QString> kernelPanelStart(const QString& remembered);
  // What the preference keeps of a chosen file: its file URL string.
  static QString kernelPathToRemember(const QString& path);
  // After the file was chosen: the values are cleared, the shared kernel read from the file
  // (from `pasteboard` when the file cannot be read, as readKernel does), the kernel matrix
  // sized to the source (all cells empty) and the curves computed. A nonzero answer tells the
  // caller to delete the plot.
  statusT useKernelFile(const QString& path, const QString* pasteboard = nullptr);

  // Sizes the values to the source, then computes every curve and fits the value axis. -108
  // when they cannot be held; a curve that fails to compute is no failure of the plot.
  statusT openValues();
  // One curve: 0; 256 for a kernel of fewer than 3 units (nothing changes) or a source without
  // a time step (fewer than two points or the same time at both: the curve is 0).
  statusT computeTrace(int d, int32_t unit);
  // Every curve from the last data set down and unit upwards, the extent first reset to (0, 0);
  // stops at the first failing curve.
  statusT computeAll();

  // "<name> (-<pre> – <post> ms)" of the kernel curve (d, unit) uses, one decimal.
  QString rowLabel(int d, int32_t unit) const;
  // Item 1500: a kernel pasted from `pasteboard` becomes curve (d, unit)'s own (the cell keeps
  // none when it fails), then the curve is computed. Nothing outside the matrix.
  void pasteKernel(int d, int32_t unit, const QString* pasteboard);
  // Item 1501: the kernel the dialog edits; an empty cell inside the matrix gets a copy of the
  // shared kernel first. The shared kernel outside the matrix.
  CorrelationKernel* kernelToAdjust(int d, int32_t unit);

  int64_t pointCount() const override;
  int64_t unitCount() const override;
  bool hasSecondDataSet() const override;
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  int timeUnit() const override;
  bool countsFrames() const override;
  float value(int32_t unit, int64_t point, int d) const override;
  void valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const override;
  bool isUnitShown(int32_t unit, int d) const override;
  // The extremes of data set 0's coefficients while not frozen; else the extent the curves
  // widened.
  std::pair<double, double> yDataExtent() override;
  std::pair<double, double> valueExtent{0, 0};

  // The filters and detectors, the correlation part, then tag 2003, version 1.0, the shared
  // kernel, the matrix size, the count of own kernels and each with its data set and unit.
  std::vector<uint8_t> stateRecord() const;
  bool hasPlotState() const override { return true; }
  void writePlotState(std::vector<uint8_t>* out) const override;
  // Reads what stateRecord wrote, never past `end`. The base parts' status first; a record
  // without tag 2003 reads nothing more (0). 260 for a record cut short (the kernels read so
  // far are kept); a cell outside the matrix is read and dropped.
  statusT readStateRecord(const uint8_t** pos, const uint8_t* end);
  statusT readPlotState(const uint8_t** pos, const uint8_t* end) override;

  // The sparse plot's menu for a coefficient plot (item 105 in place of 104).
  std::vector<SeqPlotMenuItem> contextMenu(const SeqPlotMenuState& s) const override;

  // ---- the rows of the correlation browser: row = unit, unit = data set ----
  // The kernel of the row's curve (rowLabel).
  QString browserLabel(int32_t row, int32_t unit) const override;
  // With one row chosen: 1500 (enabled while the pasteboard holds text) and 1501.
  std::vector<SeqPlotMenuItem> browserMenuItems(bool selectionIsSingle) const override;
  // 1500 and 1501 on the chosen row's curve, through the window layer's handler; false without
  // one row chosen or for other items.
  bool browserMenuCommand(int64_t code) override;
  // The window layer: whether the pasteboard holds text, and the row items' handler (the plot,
  // the item, the curve's data set and unit).
  static std::function<bool()>& pasteboardHasString();
  static std::function<bool(SparseImageCorrelationPlot*, int64_t, int, int32_t)>& rowCommandHandler();

 private:
  statusT allocateValues();
  void clearValues();

  SparseImagePlot* source_;
  int32_t rows_ = 0, columns_ = 0;
  std::vector<std::unique_ptr<CorrelationKernel>> kernels_;  // cell d + rows * unit
  std::vector<float> values_[2];                             // point-major, unitCount per point
  int64_t valueUnits_ = 0, valuePoints_ = 0;
};

// The kernel record of the plot state: version 1.0, the archived name's length and archive,
// pre, post, 8 x the unit count and the units (time, value as floats), in the machine's order.
void writeCorrelationKernelRecord(const CorrelationKernel& k, std::vector<uint8_t>* out);
// 0, or 260 when a stored length runs past `end` (*pos = end, the kernel unchanged).
statusT readCorrelationKernelRecord(CorrelationKernel* k, const uint8_t** pos, const uint8_t* end);
