#pragma once
// What the lab-notebook browsers beside a layout window list. The folder browser: subfolders and
// lab notebooks (".dizirez"). The file browser: subfolders and the other files, without lab
// notebooks, hidden files and the PDF that a lab notebook of the same name keeps beside itself.

#include <QList>
#include <QUrl>

// The children of a folder for the folder browser (`dirBrowser`) or the file browser, in name
// order; none when the URL is no existing folder.
QList<QUrl> layoutBrowserChildren(const QUrl& folder, bool dirBrowser);

// The folder the file browser shows for a folder-browser item: the item itself when it is a
// folder, the folder holding it when it is a lab notebook, else none.
QUrl layoutFileBrowserFolderFor(const QUrl& item);

// The folder browser's first root for a document: the folder that holds the document's folder.
QUrl layoutDirBrowserRootFor(const QUrl& document);

bool isLabNotebookUrl(const QUrl& url);
