#pragma once
// AdDialog: the A/D record window. The window object *is* the record: it derives from the A/D
// record (AdConv, a virtual base shared by the whole family) and from the dialog class of the
// window layer. It can exist without a window (record copies held by the overlay window and
// the record browser, the temporary readers of the segment list); the window is opened by
// openSidePanels, from the layout "AdBrowser".
//
// The family: AdDialogOffline (a window on a recorded data file) and DovekAd (the lab-format
// ".elc" window), AdDialogPlus with AdDialogMean and AdDialogMultiSweep (the shared average and
// overlay windows), and AdMeta (the record browser of a packet file).
//
// Command records it answers itself: 30060 (the argument, a cstring*, receives the summary
// text), 30004 and 30054 (the header is saved back), and for AdDialogOffline 30055/30056
// (duplicate). Main thread only, except where a member says otherwise.

#include "ephys/data/AdConv.h"
#include "ephys/data/AdPeak.h"
#include "ephys/data/AdPeakPlot.h"
#include "ephys/data/ElOpDataBrowser.h"
#include "ephys/data/PacketLocation.h"
#include "core/openSources.h"
#include "ui/dialogT.h"
#include "ui/wincNS.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QPainter;
class QWidget;
class PacketLocation;
class AdDialogCorrelation;
class EventDetect;
class EventEnsembleExp;
struct EventDetectRec;
class AdFFTWindowController;
class AdFrequencyChart;
class AdPeakPlotWindowT;
struct AdSummaryRecord;

class AdDialog : public AdPeak, public dialogT {
public:
    // The one floating peak panel of the program. It shows the selected measure of the A/D
    // window that last brought it in step (updatePeakDialog) and hands every control action,
    // by tag, to that window (peakDialogAction). Reached through AdDialog::peakDialog().
    class PeakDialog : public dialogT {
    public:
        AdDialog* shownAd = nullptr;   // not owned; cleared when that window goes away

        PeakDialog();
        ~PeakDialog() override;
        void awake() override;
        // The close button switches the shown window's peak display off, which hides the panel.
        void requestClose() override;
        bool hasOwnClose() override { return true; }
        int64_t doCommand(messageT* msg) override;
        // Hands the tag to the shown window; false when no window is shown.
        bool action(int64_t tag) override;
        // Rewrites the plot range fields (38-41) from the shown window's selected measure.
        void refreshPlotRange();
        // Moves the panel to the frame kept in the A/D settings and keeps it on screen.
        void moveToStoredFrame();
    };
    // The frame the A/D settings record keeps for the panel: where it stands now when it was
    // made, else the stored one.
    static rectT<double> peakDialogFrameToStore();
    static PeakDialog& peakDialog();
    // The panel when it was made, else null (never makes it: record copies on worker threads).
    static PeakDialog* peakDialogIfMade();
    static constexpr const char* kPeakNibName = "DialogPeak";
    static constexpr const char* kPeakHelpAnchor = "electrophysiology.html#peakDetect";
    // Tags of the peak panel's controls.
    enum PeakTag : int64_t {
        kPeakSelect = 1,
        kPeakChannel = 3,
        kPeakFitText = 4,
        kPeakMode = 5,
        kPeakFitType = 6,
        kPeakBaseLabel = 7,
        kPeakSearchLabel = 8,
        kPeakFromCaption = 9,
        kPeakWidthCaption = 10,
        kPeakBaseFrom = 11,
        kPeakBaseWidth = 12,
        kPeakSearchFrom = 13,
        kPeakSearchWidth = 14,
        kPeakAuto = 15,
        kPeakManual = 16,
        kPeakSmooth = 23,
        kPeakPreCaption = 25,
        kPeakPre = 26,
        kPeakPostCaption = 27,
        kPeakPost = 28,
        kPeakBaseValue = 29,
        kPeakValue = 30,
        kPeakUnit = 31,
        kPeakSearchFromDisplay = 32,
        kPeakBaseFromDisplay = 33,
        kPeakIgnore = 35,
        kPeakPlotClear = 17,
        kPeakReplot = 18,
        kPeakPlotSwitch = 34,
        kPeakPlotPeakCaption = 36,
        kPeakPlotBaseCaption = 37,
        kPeakPlotPeakMin = 38,
        kPeakPlotPeakMax = 39,
        kPeakPlotBaseMin = 40,
        kPeakPlotBaseMax = 41,
        kPeakKineticsBox = 43,
        kPeakKineticsFrom = 44,
        kPeakKineticsToCaption = 45,
        kPeakKineticsLog = 46,
        kPeakKineticsTo = 47,
        kPeakKineticsCaption = 48,
        kPeakThresholdCaption = 100,
        kPeakThreshold = 101,
    };
    static constexpr const char* kReplotNibName = "DialogPeakReplot";
    static constexpr const char* kReplotHelpAnchor = "electrophysiology.html#peakPlot";
    // The window's peak check box.
    static constexpr int64_t kTagPeakSwitch = 48;

