#pragma once
// Web pages kept in layout packages: the ".webarchive" property list (a binary plist) of a page's
// main resource and of the subresources it loaded, each with its URL, MIME type, text encoding
// and bytes. And the hook through which a file element has a page loaded: the web engine is the
// window layer's, installed by the program's start-up.

#include "core/qvStatus.h"
#include "layout/layoutServices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class LayoutController;

struct WebArchiveResource {
  QUrl url;
  QString mimeType;
  QString textEncoding;  // empty when the resource named none
  QByteArray data;
};

struct WebArchive {
  WebArchiveResource mainResource;
  QList<WebArchiveResource> subresources;
  // The resource with this URL (the main one first); null when the archive holds none.
  const WebArchiveResource* resourceFor(const QUrl& url) const;
};

// The binary property list: WebMainResource and WebSubresources with the keys WebResourceURL,
// WebResourceMIMEType, WebResourceTextEncodingName (left out when empty), WebResourceFrameName
// (main resource, empty) and WebResourceData.
QByteArray webArchiveData(const WebArchive& archive);
// Reads such a list (binary or XML). 0; 260 when the bytes are no property list or hold no main
// resource with data and URL (subresources without URL or data are skipped).
statusT readWebArchive(const QByteArray& bytes, WebArchive* archive);

// The package file name of a page loaded from the URL: its last path component with the
// extension "webarchive" in place of its own ("report.html" gives "report.webarchive"); the
// host followed by ".webarchive" for the site's root page.
QString webArchiveFileNameForURL(const QUrl& url);

// Loading a page for a file element: the archive bytes and the page's snapshot (a picture of the
// page at 566 x 813 points) go to `done`, both empty when the page did not load. `done` runs
// later, on the main thread, and not at all when the layout's view goes first.
struct LayoutWebHooks {
  std::function<void(const QUrl& url, LayoutController* layout,
                     std::function<void(const QByteArray& archive, const LayoutPicture& snapshot)> done)>
      loadWebArchive;
};
LayoutWebHooks& layoutWebHooks();
