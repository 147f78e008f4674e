// After the program's own start-up, every hook, window maker and asker that the document, device
// and window code leaves to the program is set; a user then reaches what they answer through the
// program's menus and controls.

#include "image/core/memoOut.h"
#include "tests/app/startup/startedProgram.h"

#include "acquisition/BioImageDialog.h"
#include "app/qvrn_cocoa.h"
#include "acquisition/LinkCCDAD.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "acquisition/view/LinkCCDADWindow.h"
#include "ratio/DovekSet.h"
#include "ratio/DovekSettingsForm.h"
#include "ratio/HighImage.h"
#include "ratio/HighImageDialogForm.h"
#include "sequence/plots/SeqPlotUnderlay.h"
#include "sequence/core/view/ConfiguredImageConfigWindowController.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "devices/view/StageController.h"
#include "sequence/plots/IntensityProfile.h"
#include "acquisition/BioImageOnline.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqParamFileImport.h"
#include "image/formats/BioImageMovieExport.h"
#include "sequence/core/ImageOptionMenu.h"
#include "acquisition/MovieRecorder.h"
#include "acquisition/VideoCapture.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "devices/DeviceElement.h"
#include "image/core/BioImageMask.h"
#include "app/model/openerHooks.h"
#include "app/seqImageWindowHooks.h"
#include "devices/AODcontrollerT.h"
#include "devices/ServerDiscovery.h"
#include "devices/SpcSlave.h"
#include "devices/view/SocketCommanderDialog.h"
#include "ephys/online/view/AdOnline.h"
#include "image/core/BioImage.h"
#include "image/formats/BioImageTiff.h"
#include "image/formats/IPLabReader.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvWindowPost.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "core/pref.h"
#include "core/fileT.h"
#include "core/longWork.h"
#include "view3d/view/DragMovieRecorder.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "core/forkIO.h"
#include "image/formats/ImageParamFile.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "view3d/view/BioImageOpenGL.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/PictureReaderNS.h"
#include "platform/gui/ViewNS.h"
#include "tests/support/eventWait.h"
#include "tests/devices/simHelpers.h"
#include "tests/image/formats/fluoviewTestFiles.h"
#include "ui/messageT.h"
#include "ui/windowList.h"

#include <QImageReader>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

