#include "events/eventEnsemblePlotData.h"

#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"

#include <algorithm>
#include <cmath>

namespace {

bool periodShown(const EventEnsemble& ens, int64_t p)
{
    if (!ens.usePeriod(p))
        return false;
    const QVariantList hidden =
        ens.clusterAnalysisWaveform ? ens.clusterAnalysisWaveform->waveformsHiddenList : QVariantList();
    if (p < hidden.size()) {
        const QVariant h = hidden[p];
        if (h.typeId() == QMetaType::QString ? h.toString() == QLatin1String("YES") : h.toBool())
            return false;
    }
    return true;
}

} // namespace

std::vector<double> eventEnsembleHistogram(const std::vector<float>& values, bool normalize, bool cumulative,
                                           double width, double start, double end,
                                           EventEnsembleHistogramOutside* outside)
{
    if (!(width > 0) || !std::isfinite(width) || !std::isfinite(start) || !std::isfinite(end))
        return {};
    // The quotients are rounded to single precision, the precision of the values, the start and
    // the width: a value on a bin's lower edge (0.5 in bins of 0.1) then fills that bin, and n
    // bins of a width span n bins, where the exact quotient of the rounded width fell just short
    // of the whole number (or just above it for the end). The offset from the start is taken
    // in double, so bins far from 0 keep their width.
    const double span = std::ceil(double(float((end - start) / width)));
    if (!(span > 0))
        return {};
    // The descriptor bounds its bin count; this bound keeps other callers from huge arrays.
    const size_t m = size_t(std::min(span, 1e6));
    std::vector<double> bins(m, 0.0);
    double below = 0, above = 0, kept = 0;
    for (float v : values) {
        if (!std::isfinite(v))
            continue;
        kept += 1;
        const double i = std::floor(double(float((double(v) - start) / width)));
        if (i < 0)
            below += 1;
        else if (i < double(m))
            bins[size_t(i)] += 1;
        else
            above += 1;
    }
    if (normalize && kept > 0) {
        for (double& b : bins)
            b /= kept;
        below /= kept;
        above /= kept;
    }
    if (cumulative && !bins.empty()) {
        bins[0] += below;
        for (size_t i = 1; i < m; ++i)
            bins[i] += bins[i - 1];
    }
    if (outside)
        *outside = {below, above};
    return bins;
}

int eventEnsemblePlotColumnN(const EventEnsemble& ens)
{
    const EventEnsemblePlot& p = *ens.plot1;
    if (p.showsWaveform && p.isWaveformCluster && ens.clusterAnalysisWaveform)
        return ens.clusterAnalysisWaveform->clusterN + 1;
    if (p.isEventParamCluster && ens.clusterAnalysis)
        return ens.clusterAnalysis->clusterN + 1;
    return 1;
}

EventEnsembleClusterIDs eventEnsemblePlotColumnClusterIDs(const EventEnsemble& ens, int c)
{
    if (c <= 0)
        return {-1, -1};
    if (ens.plot1->isWaveformCluster)
        return {c - 1, -1};
    if (ens.plot1->isEventParamCluster)
        return {-1, c - 1};
    return {-1, -1};
}

