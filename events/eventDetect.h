#pragma once
// EventDetect: an event detector's settings and state. It holds four independent detection
// sets (threshold, timing rules, colour, the events each found), the baseline settings with the
// noise level of the last run, and the overlay settings. Its settings are stored as an
// EventDetectRec (eventDetectRec.h): `getParamToRec` writes them, `setParamFromRec` applies a
// record, either in this machine's byte order or swapped.
//
// Every new detector applies the program-wide default record (`defaultEventDetectRec`).
// The detector owns its sets and baseline by value; a set reaches its detector through `owner`,
// so a detector is neither copied nor moved.
//
// Main thread only.

#include "core/arrayT.h"
#include "events/eventDetectRec.h"
#include "core/geometry.h"
#include "core/listT.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EventDetect;
class EventDetectTrace;
class EventEnsembleChan;
class EventEnsembleExp;
struct EventPeakDisplay;

// One detection set.
class EventDetectSet {
public:
    int32_t index = 0;                 // 0 to 3, fixed by the detector
    bool usesw = false;                // takes part in detection
    heapT<float> ownBaseline;          // straight baselines under each event; usually empty
    EventDetect* owner = nullptr;
    bool trigHysteresis = false;       // trigMode 1
    bool trigNoise = false;            // trigMode 2; at most one of the two is set
    float detectThresReal = 0;         // sign gives the direction of the events
    float leastNecessaryMsec = 0;      // ms
    float slopeDetectWidthMsec = 0;
    float permissibleGapMsec = 0;
    float averagePreMsec = 0;
    float averagePostMsec = 0;
    float maxAmpDetectWidthMsec = 0;
    int64_t leastNecessaryPts = 0;     // the millisecond settings in points, set before a run
    int32_t slopeDetectWidthPts = 0;
    int64_t permissibleGapPts = 0;
    int32_t maxAmpDetectWidthPts = 0;
    bool inEvent = false;
    RGBColor col{0xF000, 0, 0};
    listT<EventDetectUnit> events{0, 1000};
};

// Applies a stored set: 0 always. With nativeOrder false the record's fields are byte-swapped
// first.
statusT eventDetectSetFromRec(EventDetectSet& set, const EventDetectSetRec& rec, bool nativeOrder);
// Writes a set: `usesw` 0 or 1, `trigMode` 1 for hysteresis, 2 for a noise-scaled threshold,
// else 0, `reserve` 0; with nativeOrder false every field byte-swapped.
void eventDetectSetToRec(const EventDetectSet& set, EventDetectSetRec& rec, bool nativeOrder);

// The baseline settings and the state of the last run.
class EventDetectBaseline {
public:
    EventDetect* owner = nullptr;
    // 0 moving linear regression, 1 moving average, 2 iterative envelope, 3 fixed value, 4 and 5
    // penalised least-squares smoother; other values compute no baseline.
    int32_t baselineMethod = 0;
    double fixedBaselineVal = 0;       // method 3, data units
    double baselineLimitMsec = 0;      // window of methods 0 and 1, ms
    int64_t baselineLimitPts = 0;
    uint32_t baselineIter = 0;         // iterations of methods 2, 4 and 5
    double baselineWeight = 0;         // asymmetry weight of methods 4 and 5, 0 to 1
    double baselineSmooth = 1.0;       // smooth factor of methods 4 and 5, always above 0
    bool isStraitBaselineInEachEvent = false;
    bool detectAbruptChange = false;
    listT<vec2<long>> excludedSegments{0, 1000};  // first and last point, ascending
    double abruptChangeLevel = 0.8;    // not stored in the record
    float stdev = 0;                   // noise level of the last run, data units
    heapT<float> sharedBaseline;       // one value per point; empty with method 3
    // The parts walked since the run began (a whole run walks one, the on-line window one per
    // newly recorded part of the sweep): the first point fed to the sets, the last, and the
    // noise level measured over the part. The second pass walks them again.
    struct WalkedPart {
        int64_t from = 0, last = -1;
        float stdev = 0;
    };
    std::vector<WalkedPart> walkedParts;
};

