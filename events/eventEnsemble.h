#pragma once
// The event ensemble: detected events gathered from many recordings so that their parameters
// can be compared between experiments, cells, channels, detection sets and time periods.
//
//   EventEnsemble → EventEnsembleExp → EventEnsembleCell → EventEnsembleChan
//                 → EventEnsembleDetectSet → EventEnsembleEvent
//
// Each level owns its children (shared pointers, as the objects are shared with drags and
// window rows); the ensemble owns its plot descriptor and cluster analyses, which point back at
// it without owning it. Dictionaries, strings, numbers and data blocks are QtCore values: a
// number is a QVariant, a data block a QByteArray of native-order 32-bit floats.
//
// Files (".events") are keyed archives whose root object is the EventEnsemble. Decoding checks
// the shape of every object: a member of the wrong kind (a list where an object belongs, an
// object of another class) makes the whole archive unreadable rather than half read; missing
// members take their defaults, as older archives leave them out.
//
// Main thread only.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class EventEnsemble;
class EventEnsembleController;
class EventEnsemblePlot;
class EventEnsemblePlotSingle;
class EventEnsembleCell;
class EventEnsembleClusterAnalysis;
class EventEnsembleClusterAnalysisWaveform;

// A cluster filter: (waveform cluster, event-parameter cluster); a negative member passes all.
using EventEnsembleClusterIDs = vec2<int>;

// Helpers shared by the archive coding of the ensemble's classes.
namespace eventEnsembleArchive {
// A keyed object of the class, or of a class derived from it ("$classes" lists it).
bool isObjectOf(const QVariant& v, const QString& className);
// A new keyed object of the class with its superclasses (the class first, NSObject last).
QVariantMap newObject(const QStringList& classes);
// A member that must be a list: missing gives an empty list; another kind gives false.
bool listMember(const QVariantMap& o, const QString& key, QVariantList* out, bool* present = nullptr);
// A member that must be a plain dictionary (not a keyed object of a class).
bool dictMember(const QVariantMap& o, const QString& key, QVariantMap* out, bool* present = nullptr);
// A member that must be a string.
bool stringMember(const QVariantMap& o, const QString& key, QString* out, bool* present = nullptr);
// A member that must be a number (bool, integer or real); left unchanged when missing.
bool numberMember(const QVariantMap& o, const QString& key, double* out, bool* present = nullptr);
bool isNumber(const QVariant& v);
// Stored in single precision, as the coder's float members are.
QVariant floatNumber(double v);
} // namespace eventEnsembleArchive

// A data block of n points, valueAt(i) each (empty for n <= 0).
template <class F>
QByteArray eventEnsembleFloatBlock(int64_t n, F valueAt)
{
    QByteArray out(qsizetype(std::max<int64_t>(n, 0) * int64_t(sizeof(float))), Qt::Uninitialized);
    for (int64_t i = 0; i < n; ++i) {
        const float v = float(valueAt(i));
        std::memcpy(out.data() + i * int64_t(sizeof(float)), &v, sizeof v);
    }
    return out;
}

class EventEnsembleEvent;
using EventEnsembleEventList = std::vector<std::shared_ptr<EventEnsembleEvent>>;

// One gathered value: NaN for "no value"; the event (none for values of a set, cell or
// experiment as a whole), its index in its set (-1 without event) and the cell it came from
// (none for distances and experiment means). The tree must outlive the list and not change
// while it is used.
struct EventEnsembleEventValueT {
    double value = 0;
    std::shared_ptr<EventEnsembleEvent> event;
    int64_t index = -1;
    const EventEnsembleCell* cell = nullptr;
};
using EventEnsembleValueList = std::vector<EventEnsembleEventValueT>;
// (main parameter, compared parameter) of a dot plot, or the errors of such a pair.
using EventEnsemblePairList = std::vector<vec2<double>>;

// Mean and error of values with the descriptor's error type (0 none, 1 standard deviation,
// 2 standard error of the mean, both from the population deviation); 0, 0 for no values.
vec2<double> eventEnsembleMeanAndError(const std::vector<double>& values, int32_t errorBarType);

