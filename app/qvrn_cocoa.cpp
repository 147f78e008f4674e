#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "image/formats/BioImageTiff.h"

#include "app/qvrn_cocoa.h"
#include "platform/gui/ModalWorkNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/PrintInfoNS.h"
#include "app/rigDialogsGlue.h"

#include "ephys/online/view/AdOnline.h"
#include "app/cameraAdLinkGlue.h"
#include "app/neuronTracingGlue.h"
#include "platform/gui/ApplicationNS.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/RigFocusLink.h"
#include "app/model/BufferedPrintDialog.h"
#include "devices/DeviceElement.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ui/ModalDialogNS.h"
#include "app/model/OpenOneFile.h"
#include "ui/QVControl.h"
#include "app/model/QVResFile.h"
#include "app/ResultWindow.h"
#include "scripting/ScriptingModels.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/adMemoFormatDialog.h"
#include "app/appMenus.h"
#include "app/appShellHooks.h"
#include "ui/dialogT.h"
#include "core/forkIO.h"
#include "app/fileOpenPanel.h"
#include "app/model/imageDocuments.h"
#include "app/model/logText.h"
#include "ui/menuT.h"
#include "app/model/openerTable.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/files/freeSpace.h"
#include "platform/dispatch/qvDispatch.h"
#include "app/model/segmentList.h"
#include "app/model/speechCommands.h"
#include "platform/speech/view/MicrophoneInput.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QThread>

#include <algorithm>
#include <QVBoxLayout>

#include <set>

FilterDrive* gFilterDrive = nullptr;
BioImageDialog* gCameraPanel[2] = {nullptr, nullptr};
AdOnline* gAdOnline = nullptr;

AppShellHooks& appShellHooks()
{
    static AppShellHooks h;
    return h;
}

namespace {

qvrn_cocoa* gDelegate = nullptr;

// The file a request names, as the user gave it (a parameter file's, not its data file's).
QString requestPath(const PacketLocation& request)
{
    fileT file(request.file);
    file.setupURL();
    return file.url.toLocalFile();
}

std::function<int64_t()>& freeSpaceProbe()
{
    static std::function<int64_t()> p;
    return p;
}

std::function<QDateTime()>& clockNow()
{
    static std::function<QDateTime()> c;
    return c;
}

QDateTime now() { return clockNow() ? clockNow()() : QDateTime::currentDateTime(); }

// The averaged-sweeps and multi-sweep window objects of the run.
AdDialogMean& averagedSweeps() { return sharedAdDialogMean(); }
AdDialogMultiSweep& multiSweep() { return sharedAdDialogMultiSweep(); }

// Record 2116 of the multi-sweep window object, kept by this shell.
class MultiSweepRecord : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override
    {
        AdDialogMultiSweep& m = multiSweep();
        // An open window is kept where the user left it; a closed one where it was last stored.
        const rectT<double> r = m.isOpen() ? windowT::getRect(&m, 0x21) : m.windowRect;
        block = prefrec::encodeRecord2116({r.o.x, r.o.y, r.o.x + r.s.x, r.o.y + r.s.y, m.returnToSource});
        return true;
    }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override
    {
        AdDialogMultiSweep& m = multiSweep();
        double x = 0, y = 0, w = 0, h = 0;
        prefrec::decodeRecord2116(block, &x, &y, &w, &h, &m.returnToSource);
        m.windowRect.o = vec2<double>(x, y);
        m.windowRect.s = vec2<double>(w, h);
        m.windowRect.changed();
        m.windowRect.changeEnded();
    }
};

