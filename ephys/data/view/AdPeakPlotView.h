#pragma once
// The peak plot window: a plot window whose core view shows the units of an AdPeakPlot as filled
// circles in the measures' colours, the time labels, the record cursor and the hover read-out;
// eight vertical axes (each measure's values and baselines) carry the measures' ranges, and the
// record-cursor drag loads another sweep into the owner. The plot (the model) owns its window.

#include "ephys/data/AdPeakPlot.h"
#include "plot/view/PlotWindowT.h"
#include "platform/gui/PasteboardNS.h"

#include <QString>

#include <array>

class AdPeakPlotWindowT : public PlotWindowT {
 public:
  static constexpr const char* kNib = "AdPeakPlot";
  static void registerNibs();

  explicit AdPeakPlotWindowT(AdPeakPlot* plot);
  ~AdPeakPlotWindowT() override;
  AdPeakPlot* plot() const { return plot_; }

  // Opens the window when it is not open (pop-up menu attached), sets the title (the default
  // "<file> peak plot") and shows or hides it. 0, or 256 when the window cannot be made.
  int64_t openWindow(bool show, const QString& title = QString());
  // Gives the view (the core view when null) the window's pop-up menu; it offers "Export to
  // Igor" (30020) while the plot answers 30019.
  void setupMenu(QWidget* view = nullptr);
  // Open and on screen.
  bool isShown();

  // The plot frame in the core view, y growing upward from its lower edge.
  rectT<double> plotFrame();
  // The three read-out texts for a mouse position in the core view (time since the origin,
  // date and clock, data ID); all empty when the mouse is outside the frame, on the record
  // cursor or no unit follows.
  std::array<QString, 3> readoutAt(double mouseX, double mouseY);
  // Inside the plot frame and within 3 points of the record cursor's x: the open hand's place.
  bool onRecordCursor(double mouseX, double mouseY);
  const std::array<QString, 3>& readout() const { return readout_; }
  bool dragging() const;

  // ---- range operations ----
  void setXMin(double v);
  void setXMax(double v);
  vec2<double> fullXRange();

  // ---- PlotWindowT ----
  vec2<double> xRange() override;
  void setXStart(double start) override;
  void setXEnd(double end) override;
  vec2<double> xOptimalRange() override;
  QString xUnit() override;
  void optimizeX() override;
  vec2<double> yRange() override;
  void setYRange(const vec2<double>& range) override;
  void optimizeY() override;
  vec2<double> yOptimalRange() override;
  long drawCore(const rectT<double>& dirty) override;

  // ---- windowT ----
  void close() override;
  // The close box and File > Close only hide the window: the plot and its points stay with the
  // A/D window, which shows the window again when it comes to the front with its plot on.
  void requestClose() override;
  bool hasOwnClose() override { return true; }
  // Becoming the main window tells the A/D record that owns the plot; the answer is false.
  bool activate(bool becameMain) override;
  // The owner A/D window's item (the packet of the record it shows), so that a copied plot keeps
  // where its sweeps come from.
  PasteboardItemNS pasteboardData() override;
  // 30019, 30020, 30059, 30060 (value1: the cstring the note replaces), 31013 (*pointer := this
  // window) and 31019 go to the plot; others to the plot window.
  int64_t doCommand(messageT* msg) override;
  // A pop-up "Export to Igor" that fails tells the user why.
  bool menuAction(QMenu* menu, int64_t tag) override;
  bool mouseMoved(const EventNS& event) override;
  bool mouseDown(const EventNS& event) override;
  bool mouseDragged(const EventNS& event) override;
  void mouseUp(const EventNS& event) override;

 private:
  vec2<double> mouseInCore(const EventNS& event) const;
  bool insideFrame(double mouseX, double mouseY);
  // Copies the window's frame, when it is on screen, into the shared peak settings.
  void keepFrame();
  AdPeakPlot* plot_;
  vec2<double> mouse_{-1, -1};
  bool mouseKnown_ = false;
  std::array<QString, 3> readout_;
};

// The plot view: besides the plot window's own axes, the eight measure axes.
class PeakPlotViewNS : public PlotWindowViewNS {
  Q_OBJECT
 public:
  explicit PeakPlotViewNS(QWidget* parent = nullptr) : PlotWindowViewNS(parent) {}
  AdPeakPlotWindowT* adPeakPlot() const;
  AdPeak* adPeak() const;
  void updateDispRange() override;
  // The graph view's writers, then the owner A/D window's item (the packet of its record).
  PasteboardWritersNS pasteboardWriters() override;
};

// The plot's window, made on first use and kept by the plot; opened and shown or hidden.
AdPeakPlotWindowT* openPeakPlotWindow(AdPeakPlot* plot, bool show, const QString& title = QString());
