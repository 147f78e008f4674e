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

class EventEnsemble;
class EventEnsemblePlotSingle;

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

    QVariantMap encodeWithCoder() const override;
    static std::unique_ptr<EventEnsembleClusterAnalysisWaveform> initWithCoder(const QVariant& v,
                                                                               EventEnsemble* ensemble);
};