// The about box: version line (tag 1), mode line (tag 2) and the hint shown only when the box
// was opened from the menu (tag 3).
WindowNS* buildAboutBox(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(QPointF(300, 400), QSizeF(320, 150)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("About Qorvane"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* name = new QLabel(QStringLiteral("Qorvane"));
    QFont f = name->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    name->setFont(f);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    for (int tag : {1, 2}) {
        auto* l = new QLabel;
        l->setAlignment(Qt::AlignCenter);
        QVControl::setTag(l, tag);
        layout->addWidget(l);
    }
    auto* hint = new QLabel(QStringLiteral("Click anywhere to close."));
    hint->setAlignment(Qt::AlignCenter);
    QVControl::setTag(hint, 3);
    layout->addWidget(hint);
    return w;
}

// Closes the about box at the next press of a mouse button. Only a left press is taken: the click
// that closes it with another button still reaches what it was on (a right click opens its menu).
class AboutClickCloser : public QObject {
public:
    explicit AboutClickCloser(qvrn_cocoa* d) : delegate_(d) { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonPress)
            return false;
        qApp->removeEventFilter(this);
        if (delegate_)
            delegate_->stopAboutDialog();
        deleteLater();
        return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    }

private:
    QPointer<qvrn_cocoa> delegate_;
};

// What spoken words act on: the key window, the on-line window and camera panel 0.
class SpeechTargetsNS : public SpeechTargets {
public:
    void takeKeyWindow() override { key_ = NSApp()->keyWindow(); }
    void sendActionToFirstResponder(const char* action) override { NSApp()->sendAction(action, nullptr, nullptr); }
    void bringToFront(SpeechAction which) override
    {
        switch (which) {
        case SpeechAction::FrontOnline:
            if (gAdOnline)
                gAdOnline->bringWindowToFront();
            return;
        case SpeechAction::FrontStimulator:
            if (gAdOnline)
                gAdOnline->bringStimulatorToFront();
            return;
        case SpeechAction::FrontCamera:
        case SpeechAction::FrontFullImage:
        case SpeechAction::FrontSequence:
            if (gCameraPanel[0])
                gCameraPanel[0]->bringToFront(which == SpeechAction::FrontCamera ? BioImageDialog::Part::Panel
                                                  : which == SpeechAction::FrontFullImage ? BioImageDialog::Part::FullImage
                                                                                          : BioImageDialog::Part::Sequence);
            return;
        case SpeechAction::FrontBrowser:
            if (!appShellHooks().imageBrowserWindow)
                return;
            if (QWidget* w = appShellHooks().imageBrowserWindow()) {
                w->show();
                w->raise();
                w->activateWindow();
            }
            return;
        default:
            return;
        }
    }
    bool isOnlineControlEnabled(int tag) override { return gAdOnline && gAdOnline->isControlEnabled(tag); }
    void pressOnlineControl(int tag) override
    {
        if (gAdOnline)
            gAdOnline->panelAction(tag);
    }
    bool isCameraControlAllowed(int tag) override
    {
        return gCameraPanel[0] && gCameraPanel[0]->isWindowVisible() && gCameraPanel[0]->isControlAllowed(tag);
    }
    void runCameraAction(int tag) override
    {
        if (gCameraPanel[0])
            gCameraPanel[0]->action(tag);
    }
    void sendCommandToKeyWindow(int64_t code, int64_t argument) override
    {
        if (!key_)
            return;
        messageT m;
        m.code = code;
        m.value1 = argument;
        deliverMessage(key_.data(), &m);
    }
    void postSpeechEvent(int64_t code) override
    {
        if (key_)
            ApplicationNS::postApplicationEvent(key_.data(), 2, code, 0, true);
    }

private:
    QPointer<WindowNS> key_;
};

bool isPreferenceRequest(PacketLocation& r)
{
    fileT& f = r.fileWithURL();
    f.setupURL();
    if (equalsIgnoringCase(f.pathExtension(), "qvpref"))
        return true;
    if (f.setupFSRef() != 0 || !f.isFrefValid)
        return false;
    FileInfo info;
    return FSGetFinderInfo(&f.fref, &info, nullptr, nullptr) == 0 && info.fileType == prefrec::kFileType;
}

} // namespace

qvrn_cocoa::qvrn_cocoa()
{
    gDelegate = this;
    ApplicationObject::shared().setDelegate(this);
}

qvrn_cocoa::~qvrn_cocoa()
{
    // The box of the start may still be up (its timer is tied to this object and dies with it).
    stopAboutDialog();
    ApplicationObject::shared().forgetDelegate(this);
    if (gDelegate == this)
        gDelegate = nullptr;
}

qvrn_cocoa* qvrn_cocoa::shared() { return gDelegate; }

void qvrn_cocoa::setFreeSpaceProbe(std::function<int64_t()> probe) { freeSpaceProbe() = std::move(probe); }
void qvrn_cocoa::setClock(std::function<QDateTime()> clock) { clockNow() = std::move(clock); }