TEST(ProgramStartUp, setsEveryHookTheWindowLayerAnswers)
{
    startedProgram::delegate();
    const std::vector<std::pair<const char*, bool>> hooks = {
        {"setSpcAddressAsker", hasSpcAddressAsker()},
        {"LinkCCDAD::windowMaker", bool(LinkCCDAD::windowMaker())},
        {"installVideoCaptureDevices", bool(VideoCapture::opener())},
        {"BioImageDialog::movieRecorderWindow", bool(BioImageDialog::movieRecorderWindow())},
        {"setIPLabFrameIntervalAsker", hasIPLabFrameIntervalAsker()},
        {"OlympusFluoviewTiff::extraChannelChooser", bool(OlympusFluoviewTiff::extraChannelChooser())},
        {"installWindowPoster", qvWindowPoster() != nullptr},
        {"BioImage::DeformCorrectT::modifierKeys", bool(BioImage::DeformCorrectT::modifierKeys())},
        {"SparseImagePlot::installCommandHook", bool(SeqImage::hooks().sparsePixelCommand)},
        {"setSeqPlotWindowMaker(1001)", bool(seqPlotWindowMaker(1001))},
        {"setSeqPlotWindowMaker(1010)", bool(seqPlotWindowMaker(1010))},
        {"setSeqPlotWindowMaker(1011)", bool(seqPlotWindowMaker(1011))},
        {"SeqParticlePlotSet::windowMaker", bool(SeqParticlePlotSet::windowMaker())},
        {"MaskEditRun::particleOverlaySource", bool(MaskEditRun::particleOverlaySource())},
        {"SeqPlotWindowT::hooks().appendToLog", bool(SeqPlotWindowT::hooks().appendToLog)},
        {"openerHooks().modifierFlags", bool(openerHooks().modifierFlags)},
        {"openerHooks().pushCursor", bool(openerHooks().pushCursor)},
        {"openerHooks().popCursor", bool(openerHooks().popCursor)},
        {"openerHooks().chooseFile", bool(openerHooks().chooseFile)},
        {"openerHooks().decodePicture", bool(openerHooks().decodePicture)},
        {"installPictureReaderLimits", QImageReader::allocationLimit() == kPictureAllocationLimitMiB},
        {"openerHooks().openLayout", bool(openerHooks().openLayout)},
        {"openerHooks().openEEG", bool(openerHooks().openEEG)},
        {"openerHooks().openEventEnsemble", bool(openerHooks().openEventEnsemble)},
        {"openerHooks().openEventCounter", bool(openerHooks().openEventCounter)},
        {"openerHooks().openAdData", bool(openerHooks().openAdData)},
        {"openerHooks().openConfiguredImage", bool(openerHooks().openConfiguredImage)},
        {"openerHooks().openDovekAd", bool(openerHooks().openDovekAd)},
        {"openerHooks().openCorrelation", bool(openerHooks().openCorrelation)},
        {"openerHooks().openSpikeTiming", bool(openerHooks().openSpikeTiming)},
        {"openerHooks().openTextWindow", bool(openerHooks().openTextWindow)},
        {"openerHooks().openNeuronTracing", bool(openerHooks().openNeuronTracing)},
        {"SeqImageQvNeuron::tracerWindowHooks().make", bool(SeqImageQvNeuron::tracerWindowHooks().make)},
        {"SeqImageQvNeuron::tracerWindowHooks().store", bool(SeqImageQvNeuron::tracerWindowHooks().store)},
        {"SeqImageQvNeuron::tracerWindowHooks().overlayOf", bool(SeqImageQvNeuron::tracerWindowHooks().overlayOf)},
        {"guiJobHooks().showProgress", bool(guiJobHooks().showProgress)},
        {"guiJobHooks().wasProgressCancelled", bool(guiJobHooks().wasProgressCancelled)},
        {"displayHooks().findDepth", bool(displayHooks().findDepth)},
        {"SeqImageOnDisk::displayHooks().showWindowAgain", bool(SeqImageOnDisk::displayHooks().showWindowAgain)},
        {"displayTool(DISPLAY_TOOL_SEED).up", bool(displayTool(DISPLAY_TOOL_SEED).up)},
        {"displayTool(DISPLAY_TOOL_ROI).down", bool(displayTool(DISPLAY_TOOL_ROI).down)},
        {"openerHooks().open3DView", bool(openerHooks().open3DView)},
        {"openerHooks().openShiningDot", bool(openerHooks().openShiningDot)},
        {"SeqImage::hooks().sendToChildWindows", bool(SeqImage::hooks().sendToChildWindows)},
        {"SeqImage::hooks().makePlot", bool(SeqImage::hooks().makePlot)},
        {"SeqImage::hooks().optionMenu", bool(SeqImage::hooks().optionMenu)},
        {"SeqPlot::entryPlotHook", bool(SeqPlot::entryPlotHook())},
        {"SeqPlot::linkedAdRecordHook", bool(SeqPlot::linkedAdRecordHook())},
        {"linkedAdCommentHook", bool(linkedAdCommentHook())},
        {"SeqImageOffline::RefImage::chooser", bool(SeqImageOffline::RefImage::chooser())},
        {"SeqImageOffline::f0Chooser", bool(SeqImageOffline::f0Chooser())},
        {"HighImageDialogForm::sweepChooser", bool(HighImageDialogForm::sweepChooser())},
        {"DovekImage::adRecordMaker", bool(DovekImage::adRecordMaker())},
        {"HighImage::linkedAdOpener", bool(HighImage::linkedAdOpener())},
        {"seqPlotOwnerHooks().marks", bool(seqPlotOwnerHooks().marks)},
        {"seqPlotOwnerHooks().igorCommands", bool(seqPlotOwnerHooks().igorCommands)},
        {"DovekSettingsForm::fileChooser", bool(DovekSettingsForm::fileChooser())},
        {"dovekSettingsDialogRunner", bool(dovekSettingsDialogRunner())},
        {"DovekImage::logWriter", bool(DovekImage::logWriter())},
        {"DovekImage::adRecordShower", bool(DovekImage::adRecordShower())},
        {"SeqImageOffline::windowVisibility", bool(SeqImageOffline::windowVisibility())},
        {"BioImageUtilDlg::infoRichText", bool(BioImageUtilDlg::infoRichText())},
        {"BioImageDialog::windowFactory", bool(BioImageDialog::windowFactory())},
        {"BioImageDialog::controlKeyHeld", bool(BioImageDialog::controlKeyHeld())},
        {"BioImageDialog::seqFilePanel", bool(BioImageDialog::seqFilePanel())},
        {"BioImageDialog::markCommandDialog", bool(BioImageDialog::markCommandDialog())},
        {"ConfiguredImageConfigWindowController::assembled", bool(ConfiguredImageConfigWindowController::assembled())},
        {"BioImageDialog::backgroundDialog", bool(BioImageDialog::backgroundDialog())},
        {"SeqPlotWithCorrelation::baselinePlotHook", bool(SeqPlotWithCorrelation::baselinePlotHook())},
        {"StageController::cameraFrame", bool(StageController::cameraFrame())},
        {"BioImageDialog::SeqImageT::correlationWindowOpener", bool(BioImageDialog::SeqImageT::correlationWindowOpener())},
        {"BioImageDialog::cutoffDialog", bool(BioImageDialog::cutoffDialog())},
        {"IntensityPlot::dendriteDialog", bool(IntensityPlot::dendriteDialog())},
        {"BioImageOnline::displayChanged", bool(BioImageOnline::displayChanged())},
        {"BioImageDialog::expsetMaskDialog", bool(BioImageDialog::expsetMaskDialog())},
        {"BioImageDialog::expsetTitlePrompt", bool(BioImageDialog::expsetTitlePrompt())},
        {"SeqImageOnDisk::externalParamLoader", bool(SeqImageOnDisk::externalParamLoader())},
        {"seqParamEntryApplier", bool(seqParamEntryApplier())},
        {"SeqImageOffline::f0PacketOpener", bool(SeqImageOffline::f0PacketOpener())},
        {"BioImageDialog::SeqImageT::filePlotSink", bool(BioImageDialog::SeqImageT::filePlotSink())},
        {"BioImageUtilDlg::filePlotStarter", bool(BioImageUtilDlg::filePlotStarter())},
        {"BioImageDialog::fullSavePanel", bool(BioImageDialog::fullSavePanel())},
        {"MovieRecorder::labelPainter", bool(MovieRecorder::labelPainter())},
        {"SeqImageOffline::nativeRecordWriter", bool(SeqImageOffline::nativeRecordWriter())},
        {"BioImageDialog::optionKeyHeld", bool(BioImageDialog::optionKeyHeld())},
        {"SparseImageCorrelationPlot::pasteboardHasString", bool(SparseImageCorrelationPlot::pasteboardHasString())},
        {"BioImageDialog::SeqImageT::plotCorrelation", bool(BioImageDialog::SeqImageT::plotCorrelation())},
        {"DeviceElement::positionNameSheet", bool(DeviceElement::positionNameSheet())},
        {"SparseImageCorrelationPlot::rowCommandHandler", bool(SparseImageCorrelationPlot::rowCommandHandler())},
        {"BioImageDialog::screenDimmer", bool(BioImageDialog::screenDimmer())},
        {"BioImageDialog::seqOptionPage", bool(BioImageDialog::seqOptionPage())},
        {"BioImageDialog::SeqImageT::sidePanelShowing", bool(BioImageDialog::SeqImageT::sidePanelShowing())},
        {"BioImageDialog::wviewParamDialog", bool(BioImageDialog::wviewParamDialog())},
        {"longWorkRunner", bool(longWorkRunner())},
        {"movieWindowOpener", bool(movieWindowOpener())},
        {"image3DViewOpener", bool(image3DViewOpener())},
        {"image3DCompanionState", bool(image3DCompanionState())},
        {"BioImageMovieExport::threeDPictureSource", bool(BioImageMovieExport::threeDPictureSource())},
        {"BioImageMovieExport::windowPictureSource", bool(BioImageMovieExport::windowPictureSource())},
        {"imageParamSavePanel", bool(imageParamSavePanel())},
        {"View3dSettingsDialog::stackableImages", bool(View3dSettingsDialog::stackableImages())},
        {"view3dWindowRenderer", bool(view3dWindowRenderer())},
        {"BioImageOpenGL::movieSaver", bool(BioImageOpenGL::movieSaver())},
    };
    for (const auto& [name, set] : hooks)
        EXPECT_TRUE(set) << name << " is not installed by the start-up";
    // Left to the windows that use them, which set them as they are made, before any use:
    // EventDetectSeq::ensembleOpener (every plot window), BioImageUtilDlg::lutDoubleClickHandler
    // (every image window), flimIgorSender (every image window); BioImageMask::shiftKeyHeld is
    // set while a mask is edited only.
    // The camera / A-D link is tied to the program's two windows.
    EXPECT_NE(LinkCCDAD::shared().peers, nullptr);
    EXPECT_NE(LinkCCDAD::shared().adWindow, nullptr);
}

