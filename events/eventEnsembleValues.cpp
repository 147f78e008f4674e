// Gathering the numbers of an ensemble: one list of values of a parameter for histograms and
// statistics, or pairs (parameter against compared parameter) for dot plots, per period, level
// by level from the descriptor down to the events.
#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kEventFreq = QStringLiteral("eventFreq");
const QString kDeltaFreq = QStringLiteral("deltaFreq");
const QString kInterval = QStringLiteral("interval");
const QString kDistancePix = QStringLiteral("distancePix");
const QString kDistanceUm = QStringLiteral("distanceUm");
const QString kSmallestJitter = QStringLiteral("smallestJitter");

bool isDistanceKind(const QString& kind) { return kind == kDistancePix || kind == kDistanceUm; }

// A number of the dictionary in single precision; false when absent or not a number.
bool numberOf(const QVariant& v, double* out)
{
    if (!v.isValid() || !eventEnsembleArchive::isNumber(v))
        return false;
    *out = double(float(v.toDouble()));
    return true;
}

// Frequency over a period; a period of no length gives no frequency rather than infinity.
bool frequencyOf(const EventEnsembleDetectSet& set, vec2<double> period, double thres,
                 EventEnsembleClusterIDs ids, double* out)
{
    if (!(std::fabs(period.y - period.x) > 0))
        return false;
    *out = set.frequencyHz(period, thres, ids);
    return true;
}

double floatMean(const EventEnsembleValueList& list)
{
    if (list.empty())
        return 0;
    float sum = 0;
    for (const auto& r : list)
        sum += float(r.value);
    return double(sum / float(list.size()));
}

std::vector<double> valuesOf(const EventEnsembleValueList& list)
{
    std::vector<double> v;
    v.reserve(list.size());
    for (const auto& r : list)
        v.push_back(r.value);
    return v;
}

// Mean pair of a pair list and, when asked for, its error pair.
void appendMeanPair(const EventEnsemblePairList& pairs, EventEnsemblePairList* out, EventEnsemblePairList* errors,
                    int32_t errorBarType)
{
    std::vector<double> a, b;
    a.reserve(pairs.size());
    b.reserve(pairs.size());
    for (const auto& p : pairs) {
        a.push_back(p.x);
        b.push_back(p.y);
    }
    const vec2<double> ma = eventEnsembleMeanAndError(a, errorBarType);
    const vec2<double> mb = eventEnsembleMeanAndError(b, errorBarType);
    out->push_back(vec2<double>(ma.x, mb.x));
    if (errors && errorBarType != 0)
        errors->push_back(vec2<double>(ma.y, mb.y));
}

} // namespace

vec2<double> eventEnsembleMeanAndError(const std::vector<double>& values, int32_t errorBarType)
{
    const double n = double(values.size());
    if (values.empty())
        return vec2<double>(0, 0);
    double sum = 0, squares = 0;
    for (double v : values) {
        sum += v;
        squares += v * v;
    }
    const double spread = std::max(0.0, squares - sum * sum / n);
    double error = 0;
    if (errorBarType == 1)
        error = std::sqrt(spread / n);
    else if (errorBarType != 0)
        error = std::sqrt(spread) / n;
    return vec2<double>(sum / n, error);
}

// ---- event ------------------------------------------------------------------------------------

bool EventEnsembleEvent::valueForPlot(const EventEnsemblePlotSingle& plot, const EventEnsembleEventList* jitterEvents,
                                      double* out)
{
    if (plot.plotType != kSmallestJitter)
        return numberOf(valueForKey(plot.plotType), out);
    if (!jitterEvents || jitterEvents->empty() || !plot.jitterElement1 || !plot.jitterElement2)
        return false;
    double a = 0;
    if (!numberOf(valueForKey(plot.jitterElement1->plotType), &a))
        a = 0;
    bool found = false;
    float best = 0;
    for (const auto& e : *jitterEvents) {
        double b = 0;
        if (!numberOf(e->valueForKey(plot.jitterElement2->plotType), &b))
            b = 0;
        const float d = float(b) - float(a);
        if (!found || std::fabs(d) < std::fabs(best)) {
            best = d;
            found = true;
        }
    }
    *out = double(best);
    return true;
}

