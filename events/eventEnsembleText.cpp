// The ensemble's events as delimited text: for each period a line per event (or per cell or
// experiment when averaged) with the ROI geometry, the channel and set names and seven
// event parameters.
#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"

#include <cmath>
#include <limits>

namespace {

const char* const kTextItems[7] = {"lapseSec", "peakVal", "startSec", "durationSec", "halfWidthSec",
                                   "areaUnderCurve", "slopePerMs"};

using TextRows = std::vector<std::vector<double>>;

QString setTitle(const QString& d)
{
    QStringList titles;
    for (const char* k : kTextItems)
        titles << EventEnsemblePlotElement::label(QString::fromLatin1(k), false, QString());
    return titles.join(d);
}

// One row of the seven values per passing event, or one row of their means.
TextRows setRows(const EventEnsembleDetectSet& set, const EventEnsemblePlotSingle& plot, vec2<double> period,
                 bool averageInEachCell)
{
    TextRows rows;
    double sum[7] = {}, count[7] = {};
    bool any = false;
    for (const auto& e : set.events) {
        // Cluster numbers 0 and 0: every event until a cluster analysis sorts them.
        if (!e->testPeriod(period, plot.maxAmpThres(), {0, 0}))
            continue;
        std::vector<double> row(7);
        for (int k = 0; k < 7; ++k) {
            const QVariant v = e->valueForKey(QString::fromLatin1(kTextItems[k]));
            row[size_t(k)] = v.isValid() ? double(float(v.toDouble())) : std::numeric_limits<double>::quiet_NaN();
            if (v.isValid()) {
                sum[k] += row[size_t(k)];
                count[k] += 1;
                any = true;
            }
        }
        if (!averageInEachCell)
            rows.push_back(std::move(row));
    }
    if (averageInEachCell && any) {
        std::vector<double> row(7);
        for (int k = 0; k < 7; ++k)
            row[size_t(k)] = count[k] > 0 ? sum[k] / count[k] : 0.0;
        rows.push_back(std::move(row));
    }
    return rows;
}

TextRows cellRows(const EventEnsembleCell& cell, const EventEnsemblePlotSingle& plot, vec2<double> period,
                  bool averageInEachCell)
{
    const auto set = cell.detectSet(plot.detectSetIndex, plot.ensemble);
    return set ? setRows(*set, plot, period, averageInEachCell) : TextRows();
}

QString cellTitle(const EventEnsembleCell& cell, const QString& d, const EventEnsemblePlotSingle& plot)
{
    const auto set = cell.detectSet(plot.detectSetIndex, plot.ensemble);
    QStringList f{QStringLiteral("Roi") + (cell.isOval() ? QStringLiteral(" (oval)") : QString()),
                  QStringLiteral("left (pix)"), QStringLiteral("top (pix)"), QStringLiteral("width (pix)"),
                  QStringLiteral("height (pix)"), QStringLiteral("left (\u00b5m)"), QStringLiteral("top (\u00b5m)"),
                  QStringLiteral("width (\u00b5m)"), QStringLiteral("height (\u00b5m)"), QStringLiteral("chan"),
                  QStringLiteral("set")};
    return f.join(d) + d + (set ? setTitle(d) : QString());
}

QString cellHead(const EventEnsembleCell& cell, const QString& d, const EventEnsemblePlotSingle& plot)
{
    const rectT<double> px = cell.roiPix();
    QString pix = d + d + d;
    if (int64_t(px.s.x) > 0)
        pix = QStringLiteral("%1%2%3%2%4%2%5")
                  .arg(int64_t(px.o.x))
                  .arg(d)
                  .arg(int64_t(px.o.y + std::min(px.s.y, 0.0)))
                  .arg(int64_t(px.s.x))
                  .arg(int64_t(std::fabs(px.s.y)));
    const rectT<double> um = cell.roiUm();
    QString mic = d + d + d;
    if (um.s.x > 0)
        mic = QString::asprintf("%f", um.o.x) + d + QString::asprintf("%f", um.o.y + std::min(um.s.y, 0.0)) + d
              + QString::asprintf("%f", std::fabs(um.s.x)) + d + QString::asprintf("%f", std::fabs(um.s.y));
    const auto chan = cell.detectChan(plot.detectSetIndex, plot.ensemble);
    const auto set = cell.detectSet(plot.detectSetIndex, plot.ensemble);
    return QString::number(cell.roiID()) + d + pix + d + mic + d + (chan ? chan->name() : QString()) + d
           + (set ? set->name : QString());
}

QString valuesText(const std::vector<double>& row, const QString& d)
{
    QString s;
    for (double v : row)
        s += d + QString::asprintf("%f", v);
    return s;
}

QStringList expLines(const EventEnsembleExp& x, const QString& d, const EventEnsemblePlotSingle& plot,
                     int64_t periodIndex, bool averageInEachCell, bool averageInEachExp)
{
    const vec2<double> ff = x.freqFilterPeriodForEnsemble(plot.ensemble);
    const vec2<double> period = x.period(periodIndex);
    QStringList lines;
    if (!averageInEachExp) {
        for (const auto& cell : x.cells) {
            if (!cell->freqFilterForEnsemble(plot.ensemble, ff, {0, 0}))
                continue;
            const QString head = cellHead(*cell, d, plot);
            for (const auto& row : cellRows(*cell, plot, period, averageInEachCell))
                lines << x.name + d + head + valuesText(row, d);
        }
        return lines;
    }
    double sum[7] = {}, count[7] = {};
    QString head;
    bool first = true;
    for (const auto& cell : x.cells) {
        if (!cell->freqFilterForEnsemble(plot.ensemble, ff, {0, 0}))
            continue;
        if (first)
            head = cellHead(*cell, d, plot);
        first = false;
        for (const auto& row : cellRows(*cell, plot, period, averageInEachCell)) {
            for (int k = 0; k < 7; ++k) {
                if (std::isnan(row[size_t(k)]))
                    continue;
                sum[k] += row[size_t(k)];
                count[k] += 1;
            }
        }
    }
    if (first)
        return {x.name + d};
    std::vector<double> means(7);
    for (int k = 0; k < 7; ++k)
        means[size_t(k)] = count[k] > 0 ? sum[k] / count[k] : 0.0;
    return {x.name + d + head + valuesText(means, d)};
}

} // namespace

QString EventEnsemblePlot::textTitleWithDelimiter(const QString& d,
                                                  const std::vector<std::shared_ptr<EventEnsembleExp>>& exps) const
{
    for (const auto& x : exps) {
        if (!x->cells.empty())
            return QStringLiteral("period") + d + QStringLiteral("exp") + d + cellTitle(*x->cells.front(), d, *this);
    }
    return QStringLiteral("");
}

QString EventEnsemblePlot::textWithDelimiter(const QString& d, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                             int64_t periodIndex) const
{
    QString text;
    for (const auto& x : exps) {
        for (const QString& line : expLines(*x, d, *this, periodIndex, averageInEachCell, averageInEachExp))
            text += QString::number(periodIndex) + d + line + QLatin1Char('\n');
    }
    return text;
}
