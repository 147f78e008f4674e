#include "layout/view/web/LayoutWebPage.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/layoutDrawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QTransform>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>

namespace {

const QByteArray kArchiveScheme = QByteArrayLiteral("qvwebarchive");
constexpr int kPageWidth = 566;
constexpr int kPageHeight = 813;
// A page whose resources grow past these is not kept (a stream or a huge download).
constexpr qint64 kResourceCap = 64LL << 20;
constexpr qint64 kArchiveCap = 256LL << 20;
// The engine's smallest zoom; the page is shown at a fifth of its size where it can be.
constexpr double kMinZoom = 0.25;

// ---- the archive scheme -------------------------------------------------------------------------------

// Archives shown at the moment, by the host name of their scheme URLs.
QHash<QString, std::shared_ptr<const WebArchive>>& shownArchives()
{
    static QHash<QString, std::shared_ptr<const WebArchive>> archives;
    return archives;
}

// The URL under which the archive scheme serves the resource: the path and query of the page's
// own URL, so that relative links inside the page resolve to resources of the same archive.
QUrl archiveSchemeURL(const QString& token, const QUrl& original)
{
    QUrl u;
    u.setScheme(QString::fromLatin1(kArchiveScheme));
    u.setHost(token);
    u.setPath(original.path().isEmpty() ? QStringLiteral("/") : original.path());
    if (original.hasQuery())
        u.setQuery(original.query());
    return u;
}

// Resources the page names by their full address (another site's, or its own written out) are
// asked for under this path with their index in the archive.
const QString kIndexedPath = QStringLiteral("/.qvresource/");

QUrl indexedSchemeURL(const QString& token, qsizetype index)
{
    QUrl u;
    u.setScheme(QString::fromLatin1(kArchiveScheme));
    u.setHost(token);
    u.setPath(kIndexedPath + QString::number(index));
    return u;
}

const WebArchiveResource* resourceForSchemeURL(const WebArchive& archive, const QUrl& requested)
{
    if (requested.path().startsWith(kIndexedPath)) {
        bool ok = false;
        const qsizetype index = requested.path().mid(kIndexedPath.size()).toLongLong(&ok);
        if (!ok || index < 0 || index > archive.subresources.size())
            return nullptr;
        return index == 0 ? &archive.mainResource : &archive.subresources[index - 1];
    }
    QUrl original = archive.mainResource.url;
    original.setPath(requested.path());
    original.setQuery(requested.hasQuery() ? requested.query() : QString());
    original.setFragment(QString());
    if (const WebArchiveResource* r = archive.resourceFor(original))
        return r;
    if (requested.path() == QLatin1String("/") && archive.mainResource.url.path().isEmpty())
        return &archive.mainResource;
    for (const WebArchiveResource& r : archive.subresources)
        if (r.url.path() == requested.path() && r.url.query() == requested.query())
            return &r;
    return nullptr;
}

class ArchiveSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const std::shared_ptr<const WebArchive> archive = shownArchives().value(job->requestUrl().host());
        const WebArchiveResource* r = archive ? resourceForSchemeURL(*archive, job->requestUrl()) : nullptr;
        if (!r) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The archive may come from anywhere: only a plain type and encoding name reach the engine.
        static const QRegularExpression plainType(QStringLiteral("^[A-Za-z0-9.+-]+/[A-Za-z0-9.+-]+$"));
        static const QRegularExpression plainCharset(QStringLiteral("^[A-Za-z0-9._:-]{1,40}$"));
        QByteArray type = plainType.match(r->mimeType).hasMatch() ? r->mimeType.toUtf8()
                                                                  : QByteArrayLiteral("application/octet-stream");
        if (plainCharset.match(r->textEncoding).hasMatch())
            type += QByteArrayLiteral(";charset=") + r->textEncoding.toUtf8();
        auto* buffer = new QBuffer(job);
        buffer->setData(r->data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }
};