    // The packet-browser holder of a window: what the window shows beside its sweep.
    class VirtualBrowser {
    public:
        explicit VirtualBrowser(AdDialog* owner) : owner_(owner) {}
        virtual ~VirtualBrowser();
        // Rebuilds the list; 0, or a status.
        virtual int64_t rebuild();
        // The owner shows what the list selects.
        virtual void show();
        AdDialog* owner() const { return owner_; }

    protected:
        AdDialog* owner_;
    };
    // The plain window's holder: the packet browser of the window's data file. The list stays
    // empty until a host binds it (rebuild); choosing a row shows that packet in the window.
    class DrawerBrowser : public VirtualBrowser {
    public:
        class BrowserT : public ElOpDataBrowser {
        public:
            explicit BrowserT(AdDialog* o) : owner(o) {}
            AdDialog* owner;            // not owned
            int64_t selectedRow = 0;    // the row shown as selected; 0 for none
            // The row-selection handler (row id = segment-list index + 1): another packet than
            // the one shown is read into the window, its header marked for writing back, and
            // every window hears 31015 (not while the program quits).
            void itemSelected(int64_t id);
        };
        explicit DrawerBrowser(AdDialog* owner) : VirtualBrowser(owner), browser(owner) {}
        // Binds the browser to the owner's record (its rows are the record's packets).
        int64_t rebuild() override;
        // Selects the row of the packet the window shows.
        void show() override;
        BrowserT browser;
    };

    static constexpr const char* kNibName = "AdBrowser";
    static constexpr const char* kHelpAnchor = "electrophysiology.html#adBrowser";
    // Tags of the window's controls.
    enum Tag : int64_t {
        kTagSweep = 1,               // the sweep slider (a stepper box here)
        kTagOverlayNumber = 1,       // the same control in the record browser: the overlay number
        kTagDate = 2,
        kTagShown1 = 3,
        kTagShown2 = 4,
        kTagUpper1 = 6,
        kTagLower1 = 7,
        kTagUpper2 = 8,
        kTagLower2 = 9,
        kTagGrid = 10,
        kTagTimeUnit = 11,
        kTagStart = 12,
        kTagStop = 13,
        kTagUnit1 = 14,
        kTagUnit2 = 15,
        kTagMultiSweep = 16,
        kTagDataMax1 = 17,
        kTagDataMax2 = 18,
        kTagDataMin1 = 19,
        kTagDataMin2 = 20,
        kTagGain1 = 21,
        kTagOffset1 = 22,
        kTagGain2 = 23,
        kTagOffset2 = 24,
        kTagFullRange1 = 25,
        kTagFullRange2 = 26,
        kTagScroller = 31,
        kTagUpperField1 = 34,
        kTagLowerField1 = 36,
        kTagUpperField2 = 38,
        kTagLowerField2 = 40,
        kTagScaleMode1 = 41,
        kTagScaleMode2 = 42,
        kTagCopyToLayout = 43,
        kTagAverage = 44,
        kTagAverageCount = 45,
        kTagLayoutPageCount = 46,
        kTagMultiSweepCount = 47,
        kTagComment = 49,
        kTagShowAll = 50,
        kTagLegend = 50,             // the on-line window's line of the same place
        kTagGainPerDiv1 = 51,
        kTagGainPerDiv2 = 52,
        kTagAverageToMulti = 53,
        kTagBaseline1 = 56,
        kTagChannel1 = 57,
        kTagChannel2 = 58,
        kTagFit = 59,
        kTagPrintDiv = 60,
        kTagTimeField1 = 61,
        kTagTimeField2 = 62,
        kTagDuration = 63,
        kTagBaseline2 = 64,
        kTagTimePerDiv = 65,
        kTagFilterSummary = 70,
        kTagGainStep1 = 401,
        kTagGainStep2 = 402,
        kTagOffsetStep1 = 403,
        kTagOffsetStep2 = 404,
        kTagFilter1 = 1010,
        kTagFilter2 = 1011,
        kTagReadout1 = 3001,
        kTagReadout2 = 3002,
        kTagReadoutTime = 3003,
    };
    // Scroller positions are time in these steps per second (integer scroll bars).
    static constexpr double kScrollerStepsPerSecond = 10000.0;