// One waveform: time relative to the alignment point, values, error of a mean (empty for an
// event's own waveform) and the event it was cut from (none for a mean).
struct EventEnsembleWaveformT {
    std::vector<float> x, y, e;
    std::shared_ptr<EventEnsembleEvent> event;
};
using EventEnsembleWaveformList = std::vector<EventEnsembleWaveformT>;
// Group 0: the waveforms of the set's own channel; group k: those of the k-th channel of the
// ensemble's dataTypeIDsOfWaveformsToShow.
using EventEnsembleWaveformGroups = std::vector<EventEnsembleWaveformList>;

// The ensemble's cutting settings and the further channels' data, read once for all the events
// of a set rather than from the dictionaries for every event.
struct EventEnsembleCutSettings {
    int64_t alignMethod = 0;
    bool subtractBaseline = false;
    bool normalizePeak = false;
    // Per channel of dataTypeIDsOfWaveformsToShow, in order, up to the first one the cell lacks:
    // its data and the baseline of its first set (empty when it has no set).
    struct Other {
        QByteArray waveformF32;
        QByteArray baselineF32;
    };
    std::vector<Other> others;
};

// What cutting an event reads, gathered on the way down the tree: the experiment's times, the
// channel's data, the set's baseline (native-order floats) and the cell for further channels.
// Without `settings` each event reads them itself.
struct EventEnsembleCutSource {
    QByteArray lapseArrayF32;
    QByteArray waveformF32;
    QByteArray baselineF32;
    const EventEnsembleCell* cell = nullptr;
    const EventEnsembleCutSettings* settings = nullptr;
};

// Averages every group of `groups` that spans two points or more onto a grid of five points per
// point of its longest waveform, appending the mean to the same group of `out` (which gets at
// least as many groups). errorType 0 none, 1 standard deviation, else standard error.
void eventEnsembleAverageWaveformGroups(const EventEnsembleWaveformGroups& groups, EventEnsembleWaveformGroups* out,
                                        int32_t errorType);

class EventEnsembleEvent {
public:
    EventEnsembleEvent() = default;
    explicit EventEnsembleEvent(const QVariantMap& dict) : dict(dict) {}

    // The event's parameters: "lapseSec", "lapseFrame", "peakVal", "baseVal", "startFrame",
    // "startSec", "endFrame", "endSec", "slopePerMs", "halfWidthSec", "areaUnderCurve".
    QVariantMap dict;
    int32_t waveformClusterID = 0;
    int32_t eventParamClusterID = 0;

    // The peak time in seconds (single precision), cached once it is not 0.
    double lapseSec();
    // "durationSec" = endSec - startSec (single precision); other keys: the dictionary's value.
    QVariant valueForKey(const QString& key) const;
    // Inside the period (both ends inclusive), |peakVal| at least the threshold (0 passes all),
    // and in the clusters of the filter.
    bool testPeriod(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs);
    // The descriptor's parameter of this event (single precision); false for no value. The
    // smallest jitter compares with the given events of the other set.
    bool valueForPlot(const EventEnsemblePlotSingle& plot, const EventEnsembleEventList* jitterEvents, double* out);
    // This event's waveforms (its own channel first, then the channels asked for), cut around
    // the alignment point over the display range; false (nothing cut) when the event does not
    // pass or the recording lacks the samples its frames name.
    bool waveformsForPeriodRangeSec(vec2<double> period, const EventEnsemblePlotSingle& plot, vec2<double> dispRangeSec,
                                    const EventEnsembleCutSource& source, EventEnsembleClusterIDs clusterIDs,
                                    EventEnsembleWaveformList* out);

    QVariantMap encodeWithCoder() const;
    // Null when the object is not an event or its members have the wrong kinds.
    static std::shared_ptr<EventEnsembleEvent> initWithCoder(const QVariant& v);

private:
    double lapSec_ = 0;
};

class EventEnsembleDetectSet {
public:
    std::vector<std::shared_ptr<EventEnsembleEvent>> events;
    QString name;
    QString yunitTitle;
    // "waveformF32_baseline" (data block), "setID" (number); invalid map when absent.
    QVariantMap dict;
    bool hasDict = false;

    QByteArray fullLengthWaveformBaseline() const;
    // Events passing testPeriod.
    int64_t eventN(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs) const;
    // eventN / |end - start| in Hz (an empty period gives infinity or NaN).
    double frequencyHz(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs) const;
    // Removes the given events.
    void removeObjects(const std::vector<const void*>& objects);

