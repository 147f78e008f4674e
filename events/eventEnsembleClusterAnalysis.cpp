#include "events/eventEnsembleClusterAnalysis.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "core/saturatingCast.h"
#include "sequence/measure/SeqImageClusterGmm.h"

#include <cmath>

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

// ---- calculation ------------------------------------------------------------------------------

namespace {

// The mixture settings of an analysis, as the shared routine takes them. The learner's printed
// log is not asked for, so nothing reaches the standard output.
bool runGmm(const EventEnsembleClusterAnalysis& a, const arma::mat& data, GmmClusterRec* rec)
{
    gmmLearnAndAssign(*rec, data, a.clusterN, a.isMethodDiag != 0, a.isDistanceInLearnMaha == 0,
                      a.isDistanceInAssignProb == 0, a.sheedModeIndex, a.kmIter, a.emIter, nullptr,
                      double(a.varFloor));
    return rec->valid;
}

} // namespace

bool EventEnsembleClusterAnalysis::finishCalcWithGmm(const GmmClusterRec& rec)
{
    valid = rec.valid;
    if (!valid) {
        clusterIndexList = std::vector<int>();
        clusterHistogram.clear();
        return false;
    }
    size_t taken = 0;
    for (int& entry : clusterIndexList) {
        if (entry >= 0)
            entry = taken < rec.label.size() ? int(rec.label[taken++]) : -1;
    }
    clusterHistogram.assign(size_t(std::max(clusterN, 0)) + 1, 0);
    clusterHistogram[0] = int(clusterIndexList.size() - taken);
    for (int c = 0; c < clusterN; ++c)
        clusterHistogram[size_t(c) + 1] = size_t(c) < rec.count.size() ? int(rec.count[size_t(c)]) : 0;
    return true;
}

void EventEnsembleClusterAnalysis::calc(const std::vector<std::shared_ptr<EventEnsembleExp>>& exps)
{
    valid = false;
    events.clear();
    if (clusterParameters.empty() || clusterN < 2 || !ensemble)
        return;
    const size_t d = clusterParameters.size();
    events.resize(d);
    for (size_t p = 0; p < d; ++p) {
        for (int64_t q = 0; q < ensemble->periodN(); ++q) {
            if (!ensemble->usePeriod(q))
                continue;
            for (const auto& x : exps)
                x->addValuesToList(&events[p], *clusterParameters[p], q, false, false, true, {-1, -1});
        }
    }
    const size_t n = events[0].size();
    for (const auto& list : events) {
        if (list.size() != n)
            return;
    }
    clusterIndexList.assign(n, 0);
    size_t m = n;
    // An event without a value of a parameter is left out; so is one with an infinite value,
    // which the mixture cannot learn from and which would fail the run for every event.
    for (size_t i = n; i-- > 0;) {
        for (const auto& list : events) {
            if (!std::isfinite(list[i].value)) {
                clusterIndexList[i] = -1;
                --m;
                break;
            }
        }
    }
    arma::mat data(d, m);
    for (size_t i = 0, j = 0; i < n; ++i) {
        if (clusterIndexList[i] < 0)
            continue;
        for (size_t p = 0; p < d; ++p)
            data(p, j) = events[p][i].value;
        ++j;
    }
    GmmClusterRec rec;
    runGmm(*this, data, &rec);
    finishCalcWithGmm(rec);
    for (size_t i = 0; i < n; ++i) {
        if (const auto& e = events[0][i].event)
            e->eventParamClusterID = valid ? clusterIndexList[i] : -1;
    }
}

uint32_t EventEnsembleClusterAnalysis::clusterColorRgb(int label, uint32_t notIncluded)
{
    static const uint32_t colors[9] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00,
                                       0xFF00FF, 0xFF8000, 0x800080, 0x996633};
    if (label == -1)
        return notIncluded;
    if (label < 0 || label > 8)
        return 0x808080;
    return colors[label];
}

