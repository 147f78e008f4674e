#include "sequence/core/SeqImageOffline.h"
#include "platform/files/desktopOpenable.h"
#include "image/formats/BioImageTiff.h"

#include "app/shellGlue.h"
#include "app/model/laterStartFiles.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/chooseFilesPanel.h"
#include "app/scriptingBus.h"
#include "sequence/core/PictureBitmap.h"

#include "ui/AlertPanelNS.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PictureReaderNS.h"
#include "app/BioImageWindow.h"
#include "app/MyTextEditWindowDeleteOnMouseInGoAway.h"
#include "ui/QVControl.h"
#include "ephys/data/PacketLocation.h"
#include "app/model/QVResFile.h"
#include "app/ResultWindow.h"
#include "plot/view/TextInfoBox.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "core/appleScript.h"
#include "ui/qvPasteboard.h"
#include "ui/wincNS.h"
#include "ui/dialogT.h"
#include "app/adWindowsGlue.h"
#include "app/bridgesGlue.h"
#include "app/configuredImageGlue.h"
#include "app/correlationGlue.h"
#include "app/eegGlue.h"
#include "app/eventCounterGlue.h"
#include "app/rigDialogsGlue.h"
#include "app/eventDetectGlue.h"
#include "app/featureHooksGlue.h"
#include "app/seqPlotGlue.h"
#include "app/eventEnsembleGlue.h"
#include "app/ephysDataGlue.h"
#include "app/imageGlue.h"
#include "app/layoutGlue.h"
#include "app/measureGlue.h"
#include "app/model/openerHooks.h"
#include "image/formats/pictureDecoder.h"
#include "core/pref.h"
#include "app/spikeTimingGlue.h"
#include "app/view3dGlue.h"
#include "app/particleTrackerGlue.h"
#include "app/neuronTracingGlue.h"
#include "tracking/view/BacteriaTrackerWindowController.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/model/tiffFamily.h"
#include "ui/formBuilding.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void sendsItem(QAbstractButton* b, QObject* owner)
{
    QPointer<QObject> target(owner);
    QObject::connect(b, &QAbstractButton::clicked, b, [target, b] {
        if (target && ApplicationNS::exists())
            NSApp()->sendAction("action:", target, b);
    });
}

constexpr int kReadTiffZIntervalLabelTag = 17;

