#include "events/eventDetectExport.h"

#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectParams.h"

#include "ephys/formats/IgorWave.h"
#include "ephys/formats/igorHost.h"
#include "scripting/igorText.h"
#include "scripting/igorBridge.h"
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
    // A side is below 0 when the range lies beside the peak (the axis moved past it): the trace
    // then starts, or ends, at the range's own end rather than at the peak.
    const auto side = [&](double r) -> int64_t {
        if (!(dt > 0) || !(std::abs(r) > 0))
            return 0;
        const double samples = std::abs(r) / dt;
        const int64_t k = samples >= double(n) ? n : int64_t(std::trunc(samples));
        return r < 0 ? -k : k;
    };
    const int64_t pre = side(-o.x0), post = side(o.x1);
    const int64_t len = std::max<int64_t>(pre + post + 1, 0);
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
        p.dt = dt;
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
        p.dt = dt;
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

namespace {

// A text as the legal Igor Pro wave name the hand-over gives it (igorLegalizeName), so that
// commands name the wave that arrives.
QString eventLegalIgorName(const QString& text)
{
    QByteArray b = text.toUtf8();
    b.append(3, '\0');
    igorLegalizeName(b.data(), size_t(b.size()));
    return QString::fromUtf8(b.constData());
}

} // namespace

