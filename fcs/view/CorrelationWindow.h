#pragma once
// The window of an extracted correlation: the curves G(tau) in one plot (logarithmic lag axis
// in ms, linear G axis, the fit range shaded) above an outline browser that lists the curves:
// the document's own correlation, then its groups of means, whose means and members open below
// them. The browser's chosen rows (the selection, or every top-level row) are what the plot
// draws. The window owns its document; closing the window destroys both at once.

#include "fcs/ExtractedCorrelation.h"
#include "ui/MyDataBrowser.h"
#include "core/textFormat.h"
#include "ui/controlT.h"
#include "platform/gui/PasteboardNS.h"
#include "core/qvStatus.h"
#include "ui/windowT.h"

#include <QColor>
#include <QString>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class SpikeTimingBrowser;
class WindowControllerNS;

namespace qv {

class ExtractedCorrelationWindow;

// One browser row: indices into the window's correlations; -1 means none.
struct BrowserIDcore {
    int64_t groupIndex = -1;
    int64_t meanIndex = -1;
    int64_t corrIndex = -1;
    int64_t pairIndex = -1;
    int64_t pointIndex = 0;
    int64_t unitIndex = 0;
    bool useOwnMean = false;
};

// A row resolved into the objects it stands for.
struct ResolvedRow : BrowserIDcore {
    ExtractedCorrelationWindow* window = nullptr;
    CorrelationMulti* group = nullptr;
    CorrelationMean* mean = nullptr;
    Correlation* target = nullptr;
    bool several = false;
};

// Column identifiers of the browser.
// 2004, the count rate before bleach correction, is shown only while the window corrects for
// bleaching.
enum : uint32_t {
    kColumnColor = 2000,
    kColumnName = 2001,
    kColumnFit = 2002,
    kColumnCountRate = 2003,
    kColumnNaiveCountRate = 2004
};

class CorrelationBrowserT : public MyDataBrowser {
public:
    ExtractedCorrelationWindow* owner = nullptr;
    std::vector<BrowserIDcore> browserIDs;   // row n has item ID n + 1

    // Tags of the contextual menu.
    enum : int64_t {
        kMenuDeselectAll = 1,
        kMenuSelectAll = 2,
        kMenuCopyFitResults = 3,
        kMenuCopyGValues = 4,
        kMenuExportExcel = 5,
        kMenuNewViewer = 6,
        kMenuExportEventPeaks = 7,
        kMenuExportSpikeTiming = 8,
    };
    // The pasteboard type of dragged rows: the process, the window's key and one line of indices
    // per row (rows of another process, or of a window that is gone, are refused).
    static QString dragType();

    // 30030 and 30046 are enabled; 30031 puts the fit results on the pasteboard (256 when the
    // text gives nothing to write, 270 without text); 30047 selects every row.
    int64_t doCommand(messageT* msg) override;
    bool buildContextualMenu(bool testOnly, menuT* menu) override;
    bool menuCommand(int64_t tag) override;
    // Delete and Backspace: the selected curves, means and groups are removed.
    bool deleteSelectedItems() override;
    bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard) override;
    // Rows dragged from a browser of this program: copied onto the row (moved when they come
    // from this same window). The rows are rebuilt once the drag has ended.
    bool receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t childIndex) override;
    // A double click on the colour dot offers the colour panel; on a group row it switches the
    // group's mean on or off.
    void doubleClick(uint64_t itemID, uint32_t property);
    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    bool drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t itemState, rectT<double>* frame) override;
    void containerOpened(uint64_t itemID) override;
    void containerClosed(uint64_t itemID) override;
    void selectionChanged() override;
    bool canSelectAll(int64_t, int64_t) override { return true; }

    // Rebuilds every row: the own correlation's rows, then one row per group; groups and means
    // whose expanded flag is set are opened again. The naive count rate's column comes and goes
    // with the bleach correction.
    void reloadRows();
    // The selected rows, or every top-level row when none is selected.
    std::vector<uint64_t> chosenRows();
    // Clears every mark, then marks the object each row stands for; false when a row does not
    // resolve.
    bool markRows(const std::vector<uint64_t>& rows);
    void markRow(const ResolvedRow& r);
    // The fit results of the chosen rows as table rows; null without chosen rows.
    std::optional<AttributedString> fitResultsText();

private:
    uint64_t addRow(const BrowserIDcore& id, uint64_t parent);
    void addCorrelationRows(Correlation& c, BrowserIDcore base, uint64_t parent);
    // Opens a row that is in the tree, as its disclosure triangle does.
    void openRow(uint64_t itemID);
};