// ---- the photon-counting server's address ------------------------------------------------------

namespace {

// A loopback port on which nothing listens (bound, then let go).
uint16_t freeLoopbackPort(int type)
{
    uint16_t port = 0;
    ::close(bindLoopback(type, &port));
    return port;
}

// Answers the address dialog once it is shown: `typed` goes into its field, then OK (or Cancel
// for an empty text). `shown` counts the dialogs answered.
void answerAddressDialog(const QString& typed, int* shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, shown] {
        auto* d = dynamic_cast<SocketCommanderDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll->stop();
        poll->deleteLater();
        ++*shown;
        d->address->setText(typed);
        (typed.isEmpty() ? d->cancel : d->ok)->click();
    });
    poll->start(20);
}

struct ScanControllerConnect : ::testing::Test {
    void SetUp() override
    {
        startedProgram::takeAlerts();
        // No server anywhere: not on this machine's port, and discovery asks a silent loopback port.
        spcCommander().closeConnection();
        spcCommander().discoverySeconds = 0.3f;
        setSpcServerPort(freeLoopbackPort(SOCK_STREAM));
        setDiscoveryTarget("127.0.0.1", freeLoopbackPort(SOCK_DGRAM));
        UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).setValue(QVariant());
        // The user opens the scan controller from the Devices menu.
        QAction* item = startedProgram::menuItem(QStringLiteral("AOD Scan Controller..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_NE(gAODcontroller, nullptr);
        connectButton = qobject_cast<QAbstractButton*>(gAODcontroller->viewWithTag(2004));
        ASSERT_NE(connectButton, nullptr);
    }
    void TearDown() override
    {
        setDiscoveryTarget(nullptr, 10001);
        setSpcServerPort(12345);
        spcCommander().discoverySeconds = 20.0f;
    }
    QAbstractButton* connectButton = nullptr;
};

} // namespace

