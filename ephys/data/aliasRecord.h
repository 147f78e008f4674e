#pragma once
// Classic alias records as this system writes them into parameter files: readers on any system
// find the file again through its POSIX path, or relative to the file that refers to it.

#include <QByteArray>
#include <QString>

// A classic alias record (version 2, big-endian) of the file at `target`, relative to the file
// at `from`: the fixed 150-byte part with the file name and the folder levels from `from` up to
// their common folder and from there down to `target`, then the POSIX path (tag 18), the mount
// point (tag 19) and the Unicode name (tag 14). Empty when either path is empty.
QByteArray aliasRecordOf(const QString& target, const QString& from);
