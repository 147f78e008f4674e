#include "app/rigDialogsGlue.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/BioImageWindow.h"
#include "devices/Mirror2Pcontrol.h"
#include "devices/view/AutofocusBoxWidget.h"
#include "devices/view/PositionNameSheet.h"
#include "devices/view/RigDialogWindows.h"
#include "devices/view/StageController.h"
#include "devices/view/RigDevicesSheet.h"
#include "devices/view/FocusControlDialog.h"
#include "devices/ArduinoMouse.h"
#include "devices/RigDevices.h"

#include "app/model/OpenOneFile.h"
#include "core/appleScript.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "devices/StageDevice.h"
#include "app/model/imageDocuments.h"
#include "image/core/imageWindowMove.h"
#include "platform/dispatch/qvDispatch.h"

#include <QApplication>
#include <QPointer>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

uint32_t CameraPanelsForAod::panelFlags(int panel) const
{
    const BioImageDialog* p = BioImageDialog::panel(panel);
    return p ? p->status.load() : 0u;
}

void CameraPanelsForAod::requestStop()
{
    if (BioImageDialog* p = BioImageDialog::panel(0))
        p->stopRequested = true;
}

void CameraPanelsForAod::updateAcquisitionSettings()
{
    // The scan's pixel size, wavelength and setting shape the panel's images.
    if (BioImageDialog* p = BioImageDialog::panel(0))
        p->reprepareImages(true);
}

statusT CameraPanelsForAod::startSequence()
{
    BioImageDialog* p = BioImageDialog::panel(0);
    return p ? statusT(p->seqAcquisitionStart(false)) : statusT(256);
}

bool openAodScanControllerOfCameraPanels()
{
    static CameraPanelsForAod panels;
    return openAodScanController(&panels) != nullptr;
}

bool openMirror2PcontrolOfCameraPanel()
{
    DialogMirror2Pcontrol* d = openMirror2Pcontrol();
    if (!d)
        return false;
    Mirror2Pcontrol& r = d->rules;
    if (!r.ownPanelState) {
        // The owner is camera panel 0; each question looks the panels up again, so a panel made
        // or gone later is seen as it is.
        r.ownPanelState = [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p ? uint32_t(p->status.load()) : 0u;
        };
        r.otherPanelState = [] {
            const BioImageDialog* p = BioImageDialog::panel(1);
            return p ? uint32_t(p->status.load()) : 0u;
        };
        r.calibrateExposeAdjust = [](double level) {
            if (BioImageDialog* p = BioImageDialog::panel(0))
                p->focusControl.calibrateExposeAdjust(level);
        };
    }
    return true;
}

namespace {

// Not busy: the state word is 0 or waits for a sequence (0x1000).
bool rigPanelIdle(const BioImageDialog* p)
{
    const uint16_t s = p ? p->status.load() : uint16_t(0);
    return s == 0 || (s & BioImageDialog::kSeqWait);
}

// One full frame of panel 0, taken on the main queue; the caller (a worker) waits for its end,
// or until `abort` is set: the user's abort must reach a mosaic whose camera never ends its
// exposure, and closing the stage window waits for the mosaic to stop.
statusT rigTakeFullFrame(const std::atomic<bool>* abort)
{
    const dispatch_semaphore_t done = dispatch_semaphore_create(0);
    auto started = std::make_shared<int64_t>(0);
    qvRunOnMainSync([done, started] {
        BioImageDialog* p = BioImageDialog::panel(0);
        *started = p ? p->fullImage.startExposure(false,
                                                  [done, started, p] {
                                                      *started = p->fullImage.lastResult;
                                                      dispatch_semaphore_signal(done);
                                                  })
                     : 256;
    });
    if (*started != 0)
        return statusT(*started);
    if (!abort) {
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        return statusT(*started);
    }
    // The completion block owns its share of `done` and `started`, so it may still run after an
    // abort has ended this wait.
    while (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)) != 0)
        if (abort->load())
            return kNoErr;
    return statusT(*started);
}