void qvrn_cocoa::applicationDidFinishLaunching()
{
    ApplicationNS* app = NSApp();
    app->setDelegate(this);
    if (!nibNS::hasNib("DialogAbout"))
        nibNS::registerNib("DialogAbout", buildAboutBox);
    registerWindowLayerNibs();

    // 1. The scripting models.
    documentModel_ = std::make_unique<DocumentModel>();
    imageModel_ = std::make_unique<BioImageModel>();
    adModel_ = std::make_unique<AdModel>();

    // 2. The menus: the application menu of the main interface, then File, Edit, Layout, Misc
    // Option, Window and Manual.
    {
        auto* appMenu = new QMenu(QStringLiteral("Qorvane"), app->mainMenu());
        QAction* about = appMenu->addAction(QStringLiteral("About Qorvane"));
        ApplicationNS::setItemAction(about, "openAboutPanel:", nullptr);
        appMenu->addSeparator();
        QAction* quit = appMenu->addAction(QStringLiteral("Quit Qorvane"));
        quit->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
        ApplicationNS::setItemAction(quit, "terminate:", nullptr);
        QAction* item = app->mainMenu()->addAction(appMenu->title());
        item->setMenu(appMenu);
    }
    // The menu objects live until the process ends (they are never deleted).
    keptForTheRun(new FileMenu)->build(this);
    keptForTheRun(new EditMenu)->build(this);
    {
        auto* layout = new LayoutMenu;
        layout->setParent(app->mainMenu(), layout->windowFlags());
        // The menu bar shows the item's title; on the Mac it shows the submenu's ("Layout").
        QAction* item = app->mainMenu()->addAction(layout->title());
        item->setMenu(layout);
    }
    miscOptionMenu().build(this);
    // The A/D windows' option menu comes in beside it while an A/D window is key.
    setAdOptionMenuPlace(miscOptionMenu().nsMenu);
    keptForTheRun(new DevicesMenu)->build(this);
    keptForTheRun(new WindowMenu)->build(this);
    keptForTheRun(new HelpMenu)->build(this);
    emit app->mainMenuChanged();

    // 3-5. The singletons.
    gFilterDrive = new FilterDrive;
    gCameraPanel[0] = new BioImageDialog(0);
    gCameraPanel[1] = new BioImageDialog(1);
    gAdOnline = new AdOnline;
    installCameraAdLink(gAdOnline, gCameraPanel[0]);
    // The camera images step their z stacks through the rig's focus drive, once one is set up.
    installRigFocusLink();

    // 6. The Log window, and the records of the shell's own objects.
    ResultWindow& log = ResultWindow::shared();
    log.openAtLaunch();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    reg.setLogOwner(&log);
    reg.setOwner(prefrec::kTypeRecord, 2111, &BufferedPrintDialog::shared());
    static MultiSweepRecord multiSweepRecord;
    reg.setOwner(prefrec::kTypeRecord, 2116, &multiSweepRecord);
    QVResFile::setStoreSettingsBroadcast([] { broadcastWindowMessageFromAnyThread(30003); });
    appShellHooks().speechDelegate = [this](const QString& w) { speechRecognizerDidRecognizeCommand(w); };
    SpeechRecognizer::setAudioInputMaker(
        [](SpeechRecognizer::Feed feed, QString* error) { return MicrophoneInput::open(std::move(feed), error); });

    // 7. The about box for 2.5 s.
    showAboutDialog(2.5);

    // 8. The preference file.
    loadPreferenceFileAtLaunch();

    // 9. The Log's trim and start line.
    log.trimAndAppendStartLine(now());

    // 10. The Log's frame.
    log.restoreFrame();

    // 11. Speech recognition.
    if (Pref(QStringLiteral("SpeechRecognition")).getBool(false))
        startSpeechRecognition();

    // 12-13. The side panels of the averaged-sweeps and multi-sweep windows (a failure is ignored).
    averagedSweeps().openAtLaunch(QStringLiteral("Average"));
    multiSweep().openAtLaunch(QStringLiteral("MultiSweep"));

    // 14. The print buffer.
    BufferedPrintDialog::shared().prepareAtLaunch();

    // The rig's serial devices named in the preferences.
    createStoredRigDevices();

    // 15. Launching ends.
    setLaunching(false);
    openRigWindowsAtLaunch(gAdOnline, gCameraPanel[0], gCameraPanel[1]);

    // 16. Free space.
    checkFreeSpace();

    // 17. The files queued while launching.
    openQueuedRequests();
    emit launched();
}