// The most iterations a baseline method runs (the dialog offers up to 20).
constexpr uint32_t kEventDetectMaxBaselineIter = 1000;

class EventDetect {
public:
    EventDetectSet sets[4];
    EventDetectBaseline baseline;
    int32_t pulseCountWindowMsec = 0;
    float pulseCountDispScale = 0;
    bool resultsValid = false;         // the event lists belong to the current settings and data
    bool wholeData = false;            // detection over the whole trace
    bool modified = false;             // results changed since the last export or import
    int32_t dispMode = 0;              // bit 0 markers, bit 1 spans, bit 2 pulse counts
    bool overlayShown = false;         // the data view draws the detection overlay
    heapT<unsigned char> undoBlock;
    int32_t chan = 0;
    int32_t pos = 0;
    int32_t selectedSet = 0;
    int32_t selectedEvent = 0;

    // Applies `defaultEventDetectRec` in native order.
    EventDetect();
    EventDetect(const EventDetect&) = delete;
    EventDetect& operator=(const EventDetect&) = delete;
    virtual ~EventDetect();

    // Applies a record (byte-swapped first when nativeOrder is false); always 0. Values are taken
    // as they stand, except that bit 1 of `switches` selects the fixed baseline (method 3), a
    // smooth factor that is not above 0 becomes 1.0, and values no run can use are clamped: the
    // channel to 0 .. dataSetCount() - 1 (only the lower end while there are no data), the
    // baseline window to a finite length of 0 or more, the pulse-count window to 1 ms or more
    // and the iterations to kEventDetectMaxBaselineIter. The results count as invalid afterwards.
    statusT setParamFromRec(const EventDetectRec& rec, bool nativeOrder);
    // Fills a record from the settings: reserved and unused fields 0, `detectSetNum` 4,
    // `switches` only bit 0; byte-swapped when nativeOrder is false.
    void getParamToRec(EventDetectRec& rec, bool nativeOrder) const;
    // Applies `defaultEventDetectRec` again.
    virtual void loadDefaults();
    // The results no longer belong to the data (the window freed or replaced its sweep): they
    // count as invalid, and the event information, while it shows this detector and the program
    // is not quitting, lets it go and shows nothing, rather than events of data no longer there.
    void invalidateResults();

    // Runs started since the detector was prepared for a sweep (the on-line window clears them
    // at each arming). No limit of runs is kept: another run can always start.
    int32_t runCount[2] = {0, 0};
    bool canRun() const { return true; }
    // Removes the events of every set.
    void clearDetections();
    // Detects events over first..last (inclusive, the end clipped to the trace) of the trace,
    // adding to the events the sets already hold: the baseline is estimated over the range
    // (around the segments excluded after abrupt changes; the shared baseline keeps its values
    // outside the range), the noise level measured on it, and the points walked once; the moving
    // windows' first points take no part in events. The part is added to the walked parts, for
    // the second pass and finish of `eventDetectFinishRun`, which need every event complete.
    // 256 when the trace holds no data, else 0.
    statusT detectRange(const EventDetectTrace& trace, int64_t first, int64_t last);

