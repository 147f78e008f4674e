#include "app/particleTrackerGlue.h"

#include "app/BioImageWindow.h"
#include "tracking/view/ParticleTrackerPanel.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTrackerDialog.h"
#include "sequence/core/SeqTrackerTool.h"
#include "platform/gui/WindowNS.h"

void installParticleTrackerGlue()
{
    seqTrackerFactories().particleTracker = [](SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                               statusT* status) {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        QWidget* parent = owner ? owner->window() : nullptr;
        return makeParticleTrackerTool(image, std::move(closed), status, parent);
    };
    // The quantum-dot tracker: its dialog over the image window, its drawing and its entry in
    // the image file.
    installQDotTrackerViews();
    seqTrackerFactories().qdotTrackerDialog = [](SeqImageOnDisk* image) {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        return runQDotTrackerDialog(image, owner ? owner->window() : nullptr);
    };
    seqTrackerFactories().qdotTrackerOptions = [](SeqImageOnDisk* image) {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        runQDotTrackerOptions(image, owner ? owner->window() : nullptr);
    };
    seqTrackerFactories().qdotDrawer = [](SeqImageOnDisk* image) {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        openQDotDrawer(image, owner ? owner->window() : nullptr);
    };
}
