#include "events/eventDetectExport.h"

#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectParams.h"

#include "ephys/formats/IgorWave.h"
#include "ephys/formats/igorHost.h"
#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters a spreadsheet refuses in a sheet name, and their full-width forms.
bool eventSheetNameRefuses(QChar c)
{
    static const char16_t refused[] = {u'\'', u'*', u'/', u'"', u'?', u'[', u']', u'\\', u':',
                                       0xFF07, 0xFF0A, 0xFF0F, 0xFF02, 0xFF1F, 0xFF3B, 0xFF3D, 0xFF3C,
                                       0xFF1A, 0x2019, 0xFFE5};
    return std::find(std::begin(refused), std::end(refused), c.unicode()) != std::end(refused);
}

QString eventIgorRgb(const RGBColor& c) { return QStringLiteral("%1,%2,%3").arg(c.red).arg(c.green).arg(c.blue); }

} // namespace

QString eventExcelSheetName(const QString& dataID, int k)
{
    const QString number = QStringLiteral("(%1)").arg(k);
    QString name = dataID.size() < 27 ? dataID + number
                                      : dataID.left(12) + QLatin1Char('_') + dataID.right(13) + number;
    for (QChar& c : name)
        if (eventSheetNameRefuses(c))
            c = QLatin1Char('_');
    return name;
}

std::vector<EventExcelSheet> eventExcelSheets(const EventDetect& d)
{
    std::vector<EventExcelSheet> out;
    for (int k = 0; k < 4; ++k) {
        if (d.sets[k].events.count() < 1)
            continue;
        EventExcelSheet s;
        s.set = k + 1;
        s.name = eventExcelSheetName(d.dataName(), k + 1);
        s.table = d.eventTableText(k);
        out.push_back(std::move(s));
    }
    return out;
}

SpreadsheetWorkbook eventExcelWorkbook(const EventDetect& d)
{
    SpreadsheetWorkbook book;
    for (const EventExcelSheet& s : eventExcelSheets(d))
        book.pasteText(book.newSheet(s.name), 1, 1, s.table);
    return book;
}

statusT eventExportToExcel(const EventDetect& d, QString* path)
{
    if (path)
        path->clear();
    const SpreadsheetWorkbook book = eventExcelWorkbook(d);
    if (book.sheetCount() == 0)
        return 0;
    return excelSaveAndOpen(book, d.dataName(), path);
}

statusT eventExportTextFiles(const EventDetect& d, const QString& path)
{
    QString tables[4];
    for (int k = 0; k < 4; ++k)
        tables[k] = d.eventTableText(k);
    return eventDetectWriteTableFiles(tables, path);
}

statusT eventPeakTraces(const EventDetect& d, const EventPeakTraceOptions& o, std::vector<EventPeakPass>* passes,
                        QString* averageText)
{
    if (passes)
        passes->clear();
    if (d.selectedSet < 0 || d.selectedSet > 3)
        return kErrGeneral;
    const EventDetectSet& set = d.sets[d.selectedSet];
    const int64_t count = set.events.count();
    if (d.selectedEvent < 0 || d.selectedEvent >= count)
        return kErrGeneral;
    const int64_t n = d.pointCount();
    const double perSec = d.displayTimeFactor();
    const double spanMs = n > 1 ? (d.msOfPoint(n - 1) - d.msOfPoint(0)) / double(n - 1) : 0.0;
    const double dt = spanMs * perSec * 0.001;
    // No trace reaches further than the data (a huge scale would otherwise size a huge average).
    const auto side = [&](double r) -> int64_t {
        if (!(dt > 0) || !(r > 0))
            return 0;
        const double samples = r / dt;
        return samples >= double(n) ? n : int64_t(std::trunc(samples));
    };
    const int64_t pre = side(-o.x0), post = side(o.x1);
    const int64_t len = pre + post + 1;
    const auto timeOf = [&](int64_t i) { return d.msOfPoint(i) * perSec * 0.001; };
    std::vector<double> sum(o.average ? size_t(len) : 0);
    std::vector<int64_t> hits(sum.size());

    const auto valueOf = [&](int64_t i, double* y) {
        if (i < 0 || i >= n || d.isPointIgnored(i))
            return false;
        double v = o.raw ? double(d.rawValueAt(i)) : double(d.valueAt(i));
        if (o.baselineCorrection)
            v -= eventDetectBaselineAt(set, i);
        *y = v;
        return std::isfinite(v);
    };
    const auto eventPass = [&](int64_t e, EventPeakPass::Kind kind) {
        EventPeakPass p;
        p.kind = kind;
        p.event = int32_t(e);
        const int64_t peak = eventDetectPeakPoint(*set.events.elementAt(e));
        const double tp = timeOf(peak);
        const bool shown = kind == EventPeakPass::Current || o.all;
        for (int64_t j = 0; j < len; ++j) {
            const int64_t i = peak + j - pre;
            double y = 0;
            if (!valueOf(i, &y))
                continue;
            if (kind == EventPeakPass::Event && o.average) {
                sum[size_t(j)] += y;
                ++hits[size_t(j)];
            }
            const double x = timeOf(i) - tp;
            if (shown && std::isfinite(x)) {
                p.x.push_back(x);
                p.y.push_back(y);
            }
        }
        if (passes)
            passes->push_back(std::move(p));
    };

    if (o.all || o.average)
        for (int64_t e = count - 1; e >= 0; --e)
            eventPass(e, EventPeakPass::Event);
    if (o.average) {
        EventPeakPass p;
        p.kind = EventPeakPass::Average;
        p.event = d.selectedEvent;
        const int64_t peak = eventDetectPeakPoint(*set.events.elementAt(d.selectedEvent));
        const double tp = timeOf(peak);
        for (int64_t j = 0; j < len; ++j) {
            const int64_t i = peak + j - pre;
            // Beyond the data the time of a sample is not known: whole sample spans from the peak.
            const double x = i >= 0 && i < n ? timeOf(i) - tp : double(j - pre) * dt;
            const double y = hits[size_t(j)] > 0 ? sum[size_t(j)] / double(hits[size_t(j)]) : 0.0;
            p.x.push_back(x);
            p.y.push_back(y);
            if (averageText)
                *averageText += QString::asprintf("%f\t%f\t\n", x, y);
        }
        if (passes)
            passes->push_back(std::move(p));
    }
    eventPass(d.selectedEvent, EventPeakPass::Current);
    return 0;
}