// ---- detection set ----------------------------------------------------------------------------

EventEnsembleEventList EventEnsembleDetectSet::eventsForKey(const QString& key, vec2<double> period, double maxAmpThres,
                                                            EventEnsembleClusterIDs clusterIDs) const
{
    EventEnsembleEventList out;
    for (const auto& e : events) {
        if (e->testPeriod(period, maxAmpThres, clusterIDs) && e->valueForKey(key).isValid())
            out.push_back(e);
    }
    return out;
}

void EventEnsembleDetectSet::addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot,
                                             vec2<double> period, vec2<double> basePeriod,
                                             const EventEnsembleEventList* jitterEvents, bool exactAllEvents,
                                             EventEnsembleClusterIDs clusterIDs) const
{
    const double thres = plot.maxAmpThres();
    const QString& kind = plot.plotType;
    if (kind == kEventFreq || kind == kDeltaFreq) {
        if (exactAllEvents)
            return;
        double f = 0, base = 0;
        if (!frequencyOf(*this, period, thres, clusterIDs, &f))
            return;
        if (kind == kDeltaFreq) {
            if (!frequencyOf(*this, basePeriod, thres, clusterIDs, &base))
                return;
            f -= base;
        }
        list->push_back({double(float(f)), nullptr, -1, nullptr});
        return;
    }
    if (kind == kInterval) {
        if (exactAllEvents)
            return;
        std::vector<double> times;
        for (const auto& e : events) {
            if (e->testPeriod(period, thres, clusterIDs))
                times.push_back(e->lapseSec());
        }
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            list->push_back({double(float(times[i] - times[i - 1])), nullptr, -1, nullptr});
        return;
    }
    const bool distance = isDistanceKind(kind);
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (!e->testPeriod(period, thres, clusterIDs))
            continue;
        if (distance) {
            list->push_back({1.0, e, int64_t(i), nullptr});
            continue;
        }
        double v = 0;
        if (e->valueForPlot(plot, jitterEvents, &v))
            list->push_back({v, e, int64_t(i), nullptr});
        else if (exactAllEvents)
            list->push_back({std::numeric_limits<double>::quiet_NaN(), e, int64_t(i), nullptr});
    }
}

void EventEnsembleDetectSet::pairValues(EventEnsemblePairList* pairs, const EventEnsemblePlotSingle& a,
                                        const EventEnsemblePlotSingle& b, vec2<double> period,
                                        const EventEnsembleEventList* jitterA, const EventEnsembleEventList* jitterB,
                                        EventEnsembleClusterIDs clusterIDs) const
{
    if (a.detectSetIndex != b.detectSetIndex)
        return;
    const double thres = a.maxAmpThres();
    for (const auto& e : events) {
        if (!e->testPeriod(period, thres, clusterIDs))
            continue;
        double va = 0, vb = 0;
        if (e->valueForPlot(a, jitterA, &va) && e->valueForPlot(b, jitterB, &vb))
            pairs->push_back(vec2<double>(double(float(va)), double(float(vb))));
    }
}

// ---- cell -------------------------------------------------------------------------------------

EventEnsembleEventList EventEnsembleCell::jitterEventsForPlot(const EventEnsemblePlotSingle& plot, vec2<double> period,
                                                              EventEnsembleClusterIDs clusterIDs) const
{
    if (plot.plotType != kSmallestJitter || !plot.jitterElement2)
        return {};
    const EventEnsemblePlotElement& other = *plot.jitterElement2;
    const auto set = detectSet(other.detectSetIndex, plot.ensemble);
    if (!set)
        return {};
    return set->eventsForKey(other.plotType, period, other.maxAmpThres(), clusterIDs);
}

