#pragma once
// The text rules of the Log: the date-time stamp of its start and quit lines, the lines
// themselves, and the trim at launch that keeps the last three start days.
// Also the clock string, the time of day that recordings are stamped with.

#include <QDateTime>
#include <QString>

// The marker that ends every start line.
inline constexpr const char* kLogStartMarker = "Qorvane start";

// "HH:MM:SS" of a local time.
QString logTimeText(const QTime& t);
// "MM/DD/YYYY HH:MM:SS" (20 characters with the blank that follows it in a start line).
QString logDateTimeText(const QDateTime& localTime);

// The start line appended at launch: "\n<date-time> Qorvane start\n" when the Log already
// holds text, else the same without the leading line feed.
QString logStartLine(const QDateTime& localTime, bool logHasText);
// The quit line: "\n<date-time> Qorvane quit".
QString logQuitLine(const QDateTime& localTime);

// Where the Log text is cut at launch: the number of characters at its start that are
// replaced by a single line feed, or -1 when three start days are not there yet. A start day
// begins at a start marker whose 20 preceding characters read as month/day/year and whose
// date differs from that of the start line before it.
qsizetype logTrimLength(const QString& text, const QString& marker = QString::fromLatin1(kLogStartMarker));
// The text after the trim (unchanged when there is nothing to cut).
QString logTrimmed(const QString& text, const QString& marker = QString::fromLatin1(kLogStartMarker));

// The current local time of day as "HH:MM:SS"; read anew at every call.
QString clockTimeString();
// The same for a given time (seconds since 1970), in the local zone.
QString clockTimeStringAt(long long unixSeconds);
