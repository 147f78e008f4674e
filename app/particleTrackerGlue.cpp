#include "app/particleTrackerGlue.h"

#include "app/BioImageWindow.h"
#include "app/fileOpenPanel.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/frameToMatrix.h"
#include "tracking/view/ParticleTrackerPanel.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTrackerDialog.h"
#include "tracking/view/QDotTracker3DWindow.h"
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
    // The synapse image: one stored image chosen in the open panel, read without a window; its
    // first plane marks the synapses.
    qdotSynapseImageChooser() = [](SeqImageOnDisk*, matT<int>* mask) -> statusT {
        std::vector<std::unique_ptr<PacketLocation>> list;
        statusT st = runFileOpenPanel(&list, true, nullptr, nullptr, nullptr, "Choose a synapse image", QUrl());
        if (st != 0 || list.empty())
            return st != 0 ? st : 257;
        SeqImage* synapses = nullptr;
        st = OpenOneFile(list.front().get(), &synapses, false, false, nullptr, nullptr, true);
        std::unique_ptr<SeqImage> owned(synapses);
        if (st != 0)
            return st;
        auto* disk = dynamic_cast<SeqImageOnDisk*>(owned.get());
        if (!disk)
            return 266;
        return frameToIntMatrix(*disk, *mask, 0, 0, 0);
    };
    seqTrackerFactories().qdotViewOpen = [](SeqImageOnDisk* image) {
        QDotTracker3DWindow* w = qdotTracker3DOf(image);
        return w && w->isVisible();
    };
    seqTrackerFactories().qdotViewFrame = [](SeqImageOnDisk* image, rectT<double>* frame) {
        QDotTracker3DWindow* w = qdotTracker3DOf(image);
        if (!w || !w->gl())
            return false;
        *frame = w->gl()->liveFrame();
        return true;
    };
    // The open 3-D trajectory view in the image's Window submenu, before the plots.
    BioImageWindow::windowMenuLeadProviders().push_back(
        [](SeqImageOnDisk* image, std::vector<std::pair<QString, QWidget*>>* out) {
            if (QDotTracker3DWindow* w = qdotTracker3DOf(image); w && w->isVisible())
                out->emplace_back(QStringLiteral("Qdot3D"), w);
        });
    qdotImageWindowOf() = [](SeqImageOnDisk* image) -> QWidget* {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        return owner ? owner->window() : nullptr;
    };
}
