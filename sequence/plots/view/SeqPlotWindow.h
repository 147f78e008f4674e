#pragma once
// The window of a time-course plot: a plot window whose core view shows the plot's curves, the
// F0 band, the dashed current-frame marker and the mouse readout; its context menu, commands,
// keys and mouse handling; its pasteboard item; and the text exports. The values and their
// texts belong to the plot (SeqPlotBase); this class only shows them and routes commands.
//
// A plot of a sequence (owner set) shares the image's time range, time unit, current frame,
// active ROI and display switches; without an owner those parts do nothing.

#include "ephys/data/EventMarkOps.h"
#include "ui/PlacardNS.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotAnalyze.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "sequence/plots/SeqPlotTraces.h"

#include <memory>

#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class BioImageRatio;
class SeqChildPlot;
class EventEnsembleExp;
class SeqImage;
class SeqPlotRangePicker;

class SeqPlotWindowT : public PlotWindowT {
 public:
  static constexpr const char* kNib = "SeqImagePlot";
  // Registers the plot window layout under kNib (also the plot window's own nib).
  static void registerNibs();

  // Neither is owned; `owner` and `ratio` may be null.
  SeqPlotWindowT(SeqPlotBase* plot, SeqImage* owner, const BioImageRatio* ratio = nullptr);
  ~SeqPlotWindowT() override;

  // Opens the window on first use (then only shows or hides it) and sets its title to the
  // plot's title with its filters. 0, or 256 when the window cannot be made.
  virtual int64_t openWindow(bool visible);
  SeqPlotBase* plot() const { return plot_; }
  SeqImage* owner() const { return owner_; }
  // The button in the window's title bar that shows whether the image tiles its plots; the
  // platform gives title bars no accessories here, so there is none (null).
  QWidget* disclosureButtonInTitleBar() const { return disclosure_; }
  // The content size the window takes when it is next made (a size pasted while it is closed);
  // an open window is resized at once. Sizes of 0 or less are ignored.
  void setContentSizeForOpening(vec2<double> size);
  // The plot windows of an image, in the order they were made (what the image's window tiles,
  // lists in the Window menu and tells of changes).
  static std::vector<SeqPlotWindowT*> windowsOf(const SeqImage* owner);

  // What other parts of the program supply; each may be left empty (the command then answers
  // 270, or does nothing).
  struct Hooks {
    // The save panel of the text exports: the chosen path, empty for Cancel.
    std::function<QString(const QString& proposedName, const QString& message)> savePanel;
    // Appends a line to the Log window.
    std::function<void(const QString& text)> appendToLog;
    // Appends the Option-click read-out to the Log window and brings the Log to the front, so
    // the line is seen (appendToLog when empty).
    std::function<void(const QString& text)> appendReadoutToLog;
    // Posts a command record to every window (the window layer's poster when empty).
    std::function<void(int64_t code, int64_t value1)> postToWindows;
    // Child plots 100-103, the digital-filter dialog of a data set, the analysis, event
    // detection, the event search, an event ensemble and a histogram of this plot.
    std::function<int64_t(SeqPlotWindowT*, int64_t kind)> openChildPlot;
    std::function<int64_t(SeqPlotWindowT*, int dataSet)> runFilterDialog;
    std::function<int64_t(SeqPlotWindowT*)> analyze, eventDetection, searchEvents, eventEnsemble, histogram;
    // The options dialog and the display-range dialog; the window's own when empty.
    std::function<int64_t(SeqPlotWindowT*)> optionsDialog, dispRangeDialog;
    // Whether Igor Pro is installed (never on Linux unless set).
    std::function<bool()> igorInstalled;
    // The image's plot windows arranged again with this one setting the column width (and, with
    // Option held, every height) once the user has resized a raw or ratio plot (30002); nothing
    // when empty.
    std::function<void(SeqPlotWindowT*)> arrangeWithPlot;
    // The image window of a sequence (30063), or null.
    std::function<windowT*(SeqImage*)> imageWindow;
    // The event marks of a sequence's data record, or null (then no mark is hovered, dragged or
    // offered a menu).
    std::function<ElOp::EventMarks*(SeqImage*)> eventMarks;
    // The colour item of a mark's menu (the platform's colour picker when empty).
    std::function<bool(int tag)> markMenuCommand;
    // A new File > Export submenu object, which the context menu's "Export" holds for the plot
    // window (its items and the window's own, 30013); when empty the submenu offers only the
    // window's text exports.
    std::function<std::unique_ptr<menuT>()> makeExportSubmenu;
  };
  static Hooks& hooks();
  // The Copy Special submenu every plot window hands out (30034): "plot as TEXT" (tag 1).
  static menuT* copySpecialMenu();

