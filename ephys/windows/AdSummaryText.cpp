#include "ephys/windows/AdSummaryText.h"

#include "ephys/windows/AdWindowSettings.h"

#include <QDateTime>

#include <cmath>

namespace {

// An empty window (start, width in ms) covers no sample: its first sample lies after its last.
bool isEmptyWindow(double startMs, double widthMs, double intervalMs)
{
    const double d = intervalMs > 0 ? intervalMs : 1.0;
    return std::trunc(startMs / d) > std::trunc((startMs + widthMs) / d);
}

QString unitOf(const AdSummaryRecord& r, int channel)
{
    if (channel >= 0 && size_t(channel) < r.channels.size())
        return r.channels[size_t(channel)].unit;
    return QString();
}

double reciprocalSingle(double k) { return k == 0 ? 0.0 : double(float(1.0 / k)); }

// One measure's columns, titles or values.
void appendMeasure(QString& out, const AdSummaryRecord& r, const AdSummaryMeasure& m, int n, uint16_t items,
                   bool titles)
{
    const QString u = unitOf(r, m.channel);
    const QByteArray U = u.toUtf8();
    switch (m.mode) {
    case 0:
    case 1:
    case 8:
        if (items & adSummary::kPeakValue)
            out += titles ? QString::asprintf("[%d]peak[%s]\t", n, U.constData())
                          : QString::asprintf("%.8g\t", m.measuredValue);
        if (items & adSummary::kBase) {
            const AdSummaryChannel c = size_t(m.channel) < r.channels.size() ? r.channels[size_t(m.channel)]
                                                                            : AdSummaryChannel();
            out += titles ? QString::asprintf("[%d]base [%s]\t", n, U.constData())
                          : QString::asprintf("%.8g\t", (m.base - c.scale0) * c.scale);
        }
        // The group ends with a tab like every other group, so the next measure's first column
        // does not run into the kinetics' last one.
        if (r.withKinetics)
            out += QStringLiteral("\t") + (titles ? m.kineticsTitles : m.kineticsValues) + QStringLiteral("\t");
        break;
    case 2:
        out += titles ? QString::asprintf("[%d]baseline [%s]\t", n, U.constData())
                      : QString::asprintf("%.8g\t", m.measuredValue);
        break;
    case 3:
        out += titles ? QString::asprintf("[%d]mean [%s]\t", n, U.constData())
                      : QString::asprintf("%.8g\t", m.measuredValue);
        break;
    case 5:
        if (items & adSummary::kFitAsTau) {
            if (titles)
                out += QString::asprintf("[%d]tau\t", n);
            else if (m.fitType == 0)
                out += QString::asprintf("%.8g\t", reciprocalSingle(m.k[2]));
            else if (m.fitType == 1)
                out += QString::asprintf("%.8g\t%.8g\t", reciprocalSingle(m.k[4]), reciprocalSingle(m.k[2]));
        } else if (m.fitType == 0) {
            out += titles ? QString::asprintf("[%d]fitK0\tfitK1\tfitK2\t", n)
                          : QString::asprintf("%.8g\t%.8g\t%.8g\t", m.k[0], m.k[1], m.k[2]);
        } else if (m.fitType == 1) {
            out += titles ? QString::asprintf("[%d]fitK0\tfitK1\tfitK2\tfitK3\tfitK4\t", n)
                          : QString::asprintf("%.8g\t%.8g\t%.8g\t%.8g\t%.8g\t", m.k[0], m.k[1], m.k[2], m.k[3], m.k[4]);
        } else if (m.fitType == 2) {
            out += titles ? QString::asprintf("[%d]fitK0\tfitK1\t", n)
                          : QString::asprintf("%.8g\t%.8g\t", m.k[0], m.k[1]);
        }
        break;
    case 6:
    case 7:
        out += titles ? QString::asprintf("[%d]slope %s/ms\t", n, U.constData())
                      : QString::asprintf("%.8g\t", m.measuredValue);
        break;
    case 9: {
        // A ratio divides the first measure's value by the second's: those are the units it names.
        const int c1 = r.measures.size() > 0 ? r.measures[0].channel : -1;
        const int c2 = r.measures.size() > 1 ? r.measures[1].channel : -1;
        out += titles ? QString::asprintf("[%d]ratio [%s/%s]\t", n, unitOf(r, c1).toUtf8().constData(),
                                          unitOf(r, c2).toUtf8().constData())
                      : QString::asprintf("%.8g\t", m.measuredValue);
        break;
    }
    case 10:
        out += titles ? QString::asprintf("[%d]count\t", n) : QString::asprintf("%d\t", int(m.count));
        break;
    default:
        break;
    }
}

} // namespace

