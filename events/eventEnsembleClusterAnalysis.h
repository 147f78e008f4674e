#pragma once
// The settings of an ensemble's two cluster analyses (by event parameters and by waveform
// shape), as the ensemble archives them and as the preferences keep the last confirmed copy.
// A new analysis starts from that preference copy.

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/geometry.h"
#include "events/eventEnsemble.h"

class EventEnsemble;
class EventEnsemblePlotSingle;
struct GmmClusterRec;

// One run of the cluster summary: its text and the cluster label whose colour draws it (-1 the
// not-included colour).
struct EventEnsembleClusterTextRun {
    QString text;
    int label = -1;
    bool operator==(const EventEnsembleClusterTextRun&) const = default;
};

class EventEnsembleClusterAnalysis {
public:
    EventEnsembleClusterAnalysis();
    virtual ~EventEnsembleClusterAnalysis();

    EventEnsemble* ensemble = nullptr;  // not owned
    std::vector<std::shared_ptr<EventEnsemblePlotSingle>> clusterParameters;
    bool hasClusterParameters = true;
    static constexpr int32_t kMaxClusterN = 100;
    int32_t clusterN = 3;
    int32_t isMethodDiag = 0;
    int32_t isDistanceInLearnMaha = 0;
    int32_t isDistanceInAssignProb = 0;
    int32_t kmIter = 3;
    int32_t emIter = 3;
    int32_t sheedModeIndex = 0;
    float varFloor = 0;

    // The object the preference "EventEnsembleClusterAnalysisPrefs" holds, else a plain one;
    // then the defaults, on the ensemble.
    static std::unique_ptr<EventEnsembleClusterAnalysis> initWithEnsemble(EventEnsemble* ensemble);
    virtual void initCommon();
    void setEnsemble(EventEnsemble* e) { ensemble = e; }
    // Only these parameters can be clustered.
    static bool isCapablePlotType(const QString& plotType);

    // Results of the last calculation (not archived). One value list per cluster parameter, one
    // record per event in the same order; per event its label or -1 when left out (only while
    // valid); entry 0 the events left out, entry c + 1 the size of label c.
    std::vector<EventEnsembleValueList> events;
    bool valid = false;
    const std::vector<int>* clusterIndexListIfValid() const { return valid ? &clusterIndexList : nullptr; }
    std::vector<int> clusterIndexList;
    std::vector<int> clusterHistogram;

    // Clusters the events of the experiments (the window's selection) by the parameters, over
    // the periods in use; writes each event's parameter cluster (-1 when the run fails). Stops
    // without change when there is nothing to cluster.
    void calc(const std::vector<std::shared_ptr<EventEnsembleExp>>& exps);
    // Takes over the labels and sizes of a mixture run; whether it succeeded.
    bool finishCalcWithGmm(const GmmClusterRec& rec);
    // The summary "1 25, 2 13, 3 7, not included: 2" in runs of one cluster colour each.
    std::vector<EventEnsembleClusterTextRun> infoText() const;
    // 0xRRGGBB of a label: red, green, blue, cyan, yellow, magenta, orange, purple, brown for 0-8;
    // gray beyond; -1 answers the caller's text colour (notIncluded).
    static uint32_t clusterColorRgb(int label, uint32_t notIncluded);

    virtual QVariantMap encodeWithCoder() const;
    // Null for another class or a damaged object.
    static std::unique_ptr<EventEnsembleClusterAnalysis> initWithCoder(const QVariant& v, EventEnsemble* ensemble);

protected:
    bool decodeMembers(const QVariantMap& o, EventEnsemble* ensemble);
    void encodeMembers(QVariantMap* o) const;
};

class EventEnsembleClusterAnalysisWaveform : public EventEnsembleClusterAnalysis {
public:
    EventEnsembleClusterAnalysisWaveform();

    // Largest resampling a stored analysis may ask for.
    static constexpr int32_t kMaxWaveformDataPointN = 10000;
    int32_t waveformDataPointN = 100;
    QVariantList waveformsHiddenList;
    bool hasWaveformsHiddenList = true;

    // From the preference "EventEnsembleClusterAnalysisWaveformPrefs".
    static std::unique_ptr<EventEnsembleClusterAnalysisWaveform> initWithEnsemble(EventEnsemble* ensemble);
    void initCommon() override;
    // Clusters the first kind of waveforms of the ensemble's plot, resampled over the display
    // range (start, end in s); writes each waveform's event its waveform cluster.
    void calc(const std::vector<std::shared_ptr<EventEnsembleExp>>& exps, vec2<double> dispRangeSec);
    using EventEnsembleClusterAnalysis::calc;

    QVariantMap encodeWithCoder() const override;
    static std::unique_ptr<EventEnsembleClusterAnalysisWaveform> initWithCoder(const QVariant& v,
                                                                               EventEnsemble* ensemble);
};
