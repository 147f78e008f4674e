#pragma once
// Qt 6.4's QSaveFile::commit() reports success when the bytes still buffered cannot be written
// (a full disk, a file-size limit): the new file, empty or cut short, then takes the old one's
// place. The buffer is written out first, and on failure nothing is committed, so the previous
// file stays as it was and error() tells why (ResourceError for a full disk).

#include <QSaveFile>

inline bool commitSaveFile(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
