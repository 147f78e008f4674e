#include "events/eventDetectParams.h"
#include "core/saveFileCommit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "events/eventEnsemble.h"

#include <algorithm>

#include <charconv>
#include <climits>
#include <cmath>
#include <map>

namespace {

struct EventParamPoints {
    double pv;
    int64_t p, s, e;
};

EventParamPoints eventParamPointsOf(const EventDetectUnit& u)
{
    const double detected = u.legacyAmpInt != 0 ? double(u.legacyAmpInt) : double(u.peakAmp);
    const double user = u.legacyUserAmpInt != 0 ? double(u.legacyUserAmpInt) : double(u.userPeakAmp);
    return {u.useUserAmp ? user : detected, u.userPeakPos >= 0 ? u.userPeakPos : u.peakPos,
            u.userStartPos >= 0 ? u.userStartPos : u.startPos, u.userEndPos >= 0 ? u.userEndPos : u.endPos};
}

// The shortest text that reads back as the same number (of its own width).
template <class T>
QString eventParamNumberText(T v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString eventParamValueText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Float:
        return eventParamNumberText(v.toFloat());
    default:
        return eventParamNumberText(v.toDouble());
    }
}

} // namespace

double eventTraceTimeMs(const EventDetectTrace& trace, int64_t i)
{
    const int64_t len = trace.isDataReady() ? trace.dataLength() : 0;
    const double dt = trace.intervalMs();
    if (len < 1)
        return double(i) * dt;
    // Past either end the points go on at the mean spacing.
    if (i < 0)
        return trace.msOfPoint(0) + double(i) * dt;
    if (i >= len)
        return trace.msOfPoint(len - 1) + double(i - (len - 1)) * dt;
    return trace.msOfPoint(i);
}