    // Moves and widens the search or baseline window of the selected measure, or sets the level
    // of a manual measure, with the mouse on the sweep view. The mappings between samples,
    // counts and view points are taken at the press and kept for the whole drag.
    class PeakDragTracker {
    public:
        explicit PeakDragTracker(AdDialog* owner) : owner_(owner) {}
        // side -1 hit-tests the press (a manual measure: within 3 points of its peak level, then
        // of its base level; otherwise inside the search window, then the baseline window);
        // 0 takes the peak side, 1 the base side. `press` and `bounds` are in the sweep view's
        // coordinates (y down). True when a drag starts.
        bool mouseDown(int side, QPointF press, QRectF bounds);
        // Horizontal motion moves the window (whole samples), vertical motion changes its width
        // (up widens); a manual measure's level follows the mouse.
        void mouseDragged(QPointF mouse);
        void mouseUp() { tracking = false; }
        // The guide lines through the press while a level is dragged.
        void drawCursorLines(class QPainter& p, QRectF bounds) const;

        bool tracking = false;
        QPointF pressPoint;
        bool peakSide = true;
        int32_t measureIndex = 0;
        double startPixel = 0;
        double levelPixel = 0;
        double widthAtPress = 0;
        int64_t firstSample = 0, sampleCount = 0;
        double viewX = 0, viewWidth = 0;
        int32_t lowCount = 0, countRange = 0;
        double viewY = 0, viewHeight = 0;

        // The mappings (valid after mouseDown).
        double xOfSample(double i) const;
        double yOfCount(double v) const;

    private:
        AdDialog* owner_;
    };

    // ---- members (defaults of a new window) -----------------------------------------------
    bool correlationShown = false;
    int32_t panelChannel[2] = {0, 1};
    int32_t sweepCount = -1;            // -1: not yet known
    double storedSize[2] = {0, 0};      // sweep view width and height from the header
    double storedOrigin[2] = {0, 0};    // window position from the header
    uint32_t averageCount = 5;
    uint32_t layoutPageCount = 1;
    uint32_t multiSweepCount = 5;
    bool isGrid = true;                 // preference "DialogSettingsAD_isGridDefault"
    bool msecFlag = false;
    bool isPeak = false;                // preference "DialogSettingsAD_isPeakDefault"
    int32_t selectedPeak = 0;
    AdPeakSet savedPeakSet{};           // the measures' settings as the last read left them
    bool savedPeakSetTaken = false;     // a read has left savedPeakSet (a window recording on line has none)
    VirtualBrowser* drawer = nullptr;   // owned
    PeakDragTracker peakDrag{this};
    QImage sweepImage;                  // the traces as last rendered for the sweep view
    // The window's event detector and correlation analysis, when made (the sweep view draws
    // the detector's overlay and the analysis's fit curves). A record copy gets a detector of
    // its own with the source's settings (no detected events); the analysis is not carried.
    std::unique_ptr<EventDetect> eventDetect;
    // The window's detector, made on first use: it reads the window's sweep (AdEventDetect).
    EventDetect& ensureEventDetect();
    std::unique_ptr<AdDialogCorrelation> correlation;
    // The peak plot of the measured sweeps; its `enabled` flag is the panel's plot switch. Not
    // carried by record copies (a copy starts with an empty plot of its own).
    AdPeakPlot peakPlot{this};
    // Tells the peak panel (31023) when the plot's default ranges change.
    void connectPeakPlot();
    // The spectrum window and the time-frequency charts of this window, when made. Owned: they
    // go with the window, and each clears its entry here when its own window closes first.
    AdFFTWindowController* fftWindow = nullptr;
    QList<AdFrequencyChart*> frequencyCharts;

