#include "events/eventEnsembleStats.h"

#include "core/arrayT.h"
#include "core/taggedBlock.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsemblePlotData.h"

#include <libalglib/statistics.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

std::vector<float> floatsOf(const EventEnsembleValueList& list)
{
    std::vector<float> v;
    v.reserve(list.size());
    for (const auto& r : list)
        v.push_back(float(r.value));
    return v;
}

alglib::real_1d_array realArray(const std::vector<float>& v)
{
    alglib::real_1d_array a;
    a.setlength(alglib::ae_int_t(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a[alglib::ae_int_t(i)] = double(v[i]);
    return a;
}

const char* testHeading(EventEnsembleStatKind kind)
{
    switch (kind) {
    case EventEnsembleStatKind::mannWhitney: return "Mann-Whitney U-test\n";
    case EventEnsembleStatKind::fTest: return "F-test\n";
    case EventEnsembleStatKind::tTestEqualVariance: return "Student's t-test (eqaul variance)\n";
    case EventEnsembleStatKind::tTestUnequalVariance: return "Student's t-test (nonequal variance)\n";
    default: return "";
    }
}

bool isTest(EventEnsembleStatKind k) { return int(k) >= 4 && int(k) <= 7; }

// The Mann-Whitney U test by its normal approximation with the correction for ties and for
// continuity. (The numerical library's approximation answers no p-value above 0.25: two
// samples of one distribution read "p = 0.25" one-tailed where the truth is near 0.7.) Left:
// the first sample lies lower; right: higher.
EventEnsembleTestResult mannWhitney(const std::vector<float>& a, const std::vector<float>& b)
{
    EventEnsembleTestResult r;
    const size_t n1 = a.size(), n2 = b.size(), N = n1 + n2;
    std::vector<std::pair<double, int>> all;
    all.reserve(N);
    for (float v : a)
        all.emplace_back(double(v), 0);
    for (float v : b)
        all.emplace_back(double(v), 1);
    if (n1 == 0 || n2 == 0)
        return r;
    for (const auto& e : all)
        if (!std::isfinite(e.first))
            return r;
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    double rankSumA = 0, ties = 0;
    for (size_t i = 0; i < N;) {
        size_t j = i;
        while (j < N && all[j].first == all[i].first)
            ++j;
        const double midRank = 0.5 * double(i + 1 + j); // ranks i + 1 ... j
        for (size_t k = i; k < j; ++k)
            if (all[k].second == 0)
                rankSumA += midRank;
        const double t = double(j - i);
        ties += t * t * t - t;
        i = j;
    }
    const double u1 = rankSumA - double(n1) * double(n1 + 1) / 2, u2 = double(n1) * double(n2) - u1;
    const double mu = double(n1) * double(n2) / 2;
    const double var = double(n1) * double(n2) / 12 * (double(N + 1) - ties / (double(N) * double(N - 1)));
    if (!(var > 0))
        return r;
    const double s = std::sqrt(var);
    auto upper = [&](double u) { return 0.5 * std::erfc((u - mu - 0.5) / s / std::sqrt(2.0)); };
    r.right = std::min(1.0, upper(u1));
    r.left = std::min(1.0, upper(u2));
    r.both = std::min(1.0, 2 * upper(std::max(u1, u2)));
    return r;
}

} // namespace

EventEnsembleTestResult eventEnsembleTwoSampleTest(EventEnsembleStatKind kind, const std::vector<float>& a,
                                                   const std::vector<float>& b)
{
    EventEnsembleTestResult r;
    if (a.empty() || b.empty())
        return r;
    if (kind == EventEnsembleStatKind::mannWhitney)
        return mannWhitney(a, b);
    const alglib::real_1d_array x = realArray(a), y = realArray(b);
    const alglib::ae_int_t n = alglib::ae_int_t(a.size()), m = alglib::ae_int_t(b.size());
    // The library's own errors end at this border as "no answer".
    try {
        switch (kind) {
        case EventEnsembleStatKind::fTest: alglib::ftest(x, n, y, m, r.both, r.left, r.right); break;
        case EventEnsembleStatKind::tTestEqualVariance: alglib::studentttest2(x, n, y, m, r.both, r.left, r.right); break;
        case EventEnsembleStatKind::tTestUnequalVariance:
            alglib::unequalvariancettest(x, n, y, m, r.both, r.left, r.right);
            break;
        default: break;
        }
    } catch (const alglib::ap_error&) {
        r = EventEnsembleTestResult();
    }
    return r;
}

QString eventEnsembleStatGeneralText(const QString& name, const std::vector<float>& values)
{
    const double n = double(values.size());
    double sum = 0, squares = 0;
    for (float v : values) {
        sum += v;
        squares += double(v) * v;
    }
    const double mean = n > 0 ? sum / n : 0;
    const double sd = n > 0 ? std::sqrt(std::max(0.0, (squares - sum * sum / n) / n)) : 0;
    std::vector<float> copy = values;
    const double median = floatArrayMedian(arrayT<float>(copy.data(), int64_t(copy.size())));
    return QString::asprintf("\t%s\n\t\tn: %ld\n\t\tmean: %g\n\t\tsd: %g\n\t\tmedian: %g\n", qPrintable(name),
                             long(values.size()), mean, sd, median);
}

QString eventEnsembleStatResultText(const QString& name, const EventEnsembleTestResult& r)
{
    return QString::asprintf("\t%s\n\t\ttwo-tailed: p = %.4g\n\t\tleft-tailed: p = %.4g\n\t\tright-tailed: p = %.4g\n",
                             qPrintable(name), r.both, r.left, r.right);
}

QString eventEnsembleStatText(EventEnsemble& ens, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                              EventEnsembleStatKind kind)
{
    EventEnsemblePlot& plot = *ens.plot1;
    if (plot.detectSetIndex < 0 || plot.detectSetIndex >= ens.detectSetN())
        return QString();
    QString text = plot.titleWithUnit() + QLatin1Char('\n');
    const int colN = eventEnsemblePlotColumnN(ens);
    const int64_t periodN = ens.periodN();
    for (int c = 0; c < colN; ++c) {
        const EventEnsembleClusterIDs ids = eventEnsemblePlotColumnClusterIDs(ens, c);
        if (colN > 1)
            text += c == 0 ? QStringLiteral("total clusters\n") : QStringLiteral("cluster %1\n").arg(c);
        if (plot.isHistogram()) {
            const int64_t first = plot.plotType == QLatin1String("deltaFreq") ? 1 : 0;
            std::vector<std::vector<float>> values(size_t(std::max<int64_t>(periodN, 0)));
            for (int64_t p = first; p < periodN; ++p) {
                if (!ens.usePeriod(p))
                    continue;
                EventEnsembleValueList list;
                plot.addValuesToList(&list, exps, p, false, ids);
                values[size_t(p)] = floatsOf(list);
            }
            bool headed = false;
            for (int64_t p1 = first; p1 < periodN; ++p1) {
                if (!ens.usePeriod(p1))
                    continue;
                const QString name1 = ens.eventSetName(plot.detectSetIndex) + QLatin1Char(' ') + ens.periodName(p1);
                if (kind == EventEnsembleStatKind::general) {
                    text += eventEnsembleStatGeneralText(name1, values[size_t(p1)]);
                } else if (kind == EventEnsembleStatKind::values) {
                    text += name1;
                    for (float v : values[size_t(p1)])
                        text += QString::asprintf("\t%g", double(v));
                    text += QLatin1Char('\n');
                } else if (isTest(kind)) {
                    for (int64_t p2 = p1 + 1; p2 < periodN; ++p2) {
                        if (!ens.usePeriod(p2))
                            continue;
                        if (!headed)
                            text += QString::fromLatin1(testHeading(kind));
                        headed = true;
                        const EventEnsembleTestResult r =
                            eventEnsembleTwoSampleTest(kind, values[size_t(p1)], values[size_t(p2)]);
                        text += eventEnsembleStatResultText(name1 + QStringLiteral(" vs ") + ens.periodName(p2), r);
                    }
                }
            }
            continue;
        }
        for (int64_t p = 0; p < periodN; ++p) {
            EventEnsemblePairList pairs, errors;
            plot.pairValues(&pairs, &errors, exps, p, ids);
            const QString prefix = ens.detectSetN() > 1
                                       ? QStringLiteral("event detect set[%1]").arg(plot.detectSetIndex + 1)
                                       : QString();
            text += prefix + ens.periodName(p) + QLatin1Char('\n');
            for (int member = 0; member < 2; ++member) {
                text += member == 0 ? plot.titleWithUnit() : plot.comparedParam->titleWithUnit();
                for (const auto& v : pairs)
                    text += QString::asprintf("\t%g", member == 0 ? v.x : v.y);
                if (plot.errorBarType != 0) {
                    text += QLatin1Char('\n') + (plot.errorBarType == 1 ? QStringLiteral("stdev") : QStringLiteral("sem"))
                            + QLatin1Char('\t');
                    for (const auto& e : errors)
                        text += QString::asprintf("\t%g", member == 0 ? e.x : e.y);
                }
                text += QLatin1Char('\n');
            }
        }
    }
    return text;
}

QString eventEnsembleStatAgainst(EventEnsemble& ens, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                 const QString& title, EventEnsemble& other,
                                 const std::vector<std::shared_ptr<EventEnsembleExp>>& otherExps,
                                 const QString& otherTitle)
{
    QString text = QStringLiteral("Mann-Whitney U-test\n");
    EventEnsemblePlot& plot = *ens.plot1;
    if (plot.detectSetIndex < 0 || plot.detectSetIndex >= ens.detectSetN())
        return text;
    const bool delta = plot.plotType == QLatin1String("deltaFreq");
    const int64_t first = delta ? 1 : 0;
    for (int64_t p1 = first; p1 < ens.periodN(); ++p1) {
        if (!ens.usePeriod(p1))
            continue;
        QString name1 = title + QLatin1Char(':') + ens.periodName(p1);
        if (delta)
            name1 += QLatin1Char('_') + ens.periodName(0);
        EventEnsembleValueList a;
        plot.addValuesToList(&a, exps, p1, false, {-1, -1});
        for (int64_t p2 = first; p2 < other.periodN(); ++p2) {
            if (!ens.usePeriod(p2))
                continue;
            QString name2 = otherTitle + QLatin1Char(':') + other.periodName(p2);
            if (delta)
                name2 += QLatin1Char('_') + other.periodName(0);
            EventEnsembleValueList b;
            other.plot1->addValuesToList(&b, otherExps, p2, false, {-1, -1});
            QString name = name1 + QStringLiteral(" vs ") + name2;
            if (ens.detectSetN() >= 2)
                name = QStringLiteral("event detect set[%1] %2").arg(plot.detectSetIndex + 1).arg(name);
            text += eventEnsembleStatResultText(
                name, eventEnsembleTwoSampleTest(EventEnsembleStatKind::mannWhitney, floatsOf(a), floatsOf(b)));
        }
    }
    return text;
}