// The "tiling" document of the running mosaic and the live frame's layout when it began. The
// tiles were sized then: a frame of another size, type or channel count (the camera was set up
// anew meanwhile) is not copied, so it can never run past its tile.
struct RigMosaic {
    SeqImageOffline* doc = nullptr;
    std::weak_ptr<const void> alive;  // expires when the user closes the document
    int32_t width = 0, height = 0;
    int pixelType = 0;
    int64_t channels = 0, zSlices = 0;
};

RigMosaic& rigMosaic()
{
    static RigMosaic m;
    return m;
}

// Main thread: the document of n tiles side by side, `gap` camera pixels of overlap between
// neighbours, set up like the live full-frame image of panel 0 and shown as "tiling".
statusT rigBeginMosaic(vec2<int> n, vec2<int32_t> gap)
{
    BioImageDialog* p = BioImageDialog::panel(0);
    if (!p || n.x < 1 || n.y < 1)
        return kErrGeneral;
    BioImageDialog::FullImageT& live = p->fullImage;
    if (live.width < 1 || live.height < 1 || BioImageOnline::bytesPerPixelOf(live.pixelType) == 0)
        return kErrGeneral;
    auto doc = std::make_unique<SeqImageOffline>(1);
    const vec2<int> bin(std::max(1, live.binningX), std::max(1, live.binningY));
    const int64_t z = std::max<int64_t>(1, live.zCount);
    if (const statusT st = doc->setupNewImage(bin, live.pixelType, live.width, live.height, live.chanN, 1, z, nullptr,
                                              nullptr, 0);
        st != 0)
        return st;
    // The live image's settings (display ranges, camera, sequence settings) over the layout
    // just made.
    uint8_t record[BioImage::kParamRecordSize];
    if (live.getParamRecord(record, true) == 0)
        (void)doc->setParamRecord(record, true, true);
    doc->stored.tiled = true;
    doc->stored.tileColumns = n.x;
    doc->stored.tileRows = n.y;
    doc->stored.tileOverlapX = gap.x;
    doc->stored.tileOverlapY = gap.y;
    doc->fitFrameToTiles();
    // Room for every tile; too many for the memory gives -108 and no document.
    if (const statusT st = doc->clearData(); st != 0)
        return st;
    if (doc->subregionCount() != int64_t(n.x) * n.y)
        return kErrGeneral;
    doc->setDataLoaded(true);
    // The whole mosaic about the size of one frame, in whole percent.
    doc->magnification = double(std::max<int64_t>(1, int64_t(doc->magnification) / n.x));
    if (const statusT st = doc->openWindow(1, QStringLiteral("tiling"), nullptr, 1, -1, 0); st != 0)
        return st;
    // 200 points right of and below the live image's window, so the live frame stays in view
    // beside the mosaic it feeds; where no live window is open the window stays where it opened.
    auto* panelWindows = dynamic_cast<BioImageDialogWindows*>(p->window());
    windowT* liveWindow = panelWindows ? panelWindows->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
    BioImageWindow* own = BioImageWindow::windowFor(doc.get());
    if (liveWindow && liveWindow->isOpen() && own) {
        const rectT<double> live = windowT::getRect(liveWindow, 33);
        own->moveTo(vec2<double>(live.o.x + 200.0, live.o.y + 200.0));
    }
    RigMosaic& m = rigMosaic();
    m.doc = doc.get();
    m.alive = doc->lifeToken();
    m.width = live.width;
    m.height = live.height;
    m.pixelType = live.pixelType;
    m.channels = doc->chanN;
    m.zSlices = z;
    ImageDocumentList::shared().adopt(doc.release());
    return 0;
}