// The plot control: its contextual menu copies the plot, exports the chosen curves to Igor Pro
// and adds the window to the front layout.
class CorrelationPlot : public controlT {
public:
    enum : int64_t { kMenuCopy = 1, kMenuExportIgor = 2, kMenuAddToLayout = 3 };
    ExtractedCorrelationWindow* owner = nullptr;
    bool buildContextualMenu(bool testOnly, menuT* menu) override;
    bool menuCommand(int64_t tag) override;
};

// The plot view: draws the window's curves.
class CorrelationPlotView : public QWidget {
public:
    ExtractedCorrelationWindow* ui = nullptr;
    explicit CorrelationPlotView(QWidget* parent = nullptr);
    // What a drag of the plot carries: the window's image and its document's file.
    QList<DraggingItemNS> dragItems();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointF pressedAt_;
    bool pressed_ = false;
};

// What the event-peak export asks for; kept from one export to the next while the program runs.
struct EventPeakExportSettings {
    enum : int32_t { kPasteboard = 1, kCsvFile = 2, kR = 3 };
    bool useBins = true;
    double binWidth = 1.0;   // ms
    int32_t destination = kPasteboard;
};
EventPeakExportSettings& eventPeakExportSettings();

// One curve's event-peak export: the dialog as a sheet on `sheetOf`, then the table to the
// pasteboard, a comma-separated file (proposed as `proposedName`) or R. The source answers the
// largest count per bin for a bin width (ms) and the peak times for a bin width (0: no bins),
// as text or as counts and times.
struct EventPeakExportRequest {
    windowT* sheetOf = nullptr;
    int64_t pointIndex = 0;
    int64_t unitIndex = 0;
    QString proposedName;
    std::function<int64_t(double binWidthMs)> maxCountPerBin;
    std::function<void(double binWidthMs, QString* text, std::vector<int32_t>* counts, std::vector<double>* times)>
        peakTimes;
    // The source's times count frames (an image whose frames have no times): the bins and times
    // are frames, and the dialog says so.
    bool countsFrames = false;
};
void runEventPeakExport(const EventPeakExportRequest& request);

// The grip below the browser: pulled down, the window grows by as much at its bottom edge and
// the browser takes the whole growth (pulled up, both shrink). Idle steps wait while it is held.
class CorrelationBrowserTab : public QPushButton {
public:
    explicit CorrelationBrowserTab(QWidget* parent = nullptr);
    ~CorrelationBrowserTab() override;
    bool isPulling() const { return pulling_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void endPull();
    bool pulling_ = false;
    double lastY_ = 0;
};

class ExtractedCorrelationWindow : public windowT {
public:
    // Controls of the window, by tag: the browser, the plot, the G scale, and the fit panel.
    enum : int64_t {
        kTagBrowser = 1000,
        kTagPlot = 1001,
        kTagRxy = 1003,
        kTagRz = 1004,
        kTagFitFrom = 1006,
        kTagFitTo = 1007,
        kTagRadiusConvention = 1012,
        kTagComponents = 1013,
        kTagAnalysisLength = 1018,  // the correlated stretch of the record: its length (s)
        kTagAnalysisStart = 1019,   // and its start (s)
        kTagAnalysisStartLabel = 1050,   // the labels of the two
        kTagAnalysisLengthLabel = 1051,
        kTagTriplet = 1020,
        kTagResultText = 1023,
        kTagExportIgor = 1022,
        kTagFromReference = 1024,
        kTagReferenceD = 1025,
        kTagExtraComponent = 1026,
        kTagRecalculate = 1028,     // computes the curves again from the source
        kTagTransport = 1029,
        kTagYScale = 1030,
        kTagShowFitText = 1032,
        kTagNormalise = 1033,
        kTagFitGinf = 1040,
        kTagWeighted = 1041,
        kTagTauD1Fixed = 1043,
        kTagFccsValue1 = 1044,      // the cross-correlation settings: start of Gr/Gg
        kTagFccsModel = 1045,       // pop-up: no cross-talk, green-to-red cross-talk, plain FCS
        kTagFccsValue2 = 1046,      // start of Rr/Gg
        kTagKeepSettings = 1070,
        kTagFixTauDRatios = 1071,
        kTagTauD2Ratio = 1072,
        kTagTauD3Ratio = 1073,
        kTagFccsFlag2 = 1074,       // fit Rr/Gg (row 7 then holds its start values)
        kTagFccsFlag1 = 1075,       // fit Gr/Gg
        kTagFccsFlag3 = 1076,       // third amplitude fixed at zero
        kTagFccsOption = 1077,      // pop-up: the minimiser
        kTagFccsBox = 1994,         // the box of the cross-correlation settings
        kTagDendriteY = 1995,       // the dendrite model's Y, its length Dz and whether Y is fitted
        kTagDendriteDz = 1996,
        kTagFitDendriteY = 1997,
        kTagDefaultRanges = 1100,   // the seven rows of start values: label 1096 + 5r, low, high,
                                    // steps, and the fitted value at 1100 + 5r (r = 1 .. 7)
        kTagTripletLabel = 1200,    // the label of the triplet time, greyed with its field
        kTagTripletStart = 1201,
        kTagTripletFixed = 1202,
        kTagTripletResult = 1203,
        kTagFitStructure = 1990,    // the structure, geometry and concentration switches
        kTagGeometry = 1991,
        kTagConcentrations = 1992,
        kTagAttach = 1993,          // hangs the window below its data window
        kTagMode = 1300,            // the mode tabs: 1 off (the window shrinks to the tab strip),
                                    // 2 correlation, 3 spike timing
        kTagPageOff = 1301,
        kTagPageCorrelation = 1400,
        kTagPageSpike = 1500,
        kTagSpikeBrowser = 1501,
        kTagBrowserTab = 1502,      // the grip below the browser
        kTagSplit = 1503,           // the splitter between plot and browser
    };
    enum : int32_t { kModeOff = 1, kModeCorrelate = 2, kModeSpike = 3 };
    // The height of the mode tabs' strip, what stays of them while the correlation is off.
    static constexpr int kTabStripHeight = 28;

