#include "layout/view/LayoutWindowT.h"
#include "ui/saveQuestionButtons.h"

#include "platform/gui/ApplicationNS.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/messageT.h"

#include "ui/windowList.h"
#include "ui/wincNS.h"
#include "layout/layoutBrowserListing.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QString displayedLastComponent(const QUrl& url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

WindowNS* buildSaveQuestion(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 360), QSizeF(380, 130)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QString());
    auto* column = new QVBoxLayout(w->contentView());
    auto* message = new QLabel;
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    QVControl::setTag(message, 100);
    auto* informative = new QLabel;
    QVControl::setTag(informative, 101);
    column->addWidget(message);
    column->addWidget(informative, 1);
    addSaveQuestionButtons(w, column, owner, 3, 2);
    return w;
}

} // namespace

// ---- LayoutWindowT -------------------------------------------------------------------------------------

LayoutWindowT::LayoutWindowT()
{
    LayoutWindowController::registerNibs();
    auto* c = new LayoutWindowController;
    if (createController(LayoutWindowController::kNibName, c, nullptr, 0) != 0)
        delete c;
    LayoutWindowT::updateTitle();
    // The window and the tool strip along its foot open whole on the screen.
    if (WindowNS* w = window()) {
        w->layoutContent();
        fitWindowOnScreen(w);
    }
}

LayoutWindowT::~LayoutWindowT() = default;

LayoutWindowController* LayoutWindowT::layoutController() const
{
    return dynamic_cast<LayoutWindowController*>(controller());
}

LayoutController* LayoutWindowT::layout() const
{
    LayoutWindowController* c = layoutController();
    return c ? c->layout() : nullptr;
}

LayoutView* LayoutWindowT::layoutView() const
{
    LayoutWindowController* c = layoutController();
    return c ? c->view() : nullptr;
}

void LayoutWindowT::updateTitle()
{
    WindowNS* w = window();
    LayoutController* l = layout();
    if (!w || !l)
        return;
    QString title = QStringLiteral("Layout");
    if (l->isFileValid())
        title += QStringLiteral("(%1)").arg(displayedLastComponent(l->url()));
    w->setTitle(title);
}

statusT LayoutWindowT::openDocument(const QUrl& url, bool dontChangeWindowShape)
{
    LayoutController* l = layout();
    if (!l)
        return kErrGeneral;
    const statusT asked = confirmSaveChanges();
    if (asked != 0)
        return asked;
    const statusT st = l->load(url, dontChangeWindowShape);
    if (LayoutWindowController* c = layoutController())
        c->fileWasSet();
    updateTitle();
    return st;
}

QWidget* LayoutWindowT::mainView() { return layoutView(); }

void LayoutWindowT::requestClose()
{
    LayoutController* l = layout();
    if (l && !l->elements().empty() && alertError(QString(), 1, "Content of Layout is discarded.") == kErrCancel)
        return;
    closeAndDelete();
}

rectT<double> LayoutWindowT::contentBounds()
{
    LayoutController* l = layout();
    return l ? LayoutController::circumscribingRect(l->elements()) : rectT<double>(0, 0, 1, 1);
}

int64_t LayoutWindowT::writeToURL(const QUrl& url)
{
    LayoutView* v = layoutView();
    return v ? v->exportToPDF(url, true) : kErrNotSupported;
}

void LayoutWindowT::closeAndDelete()
{
    close();
    // Later: the request usually comes from inside one of the window's own event handlers.
    QMetaObject::invokeMethod(qApp, [this] { delete this; }, Qt::QueuedConnection);
}

// ---- QVLayoutFile ---------------------------------------------------------------------------------------

void QVLayoutFile::registerNibs()
{
    if (!nibNS::hasNib(QString::fromLatin1(kSaveQuestionNib)))
        nibNS::registerNib(QString::fromLatin1(kSaveQuestionNib), buildSaveQuestion);
}

QVLayoutFile::QVLayoutFile() { QVLayoutFile::updateTitle(); }

QVLayoutFile::~QVLayoutFile() = default;

void QVLayoutFile::updateTitle()
{
    WindowNS* w = window();
    LayoutController* l = layout();
    if (w && l)
        // A document not yet saved is "untitled", the name its save panel proposes: an empty
        // title would leave the window manager showing the program's name instead.
        w->setTitle(l->url().isEmpty() ? QStringLiteral("untitled") : displayedLastComponent(l->url()));
}

statusT QVLayoutFile::confirmSaveChanges()
{
    LayoutController* l = layout();
    // A layout still being read is marked changed by each batch its reading hands over, until the
    // reading's end says whether it is: asked before that, the question would offer to write the
    // part read so far over the file.
    if (l && l->loading())
        l->waitUntilLoaded(600.0);
    if (!l || !l->isDirty())
        return 0;
    registerNibs();
    int64_t item = 0;
    {
        dialogT question(kSaveQuestionNib);
        if (question.isOpen()) {
            question.setString(100, QStringLiteral("This layout has been modified."));
            question.setString(101, QStringLiteral("Save it?"));
            if (WindowNS* w = question.window())
                w->makeKeyAndOrderFront();
            item = question.runModalLoop(false);
        } else {
            // Without the question window the alert asks, so no change is lost unasked.
            item = alertError(QString(), 1, "This layout has been modified. Save it?") == kErrCancel ? 2 : 1;
        }
        question.close();
    }
    if (item == 3)
        return 0;
    if (item != 1)
        return kErrCancel;
    // Saved to the bound file, else through the save panel (a cancelled panel cancels).
    const statusT st = l->save(l->isFileValid() ? l->url() : QUrl(), false, true);
    if (st == kErrCancel)
        return kErrCancel;
    if (st == 0 && !l->isDirty())
        return 0;
    return alertError(QString(), 1, "Save failed. Abandon changes?") == kErrCancel ? kErrCancel : 0;
}