QString eventPeakIgorWaveName(const QString& dataID, const EventPeakPass& p, bool raw)
{
    QString tail;
    switch (p.kind) {
    case EventPeakPass::Current: tail = raw ? QStringLiteral("raw") : QStringLiteral("smooth"); break;
    case EventPeakPass::Average: tail = QStringLiteral("mean"); break;
    case EventPeakPass::Event: tail = QString::number(p.event + 1); break;
    }
    return dataID.left(20) + QLatin1Char('_') + tail;
}

QStringList eventPeakIgorCommands(const QStringList& waveNames, const std::vector<RGBColor>& colors)
{
    QStringList out;
    for (qsizetype k = 0; k < waveNames.size(); ++k) {
        const RGBColor c = size_t(k) < colors.size() ? colors[size_t(k)] : RGBColor{0, 0, 0};
        const QString rgb = eventIgorRgb(c);
        const QString& w = waveNames[k];
        out << (k == 0 ? QStringLiteral("Display %1; ModifyGraph rgb=(%2)").arg(w, rgb)
                       : QStringLiteral("AppendToGraph %1; ModifyGraph rgb(%1)=(%2)").arg(w, rgb));
    }
    return out;
}

namespace {

// "AppendToGraph <w>[ vs <x>]; ModifyGraph rgb(<w>)=(r,g,b)[,lsize(<w>)=<size>]"
QString eventIgorAppend(const QString& wave, const QString& xWave, const RGBColor& c, double lineSize)
{
    QString s = QStringLiteral("AppendToGraph ") + wave;
    if (!xWave.isEmpty())
        s += QStringLiteral(" vs ") + xWave;
    s += QStringLiteral("; ModifyGraph rgb(%1)=(%2)").arg(wave, eventIgorRgb(c));
    if (lineSize > 0)
        s += QStringLiteral(",lsize(%1)=%2").arg(wave, QString::asprintf("%f", lineSize));
    return s;
}

} // namespace