// Stored pages stay what was kept: resources named by their full address come from the
// archive, nothing from the network.
class ShownPageInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    ShownPageInterceptor(QString token, std::shared_ptr<const WebArchive> archive, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), token_(std::move(token)), archive_(std::move(archive))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl u = info.requestUrl();
        if (u.scheme() == QLatin1String(kArchiveScheme) || u.scheme() == QLatin1String("data"))
            return;
        QUrl bare = u;
        bare.setFragment(QString());
        if (bare == archive_->mainResource.url) {
            info.redirect(indexedSchemeURL(token_, 0));
            return;
        }
        for (qsizetype i = 0; i < archive_->subresources.size(); ++i)
            if (archive_->subresources[i].url == bare) {
                info.redirect(indexedSchemeURL(token_, i + 1));
                return;
            }
        info.block(true);
    }

private:
    QString token_;
    std::shared_ptr<const WebArchive> archive_;
};

// ---- pages that stay where they are --------------------------------------------------------------------

// Links are not followed and no window opens. A page that shows an archive also refuses every
// navigation away from it.
class LockedPage : public QWebEnginePage {
public:
    LockedPage(QWebEngineProfile* profile, QObject* parent, bool archiveOnly)
        : QWebEnginePage(profile, parent), archiveOnly_(archiveOnly)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted)
            return false;
        if (archiveOnly_ && isMainFrame)
            return url.scheme() == QLatin1String(kArchiveScheme);
        return true;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    bool archiveOnly_;
};

// Tells the loading page what the engine asks for, as it asks.
class RecordingInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    RecordingInterceptor(std::function<void(const QUrl&)> seen, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), seen_(std::move(seen))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        case QWebEngineUrlRequestInfo::ResourceTypePing:
        case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
            return;
        default:
            break;
        }
        const QUrl u = info.requestUrl();
        // Pages from outside never reach the archives shown in layouts.
        if (u.scheme() == QLatin1String(kArchiveScheme)) {
            info.block(true);
            return;
        }
        QPointer<QObject> self(this);
        QMetaObject::invokeMethod(
            this, [self, this, u] {
                if (self)
                    seen_(u);
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void(const QUrl&)> seen_;
};

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---- the live view of a stored archive ------------------------------------------------------------------

class LayoutWebLiveView : public LayoutElementLiveView {
public:
    LayoutWebLiveView(QWidget* editor, std::shared_ptr<const WebArchive> archive)
        : archive_(std::move(archive))
    {
        // Not to be guessed by other pages.
        token_ = QStringLiteral("a%1%2")
                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        shownArchives().insert(token_, archive_);
        view_ = new QWebEngineView(editor);
        view_->setFocusPolicy(Qt::NoFocus);
        auto* page = new LockedPage(layoutWebProfile(), view_, true);
        page->setUrlRequestInterceptor(new ShownPageInterceptor(token_, archive_, page));
        view_->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadFinished, view_, [this, editor = QPointer<QWidget>(editor)](bool ok) {
            loaded_ = ok;
            if (editor)
                editor->update();
        });
        // The mouse goes through the cover to the editor below (the cover takes no event).
        cover_ = new QWidget(editor);
        cover_->setObjectName(QStringLiteral("layoutWebViewCover"));
        cover_->setFocusPolicy(Qt::NoFocus);
        view_->hide();
        cover_->hide();
        page->load(archiveSchemeURL(token_, archive_->mainResource.url));
    }
    ~LayoutWebLiveView() override
    {
        shownArchives().remove(token_);
        delete cover_.data();
        delete view_.data();
    }
    void setFrame(const rectT<double>&) override
    {
        // The next drawing of the editor places the view (it knows the zoom).
        if (view_ && view_->parentWidget())
            view_->parentWidget()->update();
    }
    void removeFromSuperview() override
    {
        if (view_)
            view_->hide();
        if (cover_)
            cover_->hide();
    }
    // Shows the view over the rectangle (editor widget coordinates).
    void place(const QRect& r, double zoom)
    {
        if (!view_ || !cover_)
            return;
        if (view_->geometry() != r)
            view_->setGeometry(r);
        const double z = std::clamp(0.2 * zoom, kMinZoom, 5.0);
        if (std::abs(view_->zoomFactor() - z) > 1e-6)
            view_->setZoomFactor(z);
        if (cover_->geometry() != r)
            cover_->setGeometry(r);
        if (!view_->isVisible())
            view_->show();
        if (!cover_->isVisible())
            cover_->show();
        cover_->raise();
    }
    bool isShown() const { return view_ && view_->isVisible(); }
    bool isPlacedAt(const QRect& r, double zoom) const
    {
        return isShown() && view_->geometry() == r && std::abs(view_->zoomFactor() - std::clamp(0.2 * zoom, kMinZoom, 5.0)) < 1e-6;
    }
    QImage snapshot() const { return loaded_ && view_ && view_->isVisible() ? layoutWebViewSnapshot(view_) : QImage(); }
    QWebEngineView* view() const { return view_; }
    // A web view cannot be turned: while its element is rotated the editor draws the page's
    // last grab turned with it, and the view itself stays hidden.
    void hideForRotation()
    {
        const QImage shot = snapshot();
        if (!shot.isNull())
            rotatedShot_ = shot;
        removeFromSuperview();
    }
    const QImage& rotatedShot() const { return rotatedShot_; }

private:
    std::shared_ptr<const WebArchive> archive_;
    QString token_;
    QPointer<QWebEngineView> view_;
    QPointer<QWidget> cover_;
    QImage rotatedShot_;
    bool loaded_ = false;
};