  // "Analyze...": the analyse dialog on the program-wide settings, then, after OK, every unit
  // measured, the results kept for the drawing and the result text appended to the Log. 257
  // after Cancel, 256 when the plot has no unit, else 0. The dialog is the window's own unless
  // the analyzeDialog runner is set.
  int64_t analyze();
  // "Create event detect ensemble": an event-ensemble window for the plot's image, a cell per
  // ROI with a channel per shown plot of the image (with its detector's events where it has one)
  // and the record's event marks as period bounds. 0; 256 when the plot has no unit.
  int64_t openEventEnsemble();
  // The experiment of the plot's image as the ensemble window takes it (null without a unit).
  std::shared_ptr<EventEnsembleExp> eventEnsembleExp();
  static std::function<int64_t(SeqPlotWindowT*, SeqPlotAnalyzeParam*)>& analyzeDialogRunner();
  // The results of the last analysis (dropped by 31047).
  const std::vector<SeqPlotAnalyzeResult>& ownAnalysisResults() const { return results_; }

  // The analysis shown on the plot: its settings (none: nothing is drawn), the last results
  // (none: no marks) and whether the analyse dialog is up (bands only).
  const SeqPlotAnalyzeParam* analysisParam = nullptr;
  const std::vector<SeqPlotAnalyzeResult>* analysisResults = nullptr;
  bool analyzeDialogOpen = false;
  // While the analyse dialog is up its range picking sees the core view's mouse first: a click
  // in the plot area grabs the band under it (and is the dialog's whether or not it hit one), a
  // drag moves or widens the grabbed band and its two fields follow (`rangeMoved`, with their
  // tags), and the release of a moved band refreshes the dialog (`rangeDragEnded`). The pointer
  // over the plot shows where a band can be grabbed. None while no dialog is up.
  struct AnalysisRangePicking {
    SeqPlotRangePicker* picker = nullptr;
    std::function<void(int32_t startTag, int32_t endTag)> rangeMoved;
    std::function<void()> rangeDragEnded;
  };
  AnalysisRangePicking rangePicking;

  // The items of the context menu as they would be built now.
  virtual std::vector<SeqPlotMenuItem> contextMenuItems() const;

  // The pasteboard type of a plot: the bundle identifier followed by ".seqplot".
  static QString pasteboardType();
  // The live plot an item of that type names, or null (another process, a plot gone).
  static SeqPlotBase* plotOfPasteboardItem(const PasteboardItemNS& item);
  // The state of the drag shared by all plot windows: 0 none, 1 the marker, 2 an event mark.
  static int dragState();

  // The current frame's time (seconds); 0 without an owner.
  virtual double currentTime() const;
  // The child plot of a kind (100-103) made from this window's plot, or null; its window.
  SeqChildPlot* childPlot(int64_t kind) const;
  SeqPlotWindowT* childWindow(int64_t kind) const;

  // The text shown beside a hovered event mark (empty when none is hovered).
  const PlacardNS& markPlacard() const { return placard_; }

  // The mouse position last seen over the core view, and whether it is there.
  vec2<double> mousePosition() const { return mouse_; }
  bool mouseInside() const { return mouseInside_; }
  // The mouse left the core view: the readout of its position goes with it.
  void mouseLeft();

  // ---- PlotWindowT ----
  vec2<double> xRange() override;
  void setXStart(double start) override;
  void setXEnd(double end) override;
  vec2<double> xOptimalRange() override;
  QString xUnit() override;
  // The plot's value unit: "%" for ratios in percent, a child's power of ten and time unit.
  cstring yUnit() override;
  vec2<double> yRange() override;
  void setYRange(const vec2<double>& range) override;
  // The "optimize x" and "optimize y" buttons: the plot fits its time range (which the image's
  // plots share and redraw with) or its value axis, and this window shows it at once.
  void optimizeX() override;
  void optimizeY() override;
  vec2<double> yOptimalRange() override;
  long drawCore(const rectT<double>& dirty) override;