    // ---- the data a detector reads ----
    // A data source (a time-course plot's unit, ...) derives and answers these; the base reads
    // nothing, one point a millisecond.
    virtual int64_t pointsForMs(double ms) const;
    virtual double msOfPoint(int64_t i) const { return double(i); }
    // The point shown at a time (ms): the last at or before it, for the overlay's visible points.
    // Evenly spaced points by default: pointsForMs(ms).
    virtual int64_t pointAtMs(double ms) const { return pointsForMs(ms); }
    virtual int timeUnit() const { return -1; }
    // Whether the points are frames without times (a time-course plot that counts frames): a
    // detector's millisecond is then one frame, so its millisecond settings (widths, windows,
    // dead times, the pulse-count window) and the times, widths and slopes it reports are
    // counted in frames.
    virtual bool countsFrames() const { return false; }
    // The unit of the millisecond settings and of the slopes: "ms", or "frame".
    QString settingTimeName() const { return countsFrames() ? QStringLiteral("frame") : QStringLiteral("ms"); }
    // Milliseconds a unit of the settings that are shown in seconds (the pulse-count window):
    // 1000, or 1 where they count frames.
    double msPerShownSecond() const { return countsFrames() ? 1.0 : 1000.0; }
    // Seconds to the display unit of timeUnit(), and that unit's short name.
    virtual double displayTimeFactor() const { return 1000.0; }
    virtual QString displayTimeName() const { return QStringLiteral("ms"); }
    virtual bool isPointIgnored(int64_t) const { return false; }
    virtual float valueAt(int64_t) const { return 0.0f; }
    virtual bool hasSeparateSource() const { return false; }
    virtual float sourceValueAt(int64_t i) const { return valueAt(i); }
    virtual bool isSequenceData() const { return false; }
    virtual float rawValueAt(int64_t i) const { return sourceValueAt(i); }
    virtual float displayMax() const { return 0.0f; }
    virtual float displayMin() const { return 0.0f; }
    virtual QString dataName() const { return QString(); }
    virtual QString valueUnit() const { return QString(); }
    virtual int32_t dataSetCount() const { return 1; }
    // Positions of the data (image sequences with several stage positions); the detector reads
    // position `pos`.
    virtual int32_t positionCount() const { return 1; }
    // The screen frame of the window showing the data (empty when there is none on the screen):
    // the settings dialog first opens beside it. By default that of the owner window the event
    // information finds.
    virtual QRect windowFrame() const;
    // Hands a command record to the window showing the data (that of the owner window the event
    // information finds, by default); 270 when there is none.
    virtual int64_t windowCommand(int64_t code, int64_t value1, int64_t value2);
    virtual int64_t unitCount() const { return 1; }
    virtual int64_t pointCount() const { return 0; }
    virtual bool hasData() const { return false; }
    virtual void setNeedsRedraw() {}
    // The owner's view draws the detector's results at once (while the event information's
    // fields are dragged): through the owner window the event information finds, else a redraw
    // asked for (setNeedsRedraw).
    virtual void displayNow();
    // Marks a refresh as pending, then setNeedsRedraw().
    virtual void refreshAfterChange();
    bool refreshPending = false;
    virtual bool isUnitDetector() const { return false; }
    // Applies the program-wide default record.
    virtual void resetToDefaults() { loadDefaults(); }
    // Seconds the data last.
    virtual double recordingDuration() const { return 0.0; }
    // The part of the data its window shows: the time range in seconds, and its first and last
    // point. The base shows everything and cannot be scrolled.
    virtual std::pair<double, double> shownTimeRange() const;
    virtual void setShownTimeRange(double, double) {}
    virtual int64_t firstShownPoint() const { return 0; }
    virtual int64_t lastShownPoint() const { return pointCount() - 1; }

