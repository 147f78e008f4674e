#include "events/eventEnsembleClusterAnalysis.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

namespace ea = eventEnsembleArchive;

namespace {
const QString kAnalysis = QStringLiteral("EventEnsembleClusterAnalysis");
const QString kWaveform = QStringLiteral("EventEnsembleClusterAnalysisWaveform");

// The analysis the preference holds as a keyed archive; null when there is none or it does not
// decode.
QVariant storedAnalysis(const QString& key)
{
    const QVariant data = Pref(key).value();
    if (data.typeId() != QMetaType::QByteArray)
        return QVariant();
    QVariant root;
    if (!keyedUnarchive(data.toByteArray(), &root))
        return QVariant();
    return root;
}
} // namespace

EventEnsembleClusterAnalysis::EventEnsembleClusterAnalysis() = default;

EventEnsembleClusterAnalysis::~EventEnsembleClusterAnalysis() = default;

std::unique_ptr<EventEnsembleClusterAnalysis> EventEnsembleClusterAnalysis::initWithEnsemble(EventEnsemble* ensemble)
{
    std::unique_ptr<EventEnsembleClusterAnalysis> a;
    const QVariant stored = storedAnalysis(QStringLiteral("EventEnsembleClusterAnalysisPrefs"));
    if (stored.isValid())
        a = initWithCoder(stored, ensemble);
    if (!a)
        a = std::make_unique<EventEnsembleClusterAnalysis>();
    a->initCommon();
    a->setEnsemble(ensemble);
    return a;
}

void EventEnsembleClusterAnalysis::initCommon()
{
    if (clusterN < 1)
        clusterN = 3;
    if (kmIter < 1)
        kmIter = 3;
    if (emIter < 1)
        emIter = 3;
    if (!hasClusterParameters) {
        clusterParameters.clear();
        hasClusterParameters = true;
    }
}

bool EventEnsembleClusterAnalysis::isCapablePlotType(const QString& t)
{
    static const QStringList capable = {QStringLiteral("peakVal"),      QStringLiteral("baseVal"),
                                        QStringLiteral("slopePerMs"),   QStringLiteral("halfWidthSec"),
                                        QStringLiteral("durationSec"), QStringLiteral("areaUnderCurve")};
    return capable.contains(t);
}

void EventEnsembleClusterAnalysis::encodeMembers(QVariantMap* o) const
{
    o->insert(QStringLiteral("clusterN"), clusterN);
    o->insert(QStringLiteral("isMethodDiag"), isMethodDiag != 0);
    o->insert(QStringLiteral("isDistanceInLearnMaha"), isDistanceInLearnMaha != 0);
    o->insert(QStringLiteral("isDistanceInAssignProb"), isDistanceInAssignProb != 0);
    o->insert(QStringLiteral("kmIter"), kmIter);
    o->insert(QStringLiteral("emIter"), emIter);
    o->insert(QStringLiteral("sheedModeIndex"), sheedModeIndex);
    o->insert(QStringLiteral("varFloor"), ea::floatNumber(varFloor));
    if (hasClusterParameters) {
        QVariantList params;
        for (const auto& p : clusterParameters)
            params.append(p->encodeWithCoder());
        o->insert(QStringLiteral("clusterParameters"), params);
    }
}

bool EventEnsembleClusterAnalysis::decodeMembers(const QVariantMap& o, EventEnsemble* ensemble)
{
    const std::pair<const char*, int32_t*> ints[7] = {
        {"clusterN", &clusterN},     {"isMethodDiag", &isMethodDiag},
        {"isDistanceInLearnMaha", &isDistanceInLearnMaha}, {"isDistanceInAssignProb", &isDistanceInAssignProb},
        {"kmIter", &kmIter},         {"emIter", &emIter},
        {"sheedModeIndex", &sheedModeIndex}};
    // A keyed decoder answers 0 for an absent scalar.
    for (const auto& [key, field] : ints) {
        double v = 0;
        if (!ea::numberMember(o, QString::fromLatin1(key), &v))
            return false;
        *field = saturatingTrunc<int32_t>(v);
    }
    // The cluster sizes are kept per cluster.
    if (clusterN > kMaxClusterN)
        return false;
    double floor = 0;
    if (!ea::numberMember(o, QStringLiteral("varFloor"), &floor))
        return false;
    varFloor = float(floor);
    QVariantList params;
    if (!ea::listMember(o, QStringLiteral("clusterParameters"), &params, &hasClusterParameters))
        return false;
    clusterParameters.clear();
    for (const QVariant& p : params) {
        std::shared_ptr<EventEnsemblePlotSingle> s = EventEnsemblePlotSingle::initWithCoder(p, ensemble);
        if (!s)
            return false;
        clusterParameters.push_back(std::move(s));
    }
    return true;
}