    AdDialog();
    // A record copy without a window: the source's header, file, packet position and samples.
    AdDialog(const AdDialog& src);
    // The grid and peak choices a record copy starts with. While one lives, copies made on its
    // thread take them instead of looking up the two preferences each (a scan copies one record
    // per packet): made on the main thread it holds the preferences as they are now, elsewhere
    // the source record's choices, as a copy there would take them anyway.
    class CopyDefaults {
    public:
        explicit CopyDefaults(const AdDialog& source);
        ~CopyDefaults();
        CopyDefaults(const CopyDefaults&) = delete;
        CopyDefaults& operator=(const CopyDefaults&) = delete;
        bool isGrid;
        bool isPeak;
        bool fromSource;   // off the main thread: each copy takes its own source's choices
    private:
        const CopyDefaults* outer_;
    };
    AdDialog& operator=(const AdDialog&) = delete;
    ~AdDialog() override;

    // The number of A/D window objects alive (leak checks of the owning lists).
    static int64_t liveCount();

    // Copies the record of `src` into `dst` (header, file, packet position, samples); 0 or the
    // status of the header read or the sizing.
    static statusT copyRecord(AdDialog& src, AdDialog& dst);

    // The record's header (as the peak layer writes it) into `header`, and, when the window has
    // an event detector, its settings into `events` in native byte order; without a detector
    // `events` is left as it is.
    void putHeaderWithEvents(ElOpHeader* header, EventDetectRec* events);
    // Reads a header; when that succeeds and `events` is given, the window's event detector
    // (made when missing) takes its settings from it (native byte order). The header's status.
    statusT getHeaderWithEvents(const ElOpHeader* header, const EventDetectRec* events);

    // The teardown every destructor of the family runs first: the drawer, then the window.
    void destructBody();