EventEnsemblePlotGrid eventEnsemblePlotGrid(EventEnsemble& ens, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                            const EventEnsemblePlotColors& colors, bool recalc,
                                            vec2<double> dispRangeSec)
{
    EventEnsemblePlot& plot = *ens.plot1;
    EventEnsemblePlotGrid g;
    g.colN = std::clamp(eventEnsemblePlotColumnN(ens), 1, EventEnsembleClusterAnalysis::kMaxClusterN + 1);
    const QStringList extra = ens.dataTypeIDsOfWaveformsToShow();
    g.rowN = plot.showsWaveform ? int(extra.size()) + 2 : 1;
    g.histogram = plot.isHistogram();
    g.cells.resize(size_t(g.colN * g.rowN));
    g.binStart = double(float(plot.binStart));
    g.binW = double(float(plot.binW));
    g.xLabel = plot.titleWithUnit();
    for (int r = 0; r < g.rowN; ++r) {
        QString label;
        if (r == 0) {
            if (!g.histogram)
                label = plot.comparedParam->titleWithUnit();
            else if (plot.isHistoNormalize)
                label = plot.isHistoCumulative ? QStringLiteral("Proportions") : QStringLiteral("Frequency");
            else
                label = QStringLiteral("");   // counts: no label left over from a dot plot
        } else if (r == 1) {
            label = plot.waveformDataTypeID();
            if (label.isEmpty())
                label = QStringLiteral("waveform");
        } else {
            label = extra.value(r - 2);
        }
        g.yLabels.append(label);
        for (int c = 0; c < g.colN; ++c)
            g.at(c, r).style = r > 0 ? 0 : g.histogram ? (plot.isHistoCumulative ? 0 : 2) : 1;
    }
    if (plot.detectSetIndex < 0 || plot.detectSetIndex >= ens.detectSetN())
        return g;

    int shownPeriods = 0;
    for (int64_t p = 0; p < ens.periodN(); ++p)
        shownPeriods += periodShown(ens, p) ? 1 : 0;
    // The total's column collects the cluster columns only where there are some: waveform
    // clusters with the waveforms hidden give none, and the total then fills its own column.
    const bool single = shownPeriods == 1 && (plot.isWaveformCluster || plot.isEventParamCluster) && g.colN >= 2;
    if (recalc && plot.isEventParamCluster && ens.clusterAnalysis)
        ens.clusterAnalysis->calc(exps);

    // Waveform rows.
    if (plot.showsWaveform) {
        if (recalc && plot.isWaveformCluster && ens.clusterAnalysisWaveform)
            ens.clusterAnalysisWaveform->calc(exps, dispRangeSec);
        for (int c = single ? 1 : 0; c < g.colN; ++c) {
            const EventEnsembleClusterIDs ids = eventEnsemblePlotColumnClusterIDs(ens, c);
            for (int64_t p = 0; p < ens.periodN(); ++p) {
                if (!periodShown(ens, p))
                    continue;
                EventEnsembleWaveformGroups a, b;
                for (const auto& x : exps)
                    x->addWaveformsTo(plot.averageExps ? &b : &a, plot, p, plot.averageInEachCell,
                                      plot.averageInEachExp, dispRangeSec, ids);
                if (plot.averageExps)
                    eventEnsembleAverageWaveformGroups(b, &a, plot.errorBarType);
                for (int r = 1; r < g.rowN && size_t(r - 1) < a.size(); ++r) {
                    const QString base = g.yLabels[r] + QLatin1Char('_') + plot.name(p);
                    int k = 0;
                    for (const auto& w : a[size_t(r - 1)]) {
                        if (w.y.empty())
                            continue;
                        EventEnsemblePlotDataSet s;
                        s.x.assign(w.x.begin(), w.x.end());
                        s.y.assign(w.y.begin(), w.y.end());
                        s.yErrors.assign(w.e.begin(), w.e.end());
                        s.rgb = colors.period(p);
                        s.xName = s.yName = base + QStringLiteral("_%1").arg(k++);
                        if (single) {
                            EventEnsemblePlotDataSet t = s;
                            t.rgb = EventEnsembleClusterAnalysis::clusterColorRgb(c - 1, colors.text);
                            const size_t next = g.at(0, r).sets.size();
                            t.xName = t.yName = base + QStringLiteral("_%1").arg(next);
                            g.at(0, r).sets.push_back(std::move(t));
                        }
                        g.at(c, r).sets.push_back(std::move(s));
                    }
                }
            }
        }
    }

    if (!g.histogram) {
        const bool delta = plot.plotType == QLatin1String("deltaFreq")
                           || plot.comparedParam->plotType == QLatin1String("deltaFreq");
        for (int64_t p = delta ? 1 : 0; p < ens.periodN(); ++p) {
            if (!ens.usePeriod(p))
                continue;
            for (int c = single ? 1 : 0; c < g.colN; ++c) {
                EventEnsemblePairList pairs, errors;
                plot.pairValues(&pairs, &errors, exps, p, eventEnsemblePlotColumnClusterIDs(ens, c));
                if (pairs.empty())
                    continue;
                EventEnsemblePlotDataSet s;
                for (const auto& v : pairs) {
                    s.x.push_back(v.x);
                    s.y.push_back(v.y);
                }
                if (!errors.empty()) {
                    for (const auto& e : errors) {
                        s.xErrors.push_back(e.x);
                        s.yErrors.push_back(e.y);
                    }
                }
                s.rgb = colors.period(p);
                s.xName = plot.name(p);
                s.yName = plot.comparedParam->name(p);
                if (single) {
                    EventEnsemblePlotDataSet t;
                    t.x = s.x;
                    t.y = s.y;
                    t.rgb = EventEnsembleClusterAnalysis::clusterColorRgb(c - 1, colors.text);
                    g.at(0, 0).sets.push_back(std::move(t));
                }
                g.at(c, 0).sets.push_back(std::move(s));
            }
        }
    } else {
        bool first = true;
        double lo = 0, hi = 0;
        const double end = double(float(plot.binStart) + float(plot.binN) * float(plot.binW));
        for (int64_t p = plot.plotType == QLatin1String("deltaFreq") ? 1 : 0; p < ens.periodN(); ++p) {
            if (!ens.usePeriod(p))
                continue;
            for (int c = 0; c < g.colN; ++c) {
                EventEnsembleValueList list;
                plot.addValuesToList(&list, exps, p, false, eventEnsemblePlotColumnClusterIDs(ens, c));
                std::vector<float> values;
                values.reserve(list.size());
                for (const auto& r : list)
                    values.push_back(float(r.value));
                float vmin = 0, vmax = 0;
                bool any = false;
                for (float v : values) {
                    if (!std::isfinite(v))
                        continue;
                    vmin = any ? std::min(vmin, v) : v;
                    vmax = any ? std::max(vmax, v) : v;
                    any = true;
                }
                lo = first ? vmin : std::min(lo, double(vmin));
                hi = first ? vmax : std::max(hi, double(vmax));
                first = false;
                if (values.empty())
                    continue;
                EventEnsemblePlotDataSet s;
                s.y = eventEnsembleHistogram(values, plot.isHistoNormalize, plot.isHistoCumulative, g.binW, g.binStart,
                                             end);
                if (s.y.empty())
                    continue;
                s.rgb = colors.period(p);
                s.yName = plot.name(p);
                g.at(c, 0).sets.push_back(std::move(s));
            }
        }
        plot.minmax = vec2<double>(lo, hi);
    }

    if (g.colN >= 2) {
        for (int c = 0; c < g.colN; ++c) {
            QString t = c == 0 ? QStringLiteral("total (") : QStringLiteral("cluster %1 (").arg(c);
            bool firstPeriod = true;
            for (int64_t p = 0; p < ens.periodN(); ++p) {
                if (!ens.usePeriod(p))
                    continue;
                int64_t n = 0;
                for (const auto& x : exps)
                    n += x->eventNduringPeriod(p, plot.detectSetIndex, &ens, eventEnsemblePlotColumnClusterIDs(ens, c));
                t += (firstPeriod ? QString() : QStringLiteral(", ")) + QString::number(n);
                firstPeriod = false;
            }
            g.captions.append(t + QLatin1Char(')'));
        }
    }
    return g;
}

