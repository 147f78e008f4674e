#pragma once
// An experiment of one cell whose channel "ad" holds one detection set, for the ensemble tests.
#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "core/qvStatus.h"

#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

inline std::shared_ptr<EventEnsembleExp> oneSetExp(std::shared_ptr<EventEnsembleDetectSet> set, double durationSec,
                                                   const QVariantList& periods,
                                                   const QVariantMap& chanDict = {{"dataTypeID", "ad"}})
{
    auto ch = std::make_shared<EventEnsembleChan>();
    ch->dict = chanDict;
    ch->hasDict = true;
    ch->detectSets.push_back(std::move(set));
    auto cell = std::make_shared<EventEnsembleCell>();
    cell->channels.insert("ad", ch);
    auto x = std::make_shared<EventEnsembleExp>();
    x->totalDurationSec = durationSec;
    x->periods = periods;
    x->cells.push_back(cell);
    return x;
}

// A recorded trace and the events found on it, for an ensemble of one experiment of one cell.
struct TraceEnsemble {
    QString expName, channelName, unit;
    std::vector<float> times, values;   // per sample: seconds, value
    float baseline = 0;
    double durationSec = 0;
    QVariantList periods;
    std::vector<QVariantMap> events;    // each event's parameters
    int binN = 10;
    double binW = 1, binStart = 0;
    QString waveformRange;              // "{from, to}" in seconds
};

// The ensemble of the trace on channel "ad" (its detection set "event detect set[1]"), showing
// a histogram of the peak values and set to cluster by peak and half width into two, written
// as an ".events" file: the writer's status.
inline statusT writeTraceEnsemble(const TraceEnsemble& t, const QUrl& url)
{
    const int64_t n = int64_t(std::min(t.times.size(), t.values.size()));
    auto set = std::make_shared<EventEnsembleDetectSet>();
    set->yunitTitle = t.unit;
    for (const QVariantMap& e : t.events)
        set->events.push_back(std::make_shared<EventEnsembleEvent>(e));
    const float base = t.baseline;
    set->dict = {{"waveformF32_baseline", eventEnsembleFloatBlock(n, [base](int64_t) { return base; })}, {"setID", 0}};
    set->hasDict = true;
    set->name = "event detect set[1]";
    auto x = oneSetExp(set, t.durationSec, t.periods,
                       {{"dataTypeID", "ad"}, {"name", t.channelName},
                        {"waveformF32", eventEnsembleFloatBlock(n, [&](int64_t i) { return t.values[size_t(i)]; })}});
    x->name = t.expName;
    x->dict = {{"lapseArrayF32", eventEnsembleFloatBlock(n, [&](int64_t i) { return t.times[size_t(i)]; })}};
    x->hasDict = true;
    EventEnsemble e;
    e.addExp(x);
    e.plot1->plotType = "peakVal";
    e.plot1->binN = t.binN;
    e.plot1->binW = t.binW;
    e.plot1->binStart = t.binStart;
    for (const char* kind : {"peakVal", "halfWidthSec"}) {
        auto p = std::make_shared<EventEnsemblePlotSingle>(&e);
        p->plotType = kind;
        e.clusterAnalysis->clusterParameters.push_back(p);
    }
    e.clusterAnalysis->clusterN = 2;
    e.clusterAnalysis->sheedModeIndex = 3;
    e.clusterAnalysis->kmIter = 10;
    e.clusterAnalysis->emIter = 10;
    e.waveformParams.insert("waveformDispRangeSec", t.waveformRange);
    return e.writeFile(url);
}
