#include "app/layoutGlue.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "layout/layoutWebArchive.h"
#include "layout/view/layoutDrawing.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/glSurfaceFormat.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "app/model/openerHooks.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "layout/layoutServices.h"
#include "platform/files/desktopOpenable.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

// The web engine's part of the layouts lives in a module of its own, loaded when a layout first
// loads or shows a web page: linked into the program, the engine's libraries and the OpenGL
// context it makes while the application object is built would delay every start.
struct WebEngineModule {
    bool tried = false;
    LayoutWebHooks hooks;
    LayoutWebArchiveDrawer drawer;
};

QStringList webEngineModulePlaces()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // Beside the program in the build tree, in the library folder once installed.
    return {dir + QStringLiteral("/qorvane-web.so"), dir + QStringLiteral("/../lib/qorvane/qorvane-web.so")};
}

const WebEngineModule& webEngineModule()
{
    static WebEngineModule module;
    if (module.tried)
        return module;
    module.tried = true;
    QString failure = QStringLiteral("not found");
    for (const QString& place : webEngineModulePlaces()) {
        if (!QFileInfo(place).isFile())
            continue;
        // The engine draws through OpenGL contexts shared with the program's; linked into the
        // program, it would have made them shared itself while the application object was built.
        shareProgramOpenGLContexts();
        // Kept loaded for the rest of the run: the engine's objects live on in the layouts.
        void* handle = ::dlopen(QFile::encodeName(QDir::cleanPath(place)).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = QString::fromLocal8Bit(::dlerror());
            break;
        }
        using Hooks = void (*)(LayoutWebHooks*, LayoutWebArchiveDrawer*);
        if (auto hooks = reinterpret_cast<Hooks>(::dlsym(handle, "qvLayoutWebEngineHooks"))) {
            hooks(&module.hooks, &module.drawer);
            return module;
        }
        failure = QString::fromLocal8Bit(::dlerror());
        break;
    }
    // Without it, web pages are neither loaded nor shown live (their kept pictures still show).
    std::fprintf(stderr, "Qorvane: the web engine's module could not be loaded (%s)\n", qPrintable(failure));
    return module;
}

void installLazyWebEngine()
{
    layoutWebHooks().loadWebArchive = [](const QUrl& url, LayoutController* layout,
                                         std::function<void(const QByteArray&, const LayoutPicture&)> done) {
        const WebEngineModule& web = webEngineModule();
        if (web.hooks.loadWebArchive) {
            web.hooks.loadWebArchive(url, layout, std::move(done));
            return;
        }
        // As a page that did not load, later, on the main thread.
        QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QByteArray(), LayoutPicture()); });
    };
    setLayoutWebArchiveDrawer([](QPainter& painter, LayoutElementFile& element, const QRectF& rect, bool inEditor) {
        const WebEngineModule& web = webEngineModule();
        return web.drawer && web.drawer(painter, element, rect, inEditor);
    });
}

} // namespace

statusT openLayoutDocument(const QUrl& url)
{
    auto* file = new QVLayoutFile;
    if (WindowNS* w = file->window())
        w->makeKeyAndOrderFront();
    LayoutController* layout = file->layout();
    if (!layout)
        return kErrGeneral;
    const statusT asked = file->askSaveIfModified();
    if (asked != 0)
        return asked;
    const statusT st = layout->load(url, false);
    if (LayoutWindowController* c = file->layoutController())
        c->fileWasSet();
    file->setTitleFromURL();
    return st;
}

void installLayoutGlue()
{
    LayoutWindowController::registerNibs();
    // Web pages pasted or dropped into layouts load in the web engine; stored pages show live.
    installLazyWebEngine();
    // The temporary folder of file elements of unsaved layouts goes when the program ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeLayoutElementFileTempFolder(); });
    openerHooks().openLayout = [](const QUrl& url) { return openLayoutDocument(url); };
    // Double clicks on file and picture elements open their files as documents; the desktop
    // gets data files the program cannot open and web pages (never programs).
    layoutOpenHooks().openDocument = [](const QUrl& url, int64_t fpos, const QVariantMap& options) {
        PacketLocation location(url, fpos);
        // Native images open ratio-capable, as the open panel opens them.
        return OpenOneFile(&location, nullptr, true, false, nullptr, options.isEmpty() ? nullptr : &options, false);
    };
    layoutOpenHooks().openWithDesktop = [](const QUrl& url) {
        if (url.isLocalFile() && !desktopMayOpen(url.toLocalFile().toStdString()))
            return false;
        return QDesktopServices::openUrl(url);
    };
    setFrontLayoutPaster([] {
        LayoutWindowController* c = LayoutWindowController::frontOne();
        LayoutView* v = c ? c->view() : nullptr;
        return v ? v->receivePasteboard(PasteboardNS::general(), nullptr, nullptr, QString()) : false;
    });
    setFrontLayoutReceiver([](const QList<PasteboardWriterNS>& items, const QString& title) {
        LayoutWindowController* c = LayoutWindowController::frontOne();
        LayoutView* v = c ? c->view() : nullptr;
        return v ? v->receivePasteboardItems(items, nullptr, nullptr, title) : false;
    });
}