void EventEnsembleCell::addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot,
                                        vec2<double> period, vec2<double> basePeriod, bool averageInEachCell,
                                        bool exactAllEvents, EventEnsembleClusterIDs clusterIDs) const
{
    const auto set = detectSet(plot.detectSetIndex, plot.ensemble);
    const EventEnsembleEventList jitter = jitterEventsForPlot(plot, period, clusterIDs);
    EventEnsembleValueList own;
    if (set)
        set->addValuesToList(&own, plot, period, basePeriod, &jitter, exactAllEvents, clusterIDs);
    if (isDistanceKind(plot.plotType)) {
        list->push_back({double(own.size()), nullptr, -1, nullptr});
        return;
    }
    if (averageInEachCell) {
        list->push_back({floatMean(own), nullptr, -1, this});
        return;
    }
    for (auto& r : own) {
        r.cell = this;
        list->push_back(std::move(r));
    }
}

void EventEnsembleCell::pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors,
                                   const EventEnsemblePlotSingle& a, const EventEnsemblePlotSingle& b,
                                   vec2<double> period, vec2<double> basePeriod, bool averageInEachCell,
                                   int32_t errorBarType, EventEnsembleClusterIDs clusterIDs) const
{
    const EventEnsembleEventList jitterA = jitterEventsForPlot(a, period, clusterIDs);
    const EventEnsembleEventList jitterB = jitterEventsForPlot(b, period, clusterIDs);
    const auto setWise = [](const QString& k) { return k == kEventFreq || k == kInterval || k == kDeltaFreq; };
    if (a.detectSetIndex != b.detectSetIndex || setWise(a.plotType) || setWise(b.plotType)) {
        EventEnsembleValueList va, vb;
        if (const auto sa = detectSet(a.detectSetIndex, a.ensemble))
            sa->addValuesToList(&va, a, period, basePeriod, &jitterA, false, clusterIDs);
        if (const auto sb = detectSet(b.detectSetIndex, b.ensemble))
            sb->addValuesToList(&vb, b, period, basePeriod, &jitterB, false, clusterIDs);
        if (va.empty() || vb.empty())
            return;
        const vec2<double> ma = eventEnsembleMeanAndError(valuesOf(va), errorBarType);
        const vec2<double> mb = eventEnsembleMeanAndError(valuesOf(vb), errorBarType);
        pairs->push_back(vec2<double>(ma.x, mb.x));
        if (errors && errorBarType != 0)
            errors->push_back(vec2<double>(ma.y, mb.y));
        return;
    }
    const auto set = detectSet(a.detectSetIndex, a.ensemble);
    if (!set)
        return;
    if (!averageInEachCell) {
        set->pairValues(pairs, a, b, period, &jitterA, &jitterB, clusterIDs);
        return;
    }
    EventEnsemblePairList own;
    set->pairValues(&own, a, b, period, &jitterA, &jitterB, clusterIDs);
    if (!own.empty())
        appendMeanPair(own, pairs, errors, errorBarType);
}

// ---- experiment -------------------------------------------------------------------------------

