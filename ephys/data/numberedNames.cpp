#include "ephys/data/numberedNames.h"

#include "core/fileT.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The name split at its extension: the last '.' that is not the name's first character.
void numberedSplitExtension(const QString& name, QString* stem, QString* extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        *stem = name.left(dot);
        *extension = name.mid(dot);
    } else {
        *stem = name;
        extension->clear();
    }
}

QString numberedFormat(long number, int width)
{
    char buf[64];
    if (width < 1)
        std::snprintf(buf, sizeof buf, "%ld", number);
    else
        std::snprintf(buf, sizeof buf, "%0*ld", width > 40 ? 40 : width, number);
    return QString::fromLatin1(buf);
}

} // namespace

bool splitTrailingNumber(const QString& name, QString* prefix, int* digits)
{
    QString stem, extension;
    numberedSplitExtension(name, &stem, &extension);
    qsizetype start = stem.size();
    while (start > 0 && stem.at(start - 1) >= QLatin1Char('0') && stem.at(start - 1) <= QLatin1Char('9'))
        --start;
    const int n = int(stem.size() - start);
    if (prefix)
        *prefix = stem.left(start);
    if (digits)
        *digits = n;
    return n > 0;
}

statusT stepNameNumber(QString* name, long step, bool keepWidth)
{
    if (!name)
        return kErrGeneral;
    QString prefix, stem, extension;
    int digits = 0;
    if (!splitTrailingNumber(*name, &prefix, &digits))
        return kErrGeneral;
    numberedSplitExtension(*name, &stem, &extension);
    const QByteArray text = stem.mid(prefix.size()).toLatin1();
    errno = 0;
    const long value = std::strtol(text.constData(), nullptr, 10);
    // A run of digits too long for a number cannot be stepped; nor can a step past the range.
    if (errno == ERANGE || (step > 0 && value > LONG_MAX - step) || (step < 0 && value < LONG_MIN - step))
        return kErrGeneral;
    *name = prefix + numberedFormat(value + step, keepWidth ? digits : 0) + extension;
    return 0;
}

QString nameWithNumber(const QString& name, long number, int width)
{
    QString prefix, stem, extension;
    splitTrailingNumber(name, &prefix, nullptr);
    numberedSplitExtension(name, &stem, &extension);
    return prefix + numberedFormat(number, width) + extension;
}

statusT findNumberedSeries(fileT* f, int* first, int* last, bool keepWidth)
{
    if (!f || !first || !last || !f->isExist())
        return kErrGeneral;
    const QString start = f->fileName();
    if (!splitTrailingNumber(start, nullptr, nullptr))
        return kErrGeneral;
    *first = *last;
    QString name = start;
    while (*first > 0) {
        if (statusT st = stepNameNumber(&name, -1, keepWidth))
            return st;
        if (statusT st = f->setName(name))
            return st;
        if (!f->isExist())
            break;
        --*first;
    }
    name = start;
    for (;;) {
        if (statusT st = stepNameNumber(&name, 1, keepWidth))
            return st;
        if (statusT st = f->setName(name))
            return st;
        if (!f->isExist())
            break;
        ++*last;
    }
    return 0;
}