    std::unique_ptr<ExtractedCorrelation> doc;
    CorrelationBrowserT browser;
    CorrelationPlot plot;
    double tauMin = 0;   // ms, the lag range of the plot
    double tauMax = 0;
    double gMin = 0;
    // How long the last rebuild from a sliding field took, drawing included (ms).
    double lastRebuildMs = 0;
    // The content height the window had when last expanded.
    int fullHeight = 0;

    ~ExtractedCorrelationWindow() override;

    // ---- what a data source adds to the browser: curves read from a file add nothing ----
    // Probing: whether the source adds items to the browser's menu; else adds them to `menu`
    // and answers whether it did.
    virtual bool sourceMenuItems(bool /*probe*/, menuT* /*menu*/) { return false; }
    // One of those items chosen; false for a tag that is not the source's.
    virtual bool sourceMenuAction(int64_t /*tag*/) { return false; }
    // The browser's selection changed (before the panel and plot follow it).
    virtual void onSelectionChange() {}

    // ---- the spike-timing source: curves read from a file have none ----
    // The window's spike-timing data set, else null.
    virtual void* spikeTimingBrowser() { return spikeBrowser_.get(); }
    bool hasSpikeTimingBrowser() { return spikeTimingBrowser() != nullptr; }
    // The largest number of events in one bin of `binWidth` ms.
    virtual int64_t maxEventCountPerBin(int64_t /*unit*/, int64_t /*point*/, double /*binWidth*/) { return 0; }
    // The event peak times of one curve: as a table text (`text`), or as counts per bin and
    // times (`counts`, `times`); a bin width of 0 means no bins.
    virtual void eventPeakTimes(int64_t /*unit*/, int64_t /*point*/, double /*binWidth*/, QString* /*text*/,
                                std::vector<int32_t>* /*counts*/, std::vector<double>* /*times*/)
    {
    }
    // The spike trains of the window's source, as its spike-timing tab correlates them (an A/D
    // record: each detection set of its event detector that holds events). Times in seconds
    // from the record's start; `unit` is the curve (channel) whose events they are.
    struct SpikeTrain {
        QString name;
        std::vector<double> timesSec;
        int64_t unit = 0;
    };
    struct SpikeTrains {
        QString source;   // the record's data ID
        double durationSec = 0;
        std::vector<SpikeTrain> trains;
    };
    // Unset, or answering no trains: the spike-timing tab stays empty.
    std::function<SpikeTrains()> spikeTrainSource;
    // Whether the curves' lags and the spike times count frames (the curves of an image whose
    // frames have no times); unset: milliseconds. The copied and exported tables, the workbook's
    // lag axis and the event-peak export then say frames.
    std::function<bool()> countsFrames;
    bool lagsCountFrames() const { return countsFrames && countsFrames(); }
    // Once per window, when a fit of curves whose lags count frames is first shown: the Log says
    // why its diffusion times are in frames and no diffusion coefficient is given.
    void noteFitOfCountedFrames();
    // The spike-timing tab shows the source's trains: the settings panel and, in the view 1501,
    // a browser of one single unit per train and one pair unit per pair of trains, each row
    // drawing its correlogram. Made when the tab first shows trains, refilled each time.
    void showSpikeTrains();
    // The browser of the tab, once made (null before, and for windows without trains).
    SpikeTimingBrowser* spikeTrainBrowser() const { return spikeBrowser_.get(); }
    // The spike count of a curve in the spike-timing tab: the events of its trains.
    virtual int64_t spikeCount(int64_t unit, int64_t point);
    // The source's text for a curve in the spike-timing tab (its fit-result column); none here.
    virtual QString spikeText(int64_t /*unit*/, int64_t /*point*/) { return QString(); }
    // The data name a saved event table is proposed under.
    QString dataName() const;
    // The event-peak dialog for one browser row, then the export it asks for.
    void exportEventPeakTimes(uint64_t row);
    // The spike-timing data set to every window (the Igor side acts on it); nothing without one.
    void exportRawSpikeTiming();
    // Where a saved event table goes: the chosen path, or empty when cancelled. Tests replace it.
    using CsvSavePanel = std::function<QString(const QString& proposedName)>;
    static void setCsvSavePanel(CsvSavePanel panel);