void QVLayoutFile::requestClose()
{
    if (confirmSaveChanges() != 0)
        return;
    if (LayoutController* l = layout())
        l->setIsDirty(false);
    closeAndDelete();
}

bool QVLayoutFile::refuseQuit()
{
    if (confirmSaveChanges() != 0)
        return true;
    if (LayoutController* l = layout())
        l->setIsDirty(false);
    return false;
}

QString QVLayoutFile::sessionBackupPath(const QString& folder, const QString& title, const QString& suffix)
{
    const QString base = QStringLiteral("layout backup (%1)").arg(title.isEmpty() ? QStringLiteral("untitled") : title);
    QString path = QDir(folder).filePath(base + QLatin1Char('.') + suffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(suffix));
    return path;
}

void QVLayoutFile::keepAtSessionEnd()
{
    LayoutController* l = layout();
    if (!l || !l->isDirty())
        return;
    const bool notebook = l->isDizirez() || isLabNotebookUrl(l->url());
    QString title = l->url().isEmpty() ? QString() : QFileInfo(l->url().toLocalFile()).completeBaseName();
    // The program's backups (the camera's image file backups) go to the desktop folder, which a
    // Linux account need not have yet.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString path = sessionBackupPath(folder, title, notebook ? QStringLiteral("dizirez") : QStringLiteral("layout"));
    const statusT st = l->save(QUrl::fromLocalFile(path), false, true);
    const QString name = title.isEmpty() ? QStringLiteral("untitled") : title;
    if (st == 0) {
        appendToLog(QStringLiteral("The session ended with the layout \"%1\" unsaved: it was saved as \"%2\".").arg(name, path));
        l->setIsDirty(false);
    } else {
        appendToLog(QStringLiteral("The session ended with the layout \"%1\" unsaved, and it could not be saved as \"%2\" (%3).")
                        .arg(name, path)
                        .arg(st));
    }
}

int64_t QVLayoutFile::doCommand(messageT* msg)
{
    if (msg && (msg->code == cmd::willClose || msg->code == cmd::terminate)) {
        confirmSaveChanges();
        if (LayoutController* l = layout())
            l->setIsDirty(false);
        return 0;
    }
    return LayoutWindowT::doCommand(msg);
}

// ---- QVLayoutCollection ---------------------------------------------------------------------------------

namespace {
QVLayoutCollection*& sharedCollection()
{
    static QVLayoutCollection* c = nullptr;
    return c;
}
} // namespace

QUrl QVLayoutCollection::collectionURL()
{
    // The program's preferences folder on this system (where "Qorvane.pref" lives).
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return QUrl::fromLocalFile(base + QStringLiteral("/Qorvane/qvrn_layoutcollection.layout"));
}

QVLayoutCollection* QVLayoutCollection::shared()
{
    if (!sharedCollection())
        sharedCollection() = new QVLayoutCollection;
    return sharedCollection();
}

QVLayoutCollection* QVLayoutCollection::existing() { return sharedCollection(); }

QVLayoutCollection::QVLayoutCollection()
{
    if (WindowNS* w = window())
        w->makeKeyAndOrderFront();
    if (confirmSaveChanges() == 0) {
        if (LayoutController* l = layout()) {
            const QUrl url = collectionURL();
            if (QFileInfo::exists(url.toLocalFile()))
                l->load(url, false);
            else
                l->setUrl(url); // an empty collection that is saved there later
        }
        if (LayoutWindowController* c = layoutController())
            c->fileWasSet();
        QVLayoutCollection::updateTitle();
    }
}

QVLayoutCollection::~QVLayoutCollection()
{
    if (sharedCollection() == this)
        sharedCollection() = nullptr;
}

void QVLayoutCollection::updateTitle()
{
    if (WindowNS* w = window())
        w->setTitle(QStringLiteral("collection"));
}

void QVLayoutCollection::requestClose() { hide(); }

bool QVLayoutCollection::refuseQuit()
{
    LayoutController* l = layout();
    if (!l || !l->isDirty() || !l->isDamaged())
        return false;
    if (QVLayoutFile::confirmSaveChanges() != 0)
        return true;
    l->setIsDirty(false);
    return false;
}

void QVLayoutCollection::keepAtSessionEnd()
{
    if (LayoutController* l = layout(); l && l->isDamaged())
        QVLayoutFile::keepAtSessionEnd();
}

int64_t QVLayoutCollection::doCommand(messageT* msg)
{
    if (!msg)
        return kErrNotSupported;
    if (msg->code == cmd::storeSettings || msg->code == cmd::terminate) {
        LayoutController* l = layout();
        if (l && l->isDirty()) {
            QDir().mkpath(QFileInfo(collectionURL().toLocalFile()).absolutePath());
            // A damaged collection is not written over with what could be read of it.
            if (!l->isDamaged())
                l->save(collectionURL(), false, false); // a failure is not reported
        }
        return 0;
    }
    if (msg->code == cmd::willClose) {
        if (LayoutController* l = layout())
            l->setIsDirty(false);
        return 0;
    }
    return LayoutWindowT::doCommand(msg);
}
