#include "app/model/laterStartFiles.h"

bool takeLaterStartFiles(QByteArray* buffer, const QByteArray& arrived, QStringList* files)
{
    buffer->append(arrived);
    if (!buffer->endsWith("\n\n") && *buffer != "\n")
        return false;
    files->clear();
    for (const QByteArray& line : buffer->split('\n'))
        if (!line.isEmpty())
            *files << QString::fromUtf8(line);
    buffer->clear();
    return true;
}