    // Reads a correlation file and shows its window titled with the file's name. The read's
    // status on failure (no window then); the window on success through `out` when given.
    static statusT openFile(const fileT& file, ExtractedCorrelationWindow** out = nullptr);
    // Shows a document that holds its curves already; with a data window `parent`, the window
    // hangs below it (its attach box switches that).
    static ExtractedCorrelationWindow* showDocument(std::unique_ptr<ExtractedCorrelation> doc,
                                                    const QString& title, windowT* parent = nullptr);
    // Hangs the window below its data window (its top-left corner at the data window's
    // bottom-left) as its child, or frees it a little to the right and below where it was.
    void attachToParentWindow(bool attach);
    // The data window the window belongs to while that is open, else null.
    windowT* parentWindow() const;
    // Run when the close box closes the window (the data window then knows its panel is closed).
    std::function<void()> onClose;
    // The correlation windows that are open now.
    static std::vector<ExtractedCorrelationWindow*> openWindows();
    // The open window with this key (what a drag names its window by), else null.
    static ExtractedCorrelationWindow* windowWithKey(uint64_t key);
    uint64_t key() const { return key_; }

    // A row record resolved against this window's curves: 0, or 256 when an index does not fit.
    statusT resolveRecord(ResolvedRow* out, const BrowserIDcore& record);
    // A command to the window's own correlation and then to every group.
    void sendCommandToAll(int32_t code, void* arg);
    // Copies the marked objects of this window onto the target row of `target` (moves them when
    // `target` is this window).
    void dropMarkedItems(ExtractedCorrelationWindow* target, const ResolvedRow& row);
    // Removes what commands 11 and 12 flagged (curves, means, groups), keeping the names of the
    // curves that stay.
    void removeFlagged();
    // A new window holding copies of the chosen rows' curves (this window keeps them).
    ExtractedCorrelationWindow* createViewer();
    // Every chosen curve to Igor Pro: rows of means and groups send each curve of their mean.
    statusT exportOverlayToIgor();

    // 0 (also for row 0, which resolves to nothing), or 256 when an index does not fit.
    statusT resolveBrowserID(ResolvedRow* out, uint64_t row);
    // The unit a row stands for (or null); with a list, every unit the row covers.
    corr::FcsUnit* rowUnits(uint64_t row, std::vector<corr::FcsUnit*>* list);
    QString rowName(const ResolvedRow& r);

    // The plot's lag range and G scale from the chosen curves, then a redraw.
    void recalcSelected();
    // The panel's settings go to every curve (each is fitted again when next shown), then the
    // panel, the plot's range and the plot are brought up to date.
    void rebuildCorrelationPlots();
    // The means that are out of date are made again and the plot redrawn; the curves keep their
    // settings and results (what a window shows as it opens).
    void refreshPlots();
    // The curves computed again from their source with the window's settings and analysed
    // stretch (doc's time0 and time1); curves read from a file have no source: nothing.
    virtual void recalcCorrelation() {}
    // The least first fit lag the panel slides to (ms): 0.001 for curves read from a file, pasted
    // or imported; a window whose curves come from a source goes down to their shortest lag.
    virtual double lagMin() { return 0.001; }