TEST_F(ScanControllerConnect, theAddressIsAskedWhenNoServerAnswersAndAFailedConnectIsTold)
{
    int shown = 0;
    answerAddressDialog(QStringLiteral("127.0.0.1"), &shown);
    connectButton->click();
    EXPECT_EQ(shown, 1);
    const QStringList alerts = startedProgram::takeAlerts();
    ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
    EXPECT_TRUE(alerts[0].startsWith("The photon-counting server \"127.0.0.1\" could not be connected."))
        << alerts[0].toStdString();
    EXPECT_FALSE(aodLinkState().initialised);
    EXPECT_EQ(connectButton->text(), QStringLiteral("connect"));
}

TEST_F(ScanControllerConnect, cancellingTheAddressDialogTellsNothing)
{
    int shown = 0;
    answerAddressDialog(QString(), &shown);
    connectButton->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    EXPECT_FALSE(aodLinkState().initialised);
}

// ---- the camera / A-D link window ---------------------------------------------------------------


TEST(CameraAdLinkWindow, theLinkBoxOpensTheLinkWindowWhoseControlsAndCloseBoxWork)
{
    startedProgram::delegate();
    ASSERT_NE(gCameraPanel[0], nullptr);
    gCameraPanel[0]->showPanel();
    windowT* panel = startedProgram::cameraPanelWindow(gCameraPanel[0]);
    ASSERT_NE(panel, nullptr);
    auto* linkBox = qobject_cast<QCheckBox*>(panel->viewWithTag(111));
    ASSERT_NE(linkBox, nullptr);
    LinkCCDAD& link = LinkCCDAD::shared();
    ASSERT_FALSE(link.isLinked);
    ASSERT_EQ(linkCCDADWindow(), nullptr);

    // The box can be used only while the on-line A/D window is shown too.
    EXPECT_FALSE(linkBox->isEnabled());
    ASSERT_NE(gAdOnline, nullptr);
    gAdOnline->bringWindowToFront();
    ASSERT_TRUE(waitForEvents([&] { return linkBox->isEnabled(); }, 5000));

    // The user ticks "link A/D": the link goes on and its window comes up.
    linkBox->click();
    EXPECT_TRUE(link.isLinked);
    LinkCCDADWindow* w = linkCCDADWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isOpen());
    EXPECT_TRUE(w->window()->isVisible());
    EXPECT_EQ(link.window != nullptr, true);

    // Interleaving: its counts appear; a negative count is taken as 0.
    EXPECT_TRUE(w->isControlHidden(9));
    auto* interleave = qobject_cast<QCheckBox*>(w->viewWithTag(8));
    ASSERT_NE(interleave, nullptr);
    link.interleaveCounter = 5;
    interleave->click();
    EXPECT_TRUE(link.isInterleaveExpose);
    EXPECT_EQ(link.interleaveCounter, 0);
    for (int tag : {9, 11, 12, 13})
        EXPECT_FALSE(w->isControlHidden(tag)) << tag;
    auto* onField = qobject_cast<QLineEdit*>(w->viewWithTag(9));
    auto* offField = qobject_cast<QLineEdit*>(w->viewWithTag(11));
    ASSERT_NE(onField, nullptr);
    ASSERT_NE(offField, nullptr);
    onField->setText(QStringLiteral("-3"));
    QTest::keyClick(onField, Qt::Key_Return);
    offField->setText(QStringLiteral("4"));
    QTest::keyClick(offField, Qt::Key_Return);
    EXPECT_EQ(link.interleaveExposeOn, 0);
    EXPECT_EQ(onField->text(), QStringLiteral("0"));
    EXPECT_EQ(link.interleaveExposeOff, 4);

    // The other switches toggle their settings.
    const struct {
        int tag;
        bool LinkCCDAD::*flag;
    } switches[] = {{2, &LinkCCDAD::isLinkedAdAutoSave},
                    {3, &LinkCCDAD::isPrecedingAD},
                    {6, &LinkCCDAD::isPrecedingADautoSave},
                    {7, &LinkCCDAD::isPrecedingADenableTrain}};
    for (const auto& s : switches) {
        const bool before = link.*s.flag;
        ASSERT_TRUE(w->action(s.tag)) << s.tag;
        EXPECT_NE(link.*s.flag, before) << s.tag;
        w->action(s.tag);
    }

    // The A/D window shown or hidden refreshes the dialog; both notices end at the link.
    messageT shown{31020, 0, 0, nullptr};
    EXPECT_EQ(w->doCommand(&shown), kCommandHandled);

    // The close box: the window hides, the link goes off and so does the panel's box.
    w->window()->performClose();
    EXPECT_FALSE(link.isLinked);
    EXPECT_FALSE(w->window()->isVisible());
    EXPECT_FALSE(linkBox->isChecked());

    // With the on-line A/D window hidden the box is greyed; shown again, it is offered.
    gAdOnline->hide();
    EXPECT_TRUE(waitForEvents([&] { return !linkBox->isEnabled(); }, 5000));
    gAdOnline->bringWindowToFront();
    // The A/D window's notice that it is shown reaches the link through the event queue.
    EXPECT_TRUE(waitForEvents([&] { return linkBox->isEnabled(); }, 5000));

    // Ticking the box again brings the same window back.
    linkBox->click();
    EXPECT_EQ(linkCCDADWindow(), w);
    EXPECT_TRUE(w->window()->isVisible());
    w->window()->performClose();
    gAdOnline->hide();
    link.isInterleaveExpose = false;
}