QString eventPeakIgorWaveName(const QString& dataID, const EventPeakPass& p, bool raw)
{
    QString tail;
    switch (p.kind) {
    case EventPeakPass::Current: tail = raw ? QStringLiteral("raw") : QStringLiteral("smooth"); break;
    case EventPeakPass::Average: tail = QStringLiteral("mean"); break;
    case EventPeakPass::Event: tail = QString::number(p.event + 1); break;
    }
    return eventLegalIgorName(dataID.left(20) + QLatin1Char('_') + tail);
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
    // The data's own seconds: counted frames are one detector millisecond each, and the plot's
    // time unit counts them.
    const double msPerSecond = d.msPerShownSecond();
    const double dx = spanMs / msPerSecond * timeScale;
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
                times.values[size_t(m - 1 - j)] = float(d.msOfPoint(peak) / msPerSecond * timeScale);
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
        // Igor's unit fields hold Latin-1 bytes, as the hand-over reads them.
        const QByteArray name = w.name.toUtf8(), unit = w.dataUnit.toLatin1();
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

// ---- a set's event measures in Igor Pro ----

double eventIgorTimeUnitSeconds(int code, QString* name)
{
    static const double seconds[] = {1e-12, 1e-9, 1e-6, 1e-3, 1.0, 60.0, 3600.0, 86400.0};
    static const char* const names[] = {"ps", "ns", "us", "ms", "s", "min", "h", "d"};
    const bool known = code >= -4 && code <= 3;
    if (name)
        *name = known ? QString::fromLatin1(names[code + 4]) : QString();
    return known ? seconds[code + 4] : 1.0;
}

namespace {

// The measure's mean and population standard deviation over its finite values.
void eventMeasureMoments(const std::vector<double>& v, double* mean, double* sd, int64_t* n)
{
    double sum = 0, sum2 = 0;
    int64_t m = 0;
    for (double x : v)
        if (std::isfinite(x)) {
            sum += x;
            sum2 += x * x;
            ++m;
        }
    *n = m;
    *mean = m > 0 ? sum / double(m) : 0.0;
    *sd = m > 0 ? std::sqrt(std::max(0.0, sum2 / double(m) - *mean * *mean)) : 0.0;
}

IgorTextWave eventFloatWave(const QString& name, const std::vector<double>& v, const QString& unit)
{
    std::vector<float> f(v.begin(), v.end());
    IgorTextWave w;
    w.name = name;
    w.setNumeric(2, int64_t(f.size()), f.data());
    w.dataUnits = unit.left(3);
    return w;
}

// The histogram's bins of a measure spread over `range`: by width (`width` not above 0 gives
// none) or by count; false when fewer than two bins are left.
bool eventIgorHistogramBins(double range, bool byWidth, double width, int32_t count, double* w, int32_t* bins)
{
    if (byWidth) {
        if (!(width > 0) || !std::isfinite(range))
            return false;
        const double n = range / width;
        if (!(n < double(INT32_MAX)))
            return false;
        *w = width;
        *bins = int32_t(n);
    } else {
        *bins = count;
        *w = count != 0 ? range / double(count) : 0.0;
    }
    return *bins >= 2;
}

QString eventIgorColourText(const RGBColor& c)
{
    return QStringLiteral("%1,%2,%3").arg(unsigned(c.red)).arg(unsigned(c.green)).arg(unsigned(c.blue));
}

} // namespace

EventIgorSetExport eventDetectSetIgorExport(const EventDetect& d, int set, const EventDetectIgorSettings& s)
{
    EventIgorSetExport out;
    if (set < 0 || set > 3 || d.sets[set].events.count() == 0)
        return out;
    const EventDetectSet& es = d.sets[set];
    QString unitName;
    // Milliseconds divided by t are times in the chosen unit. Counted frames have no time to
    // choose a unit of: a detector's millisecond is a frame, and the times go as frame counts,
    // without a unit (Igor's unit field is too short for "frame"); the Log says so.
    const bool frames = d.countsFrames();
    const double t = frames ? 1.0 : 1000.0 * eventIgorTimeUnitSeconds(s.timeUnitCode, &unitName);
    if (frames)
        out.log += QStringLiteral("times in frames (the frames have no times)\n");
    const int64_t n = d.pointCount();
    const int64_t slopePoints = d.pointsForMs(double(es.slopeDetectWidthMsec));
    const bool fixedBase = d.baseline.baselineMethod == 3;
    const auto valueAt = [&d, n](int64_t p) { return p >= 0 && p < n ? double(d.valueAt(p)) : double(NAN); };
    const int64_t count = es.events.count();
    std::vector<double> values[8];
    for (auto& v : values)
        v.reserve(size_t(count));
    int64_t previousEnd = 0;   // the first event's closed time counts from point 0
    for (int64_t k = 0; k < count; ++k) {
        const EventDetectUnit& u = *es.events.elementAt(k);
        const int64_t peak = eventDetectPeakPoint(u), start = eventDetectStartPoint(u), end = eventDetectEndPoint(u);
        const double peakValue = double(eventDetectPeakValue(u));
        values[0].push_back(d.msOfPoint(peak) / t);
        values[1].push_back(peakValue);
        values[2].push_back(fixedBase ? d.baseline.fixedBaselineVal : eventDetectBaselineAt(es, peak));
        // Durations are the times between their points: the time of a point count would add the
        // first time of a trace that does not start at 0 (and of counted frames, numbered from 1).
        values[3].push_back((d.msOfPoint(end) - d.msOfPoint(start)) / t);
        values[4].push_back((d.msOfPoint(start) - d.msOfPoint(previousEnd)) / t);
        // The slope over the time the window's points span, as the event tables give it (the
        // window in ms is seldom a whole number of points). A window past the data's ends, or
        // of no points, has no value.
        const double slopeSpan = slopePoints > 0 ? d.msOfPoint(start + slopePoints) - d.msOfPoint(start) : 0.0;
        values[5].push_back(slopeSpan > 0 ? (valueAt(start + slopePoints) - valueAt(start)) / slopeSpan : double(NAN));
        values[6].push_back(d.msOfPoint(peak) / t);
        values[7].push_back(peakValue);
        previousEnd = end;
    }
    const QString stem = QStringLiteral("%1_%2_").arg(eventLegalIgorName(d.dataName())).arg(set + 1);
    const QString unit = d.valueUnit();
    struct Measure {
        const char* suffix;
        QString unit;
        bool on;
        double width;   // histogram bin width, in the measure's unit
        int32_t count;  // histogram bin count
    };
    const double pulseWidth = double(d.pulseCountWindowMsec) / t;
    const Measure measures[8] = {
        {"lapse", unitName, true, 0, 0},
        {"peak", unit, bool(s.peakOn), double(s.peakBinWidth), s.peakBinCount},
        {"base", unit, bool(s.baseOn), double(s.baseBinWidth), s.baseBinCount},
        {"opentm", unitName, bool(s.openTimeOn), double(s.openTimeBinWidth) / t, s.openTimeBinCount},
        {"closetm", unitName, bool(s.closeTimeOn), double(s.closeTimeBinWidth) / t, s.closeTimeBinCount},
        {"slope", QStringLiteral("%1_%2").arg(unit, d.settingTimeName()), bool(s.slopeOn), double(s.slopeBinWidth), s.slopeBinCount},
        {"pulsecount", unitName, bool(s.pulseCountOn), pulseWidth, 0},
        {"maxamp", unit, bool(s.maxAmpOn), double(s.maxAmpBinWidth), s.maxAmpBinCount},
    };
    const QString colour = eventIgorColourText(es.col);
    for (int k = 0; k < 8; ++k) {
        const Measure& m = measures[k];
        if (!m.on)
            continue;
        const std::vector<double>& v = values[k];
        IgorTextWave w = eventFloatWave(stem + QString::fromLatin1(m.suffix), v, m.unit);
        const QString name = w.name;
        double mean = 0, sd = 0;
        int64_t finite = 0;
        eventMeasureMoments(v, &mean, &sd, &finite);
        out.log += QStringLiteral("%1: n=%2 mean=%3 sd=%4\n").arg(name).arg(finite).arg(mean, 0, 'g', 6).arg(sd, 0, 'g', 6);
        out.steps.push_back({true, std::move(w), QString()});
        if (k == 0 || !s.histogramOn)
            continue;
        double lo = INFINITY, hi = -INFINITY;
        for (double x : v)
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        if (!(lo <= hi))
            continue;
        // Pulse counts are binned by their window whatever the switch says.
        const bool byWidth = k == 6 || s.binByWidth != 0;
        double width = 0;
        int32_t bins = 0;
        if (!eventIgorHistogramBins(hi - lo, byWidth, m.width, m.count, &width, &bins))
            continue;
        const QString h = name + QStringLiteral("_hist");
        const QString f = name + QStringLiteral("_fit");
        QString display;
        if (s.gaussFitOn && k != 6)
            display = QStringLiteral("Duplicate /O %1,%2;CurveFit gauss %1 /D=%2;Display %1,%2;ModifyGraph mode(%1)=5,rgb(%1)=(%3)")
                          .arg(h, f, colour);
        else
            display = QStringLiteral("Display %1;ModifyGraph mode(%1)=5,rgb(%1)=(%2)").arg(h, colour);
        for (const QString& c : {QString::asprintf("Make %s;Histogram /B={%f,%f,%d} %s,%s", qPrintable(h), lo, width,
                                                   int(bins), qPrintable(name), qPrintable(h)),
                                 display, QStringLiteral("TextBox/F=0/A=MT \"%1\"").arg(name)})
            out.steps.push_back({false, IgorTextWave(), c});
    }
    return out;
}

statusT eventDetectExportSetToIgor(const EventDetect& d, int set, const EventDetectIgorSettings& s, QString* log)
{
    EventIgorSetExport e = eventDetectSetIgorExport(d, set, s);
    if (e.steps.empty())
        return 0;
    if (log)
        *log += QStringLiteral("set %1: %2 events\n").arg(set + 1).arg(d.sets[set].events.count()) + e.log;
    for (EventIgorSetExport::Step& step : e.steps)
        if (const statusT st = step.isWave ? igorTextWave(std::move(step.wave)) : igorTextCommand(step.command))
            return st;
    return 0;
}
