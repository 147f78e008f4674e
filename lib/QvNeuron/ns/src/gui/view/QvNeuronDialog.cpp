#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialog.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"

QvNeuronDialog::QvNeuronDialog()
{
    // guiEndDialog reaches dialogs through the bridge.
    qvNeuronInstallGuiBridge();
}

void QvNeuronDialog::quit(int32_t code)
{
    quitFlag_ = true;
    returnValue_ = code;
}