// ---- the IPLab frame interval -------------------------------------------------------------------

namespace {

// An IPLab file of `frames` 2 x 2 16-bit frames (data type code 6), with the type code IPLab
// gives its files.
QString writeIPLabFile(const QString& path, int frames)
{
    std::vector<uint8_t> bytes(2120, 0);
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int k = 0; k < n; ++k)
            bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    bytes[5] = 6;
    put(6, 2, 4);
    put(10, 2, 4);
    put(20, uint16_t(frames), 2);
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(10 * f + i));
            bytes.push_back(0);
        }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    fileT f(QUrl::fromLocalFile(path));
    EXPECT_EQ(f.setupFSRef(), 0);
    EXPECT_EQ(FSChangeCreatorType(&f.fref, 0x49504c42 /* IPLB */, 0x49504c49 /* IPLI */), 0);
    return path;
}

// The frame-interval question, once shown: `typed` into field 4, then OK.
void answerFrameInterval(const QString& typed, int* shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, shown] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = dynamic_cast<WindowNS*>(top);
            if (!w || !w->isVisible() || w->windowTitle() != QStringLiteral("IPLab sequence"))
                continue;
            auto* field = qobject_cast<QLineEdit*>(viewWithTagNS(w->contentView(), 4));
            auto* ok = qobject_cast<QAbstractButton*>(viewWithTagNS(w->contentView(), 1));
            if (!field || !ok)
                return;
            poll->stop();
            poll->deleteLater();
            ++*shown;
            field->setText(typed);
            ok->click();
            return;
        }
    });
    poll->start(20);
}

} // namespace