    // ---- window ---------------------------------------------------------------------------
    // Opens the window when it is not open yet and sets up its controls; 0, or the status of
    // a failed opening.
    virtual int64_t openSidePanels();
    // Shows the window; one whose correlation panel is marked shown (correlationShown, as
    // stored with its record) opens the panel beside it again when it may (mayShowCorrelation).
    void show() override;
    // Whether showing the window may open its correlation panel: true here.
    virtual bool mayShowCorrelation() { return true; }
    void hide() override;
    QWidget* mainView() override;
    int64_t doCommand(messageT* msg) override;
    bool action(int64_t tag) override;
    // Composes the legend and control texts; with `rerender` the traces are drawn anew.
    virtual void updateLegend(bool rerender);
    // The traces of the sweep image into r: every shown channel in its colour. A window whose
    // record holds more than its channels' samples draws those too.
    virtual void drawTraces(QPainter& painter, const QRectF& r);
    // One channel's trace into r as the screen, the printed frames and the layout copies draw it.
    virtual void drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour,
                                  double lineWidth, bool yDown = true);
    // Is the window open and the record holding data.
    bool isShowingData();
    // Formats into at most 2,000 bytes, keeps 127 as the comment and shows it (tag 49).
    void setStatusText(const QString& text);
    // The window's title (the window must be open).
    void setWindowTitle(const QString& title);
    // Closes the window keeping where it stood: while it is open, the frame's origin becomes the
    // stored origin and the size of the controller's viewForInitialSize the stored size, so the
    // record (its header, the next openSidePanels) keeps them. Used where another window takes
    // the A/D window's place.
    void closeKeepingGeometry();
    // The frame origin and the viewForInitialSize size of the open window, origin moved by a
    // negative size; (0, 0) sizes without such a view. False when the window is not open.
    bool currentGeometry(double origin[2], double size[2]);

    // ---- record ---------------------------------------------------------------------------
    // The summary text of the record (items of the A/D settings).
    virtual QString headerText();
    // The peak log of the shown sweep: a value row, after a title row with `withHeader`; each
    // row ends with a line feed. The summary text ends with it.
    virtual QString peakLogText(bool withHeader);
    // updateLegend on the main thread: directly there, else waiting for the main queue.
    void updateLegendOnMain(bool rerender);
    QString infoText() const override;
    // Releases the samples (saving a changed header back first) and the detected events.
    virtual statusT clearWindowData();
    statusT releaseData() override;
    void setFile(const fileT& f) override;
    // A/D windows keep their parameter files in a "<data file>.qvprm" folder, not beside
    // the data file.
    bool usesParamFolder() const override { return true; }
    statusT saveToFile(int whence) override;
    // Save As (30008): the header is saved back, then the save panel of data records asks for
    // a file. An existing file gets packets of this record's file appended (the user picks
    // them); a new one is created ('qvRn', 'qvAd'), becomes the record's file and the record is
    // saved into it. 257 on Cancel; on a failed save the new file is removed and the record
    // keeps its file.
    statusT saveAsCommand();
    statusT saveBackHeader(bool inDestructor) override;
    // The comment field's text as the record keeps it: its UTF-8 bytes, at most 127, cut before
    // a character that would not fit whole (half a character read back as a replacement mark).
    QByteArray commentFieldBytes();
    statusT setDisplayRange(double start, double stop) override;
    // A new offset shows the traces elsewhere: they are rendered again.
    void channelOffsetChanged(int channel) override;
    void toAdConvHeader(AdConvHeader* h) override;
    statusT fromAdConvHeader(const AdConvHeader* h) override;
    statusT makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header) override;
    // Reads a sweep (whence: 0 first, 1 relative, 2 last; step; flag) and shows it, opening
    // the window when needed.
    statusT readSweep(int64_t whence, int step, int flag) override;
    virtual statusT readSweepKeepingSettings(int64_t whence, int step, int flag);

    // The fields the summary text is made of.
    AdSummaryRecord summaryRecord();

    // ---- display controls ------------------------------------------------------------------
    // The channel of panel 0 or 1, or -1 when the panel shows none (an index not below the
    // channel count).
    int panelChannelIndex(int panel) const;
    // The sweep control (tag 1): its value, and its range and value set without an action.
    int64_t sweepControlValue();
    void setSweepControl(int64_t minimum, int64_t maximum, int64_t value);
    // The text of one control by tag (dates, limits, units, extremes, gain per division, the
    // time texts); tags of a panel without a shown channel are left alone.
    void setControlText(int64_t tag);
    // The time texts, the show-all button and the time-per-division field.
    void updateRangeTexts();
    // The time scroller (tag 31): shown when the record is longer than the displayed span, its
    // thumb at the display start.
    void updateTimeScroller();
    // One or four 1-2-5 steps of the channel's gain (codes 20-23) or the gain of a slider
    // percentage (129); the centre of the display stays. 0 for no channel, else 1.
    int gainOperation(int channel, int code, double percent);
    // One or five divisions down or up (codes 20-23), or the offset `value` (129). 0 for no
    // channel, else 1.
    int offsetOperation(int channel, int code, int64_t value);
    // The dialog of the displayed range (from, to, width): 0 after OK (the range is set), 257
    // after Cancel.
    int64_t runTimeRangeDialog();
    // Asks for the channel's value per division ("Gain / div ?"): 0 after OK (the gain is
    // set), 257 after Cancel; 0 and nothing asked for a channel that does not exist.
    int64_t runGainDialog(int channel);
    // The filter dialog on the channel's digital filter, each change shown at once on the sweep;
    // OK keeps the edited filter, Cancel the channel's own. The dialog's answer (0, 257, or 256
    // for a channel the record lacks or while another filter dialog is open).
    int64_t editChannelFilter(int channel);
    // A display setting changed: the header is to be saved back and the other windows hear of
    // it (31014).
    void displayChanged();
    // Moves to sweep n of the file (the sweep control); a failed move shows the last or first
    // sweep, or stays, without a message.
    void goToSweep(int64_t n);
    // The time and channel values under the mouse in the readout fields, and the cursor.
    bool updateCursorReadout();
    bool mouseMoved(const EventNS& event) override;
    // Over a vertical display panel the wheel moves that channel's offset.
    bool scrollWheel(const vec2<double>* location, uint64_t modifierFlags, int16_t axis, int32_t delta) override;
    // The context menu: "Copy", "append to Layout", "export to Igor...", then the window
    // layer's export items.
    bool addExportItems(bool testOnly, menuT* menu) override;
    void valueChanged(QWidget* sender) override;

    // ---- peak panel -----------------------------------------------------------------------
    // Brings the peak panel in step with this window: hides it while isPeak is off or this
    // window is not visible, else makes this the shown window and sets every control from the
    // selected measure. The second argument is not used.
    virtual void updatePeakDialog(bool redrawSweep, int64_t unused = 0);
    // Writes the base value, the measured value and its unit for the selected measure.
    virtual void showPeakValue(int64_t unused = 0);
    // Takes the value of the panel's control `tag` into the selected measure (or the window)
    // and evaluates the measure again. 0, or the status of a failing step.
    virtual int64_t peakDialogAction(int64_t tag);
    void peaksUpdated() override;
    bool activate(bool becameMain) override;
    // A record's window is a document: the Window menu lists it under its title.
    bool isAppearInWindowMenu(QString*, bool*, bool*) override { return true; }
    // Marks the traces for rendering again (with `rerender`) and redraws the sweep view.
    void redrawSweepView(bool rerender);
    // The frame a printed sweep is laid out in: the shared print object places the next frame
    // on its sheet and this is its rectangle. It is also the window's content bounds.
    rectT<double> printFrame();
    rectT<double> contentBounds() override { return printFrame(); }
    // The window's picture is its sweep view, whatever view is asked for; empty without one.
    ImageNS makeImage(QWidget* view) override;
    // Mode 10: counts the events over the measure's search window with a detector of its own
    // (set 0 on the measure's channel, the threshold of the panel's field 101). 256 for a channel
    // the record does not have, else the detection's status; the event positions are rebuilt.
    statusT countEvents(Peak& p) override;
    // Opens the peak plot's window when it is not open (shown or hidden); 0, or 256 when it
    // could not be made.
    int64_t openPeakPlot(bool show);
    bool isPeakPlotVisible() const;
    // The kinetics of a measure (the selected one for a negative index) as one tab-separated row,
    // or its title row; compact leaves out the data ID, amplitude and base. Empty for a measure
    // that is not valid.
    QString kineticsText(bool withHeader, int index, bool compact);
    // The selected measure, or null.
    Peak* selectedMeasure() const { return peak(selectedPeak); }
    // The fit equation text of a mode-5 measure as the panel shows it.
    static QString fitEquationText(const Peak& p);
    // The unit caption of a measure's value.
    QString peakUnitText(const Peak& p) const;

    // The five option check boxes (301-305) show the A/D settings.
    void showOptionSwitches();
    // The program's peak-settings clipboard (copy of an A/D window); zero until the first copy.
    static AdPeakSet& peakSetClipboard();

    // The window's own pasteboard item, of the type pasteboardType(): this process's id and the
    // window's key, never its address, so a drop is resolved only inside the program that made
    // it and only while the window lives.
    static QString pasteboardType();
    QByteArray pasteboardReference() const;
    // The window a reference names; null for another process, a window that went away, or data
    // that is no reference. Any thread; the caller uses the window on the main thread.
    static AdDialog* fromPasteboardReference(const QByteArray& data);
    // Whether the window still exists (windows that remember another, as the shared average and
    // overlay windows remember their last source, ask before they touch it).
    static bool exists(const AdDialog* window);

    // ---- File menu commands (AdDialogCommands.cpp) ---------------------------------------
    // What a file panel asks.
    struct FilePanelRequest {
        bool save = true;                 // a save panel, else an open panel
        QString title, message, suggestedName;
        QString directory;                // the folder shown first; empty: the panel's choice
        QString fileType;                 // the one extension allowed; empty: any
        QWidget* accessory = nullptr;     // shown in the panel; stays the caller's
    };
    // Runs a file panel modally: the chosen path, or empty after Cancel. Tests replace it.
    using FilePanel = std::function<QString(QWidget* parent, const FilePanelRequest& request)>;
    static void setFilePanel(FilePanel panel);
    static QString runFilePanel(QWidget* parent, const FilePanelRequest& request);
    // The import and export items of the File menu (30011-30016, 30020), printing (30010), the visible
    // controllers (30068), the one-page layout copy (30069) and the followers of the shown
    // sweep (31015). *handled is false for every other code, and for 31015, which goes on to
    // the window layer too.
    int64_t fileMenuCommand(messageT* msg, bool* handled);
    // The window's detector holds detected events.
    bool hasDetectedEvents() const;
    // Makes the event detector's baseline again from the sweep (a baseline-only run) when its
    // overlay (its lines, or the triangles standing on the baseline at each peak) would be drawn
    // against an empty buffer, as after its events were read from a file. The events and the
    // detector's flags stay as they were. True when it was rebuilt.
    bool rebuildEventBaselineIfEmpty();
    // "Detected Events (binary)": the file is read into the detector (made when missing), or
    // the detector's events are written. 257 after Cancel.
    statusT importDetectedEvents();
    // The window's recording and detected events as an event-ensemble experiment (its comment
    // marks as the period bounds); null without a detector.
    std::shared_ptr<EventEnsembleExp> eventEnsembleExp();
    statusT exportDetectedEvents();
    // "Detected Events (text)": the table of each detection set in a text file of its own
    // ("<name>.<set>.txt"), the name chosen in a save panel. 257 after Cancel, 1 for a file that
    // could not be written.
    statusT exportDetectedEventsText();
    // The table of one detection set as every export of the window's events writes it: the
    // column titles (times in seconds), then one line per event; the titles alone for a set
    // without events, and nothing without a detector.
    QString detectedEventsTable(int set);
    // The text export of the sweeps, its options in the save panel's accessory (30016).
    statusT exportAsText();
    // The Igor Pro export dialog (30020).
    statusT exportToIgor();

    // ---- stored parameters (AdDialogParams.cpp) --------------------------------------------
    // Beside the event marks, the parameter file holds the correlation settings and scanning
    // fields (6000) while the correlation is on, the detected events (6001) while the detector
    // holds events, and the digital filters of channels 3 to 8 (6002) while one of them
    // filters; the filters of channels 1 and 2 travel in the header. A damaged correlation entry
    // gives its status and changes nothing.
    bool hasExternalParams() const override;
    statusT saveExternalPrefFile(fileT* f) override;
    statusT applyExternalParam(ExternalPrefFile::Param* p, bool all) override;
    const char* externalParamName(int tag) const override;
    // The live correlation window of the window's recording ("time correlation" of the A/D
    // Option menu): only the on-line window has one; it opens and closes it.
    virtual bool offersLiveCorrelation() const { return false; }
    virtual bool liveCorrelationOpen() const { return false; }
    virtual void setLiveCorrelationOpen(bool) {}
    // Opens the correlation panel beside the window: when the window is open the scanning
    // preferences are read into the analysis and its panel is opened and shown; the window
    // notes that its correlation is shown in any case.
    void openCorrelationBeside();
    // A packet without a parameter file shows no detected events and no filter on channels 3 to 8
    // from the packet read before it.
    void clearExternalParams() override;

