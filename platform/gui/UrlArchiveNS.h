#pragma once
// The keyed-archiver form of a URL object (a binary property list whose root object is the
// URL, as the Mac writes it), used by pasteboard items that point at a file.
#include <QByteArray>
#include <QUrl>

// Empty data for an invalid or empty URL.
QByteArray keyedArchiveURLNS(const QUrl& url);
// The URL of such an archive; an invalid URL for anything else (damaged data, another root).
QUrl keyedUnarchiveURLNS(const QByteArray& data);