    // Detection over points first .. last (the end clamped to pointCount() - 1) through
    // valueAt(), the sets' earlier events replaced: one part walked, then the second pass under
    // straight baselines when asked, short events dropped and the windowed amplitude taken. 256
    // without data, else detectRange's answer.
    virtual statusT detect(int64_t first, int64_t last, bool option1, bool option2);
    // An event-ensemble channel of this detector's own values under `dataTypeID`: named
    // dataName(), its values and one set per set in use (eventEnsembleChanFromDetector).
    std::shared_ptr<EventEnsembleChan> ensembleChannel(const QString& dataTypeID) const;
    // An event-ensemble experiment of this detector's recording (eventEnsembleExpFromDetector):
    // named dataName(), its values, its sets in use, no marks. A data source with marks of its
    // own (an A/D window's comments) gives them as the period bounds.
    virtual std::shared_ptr<EventEnsembleExp> ensembleExp() const;
    // A baseline-only run over all of valueAt() (eventDetectRebuildBaseline): the events and
    // flags stay. 256 without data.
    statusT rebuildBaseline();
    // The settings dialog: the one the window layer installed (0 after OK, 257 after Cancel,
    // 9999 after the multi-trace button); 257 without one. `multiTrace` is set by callers whose
    // detection sets each stand for one channel of their data: it shows the multi-trace button
    // and ties the sets' use boxes to the channel.
    virtual statusT runDialog(bool multiTrace);
    static constexpr statusT kMultiTraceApplied = 9999;
    using DialogRunner = statusT (*)(EventDetect&, bool multiTrace);
    static void setDialogRunner(DialogRunner runner);
    // The tab-separated table of one set's events: the column titles, then one line per event;
    // the titles alone for a set without events.
    virtual QString eventTableText(int set) const;
    // Each set's non-empty table, sets 0 to 3, under the heading "<dataName> event detect set[k] "
    // (k from 1) and followed by a line feed.
    virtual QString allEventTablesText() const;

    // ---- the peak display of the event-information dialog ----
    // The base overlays nothing.
    virtual void prepareChannelOverlay(EventPeakDisplay&, double, double, int, double) {}
    virtual void drawChannelOverlay(EventPeakDisplay&, double*, double*, int, double) {}
    virtual QStringList channelOverlayNames() const { return {}; }

    // ---- the selected event ----
    // Cyclic within the selected set.
    virtual void nextEvent();
    virtual void previousEvent();
    // " / %ld" with the selected set's event count.
    virtual QString eventCountLabel() const;
    // Whether the detector can start an event ensemble of its events ("Create event ensemble"),
    // and its start: the base cannot (270).
    virtual bool canOpenEventEnsemble() const { return false; }
    virtual statusT openEventEnsemble() { return kErrNotSupported; }

    // The column keys of a set's event parameters in order, with a title for each (time titles
    // in displayTimeName(), values in valueUnit()).
    std::vector<std::string> eventParamColumns(int set, std::map<std::string, QString>* titles) const;
    // One dictionary per event of the set with the measures of eventParamDicts(set, trace)
    // (eventDetectParams.h) over this detector's own points (valueAt(), msOfPoint()): "lapseSec",
    // "lapseFrame", "peakVal", "baseVal", "startFrame", "startSec", "endFrame", "endSec",
    // "slopePerMs" (absent when the slope window leaves the data), "halfWidthSec",
    // "areaUnderCurve". Times and the area's time factor in the display unit.
    std::vector<std::map<std::string, double>> eventParamDicts(int set) const;
};

// The peak display of the event-information dialog, as the overlay of another channel sees it:
// its y axes and plots, the second axis' range and the second plot's points.
struct EventPeakDisplay {
    int yAxisCount = 1;
    int plotCount = 1;
    double viewHeight = 100;           // pixels
    double secondAxisMin = 0, secondAxisMax = 1;
    bool secondAxisRangeSet = false;   // the overlay gave the second axis a range
    bool overlayDrawn = false;         // the second plot's data are to be replaced by the overlay
    double secondAxisFactors[2] = {1, 1};
    bool secondAxisSwitch = false;
    RGBColor secondAxisLabelColor{0, 0, 0};
    RGBColor secondPlotColor{0, 0, 0};
    std::vector<double> overlayX, overlayY;
};

// An event's peak, start and end points: the user's when set (not negative), else the detected.
int64_t eventDetectPeakPoint(const EventDetectUnit& u);
int64_t eventDetectStartPoint(const EventDetectUnit& u);
int64_t eventDetectEndPoint(const EventDetectUnit& u);
// An event's peak value: with the user amplitude on, the user integer when not 0, else the user
// float; otherwise the detected integer when not 0, else the detected float.
float eventDetectPeakValue(const EventDetectUnit& u);
// A cell of an event table: frame columns (keys ending in "Frame") as integers, the rest with 7
// significant digits, "." whatever the locale.
QString eventParamCellText(const std::string& key, double v);