// The frame just taken copied into tile `tile` (row × tiles per row + column) on the main
// thread, where the user may close the document. 0; 0 with the tile left empty when the live
// image holds no frame; 270 when the frame no longer has the size the tiles were made for; 256
// when the document or the panel is gone.
statusT rigCopyToTile(int32_t tile)
{
    statusT result = kErrGeneral;
    qvRunOnMainSync([tile, &result] {
        RigMosaic& m = rigMosaic();
        BioImageDialog* p = BioImageDialog::panel(0);
        if (!m.doc || m.alive.expired() || !p)
            return;
        BioImageDialog::FullImageT& live = p->fullImage;
        SeqImageOffline& doc = *m.doc;
        if (tile < 0 || tile >= doc.subregionCount())
            return;
        if (!live.dataLoaded || !live.data()) {
            result = 0;
            return;
        }
        if (live.width != m.width || live.height != m.height || live.pixelType != m.pixelType ||
            live.chanN != m.channels || std::max<int64_t>(1, live.zCount) != m.zSlices) {
            result = kErrNotSupported;
            return;
        }
        const int64_t tileBytes = doc.subregionPixels(tile) * int64_t(SeqImageOnDisk::bytesPerPixel(doc.pixelType));
        result = 0;
        for (int64_t c = 0; c < m.channels && result == 0; ++c)
            for (int64_t z = 0; z < m.zSlices && result == 0; ++z) {
                // The frame shown; a full image that holds only its first frame gives that.
                const uint8_t* src = live.planeBytesAt(live.currentFrame, c, z);
                if (!src)
                    src = live.planeBytesAt(0, c, z);
                // The tile's bytes lie inside the document's own plane (checked by regionData).
                void* dst = const_cast<void*>(doc.regionData(0, c, z, tile));
                result = src && dst ? copyTile(dst, tileBytes, src, live.planeBytes()) : statusT(kErrGeneral);
            }
        doc.dispBufferStale = true;
        doc.setNeedsRedisplay();
    });
    return result;
}

// The file the location loop just saved, shown (main thread): a window that already shows it
// (a document opened from it, or a camera image whose file it is) reads it again and shows the
// record just added; otherwise it
// opens, its window moved 100 points right and 100 down per location so that the locations'
// windows fan out instead of stacking. Each pass reads the file again into the same window rather than
// opening one window per pass.
void rigShowSavedLocation(const QString& path, int index)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    auto same = [&wanted](const BioImage& img) {
        const QString own = img.file.url.toLocalFile();
        return !own.isEmpty() && QFileInfo(own).absoluteFilePath() == wanted;
    };
    for (int i = 0; i < 2; ++i)
        if (BioImageDialog* p = BioImageDialog::panel(i))
            if (same(p->fullImage) || same(p->seqImage))
                return;  // a live camera image keeps showing its own frames
    for (const auto& d : ImageDocumentList::shared().documents())
        if (d && same(*d))
            if (auto* offline = dynamic_cast<SeqImageOffline*>(d.get())) {
                // Read again so that the record just appended is known, and show it.
                PacketLocation again(QUrl::fromLocalFile(wanted), 0);
                if (offline->open(&again, true) == 0 && offline->packetCount() > 1)
                    (void)offline->goToPacket(offline->packetCount() - 1, true);
                offline->dispBufferStale = true;
                offline->setNeedsRedisplay();
                return;
            }
    PacketLocation request(QUrl::fromLocalFile(wanted), 0);
    const size_t before = ImageDocumentList::shared().documents().size();
    if (OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false) != 0)
        return;
    if (ImageDocumentList::shared().documents().size() > before)
        if (SeqImageOnDisk* opened = ImageDocumentList::shared().last())
            moveImageWindowBy(opened, 100.0 * (index + 1), 100.0 * (index + 1));
}

} // namespace

