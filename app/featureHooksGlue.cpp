#include "app/featureHooksGlue.h"

#include "acquisition/VideoCapture.h"
#include "acquisition/view/LinkCCDADWindow.h"
#include "acquisition/view/MovieRecorderWindow.h"
#include "devices/view/SocketCommanderDialog.h"
#include "image/core/BioImage.h"
#include "image/formats/view/FluoviewChannelsPanel.h"
#include "image/formats/view/IPLabFrameIntervalDialog.h"
#include "core/longWork.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/ModalWorkNS.h"
#include "sequence/plots/view/IntensityProfileWindow.h"
#include "ui/windowList.h"

namespace {

// The modifier keys held now, in the frame correction's own bits (which frames a change of the
// shift and rotation reaches depends on them).
unsigned heldCorrectionModifiers()
{
    using DC = BioImage::DeformCorrectT;
    const uint64_t held = EventNS::currentModifierFlags();
    unsigned keys = 0;
    if (held & modNS::Control)
        keys |= DC::kControl;
    if (held & modNS::Command)
        keys |= DC::kCommand;
    if (held & modNS::Option)
        keys |= DC::kOption;
    return keys;
}

} // namespace

void installFeatureHooks()
{
    // Long analyses (deconvolution, the 3-D FFT filter) run on a worker under a modal session,
    // so that Command-period reaches them.
    longWorkRunner() = [](const std::function<statusT()>& work) {
        return statusT(runWorkUnderModalLoopNS([&work] { return int64_t(work()); }));
    };
    installWindowPoster();
    installSpcAddressDialog();
    installLinkCCDADWindow();
    installIPLabFrameIntervalDialog();
    installFluoviewChannelsPanel();
    BioImage::DeformCorrectT::modifierKeys() = heldCorrectionModifiers;
    // Also made by their windows as these open; set here so that nothing waits for a window.
    installDendriteFitDialog();
    MovieRecorderWindow::installLabelPainter();
    installMovieRecorderWindow();
    // The platform's capture devices: the V4L2 devices of /dev.
    installVideoCaptureDevices();
}