QString adSummaryDateTime(int64_t unixSeconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    const QString time = QString::asprintf("%02d%s%02d%s%02d%s", tm.hour(), ":", tm.minute(), ":", tm.second(), "");
    return QString::asprintf("%02d%s%02d%s%04d ", d.month(), "/", d.day(), "/", d.year()) + time;
}

QString adPeakLogText(const AdSummaryRecord& r, uint16_t items, bool withHeader)
{
    QString out;
    for (int pass = withHeader ? 0 : 1; pass < 2; ++pass) {
        const bool titles = pass == 0;
        for (size_t u = 0; u < r.measures.size(); ++u) {
            const AdSummaryMeasure& m = r.measures[u];
            if (m.channel < 0 || m.channel >= r.channelCount || m.mode > 10 || m.mode < 0)
                continue;
            const bool baseEmpty = isEmptyWindow(m.baseStartMs, m.baseWidthMs, r.intervalMs);
            const bool searchEmpty = isEmptyWindow(m.searchStartMs, m.searchWidthMs, r.intervalMs);
            switch (m.mode) {
            case 0: case 1: case 3: case 8:
                if (baseEmpty || searchEmpty)
                    continue;
                break;
            case 5: case 6: case 7: case 10:
                if (searchEmpty)
                    continue;
                break;
            default:
                break;
            }
            if (!(items & adSummary::kEveryMeasure) && int(u) != r.selectedMeasure)
                continue;
            appendMeasure(out, r, m, int(u) + 1, items, titles);
        }
        out += QStringLiteral("\n");
    }
    return out;
}

QString adSummaryHeadText(const AdSummaryRecord& r, uint16_t items)
{
    QString out;
    if (items & adSummary::kDataID)
        out += r.dataID.left(11) + QStringLiteral("\t");
    if (items & adSummary::kDateTime)
        out += adSummaryDateTime(r.expTime) + QStringLiteral("\t");
    if (items & adSummary::kChannelCount)
        out += QString::asprintf("chan#=%d\t", r.channelCount);
    if (items & adSummary::kInterval)
        out += QString::asprintf("freq=%.3fms\t", r.intervalMs);
    if (items & adSummary::kDuration)
        out += QString::asprintf("duration=%.2fs\t", r.duration);
    if (items & adSummary::kGains) {
        for (size_t c = 0; c < r.channels.size() && int(c) < r.channelCount; ++c) {
            const AdSummaryChannel& ch = r.channels[c];
            const QByteArray u = ch.unit.toUtf8();
            const double gain = ch.defaultScale != 0 ? ch.scale / ch.defaultScale : 0.0;
            out += QString::asprintf("ch[%d], gain=%f %s/mV, offset=%f %s\t", int(c) + 1, gain, u.constData(),
                                     ch.scale0 * ch.scale, u.constData());
        }
        out += QString::asprintf("(hardware scale: %f(mV/digital bits, board(%d))\t", r.hardwareScale, r.board);
    }
    if (!out.isEmpty())
        out += QStringLiteral("\n");
    return out;
}

QString adSummaryText(const AdSummaryRecord& r, uint16_t items)
{
    return adSummaryHeadText(r, items) + adPeakLogText(r, items, true);
}
