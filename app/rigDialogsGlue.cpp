#include "rigDialogsGlue.h"

#include "BioImageDialog.h"
#include "Mirror2Pcontrol.h"
#include "RigDialogWindows.h"
#include "StageController.h"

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

void installRigDialogsGlue()
{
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
