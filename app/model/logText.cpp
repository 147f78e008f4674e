#include "app/model/logText.h"

#include "core/checkedNumber.h"
#include <QList>

#include <cstdio>
#include <ctime>

QString logTimeText(const QTime& t)
{
    return QString::asprintf("%02d%s%02d%s%02d%s", t.hour(), ":", t.minute(), ":", t.second(), "");
}

QString logDateTimeText(const QDateTime& localTime)
{
    const QDate d = localTime.date();
    return QString::asprintf("%02d%s%02d%s%04d ", d.month(), "/", d.day(), "/", d.year()) + logTimeText(localTime.time());
}

QString logStartLine(const QDateTime& localTime, bool logHasText)
{
    const QString stamp = logDateTimeText(localTime);
    return logHasText ? QStringLiteral("\n%1 %2\n").arg(stamp, QLatin1String(kLogStartMarker))
                      : QStringLiteral("%1 %2\n").arg(stamp, QLatin1String(kLogStartMarker));
}

QString logQuitLine(const QDateTime& localTime)
{
    return QStringLiteral("\n%1 Qorvane quit").arg(logDateTimeText(localTime));
}

qsizetype logTrimLength(const QString& text, const QString& marker)
{
    if (marker.isEmpty())
        return -1;
    QList<qsizetype> dayStarts;
    long lastKey = 0;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size())) {
        if (at < 21)
            continue;
        // The 20 characters before the marker hold "MM/DD/YYYY HH:MM:SS ".
        const QByteArray stamp = text.mid(at - 20, 20).toLatin1();
        int month = 0, day = 0, year = 0;
        if (checkedScan(stamp.constData(), "%d/%d/%d", {{&month, 0, 99}, {&day, 0, 99}, {&year, 0, 9999}}) != 3)
            continue;
        const long key = (long(year) * 12 + month) * 31 + day;
        if (key != lastKey) {
            dayStarts.append(at);
            lastKey = key;
        }
    }
    if (dayStarts.size() < 3)
        return -1;
    return dayStarts[dayStarts.size() - 3] - 20;
}

QString logTrimmed(const QString& text, const QString& marker)
{
    const qsizetype cut = logTrimLength(text, marker);
    if (cut < 0)
        return text;
    return QStringLiteral("\n") + text.mid(cut);
}

QString clockTimeString()
{
    return clockTimeStringAt(static_cast<long long>(std::time(nullptr)));
}

QString clockTimeStringAt(long long unixSeconds)
{
    const std::time_t now = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&now, &local);
    return QString::asprintf("%02d%s%02d%s%02d%s", local.tm_hour, ":", local.tm_min, ":", local.tm_sec, "");
}