QString eventEnsemblePlotText(const EventEnsemble& ens, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                              const QString& d)
{
    const EventEnsemblePlot& plot = *ens.plot1;
    if (plot.detectSetIndex < 0 || plot.detectSetIndex >= ens.detectSetN())
        return QString();
    QString text = QStringLiteral("");
    if (!plot.isHistogram())
        return text;
    for (int64_t p = 0; p < ens.periodN(); ++p) {
        if (!ens.usePeriod(p))
            continue;
        if (text.isEmpty())
            text += plot.textTitleWithDelimiter(d, exps) + QLatin1Char('\n');
        text += plot.textWithDelimiter(d, exps, p);
    }
    return text;
}

std::vector<EventEnsembleParamItem> eventEnsembleParamList(const EventEnsemble& ens, const EventEnsemblePlotSingle& single,
                                                           bool isMain)
{
    std::vector<EventEnsembleParamItem> items;
    const auto add = [&](const QString& id, const QString& title, const QString& tip = QString()) {
        items.push_back({title, id, 0, tip, single.plotType == id});
    };
    if (!isMain)
        add(QStringLiteral("noparam"), QStringLiteral("(histogram)"));
    const auto title = [](const char* kind) {
        return EventEnsemblePlotElement::label(QString::fromLatin1(kind), false, QString());
    };
    add(QStringLiteral("eventFreq"), title("eventFreq"));
    const QString base = ens.periodName(0);
    add(QStringLiteral("deltaFreq"), title("deltaFreq"),
        QStringLiteral("event freq subtracted by event freq of baseline%1 in each cell")
            .arg(base.isEmpty() ? QString() : QStringLiteral("(%1)").arg(base)));
    add(QStringLiteral("peakVal"), title("peakVal"), QStringLiteral("Raw peak vaue without subtracting base line"));
    for (const char* k : {"durationSec", "halfWidthSec", "interval", "areaUnderCurve", "slopePerMs", "lapseSec",
                          "startSec", "distancePix", "distanceUm"})
        add(QString::fromLatin1(k), title(k));
    const int64_t n = ens.detectSetN();
    const char* kindNames[2] = {"peak time", "start time"};
    const char* kindParams[2] = {"lapseSec", "startSec"};
    for (int k = 0; k < 2; ++k) {
        for (int l = 0; l < 2; ++l) {
            for (int64_t i = 0; i < n; ++i) {
                for (int64_t j = 0; j < n; ++j) {
                    if (i == j)
                        continue;
                    EventEnsembleParamItem it;
                    it.identifier = QStringLiteral("smallestJitter");
                    it.title = QStringLiteral("smallest jitter [%1 (%2)] vs [%3 (%4)]")
                                   .arg(QString::fromLatin1(kindNames[k]), ens.eventSetName(i),
                                        QString::fromLatin1(kindNames[l]), ens.eventSetName(j));
                    it.tag = k + i * 256 + l * 65536 + j * 16777216;
                    it.selected = single.plotType == it.identifier && single.jitterElement1 && single.jitterElement2
                                  && single.jitterElement1->plotType == QLatin1String(kindParams[k])
                                  && single.jitterElement1->detectSetIndex == i
                                  && single.jitterElement2->plotType == QLatin1String(kindParams[l])
                                  && single.jitterElement2->detectSetIndex == j;
                    items.push_back(std::move(it));
                }
            }
        }
    }
    return items;
}