  // ---- windowT ----
  bool addExportItems(bool testOnly, menuT* menu) override;
  bool command(int64_t tag) override;
  bool menuAction(QMenu* menu, int64_t tag) override;
  bool keyDown(const EventNS& event) override;
  // Coming to the front, the plot's detector of the active ROI (the first when none is active)
  // is the one the event information shows.
  bool activate(bool becameMain) override;
  // The close box hides the window: the plot and its window object stay, and the plots tiled
  // beside the image window close up.
  void requestClose() override;
  // Besides the window layer's records: the plot state records, 31041 (*pointer := 1 when the
  // plot has state to store; 0 at once when already set), 31042 (value1: the fileT the element
  // is written to) and 31043 (value1: the stored element's tag, value2: its data length,
  // pointer: its data); the analysis (31030 with value1 4068 runs it, 31047 drops its results);
  // text export (30016, 31063), copy (30018, 30035 with 1), the kind name
  // (30064, value1: a QString), the owner's image window (30063, value1: a windowT* to fill),
  // the data record (31010: the owner handed over as an image), and the redraw, cache and
  // visibility records of the plots.
  int64_t doCommand(messageT* msg) override;
  // "Export to Excel" (record 30025): the time courses over the plot's point range as a new
  // workbook (excelExportTimeCourses with the image's switches), written into the workbook folder
  // and opened. 0 and its path; 256 without points; the spreadsheet bridge's failure.
  statusT exportToExcel(QString* path = nullptr);
  bool mouseMoved(const EventNS& event) override;
  bool mouseDown(const EventNS& event) override;
  bool mouseDragged(const EventNS& event) override;
  void mouseUp(const EventNS& event) override;
  PasteboardItemNS pasteboardData() override;

 protected:
  // The menu state every plot window starts from.
  SeqPlotMenuState menuState() const;
  void redraw();
  // The mouse of a window event in the core view's own coordinates ((0, 0) without a view).
  vec2<double> mouseInCore(const EventNS& event) const;
  // The rectangle the curves and the detectors' marks are drawn into: the plot rectangle less
  // the linked A/D sweep's band when that shows. Clicks on marks are tested against it.
  rectT<double> curvesRect();

 private:
  void post(int64_t code, int64_t value1);
  void toChildWindows(int64_t code);
  int64_t textExport(bool allPoints, bool rawValues);
  int64_t copyText();
  int64_t runOptionsDialog();
  void setActiveRoi(int32_t unit);
  int64_t openChild(int64_t kind);
  // One of the sequence's own raw or ratio plots (kinds 1001-1009), whose exports are the
  // sequence's.
  bool isSequenceTimeCoursePlot() const;

  SeqPlotBase* plot_;
  SeqImage* owner_;
  const BioImageRatio* ratio_;
  // The submenus of the pop-up menu, made anew at each opening (the old ones are deleted then).
  QPointer<QWidget> disclosure_;
  QPointer<QMenu> timeUnitMenu_;
  QPointer<QMenu> exportMenu_;
  // The File > Export submenu object of the context menu, made on first use (makeExportSubmenu).
  std::unique_ptr<menuT> exportSubmenu_;
  // The child plots made from this plot, with their windows; they go with it.
  struct Child {
    std::unique_ptr<SeqChildPlot> plot;
    std::unique_ptr<SeqPlotWindowT> window;
  };
  std::vector<Child> children_;
  std::vector<SeqPlotAnalyzeResult> results_;
  PlacardNS placard_;
  ElOp::EventMarks* ownerMarks() const;
  // The shape marks are drawn with over the plot rectangle for the shown time.
  EventMarkShape markShape();
  vec2<double> mouse_{0, 0};
  bool mouseInside_ = false;
  vec2<double> openingSize_{0, 0};
  // The flash of the active ROI: every flash notice (31057) that flashes it turns the dashes of
  // its curve on or off. The selected event blinks with the program's clock instead.
  bool flashPhase_ = false;
  // Shift+Option click: the light-grey cross through the mouse, shown while the button is held.
  bool crossShown_ = false;
  vec2<double> crossAt_;

 public:
  bool flashPhase() const { return flashPhase_; }
  // Whether the selected event is drawn hidden on the screen now: the program's blink clock.
  bool eventBlinkPhase() const;
  // Whether the plot draws event marks that blink, so that a blink step redraws it.
  virtual bool marksEvents() const;
  // Which curves a drawing strokes: the hovered unit, else the active one, is highlighted (only
  // it with the owner's "only active ROI"); and the unit drawn dashed while the flash is on, -1
  // for none.
  TraceChoice drawingChoice() const;
  int32_t dashedUnit(bool toScreen) const;
};

class EventDetectSeqPlot;
// What a copy of a plot's event carries for a figure layout: the image's record (when it comes
// from a file) and "<plot name>\nroi:<n>, event# <k>, peak time:<t> <unit>" as the layout's
// additional text.
PasteboardItemNS seqPlotEventLayoutItem(EventDetectSeqPlot& d);