QWidget* editorOf(const LayoutElementFile& element)
{
    LayoutController* layout = element.layout();
    return layout ? dynamic_cast<QWidget*>(layout->view()) : nullptr;
}

// Elements whose package file is no readable archive: drawn by their kept picture, not tried
// again at every drawing.
std::vector<std::weak_ptr<LayoutElement>>& unreadableArchives()
{
    static std::vector<std::weak_ptr<LayoutElement>> list;
    return list;
}

bool isUnreadable(const std::shared_ptr<LayoutElement>& e)
{
    auto& list = unreadableArchives();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    return std::any_of(list.begin(), list.end(), [&](const auto& w) { return !w.owner_before(e) && !e.owner_before(w); });
}

// Makes (when needed) and places the element's live view. Outside drawing: a web view's first
// showing turns its window's surface into an OpenGL one, which must not happen mid-paint.
void placeLiveViewLater(QWidget* editor, const std::shared_ptr<LayoutElement>& element, const QRect& target, double zoom)
{
    QPointer<QWidget> editorP(editor);
    std::weak_ptr<LayoutElement> weak = element;
    QTimer::singleShot(0, editor, [editorP, weak, target, zoom] {
        auto el = std::dynamic_pointer_cast<LayoutElementFile>(weak.lock());
        if (!el || !editorP || !el->layout() || el->layout()->indexOfElement(el.get()) < 0)
            return;
        if (!dynamic_cast<LayoutWebLiveView*>(el->view()) && !showLayoutWebArchive(*el, editorP)) {
            unreadableArchives().push_back(el);
            return;
        }
        if (auto* live = dynamic_cast<LayoutWebLiveView*>(el->view()))
            live->place(target, zoom);
    });
}

// Hides the element's live view after the drawing under way, its last grab kept.
void hideLiveViewLater(QWidget* editor, const std::shared_ptr<LayoutElement>& element)
{
    QPointer<QWidget> editorP(editor);
    std::weak_ptr<LayoutElement> weak = element;
    QTimer::singleShot(0, editor, [editorP, weak] {
        auto el = weak.lock();
        auto* live = el ? dynamic_cast<LayoutWebLiveView*>(el->view()) : nullptr;
        if (!live || !live->isShown())
            return;
        live->hideForRotation();
        if (editorP)
            editorP->update();
    });
}

