#include "layout/layoutBrowserListing.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

bool isLabNotebookUrl(const QUrl& url)
{
    return QFileInfo(url.path()).suffix().compare(QLatin1String("dizirez"), Qt::CaseInsensitive) == 0;
}

QList<QUrl> layoutBrowserChildren(const QUrl& folder, bool dirBrowser)
{
    QList<QUrl> out;
    if (!folder.isLocalFile() || !QFileInfo(folder.toLocalFile()).isDir())
        return out;
    const QDir dir(folder.toLocalFile());
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name);
    QSet<QString> notebookNames;
    for (const QFileInfo& e : entries)
        if (e.suffix().compare(QLatin1String("dizirez"), Qt::CaseInsensitive) == 0)
            notebookNames.insert(e.completeBaseName());
    for (const QFileInfo& e : entries) {
        const bool notebook = e.suffix().compare(QLatin1String("dizirez"), Qt::CaseInsensitive) == 0;
        // A lab notebook is a package folder: it is listed as a notebook, not as a folder.
        const bool folderEntry = e.isDir() && !notebook;
        bool take = folderEntry;
        if (!folderEntry) {
            if (dirBrowser)
                take = notebook;
            else
                take = !notebook && !e.fileName().startsWith(QLatin1Char('.')) &&
                       !(e.suffix() == QLatin1String("pdf") && notebookNames.contains(e.completeBaseName()));
        }
        if (take)
            out.append(QUrl::fromLocalFile(e.absoluteFilePath()));
    }
    return out;
}

QUrl layoutFileBrowserFolderFor(const QUrl& item)
{
    if (!item.isLocalFile())
        return QUrl();
    const QFileInfo info(item.toLocalFile());
    if (isLabNotebookUrl(item))
        return QUrl::fromLocalFile(info.absolutePath());
    if (info.isDir())
        return item;
    return QUrl();
}

QUrl layoutDirBrowserRootFor(const QUrl& document)
{
    if (!document.isLocalFile())
        return QUrl();
    QDir up = QFileInfo(document.toLocalFile()).absoluteDir();
    if (!up.cdUp())
        return QUrl::fromLocalFile(QFileInfo(document.toLocalFile()).absolutePath());
    return QUrl::fromLocalFile(up.absolutePath());
}