protected:
    // The packet shown, as handed to the window layer (31010); refreshed at each request.
    PacketLocation shownPacket_;
    // The window layer's controller of this window, when open.
    class AdDialogNS* adController() const;
    // The peak plot's window when made: kept by peakPlot (and so closed with this object), so
    // the panel only asks for it and never deletes it.
    AdPeakPlotWindowT* peakPlotWindow() const;
    // Replot (panel control 18): the plot rebuilt from the sweeps of the file. 0 or the status of
    // the first failing step.
    int64_t replotPeaks();
    // 30060: the summary text into the cstring; then the class's own follow-up.
    virtual int64_t logCommand(messageT* msg);

private:
    uint64_t registryKey_ = 0;   // the key of pasteboardReference, given at construction
    int64_t sweepControlShown_ = INT64_MIN;   // what setSweepControl last showed
    void enterRegistry();
    void leaveRegistry();
    // The record file shown is the file this window was read from: no export replaces it.
    OpenSourceT openSource_{[this] {
        fileT data(datafile);
        data.setupURL();
        return QStringList{data.url.toLocalFile()};
    }};
};

// The window controller of A/D windows: it knows the sweep view.
class AdDialogNS : public dialogNS {
    Q_OBJECT
public:
    AdDialogNS();
    // Stops a playback still running.
    ~AdDialogNS() override;
    QWidget* mainView() override;
    // The view whose size the record stores as the window's size and gives back when the
    // window opens again: the content view here; the record browser's sweep pane there.
    virtual QWidget* viewForInitialSize();
    // The sound toggle ("playSound:"): on, the displayed part of the panel channels plays (the
    // toggle goes back off when there is nothing to play, and when playback ends); off stops.
    QPointer<class QAbstractButton> playSound;
    void playSoundAction(QObject* sender);
    void playAudioFinished();
    class PlayAudio* player() const { return playAudio_.get(); }
    // The audio output of new players (tests give one that keeps what it is given); null
    // restores the platform's output.
    using AudioSinkFactory = std::function<std::unique_ptr<class AdAudioSink>()>;
    static void setAudioSinkFactory(AudioSinkFactory factory);
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    QPointer<QWidget> mainSweep;
    // The vertical display panels beside the sweep view and the boxes of the panels' controls.
    QPointer<class ADVertDispControl> dispCntl1, dispCntl2;
    QPointer<QWidget> box1, box2;
    // The sweep slider beside the sweep control (tag 1) and the stepper that moves it: the
    // slider follows the control's range and value, and where it is released (or stepped to)
    // becomes the control's value, which moves the window.
    QPointer<class StepSliderNS> sweepSlider;
    void takeSweepFromSlider();
    // The A/D window of this controller, or null.
    AdDialog* ad() const;
    // The window layer's writers, then the A/D window's own item (pasteboardReference).
    PasteboardWritersNS pasteboardWriters() override;

private:
    std::unique_ptr<class PlayAudio> playAudio_;   // made on first use
    std::vector<std::vector<short>> playing_;      // what the player reads, until it is done
};

