#pragma once
// The windows of the sparse-image plot and of its correlation-coefficient plots. The sparse
// window opens only for at most 40 points (with more it draws the message alone), opens its
// coefficient plots' windows first, and its menu item 104 makes a coefficient plot from a
// kernel file. A coefficient window adjusts the shared kernel (item 105) or one curve's kernel
// (browser row items 1500 and 1501) and takes its plot with it when its close box is clicked.

#include "sequence/plots/view/SeqPlotWindow.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SparseImagePlot;
class SparseImageCorrelationPlot;
namespace qv {
class CorrelationUIonline;
class LiveCorrelationCurvesWindow;
}
class SparseCorrelationPlotWindow;
class QWidget;
struct CorrelationKernel;

class SeqPlotWithCorrelation;
class SpikeTimingSparseWindow;

// The correlation window of a plot with correlation (the live correlation window on the plot's
// stream), with its spike-timing mode, and below it the fit panel and the browser of the plot's
// curves (CorrelationUIonline::openCurvesWindow): the one browser of the curves, whose choice is
// the curves the plot shows and whose menu holds the plot's row items and, in the spike-timing
// mode, the event exports. The plot window that holds it redraws through `redraw`.
class PlotCorrelationWindow {
 public:
  PlotCorrelationWindow(SeqPlotWithCorrelation* plot, std::function<void()> redraw);
  ~PlotCorrelationWindow();
  // The window while it is open (it deletes itself when closed), else null; the window of its
  // fit panel and browser while that is open.
  qv::CorrelationUIonline* window() const;
  qv::LiveCorrelationCurvesWindow* curvesWindow() const;
  // Opens (or shows) the window set to correlate, with the browser's window (again, when its
  // close box closed it); null when it cannot be made.
  qv::CorrelationUIonline* open();
  // The window in the mode the plot opened with (1 off, 2 correlating, 3 spike timing).
  void openForMode(int32_t mode);
  void close();
  // Where the window's close box sends its request: to the close request of the image's window
  // (true when that window took it). Installed by the program's start-up; without it, or
  // without an image window, the close box closes the correlation window alone.
  static std::function<bool(SeqImage*)>& imageWindowCloseRequest();
  // The bleach-correction fits of the shown curves, drawn into the plot rectangle of the
  // drawing in progress.
  void drawFits(const rectT<double>& plotRect) const;
  // The pixel-pair spike-timing window: made and shown whenever the plot's units are made anew
  // (and when the spike-timing mode is chosen while units exist); null before. Choosing its
  // units selects their pixels' curves in the browser.
  SpikeTimingSparseWindow* spikeTimingWindow() const { return spikeWindow_.get(); }
  void showSpikeTiming();

 private:
  // The browser's window below the window, made with the plot's hooks when it is not open.
  qv::LiveCorrelationCurvesWindow* openFits();
  // The browser's mode follows the plot's: spike timing, or back to correlating.
  void followModeInFits();
  // Shows the plot's rows `rows` as the chosen ones in the browser (which holds no row the user
  // deleted there).
  void showChosenRows(const std::vector<int32_t>& rows);
  // The spike-count switch of the spike-timing mode turned on.
  void spikeCountsOn();
  std::unique_ptr<SpikeTimingSparseWindow> spikeWindow_;
  SeqPlotWithCorrelation* plot_;
  std::function<void()> redraw_;
  std::shared_ptr<bool> alive_;
  qv::CorrelationUIonline* window_ = nullptr;
  // Set while a choice made elsewhere (the spike-timing window) is shown in the browser, so the
  // browser does not answer it.
  bool choosing_ = false;
};

class SparseImagePlotWindow : public SeqPlotWindowT {
 public:
  SparseImagePlotWindow(SparseImagePlot* plot, SeqImage* owner);
  ~SparseImagePlotWindow() override;

  SparseImagePlot* sparsePlot() const;
  // More than 40 points: nothing opens (0). Otherwise the window of every coefficient plot
  // among the plot's children (made when missing) opens first, then this one; then the
  // correlation window of its pixel courses with the browser of its curves, correlating for an
  // image with the correlation bit, in spike timing when that was saved on, else off.
  int64_t openWindow(bool visible) override;
  // Closes the correlation window first.
  void close() override;
  // The correlation window while it is open (it deletes itself when closed), else null.
  qv::CorrelationUIonline* correlationWindowOpen() const;
  // Opens (or shows) the correlation window of the plot's correlation part set to correlate,
  // with the fit panel and browser of the curves below it; null when it cannot be made.
  qv::CorrelationUIonline* openCorrelationWindow();
  // The window of the curves' fit panel and browser (null without a correlation window).
  qv::LiveCorrelationCurvesWindow* correlationCurvesWindow() const;
  // The pixel-pair spike-timing window (null until the plot's units are first made).
  SpikeTimingSparseWindow* spikeTimingWindow() const;
  // The hooks of the model the windows fill: the baseline-subtracted plot's window, the
  // correlation browser's row items of the coefficient plots and the pasteboard query; and
  // the layout export's correlation step.
  static void installHooks();
  std::vector<SeqPlotMenuItem> contextMenuItems() const override;
  bool command(int64_t tag) override;
  // The curves, the correlation fits, then the marks of every spike detector whose row is shown
  // in its channel (the selected event blinking on the screen).
  long drawCore(const rectT<double>& dirty) override;
  // A click on a spike detector's mark selects that event and shows its detector in the event
  // information; Shift-click on the curves of the detector it shows adds an event there by hand
  // (SeqPlotWithCorrelation::mouseDown). Anything else is the time-course plot's click.
  bool mouseDown(const EventNS& event) override;
  bool marksEvents() const override;
  // Shown as lifetimes: the image side panel shows the lifetime histogram of the frames under
  // the mouse (showLifetimeAt).
  bool mouseMoved(const EventNS& event) override;
  // "Export to Igor" (30020) is the owner's: its layout export of the image and its plots.
  // The plot's own records (31028, 31045, 31046, 31055, and 31062 when it names this plot's
  // spike-timing data set) go to the plot first; 31041 and 31042 count
  // and store the coefficient plots' states as child elements before this plot's.
  int64_t doCommand(messageT* msg) override;
  // `at` in the core view inside the plot area: the side panel's histogram becomes that of the
  // block of frames at the mouse's time (all points of the first channel); outside (or null)
  // the panel goes back to its own histogram once. Nothing outside lifetime mode.
  void showLifetimeAt(const vec2<double>* at);

