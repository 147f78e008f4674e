#pragma once
// WebPage: loads a URL into an off-screen web view of 566 x 813 points and hands the page's
// ".webarchive" (the main resource and the subresources seen while the page loaded) and a
// snapshot of the view to a completion handler. The bytes of each resource are fetched as the
// web engine asks for it, so the archive holds what the page showed.
//
// LayoutWebView: the view that shows a stored archive on a layout page, served to the web
// engine from the archive by the "qvwebarchive" URL scheme; links are not followed, no window
// opens and a cover above it passes the mouse to the layout editor.
//
// Main thread only. The hooks are made once, before any web engine object is made: by the
// program when a layout first loads or shows a web page, from the module that holds this code.

#include "layout/layoutWebArchive.h"
#include "layout/view/layoutDrawing.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The profile every layout web view uses: kept in memory only, with the archive scheme.
QWebEngineProfile* layoutWebProfile();

class WebPage : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QByteArray& archive, const LayoutPicture& snapshot)>;
    explicit WebPage(QObject* parent = nullptr);
    ~WebPage() override;

    // Starts loading; `handler` gets the archive and snapshot (both empty when the page failed
    // or did not finish within `timeoutMs`), once.
    void webarchiveWithURL(const QUrl& url, Handler handler, int timeoutMs = 60000);
    QWebEngineView* webview() const { return webview_; }

private:
    void requested(const QUrl& url);
    void fetched(QNetworkReply* reply);
    void loadFinished(bool ok);
    void finishWhenReady();
    void settle(int triesLeft);
    void finish(bool ok);

    QWebEngineView* webview_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    Handler handler_;
    QUrl url_;
    QList<QUrl> seen_;
    QList<WebArchiveResource> resources_;
    QString characterSet_;
    QImage shot_;
    int pending_ = 0;
    bool pageDone_ = false;
    bool pageOk_ = false;
    bool settling_ = false;
    bool finished_ = false;
};

// The page's bitmap as the view shows it; null when nothing could be grabbed.
QImage layoutWebViewSnapshot(QWebEngineView* view);

// Makes a web view showing the archive file for the element, as a child of `editor`, and
// installs it as the element's live view. False when the file is no readable archive.
class LayoutElementFile;
bool showLayoutWebArchive(LayoutElementFile& element, QWidget* editor);
// The live web view of the element, when it has one.
QWebEngineView* layoutWebViewOf(const LayoutElementFile& element);

// Registers the archive scheme (once, before any web engine object is made) and gives the
// loading hook of file elements and the drawing of web archives.
void layoutWebEngineHooks(LayoutWebHooks* hooks, LayoutWebArchiveDrawer* drawer);
// The same under a name the program finds in the web engine's module, which it loads when a
// layout first needs a web page (see app/layoutGlue.cpp).
extern "C" void qvLayoutWebEngineHooks(LayoutWebHooks* hooks, LayoutWebArchiveDrawer* drawer);