// "DialogReadTiffFormat": the read options of numbered and multi-page TIFF files.
//   40, 41 (shown for a file of a numbered series): open the file alone, split the frames;
//   10, 12: the frame interval label and field; 13 time lapse and 21 z-stack (radio pair);
//   16: the z interval field, 17 its label (shown and hidden with it);
//   box 1, 42 (hidden by "DialogReadTiffFormat_hideBox1"): what a multi-page file opened on its
//   own offers: 20 its pages as one sequence, 30/31 a second file whose frames follow.
WindowNS* buildReadTiffFormat(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(250, 350), QSizeF(380, 260)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("TIFF read options"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* series = tagged(new QCheckBox(QStringLiteral("Open this file only (not the numbered series)")), 40);
    layout->addWidget(series);
    auto* split = tagged(new QCheckBox(QStringLiteral("Split every frame into two channels")), 41);
    layout->addWidget(split);
    auto* grid = new QGridLayout;
    auto* timeLapse = tagged(new QRadioButton(QStringLiteral("Time lapse")), 13);
    auto* zStack = tagged(new QRadioButton(QStringLiteral("Z stack")), 21);
    auto* group = new QButtonGroup(w);
    group->addButton(timeLapse);
    group->addButton(zStack);
    grid->addWidget(timeLapse, 0, 0);
    grid->addWidget(zStack, 0, 1);
    grid->addWidget(tagged(new QLabel(QStringLiteral("Frame interval (s):")), 10), 1, 0);
    grid->addWidget(tagged(new QLineEdit, 12), 1, 1);
    // The z interval's label goes and comes with its field (tag 16), as the frame interval's (10)
    // does with its own (12): a label left without its field offers nothing to type.
    grid->addWidget(tagged(new QLabel(QStringLiteral("Z interval (µm):")), kReadTiffZIntervalLabelTag), 2, 0);
    grid->addWidget(tagged(new QLineEdit, 16), 2, 1);
    layout->addLayout(grid);
    auto* box1 = tagged(new QWidget, 42);
    auto* pages = new QVBoxLayout(box1);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(tagged(new QCheckBox(QStringLiteral("Open the pages as one sequence")), 20));
    auto* second = tagged(new QCheckBox(QStringLiteral("Append the frames of a second file")), 30);
    pages->addWidget(second);
    pages->addWidget(tagged(new QLabel, 31));
    layout->addWidget(box1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = tagged(new QPushButton(QStringLiteral("Cancel")), 2);
    auto* ok = tagged(new QPushButton(QStringLiteral("OK")), 1);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    // The series box changes what else is offered, so it ends the pass as the other items do.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{series, timeLapse, zStack, second, ok, cancel})
        sendsItem(b, owner);
    return w;
}

class TiffDialogNS : public TiffReadOptionsDialog {
public:
    TiffDialogNS() : dialog_("DialogReadTiffFormat") { load(); }
    ~TiffDialogNS() override { dialog_.close(); }

    bool isOpen() { return dialog_.isOpen(); }
    void placeBeside(SeqImageOnDisk* image) override
    {
        if (BioImageWindow* w = BioImageWindow::windowFor(image))
            windowT::moveWindowSideBySide(&dialog_, w, true, 0);
    }
    void showControl(int tag, bool show) override
    {
        dialog_.showControl(tag, show);
        if (tag == 16)
            dialog_.showControl(kReadTiffZIntervalLabelTag, show);
    }
    void setText(int tag, const QString& text) override { dialog_.setString(tag, text); }
    bool isChecked(int tag) override { return dialog_.isControlOn(tag); }
    int waitForItem() override
    {
        // Box 1 and the series choices follow their bindings.
        dialog_.showControl(42, !Global(QStringLiteral("DialogReadTiffFormat_hideBox1")).getBool(false));
        const bool numbered = Global(QStringLiteral("tiffMultiframeNumberedFiles")).getBool(false);
        dialog_.showControl(40, numbered);
        dialog_.showControl(41, numbered);
        const int item = int(dialog_.runModalLoop(false));
        // The series box is bound to its setting, which the next pass shows the choices by.
        if (item == 40)
            Pref(QStringLiteral("tiffNumberedFileAsStack")).setValue(dialog_.isControlOn(40) ? 1 : 0);
        return item;
    }
    void commitEditing() override
    {
        Pref(QStringLiteral("tiffNumberedFileAsStack")).setValue(dialog_.isControlOn(40) ? 1 : 0);
        Pref(QStringLiteral("tiffMultiframeSplitTo2ChanSw")).setValue(dialog_.isControlOn(41));
        Pref(QStringLiteral("tiffMultiframeTimeLapse")).setValue(dialog_.isControlOn(13));
        Pref(QStringLiteral("tiffMultiframeTimeIntervalSec")).setValue(double(dialog_.getFloat(12)));
        Pref(QStringLiteral("tiffMultiframeZintervalUm")).setValue(double(dialog_.getFloat(16)));
        Pref(QStringLiteral("tiffMultiframeInSingleSeg")).setValue(dialog_.isControlOn(20));
    }
    void greyOutOK() override { dialog_.hiliteControl(1, false); }
    int chooseSecondFile(const QUrl& folder, QUrl* chosen) override
    {
        const QString path = QFileDialog::getOpenFileName(dialog_.window(), QString(), folder.toLocalFile(), QString(),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        if (path.isEmpty())
            return 0;
        *chosen = QUrl::fromLocalFile(path);
        return 1;
    }
    void close() override { dialog_.close(); }
    void preselect(bool timeLapse, bool oneSequence) override
    {
        dialog_.turnControl(13, timeLapse, true);
        dialog_.turnControl(21, !timeLapse, true);
        dialog_.turnControl(20, oneSequence, true);
    }

private:
    void load()
    {
        if (!dialog_.isOpen())
            return;
        dialog_.turnControl(40, Pref(QStringLiteral("tiffNumberedFileAsStack")).intValue(0) != 0, true);
        dialog_.turnControl(41, Pref(QStringLiteral("tiffMultiframeSplitTo2ChanSw")).getBool(false), true);
        const bool lapse = Pref(QStringLiteral("tiffMultiframeTimeLapse")).getBool(false);
        dialog_.turnControl(13, lapse, true);
        dialog_.turnControl(21, !lapse, true);
        dialog_.setString(12, QString::number(Pref(QStringLiteral("tiffMultiframeTimeIntervalSec")).floatValue(0)));
        dialog_.setString(16, QString::number(Pref(QStringLiteral("tiffMultiframeZintervalUm")).floatValue(0)));
        dialog_.turnControl(20, Pref(QStringLiteral("tiffMultiframeInSingleSeg")).getBool(false), true);
        dialog_.show();
    }
    dialogT dialog_;
};

// Shows a page in the desktop's web browser: empty, or what the user is told when no browser
// could be started (naming the page, its file name and anchor).
QString showPageInBrowser(const QUrl& u)
{
    QString page = u.isLocalFile() ? QFileInfo(u.toLocalFile()).fileName() : u.toString();
    if (u.isLocalFile() && u.hasFragment())
        page += QLatin1Char('#') + u.fragment();
    const std::function<bool()>& hasBrowser = webBrowserCheck();
    if ((!hasBrowser || hasBrowser()) && QDesktopServices::openUrl(u))
        return QString();
    return QStringLiteral("No web browser could be started to show the help page \"%1\".").arg(page);
}

// The "Safari" of the manual pages: opens the URL of "set URL to \"...\"" in the desktop's browser.
std::optional<AppleScriptReply> openInBrowser(const QString& source)
{
    static const QRegularExpression url(QStringLiteral("set URL to \"([^\"]*)\""));
    const QRegularExpressionMatch m = url.match(source);
    if (!m.hasMatch())
        return std::nullopt;
    QString target = m.captured(1);
    QUrl u;
    if (target.startsWith(QLatin1String("file:"))) {
        target = target.mid(5);
        const qsizetype hash = target.indexOf(QLatin1Char('#'));
        u = QUrl::fromLocalFile(hash < 0 ? target : target.left(hash));
        if (hash >= 0)
            u.setFragment(target.mid(hash + 1));
    } else {
        u = QUrl(target);
    }
    // Help pages are data: a path naming a program or a ".desktop" entry is not opened.
    if (u.isLocalFile() && !desktopMayOpen(u.toLocalFile().toStdString()))
        return AppleScriptReply::text(QString());
    // The script's answer is the failure's text, which its caller shows.
    return AppleScriptReply::text(showPageInBrowser(u));
}

} // namespace

bool showHelpPage(const QUrl& page)
{
    if (page.isLocalFile() && !desktopMayOpen(page.toLocalFile().toStdString()))
        return false;
    const QString failure = showPageInBrowser(page);
    if (failure.isEmpty())
        return true;
    alertErrorCode(errorMessageText(failure));
    return false;
}

void installShellGlue()
{
    // Scripts reach the documents over D-Bus (nothing when there is no session bus).
    installScriptingBus();
    if (!nibNS::hasNib("DialogReadTiffFormat"))
        nibNS::registerNib("DialogReadTiffFormat", buildReadTiffFormat);
    BioImageWindow::install();
    OpenerHooks& h = openerHooks();
    h.modifierFlags = [] { return ApplicationNS::exists() ? NSApp()->currentModifierFlags() : uint64_t(0); };
    h.pushCursor = [](int id) {
        QGuiApplication::setOverrideCursor(id == 8000 ? Qt::WaitCursor : Qt::ArrowCursor);
    };
    h.popCursor = [] { QGuiApplication::restoreOverrideCursor(); };
    h.chooseFile = [](const QStringList& types, QUrl* chosen) -> statusT {
        FileChooser chooser;
        if (const statusT st = chooseFilesPanel(chooser, nullptr, QUrl(), types, QString(), QString(), QString(), true, false);
            st != 0)
            return st;
        chooser.file.setupURL();
        *chosen = chooser.file.url;
        return 0;
    };
    // Every picture the platform's readers decode is bounded, the clipboard's too.
    installPictureReaderLimits();
    h.decodePicture = decodePictureFile;
    // Pictures held inside other files (Office documents) decode through the same platform reader.
    setPictureDecoder(decodePictureBytes);
    h.openTextWindow = [](const fileT& f) -> statusT {
        auto* w = new MyTextEditWindowDeleteOnMouseInGoAway;
        const statusT st = w->openFile(f);
        if (st != 0)
            delete w;
        return st;
    };
    setTiffReadOptionsDialogMaker([]() -> std::unique_ptr<TiffReadOptionsDialog> {
        auto d = std::make_unique<TiffDialogNS>();
        if (!d->isOpen())
            return nullptr;
        return d;
    });
    registerAppleScriptHandler(QStringLiteral("Safari"), openInBrowser);
    installAlertPanelNS();
    // The window layer's log: action writes to the Log and shows it when it is hidden.
    const auto toLog = [](const QString& text) { ResultWindow::shared().appendAndShow(text); };
    setLogAppender(toLog);
    setLogWindowSource([]() -> MyTextEditWindow* { return &ResultWindow::shared(); });
    installBridgesGlue();
    // An info box's "to Log" leaves the Log where it is, a hidden one hidden.
    TextInfoBox::setLogSink([](const QString& text) { ResultWindow::shared().append(text); });
    // Windows that show a stored record hand its location to the pasteboard through this reader,
    // since the window layer cannot know the data record classes.
    setPacketLocationReader([](const void* p) {
        PacketFieldsNS fields;
        if (auto* loc = const_cast<PacketLocation*>(static_cast<const PacketLocation*>(p))) {
            fields.file = &loc->fileWithURL();
            fields.packetPosition = loc->fpos;
            fields.dataID = loc->dataID;
        }
        return fields;
    });
    setManualPageHandler([](const QString& path) {
        const qsizetype hash = path.indexOf(QLatin1Char('#'));
        QUrl u = QUrl::fromLocalFile(hash < 0 ? path : path.left(hash));
        if (hash >= 0)
            u.setFragment(path.mid(hash + 1));
        (void)showHelpPage(u);
    });
    // Subsystems whose documents the shell opens and lists, each installing its own hooks.
    installEphysDataGlue();
    installAdWindowsGlue();
    installImageGlue();
    installEegGlue();
    installLayoutGlue();
    installMeasureGlue();
    installConfiguredImageGlue();
    installCorrelationGlue();
    installSpikeTimingGlue();
    installEventEnsembleGlue();
    installEventCounterGlue();
    installRigDialogsGlue();
    installEventDetectGlue();
    installSeqPlotGlue();
    installFeatureHooks();
    // After the image windows' hooks: the 3-D views and the neuron tracer go with their image
    // and pass the news on.
    installView3dGlue();
    installNeuronTracingGlue();
    // The sequences make their bacteria tracker windows through this factory.
    installBacteriaTrackerFactory();
    installParticleTrackerGlue();
    // The camera panels, made at launch, get their windows from this layer.
    installCameraPanelWindows();
}

QString singleInstanceServerName()
{
    // One copy per user and configuration folder: the folder that holds the preference file.
    const QString folder = QFileInfo(QVResFile::defaultPreferencePath()).absolutePath();
    const QByteArray h = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("qorvane-%1-%2").arg(QString::fromLocal8Bit(qgetenv("USER")), QString::fromLatin1(h));
}

bool handFilesToRunningCopy(const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(singleInstanceServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const QString& f : files)
        message += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
    message += '\n';   // an empty line ends the list
    socket.write(message);
    socket.waitForBytesWritten(timeoutMs);
    // The running copy answers once it has taken the list.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

void openWhenNoDialogIsUp(std::function<void()> work)
{
    if (ModalLoopNS::anyRunning()) {
        QTimer::singleShot(100, qApp, [work = std::move(work)]() mutable { openWhenNoDialogIsUp(std::move(work)); });
        return;
    }
    QTimer::singleShot(0, qApp, std::move(work));
}

QLocalServer* listenForLaterStarts(const std::function<void(const QStringList&)>& open)
{
    auto* server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(singleInstanceServerName())) {
        // A name left over by a copy that ended without cleaning up: take it over.
        QLocalSocket probe;
        probe.connectToServer(singleInstanceServerName());
        if (probe.waitForConnected(500)) {
            delete server;
            return nullptr;
        }
        QLocalServer::removeServer(singleInstanceServerName());
        if (!server->listen(singleInstanceServerName())) {
            delete server;
            return nullptr;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, open] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, buffer, open] {
                QStringList files;
                if (!takeLaterStartFiles(buffer.get(), s->readAll(), &files))
                    return;
                s->write("ok\n");
                s->flush();
                // Opening runs dialogs (read options, alerts) whose loops deliver the socket's
                // disconnection and delete it: the files are opened from the main loop, after
                // this slot has returned, and once no dialog is up (a dialog asked for them would
                // sit under the one that is, where no click reaches it).
                openWhenNoDialogIsUp([open, files] { open(files); });
            });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return server;
}