void qvrn_cocoa::loadPreferenceFileAtLaunch()
{
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (isPreferenceRequest(**it)) {
            prefFile_.set((*it)->file);
            queue_.erase(it);
            break;
        }
    }
    if (prefFile_.url.isEmpty() && !prefFile_.isFrefValid) {
        const QString path = QVResFile::defaultPreferencePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        prefFile_.setURL(QUrl::fromLocalFile(path));
    }
    QVResFile file(prefFile_);
    uint64_t historyDate = 0;
    file.load(true, &historyDate);
    if (file.lastLoadFoundDamage()) {
        fileT copy(prefFile_);
        ResultWindow::shared().printf("The preference file '%@' could not be read; a copy of it was kept as '%@.damaged'.\n",
                                      copy.fileName(), copy.fileName());
    }
    // The program-wide records kept in the preferences.
    loadSeqPictureOptions();
}

void qvrn_cocoa::checkFreeSpace()
{
    int64_t free = -1;
    if (freeSpaceProbe()) {
        free = freeSpaceProbe()();
    } else {
        QDir home = QDir::home();
        home.cdUp();
        free = freeBytesAt(QFile::encodeName(home.absolutePath()).toStdString());
    }
    if (free <= 999999999)
        alertCritical(QString(), 0,
                      "Free space of the startup disk is too short (%.1f Mbytes) for stable run. At least 2G bytes free "
                      "space is disireble.",
                      double(free) / 1000000.0);
}

void qvrn_cocoa::openQueuedRequests()
{
    std::vector<std::unique_ptr<PacketLocation>> queue = std::move(queue_);
    queue_.clear();
    for (auto& r : queue) {
        const QString path = requestPath(*r);
        alertOpenRefusal(path, OpenOneFile(r.get(), nullptr, true, false, nullptr, nullptr, false));
    }
}

bool qvrn_cocoa::applicationShouldTerminate()
{
    // A window's question runs a loop of its own, in which other windows may go (a start-up box
    // closing itself): those are not asked.
    QList<QPointer<WindowNS>> open;
    for (WindowNS* w : NSApp()->windows())
        open.append(w);
    for (const QPointer<WindowNS>& w : open) {
        auto* c = w ? qobject_cast<wincNS*>(w->windowController()) : nullptr;
        if (c && c->refuseQuitApplication())
            return false;
    }
    return true;
}

void qvrn_cocoa::applicationWillTerminate()
{
    ResultWindow::shared().appendQuitLine(now());
    if (!isQuitting())
        broadcastWindowMessageFromAnyThread(30004);
    setQuitting();
    saveSeqPictureOptions();
    QVResFile(prefFile_).save();
    // The microphone is let go while the application and its sound server connection still
    // exist (recognition stays on in the preferences for the next start).
    SpeechCommandSet::shared().stop();
    removeCameraAdLink();
    closeRigDevices();
    delete gCameraPanel[0];
    delete gCameraPanel[1];
    gCameraPanel[0] = gCameraPanel[1] = nullptr;
    delete gAdOnline;
    gAdOnline = nullptr;
    for (DeviceElement* d : std::vector<DeviceElement*>(DeviceElement::list()))
        d->savePositionNames();
    while (!DeviceElement::list().empty())
        delete DeviceElement::list().front();
    gFilterDrive = nullptr;
    closeEveryDocumentAndWindow();
    // The tracer's windows and workspaces are gone with the documents: the neuron library stops.
    shutDownNeuronTracingAtQuit();
}

void qvrn_cocoa::closeEveryDocumentAndWindow()
{
    // Nothing that owns a window, a plot, a thread or a document is left to static destruction,
    // where the lists and registries they reach on their way out are already gone: the image
    // documents go first (each takes its windows, plots and jobs with it), then every window
    // still open but the Log, front to back, without asking again (the quit has asked), then what
    // they handed to the main queue or left to be deleted later. Closing one window can close
    // others, so the list is taken again after each.
    ImageDocumentList& docs = ImageDocumentList::shared();
    // A window that stays in the list after its close is asked once (a hidden panel, say).
    std::set<windowT*> asked;
    for (int round = 0; round < 16; ++round) {
        bool closed = false;
        while (!docs.documents().empty()) {
            docs.close(docs.last());
            closed = true;
        }
        for (;;) {
            windowT* next = nullptr;
            listT<windowT*> open = allWindowTs();
            for (int64_t i = 0; i < open.count() && !next; ++i) {
                windowT* w = *open.elementAt(i);
                if (w && w->isOpen() && w != &ResultWindow::shared() && !asked.count(w))
                    next = w;
            }
            if (!next)
                break;
            asked.insert(next);
            next->closeAtQuit();
            closed = true;
        }
        closed = qvDrainMainQueue() > 0 || closed;
        // What the closes handed to the event loop (deletions later, queued calls): the loop
        // ends with the quit and would never deliver them.
        QCoreApplication::sendPostedEvents();
        if (!closed)
            break;
    }
}