// The off-line A/D window of a recorded data file.
class AdDialogOffline : public AdDialog {
public:
    bool deleteOnClose = true;   // the close box deletes the object; otherwise it hides
    bool isDocument = true;

    AdDialogOffline(bool deleteOnClose = true, bool isDocument = true);
    // Tells every window that an A/D window goes away (31018), unless the program quits.
    ~AdDialogOffline() override;

    void requestClose() override;
    // A window that deletes itself on close is deleted at quit too (nothing else owns it).
    void closeAtQuit() override;
    bool hasOwnClose() override { return true; }
    int64_t doCommand(messageT* msg) override;

    // Opens a data file in this window: a packet file (type 'qvAd' or ".dta") at the request's
    // packet, or a raw pulse-data file (type 'BINA', creator 'Puls') after the dialog
    // "PulseRawDataReadDialog". 0, 256 (not an A/D file), 257 (cancelled), or the status of
    // the file system or the read.
    virtual statusT openDataFile(PacketLocation* location);
};

// The window of the Dovek lab's A/D format (".elc"): read-only; closing only hides it.
class DovekAd : public AdDialogOffline {
public:
    DovekAd();
    ~DovekAd() override;

    statusT saveToFile(int whence) override;                 // 256, nothing written
    statusT saveBackHeader(bool inDestructor) override;      // 0, nothing stored
    statusT showRecord(int64_t recordNumber, int arg1, int arg2) override;   // 256
    bool isFromFile() const override { return true; }
    QString boardName() const override;                      // "Dovek Lab"
    void updateLegend(bool rerender) override;               // hides control 1
    void requestClose() override;                            // hides
    // At quit (AdDialogOffline::closeAtQuit) a window opened on its own is deleted, as nothing
    // else owns it; a lab image set's record window belongs to its image, which makes it with
    // deleteOnClose off: the quit only closes it.
    bool hasOwnClose() override { return true; }
};

// Reads the request's data file as A/D data into the window (AdDialogOffline::openDataFile).
statusT readRawAdData(AdDialogOffline* window, PacketLocation* location);

// Gives the A/D window the title (the window must be open) and, while its peak plot window is
// open, the same title to that window too.
void setAdWindowTitles(AdDialog* window, const QString& text);

// Runs `f` on the main thread: directly there, else synchronously through the main queue.
void adRunOnMainSync(const std::function<void()>& f);

// Registers the layouts of the A/D windows (done on first use; idempotent).
void registerAdWindowNibs();
// Lets event-ensemble windows take A/D windows dropped on them: the experiment of the window's
// event detector (none for a window without one).
void installAdWindowEnsembleDrop();