QVariantMap EventEnsembleClusterAnalysis::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({kAnalysis, QStringLiteral("NSObject")});
    encodeMembers(&o);
    return o;
}

std::unique_ptr<EventEnsembleClusterAnalysis> EventEnsembleClusterAnalysis::initWithCoder(const QVariant& v,
                                                                                       EventEnsemble* ensemble)
{
    if (!ea::isObjectOf(v, kAnalysis))
        return nullptr;
    auto a = std::make_unique<EventEnsembleClusterAnalysis>();
    if (!a->decodeMembers(v.toMap(), ensemble))
        return nullptr;
    a->initCommon();
    return a;
}

// ---- EventEnsembleClusterAnalysisWaveform -----------------------------------------------------

EventEnsembleClusterAnalysisWaveform::EventEnsembleClusterAnalysisWaveform() = default;

std::unique_ptr<EventEnsembleClusterAnalysisWaveform> EventEnsembleClusterAnalysisWaveform::initWithEnsemble(
    EventEnsemble* ensemble)
{
    std::unique_ptr<EventEnsembleClusterAnalysisWaveform> a;
    const QVariant stored = storedAnalysis(QStringLiteral("EventEnsembleClusterAnalysisWaveformPrefs"));
    if (stored.isValid())
        a = initWithCoder(stored, ensemble);
    if (!a)
        a = std::make_unique<EventEnsembleClusterAnalysisWaveform>();
    a->initCommon();
    a->setEnsemble(ensemble);
    return a;
}

void EventEnsembleClusterAnalysisWaveform::initCommon()
{
    EventEnsembleClusterAnalysis::initCommon();
    if (waveformDataPointN < 1)
        waveformDataPointN = 100;
    if (!hasWaveformsHiddenList) {
        waveformsHiddenList.clear();
        hasWaveformsHiddenList = true;
    }
}

QVariantMap EventEnsembleClusterAnalysisWaveform::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({kWaveform, kAnalysis, QStringLiteral("NSObject")});
    encodeMembers(&o);
    o.insert(QStringLiteral("waveformDataPointN"), waveformDataPointN);
    if (hasWaveformsHiddenList)
        o.insert(QStringLiteral("waveformsHiddenList"), waveformsHiddenList);
    return o;
}

std::unique_ptr<EventEnsembleClusterAnalysisWaveform> EventEnsembleClusterAnalysisWaveform::initWithCoder(
    const QVariant& v, EventEnsemble* ensemble)
{
    if (!ea::isObjectOf(v, kWaveform))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto a = std::make_unique<EventEnsembleClusterAnalysisWaveform>();
    if (!a->decodeMembers(o, ensemble))
        return nullptr;
    a->initCommon();
    // The waveform members are read over the defaults: an absent one stays 0 and without a list
    // until the next initCommon, as a keyed decoder leaves them.
    double n = 0;
    if (!ea::numberMember(o, QStringLiteral("waveformDataPointN"), &n)
        || !ea::listMember(o, QStringLiteral("waveformsHiddenList"), &a->waveformsHiddenList,
                           &a->hasWaveformsHiddenList))
        return nullptr;
    // Every clustered waveform is resampled to this many points.
    if (!(n <= double(kMaxWaveformDataPointN)))
        return nullptr;
    a->waveformDataPointN = saturatingTrunc<int32_t>(n);
    return a;
}