void installRigDialogsGlue()
{
    installPositionNameSheet();
    static AutofocusConfigShower autofocusConfig;
    AutofocusBox::setConfigShower(&autofocusConfig);

    StageCameraLink& link = StageController::cameraLink();
    link.panelsIdle = [] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return rigPanelIdle(p) && rigPanelIdle(p ? p->otherDialog() : BioImageDialog::panel(1));
    };
    link.panelBusy = [] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return p && p->status.load() != 0;
    };
    link.acquireFullFrame = rigTakeFullFrame;
    // The live full frame's file is the panel's full-image file (the full-image path kept in the
    // preferences, or auto-run's "file..."): the loop proposes its files beside it.
    link.liveImagePath = [] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return p && p->fullImageURL.isLocalFile() ? p->fullImageURL.toLocalFile() : QString();
    };
    // Each pass adds the frame to the location's file as a new record, then shows the file.
    link.saveLiveImage = [](const QString& path, int index) {
        BioImageDialog* p = BioImageDialog::panel(0);
        if (!p || p->fullImage.fullSaveTo(path) != 0)
            return;
        dispatch_async(dispatch_get_main_queue(), [path, index] { rigShowSavedLocation(path, index); });
    };

    link.beginMosaic = rigBeginMosaic;
    link.copyToTile = rigCopyToTile;

    StageController::cameraFrame() = [](int32_t* w, int32_t* h, double* pixelUm) {
        const BioImageDialog* p = BioImageDialog::panel(0);
        if (!p)
            return false;
        // The frame in camera pixels and the size of one of them.
        const BioImageDialog::FullImageT& f = p->fullImage;
        *w = f.width * std::max(1, f.binningX);
        *h = f.height * std::max(1, f.binningY);
        *pixelUm = f.pixelSizeUm;
        return true;
    };
}

// ---- the rig's serial devices and the stage window -------------------------------------------

namespace {

std::unique_ptr<StageController>& rigStageWindow()
{
    static std::unique_ptr<StageController> window;
    return window;
}

// The stage window holds the stage: it closes before the stage goes.
void closeRigStageWindow()
{
    if (std::unique_ptr<StageController>& w = rigStageWindow()) {
        if (w->isOpen())
            w->close();
        w.reset();
    }
}

void applyRigDevicePorts(const QStringList& ports)
{
    closeRigStageWindow();
    const QStringList failures = RigDevices::shared().apply(ports);
    if (!failures.isEmpty())
        runAlert(AlertStyle::warning, QString(), false, failures.join(QLatin1Char('\n')));
}

} // namespace

StageController* rigStageController()
{
    StageController* w = rigStageWindow().get();
    return w && w->isOpen() ? w : nullptr;
}

statusT openRigStageController()
{
    if (StageController* open = rigStageController()) {
        open->show();
        return kNoErr;
    }
    StageDevice* stage = RigDevices::shared().stage();
    if (!stage)
        return alertErrorCode(errorMessage("No XY stage is set up: name its serial port under Devices, "
                                           "\"Rig devices...\"."));
    rigStageWindow() = StageController::initWithStageDevice(stage, ArduinoMouse::watcher());
    if (!rigStageWindow())
        return alertErrorCode(errorMessage("The XY stage does not answer."));
    return kNoErr;
}

bool runRigDevicesSheetOfProgram()
{
    QStringList ports;
    if (!askRigDevicePorts(QApplication::activeWindow(), &ports))
        return false;
    applyRigDevicePorts(ports);
    return true;
}

void createStoredRigDevices()
{
    const QStringList ports = storedRigDevicePorts();
    if (std::any_of(ports.begin(), ports.end(), [](const QString& p) { return !p.trimmed().isEmpty(); }))
        applyRigDevicePorts(ports);
}