bool drawWebArchive(QPainter& p, LayoutElementFile& element, const QRectF& r, bool inEditor)
{
    auto* live = dynamic_cast<LayoutWebLiveView*>(element.view());
    if (inEditor && p.worldTransform().type() >= QTransform::TxRotate) {
        // Turned with its element (or its group): the page's grab, else its kept picture.
        if (live && live->isShown()) {
            if (const std::shared_ptr<LayoutElement> self = element.weak_from_this().lock())
                hideLiveViewLater(editorOf(element), self);
        }
        // (Grabbed after this drawing, never inside it.)
        const QImage shot = live ? live->rotatedShot() : QImage();
        if (shot.isNull())
            return false;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(r, shot);
        p.restore();
        return true;
    }
    if (inEditor) {
        QWidget* editor = editorOf(element);
        const std::shared_ptr<LayoutElement> self = element.weak_from_this().lock();
        if (!editor || !self || isUnreadable(self))
            return false;
        const LayoutController* layout = element.layout();
        const double zoom = layout && layout->zoom() > 0 ? layout->zoom() : 1.0;
        const QRect target = p.worldTransform().mapRect(r).toAlignedRect();
        if (!live || !live->isPlacedAt(target, zoom))
            placeLiveViewLater(editor, self, target, zoom);
        // Until the view shows itself the page's kept picture stands in.
        return live && live->isShown();
    }
    const QImage shot = live ? live->snapshot() : QImage();
    if (shot.isNull())
        return false; // the page's picture kept in the element stands in
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(r, shot);
    p.restore();
    return true;
}

} // namespace

QWebEngineProfile* layoutWebProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // No storage name: cookies, cache and history stay in memory.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->installUrlSchemeHandler(kArchiveScheme, new ArchiveSchemeHandler(profile));
    }
    return profile;
}

// ---- WebPage ---------------------------------------------------------------------------------------------

WebPage::WebPage(QObject* parent) : QObject(parent)
{
    webview_ = new QWebEngineView;
    webview_->setAttribute(Qt::WA_DontShowOnScreen);
    auto* page = new LockedPage(layoutWebProfile(), webview_, false);
    QPointer<WebPage> self(this);
    page->setUrlRequestInterceptor(new RecordingInterceptor(
        [self](const QUrl& u) {
            if (self)
                self->requested(u);
        },
        page));
    webview_->setPage(page);
    webview_->resize(kPageWidth, kPageHeight);
    connect(page, &QWebEnginePage::loadFinished, this, &WebPage::loadFinished);
    network_ = new QNetworkAccessManager(this);
}

WebPage::~WebPage() { delete webview_; }

void WebPage::webarchiveWithURL(const QUrl& url, Handler handler, int timeoutMs)
{
    url_ = url;
    handler_ = std::move(handler);
    requested(url);
    webview_->show();
    webview_->load(url);
    QTimer::singleShot(timeoutMs, this, [this] { finish(false); });
}

void WebPage::requested(const QUrl& url)
{
    if (finished_ || pageDone_ || seen_.contains(url))
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return;
    // Local files go into the archive only for a local page: a page from the network naming
    // file: URLs would otherwise copy the user's files into a layout that may be passed on.
    if (scheme == QLatin1String("file") && !url_.isLocalFile())
        return;
    seen_.push_back(url);
    ++pending_;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kResourceCap)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { fetched(reply); });
}