    // Passing events that have a value for the key, in event order.
    EventEnsembleEventList eventsForKey(const QString& key, vec2<double> period, double maxAmpThres,
                                        EventEnsembleClusterIDs clusterIDs) const;
    // Values of the descriptor's kind in the period; with exactAllEvents exactly one record per
    // passing event (NaN without value) and nothing for the kinds of a whole set.
    void addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot, vec2<double> period,
                         vec2<double> basePeriod, const EventEnsembleEventList* jitterEvents, bool exactAllEvents,
                         EventEnsembleClusterIDs clusterIDs) const;
    // One pair per passing event that has both values; nothing for two different sets.
    void pairValues(EventEnsemblePairList* pairs, const EventEnsemblePlotSingle& a, const EventEnsemblePlotSingle& b,
                    vec2<double> period, const EventEnsembleEventList* jitterA, const EventEnsembleEventList* jitterB,
                    EventEnsembleClusterIDs clusterIDs) const;

    // Cuts every event (in parallel) and spreads each event's waveforms over the groups.
    void addWaveformsTo(EventEnsembleWaveformGroups* groups, vec2<double> period, const EventEnsemblePlotSingle& plot,
                        vec2<double> dispRangeSec, EventEnsembleCutSource source,
                        EventEnsembleClusterIDs clusterIDs) const;

    QVariantMap encodeWithCoder() const;
    static std::shared_ptr<EventEnsembleDetectSet> initWithCoder(const QVariant& v);
};

class EventEnsembleChan {
public:
    std::vector<std::shared_ptr<EventEnsembleDetectSet>> detectSets;
    // "dataTypeID" (string), "name" (string), "waveformF32" (data block).
    QVariantMap dict;
    bool hasDict = false;

    QString dataTypeID() const { return dict.value(QStringLiteral("dataTypeID")).toString(); }
    QByteArray fullLengthWaveform() const { return dict.value(QStringLiteral("waveformF32")).toByteArray(); }
    // "" when missing.
    QString name() const;
    void removeObjects(const std::vector<const void*>& objects);
    // The set's waveforms when this channel holds it (by identity); else nothing.
    void addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsembleDetectSet* set,
                        const EventEnsemblePlotSingle& plot, vec2<double> period, vec2<double> dispRangeSec,
                        EventEnsembleCutSource source, EventEnsembleClusterIDs clusterIDs) const;

    // Outline: the sets when there are two or more.
    int64_t numberOfChildren() const;
    std::shared_ptr<EventEnsembleDetectSet> child(int64_t i) const;
    // "title": the name, else the data-type identifier; other columns: null string.
    QString outlineViewString(const QString& column) const;

    QVariantMap encodeWithCoder() const;
    static std::shared_ptr<EventEnsembleChan> initWithCoder(const QVariant& v);
};

class EventEnsembleCell {
public:
    // By data-type identifier; the map's key order is the channels' order everywhere.
    QMap<QString, std::shared_ptr<EventEnsembleChan>> channels;
    // "roiID", "rectPix" (rectangle string), "isOval", "pixSizeUm" (point string).
    QVariantMap roiInfo;

    // -1 when missing.
    int32_t roiID() const;
    rectT<double> roiPix() const;
    // roiPix scaled by the pixel size in µm (zero rectangle without a pixel size).
    rectT<double> roiUm() const;
    bool isOval() const;

    // The channel holding the ensemble's detection set of that index; null when the index is out
    // of range or the cell has no such channel.
    std::shared_ptr<EventEnsembleChan> detectChan(int64_t detectSetIndex, const EventEnsemble* ensemble) const;
    std::shared_ptr<EventEnsembleDetectSet> detectSet(int64_t detectSetIndex, const EventEnsemble* ensemble) const;
    QStringList holdingWaveformDataTypeIDs() const { return channels.keys(); }
    // YES when the frequency filter is off or this cell's set reaches its frequency.
    bool freqFilterForEnsemble(const EventEnsemble* ensemble, vec2<double> period, EventEnsembleClusterIDs clusterIDs) const;
    void removeObjects(const std::vector<const void*>& objects);