std::vector<int32_t> countHistogram(const double* values, int64_t n, double width, double lo, double hi)
{
    std::vector<int32_t> counts;
    if (!(width > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return counts;
    // [lo, hi], hi included: a value at the top is the last bin's.
    const double bins = std::floor((hi - lo) / width) + 1;
    if (!(bins <= double(kEventHistogramMaxBins)))
        return counts;
    std::vector<int64_t> wide(size_t(bins), 0);
    for (int64_t i = 0; values && i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        const double k = std::floor((v - lo) / width);
        if (k >= 0 && k < bins)
            ++wide[size_t(k)];
    }
    counts.reserve(wide.size());
    for (int64_t c : wide)
        counts.push_back(int32_t(std::min<int64_t>(c, INT32_MAX)));
    return counts;
}

int32_t maxEventsPerBin(const EventDetectSet& set, const EventDetectTrace& trace, float widthMs)
{
    if (!(widthMs > 0) || set.events.count() == 0)
        return 0;
    std::map<int64_t, int32_t> perBin;
    int32_t most = 0;
    for (int64_t n = 0; n < set.events.count(); ++n) {
        const double t = trace.msOfPoint(eventParamPointsOf(*set.events.elementAt(n)).p);
        if (!std::isfinite(t))
            continue;
        most = std::max(most, ++perBin[int64_t(std::floor(t / double(widthMs)))]);
    }
    return most;
}

void eventPeakTimes(const EventDetectSet& set, const EventDetectTrace& trace, QString* text,
                    std::vector<int32_t>* counts, std::vector<double>* times, float widthMs)
{
    const int64_t n = set.events.count();
    if (n == 0)
        return;
    std::vector<double> peaks;
    peaks.reserve(size_t(n));
    double top = 0;
    for (int64_t k = 0; k < n; ++k) {
        const double t = trace.msOfPoint(eventParamPointsOf(*set.events.elementAt(k)).p);
        peaks.push_back(t);
        if (std::isfinite(t))
            top = std::max(top, t);
    }
    if (!(widthMs > 0)) {
        for (double t : peaks) {
            if (text)
                *text += QString::number(t, 'g', 6) + QLatin1Char(',');
            if (times)
                times->push_back(t);
        }
        return;
    }
    const std::vector<int32_t> h = countHistogram(peaks.data(), int64_t(peaks.size()), double(widthMs), 0.0, top);
    if (counts)
        *counts = h;
    if (text)
        *text = writeCountsText(h);
}

QString writeCountsText(const std::vector<int32_t>& counts)
{
    QString text;
    text.reserve(qsizetype(counts.size() * 2));
    for (int32_t c : counts)
        text += QString::number(c) + QLatin1Char(',');
    return text;
}

double eventDetectBaselineAt(const EventDetectSet& set, int64_t i)
{
    const EventDetect* d = set.owner;
    if (set.ownBaseline.count() > 0)
        return i >= 0 && i < set.ownBaseline.count() ? double(*set.ownBaseline.elementAt(i)) : 0.0;
    if (!d)
        return 0.0;
    if (d->baseline.baselineMethod == 3)
        return d->baseline.fixedBaselineVal;
    const heapT<float>& shared = d->baseline.sharedBaseline;
    return i >= 0 && i < shared.count() ? double(*shared.elementAt(i)) : 0.0;
}

std::vector<QVariantMap> eventParamDicts(const EventDetectSet& set, const EventDetectTrace& trace)
{
    std::vector<QVariantMap> out;
    const int64_t len = trace.isDataReady() ? trace.dataLength() : 0;
    const double dt = trace.intervalMs();
    auto value = [&](int64_t i) { return i >= 0 && i < len ? trace.valueAt(i) : 0.0; };
    const int64_t k = set.slopeDetectWidthPts;
    for (int64_t n = 0; n < set.events.count(); ++n) {
        const EventParamPoints x = eventParamPointsOf(*set.events.elementAt(n));
        QVariantMap m;
        m.insert(QStringLiteral("lapseFrame"), qlonglong(x.p));
        m.insert(QStringLiteral("lapseSec"), trace.msOfPoint(x.p) / 1000.0);
        m.insert(QStringLiteral("peakVal"), float(x.pv));
        m.insert(QStringLiteral("baseVal"), float(eventDetectBaselineAt(set, x.p)));
        m.insert(QStringLiteral("startFrame"), qlonglong(x.s));
        m.insert(QStringLiteral("startSec"), trace.msOfPoint(x.s) / 1000.0);
        m.insert(QStringLiteral("endFrame"), qlonglong(x.e));
        m.insert(QStringLiteral("endSec"), trace.msOfPoint(x.e) / 1000.0);
        // The slope over the time the k points of the slope window span: the window in ms is
        // seldom a whole number of intervals (2 ms at 0.3 ms is 6 points, 1.8 ms), nor are frame
        // times even. A window of no points has no slope.
        if (x.s >= 0 && x.s < len && x.s + k >= 0 && x.s + k < len) {
            const double spanMs = trace.msOfPoint(x.s + k) - trace.msOfPoint(x.s);
            if (spanMs > 0)
                m.insert(QStringLiteral("slopePerMs"), float(double(float(value(x.s + k) - value(x.s))) / spanMs));
        }
        // Half width: the time between the first samples outside the half-amplitude band on
        // either side of the peak (index 0 is never looked at). Their distance w in points, as
        // the time of point w, would add the trace's first time to every width of a time course
        // that does not start at 0. Stored indexes come from blocks and files too: the walks stay
        // inside the trace.
        const double b = eventDetectBaselineAt(set, x.p), h = x.pv * 0.5;
        auto inBand = [&](int64_t i) {
            const double d = value(i) - b;
            return x.pv >= 0 ? (d >= h && d <= x.pv) : (d >= x.pv && d <= h);
        };
        int64_t left = x.p - 1, right = x.p + 1;
        if (x.p >= 0 && x.p < len) {
            while (left >= 1 && inBand(left))
                --left;
            while (right < len && inBand(right))
                ++right;
        }
        m.insert(QStringLiteral("halfWidthSec"),
                 (eventTraceTimeMs(trace, right) - eventTraceTimeMs(trace, left)) / 1000.0);
        double sum = 0;
        for (int64_t i = std::max<int64_t>(x.s, 0), last = std::min(x.e, len - 1); i <= last; ++i)
            sum += value(i) - eventDetectBaselineAt(set, i);
        m.insert(QStringLiteral("areaUnderCurve"), std::fabs(sum) * dt / 1000.0);
        out.push_back(std::move(m));
    }
    return out;
}

QStringList eventParamLabels(const QString& unit, QMap<QString, QString>* labels)
{
    const QString u = unit;
    const std::pair<const char*, QString> table[] = {
        {"lapseSec", QStringLiteral("peak time [s]")},
        {"peakVal", QStringLiteral("peak value [%1]").arg(u)},
        {"baseVal", QStringLiteral("base line [%1]").arg(u)},
        {"startSec", QStringLiteral("start time [s]")},
        {"endSec", QStringLiteral("end time [s]")},
        {"slopePerMs", QStringLiteral("slope [%1/ms]").arg(u)},
        {"halfWidthSec", QStringLiteral("half width [s]")},
        {"areaUnderCurve", QStringLiteral("area under curve [%1xs]").arg(u)},
        {"lapseFrame", QStringLiteral("peak frame")},
        {"startFrame", QStringLiteral("start frame")},
        {"endFrame", QStringLiteral("end frame")},
    };
    QStringList keys;
    for (const auto& [key, label] : table) {
        keys << QString::fromLatin1(key);
        if (labels)
            labels->insert(keys.last(), label);
    }
    return keys;
}

QString eventTableText(const EventDetectSet& set, const EventDetectTrace& trace, const QString& unit)
{
    QMap<QString, QString> labels;
    const QStringList keys = eventParamLabels(unit, &labels);
    QString text;
    for (const QString& k : keys)
        text += labels.value(k) + QLatin1Char('\t');
    text += QLatin1Char('\n');
    for (const QVariantMap& m : eventParamDicts(set, trace)) {
        for (const QString& k : keys) {
            // An absent slope leaves its cell empty, the columns stay in place.
            if (m.contains(k))
                text += eventParamValueText(m.value(k));
            text += QLatin1Char('\t');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

statusT eventDetectWriteTextFiles(const EventDetect& detector, const EventDetectTrace& trace, const QString& unit,
                                  const QString& path)
{
    QString tables[4];
    for (int k = 0; k < 4; ++k)
        tables[k] = eventTableText(detector.sets[k], trace, unit);
    return eventDetectWriteTableFiles(tables, path);
}

statusT eventDetectWriteTableFiles(const QString (&tables)[4], const QString& path)
{
    for (int k = 0; k < 4; ++k) {
        const QString& table = tables[k];
        if (table.isEmpty())
            continue;
        const QString name = QStringLiteral("%1.%2.txt").arg(path).arg(k + 1);
        // A link of that name is the item replaced, not the file it points to (which may lie in
        // another folder and belong to something else): it goes first, and the table takes its
        // place. A link that cannot go leaves nothing to write to here.
        if (QFileInfo(name).isSymLink() && !QFile::remove(name))
            return 1;
        // Written whole to a new file that takes the old one's place, so a failure leaves the
        // previous file as it was.
        QSaveFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray bytes = table.toUtf8();
        if (f.write(bytes) != bytes.size() || !commitSaveFile(f))
            return 1;
    }
    return 0;
}

std::shared_ptr<EventEnsembleChan> eventEnsembleChanFromDetector(const EventDetect& detector,
                                                                 const EventDetectTrace& trace,
                                                                 const QString& dataTypeID, const QString& title,
                                                                 const QString& unit)
{
    const int64_t n = trace.isDataReady() ? trace.dataLength() : 0;
    auto chan = std::make_shared<EventEnsembleChan>();
    for (int k = 0; k < 4; ++k) {
        const EventDetectSet& s = detector.sets[k];
        if (!s.usesw)
            continue;
        auto set = std::make_shared<EventEnsembleDetectSet>();
        for (const QVariantMap& m : eventParamDicts(s, trace))
            set->events.push_back(std::make_shared<EventEnsembleEvent>(m));
        set->dict.insert(QStringLiteral("waveformF32_baseline"),
                         eventEnsembleFloatBlock(n, [&](int64_t i) { return eventDetectBaselineAt(s, i); }));
        set->dict.insert(QStringLiteral("setID"), qlonglong(k));
        set->hasDict = true;   // else a saved ensemble loses the baseline
        set->name = QStringLiteral("event detect set[%1]").arg(k + 1);
        set->yunitTitle = unit;
        chan->detectSets.push_back(std::move(set));
    }
    chan->dict.insert(QStringLiteral("dataTypeID"), dataTypeID);
    chan->dict.insert(QStringLiteral("name"), title);
    chan->dict.insert(QStringLiteral("waveformF32"),
                      eventEnsembleFloatBlock(n, [&](int64_t i) { return trace.valueAt(i); }));
    chan->hasDict = true;   // else a saved ensemble loses the channel's name, kind and values
    return chan;
}

std::shared_ptr<EventEnsembleExp> eventEnsembleExpFromDetector(const EventDetect& detector,
                                                               const EventDetectTrace& trace, const QString& title,
                                                               const QString& unit, std::vector<double> marksSec)
{
    const int64_t n = trace.isDataReady() ? trace.dataLength() : 0;
    const double dt = trace.intervalMs();
    auto chan = eventEnsembleChanFromDetector(detector, trace, QStringLiteral("ad"), title, unit);
    auto cell = std::make_shared<EventEnsembleCell>();
    cell->channels.insert(QStringLiteral("ad"), chan);
    auto exp = std::make_shared<EventEnsembleExp>();
    exp->name = title;
    exp->cells.push_back(std::move(cell));
    exp->totalDurationSec = double(n) * dt / 1000.0;
    std::sort(marksSec.begin(), marksSec.end());
    for (double t : marksSec)
        exp->periods << t;
    exp->dict.insert(QStringLiteral("lapseArrayF32"),
                     eventEnsembleFloatBlock(n, [&](int64_t i) { return double(i) * dt / 1000.0; }));
    exp->hasDict = true;   // else a saved or dragged experiment loses its times, and its waveforms with them
    return exp;
}