TEST(IPLabFrameInterval, openingAnIPLabSequenceAsksForItsFrameInterval)
{
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = writeIPLabFile(dir.filePath("cells.pic"), 3);
    int shown = 0;
    answerFrameInterval(QStringLiteral("25"), &shown);
    startedProgram::delegate().applicationOpenFile(path);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->frameCount, 3);
    EXPECT_EQ(image->lapseInterval, 25);
    ImageDocumentList::shared().close(image);
}

// ---- the FluoView further channels ---------------------------------------------------------------

namespace {

// The chooser below ends with this guard: its timer never answers a later test's panel.
class ChannelPanelChooser {
public:
    explicit ChannelPanelChooser(QTimer* poll) : poll_(poll) {}
    ChannelPanelChooser(const ChannelPanelChooser&) = delete;
    ChannelPanelChooser& operator=(const ChannelPanelChooser&) = delete;
    ~ChannelPanelChooser() { delete poll_.data(); }

private:
    QPointer<QTimer> poll_;
};

// Chooses `file` in the open panel of further channels once it shows. `shown` counts the panels.
// The panel lists its folder in the background: the choice is made again until the panel takes it.
// The choosing stops once the panel it answered is hidden or gone.
[[nodiscard]] ChannelPanelChooser chooseInChannelPanel(const QString& file, int* shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    auto tookOne = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file, shown, answered, tookOne] {
        if (*tookOne && (!*answered || !(*answered)->isVisible())) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(top);
            if (!panel || !panel->isVisible())
                continue;
            if (*answered != panel) {
                *answered = panel;
                *tookOne = true;
                ++*shown;
                EXPECT_EQ(panel->windowTitle(), QStringLiteral("Select files for additional channels."));
            }
            // Typed as its name into the panel's name field, in the panel's folder.
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            name->setText(QFileInfo(file).fileName());
            QMetaObject::invokeMethod(panel, "accept");
            return;
        }
    });
    poll->start(50);
    return ChannelPanelChooser(poll);
}

QWindow* anyShownWindow()
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TEST(FluoviewChannels, openingWithTheOptionKeyHeldAsksForTheFurtherChannelFiles)
{
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString own = tifftest::writeFile(dir.path(), "cell_ch1.tif", tifftest::fluoviewFile(false, 3, {}, ""));
    const QString second =
        tifftest::writeFile(dir.path(), "cell_ch2.tif", tifftest::fluoviewFile(false, 3, {}, "", 1000));
    QWindow* key = anyShownWindow();
    ASSERT_NE(key, nullptr);

    // Without the Option key no panel shows: the file opens with its own channel.
    int shown = 0;
    startedProgram::delegate().applicationOpenFile(own);
    SeqImageOnDisk* plain = ImageDocumentList::shared().last();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->chanN, 1);
    ImageDocumentList::shared().close(plain);

    QTest::keyPress(key, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    {
        const ChannelPanelChooser chooser = chooseInChannelPanel(second, &shown);
        startedProgram::delegate().applicationOpenFile(own);
    }
    QTest::keyRelease(key, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->chanN, 2);
    EXPECT_EQ(image->frameCount, 3);
    ImageDocumentList::shared().close(image);
}