    // For a smallest-jitter descriptor: the events of the other set in the period; else empty.
    EventEnsembleEventList jitterEventsForPlot(const EventEnsemblePlotSingle& plot, vec2<double> period,
                                               EventEnsembleClusterIDs clusterIDs) const;
    void addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot, vec2<double> period,
                         vec2<double> basePeriod, bool averageInEachCell, bool exactAllEvents,
                         EventEnsembleClusterIDs clusterIDs) const;
    // With averageInEachCell one mean per group, with the error type of the ensemble's plot.
    void addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsemblePlotSingle& plot, vec2<double> period,
                        bool averageInEachCell, vec2<double> dispRangeSec, EventEnsembleCutSource source,
                        EventEnsembleClusterIDs clusterIDs) const;
    // Error pairs only where the cell averages and the first descriptor asks for error bars.
    void pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors, const EventEnsemblePlotSingle& a,
                    const EventEnsemblePlotSingle& b, vec2<double> period, vec2<double> basePeriod,
                    bool averageInEachCell, int32_t errorBarType, EventEnsembleClusterIDs clusterIDs) const;

    QVariantMap encodeWithCoder() const;
    static std::shared_ptr<EventEnsembleCell> initWithCoder(const QVariant& v);
};

class EventEnsembleExp {
public:
    double totalDurationSec = 0;
    std::vector<std::shared_ptr<EventEnsembleCell>> cells;
    QVariantList periods;  // boundaries in seconds, ascending (numbers)
    QString name;
    // "lapseArrayF32" (data block).
    QVariantMap dict;
    bool hasDict = false;

    std::shared_ptr<EventEnsembleCell> objectAtIndex(int64_t i) const;
    // (start, end) of period i; an end <= 0 is the recording's end.
    vec2<double> period(int64_t i) const;
    int64_t periodN() const { return periods.size() + 1; }
    bool isPeriodIndexValid(int64_t i) const { return i >= -1 && i <= periods.size(); }
    // Pads the boundaries with 0 up to the index and stores the seconds there; a value that is
    // not a finite number changes nothing.
    void setPeriod(double sec, int64_t index);
    vec2<double> freqFilterPeriodForEnsemble(const EventEnsemble* ensemble) const;
    QStringList holdingWaveformDataTypeIDs() const;
    // Events of the ensemble set in the period (-1: all periods... see period()) over the cells
    // passing the frequency filter; 0 for an invalid period index.
    int64_t eventNduringPeriod(int64_t periodIndex, int64_t detectSetIndex, const EventEnsemble* ensemble,
                               EventEnsembleClusterIDs clusterIDs) const;
    QString yunitTitle(int64_t detectSetIndex, const EventEnsemble* ensemble) const;
    void removeObjects(const std::vector<const void*>& objects);

    // Values of the cells passing the frequency filter in period p (base: period 0); distances
    // once per pair of cells.
    void addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot, int64_t periodIndex,
                         bool averageInEachCell, bool averageInEachExp, bool exactAllEvents,
                         EventEnsembleClusterIDs clusterIDs) const;
    void addWaveformsTo(EventEnsembleWaveformGroups* groups, const EventEnsemblePlotSingle& plot, int64_t periodIndex,
                        bool averageInEachCell, bool averageInEachExp, vec2<double> dispRangeSec,
                        EventEnsembleClusterIDs clusterIDs) const;
    void pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors, const EventEnsemblePlotSingle& a,
                    const EventEnsemblePlotSingle& b, int64_t periodIndex, bool averageInEachCell,
                    bool averageInEachExp, int32_t errorBarType, EventEnsembleClusterIDs clusterIDs) const;

    // Outline: the channels of the first cell.
    int64_t numberOfChildren() const;
    std::shared_ptr<EventEnsembleChan> child(int64_t i) const;
    QString outlineViewString(const QString& column) const;

    QVariantMap encodeWithCoder() const;
    static std::shared_ptr<EventEnsembleExp> initWithCoder(const QVariant& v);
};

class EventEnsemble {
public:
    // The preferences give the histogram and period options; the defaults fill the rest.
    EventEnsemble();
    ~EventEnsemble();
    EventEnsemble(const EventEnsemble&) = delete;
    EventEnsemble& operator=(const EventEnsemble&) = delete;