void EventEnsembleExp::addValuesToList(EventEnsembleValueList* list, const EventEnsemblePlotSingle& plot,
                                       int64_t periodIndex, bool averageInEachCell, bool averageInEachExp,
                                       bool exactAllEvents, EventEnsembleClusterIDs clusterIDs) const
{
    const EventEnsemble* ensemble = plot.ensemble;
    const vec2<double> ffPeriod = freqFilterPeriodForEnsemble(ensemble);
    const vec2<double> p = period(periodIndex);
    const vec2<double> base = period(0);
    const bool distance = isDistanceKind(plot.plotType);
    EventEnsembleValueList own;
    EventEnsembleValueList* collector = (distance || averageInEachExp) ? &own : list;
    std::vector<const EventEnsembleCell*> answered;
    for (const auto& cell : cells) {
        if (!cell->freqFilterForEnsemble(ensemble, ffPeriod, clusterIDs))
            continue;
        cell->addValuesToList(collector, plot, p, base, averageInEachCell, exactAllEvents, clusterIDs);
        if (distance) {
            if (!own.empty())
                answered.push_back(cell.get());
            own.clear();
        }
    }
    if (distance) {
        const bool um = plot.plotType == kDistanceUm;
        EventEnsembleValueList* target = averageInEachExp ? &own : list;
        for (size_t i = 0; i < answered.size(); ++i) {
            const rectT<double> ri = um ? answered[i]->roiUm() : answered[i]->roiPix();
            for (size_t j = i + 1; j < answered.size(); ++j) {
                const rectT<double> rj = um ? answered[j]->roiUm() : answered[j]->roiPix();
                if (!(std::fabs(ri.s.x) > 0 && std::fabs(rj.s.x) > 0))
                    continue;
                const double dx = (rj.o.x + rj.s.x / 2) - (ri.o.x + ri.s.x / 2);
                const double dy = (rj.o.y + rj.s.y / 2) - (ri.o.y + ri.s.y / 2);
                target->push_back({double(float(std::sqrt(dx * dx + dy * dy))), nullptr, -1, nullptr});
            }
        }
    }
    if (averageInEachExp)
        list->push_back({floatMean(own), nullptr, -1, nullptr});
}

void EventEnsembleExp::pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors,
                                  const EventEnsemblePlotSingle& a, const EventEnsemblePlotSingle& b,
                                  int64_t periodIndex, bool averageInEachCell, bool averageInEachExp,
                                  int32_t errorBarType, EventEnsembleClusterIDs clusterIDs) const
{
    const EventEnsemble* ensemble = a.ensemble;
    const vec2<double> ffPeriod = freqFilterPeriodForEnsemble(ensemble);
    const vec2<double> p = period(periodIndex);
    const vec2<double> base = period(0);
    EventEnsemblePairList own;
    for (const auto& cell : cells) {
        if (!cell->freqFilterForEnsemble(ensemble, ffPeriod, clusterIDs))
            continue;
        if (averageInEachExp)
            cell->pairValues(&own, nullptr, a, b, p, base, averageInEachCell, errorBarType, clusterIDs);
        else
            cell->pairValues(pairs, errors, a, b, p, base, averageInEachCell, errorBarType, clusterIDs);
    }
    if (averageInEachExp && !own.empty())
        appendMeanPair(own, pairs, errors, errorBarType);
}

// ---- descriptor -------------------------------------------------------------------------------

void EventEnsemblePlot::addValuesToList(EventEnsembleValueList* list,
                                        const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                        int64_t periodIndex, bool exactAllEvents,
                                        EventEnsembleClusterIDs clusterIDs) const
{
    for (const auto& x : exps)
        x->addValuesToList(list, *this, periodIndex, averageInEachCell, averageInEachExp, exactAllEvents, clusterIDs);
}

void EventEnsemblePlot::pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors,
                                   const std::vector<std::shared_ptr<EventEnsembleExp>>& exps, int64_t periodIndex,
                                   EventEnsembleClusterIDs clusterIDs) const
{
    if (!comparedParam)
        return;
    EventEnsemblePairList own;
    for (const auto& x : exps) {
        if (averageExps)
            x->pairValues(&own, nullptr, *this, *comparedParam, periodIndex, averageInEachCell, averageInEachExp,
                          errorBarType, clusterIDs);
        else
            x->pairValues(pairs, errors, *this, *comparedParam, periodIndex, averageInEachCell, averageInEachExp,
                          errorBarType, clusterIDs);
    }
    if (averageExps && !own.empty())
        appendMeanPair(own, pairs, errors, errorBarType);
}
