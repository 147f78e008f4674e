#include "app/featureHooksGlue.h"

#include "acquisition/view/LinkCCDADWindow.h"
#include "devices/view/SocketCommanderDialog.h"
#include "image/formats/view/IPLabFrameIntervalDialog.h"
#include "ui/windowList.h"

void installFeatureHooks()
{
    installWindowPoster();
    installSpcAddressDialog();
    installLinkCCDADWindow();
    installIPLabFrameIntervalDialog();
}
