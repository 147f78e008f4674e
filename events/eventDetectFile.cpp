#include "events/eventDetectFile.h"

#include "core/saveFileCommit.h"
#include "events/eventDetectResult.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vector>

statusT eventDetectWriteFile(EventDetect& detector, const QString& path)
{
    std::vector<uint8_t> block;
    eventDetectWriteResult(detector, &block);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return kErrGeneral;
    const qint64 written = out.write(reinterpret_cast<const char*>(block.data()), qint64(block.size()));
    if (written != qint64(block.size())) {
        const bool full = out.error() == QFileDevice::ResourceError;
        out.cancelWriting();
        return full ? kErrDiskFull : kErrGeneral;
    }
    if (!commitSaveFile(out))
        return out.error() == QFileDevice::ResourceError ? kErrDiskFull : kErrGeneral;
    detector.modified = false;
    return 0;
}

statusT eventDetectReadFile(EventDetect* detector, const QString& path)
{
    detector->modified = false;
    QFile in(path);
    QByteArray bytes;
    if (in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    if (bytes.isEmpty())
        return errorMessage("File (%@) is empty!", QFileInfo(path).fileName());
    return eventDetectReadResult(detector, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

QString eventDetectFileSuggestedName(const QString& dataName) { return dataName + QStringLiteral(" event detect"); }
