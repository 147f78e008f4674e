#include "eventDetectExport.h"

#include "eventDetectParams.h"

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

QString eventExcelTell(const QString& body)
{
    return QStringLiteral("tell application \"Microsoft Excel\"\n") + body + QStringLiteral("\rend tell");
}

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
        // The name holds no quote or backslash any more, so it cannot end the script's string.
        const QString sheetLine =
            s.name.isEmpty() ? QString() : QStringLiteral("set name of active sheet to \"%1\"\n").arg(s.name);
        const QString make = out.empty() ? QStringLiteral("make new workbook\n")
                                         : QStringLiteral("make new worksheet at end of active workbook\n");
        s.script = eventExcelTell(make + sheetLine + QStringLiteral("set view of active window to normal view\n"));
        s.table = d.eventTableText(k);
        out.push_back(std::move(s));
    }
    return out;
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
        const QString rgb = QStringLiteral("%1,%2,%3").arg(c.red).arg(c.green).arg(c.blue);
        const QString& w = waveNames[k];
        out << (k == 0 ? QStringLiteral("Display %1; ModifyGraph rgb=(%2)").arg(w, rgb)
                       : QStringLiteral("AppendToGraph %1; ModifyGraph rgb(%1)=(%2)").arg(w, rgb));
    }
    return out;
}