std::vector<EventEnsembleClusterTextRun> EventEnsembleClusterAnalysis::infoText() const
{
    std::vector<EventEnsembleClusterTextRun> runs;
    if (clusterHistogram.empty())
        return runs;
    for (int c = 1; c <= clusterN && size_t(c) < clusterHistogram.size(); ++c) {
        // The separator takes the colour of the entry before it.
        if (!runs.empty())
            runs.back().text += QStringLiteral(", ");
        runs.push_back({QStringLiteral("%1 %2").arg(c).arg(clusterHistogram[size_t(c)]), c - 1});
    }
    if (clusterHistogram[0] > 0) {
        if (!runs.empty())
            runs.back().text += QStringLiteral(", ");
        runs.push_back({QStringLiteral("not included: %1").arg(clusterHistogram[0]), -1});
    }
    return runs;
}

void EventEnsembleClusterAnalysisWaveform::calc(const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                                vec2<double> dispRangeSec)
{
    valid = false;
    if (!ensemble || !ensemble->plot1)
        return;
    EventEnsembleWaveformGroups groups;
    for (int64_t q = 0; q < ensemble->periodN(); ++q) {
        if (!ensemble->usePeriod(q))
            continue;
        for (const auto& x : exps)
            x->addWaveformsTo(&groups, *ensemble->plot1, q, false, false, dispRangeSec, {-1, -1});
    }
    if (groups.empty())
        return;
    const EventEnsembleWaveformList& waves = groups[0];
    const size_t n = waves.size();
    clusterIndexList.assign(n, 0);
    const int64_t gridN = waveformDataPointN;
    if (gridN < 1)
        return;
    arma::vec grid(static_cast<arma::uword>(gridN));
    for (int64_t k = 0; k < gridN; ++k)
        grid[size_t(k)] = double(float(gridN == 1 ? dispRangeSec.x
                                                  : dispRangeSec.x + double(k) * (dispRangeSec.y - dispRangeSec.x)
                                                                         / double(gridN - 1)));
    arma::mat data(static_cast<arma::uword>(gridN), n, arma::fill::zeros);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto& w = waves[i];
        if (w.x.size() < 8) {
            clusterIndexList[i] = -1;
            continue;
        }
        const arma::vec xs = arma::conv_to<arma::vec>::from(w.x);
        const arma::vec ys = arma::conv_to<arma::vec>::from(w.y);
        arma::vec at;
        // The learner's border: a waveform whose times do not rise is left out, not thrown on.
        try {
            arma::interp1(xs, ys, grid, at, "*linear", arma::datum::nan);
        } catch (const std::exception&) {
            clusterIndexList[i] = -1;
            continue;
        }
        int64_t first = -1, last = -1;
        for (int64_t j = 0; j < gridN; ++j) {
            if (!std::isnan(at[size_t(j)])) {
                if (first < 0)
                    first = j;
                last = j;
            }
        }
        if (first < 0) {
            clusterIndexList[i] = -1;
            continue;
        }
        for (int64_t j = 0; j < first; ++j)
            at[size_t(j)] = at[size_t(first)];
        for (int64_t j = last + 1; j < gridN; ++j)
            at[size_t(j)] = at[size_t(last)];
        // A waveform with a gap (a sample that is no number, or an infinite one) is left out as
        // not included: the mixture cannot learn from it, and taken in it would fail the run
        // for every other waveform too.
        if (!at.is_finite()) {
            clusterIndexList[i] = -1;
            continue;
        }
        data.col(k++) = at;
    }
    if (k < 2)
        return;
    data.resize(size_t(gridN), k);
    GmmClusterRec rec;
    runGmm(*this, data, &rec);
    finishCalcWithGmm(rec);
    for (size_t i = 0; i < n; ++i) {
        if (waves[i].event)
            waves[i].event->waveformClusterID = valid ? clusterIndexList[i] : -1;
    }
}