bool qvrn_cocoa::terminate()
{
    if (terminating_)
        return true;
    if (askingToQuit_)
        return false;
    askingToQuit_ = true;
    const bool go = applicationShouldTerminate();
    askingToQuit_ = false;
    if (!go)
        return false;
    terminating_ = true;
    endWhenNoNestedLoopRuns(false);
    return true;
}

void qvrn_cocoa::endWhenNoNestedLoopRuns(bool cancelled)
{
    // A Quit chosen inside a nested loop (a long run whose progress window has not shown yet, its
    // work reading the documents) would close the documents under the run and its caller: the
    // runs are cancelled as a Cancel ends them, and the end waits until they have returned.
    if (QThread::currentThread()->loopLevel() > 1 || modalWorkRunningNS()) {
        ModalLoopNS::cancelAll();
        QTimer::singleShot(10, this, [this] { endWhenNoNestedLoopRuns(true); });
        return;
    }
    // The questions were answered before: what the end itself asks is asked as usual.
    if (cancelled)
        ModalLoopNS::endCancelling();
    applicationWillTerminate();
    QCoreApplication::exit(0);
}

void qvrn_cocoa::endSession()
{
    if (terminating_)
        return;
    terminating_ = true;
    // Keeping a window's work can close windows: the list is taken once, each window checked.
    QList<QPointer<WindowNS>> open;
    for (WindowNS* w : NSApp()->windows())
        open.append(w);
    for (const QPointer<WindowNS>& w : open)
        if (w)
            if (auto* c = qobject_cast<wincNS*>(w->windowController()))
                c->keepAtSessionEnd();
    applicationWillTerminate();
    QCoreApplication::exit(0);
}

bool qvrn_cocoa::applicationOpenFile(const QString& path)
{
    auto request = std::make_unique<PacketLocation>(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), 0);
    if (isLaunching()) {
        queue_.push_back(std::make_unique<PacketLocation>(*request));
    } else {
        const QString asked = requestPath(*request);
        alertOpenRefusal(asked, OpenOneFile(request.get(), nullptr, true, false, nullptr, nullptr, false));
    }
    return true;
}

void qvrn_cocoa::openFile()
{
    dispatch_async(dispatch_get_main_queue(), [] {
        std::vector<std::unique_ptr<PacketLocation>> list;
        bool asStack = false;
        if (runFileOpenPanel(&list, false, nullptr, nullptr, &asStack, nullptr, QUrl()) != 0)
            return;
        if (asStack) {
            // All chosen files (or packets) become one image sequence.
            std::unique_ptr<SeqImageOfflineCombinedSegments> img;
            const statusT st = SeqImageOfflineCombinedSegments::openCombinedSegments(list, &img);
            if (st == 0)
                ImageDocumentList::shared().adopt(img.release());
            alertErrorCode(st);
            return;
        }
        for (auto& r : list) {
            const QString path = requestPath(*r);
            alertOpenRefusal(path, OpenOneFile(r.get(), nullptr, true, false, nullptr, nullptr, false));
        }
    });
}

void qvrn_cocoa::startAboutDialog(bool showHint)
{
    if (about_)
        return;
    if (!nibNS::hasNib("DialogAbout"))
        nibNS::registerNib("DialogAbout", buildAboutBox);
    about_ = new dialogT("DialogAbout");
    if (!about_->isOpen()) {
        delete about_;
        about_ = nullptr;
        return;
    }
    if (WindowNS* w = about_->window())
        w->setLevel(WindowNS::FloatingLevel);
    about_->setString(1, QString::asprintf("version %s", "9/5/2024"));
    about_->setString(2, QStringLiteral("\n\roff-line only"));
    about_->showControl(3, showHint);
    about_->show();
}