    // ---- the fit panel (CorrelationPanel.cpp) ----
    static QWidget* buildPanel(WindowControllerNS* owner);
    // The settings of the own correlation's first curve, else the program's settings record.
    CorrelationParam* currentSettings();
    int componentCount();
    void setComponentCount(int n);
    void fillParameterRanges(const CorrelationParam& rec);
    // The panel from the first curve's settings, or from the program's record when there is no
    // curve or the last settings are to be kept.
    void fillPanel();
    // The panel into `rec` (null: currentSettings()) and into the program's record.
    void readPanelSettings(CorrelationParam* rec);
    void fitControlChanged();
    // A sliding field's step: the rebuild, drawn at once while rebuilds stay below a second.
    void timedRebuild();
    bool isCorrelationOn();
    bool isSpikeModeOn();
    // The browser's columns titled for spike timing or for correlations.
    void setSpikeMode(bool spike);
    // The mode tabs changed: rows, panel and column titles follow.
    void modeChanged();
    bool action(int64_t tag) override;
    // Enables the rows of the fit model the panel sets up and shows the first selected curve's
    // results (fitting it first when it asks for a fit).
    void refreshPanel();
    void drawCorrelationPlot(QPainter& painter, const QRectF& bounds);
    CorrelationPlotView* plotView() const;

    // Save (30006) writes back to the file when it has one, else asks like Save As (30008);
    // 30005 and 30007 enable them; 31011 hands out the file's URL.
    // 30018 copies the first chosen curve's name and lag/G table as text; 30025 exports every
    // chosen curve's table with a chart to a spreadsheet (opened afterwards; its path in `path`).
    // In the spike-timing tab, Copy (30030 and 30031) is its browser's: the rows of the trains.
    int64_t doCommand(messageT* msg) override;
    int64_t copyGValues();
    // 30020: every chosen curve to Igor Pro, each in its graph with its fit and results.
    int64_t exportToIgor();
    int64_t exportGValuesToExcel(QString* path = nullptr);
    // The chosen rows that stand for one curve, with their names.
    std::vector<std::pair<QString, corr::FcsUnit*>> rowsWithUnits();
    void requestClose() override;
    // At quit the window goes, telling its data window nothing (that goes too).
    void closeAtQuit() override;
    bool hasOwnClose() override { return true; }

    // The save panel of Save As: the chosen path, or empty when cancelled. Tests replace it.
    using SavePanel = std::function<QString(const QString& proposedName)>;
    static void setSavePanel(SavePanel panel);

protected:
    ExtractedCorrelationWindow();
    // The shortest lag of the window's curves (ms); `none` when they have no lags.
    double shortestCurveLag(double none);
    // Curves that arrive after the panel was filled with no range (a record's, computed once its
    // window is up): the fit range fields take their lags, unless a range was typed or slid there
    // since.
    void showCurvesLagRange();
    // Fills the fit range fields with the window's own range (`from` and `to` in ms): the panel
    // keeps it as the window's, so it goes to the program's record only once the user changes it.
    void fillFitRange(double from, double to);
    // Fills a new window with its document and shows it (see showDocument).
    static ExtractedCorrelationWindow* present(ExtractedCorrelationWindow* w, std::unique_ptr<ExtractedCorrelation> doc,
                                               const QString& title, windowT* parent);

private:
    uint64_t key_ = 0;
    windowT* parent_ = nullptr;   // not owned; checked against the open windows before use
    bool filling_ = false;   // the panel is being filled: its controls' actions are not the user's
    // The fit range as the panel was filled with it (the curves' own lags): while the fields still
    // show it, the range is the window's and not the user's.
    QString filledFitFrom_, filledFitTo_;
    bool countedFramesNoted_ = false;   // noteFitOfCountedFrames wrote its line
    // The receiver of the panel's signals, whose handlers call into this object: it goes first
    // when this object goes, since the panel's widgets outlive it until their closed window is
    // deleted (a focused field still reports its edit when another window takes the focus).
    std::unique_ptr<QObject> controlSignals_;
    // Gives the sliding fields of the panel their stepping rules and the timed rebuild.
    void setUpSlideFields();
    // The analysed stretch's field `tag` into doc's time0 or time1 (0 or above): whether it
    // changed.
    bool analysisStretchChanged(int64_t tag);
    statusT save(bool askForPlace);
    void drawUnit(QPainter& p, corr::FcsUnit& u, const QRectF& plot);
    // One curve over the unit's lags, with its deviation band when given.
    void drawCurve(QPainter& p, const corr::FcsUnit& u, const std::vector<double>& values, const QColor& color,
                   const QRectF& plot, const std::vector<double>* sd);
    // The spike-timing tab's browser and its settings panel (see showSpikeTrains).
    std::unique_ptr<SpikeTimingBrowser> spikeBrowser_;
    SpikeTrains shownTrains_;
    void buildSpikePage();
};

} // namespace qv