    QVariantMap params;
    std::vector<std::shared_ptr<EventEnsembleExp>> exps;
    QStringList periodNames;
    double maxAmpThres1 = 0, maxAmpThres2 = 0, maxAmpThres3 = 0, maxAmpThres4 = 0;
    bool isDirty = false;
    std::unique_ptr<EventEnsembleClusterAnalysis> clusterAnalysis;
    std::unique_ptr<EventEnsembleClusterAnalysisWaveform> clusterAnalysisWaveform;
    std::unique_ptr<EventEnsemblePlot> plot1;
    EventEnsembleController* ensembleController = nullptr;  // not owned
    QVariant isHistoCumulative, isHistoNormalize;           // bool numbers, invalid when none
    QVariant usePeriod1, usePeriod2, usePeriod3, usePeriod4;
    QVariantMap waveformParams;
    double lineWidthDotPlot = 0, lineWidthLinePlot = 0, lineWidthWaveform = 0;

    // Content size of the window when last saved; 0, 0 without one.
    vec2<double> windowSize() const { return windowSize_; }
    // The window tells its content size before it saves.
    void setWindowSize(vec2<double> size) { windowSize_ = size; }

    // ---- params ----
    int32_t freqFilterWhichEventSet() const;
    void setFreqFilterWhichEventSet(int32_t i);
    int32_t freqFilterWhichPeriod() const;
    void setFreqFilterWhichPeriod(int32_t i);
    float freqFilterHz() const;
    void setFreqFilterHz(double hz);
    QVariantList detectSets() const;
    void setDetectSets(const QVariantList& sets);
    int64_t detectSetN() const { return detectSets().size(); }

    // Display range of waveforms around the alignment point, in seconds: the stored point, else
    // the preference, else (-10, 10).
    vec2<double> waveformDispRangeSec() const;
    void setWaveformDispRangeSec(vec2<double> range);
    QStringList dataTypeIDsOfWaveformsToShow() const;
    void setDataTypeIDsOfWaveformsToShow(const QStringList& ids);

    // ---- tree ----
    bool addExp(std::shared_ptr<EventEnsembleExp> exp);
    // Removes the objects (of any level) from the tree; does not mark the ensemble dirty.
    void removeObjects(const std::vector<const void*>& objects);
    QStringList holdingWaveformDataTypeIDs() const;
    double longestDurationSec() const;

    // ---- periods ----
    int64_t periodN() const;
    QString periodName(int64_t i) const;
    void setPeriodName(const QString& name, int64_t i);
    bool usePeriod(int64_t i) const;
    void setUsePeriod(int64_t i, bool use);

    // ---- detection sets and thresholds ----
    QString eventSetName(int64_t i) const;
    void setEventSetName(const QString& name, int64_t i);
    // Threshold of ensemble set 0-3 (single precision); 0 beyond the fourth.
    double maxAmpThres(int64_t i) const;
    void setMaxAmpThres(int64_t i, double v);
    // Rebuilds the ensemble's list of detection sets from the experiments' first cells.
    void adjustDetectSets();

    int64_t eventNduringPeriod(int64_t periodIndex, int64_t detectSetIndex, EventEnsembleClusterIDs clusterIDs) const;

    // ---- archive ----
    QVariantMap encodeWithCoder() const;
    // Null when the object is no ensemble or is damaged.
    static std::unique_ptr<EventEnsemble> initWithCoder(const QVariant& v);

    // The archive bytes of the ensemble as root object (empty when it cannot be archived). Also
    // stores the three line widths in the preferences.
    QByteArray archivedData() const;
    // Decodes an archive: 0, or 270 when the bytes are no keyed archive of an ensemble.
    static statusT fromArchive(const QByteArray& bytes, std::unique_ptr<EventEnsemble>* out);
    // Reads a ".events" file: 0, the file layer's status, or 270 for content that does not
    // decode to an ensemble.
    static statusT readFile(const QUrl& url, std::unique_ptr<EventEnsemble>* out);
    // Writes the archive to a new file moved over the target: 0, or the file layer's status.
    statusT writeFile(const QUrl& url) const;

private:
    struct Undecoded {};
    explicit EventEnsemble(Undecoded);
    void commonDefaults();
    vec2<double> windowSize_;
};

QVariantMap eventEnsembleDefaultParams();
QVariantMap eventEnsembleDefaultWaveformParams();