std::vector<EventIgorItem> eventDetectIgorOverlay(const EventDetect& d, const QString& baseName, double timeScale,
                                                  bool showBaseline, bool showThres)
{
    std::vector<EventIgorItem> out;
    const int64_t n = std::max<int64_t>(d.pointCount(), 0);
    const double spanMs = n > 1 ? (d.msOfPoint(n - 1) - d.msOfPoint(0)) / double(n - 1) : 0.0;
    const double dx = spanMs / 1000.0 * timeScale;
    const QString unit = d.valueUnit().left(3);
    const bool fixed = d.baseline.baselineMethod == 3;
    int baselines = 0;
    for (int s = 0; s < 4; ++s) {
        const EventDetectSet& set = d.sets[s];
        if (!set.usesw)
            continue;
        const float offset =
            set.trigHysteresis || set.trigNoise ? set.detectThresReal * d.baseline.stdev : set.detectThresReal;
        const heapT<float>& active = set.ownBaseline.count() > 0 ? set.ownBaseline : d.baseline.sharedBaseline;
        // The baseline's values (plus `add`), or false when it holds fewer than the trace's points.
        const auto lineValues = [&](float add, std::vector<float>* v) {
            if (!fixed && active.count() < n)
                return false;
            v->resize(size_t(n));
            for (int64_t i = 0; i < n; ++i)
                (*v)[size_t(i)] = (fixed ? float(d.baseline.fixedBaselineVal) : *active.elementAt(i)) + add;
            return true;
        };
        const auto lineItem = [&](EventIgorItem::Kind kind, const QString& name, float add, const RGBColor& col) {
            EventIgorItem item;
            item.kind = kind;
            item.set = s + 1;
            EventIgorWave w{name, {}, unit, dx, dx};
            if (!lineValues(add, &w.values))
                return false;
            item.waves.push_back(std::move(w));
            item.commands << eventIgorAppend(name, QString(), col, 0.1)
                          << QStringLiteral("ModifyGraph lStyle(%1)=2").arg(name);
            out.push_back(std::move(item));
            return true;
        };
        // One shared baseline is drawn once; each set's own straight baselines each.
        if (showBaseline && !(baselines > 0 && (fixed || d.baseline.sharedBaseline.count() > 0))) {
            const QString name = baseName + QStringLiteral("_base") + (baselines > 0 ? QString::number(s + 1) : QString());
            if (lineItem(EventIgorItem::Baseline, name, 0, RGBColor{24576, 24576, 24576}))
                ++baselines;
        }
        if (showThres)
            lineItem(EventIgorItem::Threshold, baseName + QStringLiteral("_thres%1").arg(s + 1), offset, set.col);
        const int64_t m = set.events.count();
        if (m > 0 && (d.dispMode & 3)) {
            EventIgorItem item;
            item.kind = EventIgorItem::Peaks;
            item.set = s + 1;
            EventIgorWave times{baseName + QStringLiteral("_pkpos%1").arg(s + 1), std::vector<float>(size_t(m)), QString(), 1, 0};
            EventIgorWave values{baseName + QStringLiteral("_pkval%1").arg(s + 1), std::vector<float>(size_t(m)), unit, 1, 0};
            for (int64_t j = 0; j < m; ++j) {
                const EventDetectUnit& u = *set.events.elementAt(j);
                const int64_t peak = eventDetectPeakPoint(u);
                times.values[size_t(m - 1 - j)] = float(d.msOfPoint(peak) / 1000.0 * timeScale);
                values.values[size_t(m - 1 - j)] = float(double(eventDetectPeakValue(u)) + eventDetectBaselineAt(set, peak));
            }
            const QString v = values.name;
            item.commands << eventIgorAppend(v, times.name, set.col, 0)
                          << QStringLiteral("ModifyGraph mode(%1)=3,marker(%1)=%2,mrkThick(%1)=0.1, offset(%1)={0,%3}")
                                 .arg(v)
                                 .arg(set.detectThresReal >= 0 ? 22 : 6)
                                 .arg(QString::asprintf("%f", double(offset)));
            item.waves.push_back(std::move(times));
            item.waves.push_back(std::move(values));
            out.push_back(std::move(item));
        }
    }
    return out;
}

namespace {

// The item's waves, then its commands; the status of the first step that failed, else 0.
statusT sendEventIgorItem(const EventIgorItem& item)
{
    for (const EventIgorWave& w : item.waves) {
        const QByteArray name = w.name.toUtf8(), unit = w.dataUnit.toUtf8();
        IgorWave wave;
        if (const statusT st = wave.set(name.constData(), kIgorFloat32, int64_t(w.values.size()), unit.constData(), "",
                                        w.dx, w.x0, false, 0, 1))
            return st;
        if (const statusT st = sendWavesToIgor(wave, w.values.data(), true))
            return st;
    }
    for (const QString& c : item.commands)
        if (const statusT st = igorHost().doScript(c))
            return st;
    return 0;
}

} // namespace

statusT eventDetectAppendToIgorGraph(const EventDetect& d, const QString& baseName, double timeScale)
{
    IgorHandOverScope handOver(baseName);
    const std::vector<EventIgorItem> items =
        eventDetectIgorOverlay(d, baseName, timeScale, eventDetectShowBaselinePref(), eventDetectShowThresPref());
    statusT last = 0;   // of the last step that ran in the current set
    bool baselineFailed = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const EventIgorItem& item = items[k];
        if (k == 0 || items[k - 1].set != item.set) {
            last = 0;
            baselineFailed = false;
        }
        if (!(item.kind == EventIgorItem::Threshold && baselineFailed)) {
            last = sendEventIgorItem(item);
            if (item.kind == EventIgorItem::Baseline && last != 0)
                baselineFailed = true;
        }
        const bool endOfSet = k + 1 == items.size() || items[k + 1].set != item.set;
        if (endOfSet && last != 0)
            return handOver.end(last);
    }
    return handOver.end(0);
}
