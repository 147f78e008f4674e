#include "app/layoutGlue.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "layout/view/web/LayoutWebPage.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "app/model/openerHooks.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "layout/layoutServices.h"
#include "platform/files/desktopOpenable.h"

#include <QCoreApplication>
#include <QDesktopServices>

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
    installLayoutWebPages();
    // The temporary folder of file elements of unsaved layouts goes when the program ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeLayoutElementFileTempFolder(); });
    openerHooks().openLayout = [](const QUrl& url) { return openLayoutDocument(url); };
    // Double clicks on file and picture elements open their files as documents; the desktop
    // gets data files the program cannot open and web pages (never programs).
    layoutOpenHooks().openDocument = [](const QUrl& url, int64_t fpos, const QVariantMap& options) {
        PacketLocation location(url, fpos);
        return OpenOneFile(&location, nullptr, false, false, nullptr, options.isEmpty() ? nullptr : &options, false);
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