void qvrn_cocoa::stopAboutDialog()
{
    // A dialog asked while the box was the front window stands on it, and would go with it in the
    // middle of its question: the box waits for it.
    if (about_)
        if (WindowNS* w = about_->window()) {
            const QList<QWidget*> children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (std::any_of(children.begin(), children.end(), [](QWidget* c) { return c->isWindow() && c->isVisible(); })) {
                QTimer::singleShot(200, this, [this] { stopAboutDialog(); });
                return;
            }
        }
    delete about_;
    about_ = nullptr;
}

void qvrn_cocoa::showAboutDialog(double seconds)
{
    startAboutDialog(false);
    QTimer::singleShot(int(seconds * 1000), this, [this] { stopAboutDialog(); });
}

void qvrn_cocoa::openAboutPanel()
{
    startAboutDialog(true);
    if (NSApp()->pressedMouseButtons() != 0) {
        stopAboutDialog();
        return;
    }
    new AboutClickCloser(this);
}

void qvrn_cocoa::updatePrefFile() { QVResFile(prefFile_).save(); }

void qvrn_cocoa::savePrefAs()
{
    QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("Preference (*.qvpref)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qvpref"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Save personal preference"));
    dialog.setWindowTitle(QStringLiteral("Save personal preference"));
    dialog.selectFile(QStringLiteral("my preference"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QVResFile(fileT(QUrl::fromLocalFile(dialog.selectedFiles().first()))).save();
}

// The segment list chooser's accessory ("ViewListSegments"): the two buttons that set the format
// of the image and of the A/D information texts that the list writes.
static QWidget* makeViewListSegments(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("ViewListSegments"));
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    auto* image = new QPushButton(QStringLiteral("Image note format..."), view);
    image->setObjectName(QStringLiteral("imageNoteAction:"));
    image->setEnabled(bool(segmentListHooks().imageNoteFormatDialog));
    QObject::connect(image, &QPushButton::clicked, view, [] {
        if (segmentListHooks().imageNoteFormatDialog)
            segmentListHooks().imageNoteFormatDialog();
    });
    auto* ad = new QPushButton(QStringLiteral("A/D note format..."), view);
    ad->setObjectName(QStringLiteral("adNoteAction:"));
    QObject::connect(ad, &QPushButton::clicked, view, [] { adMemoFormatDialog(); });
    row->addWidget(image);
    row->addWidget(ad);
    row->addStretch(1);
    return view;
}

void qvrn_cocoa::listSegmentsInfo()
{
    QFileDialog dialog(nullptr, QStringLiteral("Choose files to make segments list."));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(makeViewListSegments(&dialog), grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::vector<fileT> files;
    for (const QString& path : dialog.selectedFiles())
        files.emplace_back(QUrl::fromLocalFile(path));
    listSegments(files, [](const QString& text) { ResultWindow::shared().appendAndShow(text); });
}

void qvrn_cocoa::actionMenu(QAction* item) { menuListActionMenu(item); }

void qvrn_cocoa::menuNeedsUpdate(QMenu* menu) { menuListMenuNeedsUpdate(menu, NSApp()->mainWindow()); }

void qvrn_cocoa::speechRecognizerDidRecognizeCommand(const QString& word)
{
    SpeechTargetsNS targets;
    speechDispatch(word, targets);
}

bool qvrn_cocoa::respondsToAction(std::string_view a) const
{
    return a == "openFile:" || a == "updatePrefFile:" || a == "savePrefAs:" || a == "listSegmentsInfo:"
        || a == "actionMenu:" || a == "openAboutPanel:" || a == "terminate:" || a == "deleteBackward:"
        || a == "runPageLayout:";
}

void qvrn_cocoa::performAction(std::string_view a, QObject* sender)
{
    if (a == "openFile:")
        openFile();
    else if (a == "updatePrefFile:")
        updatePrefFile();
    else if (a == "savePrefAs:")
        savePrefAs();
    else if (a == "listSegmentsInfo:")
        listSegmentsInfo();
    else if (a == "actionMenu:")
        actionMenu(qobject_cast<QAction*>(sender));
    else if (a == "openAboutPanel:")
        openAboutPanel();
    else if (a == "terminate:")
        terminate();
    else if (a == "runPageLayout:")
        PrintInfoNS::runPageLayout(nullptr);
    // deleteBackward: does nothing (no beep when Delete reaches the delegate).
}