namespace {
QPointer<FocusControlDialog>& rigFocusControlSlot()
{
    static QPointer<FocusControlDialog> dialog;
    return dialog;
}

// What the autofocus box asks of camera panel 0: its busy word and the sequence's autofocus
// switch and interval.
class RigAutofocusPanel : public AutofocusBox::Panel {
public:
    explicit RigAutofocusPanel(BioImageDialog& p) : panel(p) {}
    uint32_t acquisitionState() const override { return panel.status.load(); }
    bool sequenceAutofocus() const override { return panel.seqAutofocusInRun; }
    void setSequenceAutofocus(bool on) override { panel.seqAutofocusInRun = on; }
    int32_t sequenceAutofocusInterval() const override { return panel.seqImage.autofocusIntervalSec; }
    void setSequenceAutofocusInterval(int32_t s) override { panel.seqImage.autofocusIntervalSec = s; }
    // The panel's stored autofocus state is the one its full-frame and sequence runs read. A
    // value is written only when it differs, since a run on a global queue may be reading it.
    void loadAutofocusSettings(Autofocus& af) const override
    {
        const BioImageDialog::AutofocusState& s = panel.autofocus;
        if (af.beforeFullFrame != (s.enabled ? 1 : 0))
            af.beforeFullFrame = s.enabled ? 1 : 0;
        if (af.minimalRange != s.afSearchMinUm)
            af.minimalRange = s.afSearchMinUm;
        if (af.startingRange != s.afSearchMaxUm)
            af.startingRange = s.afSearchMaxUm;
        if (af.region != s.afArea)
            af.region = s.afArea;
    }
    void storeAutofocusSettings(const Autofocus& af) override
    {
        BioImageDialog::AutofocusState& s = panel.autofocus;
        s.enabled = af.beforeFullFrame != 0;
        s.afSearchMinUm = af.minimalRange;
        s.afSearchMaxUm = af.startingRange;
        s.afArea = af.region;
    }
    BioImageDialog& panel;
};

// The autofocus box of the focus window: the model on the panel's autofocus and the controls in
// the window's group box. It is the group box's first child, so it goes before the controls it
// shows.
class RigAutofocusBox : public QObject {
public:
    RigAutofocusBox(BioImageDialog& p, FocusControlDialog& window)
        : QObject(window.autofocusBox()), panel(p), box(&autofocusOf(p), &panel),
          widget(std::make_unique<AutofocusBoxWidget>(&box, window.autofocusBox()))
    {
        box.controlsChanged = [this] { widget->refresh(); };
        // The "?" button opens the box's page of the manual, as the windows' help buttons do:
        // a page that cannot be shown is said, since the button has nobody else to tell.
        box.openHelp = [](const QString& page) {
            if (const statusT st = openManualPage(page); st != 0)
                alertErrorCode(st);
        };
        box.updateControls();
        // The panel's refreshes (a run starting or ending) reach the box through the focus
        // control, so its buttons are greyed while the camera is busy.
        p.focusControl.updateAutofocusBox = [this] { box.updateControls(); };
    }
    ~RigAutofocusBox() override
    {
        panel.panel.focusControl.updateAutofocusBox = nullptr;
        box.controlsChanged = nullptr;
        widget.reset();
    }
    // The panel's autofocus, made here when no run has made it yet.
    static Autofocus& autofocusOf(BioImageDialog& p)
    {
        if (!p.autofocusRunner) {
            p.autofocusRunner = std::make_unique<Autofocus>();
            p.autofocusRunner->camera = &p.autofocusCamera;
        }
        return *p.autofocusRunner;
    }
    RigAutofocusPanel panel;
    AutofocusBox box;
    std::unique_ptr<AutofocusBoxWidget> widget;
};
} // namespace

FocusControlDialog* rigFocusControl() { return rigFocusControlSlot().data(); }

statusT openRigFocusControl()
{
    BioImageDialog* panel = BioImageDialog::panel(0);
    if (!panel)
        return 256;
    // Without a drive the window's focus fields and its on-line button move nothing and say
    // nothing: the user is told what to set up instead, as for the stage.
    if (!FocusDrive::shared())
        return alertErrorCode(errorMessage("No focus drive is set up: name the microscope body's serial port under "
                                           "Devices, \"Rig devices...\"."));
    QPointer<FocusControlDialog>& dialog = rigFocusControlSlot();
    if (!dialog) {
        dialog = new FocusControlDialog(&panel->focusControl, ArduinoMouse::watcher(), nullptr);
        new RigAutofocusBox(*panel, *dialog);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return kNoErr;
}

void closeRigDevices()
{
    // The focus window works on camera panel 0's focus control: it goes first.
    delete rigFocusControlSlot().data();
    closeRigStageWindow();
    RigDevices::shared().closeAll();
}
