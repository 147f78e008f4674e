#include "particleTrackerGlue.h"

#include "BioImageWindow.h"
#include "ParticleTrackerPanel.h"
#include "SeqTrackerTool.h"
#include "WindowNS.h"

void installParticleTrackerGlue()
{
    seqTrackerFactories().particleTracker = [](SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                               statusT* status) {
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        QWidget* parent = owner ? owner->window() : nullptr;
        return makeParticleTrackerTool(image, std::move(closed), status, parent);
    };
}