void WebPage::fetched(QNetworkReply* reply)
{
    reply->deleteLater();
    --pending_;
    if (finished_)
        return;
    if (reply->error() == QNetworkReply::NoError) {
        WebArchiveResource r;
        r.url = reply->request().url();
        r.data = reply->readAll();
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        r.mimeType = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
        for (const QString& part : type.split(QLatin1Char(';')).mid(1)) {
            const QString kv = part.trimmed();
            if (kv.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
                r.textEncoding = kv.mid(8).remove(QLatin1Char('"')).trimmed();
        }
        if (r.mimeType.isEmpty())
            r.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(r.url.path(), r.data).name();
        qint64 total = r.data.size();
        for (const WebArchiveResource& k : resources_)
            total += k.data.size();
        if (total <= kArchiveCap)
            resources_.push_back(r);
    }
    finishWhenReady();
}

void WebPage::loadFinished(bool ok)
{
    if (pageDone_)
        return;
    pageDone_ = true;
    pageOk_ = ok;
    finishWhenReady();
}

void WebPage::finishWhenReady()
{
    if (!pageDone_ || pending_ > 0 || finished_ || settling_)
        return;
    settling_ = true;
    if (!pageOk_) {
        finish(false);
        return;
    }
    // The encoding the engine read the page in (the response may name none), then one more
    // turn for the engine to put the finished page on the view.
    QPointer<WebPage> self(this);
    webview_->page()->runJavaScript(QStringLiteral("document.characterSet"), [self](const QVariant& v) {
        if (!self)
            return;
        self->characterSet_ = v.toString();
        self->settle(30);
    });
}

namespace {
bool isOneColour(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}
} // namespace

void WebPage::settle(int triesLeft)
{
    // The engine draws the finished page a little later, on its own schedule: the snapshot is
    // taken once the view shows something (a page that is one colour waits out the tries).
    QPointer<WebPage> self(this);
    QTimer::singleShot(100, this, [self, triesLeft] {
        if (!self || self->finished_)
            return;
        self->shot_ = layoutWebViewSnapshot(self->webview_);
        if (!isOneColour(self->shot_) || triesLeft <= 0)
            self->finish(true);
        else
            self->settle(triesLeft - 1);
    });
}

void WebPage::finish(bool ok)
{
    if (finished_)
        return;
    finished_ = true;
    QByteArray archiveBytes;
    LayoutPicture snapshot;
    if (ok) {
        WebArchive archive;
        bool haveMain = false;
        // The resources in the order the page asked for them, the page itself first.
        std::vector<std::pair<qsizetype, WebArchiveResource>> ordered;
        for (const WebArchiveResource& r : resources_)
            ordered.emplace_back(seen_.indexOf(r.url), r);
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, r] : ordered) {
            if (r.url == url_ && !haveMain) {
                archive.mainResource = r;
                if (archive.mainResource.textEncoding.isEmpty())
                    archive.mainResource.textEncoding = characterSet_;
                haveMain = true;
            } else {
                archive.subresources.push_back(r);
            }
        }
        if (haveMain) {
            archiveBytes = webArchiveData(archive);
            const QImage shot = shot_.isNull() ? layoutWebViewSnapshot(webview_) : shot_;
            if (!shot.isNull()) {
                snapshot.data = pngOf(shot);
                snapshot.size = vec2<double>(kPageWidth, kPageHeight);
            }
        }
    }
    webview_->hide();
    Handler handler = std::move(handler_);
    handler_ = nullptr;
    deleteLater();
    if (handler)
        handler(archiveBytes, snapshot);
}

// ---- the view of a stored archive ------------------------------------------------------------------------

QImage layoutWebViewSnapshot(QWebEngineView* view)
{
    if (!view || view->width() < 1 || view->height() < 1)
        return {};
    const QImage image = view->grab().toImage();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

bool showLayoutWebArchive(LayoutElementFile& element, QWidget* editor)
{
    if (!editor || !element.isWebarchive())
        return false;
    const QUrl file = element.urlInFilePackage();
    QFile f(file.toLocalFile());
    if (!file.isLocalFile() || !f.open(QIODevice::ReadOnly) || f.size() > kArchiveCap * 2)
        return false;
    auto archive = std::make_shared<WebArchive>();
    if (readWebArchive(f.readAll(), archive.get()) != 0)
        return false;
    element.setView(std::make_unique<LayoutWebLiveView>(editor, std::move(archive)));
    return true;
}

QWebEngineView* layoutWebViewOf(const LayoutElementFile& element)
{
    auto* live = dynamic_cast<LayoutWebLiveView*>(element.view());
    return live ? live->view() : nullptr;
}

void layoutWebEngineHooks(LayoutWebHooks* hooks, LayoutWebArchiveDrawer* drawer)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        QWebEngineUrlScheme scheme(kArchiveScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    hooks->loadWebArchive = [](const QUrl& url, LayoutController* layout,
                               std::function<void(const QByteArray&, const LayoutPicture&)> done) {
        // The loading ends with the editor (its window closed): the element is not finished then.
        QObject* owner = layout ? dynamic_cast<QObject*>(layout->view()) : nullptr;
        auto* page = new WebPage(owner);
        page->webarchiveWithURL(url, std::move(done));
    };
    *drawer = drawWebArchive;
}

extern "C" void qvLayoutWebEngineHooks(LayoutWebHooks* hooks, LayoutWebArchiveDrawer* drawer)
{
    layoutWebEngineHooks(hooks, drawer);
}
