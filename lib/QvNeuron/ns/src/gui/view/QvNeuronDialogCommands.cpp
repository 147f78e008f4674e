#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialogCommands.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronClassifierDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronInfoDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSettingsDialog.h"

#include <QWidget>

namespace {

QWidget* dialogOwnerOf(const NsCommandContext& c) { return qobject_cast<QWidget*>(guiObjectOf(c.window)); }

} // namespace

void installTracerDialogCommands()
{
    const auto display = NsCommandScope::Display;
    nsRegisterCommand(display, kCmdImageInfo, "dialogs",
                      [](const NsCommandContext& c) { showImageInfo(dialogOwnerOf(c), c.workspace); });
    nsRegisterCommand(display, kCmdSettings, "dialogs",
                      [](const NsCommandContext& c) { runSettingsDialog(dialogOwnerOf(c), c.workspace); });
    nsRegisterCommand(display, kCmdSpineClassifier, "dialogs",
                      [](const NsCommandContext& c) { runSpineClassifierDialog(dialogOwnerOf(c), c.workspace); });
}