  // What the kernel file's open panel is given: the window it is a sheet of, the folder and
  // file name it starts at and its message.
  struct KernelPanel {
    QWidget* sheetOf = nullptr;
    QString folder, name, message;
  };
  // The kernel file of item 104 (an open panel; empty for Cancel).
  static std::function<QString(const KernelPanel&)>& kernelFileChooser();
  // 155555 toggles the baseline-subtracted plot (its window opens 100 points right of and above
  // this one, kept on the screen); 104 makes a coefficient plot.
  // Item 104: the panel starts at the remembered kernel file; a chosen file is remembered, then
  // made into a coefficient plot (createCorrelationPlot). 257 when no file is chosen.
  int64_t chooseKernelFile();
  // Item 104 with a chosen file: a coefficient plot among the plot's children, its kernel read
  // from `path` (from the pasteboard's text when the file cannot be read) and its window opened. 257 for no file; the kernel's failure (the plot is
  // deleted again); else 0.
  int64_t createCorrelationPlot(const QString& path);
  // The window of a coefficient plot of this plot, or null.
  SparseCorrelationPlotWindow* correlationWindow(const SparseImageCorrelationPlot* plot) const;
  // A coefficient plot and its window go (its close box, or its owner going away); done from
  // the main queue, after the event that asked for it.
  void dropCorrelation(SparseImageCorrelationPlot* plot);

 private:
  void drawSpikeMarks();
  SparseCorrelationPlotWindow* windowFor(SparseImageCorrelationPlot* plot);
  std::vector<std::unique_ptr<SparseCorrelationPlotWindow>> correlationWindows_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<PlotCorrelationWindow> correlationPart_;
};

class SparseCorrelationPlotWindow : public SeqPlotWindowT {
 public:
  // `closer` takes the plot and this window away; called from the close box and 31045.
  SparseCorrelationPlotWindow(SparseImageCorrelationPlot* plot, SeqImage* owner, std::function<void()> closer);
  ~SparseCorrelationPlotWindow() override;

  SparseImageCorrelationPlot* correlationPlot() const;
  // Its correlation window (as the sparse plot's), closed with it.
  PlotCorrelationWindow& correlationPart() { return *correlationPart_; }
  void close() override;
  // Sizes and computes the values (-108 when they cannot be held), then opens the window and
  // its correlation window (in the mode the plot opened with).
  int64_t openWindow(bool visible) override;
  std::vector<SeqPlotMenuItem> contextMenuItems() const override;
  // As the sparse plot's window: the coefficient curves, their correlation fits and the marks of
  // the coefficient plot's spike detectors; a click on a mark selects its event, Shift-click
  // adds one by hand, anything else (the current-frame marker's drag, a ROI's curve) is the
  // time-course plot's.
  long drawCore(const rectT<double>& dirty) override;
  bool mouseDown(const EventNS& event) override;
  bool marksEvents() const override;
  // 105: the kernel adjustment dialog on the shared kernel.
  bool command(int64_t tag) override;
  // 31045 (the owner is going away): the plot and window go. The plot's own records (31028,
  // 31046, 31055, 31062 naming its data set) go to the plot first, as the sparse plot's do.
  int64_t doCommand(messageT* msg) override;
  void requestClose() override;
  bool hasOwnClose() override { return true; }

  // A browser row's item for curve (data set d, unit): 1500 pastes the pasteboard's kernel text
  // as the curve's own kernel, 1501 adjusts the curve's kernel. False for other items.
  bool rowCommand(int64_t tag, int d, int32_t unit);
  // The kernel adjustment dialog on `kernel`, every change recomputing every curve and
  // redrawing; 0 after OK, 257 after Cancel.
  int64_t adjustKernel(CorrelationKernel* kernel);

 private:
  std::function<void()> closer_;
  std::unique_ptr<PlotCorrelationWindow> correlationPart_;
};
