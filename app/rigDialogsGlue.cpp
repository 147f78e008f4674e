#include "rigDialogsGlue.h"

#include "BioImageDialog.h"
#include "Mirror2Pcontrol.h"
#include "RigDialogWindows.h"
#include "StageController.h"

#include "qvDispatch.h"

#include <algorithm>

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

// One full frame of panel 0, taken on the main queue; the caller (a worker) waits for its end.
statusT rigTakeFullFrame()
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
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return statusT(*started);
}

} // namespace

void installRigDialogsGlue()
{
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
    link.liveImagePath = [] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return p ? p->fullImage.file.url.toLocalFile() : QString();
    };
    // Each pass adds the frame to the location's file as a new record.
    link.saveLiveImage = [](const QString& path, int) {
        if (BioImageDialog* p = BioImageDialog::panel(0))
            p->fullImage.fullSaveTo(path);
    };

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
