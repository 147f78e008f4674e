#include "platform/gui/UrlArchiveNS.h"

#include "platform/archive/keyedArchive.h"

#include <QVariant>

QByteArray keyedArchiveURLNS(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    return keyedArchive(QVariant(url));
}

QUrl keyedUnarchiveURLNS(const QByteArray& data)
{
    QVariant root;
    // Any other root object (or damaged data) is not a URL item.
    if (!keyedUnarchive(data, &root) || root.typeId() != QMetaType::QUrl)
        return {};
    const QUrl url = root.toUrl();
    return url.isValid() ? url : QUrl();
}
