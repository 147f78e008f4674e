#include "acquisition/panelReadouts.h"

#include "core/textFormat.h"
#include "platform/files/freeSpace.h"

#include <QFile>
#include <QFileInfo>

QString readoutByteSizeText(double bytes)
{
    if (bytes > 1000000.0)
        return QString::asprintf("%.1fMB", bytes / 1000000.0);
    if (bytes >= 1000.0)
        return QString::asprintf("%lldKB", static_cast<long long>(bytes / 1000.0));
    return QString::asprintf("%.1fKB", bytes / 1000.0);
}

QString readoutFrameAndRunText(double frameBytes, double runBytes)
{
    return QStringLiteral("frame:") + readoutByteSizeText(frameBytes) + QStringLiteral("/seg:") +
           readoutByteSizeText(runBytes);
}

QString readoutDiskFreeText(int64_t freeBytes)
{
    int64_t n = freeBytes / 1000;
    const char* unit = "KB";
    if (freeBytes >= 1000000000) {
        n = freeBytes / 1000000000;
        unit = "GB";
    } else if (freeBytes >= 1000000) {
        n = freeBytes / 1000000;
        unit = "MB";
    }
    return QString::asprintf("%lld %s free in disk", static_cast<long long>(n), unit);
}

int64_t readoutDiskFreeBytes(const QString& path)
{
    if (path.isEmpty())
        return -1;
    // A run's file may not exist yet: its folder (or the nearest one that exists) tells.
    const QFileInfo info(path);
    QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    while (!QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            return -1;
        dir = up;
    }
    return freeBytesAt(QFile::encodeName(dir).toStdString());
}

QString readoutPixelCountText(int64_t n) { return formatThousands(n) + QStringLiteral(" pix"); }
